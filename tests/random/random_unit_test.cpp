#include "random/random.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <thread>
#include <vector>

#include "units/units.h"

namespace {

class Generator : public ::testing::Test {
 protected:
  // The units from the platform to the generator (records 0 to 10).
  void SetUp() override { ASSERT_EQ(units_start_up(units_table(), units_up_to(unit_index_random)), 1); }
  void TearDown() override { units_shut_down(units_table(), units_up_to(unit_index_random)); }
};

TEST_F(Generator, LifeCycle) {
  EXPECT_EQ(random_unit_takeoff(), 0);
  EXPECT_EQ(random_unit_is_cruising(), 1);
  random_unit_landing();
  EXPECT_EQ(random_unit_is_cruising(), 0);
  EXPECT_EQ(random_uint32(), 0u);
  uint8_t byte = 0;
  EXPECT_EQ(random_buffer(buffer_record{1, &byte}), 0);
  // Each start draws a fresh seed: two runs give different sequences.
  ASSERT_EQ(random_unit_takeoff(), 1);
  uint32_t first[8];
  for (uint32_t& word : first) word = random_uint32();
  random_unit_landing();
  ASSERT_EQ(random_unit_takeoff(), 1);
  int same = 0;
  for (const uint32_t word : first) same += random_uint32() == word ? 1 : 0;
  EXPECT_LT(same, 8);
}

TEST_F(Generator, Draws) {
  EXPECT_EQ(random_uint32_max(0), 0u);
  for (int i = 0; i < 1000; ++i) ASSERT_LE(random_uint32_max(255), 255u);
  for (int i = 0; i < 1000; ++i) ASSERT_LE(random_uint32_max(1), 1u);
  uint8_t bytes[7] = {};
  EXPECT_EQ(random_buffer(buffer_record{0, bytes}), 0);
  EXPECT_EQ(random_buffer(buffer_record{7, nullptr}), 0);
  EXPECT_EQ(random_buffer(buffer_record{7, bytes}), 1);
}

TEST_F(Generator, ThreadsShareOneSequence) {
  std::vector<std::thread> threads;
  std::vector<std::vector<uint32_t>> drawn(4);
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&drawn, t] {
      for (int i = 0; i < 2000; ++i) drawn[t].push_back(random_uint32_max(4294967295u));
      uint8_t bytes[37];
      ASSERT_EQ(random_buffer(buffer_record{sizeof bytes, bytes}), 1);
    });
  }
  for (std::thread& thread : threads) thread.join();
  // Each result is handed out once: 8000 draws of 32-bit words hold a repeat only by rare chance,
  // while two threads taking the same result would repeat it.
  std::vector<uint32_t> all;
  for (const auto& words : drawn) all.insert(all.end(), words.begin(), words.end());
  std::sort(all.begin(), all.end());
  const auto distinct = std::unique(all.begin(), all.end()) - all.begin();
  EXPECT_GE(distinct + 2, 8000);
}

}  // namespace
