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

// The planes of one span: target t, samples p and q, weights wp and wq per pixel. With index
// arrays the samples of pixel i are p[k][pi[i]] and q[k][qi[i]] (a row resized in width), without
// them p[k][i] and q[k][i] (two rows mixed into one).
struct span {
  uint8_t* __restrict t[4];
  const uint8_t* p[4];
  const uint8_t* q[4];
  const uint32_t* pi;
  const uint32_t* qi;
  const uint32_t* __restrict wp;
  const uint32_t* __restrict wq;
};

// Pixel i: E = A_p wp + A_q wq, alpha = E >> 16; alpha 0 gives (0, 0, 0, 0), alpha 255 each colour
// (C_p wp + C_q wq) >> 16, and any other alpha (A_p C_p wp + A_q C_q wq) / E truncated.
void mix_pixel(const span& s, uint32_t i) {
  const uint32_t ip = s.pi != nullptr ? s.pi[i] : i;
  const uint32_t iq = s.qi != nullptr ? s.qi[i] : i;
  const uint32_t a1 = s.p[3][ip] * s.wp[i];
  const uint32_t a2 = s.q[3][iq] * s.wq[i];
  const uint32_t e = a1 + a2;
  const uint32_t alpha = e >> 16;
  s.t[3][i] = static_cast<uint8_t>(alpha);
  if (alpha == 255) {
    for (int k = 0; k < 3; ++k) s.t[k][i] = static_cast<uint8_t>((s.p[k][ip] * s.wp[i] + s.q[k][iq] * s.wq[i]) >> 16);
  } else if (alpha == 0) {
    s.t[0][i] = s.t[1][i] = s.t[2][i] = 0;
  } else {
    for (int k = 0; k < 3; ++k) s.t[k][i] = static_cast<uint8_t>((a1 * s.p[k][ip] + a2 * s.q[k][iq]) / e);
  }
}

// One plane of a span by the alpha-255 rule: (C_p wp + C_q wq) >> 16, vectorised. Each kernel is
// compiled twice, for AVX2 and for any x86-64, and chosen at run time (no ifunc resolver, which runs
// before the sanitizers' run-times are ready).
#define KPRT_OPAQUE_PLANE(name, attributes)                                                         \
  attributes void name(uint8_t* __restrict t, const uint8_t* __restrict p,                         \
                       const uint8_t* __restrict q, const uint32_t* __restrict wp,                 \
                       const uint32_t* __restrict wq, uint32_t n) {                                \
    for (uint32_t i = 0; i < n; ++i) t[i] = static_cast<uint8_t>((p[i] * wp[i] + q[i] * wq[i]) >> 16); \
  }
KPRT_OPAQUE_PLANE(opaque_plane_avx2, __attribute__((target("avx2"))))
KPRT_OPAQUE_PLANE(opaque_plane_portable, )
#undef KPRT_OPAQUE_PLANE

// The same with the samples picked from one row by index.
#define KPRT_OPAQUE_PLANE_INDEXED(name, attributes)                                               \
  attributes void name(uint8_t* __restrict t, const uint8_t* __restrict row,                      \
                       const uint32_t* __restrict pi, const uint32_t* __restrict qi,              \
                       const uint32_t* __restrict wp, const uint32_t* __restrict wq, uint32_t n) { \
    for (uint32_t i = 0; i < n; ++i) {                                                            \
      t[i] = static_cast<uint8_t>((row[pi[i]] * wp[i] + row[qi[i]] * wq[i]) >> 16);               \
    }                                                                                             \
  }
KPRT_OPAQUE_PLANE_INDEXED(opaque_plane_indexed_avx2, __attribute__((target("avx2"))))
KPRT_OPAQUE_PLANE_INDEXED(opaque_plane_indexed_portable, )
#undef KPRT_OPAQUE_PLANE_INDEXED

bool has_avx2() {
  static const bool present = __builtin_cpu_supports("avx2") != 0;
  return present;
}

void opaque_plane(uint8_t* t, const uint8_t* p, const uint8_t* q, const uint32_t* wp,
                  const uint32_t* wq, uint32_t n) {
  if (has_avx2()) {
    opaque_plane_avx2(t, p, q, wp, wq, n);
  } else {
    opaque_plane_portable(t, p, q, wp, wq, n);
  }
}

void opaque_plane_indexed(uint8_t* t, const uint8_t* row, const uint32_t* pi, const uint32_t* qi,
                          const uint32_t* wp, const uint32_t* wq, uint32_t n) {
  if (has_avx2()) {
    opaque_plane_indexed_avx2(t, row, pi, qi, wp, wq, n);
  } else {
    opaque_plane_indexed_portable(t, row, pi, qi, wp, wq, n);
  }
}

// A whole span: every plane by the alpha-255 rule first (the alpha too: (A_p wp + A_q wq) >> 16 is
// the alpha of every rule), then the pixels whose alpha is not 255 again by their own rule, found
// eight at a time.
void mix_span(const span& s, uint32_t n) {
  for (int k = 0; k < 4; ++k) {
    if (s.pi != nullptr) {
      opaque_plane_indexed(s.t[k], s.p[k], s.pi, s.qi, s.wp, s.wq, n);
    } else {
      opaque_plane(s.t[k], s.p[k], s.q[k], s.wp, s.wq, n);
    }
  }
  const uint8_t* alpha = s.t[3];
  uint32_t i = 0;
  for (; i + 8 <= n; i += 8) {
    uint64_t word;
    __builtin_memcpy(&word, alpha + i, sizeof(word));
    if (word == ~uint64_t{0}) continue;
    for (uint32_t j = i; j < i + 8; ++j) {
      if (alpha[j] != 255) mix_pixel(s, j);
    }
  }
  for (; i < n; ++i) {
    if (alpha[i] != 255) mix_pixel(s, i);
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
  // Onto itself the result is built in a private bitmap and copied at the end; otherwise straight
  // into the target, once the work space is there (a failure before that leaves the target as it
  // was, a failure to give it pixels leaves it without any, as a failed copy would).
  const bool onto_itself = target == source;
  const bmp_handle result = onto_itself ? bmp_rgba_object_create() : target;
  if (result == 0) return 0;
  const uint32_t w = static_cast<uint32_t>(result_size.width);
  const uint32_t h = static_cast<uint32_t>(result_size.height);
  const uint32_t sw = static_cast<uint32_t>(old_size.width);
  // Work space: the weights of a span; for the width also the sample indexes of the columns.
  const uint32_t bytes = (across ? 4 : 2) * w * static_cast<uint32_t>(sizeof(uint32_t));
  auto* work = static_cast<uint8_t*>(callmem_allocate_func(bytes, 1, bilinear_tag, 0));
  uint8_t* t[4] = {};
  int32_t done = 0;
  if (work != nullptr && bmp_rgba_init(result, &result_size, 0, nullptr, 0) != 0 &&
      bmp_rgba_get_data(result, nullptr, nullptr, &t[0], &t[1], &t[2], &t[3]) != 0) {
    auto* wp = reinterpret_cast<uint32_t*>(work);
    uint32_t* wq = wp + w;
    if (across) {
      uint32_t* p_index = wq + w;
      uint32_t* q_index = p_index + w;
      for (uint32_t x = 0; x < w; ++x) {
        const sample c = sample_of(x, n, m);
        wp[x] = c.wp;
        wq[x] = c.wq;
        p_index[x] = c.p;
        q_index[x] = c.q;
      }
      for (uint32_t y = 0; y < h; ++y) {
        const uint8_t* const row[4] = {s[0] + y * sw, s[1] + y * sw, s[2] + y * sw, s[3] + y * sw};
        const span line{{t[0] + y * w, t[1] + y * w, t[2] + y * w, t[3] + y * w},
                        {row[0], row[1], row[2], row[3]}, {row[0], row[1], row[2], row[3]},
                        p_index, q_index, wp, wq};
        mix_span(line, w);
      }
    } else {
      for (uint32_t y = 0; y < h; ++y) {
        const sample c = sample_of(y, n, m);
        for (uint32_t x = 0; x < w; ++x) {
          wp[x] = c.wp;
          wq[x] = c.wq;
        }
        const span line{{t[0] + y * w, t[1] + y * w, t[2] + y * w, t[3] + y * w},
                        {s[0] + c.p * sw, s[1] + c.p * sw, s[2] + c.p * sw, s[3] + c.p * sw},
                        {s[0] + c.q * sw, s[1] + c.q * sw, s[2] + c.q * sw, s[3] + c.q * sw},
                        nullptr, nullptr, wp, wq};
        mix_span(line, w);
      }
    }
    done = onto_itself ? bmp_rgba_full_copy(target, result) : 1;
  }
  if (work != nullptr) callmem_deallocate_func(work, bilinear_tag, nullptr);
  if (onto_itself) bmp_rgba_object_destroy(result);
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
