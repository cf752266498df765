// The row work of the PNG decoder, portable and in SSSE3 / SSE4.1 vectors. The vector code is
// compiled for those instructions alone (target attributes) and runs only where the processor
// reports them; the choice is made at each decoding rather than by the loader, which runs resolvers
// before the sanitizers' run-time is ready.
#include "decpng/decpng-rows.h"

#include <immintrin.h>

#include <algorithm>
#include <atomic>

#include "decpng/decpng.h"

namespace {

std::atomic<int32_t> extensions_allowed{decpng_cpu_sse41 | decpng_cpu_avx2};

// ---- Portable paths -----------------------------------------------------------------------------

inline int magnitude(int v) { return v < 0 ? -v : v; }

// The Paeth predictor: of a (left), b (up) and c (upper left), the one nearest to a + b - c, ties
// going to a, then b. The choice is made by comparisons, not branches, which the noise of a photo
// would keep mispredicting.
inline uint8_t paeth(int a, int b, int c) {
  const int pa = magnitude(b - c);
  const int pb = magnitude(a - c);
  const int pc = magnitude(a + b - 2 * c);
  const int b_or_c = pb <= pc ? b : c;
  return static_cast<uint8_t>(((pa <= pb) & (pa <= pc)) != 0 ? a : b_or_c);
}

// The filters that refer to the left neighbour, for a filter unit of U bytes. The left bytes are
// kept in locals, so that each byte waits for the one U bytes back without a trip through memory.
template <uint32_t U, uint8_t Type>
void unfilter_left(uint8_t* x, const uint8_t* up, uint32_t length) {
  uint8_t left[U] = {};
  uint8_t upper_left[U] = {};
  for (uint32_t i = 0; i + U <= length; i += U) {
#pragma GCC unroll 8
    for (uint32_t k = 0; k < U; ++k) {
      uint8_t v = x[i + k];
      if constexpr (Type == 1) {
        v = static_cast<uint8_t>(v + left[k]);
      } else if constexpr (Type == 3) {
        v = static_cast<uint8_t>(v + ((left[k] + up[i + k]) >> 1));
      } else {
        v = static_cast<uint8_t>(v + paeth(left[k], up[i + k], upper_left[k]));
        upper_left[k] = up[i + k];
      }
      x[i + k] = v;
      left[k] = v;
    }
  }
}

template <uint8_t Type>
void unfilter_unit(uint8_t* x, const uint8_t* up, uint32_t length, uint32_t unit) {
  switch (unit) {
    case 1: unfilter_left<1, Type>(x, up, length); break;
    case 2: unfilter_left<2, Type>(x, up, length); break;
    case 3: unfilter_left<3, Type>(x, up, length); break;
    case 4: unfilter_left<4, Type>(x, up, length); break;
    case 6: unfilter_left<6, Type>(x, up, length); break;
    default: unfilter_left<8, Type>(x, up, length); break;
  }
}

// ---- Vector paths -------------------------------------------------------------------------------

#define DECPNG_VECTOR __attribute__((target("ssse3,sse4.1")))

DECPNG_VECTOR inline __m128i load8(const uint8_t* p) {
  return _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p));
}
DECPNG_VECTOR inline __m128i load16(const uint8_t* p) {
  return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}
DECPNG_VECTOR inline void store16(uint8_t* p, __m128i v) {
  _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v);
}

// The U bytes (2..8) of a pixel held in the 8-bit lanes of v.
template <uint32_t U>
DECPNG_VECTOR inline void store_pixel(uint8_t* p, __m128i v) {
  const auto bytes = static_cast<uint64_t>(_mm_cvtsi128_si64(v));
  __builtin_memcpy(p, &bytes, U);
}

// Sub, one pixel per step: each byte adds the byte U places back.
template <uint32_t U>
DECPNG_VECTOR void sub_vector(uint8_t* x, uint32_t length) {
  __m128i a = _mm_setzero_si128();
  for (uint32_t i = 0; i + U <= length; i += U) {
    a = _mm_add_epi8(a, load8(x + i));
    store_pixel<U>(x + i, a);
  }
}

// Average, one pixel per step in 16-bit lanes: each byte adds the floor of the mean of the byte U
// places back and the byte above.
template <uint32_t U>
DECPNG_VECTOR void average_vector(uint8_t* x, const uint8_t* up, uint32_t length) {
  __m128i a = _mm_setzero_si128();
  for (uint32_t i = 0; i + U <= length; i += U) {
    const __m128i b = _mm_cvtepu8_epi16(load8(up + i));
    const __m128i raw = _mm_cvtepu8_epi16(load8(x + i));
    // The mean and the raw byte lie in 0..255: a byte-wise sum leaves each lane's high byte 0.
    a = _mm_add_epi8(_mm_srli_epi16(_mm_add_epi16(a, b), 1), raw);
    store_pixel<U>(x + i, _mm_packus_epi16(a, a));
  }
}

// Paeth for a unit of U bytes (2..8), one pixel per step in 16-bit lanes; only the left pixel a
// waits for the step before. With p = a + b - c: |p - a| = |b - c|, |p - b| = |a - c| and
// |p - c| = |(a - c) + (b - c)|. Each step reads 8 bytes of both rows and writes U.
template <uint32_t U>
DECPNG_VECTOR void paeth_vector(uint8_t* x, const uint8_t* up, uint32_t length) {
  __m128i a = _mm_setzero_si128();
  __m128i c = _mm_setzero_si128();
  for (uint32_t i = 0; i + U <= length; i += U) {
    const __m128i b = _mm_cvtepu8_epi16(load8(up + i));
    const __m128i raw = _mm_cvtepu8_epi16(load8(x + i));
    const __m128i b_minus_c = _mm_sub_epi16(b, c);
    const __m128i pa = _mm_abs_epi16(b_minus_c);
    const __m128i a_minus_c = _mm_sub_epi16(a, c);
    const __m128i pb = _mm_abs_epi16(a_minus_c);
    const __m128i pc = _mm_abs_epi16(_mm_add_epi16(a_minus_c, b_minus_c));
    const __m128i not_a = _mm_cmpgt_epi16(pa, _mm_min_epi16(pb, pc));
    const __m128i b_or_c = _mm_blendv_epi8(b, c, _mm_cmpgt_epi16(pb, pc));
    // Both terms lie in 0..255, so a byte-wise sum leaves each lane's high byte 0.
    a = _mm_add_epi8(_mm_blendv_epi8(a, b_or_c, not_a), raw);
    store_pixel<U>(x + i, _mm_packus_epi16(a, a));
    c = b;
  }
}

template <uint32_t U>
DECPNG_VECTOR void unfilter_vector(uint8_t type, uint8_t* x, const uint8_t* up, uint32_t length) {
  if (type == 1) {
    sub_vector<U>(x, length);
  } else if (type == 3) {
    average_vector<U>(x, up, length);
  } else {
    paeth_vector<U>(x, up, length);
  }
}

// Sub, Average or Paeth for a unit of 2 to 8 bytes.
DECPNG_VECTOR void unfilter_vector_unit(uint8_t type, uint8_t* x, const uint8_t* up, uint32_t length,
                                        uint32_t unit) {
  switch (unit) {
    case 2: unfilter_vector<2>(type, x, up, length); break;
    case 3: unfilter_vector<3>(type, x, up, length); break;
    case 4: unfilter_vector<4>(type, x, up, length); break;
    case 6: unfilter_vector<6>(type, x, up, length); break;
    default: unfilter_vector<8>(type, x, up, length); break;
  }
}

DECPNG_VECTOR void high_bytes_vector(const uint8_t* s, uint32_t count, uint8_t* out) {
  // Little-endian lanes: the first byte of each sample is the lane's low byte.
  const __m128i low = _mm_set1_epi16(0x00FF);
  uint32_t i = 0;
  for (; i + 16 <= count; i += 16) {
    const __m128i v0 = _mm_and_si128(load16(s + 2 * i), low);
    const __m128i v1 = _mm_and_si128(load16(s + 2 * i + 16), low);
    store16(out + i, _mm_packus_epi16(v0, v1));
  }
  for (; i < count; ++i) out[i] = s[2 * i];
}

// Sixteen values at a time: each doubled, and blended into the even bytes of 32 read back.
DECPNG_VECTOR void every_other_vector(const uint8_t* values, uint32_t count, uint8_t* destination,
                                      uint32_t room) {
  const __m128i even = _mm_set1_epi16(0x00FF);
  uint32_t i = 0;
  for (; i + 16 <= count && 2 * i + 32 <= room; i += 16) {
    const __m128i v = load16(values + i);
    uint8_t* d = destination + 2 * i;
    store16(d, _mm_blendv_epi8(load16(d), _mm_unpacklo_epi8(v, v), even));
    store16(d + 16, _mm_blendv_epi8(load16(d + 16), _mm_unpackhi_epi8(v, v), even));
  }
  for (; i < count; ++i) destination[2 * i] = values[i];
}

constexpr uint32_t adler_base = 65521;
// The most bytes, in whole vectors, after which the sums must be reduced before 32 bits overflow.
constexpr uint32_t adler_block = 5536;

// The sum of the four 32-bit lanes.
DECPNG_VECTOR inline uint64_t lanes(__m128i v) {
  uint32_t w[4];
  _mm_storeu_si128(reinterpret_cast<__m128i*>(w), v);
  return uint64_t{w[0]} + w[1] + w[2] + w[3];
}

// The SSSE3 level only with SSE4.1 as well.
base_vectors processor_vectors() {
  const base_vectors present = base_vectors_present();  // which also readies the feature checks
  return __builtin_cpu_supports("sse4.1") ? present : base_vectors::none;
}

}  // namespace

int32_t decpng_use_cpu_extensions(int32_t allowed) {
  return extensions_allowed.exchange(allowed & (decpng_cpu_sse41 | decpng_cpu_avx2),
                                     std::memory_order_relaxed);
}

namespace decpng_rows {

base_vectors vectors_allowed() {
  static const base_vectors present = processor_vectors();
  const int32_t allowed = extensions_allowed.load(std::memory_order_relaxed);
  const bool sse41_ok = (allowed & decpng_cpu_sse41) != 0;
  return base_vectors_narrowed(present, sse41_ok, sse41_ok && (allowed & decpng_cpu_avx2) != 0);
}

void unfilter(uint8_t type, uint8_t* x, const uint8_t* up, uint32_t length, uint32_t unit, bool vector) {
  if (vector && unit >= 2 && type != 2) {
    unfilter_vector_unit(type, x, up, length, unit);
    return;
  }
  switch (type) {
    case 1:
      unfilter_unit<1>(x, up, length, unit);
      return;
    case 2:
      for (uint32_t i = 0; i < length; ++i) x[i] = static_cast<uint8_t>(x[i] + up[i]);
      return;
    case 3:
      unfilter_unit<3>(x, up, length, unit);
      return;
    default:
      unfilter_unit<4>(x, up, length, unit);
      return;
  }
}

void every_other(const uint8_t* values, uint32_t count, uint8_t* destination, uint32_t room,
                 bool vector) {
  if (vector) return every_other_vector(values, count, destination, room);
  for (uint32_t i = 0; i < count; ++i) destination[2 * i] = values[i];
}

// Adler-32 by 16-byte vectors: a block of n bytes adds its byte sum to a, and to b n times the a
// before it plus each byte weighted by the bytes from it to the block's end (16 - i within a vector,
// and 16 for every vector after it, counted through the sum of the running byte sums).
DECPNG_VECTOR uint32_t adler32_vector(uint32_t adler, const uint8_t* p, uint32_t count) {
  uint32_t a = adler & 0xFFFF;
  uint32_t b = adler >> 16;
  const __m128i weights = _mm_setr_epi8(16, 15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1);
  const __m128i ones = _mm_set1_epi16(1);
  const __m128i zero = _mm_setzero_si128();
  while (count >= 16) {
    const uint32_t n = std::min(count, adler_block) & ~15u;
    __m128i sums = zero;          // the byte sums so far (two 64-bit lanes, used as 32-bit)
    __m128i earlier_sums = zero;  // the byte sums before each vector, added up
    __m128i weighted = zero;      // each byte times its weight within its vector
    for (uint32_t i = 0; i < n; i += 16) {
      const __m128i v = load16(p + i);
      earlier_sums = _mm_add_epi32(earlier_sums, sums);
      sums = _mm_add_epi32(sums, _mm_sad_epu8(v, zero));
      weighted = _mm_add_epi32(weighted, _mm_madd_epi16(_mm_maddubs_epi16(v, weights), ones));
    }
    b = static_cast<uint32_t>((b + uint64_t{a} * n + 16 * lanes(earlier_sums) + lanes(weighted)) %
                              adler_base);
    a = static_cast<uint32_t>((a + lanes(sums)) % adler_base);
    p += n;
    count -= n;
  }
  for (uint32_t i = 0; i < count; ++i) {
    a += p[i];
    b += a;
  }
  return ((b % adler_base) << 16) | (a % adler_base);
}

void high_bytes(const uint8_t* s, uint32_t count, uint8_t* out, bool vector) {
  if (vector) return high_bytes_vector(s, count, out);
  for (uint32_t i = 0; i < count; ++i) out[i] = s[2 * i];
}

}  // namespace decpng_rows
