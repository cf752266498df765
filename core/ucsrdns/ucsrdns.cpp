/*
 * Checks the domain name field of a path block and resolves names to addresses, remembering why a
 * lookup failed. ucsrdns_init sets up the record, after which ucsrdns_validate_path_fields stores
 * the checked name as ASCII. ucsrdns_resolve_domain_name works on the name it is passed, not on
 * the stored one, so the caller carries it over through ucsrdns_get_domain_name_ref. The cause of
 * a failed lookup stays in the record for ucsrdns_get_error.
 */
#include "ucsrdns/ucsrdns.h"

#include "rootclass/rootclass.h"
#include "stringconv/stringconv.h"
#include "ucsrfields/ucsrfields-component.h"
#include "ucsrva/ucsrva.h"
#include "ustring/ustring.h"

namespace {

struct record {
  uint32_t initialised;
  uint32_t version;
  const char* const* fields;
  uint32_t field_count;
  // Written by ucsrdns_resolve_domain_name and read by ucsrdns_get_error; 0 means there is nothing
  // to report.
  uint32_t cause;
  mstring_handle domain_name;
};

constexpr const char* own_fields[] = {"domain-name"};

constinit rootclass_class_unit<record> own_class;

int32_t fail(uint32_t* code, uint32_t value) {
  if (code != nullptr) *code = value;
  return 0;
}

// Zeroes the record but its name string, which is emptied.
bool reset(record* r) {
  // The handle is saved first, since assigning an empty record would lose the string.
  const mstring_handle name = r->domain_name;
  *r = record{};
  r->domain_name = name;
  return mstring_clear(name) == 1;
}

}  // namespace

int32_t ucsrdns_unit_takeoff() { return own_class.takeoff("ucsrdns", ucsrdns_max_objects); }
int32_t ucsrdns_unit_landing() { return own_class.landing(); }
int32_t ucsrdns_unit_is_cruising() { return own_class.is_cruising(); }

ucsrdns ucsrdns_object_create() {
  const ucsrdns handle = own_class.create();
  record* r = own_class.find(handle);
  if (r == nullptr) return 0;
  *r = record{};
  r->domain_name = mstring_object_create();
  if (r->domain_name == 0) {
    ucsrdns_object_destroy(handle);
    return 0;
  }
  return handle;
}

int32_t ucsrdns_object_destroy(ucsrdns handle) {
  return own_class.destroy(handle, [](record* r) { mstring_object_destroy(r->domain_name); });
}

int32_t ucsrdns_object_is(ucsrdns handle) { return own_class.is(handle); }

int32_t ucsrdns_clear(ucsrdns handle) {
  record* r = own_class.find(handle);
  return r != nullptr && reset(r) ? 1 : 0;
}

int32_t ucsrdns_init(ucsrdns handle, uint32_t version) {
  record* r = own_class.find(handle);
  // The version is checked before the reset, so a wrong version leaves the object as it was.
  if (r == nullptr || version != ucsrdns_version || !reset(r)) return 0;
  r->initialised = 1;
  r->version = ucsrdns_version;
  r->fields = own_fields;
  r->field_count = 1;
  return 1;
}

int32_t ucsrdns_validate_path_fields(ucsrdns handle, ucsrfields reader, uint32_t* code_pair) {
  record* r = own_class.find(handle);
  // The callback answers 0 for success or the code of the first check that failed. The stored name
  // is written last, so a refused name never reaches it.
  return ucsrfields_check_component_fields(r, reader, code_pair, [&](ustring value, uint32_t*) {
    uint32_t read_code = 0;
    uint32_t check_code = 0;
    if (ucsrfields_get_fields_value(reader, "domain-name", value, 1, &read_code) != 1) {
      return ucsrfields_required_field_code(read_code, 305002);
    }
    if (ucsrva_is_domain_name(value, &check_code) != 1) {
      // Groups the checker's codes: 2 and 3 have their own, 4 to 8 share one and the rest fall to
      // the last, so 5 gives 300013 and 9 gives 305001.
      return check_code == 2                       ? 300011u
             : check_code == 3                     ? 300012u
             : check_code >= 4 && check_code <= 8 ? 300013u
                                                   : 305001u;
    }
    return stringconv_mstring_ascii_from_ustring(r->domain_name, value) != 1 ? 305002u : 0u;
  });
}

// Hands out the record's own string, not a copy: a later validation overwrites it, and init or
// clear empties it.
mstring_handle ucsrdns_get_domain_name_ref(ucsrdns handle) {
  const record* r = own_class.find(handle);
  return r != nullptr ? r->domain_name : 0;
}

int32_t ucsrdns_resolve_domain_name(ucsrdns handle, mstring_handle name, callnet_address* table,
                                    uint32_t* count, uint32_t* code) {
  record* r = own_class.find(handle);
  if (r == nullptr) return fail(code, 1);
  if (mstring_object_is(name) != 1) return fail(code, 2);
  if (table == nullptr) return fail(code, 3);
  if (count == nullptr) return fail(code, 4);
  if (r->initialised != 1) return fail(code, 5);
  const int32_t length = mstring_length(name);
  // The length must stay below the limit so that the terminating zero still fits in copy.
  if (length < 0 || length >= ucsrdns_name_limit) return fail(code, 6);
  // Drops the cause of an earlier lookup. Calls refused above with codes 1 to 6 leave that cause
  // in place.
  r->cause = ucsrdns_cause_none;
  char copy[ucsrdns_name_limit] = {};
  uint32_t copied = 0;
  const buffer_record buffer{static_cast<uint32_t>(ucsrdns_name_limit - 1), copy};
  if (mstring_save_to_buffer(&buffer, name, &copied) != 1) return fail(code, 5001);
  copy[copied] = '\0';
  uint32_t lookup_code = 0;
  // The lookup is told callnet_max_table_records whatever the caller passed, so table must have
  // room for that many records.
  if (callnet_dns_lookup(copied, copy, callnet_max_table_records, table, count, &lookup_code) != 1) {
    if (lookup_code == 101) {
      r->cause = ucsrdns_cause_service_not_available;
      return fail(code, 7);
    }
    if (lookup_code == 102) {
      r->cause = ucsrdns_cause_domain_not_found;
      return fail(code, 8);
    }
    // No cause is recorded for other lookup codes.
    return fail(code, 5004);
  }
  if (code != nullptr) *code = 0;
  return 1;
}

int32_t ucsrdns_get_error(ucsrdns handle, uint32_t* failure_class, ucsr_fetch_error* error,
                          uint32_t* code) {
  const record* r = own_class.find(handle);
  if (r == nullptr) return fail(code, 20);
  if (failure_class == nullptr) return fail(code, 21);
  if (error == nullptr) return fail(code, 22);
  // The outputs are written only past this check, and the cause is kept, so it can be read again
  // until the next lookup or reset.
  if (r->cause == 0) return fail(code, 23);
  *failure_class = ucsr_failure_host_unreachable;
  *error = ucsr_fetch_error{ucsr_component_dns, 1, r->cause};
  if (code != nullptr) *code = 0;
  return 1;
}
