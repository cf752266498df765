// Field sets of the requester's blocks (ordered {key, value} pairs of strings in a heap record) and
// a strict reader of decimal integers. The unit has no class: its takeoff only sets its flag.
#pragma once

#include <cstdint>

#include "ustring/ustring.h"

constexpr uint32_t ucsrtoolbox_max_fields = 16;

struct ucsrtoolbox_field {
  ustring key;
  ustring value;
};

// A field set: filled items first, in block order; every item holds two live strings.
struct ucsrtoolbox_fieldset {
  uint32_t filled;
  uint32_t capacity;
  ucsrtoolbox_field* items;
};

int32_t ucsrtoolbox_unit_takeoff();
int32_t ucsrtoolbox_unit_landing();
int32_t ucsrtoolbox_unit_is_cruising();

// A field set of capacity (0..16) items with empty strings; null above 16 or without memory.
ucsrtoolbox_fieldset* ucsrtoolbox_fieldset_create(uint32_t capacity);
// Filled count 0, every key and value emptied.
int32_t ucsrtoolbox_fieldset_clear(ucsrtoolbox_fieldset* set);
// Frees the strings, the items and the record; a null set is ignored.
void ucsrtoolbox_fieldset_destroy(ucsrtoolbox_fieldset* set);

// Reads a decimal integer: with signed_flag a leading "-" makes it negative; then digits only, no
// leading zero (a lone zero is the number 0), at most 2147483647 in size, and between
// minimum_digits and maximum_digits (at most 10) digits. The empty text is 0 when the minimum is 0.
// Refused for a non-string, minimum above maximum, maximum above 10 or a null value pointer; the
// value is written only on success.
int32_t ucsrtoolbox_is_numeric(ustring text, uint32_t minimum_digits, uint32_t maximum_digits,
                               int32_t signed_flag, int32_t* value);
