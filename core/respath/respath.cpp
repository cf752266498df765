// The path resource: segments kept in the resource's own space, fitted into the picture at render.
#include "respath/respath.h"

#include <algorithm>

#include "callmem/callmem.h"
#include "path/path.h"
#include "rootclass/rootclass.h"

namespace {

// Keeps path segments in non-negative coordinates of their own and, at render, scales their
// bounding box into a picture, rasterises them as a stroke or a filled area and paints the result
// in one colour. respath_init fixes the options and the room for segments, and the add functions
// append through one shared helper. The box comes from respath_init for the none and custom crops,
// and grows with each added segment for the auto crop. respath_render passes it to fit, whose axis
// maps build_path uses to make the path for the rasteriser. Rendering does not change the record,
// so it can be repeated and segments can be added in between.
struct respath_segment {
  int32_t type;  // path_segment_jump .. path_segment_cubic
  int32_t x1;
  int32_t y1;
  int32_t x2;
  int32_t y2;
  int32_t x3;
  int32_t y3;
};
static_assert(sizeof(respath_segment) == 7 * sizeof(int32_t));

// Flags are held as 0 or 1, and options that have no effect in the chosen mode are held as 0, so
// the render code need not check the combinations again.
struct respath_record {
  int32_t initialised;
  int32_t width;
  int32_t height;
  int32_t crop;
  int32_t stroke;
  int32_t spread;
  int32_t thickness;
  int32_t closed;
  int32_t even_odd;
  // Where the box sits in the spare room: -100 at the left or top, 0 in the middle, 100 at the
  // right or bottom.
  int32_t adjust;
  bmp_color color;
  int32_t segment_capacity;
  respath_segment* segments;
  int32_t segment_count;
  int32_t box_x_min;
  int32_t box_x_max;
  int32_t box_y_min;
  int32_t box_y_max;
};

constinit rootclass_class_unit<respath_record> own_class;

// Zeroing the record also drops initialised, which makes add and respath_render refuse until the
// next respath_init.
void release(respath_record* r) {
  callmem_deallocate_func(r->segments, "UNKNOWN", nullptr);
  *r = {};
}

bool in_range(int32_t value, int32_t low, int32_t high) { return value >= low && value <= high; }

// Appends a segment of `pairs` coordinate pairs.
int32_t add(respath_handle object, const respath_segment& segment, int32_t pairs) {
  respath_record* r = own_class.find(object);
  if (r == nullptr || r->initialised == 0 || r->segment_count >= r->segment_capacity) return 0;
  const int32_t coordinates[6] = {segment.x1, segment.y1, segment.x2,
                                  segment.y2, segment.x3, segment.y3};
  // Only the pairs the segment type uses are checked; the wrappers fill the others with 0.
  for (int32_t i = 0; i < 2 * pairs; ++i) {
    if (coordinates[i] < 0) return 0;
  }
  // build_path takes the start point of the path from the first segment, so that one must be a
  // jump.
  if (r->segment_count == 0 && segment.type != path_segment_jump) return 0;
  // Reached only after the refusals, so a rejected segment cannot widen the box. Control points
  // count too: a curve stays within the hull of its points, so the box surely holds it, though it
  // may be larger than the drawn curve.
  if (r->crop == respath_crop_auto) {
    for (int32_t i = 0; i < pairs; ++i) {
      const int32_t x = coordinates[2 * i];
      const int32_t y = coordinates[2 * i + 1];
      // The first point sets all four edges; taking minima against the zeroed box would pin it to
      // 0. The points (100, 50) and (300, 20) give x 100..300 and y 20..50.
      if (r->segment_count == 0 && i == 0) {
        r->box_x_min = r->box_x_max = x;
        r->box_y_min = r->box_y_max = y;
      } else {
        r->box_x_min = std::min(r->box_x_min, x);
        r->box_x_max = std::max(r->box_x_max, x);
        r->box_y_min = std::min(r->box_y_min, y);
        r->box_y_max = std::max(r->box_y_max, y);
      }
    }
  }
  r->segments[r->segment_count++] = segment;
  return 1;
}

// A band of columns (or rows) first..last, both included, to clear after rasterising.
struct band {
  int64_t first;
  int64_t last;
};

// The mapping of element coordinates into the picture, in 26.6, per axis: offset + (v - origin) *
// numerator / denominator, or the constant offset when the denominator is 0. Computed in 64 bits,
// so that no coordinate the element may hold overflows on the way.
struct axis_map {
  int64_t offset;
  int64_t origin;
  int64_t numerator;
  int64_t denominator;
  bool map(int32_t v, int32_t* out) const {
    int64_t mapped = offset;
    // Multiplying before dividing keeps the fraction. With offset 0, origin 100, numerator 6336
    // and denominator 200, the value 150 gives 50 * 6336 / 200 = 1584, which is 24.75 pixels.
    if (denominator != 0) mapped += (int64_t{v} - origin) * numerator / denominator;
    // With a custom box, points far outside it can map beyond 32 bits; the caller then gives up
    // instead of using a wrapped value.
    if (mapped < INT32_MIN || mapped > INT32_MAX) return false;
    *out = static_cast<int32_t>(mapped);
    return true;
  }
};

struct fitting {
  bool empty;  // the path starts at (0, 0) and has no segment
  axis_map x;
  axis_map y;
  bool column_bands;  // the bands are columns (spare width) rather than rows
                      // (spare height)
  band bands[2];
  int32_t band_count;
};

// Fits the box into the picture with the margin r (half the stroke width in 26.6) on every side.
bool fit(const respath_record* r, int64_t margin, fitting* out) {
  *out = {};
  const int64_t o = margin;
  // The room between the first and last pixel less the margin on both sides. A width of 100 with a
  // stroke of 2 gives 99 * 64 - 2 * 64 = 6208.
  const int64_t aw = int64_t{r->width - 1} * 64 - 2 * o;
  const int64_t ah = int64_t{r->height - 1} * 64 - 2 * o;
  const int64_t dx = int64_t{r->box_x_max} - r->box_x_min;
  const int64_t dy = int64_t{r->box_y_max} - r->box_y_min;
  if (dx < 0 || dy < 0 || r->segment_count == 0 || r->segments[0].type != path_segment_jump) {
    return false;
  }
  // The share of the spare room in 200ths, from 0 to 200. A spread path has no adjust, so an axis
  // without extent is centred.
  const int64_t k = r->spread != 0 ? 100 : int64_t{r->adjust} + 100;
  // No room inside the margins, or a box that is a single point, counts as an empty drawing and
  // not as a failure.
  if (aw <= 0 || ah <= 0 || (dx == 0 && dy == 0)) {
    out->empty = true;
    return true;
  }
  if (dx == 0 || dy == 0) {
    // A box without extent on one axis encloses no area, so a fill draws nothing, while a stroke
    // still shows a straight line.
    if (r->stroke == 0) {
      out->empty = true;
    } else if (dx == 0) {
      // The zero denominator makes x constant. With margin 64, aw 6208 and adjust 0 it is 64 +
      // 6208 * 100 / 200 = 3168, or 49.5 pixels, the middle of 100 columns.
      out->x = {o + aw * k / 200, 0, 0, 0};
      out->y = {o, r->box_y_min, ah, dy};
    } else {
      out->x = {o, r->box_x_min, aw, dx};
      out->y = {o + ah * k / 200, 0, 0, 0};
    }
    return true;
  }
  // Compares the scales aw / dx and ah / dy by cross-multiplying, which avoids rounding. A larger
  // e means the width would allow the larger scale, so the height is the limit.
  const int64_t e = dy * aw;
  const int64_t f = ah * dx;
  if (e == f || r->spread != 0) {
    out->x = {o, r->box_x_min, aw, dx};
    out->y = {o, r->box_y_min, ah, dy};
  } else if (e > f) {
    // Spare width: both axes take the height's scale.
    const int64_t s = (e - f) / dy;
    // For a fill of a 100 by 100 box in a picture of 100 by 50, aw is 6336 and ah 3136, so s is
    // 3200. Adjust 0 gives u = 1600, and the box lands on x 1600..4736.
    const int64_t u = (int64_t{r->adjust} + 100) * s / 200;
    out->x = {o + u, r->box_x_min, ah, dy};
    out->y = {o, r->box_y_min, ah, dy};
    out->column_bands = true;
    // In that example the bands are columns 0..25 and 74..99. They are reckoned without the
    // margin, so they end half a stroke away from the fitted box and spare a stroke along its
    // edge.
    out->bands[0] = {0, u / 64};
    out->bands[1] = {(int64_t{r->width - 1} * 64 + u - s) / 64, r->width - 1};
    out->band_count = 2;
  } else {
    // Spare height: both axes take the width's scale.
    const int64_t s = (f - e) / dx;
    // The same sharing out of spare room on the other axis; column_bands stays false, so the
    // render reads these bands as rows.
    const int64_t v = (int64_t{r->adjust} + 100) * s / 200;
    out->x = {o, r->box_x_min, aw, dx};
    out->y = {o + v, r->box_y_min, aw, dx};
    out->bands[0] = {0, v / 64};
    out->bands[1] = {(int64_t{r->height - 1} * 64 + v - s) / 64, r->height - 1};
    out->band_count = 2;
  }
  return true;
}

// Builds the fitted path: the first jump is its start point, every later segment is mapped pair by
// pair.
bool build_path(const respath_record* r, const fitting& fitted, path_handle path) {
  if (fitted.empty) return path_init(path, 0, 0, 0) != 0;
  // map_pairs leaves its results here, and each case below must call it before passing the values
  // on.
  int32_t p[6] = {};
  auto map_pairs = [&](const respath_segment& s, int32_t pairs) {
    const int32_t v[6] = {s.x1, s.y1, s.x2, s.y2, s.x3, s.y3};
    for (int32_t i = 0; i < pairs; ++i) {
      if (!fitted.x.map(v[2 * i], &p[2 * i]) || !fitted.y.map(v[2 * i + 1], &p[2 * i + 1])) {
        return false;
      }
    }
    return true;
  };
  // A cubic adds three points, the most of the segment types, so three per segment is room for any
  // mix: a capacity of 4 gives 12.
  if (!map_pairs(r->segments[0], 1) || path_init(path, 3 * r->segment_capacity, p[0], p[1]) == 0) {
    return false;
  }
  for (int32_t i = 1; i < r->segment_count; ++i) {
    const respath_segment& s = r->segments[i];
    int32_t added = 0;
    switch (s.type) {
      case path_segment_jump:
        added = map_pairs(s, 1) ? path_jump_to(path, p[0], p[1]) : 0;
        break;
      case path_segment_line:
        added = map_pairs(s, 1) ? path_line_to(path, p[0], p[1]) : 0;
        break;
      case path_segment_conic:
        added = map_pairs(s, 2) ? path_conic_to(path, p[0], p[1], p[2], p[3]) : 0;
        break;
      default:
        added = map_pairs(s, 3) ? path_cubic_to(path, p[0], p[1], p[2], p[3], p[4], p[5]) : 0;
        break;
    }
    if (added == 0) return false;
  }
  return true;
}

// Scratch objects that go with their holder.
class scratch {
 public:
  // Either handle may come out as 0, so the user of the object has to test both before working
  // with them.
  scratch() : path_(path_object_create()), alpha_(bmp_a_object_create()) {}
  // A copy would hold the same handles, and both destructors would destroy them.
  scratch(const scratch&) = delete;
  scratch& operator=(const scratch&) = delete;
  ~scratch() {
    if (path_ != 0) path_object_destroy(path_);
    if (alpha_ != 0) bmp_a_object_destroy(alpha_);
  }
  path_handle path() const { return path_; }
  bmp_handle alpha() const { return alpha_; }

 private:
  path_handle path_;
  bmp_handle alpha_;
};

}  // namespace

int32_t respath_unit_takeoff() { return own_class.takeoff("respath", respath_max_objects); }

int32_t respath_unit_landing() { return own_class.landing(); }

int32_t respath_unit_is_cruising() { return own_class.is_cruising(); }

respath_handle respath_object_create() { return own_class.create(); }

int32_t respath_object_destroy(respath_handle object) { return own_class.destroy(object, release); }

int32_t respath_object_is(respath_handle object) { return own_class.is(object); }

int32_t respath_clear(respath_handle object) {
  respath_record* r = own_class.find(object);
  if (r == nullptr) return 0;
  release(r);
  return 1;
}

int32_t respath_init(respath_handle object, const bmp_size* size, int32_t crop,
                     const bmp_rectangle* corners, int32_t stroke, int32_t spread,
                     int32_t thickness, int32_t closed, int32_t fill, int32_t adjust,
                     const bmp_color* color, int32_t segment_capacity) {
  respath_record* r = own_class.find(object);
  if (r == nullptr) return 0;
  // Comes before the argument checks, so a refused call leaves the object cleared and not with its
  // former path.
  release(r);
  if (size == nullptr || !in_range(size->width, 1, bmp_max_side) ||
      !in_range(size->height, 1, bmp_max_side) || !in_range(crop, 1, 3)) {
    return 0;
  }
  // The strict order of the corners gives a custom box an extent of at least 1 on both axes.
  if (crop == respath_crop_custom &&
      (corners == nullptr || !in_range(corners->left, 0, bmp_max_side - 1) ||
       !in_range(corners->top, 0, bmp_max_side - 1) || !in_range(corners->right, 1, bmp_max_side) ||
       !in_range(corners->bottom, 1, bmp_max_side) || corners->left >= corners->right ||
       corners->top >= corners->bottom)) {
    return 0;
  }
  // Adjust is checked only without spread, since a spread path ignores it and stores 0.
  if ((stroke != 0 && thickness == 0) || !in_range(fill, 1, 2) ||
      (spread == 0 && !in_range(adjust, -100, 100)) || color == nullptr ||
      !in_range(segment_capacity, 0, respath_max_segments)) {
    return 0;
  }
  // A capacity of 0 is accepted, but add then refuses every segment and a render returns 0.
  if (segment_capacity > 0) {
    r->segments = static_cast<respath_segment*>(callmem_allocate_func(
        static_cast<uint32_t>(segment_capacity), sizeof(respath_segment), "UNKNOWN", 0));
    if (r->segments == nullptr) return 0;
  }
  r->initialised = 1;
  r->width = size->width;
  r->height = size->height;
  r->crop = crop;
  r->stroke = stroke != 0 ? 1 : 0;
  r->spread = spread != 0 ? 1 : 0;
  r->thickness = stroke != 0 ? thickness : 0;
  r->closed = stroke != 0 && closed != 0 ? 1 : 0;
  r->even_odd = stroke == 0 && fill == respath_fill_even_odd ? 1 : 0;
  r->adjust = spread == 0 ? adjust : 0;
  r->color = *color;
  r->segment_capacity = segment_capacity;
  // The lower edges stay at the 0 left by release. For the auto crop nothing is set here, as add
  // fills the box from the first point.
  if (crop == respath_crop_none) {
    r->box_x_max = respath_box_none_max;
    r->box_y_max = respath_box_none_max;
  } else if (crop == respath_crop_custom) {
    r->box_x_min = corners->left;
    r->box_x_max = corners->right;
    r->box_y_min = corners->top;
    r->box_y_max = corners->bottom;
  }
  return 1;
}

int32_t respath_add_jump_to(respath_handle object, int32_t x, int32_t y) {
  return add(object, {path_segment_jump, x, y, 0, 0, 0, 0}, 1);
}

int32_t respath_add_line_to(respath_handle object, int32_t x, int32_t y) {
  return add(object, {path_segment_line, x, y, 0, 0, 0, 0}, 1);
}

int32_t respath_add_conic_to(respath_handle object, int32_t x1, int32_t y1, int32_t x2,
                             int32_t y2) {
  return add(object, {path_segment_conic, x1, y1, x2, y2, 0, 0}, 2);
}

int32_t respath_add_cubic_to(respath_handle object, int32_t x1, int32_t y1, int32_t x2, int32_t y2,
                             int32_t x3, int32_t y3) {
  return add(object, {path_segment_cubic, x1, y1, x2, y2, x3, y3}, 3);
}

int32_t respath_render(respath_handle object, bmp_handle target) {
  const respath_record* r = own_class.find(object);
  if (r == nullptr || r->initialised == 0 || r->segment_count == 0) return 0;
  const bmp_size size{r->width, r->height};
  // From here on the target has been initialised anew, so a later failure does not bring back its
  // former content.
  if (bmp_rgba_init(target, &size, 1, &r->color, 0) == 0) return 0;
  const scratch work;
  if (work.path() == 0 || work.alpha() == 0 || bmp_a_init(work.alpha(), &size, 0, 0) == 0) {
    return 0;
  }
  // Half the stroke width in 26.6; a stroke wider than any picture leaves no room, as any too wide.
  const int64_t radius =
      r->stroke != 0 ? std::clamp<int64_t>(int64_t{r->thickness} * 32, INT32_MIN, INT32_MAX) : 0;
  fitting fitted{};
  if (!fit(r, radius, &fitted) || !build_path(r, fitted, work.path())) return 0;
  // The clamp above makes the cast to 32 bits lossless. A thickness of 3 gives a radius of 96,
  // which is 1.5 pixels.
  const int32_t drawn = r->stroke != 0 ? path_curve_bmp_a(work.path(), work.alpha(), r->closed,
                                                          static_cast<int32_t>(radius))
                                       : path_area_bmp_a(work.path(), work.alpha(), r->even_odd);
  if (drawn == 0) return 0;
  // A custom box can leave points outside it, and these would show in the spare room beside the
  // fitted box. An auto box holds every point, and a spread one leaves no spare room.
  if (r->crop == respath_crop_custom && r->spread == 0) {
    for (int32_t i = 0; i < fitted.band_count; ++i) {
      const band& b = fitted.bands[i];
      // Adjust -100 makes the first band 0..0; the box starts at that edge, so there is nothing
      // beside it to clear.
      if (b.first >= b.last) continue;
      // Both ends belong to the band, so 74..99 is 26 columns long.
      const int32_t length = static_cast<int32_t>(b.last - b.first + 1);
      const int32_t across = fitted.column_bands ? r->height : r->width;
      const bmp_size band_size =
          fitted.column_bands ? bmp_size{length, across} : bmp_size{across, length};
      const bmp_position at = fitted.column_bands ? bmp_position{static_cast<int32_t>(b.first), 0}
                                                  : bmp_position{0, static_cast<int32_t>(b.first)};
      if (bmp_a_insert_alpha(work.alpha(), &band_size, 0, &at, bmp_anchor_left_top) == 0) return 0;
    }
  }
  const bmp_position origin{0, 0};
  return bmp_rgba_insert_a_and_color(target, work.alpha(), &r->color, &origin, bmp_anchor_left_top);
}
