// The record of a string and the storage helpers shared by the unit's source files.
#pragma once

#include <cstdint>

#include "ustring/ustring.h"

namespace ustring_internal {

// Arrays of up to this many code points live inside the record itself, so that the short strings
// of a document (names, attribute values, words) take no heap block of their own.
constexpr int32_t local_capacity = 32;

// The head (length, capacity, reserve and array) is the one that ustring_read_characters reads: the
// length 0..ustring_max_length, the reserve a multiple of 32, the array local up to local_capacity
// unless on the heap.
struct record : ustring_record_head {
  uint32_t local[local_capacity];
};

// The record of a live string, or null.
record* find(ustring handle);

// Makes room for length code points without changing the content; grows in amortised steps.
// False (nothing changed) when length exceeds the limit or memory is exhausted.
bool reserve(record* r, int32_t length);

// Sets a length that fits the current capacity and lets go of storage the string no longer needs.
void set_length(record* r, int32_t length);

// Replaces the content by count code points, which may lie in r's own array; false and no change
// when the room cannot be made.
bool assign(record* r, const uint32_t* characters, int32_t count);

// Appends count code points, which may lie in r's own array.
bool append(record* r, const uint32_t* characters, int32_t count);

// Sets the reserve (already rounded) and resizes the array to exactly what the rule asks:
// the larger of the reserve and the length rounded up to 32. False and no change on failure.
bool fit_exactly(record* r, int32_t min_capacity);

// Replaces the array by one of the given capacity that holds length code points, with the reserve
// set to min_capacity; capacity must be the one the rule asks for (0 only with a null array).
void adopt(record* r, uint32_t* characters, int32_t capacity, int32_t length, int32_t min_capacity);

// True when the size bytes at p share a byte with the first count code points of r's array.
bool overlaps_array(const record* r, int32_t count, const void* p, uint64_t size);

inline int32_t round_up32(int32_t n) { return (n + 31) & ~int32_t{31}; }

inline uint32_t ascii_lower(uint32_t c) { return (c >= 'A' && c <= 'Z') ? c + 32 : c; }

// Array helpers over the heap, tag "UNKNOWN".
uint32_t* allocate_array(int32_t count);
void free_array(uint32_t* characters);
// Frees the record's array unless it is the local one; the record then holds none.
void release_array(record* r);

}  // namespace ustring_internal
