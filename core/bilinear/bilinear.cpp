// Bilinear scaling: every target pixel of a line takes the two source pixels nearest to the source
// position of its centre, in 16.16 fixed point, with unsigned 32-bit arithmetic throughout.
#include "bilinear/bilinear.h"

#include "base/unit-flag.h"
#include "bmp/bmp.h"
#include "callmem/callmem.h"

namespace {

int32_t unit_up = 0;

const char* const bilinear_tag = "bilinear";

bool valid_side(int32_t side) { return side >= 1 && side <= bmp_max_side; }

// Each side of the new size lies in 1..2048 and between half and twice the old one.
bool valid_sizes(const bmp_size& new_size, const bmp_size& old_size) {
  if (!valid_side(new_size.width) || !valid_side(new_size.height)) return false;
  return 2 * int64_t{old_size.width} >= new_size.width && 2 * int64_t{old_size.height} >= new_size.height &&
         2 * int64_t{new_size.width} >= old_size.width && 2 * int64_t{new_size.height} >= old_size.height;
}

// The two samples of a target pixel and their weights, which add up to 65536.
struct sample {
  uint32_t p;
  uint32_t q;
  uint32_t wp;
  uint32_t wq;
};

// Target pixel t of a line of n source pixels resized to m.
sample sample_of(uint32_t t, uint32_t n, uint32_t m) {
  const uint32_t step = (65536u * n) / m;
  const uint32_t r = ((2 * t + 1) * step) / 2;
  const uint32_t k = r >> 16;
  const uint32_t f = r & 0xFFFF;
  if (f == 32768) return {k, k, 65536, 0};
  if (f > 32768) return {k, k == n - 1 ? k : k + 1, 98304 - f, f - 32768};
  return {k == 0 ? 0 : k - 1, k, 32768 - f, f + 32768};
}

// One target pixel from samples p and q of the four planes.
inline void mix(uint8_t* const t[4], uint32_t at, const uint8_t* const s[4], uint32_t p, uint32_t q,
                uint32_t wp, uint32_t wq) {
  const uint32_t ap = s[3][p];
  const uint32_t aq = s[3][q];
  const uint32_t e = ap * wp + aq * wq;
  const uint32_t alpha = e >> 16;
  t[3][at] = static_cast<uint8_t>(alpha);
  if (alpha == 0) {
    t[0][at] = t[1][at] = t[2][at] = 0;
  } else if (alpha == 255) {
    for (int k = 0; k < 3; ++k) t[k][at] = static_cast<uint8_t>((s[k][p] * wp + s[k][q] * wq) >> 16);
  } else {
    for (int k = 0; k < 3; ++k) {
      t[k][at] = static_cast<uint8_t>((ap * s[k][p] * wp + aq * s[k][q] * wq) / e);
    }
  }
}

}  // namespace

int32_t bilinear_unit_takeoff() { return unit_flag_takeoff(&unit_up); }
int32_t bilinear_unit_landing() { return unit_flag_landing(&unit_up); }
int32_t bilinear_unit_is_cruising() { return unit_up; }

int32_t bilinear_resize_rgba(bmp_handle target, bmp_handle source, const bmp_size* new_size,
                             uint32_t direction) {
  if (bmp_rgba_object_is(target) == 0 || new_size == nullptr) return 0;
  bmp_size old_size{};
  uint8_t* s[4] = {};
  if (bmp_rgba_get_data(source, &old_size, nullptr, &s[0], &s[1], &s[2], &s[3]) == 0) return 0;
  if (direction != bilinear_direction_width && direction != bilinear_direction_height) return 0;
  if (!valid_sizes(*new_size, old_size)) return 0;

  const bool across = direction == bilinear_direction_width;
  const bmp_size result_size = across ? bmp_size{new_size->width, old_size.height}
                                      : bmp_size{old_size.width, new_size->height};
  const uint32_t n = static_cast<uint32_t>(across ? old_size.width : old_size.height);
  const uint32_t m = static_cast<uint32_t>(across ? new_size->width : new_size->height);
  const bmp_handle result = bmp_rgba_object_create();
  if (result == 0) return 0;
  sample* samples = static_cast<sample*>(callmem_allocate_func(m, sizeof(sample), bilinear_tag, 0));
  uint8_t* t[4] = {};
  int32_t done = 0;
  if (samples != nullptr && bmp_rgba_init(result, &result_size, 0, nullptr, 0) != 0 &&
      bmp_rgba_get_data(result, nullptr, nullptr, &t[0], &t[1], &t[2], &t[3]) != 0) {
    for (uint32_t i = 0; i < m; ++i) samples[i] = sample_of(i, n, m);
    const uint32_t w = static_cast<uint32_t>(result_size.width);
    const uint32_t h = static_cast<uint32_t>(result_size.height);
    const uint32_t sw = static_cast<uint32_t>(old_size.width);
    if (across) {
      for (uint32_t y = 0; y < h; ++y) {
        for (uint32_t x = 0; x < w; ++x) {
          const sample& c = samples[x];
          mix(t, y * w + x, s, y * sw + c.p, y * sw + c.q, c.wp, c.wq);
        }
      }
    } else {
      for (uint32_t y = 0; y < h; ++y) {
        const sample& c = samples[y];
        for (uint32_t x = 0; x < w; ++x) mix(t, y * w + x, s, c.p * sw + x, c.q * sw + x, c.wp, c.wq);
      }
    }
    done = bmp_rgba_full_copy(target, result);
  }
  if (samples != nullptr) callmem_deallocate_func(samples, bilinear_tag, nullptr);
  bmp_rgba_object_destroy(result);
  return done;
}

int32_t bilinear_get_resized_pos(bmp_position* out, bmp_position position,
                                 const bmp_size* new_size, const bmp_size* old_size,
                                 uint32_t direction) {
  if (out == nullptr || old_size == nullptr) return 0;
  if (!valid_side(old_size->width) || old_size->height < 1) return 0;
  if (position.x < 0 || position.x >= old_size->width || position.y < 0 || position.y >= old_size->height) return 0;
  if (direction != bilinear_direction_width && direction != bilinear_direction_height) return 0;
  if (new_size == nullptr || !valid_sizes(*new_size, *old_size)) return 0;
  *out = {0, 0};
  const bool across = direction == bilinear_direction_width;
  const uint32_t n = static_cast<uint32_t>(across ? old_size->width : old_size->height);
  const uint32_t m = static_cast<uint32_t>(across ? new_size->width : new_size->height);
  const uint32_t wanted = static_cast<uint32_t>(across ? position.x : position.y);
  for (uint32_t i = 0; i < m; ++i) {
    const sample c = sample_of(i, n, m);
    // A pixel of weight 0 is not a sample (the lone pixel of a centre that falls on it).
    if (c.p == wanted || (c.wq != 0 && c.q == wanted)) {
      *out = across ? bmp_position{static_cast<int32_t>(i), position.y}
                    : bmp_position{position.x, static_cast<int32_t>(i)};
      return 1;
    }
  }
  return 0;
}
