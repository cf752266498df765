// Vector paths: building, capacity, filling by both rules, stroking, failures of the rasteriser,
// agreement with cairo's rendering of the same geometry, and rasterisation on many threads at once.
#include "path/path.h"

#include <cairo.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <numbers>
#include <string>
#include <thread>
#include <vector>

#include "support/allocation_failure.h"
#include "support/rgba_pictures.h"
#include "support/units_fixture.h"

namespace {

struct alpha_picture {
  int32_t width = 0;
  int32_t height = 0;
  std::vector<uint8_t> values;
  int32_t at(int32_t x, int32_t y) const { return values[static_cast<size_t>(y * width + x)]; }
  double ink() const {
    double sum = 0;
    for (uint8_t v : values) sum += v;
    return sum / 255.0;
  }
  bool operator==(const alpha_picture&) const = default;
};

alpha_picture read(bmp_handle a) {
  alpha_picture p;
  bmp_size size{};
  p.values = read_alpha(a, &size);
  p.width = size.width;
  p.height = size.height;
  return p;
}

bmp_handle make_alpha(int32_t width, int32_t height, int32_t value) {
  const bmp_handle a = bmp_a_object_create();
  const bmp_size size{width, height};
  EXPECT_EQ(bmp_a_init(a, &size, 1, value), 1);
  return a;
}

// One segment of a figure, in pixels (the test turns them into 26.6 and into cairo's coordinates).
struct segment {
  int32_t type;
  double x, y, c1x = 0, c1y = 0, c2x = 0, c2y = 0;
};

int32_t fixed(double v) { return static_cast<int32_t>(std::lround(v * 64)); }

// Builds the path: the first segment's point is the start point, later jumps start contours.
path_handle make_path(const std::vector<segment>& figure) {
  const path_handle p = path_object_create();
  EXPECT_EQ(path_init(p, path_max_capacity, fixed(figure[0].x), fixed(figure[0].y)), 1);
  for (size_t i = 1; i < figure.size(); ++i) {
    const segment& s = figure[i];
    int32_t ok = 0;
    switch (s.type) {
      case path_segment_jump:
        ok = path_jump_to(p, fixed(s.x), fixed(s.y));
        break;
      case path_segment_line:
        ok = path_line_to(p, fixed(s.x), fixed(s.y));
        break;
      case path_segment_conic:
        ok = path_conic_to(p, fixed(s.x), fixed(s.y), fixed(s.c1x), fixed(s.c1y));
        break;
      default:
        ok = path_cubic_to(p, fixed(s.x), fixed(s.y), fixed(s.c1x), fixed(s.c1y), fixed(s.c2x),
                           fixed(s.c2y));
        break;
    }
    EXPECT_EQ(ok, 1);
  }
  return p;
}

// The same figure drawn by cairo into an A8 surface: the path's pixel coordinates address pixel
// centres, cairo's pixel edges, hence the half pixel. Lines and cubics only.
alpha_picture cairo_render(const std::vector<segment>& figure, int32_t width, int32_t height,
                           double stroke_width) {
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_A8, width, height);
  cairo_t* cr = cairo_create(surface);
  auto at = [](double v) { return v + 0.5; };
  cairo_move_to(cr, at(figure[0].x), at(figure[0].y));
  for (size_t i = 1; i < figure.size(); ++i) {
    const segment& s = figure[i];
    if (s.type == path_segment_jump) {
      if (stroke_width == 0) cairo_close_path(cr);
      cairo_move_to(cr, at(s.x), at(s.y));
    } else if (s.type == path_segment_line) {
      cairo_line_to(cr, at(s.x), at(s.y));
    } else {
      cairo_curve_to(cr, at(s.c1x), at(s.c1y), at(s.c2x), at(s.c2y), at(s.x), at(s.y));
    }
  }
  if (stroke_width == 0) {
    cairo_close_path(cr);
    cairo_set_fill_rule(cr, CAIRO_FILL_RULE_WINDING);
    cairo_fill(cr);
  } else {
    cairo_set_line_width(cr, stroke_width);
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
    cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
    cairo_stroke(cr);
  }
  cairo_surface_flush(surface);
  alpha_picture p;
  p.width = width;
  p.height = height;
  const int stride = cairo_image_surface_get_stride(surface);
  const unsigned char* data = cairo_image_surface_get_data(surface);
  for (int32_t y = 0; y < height; ++y) {
    for (int32_t x = 0; x < width; ++x) p.values.push_back(data[y * stride + x]);
  }
  cairo_destroy(cr);
  cairo_surface_destroy(surface);
  return p;
}

std::vector<segment> triangle() { return {{0, 10, 10}, {1, 110, 10}, {1, 10, 110}}; }

// Four cubics with the usual quarter-circle control distance.
std::vector<segment> circle(double cx, double cy, double r) {
  const double k = 0.5522847498 * r;
  return {{0, cx + r, cy},
          {3, cx, cy + r, cx + r, cy + k, cx + k, cy + r},
          {3, cx - r, cy, cx - k, cy + r, cx - r, cy + k},
          {3, cx, cy - r, cx - r, cy - k, cx - k, cy - r},
          {3, cx + r, cy, cx + k, cy - r, cx + r, cy - k}};
}

// A pentagram drawn as one self-crossing contour; its outer points on whole 64ths.
std::vector<segment> star(double cx, double cy, double r) {
  std::vector<segment> figure;
  for (int k = 0; k < 5; ++k) {
    const double angle = -std::numbers::pi / 2 + k * 4 * std::numbers::pi / 5;
    figure.push_back({k == 0 ? 0 : 1, std::round((cx + r * std::cos(angle)) * 64) / 64,
                      std::round((cy + r * std::sin(angle)) * 64) / 64});
  }
  return figure;
}

double shoelace(const std::vector<std::pair<double, double>>& points) {
  double sum = 0;
  for (size_t i = 0; i < points.size(); ++i) {
    const auto& [x1, y1] = points[i];
    const auto& [x2, y2] = points[(i + 1) % points.size()];
    sum += x1 * y2 - x2 * y1;
  }
  return std::abs(sum) / 2;
}

// Where the segments a-b and c-d cross.
std::pair<double, double> crossing(const segment& a, const segment& b, const segment& c,
                                   const segment& d) {
  const double rx = b.x - a.x, ry = b.y - a.y, sx = d.x - c.x, sy = d.y - c.y;
  const double t = ((c.x - a.x) * sy - (c.y - a.y) * sx) / (rx * sy - ry * sx);
  return {a.x + t * rx, a.y + t * ry};
}

// The area that the pentagram covers under the non-zero rule: its outline of ten corners, the five
// points and the five crossings of its edges.
double star_area(const std::vector<segment>& s) {
  std::vector<std::pair<double, double>> outline;
  // The star visits the points in the order 0, 2, 4, 1, 3 of the circle; walking the circle, the
  // corner between points i and i+1 is where the edges leaving them towards the far side cross.
  std::vector<segment> on_circle(5);
  for (int k = 0; k < 5; ++k)
    on_circle[static_cast<size_t>((k * 2) % 5)] = s[static_cast<size_t>(k)];
  for (int i = 0; i < 5; ++i) {
    const segment& p = on_circle[static_cast<size_t>(i)];
    const segment& q = on_circle[static_cast<size_t>((i + 1) % 5)];
    outline.push_back({p.x, p.y});
    outline.push_back(crossing(p, on_circle[static_cast<size_t>((i + 2) % 5)], q,
                               on_circle[static_cast<size_t>((i + 4) % 5)]));
  }
  return shoelace(outline);
}

int32_t largest_difference(const alpha_picture& a, const alpha_picture& b) {
  int32_t most = 0;
  for (size_t i = 0; i < a.values.size(); ++i) {
    most = std::max(most, std::abs(int32_t{a.values[i]} - int32_t{b.values[i]}));
  }
  return most;
}

// The libraries that the unit keeps for reuse go before the heap is checked.
class PathTest : public UnitsUpTo<unit_index_path> {
 protected:
  void TearDown() override {
    path_release_idle_libraries();
    UnitsUpTo<unit_index_path>::TearDown();
  }
};

TEST_F(PathTest, OneWideStrokeEndsHalfAPixelPastEachEnd) {
  const path_handle p = path_object_create();
  ASSERT_EQ(path_init(p, 10, 0, 0), 1);
  ASSERT_EQ(path_jump_to(p, 2 * 64, 5 * 64), 1);
  ASSERT_EQ(path_line_to(p, 10 * 64, 5 * 64), 1);
  const bmp_handle a = make_alpha(16, 11, 77);
  ASSERT_EQ(path_curve_bmp_a(p, a, 0, 32), 1);
  const alpha_picture stroke = read(a);
  EXPECT_EQ(stroke.at(6, 5), 255);
  EXPECT_EQ(stroke.at(6, 4), 0);
  EXPECT_EQ(stroke.at(6, 6), 0);
  for (int32_t x : {2, 10}) {
    EXPECT_GT(stroke.at(x, 5), 128) << x;
    EXPECT_LT(stroke.at(x, 5), 255) << x;
  }
  EXPECT_EQ(stroke.at(1, 5), 0);
  EXPECT_EQ(stroke.at(11, 5), 0);
  EXPECT_EQ(stroke.at(0, 0), 0) << "the lone start point draws nothing";

  ASSERT_EQ(path_area_bmp_a(p, a, 0), 1);
  EXPECT_EQ(read(a).ink(), 0) << "a contour without area";
  bmp_a_object_destroy(a);
  path_object_destroy(p);
}

TEST_F(PathTest, OverlappingSquaresByBothRules) {
  const std::vector<segment> squares = {{0, 2, 2}, {1, 12, 2}, {1, 12, 12}, {1, 2, 12},
                                        {0, 7, 7}, {1, 17, 7}, {1, 17, 17}, {1, 7, 17}};
  const path_handle p = make_path(squares);
  const bmp_handle a = make_alpha(20, 20, 0);
  ASSERT_EQ(path_area_bmp_a(p, a, 0), 1);
  const alpha_picture non_zero = read(a);
  ASSERT_EQ(path_area_bmp_a(p, a, 1), 1);
  const alpha_picture even_odd = read(a);
  for (int32_t x = 8; x <= 11; ++x) {
    for (int32_t y = 8; y <= 11; ++y) {
      EXPECT_EQ(non_zero.at(x, y), 255);
      EXPECT_EQ(even_odd.at(x, y), 0);
    }
  }
  EXPECT_EQ(non_zero.at(4, 4), 255);
  EXPECT_EQ(even_odd.at(4, 4), 255);
  EXPECT_EQ(even_odd.at(15, 15), 255);
  EXPECT_EQ(non_zero.at(15, 4), 0);
  bmp_a_object_destroy(a);
  path_object_destroy(p);
}

TEST_F(PathTest, CapacityCountsPoints) {
  const path_handle p = path_object_create();
  ASSERT_EQ(path_init(p, 4, 0, 0), 1);
  EXPECT_EQ(path_cubic_to(p, 64, 64, 10, 10, 20, 20), 1);
  EXPECT_EQ(path_line_to(p, 0, 0), 0);
  EXPECT_EQ(path_jump_to(p, 0, 0), 0);

  ASSERT_EQ(path_init(p, 4, 0, 0), 1);
  EXPECT_EQ(path_line_to(p, 64, 0), 1);
  EXPECT_EQ(path_cubic_to(p, 64, 64, 10, 10, 20, 20), 0) << "five points do not fit into four";
  EXPECT_EQ(path_conic_to(p, 64, 64, 10, 10), 1);
  EXPECT_EQ(path_line_to(p, 0, 0), 0);

  ASSERT_EQ(path_init(p, 0, 5, 5), 1);
  EXPECT_EQ(path_jump_to(p, 0, 0), 0);
  EXPECT_EQ(path_line_to(p, 0, 0), 0);
  const bmp_handle a = make_alpha(4, 4, 99);
  EXPECT_EQ(path_area_bmp_a(p, a, 0), 1);
  EXPECT_EQ(read(a).ink(), 0);
  EXPECT_EQ(path_curve_bmp_a(p, a, 0, 64), 1);
  bmp_a_object_destroy(a);
  path_object_destroy(p);
}

TEST_F(PathTest, BadValues) {
  const path_handle p = path_object_create();
  const bmp_handle a = make_alpha(4, 4, 99);
  const bmp_handle empty = bmp_a_object_create();
  EXPECT_EQ(path_line_to(p, 0, 0), 0) << "not initialised";
  EXPECT_EQ(path_area_bmp_a(p, a, 0), 0);
  EXPECT_EQ(path_curve_bmp_a(p, a, 0, 32), 0);
  EXPECT_EQ(path_init(p, 4001, 0, 0), 0);
  EXPECT_EQ(path_init(p, -1, 0, 0), 0);
  EXPECT_EQ(path_init(p, 4000, 0, 0), 1);
  EXPECT_EQ(path_init(p, 4001, 0, 0), 0);
  EXPECT_EQ(path_line_to(p, 0, 0), 0) << "a refused init leaves the path cleared";
  EXPECT_EQ(path_init(0, 10, 0, 0), 0);
  EXPECT_EQ(path_init(a, 10, 0, 0), 0) << "a handle of another class";
  ASSERT_EQ(path_init(p, 10, 0, 0), 1);
  ASSERT_EQ(path_line_to(p, 64, 64), 1);
  EXPECT_EQ(path_area_bmp_a(p, empty, 0), 0);
  EXPECT_EQ(path_curve_bmp_a(p, empty, 0, 32), 0);
  EXPECT_EQ(path_area_bmp_a(p, 0, 0), 0);
  // A radius of 0 or less clears the bitmap and succeeds.
  EXPECT_EQ(path_curve_bmp_a(p, a, 0, 0), 1);
  EXPECT_EQ(read(a).ink(), 0);
  EXPECT_EQ(path_clear(p), 1);
  EXPECT_EQ(path_line_to(p, 0, 0), 0);
  bmp_a_object_destroy(empty);
  bmp_a_object_destroy(a);
  EXPECT_EQ(path_object_destroy(p), 1);
  EXPECT_EQ(path_object_destroy(p), 0);
}

// The rasteriser refuses an outline that reaches beyond its coordinate range: the call reports the
// failure and leaves no partial picture behind.
TEST_F(PathTest, FailedRasterisationClearsTheBitmap) {
  const path_handle p = path_object_create();
  ASSERT_EQ(path_init(p, 10, 0, 0), 1);
  ASSERT_EQ(path_line_to(p, 20 * 64, 0), 1);
  ASSERT_EQ(path_line_to(p, 2000000000, 20 * 64), 1);
  const bmp_handle a = make_alpha(20, 20, 99);
  EXPECT_EQ(path_area_bmp_a(p, a, 0), 0);
  EXPECT_EQ(read(a).ink(), 0);
  const bmp_size size{20, 20};
  ASSERT_EQ(bmp_a_init(a, &size, 1, 99), 1);
  EXPECT_EQ(path_curve_bmp_a(p, a, 0, 64), 0);
  EXPECT_EQ(read(a).ink(), 0);
  // The path itself is sound: within range the same calls draw.
  ASSERT_EQ(path_init(p, 10, 0, 0), 1);
  ASSERT_EQ(path_line_to(p, 20 * 64, 0), 1);
  ASSERT_EQ(path_line_to(p, 10 * 64, 20 * 64), 1);
  EXPECT_EQ(path_area_bmp_a(p, a, 0), 1);
  EXPECT_GT(read(a).ink(), 100);
  bmp_a_object_destroy(a);
  path_object_destroy(p);
}

// A failed allocation leaves the bitmap cleared. Each case starts
// without a waiting library and gives back the one it made, so that every allocation of the
// rasterisation, those of the library and its stroker included, is failed in turn.
TEST_F(PathTest, AllocationFailures) {
  const path_handle p = make_path(circle(10, 10, 8));
  path_release_idle_libraries();
  auto state = [](uint32_t a) {
    const alpha_picture picture = read(a);
    return std::string(picture.values.begin(), picture.values.end());
  };
  const std::string cleared(400, '\0');
  const allocation_failure_case cases[] = {
      {"fill", [] { return make_alpha(20, 20, 99); },
       [p](uint32_t a) { return path_area_bmp_a(p, a, 0) == 1; }, state,
       [](uint32_t a) {
         bmp_a_object_destroy(a);
         path_release_idle_libraries();
       },
       cleared},
      {"stroke", [] { return make_alpha(20, 20, 99); },
       [p](uint32_t a) { return path_curve_bmp_a(p, a, 1, 64) == 1; }, state,
       [](uint32_t a) {
         bmp_a_object_destroy(a);
         path_release_idle_libraries();
       },
       cleared},
  };
  for (const allocation_failure_case& c : cases) EXPECT_GT(run_allocation_failure_case(c), 0u);
  path_object_destroy(p);
}

// The largest difference from cairo that a figure may show in a pixel. Edges agree within 12;
// FreeType flattens curves more coarsely than cairo (up to 0.07 pixel inside a radius of 60, 18
// levels), and sums the signed coverage where the star's edges cross (128 where the exact coverage
// is 107 and cairo gives 108).
struct figure_case {
  const char* name;
  std::vector<segment> figure;
  double area;
  int32_t most_difference;
};

std::vector<figure_case> figure_cases() {
  const std::vector<segment> pentagram = star(80, 80, 70);
  return {{"triangle", triangle(), 5000, 12},
          {"circle", circle(80, 80, 60), std::numbers::pi * 3600, 20},
          {"star", pentagram, star_area(pentagram), 22}};
}

TEST_F(PathTest, FillMatchesTheAreaAndCairo) {
  for (const figure_case& c : figure_cases()) {
    const path_handle p = make_path(c.figure);
    const bmp_handle a = make_alpha(160, 160, 0);
    ASSERT_EQ(path_area_bmp_a(p, a, 0), 1) << c.name;
    const alpha_picture ours = read(a);
    EXPECT_NEAR(ours.ink(), c.area, c.area * 0.005) << c.name;
    EXPECT_LE(largest_difference(ours, cairo_render(c.figure, 160, 160, 0)), c.most_difference)
        << c.name;
    bmp_a_object_destroy(a);
    path_object_destroy(p);
  }
}

TEST_F(PathTest, StrokeInkMatchesCairo) {
  for (const figure_case& c : figure_cases()) {
    const path_handle p = make_path(c.figure);
    const bmp_handle a = make_alpha(160, 160, 0);
    // At a width of one pixel the sharp inner join of the triangle overlaps itself, where FreeType
    // sums the coverage: 1.06% more ink there.
    for (double width : {1.0, 3.0, 8.0}) {
      ASSERT_EQ(path_curve_bmp_a(p, a, 0, fixed(width / 2)), 1) << c.name;
      const double peer = cairo_render(c.figure, 160, 160, width).ink();
      EXPECT_NEAR(read(a).ink(), peer, peer * (width == 1.0 ? 0.015 : 0.01))
          << c.name << " " << width;
    }
    bmp_a_object_destroy(a);
    path_object_destroy(p);
  }
}

// A rounded rectangle: lines and quarter circles, ending where it starts.
std::vector<segment> rounded_rectangle(double l, double t, double r, double b, double radius) {
  const double k = 0.5522847498 * radius;
  return {{0, l + radius, t},
          {1, r - radius, t},
          {3, r, t + radius, r - radius + k, t, r, t + radius - k},
          {1, r, b - radius},
          {3, r - radius, b, r, b - radius + k, r - radius + k, b},
          {1, l + radius, b},
          {3, l, b - radius, l + radius - k, b, l, b - radius + k},
          {1, l, t + radius},
          {3, l + radius, t, l, t + radius - k, l + radius - k, t}};
}

// Closed contours of lines and arcs without corners, drawn as the ring between the contour moved
// out and in, against cairo's stroke: the circle, a rounded rectangle with either orientation, one
// whose closing side is left to the implied line, one whose corners of radius 2 are tighter than
// the widest stroke (drawn by the stroker at that width), and an ellipse (no arcs: the stroker).
// The ink agrees within 1%; pixels differ where FreeType flattens the arcs more coarsely than cairo
// (up to 37 with the stroker on these figures), and at the inner side of tight corners, which the
// stroker fills its own way.
TEST_F(PathTest, RoundStrokesOfRoundedContoursMatchCairo) {
  const std::vector<segment> forwards = rounded_rectangle(20, 30, 140, 120, 25);
  std::vector<segment> backwards{{0, forwards.back().x, forwards.back().y}};
  for (size_t i = forwards.size() - 1; i > 0; --i) {
    const segment& s = forwards[i];
    backwards.push_back({s.type, forwards[i - 1].x, forwards[i - 1].y, s.c2x, s.c2y, s.c1x, s.c1y});
  }
  const double kx = 0.5522847498 * 70, ky = 0.5522847498 * 40;
  const std::vector<segment> ellipse{{0, 150, 80},
                                     {3, 80, 120, 150, 80 + ky, 80 + kx, 120},
                                     {3, 10, 80, 80 - kx, 120, 10, 80 + ky},
                                     {3, 80, 40, 10, 80 - ky, 80 - kx, 40},
                                     {3, 150, 80, 80 + kx, 40, 150, 80 - ky}};
  // From the end of the top side round to its start: the top side is the implied closing line.
  std::vector<segment> open_side = rounded_rectangle(20, 30, 140, 120, 25);
  open_side.erase(open_side.begin());
  open_side.front().type = 0;
  const struct {
    const char* name;
    std::vector<segment> figure;
    int32_t most_difference;
  } cases[] = {{"circle", circle(80, 80, 60), 24},
               {"rounded", rounded_rectangle(20, 30, 140, 120, 25), 40},
               {"backwards", backwards, 40},
               {"open side", open_side, 40},
               {"tight corners", rounded_rectangle(20, 30, 140, 120, 2), 255},
               {"ellipse (not arcs)", ellipse, 40}};
  for (const auto& c : cases) {
    const path_handle p = make_path(c.figure);
    const bmp_handle a = make_alpha(160, 160, 0);
    for (double width : {1.0, 3.0, 8.0}) {
      ASSERT_EQ(path_curve_bmp_a(p, a, 1, fixed(width / 2)), 1) << c.name;
      std::vector<segment> closed = c.figure;
      if (c.figure.back().x != c.figure.front().x || c.figure.back().y != c.figure.front().y) {
        closed.push_back({1, c.figure.front().x, c.figure.front().y});
      }
      const alpha_picture peer = cairo_render(closed, 160, 160, width);
      const alpha_picture ours = read(a);
      EXPECT_NEAR(ours.ink(), peer.ink(), peer.ink() * 0.01) << c.name << " " << width;
      EXPECT_LE(largest_difference(ours, peer), c.most_difference) << c.name << " " << width;
    }
    bmp_a_object_destroy(a);
    path_object_destroy(p);
  }
}

TEST_F(PathTest, ClosedStrokeJoinsTheLastPointToTheFirst) {
  const path_handle p = make_path(triangle());
  const bmp_handle a = make_alpha(160, 160, 0);
  ASSERT_EQ(path_curve_bmp_a(p, a, 0, 64), 1);
  EXPECT_EQ(read(a).at(10, 60), 0);
  ASSERT_EQ(path_curve_bmp_a(p, a, 1, 64), 1);
  EXPECT_EQ(read(a).at(10, 60), 255);
  bmp_a_object_destroy(a);
  path_object_destroy(p);
}

// Eight threads fill and stroke at the same time; each gets the bytes of a lone rasterisation.
TEST_F(PathTest, ManyThreadsRasteriseAtOnce) {
  const std::vector<figure_case> cases = figure_cases();
  std::vector<alpha_picture> expected;
  for (const figure_case& c : cases) {
    const path_handle p = make_path(c.figure);
    const bmp_handle a = make_alpha(160, 160, 0);
    path_area_bmp_a(p, a, 1);
    expected.push_back(read(a));
    path_curve_bmp_a(p, a, 1, 100);
    expected.push_back(read(a));
    bmp_a_object_destroy(a);
    path_object_destroy(p);
  }
  std::vector<int32_t> mismatches(8, 0);
  std::vector<std::thread> threads;
  for (int32_t t = 0; t < 8; ++t) {
    threads.emplace_back([&, t] {
      const figure_case& c = cases[static_cast<size_t>(t) % cases.size()];
      const size_t base = static_cast<size_t>(t) % cases.size() * 2;
      const path_handle p = make_path(c.figure);
      const bmp_handle a = make_alpha(160, 160, 0);
      for (int32_t round = 0; round < 10; ++round) {
        if (path_area_bmp_a(p, a, 1) != 1 || !(read(a) == expected[base]))
          ++mismatches[static_cast<size_t>(t)];
        if (path_curve_bmp_a(p, a, 1, 100) != 1 || !(read(a) == expected[base + 1])) {
          ++mismatches[static_cast<size_t>(t)];
        }
      }
      bmp_a_object_destroy(a);
      path_object_destroy(p);
    });
  }
  for (std::thread& thread : threads) thread.join();
  for (int32_t t = 0; t < 8; ++t) EXPECT_EQ(mismatches[static_cast<size_t>(t)], 0) << t;
}

}  // namespace
