// What the parts of the bitmap unit share: the records of the four kinds, finding them by handle,
// and giving them pixels.
#pragma once

#include <cstdint>

#include "bmp/bmp.h"

namespace bmp_internal {

enum class kind { m, a, rgb, rgba };

constexpr int plane_count(kind k) { return k == kind::rgb ? 3 : k == kind::rgba ? 4 : 1; }

// One record per bitmap. The planes lie one after the other in the block, plane k at
// block + k W H; with no pixels every field is 0.
template <kind K>
struct record {
  uint32_t initialized;
  int32_t width;
  int32_t height;
  uint32_t byte_count;
  uint8_t* block;
  uint32_t pixel_count;
  uint8_t* plane[plane_count(K)];
};

using m_record = record<kind::m>;
using a_record = record<kind::a>;
using rgb_record = record<kind::rgb>;
using rgba_record = record<kind::rgba>;

// The record of a live bitmap of the kind, or null.
m_record* find_m(bmp_handle handle);
a_record* find_a(bmp_handle handle);
rgb_record* find_rgb(bmp_handle handle);
rgba_record* find_rgba(bmp_handle handle);

inline bool valid_side(int32_t side) { return side >= 1 && side <= bmp_max_side; }

// The block size of a W x H bitmap of the kind.
template <kind K>
uint32_t block_size(int32_t width, int32_t height) {
  const uint32_t pixels = static_cast<uint32_t>(width) * static_cast<uint32_t>(height);
  return K == kind::m ? (pixels + 7) / 8 : pixels * plane_count(K);
}

// Frees the pixels and zeroes the record.
template <kind K>
void release(record<K>* r);

// Sets the record up for a W x H block that already holds the pixels (or will).
template <kind K>
void adopt(record<K>* r, uint8_t* block, int32_t width, int32_t height) {
  const uint32_t pixels = static_cast<uint32_t>(width) * static_cast<uint32_t>(height);
  r->initialized = 1;
  r->width = width;
  r->height = height;
  r->byte_count = block_size<K>(width, height);
  r->block = block;
  r->pixel_count = pixels;
  for (int k = 0; k < plane_count(K); ++k) r->plane[k] = block + (K == kind::m ? 0 : k * pixels);
}

// An unfilled block for a W x H bitmap of the kind, or null.
template <kind K>
uint8_t* new_block(int32_t width, int32_t height);
void free_block(uint8_t* block);

// Frees the old pixels, then gives the record an unfilled W x H block; false, with the record
// uninitialised, when the heap refuses.
template <kind K>
bool reinit(record<K>* r, int32_t width, int32_t height) {
  release(r);
  uint8_t* block = new_block<K>(width, height);
  if (block == nullptr) return false;
  adopt(r, block, width, height);
  return true;
}

// Replaces the record's pixels by a W x H block that already holds the new ones.
template <kind K>
void replace_block(record<K>* r, uint8_t* block, int32_t width, int32_t height) {
  release(r);
  adopt(r, block, width, height);
}

// Bit i of a mask plane, most significant bit first.
inline bool bit(const uint8_t* bits, uint32_t i) { return ((bits[i >> 3] >> (7 - (i & 7))) & 1) != 0; }
inline void set_bit(uint8_t* bits, uint32_t i, bool value) {
  const uint8_t mask = static_cast<uint8_t>(0x80u >> (i & 7));
  if (value) {
    bits[i >> 3] = static_cast<uint8_t>(bits[i >> 3] | mask);
  } else {
    bits[i >> 3] = static_cast<uint8_t>(bits[i >> 3] & ~mask);
  }
}

// v / 255 rounded to nearest for 0 <= v <= 65025.
constexpr int32_t round255(int32_t v) { return (v + 128 + ((v + 128) >> 8)) >> 8; }

// Division by an alpha through a table of reciprocals r(d) = min(floor(65536 / d), 65535): for
// n <= 65025, floor(n r(d) / 65536) falls short of floor(n / d) by at most 1 (the error is below
// n / 65536 < 1), and one comparison of the remainder with d corrects it. Exact, in 16-bit lanes.
struct alpha_reciprocal_table {
  uint16_t r[256];
  constexpr alpha_reciprocal_table() : r{} {
    for (uint32_t d = 1; d < 256; ++d) r[d] = static_cast<uint16_t>(65536 / d > 65535 ? 65535 : 65536 / d);
  }
};
inline constexpr alpha_reciprocal_table alpha_reciprocals;

// floor(n / d) for 0 <= n <= 65025 and 1 <= d <= 255, with reciprocal = alpha_reciprocals.r[d].
inline uint16_t divide_by_alpha(uint16_t n, uint16_t d, uint16_t reciprocal) {
  const auto q = static_cast<uint16_t>((static_cast<uint32_t>(n) * reciprocal) >> 16);
  // The remainder lies below 2 d <= 510: a signed 16-bit comparison suffices.
  const auto remainder = static_cast<int16_t>(n - q * d);
  return static_cast<uint16_t>(q + (remainder >= static_cast<int16_t>(d) ? 1 : 0));
}

// True when the processor has AVX2: asked at the first call rather than by the loader, whose
// resolvers run before the sanitizers' run-time is ready.
bool avx2_present();

// The over rule over count pixels (bmp-compose.cpp): source planes s (colour and alpha), or one
// colour c with the alphas w, onto target planes d. The portable paths run anywhere, the AVX2 paths
// only where avx2_present(); both give the same pixels.
void over_span_portable(uint8_t* const d[4], const uint8_t* const s[4], int32_t count);
void over_span_avx2(uint8_t* const d[4], const uint8_t* const s[4], int32_t count);
void over_color_span_portable(uint8_t* const d[4], const uint8_t c[3], const uint8_t* w, int32_t count);
void over_color_span_avx2(uint8_t* const d[4], const uint8_t c[3], const uint8_t* w, int32_t count);

// floor(n[i] / d[i]) into q[i] through the AVX2 over rule's division (the reciprocals worked out in
// registers), for 0 <= n <= 65025 and 1 <= d <= 255; count a multiple of 16; only where
// avx2_present().
void divide_by_alphas_avx2(const uint16_t* n, const uint16_t* d, uint16_t* q, uint32_t count);

}  // namespace bmp_internal
