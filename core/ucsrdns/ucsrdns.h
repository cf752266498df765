// The domain-name field of an IP_DNS_TCP_HTTP path and the resolution of a name into a table of
// addresses. After a failed resolution the object keeps its cause (1 name service not available,
// 2 domain not found) for the network's error report.
//
// Results: 1 success, 0 failure with a code. An object is used by one thread at a time.
#pragma once

#include <cstdint>

#include "callnet/callnet.h"
#include "mstring/mstring.h"
#include "ucsrfields/ucsrfields.h"
#include "ucsrswitch/ucsr-fetch.h"

using ucsrdns = uint32_t;

constexpr uint32_t ucsrdns_max_objects = 1024;
constexpr uint32_t ucsrdns_version = 1;
// Names of this many bytes or more are refused before any lookup.
constexpr int32_t ucsrdns_name_limit = 255;

enum ucsrdns_cause : uint32_t {
  ucsrdns_cause_none = 0,
  ucsrdns_cause_service_not_available = 1,
  ucsrdns_cause_domain_not_found = 2,
};

int32_t ucsrdns_unit_takeoff();
int32_t ucsrdns_unit_landing();
int32_t ucsrdns_unit_is_cruising();

// A new object with its (empty) name string, or 0.
ucsrdns ucsrdns_object_create();
int32_t ucsrdns_object_destroy(ucsrdns handle);
int32_t ucsrdns_object_is(ucsrdns handle);
// Zeroes the record and empties the name.
int32_t ucsrdns_clear(ucsrdns handle);
// Version must be 1.
int32_t ucsrdns_init(ucsrdns handle, uint32_t version);

// Takes the field `domain-name` at the reader's cursor, checks it as a domain name (300011 too
// short, 300012 too long, 300013 otherwise not one, 305001 check failure) and keeps it as ASCII
// (305002). code_pair[0] receives the code (0 on success): 304999 no object, 304998 not a reader,
// 304997 not initialised, 300006 another field stands there, 300005 the fields have run out, 305002
// another reader failure; code_pair[1] the number of fields taken.
int32_t ucsrdns_validate_path_fields(ucsrdns handle, ucsrfields reader, uint32_t* code_pair);
// The domain name, owned by the object; 0 for a bad handle.
mstring_handle ucsrdns_get_domain_name_ref(ucsrdns handle);

// Resolves the name into table (12 records). Codes: 1 no object, 2 the name is not a string, 3 no
// table, 4 no count, 5 not initialised, 6 name of 255 bytes or more, 7 name service not available
// (cause 1), 8 domain not found (cause 2), 5001 name copy failed, 5004 other resolver failure. A
// lookup that finds no usable record succeeds with count 0.
int32_t ucsrdns_resolve_domain_name(ucsrdns handle, mstring_handle name, callnet_address* table,
                                    uint32_t* count, uint32_t* code);

// Class 1 and {2, 1, cause}. Codes: 20 no object, 21 no class pointer, 22 no record pointer, 23 no
// cause.
int32_t ucsrdns_get_error(ucsrdns handle, uint32_t* failure_class, ucsr_fetch_error* error,
                          uint32_t* code);
