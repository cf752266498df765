// Checksums and digests: CRC-32 (the CRC of zlib and PNG), MD4, MD5, SHA-1, SHA-256 and SHA-512,
// each the published algorithm. A digest runs in a context record that the caller owns: zero it
// before the first start, then start, step any number of times and stop; stop writes the digest and
// wipes the record, which may then be started again. The one-shot functions do the same on a context
// of their own. Digests are written as raw bytes in the standard order. Nothing here allocates or
// locks, so any thread may compute digests at once. SHA-1 and SHA-256 run on the processor's SHA
// extensions, and SHA-256 (without them) and SHA-512 compute their message schedule in AVX2
// registers, where the processor has them; every path gives the same digests.
#pragma once

#include <cstdint>

#include "platform/platform-types.h"

// The running state of one digest; every field is zero outside start..stop.
struct hash_md4_context {
  uint32_t started;
  uint32_t state[4];
  uint64_t bit_count;
  uint8_t block[64];
  uint32_t buffered;
};

struct hash_md5_context {
  uint32_t started;
  uint32_t state[4];
  uint64_t bit_count;
  uint8_t block[64];
  uint32_t buffered;
};

struct hash_sha1_context {
  uint32_t started;
  uint32_t state[5];
  uint64_t bit_count;
  uint8_t block[64];
  uint32_t buffered;
};

struct hash_sha256_context {
  uint32_t started;
  uint32_t state[8];
  uint64_t bit_count;
  uint8_t block[64];
  uint32_t buffered;
};

// SHA-512 counts the message length in 128 bits: the low half, then the high half.
struct hash_sha512_context {
  uint32_t started;
  uint64_t state[8];
  uint64_t bit_count_low;
  uint64_t bit_count_high;
  uint8_t block[128];
  uint32_t buffered;
};

constexpr uint32_t hash_md4_digest_size = 16;
constexpr uint32_t hash_md5_digest_size = 16;
constexpr uint32_t hash_sha1_digest_size = 20;
constexpr uint32_t hash_sha256_digest_size = 32;
constexpr uint32_t hash_sha512_digest_size = 64;

int32_t hash_unit_takeoff();
// The former cruising flag; the unit is down afterwards.
int32_t hash_unit_landing();
int32_t hash_unit_is_cruising();

// The processor features that the digests may use where the processor has them; every path gives
// the same digests. hash_cpu_sha: SHA-1 and SHA-256 on the SHA extensions; hash_cpu_bmi2: the
// portable rounds compiled for BMI1 and BMI2; hash_cpu_avx2: the SHA-512 message schedule, and the
// SHA-1 and SHA-256 ones where the SHA extensions do not run, in AVX2 registers, two blocks at once
// (rounds on BMI2). All are allowed by default; tests and benchmarks narrow the set to reach the
// other paths. Returns the former set.
constexpr int32_t hash_cpu_sha = 1;
constexpr int32_t hash_cpu_bmi2 = 2;
constexpr int32_t hash_cpu_avx2 = 4;
int32_t hash_use_cpu_extensions(int32_t allowed);

// CRC-32 of a buffer at once; 0 for a null out or buffer record, or an empty buffer (size 0 or no
// pointer).
int32_t hash_crc32_from_buffer(uint32_t* crc, const buffer_record* buffer);
// A running CRC-32 in a caller's uint32: start sets 0xFFFFFFFF, each step runs the bytes through the
// CRC (zlib's), stop complements the value into the CRC. Null fails; so does an empty buffer in a step.
int32_t hash_crc32_from_buffer_start(uint32_t* crc);
int32_t hash_crc32_from_buffer_step(uint32_t* crc, const buffer_record* buffer);
int32_t hash_crc32_from_buffer_stop(uint32_t* crc);

// One-shot digests into an array of the algorithm's digest size; 0 for a null out or an empty buffer.
int32_t hash_md4_from_buffer(uint8_t* digest, const buffer_record* buffer);
int32_t hash_md5_from_buffer(uint8_t* digest, const buffer_record* buffer);
int32_t hash_sha1_from_buffer(uint8_t* digest, const buffer_record* buffer);
int32_t hash_sha256_from_buffer(uint8_t* digest, const buffer_record* buffer);
int32_t hash_sha512_from_buffer(uint8_t* digest, const buffer_record* buffer);

// Start: the initial chaining values, a zero count, and the started mark; 0 for null or for a context
// already started (which keeps running).
// Step: feeds the bytes; 0 for a null or unstarted context, a null buffer record, or a length that
// would carry the bit count past its maximum (then nothing is fed). An empty buffer (size 0 or no
// pointer) succeeds and changes nothing.
// Stop: pads, writes the digest, then wipes the whole context; 0 for a null argument or an unstarted
// context.
int32_t hash_md4_from_buffer_start(hash_md4_context* context);
int32_t hash_md4_from_buffer_step(hash_md4_context* context, const buffer_record* buffer);
int32_t hash_md4_from_buffer_stop(hash_md4_context* context, uint8_t* digest);

int32_t hash_md5_from_buffer_start(hash_md5_context* context);
int32_t hash_md5_from_buffer_step(hash_md5_context* context, const buffer_record* buffer);
int32_t hash_md5_from_buffer_stop(hash_md5_context* context, uint8_t* digest);

int32_t hash_sha1_from_buffer_start(hash_sha1_context* context);
int32_t hash_sha1_from_buffer_step(hash_sha1_context* context, const buffer_record* buffer);
int32_t hash_sha1_from_buffer_stop(hash_sha1_context* context, uint8_t* digest);

int32_t hash_sha256_from_buffer_start(hash_sha256_context* context);
int32_t hash_sha256_from_buffer_step(hash_sha256_context* context, const buffer_record* buffer);
int32_t hash_sha256_from_buffer_stop(hash_sha256_context* context, uint8_t* digest);

int32_t hash_sha512_from_buffer_start(hash_sha512_context* context);
int32_t hash_sha512_from_buffer_step(hash_sha512_context* context, const buffer_record* buffer);
int32_t hash_sha512_from_buffer_stop(hash_sha512_context* context, uint8_t* digest);
