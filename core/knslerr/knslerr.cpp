#include "knslerr/knslerr.h"

#include "rootclass/rootclass.h"

namespace {

// The record's own strings, in field order.
enum string_field : int32_t {
  attribute_name,
  attribute_value,
  relative_attribute_name,
  relative_attribute_value,
  elem_name,
  relative_elem_name,
  child_name,
  string_field_count
};

struct error_record {
  int32_t raised;
  int32_t code;
  int32_t line_start;
  int32_t column_start;
  int32_t line_end;
  int32_t column_end;
  ustring strings[string_field_count];
  int32_t child_count;
  int32_t child_count_limit;
  int32_t index;
};

constinit rootclass_class_unit<error_record> own_class;

void reset(error_record* r) {
  r->raised = 0;
  r->code = knslerr_code_none;
  r->line_start = r->column_start = r->line_end = r->column_end = 0;
  for (ustring s : r->strings) ustring_clear(s);
  r->child_count = r->child_count_limit = r->index = 0;
}

void destroy_strings(error_record* r) {
  for (ustring& s : r->strings) {
    ustring_object_destroy(s);
    s = 0;
  }
}

// The record when it can still take a setter: live and not raised.
error_record* open_record(knslerr handle) {
  error_record* r = own_class.find(handle);
  return r != nullptr && r->raised == 0 ? r : nullptr;
}

// Sets the string fields to copies of the given strings; every string must be live. The copies are
// made first, so that a refused copy changes nothing.
int32_t set_strings(knslerr handle, const string_field* fields, const ustring* values,
                    int32_t count) {
  error_record* r = open_record(handle);
  if (r == nullptr) return 0;
  ustring copies[2] = {};
  int32_t made = 0;
  for (; made < count; ++made) {
    copies[made] = ustring_object_create();
    if (copies[made] == 0 || ustring_full_copy(copies[made], values[made]) != 1) break;
  }
  if (made < count) {
    for (ustring c : copies) ustring_object_destroy(c);
    return 0;
  }
  for (int32_t k = 0; k < count; ++k) {
    ustring_object_destroy(r->strings[fields[k]]);
    r->strings[fields[k]] = copies[k];
  }
  return 1;
}

// A zero-terminated text of TAB, LF, CR and U+0020..U+007F into one string field.
int32_t set_text(knslerr handle, string_field field, const char* text) {
  if (text == nullptr || open_record(handle) == nullptr) return 0;
  const ustring value = ustring_object_create();
  if (value == 0) return 0;
  int32_t result = 1;
  for (const char* c = text; *c != '\0' && result == 1; ++c) {
    const uint8_t b = static_cast<uint8_t>(*c);
    result = b == 0x09 || b == 0x0A || b == 0x0D || (b >= 0x20 && b <= 0x7F) ? 1 : 0;
  }
  if (result == 1 && *text != '\0') result = ustring_from_string(value, text, 0);
  if (result == 1) result = set_strings(handle, &field, &value, 1);
  ustring_object_destroy(value);
  return result;
}

void copy_out(int32_t* out, int32_t value) {
  if (out != nullptr) *out = value;
}

}  // namespace

int32_t knslerr_unit_takeoff() { return own_class.takeoff("knslerr", knslerr_max_objects); }

int32_t knslerr_unit_landing() { return own_class.landing(); }

int32_t knslerr_unit_is_cruising() { return own_class.is_cruising(); }

knslerr knslerr_object_create() {
  const knslerr handle = own_class.create();
  error_record* r = own_class.find(handle);
  if (r == nullptr) return 0;
  for (ustring& s : r->strings) {
    s = ustring_object_create();
    if (s == 0) {
      knslerr_object_destroy(handle);
      return 0;
    }
  }
  reset(r);
  return handle;
}

int32_t knslerr_object_destroy(knslerr record) {
  return own_class.destroy(record, destroy_strings);
}

int32_t knslerr_object_is(knslerr handle) { return own_class.is(handle); }

int32_t knslerr_clear(knslerr record) {
  error_record* r = own_class.find(record);
  if (r == nullptr) return 0;
  reset(r);
  return 1;
}

int32_t knslerr_set_error_code(knslerr record, int32_t code) {
  error_record* r = open_record(record);
  if (r == nullptr) return 0;
  r->code = code;
  return 1;
}

int32_t knslerr_set_error_pos(knslerr record, const int32_t* start, const int32_t* end) {
  error_record* r = open_record(record);
  if (r == nullptr || start == nullptr) return 0;
  r->line_start = start[0];
  r->column_start = start[1];
  if (end != nullptr) {
    r->line_end = end[0];
    r->column_end = end[1];
  }
  return 1;
}

int32_t knslerr_set_error_attribute(knslerr record, ustring name, ustring value) {
  const string_field fields[] = {attribute_name, attribute_value};
  const ustring values[] = {name, value};
  return set_strings(record, fields, values, 2);
}

int32_t knslerr_set_error_attribute_name_str(knslerr record, const char* name) {
  return set_text(record, attribute_name, name);
}

int32_t knslerr_set_error_relative_attribute(knslerr record, ustring name, ustring value) {
  const string_field fields[] = {relative_attribute_name, relative_attribute_value};
  const ustring values[] = {name, value};
  return set_strings(record, fields, values, 2);
}

int32_t knslerr_set_error_elem_name(knslerr record, ustring name) {
  const string_field field = elem_name;
  return set_strings(record, &field, &name, 1);
}

int32_t knslerr_set_error_elem_name_str(knslerr record, const char* name) {
  return set_text(record, elem_name, name);
}

int32_t knslerr_set_error_relative_elem_name(knslerr record, ustring name) {
  const string_field field = relative_elem_name;
  return set_strings(record, &field, &name, 1);
}

int32_t knslerr_set_error_relative_elem_name_str(knslerr record, const char* name) {
  return set_text(record, relative_elem_name, name);
}

int32_t knslerr_set_error_child_name(knslerr record, ustring name) {
  const string_field field = child_name;
  return set_strings(record, &field, &name, 1);
}

int32_t knslerr_set_error_child_name_str(knslerr record, const char* name) {
  return set_text(record, child_name, name);
}

int32_t knslerr_set_error_child_count(knslerr record, int32_t count, int32_t limit) {
  error_record* r = open_record(record);
  if (r == nullptr) return 0;
  r->child_count = count;
  r->child_count_limit = limit;
  return 1;
}

int32_t knslerr_set_error_index(knslerr record, int32_t index) {
  error_record* r = open_record(record);
  if (r == nullptr) return 0;
  r->index = index;
  return 1;
}

int32_t knslerr_raise_error(knslerr record) {
  error_record* r = open_record(record);
  if (r == nullptr) return 0;
  r->raised = 1;
  return 1;
}

int32_t knslerr_error_raised(knslerr record) {
  const error_record* r = own_class.find(record);
  return r != nullptr ? r->raised : 0;
}

int32_t knslerr_get_error_info(knslerr record, int32_t* raised, int32_t* code, int32_t* line_start,
                               int32_t* column_start, int32_t* line_end, int32_t* column_end,
                               ustring attribute_name_out, ustring attribute_value_out,
                               ustring relative_attribute_name_out,
                               ustring relative_attribute_value_out, ustring elem_name_out,
                               ustring relative_elem_name_out, ustring child_name_out,
                               int32_t* child_count, int32_t* child_count_limit, int32_t* index) {
  const error_record* r = own_class.find(record);
  if (r == nullptr) return 0;
  copy_out(raised, r->raised);
  copy_out(code, r->code);
  copy_out(line_start, r->line_start);
  copy_out(column_start, r->column_start);
  copy_out(line_end, r->line_end);
  copy_out(column_end, r->column_end);
  const ustring outs[string_field_count] = {attribute_name_out,
                                            attribute_value_out,
                                            relative_attribute_name_out,
                                            relative_attribute_value_out,
                                            elem_name_out,
                                            relative_elem_name_out,
                                            child_name_out};
  for (int32_t k = 0; k < string_field_count; ++k) {
    if (ustring_object_is(outs[k]) != 1) continue;
    if (ustring_full_copy(outs[k], r->strings[k]) != 1) return 0;
  }
  copy_out(child_count, r->child_count);
  copy_out(child_count_limit, r->child_count_limit);
  copy_out(index, r->index);
  return 1;
}
