// Handle lists: growable arrays of 32-bit items, almost always object handles, reached by object
// handles of the class "blist". The list never owns or destroys what its items refer to. Indexes
// count from 0; a list holds at most 65536 items. A bad handle fails; failures leave the list
// unchanged.
#pragma once

#include <cstdint>

// The most handle lists alive at once.
constexpr uint32_t blist_max_objects = 131072;

int32_t blist_unit_takeoff();
int32_t blist_unit_landing();
int32_t blist_unit_is_cruising();

uint32_t blist_object_create();               // a new empty list, or 0
int32_t blist_object_destroy(uint32_t list);  // frees the array; the items' objects are untouched
int32_t blist_object_is(uint32_t handle);

int32_t blist_clear(uint32_t list);
// Appends; the new index, or -1 for a bad handle, a full list or a failed allocation.
int32_t blist_add(uint32_t list, uint32_t item);
// Inserts before index (0..count; count appends), shifting later items up.
int32_t blist_insert(uint32_t list, uint32_t index, uint32_t item);
// Removes the item at index, shifting later items down.
int32_t blist_delete(uint32_t list, uint32_t index);
// Moves the item at from to index to, shifting the items between by one. Equal indexes succeed at
// once; otherwise both must be below the count.
int32_t blist_move(uint32_t list, uint32_t from, uint32_t to);
int32_t blist_exchange(uint32_t list, uint32_t i, uint32_t j);
// The first index holding the item; -1 when none or for a bad handle.
int32_t blist_index_of(uint32_t list, uint32_t item);
int32_t blist_get_count(uint32_t list);  // -1 for a bad handle
// The item at index; 0 when the index is out of range or the handle bad.
uint32_t blist_get_item(uint32_t list, uint32_t index);
int32_t blist_set_item(uint32_t list, uint32_t index, uint32_t item);

// compare(a, b) returns a negative value when a sorts before b, 0 when equal, positive after.
using blist_compare_func = int32_t (*)(uint32_t a, uint32_t b);
// Sorts the items (O(n log n) comparisons for any input, not stable); 1 for a live list, 0 for a
// bad handle or a null compare.
int32_t blist_sort(uint32_t list, blist_compare_func compare);
