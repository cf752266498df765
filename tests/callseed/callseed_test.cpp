/*
 * Tests the seed unit as a caller uses it, with the units it stands on brought up first. Its
 * output can't be predicted, so the tests check what has to hold for any output: the buffer is
 * filled to its end and not beyond, and two calls differ.
 */
#include "callseed/callseed.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "callmem/callmem.h"
#include "calltime/calltime.h"
#include "libmm/libmm.h"

namespace {

class Seed : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(libmm_unit_takeoff(), 1);
    ASSERT_EQ(callmem_unit_takeoff(), 1);
    ASSERT_EQ(calltime_unit_takeoff(), 1);
    ASSERT_EQ(callseed_unit_takeoff(), 1);
  }
  void TearDown() override {
    EXPECT_EQ(callseed_unit_landing(), 1);
    // A second landing returns 0, as the unit is already down.
    EXPECT_EQ(callseed_unit_landing(), 0);
    calltime_unit_landing();
    callmem_unit_landing();
    libmm_unit_landing();
  }
};

TEST_F(Seed, FillsTheWholeBuffer) {
  EXPECT_EQ(callseed_unit_takeoff(), 0);
  for (const uint32_t size : {1u, 15u, 16u, 17u, 32u, 33u, 1000u}) {
    // Eight spare zero bytes behind the buffer show whether anything is written past its size.
    std::vector<uint8_t> first(size + 8, 0);
    std::vector<uint8_t> second(size + 8, 0);
    ASSERT_EQ(callseed_buffer_copy(buffer_record{size, first.data()}), 1) << size;
    ASSERT_EQ(callseed_buffer_copy(buffer_record{size, second.data()}), 1) << size;
    for (uint32_t i = size; i < size + 8; ++i) ASSERT_EQ(first[i], 0) << "beyond the buffer";
    // Shorter buffers are left out because two random ones can be equal by chance: single bytes
    // match once in 256 times.
    if (size >= 16) {
      EXPECT_NE(std::memcmp(first.data(), second.data(), size), 0) << size;
      // No stretch of 16 bytes is left zero.
      for (uint32_t start = 0; start + 16 <= size; start += 16) {
        bool all_zero = true;
        for (uint32_t i = start; i < start + 16; ++i) all_zero = all_zero && first[i] == 0;
        EXPECT_FALSE(all_zero) << size << " at " << start;
      }
    }
  }
}

TEST_F(Seed, RefusesAnEmptyRecord) {
  uint8_t byte = 0;
  // Each call has one half of the record valid, so size and pointer are shown to be checked
  // separately.
  EXPECT_EQ(callseed_buffer_copy(buffer_record{0, &byte}), 0);
  EXPECT_EQ(callseed_buffer_copy(buffer_record{4, nullptr}), 0);
}

}  // namespace
