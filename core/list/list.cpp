/*
 * Keeps growable typed arrays behind 32-bit handles: own_class turns a handle into a list_record,
 * whose block of items is managed by list_array_resize and list_array_append. Lookups go through
 * one of three increasingly strict helpers (a known list, an initialised one, an initialised one
 * of a given type), and null means refusal. Values then travel as raw item_size bytes, so the
 * typed calls depend on the type check made first. A list takes items only after list_init or
 * after being the destination of list_full_copy. Sorting, searching and visiting run
 * caller-supplied callbacks on the stored items in place.
 */
#include "list/list.h"

#include <algorithm>
#include <cstring>

#include "callmem/callmem.h"
#include "rootclass/rootclass.h"

namespace {

// A list that is not initialised has item_type and item_size 0, as list_clear leaves them. The
// record owns storage.items, but not what stored pointers or object handles refer to.
struct list_record {
  int32_t initialised;
  int32_t item_type;
  int32_t item_size;
  list_array storage;
};

constexpr uint32_t no_index = list_no_index;

// The item size of each type, 0 for the record type, whose size is the caller's.
constexpr int32_t item_sizes[] = {0, 1, 1, 1, 2, 2, 4, 4, 8, 8, 4, 8, 4, 1, 8, 8, 16, 0, 4};
// Ties the table to the enum: 19 entries cover indexes 0 to 18, so list_init may index it with any
// type that passed its range check.
static_assert(sizeof(item_sizes) / sizeof(item_sizes[0]) == list_type_object + 1);
// The table spells out 16 for buffer records and 8 for pointers. With other sizes, append and
// copy_out would copy past the end of a value or cut it short.
static_assert(sizeof(buffer_record) == 16 && sizeof(void*) == 8);

constinit rootclass_class_unit<list_record> own_class;

list_record* record_of(uint32_t list) { return own_class.find(list); }

// The record of an initialised list, or null.
list_record* initialised_record(uint32_t list) {
  list_record* record = record_of(list);
  return record != nullptr && record->initialised != 0 ? record : nullptr;
}

// The record of an initialised list of the type, or null.
list_record* typed_record(uint32_t list, int32_t item_type) {
  list_record* record = initialised_record(list);
  return record != nullptr && record->item_type == item_type ? record : nullptr;
}

// Does no bounds check, so callers compare the index with the count first; index == count gives
// the end of the items.
unsigned char* item_at(const list_record* record, uint32_t index) {
  // The product is formed in 64 bits because it can exceed 32: index 65535 with 100000-byte items
  // gives offset 6553500000.
  return static_cast<unsigned char*>(record->storage.items) +
         uint64_t{index} * static_cast<uint32_t>(record->item_size);
}

int32_t resize(list_record* record, uint32_t new_count) {
  return list_array_resize(&record->storage, new_count, static_cast<uint32_t>(record->item_size));
}

// Accepts the null that typed_record returns, so a wrong handle, state or type ends here as
// list_no_index.
uint32_t append(list_record* record, const void* value) {
  if (record == nullptr || value == nullptr) return no_index;
  const int32_t index =
      list_array_append(&record->storage, value, static_cast<uint32_t>(record->item_size));
  return index >= 0 ? static_cast<uint32_t>(index) : no_index;
}

int32_t copy_out(const list_record* record, uint32_t index, void* out) {
  if (record == nullptr || out == nullptr || index >= record->storage.count) return 0;
  std::memcpy(out, item_at(record, index), static_cast<uint32_t>(record->item_size));
  return 1;
}

// Sorts the items: an introspective sort (quicksort around a median of three, heapsort when the
// partitions degenerate) orders the item indexes by comparing the items where they stand, then
// each cycle of the permutation is moved once through a spare item. O(n log n) comparisons for any
// input, logarithmic depth, and every item moves at most twice. The index array and the spare item
// are one block taken before the first change: when it cannot be had the list stays as it was and
// the result is 0.
int32_t sort_items(list_record* record, list_compare_func compare) {
  const uint32_t count = record->storage.count;
  if (count < 2) return 1;
  const auto size = static_cast<uint32_t>(record->item_size);
  const uint64_t bytes = uint64_t{count} * sizeof(uint32_t) + size;
  // Checked before the size is narrowed to 32 bits for the allocation. For 1000 items of 12 bytes
  // the block is 4000 + 12 = 4012 bytes.
  if (bytes > 2147483646u) return 0;
  auto* order = static_cast<uint32_t*>(
      callmem_allocate_func(1, static_cast<uint32_t>(bytes), "UNKNOWN", 0));
  if (order == nullptr) return 0;
  // The spare item lies behind the indexes, aligned for uint32_t at best. It is only a memcpy
  // source and target and is never handed to compare.
  unsigned char* spare = reinterpret_cast<unsigned char*>(order + count);
  for (uint32_t i = 0; i < count; ++i) order[i] = i;
  // Only indexes move during the sort, so the item addresses given to compare stay fixed. compare
  // must give a consistent ordering, as std::sort requires, and must not change the list.
  std::sort(order, order + count, [record, compare](uint32_t a, uint32_t b) {
    return compare(item_at(record, a), item_at(record, b)) < 0;
  });
  // Position k receives the item that stood at order[k]; a placed position gets order[k] = k.
  for (uint32_t start = 0; start < count; ++start) {
    if (order[start] == start) continue;
    std::memcpy(spare, item_at(record, start), size);
    uint32_t k = start;
    // Follows one cycle. Items C A B give order 1 2 0: C goes to the spare, A moves to position 0
    // and B to position 1; order[2] is 0, the start, so the loop ends and C goes from the spare to
    // position 2. Starts 1 and 2 are then skipped as placed.
    while (order[k] != start) {
      const uint32_t from = order[k];
      std::memcpy(item_at(record, k), item_at(record, from), size);
      order[k] = k;
      k = from;
    }
    std::memcpy(item_at(record, k), spare, size);
    order[k] = k;
  }
  callmem_deallocate_func(order, "UNKNOWN", nullptr);
  return 1;
}

}  // namespace

int32_t list_unit_takeoff() {
  return own_class.takeoff("list", list_max_objects);
}

int32_t list_unit_landing() { return own_class.landing(); }

int32_t list_unit_is_cruising() { return own_class.is_cruising(); }

uint32_t list_object_create() { return own_class.create(); }

int32_t list_object_destroy(uint32_t list) {
  // The callback frees the item array, which the record owns.
  return own_class.destroy(list, [](list_record* record) {
    callmem_deallocate_func(record->storage.items, "UNKNOWN", nullptr);
    record->storage.items = nullptr;
  });
}

int32_t list_object_is(uint32_t handle) { return own_class.is(handle); }

int32_t list_init(uint32_t list, int32_t item_type, int32_t item_size) {
  list_record* record = record_of(list);
  if (record == nullptr || item_type < list_type_int8 || item_type > list_type_object) return 0;
  // The range check above must come first, as item_type indexes the table here. An int16 list
  // passes with size 2 and fails with 4; a struct list takes any positive size.
  if (item_type == list_type_struct ? item_size <= 0 : item_size != item_sizes[item_type]) return 0;
  // Old items go before type and size change, since their bytes would otherwise be read with the
  // wrong layout.
  resize(record, 0);
  record->initialised = 1;
  record->item_type = item_type;
  record->item_size = item_size;
  return 1;
}

// Also succeeds on a list that was never initialised. The array is freed before the record is
// overwritten, because the record holds the only pointer used to free it.
int32_t list_clear(uint32_t list) {
  list_record* record = record_of(list);
  if (record == nullptr) return 0;
  callmem_deallocate_func(record->storage.items, "UNKNOWN", nullptr);
  *record = list_record{};
  return 1;
}

int32_t list_purge(uint32_t list) {
  list_record* record = initialised_record(list);
  return record != nullptr ? resize(record, 0) : 0;
}

int32_t list_get_item_type(uint32_t list) {
  const list_record* record = initialised_record(list);
  return record != nullptr ? record->item_type : 0;
}

int32_t list_get_item_size(uint32_t list) {
  const list_record* record = record_of(list);
  return record != nullptr ? record->item_size : -1;
}

int32_t list_get_count(uint32_t list) {
  const list_record* record = initialised_record(list);
  return record != nullptr ? static_cast<int32_t>(record->storage.count) : -1;
}

int32_t list_is_empty(uint32_t list) {
  const list_record* record = initialised_record(list);
  return record != nullptr && record->storage.count == 0 ? 1 : 0;
}

// Adding passes the address of the by-value parameter. A matching type implies a matching size,
// because list_init accepts just the table's size for these types. The tag decides, not the C
// type: a byte list refuses list_add_uint8 although both take uint8_t.
#define LIST_TYPED_ACCESS(name, item_type, value_type)                                   \
  uint32_t list_add_##name(uint32_t list, value_type value) {                            \
    return append(typed_record(list, item_type), &value);                                \
  }                                                                                      \
  int32_t list_get_item_##name(uint32_t list, uint32_t index, value_type* out) {         \
    return copy_out(typed_record(list, item_type), index, out);                          \
  }

LIST_TYPED_ACCESS(int8, list_type_int8, int8_t)
LIST_TYPED_ACCESS(uint8, list_type_uint8, uint8_t)
LIST_TYPED_ACCESS(byte, list_type_byte, uint8_t)
LIST_TYPED_ACCESS(int16, list_type_int16, int16_t)
LIST_TYPED_ACCESS(uint16, list_type_uint16, uint16_t)
LIST_TYPED_ACCESS(int32, list_type_int32, int32_t)
LIST_TYPED_ACCESS(uint32, list_type_uint32, uint32_t)
LIST_TYPED_ACCESS(int64, list_type_int64, int64_t)
LIST_TYPED_ACCESS(uint64, list_type_uint64, uint64_t)
LIST_TYPED_ACCESS(float, list_type_float, float)
LIST_TYPED_ACCESS(double, list_type_double, double)
LIST_TYPED_ACCESS(bool, list_type_bool, int32_t)
LIST_TYPED_ACCESS(char, list_type_char, char)
LIST_TYPED_ACCESS(cpchar, list_type_cpchar, const char*)
LIST_TYPED_ACCESS(pvoid, list_type_pvoid, void*)
LIST_TYPED_ACCESS(buffer, list_type_buffer, buffer_record)

#undef LIST_TYPED_ACCESS

uint32_t list_add_object(uint32_t list, uint32_t value) {
  return append(typed_record(list, list_type_object), &value);
}

uint32_t list_add_struct(uint32_t list, const void* record) {
  return append(typed_record(list, list_type_struct), record);
}

int32_t list_get_item_struct_by_copy(uint32_t list, uint32_t index, void* out) {
  return copy_out(typed_record(list, list_type_struct), index, out);
}

void* list_get_item_struct_by_ref(uint32_t list, uint32_t index) {
  const list_record* record = typed_record(list, list_type_struct);
  return record != nullptr && index < record->storage.count ? item_at(record, index) : nullptr;
}

// A stored handle of 0 gives the same result as a failure.
uint32_t list_get_item_object_by_ref(uint32_t list, uint32_t index) {
  uint32_t handle = 0;
  return copy_out(typed_record(list, list_type_object), index, &handle) != 0 ? handle : 0;
}

int32_t list_update_item(uint32_t list, uint32_t index, const void* value) {
  list_record* record = initialised_record(list);
  if (record == nullptr || value == nullptr || index >= record->storage.count) return 0;
  // memmove, because value may point into this list, for example at a record from
  // list_get_item_struct_by_ref.
  std::memmove(item_at(record, index), value, static_cast<uint32_t>(record->item_size));
  return 1;
}

int32_t list_remove_item(uint32_t list, uint32_t index) {
  list_record* record = initialised_record(list);
  if (record == nullptr || index >= record->storage.count) return 0;
  // The removed item is rotated to the end, so that a failed shrink can rotate it back.
  const uint32_t size = static_cast<uint32_t>(record->item_size);
  unsigned char* first = item_at(record, index);
  unsigned char* end = item_at(record, record->storage.count);
  // Removing index 1 from A B C D gives A C D B, and the resize to 3 drops B.
  std::rotate(first, first + size, end);
  if (resize(record, record->storage.count - 1) != 0) return 1;
  // A shrink can fail when it changes the capacity, as from 33 items to 32 (64 to 32). The array
  // is then untouched, so first and end still hold and the rotation restores the order.
  std::rotate(first, end - size, end);
  return 0;
}

int32_t list_full_copy(uint32_t destination, uint32_t source) {
  const list_record* from = initialised_record(source);
  list_record* to = record_of(destination);
  if (from == nullptr || to == nullptr) return 0;
  // Comes after the checks, so copying an uninitialised list onto itself still fails.
  if (destination == source) return 1;
  // The copy is built aside, so that a failed allocation leaves the destination as it was.
  list_record copy{1, from->item_type, from->item_size, list_array{}};
  if (resize(&copy, from->storage.count) == 0) return 0;
  // An empty source leaves copy.storage.items null, which must not reach memcpy.
  if (from->storage.count > 0) {
    std::memcpy(copy.storage.items, from->storage.items,
                uint64_t{from->storage.count} * static_cast<uint32_t>(from->item_size));
  }
  // The old array is released only once the new one is complete. The assignment then hands the new
  // array to the destination; copy has no destructor, so nothing frees it twice.
  callmem_deallocate_func(to->storage.items, "UNKNOWN", nullptr);
  *to = copy;
  return 1;
}

uint32_t list_find_item_index(uint32_t list, const void* key, list_match_func match) {
  const list_record* record = initialised_record(list);
  if (record == nullptr || match == nullptr) return no_index;
  for (uint32_t i = 0; i < record->storage.count; ++i) {
    // match receives the address of the stored item: in a cpchar list that is a pointer to the
    // stored pointer, not the text. key is passed on unchecked, null included.
    if (match(item_at(record, i), key) == 0) return i;
  }
  return no_index;
}

int32_t list_sort_items(uint32_t list, list_compare_func compare) {
  list_record* record = initialised_record(list);
  if (record == nullptr || compare == nullptr) return 0;
  return sort_items(record, compare);
}

int32_t list_hook_items(uint32_t list, list_visit_func visit) {
  const list_record* record = initialised_record(list);
  if (record == nullptr || visit == nullptr) return 0;
  // Count and item address are read anew for each pass, so items that visit appends to this list
  // are visited too. If visit removes the current item, the one that slides into its place is
  // skipped.
  for (uint32_t i = 0; i < record->storage.count; ++i) {
    if (visit(i, item_at(record, i)) == 0) return 0;
  }
  return 1;
}

int32_t list_insert_item(uint32_t, uint32_t, const void*) { return 0; }
int32_t list_exchange_items(uint32_t, uint32_t, uint32_t) { return 0; }
int32_t list_is_same(uint32_t, uint32_t) { return 0; }
int32_t list_get_first_difference_index(uint32_t, uint32_t, uint32_t*) { return 0; }
