/*
 * Keeps growable arrays of 32-bit items behind handles, with own_class as the shared state that
 * maps a handle to its list_array record. A list operation first looks up the record and returns
 * its failure value when there is none. Reordering and overwriting then work in place on the
 * array, while changes of length go through list_array, which can refuse them. Callers therefore
 * see either the finished edit or the list as it was.
 */
#include "blist/blist.h"

#include <algorithm>

#include "callmem/callmem.h"
#include "list/list.h"
#include "rootclass/rootclass.h"

namespace {

// The record of a list is its array of uint32 items.
constinit rootclass_class_unit<list_array> own_class;

list_array* record_of(uint32_t list) { return own_class.find(list); }

uint32_t* items_of(const list_array* record) { return static_cast<uint32_t*>(record->items); }

// Returns 0 when the length could not be changed, which callers must expect even when shrinking.
int32_t resize(list_array* record, uint32_t new_count) {
  return list_array_resize(record, new_count, sizeof(uint32_t));
}

}  // namespace

int32_t blist_unit_takeoff() {
  return own_class.takeoff("blist", blist_max_objects);
}

int32_t blist_unit_landing() { return own_class.landing(); }

int32_t blist_unit_is_cruising() { return own_class.is_cruising(); }

uint32_t blist_object_create() { return own_class.create(); }

int32_t blist_object_destroy(uint32_t list) {
  return own_class.destroy(list, [](list_array* record) { resize(record, 0); });
}

int32_t blist_object_is(uint32_t handle) { return own_class.is(handle); }

int32_t blist_clear(uint32_t list) {
  list_array* record = record_of(list);
  return record != nullptr ? resize(record, 0) : 0;
}

int32_t blist_add(uint32_t list, uint32_t item) {
  list_array* record = record_of(list);
  return record != nullptr ? list_array_append(record, &item, sizeof(item)) : -1;
}

int32_t blist_insert(uint32_t list, uint32_t index, uint32_t item) {
  list_array* record = record_of(list);
  // An index equal to the count is valid here and appends, unlike in delete or set.
  if (record == nullptr || index > record->count) return 0;
  const uint32_t end = record->count;
  if (resize(record, end + 1) == 0) return 0;
  // The array is fetched again after the resize, which may have moved it. Copying runs from the
  // back because the ranges overlap: inserting at 1 in {5, 7, 9} moves 9 to slot 3, then 7 to slot
  // 2.
  std::copy_backward(items_of(record) + index, items_of(record) + end, items_of(record) + end + 1);
  items_of(record)[index] = item;
  return 1;
}

int32_t blist_delete(uint32_t list, uint32_t index) {
  list_array* record = record_of(list);
  if (record == nullptr || index >= record->count) return 0;
  // The removed item is rotated to the end, so that a failed shrink can rotate it back.
  uint32_t* first = items_of(record) + index;
  uint32_t* end = items_of(record) + record->count;
  // Deleting index 1 of {5, 7, 9} gives {5, 9, 7}, and the shrink then drops the 7. If it fails,
  // the second rotation restores {5, 7, 9}, relying on the array not having moved.
  std::rotate(first, first + 1, end);
  if (resize(record, record->count - 1) != 0) return 1;
  std::rotate(first, end - 1, end);
  return 0;
}

int32_t blist_move(uint32_t list, uint32_t from, uint32_t to) {
  list_array* record = record_of(list);
  if (record == nullptr) return 0;
  if (from == to) return 1;
  if (from >= record->count || to >= record->count) return 0;
  uint32_t* items = items_of(record);
  if (from < to) {
    // Moving 0 to 2 in {1, 2, 3, 4} gives {2, 3, 1, 4}; the other branch, moving 2 to 0, gives {3,
    // 1, 2, 4}.
    std::rotate(items + from, items + from + 1, items + to + 1);
  } else {
    std::rotate(items + to, items + from, items + from + 1);
  }
  return 1;
}

int32_t blist_exchange(uint32_t list, uint32_t i, uint32_t j) {
  list_array* record = record_of(list);
  if (record == nullptr || i >= record->count || j >= record->count) return 0;
  std::swap(items_of(record)[i], items_of(record)[j]);
  return 1;
}

int32_t blist_index_of(uint32_t list, uint32_t item) {
  const list_array* record = record_of(list);
  if (record == nullptr) return -1;
  for (uint32_t i = 0; i < record->count; ++i) {
    if (items_of(record)[i] == item) return static_cast<int32_t>(i);
  }
  return -1;
}

int32_t blist_get_count(uint32_t list) {
  const list_array* record = record_of(list);
  return record != nullptr ? static_cast<int32_t>(record->count) : -1;
}

uint32_t blist_get_item(uint32_t list, uint32_t index) {
  const list_array* record = record_of(list);
  // A stored 0 looks the same as a failure, so callers that keep zeros must check the count.
  return record != nullptr && index < record->count ? items_of(record)[index] : 0;
}

int32_t blist_set_item(uint32_t list, uint32_t index, uint32_t item) {
  list_array* record = record_of(list);
  if (record == nullptr || index >= record->count) return 0;
  items_of(record)[index] = item;
  return 1;
}

int32_t blist_sort(uint32_t list, blist_compare_func compare) {
  list_array* record = record_of(list);
  if (record == nullptr || compare == nullptr) return 0;
  // Introspective sort: quicksort around a median of three, switching to heapsort when the
  // partitions degenerate, so that any input takes O(n log n) comparisons and the depth stays
  // logarithmic. Items comparing equal may end in either order.
  uint32_t* items = items_of(record);
  // The comparison must order items consistently, as std::sort requires, and must not change this
  // list's length, since the sort holds pointers into its array.
  std::sort(items, items + record->count,
            [compare](uint32_t a, uint32_t b) { return compare(a, b) < 0; });
  return 1;
}
