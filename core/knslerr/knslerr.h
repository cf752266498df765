// The error record of one lookup-answer (KNSL) validation: a code, the document positions, and the
// names, values and counts that a message needs. The validator fills it at the first fault of an
// answer and raises it; once raised, it refuses every setter and a second raise until it is
// cleared, so the first error raised decides the error of the whole answer. Records are reached by
// handles of the class "knslerr"; a record belongs to the one thread that validates the document.
//
// Results: 1 success, 0 failure. A setter fails and changes nothing for a handle that is not a live
// record, a raised record, a name or value that is not a live string, or a null text. The "_str"
// setters take zero-terminated texts of TAB, LF, CR and U+0020..U+007F only.
#pragma once

#include <cstdint>

#include "ustring/ustring.h"

using knslerr = uint32_t;

constexpr uint32_t knslerr_max_objects = 1024;
// The code of a record that holds no error.
constexpr int32_t knslerr_code_none = 300000;

int32_t knslerr_unit_takeoff();
// 0 when down; otherwise the unregistration's result (0 while records are alive), down either way.
int32_t knslerr_unit_landing();
int32_t knslerr_unit_is_cruising();

// A new reset record with its seven strings, or 0 (nothing left behind).
knslerr knslerr_object_create();
// Destroys the record's strings, then the record.
int32_t knslerr_object_destroy(knslerr record);
int32_t knslerr_object_is(knslerr handle);
// Reset: not raised, code 300000, positions, counts and index 0, strings emptied.
int32_t knslerr_clear(knslerr record);

int32_t knslerr_set_error_code(knslerr record, int32_t code);
// start {line, column} and, when end is not null, end {line, column}; a null start fails.
int32_t knslerr_set_error_pos(knslerr record, const int32_t* start, const int32_t* end);
int32_t knslerr_set_error_attribute(knslerr record, ustring name, ustring value);
int32_t knslerr_set_error_attribute_name_str(knslerr record, const char* name);
int32_t knslerr_set_error_relative_attribute(knslerr record, ustring name, ustring value);
int32_t knslerr_set_error_elem_name(knslerr record, ustring name);
int32_t knslerr_set_error_elem_name_str(knslerr record, const char* name);
int32_t knslerr_set_error_relative_elem_name(knslerr record, ustring name);
int32_t knslerr_set_error_relative_elem_name_str(knslerr record, const char* name);
int32_t knslerr_set_error_child_name(knslerr record, ustring name);
int32_t knslerr_set_error_child_name_str(knslerr record, const char* name);
int32_t knslerr_set_error_child_count(knslerr record, int32_t count, int32_t limit);
int32_t knslerr_set_error_index(knslerr record, int32_t index);
// Marks the record raised; fails when it already is.
int32_t knslerr_raise_error(knslerr record);
// 1 when raised; 0 otherwise, also for a handle that is not a live record.
int32_t knslerr_error_raised(knslerr record);

// Copies every field of a record, raised or not, in field order. Each null out-pointer is skipped,
// and so is each string handle that is not a live string; the strings are copied into the caller's.
// 0 when the handle is not a live record or a copy fails.
int32_t knslerr_get_error_info(knslerr record, int32_t* raised, int32_t* code, int32_t* line_start,
                               int32_t* column_start, int32_t* line_end, int32_t* column_end,
                               ustring attribute_name, ustring attribute_value,
                               ustring relative_attribute_name, ustring relative_attribute_value,
                               ustring elem_name, ustring relative_elem_name, ustring child_name,
                               int32_t* child_count, int32_t* child_count_limit, int32_t* index);
