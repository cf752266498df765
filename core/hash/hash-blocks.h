// The block functions of the digests: each runs count whole blocks (64 bytes; 128 for SHA-512)
// through the chaining state, on the fastest path that the processor has and that
// hash_use_cpu_extensions allows. The message schedule lives in the caller's words, so that the
// caller can wipe it.
#pragma once

#include <cstddef>
#include <cstdint>

#include "base/base-sha256.h"

// The schedule words each function needs: the portable rounds use the first 16, the vector paths the
// schedule of two blocks.
constexpr uint32_t hash_blocks_md_schedule_words = 16;
constexpr uint32_t hash_blocks_sha1_schedule_words = 2 * 8 * 20;
constexpr uint32_t hash_blocks_sha256_schedule_words = base_sha256_avx2_schedule_words;
constexpr uint32_t hash_blocks_sha512_schedule_words = 4 * 40;

void hash_blocks_md4(uint32_t* state, const uint8_t* blocks, size_t count, uint32_t* schedule);
void hash_blocks_md5(uint32_t* state, const uint8_t* blocks, size_t count, uint32_t* schedule);
void hash_blocks_sha1(uint32_t* state, const uint8_t* blocks, size_t count, uint32_t* schedule);
void hash_blocks_sha256(uint32_t* state, const uint8_t* blocks, size_t count, uint32_t* schedule);
void hash_blocks_sha512(uint64_t* state, const uint8_t* blocks, size_t count, uint64_t* schedule);
