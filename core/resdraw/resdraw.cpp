// The figure resource: the figure drawn into an alpha bitmap of the whole size, the colour painted
// through it.
#include "resdraw/resdraw.h"

#include "rootclass/rootclass.h"

namespace {

// Keeps one figure description per handle and turns it into a picture on request. resdraw_init
// checks the size, figure and colour and stores them in a record; resdraw_render only reads that
// record, so one init can serve several renders. Rendering paints the figure's coverage into a
// temporary alpha bitmap, then joins it with the colour in the caller's target.
struct resdraw_record {
  int32_t initialised;
  int32_t width;
  int32_t height;
  int32_t figure;
  int32_t outline;
  int32_t thickness;
  int32_t corner_x;
  int32_t corner_y;
  bmp_color color;
};

constinit rootclass_class_unit<resdraw_record> own_class;

// Zeroing clears initialised, which makes render refuse the record. The figure is set separately
// because 0 is outside the figure range 1..3.
void reset(resdraw_record* r) {
  *r = {};
  r->figure = resdraw_figure_rect;
}

bool in_range(int32_t value, int32_t low, int32_t high) { return value >= low && value <= high; }

// Draws the figure into the whole alpha bitmap, every pixel written.
bool draw(const resdraw_record* r, bmp_handle alpha) {
  const draw_corner_size corner{r->corner_x, r->corner_y};
  switch (r->figure) {
    case resdraw_figure_roundrect:
      return (r->outline != 0 ? draw_rrec_perimeter_bmp_a(alpha, &corner, r->thickness)
                              : draw_rrec_area_bmp_a(alpha, &corner)) != 0;
    case resdraw_figure_ellipse:
      return (r->outline != 0 ? draw_elli_perimeter_bmp_a(alpha, r->thickness)
                              : draw_elli_area_bmp_a(alpha)) != 0;
    // Only the rectangle arrives here: init admits figures 1..3 and render refuses a record that
    // init did not complete.
    default:
      return (r->outline != 0 ? draw_rect_perimeter_bmp_a(alpha, r->thickness)
                              : draw_rect_area_bmp_a(alpha)) != 0;
  }
}

}  // namespace

int32_t resdraw_unit_takeoff() { return own_class.takeoff("resdraw", resdraw_max_objects); }

int32_t resdraw_unit_landing() { return own_class.landing(); }

int32_t resdraw_unit_is_cruising() { return own_class.is_cruising(); }

resdraw_handle resdraw_object_create() {
  const resdraw_handle object = own_class.create();
  if (object != 0) reset(own_class.find(object));
  return object;
}

// The callback is empty because a record holds plain values and owns no bitmap.
int32_t resdraw_object_destroy(resdraw_handle object) {
  return own_class.destroy(object, [](resdraw_record*) {});
}

int32_t resdraw_object_is(resdraw_handle object) { return own_class.is(object); }

int32_t resdraw_clear(resdraw_handle object) {
  resdraw_record* r = own_class.find(object);
  if (r == nullptr) return 0;
  reset(r);
  return 1;
}

int32_t resdraw_init(resdraw_handle object, const bmp_size* size, int32_t figure, int32_t outline,
                     int32_t thickness, const draw_corner_size* corner, const bmp_color* color) {
  resdraw_record* r = own_class.find(object);
  if (r == nullptr) return 0;
  // Resetting before the checks means a refused call also discards the previous figure.
  reset(r);
  if (size == nullptr || !in_range(size->width, 1, bmp_max_side) ||
      !in_range(size->height, 1, bmp_max_side) ||
      !in_range(figure, resdraw_figure_rect, resdraw_figure_ellipse) ||
      (outline != 0 && thickness == 0) || color == nullptr) {
    return 0;
  }
  if (figure == resdraw_figure_roundrect &&
      (corner == nullptr || !in_range(corner->width, 0, resdraw_max_corner) ||
       !in_range(corner->height, 0, resdraw_max_corner))) {
    return 0;
  }
  r->initialised = 1;
  r->width = size->width;
  r->height = size->height;
  r->figure = figure;
  r->outline = outline != 0 ? 1 : 0;
  r->thickness = thickness;
  // The corner may be null for the other figures, so it is read only under the same condition that
  // checked it above.
  if (figure == resdraw_figure_roundrect) {
    r->corner_x = corner->width;
    r->corner_y = corner->height;
  }
  r->color = *color;
  return 1;
}

int32_t resdraw_render(resdraw_handle object, bmp_handle target) {
  const resdraw_record* r = own_class.find(object);
  if (r == nullptr || r->initialised == 0) return 0;
  const bmp_size size{r->width, r->height};
  // The target is rewritten first, so a failure further down still leaves it changed.
  if (bmp_rgba_init(target, &size, 1, &r->color, 0) == 0) return 0;
  const bmp_handle alpha = bmp_a_object_create();
  if (alpha == 0) return 0;
  const bmp_position origin{0, 0};
  // The steps stop at the first failure, and the result is held in done so that the alpha bitmap
  // is destroyed either way.
  const bool done =
      bmp_a_init(alpha, &size, 0, 0) != 0 && draw(r, alpha) &&
      bmp_rgba_insert_a_and_color(target, alpha, &r->color, &origin, bmp_anchor_left_top) != 0;
  bmp_a_object_destroy(alpha);
  return done ? 1 : 0;
}
