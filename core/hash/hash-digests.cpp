// MD4 (RFC 1320), MD5 (RFC 1321), SHA-1, SHA-256 and SHA-512 (FIPS 180-4) over caller-owned
// contexts. One generic driver buffers partial blocks and pads; each algorithm brings its initial
// values, its byte order and its block function (hash-blocks.cpp). Whole blocks are compressed
// straight from the caller's bytes, and the message schedule lives on the stack of the driver call
// that uses it, which wipes it before returning.
#include <algorithm>
#include <cstddef>

#include "callmem/callmem.h"
#include "hash/hash-blocks.h"
#include "hash/hash.h"

namespace {

// Writes a word's bytes, least significant first (little) or most significant first (big).
template <typename Word>
void store_word(uint8_t* p, Word value, bool big_endian) {
  for (size_t i = 0; i < sizeof(Word); ++i) {
    // Shifting picks the bytes by value, so the result does not depend on the processor's own byte
    // order. For a 32-bit word the first byte comes from shift 24 when big-endian and from shift 0
    // when little-endian.
    const size_t shift = 8 * (big_endian ? sizeof(Word) - 1 - i : i);
    p[i] = static_cast<uint8_t>(value >> shift);
  }
}

// ---- The algorithms ----

// What MD4 and MD5 share: 64-byte blocks read as little-endian words, and the initial values.
struct md_family {
  using word = uint32_t;
  static constexpr uint32_t block_size = 64;
  // The driver puts this many words on the stack in each step or stop call, here 16 words or 64
  // bytes.
  static constexpr uint32_t schedule_size = hash_blocks_md_schedule_words;
  static constexpr bool big_endian = false;
  static constexpr word initial[4] = {0x67452301, 0xefcdab89, 0x98badcfe, 0x10325476};
};

struct md4 : md_family {
  using context = hash_md4_context;
  static constexpr auto compress = hash_blocks_md4;
};

struct md5 : md_family {
  using context = hash_md5_context;
  static constexpr auto compress = hash_blocks_md5;
};

struct sha1 {
  using context = hash_sha1_context;
  using word = uint32_t;
  static constexpr uint32_t block_size = 64;
  // 2 * 8 * 20 makes 320 words, so a step or stop call needs 1280 bytes of stack for the schedule
  // alone.
  static constexpr uint32_t schedule_size = hash_blocks_sha1_schedule_words;
  static constexpr bool big_endian = true;
  static constexpr word initial[5] = {0x67452301, 0xefcdab89, 0x98badcfe, 0x10325476, 0xc3d2e1f0};
  static constexpr auto compress = hash_blocks_sha1;
};

struct sha256 {
  using context = hash_sha256_context;
  using word = uint32_t;
  static constexpr uint32_t block_size = 64;
  static constexpr uint32_t schedule_size = hash_blocks_sha256_schedule_words;
  static constexpr bool big_endian = true;
  static constexpr word initial[8] = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
                                      0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};
  static constexpr auto compress = hash_blocks_sha256;
};

struct sha512 {
  using context = hash_sha512_context;
  using word = uint64_t;
  static constexpr uint32_t block_size = 128;
  // 160 words of 8 bytes, again 1280 bytes of stack.
  static constexpr uint32_t schedule_size = hash_blocks_sha512_schedule_words;
  static constexpr bool big_endian = true;
  static constexpr word initial[8] = {0x6a09e667f3bcc908, 0xbb67ae8584caa73b, 0x3c6ef372fe94f82b,
                                      0xa54ff53a5f1d36f1, 0x510e527fade682d1, 0x9b05688c2b3e6c1f,
                                      0x1f83d9abfb41bd6b, 0x5be0cd19137e2179};
  static constexpr auto compress = hash_blocks_sha512;
};

// ---- The bit count: 64 bits, or 128 bits for SHA-512 ----

// Adds 8 × size bits; false, and nothing added, when the count would pass its maximum.
bool add_bits(uint64_t* count, uint32_t size) {
  const uint64_t bits = uint64_t{size} * 8;
  // Comparing against the room left avoids the wrap that testing the sum would suffer. The
  // subtraction cannot underflow, because a 32-bit size gives fewer than 2^35 bits.
  if (*count > UINT64_MAX - bits) return false;
  *count += bits;
  return true;
}
template <typename Context>
bool count_bits(Context* context, uint32_t size) {
  return add_bits(&context->bit_count, size);
}
// Overload resolution prefers this non-template to the template above for a SHA-512 context, whose
// count is split into two halves.
bool count_bits(hash_sha512_context* context, uint32_t size) {
  const uint64_t bits = uint64_t{size} * 8;
  // The low half wraps exactly when this holds. With low at 2^64 - 8 and size 2, bits is 16, low
  // becomes 8 and the high half goes up by one.
  const bool carry = context->bit_count_low > UINT64_MAX - bits;
  // Tested before either half is written, so a refused count leaves the context as it was.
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
  // The started flag is read before anything is written, so a context must be zeroed before its
  // first start. A running digest is refused rather than reset.
  if (context == nullptr || context->started != 0) return 0;
  for (size_t i = 0; i < sizeof(A::initial) / sizeof(A::initial[0]); ++i) {
    context->state[i] = A::initial[i];
  }
  // The contexts have different count fields, so the choice must be made at compile time; the
  // branch not taken is never instantiated.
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

// Between calls buffered stays below the block size. Input first tops up a partial block, then
// whole blocks are compressed in place, and the tail is kept. With 60 bytes buffered and 200
// arriving in a 64-byte algorithm, 4 complete the block, 192 go through as three blocks and 4 are
// buffered.
template <typename A>
int32_t step(typename A::context* context, const buffer_record* buffer) {
  if (context == nullptr || buffer == nullptr || context->started == 0) return 0;
  if (buffer->size == 0 || buffer->pointer == nullptr) return 1;
  // Counting comes before any copying, so on overflow the call fails with state and buffer
  // untouched.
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
    // Nothing has been compressed yet, so the schedule holds no message words and needs no wipe.
    if (context->buffered < A::block_size) return 1;
    A::compress(context->state, context->block, 1, schedule);
    context->buffered = 0;
    compressed = true;
  }
  if (left >= A::block_size) {
    const uint32_t whole = left / A::block_size;
    A::compress(context->state, bytes, whole, schedule);
    bytes += whole * A::block_size;
    left -= whole * A::block_size;
    compressed = true;
  }
  // Any earlier partial block has been compressed by now, so the tail starts at the front of the
  // block. With nothing left, buffered is already 0.
  if (left != 0) {
    callmem_copy(context->block, bytes, left);
    context->buffered = left;
  }
  if (compressed) callmem_zero_secure(schedule, sizeof(schedule));
  return 1;
}

// Pads, compresses the last one or two blocks and writes the digest, whose buffer must hold the
// full state: 16 bytes for MD4 and MD5, 20, 32 and 64 for the SHA functions. The final wipe also
// clears started, so step and stop fail until the next start.
template <typename A>
int32_t stop(typename A::context* context, uint8_t* digest) {
  if (context == nullptr || digest == nullptr || context->started == 0) return 0;
  constexpr uint32_t count_size = 2 * sizeof(typename A::word);
  uint8_t* block = context->block;
  uint32_t used = context->buffered;
  typename A::word schedule[A::schedule_size];
  // There is always room for this byte, because buffered is below the block size.
  block[used++] = 0x80;
  // If the count no longer fits after the marker, it moves to an extra block. With 64-byte blocks,
  // 55 buffered bytes give used = 56 and still fit, while 56 give 57 and need a second block.
  if (used > A::block_size - count_size) {
    callmem_set(block + used, 0, A::block_size - used);
    A::compress(context->state, block, 1, schedule);
    used = 0;
  }
  callmem_set(block + used, 0, A::block_size - count_size - used);
  // The count covers message bytes only, since padding never passes through step.
  store_count(context, block + A::block_size - count_size, A::big_endian);
  A::compress(context->state, block, 1, schedule);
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
  // The braces zero the context, which start requires.
  typename A::context context{};
  start<A>(&context);
  const int32_t fed = step<A>(&context, buffer);
  // Runs whatever step returned, because stop is what wipes the context.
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

// The argument serves both as the algorithm struct and as part of the function and context names,
// so the spellings must match.
KPRT_HASH_FUNCTIONS(md4)
KPRT_HASH_FUNCTIONS(md5)
KPRT_HASH_FUNCTIONS(sha1)
KPRT_HASH_FUNCTIONS(sha256)
KPRT_HASH_FUNCTIONS(sha512)
