// The validation error record behind both validators' error units: this unit's ("ksdlerr", slide
// documents) and the lookup answers' ("knslerr"). A record holds a code, the document positions and
// the names, values and counts a message needs; once raised it refuses every setter and a second
// raise until it is cleared. Each unit keeps one constinit `validation_error_class` with its own
// "no error" code and forwards its functions to it; the results are those its header documents.
#pragma once

#include <cstdint>

#include "rootclass/rootclass.h"
#include "ustring/ustring.h"

// The record's own strings, in field order.
enum validation_error_field : int32_t {
  // The enumerators index both a record's strings array and the outs array of get_info, whose
  // initializer in the definitions macro lists the caller's handles by position. A new or moved
  // entry therefore has to be matched there, or strings end up in the wrong out-parameter.
  validation_error_attribute_name,
  validation_error_attribute_value,
  validation_error_relative_attribute_name,
  validation_error_relative_attribute_value,
  validation_error_elem_name,
  validation_error_relative_elem_name,
  validation_error_child_name,
  // Stays last: its value, 7, sizes the string arrays and bounds the copy loop in get_info.
  validation_error_field_count
};

// One record as the class unit stores it. Callers hold a handle, and each method looks the record
// up again from that handle. The raised flag is the lock: while it is 1, open_record yields null
// and the setters do nothing.
struct validation_error_record {
  int32_t raised;
  int32_t code;
  int32_t line_start;
  int32_t column_start;
  int32_t line_end;
  int32_t column_end;
  // Handles of strings the record owns. A setter replaces the handle in its slot with that of a
  // fresh copy, whereas a reset keeps the handles and empties their contents, so a handle read
  // from here must not be kept across calls.
  ustring strings[validation_error_field_count];
  int32_t child_count;
  int32_t child_count_limit;
  int32_t index;
};

// Most methods are const although they alter records, because the records are reached through
// class_ by handle and are not part of this object's own state. Results are 1 for success and 0
// for failure, except that create returns a handle and raised returns the flag.
class validation_error_class {
 public:
  // The constexpr constructor is what allows a unit to declare its instance constinit, so the
  // object is ready before any dynamic initialization runs.
  explicit constexpr validation_error_class(int32_t code_none) : code_none_(code_none) {}

  int32_t takeoff(const char* name, uint32_t maximum_objects) {
    return class_.takeoff(name, maximum_objects);
  }
  int32_t landing() { return class_.landing(); }
  int32_t is_cruising() const { return class_.is_cruising(); }
  int32_t is(uint32_t handle) const { return class_.is(handle); }

  // A new reset record with all its strings, or 0 (nothing left behind).
  uint32_t create() const {
    const uint32_t handle = class_.create();
    validation_error_record* r = class_.find(handle);
    // The new handle is not tested on its own; a creation that yields no live record ends here
    // through the null lookup.
    if (r == nullptr) return 0;
    for (ustring& s : r->strings) {
      s = ustring_object_create();
      if (s == 0) {
        // Giving up goes through destroy, so the strings made so far go together with the record.
        // If the third string cannot be created, for example, the first two are released here and
        // the caller gets 0.
        destroy(handle);
        return 0;
      }
    }
    // Runs after the loop because reset clears each string and so needs them to exist. It is also
    // needed for the code, since a unit's "no error" value need not be 0; for ksdlerr it is
    // 200000.
    reset(r);
    return handle;
  }

  // Looks at neither the raised flag nor the contents, so a raised record can be destroyed without
  // clearing it first. The callback releases the strings the record owns, which nothing else would
  // do once the record is gone.
  int32_t destroy(uint32_t handle) const {
    return class_.destroy(handle, [](validation_error_record* r) {
      for (ustring& s : r->strings) {
        ustring_object_destroy(s);
        s = 0;
      }
    });
  }

  int32_t clear(uint32_t handle) const {
    // Uses the plain lookup and not open_record, because a raised record has to be accepted here:
    // clearing is the way back to a record that takes setters again.
    validation_error_record* r = class_.find(handle);
    if (r == nullptr) return 0;
    reset(r);
    return 1;
  }

  // Storing a code does not raise the record. The code can still be overwritten until raise is
  // called, and raise does not check that one was set.
  int32_t set_code(uint32_t handle, int32_t code) const {
    validation_error_record* r = open_record(handle);
    if (r == nullptr) return 0;
    r->code = code;
    return 1;
  }

  // Both pointers refer to two consecutive integers, line then column.
  int32_t set_pos(uint32_t handle, const int32_t* start, const int32_t* end) const {
    validation_error_record* r = open_record(handle);
    if (r == nullptr || start == nullptr) return 0;
    r->line_start = start[0];
    r->column_start = start[1];
    // Without an end, the previous end stays as it was. Setting 3:5 to 3:9 and then 7:1 with a
    // null end leaves a record that runs from 7:1 to 3:9, unless it was cleared in between.
    if (end != nullptr) {
      r->line_end = end[0];
      r->column_end = end[1];
    }
    return 1;
  }

  int32_t set_string(uint32_t handle, validation_error_field field, ustring value) const {
    // The parameters are local copies, so their addresses serve as arrays of one element for the
    // duration of the call.
    return set_strings(handle, &field, &value, 1);
  }

  // A name and its value into two fields, both or neither.
  int32_t set_pair(uint32_t handle, validation_error_field name_field, ustring name,
                   validation_error_field value_field, ustring value) const {
    // The two arrays are matched by position: fields[0] receives values[0] and fields[1] receives
    // values[1].
    const validation_error_field fields[] = {name_field, value_field};
    const ustring values[] = {name, value};
    return set_strings(handle, fields, values, 2);
  }

  // A zero-terminated text of TAB, LF, CR and U+0020..U+007F into one string field.
  int32_t set_text(uint32_t handle, validation_error_field field, const char* text) const {
    // The record is checked before the temporary string is made, so a dead or raised record costs
    // no allocation. set_strings performs the same check again when it stores the value.
    if (text == nullptr || open_record(handle) == nullptr) return 0;
    const ustring value = ustring_object_create();
    if (value == 0) return 0;
    int32_t result = 1;
    // The scan ends at the first byte outside the permitted set, and the text is then refused
    // whole. A UTF-8 "é" begins with 0xC3, which is above 0x7F, so result becomes 0 and the field
    // keeps its old value.
    for (const char* c = text; *c != '\0' && result == 1; ++c) {
      const uint8_t b = static_cast<uint8_t>(*c);
      result = b == 0x09 || b == 0x0A || b == 0x0D || (b >= 0x20 && b <= 0x7F) ? 1 : 0;
    }
    // An empty text skips the conversion and still succeeds: the newly created string is stored as
    // it is, replacing whatever the field held.
    if (result == 1 && *text != '\0') result = ustring_from_string(value, text, 0);
    if (result == 1) result = set_strings(handle, &field, &value, 1);
    // set_strings stores a copy of its own, so this temporary is released on success and on
    // failure alike.
    ustring_object_destroy(value);
    return result;
  }

  // The two numbers are stored as given; neither is checked against the other or for its sign.
  int32_t set_child_count(uint32_t handle, int32_t count, int32_t limit) const {
    validation_error_record* r = open_record(handle);
    if (r == nullptr) return 0;
    r->child_count = count;
    r->child_count_limit = limit;
    return 1;
  }

  int32_t set_index(uint32_t handle, int32_t index) const {
    validation_error_record* r = open_record(handle);
    if (r == nullptr) return 0;
    r->index = index;
    return 1;
  }

  int32_t raise(uint32_t handle) const {
    // open_record makes the first raise win: one call returns 1, the next returns 0 and changes
    // nothing, and after clear a raise succeeds again.
    validation_error_record* r = open_record(handle);
    if (r == nullptr) return 0;
    r->raised = 1;
    return 1;
  }

  int32_t raised(uint32_t handle) const {
    const validation_error_record* r = class_.find(handle);
    // A dead handle and a record that is not raised both give 0, so a caller that must tell them
    // apart has to ask is as well.
    return r != nullptr ? r->raised : 0;
  }

  // Every field in field order; null out-pointers and string handles that are not live strings are
  // skipped, the strings are copied into the caller's (`outs` in field order).
  int32_t get_info(uint32_t handle, int32_t* raised, int32_t* code, int32_t* line_start,
                   int32_t* column_start, int32_t* line_end, int32_t* column_end,
                   const ustring (&outs)[validation_error_field_count], int32_t* child_count,
                   int32_t* child_count_limit, int32_t* index) const {
    // Reading ignores the raised flag, so the details remain available after the setters are
    // locked.
    const validation_error_record* r = class_.find(handle);
    if (r == nullptr) return 0;
    copy_out(raised, r->raised);
    copy_out(code, r->code);
    copy_out(line_start, r->line_start);
    copy_out(column_start, r->column_start);
    copy_out(line_end, r->line_end);
    copy_out(column_end, r->column_end);
    for (int32_t k = 0; k < validation_error_field_count; ++k) {
      if (ustring_object_is(outs[k]) != 1) continue;
      // A failed copy ends the call with part of the output already written. If it fails at k = 2,
      // the caller has the flag, code, positions and first two strings, while the counts and index
      // are untouched; the outputs are complete when the result is 1.
      if (ustring_full_copy(outs[k], r->strings[k]) != 1) return 0;
    }
    copy_out(child_count, r->child_count);
    copy_out(child_count_limit, r->child_count_limit);
    copy_out(index, r->index);
    return 1;
  }

 private:
  // Shared by create and clear, and the one place that puts raised back to 0. It expects the
  // record's strings to exist already.
  void reset(validation_error_record* r) const {
    r->raised = 0;
    r->code = code_none_;
    r->line_start = r->column_start = r->line_end = r->column_end = 0;
    // Iterating over copies of the handles is enough, because the contents are emptied and the
    // slots themselves keep their values.
    for (ustring s : r->strings) ustring_clear(s);
    r->child_count = r->child_count_limit = r->index = 0;
  }

  // The record when it can still take a setter: live and not raised.
  validation_error_record* open_record(uint32_t handle) const {
    // Every setter and raise pass through this test, which is how a raised record stays frozen.
    // clear, destroy and the readers use class_.find directly.
    validation_error_record* r = class_.find(handle);
    return r != nullptr && r->raised == 0 ? r : nullptr;
  }

  // Sets the string fields to copies of the given strings; every string must be live. The copies
  // are made first, so that a refused copy changes nothing.
  int32_t set_strings(uint32_t handle, const validation_error_field* fields, const ustring* values,
                      int32_t count) const {
    validation_error_record* r = open_record(handle);
    if (r == nullptr) return 0;
    // Two slots match the largest count passed in, which comes from set_pair; a caller with more
    // strings would need a larger array. Starting at 0 gives a slot the loop never reaches a
    // defined value for the cleanup below.
    ustring copies[2] = {};
    int32_t made = 0;
    // made counts finished copies, so it equals count when all of them succeeded and is smaller
    // after a break.
    for (; made < count; ++made) {
      copies[made] = ustring_object_create();
      if (copies[made] == 0 || ustring_full_copy(copies[made], values[made]) != 1) break;
    }
    if (made < count) {
      // Goes over both slots and not just the first made ones, because the slot that failed may
      // already hold a created string. With a good name and a dead value, made is 1 but copies[1]
      // exists too, and both are released while the record keeps its old pair.
      for (ustring c : copies) ustring_object_destroy(c);
      return 0;
    }
    for (int32_t k = 0; k < count; ++k) {
      // The old string is released before its slot is overwritten, as the slot holds the record's
      // handle to it. The copy then belongs to the record, so copies is not released on this path.
      ustring_object_destroy(r->strings[fields[k]]);
      r->strings[fields[k]] = copies[k];
    }
    return 1;
  }

  static void copy_out(int32_t* out, int32_t value) {
    if (out != nullptr) *out = value;
  }

  // Holds the records behind the handles; takeoff gives it its name and its maximum number of
  // records.
  rootclass_class_unit<validation_error_record> class_;
  // The code that reset writes, fixed at construction for each unit.
  int32_t code_none_;
};

// Defines the functions KPRT_VALIDATION_ERROR_DECLARATIONS(unit) declares, each forwarding to the
// including file's `own_class`; the class is registered under the unit's name with
// `<unit>_max_objects` records.
#define KPRT_VALIDATION_ERROR_DEFINITIONS(unit)                                                   \
  int32_t unit##_unit_takeoff() { return own_class.takeoff(#unit, unit##_max_objects); }          \
  int32_t unit##_unit_landing() { return own_class.landing(); }                                   \
  int32_t unit##_unit_is_cruising() { return own_class.is_cruising(); }                           \
  unit unit##_object_create() { return own_class.create(); }                                      \
  int32_t unit##_object_destroy(unit record) { return own_class.destroy(record); }                \
  int32_t unit##_object_is(unit handle) { return own_class.is(handle); }                          \
  int32_t unit##_clear(unit record) { return own_class.clear(record); }                           \
  int32_t unit##_set_error_code(unit record, int32_t code) {                                      \
    return own_class.set_code(record, code);                                                      \
  }                                                                                               \
  int32_t unit##_set_error_pos(unit record, const int32_t* start, const int32_t* end) {           \
    return own_class.set_pos(record, start, end);                                                 \
  }                                                                                               \
  int32_t unit##_set_error_attribute(unit record, ustring name, ustring value) {                  \
    return own_class.set_pair(record, validation_error_attribute_name, name,                      \
                              validation_error_attribute_value, value);                           \
  }                                                                                               \
  int32_t unit##_set_error_attribute_name_str(unit record, const char* name) {                    \
    return own_class.set_text(record, validation_error_attribute_name, name);                     \
  }                                                                                               \
  int32_t unit##_set_error_relative_attribute(unit record, ustring name, ustring value) {         \
    return own_class.set_pair(record, validation_error_relative_attribute_name, name,             \
                              validation_error_relative_attribute_value, value);                  \
  }                                                                                               \
  int32_t unit##_set_error_elem_name(unit record, ustring name) {                                 \
    return own_class.set_string(record, validation_error_elem_name, name);                        \
  }                                                                                               \
  int32_t unit##_set_error_elem_name_str(unit record, const char* name) {                         \
    return own_class.set_text(record, validation_error_elem_name, name);                          \
  }                                                                                               \
  int32_t unit##_set_error_relative_elem_name(unit record, ustring name) {                        \
    return own_class.set_string(record, validation_error_relative_elem_name, name);               \
  }                                                                                               \
  int32_t unit##_set_error_relative_elem_name_str(unit record, const char* name) {                \
    return own_class.set_text(record, validation_error_relative_elem_name, name);                 \
  }                                                                                               \
  int32_t unit##_set_error_child_name(unit record, ustring name) {                                \
    return own_class.set_string(record, validation_error_child_name, name);                       \
  }                                                                                               \
  int32_t unit##_set_error_child_name_str(unit record, const char* name) {                        \
    return own_class.set_text(record, validation_error_child_name, name);                         \
  }                                                                                               \
  int32_t unit##_set_error_child_count(unit record, int32_t count, int32_t limit) {               \
    return own_class.set_child_count(record, count, limit);                                       \
  }                                                                                               \
  int32_t unit##_set_error_index(unit record, int32_t index) {                                    \
    return own_class.set_index(record, index);                                                    \
  }                                                                                               \
  int32_t unit##_raise_error(unit record) { return own_class.raise(record); }                     \
  int32_t unit##_error_raised(unit record) { return own_class.raised(record); }                   \
  int32_t unit##_get_error_info(unit record, int32_t* raised, int32_t* code, int32_t* line_start, \
                                int32_t* column_start, int32_t* line_end, int32_t* column_end,    \
                                ustring attribute_name, ustring attribute_value,                  \
                                ustring relative_attribute_name,                                  \
                                ustring relative_attribute_value, ustring elem_name,              \
                                ustring relative_elem_name, ustring child_name,                   \
                                int32_t* child_count, int32_t* child_count_limit,                 \
                                int32_t* index) {                                                 \
    const ustring outs[validation_error_field_count] = {                                          \
        attribute_name, attribute_value, relative_attribute_name, relative_attribute_value,      \
        elem_name,      relative_elem_name, child_name};                                          \
    return own_class.get_info(record, raised, code, line_start, column_start, line_end,          \
                              column_end, outs, child_count, child_count_limit, index);           \
  }
