/*
 * Provides the requester's field sets and a strict reader for decimal integers. A set starts with
 * live strings in every slot up to its capacity; other code copies pairs into the slots and
 * advances the filled count itself. Clearing and destroying therefore walk the capacity rather
 * than the filled count, which also reaches a slot whose copy stopped halfway. Values are
 * overwritten before their memory goes, keys are not.
 */
#include "ucsrtoolbox/ucsrtoolbox.h"

#include "base/unit-flag.h"
#include "callmem/callmem.h"

namespace {

int32_t unit_up = 0;

}  // namespace

int32_t ucsrtoolbox_unit_takeoff() { return unit_flag_takeoff(&unit_up); }
int32_t ucsrtoolbox_unit_landing() { return unit_flag_landing(&unit_up); }
int32_t ucsrtoolbox_unit_is_cruising() { return unit_up; }

ucsrtoolbox_fieldset* ucsrtoolbox_fieldset_create(uint32_t capacity) {
  if (capacity > ucsrtoolbox_max_fields) return nullptr;
  auto* set = static_cast<ucsrtoolbox_fieldset*>(
      callmem_allocate_func(1, sizeof(ucsrtoolbox_fieldset), "ucsrtoolbox", 0));
  if (set == nullptr) return nullptr;
  set->filled = 0;
  set->capacity = 0;
  set->items = nullptr;
  if (capacity == 0) return set;
  set->items = static_cast<ucsrtoolbox_field*>(
      callmem_allocate_func(capacity, sizeof(ucsrtoolbox_field), "ucsrtoolbox", 0));
  // Capacity is still 0 here, so the destroy call loops over nothing and does not touch the null
  // items pointer.
  if (set->items == nullptr) {
    ucsrtoolbox_fieldset_destroy(set);
    return nullptr;
  }
  // Zeroing comes before the capacity is set: if string creation fails at slot 3, destroy visits
  // the later slots too and must find handle 0 there, not garbage.
  callmem_set(set->items, 0, capacity * static_cast<uint32_t>(sizeof(ucsrtoolbox_field)));
  set->capacity = capacity;
  for (uint32_t i = 0; i < capacity; ++i) {
    set->items[i].key = ustring_object_create();
    set->items[i].value = ustring_object_create();
    if (set->items[i].key == 0 || set->items[i].value == 0) {
      ucsrtoolbox_fieldset_destroy(set);
      return nullptr;
    }
  }
  return set;
}

int32_t ucsrtoolbox_fieldset_clear(ucsrtoolbox_fieldset* set) {
  if (set == nullptr) return 0;
  // One failed string does not stop the loop, so the remaining values are still overwritten.
  int32_t ok = 1;
  set->filled = 0;
  for (uint32_t i = 0; i < set->capacity; ++i) {
    if (ustring_clear(set->items[i].key) != 1) ok = 0;
    // Values may be credentials of an answer: they are overwritten before being freed.
    if (ustring_clear_secure(set->items[i].value) != 1) ok = 0;
  }
  return ok;
}

void ucsrtoolbox_fieldset_destroy(ucsrtoolbox_fieldset* set) {
  if (set == nullptr) return;
  for (uint32_t i = 0; i < set->capacity; ++i) {
    ustring_object_destroy(set->items[i].key);
    ustring_clear_secure(set->items[i].value);
    ustring_object_destroy(set->items[i].value);
  }
  callmem_deallocate_func(set->items, "ucsrtoolbox", nullptr);
  callmem_deallocate_func(set, "ucsrtoolbox", nullptr);
}

int32_t ucsrtoolbox_is_numeric(ustring text, uint32_t minimum_digits, uint32_t maximum_digits,
                               int32_t signed_flag, int32_t* value) {
  const int32_t length = ustring_length(text);
  if (length < 0 || minimum_digits > maximum_digits || maximum_digits > 10 || value == nullptr) {
    return 0;
  }
  if (length == 0) {
    if (minimum_digits != 0) return 0;
    *value = 0;
    return 1;
  }
  // At most a sign and ten digits are worth reading.
  if (length > 11) return 0;
  uint32_t digits[11];
  buffer_record buffer{static_cast<uint32_t>(length), digits};
  uint32_t count = 0;
  if (ustring_save_to_buffer(text, &buffer, &count) != 1) return 0;
  uint32_t first = 0;
  const bool negative = signed_flag != 0 && digits[0] == '-';
  if (negative) first = 1;
  const uint32_t digit_count = count - first;
  if (digit_count == 0 || digit_count < minimum_digits || digit_count > maximum_digits) return 0;
  int64_t number = 0;
  for (uint32_t i = first; i < count; ++i) {
    if (digits[i] < '0' || digits[i] > '9') return 0;
    number = number * 10 + (digits[i] - '0');
  }
  // "0" and "-0" give 0, while "007" and "-01" are refused.
  if (digits[first] == '0' && digit_count > 1) return 0;
  // Ten digits reach at most 9999999999, which the 64-bit sum holds, so the range test can wait
  // until here. "-2147483648" is refused as well, because the size is tested before the sign is
  // applied.
  if (number > 2147483647) return 0;
  *value = static_cast<int32_t>(negative ? -number : number);
  return 1;
}
