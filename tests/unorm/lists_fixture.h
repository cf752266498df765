// The units that normalisation over lists needs, and a runner that fills an input list, calls one
// operation and reads the output list back.
#pragma once

#include <gtest/gtest.h>

#include <vector>

#include "callmem/callmem.h"
#include "libmm/libmm.h"
#include "nlist/nlist.h"
#include "rootclass/rootclass.h"
#include "unorm/unorm.h"

using sequence = std::vector<int32_t>;
using list_operation = int32_t (*)(uint32_t output, uint32_t input);

class Lists : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(libmm_unit_takeoff(), 1);
    ASSERT_EQ(callmem_unit_takeoff(), 1);
    ASSERT_EQ(rootclass_unit_takeoff(), 1);
    ASSERT_EQ(nlist_unit_takeoff(), 1);
    ASSERT_EQ(unorm_unit_takeoff(), 1);
    input_ = nlist_int32_object_create();
    output_ = nlist_int32_object_create();
    ASSERT_NE(input_, 0u);
    ASSERT_NE(output_, 0u);
  }
  void TearDown() override {
    nlist_int32_object_destroy(input_);
    nlist_int32_object_destroy(output_);
    unorm_unit_landing();
    EXPECT_EQ(nlist_unit_landing(), 1);  // no list left alive
    rootclass_unit_landing();
    callmem_unit_landing();
    libmm_unit_landing();
  }

  static void fill(uint32_t list, const sequence& values) {
    const buffer_record buffer{static_cast<uint32_t>(values.size()), const_cast<int32_t*>(values.data())};
    ASSERT_EQ(nlist_int32_load_from_buffer(list, &buffer, 0), 1);
  }
  static sequence read(uint32_t list) {
    sequence out(static_cast<size_t>(nlist_int32_get_count(list)));
    const buffer_record buffer{static_cast<uint32_t>(out.size()), out.data()};
    uint32_t count = 0;
    if (!out.empty()) {
      EXPECT_EQ(nlist_int32_save_to_buffer(list, &buffer, &count), 1);
    }
    EXPECT_EQ(count, out.size());
    return out;
  }

  // The operation's output for the input, or {-1} when it fails (then the output must be empty).
  sequence run(list_operation operation, const sequence& input) {
    fill(input_, input);
    nlist_int32_clear(output_);
    if (operation(output_, input_) != 1) {
      EXPECT_EQ(nlist_int32_get_count(output_), 0);
      return {-1};
    }
    return read(output_);
  }

  uint32_t input_ = 0;
  uint32_t output_ = 0;
};
