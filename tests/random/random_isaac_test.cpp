#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "random/random-isaac.h"

namespace {

// The output of an independent ISAAC written in Python, for the all-zero seed: the words of the
// generation passes that follow the initialisation, in index order.
std::vector<uint32_t> reference_words(int count) {
  const std::string command = std::string("python3 ") + KPRT_SOURCE_DIR +
                              "/tests/random/isaac_reference.py " + std::to_string(count);
  std::vector<uint32_t> words;
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return words;
  unsigned int word = 0;
  while (std::fscanf(pipe, "%x", &word) == 1) words.push_back(word);
  pclose(pipe);
  return words;
}

random_isaac_state zero_seeded() {
  random_isaac_state state{};
  random_isaac_seed(&state);
  return state;
}

TEST(Isaac, AllZeroSeedGivesThePublishedOutput) {
  const std::vector<uint32_t> expected = reference_words(768);
  ASSERT_EQ(expected.size(), 768u);
  // The first line of the generator's published test vector.
  const uint32_t published[8] = {0xf650e4c8, 0xe448e96d, 0x98db2fb4, 0xf5fad54f,
                                 0x433f1afb, 0xedec154a, 0xd8370487, 0x46ca4f9a};
  for (int i = 0; i < 8; ++i) EXPECT_EQ(expected[i], published[i]) << i;

  random_isaac_state state = zero_seeded();
  ASSERT_EQ(state.remaining, 256u);
  // The seeding pass's own results come first; the published vector starts with the next pass.
  for (int i = 0; i < 256; ++i) random_isaac_next(&state);
  EXPECT_EQ(state.remaining, 0u);
  for (size_t i = 0; i < expected.size(); ++i) {
    ASSERT_EQ(random_isaac_next(&state), expected[i]) << i;
    // After every 256 draws the next draw starts a new generation pass.
    ASSERT_EQ(state.remaining, 255 - i % 256) << i;
  }
}

TEST(Isaac, ResultsGoOutInIncreasingIndexOrder) {
  random_isaac_state state = zero_seeded();
  const random_isaac_state copy = state;
  for (int i = 0; i < 256; ++i) EXPECT_EQ(random_isaac_next(&state), copy.results[i]) << i;
}

TEST(Isaac, UniformWithMaximumZeroDrawsNothing) {
  random_isaac_state state = zero_seeded();
  const uint32_t first = state.results[0];
  EXPECT_EQ(random_isaac_uniform(&state, 0), 0u);
  EXPECT_EQ(state.remaining, 256u);
  EXPECT_EQ(random_isaac_next(&state), first);
}

TEST(Isaac, UniformRanges) {
  random_isaac_state state = zero_seeded();
  // The largest maximum gives the raw words.
  random_isaac_state raw = state;
  for (int i = 0; i < 300; ++i) {
    EXPECT_EQ(random_isaac_uniform(&state, UINT32_MAX), random_isaac_next(&raw));
  }
  // 0 to 255: every value in range, all of them reached, each word taken as word mod 256 (the
  // accepted words, all but the top 256, are a whole multiple of 256; none of the top 256 comes up
  // in this fixed sequence).
  bool seen[256] = {};
  random_isaac_state words = state;
  for (int i = 0; i < 20000; ++i) {
    const uint32_t word = random_isaac_next(&words);
    const uint32_t value = random_isaac_uniform(&state, 255);
    ASSERT_LE(value, 255u);
    ASSERT_LT(word, 4294967040u);
    EXPECT_EQ(value, word % 256);
    seen[value] = true;
  }
  for (int v = 0; v < 256; ++v) EXPECT_TRUE(seen[v]) << v;
  // A range whose multiple leaves out most words: draws above the limit are skipped.
  for (int i = 0; i < 1000; ++i) ASSERT_LE(random_isaac_uniform(&state, 2147483648u), 2147483648u);
}

TEST(Isaac, FillWritesEachWordLowByteFirst) {
  random_isaac_state state = zero_seeded();
  random_isaac_state words = state;
  const uint32_t first = random_isaac_next(&words);
  const uint32_t second = random_isaac_next(&words);
  uint8_t bytes[8] = {0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA};
  random_isaac_fill(&state, bytes, 7);
  // Seven bytes take two words: four bytes of the first, then the low three of the second.
  const uint8_t expected[8] = {
      static_cast<uint8_t>(first),        static_cast<uint8_t>(first >> 8),
      static_cast<uint8_t>(first >> 16),  static_cast<uint8_t>(first >> 24),
      static_cast<uint8_t>(second),       static_cast<uint8_t>(second >> 8),
      static_cast<uint8_t>(second >> 16), 0xAA};
  for (int i = 0; i < 8; ++i) EXPECT_EQ(bytes[i], expected[i]) << i;
  EXPECT_EQ(state.remaining, 254u);
  // A fill across a generation pass takes a contiguous run of the sequence.
  std::vector<uint8_t> long_run(1030);
  random_isaac_fill(&state, long_run.data(), 1030);
  for (size_t i = 0; i + 4 <= long_run.size(); i += 4) {
    const uint32_t word = random_isaac_next(&words);
    const uint32_t got = long_run[i] | long_run[i + 1] << 8 | long_run[i + 2] << 16 |
                         static_cast<uint32_t>(long_run[i + 3]) << 24;
    ASSERT_EQ(got, word) << i;
  }
}

}  // namespace
