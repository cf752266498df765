// The SHA-256 compression function (FIPS 180-4), shared by every unit that digests with SHA-256.
// The helpers of core/base hold no state and include nothing of the units, so any unit may use them.
// Two paths compute the same result: a portable one, and one on the processor's SHA extensions,
// which runs only where the processor reports them (the caller checks, or uses the dispatched call).
#pragma once

#include <cstddef>
#include <cstdint>

// 1 when the processor offers BMI1 and BMI2 (rotations that leave their source intact, and-not).
int32_t base_bmi2_present();
// 1 when the processor offers the SHA extensions and the SSSE3 and SSE4.1 instructions that the
// accelerated SHA-1 and SHA-256 paths use around them.
int32_t base_sha_extensions_present();

// Runs count whole 64-byte blocks through the chaining state. The portable path keeps its message
// schedule in the caller's 16 words, so that the caller can wipe it; the accelerated path keeps it in
// vector registers and leaves the words untouched.
void base_sha256_compress_portable(uint32_t state[8], const uint8_t* blocks, size_t count,
                                   uint32_t schedule[16]);
// The portable rounds compiled for BMI1 and BMI2; only where base_bmi2_present() is 1.
void base_sha256_compress_bmi2(uint32_t state[8], const uint8_t* blocks, size_t count,
                               uint32_t schedule[16]);
// 1 when the processor offers AVX2, BMI1 and BMI2 and the system saves the AVX registers.
int32_t base_avx2_present();
// The message schedule of two blocks at once in AVX2 registers, the rounds on BMI2; only where
// base_avx2_present() is 1. The schedule of both blocks, constants added, goes to the caller's 128
// words, so that the caller can wipe it.
constexpr size_t base_sha256_avx2_schedule_words = 128;
void base_sha256_compress_avx2(uint32_t state[8], const uint8_t* blocks, size_t count,
                               uint32_t schedule[base_sha256_avx2_schedule_words]);
// Only where base_sha_extensions_present() is 1.
void base_sha256_compress_extensions(uint32_t state[8], const uint8_t* blocks, size_t count);
// The fastest path that the processor has.
void base_sha256_compress(uint32_t state[8], const uint8_t* blocks, size_t count,
                          uint32_t schedule[16]);
