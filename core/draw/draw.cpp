// Shape drawing: each figure computes its lower-right quarter in a temporary alpha bitmap, copies
// it into place and mirrors it into the other three quarters.
#include "draw/draw.h"

#include "base/unit-flag.h"
#include "bmp/bmp.h"
#include "callmem/callmem.h"
#include "libma/libma.h"

namespace {

int32_t unit_up = 0;

// The pixels of an initialised alpha bitmap, or null.
struct alpha_view {
  int32_t width;
  int32_t height;
  uint8_t* pixels;
  uint8_t& at(int32_t x, int32_t y) const {
    return pixels[static_cast<uint32_t>(y) * static_cast<uint32_t>(width) + static_cast<uint32_t>(x)];
  }
};

bool view_of(bmp_handle a, alpha_view* view) {
  bmp_size size{};
  uint8_t* pixels = nullptr;
  if (bmp_a_get_data(a, &size, nullptr, &pixels) == 0) return false;
  *view = {size.width, size.height, pixels};
  return true;
}

void fill(const alpha_view& v, uint8_t value) {
  callmem_set(v.pixels, value, static_cast<uint32_t>(v.width) * static_cast<uint32_t>(v.height));
}

int32_t ceil_half(int32_t n) { return n / 2 + n % 2; }

// A temporary alpha bitmap that is destroyed with its owner.
class temporary {
 public:
  temporary() = default;
  temporary(const temporary&) = delete;
  temporary& operator=(const temporary&) = delete;
  ~temporary() {
    if (handle_ != 0) bmp_a_object_destroy(handle_);
  }
  // Makes the a x b bitmap, unfilled; false when it cannot.
  bool make(int32_t a, int32_t b) {
    handle_ = bmp_a_object_create();
    const bmp_size size{a, b};
    return handle_ != 0 && bmp_a_init(handle_, &size, 0, 0) != 0 && view_of(handle_, &view_);
  }
  bmp_handle handle() const { return handle_; }
  const alpha_view& view() const { return view_; }

 private:
  bmp_handle handle_ = 0;
  alpha_view view_{};
};

// ---- Quarters -----------------------------------------------------------------------------------

// The quarter a x b of a filled ellipse centred at its upper-left corner: row-wise down to the
// 45-degree point of the outline, column-wise below it, so that every edge pixel gets its coverage
// from the direction in which the outline is steep.
void quarter_ellipse_area(const alpha_view& q) {
  const int32_t a = q.width;
  const int32_t b = q.height;
  fill(q, 0);
  const int64_t a2 = int64_t{a} * a;
  const int64_t b2 = int64_t{b} * b;
  const auto f = static_cast<int32_t>(
      libma_round(static_cast<double>(b2) / libma_sqrt(static_cast<double>(a2 + b2))));
  int32_t e_last = a;
  for (int32_t j = 0; j < f; ++j) {
    const int64_t j2 = int64_t{j} * j;
    const double h = libma_sqrt(static_cast<double>(a2) *
                                (1.0 - static_cast<double>(j2) / static_cast<double>(b2)));
    const auto e = static_cast<int32_t>(libma_trunc(h));
    for (int32_t i = 0; i < e && i < a; ++i) q.at(i, j) = 255;
    if (e < a) q.at(e, j) = static_cast<uint8_t>(libma_trunc((h - e) * 255));
    e_last = e;
  }
  for (int32_t i = 0; i < e_last && i < a; ++i) {
    const int64_t i2 = int64_t{i} * i;
    const double v = libma_sqrt((1.0 - static_cast<double>(i2) / static_cast<double>(a2)) *
                                static_cast<double>(b2));
    const auto g = static_cast<int32_t>(libma_trunc(v));
    for (int32_t j = f; j < g && j < b; ++j) q.at(i, j) = 255;
    const int32_t edge_row = g > f ? g : f;
    if (g < b && edge_row < b) q.at(i, edge_row) = static_cast<uint8_t>(libma_trunc((v - g) * 255));
  }
}

// The quarter of an ellipse ring of thickness t: the filled quarter with the filled quarter of
// (a - t) x (b - t) cut out of it, or the filled quarter alone when the ring is that thick.
bool quarter_ellipse_ring(const temporary& q, int32_t t) {
  const int32_t a = q.view().width;
  const int32_t b = q.view().height;
  quarter_ellipse_area(q.view());
  if (t >= (a < b ? a : b)) return true;
  temporary inner;
  if (!inner.make(a - t, b - t)) return false;
  quarter_ellipse_area(inner.view());
  const bmp_position origin{0, 0};
  return bmp_a_insert_a_diff(q.handle(), inner.handle(), &origin, bmp_anchor_left_top) != 0;
}

// The quarter of a rectangle outline of thickness t: a band t pixels wide along its right and lower
// edges.
void quarter_frame(const alpha_view& q, int32_t t) {
  const int32_t a = q.width;
  const int32_t b = q.height;
  fill(q, 255);
  if (a <= 1 || b <= 1 || t >= (a < b ? a : b)) return;
  for (int32_t j = 0; j < b - t; ++j) {
    for (int32_t i = 0; i < a - t; ++i) q.at(i, j) = 0;
  }
}

// ---- Placing and mirroring ----------------------------------------------------------------------

// Copies a quarter with its lower-right corner at the target's.
bool place_quarter(bmp_handle target, const alpha_view& t, const temporary& q) {
  const bmp_position at{t.width - q.view().width, t.height - q.view().height};
  return bmp_a_insert_a_copy(target, q.handle(), &at, bmp_anchor_left_top) != 0;
}

// Writes the lower-right quarter into the other three.
void mirror_quadrant(const alpha_view& t) {
  const int32_t w = t.width;
  const int32_t h = t.height;
  for (int32_t i = 0; i <= (h - 1) / 2; ++i) {
    for (int32_t j = 0; j <= (w - 1) / 2; ++j) {
      const uint8_t v = t.at(w - 1 - j, h - 1 - i);
      t.at(j, i) = v;
      t.at(w - 1 - j, i) = v;
      t.at(j, h - 1 - i) = v;
    }
  }
}

enum class figure { frame, ellipse_area, ellipse_ring };

// Draws a quarter of the figure of the given size and places it at the lower-right corner.
bool draw_quarter(bmp_handle target, const alpha_view& t, figure kind, int32_t a, int32_t b,
                  int32_t thickness) {
  temporary q;
  if (!q.make(a, b)) return false;
  switch (kind) {
    case figure::frame:
      quarter_frame(q.view(), thickness);
      break;
    case figure::ellipse_area:
      quarter_ellipse_area(q.view());
      break;
    case figure::ellipse_ring:
      if (!quarter_ellipse_ring(q, thickness)) return false;
      break;
  }
  return place_quarter(target, t, q);
}

// A whole figure from its quarter of half the bitmap's size.
int32_t draw_mirrored(bmp_handle target, figure kind, int32_t thickness) {
  alpha_view t{};
  if (!view_of(target, &t)) return 0;
  if (!draw_quarter(target, t, kind, ceil_half(t.width), ceil_half(t.height), thickness)) return 0;
  mirror_quadrant(t);
  return 1;
}

// Thickness <= 0 clears the bitmap; true when it did.
bool cleared_for_thickness(const alpha_view& t, int32_t thickness) {
  if (thickness > 0) return false;
  fill(t, 0);
  return true;
}

}  // namespace

int32_t draw_unit_takeoff() { return unit_flag_takeoff(&unit_up); }
int32_t draw_unit_landing() { return unit_flag_landing(&unit_up); }
int32_t draw_unit_is_cruising() { return unit_up; }

int32_t draw_rect_area_bmp_a(bmp_handle target) {
  alpha_view t{};
  if (!view_of(target, &t)) return 0;
  fill(t, 255);
  return 1;
}

int32_t draw_rect_perimeter_bmp_a(bmp_handle target, int32_t thickness) {
  alpha_view t{};
  if (!view_of(target, &t)) return 0;
  if (cleared_for_thickness(t, thickness)) return 1;
  return draw_mirrored(target, figure::frame, thickness);
}

int32_t draw_elli_area_bmp_a(bmp_handle target) {
  return draw_mirrored(target, figure::ellipse_area, 0);
}

int32_t draw_elli_perimeter_bmp_a(bmp_handle target, int32_t thickness) {
  alpha_view t{};
  if (!view_of(target, &t)) return 0;
  if (cleared_for_thickness(t, thickness)) return 1;
  return draw_mirrored(target, figure::ellipse_ring, thickness);
}

int32_t draw_rrec_area_bmp_a(bmp_handle target, const draw_corner_size* corner) {
  alpha_view t{};
  if (!view_of(target, &t) || corner == nullptr) return 0;
  fill(t, 255);
  if (corner->width <= 0 || corner->height <= 0) return 1;
  const int32_t cw = corner->width < t.width ? corner->width : t.width;
  const int32_t ch = corner->height < t.height ? corner->height : t.height;
  if (!draw_quarter(target, t, figure::ellipse_area, ceil_half(cw), ceil_half(ch), 0)) return 0;
  mirror_quadrant(t);
  return 1;
}

int32_t draw_rrec_perimeter_bmp_a(bmp_handle target, const draw_corner_size* corner,
                                  int32_t thickness) {
  alpha_view t{};
  if (!view_of(target, &t) || corner == nullptr) return 0;
  if (cleared_for_thickness(t, thickness)) return 1;
  if (corner->width <= 0 || corner->height <= 0) return draw_mirrored(target, figure::frame, thickness);
  if (!draw_quarter(target, t, figure::frame, ceil_half(t.width), ceil_half(t.height), thickness)) {
    return 0;
  }
  const int32_t cw = corner->width < t.width ? corner->width : t.width;
  const int32_t ch = corner->height < t.height ? corner->height : t.height;
  if (!draw_quarter(target, t, figure::ellipse_ring, ceil_half(cw), ceil_half(ch), thickness)) {
    return 0;
  }
  mirror_quadrant(t);
  return 1;
}
