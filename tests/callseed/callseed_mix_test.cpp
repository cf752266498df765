/*
 * Tests the SHA-256 code and the mixing function built on it. The hash is compared with published
 * digests and with itself when fed in pieces. The mixing tests replace the clock with a counter
 * and collect each step's record through a callback, which makes the output reproducible: hashing
 * the same records again has to give the same bytes.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "callseed/callseed-mix.h"

namespace {

std::string hex(const uint8_t* bytes, size_t size) {
  static const char digits[] = "0123456789abcdef";
  std::string out;
  for (size_t i = 0; i < size; ++i) {
    out += digits[bytes[i] >> 4];
    out += digits[bytes[i] & 15];
  }
  return out;
}

// Feeds the message repeat times into one running hash, so a million letters need just a 1000-byte
// string.
std::string sha256(const std::string& message, int repeat = 1) {
  callseed_sha256 hash{};
  callseed_sha256_start(&hash);
  for (int i = 0; i < repeat; ++i) {
    EXPECT_EQ(callseed_sha256_update(&hash, message.data(), static_cast<uint32_t>(message.size())), 1);
  }
  uint8_t digest[32];
  callseed_sha256_digest(&hash, digest);
  return hex(digest, 32);
}

// The examples of FIPS 180-4 (one block, two blocks, a long message) and the empty message.
TEST(SeedHash, Fips180Vectors) {
  EXPECT_EQ(sha256("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  EXPECT_EQ(sha256("abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq"),
            "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1");
  EXPECT_EQ(sha256(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_EQ(sha256("abcdefghbcdefghicdefghijdefghijkefghijklfghijklmghijklmnhijklmnoijklmnopjklmnopq"
                   "klmnopqrlmnopqrsmnopqrstnopqrstu"),
            "cf5b16a778af8380036ce59e7b0492370b249b11e8f07a51afac45037afee9d1");
  EXPECT_EQ(sha256(std::string(1000, 'a'), 1000),
            "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0");
}

TEST(SeedHash, DigestLeavesTheRunningHashGoingOn) {
  callseed_sha256 hash{};
  callseed_sha256_start(&hash);
  uint8_t digest[32];
  // Split across the padding boundary (55, 56 and 64 bytes) and around it.
  const std::string message(130, 'q');
  // After each byte the digest of the running hash has to equal a fresh hash of the same prefix,
  // so taking a digest must not disturb the state. The 130 bytes cross the block ends at 64 and
  // 128.
  for (uint32_t i = 0; i < message.size(); ++i) {
    ASSERT_EQ(callseed_sha256_update(&hash, message.data() + i, 1), 1);
    callseed_sha256_digest(&hash, digest);
    ASSERT_EQ(hex(digest, 32), sha256(message.substr(0, i + 1))) << i;
  }
}

TEST(SeedHash, MessageLengthLimit) {
  callseed_sha256 hash{};
  callseed_sha256_start(&hash);
  // The length counts bytes, while SHA-256 stores the length in bits in 64 bits, hence the
  // division by 8. Three more bytes reach the limit exactly and four exceed it. The refused call
  // must not change the length, or the second one would fail too.
  hash.length = UINT64_MAX / 8 - 3;
  const uint8_t bytes[4] = {};
  EXPECT_EQ(callseed_sha256_update(&hash, bytes, 4), 0);
  EXPECT_EQ(callseed_sha256_update(&hash, bytes, 3), 1);
}

uint32_t fake_tick = 0;
// Gives 1000, 2000, 3000 and so on, which lets a test tell from a record which step it belongs to.
uint32_t next_fake_tick() { return fake_tick += 1000; }

void record_step(const callseed_step_record* record, void* context) {
  // Copies the record, so it can be hashed again after the step is over.
  static_cast<std::vector<callseed_step_record>*>(context)->push_back(*record);
}

TEST(SeedMix, StepsOverlapBySixteenBytes) {
  struct Case {
    uint32_t size;
    size_t steps;
  };
  // One step for each 16 bytes begun: 17 bytes need 2 steps, and 100 need 7, as 6 * 16 = 96 leaves
  // 4 over.
  const Case cases[] = {{1, 1},  {15, 1}, {16, 1}, {17, 2}, {32, 2},
                        {33, 3}, {47, 3}, {48, 3}, {64, 4}, {100, 7}};
  for (const Case& c : cases) {
    // Starts at zero, so the bytes afterwards are just the XOR of the digests.
    std::vector<uint8_t> bytes(c.size, 0);
    std::vector<callseed_step_record> records;
    // Restarted for each case, because the ticks are checked from 1000 upwards.
    fake_tick = 0;
    ASSERT_EQ(callseed_mix(bytes.data(), c.size, next_fake_tick, record_step, &records), 1);
    ASSERT_EQ(records.size(), c.steps) << c.size;

    // Rebuild the expected bytes: step k XORs the digest of records 0..k into bytes 16k onwards.
    std::vector<uint8_t> expected(c.size, 0);
    callseed_sha256 hash{};
    callseed_sha256_start(&hash);
    for (size_t k = 0; k < records.size(); ++k) {
      const callseed_step_record& record = records[k];
      EXPECT_EQ(record.tick, 1000 * (k + 1));
      EXPECT_EQ(record.zero, 0u);
      EXPECT_NE(record.record_address, 0u);
      EXPECT_EQ(record.output_address, reinterpret_cast<uintptr_t>(bytes.data() + 16 * k));
      ASSERT_EQ(callseed_sha256_update(&hash, &record, sizeof record), 1);
      uint8_t digest[32];
      callseed_sha256_digest(&hash, digest);
      // A digest covers 32 bytes but steps are 16 apart, so neighbours overlap by half. For 33
      // bytes, step 1 would reach 16 to 47 and is cut off after byte 32.
      for (size_t i = 16 * k; i < c.size && i < 16 * k + 32; ++i) expected[i] ^= digest[i - 16 * k];
    }
    EXPECT_EQ(hex(bytes.data(), c.size), hex(expected.data(), c.size)) << c.size;
  }
}

TEST(SeedMix, ThirtyThreeBytesTakeThreeSteps) {
  // Steps at offsets 0, 16 and 32 XOR 32, 17 and 1 bytes: only the first 16 bytes and the last one
  // see a single digest.
  std::vector<uint8_t> bytes(40, 0);
  std::vector<callseed_step_record> records;
  ASSERT_EQ(callseed_mix(bytes.data(), 33, next_fake_tick, record_step, &records), 1);
  ASSERT_EQ(records.size(), 3u);
  for (int i = 33; i < 40; ++i) EXPECT_EQ(bytes[i], 0) << i;  // nothing beyond the buffer
}

}  // namespace
