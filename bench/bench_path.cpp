// Vector paths against their peers, on one 640x480 alpha plane, for three figures: a circle of four
// cubics (radius 200), a rounded rectangle (600 x 440, corners of radius 60) and a star of 400
// points (radii 230 and 100) over the whole plane.
//   BM_PathFill/<figure>, BM_PathStroke/<figure>          ours: path_area_bmp_a, path_curve_bmp_a;
//   BM_FreetypeFill/<figure>, BM_FreetypeStroke/<figure>  FreeType alone on the same outline: the
//       plane cleared, FT_Outline_Render; the stroker made, parsed, exported and rendered;
//   BM_CairoFill/<figure>, BM_CairoStroke/<figure>        cairo on an A8 surface of the same size.
// Strokes are 4 pixels wide with round caps and joins. Figures: 0 circle, 1 rounded rectangle,
// 2 star. Compare the times of each triple.
#include <benchmark/benchmark.h>
#include <cairo.h>

#include <cmath>
#include <cstring>
#include <numbers>
#include <vector>

#include "libft/libft.h"
#include "path/path.h"
#include "units/units.h"

namespace {

constexpr int32_t width = 640;
constexpr int32_t height = 480;
// FreeType's stroker takes this radius; cairo wants the full width, 2 * 128 / 64 = 4 pixels.
constexpr int32_t stroke_radius = 128;  // 2 pixels in 26.6

// One segment in pixels: 0 start, 1 line, 3 cubic (end point, then both control points).
struct segment {
  // Type 0 stands for the first element alone, so a figure is a single contour.
  int32_t type;
  double x, y, c1x = 0, c1y = 0, c2x = 0, c2y = 0;
};

// The circle and the rectangle end on their starting point; the star stops at its last point and
// leaves the closing edge to the drawing side. Any number but 0 and 1 gives the star.
std::vector<segment> figure(int64_t which) {
  std::vector<segment> f;
  if (which == 0) {
    // `k` is the control point distance with which a cubic comes close to a quarter circle: about
    // 110.46 for radius 200.
    const double cx = 320, cy = 240, r = 200, k = 0.5522847498 * r;
    f = {{0, cx + r, cy},
         {3, cx, cy + r, cx + r, cy + k, cx + k, cy + r},
         {3, cx - r, cy, cx - k, cy + r, cx - r, cy + k},
         {3, cx, cy - r, cx - r, cy - k, cx - k, cy - r},
         {3, cx + r, cy, cx + k, cy - r, cx + r, cy - k}};
  } else if (which == 1) {
    // Edges at 20 and 620, 20 and 460 give the 600 x 440 size. In the corners `k` is about 33.14,
    // so the top right one has its first control point at x = 593.14.
    const double l = 20, t = 20, rr = 620, b = 460, r = 60, k = 0.5522847498 * r;
    f = {{0, l + r, t},
         {1, rr - r, t},
         {3, rr, t + r, rr - r + k, t, rr, t + r - k},
         {1, rr, b - r},
         {3, rr - r, b, rr, b - r + k, rr - r + k, b},
         {1, l + r, b},
         {3, l, b - r, l + r - k, b, l, b - r + k},
         {1, l, t + r},
         {3, l + r, t, l, t + r - k, l + r - k, t}};
  } else {
    for (int i = 0; i < 400; ++i) {
      const double angle = 2 * std::numbers::pi * i / 400;
      // Even points lie on the outer radius, odd ones on the inner, 0.9 degrees apart: 200 tips,
      // the first at (550, 240).
      const double r = i % 2 == 0 ? 230 : 100;
      f.push_back({i == 0 ? 0 : 1, 320 + r * std::cos(angle), 240 + r * std::sin(angle)});
    }
  }
  return f;
}

// Pixels to 26.6, rounded to the nearest 1/64: 2.5 becomes 160.
int32_t fixed(double v) { return static_cast<int32_t>(std::lround(v * 64)); }

// The first element becomes the start given to path_init, so `f` must not be empty and the loop
// begins at 1. The caller destroys the handle.
path_handle make_path(const std::vector<segment>& f) {
  const path_handle p = path_object_create();
  path_init(p, path_max_capacity, fixed(f[0].x), fixed(f[0].y));
  for (size_t i = 1; i < f.size(); ++i) {
    const segment& s = f[i];
    if (s.type == 1) {
      path_line_to(p, fixed(s.x), fixed(s.y));
    } else {
      path_cubic_to(p, fixed(s.x), fixed(s.y), fixed(s.c1x), fixed(s.c1y), fixed(s.c2x),
                    fixed(s.c2y));
    }
  }
  return p;
}

// The same outline as the path unit builds for a plane of this height.
struct outline_storage {
  std::vector<FT_Vector> points;
  std::vector<char> tags;
  std::vector<short> contours;
  FT_Outline outline{};
  explicit outline_storage(const std::vector<segment>& f) {
    auto add = [&](double x, double y, char tag) {
      // FreeType's y axis points up, so y is flipped; the 32 is half a pixel, which puts whole
      // coordinates on pixel centres. (0, 0) becomes (32, 30688), that is 0.5 and 479.5 pixels.
      points.push_back({fixed(x) + 32, FT_Pos{height} * 64 - 32 - fixed(y)});
      tags.push_back(tag);
    };
    add(f[0].x, f[0].y, FT_CURVE_TAG_ON);
    for (size_t i = 1; i < f.size(); ++i) {
      const segment& s = f[i];
      if (s.type == 3) {
        // FreeType wants both control points before the end point, while a segment stores the end
        // point first.
        add(s.c1x, s.c1y, FT_CURVE_TAG_CUBIC);
        add(s.c2x, s.c2y, FT_CURVE_TAG_CUBIC);
      }
      add(s.x, s.y, FT_CURVE_TAG_ON);
    }
    // A contour is given by the index of its last point: the circle has 1 + 4 * 3 = 13 points, so
    // 12.
    contours.push_back(static_cast<short>(points.size() - 1));
    outline.n_points = static_cast<short>(points.size());
    outline.n_contours = 1;
    // Taken after the last push_back, because a growing vector moves its data. A copy of this
    // struct would still point into the original's vectors.
    outline.points = points.data();
    outline.tags = tags.data();
    outline.contours = contours.data();
  }
};

class units_up {
 public:
  units_up() { ok_ = units_start_up(units_table(), units_up_to(unit_index_path)) == 1; }
  ~units_up() { units_shut_down(units_table(), units_up_to(unit_index_path)); }
  bool ok() const { return ok_; }

 private:
  bool ok_;
};

template <typename Draw>
void ours(benchmark::State& state, Draw draw) {
  // Declared first, so the units shut down after the path and the plane are destroyed below.
  units_up units;
  if (!units.ok()) {
    state.SkipWithError("the units did not take off");
    return;
  }
  // Path and plane are made once, outside the timed loop; `draw` alone is measured and must return
  // 1.
  const path_handle p = make_path(figure(state.range(0)));
  const bmp_handle a = bmp_a_object_create();
  const bmp_size size{width, height};
  bmp_a_init(a, &size, 0, 0);
  for (auto _ : state) {
    if (draw(p, a) != 1) {
      state.SkipWithError("the rasterisation failed");
      break;
    }
  }
  bmp_a_object_destroy(a);
  path_object_destroy(p);
}

void BM_PathFill(benchmark::State& state) {
  ours(state, [](path_handle p, bmp_handle a) { return path_area_bmp_a(p, a, 0); });
}
BENCHMARK(BM_PathFill)->DenseRange(0, 2);

void BM_PathStroke(benchmark::State& state) {
  ours(state, [](path_handle p, bmp_handle a) { return path_curve_bmp_a(p, a, 1, stroke_radius); });
}
BENCHMARK(BM_PathStroke)->DenseRange(0, 2);

struct freetype_plane {
  FT_Library library = nullptr;
  std::vector<unsigned char> pixels = std::vector<unsigned char>(size_t{width} * height);
  FT_Bitmap bitmap{};
  freetype_plane() {
    FT_Init_FreeType(&library);
    bitmap.rows = height;
    bitmap.width = width;
    // One byte per pixel, and a positive pitch puts the top row first in memory.
    bitmap.pitch = width;
    bitmap.buffer = pixels.data();
    bitmap.num_grays = 256;
    bitmap.pixel_mode = FT_PIXEL_MODE_GRAY;
  }
  ~freetype_plane() { FT_Done_FreeType(library); }
  bool render(FT_Outline* outline) {
    // The rasteriser writes just the spans the outline covers, so the previous pass would
    // otherwise remain. The clearing is part of the measured time.
    std::memset(pixels.data(), 0, pixels.size());
    FT_Raster_Params params{};
    params.target = &bitmap;
    params.source = outline;
    params.flags = FT_RASTER_FLAG_AA;
    return FT_Outline_Render(library, outline, &params) == 0;
  }
};

void BM_FreetypeFill(benchmark::State& state) {
  outline_storage outline(figure(state.range(0)));
  freetype_plane plane;
  for (auto _ : state) {
    if (!plane.render(&outline.outline)) {
      state.SkipWithError("the rasterisation failed");
      break;
    }
  }
}
BENCHMARK(BM_FreetypeFill)->DenseRange(0, 2);

void BM_FreetypeStroke(benchmark::State& state) {
  outline_storage outline(figure(state.range(0)));
  freetype_plane plane;
  for (auto _ : state) {
    // A new stroker in each pass, so its making and release count as well.
    FT_Stroker stroker = nullptr;
    FT_Stroker_New(plane.library, &stroker);
    FT_Stroker_Set(stroker, stroke_radius, FT_STROKER_LINECAP_ROUND, FT_STROKER_LINEJOIN_ROUND, 0);
    // The 0 treats the outline as closed: the star gets its last edge, and joins instead of caps
    // at the start.
    FT_Stroker_ParseOutline(stroker, &outline.outline, 0);
    FT_UInt points = 0, contours = 0;
    FT_Stroker_GetCounts(stroker, &points, &contours);
    FT_Outline stroke{};
    FT_Outline_New(plane.library, points, static_cast<FT_Int>(contours), &stroke);
    // FT_Outline_New sets both counts to the full size, but FT_Stroker_Export appends after them.
    // Without the reset it would write past the arrays.
    stroke.n_points = 0;
    stroke.n_contours = 0;
    FT_Stroker_Export(stroker, &stroke);
    // Kept in a variable so that the outline and the stroker are released before a failure leaves
    // the loop.
    const bool ok = plane.render(&stroke);
    FT_Outline_Done(plane.library, &stroke);
    FT_Stroker_Done(stroker);
    if (!ok) {
      state.SkipWithError("the rasterisation failed");
      break;
    }
  }
}
BENCHMARK(BM_FreetypeStroke)->DenseRange(0, 2);

void cairo_draw(benchmark::State& state, bool stroke) {
  const std::vector<segment> f = figure(state.range(0));
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_A8, width, height);
  cairo_t* cr = cairo_create(surface);
  cairo_set_line_width(cr, 2.0 * stroke_radius / 64);
  cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
  cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
  for (auto _ : state) {
    // Painting with CLEAR empties the plane, as the FreeType rows do; OVER must come back before
    // drawing, or the figure would be erased instead of drawn.
    cairo_set_operator(cr, CAIRO_OPERATOR_CLEAR);
    cairo_paint(cr);
    cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
    // The same half-pixel shift as in the FreeType outline, but no flip, since cairo's y axis
    // points down.
    cairo_move_to(cr, f[0].x + 0.5, f[0].y + 0.5);
    for (size_t i = 1; i < f.size(); ++i) {
      const segment& s = f[i];
      if (s.type == 1) {
        cairo_line_to(cr, s.x + 0.5, s.y + 0.5);
      } else {
        cairo_curve_to(cr, s.c1x + 0.5, s.c1y + 0.5, s.c2x + 0.5, s.c2y + 0.5, s.x + 0.5,
                       s.y + 0.5);
      }
    }
    // Adds the star's missing edge and gives the stroke a join at the start instead of two caps.
    cairo_close_path(cr);
    if (stroke) {
      // cairo_stroke and cairo_fill both use up the current path, so the next pass starts with an
      // empty one.
      cairo_stroke(cr);
    } else {
      cairo_fill(cr);
    }
    // Completes pending drawing before the pixels are looked at.
    cairo_surface_flush(surface);
    benchmark::DoNotOptimize(cairo_image_surface_get_data(surface));
  }
  cairo_destroy(cr);
  cairo_surface_destroy(surface);
}

void BM_CairoFill(benchmark::State& state) { cairo_draw(state, false); }
BENCHMARK(BM_CairoFill)->DenseRange(0, 2);

void BM_CairoStroke(benchmark::State& state) { cairo_draw(state, true); }
BENCHMARK(BM_CairoStroke)->DenseRange(0, 2);

}  // namespace
