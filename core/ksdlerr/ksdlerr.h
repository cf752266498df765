// The error record of one KSDL document validation: a code, the document positions, and the names,
// values and counts that the message needs. The validators fill it at the first fault of a document
// and raise it; once raised, it refuses every setter and a second raise until it is cleared, so the
// first error raised decides the error of the whole document. Records are reached by handles of the
// class "ksdlerr"; a record belongs to the one thread that validates the document.
//
// Results: 1 success, 0 failure. A setter fails and changes nothing for a handle that is not a live
// record, a raised record, a name or value that is not a live string, or a null text. The "_str"
// setters take zero-terminated texts of TAB, LF, CR and U+0020..U+007F only.
#pragma once

#include <cstdint>

#include "ustring/ustring.h"

using ksdlerr = uint32_t;

constexpr uint32_t ksdlerr_max_objects = 1024;
// The code of a record that holds no error.
constexpr int32_t ksdlerr_code_none = 200000;

int32_t ksdlerr_unit_takeoff();
// 0 when down; otherwise the unregistration's result (0 while records are alive), down either way.
int32_t ksdlerr_unit_landing();
int32_t ksdlerr_unit_is_cruising();

// A new reset record with its seven strings, or 0 (nothing left behind).
ksdlerr ksdlerr_object_create();
// Destroys the record's strings, then the record.
int32_t ksdlerr_object_destroy(ksdlerr record);
int32_t ksdlerr_object_is(ksdlerr handle);
// Reset: not raised, code 200000, positions, counts and index 0, strings emptied.
int32_t ksdlerr_clear(ksdlerr record);

int32_t ksdlerr_set_error_code(ksdlerr record, int32_t code);
// start {line, column} and, when end is not null, end {line, column}; a null start fails.
int32_t ksdlerr_set_error_pos(ksdlerr record, const int32_t* start, const int32_t* end);
int32_t ksdlerr_set_error_attribute(ksdlerr record, ustring name, ustring value);
int32_t ksdlerr_set_error_attribute_name_str(ksdlerr record, const char* name);
int32_t ksdlerr_set_error_relative_attribute(ksdlerr record, ustring name, ustring value);
int32_t ksdlerr_set_error_elem_name(ksdlerr record, ustring name);
int32_t ksdlerr_set_error_elem_name_str(ksdlerr record, const char* name);
int32_t ksdlerr_set_error_relative_elem_name(ksdlerr record, ustring name);
int32_t ksdlerr_set_error_relative_elem_name_str(ksdlerr record, const char* name);
int32_t ksdlerr_set_error_child_name(ksdlerr record, ustring name);
int32_t ksdlerr_set_error_child_name_str(ksdlerr record, const char* name);
int32_t ksdlerr_set_error_child_count(ksdlerr record, int32_t count, int32_t limit);
int32_t ksdlerr_set_error_index(ksdlerr record, int32_t index);
// Marks the record raised; fails when it already is.
int32_t ksdlerr_raise_error(ksdlerr record);
// 1 when raised; 0 otherwise, also for a handle that is not a live record.
int32_t ksdlerr_error_raised(ksdlerr record);

// Copies every field of a record, raised or not, in field order. Each null out-pointer is skipped,
// and so is each string handle that is not a live string; the strings are copied into the caller's.
// 0 when the handle is not a live record or a copy fails.
int32_t ksdlerr_get_error_info(ksdlerr record, int32_t* raised, int32_t* code, int32_t* line_start,
                               int32_t* column_start, int32_t* line_end, int32_t* column_end,
                               ustring attribute_name, ustring attribute_value,
                               ustring relative_attribute_name, ustring relative_attribute_value,
                               ustring elem_name, ustring relative_elem_name, ustring child_name,
                               int32_t* child_count, int32_t* child_count_limit, int32_t* index);
