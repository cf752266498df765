// Small RGBA pictures for the rendering tests: made from a list of pixels or a fill, read back as
// pixels, destroyed with the holder.
#pragma once

#include <cstdint>
#include <ostream>
#include <vector>

#include "bmp/bmp.h"

// Moves pixels between plain test values and bitmaps that store red, green, blue and alpha as four
// separate planes. The holder class creates bitmaps and hands out their handles, which stay its
// own; the free read functions take such a handle and copy the planes out, either interleaved into
// pixels or plane by plane. Because they return copies, results can still be compared after the
// bitmap has changed or gone.
struct rgba_pixel {
  int r, g, b, a;
  bool operator==(const rgba_pixel&) const = default;
};

// The channels are int, so they print as numbers; uint8_t values would stream as characters.
inline std::ostream& operator<<(std::ostream& out, const rgba_pixel& p) {
  return out << "(" << p.r << ", " << p.g << ", " << p.b << ", " << p.a << ")";
}

struct rgba_picture {
  int32_t width = 0;
  int32_t height = 0;
  std::vector<rgba_pixel> pixels;
  // Rows lie one after another: with width 4, at(1, 2) reads index 2 * 4 + 1 = 9. The caller keeps
  // x and y inside the picture.
  rgba_pixel at(int32_t x, int32_t y) const { return pixels[static_cast<size_t>(y * width + x)]; }
};

// When the bitmap gives no data, the result is 0 x 0 with no pixels.
inline rgba_picture read_rgba(bmp_handle h) {
  rgba_picture p;
  bmp_size size{};
  uint32_t n = 0;
  uint8_t* q[4] = {};
  if (bmp_rgba_get_data(h, &size, &n, &q[0], &q[1], &q[2], &q[3]) == 0) return p;
  p.width = size.width;
  p.height = size.height;
  for (uint32_t i = 0; i < n; ++i) p.pixels.push_back({q[0][i], q[1][i], q[2][i], q[3][i]});
  return p;
}

// A picture's four planes as the bitmap holds them (empty when it is not initialised).
struct rgba_planes {
  int32_t width = 0;
  int32_t height = 0;
  std::vector<uint8_t> r, g, b, a;
};

inline rgba_planes read_planes(bmp_handle h) {
  rgba_planes p;
  bmp_size size{};
  uint32_t n = 0;
  uint8_t *r = nullptr, *g = nullptr, *b = nullptr, *a = nullptr;
  if (bmp_rgba_get_data(h, &size, &n, &r, &g, &b, &a) == 0) return p;
  p.width = size.width;
  p.height = size.height;
  p.r.assign(r, r + n);
  p.g.assign(g, g + n);
  p.b.assign(b, b + n);
  p.a.assign(a, a + n);
  return p;
}

// Returns an empty vector when the bitmap gives no data; size may be left null by callers that
// need only the values.
inline std::vector<uint8_t> read_alpha(bmp_handle h, bmp_size* size = nullptr) {
  uint32_t n = 0;
  uint8_t* a = nullptr;
  if (bmp_a_get_data(h, size, &n, &a) == 0) return {};
  return std::vector<uint8_t>(a, a + n);
}

// Owns the bitmaps it makes.
class rgba_pictures {
 public:
  rgba_pictures() = default;
  // A copy would destroy the same handles a second time.
  rgba_pictures(const rgba_pictures&) = delete;
  rgba_pictures& operator=(const rgba_pictures&) = delete;
  ~rgba_pictures() {
    for (const bmp_handle h : rgba_) bmp_rgba_object_destroy(h);
    for (const bmp_handle h : alpha_) bmp_a_object_destroy(h);
  }
  // A picture of width x height whose pixel i is pixels[i].
  bmp_handle make(int32_t width, int32_t height, const std::vector<rgba_pixel>& pixels) {
    // fill registers the handle for destruction and sets up the planes that the loop then
    // overwrites in place.
    const bmp_handle h = fill(width, height, {0, 0, 0, 0});
    uint8_t* q[4] = {};
    bmp_rgba_get_data(h, nullptr, nullptr, &q[0], &q[1], &q[2], &q[3]);
    // The list may be shorter than width * height, leaving the rest as filled, but never longer.
    for (size_t i = 0; i < pixels.size(); ++i) {
      q[0][i] = static_cast<uint8_t>(pixels[i].r);
      q[1][i] = static_cast<uint8_t>(pixels[i].g);
      q[2][i] = static_cast<uint8_t>(pixels[i].b);
      q[3][i] = static_cast<uint8_t>(pixels[i].a);
    }
    return h;
  }
  bmp_handle fill(int32_t width, int32_t height, const rgba_pixel& p) {
    const bmp_handle h = bmp_rgba_object_create();
    rgba_.push_back(h);
    const bmp_size size{width, height};
    const bmp_color c{static_cast<uint8_t>(p.r), static_cast<uint8_t>(p.g), static_cast<uint8_t>(p.b)};
    bmp_rgba_init(h, &size, 1, &c, p.a);
    return h;
  }
  bmp_handle empty_rgba() {
    rgba_.push_back(bmp_rgba_object_create());
    return rgba_.back();
  }
  bmp_handle empty_alpha() {
    alpha_.push_back(bmp_a_object_create());
    return alpha_.back();
  }

 private:
  // Kept apart because each kind has its own destroy function.
  std::vector<bmp_handle> rgba_;
  std::vector<bmp_handle> alpha_;
};
