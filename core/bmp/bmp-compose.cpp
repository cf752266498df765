// Bitmap composition: placing a bitmap, a colour or a constant alpha into another bitmap, the
// logical operations on masks and alpha bitmaps, rectangle copies, opacity, quarter turns and the
// RGB background fills.
#include <immintrin.h>

#include <algorithm>

#include "bmp/bmp-internal.h"
#include "bmp/bmp.h"
#include "callmem/callmem.h"

using namespace bmp_internal;

namespace {

// ---- Integer colour arithmetic ------------------------------------------------------------------

// One channel of the over rule: D' = D + w (S - D) / A', the division truncating toward zero, for
// a span of pixels whose blended alphas A' are given as divisors (1 where A' is 0: then w is 0) with
// their reciprocals. Written in 16-bit lanes without branches, so that it runs vectorised.
inline __attribute__((always_inline)) void over_channel(uint8_t* __restrict d, const uint8_t* __restrict s, const uint8_t* __restrict w,
                  const uint16_t* __restrict divisor, const uint16_t* __restrict reciprocal,
                  int32_t count) {
  for (int32_t i = 0; i < count; ++i) {
    const auto difference = static_cast<int16_t>(s[i] - d[i]);
    const auto negative = static_cast<int16_t>(difference >> 15);  // 0 or -1
    const auto magnitude = static_cast<uint16_t>((difference ^ negative) - negative);
    const auto n = static_cast<uint16_t>(w[i] * magnitude);
    const auto q = static_cast<int16_t>(divide_by_alpha(n, divisor[i], reciprocal[i]));
    d[i] = static_cast<uint8_t>(d[i] + ((q ^ negative) - negative));
  }
}

// The blended alpha A' = w + A - round255(A w) of the over rule. w = 0 gives A' = A and leaves the
// colour (a zero numerator); A = 0 gives A' = w and D' = S exactly; so the one step covers every
// case of the rule.
inline uint16_t blended_alpha(uint16_t w, uint16_t a) {
  return static_cast<uint16_t>(w + a - round255(a * w));
}

constexpr int32_t span_length = 64;

// Spans where the over rule needs no arithmetic: every source alpha 0 leaves the target as it is;
// every source alpha 255, or every target alpha 0 under source alphas above 0, gives the source's
// colour and alpha exactly.
enum class span_kind { unchanged, copy, general };

inline __attribute__((always_inline)) span_kind classify_span(const uint8_t* w, const uint8_t* a,
                                                              int32_t n) {
  uint8_t lowest = 255;
  uint8_t highest = 0;
  uint8_t target = 0;
  for (int32_t i = 0; i < n; ++i) {
    lowest = std::min(lowest, w[i]);
    highest = std::max(highest, w[i]);
    target = static_cast<uint8_t>(target | a[i]);
  }
  if (highest == 0) return span_kind::unchanged;
  if (lowest == 255 || (target == 0 && lowest > 0)) return span_kind::copy;
  return span_kind::general;
}

// The over rule over a span of pixels: source planes s (colour and alpha) onto target planes d.
inline __attribute__((always_inline)) void over_span_body(uint8_t* const d[4],
                                                          const uint8_t* const s[4], int32_t count) {
  uint16_t blended[span_length];
  uint16_t divisor[span_length];
  uint16_t reciprocal[span_length];
  for (int32_t start = 0; start < count; start += span_length) {
    const int32_t n = std::min(span_length, count - start);
    uint8_t* da = d[3] + start;
    const uint8_t* sa = s[3] + start;
    const span_kind kind = classify_span(sa, da, n);
    if (kind == span_kind::unchanged) continue;
    if (kind == span_kind::copy) {
      for (int k = 0; k < 4; ++k) callmem_copy(d[k] + start, s[k] + start, static_cast<uint32_t>(n));
      continue;
    }
    for (int32_t i = 0; i < n; ++i) blended[i] = blended_alpha(sa[i], da[i]);
    for (int32_t i = 0; i < n; ++i) reciprocal[i] = alpha_reciprocals.r[blended[i]];
    for (int32_t i = 0; i < n; ++i) {
      divisor[i] = static_cast<uint16_t>(blended[i] + (blended[i] == 0 ? 1 : 0));
    }
    for (int k = 0; k < 3; ++k) over_channel(d[k] + start, s[k] + start, sa, divisor, reciprocal, n);
    for (int32_t i = 0; i < n; ++i) da[i] = static_cast<uint8_t>(blended[i]);
  }
}

// The over rule over a span of pixels of one colour c whose alphas are w.
inline __attribute__((always_inline)) void over_color_span_body(uint8_t* const d[4], const uint8_t c[3],
                                                                const uint8_t* w, int32_t count) {
  uint8_t colour[3][span_length];
  for (int k = 0; k < 3; ++k) {
    for (int32_t i = 0; i < span_length; ++i) colour[k][i] = c[k];
  }
  uint16_t blended[span_length];
  uint16_t divisor[span_length];
  uint16_t reciprocal[span_length];
  for (int32_t start = 0; start < count; start += span_length) {
    const int32_t n = std::min(span_length, count - start);
    uint8_t* da = d[3] + start;
    const uint8_t* sa = w + start;
    const span_kind kind = classify_span(sa, da, n);
    if (kind == span_kind::unchanged) continue;
    if (kind == span_kind::copy) {
      for (int k = 0; k < 3; ++k) callmem_set(d[k] + start, c[k], static_cast<uint32_t>(n));
      callmem_copy(da, sa, static_cast<uint32_t>(n));
      continue;
    }
    for (int32_t i = 0; i < n; ++i) blended[i] = blended_alpha(sa[i], da[i]);
    for (int32_t i = 0; i < n; ++i) reciprocal[i] = alpha_reciprocals.r[blended[i]];
    for (int32_t i = 0; i < n; ++i) {
      divisor[i] = static_cast<uint16_t>(blended[i] + (blended[i] == 0 ? 1 : 0));
    }
    for (int k = 0; k < 3; ++k) over_channel(d[k] + start, colour[k], sa, divisor, reciprocal, n);
    for (int32_t i = 0; i < n; ++i) da[i] = static_cast<uint8_t>(blended[i]);
  }
}

// ---- The over rule in AVX2 registers -----------------------------------------------------------

// The reciprocals alpha_reciprocals.r[d] of sixteen divisors 1..255, worked out in registers:
// 65536 / d rounded to single precision lies within 2^-8 / d of itself, closer than the 1 / d that
// separates a quotient that is not whole from the next whole number, so truncation gives
// floor(65536 / d); 65536 (d = 1) saturates to 65535 in the packing, as in the table.
__attribute__((target("avx2"))) inline __m256i reciprocals16(__m256i divisor) {
  const __m256i zero = _mm256_setzero_si256();
  const __m256 numerator = _mm256_set1_ps(65536.0f);
  const __m256i low =
      _mm256_cvttps_epi32(_mm256_div_ps(numerator, _mm256_cvtepi32_ps(_mm256_unpacklo_epi16(divisor, zero))));
  const __m256i high =
      _mm256_cvttps_epi32(_mm256_div_ps(numerator, _mm256_cvtepi32_ps(_mm256_unpackhi_epi16(divisor, zero))));
  return _mm256_packus_epi32(low, high);
}

// divide_by_alpha in sixteen lanes: floor(n / d) for 0 <= n <= 65025 and 1 <= d <= 255, given the
// divisors less one and the divisors' reciprocals.
__attribute__((target("avx2"))) inline __m256i divide16(__m256i n, __m256i divisor, __m256i divisor_less_one,
                                                         __m256i reciprocal) {
  const __m256i q = _mm256_mulhi_epu16(n, reciprocal);
  const __m256i remainder = _mm256_sub_epi16(n, _mm256_mullo_epi16(q, divisor));
  return _mm256_sub_epi16(q, _mm256_cmpgt_epi16(remainder, divisor_less_one));
}

// The blended alphas A' = w + a - round255(a w) of sixteen pixels (16-bit lanes), with what the
// division by them needs: A' = 0 (w = 0, so every numerator is 0) divides by 1.
struct blended16 {
  __m256i alpha;
  __m256i divisor;
  __m256i divisor_less_one;
  __m256i reciprocal;
};

__attribute__((target("avx2"))) inline blended16 blend_alphas(__m256i a, __m256i w) {
  // round255(a w) = (v + (v >> 8)) >> 8 with v = a w + 128; every step stays below 65536.
  const __m256i v = _mm256_add_epi16(_mm256_mullo_epi16(a, w), _mm256_set1_epi16(128));
  const __m256i rounded = _mm256_srli_epi16(_mm256_add_epi16(v, _mm256_srli_epi16(v, 8)), 8);
  const __m256i alpha = _mm256_sub_epi16(_mm256_add_epi16(w, a), rounded);
  const __m256i divisor = _mm256_sub_epi16(alpha, _mm256_cmpeq_epi16(alpha, _mm256_setzero_si256()));
  return {alpha, divisor, _mm256_sub_epi16(divisor, _mm256_set1_epi16(1)), reciprocals16(divisor)};
}

// One channel of sixteen pixels: D + w (S - D) / A' truncated toward zero, as the quotient of the
// magnitude given the difference's sign.
__attribute__((target("avx2"))) inline __m256i over_channel16(__m256i target, __m256i source, __m256i w,
                                                               const blended16& b) {
  const __m256i difference = _mm256_sub_epi16(source, target);
  const __m256i n = _mm256_mullo_epi16(w, _mm256_abs_epi16(difference));
  const __m256i q = divide16(n, b.divisor, b.divisor_less_one, b.reciprocal);
  return _mm256_add_epi16(target, _mm256_sign_epi16(q, difference));
}

// Thirty-two target pixels from index i on under the source colours s with alphas w (bytes). All
// source alphas 0 leave the target as it is; all 255, or all above 0 over target alphas of 0, give
// the source pixels, as the arithmetic would. The arithmetic runs on the bytes unpacked to 16-bit
// lanes in two halves, which packing puts back in their order.
__attribute__((target("avx2"))) inline void over32(uint8_t* const d[4], int32_t i, const __m256i s[3], __m256i w) {
  const __m256i zero = _mm256_setzero_si256();
  const int32_t clear_sources = _mm256_movemask_epi8(_mm256_cmpeq_epi8(w, zero));
  if (clear_sources == -1) return;
  const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(d[3] + i));
  if (_mm256_movemask_epi8(_mm256_cmpeq_epi8(w, _mm256_set1_epi8(-1))) == -1 ||
      (clear_sources == 0 && _mm256_movemask_epi8(_mm256_cmpeq_epi8(a, zero)) == -1)) {
    for (int k = 0; k < 3; ++k) _mm256_storeu_si256(reinterpret_cast<__m256i*>(d[k] + i), s[k]);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(d[3] + i), w);
    return;
  }
  const __m256i w_low = _mm256_unpacklo_epi8(w, zero);
  const __m256i w_high = _mm256_unpackhi_epi8(w, zero);
  const blended16 low = blend_alphas(_mm256_unpacklo_epi8(a, zero), w_low);
  const blended16 high = blend_alphas(_mm256_unpackhi_epi8(a, zero), w_high);
  for (int k = 0; k < 3; ++k) {
    const __m256i target = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(d[k] + i));
    const __m256i out_low =
        over_channel16(_mm256_unpacklo_epi8(target, zero), _mm256_unpacklo_epi8(s[k], zero), w_low, low);
    const __m256i out_high =
        over_channel16(_mm256_unpackhi_epi8(target, zero), _mm256_unpackhi_epi8(s[k], zero), w_high, high);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(d[k] + i), _mm256_packus_epi16(out_low, out_high));
  }
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(d[3] + i), _mm256_packus_epi16(low.alpha, high.alpha));
}

__attribute__((target("avx2"))) inline __m256i load32(const uint8_t* p) {
  return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
}

}  // namespace

bool bmp_internal::avx2_present() {
  static const bool present = __builtin_cpu_supports("avx2") != 0;
  return present;
}

void bmp_internal::over_span_portable(uint8_t* const d[4], const uint8_t* const s[4], int32_t count) {
  over_span_body(d, s, count);
}

void bmp_internal::over_color_span_portable(uint8_t* const d[4], const uint8_t c[3], const uint8_t* w,
                                            int32_t count) {
  over_color_span_body(d, c, w, count);
}

// Whole groups of thirty-two in registers, the pixels after them by the portable rule.
__attribute__((target("avx2"))) void bmp_internal::over_span_avx2(uint8_t* const d[4], const uint8_t* const s[4],
                                                                   int32_t count) {
  // The planes' addresses in registers: the stores could otherwise change them for the compiler.
  uint8_t* const target[4] = {d[0], d[1], d[2], d[3]};
  const uint8_t* const source_planes[4] = {s[0], s[1], s[2], s[3]};
  int32_t i = 0;
  for (; i + 32 <= count; i += 32) {
    const __m256i source[3] = {load32(source_planes[0] + i), load32(source_planes[1] + i),
                               load32(source_planes[2] + i)};
    over32(target, i, source, load32(source_planes[3] + i));
  }
  // The upper halves of the vector registers are cleared before code without AVX runs again.
  _mm256_zeroupper();
  if (i == count) return;
  uint8_t* const rest[4] = {d[0] + i, d[1] + i, d[2] + i, d[3] + i};
  const uint8_t* const rest_source[4] = {s[0] + i, s[1] + i, s[2] + i, s[3] + i};
  over_span_body(rest, rest_source, count - i);
}

__attribute__((target("avx2"))) void bmp_internal::over_color_span_avx2(uint8_t* const d[4], const uint8_t c[3],
                                                                         const uint8_t* w, int32_t count) {
  const __m256i colour[3] = {_mm256_set1_epi8(static_cast<char>(c[0])), _mm256_set1_epi8(static_cast<char>(c[1])),
                             _mm256_set1_epi8(static_cast<char>(c[2]))};
  uint8_t* const target[4] = {d[0], d[1], d[2], d[3]};
  int32_t i = 0;
  for (; i + 32 <= count; i += 32) over32(target, i, colour, load32(w + i));
  _mm256_zeroupper();
  if (i == count) return;
  uint8_t* const rest[4] = {d[0] + i, d[1] + i, d[2] + i, d[3] + i};
  over_color_span_body(rest, c, w + i, count - i);
}

__attribute__((target("avx2"))) void bmp_internal::divide_by_alphas_avx2(const uint16_t* n, const uint16_t* d,
                                                                          uint16_t* q, uint32_t count) {
  for (uint32_t i = 0; i < count; i += 16) {
    const __m256i divisor = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(d + i));
    const __m256i numerator = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(n + i));
    const __m256i quotient = divide16(numerator, divisor, _mm256_sub_epi16(divisor, _mm256_set1_epi16(1)),
                                      reciprocals16(divisor));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(q + i), quotient);
  }
  _mm256_zeroupper();
}

namespace {

void over_span(uint8_t* const d[4], const uint8_t* const s[4], int32_t count) {
  if (avx2_present()) {
    over_span_avx2(d, s, count);
  } else {
    over_span_portable(d, s, count);
  }
}

void over_color_span(uint8_t* const d[4], const uint8_t c[3], const uint8_t* w, int32_t count) {
  if (avx2_present()) {
    over_color_span_avx2(d, c, w, count);
  } else {
    over_color_span_portable(d, c, w, count);
  }
}

// One pixel of the over rule: colour s with alpha w onto the target pixel's planes at index i.
inline void over_pixel(uint8_t* const d[4], uint32_t i, const uint8_t s[3], uint8_t w) {
  const uint16_t blended = blended_alpha(w, d[3][i]);
  const auto divisor = static_cast<uint16_t>(blended + (blended == 0 ? 1 : 0));
  const uint16_t reciprocal = alpha_reciprocals.r[blended];
  for (int k = 0; k < 3; ++k) over_channel(d[k] + i, s + k, &w, &divisor, &reciprocal, 1);
  d[3][i] = static_cast<uint8_t>(blended);
}

// The compose rule: the over rule, except that a target already of exactly the colour only takes
// the larger alpha.
inline void compose_pixel(uint8_t* const d[4], uint32_t i, const uint8_t c[3], uint8_t u) {
  if (d[0][i] == c[0] && d[1][i] == c[1] && d[2][i] == c[2]) {
    d[3][i] = std::max(d[3][i], u);
    return;
  }
  over_pixel(d, i, c, u);
}

// The blend over an opaque target for a row: d := round255(s v + d (255 - v)) per channel, all
// in 16-bit lanes (s v + d (255 - v) <= 65025, and the rounding steps stay below 65536). A colour
// row of stride 0 is one colour.
inline __attribute__((always_inline)) void blend_row_body(uint8_t* __restrict d,
                                                          const uint8_t* __restrict s,
                                                          const uint8_t* __restrict v, int32_t n) {
  for (int32_t i = 0; i < n; ++i) {
    const auto x = static_cast<uint16_t>(s[i] * v[i] + d[i] * (255 - v[i]) + 128);
    d[i] = static_cast<uint8_t>(static_cast<uint16_t>(x + (x >> 8)) >> 8);
  }
}

inline __attribute__((always_inline)) void blend_color_row_body(uint8_t* __restrict d, uint8_t c,
                                                                const uint8_t* __restrict v,
                                                                int32_t n) {
  for (int32_t i = 0; i < n; ++i) {
    const auto x = static_cast<uint16_t>(c * v[i] + d[i] * (255 - v[i]) + 128);
    d[i] = static_cast<uint8_t>(static_cast<uint16_t>(x + (x >> 8)) >> 8);
  }
}

__attribute__((target("avx2"))) void blend_row_avx2(uint8_t* d, const uint8_t* s, const uint8_t* v,
                                                    int32_t n) {
  blend_row_body(d, s, v, n);
}
void blend_row_baseline(uint8_t* d, const uint8_t* s, const uint8_t* v, int32_t n) {
  blend_row_body(d, s, v, n);
}
__attribute__((target("avx2"))) void blend_color_row_avx2(uint8_t* d, uint8_t c, const uint8_t* v,
                                                          int32_t n) {
  blend_color_row_body(d, c, v, n);
}
void blend_color_row_baseline(uint8_t* d, uint8_t c, const uint8_t* v, int32_t n) {
  blend_color_row_body(d, c, v, n);
}

void blend_row(uint8_t* d, const uint8_t* s, const uint8_t* v, int32_t n) {
  if (bmp_internal::avx2_present()) {
    blend_row_avx2(d, s, v, n);
  } else {
    blend_row_baseline(d, s, v, n);
  }
}

void blend_color_row(uint8_t* d, uint8_t c, const uint8_t* v, int32_t n) {
  if (bmp_internal::avx2_present()) {
    blend_color_row_avx2(d, c, v, n);
  } else {
    blend_color_row_baseline(d, c, v, n);
  }
}

// How a span of alphas blends: all 0 leave the target and all 255 give the source's colour, which
// is what the blend's rounding gives for them, so those spans skip the arithmetic.
inline __attribute__((always_inline)) span_kind classify_alphas(const uint8_t* v, int32_t n) {
  uint8_t lowest = 255;
  uint8_t highest = 0;
  for (int32_t i = 0; i < n; ++i) {
    lowest = std::min(lowest, v[i]);
    highest = std::max(highest, v[i]);
  }
  return highest == 0 ? span_kind::unchanged : lowest == 255 ? span_kind::copy : span_kind::general;
}

// The blend of three colour rows s (or one colour c when s is null) with the alphas v into the
// three rows d, span by span.
void blend_rows(uint8_t* const d[3], const uint8_t* const s[3], const uint8_t c[3], const uint8_t* v, int32_t n) {
  for (int32_t start = 0; start < n; start += span_length) {
    const int32_t m = std::min(span_length, n - start);
    const span_kind kind = classify_alphas(v + start, m);
    if (kind == span_kind::unchanged) continue;
    for (int k = 0; k < 3; ++k) {
      if (kind == span_kind::copy) {
        if (s != nullptr) {
          callmem_copy(d[k] + start, s[k] + start, static_cast<uint32_t>(m));
        } else {
          callmem_set(d[k] + start, c[k], static_cast<uint32_t>(m));
        }
      } else if (s != nullptr) {
        blend_row(d[k] + start, s[k] + start, v + start, m);
      } else {
        blend_color_row(d[k] + start, c[k], v + start, m);
      }
    }
  }
}

// The colour planes of an RGBA bitmap := 0 over n pixels from index i wherever its alpha is 0; a
// row without such a pixel is only read.
void blacken_transparent_row(uint8_t* const d[4], uint32_t i, int32_t n) {
  const uint8_t* __restrict alpha = d[3] + i;
  uint8_t lowest = 255;
  for (int32_t x = 0; x < n; ++x) lowest = std::min(lowest, alpha[x]);
  if (lowest != 0) return;
  for (int k = 0; k < 3; ++k) {
    uint8_t* __restrict colour = d[k] + i;
    for (int32_t x = 0; x < n; ++x) colour[x] = static_cast<uint8_t>(colour[x] & (alpha[x] != 0 ? 0xFF : 0));
  }
}

// ---- Placement ----------------------------------------------------------------------------------

// The overlap of a placed W x H picture with a target: rows and columns of the picture that land,
// and where its pixel (0, 0) lands.
struct overlap {
  int64_t x0;
  int64_t y0;
  int32_t first_column;
  int32_t end_column;
  int32_t first_row;
  int32_t end_row;
};

bool valid_anchor(bmp_anchor anchor) { return anchor >= 1 && anchor <= 9; }

// False when the picture lies wholly outside the target.
bool place(int32_t target_width, int32_t target_height, int32_t width, int32_t height,
           const bmp_position& position, bmp_anchor anchor, overlap* o) {
  const int64_t column = (anchor - 1) / 3;  // 0 left, 1 center, 2 right
  const int64_t row = (anchor - 1) % 3;     // 0 top, 1 middle, 2 bottom
  o->x0 = int64_t{position.x} - (column == 0 ? 0 : column == 1 ? width / 2 : width - 1);
  o->y0 = int64_t{position.y} - (row == 0 ? 0 : row == 1 ? height / 2 : height - 1);
  if (o->x0 <= -width || o->y0 <= -height || o->x0 >= target_width || o->y0 >= target_height) {
    return false;
  }
  o->first_column = static_cast<int32_t>(std::max<int64_t>(0, -o->x0));
  o->end_column = static_cast<int32_t>(std::min<int64_t>(width, target_width - o->x0));
  o->first_row = static_cast<int32_t>(std::max<int64_t>(0, -o->y0));
  o->end_row = static_cast<int32_t>(std::min<int64_t>(height, target_height - o->y0));
  return true;
}

// Calls row(source index, target index, count) for each row of the overlap: the pixel indexes of
// the first overlapped pixel of the row in the W-wide picture and in the target.
template <typename Row>
void walk_rows(const overlap& o, int32_t width, int32_t target_width, Row row) {
  const int32_t count = o.end_column - o.first_column;
  for (int32_t j = o.first_row; j < o.end_row; ++j) {
    const auto source_index = static_cast<uint32_t>(j * width + o.first_column);
    const auto target_index = static_cast<uint32_t>((o.y0 + j) * target_width + o.x0 + o.first_column);
    row(source_index, target_index, count);
  }
}

// The pixels of a source bitmap; when the source is the target itself, those of a private copy, so
// that placing a bitmap into itself gives the result of placing a copy.
template <kind K>
class source_pixels {
 public:
  source_pixels(const record<K>* source, bool is_target) {
    if (!is_target) {
      for (int k = 0; k < plane_count(K); ++k) plane[k] = source->plane[k];
      return;
    }
    copy_ = static_cast<uint8_t*>(callmem_allocate_func(source->byte_count, 1, "UNKNOWN", 0));
    if (copy_ == nullptr) return;
    callmem_copy(copy_, source->block, source->byte_count);
    for (int k = 0; k < plane_count(K); ++k) plane[k] = copy_ + (source->plane[k] - source->block);
  }
  ~source_pixels() { callmem_deallocate_func(copy_, "UNKNOWN", nullptr); }
  source_pixels(const source_pixels&) = delete;
  source_pixels& operator=(const source_pixels&) = delete;

  bool ready() const { return plane[0] != nullptr; }

  const uint8_t* plane[plane_count(K)] = {};

 private:
  uint8_t* copy_ = nullptr;
};

// The checks of the placing operations that take a source bitmap and no size, in their order; the
// outcome is "go on" or a result.
enum class verdict { go_on, fail, succeed };

template <kind T, kind S>
verdict check_late(record<T>* t, const record<S>* s, bool colour_missing,
                   const bmp_position* position, bmp_anchor anchor) {
  if (t == nullptr || t->initialized == 0) return verdict::fail;
  if (s == nullptr) return verdict::fail;
  if (colour_missing) return verdict::fail;
  if (s->initialized == 0) return verdict::succeed;
  if (position == nullptr) return verdict::fail;
  if (!valid_anchor(anchor)) return verdict::fail;
  return verdict::go_on;
}

template <kind T, kind S>
verdict check_early_source(record<T>* t, const record<S>* s, const bmp_position* position,
                           bmp_anchor anchor, bool uninitialised_source_fails) {
  if (t == nullptr || s == nullptr || position == nullptr || !valid_anchor(anchor)) {
    return verdict::fail;
  }
  if (t->initialized == 0) return verdict::fail;
  if (s->initialized == 0) return uninitialised_source_fails ? verdict::fail : verdict::succeed;
  return verdict::go_on;
}

template <kind T>
bool check_early_size(const record<T>* t, const bmp_size* size, bool colour_missing,
                      const bmp_position* position, bmp_anchor anchor) {
  if (t == nullptr || size == nullptr || colour_missing || position == nullptr ||
      !valid_anchor(anchor)) {
    return false;
  }
  if (t->initialized == 0) return false;
  return valid_side(size->width) && valid_side(size->height);
}

int32_t result_of(verdict v) { return v == verdict::succeed ? 1 : 0; }

// Places a source bitmap into a target of the same or another kind through row(source pixels,
// source index, target index, count); the checks have passed.
template <kind T, kind S, typename Row>
int32_t place_source(record<T>* t, const record<S>* s, const bmp_position& position,
                     bmp_anchor anchor, Row row) {
  overlap o{};
  if (!place(t->width, t->height, s->width, s->height, position, anchor, &o)) return 1;
  source_pixels<S> pixels(s, static_cast<const void*>(s) == static_cast<const void*>(t));
  if (!pixels.ready()) return 0;
  walk_rows(o, s->width, t->width, [&](uint32_t si, uint32_t ti, int32_t count) {
    row(pixels, si, ti, count);
  });
  return 1;
}

// ---- Masks and alpha bitmaps --------------------------------------------------------------------

// Eight bits of a mask plane of byte_count bytes from bit index i on, the first one highest.
inline uint8_t eight_bits(const uint8_t* bits, uint32_t byte_count, uint32_t i) {
  const uint32_t byte = i >> 3;
  const uint32_t shift = i & 7;
  if (shift == 0) return bits[byte];
  const uint32_t next = byte + 1 < byte_count ? bits[byte + 1] : 0;
  return static_cast<uint8_t>(((uint32_t{bits[byte]} << 8 | next) >> (8 - shift)) & 0xFF);
}

// Applies op(target bits, source bits) bitwise to n bits of a target row from bit index ti, the
// source bits from bit index si: a byte at a time, target bits outside the n kept.
template <typename Op>
void mask_row(uint8_t* target, uint32_t ti, const uint8_t* source, uint32_t source_bytes,
              uint32_t si, uint32_t n, Op op) {
  while (n > 0) {
    if ((ti & 7) == 0 && n >= 16) {
      // Whole target bytes: every source byte but the last is read with the one after it.
      const uint32_t bytes = n / 8 - 1;
      const uint32_t shift = si & 7;
      uint8_t* out = target + (ti >> 3);
      const uint8_t* in = source + (si >> 3);
      if (shift == 0) {
        for (uint32_t b = 0; b < bytes; ++b) out[b] = op(out[b], in[b]);
      } else {
        for (uint32_t b = 0; b < bytes; ++b) {
          const auto bits = static_cast<uint8_t>((uint32_t{in[b]} << shift) | (in[b + 1] >> (8 - shift)));
          out[b] = op(out[b], bits);
        }
      }
      ti += 8 * bytes;
      si += 8 * bytes;
      n -= 8 * bytes;
      continue;
    }
    const uint32_t offset = ti & 7;
    const uint32_t take = std::min<uint32_t>(8 - offset, n);
    // The bits of the target byte in play: take of them after the first offset ones.
    const auto keep = static_cast<uint8_t>(((0xFFu << (8 - take)) & 0xFFu) >> offset);
    const auto in = static_cast<uint8_t>(eight_bits(source, source_bytes, si) >> offset);
    uint8_t& out = target[ti >> 3];
    out = static_cast<uint8_t>((out & ~keep) | (op(out, in) & keep));
    ti += take;
    si += take;
    n -= take;
  }
}

template <typename Op>
int32_t insert_mask(bmp_handle target, bmp_handle source, const bmp_position* position,
                    bmp_anchor anchor, Op op) {
  m_record* t = find_m(target);
  const m_record* s = find_m(source);
  const verdict v = check_late(t, s, false, position, anchor);
  if (v != verdict::go_on) return result_of(v);
  uint8_t* bits = t->plane[0];
  const uint32_t source_bytes = s->byte_count;
  return place_source(t, s, *position, anchor,
                      [&](const source_pixels<kind::m>& p, uint32_t si, uint32_t ti, int32_t n) {
                        mask_row(bits, ti, p.plane[0], source_bytes, si, static_cast<uint32_t>(n), op);
                      });
}

template <typename Op>
int32_t insert_alpha(bmp_handle target, bmp_handle source, const bmp_position* position,
                     bmp_anchor anchor, Op op) {
  a_record* t = find_a(target);
  const a_record* s = find_a(source);
  const verdict v = check_late(t, s, false, position, anchor);
  if (v != verdict::go_on) return result_of(v);
  uint8_t* d = t->plane[0];
  return place_source(t, s, *position, anchor,
                      [&](const source_pixels<kind::a>& p, uint32_t si, uint32_t ti, int32_t n) {
                        const uint8_t* a = p.plane[0] + si;
                        uint8_t* b = d + ti;
                        for (int32_t i = 0; i < n; ++i) b[i] = op(b[i], a[i]);
                      });
}

// ---- Rectangle copies ---------------------------------------------------------------------------

// The source rectangle clipped to a W x H bitmap; false when it is empty or wholly outside.
bool clip_rectangle(const bmp_rectangle* r, int32_t width, int32_t height, bmp_rectangle* out) {
  if (r->bottom <= 0 || r->right <= 0 || r->left >= width || r->top >= height || r->top >= r->bottom ||
      r->left >= r->right) {
    return false;
  }
  *out = bmp_rectangle{std::max(r->left, 0), std::max(r->top, 0), std::min(r->right, width),
                       std::min(r->bottom, height)};
  return true;
}

// Builds the target's new pixels in a block of its own before giving up the old ones, so that the
// source may be the target itself; a refused block leaves the target uninitialised.
template <kind K, typename Fill>
int32_t rebuild(record<K>* t, int32_t width, int32_t height, Fill fill) {
  uint8_t* block = new_block<K>(width, height);
  if (block == nullptr) {
    release(t);
    return 0;
  }
  fill(block);
  replace_block(t, block, width, height);
  return 1;
}

template <kind K>
int32_t area_copy(record<K>* t, const record<K>* s, const bmp_rectangle* rectangle) {
  if (t == nullptr || s == nullptr || s->initialized == 0 || rectangle == nullptr) return 0;
  bmp_rectangle c{};
  if (!clip_rectangle(rectangle, s->width, s->height, &c)) return 0;
  const int32_t width = c.right - c.left;
  const int32_t height = c.bottom - c.top;
  return rebuild(t, width, height, [&](uint8_t* block) {
    if constexpr (K == kind::m) {
      callmem_set(block, 0, block_size<K>(width, height));
      uint32_t out = 0;
      for (int32_t y = c.top; y < c.bottom; ++y) {
        mask_row(block, out, s->plane[0], s->byte_count, static_cast<uint32_t>(y * s->width + c.left),
                 static_cast<uint32_t>(width), [](uint8_t, uint8_t bits) { return bits; });
        out += static_cast<uint32_t>(width);
      }
    } else {
      const auto n = static_cast<uint32_t>(width * height);
      for (int k = 0; k < plane_count(K); ++k) {
        for (int32_t y = 0; y < height; ++y) {
          callmem_copy(block + k * n + y * width, s->plane[k] + (c.top + y) * s->width + c.left,
                       static_cast<uint32_t>(width));
        }
      }
    }
  });
}

// ---- Quarter turns ------------------------------------------------------------------------------

// Turns the W x H plane into the H x W plane.
void turn_plane(uint8_t* out, const uint8_t* in, int32_t width, int32_t height, bool clockwise) {
  for (int32_t y = 0; y < height; ++y) {
    for (int32_t x = 0; x < width; ++x) {
      const int32_t tx = clockwise ? height - 1 - y : y;
      const int32_t ty = clockwise ? x : width - 1 - x;
      out[ty * height + tx] = in[y * width + x];
    }
  }
}

// ---- Fills --------------------------------------------------------------------------------------

void fill_span(rgb_record* t, uint32_t index, uint32_t count, const bmp_color& c) {
  callmem_set(t->plane[0] + index, c.r, count);
  callmem_set(t->plane[1] + index, c.g, count);
  callmem_set(t->plane[2] + index, c.b, count);
}

int64_t floor_divide(int64_t n, int64_t d) {
  const int64_t q = n / d;
  return (n % d != 0 && n < 0) ? q - 1 : q;
}

}  // namespace

// ---- Masks --------------------------------------------------------------------------------------

int32_t bmp_m_insert_m_or(bmp_handle target, bmp_handle source, const bmp_position* position,
                          bmp_anchor anchor) {
  return insert_mask(target, source, position, anchor, [](uint8_t d, uint8_t s) { return static_cast<uint8_t>(d | s); });
}

int32_t bmp_m_insert_m_and(bmp_handle target, bmp_handle source, const bmp_position* position,
                           bmp_anchor anchor) {
  return insert_mask(target, source, position, anchor, [](uint8_t d, uint8_t s) { return static_cast<uint8_t>(d & s); });
}

int32_t bmp_m_insert_m_diff(bmp_handle target, bmp_handle source, const bmp_position* position,
                            bmp_anchor anchor) {
  return insert_mask(target, source, position, anchor, [](uint8_t d, uint8_t s) { return static_cast<uint8_t>(d & ~s); });
}

// ---- Alpha bitmaps ------------------------------------------------------------------------------

int32_t bmp_a_insert_a_copy(bmp_handle target, bmp_handle source, const bmp_position* position,
                            bmp_anchor anchor) {
  return insert_alpha(target, source, position, anchor, [](uint8_t, uint8_t s) { return s; });
}

int32_t bmp_a_insert_a_diff(bmp_handle target, bmp_handle source, const bmp_position* position,
                            bmp_anchor anchor) {
  return insert_alpha(target, source, position, anchor, [](uint8_t d, uint8_t s) {
    return static_cast<uint8_t>(round255((255 - s) * d));
  });
}

int32_t bmp_a_insert_a_or(bmp_handle target, bmp_handle source, const bmp_position* position,
                          bmp_anchor anchor) {
  return insert_alpha(target, source, position, anchor, [](uint8_t d, uint8_t s) {
    return static_cast<uint8_t>(s + d - round255(s * d));
  });
}

int32_t bmp_a_insert_a_and(bmp_handle target, bmp_handle source, const bmp_position* position,
                           bmp_anchor anchor) {
  a_record* t = find_a(target);
  const a_record* s = find_a(source);
  const verdict v = check_late(t, s, false, position, anchor);
  if (v != verdict::go_on) return result_of(v);
  overlap o{};
  if (!place(t->width, t->height, s->width, s->height, *position, anchor, &o)) {
    callmem_set(t->plane[0], 0, t->pixel_count);
    return 1;
  }
  source_pixels<kind::a> pixels(s, s == t);
  if (!pixels.ready()) return 0;
  // Every target pixel outside the overlap becomes 0: the rows above and below it whole, and the
  // parts of its rows left and right of it.
  uint8_t* d = t->plane[0];
  const int64_t top = o.y0 + o.first_row;
  const int64_t bottom = o.y0 + o.end_row;
  const int64_t left = o.x0 + o.first_column;
  const int64_t right = o.x0 + o.end_column;
  callmem_set(d, 0, static_cast<uint32_t>(top * t->width));
  callmem_set(d + bottom * t->width, 0, static_cast<uint32_t>((t->height - bottom) * t->width));
  for (int64_t y = top; y < bottom; ++y) {
    callmem_set(d + y * t->width, 0, static_cast<uint32_t>(left));
    callmem_set(d + y * t->width + right, 0, static_cast<uint32_t>(t->width - right));
  }
  walk_rows(o, s->width, t->width, [&](uint32_t si, uint32_t ti, int32_t n) {
    for (int32_t i = 0; i < n; ++i) {
      d[ti + i] = static_cast<uint8_t>(round255(pixels.plane[0][si + i] * d[ti + i]));
    }
  });
  return 1;
}

int32_t bmp_a_insert_a_sup(bmp_handle target, bmp_handle source, const bmp_position* position,
                           bmp_anchor anchor) {
  return insert_alpha(target, source, position, anchor,
                      [](uint8_t d, uint8_t s) { return std::max(d, s); });
}

int32_t bmp_a_insert_alpha(bmp_handle target, const bmp_size* size, int32_t value,
                           const bmp_position* position, bmp_anchor anchor) {
  a_record* t = find_a(target);
  if (!check_early_size(t, size, false, position, anchor)) return 0;
  overlap o{};
  if (!place(t->width, t->height, size->width, size->height, *position, anchor, &o)) return 1;
  const auto byte = static_cast<uint8_t>(value);
  walk_rows(o, size->width, t->width, [&](uint32_t, uint32_t ti, int32_t n) {
    callmem_set(t->plane[0] + ti, byte, static_cast<uint32_t>(n));
  });
  return 1;
}

// ---- RGBA targets -------------------------------------------------------------------------------

int32_t bmp_rgba_insert_rgba(bmp_handle target, bmp_handle source, const bmp_position* position,
                             bmp_anchor anchor, int32_t replace) {
  rgba_record* t = find_rgba(target);
  const rgba_record* s = find_rgba(source);
  const verdict v = check_early_source(t, s, position, anchor, false);
  if (v != verdict::go_on) return result_of(v);
  uint8_t* const* d = t->plane;
  if (replace != 0) {
    return place_source(t, s, *position, anchor,
                        [&](const source_pixels<kind::rgba>& p, uint32_t si, uint32_t ti, int32_t n) {
                          for (int k = 0; k < 4; ++k) {
                            callmem_move(d[k] + ti, p.plane[k] + si, static_cast<uint32_t>(n));
                          }
                        });
  }
  return place_source(t, s, *position, anchor,
                      [&](const source_pixels<kind::rgba>& p, uint32_t si, uint32_t ti, int32_t n) {
                        uint8_t* const target_planes[4] = {d[0] + ti, d[1] + ti, d[2] + ti,
                                                           d[3] + ti};
                        const uint8_t* const source_planes[4] = {p.plane[0] + si, p.plane[1] + si,
                                                                 p.plane[2] + si, p.plane[3] + si};
                        over_span(target_planes, source_planes, n);
                      });
}

int32_t bmp_rgba_insert_a(bmp_handle target, bmp_handle source, const bmp_position* position,
                          bmp_anchor anchor) {
  rgba_record* t = find_rgba(target);
  const a_record* s = find_a(source);
  const verdict v = check_late(t, s, false, position, anchor);
  if (v != verdict::go_on) return result_of(v);
  uint8_t* const* d = t->plane;
  return place_source(t, s, *position, anchor,
                      [&](const source_pixels<kind::a>& p, uint32_t si, uint32_t ti, int32_t n) {
                        for (int32_t i = 0; i < n; ++i) {
                          const uint8_t alpha = p.plane[0][si + i];
                          d[3][ti + i] = alpha;
                          if (alpha == 0) {
                            d[0][ti + i] = 0;
                            d[1][ti + i] = 0;
                            d[2][ti + i] = 0;
                          }
                        }
                      });
}

int32_t bmp_rgba_insert_a_and_color(bmp_handle target, bmp_handle source, const bmp_color* color,
                                    const bmp_position* position, bmp_anchor anchor) {
  rgba_record* t = find_rgba(target);
  const a_record* s = find_a(source);
  const verdict v = check_late(t, s, color == nullptr, position, anchor);
  if (v != verdict::go_on) return result_of(v);
  uint8_t* const* d = t->plane;
  const uint8_t c[3] = {color->r, color->g, color->b};
  return place_source(t, s, *position, anchor,
                      [&](const source_pixels<kind::a>& p, uint32_t si, uint32_t ti, int32_t n) {
                        uint8_t* const target_planes[4] = {d[0] + ti, d[1] + ti, d[2] + ti,
                                                           d[3] + ti};
                        over_color_span(target_planes, c, p.plane[0] + si, n);
                      });
}

int32_t bmp_rgba_insert_a_and_color_compose(bmp_handle target, bmp_handle source,
                                            const bmp_color* color, const bmp_position* position,
                                            bmp_anchor anchor) {
  rgba_record* t = find_rgba(target);
  const a_record* s = find_a(source);
  const verdict v = check_late(t, s, color == nullptr, position, anchor);
  if (v != verdict::go_on) return result_of(v);
  uint8_t* const* d = t->plane;
  const uint8_t c[3] = {color->r, color->g, color->b};
  return place_source(t, s, *position, anchor,
                      [&](const source_pixels<kind::a>& p, uint32_t si, uint32_t ti, int32_t n) {
                        for (uint32_t i = ti; i < ti + static_cast<uint32_t>(n); ++i) {
                          compose_pixel(d, i, c, p.plane[0][si + (i - ti)]);
                        }
                      });
}

int32_t bmp_rgba_insert_alpha_and_color_compose(bmp_handle target, const bmp_size* size,
                                                uint32_t alpha, const bmp_color* color,
                                                const bmp_position* position, bmp_anchor anchor) {
  rgba_record* t = find_rgba(target);
  if (!check_early_size(t, size, color == nullptr, position, anchor)) return 0;
  overlap o{};
  if (!place(t->width, t->height, size->width, size->height, *position, anchor, &o)) return 1;
  const uint8_t c[3] = {color->r, color->g, color->b};
  const auto u = static_cast<uint8_t>(alpha);
  uint8_t* const* d = t->plane;
  walk_rows(o, size->width, t->width, [&](uint32_t, uint32_t ti, int32_t n) {
    for (uint32_t i = ti; i < ti + static_cast<uint32_t>(n); ++i) {
      compose_pixel(d, i, c, u);
    }
  });
  return 1;
}

// ---- RGB targets --------------------------------------------------------------------------------

namespace {

// Blends the source's colour with its alpha into the colour planes of an RGB or RGBA target; an
// RGBA target's colour then becomes 0 where its alpha is 0.
template <kind T>
int32_t blend_picture_into(record<T>* t, bmp_handle source, const bmp_position* position, bmp_anchor anchor) {
  const rgba_record* s = find_rgba(source);
  const verdict v = check_early_source(t, s, position, anchor, false);
  if (v != verdict::go_on) return result_of(v);
  uint8_t* const* d = t->plane;
  return place_source(t, s, *position, anchor,
                      [&](const source_pixels<kind::rgba>& p, uint32_t si, uint32_t ti, int32_t n) {
                        uint8_t* const target_rows[3] = {d[0] + ti, d[1] + ti, d[2] + ti};
                        const uint8_t* const source_rows[3] = {p.plane[0] + si, p.plane[1] + si, p.plane[2] + si};
                        blend_rows(target_rows, source_rows, nullptr, p.plane[3] + si, n);
                        if constexpr (T == kind::rgba) blacken_transparent_row(d, ti, n);
                      });
}

// The same for one colour, blended straight from the alpha bitmap's alpha: as blending an RGBA
// bitmap of the colour whose alpha plane is the alpha bitmap's.
template <kind T>
int32_t blend_color_into(record<T>* t, bmp_handle source, const bmp_color* color, const bmp_position* position,
                         bmp_anchor anchor) {
  const a_record* s = find_a(source);
  if (color == nullptr) return 0;
  const verdict v = check_early_source(t, s, position, anchor, true);
  if (v != verdict::go_on) return result_of(v);
  uint8_t* const* d = t->plane;
  const uint8_t c[3] = {color->r, color->g, color->b};
  return place_source(t, s, *position, anchor,
                      [&](const source_pixels<kind::a>& p, uint32_t si, uint32_t ti, int32_t n) {
                        uint8_t* const target_rows[3] = {d[0] + ti, d[1] + ti, d[2] + ti};
                        blend_rows(target_rows, nullptr, c, p.plane[0] + si, n);
                        if constexpr (T == kind::rgba) blacken_transparent_row(d, ti, n);
                      });
}

}  // namespace

int32_t bmp_rgb_insert_rgba(bmp_handle target, bmp_handle source, const bmp_position* position,
                            bmp_anchor anchor) {
  return blend_picture_into(find_rgb(target), source, position, anchor);
}

int32_t bmp_rgb_insert_a_and_color(bmp_handle target, bmp_handle source, const bmp_color* color,
                                   const bmp_position* position, bmp_anchor anchor) {
  return blend_color_into(find_rgb(target), source, color, position, anchor);
}

int32_t bmp_rgba_blend_rgba(bmp_handle target, bmp_handle source, const bmp_position* position,
                            bmp_anchor anchor) {
  return blend_picture_into(find_rgba(target), source, position, anchor);
}

int32_t bmp_rgba_blend_a_and_color(bmp_handle target, bmp_handle source, const bmp_color* color,
                                   const bmp_position* position, bmp_anchor anchor) {
  return blend_color_into(find_rgba(target), source, color, position, anchor);
}

int32_t bmp_rgb_insert_color(bmp_handle target, const bmp_size* size, const bmp_color* color,
                             const bmp_position* position, bmp_anchor anchor) {
  rgb_record* t = find_rgb(target);
  if (!check_early_size(t, size, color == nullptr, position, anchor)) return 0;
  overlap o{};
  if (!place(t->width, t->height, size->width, size->height, *position, anchor, &o)) return 1;
  const bmp_color c = *color;
  walk_rows(o, size->width, t->width, [&](uint32_t, uint32_t ti, int32_t n) {
    fill_span(t, ti, static_cast<uint32_t>(n), c);
  });
  return 1;
}

// ---- Rectangle copies and inversion -------------------------------------------------------------

int32_t bmp_m_area_copy(bmp_handle target, bmp_handle source, const bmp_rectangle* rectangle) {
  return area_copy(find_m(target), find_m(source), rectangle);
}

int32_t bmp_a_area_copy(bmp_handle target, bmp_handle source, const bmp_rectangle* rectangle) {
  return area_copy(find_a(target), find_a(source), rectangle);
}

int32_t bmp_rgba_area_copy(bmp_handle target, bmp_handle source, const bmp_rectangle* rectangle) {
  return area_copy(find_rgba(target), find_rgba(source), rectangle);
}

int32_t bmp_m_invert_m(bmp_handle target, bmp_handle source) {
  m_record* t = find_m(target);
  const m_record* s = find_m(source);
  if (t == nullptr || s == nullptr || s->initialized == 0) return 0;
  return rebuild(t, s->width, s->height, [&](uint8_t* block) {
    for (uint32_t i = 0; i < s->byte_count; ++i) block[i] = static_cast<uint8_t>(~s->plane[0][i]);
  });
}

// ---- Opacity ------------------------------------------------------------------------------------

int32_t bmp_a_adjust_opacity(bmp_handle a, int32_t percent) {
  a_record* r = find_a(a);
  if (r == nullptr || r->initialized == 0) return 0;
  if (percent >= 100) return 1;
  if (percent <= 0) {
    callmem_set(r->plane[0], 0, r->pixel_count);
    return 1;
  }
  for (uint32_t i = 0; i < r->pixel_count; ++i) {
    r->plane[0][i] = static_cast<uint8_t>(r->plane[0][i] * percent / 100);
  }
  return 1;
}

int32_t bmp_a_reverse_opacity(bmp_handle a) {
  a_record* r = find_a(a);
  if (r == nullptr || r->initialized == 0) return 0;
  for (uint32_t i = 0; i < r->pixel_count; ++i) r->plane[0][i] = static_cast<uint8_t>(255 - r->plane[0][i]);
  return 1;
}

int32_t bmp_opacity_to_alpha(uint32_t percent, uint8_t* out) {
  if (percent > 100 || out == nullptr) return 0;
  *out = static_cast<uint8_t>(percent * 255 / 100);
  return 1;
}

// ---- Quarter turns ------------------------------------------------------------------------------

int32_t bmp_a_quarter_turn(bmp_handle target, bmp_handle source, int32_t clockwise) {
  a_record* t = find_a(target);
  const a_record* s = find_a(source);
  if (t == nullptr || s == nullptr || t->initialized == 0 || s->initialized == 0) return 0;
  if (t->width != s->height || t->height != s->width) return 0;
  source_pixels<kind::a> pixels(s, s == t);
  if (!pixels.ready()) return 0;
  turn_plane(t->plane[0], pixels.plane[0], s->width, s->height, clockwise != 0);
  return 1;
}

int32_t bmp_rgba_quarter_turn(bmp_handle target, bmp_handle source, int32_t clockwise) {
  rgba_record* t = find_rgba(target);
  const rgba_record* s = find_rgba(source);
  if (t == nullptr || s == nullptr || s->initialized == 0) return 0;
  return rebuild(t, s->height, s->width, [&](uint8_t* block) {
    for (int k = 0; k < 4; ++k) {
      turn_plane(block + k * s->pixel_count, s->plane[k], s->width, s->height, clockwise != 0);
    }
  });
}

// ---- Background ---------------------------------------------------------------------------------

int32_t bmp_rgb_fill_pattern(bmp_handle rgb, const bmp_rgb_pattern* pattern) {
  rgb_record* t = find_rgb(rgb);
  if (t == nullptr || t->initialized == 0 || pattern == nullptr) return 0;
  const bmp_rgb_pattern& p = *pattern;
  if (p.kind == 1) {
    if (p.color2.r != 0 || p.color2.g != 0 || p.color2.b != 0 || p.cell_width != 0 ||
        p.cell_height != 0 || p.offset_x != 0 || p.offset_y != 0) {
      return 0;
    }
    fill_span(t, 0, t->pixel_count, p.color1);
    return 1;
  }
  if (p.kind != 2 || p.cell_width <= 0 || p.cell_height <= 0) return 0;
  fill_span(t, 0, t->pixel_count, p.color1);
  // Each row alternates from cell to cell; its first cell is the one that holds column 0. Cells are
  // painted clipped to the bitmap, so cells of any size give the checkerboard.
  for (int32_t y = 0; y < t->height; ++y) {
    const int64_t row_cell = floor_divide(int64_t{y} - p.offset_y, p.cell_height);
    int64_t cell = floor_divide(-int64_t{p.offset_x}, p.cell_width);
    int64_t x = 0;
    while (x < t->width) {
      const int64_t cell_end = std::min<int64_t>(p.offset_x + (cell + 1) * p.cell_width, t->width);
      if (((row_cell + cell) & 1) != 0) {
        fill_span(t, static_cast<uint32_t>(y * t->width + x), static_cast<uint32_t>(cell_end - x),
                  p.color2);
      }
      x = cell_end;
      ++cell;
    }
  }
  return 1;
}
