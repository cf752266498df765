// Both list sorts against the standard sort over input shapes that break a plain quicksort: the
// same order for distinct keys, and a comparison count that stays within a multiple of n log2 n.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "list/list_fixture.h"

namespace {

using SortShapes = ListUnits;

// The shapes and the comparison bound scale with this. It must stay even and a multiple of 100 for
// the organ pipe and the saw-tooth to come out as whole patterns.
constexpr uint32_t item_count = 5000;

// The input that drives a middle-pivot quicksort to its worst: at every step the pivot is the
// largest item left.
std::vector<uint32_t> middle_pivot_killer(uint32_t count) {
  // position[k] is the original index of the item now in slot k. Each round gives the middle item
  // the largest value left, then swaps it to the end as the quicksort would. For count 4 the
  // result is {1, 3, 0, 2}: slot 1 holds 3, and after its swap with the last item slot 1 holds 2.
  // count must be at least 1, since count - 1 is unsigned.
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

// distinct says whether the keys fix the sorted order completely, so that records can be compared
// one by one.
struct Shape {
  const char* name;
  std::vector<uint32_t> keys;
  bool distinct;
};

std::vector<Shape> shapes() {
  std::vector<Shape> result;
  std::vector<uint32_t> keys(item_count);
  for (uint32_t i = 0; i < item_count; ++i) keys[i] = i * 3 + 1;
  // push_back stores a copy of keys, so the same vector can be overwritten for the next shape.
  result.push_back({"sorted", keys, true});
  std::reverse(keys.begin(), keys.end());
  result.push_back({"reverse-sorted", keys, true});
  // Even numbers rise from 0 to 4998, then odd ones fall from 4999 to 1, so the two halves share
  // no key.
  for (uint32_t i = 0; i < item_count; ++i) keys[i] = i < item_count / 2 ? 2 * i : 2 * (item_count - i) - 1;
  result.push_back({"organ pipe", keys, true});
  // Fifty teeth of 100 keys: item 99 is 99 * 5000 + 99 = 495099 and item 100 drops back to 100.
  // Adding i keeps the keys distinct across teeth.
  for (uint32_t i = 0; i < item_count; ++i) keys[i] = (i % 100) * item_count + i;
  result.push_back({"saw-tooth", keys, true});
  for (uint32_t i = 0; i < item_count; ++i) keys[i] = i;
  std::rotate(keys.begin(), keys.begin() + 1, keys.end());
  result.push_back({"sorted, smallest last", keys, true});
  result.push_back({"middle-pivot killer", middle_pivot_killer(item_count), true});
  std::mt19937 random(2024);
  for (uint32_t i = 0; i < item_count; ++i) keys[i] = i;
  std::shuffle(keys.begin(), keys.end(), random);
  result.push_back({"random permutation", keys, true});
  result.push_back({"all equal", std::vector<uint32_t>(item_count, 7), false});
  for (uint32_t& key : keys) key = random() % 4;
  result.push_back({"four values", keys, false});
  return result;
}

// Global because the comparators are plain functions without a context argument. It must be set to
// 0 right before each sort.
uint64_t comparisons = 0;

int32_t ascending_counted(uint32_t a, uint32_t b) {
  ++comparisons;
  return a < b ? -1 : (a > b ? 1 : 0);
}

// Records of 12 bytes: the key and two check words that must travel with it.
struct Entry {
  uint32_t key;
  // check is computed from the key and position is the index at insertion, so both reveal a record
  // that was split, lost or doubled.
  uint32_t check;
  uint32_t position;
};

int32_t by_entry_key(const void* a, const void* b) {
  ++comparisons;
  const uint32_t x = static_cast<const Entry*>(a)->key;
  const uint32_t y = static_cast<const Entry*>(b)->key;
  return x < y ? -1 : (x > y ? 1 : 0);
}

// For 5000 items this is about 4 * 5000 * 12.29, or 245,750. A quicksort that strips one item per
// round needs about 12.5 million, so the factor 4 leaves room without hiding quadratic growth.
uint64_t comparison_bound(size_t count) {
  return static_cast<uint64_t>(4.0 * static_cast<double>(count) * std::log2(static_cast<double>(count)));
}

TEST_F(SortShapes, BlistSortMatchesTheStandardSort) {
  for (const Shape& shape : shapes()) {
    const uint32_t list = blist_object_create();
    ASSERT_NE(list, 0u);
    for (uint32_t key : shape.keys) ASSERT_GE(blist_add(list, key), 0);
    comparisons = 0;
    ASSERT_EQ(blist_sort(list, &ascending_counted), 1) << shape.name;
    EXPECT_LE(comparisons, comparison_bound(shape.keys.size())) << shape.name;
    std::vector<uint32_t> expected = shape.keys;
    std::sort(expected.begin(), expected.end());
    std::vector<uint32_t> sorted(shape.keys.size());
    for (uint32_t i = 0; i < sorted.size(); ++i) sorted[i] = blist_get_item(list, i);
    // The items are bare numbers, so equal keys cannot be told apart and whole vectors can be
    // compared for every shape.
    EXPECT_EQ(sorted, expected) << shape.name;
    blist_object_destroy(list);
  }
}

TEST_F(SortShapes, ListSortMatchesTheStandardSort) {
  for (const Shape& shape : shapes()) {
    const uint32_t list = list_object_create();
    ASSERT_NE(list, 0u);
    ASSERT_EQ(list_init(list, list_type_struct, sizeof(Entry)), 1);
    std::vector<Entry> expected;
    for (uint32_t i = 0; i < shape.keys.size(); ++i) {
      const Entry entry{shape.keys[i], shape.keys[i] ^ 0x5A5A5A5Au, i};
      expected.push_back(entry);
      ASSERT_EQ(list_add_struct(list, &entry), i);
    }
    comparisons = 0;
    ASSERT_EQ(list_sort_items(list, &by_entry_key), 1) << shape.name;
    EXPECT_LE(comparisons, comparison_bound(shape.keys.size())) << shape.name;
    // std::sort does not keep the order of equal keys, which is why positions are compared further
    // down only for distinct shapes.
    std::sort(expected.begin(), expected.end(),
              [](const Entry& a, const Entry& b) { return a.key < b.key; });
    std::vector<uint32_t> positions_seen(shape.keys.size(), 0);
    for (uint32_t i = 0; i < shape.keys.size(); ++i) {
      const auto* entry = static_cast<const Entry*>(list_get_item_struct_by_ref(list, i));
      ASSERT_NE(entry, nullptr);
      ASSERT_EQ(entry->key, expected[i].key) << shape.name << " at " << i;
      ASSERT_EQ(entry->check, entry->key ^ 0x5A5A5A5Au) << shape.name << " at " << i;
      // Distinct keys: the very records of the standard sort; otherwise each record exactly once.
      if (shape.distinct) {
        ASSERT_EQ(entry->position, expected[i].position) << shape.name;
      }
      // Guards the index used on the next line: a damaged position ends the test before it can
      // write outside the vector.
      ASSERT_LT(entry->position, shape.keys.size());
      ++positions_seen[entry->position];
    }
    // As many increments were made as there are slots, so all slots being 1 means that no record
    // was lost or duplicated, also for the shapes with equal keys.
    EXPECT_EQ(std::count(positions_seen.begin(), positions_seen.end(), 1u),
              static_cast<long>(shape.keys.size()))
        << shape.name;
    list_object_destroy(list);
  }
}

}  // namespace
