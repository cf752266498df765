// MD4 (RFC 1320), MD5 (RFC 1321), SHA-1, SHA-256 and SHA-512 (FIPS 180-4) over caller-owned
// contexts. One generic driver buffers partial blocks and pads; each algorithm brings its initial
// values, its byte order and its compression function. Whole blocks are compressed straight from the
// caller's bytes, and the message schedule lives on the stack of the driver call that uses it, which
// wipes it before returning.
#include <algorithm>
#include <cstddef>

#include "callmem/callmem.h"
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

// Writes a word's bytes, least significant first (little) or most significant first (big).
template <typename Word>
void store_word(uint8_t* p, Word value, bool big_endian) {
  for (size_t i = 0; i < sizeof(Word); ++i) {
    const size_t shift = 8 * (big_endian ? sizeof(Word) - 1 - i : i);
    p[i] = static_cast<uint8_t>(value >> shift);
  }
}

// ---- MD4 ----

// What MD4 and MD5 share: 64-byte blocks read as little-endian words, and the initial values.
struct md_family {
  using word = uint32_t;
  static constexpr uint32_t block_size = 64;
  static constexpr uint32_t schedule_size = 16;
  static constexpr bool big_endian = false;
  static constexpr word initial[4] = {0x67452301, 0xefcdab89, 0x98badcfe, 0x10325476};
};

struct md4 : md_family {
  using context = hash_md4_context;

  static void compress(word* state, const uint8_t* block, word* x) {
    for (int i = 0; i < 16; ++i) x[i] = load_le32(block + 4 * i);
    word a = state[0], b = state[1], c = state[2], d = state[3];
    static constexpr int shift1[4] = {3, 7, 11, 19};
    for (int i = 0; i < 16; ++i) {
      const word t = rotl32(a + ((b & c) | (~b & d)) + x[i], shift1[i % 4]);
      a = d, d = c, c = b, b = t;
    }
    static constexpr int order2[16] = {0, 4, 8, 12, 1, 5, 9, 13, 2, 6, 10, 14, 3, 7, 11, 15};
    static constexpr int shift2[4] = {3, 5, 9, 13};
    for (int i = 0; i < 16; ++i) {
      const word g = (b & c) | (b & d) | (c & d);
      const word t = rotl32(a + g + x[order2[i]] + 0x5A827999u, shift2[i % 4]);
      a = d, d = c, c = b, b = t;
    }
    static constexpr int order3[16] = {0, 8, 4, 12, 2, 10, 6, 14, 1, 9, 5, 13, 3, 11, 7, 15};
    static constexpr int shift3[4] = {3, 9, 11, 15};
    for (int i = 0; i < 16; ++i) {
      const word t = rotl32(a + (b ^ c ^ d) + x[order3[i]] + 0x6ED9EBA1u, shift3[i % 4]);
      a = d, d = c, c = b, b = t;
    }
    state[0] += a, state[1] += b, state[2] += c, state[3] += d;
  }
};

// ---- MD5 ----

struct md5 : md_family {
  using context = hash_md5_context;

  static constexpr word sines[64] = {
      0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a, 0xa8304613,
      0xfd469501, 0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be, 0x6b901122, 0xfd987193,
      0xa679438e, 0x49b40821, 0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa, 0xd62f105d,
      0x02441453, 0xd8a1e681, 0xe7d3fbc8, 0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed,
      0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a, 0xfffa3942, 0x8771f681, 0x6d9d6122,
      0xfde5380c, 0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70, 0x289b7ec6, 0xeaa127fa,
      0xd4ef3085, 0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665, 0xf4292244,
      0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1,
      0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1, 0xf7537e82, 0xbd3af235, 0x2ad7d2bb,
      0xeb86d391};
  static constexpr int shifts[4][4] = {{7, 12, 17, 22}, {5, 9, 14, 20}, {4, 11, 16, 23}, {6, 10, 15, 21}};

  static void compress(word* state, const uint8_t* block, word* x) {
    for (int i = 0; i < 16; ++i) x[i] = load_le32(block + 4 * i);
    word a = state[0], b = state[1], c = state[2], d = state[3];
    for (int i = 0; i < 64; ++i) {
      const int round = i / 16;
      word f;
      int k;
      switch (round) {
        case 0: f = (b & c) | (~b & d), k = i; break;
        case 1: f = (b & d) | (c & ~d), k = (5 * i + 1) % 16; break;
        case 2: f = b ^ c ^ d, k = (3 * i + 5) % 16; break;
        default: f = c ^ (b | ~d), k = (7 * i) % 16; break;
      }
      const word t = b + rotl32(a + f + x[k] + sines[i], shifts[round][i % 4]);
      a = d, d = c, c = b, b = t;
    }
    state[0] += a, state[1] += b, state[2] += c, state[3] += d;
  }
};

// ---- SHA-1 ----

struct sha1 {
  using context = hash_sha1_context;
  using word = uint32_t;
  static constexpr uint32_t block_size = 64;
  static constexpr uint32_t schedule_size = 16;
  static constexpr bool big_endian = true;
  static constexpr word initial[5] = {0x67452301, 0xefcdab89, 0x98badcfe, 0x10325476, 0xc3d2e1f0};

  // The schedule is kept as a ring of its last 16 words, each computed when its round needs it.
  static void compress(word* state, const uint8_t* block, word* w) {
    for (int t = 0; t < 16; ++t) w[t] = load_be32(block + 4 * t);
    word a = state[0], b = state[1], c = state[2], d = state[3], e = state[4];
    // Five rounds per pass with the roles of the variables rotated, so that nothing is moved.
    const auto round = [w](word v, word& x, word& u, word f, word k, int t) {
      if (t >= 16) {
        w[t & 15] = rotl32(w[(t - 3) & 15] ^ w[(t - 8) & 15] ^ w[(t - 14) & 15] ^ w[t & 15], 1);
      }
      u += rotl32(v, 5) + f + k + w[t & 15];
      x = rotl32(x, 30);
    };
    for (int t = 0; t < 80; t += 5) {
      const auto f = [t](word x, word y, word z) {
        if (t < 20) return (x & y) | (~x & z);
        if (t < 40 || t >= 60) return x ^ y ^ z;
        return (x & y) | (x & z) | (y & z);
      };
      const word k = t < 20 ? 0x5a827999 : t < 40 ? 0x6ed9eba1 : t < 60 ? 0x8f1bbcdc : 0xca62c1d6;
      round(a, b, e, f(b, c, d), k, t);
      round(e, a, d, f(a, b, c), k, t + 1);
      round(d, e, c, f(e, a, b), k, t + 2);
      round(c, d, b, f(d, e, a), k, t + 3);
      round(b, c, a, f(c, d, e), k, t + 4);
    }
    state[0] += a, state[1] += b, state[2] += c, state[3] += d, state[4] += e;
  }
};

// ---- SHA-256 and SHA-512 ----

// The compression both share; the word size, the round count, the rotations and the constants come
// from Traits. The schedule is kept as a ring of its last 16 words, each computed when its round needs
// it, and the rounds run eight per pass with the roles of the eight variables rotated.
template <typename Traits>
void sha2_compress(typename Traits::word* state, const uint8_t* block, typename Traits::word* w) {
  using word = typename Traits::word;
  constexpr int bits = 8 * sizeof(word);
  const auto rotr = [](word x, int n) { return (x >> n) | (x << (bits - n)); };
  for (int t = 0; t < 16; ++t) w[t] = Traits::load(block + sizeof(word) * t);
  const auto round = [&](word a, word b, word c, word& d, word e, word f, word g, word& h, int t) {
    if (t >= 16) {
      const word w15 = w[(t - 15) & 15];
      const word w2 = w[(t - 2) & 15];
      const word s0 = rotr(w15, Traits::r[6]) ^ rotr(w15, Traits::r[7]) ^ (w15 >> Traits::r[8]);
      const word s1 = rotr(w2, Traits::r[9]) ^ rotr(w2, Traits::r[10]) ^ (w2 >> Traits::r[11]);
      w[t & 15] += s0 + w[(t - 7) & 15] + s1;
    }
    const word sum1 = rotr(e, Traits::r[3]) ^ rotr(e, Traits::r[4]) ^ rotr(e, Traits::r[5]);
    const word t1 = h + sum1 + ((e & f) ^ (~e & g)) + Traits::constants[t] + w[t & 15];
    const word sum0 = rotr(a, Traits::r[0]) ^ rotr(a, Traits::r[1]) ^ rotr(a, Traits::r[2]);
    d += t1;
    h = t1 + sum0 + ((a & b) ^ (a & c) ^ (b & c));
  };
  word a = state[0], b = state[1], c = state[2], d = state[3];
  word e = state[4], f = state[5], g = state[6], h = state[7];
  for (int t = 0; t < Traits::rounds; t += 8) {
    round(a, b, c, d, e, f, g, h, t);
    round(h, a, b, c, d, e, f, g, t + 1);
    round(g, h, a, b, c, d, e, f, t + 2);
    round(f, g, h, a, b, c, d, e, t + 3);
    round(e, f, g, h, a, b, c, d, t + 4);
    round(d, e, f, g, h, a, b, c, t + 5);
    round(c, d, e, f, g, h, a, b, t + 6);
    round(b, c, d, e, f, g, h, a, t + 7);
  }
  state[0] += a, state[1] += b, state[2] += c, state[3] += d;
  state[4] += e, state[5] += f, state[6] += g, state[7] += h;
}

struct sha256 {
  using context = hash_sha256_context;
  using word = uint32_t;
  static constexpr uint32_t block_size = 64;
  static constexpr uint32_t schedule_size = 16;
  static constexpr bool big_endian = true;
  static constexpr int rounds = 64;
  // The rotations and shifts of Σ0, Σ1, σ0 and σ1.
  static constexpr int r[12] = {2, 13, 22, 6, 11, 25, 7, 18, 3, 17, 19, 10};
  static constexpr word initial[8] = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
                                      0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};
  static constexpr word constants[64] = {
      0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4,
      0xab1c5ed5, 0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe,
      0x9bdc06a7, 0xc19bf174, 0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f,
      0x4a7484aa, 0x5cb0a9dc, 0x76f988da, 0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7,
      0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967, 0x27b70a85, 0x2e1b2138, 0x4d2c6dfc,
      0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85, 0xa2bfe8a1, 0xa81a664b,
      0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070, 0x19a4c116,
      0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
      0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7,
      0xc67178f2};

  static word load(const uint8_t* p) { return load_be32(p); }
  static void compress(word* state, const uint8_t* block, word* w) {
    sha2_compress<sha256>(state, block, w);
  }
};

struct sha512 {
  using context = hash_sha512_context;
  using word = uint64_t;
  static constexpr uint32_t block_size = 128;
  static constexpr uint32_t schedule_size = 16;
  static constexpr bool big_endian = true;
  static constexpr int rounds = 80;
  static constexpr int r[12] = {28, 34, 39, 14, 18, 41, 1, 8, 7, 19, 61, 6};
  static constexpr word initial[8] = {0x6a09e667f3bcc908, 0xbb67ae8584caa73b, 0x3c6ef372fe94f82b,
                                      0xa54ff53a5f1d36f1, 0x510e527fade682d1, 0x9b05688c2b3e6c1f,
                                      0x1f83d9abfb41bd6b, 0x5be0cd19137e2179};
  static constexpr word constants[80] = {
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

  static word load(const uint8_t* p) { return load_be64(p); }
  static void compress(word* state, const uint8_t* block, word* w) {
    sha2_compress<sha512>(state, block, w);
  }
};

// ---- The bit count: 64 bits, or 128 bits for SHA-512 ----

// Adds 8 × size bits; false, and nothing added, when the count would pass its maximum.
bool add_bits(uint64_t* count, uint32_t size) {
  const uint64_t bits = uint64_t{size} * 8;
  if (*count > UINT64_MAX - bits) return false;
  *count += bits;
  return true;
}
template <typename Context>
bool count_bits(Context* context, uint32_t size) {
  return add_bits(&context->bit_count, size);
}
bool count_bits(hash_sha512_context* context, uint32_t size) {
  const uint64_t bits = uint64_t{size} * 8;
  const bool carry = context->bit_count_low > UINT64_MAX - bits;
  if (carry && context->bit_count_high == UINT64_MAX) return false;
  context->bit_count_low += bits;
  if (carry) ++context->bit_count_high;
  return true;
}

// Writes the count at the end of the last block: 8 bytes, or 16 for SHA-512 (high half first).
template <typename Context>
void store_count(const Context* context, uint8_t* at, bool big_endian) {
  store_word(at, context->bit_count, big_endian);
}
void store_count(const hash_sha512_context* context, uint8_t* at, bool /*big_endian*/) {
  store_word(at, context->bit_count_high, true);
  store_word(at + 8, context->bit_count_low, true);
}

// ---- The driver ----

template <typename A>
int32_t start(typename A::context* context) {
  if (context == nullptr || context->started != 0) return 0;
  for (size_t i = 0; i < sizeof(A::initial) / sizeof(A::initial[0]); ++i) {
    context->state[i] = A::initial[i];
  }
  if constexpr (sizeof(typename A::word) == 8) {
    context->bit_count_low = 0;
    context->bit_count_high = 0;
  } else {
    context->bit_count = 0;
  }
  context->buffered = 0;
  context->started = 1;
  return 1;
}

template <typename A>
int32_t step(typename A::context* context, const buffer_record* buffer) {
  if (context == nullptr || buffer == nullptr || context->started == 0) return 0;
  if (buffer->size == 0 || buffer->pointer == nullptr) return 1;
  if (!count_bits(context, buffer->size)) return 0;
  const auto* bytes = static_cast<const uint8_t*>(buffer->pointer);
  uint32_t left = buffer->size;
  typename A::word schedule[A::schedule_size];
  bool compressed = false;
  if (context->buffered != 0) {
    const uint32_t take = std::min(left, A::block_size - context->buffered);
    callmem_copy(context->block + context->buffered, bytes, take);
    context->buffered += take;
    bytes += take;
    left -= take;
    if (context->buffered < A::block_size) return 1;
    A::compress(context->state, context->block, schedule);
    context->buffered = 0;
    compressed = true;
  }
  for (; left >= A::block_size; left -= A::block_size, bytes += A::block_size) {
    A::compress(context->state, bytes, schedule);
    compressed = true;
  }
  if (left != 0) {
    callmem_copy(context->block, bytes, left);
    context->buffered = left;
  }
  if (compressed) callmem_zero_secure(schedule, sizeof(schedule));
  return 1;
}

template <typename A>
int32_t stop(typename A::context* context, uint8_t* digest) {
  if (context == nullptr || digest == nullptr || context->started == 0) return 0;
  constexpr uint32_t count_size = 2 * sizeof(typename A::word);
  uint8_t* block = context->block;
  uint32_t used = context->buffered;
  typename A::word schedule[A::schedule_size];
  block[used++] = 0x80;
  if (used > A::block_size - count_size) {
    callmem_set(block + used, 0, A::block_size - used);
    A::compress(context->state, block, schedule);
    used = 0;
  }
  callmem_set(block + used, 0, A::block_size - count_size - used);
  store_count(context, block + A::block_size - count_size, A::big_endian);
  A::compress(context->state, block, schedule);
  callmem_zero_secure(schedule, sizeof(schedule));
  const size_t words = sizeof(A::initial) / sizeof(A::initial[0]);
  for (size_t i = 0; i < words; ++i) {
    store_word(digest + i * sizeof(typename A::word), context->state[i], A::big_endian);
  }
  // The block buffer and the chaining state go first, the flags and counts with them.
  callmem_zero_secure(context, sizeof(*context));
  return 1;
}

template <typename A>
int32_t one_shot(uint8_t* digest, const buffer_record* buffer) {
  if (digest == nullptr || buffer == nullptr || buffer->size == 0 || buffer->pointer == nullptr) {
    return 0;
  }
  typename A::context context{};
  start<A>(&context);
  const int32_t fed = step<A>(&context, buffer);
  const int32_t done = stop<A>(&context, digest);
  return fed != 0 && done != 0 ? 1 : 0;
}

}  // namespace

// The four public functions of each algorithm.
#define KPRT_HASH_FUNCTIONS(name)                                                                  \
  int32_t hash_##name##_from_buffer(uint8_t* digest, const buffer_record* buffer) {                \
    return one_shot<name>(digest, buffer);                                                         \
  }                                                                                                \
  int32_t hash_##name##_from_buffer_start(hash_##name##_context* context) {                        \
    return start<name>(context);                                                                   \
  }                                                                                                \
  int32_t hash_##name##_from_buffer_step(hash_##name##_context* context,                           \
                                         const buffer_record* buffer) {                            \
    return step<name>(context, buffer);                                                            \
  }                                                                                                \
  int32_t hash_##name##_from_buffer_stop(hash_##name##_context* context, uint8_t* digest) {        \
    return stop<name>(context, digest);                                                            \
  }

KPRT_HASH_FUNCTIONS(md4)
KPRT_HASH_FUNCTIONS(md5)
KPRT_HASH_FUNCTIONS(sha1)
KPRT_HASH_FUNCTIONS(sha256)
KPRT_HASH_FUNCTIONS(sha512)
