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
    nlist_int32_clear(list);
    for (int32_t v : values) nlist_int32_add(list, v);
  }
  static sequence read(uint32_t list) {
    sequence out(static_cast<size_t>(nlist_int32_get_count(list)));
    for (size_t i = 0; i < out.size(); ++i) nlist_int32_get_item(list, static_cast<uint32_t>(i), &out[i]);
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
