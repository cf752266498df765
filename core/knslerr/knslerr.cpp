#include "knslerr/knslerr.h"

#include "ksdlerr/ksdlerr-record.h"

namespace {

constinit validation_error_class own_class(knslerr_code_none);

}  // namespace

int32_t knslerr_unit_takeoff() { return own_class.takeoff("knslerr", knslerr_max_objects); }

int32_t knslerr_unit_landing() { return own_class.landing(); }

int32_t knslerr_unit_is_cruising() { return own_class.is_cruising(); }

knslerr knslerr_object_create() { return own_class.create(); }

int32_t knslerr_object_destroy(knslerr record) { return own_class.destroy(record); }

int32_t knslerr_object_is(knslerr handle) { return own_class.is(handle); }

int32_t knslerr_clear(knslerr record) { return own_class.clear(record); }

int32_t knslerr_set_error_code(knslerr record, int32_t code) { return own_class.set_code(record, code); }

int32_t knslerr_set_error_pos(knslerr record, const int32_t* start, const int32_t* end) {
  return own_class.set_pos(record, start, end);
}

int32_t knslerr_set_error_attribute(knslerr record, ustring name, ustring value) {
  return own_class.set_pair(record, validation_error_attribute_name, name,
                            validation_error_attribute_value, value);
}

int32_t knslerr_set_error_attribute_name_str(knslerr record, const char* name) {
  return own_class.set_text(record, validation_error_attribute_name, name);
}

int32_t knslerr_set_error_relative_attribute(knslerr record, ustring name, ustring value) {
  return own_class.set_pair(record, validation_error_relative_attribute_name, name,
                            validation_error_relative_attribute_value, value);
}

int32_t knslerr_set_error_elem_name(knslerr record, ustring name) {
  return own_class.set_string(record, validation_error_elem_name, name);
}

int32_t knslerr_set_error_elem_name_str(knslerr record, const char* name) {
  return own_class.set_text(record, validation_error_elem_name, name);
}

int32_t knslerr_set_error_relative_elem_name(knslerr record, ustring name) {
  return own_class.set_string(record, validation_error_relative_elem_name, name);
}

int32_t knslerr_set_error_relative_elem_name_str(knslerr record, const char* name) {
  return own_class.set_text(record, validation_error_relative_elem_name, name);
}

int32_t knslerr_set_error_child_name(knslerr record, ustring name) {
  return own_class.set_string(record, validation_error_child_name, name);
}

int32_t knslerr_set_error_child_name_str(knslerr record, const char* name) {
  return own_class.set_text(record, validation_error_child_name, name);
}

int32_t knslerr_set_error_child_count(knslerr record, int32_t count, int32_t limit) {
  return own_class.set_child_count(record, count, limit);
}

int32_t knslerr_set_error_index(knslerr record, int32_t index) { return own_class.set_index(record, index); }

int32_t knslerr_raise_error(knslerr record) { return own_class.raise(record); }

int32_t knslerr_error_raised(knslerr record) { return own_class.raised(record); }

int32_t knslerr_get_error_info(knslerr record, int32_t* raised, int32_t* code, int32_t* line_start,
                         int32_t* column_start, int32_t* line_end, int32_t* column_end,
                         ustring attribute_name, ustring attribute_value,
                         ustring relative_attribute_name, ustring relative_attribute_value,
                         ustring elem_name, ustring relative_elem_name, ustring child_name,
                         int32_t* child_count, int32_t* child_count_limit, int32_t* index) {
  const ustring outs[validation_error_field_count] = {
      attribute_name, attribute_value, relative_attribute_name, relative_attribute_value,
      elem_name, relative_elem_name, child_name};
  return own_class.get_info(record, raised, code, line_start, column_start, line_end, column_end,
                            outs, child_count, child_count_limit, index);
}
