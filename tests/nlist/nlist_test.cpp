/*
 * Exercises the int32 lists through their handles: starting and stopping the unit, adding,
 * clearing, comparing, copying and bulk transfer. Lists are mostly built by make_list, and whole
 * contents are read back by items_of, which goes through the count and item getters. A list lives
 * until nlist_int32_object_destroy, and a live one makes nlist_unit_landing return 0, so tests
 * that expect a landing of 1 must destroy their lists first.
 */
#include <vector>

#include "list/list_fixture.h"

namespace {

using NlistTest = ListUnits;

// nlist_int32_add returns the new item's index or -1, so a refused item shows up as a negative
// result. GoogleTest's ASSERT macros need a void function, so a failure here is recorded and the
// handle is still returned.
uint32_t make_list(const std::vector<int32_t>& items) {
  const uint32_t list = nlist_int32_object_create();
  EXPECT_NE(list, 0u);
  for (int32_t item : items) EXPECT_GE(nlist_int32_add(list, item), 0);
  return list;
}

std::vector<int32_t> items_of(uint32_t list) {
  std::vector<int32_t> items;
  // A bad handle has a count of -1, so the loop does not run and the result is an empty vector.
  for (int32_t i = 0; i < nlist_int32_get_count(list); ++i) {
    int32_t value = 0;
    EXPECT_EQ(nlist_int32_get_item(list, static_cast<uint32_t>(i), &value), 1);
    items.push_back(value);
  }
  return items;
}

TEST_F(NlistTest, TakeoffOnceAndLandingWithLiveLists) {
  // The unit is already up when the test body starts, so a second takeoff changes nothing and
  // returns 0.
  EXPECT_EQ(nlist_unit_takeoff(), 0);
  const uint32_t list = make_list({1});
  EXPECT_EQ(nlist_unit_landing(), 0);  // a live list keeps the class registered
  // The refused landing still ends the cruising state, and landing again is refused as long as the
  // list lives.
  EXPECT_EQ(nlist_unit_is_cruising(), 0);
  EXPECT_EQ(nlist_unit_landing(), 0);
  (void)list;
}

TEST_F(NlistTest, LandingAfterEveryListIsDestroyed) {
  const uint32_t list = make_list({1, 2});
  EXPECT_EQ(nlist_int32_object_is(list), 1);
  EXPECT_EQ(nlist_int32_object_destroy(list), 1);
  EXPECT_EQ(nlist_int32_object_is(list), 0);
  EXPECT_EQ(nlist_int32_object_destroy(list), 0);
  EXPECT_EQ(nlist_unit_landing(), 1);
}

TEST_F(NlistTest, The65537thAddIsRefused) {
  const uint32_t list = nlist_int32_object_create();
  // Each add must return the index it filled. ASSERT stops at the first wrong one instead of
  // reporting up to 65536 failures.
  for (int32_t i = 0; i < 65536; ++i) ASSERT_EQ(nlist_int32_add(list, -i), i);
  EXPECT_EQ(nlist_int32_add(list, 7), -1);
  EXPECT_EQ(nlist_int32_get_count(list), 65536);
  int32_t last = 0;
  EXPECT_EQ(nlist_int32_get_item(list, 65535, &last), 1);
  EXPECT_EQ(last, -65535);
  nlist_int32_object_destroy(list);
}

TEST_F(NlistTest, CapacityGrowsInStepsOf32AndClearFreesIt) {
  const uint32_t list = nlist_int32_object_create();
  // Measured after the list object exists, so the differences below count only its item storage.
  const uint64_t empty = heap_bytes();
  struct Step {
    int32_t count;
    uint64_t capacity;
  };
  const Step steps[] = {{1, 32}, {32, 32}, {33, 64}, {64, 64}, {65, 96}};
  // The same list keeps growing from step to step: going from 32 to 33 items takes the storage
  // from 128 to 256 bytes.
  for (const Step& step : steps) {
    while (nlist_int32_get_count(list) < step.count) nlist_int32_add(list, 1);
    EXPECT_EQ(heap_bytes() - empty, step.capacity * sizeof(int32_t)) << step.count;
  }
  EXPECT_EQ(nlist_int32_clear(list), 1);
  EXPECT_EQ(heap_bytes(), empty);
  EXPECT_EQ(nlist_int32_get_count(list), 0);
  EXPECT_EQ(nlist_int32_is_empty(list), 1);
  nlist_int32_object_destroy(list);
}

TEST_F(NlistTest, BadHandles) {
  const uint32_t other_class = blist_object_create();
  // Zero, a live handle of another class and a value that is no list. The second shows that a
  // handle being alive is not enough; its class is checked too.
  for (uint32_t bad : {0u, other_class, 0xFFFFFFFFu}) {
    int32_t out = 99;
    EXPECT_EQ(nlist_int32_get_count(bad), -1);
    // A bad handle is not reported as empty, so 0 does not prove that the list has items.
    EXPECT_EQ(nlist_int32_is_empty(bad), 0);
    EXPECT_EQ(nlist_int32_add(bad, 1), -1);
    EXPECT_EQ(nlist_int32_clear(bad), 0);
    EXPECT_EQ(nlist_int32_get_item(bad, 0, &out), 0);
    EXPECT_EQ(nlist_int32_object_is(bad), 0);
    // Passing the same bad handle twice must not count as equal: validity comes before identity.
    EXPECT_EQ(nlist_int32_same_value(bad, bad), 0);
    EXPECT_EQ(nlist_int32_full_copy(bad, bad), 0);
    EXPECT_EQ(out, 99);
  }
  blist_object_destroy(other_class);
}

TEST_F(NlistTest, GetItemChecksIndexAndOut) {
  const uint32_t list = make_list({4, 5});
  int32_t out = 0;
  EXPECT_EQ(nlist_int32_get_item(list, 1, &out), 1);
  EXPECT_EQ(out, 5);
  // Index 2 equals the count, the first index out of range.
  EXPECT_EQ(nlist_int32_get_item(list, 2, &out), 0);
  EXPECT_EQ(nlist_int32_get_item(list, 0, nullptr), 0);
  nlist_int32_object_destroy(list);
}

TEST_F(NlistTest, ComparisonTable) {
  struct Case {
    std::vector<int32_t> a;
    std::vector<int32_t> b;
    int32_t same;
    int32_t found;       // result of get_first_difference
    int32_t difference;  // index written when found
  };
  // When one list is a prefix of the other, the difference lies at the shorter length: {1, 2}
  // against {1, 2, 3} gives 2. Equal lists leave the output at its initial -1.
  const Case cases[] = {
      {{1, 2}, {1, 2, 3}, 0, 1, 2},
      {{1, 2, 3}, {1, 2}, 0, 1, 2},
      {{}, {5}, 0, 1, 0},
      {{5}, {}, 0, 1, 0},
      {{1, 2}, {1, 2}, 1, 0, -1},
      {{}, {}, 1, 0, -1},
      {{1, 3}, {1, 2}, 0, 1, 1},
      {{9, 2}, {1, 2}, 0, 1, 0},
      {{INT32_MIN}, {INT32_MAX}, 0, 1, 0},
  };
  for (const Case& c : cases) {
    const uint32_t a = make_list(c.a);
    const uint32_t b = make_list(c.b);
    EXPECT_EQ(nlist_int32_same_value(a, b), c.same);
    int32_t out = -1;
    EXPECT_EQ(nlist_int32_get_first_difference(a, b, &out), c.found);
    EXPECT_EQ(out, c.difference);
    // Without an output the result is 0 even for lists that differ, so 0 alone does not mean
    // equal.
    EXPECT_EQ(nlist_int32_get_first_difference(a, b, nullptr), 0);
    nlist_int32_object_destroy(a);
    nlist_int32_object_destroy(b);
  }
}

TEST_F(NlistTest, ComparingAListWithItself) {
  const uint32_t list = make_list({1, 2});
  const uint32_t empty = make_list({});
  EXPECT_EQ(nlist_int32_same_value(list, list), 1);
  EXPECT_EQ(nlist_int32_same_value(empty, empty), 1);
  int32_t out = -1;
  EXPECT_EQ(nlist_int32_get_first_difference(list, list, &out), 0);
  EXPECT_EQ(nlist_int32_get_first_difference(list, 0, &out), 0);
  EXPECT_EQ(out, -1);
  nlist_int32_object_destroy(list);
  nlist_int32_object_destroy(empty);
}

TEST_F(NlistTest, FullCopy) {
  const uint32_t source = make_list({1, 2, 3});
  // Longer than the source, so items left over from before the copy would show up.
  const uint32_t destination = make_list(std::vector<int32_t>(40, 9));
  EXPECT_EQ(nlist_int32_full_copy(destination, source), 1);
  EXPECT_EQ(items_of(destination), (std::vector<int32_t>{1, 2, 3}));
  // Copying empties the destination first, so a list copied onto itself would lose its items
  // unless that case is handled apart.
  EXPECT_EQ(nlist_int32_full_copy(source, source), 1);
  EXPECT_EQ(items_of(source), (std::vector<int32_t>{1, 2, 3}));
  const uint32_t empty = make_list({});
  EXPECT_EQ(nlist_int32_full_copy(destination, empty), 1);
  EXPECT_EQ(nlist_int32_is_empty(destination), 1);
  EXPECT_EQ(nlist_int32_full_copy(destination, 0), 0);
  for (uint32_t list : {source, destination, empty}) nlist_int32_object_destroy(list);
  EXPECT_EQ(nlist_unit_landing(), 1);
}

}  // namespace

namespace {

// The bulk transfers: whole lists in one call, with the same limits and checks as item by item.
TEST_F(NlistTest, BulkTransfers) {
  const uint32_t list = make_list({1, 2});
  std::vector<int32_t> values = {7, -8, 9};
  buffer_record in{3, values.data()};
  // The last argument chooses the mode: 1 appends to the list, 0 replaces its contents.
  EXPECT_EQ(nlist_int32_load_from_buffer(list, &in, 1), 1);
  EXPECT_EQ(items_of(list), (std::vector<int32_t>{1, 2, 7, -8, 9}));
  EXPECT_EQ(nlist_int32_load_from_buffer(list, &in, 0), 1);
  EXPECT_EQ(items_of(list), values);

  std::vector<int32_t> out(3, 0);
  buffer_record small{2, out.data()};
  buffer_record exact{3, out.data()};
  uint32_t count = 99;
  // The record's count is its room in items: two slots cannot take three items, and the save is
  // refused rather than cut short.
  EXPECT_EQ(nlist_int32_save_to_buffer(list, &small, &count), 0);
  EXPECT_EQ(nlist_int32_save_to_buffer(list, &exact, nullptr), 0);
  EXPECT_EQ(nlist_int32_save_to_buffer(list, &exact, &count), 1);
  EXPECT_EQ(count, 3u);
  EXPECT_EQ(out, values);

  // 65536 items at most, and a refused load changes nothing; bad handles and records fail.
  std::vector<int32_t> many(65534, 5);
  // Appending to the 3 items present would give 65537, one over the limit. Replacing them gives
  // 65534, and the two items of small then fill the list to exactly 65536.
  buffer_record fill{65534, many.data()};
  EXPECT_EQ(nlist_int32_load_from_buffer(list, &fill, 1), 0);
  EXPECT_EQ(items_of(list), values);
  EXPECT_EQ(nlist_int32_load_from_buffer(list, &fill, 0), 1);
  EXPECT_EQ(nlist_int32_load_from_buffer(list, &small, 1), 1);
  EXPECT_EQ(nlist_int32_get_count(list), 65536);
  // A null pointer is refused only when the record claims items; with a count of 0 it is valid,
  // even for a full list.
  buffer_record null_pointer{1, nullptr};
  buffer_record nothing{0, nullptr};
  EXPECT_EQ(nlist_int32_load_from_buffer(list, &null_pointer, 1), 0);
  EXPECT_EQ(nlist_int32_load_from_buffer(0, &in, 1), 0);
  EXPECT_EQ(nlist_int32_load_from_buffer(list, nullptr, 1), 0);
  EXPECT_EQ(nlist_int32_save_to_buffer(0, &exact, &count), 0);
  EXPECT_EQ(nlist_int32_load_from_buffer(list, &nothing, 1), 1);
  EXPECT_EQ(nlist_int32_get_count(list), 65536);
  EXPECT_EQ(nlist_int32_load_from_buffer(list, &nothing, 0), 1);
  EXPECT_EQ(nlist_int32_is_empty(list), 1);
  // Reset so that the 0 checked below must have been written by the save.
  count = 99;
  EXPECT_EQ(nlist_int32_save_to_buffer(list, &exact, &count), 1);
  EXPECT_EQ(count, 0u);
  nlist_int32_object_destroy(list);
}

}  // namespace
