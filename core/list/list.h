// Typed lists: growable arrays of items of one type, chosen at initialisation from 18 item types
// (numbers, characters, pointers, buffer records, records of any fixed size, object handles),
// reached by object handles of the class "list". A list is initialised from list_init (or as the
// destination of list_full_copy) until list_clear. Indexes count from 0; a list holds at most 65536
// items. Failures leave the list unchanged; an add or get of another type fails rather than
// converts.
#pragma once

#include <cstdint>

#include "platform/platform-types.h"

// Item types, with the item size list_init requires.
enum list_item_type : int32_t {
  list_type_int8 = 1,     // 1
  list_type_uint8 = 2,    // 1
  list_type_byte = 3,     // 1
  list_type_int16 = 4,    // 2
  list_type_uint16 = 5,   // 2
  list_type_int32 = 6,    // 4
  list_type_uint32 = 7,   // 4
  list_type_int64 = 8,    // 8
  list_type_uint64 = 9,   // 8
  list_type_float = 10,   // 4
  list_type_double = 11,  // 8
  list_type_bool = 12,    // 4, a 32-bit truth value
  list_type_char = 13,    // 1
  list_type_cpchar = 14,  // 8, the pointer is stored, not the text
  list_type_pvoid = 15,   // 8
  list_type_buffer = 16,  // 16, a buffer_record; the bytes it points to are not copied
  list_type_struct = 17,  // any size above 0, a copy of a caller's record
  list_type_object = 18,  // 4, an object handle, not owned
};

// The most items a list of any of the list units holds.
constexpr uint32_t list_max_items = 65536;
// The most typed lists alive at once.
constexpr uint32_t list_max_objects = 131072;
// The index that names no item.
constexpr uint32_t list_no_index = 4294967295u;

int32_t list_unit_takeoff();
int32_t list_unit_landing();
int32_t list_unit_is_cruising();

uint32_t list_object_create();             // a new uninitialised list, or 0
int32_t list_object_destroy(uint32_t list);  // frees the items, then the object
int32_t list_object_is(uint32_t handle);

// Empties the list and fixes its item type and size; 0 for a type outside 1..18 or a size that
// does not match the type.
int32_t list_init(uint32_t list, int32_t item_type, int32_t item_size);
// Frees the items and forgets type and size.
int32_t list_clear(uint32_t list);
// Removes all items, keeping type and size; 0 when not initialised.
int32_t list_purge(uint32_t list);
int32_t list_get_item_type(uint32_t list);  // 0 when not initialised or for a bad handle
int32_t list_get_item_size(uint32_t list);  // 0 when not initialised; -1 for a bad handle
int32_t list_get_count(uint32_t list);      // -1 for a bad handle or a list not initialised
int32_t list_is_empty(uint32_t list);       // 1 when initialised and without items

// Append a value; the new index, or list_no_index when the list is not initialised, is of another
// type, is full or cannot grow.
uint32_t list_add_int8(uint32_t list, int8_t value);
uint32_t list_add_uint8(uint32_t list, uint8_t value);
uint32_t list_add_byte(uint32_t list, uint8_t value);
uint32_t list_add_int16(uint32_t list, int16_t value);
uint32_t list_add_uint16(uint32_t list, uint16_t value);
uint32_t list_add_int32(uint32_t list, int32_t value);
uint32_t list_add_uint32(uint32_t list, uint32_t value);
uint32_t list_add_int64(uint32_t list, int64_t value);
uint32_t list_add_uint64(uint32_t list, uint64_t value);
uint32_t list_add_float(uint32_t list, float value);
uint32_t list_add_double(uint32_t list, double value);
uint32_t list_add_bool(uint32_t list, int32_t value);
uint32_t list_add_char(uint32_t list, char value);
uint32_t list_add_cpchar(uint32_t list, const char* value);
uint32_t list_add_pvoid(uint32_t list, void* value);
uint32_t list_add_buffer(uint32_t list, buffer_record value);
uint32_t list_add_object(uint32_t list, uint32_t value);
// Appends a copy of item-size bytes from record, which may be one of the list's own records; also
// list_no_index for a null record.
uint32_t list_add_struct(uint32_t list, const void* record);

// Copy the item at index to out; 0 when not initialised, of another type, index >= count or out
// null.
int32_t list_get_item_int8(uint32_t list, uint32_t index, int8_t* out);
int32_t list_get_item_uint8(uint32_t list, uint32_t index, uint8_t* out);
int32_t list_get_item_byte(uint32_t list, uint32_t index, uint8_t* out);
int32_t list_get_item_int16(uint32_t list, uint32_t index, int16_t* out);
int32_t list_get_item_uint16(uint32_t list, uint32_t index, uint16_t* out);
int32_t list_get_item_int32(uint32_t list, uint32_t index, int32_t* out);
int32_t list_get_item_uint32(uint32_t list, uint32_t index, uint32_t* out);
int32_t list_get_item_int64(uint32_t list, uint32_t index, int64_t* out);
int32_t list_get_item_uint64(uint32_t list, uint32_t index, uint64_t* out);
int32_t list_get_item_float(uint32_t list, uint32_t index, float* out);
int32_t list_get_item_double(uint32_t list, uint32_t index, double* out);
int32_t list_get_item_bool(uint32_t list, uint32_t index, int32_t* out);
int32_t list_get_item_char(uint32_t list, uint32_t index, char* out);
int32_t list_get_item_cpchar(uint32_t list, uint32_t index, const char** out);
int32_t list_get_item_pvoid(uint32_t list, uint32_t index, void** out);
int32_t list_get_item_buffer(uint32_t list, uint32_t index, buffer_record* out);
int32_t list_get_item_struct_by_copy(uint32_t list, uint32_t index, void* out);
// The stored record of a record list, valid until the list next changes; null otherwise.
void* list_get_item_struct_by_ref(uint32_t list, uint32_t index);
// The handle stored in an object list; 0 otherwise.
uint32_t list_get_item_object_by_ref(uint32_t list, uint32_t index);

// Overwrites the item with item-size bytes from value, whatever the type; 0 when not initialised,
// index >= count or value null.
int32_t list_update_item(uint32_t list, uint32_t index, const void* value);
// Removes the item at index, shifting later items down.
int32_t list_remove_item(uint32_t list, uint32_t index);
// Makes destination a copy of the initialised source: its type, size and items. The same list on
// both sides succeeds without change.
int32_t list_full_copy(uint32_t destination, uint32_t source);

// match(stored item, key) returns 0 for a match.
using list_match_func = int32_t (*)(const void* item, const void* key);
// compare(a, b) returns a negative value when a sorts before b, 0 when equal, positive after.
using list_compare_func = int32_t (*)(const void* a, const void* b);
// visit(index, stored item) returns non-zero to go on.
using list_visit_func = int32_t (*)(uint32_t index, void* item);

// The first index whose item matches key; list_no_index when none, when the list is not initialised
// or match is null.
uint32_t list_find_item_index(uint32_t list, const void* key, list_match_func match);
// Sorts the items (O(n log n) comparisons for any input, not stable); 0 when not initialised or
// compare is null, or with the list unchanged when the sort's working memory cannot be had; else 1.
int32_t list_sort_items(uint32_t list, list_compare_func compare);
// Calls visit for each item in index order and stops at the first 0 it returns (result 0); 1 when
// every call went on, also for an empty list; 0 when not initialised or visit is null.
int32_t list_hook_items(uint32_t list, list_visit_func visit);

// Kept in the interface, unused: they do nothing and return 0.
int32_t list_insert_item(uint32_t list, uint32_t index, const void* value);
int32_t list_exchange_items(uint32_t list, uint32_t first, uint32_t second);
int32_t list_is_same(uint32_t a, uint32_t b);
int32_t list_get_first_difference_index(uint32_t a, uint32_t b, uint32_t* index);

// The storage of the list units (list, blist, nlist): count items in an array on the library heap
// with room for capacity items; null while the count is 0.
struct list_array {
  uint32_t count;
  uint32_t capacity;
  void* items;
};
// Makes the array hold new_count items of item_size bytes, with a capacity of new_count rounded up
// to a multiple of 32 (0, and the array freed, for 0). The array is reallocated whenever that
// capacity changes, shrinking included. 0, and nothing changed, for a count above 65536 or a failed
// allocation.
int32_t list_array_resize(list_array* array, uint32_t new_count, uint32_t item_size);
// Appends a copy of item_size bytes from item, which may lie in the array itself; the new index, or
// -1 when the array cannot grow.
int32_t list_array_append(list_array* array, const void* item, uint32_t item_size);
