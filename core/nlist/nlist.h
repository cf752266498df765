// Lists of signed 32-bit integers, above all of Unicode code points, reached by object handles of
// the class "nlist". The list knows nothing of Unicode: any 32-bit value may be stored. Indexes
// count from 0; a list holds at most 65536 items.
#pragma once

#include <cstdint>

#include "platform/platform-types.h"

// The most integer lists alive at once.
constexpr uint32_t nlist_max_objects = 458752;

int32_t nlist_unit_takeoff();
int32_t nlist_unit_landing();
int32_t nlist_unit_is_cruising();

uint32_t nlist_int32_object_create();               // a new empty list, or 0
int32_t nlist_int32_object_destroy(uint32_t list);  // frees the items, then the object
int32_t nlist_int32_object_is(uint32_t handle);

int32_t nlist_int32_clear(uint32_t list);
// Appends; the new index, or -1 for a bad handle, a full list or a failed allocation.
int32_t nlist_int32_add(uint32_t list, int32_t value);
int32_t nlist_int32_get_count(uint32_t list);  // -1 for a bad handle
// The item at index; 0 for a bad handle, a null out or an index >= count.
int32_t nlist_int32_get_item(uint32_t list, uint32_t index, int32_t* out);
// 1 when the handle is live and the list empty.
int32_t nlist_int32_is_empty(uint32_t list);
// Makes destination an exact copy of source. The destination is emptied first, and stays empty when
// the copy cannot be allocated (0). The same live list on both sides succeeds at once.
int32_t nlist_int32_full_copy(uint32_t destination, uint32_t source);
// 1 when both hold the same items in the same order (two empty lists are equal).
int32_t nlist_int32_same_value(uint32_t a, uint32_t b);
// Writes the first index at which the lists differ (the shorter count when one is a prefix of the
// other) and returns 1; 0, and nothing written, for a null out, the same handle twice, a bad handle
// or equal lists.
int32_t nlist_int32_get_first_difference(uint32_t a, uint32_t b, int32_t* out);

// ---- Bulk transfer (size counts items): one call for a whole list, not one per item ------------

// Copies all items into the buffer and writes their count; fails for a bad handle, a null record,
// pointer or count, or a buffer smaller than the list. An empty list writes 0.
int32_t nlist_int32_save_to_buffer(uint32_t list, const buffer_record* buffer, uint32_t* count);
// Replaces the items (append 0) or appends the buffer's items. Fails without change for a bad
// handle, a null record, a null pointer with a non-zero size, a result above 65536 items or a
// failed allocation; size 0 succeeds (replacing empties the list).
int32_t nlist_int32_load_from_buffer(uint32_t list, const buffer_record* buffer, int32_t append);
