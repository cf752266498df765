// The takeoff self-check: the built-in tables pass, and a table that differs in one value fails the
// takeoff (the test seam hands the check a damaged copy).
#include <gtest/gtest.h>

#include <vector>

#include "unorm/unorm-tables.h"
#include "unorm/unorm.h"

namespace {

struct table_copy {
  std::vector<unorm_canonical_row> canonical{std::begin(unorm_canonical_table),
                                             std::end(unorm_canonical_table)};
  std::vector<unorm_compatibility_row> compatibility{std::begin(unorm_compatibility_table),
                                                     std::end(unorm_compatibility_table)};
  std::vector<unorm_combining_class_row> classes{std::begin(unorm_combining_class_table),
                                                 std::end(unorm_combining_class_table)};
  unorm_table_set set() const {
    return unorm_table_set{canonical.data(),     static_cast<uint32_t>(canonical.size()),
                           compatibility.data(), static_cast<uint32_t>(compatibility.size()),
                           classes.data(),       static_cast<uint32_t>(classes.size())};
  }
};

class SelfCheck : public ::testing::Test {
 protected:
  void TearDown() override {
    unorm_unit_landing();
    unorm_tables_substitute(nullptr);
  }
  // Takes off over the copy, then lands again; the takeoff's result.
  static int32_t takeoff_with(const table_copy& copy) {
    const unorm_table_set set = copy.set();
    unorm_tables_substitute(&set);
    const int32_t result = unorm_unit_takeoff();
    unorm_unit_landing();
    unorm_tables_substitute(nullptr);
    return result;
  }
};

TEST_F(SelfCheck, BuiltInTablesPassAndTakeoffRunsOnce) {
  EXPECT_EQ(unorm_unit_is_cruising(), 0);
  ASSERT_EQ(unorm_unit_takeoff(), 1);
  EXPECT_EQ(unorm_unit_is_cruising(), 1);
  EXPECT_EQ(unorm_unit_takeoff(), 0);
  unorm_unit_landing();
  EXPECT_EQ(unorm_unit_is_cruising(), 0);
  EXPECT_EQ(takeoff_with(table_copy{}), 1);  // an exact copy passes
}

TEST_F(SelfCheck, ADamagedTableFailsTheTakeoff) {
  const auto damaged = [](void (*damage)(table_copy&)) {
    table_copy copy;
    damage(copy);
    return takeoff_with(copy);
  };
  // A flipped exclusion flag, a changed mapping value, a lost -1 place, a changed class, a range
  // cut short, a missing row.
  EXPECT_EQ(damaged([](table_copy& c) { c.canonical[100].exclusion ^= 1; }), 0);
  EXPECT_EQ(damaged([](table_copy& c) { c.canonical[13000].second += 1; }), 0);
  EXPECT_EQ(damaged([](table_copy& c) { c.compatibility[5].mapping[17] = 0x20; }), 0);
  EXPECT_EQ(damaged([](table_copy& c) { c.compatibility[3660].mapping[0] += 1; }), 0);
  EXPECT_EQ(damaged([](table_copy& c) { c.classes[0].combining_class = 231; }), 0);
  EXPECT_EQ(damaged([](table_copy& c) { c.classes[316].last -= 1; }), 0);
  EXPECT_EQ(damaged([](table_copy& c) { c.canonical.pop_back(); }), 0);
  EXPECT_EQ(unorm_unit_is_cruising(), 0);
  // The built-in tables still pass afterwards.
  EXPECT_EQ(unorm_unit_takeoff(), 1);
}

TEST_F(SelfCheck, CombiningClasses) {
  struct Case {
    uint32_t code_point;
    int32_t expected;
  };
  const Case cases[] = {
      {0x0300, 230}, {0x0315, 232}, {0x0041, 0},   {0x1DF6, 0},  // U+1DF6: not in Unicode 7.0.0
      {0x0323, 220}, {0x093C, 7},   {0x05B0, 10},  {0x1D16D, 226}, {0x0000, 0},
      {0x10FFFF, 0}, {0x110000, 0}, {0xFFFFFFFF, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(unorm_get_combining_class(c.code_point), c.expected) << std::hex << c.code_point;
  }
}

}  // namespace
