/*
 * Reads one location word from a path, then drops from a table of resolved addresses the records
 * outside that location's ranges. A record per handle carries the state between calls, so the
 * order is init, field validation to set the location, then the filter. When the filter keeps
 * nothing, it leaves the location as the cause, which the error call reads later. The range tests
 * work on address bytes with the most significant first.
 */
#include "ucsrip/ucsrip.h"

#include "callmem/callmem.h"
#include "rootclass/rootclass.h"
#include "ucsrfields/ucsrfields-component.h"
#include "ustring/ustring.h"

namespace {

struct record {
  uint32_t initialised;
  uint32_t version;
  const char* const* fields;
  uint32_t field_count;
  uint32_t cause;
  uint32_t location;
};

constexpr const char* own_fields[] = {"location"};

constinit rootclass_class_unit<record> own_class;

int32_t fail(uint32_t* code, uint32_t value) {
  if (code != nullptr) *code = value;
  return 0;
}

bool in_v4(const uint8_t* b, uint8_t a0, uint8_t a1, uint32_t prefix) {
  const uint32_t value = (static_cast<uint32_t>(b[0]) << 24) | (static_cast<uint32_t>(b[1]) << 16) |
                         (static_cast<uint32_t>(b[2]) << 8) | b[3];
  const uint32_t base = (static_cast<uint32_t>(a0) << 24) | (static_cast<uint32_t>(a1) << 16);
  // A prefix of 0 is handled apart because shifting a 32-bit value by 32 is undefined.
  const uint32_t mask = prefix == 0 ? 0 : 0xFFFFFFFFu << (32 - prefix);
  return (value & mask) == (base & mask);
}

bool in_v4_3(const uint8_t* b, uint8_t a0, uint8_t a1, uint8_t a2) {
  return b[0] == a0 && b[1] == a1 && b[2] == a2;
}

bool private_v4(const uint8_t* b) {
  return in_v4(b, 10, 0, 8) || in_v4(b, 172, 16, 12) || in_v4(b, 192, 168, 16);
}

bool public_v4(const uint8_t* b) {
  if (b[0] >= 224) return false;
  return !(in_v4(b, 0, 0, 8) || in_v4(b, 10, 0, 8) || in_v4(b, 100, 64, 10) ||
           in_v4(b, 127, 0, 8) || in_v4(b, 169, 254, 16) || in_v4(b, 172, 16, 12) ||
           in_v4_3(b, 192, 0, 2) || in_v4_3(b, 192, 88, 99) || in_v4(b, 192, 168, 16) ||
           in_v4(b, 198, 18, 15) || in_v4_3(b, 198, 51, 100) || in_v4_3(b, 203, 0, 113));
}

bool loopback_v6(const uint8_t* b) {
  for (int i = 0; i < 15; ++i) {
    if (b[i] != 0) return false;
  }
  return b[15] == 1;
}

// Whether the record fits the location; an IPv4 record is family 1, every other one IPv6.
bool fits(const callnet_address& a, uint32_t location) {
  const bool v4 = a.family == callnet_family_ipv4;
  switch (location) {
    case ucsrip_location_public:
      return v4 ? public_v4(a.bytes) : a.bytes[0] >= 0x20 && a.bytes[0] <= 0x3F;
    case ucsrip_location_private:
      // These two first bytes make up fc00::/7; link-local fe80:: fits none of the three
      // locations.
      return v4 ? private_v4(a.bytes) : a.bytes[0] == 0xFC || a.bytes[0] == 0xFD;
    default:
      return v4 ? a.bytes[0] == 127 : loopback_v6(a.bytes);
  }
}

}  // namespace

int32_t ucsrip_unit_takeoff() { return own_class.takeoff("ucsrip", ucsrip_max_objects); }
int32_t ucsrip_unit_landing() { return own_class.landing(); }
int32_t ucsrip_unit_is_cruising() { return own_class.is_cruising(); }

ucsrip ucsrip_object_create() {
  const ucsrip handle = own_class.create();
  record* r = own_class.find(handle);
  if (r == nullptr) return 0;
  *r = record{};
  return handle;
}

int32_t ucsrip_object_destroy(ucsrip handle) {
  return own_class.destroy(handle, [](record*) {});
}

int32_t ucsrip_object_is(ucsrip handle) { return own_class.is(handle); }

int32_t ucsrip_clear(ucsrip handle) {
  record* r = own_class.find(handle);
  if (r == nullptr) return 0;
  *r = record{};
  return 1;
}

int32_t ucsrip_init(ucsrip handle, uint32_t version) {
  record* r = own_class.find(handle);
  if (r == nullptr || version != ucsrip_version) return 0;
  *r = record{};
  r->initialised = 1;
  r->version = ucsrip_version;
  r->fields = own_fields;
  r->field_count = 1;
  return 1;
}

int32_t ucsrip_validate_path_fields(ucsrip handle, ucsrfields reader, uint32_t* code_pair) {
  record* r = own_class.find(handle);
  // The callback writes through r unchecked, so the shared check must refuse a missing object
  // before calling it.
  return ucsrfields_check_component_fields(r, reader, code_pair, [&](ustring value, uint32_t*) {
    uint32_t read_code = 0;
    if (ucsrfields_get_fields_value(reader, "location", value, 1, &read_code) != 1) {
      return ucsrfields_required_field_code(read_code, 304996);
    }
    if (ustring_same_string(value, "public") == 1) {
      r->location = ucsrip_location_public;
    } else if (ustring_same_string(value, "private") == 1) {
      r->location = ucsrip_location_private;
    } else if (ustring_same_string(value, "loopback") == 1) {
      r->location = ucsrip_location_loopback;
    } else {
      // An unknown word leaves the earlier location in place; after a fresh init that is 0, which
      // the filter refuses with 14.
      return 300007u;
    }
    return 0u;
  });
}

int32_t ucsrip_get_location(ucsrip handle) {
  const record* r = own_class.find(handle);
  return r != nullptr ? static_cast<int32_t>(r->location) : -1;
}

int32_t ucsrip_filter_address_table(ucsrip handle, callnet_address* table, uint32_t* count,
                                    uint32_t* code) {
  record* r = own_class.find(handle);
  if (r == nullptr) return fail(code, 10);
  if (table == nullptr) return fail(code, 11);
  if (count == nullptr) return fail(code, 12);
  if (r->initialised != 1) return fail(code, 13);
  if (r->location == ucsrip_location_none) return fail(code, 14);
  if (*count == 0) return fail(code, 15);
  if (*count > callnet_max_table_records) return fail(code, 16);
  // Cleared only after the argument checks, so a call refused with 11 to 16 keeps the previous
  // cause.
  r->cause = 0;
  if (r->location > ucsrip_location_loopback) {
    *count = 0;
    return fail(code, 305001);
  }
  callnet_address kept[callnet_max_table_records];
  uint32_t kept_count = 0;
  for (uint32_t i = 0; i < *count; ++i) {
    if (fits(table[i], r->location)) kept[kept_count++] = table[i];
  }
  if (kept_count == 0) {
    // The table and count stay untouched here, so the caller must go by the result.
    r->cause = r->location;
    return fail(code, 17);
  }
  callmem_set(table, 0, sizeof(kept));
  callmem_copy(table, kept, kept_count * static_cast<uint32_t>(sizeof(callnet_address)));
  *count = kept_count;
  if (code != nullptr) *code = 0;
  return 1;
}

int32_t ucsrip_get_error(ucsrip handle, uint32_t* failure_class, ucsr_fetch_error* error,
                         uint32_t* code) {
  const record* r = own_class.find(handle);
  if (r == nullptr) return fail(code, 20);
  if (failure_class == nullptr) return fail(code, 21);
  if (error == nullptr) return fail(code, 22);
  if (r->cause == 0) return fail(code, 23);
  *failure_class = ucsr_failure_location;
  *error = ucsr_fetch_error{ucsr_component_ip, 1, r->cause};
  if (code != nullptr) *code = 0;
  return 1;
}
