// The takeoff self-check: the built-in tables pass, and a copy that differs in one row fails the
// takeoff, whichever of the seven tables it is (the test seam hands the check the damaged copy).
#include <gtest/gtest.h>

#include <iterator>
#include <vector>

#include "manikap/manikap-tables.h"
#include "manikap/manikap.h"
#include "rootclass/rootclass.h"
#include "units/units.h"

namespace {

struct table_copy {
  std::vector<manikap_range_row> characters{std::begin(manikap_character_set_table),
                                            std::end(manikap_character_set_table)};
  std::vector<manikap_range_row> marks{std::begin(manikap_combining_marks_table),
                                       std::end(manikap_combining_marks_table)};
  std::vector<manikap_value_row> joining{std::begin(manikap_joining_types_table),
                                         std::end(manikap_joining_types_table)};
  std::vector<manikap_value_row> eligibility{std::begin(manikap_eligibility_table),
                                             std::end(manikap_eligibility_table)};
  std::vector<manikap_value_row> bidi{std::begin(manikap_bidi_classes_table),
                                      std::end(manikap_bidi_classes_table)};
  std::vector<manikap_folding_row> folding{std::begin(manikap_case_folding_table),
                                           std::end(manikap_case_folding_table)};
  std::vector<manikap_range_row> digits{std::begin(manikap_decimal_digits_table),
                                        std::end(manikap_decimal_digits_table)};
  manikap_table_set set() const {
    const auto n = [](const auto& v) { return static_cast<uint32_t>(v.size()); };
    return manikap_table_set{characters.data(), n(characters), marks.data(),       n(marks),
                             joining.data(),    n(joining),    eligibility.data(), n(eligibility),
                             bidi.data(),       n(bidi),       folding.data(),     n(folding),
                             digits.data(),     n(digits)};
  }
};

// The units below the address syntax are up; the unit itself is taken off by each test. Class
// names stay taken until the class registry lands, so every further takeoff starts the units below
// again.
class SelfCheck : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(units_start_up(units_table(), below), 1); }
  void TearDown() override {
    manikap_unit_landing();
    manikap_tables_substitute(nullptr);
    units_shut_down(units_table(), below);
  }
  static int32_t takeoff_with(const table_copy& copy) {
    units_shut_down(units_table(), below);
    EXPECT_EQ(units_start_up(units_table(), below), 1);
    const manikap_table_set set = copy.set();
    manikap_tables_substitute(&set);
    const int32_t result = manikap_unit_takeoff();
    manikap_unit_landing();
    manikap_tables_substitute(nullptr);
    return result;
  }
  static constexpr uint32_t below = units_up_to(unit_index_unorm);
};

TEST_F(SelfCheck, BuiltInTablesPassAndTakeoffRunsOnce) {
  EXPECT_EQ(manikap_unit_is_cruising(), 0);
  ASSERT_EQ(manikap_unit_takeoff(), 1);
  EXPECT_EQ(manikap_unit_is_cruising(), 1);
  EXPECT_EQ(manikap_unit_takeoff(), 0);
  EXPECT_EQ(manikap_unit_is_cruising(), 1);
  // Landing with an object alive reports 0 and still grounds the unit.
  const uint32_t address = manikap_kestrin_address_object_create();
  ASSERT_NE(address, 0u);
  EXPECT_EQ(manikap_unit_landing(), 0);
  EXPECT_EQ(manikap_unit_is_cruising(), 0);
  EXPECT_EQ(manikap_kestrin_address_object_is(address), 0);
  EXPECT_EQ(takeoff_with(table_copy{}), 1);  // an exact copy passes
}

TEST_F(SelfCheck, ADamagedTableFailsTheTakeoff) {
  const auto damaged = [](void (*damage)(table_copy&)) {
    table_copy copy;
    damage(copy);
    return takeoff_with(copy);
  };
  EXPECT_EQ(damaged([](table_copy& c) { c.characters[0].last += 1; }), 0);
  EXPECT_EQ(damaged([](table_copy& c) { c.marks.pop_back(); }), 0);
  EXPECT_EQ(damaged([](table_copy& c) { c.joining[10].value = manikap_joining_l; }), 0);
  EXPECT_EQ(damaged([](table_copy& c) { c.eligibility[20].value ^= 1; }), 0);
  EXPECT_EQ(damaged([](table_copy& c) { c.bidi[100].value = 99; }), 0);
  EXPECT_EQ(damaged([](table_copy& c) { c.folding[0].second = 0x0073; }), 0);
  EXPECT_EQ(damaged([](table_copy& c) { c.digits[47].first -= 1; }), 0);
  EXPECT_EQ(manikap_unit_is_cruising(), 0);
  EXPECT_EQ(takeoff_with(table_copy{}), 1);  // the built-in tables still pass
}

TEST_F(SelfCheck, TheTablesHoldTheirDesignedContent) {
  // Row counts of the eligibility table: 568 eligible rows and the removed code points that split
  // an eligible range.
  uint32_t eligible_rows = 0;
  uint32_t eligible = 0;
  for (const manikap_value_row& row : manikap_eligibility_table) {
    if (row.value == 1) {
      ++eligible_rows;
      eligible += row.last - row.first + 1;
    }
  }
  EXPECT_EQ(eligible_rows, 568u);
  EXPECT_EQ(eligible, 100918u);
  uint32_t characters = 0;
  for (const manikap_range_row& row : manikap_character_set_table) characters += row.last - row.first + 1;
  EXPECT_EQ(characters, 112806u);
  uint32_t two = 0;
  for (const manikap_folding_row& row : manikap_case_folding_table) two += row.second != -1 ? 1 : 0;
  EXPECT_EQ(two, 66u);
}

}  // namespace
