// A test fixture that starts the unit table up to a named unit before each test and lands it after,
// checking at tear-down that every heap block the test took was given back.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>

#include "callmem/callmem.h"
#include "units/units.h"

inline uint64_t heap_blocks_in_use() {
  callmem_usage usage{};
  callmem_get_usage(&usage);
  return usage.blocks_in_use;
}

template <unit_index Top>
class UnitsUpTo : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(units_start_up(units_table(), units_up_to(Top)), 1);
    blocks_at_start_ = heap_blocks_in_use();
  }
  void TearDown() override {
    callmem_fail_allocations_disarm();
    EXPECT_EQ(heap_blocks_in_use(), blocks_at_start_) << "heap blocks left behind by the test";
    units_shut_down(units_table(), units_up_to(Top));
  }

 private:
  uint64_t blocks_at_start_ = 0;
};
