// The functions of a validation error unit, declared once for both units that keep such records:
// this unit's ("ksdlerr", slide documents) and the lookup answers' ("knslerr"). Each unit's header
// names its handle type `<unit>`, its `<unit>_max_objects` and `<unit>_code_none`, then declares its
// functions with KPRT_VALIDATION_ERROR_DECLARATIONS(<unit>):
//   <unit>_unit_takeoff(), <unit>_unit_is_cruising();
//   <unit>_unit_landing(): 0 when down; otherwise the unregistration's result (0 while records are
//     alive), down either way;
//   <unit>_object_create(): a new reset record with its seven strings, or 0 (nothing left behind);
//   <unit>_object_destroy(record): destroys the record's strings, then the record; <unit>_object_is;
//   <unit>_clear(record): not raised, code `<unit>_code_none`, positions, counts and index 0,
//     strings emptied;
//   <unit>_set_error_code, _set_error_index, _set_error_child_count(record, count, limit);
//   <unit>_set_error_pos(record, start, end): start {line, column} and, when end is not null, end
//     {line, column}; a null start fails;
//   <unit>_set_error_attribute and _set_error_relative_attribute(record, name, value);
//   <unit>_set_error_elem_name, _relative_elem_name and _child_name(record, name), each with a
//     "_str" form, and <unit>_set_error_attribute_name_str(record, name);
//   <unit>_raise_error(record): marks the record raised; fails when it already is;
//   <unit>_error_raised(record): 1 when raised; 0 otherwise, also for a handle that is not a live
//     record;
//   <unit>_get_error_info(record, ...): copies every field of a record, raised or not, in field
//     order. Each null out-pointer is skipped, and so is each string handle that is not a live
//     string; the strings are copied into the caller's. 0 when the handle is not a live record or a
//     copy fails.
#pragma once

#include <cstdint>

#include "ustring/ustring.h"

#define KPRT_VALIDATION_ERROR_DECLARATIONS(unit)                                                  \
  int32_t unit##_unit_takeoff();                                                                  \
  int32_t unit##_unit_landing();                                                                  \
  int32_t unit##_unit_is_cruising();                                                              \
  unit unit##_object_create();                                                                    \
  int32_t unit##_object_destroy(unit record);                                                     \
  int32_t unit##_object_is(unit handle);                                                          \
  int32_t unit##_clear(unit record);                                                              \
  int32_t unit##_set_error_code(unit record, int32_t code);                                       \
  int32_t unit##_set_error_pos(unit record, const int32_t* start, const int32_t* end);            \
  int32_t unit##_set_error_attribute(unit record, ustring name, ustring value);                   \
  int32_t unit##_set_error_attribute_name_str(unit record, const char* name);                     \
  int32_t unit##_set_error_relative_attribute(unit record, ustring name, ustring value);          \
  int32_t unit##_set_error_elem_name(unit record, ustring name);                                  \
  int32_t unit##_set_error_elem_name_str(unit record, const char* name);                          \
  int32_t unit##_set_error_relative_elem_name(unit record, ustring name);                         \
  int32_t unit##_set_error_relative_elem_name_str(unit record, const char* name);                 \
  int32_t unit##_set_error_child_name(unit record, ustring name);                                 \
  int32_t unit##_set_error_child_name_str(unit record, const char* name);                         \
  int32_t unit##_set_error_child_count(unit record, int32_t count, int32_t limit);                \
  int32_t unit##_set_error_index(unit record, int32_t index);                                     \
  int32_t unit##_raise_error(unit record);                                                        \
  int32_t unit##_error_raised(unit record);                                                       \
  int32_t unit##_get_error_info(unit record, int32_t* raised, int32_t* code, int32_t* line_start, \
                                int32_t* column_start, int32_t* line_end, int32_t* column_end,    \
                                ustring attribute_name, ustring attribute_value,                  \
                                ustring relative_attribute_name,                                  \
                                ustring relative_attribute_value, ustring elem_name,              \
                                ustring relative_elem_name, ustring child_name,                   \
                                int32_t* child_count, int32_t* child_count_limit, int32_t* index);
