/*
 * Runs the SHA-256 block compression through its separate entry points and requires the same
 * chaining words from each. The functions update the state in place, so each run starts from a
 * fresh copy of the initial state. The BMI2 and SHA-extension entries are called only when the
 * matching presence check returns nonzero; elsewhere those comparisons are skipped.
 */
#include "base/base-sha256.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

namespace {

constexpr uint32_t initial_state[8] = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
                                       0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};

// The one padded block of "abc" and its digest as chaining words (FIPS 180-4).
std::vector<uint8_t> abc_block() {
  std::vector<uint8_t> block(64, 0);
  std::memcpy(block.data(), "abc", 3);
  // SHA-256 padding sets a single 1 bit right after the message; the zeros from the constructor
  // fill the gap up to the length.
  block[3] = 0x80;
  // The last eight bytes hold the message length in bits, big-endian: 3 bytes make 24 bits, which
  // fit in the final byte.
  block[63] = 24;
  return block;
}
constexpr uint32_t abc_digest[8] = {0xba7816bf, 0x8f01cfea, 0x414140de, 0x5dae2223,
                                    0xb00361a3, 0x96177a9c, 0xb410ff61, 0xf20015ad};

TEST(BaseSha256, EveryPathGivesTheFipsDigest) {
  const std::vector<uint8_t> block = abc_block();
  uint32_t schedule[16];
  uint32_t state[8];
  std::memcpy(state, initial_state, sizeof state);
  base_sha256_compress_portable(state, block.data(), 1, schedule);
  EXPECT_EQ(std::memcmp(state, abc_digest, sizeof state), 0);
  // The previous call left the digest in state; without this copy the next call would chain onto
  // it as a second block.
  std::memcpy(state, initial_state, sizeof state);
  base_sha256_compress(state, block.data(), 1, schedule);
  EXPECT_EQ(std::memcmp(state, abc_digest, sizeof state), 0);
  if (base_bmi2_present() != 0) {
    std::memcpy(state, initial_state, sizeof state);
    base_sha256_compress_bmi2(state, block.data(), 1, schedule);
    EXPECT_EQ(std::memcmp(state, abc_digest, sizeof state), 0);
  }
  if (base_sha_extensions_present() != 0) {
    std::memcpy(state, initial_state, sizeof state);
    base_sha256_compress_extensions(state, block.data(), 1);
    EXPECT_EQ(std::memcmp(state, abc_digest, sizeof state), 0);
  }
}

TEST(BaseSha256, RunsOfBlocksAgreeAcrossPaths) {
  std::mt19937 random(3);
  std::vector<uint8_t> blocks(64 * 37);
  for (uint8_t& b : blocks) b = static_cast<uint8_t>(random());
  uint32_t schedule[16];
  uint32_t portable[8];
  std::memcpy(portable, initial_state, sizeof portable);
  base_sha256_compress_portable(portable, blocks.data(), 37, schedule);
  // The same blocks one at a time.
  uint32_t one_by_one[8];
  std::memcpy(one_by_one, initial_state, sizeof one_by_one);
  // The state left by block i is the input for block i + 1, so 37 single calls must end where one
  // call over 37 blocks does.
  for (size_t i = 0; i < 37; ++i) base_sha256_compress(one_by_one, blocks.data() + 64 * i, 1, schedule);
  EXPECT_EQ(std::memcmp(portable, one_by_one, sizeof portable), 0);
  if (base_bmi2_present() != 0) {
    uint32_t bmi2[8];
    std::memcpy(bmi2, initial_state, sizeof bmi2);
    base_sha256_compress_bmi2(bmi2, blocks.data(), 37, schedule);
    EXPECT_EQ(std::memcmp(portable, bmi2, sizeof portable), 0);
  }
  if (base_sha_extensions_present() != 0) {
    uint32_t accelerated[8];
    std::memcpy(accelerated, initial_state, sizeof accelerated);
    base_sha256_compress_extensions(accelerated, blocks.data(), 37);
    EXPECT_EQ(std::memcmp(portable, accelerated, sizeof portable), 0);
  }
}

}  // namespace
