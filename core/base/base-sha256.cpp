// SHA-256 compression: the portable rounds written out with their schedule indexes fixed at compile
// time, and the rounds on the processor's SHA extensions (SHA256RNDS2, SHA256MSG1, SHA256MSG2),
// compiled for those instructions alone and chosen at run time, so the library still runs on any
// x86-64 processor.
#include "base/base-sha256.h"

#include "base/base-sha2-rounds.h"

namespace {

alignas(16) constexpr uint32_t round_constants[64] = {
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
    0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
    0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
    0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
    0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
    0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
    0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
    0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2};

inline uint32_t rotr(uint32_t x, int n) { return (x >> n) | (x << (32 - n)); }

inline uint32_t load_be32(const uint8_t* p) {
  return uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | uint32_t{p[3]};
}

// ---- Vector types and the instructions of the accelerated path ----

typedef int v4si __attribute__((vector_size(16)));
typedef unsigned int v4su __attribute__((vector_size(16)));
typedef long long v2di __attribute__((vector_size(16)));
typedef short v8hi __attribute__((vector_size(16)));
typedef char v16qi __attribute__((vector_size(16)));

#define KPRT_SHA_TARGET __attribute__((target("sha,sse4.1,ssse3"), always_inline)) inline

KPRT_SHA_TARGET v4si load_vector(const void* p) {
  v4si v;
  __builtin_memcpy(&v, p, sizeof(v));
  return v;
}
KPRT_SHA_TARGET void store_vector(void* p, v4si v) { __builtin_memcpy(p, &v, sizeof(v)); }
KPRT_SHA_TARGET v4si add(v4si a, v4si b) { return (v4si)((v4su)a + (v4su)b); }
// Bytes of a register picked by a mask (PSHUFB).
KPRT_SHA_TARGET v4si shuffle_bytes(v4si a, v4si mask) {
  return (v4si)__builtin_ia32_pshufb128((v16qi)a, (v16qi)mask);
}
// The 32 bytes high:low shifted right by n bytes (a multiple of 4), low half kept (PALIGNR). Written
// as a shuffle because the PALIGNR builtins of GCC and clang count the shift in different units.
#define KPRT_ALIGNR(high, low, n)                                                      \
  ((v4si)__builtin_shufflevector((v4si)(low), (v4si)(high), (n) / 4, (n) / 4 + 1, (n) / 4 + 2, \
                                 (n) / 4 + 3))
#define KPRT_PSHUFD(a, order) ((v4si)__builtin_ia32_pshufd((v4si)(a), (order)))
#define KPRT_BLENDW(a, b, mask) ((v4si)__builtin_ia32_pblendw128((v8hi)(a), (v8hi)(b), (mask)))

// Four rounds on the words of group g (rounds 4g .. 4g+3); for g >= 4 the group's words are first
// computed from the four groups before it, which message[] holds as a ring.
template <int G>
KPRT_SHA_TARGET void four_rounds(v4si& abef, v4si& cdgh, v4si* message, const uint8_t* block,
                                 v4si byte_order) {
  if constexpr (G < 4) {
    message[G] = shuffle_bytes(load_vector(block + 16 * G), byte_order);
  } else {
    v4si w = __builtin_ia32_sha256msg1(message[G % 4], message[(G + 1) % 4]);
    w = add(w, KPRT_ALIGNR(message[(G + 3) % 4], message[(G + 2) % 4], 4));
    message[G % 4] = __builtin_ia32_sha256msg2(w, message[(G + 3) % 4]);
  }
  v4si words = add(message[G % 4], load_vector(round_constants + 4 * G));
  cdgh = __builtin_ia32_sha256rnds2(cdgh, abef, words);
  words = KPRT_PSHUFD(words, 0x0E);
  abef = __builtin_ia32_sha256rnds2(abef, cdgh, words);
}

template <int... G>
KPRT_SHA_TARGET void all_rounds(v4si& abef, v4si& cdgh, const uint8_t* block, v4si byte_order) {
  v4si message[4];
  (four_rounds<G>(abef, cdgh, message, block, byte_order), ...);
}

}  // namespace

int32_t base_bmi2_present() {
  __builtin_cpu_init();
  return __builtin_cpu_supports("bmi") && __builtin_cpu_supports("bmi2") ? 1 : 0;
}

// The SHA extensions are bit 29 of EBX in leaf 7 of cpuid; read directly, because not every
// compiler knows "sha" as a feature of __builtin_cpu_supports.
int32_t base_sha_extensions_present() {
  __builtin_cpu_init();
  if (!__builtin_cpu_supports("sse4.1") || !__builtin_cpu_supports("ssse3")) return 0;
  uint32_t leaves = 0;
  uint32_t ebx = 0;
  uint32_t ecx = 0;
  uint32_t edx = 0;
  __asm__("cpuid" : "=a"(leaves), "=b"(ebx), "=c"(ecx), "=d"(edx) : "a"(0), "c"(0));
  if (leaves < 7) return 0;
  uint32_t eax = 0;
  __asm__("cpuid" : "=a"(eax), "=b"(ebx), "=c"(ecx), "=d"(edx) : "a"(7), "c"(0));
  return (ebx >> 29 & 1) != 0 ? 1 : 0;
}

// The instructions work on the state split as ABEF and CDGH; the state is rearranged on entry and
// back on exit.
__attribute__((target("sha,sse4.1,ssse3"))) void base_sha256_compress_extensions(
    uint32_t state[8], const uint8_t* blocks, size_t count) {
  const v4si byte_order = (v4si)(v2di){0x0405060700010203LL, 0x0c0d0e0f08090a0bLL};
  v4si dcba = load_vector(state);
  v4si hgfe = load_vector(state + 4);
  const v4si cdab = KPRT_PSHUFD(dcba, 0xB1);
  const v4si efgh = KPRT_PSHUFD(hgfe, 0x1B);
  v4si abef = KPRT_ALIGNR(cdab, efgh, 8);
  v4si cdgh = KPRT_BLENDW(efgh, cdab, 0xF0);
  for (size_t n = 0; n < count; ++n, blocks += 64) {
    const v4si abef_before = abef;
    const v4si cdgh_before = cdgh;
    all_rounds<0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15>(abef, cdgh, blocks,
                                                                      byte_order);
    abef = add(abef, abef_before);
    cdgh = add(cdgh, cdgh_before);
  }
  const v4si feba = KPRT_PSHUFD(abef, 0x1B);
  const v4si dchg = KPRT_PSHUFD(cdgh, 0xB1);
  dcba = KPRT_BLENDW(feba, dchg, 0xF0);
  hgfe = KPRT_ALIGNR(dchg, feba, 8);
  store_vector(state, dcba);
  store_vector(state + 4, hgfe);
}

#define KPRT_S0(x) (rotr(x, 2) ^ rotr(x, 13) ^ rotr(x, 22))
#define KPRT_S1(x) (rotr(x, 6) ^ rotr(x, 11) ^ rotr(x, 25))
#define KPRT_s0(x) (rotr(x, 7) ^ rotr(x, 18) ^ ((x) >> 3))
#define KPRT_s1(x) (rotr(x, 17) ^ rotr(x, 19) ^ ((x) >> 10))
#define KPRT_FIRST(a, b, c, d, e, f, g, h, base, j, ab, bc) \
  KPRT_SHA2_ROUND(KPRT_S0, KPRT_S1, a, b, c, d, e, f, g, h, round_constants[j], j, ab, bc)
#define KPRT_LATER(a, b, c, d, e, f, g, h, base, j, ab, bc) \
  KPRT_SHA2_EXPAND(KPRT_s0, KPRT_s1, j);                    \
  KPRT_SHA2_ROUND(KPRT_S0, KPRT_S1, a, b, c, d, e, f, g, h, base[j], j, ab, bc)

namespace {

// The restrict qualifiers let the compiler keep the state and the words in registers across the
// schedule's stores.
__attribute__((always_inline)) inline void portable_rounds(uint32_t* __restrict state,
                                                           const uint8_t* __restrict blocks,
                                                           size_t count, uint32_t* __restrict w) {
  for (size_t n = 0; n < count; ++n, blocks += 64) {
    for (int i = 0; i < 16; ++i) w[i] = load_be32(blocks + 4 * i);
    uint32_t a = state[0], b = state[1], c = state[2], d = state[3];
    uint32_t e = state[4], f = state[5], g = state[6], h = state[7];
    uint32_t x0 = 0, x1 = b ^ c;
    KPRT_SHA2_EIGHT(round_constants, 0, KPRT_FIRST);
    KPRT_SHA2_EIGHT(round_constants, 8, KPRT_FIRST);
    for (int t = 16; t < 64; t += 16) {
      const uint32_t* k = round_constants + t;
      KPRT_SHA2_EIGHT(k, 0, KPRT_LATER);
      KPRT_SHA2_EIGHT(k, 8, KPRT_LATER);
    }
    state[0] += a, state[1] += b, state[2] += c, state[3] += d;
    state[4] += e, state[5] += f, state[6] += g, state[7] += h;
  }
}

}  // namespace

void base_sha256_compress_portable(uint32_t state[8], const uint8_t* blocks, size_t count,
                                   uint32_t schedule[16]) {
  portable_rounds(state, blocks, count, schedule);
}

__attribute__((target("bmi,bmi2"))) void base_sha256_compress_bmi2(uint32_t state[8],
                                                               const uint8_t* blocks, size_t count,
                                                               uint32_t schedule[16]) {
  portable_rounds(state, blocks, count, schedule);
}

int32_t base_avx2_present() {
  __builtin_cpu_init();
  return base_bmi2_present() != 0 && __builtin_cpu_supports("avx2") ? 1 : 0;
}

// ---- Two blocks at once, the schedule in AVX2 registers ----

// Each 256-bit register holds four consecutive schedule words of the first block in its low half
// and the same four words of the second block in its high half. The words, constants added, go to
// the caller's schedule array: those of rounds 4g .. 4g + 3 at [8g .. 8g + 3] for the first block,
// [8g + 4 .. 8g + 7] for the second. The rounds of the first block compute the schedule 16 rounds
// ahead of themselves; those of the second block only read it.

namespace {

typedef unsigned int v8su __attribute__((vector_size(32)));
typedef unsigned char v32qu __attribute__((vector_size(32)));

#define KPRT_AVX2_TARGET __attribute__((target("avx2,bmi,bmi2"), always_inline)) inline

// Bytes 16i .. 16i + 15 of each block, as big-endian words.
KPRT_AVX2_TARGET v8su load_pair(const uint8_t* first, const uint8_t* second, int i) {
  v4su low;
  v4su high;
  __builtin_memcpy(&low, first + 16 * i, sizeof(low));
  __builtin_memcpy(&high, second + 16 * i, sizeof(high));
  const v8su both = __builtin_shufflevector(low, high, 0, 1, 2, 3, 4, 5, 6, 7);
  return (v8su)__builtin_shufflevector((v32qu)both, (v32qu)both, 3, 2, 1, 0, 7, 6, 5, 4, 11, 10, 9,
                                       8, 15, 14, 13, 12, 19, 18, 17, 16, 23, 22, 21, 20, 27, 26,
                                       25, 24, 31, 30, 29, 28);
}

KPRT_AVX2_TARGET v8su small_sigma0(v8su x) {
  return ((x >> 7) | (x << 25)) ^ ((x >> 18) | (x << 14)) ^ (x >> 3);
}
KPRT_AVX2_TARGET v8su small_sigma1(v8su x) {
  return ((x >> 17) | (x << 15)) ^ ((x >> 19) | (x << 13)) ^ (x >> 10);
}

KPRT_AVX2_TARGET void store_group(uint32_t* schedule, int g, v8su words) {
  const uint32_t* k = round_constants + 4 * g;
  const v8su sum = words + (v8su){k[0], k[1], k[2], k[3], k[0], k[1], k[2], k[3]};
  __builtin_memcpy(schedule + 8 * g, &sum, sizeof(sum));
}

// The words of group g (16 <= 4g < 64) from the ring x of the four groups before it. Words 4g + 2
// and 4g + 3 depend on words 4g and 4g + 1 through the small sigma 1, so that term goes in twice,
// two words at a time (the other two lanes take the sigma of zero, which is zero).
template <int G>
KPRT_AVX2_TARGET void schedule_group(v8su* x, uint32_t* schedule) {
  const v8su zero = {0, 0, 0, 0, 0, 0, 0, 0};
  const v8su w16 = x[G % 4];
  const v8su w15 = __builtin_shufflevector(x[G % 4], x[(G + 1) % 4], 1, 2, 3, 8, 5, 6, 7, 12);
  const v8su w7 = __builtin_shufflevector(x[(G + 2) % 4], x[(G + 3) % 4], 1, 2, 3, 8, 5, 6, 7, 12);
  v8su words = w16 + small_sigma0(w15) + w7;
  words += small_sigma1(__builtin_shufflevector(x[(G + 3) % 4], zero, 2, 3, 8, 9, 6, 7, 12, 13));
  words += small_sigma1(__builtin_shufflevector(words, zero, 8, 9, 0, 1, 12, 13, 4, 5));
  x[G % 4] = words;
  store_group(schedule, G, words);
}

#define KPRT_ROUND_PENDING(...) KPRT_SHA2_ROUND_PENDING(KPRT_S0, KPRT_S1, __VA_ARGS__)

// Eight rounds from round R of the block at offset H (0 first, 4 second) of each group; with Ahead,
// the first block's rounds also compute the two groups 16 rounds on.
template <int R, int H, bool Ahead>
KPRT_AVX2_TARGET void eight_rounds(uint32_t& a, uint32_t& b, uint32_t& c, uint32_t& d, uint32_t& e,
                                   uint32_t& f, uint32_t& g, uint32_t& h, uint32_t& x0,
                                   uint32_t& x1, uint32_t& pending, v8su* x,
                                   uint32_t* __restrict schedule) {
  // The words of rounds R .. R + 7 sit at w[0 .. 3] and w[8 .. 11].
  const uint32_t* const w = schedule + 8 * (R / 4) + H;
  if constexpr (Ahead) schedule_group<R / 4 + 4>(x, schedule);
  KPRT_ROUND_PENDING(a, b, c, d, e, f, g, h, 0, x0, x1);
  KPRT_ROUND_PENDING(h, a, b, c, d, e, f, g, 1, x1, x0);
  KPRT_ROUND_PENDING(g, h, a, b, c, d, e, f, 2, x0, x1);
  KPRT_ROUND_PENDING(f, g, h, a, b, c, d, e, 3, x1, x0);
  if constexpr (Ahead) schedule_group<R / 4 + 5>(x, schedule);
  KPRT_ROUND_PENDING(e, f, g, h, a, b, c, d, 8, x0, x1);
  KPRT_ROUND_PENDING(d, e, f, g, h, a, b, c, 9, x1, x0);
  KPRT_ROUND_PENDING(c, d, e, f, g, h, a, b, 10, x0, x1);
  KPRT_ROUND_PENDING(b, c, d, e, f, g, h, a, 11, x1, x0);
}

template <int H, bool Ahead, int... R>
KPRT_AVX2_TARGET void block_rounds(uint32_t* state, v8su* x, uint32_t* schedule) {
  uint32_t a = state[0], b = state[1], c = state[2], d = state[3];
  uint32_t e = state[4], f = state[5], g = state[6], h = state[7];
  uint32_t x0 = 0, x1 = b ^ c, pending = 0;
  (eight_rounds<R, H, Ahead && (R < 48)>(a, b, c, d, e, f, g, h, x0, x1, pending, x, schedule),
   ...);
  a += pending;
  state[0] += a, state[1] += b, state[2] += c, state[3] += d;
  state[4] += e, state[5] += f, state[6] += g, state[7] += h;
}

}  // namespace

// Aligned on a cache line, as the speed of such a long loop changes with where the linker places it.
__attribute__((target("avx2,bmi,bmi2"), aligned(64))) void base_sha256_compress_avx2(
    uint32_t state[8], const uint8_t* blocks, size_t count,
    uint32_t schedule[base_sha256_avx2_schedule_words]) {
  for (size_t n = 0; n < count; n += 2, blocks += 128) {
    const bool both = n + 1 < count;
    const uint8_t* second = both ? blocks + 64 : blocks;
    v8su x[4];
    for (int i = 0; i < 4; ++i) {
      x[i] = load_pair(blocks, second, i);
      store_group(schedule, i, x[i]);
    }
    block_rounds<0, true, 0, 8, 16, 24, 32, 40, 48, 56>(state, x, schedule);
    if (both) block_rounds<4, false, 0, 8, 16, 24, 32, 40, 48, 56>(state, x, schedule);
  }
}

void base_sha256_compress(uint32_t state[8], const uint8_t* blocks, size_t count,
                          uint32_t schedule[16]) {
  static const int32_t accelerated = base_sha_extensions_present();
  static const int32_t bmi2 = base_bmi2_present();
  if (accelerated != 0) {
    base_sha256_compress_extensions(state, blocks, count);
  } else if (bmi2 != 0) {
    base_sha256_compress_bmi2(state, blocks, count, schedule);
  } else {
    base_sha256_compress_portable(state, blocks, count, schedule);
  }
}
