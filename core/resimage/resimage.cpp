// The image resource and the stepwise resize.
#include "resimage/resimage.h"

#include <algorithm>

#include "bilinear/bilinear.h"
#include "rootclass/rootclass.h"

namespace {

struct resimage_record {
  int32_t initialised;
  int32_t width;
  int32_t height;
  int32_t aspect;
  int32_t adjust;
  int32_t origin_x;
  int32_t origin_y;
  int32_t selection;
  int32_t bounds_left;
  int32_t bounds_top;
  int32_t bounds_right;
  int32_t bounds_bottom;
  bmp_handle source;  // referenced, not owned
};

constinit rootclass_class_unit<resimage_record> own_class;

void reset(resimage_record* r) {
  *r = {};
  r->aspect = resimage_aspect_none;
  r->selection = resimage_selection_none;
}

bool in_range(int32_t value, int32_t low, int32_t high) { return value >= low && value <= high; }

// A scratch RGBA bitmap destroyed with its holder.
class scratch {
 public:
  scratch() : handle_(bmp_rgba_object_create()) {}
  scratch(const scratch&) = delete;
  scratch& operator=(const scratch&) = delete;
  ~scratch() {
    if (handle_ != 0) bmp_rgba_object_destroy(handle_);
  }
  bmp_handle handle() const { return handle_; }

 private:
  bmp_handle handle_;
};

bool size_of(bmp_handle rgba, bmp_size* size) {
  return bmp_rgba_get_data(rgba, size, nullptr, nullptr, nullptr, nullptr, nullptr) != 0;
}

// The passes from length s to length t: 0 for the same length, otherwise the fewest doublings
// (enlarging) or halvings (s <- (s + 1) / 2, reducing) that reach t, or -1 beyond ten.
int32_t step_count(int32_t t, int32_t s) {
  if (t == s) return 0;
  int64_t length = s;
  for (int32_t k = 1; k <= resimage_max_steps; ++k) {
    length = t > s ? length * 2 : (length + 1) / 2;
    if (t > s ? length >= t : length <= t) return k;
  }
  return -1;
}

bool is_valid_size(const bmp_size* size) {
  return size != nullptr && in_range(size->width, 1, bmp_max_side) &&
         in_range(size->height, 1, bmp_max_side);
}

// Paints the image repeated from (-origin x, -origin y) over the whole target. The copies do not
// overlap and the target is transparent, so composing each copy over it gives the image's own
// pixel wherever its alpha is above 0 and transparent black elsewhere: written directly.
bool tile(bmp_handle target, bmp_handle image, int32_t origin_x, int32_t origin_y) {
  bmp_size tsize{};
  bmp_size isize{};
  uint8_t* t[4] = {};
  uint8_t* s[4] = {};
  if (bmp_rgba_get_data(target, &tsize, nullptr, &t[0], &t[1], &t[2], &t[3]) == 0 ||
      bmp_rgba_get_data(image, &isize, nullptr, &s[0], &s[1], &s[2], &s[3]) == 0) {
    return false;
  }
  for (int32_t y = 0; y < tsize.height; ++y) {
    const int32_t sy = (y + origin_y) % isize.height;
    const uint32_t trow = static_cast<uint32_t>(y) * static_cast<uint32_t>(tsize.width);
    const uint32_t srow = static_cast<uint32_t>(sy) * static_cast<uint32_t>(isize.width);
    int32_t sx = origin_x % isize.width;
    for (int32_t x = 0; x < tsize.width; ++x) {
      const uint32_t ti = trow + static_cast<uint32_t>(x);
      const uint32_t si = srow + static_cast<uint32_t>(sx);
      if (s[3][si] != 0) {
        for (int32_t plane = 0; plane < 4; ++plane) t[plane][ti] = s[plane][si];
      }
      if (++sx == isize.width) sx = 0;
    }
  }
  return true;
}

bool compose(bmp_handle target, bmp_handle image, int32_t x, int32_t y) {
  const bmp_position at{x, y};
  return bmp_rgba_insert_rgba(target, image, &at, bmp_anchor_left_top, 0) != 0;
}

// Zoom: a window of the target's proportions cut from the image (the adjust choosing which part),
// resized to the target.
bool zoom(const resimage_record* r, bmp_handle target, bmp_handle image, const bmp_size& isize,
          uint32_t a, uint32_t b) {
  const bmp_size size{r->width, r->height};
  if (a == b) return resimage_stepwise_resize(target, image, &size) != 0;
  const int64_t t = -int64_t{r->adjust} - 100;
  bmp_size window{};
  bmp_position offset{0, 0};
  if (a < b) {
    window = {std::max<int32_t>(static_cast<int32_t>(a / static_cast<uint32_t>(r->height)), 1),
              isize.height};
    offset.x = static_cast<int32_t>(t * (isize.width - window.width) / 200);
  } else {
    window = {isize.width,
              std::max<int32_t>(static_cast<int32_t>(b / static_cast<uint32_t>(r->width)), 1)};
    offset.y = static_cast<int32_t>(t * (isize.height - window.height) / 200);
  }
  const scratch cut;
  const bmp_color black{0, 0, 0};
  return cut.handle() != 0 && bmp_rgba_init(cut.handle(), &window, 1, &black, 0) != 0 &&
         compose(cut.handle(), image, offset.x, offset.y) &&
         resimage_stepwise_resize(target, cut.handle(), &size) != 0;
}

// Base and echo: the image fitted inside the target with its proportions, placed by the adjust
// along the free axis; echo repeats it along that axis so that one copy lies at that place.
bool fit_inside(const resimage_record* r, bmp_handle target, bmp_handle image,
                const bmp_size& isize, uint32_t a, uint32_t b) {
  const bmp_size size{r->width, r->height};
  if (a == b) return resimage_stepwise_resize(target, image, &size) != 0;
  const int64_t t = int64_t{r->adjust} + 100;
  const bool wide = a < b;  // the image is relatively wider: the free axis is y
  bmp_size fitted{};
  bmp_position offset{0, 0};
  if (wide) {
    fitted = {r->width,
              std::max<int32_t>(static_cast<int32_t>(a / static_cast<uint32_t>(isize.width)), 1)};
    offset.y = static_cast<int32_t>(t * (r->height - fitted.height) / 200);
  } else {
    fitted = {std::max<int32_t>(static_cast<int32_t>(b / static_cast<uint32_t>(isize.height)), 1),
              r->height};
    offset.x = static_cast<int32_t>(t * (r->width - fitted.width) / 200);
  }
  const scratch resized;
  if (resized.handle() == 0 || resimage_stepwise_resize(resized.handle(), image, &fitted) == 0) {
    return false;
  }
  if (r->aspect == resimage_aspect_base)
    return compose(target, resized.handle(), offset.x, offset.y);
  const int32_t step = wide ? fitted.height : fitted.width;
  const int32_t end = wide ? r->height : r->width;
  int32_t position = wide ? offset.y : offset.x;
  while (position > 0) position -= step;
  for (; position < end; position += step) {
    if (!compose(target, resized.handle(), wide ? 0 : position, wide ? position : 0)) return false;
  }
  return true;
}

}  // namespace

int32_t resimage_unit_takeoff() { return own_class.takeoff("resimage", resimage_max_objects); }

int32_t resimage_unit_landing() { return own_class.landing(); }

int32_t resimage_unit_is_cruising() { return own_class.is_cruising(); }

resimage_handle resimage_object_create() {
  const resimage_handle object = own_class.create();
  if (object != 0) reset(own_class.find(object));
  return object;
}

int32_t resimage_object_destroy(resimage_handle object) {
  return own_class.destroy(object, [](resimage_record*) {});
}

int32_t resimage_object_is(resimage_handle object) { return own_class.is(object); }

int32_t resimage_clear(resimage_handle object) {
  resimage_record* r = own_class.find(object);
  if (r == nullptr) return 0;
  reset(r);
  return 1;
}

int32_t resimage_init(resimage_handle object, const bmp_size* size, int32_t aspect, int32_t adjust,
                      const bmp_position* origin, int32_t selection, const bmp_rectangle* bounds,
                      bmp_handle source) {
  resimage_record* r = own_class.find(object);
  if (r == nullptr) return 0;
  reset(r);
  if (!is_valid_size(size) || !in_range(aspect, resimage_aspect_base, resimage_aspect_tile) ||
      !in_range(adjust, -100, 100) ||
      (selection != resimage_selection_entire && selection != resimage_selection_bounds)) {
    return 0;
  }
  if (aspect == resimage_aspect_tile &&
      (origin == nullptr || !in_range(origin->x, 0, bmp_max_side - 1) ||
       !in_range(origin->y, 0, bmp_max_side - 1))) {
    return 0;
  }
  if (selection == resimage_selection_bounds &&
      (bounds == nullptr || !in_range(bounds->left, 0, bmp_max_side - 1) ||
       !in_range(bounds->top, 0, bmp_max_side - 1) || !in_range(bounds->right, 1, bmp_max_side) ||
       !in_range(bounds->bottom, 1, bmp_max_side) || bounds->left >= bounds->right ||
       bounds->top >= bounds->bottom)) {
    return 0;
  }
  if (bmp_rgba_is_initialized(source) != 1) return 0;
  r->initialised = 1;
  r->width = size->width;
  r->height = size->height;
  r->aspect = aspect;
  r->adjust = adjust;
  if (aspect == resimage_aspect_tile) {
    r->origin_x = origin->x;
    r->origin_y = origin->y;
  }
  r->selection = selection;
  if (selection == resimage_selection_bounds) {
    r->bounds_left = bounds->left;
    r->bounds_top = bounds->top;
    r->bounds_right = bounds->right;
    r->bounds_bottom = bounds->bottom;
  }
  r->source = source;
  return 1;
}

namespace {

int32_t render(resimage_handle object, bmp_handle target, bool taking) {
  const resimage_record* r = own_class.find(object);
  if (r == nullptr || r->initialised == 0) return 0;
  bmp_size source_size{};
  if (!size_of(r->source, &source_size)) return 0;
  const bmp_size size{r->width, r->height};
  const bmp_color black{0, 0, 0};
  const auto make_transparent = [&] { return bmp_rgba_init(target, &size, 1, &black, 0) != 0; };
  // The target starts transparent black. Where the result writes every pixel of it (a copy or a
  // resize of the whole image) that fill is left out, and done only when the render fails, so that
  // a failed render leaves the same transparent target. A target that is the source itself is
  // filled first, as the source then changes with it.
  const bool target_is_source = target == r->source;
  if (target_is_source ? !make_transparent() : bmp_rgba_object_is(target) == 0) return 0;

  const scratch selected;
  bmp_handle image = r->source;
  if (r->selection == resimage_selection_bounds) {
    if (r->bounds_left >= source_size.width || r->bounds_top >= source_size.height) {
      return target_is_source || make_transparent() ? 1 : 0;
    }
    const bmp_rectangle bounds{r->bounds_left, r->bounds_top, r->bounds_right, r->bounds_bottom};
    if (selected.handle() == 0 || bmp_rgba_area_copy(selected.handle(), r->source, &bounds) == 0) {
      if (!target_is_source) make_transparent();
      return 0;
    }
    image = selected.handle();
  }
  bmp_size isize{};
  if (!size_of(image, &isize)) {
    if (!target_is_source) make_transparent();
    return 0;
  }
  // a < b: the image is relatively wider than the target. Both fit in 32 bits: 2048 * 2048.
  const uint32_t a = static_cast<uint32_t>(size.width) * static_cast<uint32_t>(isize.height);
  const uint32_t b = static_cast<uint32_t>(isize.width) * static_cast<uint32_t>(size.height);
  const bool same_size = isize.width == size.width && isize.height == size.height;
  const bool whole = r->aspect != resimage_aspect_tile &&
                     (same_size || r->aspect == resimage_aspect_spread || a == b);
  if (!target_is_source && !whole && !make_transparent()) return 0;
  if (r->aspect != resimage_aspect_tile && same_size) {
    // The selected rectangle is a scratch copy, and a source that may be taken is not needed
    // afterwards: either one hands its pixels on.
    const bool move = image != r->source || (taking && !target_is_source);
    if ((move ? bmp_rgba_move(target, image) : bmp_rgba_full_copy(target, image)) != 0) return 1;
    if (!target_is_source) make_transparent();
    return 0;
  }
  bool done = false;
  switch (r->aspect) {
    case resimage_aspect_spread:
      done = resimage_stepwise_resize(target, image, &size) != 0;
      break;
    case resimage_aspect_zoom:
      done = zoom(r, target, image, isize, a, b);
      break;
    case resimage_aspect_tile:
      done = tile(target, image, r->origin_x, r->origin_y);
      break;
    default:
      done = fit_inside(r, target, image, isize, a, b);
      break;
  }
  if (!done && whole && !target_is_source) make_transparent();
  return done ? 1 : 0;
}

}  // namespace

int32_t resimage_render(resimage_handle object, bmp_handle target) { return render(object, target, false); }

int32_t resimage_render_taking(resimage_handle object, bmp_handle target) {
  return render(object, target, true);
}

int32_t resimage_stepwise_resize(bmp_handle target, bmp_handle source, const bmp_size* size) {
  bmp_size current{};
  if (!is_valid_size(size) || !size_of(source, &current) || bmp_rgba_object_is(target) == 0) {
    return 0;
  }
  if (current.width == size->width && current.height == size->height) {
    return bmp_rgba_full_copy(target, source);
  }
  const int32_t kx = step_count(size->width, current.width);
  const int32_t ky = step_count(size->height, current.height);
  if (kx < 0 || ky < 0) return 0;
  // The passes alternate between two scratch bitmaps; the last one writes the target. The last
  // pass in width and the first in height run as one sweep without the picture between them,
  // unless that sweep would write its own source (a target that is the source, resized in one pass
  // per axis).
  const bool fused = kx > 0 && ky > 0 && !(target == source && kx == 1 && ky == 1);
  const int32_t passes = kx + ky - (fused ? 1 : 0);
  const scratch work[2];
  if (passes > 1 && (work[0].handle() == 0 || work[1].handle() == 0)) return 0;
  bmp_handle from = source;
  int32_t pass = 0;
  const auto next_length = [](int32_t length, int32_t goal, int32_t i, int32_t count) {
    if (i == count) return goal;
    return goal > length ? length * 2 : (length + 1) / 2;
  };
  const auto next_target = [&] {
    ++pass;
    return pass == passes ? target : work[pass % 2].handle();
  };
  for (int32_t i = 1; i <= kx; ++i) {
    current.width = next_length(current.width, size->width, i, kx);
    if (i == kx && fused) break;
    const bmp_handle to = next_target();
    if (bilinear_resize_rgba(to, from, &current, bilinear_direction_width) == 0) return 0;
    from = to;
  }
  for (int32_t i = 1; i <= ky; ++i) {
    current.height = next_length(current.height, size->height, i, ky);
    const bmp_handle to = next_target();
    const int32_t done = i == 1 && fused ? bilinear_resize_rgba_width_then_height(to, from, &current)
                                         : bilinear_resize_rgba(to, from, &current, bilinear_direction_height);
    if (done == 0) return 0;
    from = to;
  }
  return 1;
}
