// The block functions of MD4 (RFC 1320), MD5 (RFC 1321), SHA-1, SHA-256 and SHA-512 (FIPS 180-4):
// each runs whole blocks through a chaining state, on the fastest path that the processor has and
// that hash_use_cpu_extensions allows. The rounds are written out so that every schedule index is
// known at compile time; SHA-1 and SHA-256 run on the processor's SHA extensions, and SHA-1 and
// SHA-256 (without them) and SHA-512 compute their schedule in AVX2 registers, where the processor has
// them (checked at run time), with the portable rounds kept for every other processor.
//
// This file is compiled with optimisation in every build, and without ThreadSanitizer's checks: the
// library digests its whole font pack at every start, which unoptimised and instrumented rounds made
// take minutes in the test builds. The functions read only their input blocks and write only the
// chaining state and schedule that their caller hands them.
#include "hash/hash-blocks.h"

#include <atomic>

#include "base/base-sha2-rounds.h"
#include "hash/hash.h"

namespace {

constexpr uint32_t rotl32(uint32_t x, int n) { return (x << n) | (x >> (32 - n)); }

uint32_t load_le32(const uint8_t* p) {
  return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}
uint32_t load_be32(const uint8_t* p) {
  return uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | uint32_t{p[3]};
}
uint64_t load_be64(const uint8_t* p) {
  return uint64_t{load_be32(p)} << 32 | load_be32(p + 4);
}

// ---- Processor features ----

// Which accelerated paths may run (bits of hash_use_cpu_extensions); tests and benchmarks narrow it
// to reach the others.
std::atomic<int32_t> extensions_allowed{hash_cpu_sha | hash_cpu_bmi2 | hash_cpu_avx2};

bool allowed(int32_t bit) { return (extensions_allowed.load(std::memory_order_relaxed) & bit) != 0; }

bool use_sha_extensions() {
  static const bool present = base_sha_extensions_present() != 0;
  return present && allowed(hash_cpu_sha);
}

bool use_bmi2() {
  static const bool present = base_bmi2_present() != 0;
  return present && allowed(hash_cpu_bmi2);
}

// AVX2 with BMI1 and BMI2; the processor check also asks whether the system saves the vector state.
bool use_avx2() {
  static const bool present = base_avx2_present() != 0;
  return present && allowed(hash_cpu_avx2);
}

// Defines name(state, blocks, count, schedule), which runs name_rounds compiled twice: for any
// x86-64 processor, and for one with BMI1 and BMI2 (rotations that leave their source intact,
// and-not).
#define KPRT_PORTABLE_CLONES(name, word)                                                        \
  void name##_generic(word* state, const uint8_t* blocks, size_t count, word* schedule) {       \
    name##_rounds(state, blocks, count, schedule);                                              \
  }                                                                                             \
  __attribute__((target("bmi,bmi2"))) void name##_bmi2(word* state, const uint8_t* blocks,          \
                                                   size_t count, word* schedule) {              \
    name##_rounds(state, blocks, count, schedule);                                              \
  }                                                                                             \
  void name(word* state, const uint8_t* blocks, size_t count, word* schedule) {                 \
    if (use_bmi2()) {                                                                           \
      name##_bmi2(state, blocks, count, schedule);                                              \
    } else {                                                                                    \
      name##_generic(state, blocks, count, schedule);                                           \
    }                                                                                           \
  }

// ---- MD4 ----

void md4_compress_one(uint32_t* state, const uint8_t* block, uint32_t* x) {
  for (int i = 0; i < 16; ++i) x[i] = load_le32(block + 4 * i);
  uint32_t a = state[0], b = state[1], c = state[2], d = state[3];
  static constexpr int shift1[4] = {3, 7, 11, 19};
  for (int i = 0; i < 16; ++i) {
    const uint32_t t = rotl32(a + ((b & c) | (~b & d)) + x[i], shift1[i % 4]);
    a = d, d = c, c = b, b = t;
  }
  static constexpr int order2[16] = {0, 4, 8, 12, 1, 5, 9, 13, 2, 6, 10, 14, 3, 7, 11, 15};
  static constexpr int shift2[4] = {3, 5, 9, 13};
  for (int i = 0; i < 16; ++i) {
    const uint32_t g = (b & c) | (b & d) | (c & d);
    const uint32_t t = rotl32(a + g + x[order2[i]] + 0x5A827999u, shift2[i % 4]);
    a = d, d = c, c = b, b = t;
  }
  static constexpr int order3[16] = {0, 8, 4, 12, 2, 10, 6, 14, 1, 9, 5, 13, 3, 11, 7, 15};
  static constexpr int shift3[4] = {3, 9, 11, 15};
  for (int i = 0; i < 16; ++i) {
    const uint32_t t = rotl32(a + (b ^ c ^ d) + x[order3[i]] + 0x6ED9EBA1u, shift3[i % 4]);
    a = d, d = c, c = b, b = t;
  }
  state[0] += a, state[1] += b, state[2] += c, state[3] += d;
}

void md4_compress(uint32_t* state, const uint8_t* blocks, size_t count, uint32_t* x) {
  for (size_t n = 0; n < count; ++n, blocks += 64) md4_compress_one(state, blocks, x);
}

// ---- MD5 ----

// The four round functions, in the forms that leave b, the newest value, the fewest steps.
#define KPRT_MD5_F(x, y, z) ((z) ^ ((x) & ((y) ^ (z))))
// G's two terms have no bit in common, so they are added one by one, the one without x first.
#define KPRT_MD5_G(x, y, z) (((y) & ~(z)) + ((x) & (z)))
#define KPRT_MD5_H(x, y, z) ((y) ^ (z) ^ (x))
#define KPRT_MD5_I(x, y, z) ((y) ^ ((x) | ~(z)))
// The word and the constant go into a first, off the path from b to the next b.
#define KPRT_MD5_STEP(f, a, b, c, d, k, s, sine) \
  a += x[k] + (sine);                            \
  a += f(b, c, d);                               \
  a = rotl32(a, s) + b

__attribute__((always_inline)) inline void md5_compress_rounds(uint32_t* state, const uint8_t* blocks,
                                                size_t count, uint32_t* x) {
  for (size_t n = 0; n < count; ++n, blocks += 64) {
    for (int i = 0; i < 16; ++i) x[i] = load_le32(blocks + 4 * i);
    uint32_t a = state[0], b = state[1], c = state[2], d = state[3];
    KPRT_MD5_STEP(KPRT_MD5_F, a, b, c, d, 0, 7, 0xd76aa478);
    KPRT_MD5_STEP(KPRT_MD5_F, d, a, b, c, 1, 12, 0xe8c7b756);
    KPRT_MD5_STEP(KPRT_MD5_F, c, d, a, b, 2, 17, 0x242070db);
    KPRT_MD5_STEP(KPRT_MD5_F, b, c, d, a, 3, 22, 0xc1bdceee);
    KPRT_MD5_STEP(KPRT_MD5_F, a, b, c, d, 4, 7, 0xf57c0faf);
    KPRT_MD5_STEP(KPRT_MD5_F, d, a, b, c, 5, 12, 0x4787c62a);
    KPRT_MD5_STEP(KPRT_MD5_F, c, d, a, b, 6, 17, 0xa8304613);
    KPRT_MD5_STEP(KPRT_MD5_F, b, c, d, a, 7, 22, 0xfd469501);
    KPRT_MD5_STEP(KPRT_MD5_F, a, b, c, d, 8, 7, 0x698098d8);
    KPRT_MD5_STEP(KPRT_MD5_F, d, a, b, c, 9, 12, 0x8b44f7af);
    KPRT_MD5_STEP(KPRT_MD5_F, c, d, a, b, 10, 17, 0xffff5bb1);
    KPRT_MD5_STEP(KPRT_MD5_F, b, c, d, a, 11, 22, 0x895cd7be);
    KPRT_MD5_STEP(KPRT_MD5_F, a, b, c, d, 12, 7, 0x6b901122);
    KPRT_MD5_STEP(KPRT_MD5_F, d, a, b, c, 13, 12, 0xfd987193);
    KPRT_MD5_STEP(KPRT_MD5_F, c, d, a, b, 14, 17, 0xa679438e);
    KPRT_MD5_STEP(KPRT_MD5_F, b, c, d, a, 15, 22, 0x49b40821);
    KPRT_MD5_STEP(KPRT_MD5_G, a, b, c, d, 1, 5, 0xf61e2562);
    KPRT_MD5_STEP(KPRT_MD5_G, d, a, b, c, 6, 9, 0xc040b340);
    KPRT_MD5_STEP(KPRT_MD5_G, c, d, a, b, 11, 14, 0x265e5a51);
    KPRT_MD5_STEP(KPRT_MD5_G, b, c, d, a, 0, 20, 0xe9b6c7aa);
    KPRT_MD5_STEP(KPRT_MD5_G, a, b, c, d, 5, 5, 0xd62f105d);
    KPRT_MD5_STEP(KPRT_MD5_G, d, a, b, c, 10, 9, 0x02441453);
    KPRT_MD5_STEP(KPRT_MD5_G, c, d, a, b, 15, 14, 0xd8a1e681);
    KPRT_MD5_STEP(KPRT_MD5_G, b, c, d, a, 4, 20, 0xe7d3fbc8);
    KPRT_MD5_STEP(KPRT_MD5_G, a, b, c, d, 9, 5, 0x21e1cde6);
    KPRT_MD5_STEP(KPRT_MD5_G, d, a, b, c, 14, 9, 0xc33707d6);
    KPRT_MD5_STEP(KPRT_MD5_G, c, d, a, b, 3, 14, 0xf4d50d87);
    KPRT_MD5_STEP(KPRT_MD5_G, b, c, d, a, 8, 20, 0x455a14ed);
    KPRT_MD5_STEP(KPRT_MD5_G, a, b, c, d, 13, 5, 0xa9e3e905);
    KPRT_MD5_STEP(KPRT_MD5_G, d, a, b, c, 2, 9, 0xfcefa3f8);
    KPRT_MD5_STEP(KPRT_MD5_G, c, d, a, b, 7, 14, 0x676f02d9);
    KPRT_MD5_STEP(KPRT_MD5_G, b, c, d, a, 12, 20, 0x8d2a4c8a);
    KPRT_MD5_STEP(KPRT_MD5_H, a, b, c, d, 5, 4, 0xfffa3942);
    KPRT_MD5_STEP(KPRT_MD5_H, d, a, b, c, 8, 11, 0x8771f681);
    KPRT_MD5_STEP(KPRT_MD5_H, c, d, a, b, 11, 16, 0x6d9d6122);
    KPRT_MD5_STEP(KPRT_MD5_H, b, c, d, a, 14, 23, 0xfde5380c);
    KPRT_MD5_STEP(KPRT_MD5_H, a, b, c, d, 1, 4, 0xa4beea44);
    KPRT_MD5_STEP(KPRT_MD5_H, d, a, b, c, 4, 11, 0x4bdecfa9);
    KPRT_MD5_STEP(KPRT_MD5_H, c, d, a, b, 7, 16, 0xf6bb4b60);
    KPRT_MD5_STEP(KPRT_MD5_H, b, c, d, a, 10, 23, 0xbebfbc70);
    KPRT_MD5_STEP(KPRT_MD5_H, a, b, c, d, 13, 4, 0x289b7ec6);
    KPRT_MD5_STEP(KPRT_MD5_H, d, a, b, c, 0, 11, 0xeaa127fa);
    KPRT_MD5_STEP(KPRT_MD5_H, c, d, a, b, 3, 16, 0xd4ef3085);
    KPRT_MD5_STEP(KPRT_MD5_H, b, c, d, a, 6, 23, 0x04881d05);
    KPRT_MD5_STEP(KPRT_MD5_H, a, b, c, d, 9, 4, 0xd9d4d039);
    KPRT_MD5_STEP(KPRT_MD5_H, d, a, b, c, 12, 11, 0xe6db99e5);
    KPRT_MD5_STEP(KPRT_MD5_H, c, d, a, b, 15, 16, 0x1fa27cf8);
    KPRT_MD5_STEP(KPRT_MD5_H, b, c, d, a, 2, 23, 0xc4ac5665);
    KPRT_MD5_STEP(KPRT_MD5_I, a, b, c, d, 0, 6, 0xf4292244);
    KPRT_MD5_STEP(KPRT_MD5_I, d, a, b, c, 7, 10, 0x432aff97);
    KPRT_MD5_STEP(KPRT_MD5_I, c, d, a, b, 14, 15, 0xab9423a7);
    KPRT_MD5_STEP(KPRT_MD5_I, b, c, d, a, 5, 21, 0xfc93a039);
    KPRT_MD5_STEP(KPRT_MD5_I, a, b, c, d, 12, 6, 0x655b59c3);
    KPRT_MD5_STEP(KPRT_MD5_I, d, a, b, c, 3, 10, 0x8f0ccc92);
    KPRT_MD5_STEP(KPRT_MD5_I, c, d, a, b, 10, 15, 0xffeff47d);
    KPRT_MD5_STEP(KPRT_MD5_I, b, c, d, a, 1, 21, 0x85845dd1);
    KPRT_MD5_STEP(KPRT_MD5_I, a, b, c, d, 8, 6, 0x6fa87e4f);
    KPRT_MD5_STEP(KPRT_MD5_I, d, a, b, c, 15, 10, 0xfe2ce6e0);
    KPRT_MD5_STEP(KPRT_MD5_I, c, d, a, b, 6, 15, 0xa3014314);
    KPRT_MD5_STEP(KPRT_MD5_I, b, c, d, a, 13, 21, 0x4e0811a1);
    KPRT_MD5_STEP(KPRT_MD5_I, a, b, c, d, 4, 6, 0xf7537e82);
    KPRT_MD5_STEP(KPRT_MD5_I, d, a, b, c, 11, 10, 0xbd3af235);
    KPRT_MD5_STEP(KPRT_MD5_I, c, d, a, b, 2, 15, 0x2ad7d2bb);
    KPRT_MD5_STEP(KPRT_MD5_I, b, c, d, a, 9, 21, 0xeb86d391);
    state[0] += a, state[1] += b, state[2] += c, state[3] += d;
  }
}

KPRT_PORTABLE_CLONES(md5_compress, uint32_t)

// ---- SHA-1 ----

// The schedule word of ring place j for rounds 16 and later.
#define KPRT_SHA1_EXPAND(j) \
  (w[j] = rotl32(w[((j) + 13) & 15] ^ w[((j) + 8) & 15] ^ w[((j) + 2) & 15] ^ w[j], 1))
#define KPRT_SHA1_CHOOSE(x, y, z) ((z) ^ ((x) & ((y) ^ (z))))
#define KPRT_SHA1_PARITY(x, y, z) ((x) ^ (y) ^ (z))
// The two terms of the majority have no bit in common, so they may be added into e one by one.
#define KPRT_SHA1_MAJORITY(x, y, z) (((x) & (y)) + ((z) & ((x) ^ (y))))
// One round; j is the round's place in the 16-word ring, known at compile time. The rotation of a,
// the only term that the round before has just computed, is added last, so that one addition
// separates it from the new a; the empty statement keeps the compiler from reordering the sum.
#define KPRT_SHA1_ROUND(a, b, c, d, e, f, k, j, expand) \
  expand;                                               \
  e += (k) + w[j];                                      \
  e += f(b, c, d);                                      \
  KPRT_SHA1_KEEP_ORDER(e);                              \
  e += rotl32(a, 5);                                    \
  b = rotl32(b, 30)
#define KPRT_SHA1_KEEP_ORDER(x) __asm__("" : "+r"(x))
#define KPRT_SHA1_NONE(j) (void)0
// Five rounds with the roles of the variables turning once around.
#define KPRT_SHA1_FIVE(f, k, j, expand)                                          \
  KPRT_SHA1_ROUND(a, b, c, d, e, f, k, ((j) + 0) & 15, expand(((j) + 0) & 15)); \
  KPRT_SHA1_ROUND(e, a, b, c, d, f, k, ((j) + 1) & 15, expand(((j) + 1) & 15)); \
  KPRT_SHA1_ROUND(d, e, a, b, c, f, k, ((j) + 2) & 15, expand(((j) + 2) & 15)); \
  KPRT_SHA1_ROUND(c, d, e, a, b, f, k, ((j) + 3) & 15, expand(((j) + 3) & 15)); \
  KPRT_SHA1_ROUND(b, c, d, e, a, f, k, ((j) + 4) & 15, expand(((j) + 4) & 15))

__attribute__((always_inline)) inline void sha1_compress_portable_rounds(
    uint32_t* __restrict state, const uint8_t* __restrict blocks, size_t count,
    uint32_t* __restrict w) {
  constexpr uint32_t k1 = 0x5a827999, k2 = 0x6ed9eba1, k3 = 0x8f1bbcdc, k4 = 0xca62c1d6;
  for (size_t n = 0; n < count; ++n, blocks += 64) {
    for (int t = 0; t < 16; ++t) w[t] = load_be32(blocks + 4 * t);
    uint32_t a = state[0], b = state[1], c = state[2], d = state[3], e = state[4];
    KPRT_SHA1_FIVE(KPRT_SHA1_CHOOSE, k1, 0, KPRT_SHA1_NONE);
    KPRT_SHA1_FIVE(KPRT_SHA1_CHOOSE, k1, 5, KPRT_SHA1_NONE);
    KPRT_SHA1_FIVE(KPRT_SHA1_CHOOSE, k1, 10, KPRT_SHA1_NONE);
    KPRT_SHA1_ROUND(a, b, c, d, e, KPRT_SHA1_CHOOSE, k1, 15, (void)0);
    KPRT_SHA1_ROUND(e, a, b, c, d, KPRT_SHA1_CHOOSE, k1, 0, KPRT_SHA1_EXPAND(0));
    KPRT_SHA1_ROUND(d, e, a, b, c, KPRT_SHA1_CHOOSE, k1, 1, KPRT_SHA1_EXPAND(1));
    KPRT_SHA1_ROUND(c, d, e, a, b, KPRT_SHA1_CHOOSE, k1, 2, KPRT_SHA1_EXPAND(2));
    KPRT_SHA1_ROUND(b, c, d, e, a, KPRT_SHA1_CHOOSE, k1, 3, KPRT_SHA1_EXPAND(3));
    KPRT_SHA1_FIVE(KPRT_SHA1_PARITY, k2, 20, KPRT_SHA1_EXPAND);
    KPRT_SHA1_FIVE(KPRT_SHA1_PARITY, k2, 25, KPRT_SHA1_EXPAND);
    KPRT_SHA1_FIVE(KPRT_SHA1_PARITY, k2, 30, KPRT_SHA1_EXPAND);
    KPRT_SHA1_FIVE(KPRT_SHA1_PARITY, k2, 35, KPRT_SHA1_EXPAND);
    KPRT_SHA1_FIVE(KPRT_SHA1_MAJORITY, k3, 40, KPRT_SHA1_EXPAND);
    KPRT_SHA1_FIVE(KPRT_SHA1_MAJORITY, k3, 45, KPRT_SHA1_EXPAND);
    KPRT_SHA1_FIVE(KPRT_SHA1_MAJORITY, k3, 50, KPRT_SHA1_EXPAND);
    KPRT_SHA1_FIVE(KPRT_SHA1_MAJORITY, k3, 55, KPRT_SHA1_EXPAND);
    KPRT_SHA1_FIVE(KPRT_SHA1_PARITY, k4, 60, KPRT_SHA1_EXPAND);
    KPRT_SHA1_FIVE(KPRT_SHA1_PARITY, k4, 65, KPRT_SHA1_EXPAND);
    KPRT_SHA1_FIVE(KPRT_SHA1_PARITY, k4, 70, KPRT_SHA1_EXPAND);
    KPRT_SHA1_FIVE(KPRT_SHA1_PARITY, k4, 75, KPRT_SHA1_EXPAND);
    state[0] += a, state[1] += b, state[2] += c, state[3] += d, state[4] += e;
  }
}

KPRT_PORTABLE_CLONES(sha1_compress_portable, uint32_t)

// SHA-1 on the processor's SHA extensions (SHA1RNDS4, SHA1NEXTE, SHA1MSG1, SHA1MSG2).
typedef int v4si __attribute__((vector_size(16)));
typedef unsigned int v4su __attribute__((vector_size(16)));
typedef long long v2di __attribute__((vector_size(16)));
typedef char v16qi __attribute__((vector_size(16)));

#define KPRT_SHA_TARGET __attribute__((target("sha,sse4.1,ssse3"), always_inline)) inline

KPRT_SHA_TARGET v4si load_vector(const void* p) {
  v4si v;
  __builtin_memcpy(&v, p, sizeof(v));
  return v;
}

// Four rounds on the words of group g (rounds 4g .. 4g+3); for g >= 4 the group's words are first
// computed from the four groups before it, which message[] holds as a ring. e_from holds the state
// before the previous group's rounds, from which SHA1NEXTE derives this group's E.
template <int G>
KPRT_SHA_TARGET void sha1_four_rounds(v4si& abcd, v4si& e_from, v4si e_start, v4si* message,
                                      const uint8_t* block, v4si byte_order) {
  if constexpr (G < 4) {
    message[G] = (v4si)__builtin_ia32_pshufb128((v16qi)load_vector(block + 16 * G),
                                                (v16qi)byte_order);
  } else {
    const v4si w = __builtin_ia32_sha1msg1(message[G % 4], message[(G + 1) % 4]) ^
                   message[(G + 2) % 4];
    message[G % 4] = __builtin_ia32_sha1msg2(w, message[(G + 3) % 4]);
  }
  v4si e;
  if constexpr (G == 0) {
    e = (v4si)((v4su)e_start + (v4su)message[0]);
  } else {
    e = __builtin_ia32_sha1nexte(e_from, message[G % 4]);
  }
  e_from = abcd;
  abcd = __builtin_ia32_sha1rnds4(abcd, e, G / 5);
}

template <int... G>
KPRT_SHA_TARGET void sha1_all_rounds(v4si& abcd, v4si& e_from, v4si e_start, const uint8_t* block,
                                     v4si byte_order) {
  v4si message[4];
  (sha1_four_rounds<G>(abcd, e_from, e_start, message, block, byte_order), ...);
}

__attribute__((target("sha,sse4.1,ssse3"))) void sha1_compress_extensions(
    uint32_t* state, const uint8_t* blocks, size_t count) {
  const v4si byte_order = (v4si)(v2di){0x08090a0b0c0d0e0fLL, 0x0001020304050607LL};
  v4si abcd = __builtin_ia32_pshufd(load_vector(state), 0x1B);
  v4si e = (v4si){0, 0, 0, static_cast<int>(state[4])};
  for (size_t n = 0; n < count; ++n, blocks += 64) {
    const v4si abcd_before = abcd;
    v4si e_from = abcd;
    sha1_all_rounds<0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19>(
        abcd, e_from, e, blocks, byte_order);
    e = __builtin_ia32_sha1nexte(e_from, e);
    abcd = (v4si)((v4su)abcd + (v4su)abcd_before);
  }
  abcd = __builtin_ia32_pshufd(abcd, 0x1B);
  __builtin_memcpy(state, &abcd, 16);
  state[4] = static_cast<uint32_t>(e[3]);
}

// SHA-1 with its message schedule in AVX2 registers, two blocks at once: each 256-bit register holds
// four consecutive schedule words of the first block in its low half and the same four words of the
// second block in its high half. The words, round constants added, go to one of two schedule arrays:
// those of rounds 4g .. 4g + 3 at [8g .. 8g + 3] for the first block, [8g + 4 .. 8g + 7] for the
// second. The schedule of the next pair of blocks is computed, a few groups at a time, while the
// rounds of this pair read theirs from the other array, so that the rounds never wait for a word
// just stored, and the vector work runs beside them. The rounds stay scalar (BMI2 rotations).
typedef unsigned int v4su_avx2 __attribute__((vector_size(16)));
typedef unsigned int v8su __attribute__((vector_size(32)));
typedef unsigned char v32qu_sha1 __attribute__((vector_size(32)));

#define KPRT_SHA1_AVX2_TARGET __attribute__((target("avx2,bmi,bmi2"), always_inline)) inline

// The words of one pair of blocks, and the two arrays.
constexpr uint32_t sha1_pair_words = 8 * 20;
static_assert(hash_blocks_sha1_schedule_words == 2 * sha1_pair_words);
constexpr uint32_t sha1_constants[4] = {0x5a827999, 0x6ed9eba1, 0x8f1bbcdc, 0xca62c1d6};

// Bytes 16i .. 16i + 15 of each block, as big-endian words.
KPRT_SHA1_AVX2_TARGET v8su sha1_load_pair(const uint8_t* first, const uint8_t* second, int i) {
  v4su_avx2 low;
  v4su_avx2 high;
  __builtin_memcpy(&low, first + 16 * i, sizeof(low));
  __builtin_memcpy(&high, second + 16 * i, sizeof(high));
  const v8su both = __builtin_shufflevector(low, high, 0, 1, 2, 3, 4, 5, 6, 7);
  return (v8su)__builtin_shufflevector((v32qu_sha1)both, (v32qu_sha1)both, 3, 2, 1, 0, 7, 6, 5, 4,
                                       11, 10, 9, 8, 15, 14, 13, 12, 19, 18, 17, 16, 23, 22, 21,
                                       20, 27, 26, 25, 24, 31, 30, 29, 28);
}

KPRT_SHA1_AVX2_TARGET v8su sha1_rotl1(v8su x) { return (x << 1) | (x >> 31); }

// Within each 128-bit half: words 1 .. 3 one place down, 0 above them (one byte shift each).
KPRT_SHA1_AVX2_TARGET v8su sha1_words_down(v8su x) {
  const v32qu_sha1 zero = {};
  return (v8su)__builtin_shufflevector((v32qu_sha1)x, zero, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14,
                                       15, 32, 33, 34, 35, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29,
                                       30, 31, 48, 49, 50, 51);
}
// Within each 128-bit half: word 0 in place 3, 0 below it.
KPRT_SHA1_AVX2_TARGET v8su sha1_first_word_up(v8su x) {
  const v32qu_sha1 zero = {};
  return (v8su)__builtin_shufflevector((v32qu_sha1)x, zero, 32, 33, 34, 35, 36, 37, 38, 39, 40, 41,
                                       42, 43, 0, 1, 2, 3, 48, 49, 50, 51, 52, 53, 54, 55, 56, 57,
                                       58, 59, 16, 17, 18, 19);
}

// The words of group g of the pair of blocks at first and second into the pair's array: groups 0 .. 3
// are the blocks' own words; a later group (16 <= 4g < 80) comes from the ring x of the four groups
// before it. Word 4g + 3 depends on word 4g (three rounds back), so that term goes in afterwards: the
// rotation spreads over the exclusive or, and the term is the finished first word rotated once more.
template <int G>
KPRT_SHA1_AVX2_TARGET void sha1_schedule_group(v8su* x, uint32_t* schedule, const uint8_t* first,
                                               const uint8_t* second) {
  v8su words;
  if constexpr (G < 4) {
    words = sha1_load_pair(first, second, G);
  } else {
    const v8su w16 = x[G % 4];
    const v8su w14 = __builtin_shufflevector(x[G % 4], x[(G + 1) % 4], 2, 3, 8, 9, 6, 7, 12, 13);
    const v8su w8 = x[(G + 2) % 4];
    // Byte shifts within each 128-bit half: words 1 .. 3 down one place, word 0 up three places.
    const v8su w3 = sha1_words_down((x[(G + 3) % 4]));
    words = sha1_rotl1(w16 ^ w14 ^ w8 ^ w3);
    words ^= sha1_rotl1(sha1_first_word_up(words));
  }
  x[G % 4] = words;
  const uint32_t k = sha1_constants[G / 5];
  const v8su sum = words + (v8su){k, k, k, k, k, k, k, k};
  __builtin_memcpy(schedule + 8 * G, &sum, sizeof(sum));
}

template <int... G>
KPRT_SHA1_AVX2_TARGET void sha1_schedule_groups(v8su* x, uint32_t* schedule, const uint8_t* first,
                                                const uint8_t* second) {
  (sha1_schedule_group<G>(x, schedule, first, second), ...);
}

// The round function of rounds R .. R + 19.
template <int R>
KPRT_SHA1_AVX2_TARGET uint32_t sha1_function(uint32_t x, uint32_t y, uint32_t z) {
  if constexpr (R < 20) {
    return KPRT_SHA1_CHOOSE(x, y, z);
  } else if constexpr (R >= 40 && R < 60) {
    return KPRT_SHA1_MAJORITY(x, y, z);
  } else {
    return KPRT_SHA1_PARITY(x, y, z);
  }
}

// One round r on a schedule word that already holds its constant.
#define KPRT_SHA1_ROUND_SCHEDULED(a, b, c, d, e, r) \
  e += w[8 * ((r) / 4) + (r) % 4];                  \
  e += sha1_function<R>(b, c, d);                   \
  KPRT_SHA1_KEEP_ORDER(e);                          \
  e += rotl32(a, 5);                                \
  b = rotl32(b, 30)

// Group g of the next pair, when it is one of those of step S (0 .. 7) of this pair's rounds: the
// twenty groups are spread over the eight steps of twenty rounds.
#define KPRT_SHA1_NEXT_GROUP(i)                                                                    \
  if constexpr (5 * S / 2 + (i) < 5 * (S + 1) / 2) {                                              \
    sha1_schedule_group<5 * S / 2 + (i)>(x, next, first, second);                                 \
  }

// Twenty rounds from round R of the block at offset H (0 first, 4 second) of each group, on the
// words of this pair's array; with them, a few groups of the next pair's.
template <int R, int H>
KPRT_SHA1_AVX2_TARGET void sha1_twenty_rounds(uint32_t& a, uint32_t& b, uint32_t& c, uint32_t& d,
                                              uint32_t& e, const uint32_t* __restrict schedule,
                                              v8su* x, uint32_t* __restrict next,
                                              const uint8_t* first, const uint8_t* second) {
  constexpr int S = H + R / 20;
  const uint32_t* const w = schedule + H;
  KPRT_SHA1_NEXT_GROUP(0);
  KPRT_SHA1_ROUND_SCHEDULED(a, b, c, d, e, R + 0);
  KPRT_SHA1_ROUND_SCHEDULED(e, a, b, c, d, R + 1);
  KPRT_SHA1_ROUND_SCHEDULED(d, e, a, b, c, R + 2);
  KPRT_SHA1_ROUND_SCHEDULED(c, d, e, a, b, R + 3);
  KPRT_SHA1_ROUND_SCHEDULED(b, c, d, e, a, R + 4);
  KPRT_SHA1_ROUND_SCHEDULED(a, b, c, d, e, R + 5);
  KPRT_SHA1_ROUND_SCHEDULED(e, a, b, c, d, R + 6);
  KPRT_SHA1_NEXT_GROUP(1);
  KPRT_SHA1_ROUND_SCHEDULED(d, e, a, b, c, R + 7);
  KPRT_SHA1_ROUND_SCHEDULED(c, d, e, a, b, R + 8);
  KPRT_SHA1_ROUND_SCHEDULED(b, c, d, e, a, R + 9);
  KPRT_SHA1_ROUND_SCHEDULED(a, b, c, d, e, R + 10);
  KPRT_SHA1_ROUND_SCHEDULED(e, a, b, c, d, R + 11);
  KPRT_SHA1_ROUND_SCHEDULED(d, e, a, b, c, R + 12);
  KPRT_SHA1_ROUND_SCHEDULED(c, d, e, a, b, R + 13);
  KPRT_SHA1_NEXT_GROUP(2);
  KPRT_SHA1_ROUND_SCHEDULED(b, c, d, e, a, R + 14);
  KPRT_SHA1_ROUND_SCHEDULED(a, b, c, d, e, R + 15);
  KPRT_SHA1_ROUND_SCHEDULED(e, a, b, c, d, R + 16);
  KPRT_SHA1_ROUND_SCHEDULED(d, e, a, b, c, R + 17);
  KPRT_SHA1_ROUND_SCHEDULED(c, d, e, a, b, R + 18);
  KPRT_SHA1_ROUND_SCHEDULED(b, c, d, e, a, R + 19);
}

template <int H>
KPRT_SHA1_AVX2_TARGET void sha1_block_rounds(uint32_t* state, const uint32_t* schedule, v8su* x,
                                             uint32_t* next, const uint8_t* first,
                                             const uint8_t* second) {
  uint32_t a = state[0], b = state[1], c = state[2], d = state[3], e = state[4];
  sha1_twenty_rounds<0, H>(a, b, c, d, e, schedule, x, next, first, second);
  sha1_twenty_rounds<20, H>(a, b, c, d, e, schedule, x, next, first, second);
  sha1_twenty_rounds<40, H>(a, b, c, d, e, schedule, x, next, first, second);
  sha1_twenty_rounds<60, H>(a, b, c, d, e, schedule, x, next, first, second);
  state[0] += a, state[1] += b, state[2] += c, state[3] += d, state[4] += e;
}

// Aligned on a cache line, as the speed of such a long loop changes with where the linker places it.
__attribute__((target("avx2,bmi,bmi2"), aligned(64))) void sha1_compress_avx2(
    uint32_t* state, const uint8_t* blocks, size_t count, uint32_t* schedule) {
  uint32_t* current = schedule;
  uint32_t* next = schedule + sha1_pair_words;
  v8su x[4];
  sha1_schedule_groups<0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19>(
      x, current, blocks, count > 1 ? blocks + 64 : blocks);
  for (size_t n = 0; n < count; n += 2, blocks += 128) {
    // The next pair; past the end, this pair again (its schedule is computed and not used). Without
    // a second block in this pair there is no next pair, and its groups are never reached.
    const uint8_t* first = n + 2 < count ? blocks + 128 : blocks;
    const uint8_t* second = n + 3 < count ? blocks + 192 : first;
    sha1_block_rounds<0>(state, current, x, next, first, second);
    if (n + 1 < count) sha1_block_rounds<4>(state, current, x, next, first, second);
    uint32_t* const used = current;
    current = next;
    next = used;
  }
}

// ---- SHA-512 ----

constexpr uint64_t rotr64(uint64_t x, int n) { return (x >> n) | (x << (64 - n)); }

#define KPRT_SHA512_S0(x) (rotr64(x, 28) ^ rotr64(x, 34) ^ rotr64(x, 39))
#define KPRT_SHA512_S1(x) (rotr64(x, 14) ^ rotr64(x, 18) ^ rotr64(x, 41))
#define KPRT_SHA512_s0(x) (rotr64(x, 1) ^ rotr64(x, 8) ^ ((x) >> 7))
#define KPRT_SHA512_s1(x) (rotr64(x, 19) ^ rotr64(x, 61) ^ ((x) >> 6))
#define KPRT_SHA512_FIRST(a, b, c, d, e, f, g, h, base, j, ab, bc) \
  KPRT_SHA2_ROUND(KPRT_SHA512_S0, KPRT_SHA512_S1, a, b, c, d, e, f, g, h, base[j], j, ab, bc)
#define KPRT_SHA512_LATER(a, b, c, d, e, f, g, h, base, j, ab, bc) \
  KPRT_SHA2_EXPAND(KPRT_SHA512_s0, KPRT_SHA512_s1, j);            \
  KPRT_SHA2_ROUND(KPRT_SHA512_S0, KPRT_SHA512_S1, a, b, c, d, e, f, g, h, base[j], j, ab, bc)

constexpr uint64_t sha512_constants[80] = {
    0x428a2f98d728ae22, 0x7137449123ef65cd, 0xb5c0fbcfec4d3b2f, 0xe9b5dba58189dbbc,
    0x3956c25bf348b538, 0x59f111f1b605d019, 0x923f82a4af194f9b, 0xab1c5ed5da6d8118,
    0xd807aa98a3030242, 0x12835b0145706fbe, 0x243185be4ee4b28c, 0x550c7dc3d5ffb4e2,
    0x72be5d74f27b896f, 0x80deb1fe3b1696b1, 0x9bdc06a725c71235, 0xc19bf174cf692694,
    0xe49b69c19ef14ad2, 0xefbe4786384f25e3, 0x0fc19dc68b8cd5b5, 0x240ca1cc77ac9c65,
    0x2de92c6f592b0275, 0x4a7484aa6ea6e483, 0x5cb0a9dcbd41fbd4, 0x76f988da831153b5,
    0x983e5152ee66dfab, 0xa831c66d2db43210, 0xb00327c898fb213f, 0xbf597fc7beef0ee4,
    0xc6e00bf33da88fc2, 0xd5a79147930aa725, 0x06ca6351e003826f, 0x142929670a0e6e70,
    0x27b70a8546d22ffc, 0x2e1b21385c26c926, 0x4d2c6dfc5ac42aed, 0x53380d139d95b3df,
    0x650a73548baf63de, 0x766a0abb3c77b2a8, 0x81c2c92e47edaee6, 0x92722c851482353b,
    0xa2bfe8a14cf10364, 0xa81a664bbc423001, 0xc24b8b70d0f89791, 0xc76c51a30654be30,
    0xd192e819d6ef5218, 0xd69906245565a910, 0xf40e35855771202a, 0x106aa07032bbd1b8,
    0x19a4c116b8d2d0c8, 0x1e376c085141ab53, 0x2748774cdf8eeb99, 0x34b0bcb5e19b48a8,
    0x391c0cb3c5c95a63, 0x4ed8aa4ae3418acb, 0x5b9cca4f7763e373, 0x682e6ff3d6b2b8a3,
    0x748f82ee5defb2fc, 0x78a5636f43172f60, 0x84c87814a1f0ab72, 0x8cc702081a6439ec,
    0x90befffa23631e28, 0xa4506cebde82bde9, 0xbef9a3f7b2c67915, 0xc67178f2e372532b,
    0xca273eceea26619c, 0xd186b8c721c0c207, 0xeada7dd6cde0eb1e, 0xf57d4f7fee6ed178,
    0x06f067aa72176fba, 0x0a637dc5a2c898a6, 0x113f9804bef90dae, 0x1b710b35131c471b,
    0x28db77f523047d84, 0x32caab7b40c72493, 0x3c9ebe0a15c9bebc, 0x431d67c49c100d4c,
    0x4cc5d4becb3e42b6, 0x597f299cfc657e2a, 0x5fcb6fab3ad6faec, 0x6c44198c4a475817};



__attribute__((always_inline)) inline void sha512_compress_rounds(uint64_t* __restrict state,
                                                              const uint8_t* __restrict blocks,
                                                              size_t count, uint64_t* __restrict w) {
  for (size_t n = 0; n < count; ++n, blocks += 128) {
    for (int i = 0; i < 16; ++i) w[i] = load_be64(blocks + 8 * i);
    uint64_t a = state[0], b = state[1], c = state[2], d = state[3];
    uint64_t e = state[4], f = state[5], g = state[6], h = state[7];
    uint64_t x0 = 0, x1 = b ^ c;
    KPRT_SHA2_EIGHT(sha512_constants, 0, KPRT_SHA512_FIRST);
    KPRT_SHA2_EIGHT(sha512_constants, 8, KPRT_SHA512_FIRST);
    for (int t = 16; t < 80; t += 16) {
      const uint64_t* k = sha512_constants + t;
      KPRT_SHA2_EIGHT(k, 0, KPRT_SHA512_LATER);
      KPRT_SHA2_EIGHT(k, 8, KPRT_SHA512_LATER);
    }
    state[0] += a, state[1] += b, state[2] += c, state[3] += d;
    state[4] += e, state[5] += f, state[6] += g, state[7] += h;
  }
}

KPRT_PORTABLE_CLONES(sha512_compress, uint64_t)

// SHA-512 with its message schedule in AVX2 registers, two blocks at once: each 256-bit register
// holds two consecutive schedule words of the first block in its low half and the same two words of
// the second block in its high half. The schedule words, the round constants added, go to the
// caller's schedule array; the rounds of the first block compute the schedule 16 rounds ahead of
// themselves, and those of the second block only read it. The rounds stay scalar (BMI2 rotations).
typedef unsigned long long v2du __attribute__((vector_size(16)));
typedef unsigned long long v4du __attribute__((vector_size(32)));
typedef unsigned char v32qu __attribute__((vector_size(32)));

#define KPRT_AVX2_TARGET __attribute__((target("avx2,bmi,bmi2"), always_inline)) inline

// The words of the pair of rounds p (rounds 2p and 2p + 1) sit in schedule[4p .. 4p + 3]: first
// block, then second block.
static_assert(hash_blocks_sha512_schedule_words == 4 * 40);

// Bytes 16i .. 16i + 15 of each block, as big-endian words.
KPRT_AVX2_TARGET v4du sha512_load_pair(const uint8_t* first, const uint8_t* second, int i) {
  v2du low;
  v2du high;
  __builtin_memcpy(&low, first + 16 * i, sizeof(low));
  __builtin_memcpy(&high, second + 16 * i, sizeof(high));
  const v4du both = __builtin_shufflevector(low, high, 0, 1, 2, 3);
  return (v4du)__builtin_shufflevector((v32qu)both, (v32qu)both, 7, 6, 5, 4, 3, 2, 1, 0, 15, 14,
                                       13, 12, 11, 10, 9, 8, 23, 22, 21, 20, 19, 18, 17, 16, 31,
                                       30, 29, 28, 27, 26, 25, 24);
}

KPRT_AVX2_TARGET v4du sha512_small_sigma0(v4du x) {
  return ((x >> 1) | (x << 63)) ^ ((x >> 8) | (x << 56)) ^ (x >> 7);
}
KPRT_AVX2_TARGET v4du sha512_small_sigma1(v4du x) {
  return ((x >> 19) | (x << 45)) ^ ((x >> 61) | (x << 3)) ^ (x >> 6);
}

KPRT_AVX2_TARGET void sha512_store_pair(uint64_t* schedule, int p, v4du words) {
  const v4du k = {sha512_constants[2 * p], sha512_constants[2 * p + 1], sha512_constants[2 * p],
                  sha512_constants[2 * p + 1]};
  const v4du sum = words + k;
  __builtin_memcpy(schedule + 4 * p, &sum, sizeof(sum));
}

// The words of pair p (16 <= 2p < 80) from the ring x of the eight pairs before it.
template <int P>
KPRT_AVX2_TARGET void sha512_schedule_pair(v4du* x, uint64_t* schedule) {
  const v4du w16 = x[P % 8];  // words 2p - 16, 2p - 15
  const v4du w15 = __builtin_shufflevector(x[P % 8], x[(P + 1) % 8], 1, 4, 3, 6);
  const v4du w7 = __builtin_shufflevector(x[(P + 4) % 8], x[(P + 5) % 8], 1, 4, 3, 6);
  const v4du w2 = x[(P + 7) % 8];
  x[P % 8] = w16 + sha512_small_sigma0(w15) + w7 + sha512_small_sigma1(w2);
  sha512_store_pair(schedule, P, x[P % 8]);
}

#define KPRT_SHA512_ROUND_PENDING(...) \
  KPRT_SHA2_ROUND_PENDING(KPRT_SHA512_S0, KPRT_SHA512_S1, __VA_ARGS__)

// Eight rounds from round R of the block in half H (0 first, 2 second) of the schedule pairs; with
// Ahead, the first block's rounds also compute the four pairs 16 rounds on.
template <int R, int H, bool Ahead>
KPRT_AVX2_TARGET void sha512_eight_rounds(uint64_t& a, uint64_t& b, uint64_t& c, uint64_t& d,
                                          uint64_t& e, uint64_t& f, uint64_t& g, uint64_t& h,
                                          uint64_t& x0, uint64_t& x1, uint64_t& pending, v4du* x,
                                          uint64_t* __restrict schedule) {
  // The words of rounds R .. R + 7 sit at w[0, 1, 4, 5, 8, 9, 12, 13].
  const uint64_t* const w = schedule + 4 * (R / 2) + H;
  if constexpr (Ahead) sha512_schedule_pair<R / 2 + 8>(x, schedule);
  KPRT_SHA512_ROUND_PENDING(a, b, c, d, e, f, g, h, 0, x0, x1);
  KPRT_SHA512_ROUND_PENDING(h, a, b, c, d, e, f, g, 1, x1, x0);
  if constexpr (Ahead) sha512_schedule_pair<R / 2 + 9>(x, schedule);
  KPRT_SHA512_ROUND_PENDING(g, h, a, b, c, d, e, f, 4, x0, x1);
  KPRT_SHA512_ROUND_PENDING(f, g, h, a, b, c, d, e, 5, x1, x0);
  if constexpr (Ahead) sha512_schedule_pair<R / 2 + 10>(x, schedule);
  KPRT_SHA512_ROUND_PENDING(e, f, g, h, a, b, c, d, 8, x0, x1);
  KPRT_SHA512_ROUND_PENDING(d, e, f, g, h, a, b, c, 9, x1, x0);
  if constexpr (Ahead) sha512_schedule_pair<R / 2 + 11>(x, schedule);
  KPRT_SHA512_ROUND_PENDING(c, d, e, f, g, h, a, b, 12, x0, x1);
  KPRT_SHA512_ROUND_PENDING(b, c, d, e, f, g, h, a, 13, x1, x0);
}

template <int H, bool Ahead, int... R>
KPRT_AVX2_TARGET void sha512_block_rounds(uint64_t* state, v4du* x, uint64_t* schedule) {
  uint64_t a = state[0], b = state[1], c = state[2], d = state[3];
  uint64_t e = state[4], f = state[5], g = state[6], h = state[7];
  uint64_t x0 = 0, x1 = b ^ c, pending = 0;
  (sha512_eight_rounds<R, H, Ahead && (R < 64)>(a, b, c, d, e, f, g, h, x0, x1, pending, x,
                                                 schedule),
   ...);
  a += pending;
  state[0] += a, state[1] += b, state[2] += c, state[3] += d;
  state[4] += e, state[5] += f, state[6] += g, state[7] += h;
}

// Aligned on a cache line: on the processors measured, the speed of this long loop changed by a
// fifth with where the linker happened to place it.
__attribute__((target("avx2,bmi,bmi2"), aligned(64))) void sha512_compress_avx2(uint64_t* state,
                                                                 const uint8_t* blocks,
                                                                 size_t count,
                                                                 uint64_t* schedule) {
  for (size_t n = 0; n < count; n += 2, blocks += 256) {
    const bool both = n + 1 < count;
    const uint8_t* second = both ? blocks + 128 : blocks;
    v4du x[8];
    for (int i = 0; i < 8; ++i) {
      x[i] = sha512_load_pair(blocks, second, i);
      sha512_store_pair(schedule, i, x[i]);
    }
    sha512_block_rounds<0, true, 0, 8, 16, 24, 32, 40, 48, 56, 64, 72>(state, x, schedule);
    if (both) {
      sha512_block_rounds<2, false, 0, 8, 16, 24, 32, 40, 48, 56, 64, 72>(state, x, schedule);
    }
  }
}

}  // namespace

int32_t hash_use_cpu_extensions(int32_t allowed) {
  return extensions_allowed.exchange(allowed & (hash_cpu_sha | hash_cpu_bmi2 | hash_cpu_avx2),
                                     std::memory_order_relaxed);
}

void hash_blocks_md4(uint32_t* state, const uint8_t* blocks, size_t count, uint32_t* schedule) {
  md4_compress(state, blocks, count, schedule);
}

void hash_blocks_md5(uint32_t* state, const uint8_t* blocks, size_t count, uint32_t* schedule) {
  md5_compress(state, blocks, count, schedule);
}

void hash_blocks_sha1(uint32_t* state, const uint8_t* blocks, size_t count, uint32_t* schedule) {
  if (use_sha_extensions()) {
    sha1_compress_extensions(state, blocks, count);
  } else if (use_avx2()) {
    sha1_compress_avx2(state, blocks, count, schedule);
  } else {
    sha1_compress_portable(state, blocks, count, schedule);
  }
}

void hash_blocks_sha256(uint32_t* state, const uint8_t* blocks, size_t count, uint32_t* schedule) {
  if (use_sha_extensions()) {
    base_sha256_compress_extensions(state, blocks, count);
  } else if (use_avx2()) {
    base_sha256_compress_avx2(state, blocks, count, schedule);
  } else if (use_bmi2()) {
    base_sha256_compress_bmi2(state, blocks, count, schedule);
  } else {
    base_sha256_compress_portable(state, blocks, count, schedule);
  }
}

void hash_blocks_sha512(uint64_t* state, const uint8_t* blocks, size_t count, uint64_t* schedule) {
  if (use_avx2()) {
    sha512_compress_avx2(state, blocks, count, schedule);
  } else {
    sha512_compress(state, blocks, count, schedule);
  }
}
