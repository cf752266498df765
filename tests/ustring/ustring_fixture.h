// The units a string needs, strings made from and read back into std::u32string, and a check that
// every test gives back all the heap blocks it took.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "callmem/callmem.h"
#include "libmm/libmm.h"
#include "rootclass/rootclass.h"
#include "support/ustring_text.h"
#include "ustring/ustring.h"

class Strings : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(libmm_unit_takeoff(), 1);
    ASSERT_EQ(callmem_unit_takeoff(), 1);
    ASSERT_EQ(rootclass_unit_takeoff(), 1);
    ASSERT_EQ(ustring_unit_takeoff(), 1);
    blocks_at_start_ = blocks_in_use();
  }

  void TearDown() override {
    if (ustring_unit_is_cruising() != 0) {
      for (ustring s : made_) ustring_object_destroy(s);
      EXPECT_EQ(blocks_in_use(), blocks_at_start_) << "heap blocks left behind";
      EXPECT_EQ(ustring_unit_landing(), 1);
    }
    rootclass_unit_landing();
    callmem_unit_landing();
    libmm_unit_landing();
  }

  static uint64_t blocks_in_use() {
    callmem_usage usage{};
    callmem_get_usage(&usage);
    return usage.blocks_in_use;
  }

  // A new string holding text (which must be valid); destroyed at the end of the test.
  ustring make(std::u32string_view text = U"") {
    const ustring s = ustring_object_create();
    EXPECT_NE(s, 0u);
    made_.push_back(s);
    if (!text.empty()) {
      buffer_record buffer{static_cast<uint32_t>(text.size()), const_cast<char32_t*>(text.data())};
      EXPECT_EQ(ustring_load_from_buffer(s, &buffer, 0), 1);
    }
    return s;
  }

  // Sets the content of an existing string (valid text only).
  static void load(ustring s, std::u32string_view text) {
    if (text.empty()) {
      ASSERT_EQ(ustring_clear_keep_min_capacity(s), 1);
      return;
    }
    buffer_record buffer{static_cast<uint32_t>(text.size()), const_cast<char32_t*>(text.data())};
    ASSERT_EQ(ustring_load_from_buffer(s, &buffer, 0), 1);
  }

  static std::u32string text_of(ustring s) { return code_points_of(s); }

  // Readable form for failure messages.
  static std::string show(std::u32string_view text) { return shown(text); }

 private:
  std::vector<ustring> made_;
  uint64_t blocks_at_start_ = 0;
};
