// Data sets: a short list of key and value pairs that a slide sends back to its site (the data of a
// file or of the session). A set is initialised with its capacity (1 to 16 pairs) and filled up to
// it; only a complete set (count equal to capacity) can be read or copied. Keys are 1 to 24
// characters and unique within a set (exact comparison); values 1 to 256 characters. Functions
// return 1 or 0 unless said otherwise; bad handles, null or dead strings and values out of range
// give 0 and leave the set unchanged, except that init clears the set before it builds it.
#pragma once

#include <cstdint>

#include "ustring/ustring.h"

constexpr uint32_t setdata_max_objects = 1024;

constexpr int32_t setdata_max_pairs = 16;
constexpr int32_t setdata_longest_key = 24;
constexpr int32_t setdata_longest_value = 256;

int32_t setdata_unit_takeoff();
int32_t setdata_unit_landing();
int32_t setdata_unit_is_cruising();

// A new uninitialised set, or 0.
uint32_t setdata_object_create();
int32_t setdata_object_destroy(uint32_t set);
int32_t setdata_object_is(uint32_t handle);
// Every pair's strings and the array destroyed; uninitialised, capacity and count 0.
int32_t setdata_clear(uint32_t set);

// Clear, then room for capacity (1..16) empty pairs, count 0.
int32_t setdata_init(uint32_t set, int32_t capacity);
int32_t setdata_is_initialized(uint32_t set);
// Appends copies of key and value to an initialised set that is not full; the key must not be in
// the set yet.
int32_t setdata_add_data(uint32_t set, ustring key, ustring value);
// The count of an initialised set, -1 otherwise.
int32_t setdata_get_count(uint32_t set);
// Of a complete set and index below the count: key and value copied into live handles.
int32_t setdata_get_data(uint32_t set, int32_t index, ustring key, ustring value);
// The set's own strings of a pair of a complete set, else 0.
ustring setdata_get_data_key_ref(uint32_t set, int32_t index);
ustring setdata_get_data_value_ref(uint32_t set, int32_t index);
// An uninitialised source clears the target; otherwise the source must be complete and the target
// receives the same capacity and copies of every pair in order. A failure leaves the target
// cleared.
int32_t setdata_full_copy(uint32_t target, uint32_t source);
