// Data set objects: filling up to the capacity, the pairs they refuse, and copies.
#include "setdata/setdata.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/objects_fixture.h"

namespace {

// Checks sets of key and value pairs: a set gets its capacity at initialisation, fills one pair at
// a time and gives out pairs or copies only once it is full. The fixture supplies new sets and
// string handles, and the calls under test report 1 for success and 0 for refusal. The count tells
// the states apart: -1 before initialisation, then the number of pairs stored.
class DataSet
    : public UnitsWithObjects<unit_index_setdata, setdata_object_create, setdata_object_destroy> {};

TEST_F(DataSet, AnIncompleteSetRefusesGetAndCopy) {
  const uint32_t set = make();
  const uint32_t copy = make();
  EXPECT_EQ(setdata_get_count(set), -1);
  ASSERT_EQ(setdata_init(set, 3), 1);
  ASSERT_EQ(setdata_add_data(set, text("a"), text("1")), 1);
  ASSERT_EQ(setdata_add_data(set, text("b"), text("2")), 1);
  EXPECT_EQ(setdata_get_count(set), 2);
  // Two of three pairs are stored, so even index 0 is refused although its pair is already there.
  EXPECT_EQ(setdata_get_data(set, 0, text(""), text("")), 0);
  EXPECT_EQ(setdata_get_data_key_ref(set, 0), 0u);
  EXPECT_EQ(setdata_full_copy(copy, set), 0);
  ASSERT_EQ(setdata_add_data(set, text("c"), text("3")), 1);
  EXPECT_EQ(setdata_add_data(set, text("d"), text("4")), 0);  // full
  const ustring key = text("");
  const ustring value = text("");
  ASSERT_EQ(setdata_get_data(set, 2, key, value), 1);
  EXPECT_EQ(ascii(key), "c");
  EXPECT_EQ(ascii(value), "3");
  EXPECT_EQ(setdata_get_data(set, 3, key, value), 0);
  EXPECT_EQ(ascii(setdata_get_data_value_ref(set, 1)), "2");
}

TEST_F(DataSet, PairsOutOfBoundsAreRefused) {
  const uint32_t set = make();
  EXPECT_EQ(setdata_init(set, 0), 0);
  EXPECT_EQ(setdata_init(set, 17), 0);
  EXPECT_EQ(setdata_add_data(set, text("a"), text("1")), 0);  // not initialised
  ASSERT_EQ(setdata_init(set, 16), 1);
  ASSERT_EQ(setdata_add_data(set, text("Key"), text("1")), 1);
  // Keys may hold 1 to 24 characters and values 1 to 256. With room for 16 pairs the set does not
  // fill up here, so each expected 0 is due to the pair itself.
  const struct {
    std::string key;
    std::string value;
    int32_t ok;
  } cases[] = {
      {"Key", "2", 0},                    {"key", "2", 1},  // exact comparison
      {std::string(25, 'k'), "2", 0},     {std::string(24, 'k'), "2", 1},
      {"", "2", 0},                       {"v", "", 0},
      {"w", std::string(257, 'v'), 0},    {"w", std::string(256, 'v'), 1},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(setdata_add_data(set, text(c.key), text(c.value)), c.ok) << c.key << "=" << c.value;
  }
  // The first "Key" plus the three accepted rows; refused pairs leave the count alone.
  EXPECT_EQ(setdata_get_count(set), 4);
  EXPECT_EQ(setdata_add_data(set, 0, text("1")), 0);
}

TEST_F(DataSet, CopiesAreDeep) {
  const uint32_t set = make();
  const uint32_t copy = make();
  ASSERT_EQ(setdata_init(set, 2), 1);
  ASSERT_EQ(setdata_add_data(set, text("a"), text("1")), 1);
  ASSERT_EQ(setdata_add_data(set, text("b"), text("2")), 1);
  ASSERT_EQ(setdata_full_copy(copy, set), 1);
  EXPECT_EQ(setdata_get_count(copy), 2);
  // Different handles for equal text show that the copy owns its own strings.
  EXPECT_NE(setdata_get_data_key_ref(copy, 1), setdata_get_data_key_ref(set, 1));
  EXPECT_EQ(ascii(setdata_get_data_key_ref(copy, 1)), "b");
  setdata_clear(set);
  EXPECT_EQ(ascii(setdata_get_data_value_ref(copy, 0)), "1");
  // An uninitialised source clears the target.
  ASSERT_EQ(setdata_full_copy(copy, set), 1);
  EXPECT_EQ(setdata_is_initialized(copy), 0);
  EXPECT_EQ(setdata_get_count(copy), -1);
}

TEST_F(DataSet, TheUnitTakesOffOnce) {
  EXPECT_EQ(setdata_unit_is_cruising(), 1);
  EXPECT_EQ(setdata_unit_takeoff(), 0);
}

}  // namespace
