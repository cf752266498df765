// The units that the address syntax needs, started through the unit table, and helpers that move
// code points between std::u32string and integer lists.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "manikap/manikap.h"
#include "nlist/nlist.h"
#include "units/units.h"

class Manikap : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(units_start_up(units_table(), units_up_to(unit_index_manikap)), 1);
    ASSERT_EQ(manikap_unit_is_cruising(), 1);
  }
  void TearDown() override {
    for (uint32_t list : lists_) nlist_int32_object_destroy(list);
    units_shut_down(units_table(), units_up_to(unit_index_manikap));
  }

  // A new list holding the text's code points; destroyed after the test.
  uint32_t list_of(const std::u32string& text) {
    const uint32_t list = nlist_int32_object_create();
    EXPECT_NE(list, 0u);
    for (char32_t c : text) nlist_int32_add(list, static_cast<int32_t>(c));
    lists_.push_back(list);
    return list;
  }
  uint32_t empty_list() { return list_of(U""); }

  static std::u32string text_of(uint32_t list) {
    std::u32string text;
    const int32_t count = nlist_int32_get_count(list);
    for (int32_t i = 0; i < count; ++i) {
      int32_t value = 0;
      nlist_int32_get_item(list, static_cast<uint32_t>(i), &value);
      text.push_back(static_cast<char32_t>(value));
    }
    return text;
  }

  static std::string hex(const std::u32string& text) {
    std::string out;
    for (char32_t c : text) {
      char buffer[16];
      std::snprintf(buffer, sizeof buffer, "%s%04X", out.empty() ? "" : " ", static_cast<unsigned>(c));
      out += buffer;
    }
    return out;
  }

 private:
  std::vector<uint32_t> lists_;
};
