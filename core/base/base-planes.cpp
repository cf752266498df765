// Interleaved pixels into planes: portable loops, and SSSE3 or AVX2 byte shuffles compiled for
// those instruction sets alone and chosen at run time.
#include "base/base-planes.h"

#include <immintrin.h>

namespace {

template <uint32_t N>
void spread_portable(const uint8_t* __restrict s, uint32_t count, uint8_t* __restrict r,
                     uint8_t* __restrict g, uint8_t* __restrict b, uint8_t* __restrict a) {
  for (uint32_t i = 0; i < count; ++i) {
    const uint8_t* p = s + N * i;
    if constexpr (N == 2) {
      const uint8_t keep = p[1] != 0 ? 0xFF : 0x00;  // colour under alpha 0 is black
      r[i] = g[i] = b[i] = p[0] & keep;
      a[i] = p[1];
    } else if constexpr (N == 3) {
      r[i] = p[0];
      g[i] = p[1];
      b[i] = p[2];
      a[i] = 255;
    } else {
      const uint8_t keep = p[3] != 0 ? 0xFF : 0x00;
      r[i] = p[0] & keep;
      g[i] = p[1] & keep;
      b[i] = p[2] & keep;
      a[i] = p[3];
    }
  }
}

#define BASE_SSSE3 __attribute__((target("ssse3")))

// The byte shuffles of the 3-channel spread, for each plane R, G, B and each of the three 16-byte
// vectors that hold 16 pixels: byte j of a plane's 16 comes from byte 3 j + k of the 48; -1 leaves
// a zero.
alignas(16) constexpr int8_t spread3_masks[3][3][16] = {
    {{0, 3, 6, 9, 12, 15, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1},
     {-1, -1, -1, -1, -1, -1, 2, 5, 8, 11, 14, -1, -1, -1, -1, -1},
     {-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, 1, 4, 7, 10, 13}},
    {{1, 4, 7, 10, 13, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1},
     {-1, -1, -1, -1, -1, 0, 3, 6, 9, 12, 15, -1, -1, -1, -1, -1},
     {-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, 2, 5, 8, 11, 14}},
    {{2, 5, 8, 11, 14, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1},
     {-1, -1, -1, -1, -1, 1, 4, 7, 10, 13, -1, -1, -1, -1, -1, -1},
     {-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, 0, 3, 6, 9, 12, 15}}};

// The byte shuffle that turns 16 bytes of four RGBA pixels into R R R R G G G G B B B B A A A A.
alignas(16) constexpr int8_t rgba_group[16] = {0, 4, 8, 12, 1, 5, 9, 13, 2, 6, 10, 14, 3, 7, 11, 15};

// One of the 16-byte masks above.
inline __m128i mask16(const int8_t* m) { return _mm_load_si128(reinterpret_cast<const __m128i*>(m)); }

BASE_SSSE3 inline __m128i load16(const uint8_t* p) {
  return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}
BASE_SSSE3 inline void store16(uint8_t* p, __m128i v) {
  _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v);
}

// Sixteen pixels of 2, 3 or 4 channels at a time, split with byte shuffles; the rest portable.
BASE_SSSE3 void spread2_vector(const uint8_t* s, uint32_t count, uint8_t* const out[4]) {
  const __m128i split = _mm_setr_epi8(0, 2, 4, 6, 8, 10, 12, 14, 1, 3, 5, 7, 9, 11, 13, 15);
  const __m128i zero = _mm_setzero_si128();
  uint32_t i = 0;
  for (; i + 16 <= count; i += 16) {
    const __m128i v0 = _mm_shuffle_epi8(load16(s + 2 * i), split);
    const __m128i v1 = _mm_shuffle_epi8(load16(s + 2 * i + 16), split);
    const __m128i alpha = _mm_unpackhi_epi64(v0, v1);
    const __m128i grey = _mm_andnot_si128(_mm_cmpeq_epi8(alpha, zero), _mm_unpacklo_epi64(v0, v1));
    for (int k = 0; k < 3; ++k) store16(out[k] + i, grey);
    store16(out[3] + i, alpha);
  }
  spread_portable<2>(s + 2 * i, count - i, out[0] + i, out[1] + i, out[2] + i, out[3] + i);
}

// The bytes of three vectors that three shuffles pick, together.
BASE_SSSE3 inline __m128i pick3(__m128i v0, __m128i v1, __m128i v2, __m128i m0, __m128i m1,
                                   __m128i m2) {
  return _mm_or_si128(_mm_or_si128(_mm_shuffle_epi8(v0, m0), _mm_shuffle_epi8(v1, m1)),
                      _mm_shuffle_epi8(v2, m2));
}

BASE_SSSE3 void spread3_vector(const uint8_t* s, uint32_t count, uint8_t* const out[4]) {
  const __m128i r0 = mask16(spread3_masks[0][0]);
  const __m128i r1 = mask16(spread3_masks[0][1]);
  const __m128i r2 = mask16(spread3_masks[0][2]);
  const __m128i g0 = mask16(spread3_masks[1][0]);
  const __m128i g1 = mask16(spread3_masks[1][1]);
  const __m128i g2 = mask16(spread3_masks[1][2]);
  const __m128i b0 = mask16(spread3_masks[2][0]);
  const __m128i b1 = mask16(spread3_masks[2][1]);
  const __m128i b2 = mask16(spread3_masks[2][2]);
  uint32_t i = 0;
  for (; i + 16 <= count; i += 16) {
    const __m128i v0 = load16(s + 3 * i);
    const __m128i v1 = load16(s + 3 * i + 16);
    const __m128i v2 = load16(s + 3 * i + 32);
    store16(out[0] + i, pick3(v0, v1, v2, r0, r1, r2));
    store16(out[1] + i, pick3(v0, v1, v2, g0, g1, g2));
    store16(out[2] + i, pick3(v0, v1, v2, b0, b1, b2));
  }
  spread_portable<3>(s + 3 * i, count - i, out[0] + i, out[1] + i, out[2] + i, out[3] + i);
  __builtin_memset(out[3], 255, i);
}

BASE_SSSE3 void spread4_vector(const uint8_t* s, uint32_t count, uint8_t* const out[4]) {
  // Each 16 bytes become R R R R G G G G B B B B A A A A; four of them are then transposed as 32-bit
  // words.
  const __m128i group = mask16(rgba_group);
  const __m128i zero = _mm_setzero_si128();
  uint32_t i = 0;
  for (; i + 16 <= count; i += 16) {
    const __m128i v0 = _mm_shuffle_epi8(load16(s + 4 * i), group);
    const __m128i v1 = _mm_shuffle_epi8(load16(s + 4 * i + 16), group);
    const __m128i v2 = _mm_shuffle_epi8(load16(s + 4 * i + 32), group);
    const __m128i v3 = _mm_shuffle_epi8(load16(s + 4 * i + 48), group);
    const __m128i rg01 = _mm_unpacklo_epi32(v0, v1);
    const __m128i ba01 = _mm_unpackhi_epi32(v0, v1);
    const __m128i rg23 = _mm_unpacklo_epi32(v2, v3);
    const __m128i ba23 = _mm_unpackhi_epi32(v2, v3);
    const __m128i alpha = _mm_unpackhi_epi64(ba01, ba23);
    const __m128i clear = _mm_cmpeq_epi8(alpha, zero);
    store16(out[0] + i, _mm_andnot_si128(clear, _mm_unpacklo_epi64(rg01, rg23)));
    store16(out[1] + i, _mm_andnot_si128(clear, _mm_unpackhi_epi64(rg01, rg23)));
    store16(out[2] + i, _mm_andnot_si128(clear, _mm_unpacklo_epi64(ba01, ba23)));
    store16(out[3] + i, alpha);
  }
  spread_portable<4>(s + 4 * i, count - i, out[0] + i, out[1] + i, out[2] + i, out[3] + i);
}


#define BASE_AVX2 __attribute__((target("avx2")))

BASE_AVX2 inline __m256i load32(const uint8_t* p) {
  return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
}
BASE_AVX2 inline void store32(uint8_t* p, __m256i v) {
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), v);
}

// The same 16-byte mask in both halves.
BASE_AVX2 inline __m256i twice(__m128i m) { return _mm256_broadcastsi128_si256(m); }

// The bytes of three vectors that three shuffles pick, together, in each half.
BASE_AVX2 inline __m256i pick3_avx2(__m256i v0, __m256i v1, __m256i v2, __m256i m0, __m256i m1,
                                    __m256i m2) {
  return _mm256_or_si256(_mm256_or_si256(_mm256_shuffle_epi8(v0, m0), _mm256_shuffle_epi8(v1, m1)),
                         _mm256_shuffle_epi8(v2, m2));
}

// Thirty-two pixels at a time: each 128-bit half works on its own sixteen with the SSSE3 masks.
BASE_AVX2 void spread3_avx2(const uint8_t* s, uint32_t count, uint8_t* const out[4]) {
  const __m256i r0 = twice(mask16(spread3_masks[0][0]));
  const __m256i r1 = twice(mask16(spread3_masks[0][1]));
  const __m256i r2 = twice(mask16(spread3_masks[0][2]));
  const __m256i g0 = twice(mask16(spread3_masks[1][0]));
  const __m256i g1 = twice(mask16(spread3_masks[1][1]));
  const __m256i g2 = twice(mask16(spread3_masks[1][2]));
  const __m256i b0 = twice(mask16(spread3_masks[2][0]));
  const __m256i b1 = twice(mask16(spread3_masks[2][1]));
  const __m256i b2 = twice(mask16(spread3_masks[2][2]));
  const __m256i opaque = _mm256_set1_epi8(-1);
  uint32_t i = 0;
  for (; i + 32 <= count; i += 32) {
    const uint8_t* p = s + 3 * i;
    const __m256i v0 = _mm256_loadu2_m128i(reinterpret_cast<const __m128i*>(p + 48),
                                           reinterpret_cast<const __m128i*>(p));
    const __m256i v1 = _mm256_loadu2_m128i(reinterpret_cast<const __m128i*>(p + 64),
                                           reinterpret_cast<const __m128i*>(p + 16));
    const __m256i v2 = _mm256_loadu2_m128i(reinterpret_cast<const __m128i*>(p + 80),
                                           reinterpret_cast<const __m128i*>(p + 32));
    store32(out[0] + i, pick3_avx2(v0, v1, v2, r0, r1, r2));
    store32(out[1] + i, pick3_avx2(v0, v1, v2, g0, g1, g2));
    store32(out[2] + i, pick3_avx2(v0, v1, v2, b0, b1, b2));
    store32(out[3] + i, opaque);
  }
  uint8_t* const rest[4] = {out[0] + i, out[1] + i, out[2] + i, out[3] + i};
  spread3_vector(s + 3 * i, count - i, rest);
}

// Thirty-two pixels at a time: each 32 bytes become R R G G | B B A A of their eight pixels (a byte
// shuffle within each half, then the 32-bit words in order); four of them are then put together
// by 64-bit and 128-bit pieces.
BASE_AVX2 void spread4_avx2(const uint8_t* s, uint32_t count, uint8_t* const out[4]) {
  const __m256i group = twice(mask16(rgba_group));
  const __m256i order = _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7);
  const __m256i zero = _mm256_setzero_si256();
  uint32_t i = 0;
  for (; i + 32 <= count; i += 32) {
    __m256i v[4];
    for (int k = 0; k < 4; ++k) {
      v[k] = _mm256_permutevar8x32_epi32(_mm256_shuffle_epi8(load32(s + 4 * i + 32 * k), group), order);
    }
    const __m256i rb01 = _mm256_unpacklo_epi64(v[0], v[1]);  // R of pixels 0-15 | B of 0-15
    const __m256i ga01 = _mm256_unpackhi_epi64(v[0], v[1]);
    const __m256i rb23 = _mm256_unpacklo_epi64(v[2], v[3]);
    const __m256i ga23 = _mm256_unpackhi_epi64(v[2], v[3]);
    const __m256i alpha = _mm256_permute2x128_si256(ga01, ga23, 0x31);
    const __m256i clear = _mm256_cmpeq_epi8(alpha, zero);
    store32(out[0] + i, _mm256_andnot_si256(clear, _mm256_permute2x128_si256(rb01, rb23, 0x20)));
    store32(out[1] + i, _mm256_andnot_si256(clear, _mm256_permute2x128_si256(ga01, ga23, 0x20)));
    store32(out[2] + i, _mm256_andnot_si256(clear, _mm256_permute2x128_si256(rb01, rb23, 0x31)));
    store32(out[3] + i, alpha);
  }
  uint8_t* const rest[4] = {out[0] + i, out[1] + i, out[2] + i, out[3] + i};
  spread4_vector(s + 4 * i, count - i, rest);
}

}  // namespace

base_vectors base_vectors_present() {
  __builtin_cpu_init();
  if (__builtin_cpu_supports("avx2")) return base_vectors::avx2;
  return __builtin_cpu_supports("ssse3") ? base_vectors::ssse3 : base_vectors::none;
}

base_vectors base_vectors_narrowed(base_vectors present, bool vectors_ok, bool avx2_ok) {
  if (present == base_vectors::avx2 && avx2_ok) return base_vectors::avx2;
  if (present != base_vectors::none && vectors_ok) return base_vectors::ssse3;
  return base_vectors::none;
}

void base_planes_spread(const uint8_t* samples, uint32_t channels, uint32_t count,
                        uint8_t* const planes[4], base_vectors vectors) {
  const bool vector = vectors != base_vectors::none;
  const bool avx2 = vectors == base_vectors::avx2;
  switch (channels) {
    case 1:
      for (int k = 0; k < 3; ++k) __builtin_memcpy(planes[k], samples, count);
      __builtin_memset(planes[3], 255, count);
      return;
    case 2:
      if (vector) return spread2_vector(samples, count, planes);
      return spread_portable<2>(samples, count, planes[0], planes[1], planes[2], planes[3]);
    case 3:
      if (avx2) return spread3_avx2(samples, count, planes);
      if (vector) return spread3_vector(samples, count, planes);
      return spread_portable<3>(samples, count, planes[0], planes[1], planes[2], planes[3]);
    default:
      if (avx2) return spread4_avx2(samples, count, planes);
      if (vector) return spread4_vector(samples, count, planes);
      return spread_portable<4>(samples, count, planes[0], planes[1], planes[2], planes[3]);
  }
}
