/*
 * Exercises lists of 32-bit items that are reached through integer handles: lifetime, capacity,
 * editing, moving, refusals and sorting. A typical test fills a list with make_list, changes it
 * through its handle, reads it back with items_of and destroys it. Failure shows as -1 from the
 * calls that return an index or a count, and as 0 from the others.
 */
#include <algorithm>
#include <random>
#include <vector>

#include "list/list_fixture.h"

namespace {

using BlistTest = ListUnits;

uint32_t make_list(const std::vector<uint32_t>& items) {
  const uint32_t list = blist_object_create();
  EXPECT_NE(list, 0u);
  // blist_add returns the index of the new item, so 0 is a success here and only a negative result
  // is a failure.
  for (uint32_t item : items) EXPECT_GE(blist_add(list, item), 0);
  return list;
}

std::vector<uint32_t> items_of(uint32_t list) {
  std::vector<uint32_t> items;
  // A refused handle gives a count of -1, so the loop does not run and the result looks like that
  // of an empty list.
  for (int32_t i = 0; i < blist_get_count(list); ++i) {
    items.push_back(blist_get_item(list, static_cast<uint32_t>(i)));
  }
  return items;
}

// Compares instead of subtracting, because an unsigned difference wraps: 0 - 0xFFFFFFFF is 1,
// which would put 0 after the largest value.
int32_t ascending(uint32_t a, uint32_t b) { return a < b ? -1 : (a > b ? 1 : 0); }

// The input that drives the middle-pivot quicksort to its worst: at every step the pivot is the
// largest item left, so that the part below it holds all other items.
std::vector<uint32_t> worst_case_input(uint32_t count) {
  // position[k] is the original index of the item now in slot k, so the loop can replay the sort's
  // swaps and still write each value where it must start. A count of 4 gives {1, 3, 0, 2}: the
  // middle item 3 swaps with the last, then 2 is in the middle of the remaining three. The count
  // must be at least 1, since count - 1 wraps at 0.
  std::vector<uint32_t> position(count);
  std::vector<uint32_t> value(count);
  for (uint32_t k = 0; k < count; ++k) position[k] = k;
  for (uint32_t hi = count - 1; hi > 0; --hi) {
    const uint32_t middle = hi / 2;
    value[position[middle]] = hi;
    std::swap(position[middle], position[hi]);
  }
  value[position[0]] = 0;
  return value;
}

TEST_F(BlistTest, TakeoffOnceAndLandingWithLiveLists) {
  EXPECT_EQ(blist_unit_takeoff(), 0);
  const uint32_t list = make_list({1});
  // The list is left alive on purpose. Landing then returns 0, yet the unit is no longer cruising
  // afterwards, so the 0 does not mean that the unit stayed up.
  EXPECT_EQ(blist_unit_landing(), 0);
  EXPECT_EQ(blist_unit_is_cruising(), 0);
  (void)list;
}

TEST_F(BlistTest, LandingAfterEveryListIsDestroyed) {
  const uint32_t list = make_list({1, 2});
  EXPECT_EQ(blist_object_is(list), 1);
  EXPECT_EQ(blist_object_destroy(list), 1);
  EXPECT_EQ(blist_object_is(list), 0);
  EXPECT_EQ(blist_unit_landing(), 1);
}

TEST_F(BlistTest, The65537thItemIsRefused) {
  const uint32_t list = blist_object_create();
  // Each add must return the next index, 0 to 65535. The first mismatch ends the test, since the
  // checks below need an exactly full list.
  for (int32_t i = 0; i < 65536; ++i) ASSERT_EQ(blist_add(list, static_cast<uint32_t>(i)), i);
  EXPECT_EQ(blist_add(list, 7), -1);
  EXPECT_EQ(blist_insert(list, 0, 7), 0);
  EXPECT_EQ(blist_get_count(list), 65536);
  EXPECT_EQ(blist_get_item(list, 0), 0u);
  EXPECT_EQ(blist_get_item(list, 65535), 65535u);
  blist_object_destroy(list);
}

TEST_F(BlistTest, CapacityFollowsTheCountBothWays) {
  const uint32_t list = blist_object_create();
  // Measured after the list object exists, so the differences below count the item array alone.
  const uint64_t empty = heap_bytes();
  for (int i = 0; i < 33; ++i) blist_add(list, 1);
  // 33 items no longer fit in 32 slots, so the array has 64, or 256 bytes; deleting one item
  // brings it back to 32 slots.
  EXPECT_EQ(heap_bytes() - empty, 64 * sizeof(uint32_t));
  EXPECT_EQ(blist_delete(list, 0), 1);
  EXPECT_EQ(heap_bytes() - empty, 32 * sizeof(uint32_t));  // the array shrinks as well
  EXPECT_EQ(blist_insert(list, 32, 2), 1);
  EXPECT_EQ(heap_bytes() - empty, 64 * sizeof(uint32_t));
  EXPECT_EQ(blist_clear(list), 1);
  EXPECT_EQ(heap_bytes(), empty);
  EXPECT_EQ(blist_get_count(list), 0);
  blist_object_destroy(list);
}

TEST_F(BlistTest, InsertDeleteAndReplace) {
  const uint32_t list = make_list({10, 20, 30});
  EXPECT_EQ(blist_insert(list, 3, 40), 1);  // at the count: appends
  EXPECT_EQ(blist_insert(list, 5, 50), 0);  // beyond it
  EXPECT_EQ(blist_insert(list, 0, 5), 1);
  EXPECT_EQ(blist_insert(list, 2, 15), 1);
  EXPECT_EQ(items_of(list), (std::vector<uint32_t>{5, 10, 15, 20, 30, 40}));
  EXPECT_EQ(blist_delete(list, 6), 0);
  EXPECT_EQ(blist_delete(list, 5), 1);
  EXPECT_EQ(blist_delete(list, 0), 1);
  // Index 1 is the 15 by now, because deleting index 0 moved the later items down by one.
  EXPECT_EQ(blist_delete(list, 1), 1);
  EXPECT_EQ(items_of(list), (std::vector<uint32_t>{10, 20, 30}));
  EXPECT_EQ(blist_set_item(list, 1, 0), 1);
  EXPECT_EQ(blist_set_item(list, 3, 7), 0);
  EXPECT_EQ(blist_get_item(list, 1), 0u);  // a stored 0 ...
  EXPECT_EQ(blist_get_item(list, 3), 0u);  // ... and an index out of range look alike
  EXPECT_EQ(blist_exchange(list, 0, 2), 1);
  EXPECT_EQ(blist_exchange(list, 0, 3), 0);
  EXPECT_EQ(items_of(list), (std::vector<uint32_t>{30, 0, 10}));
  EXPECT_EQ(blist_index_of(list, 10), 2);
  EXPECT_EQ(blist_index_of(list, 99), -1);
  // The list now holds 30 at indexes 0 and 3, and the search must report the first.
  blist_add(list, 30);
  EXPECT_EQ(blist_index_of(list, 30), 0);
  blist_object_destroy(list);
}

TEST_F(BlistTest, MoveTable) {
  // Values from 101 up cannot be mistaken for the indexes 0 to 4 when a case fails.
  enum : uint32_t { a = 101, b = 102, c = 103, d = 104 };
  struct Case {
    uint32_t from;
    uint32_t to;
    int32_t result;
    std::vector<uint32_t> expected;
  };
  // The target is the index that the item has after the move: taking a out leaves b, c, d, and
  // putting it at index 2 gives b, c, a, d.
  const Case cases[] = {
      {0, 2, 1, {b, c, a, d}},
      {3, 1, 1, {a, d, b, c}},
      {0, 3, 1, {b, c, d, a}},
      {3, 0, 1, {d, a, b, c}},
      {1, 2, 1, {a, c, b, d}},
      {2, 2, 1, {a, b, c, d}},
      {5, 5, 1, {a, b, c, d}},  // equal indexes succeed without further checks
      {1, 4, 0, {a, b, c, d}},
      {4, 1, 0, {a, b, c, d}},
  };
  for (const Case& test : cases) {
    const uint32_t list = make_list({a, b, c, d});
    EXPECT_EQ(blist_move(list, test.from, test.to), test.result) << test.from << " to " << test.to;
    EXPECT_EQ(items_of(list), test.expected) << test.from << " to " << test.to;
    blist_object_destroy(list);
  }
  // Equal indexes do not excuse a bad handle.
  EXPECT_EQ(blist_move(0, 1, 1), 0);
}

TEST_F(BlistTest, BadHandles) {
  // A live handle of another list class: being a valid object is not enough, it must be of this
  // class.
  const uint32_t other_class = nlist_int32_object_create();
  for (uint32_t bad : {0u, other_class}) {
    EXPECT_EQ(blist_get_count(bad), -1);
    EXPECT_EQ(blist_add(bad, 1), -1);
    EXPECT_EQ(blist_insert(bad, 0, 1), 0);
    EXPECT_EQ(blist_delete(bad, 0), 0);
    EXPECT_EQ(blist_clear(bad), 0);
    EXPECT_EQ(blist_index_of(bad, 0), -1);
    EXPECT_EQ(blist_get_item(bad, 0), 0u);
    EXPECT_EQ(blist_sort(bad, &ascending), 0);
    EXPECT_EQ(blist_object_destroy(bad), 0);
  }
  // The loop's blist_object_destroy refused this handle, so its own class has to destroy it.
  nlist_int32_object_destroy(other_class);
}

TEST_F(BlistTest, SortSmallLists) {
  struct Case {
    std::vector<uint32_t> input;
    std::vector<uint32_t> sorted;
  };
  const Case cases[] = {
      {{}, {}},
      {{4}, {4}},
      {{1, 2}, {1, 2}},
      {{2, 1}, {1, 2}},
      {{3, 1, 2}, {1, 2, 3}},
      {{5, 5, 1, 5}, {1, 5, 5, 5}},
  };
  for (const Case& c : cases) {
    const uint32_t list = make_list(c.input);
    EXPECT_EQ(blist_sort(list, &ascending), 1);
    EXPECT_EQ(items_of(list), c.sorted);
    blist_object_destroy(list);
  }
  // The items start out of order, so a refused sort that still moved something would show.
  const uint32_t list = make_list({2, 1});
  EXPECT_EQ(blist_sort(list, nullptr), 0);
  EXPECT_EQ(items_of(list), (std::vector<uint32_t>{2, 1}));
  blist_object_destroy(list);
}

TEST_F(BlistTest, SortAgreesWithTheStandardSort) {
  std::mt19937 random(12345);
  std::vector<uint32_t> items(5000);
  // 5000 items over 1000 values force many duplicates, and the default seed-fixed generator makes
  // the same input on each run.
  for (uint32_t& item : items) item = random() % 1000;
  const uint32_t list = make_list(items);
  EXPECT_EQ(blist_sort(list, &ascending), 1);
  std::sort(items.begin(), items.end());
  EXPECT_EQ(items_of(list), items);
  blist_object_destroy(list);
}

TEST_F(BlistTest, WorstCaseSortFitsAWorkerStack) {
  // The longest list a handle can hold. A sort that recursed into the larger part would go about
  // one level deeper per item on this input, and the small stack is there to expose that.
  const std::vector<uint32_t> input = worst_case_input(65536);
  const uint32_t list = make_list(input);
  run_on_small_stack([list] { EXPECT_EQ(blist_sort(list, &ascending), 1); });
  const std::vector<uint32_t> sorted = items_of(list);
  // The input is a permutation of 0 to 65535, so after sorting each item equals its index.
  for (uint32_t i = 0; i < sorted.size(); ++i) ASSERT_EQ(sorted[i], i);
  blist_object_destroy(list);
}

}  // namespace
