/*
 * Keeps growable arrays of 32-bit integers, each reached by a numeric handle. A call first turns
 * its handle into a record through the shared own_class registry, and a handle without a record
 * gets a failure value instead of a crash. Storage changes go through list_array_resize or
 * list_array_append, told the item size, while reads and copies use the typed pointer from
 * items_of. Indexes count from 0.
 */
#include "nlist/nlist.h"

#include <algorithm>

#include "list/list.h"
#include "rootclass/rootclass.h"

namespace {

// The record of a list is its array of int32 items.
constinit rootclass_class_unit<list_array> own_class;

list_array* record_of(uint32_t list) { return own_class.find(list); }

int32_t* items_of(const list_array* record) { return static_cast<int32_t*>(record->items); }

int32_t resize(list_array* record, uint32_t new_count) {
  return list_array_resize(record, new_count, sizeof(int32_t));
}

// The first index at which the two lists differ; the shorter count when one is a prefix of the
// other, which equals both counts when the lists are equal.
uint32_t first_difference(const list_array* a, const list_array* b) {
  const uint32_t shorter = std::min(a->count, b->count);
  const int32_t* differing = std::mismatch(items_of(a), items_of(a) + shorter, items_of(b)).first;
  return static_cast<uint32_t>(differing - items_of(a));
}

}  // namespace

int32_t nlist_unit_takeoff() {
  return own_class.takeoff("nlist", nlist_max_objects);
}

int32_t nlist_unit_landing() { return own_class.landing(); }

int32_t nlist_unit_is_cruising() { return own_class.is_cruising(); }

uint32_t nlist_int32_object_create() { return own_class.create(); }

int32_t nlist_int32_object_destroy(uint32_t list) {
  return own_class.destroy(list, [](list_array* record) { resize(record, 0); });
}

int32_t nlist_int32_object_is(uint32_t handle) { return own_class.is(handle); }

int32_t nlist_int32_clear(uint32_t list) {
  list_array* record = record_of(list);
  return record != nullptr ? resize(record, 0) : 0;
}

// A bad handle gives -1, not 0; otherwise the result of list_array_append is passed on as it is.
int32_t nlist_int32_add(uint32_t list, int32_t value) {
  list_array* record = record_of(list);
  return record != nullptr ? list_array_append(record, &value, sizeof(value)) : -1;
}

int32_t nlist_int32_get_count(uint32_t list) {
  const list_array* record = record_of(list);
  return record != nullptr ? static_cast<int32_t>(record->count) : -1;
}

int32_t nlist_int32_get_item(uint32_t list, uint32_t index, int32_t* out) {
  const list_array* record = record_of(list);
  if (record == nullptr || out == nullptr || index >= record->count) return 0;
  *out = items_of(record)[index];
  return 1;
}

// A bad handle also gives 0, so 0 alone does not prove that the list has items.
int32_t nlist_int32_is_empty(uint32_t list) {
  const list_array* record = record_of(list);
  return record != nullptr && record->count == 0 ? 1 : 0;
}

int32_t nlist_int32_full_copy(uint32_t destination, uint32_t source) {
  list_array* to = record_of(destination);
  const list_array* from = record_of(source);
  if (to == nullptr || from == nullptr) return 0;
  // Copying a list onto itself must stop here, because the next step drops the destination's
  // items, which would then be the source's too.
  if (destination == source) return 1;
  resize(to, 0);
  // On failure here the destination's former items are already gone.
  if (resize(to, from->count) == 0) return 0;
  std::copy(items_of(from), items_of(from) + from->count, items_of(to));
  return 1;
}

int32_t nlist_int32_same_value(uint32_t a, uint32_t b) {
  const list_array* first = record_of(a);
  const list_array* second = record_of(b);
  if (first == nullptr || second == nullptr) return 0;
  if (a == b) return 1;
  // The count test is needed: for {1,2} and {1,2,3} the first difference is 2, which equals the
  // first count although the lists differ.
  return first->count == second->count && first_difference(first, second) == first->count ? 1 : 0;
}

// For {1,2,3} and {1,2} this writes 2, the length of the common prefix. Equal lists and bad
// handles both return 0 and leave the output untouched.
int32_t nlist_int32_get_first_difference(uint32_t a, uint32_t b, int32_t* out) {
  const list_array* first = record_of(a);
  const list_array* second = record_of(b);
  if (out == nullptr || a == b || first == nullptr || second == nullptr) return 0;
  const uint32_t index = first_difference(first, second);
  if (first->count == second->count && index == first->count) return 0;
  *out = static_cast<int32_t>(index);
  return 1;
}

int32_t nlist_int32_save_to_buffer(uint32_t list, const buffer_record* buffer, uint32_t* count) {
  const list_array* record = record_of(list);
  if (record == nullptr || buffer == nullptr || buffer->pointer == nullptr || count == nullptr) {
    return 0;
  }
  // The buffer's size counts items here, not bytes. An empty list still needs a non-null pointer.
  if (buffer->size < record->count) return 0;
  std::copy(items_of(record), items_of(record) + record->count, static_cast<int32_t*>(buffer->pointer));
  *count = record->count;
  return 1;
}

int32_t nlist_int32_load_from_buffer(uint32_t list, const buffer_record* buffer, int32_t append) {
  list_array* record = record_of(list);
  if (record == nullptr || buffer == nullptr || (buffer->pointer == nullptr && buffer->size != 0)) {
    return 0;
  }
  const uint32_t at = append != 0 ? record->count : 0;
  // The sum is taken in 64 bits because 10 items plus a size of 4294967295 would wrap to 9 in 32
  // bits and pass the limit.
  if (uint64_t{at} + buffer->size > list_max_items) return 0;
  // With append 0 and size 0 this empties the list.
  if (resize(record, at + buffer->size) == 0) return 0;
  const auto* items = static_cast<const int32_t*>(buffer->pointer);
  std::copy(items, items + buffer->size, items_of(record) + at);
  return 1;
}
