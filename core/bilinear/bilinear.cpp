// Bilinear scaling: every target pixel of a line takes the two source pixels nearest to the source
// position of its centre, in 16.16 fixed point, with the results of unsigned 32-bit arithmetic. The
// columns' samples and weights are worked out once per call; with AVX2 (chosen at run time) sixteen
// pixels are mixed at once, by 16-bit high products, and where their samples' alphas differ by
// quotients estimated in single precision and made exact by their remainders.
#include "bilinear/bilinear.h"
#include "bilinear/bilinear-paths.h"

#include <immintrin.h>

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

// One target line and where its samples are. Across (a row resized in width) pixel i mixes
// source[k][pi[i]] and source[k][pi[i] + 1] with the weight wq[i] on the second; along (two rows
// mixed into one) pixel i mixes p[k][i] and q[k][i] with the one weight row_wq on the second. The
// first sample always weighs 65536 - wq.
struct line_job {
  uint8_t* t[4];
  const uint8_t* p[4];
  const uint8_t* q[4];
  const int32_t* pi;
  const uint32_t* wq;
  const struct block16* blocks;
  uint32_t row_wq;
  uint32_t n;
};

// Sixteen target columns of a row resized in width, eight per 128-bit half: the first sample of
// column j of half h lies at base[h] + pick[16 h + 2 j] in the row (pick[16 h + 2 j + 1] = -1 puts
// a zero byte above it, so that the picked bytes are 16-bit values), the second sample one byte
// further, and wq[8 h + j] is the second sample's weight. The first samples of eight neighbouring
// columns are at most 14 source pixels apart, since the factor is at least one half (seven steps of
// at most two pixels, the last sample no further left of its centre than the first), so both samples
// of all eight lie in the 16 bytes from base[h] on.
struct block16 {
  int32_t base[2];
  int8_t pick[32];
  uint16_t wq[16];
};

// Pixel i from its samples: E = A_p wp + A_q wq, alpha = E >> 16; alpha 0 gives (0, 0, 0, 0),
// alpha 255 each colour (C_p wp + C_q wq) >> 16, and any other alpha (A_p C_p wp + A_q C_q wq) / E
// truncated.
inline void mix_pixel(uint8_t* const t[4], uint32_t i, const uint8_t cp[4], const uint8_t cq[4],
                      uint32_t wq) {
  const uint32_t wp = 65536 - wq;
  const uint32_t a1 = cp[3] * wp;
  const uint32_t a2 = cq[3] * wq;
  const uint32_t e = a1 + a2;
  const uint32_t alpha = e >> 16;
  t[3][i] = static_cast<uint8_t>(alpha);
  if (alpha == 255) {
    for (int k = 0; k < 3; ++k) t[k][i] = static_cast<uint8_t>((cp[k] * wp + cq[k] * wq) >> 16);
  } else if (alpha == 0) {
    t[0][i] = t[1][i] = t[2][i] = 0;
  } else {
    for (int k = 0; k < 3; ++k) t[k][i] = static_cast<uint8_t>((a1 * cp[k] + a2 * cq[k]) / e);
  }
}

template <bool Across>
void mix_line_scalar(const line_job& j, uint32_t from) {
  for (uint32_t i = from; i < j.n; ++i) {
    uint8_t cp[4];
    uint8_t cq[4];
    for (int k = 0; k < 4; ++k) {
      if constexpr (Across) {
        cp[k] = j.p[k][j.pi[i]];
        cq[k] = j.p[k][j.pi[i] + 1];
      } else {
        cp[k] = j.p[k][i];
        cq[k] = j.q[k][i];
      }
    }
    mix_pixel(j.t, i, cp, cq, Across ? j.wq[i] : j.row_wq);
  }
}

// Sixteen 16-bit values of 0..255 (the first eight in the lower half) stored as sixteen bytes.
__attribute__((target("avx2"))) inline void store16(uint8_t* to, __m256i v) {
  const __m256i bytes = _mm256_permute4x64_epi64(_mm256_packus_epi16(v, v), 0x08);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(to), _mm256_castsi256_si128(bytes));
}

// Half h of sixteen 16-bit values as eight 32-bit ones, in the order that _mm256_packus_epi32 of the
// two halves undoes: lanes 0-3 and 8-11 for the first half, 4-7 and 12-15 for the second.
template <int Half>
__attribute__((target("avx2"))) inline __m256i widen(__m256i v) {
  return Half == 0 ? _mm256_unpacklo_epi16(v, _mm256_setzero_si256())
                   : _mm256_unpackhi_epi16(v, _mm256_setzero_si256());
}

// The alpha-weighted colours (A_p C_p wp + A_q C_q wq) / E of eight pixels, half h of sixteen, are
// C_p + floor(D a2 / E) with D = C_q - C_p, a2 = A_q wq and E = A_p wp + a2 (A_p C_p wp + A_q C_q wq
// = C_p E + D a2). The share a2 / E from the processor's approximate reciprocal (relative error below
// 1.5 x 2^-12) puts D a2 / E within 0.1 of itself, so rounding to the nearest whole number gives the
// quotient or one more; the remainder D a2 - q E, exact in wrapping 32-bit arithmetic since it lies
// between -E and E, is negative exactly when it is one more. Clear pixels (E < 65536, also E = 0)
// come out as anything and are dropped afterwards.
struct shares8 {
  __m256i a2;
  __m256i e;
  __m256 share;
};

template <int Half>
__attribute__((target("avx2"))) inline shares8 shares_of(__m256i ap, __m256i aq, __m256i wq) {
  const __m256i wq32 = widen<Half>(wq);
  const __m256i a2 = _mm256_mullo_epi32(widen<Half>(aq), wq32);
  const __m256i wp32 = _mm256_sub_epi32(_mm256_set1_epi32(65536), wq32);
  const __m256i e = _mm256_add_epi32(_mm256_mullo_epi32(widen<Half>(ap), wp32), a2);
  return {a2, e, _mm256_mul_ps(_mm256_cvtepi32_ps(a2), _mm256_rcp_ps(_mm256_cvtepi32_ps(e)))};
}

template <int Half>
__attribute__((target("avx2"))) inline __m256i weighted8(__m256i cp, __m256i cq, const shares8& s) {
  const __m256i p = widen<Half>(cp);
  const __m256i d = _mm256_sub_epi32(widen<Half>(cq), p);
  const __m256 estimate = _mm256_mul_ps(_mm256_cvtepi32_ps(d), s.share);
  const __m256i q =
      _mm256_cvttps_epi32(_mm256_round_ps(estimate, _MM_FROUND_TO_NEAREST_INT | _MM_FROUND_NO_EXC));
  const __m256i remainder = _mm256_sub_epi32(_mm256_mullo_epi32(d, s.a2), _mm256_mullo_epi32(q, s.e));
  return _mm256_add_epi32(_mm256_add_epi32(p, q), _mm256_srai_epi32(remainder, 31));
}

// Sixteen pixels from their samples as 16-bit values (0..255) and the second samples' weights
// (0..65535). C_p wp + C_q wq = (C_p << 16) + (C_q - C_p) wq, so the alpha and the colours of the
// alpha-255 rule are C_p + floor((C_q - C_p) wq / 65536), which the signed high product gives once
// wq is read as wq - 65536 when it is 32768 or more (adding C_q - C_p back). The alpha-weighted
// colours are those same plain mixes wherever both samples have one alpha A (E = 65536 A) or the
// second weighs nothing, and at alpha 255 (both samples opaque, or the second weightless): only
// sixteen pixels with one of another kind take the division.
__attribute__((target("avx2"))) inline __m256i plain16(__m256i cp, __m256i cq, __m256i wq) {
  const __m256i d = _mm256_sub_epi16(cq, cp);
  return _mm256_add_epi16(_mm256_add_epi16(cp, _mm256_mulhi_epi16(d, wq)),
                          _mm256_and_si256(_mm256_srai_epi16(wq, 15), d));
}

__attribute__((target("avx2"))) inline void mix16(uint8_t* const t[4], uint32_t i, const __m256i cp[4],
                                                 const __m256i cq[4], __m256i wq) {
  const __m256i zero = _mm256_setzero_si256();
  const __m256i alpha = plain16(cp[3], cq[3], wq);
  store16(t[3] + i, alpha);
  const __m256i is_clear = _mm256_cmpeq_epi16(alpha, zero);
  const __m256i is_plain =
      _mm256_or_si256(_mm256_or_si256(_mm256_cmpeq_epi16(cp[3], cq[3]), _mm256_cmpeq_epi16(wq, zero)),
                      _mm256_or_si256(is_clear, _mm256_cmpeq_epi16(alpha, _mm256_set1_epi16(255))));
  if (_mm256_movemask_epi8(is_plain) == -1) {
    for (int k = 0; k < 3; ++k) store16(t[k] + i, _mm256_andnot_si256(is_clear, plain16(cp[k], cq[k], wq)));
    return;
  }
  const shares8 low = shares_of<0>(cp[3], cq[3], wq);
  const shares8 high = shares_of<1>(cp[3], cq[3], wq);
  for (int k = 0; k < 3; ++k) {
    const __m256i weighted =
        _mm256_packus_epi32(weighted8<0>(cp[k], cq[k], low), weighted8<1>(cp[k], cq[k], high));
    store16(t[k] + i, _mm256_andnot_si256(is_clear, weighted));
  }
}

// The line sixteen pixels at a time with AVX2, the rest pixel by pixel.
template <bool Across>
__attribute__((target("avx2"))) void mix_line_avx2(const line_job& j) {
  uint8_t* const t[4] = {j.t[0], j.t[1], j.t[2], j.t[3]};
  const uint8_t* const p[4] = {j.p[0], j.p[1], j.p[2], j.p[3]};
  const uint8_t* const q[4] = {j.q[0], j.q[1], j.q[2], j.q[3]};
  const __m256i row_wq = _mm256_set1_epi16(static_cast<int16_t>(j.row_wq));
  uint32_t i = 0;
  for (; i + 16 <= j.n; i += 16) {
    __m256i cp[4];
    __m256i cq[4];
    __m256i wq;
    if constexpr (Across) {
      const block16& b = j.blocks[i / 16];
      // The second samples lie one byte after the first: the same window, each pick one further.
      const __m256i pick = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(b.pick));
      const __m256i pick_next = _mm256_add_epi16(pick, _mm256_set1_epi16(1));
      for (int k = 0; k < 4; ++k) {
        const __m256i window = _mm256_loadu2_m128i(reinterpret_cast<const __m128i*>(p[k] + b.base[1]),
                                                   reinterpret_cast<const __m128i*>(p[k] + b.base[0]));
        cp[k] = _mm256_shuffle_epi8(window, pick);
        cq[k] = _mm256_shuffle_epi8(window, pick_next);
      }
      wq = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(b.wq));
    } else {
      for (int k = 0; k < 4; ++k) {
        cp[k] = _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p[k] + i)));
        cq[k] = _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(q[k] + i)));
      }
      wq = row_wq;
    }
    mix16(t, i, cp, cq, wq);
  }
  // The upper halves of the vector registers are cleared before any code without AVX runs again;
  // left set, they slow down the SSE code of every later caller.
  _mm256_zeroupper();
  mix_line_scalar<Across>(j, i);
}

bool has_avx2() {
  static const bool present = __builtin_cpu_supports("avx2") != 0;
  return present;
}

// The line with AVX2 where the processor has it and vector is true, else by the portable rule.
template <bool Across>
void mix_line(const line_job& j, bool vector) {
  if (vector && has_avx2()) {
    mix_line_avx2<Across>(j);
  } else {
    mix_line_scalar<Across>(j, 0);
  }
}

// Work space of a resize in width from n to m = w columns over rows of sw pixels: per target column
// the first sample's index and the second sample's weight, the same by blocks of sixteen columns,
// then the last source rows of each plane with 32 bytes behind them, since a block reads 16 bytes
// from its first sample on.
struct column_tables {
  int32_t* p_index;
  uint32_t* wq;
  block16* blocks;
  uint8_t* last_rows;
};

uint32_t column_tables_bytes(uint32_t w, uint32_t sw) {
  return 2 * w * static_cast<uint32_t>(sizeof(uint32_t)) + (w / 16) * static_cast<uint32_t>(sizeof(block16)) +
         4 * (sw + 32);
}

column_tables make_column_tables(uint8_t* work, uint32_t w, uint32_t n) {
  const uint32_t block_count = w / 16;
  column_tables c{};
  c.p_index = reinterpret_cast<int32_t*>(work);
  c.wq = reinterpret_cast<uint32_t*>(c.p_index + w);
  c.blocks = reinterpret_cast<block16*>(c.wq + w);
  c.last_rows = reinterpret_cast<uint8_t*>(c.blocks + block_count);
  for (uint32_t x = 0; x < w; ++x) {
    // A lone sample (p = q) is the same pixel as p with all the weight and p + 1 with none.
    const sample one = sample_of(x, n, w);
    c.p_index[x] = static_cast<int32_t>(one.p);
    c.wq[x] = one.p == one.q ? 0 : one.wq;
  }
  for (uint32_t b = 0; b < block_count; ++b) {
    for (uint32_t half = 0; half < 2; ++half) {
      const uint32_t first = 16 * b + 8 * half;
      c.blocks[b].base[half] = c.p_index[first];
      for (uint32_t j = 0; j < 8; ++j) {
        c.blocks[b].pick[16 * half + 2 * j] = static_cast<int8_t>(c.p_index[first + j] - c.p_index[first]);
        c.blocks[b].pick[16 * half + 2 * j + 1] = -1;
        c.blocks[b].wq[8 * half + j] = static_cast<uint16_t>(c.wq[first + j]);
      }
    }
  }
  return c;
}

// Row y of the planes s (sh rows of sw pixels) resized in width into the w pixels of the planes t.
void resize_row(const column_tables& c, uint8_t* const t[4], const uint8_t* const s[4], uint32_t y,
                uint32_t w, uint32_t sw, uint32_t sh, bool vector) {
  line_job line{{t[0], t[1], t[2], t[3]}, {}, {}, c.p_index, c.wq, c.blocks, 0, w};
  // A row with fewer than 32 bytes of its plane behind it is read from its padded copy.
  const bool near_end = (sh - 1 - y) * sw < 32;
  const uint32_t padded = sw + 32;
  for (int k = 0; k < 4; ++k) {
    line.p[k] = s[k] + y * sw;
    if (near_end) {
      uint8_t* copy = c.last_rows + k * padded;
      callmem_copy(copy, line.p[k], sw);
      callmem_set(copy + sw, 0, 32);
      line.p[k] = copy;
    }
  }
  mix_line<true>(line, vector);
}

}  // namespace

int32_t bilinear_unit_takeoff() { return unit_flag_takeoff(&unit_up); }
int32_t bilinear_unit_landing() { return unit_flag_landing(&unit_up); }
int32_t bilinear_unit_is_cruising() { return unit_up; }

namespace {

// bilinear_resize_rgba, with the vector paths where vector is true.
int32_t resize(bmp_handle target, bmp_handle source, const bmp_size* new_size, uint32_t direction, bool vector) {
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
  // Onto itself the result is built in a private bitmap and copied at the end; otherwise straight
  // into the target, once the work space is there (a failure before that leaves the target as it
  // was, a failure to give it pixels leaves it without any, as a failed copy would).
  const bool onto_itself = target == source;
  const bmp_handle result = onto_itself ? bmp_rgba_object_create() : target;
  if (result == 0) return 0;
  const uint32_t w = static_cast<uint32_t>(result_size.width);
  const uint32_t h = static_cast<uint32_t>(result_size.height);
  const uint32_t sw = static_cast<uint32_t>(old_size.width);
  const uint32_t sh = static_cast<uint32_t>(old_size.height);
  // Work space, across only (see column_tables).
  const uint32_t bytes = across ? column_tables_bytes(w, sw) : 0;
  auto* work = across ? static_cast<uint8_t*>(callmem_allocate_func(bytes, 1, bilinear_tag, 0)) : nullptr;
  uint8_t* t[4] = {};
  int32_t done = 0;
  if ((!across || work != nullptr) && bmp_rgba_init(result, &result_size, 0, nullptr, 0) != 0 &&
      bmp_rgba_get_data(result, nullptr, nullptr, &t[0], &t[1], &t[2], &t[3]) != 0) {
    if (across) {
      const column_tables c = make_column_tables(work, w, n);
      for (uint32_t y = 0; y < h; ++y) {
        uint8_t* const row[4] = {t[0] + y * w, t[1] + y * w, t[2] + y * w, t[3] + y * w};
        resize_row(c, row, s, y, w, sw, sh, vector);
      }
    } else {
      for (uint32_t y = 0; y < h; ++y) {
        const sample c = sample_of(y, n, m);
        const line_job line{{t[0] + y * w, t[1] + y * w, t[2] + y * w, t[3] + y * w},
                            {s[0] + c.p * sw, s[1] + c.p * sw, s[2] + c.p * sw, s[3] + c.p * sw},
                            {s[0] + c.q * sw, s[1] + c.q * sw, s[2] + c.q * sw, s[3] + c.q * sw},
                            nullptr, nullptr, nullptr, c.wq, w};
        mix_line<false>(line, vector);
      }
    }
    done = onto_itself ? bmp_rgba_full_copy(target, result) : 1;
  }
  if (work != nullptr) callmem_deallocate_func(work, bilinear_tag, nullptr);
  if (onto_itself) bmp_rgba_object_destroy(result);
  return done;
}

}  // namespace

int32_t bilinear_resize_rgba(bmp_handle target, bmp_handle source, const bmp_size* new_size,
                             uint32_t direction) {
  return resize(target, source, new_size, direction, true);
}

int32_t bilinear_resize_rgba_portable(bmp_handle target, bmp_handle source, const bmp_size* new_size,
                                      uint32_t direction) {
  return resize(target, source, new_size, direction, false);
}

int32_t bilinear_resize_rgba_width_then_height(bmp_handle target, bmp_handle source,
                                               const bmp_size* new_size) {
  if (bmp_rgba_object_is(target) == 0 || new_size == nullptr || target == source) return 0;
  bmp_size old_size{};
  uint8_t* s[4] = {};
  if (bmp_rgba_get_data(source, &old_size, nullptr, &s[0], &s[1], &s[2], &s[3]) == 0) return 0;
  const bmp_size between{new_size->width, old_size.height};
  if (!valid_sizes(between, old_size) || !valid_sizes(*new_size, between)) return 0;
  const uint32_t w = static_cast<uint32_t>(new_size->width);
  const uint32_t h = static_cast<uint32_t>(new_size->height);
  const uint32_t sw = static_cast<uint32_t>(old_size.width);
  const uint32_t sh = static_cast<uint32_t>(old_size.height);
  // The column tables, then two rows in between (four planes each), row k in slot k % 2: a target
  // row mixes rows k and k + 1 (or k alone), and k never decreases from one target row to the next.
  const uint32_t table_bytes = column_tables_bytes(w, sw);
  auto* work = static_cast<uint8_t*>(callmem_allocate_func(table_bytes + 8 * w, 1, bilinear_tag, 0));
  if (work == nullptr) return 0;
  uint8_t* t[4] = {};
  int32_t done = 0;
  if (bmp_rgba_init(target, new_size, 0, nullptr, 0) != 0 &&
      bmp_rgba_get_data(target, nullptr, nullptr, &t[0], &t[1], &t[2], &t[3]) != 0) {
    const column_tables c = make_column_tables(work, w, sw);
    uint8_t* const slots = work + table_bytes;
    int64_t held[2] = {-1, -1};
    const auto row_of = [&](uint32_t k) {
      uint8_t* const base = slots + (k % 2) * 4 * w;
      uint8_t* const row[4] = {base, base + w, base + 2 * w, base + 3 * w};
      if (held[k % 2] != k) {
        resize_row(c, row, s, k, w, sw, sh, true);
        held[k % 2] = k;
      }
      return base;
    };
    for (uint32_t y = 0; y < h; ++y) {
      const sample one = sample_of(y, sh, h);
      const uint8_t* const p = row_of(one.p);
      const uint8_t* const q = row_of(one.q);
      const line_job line{{t[0] + y * w, t[1] + y * w, t[2] + y * w, t[3] + y * w},
                          {p, p + w, p + 2 * w, p + 3 * w},
                          {q, q + w, q + 2 * w, q + 3 * w},
                          nullptr, nullptr, nullptr, one.wq, w};
      mix_line<false>(line, true);
    }
    done = 1;
  }
  callmem_deallocate_func(work, bilinear_tag, nullptr);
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
