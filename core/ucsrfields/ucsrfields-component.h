// The path-field check that every network component (IP, DNS, TCP, HTTP) runs on its own fields.
#pragma once

#include <cstdint>

#include "ucsrfields/ucsrfields.h"
#include "ustring/ustring.h"

// The code of a required field that ucsrfields_get_fields_value did not give: 300006 another field
// stands in its place, 300005 the fields ended before it, `otherwise` for any other read failure.
constexpr uint32_t ucsrfields_required_field_code(uint32_t read_code, uint32_t otherwise) {
  return read_code == 7 ? 300006 : read_code == 8 ? 300005 : otherwise;
}

// Checks a component's record and the reader, then hands a fresh value string to
// read(value, &taken), which reads the component's fields and gives 0 or the failure code (taken
// starts at 1: how many fields it took). The code pair gets {failure, 0} or {0, taken}: 304999 the
// record is null (not live), 304998 the reader is not live, 304997 the record is not initialised,
// 305001 no value string. 1 success, 0 failure (also for a null code pair).
template <typename Record, typename Read>
int32_t ucsrfields_check_component_fields(const Record* r, ucsrfields reader, uint32_t* code_pair,
                                          Read read) {
  if (code_pair == nullptr) return 0;
  code_pair[0] = 0;
  code_pair[1] = 0;
  uint32_t result = 0;
  if (r == nullptr) {
    result = 304999;
  } else if (ucsrfields_object_is(reader) != 1) {
    result = 304998;
  } else if (r->initialised != 1) {
    result = 304997;
  }
  if (result != 0) return code_pair[0] = result, 0;
  const ustring value = ustring_object_create();
  if (value == 0) return code_pair[0] = 305001, 0;
  uint32_t taken = 1;
  result = read(value, &taken);
  ustring_object_destroy(value);
  if (result != 0) return code_pair[0] = result, 0;
  code_pair[1] = taken;
  return 1;
}
