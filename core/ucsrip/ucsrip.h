// The location field of an IP_DNS_TCP_HTTP path and the filter it sets on resolved addresses: a
// public site is never reached at a private, loopback or reserved address, a private site only at a
// private address, a loopback site only at a loopback address. After a filter that kept nothing the
// object keeps the location that refused (its cause) for the network's error report.
//
// Results: 1 success, 0 failure with a code. An object is used by one thread at a time.
#pragma once

#include <cstdint>

#include "callnet/callnet.h"
#include "ucsrfields/ucsrfields.h"
#include "ucsrswitch/ucsr-fetch.h"

using ucsrip = uint32_t;

constexpr uint32_t ucsrip_max_objects = 1024;
constexpr uint32_t ucsrip_version = 1;

// Locations; after a filter that kept nothing, the cause is the location that refused.
enum ucsrip_location : uint32_t {
  ucsrip_location_none = 0,
  ucsrip_location_public = 1,
  ucsrip_location_private = 2,
  ucsrip_location_loopback = 3,
};

int32_t ucsrip_unit_takeoff();
int32_t ucsrip_unit_landing();
int32_t ucsrip_unit_is_cruising();

ucsrip ucsrip_object_create();
int32_t ucsrip_object_destroy(ucsrip handle);
int32_t ucsrip_object_is(ucsrip handle);
// Zeroes the record: uninitialised, no cause, no location.
int32_t ucsrip_clear(ucsrip handle);
// Version must be 1: cause and location 0, initialised.
int32_t ucsrip_init(ucsrip handle, uint32_t version);

// Takes the field `location` ("public", "private" or "loopback", else 300007) at the reader's
// cursor. code_pair[0] receives the code (0 on success): 304999 no object, 304998 not a reader,
// 304997 not initialised, 304996 reader failure, 300006 another field stands there, 300005 the
// fields have run out, 305001 other failure; code_pair[1] the number of fields taken.
int32_t ucsrip_validate_path_fields(ucsrip handle, ucsrfields reader, uint32_t* code_pair);
// The location (ucsrip_location); -1 for a bad handle.
int32_t ucsrip_get_location(ucsrip handle);

// Keeps the records of the table (12 records, *count of them used) that fit the location, in their
// order, at the front, and zeroes the rest of the 12. Codes: 10 no object, 11 no table, 12 no count,
// 13 not initialised, 14 no location, 15 count 0, 16 count above 12, 17 nothing fits (the cause
// becomes the location), 305001 a location value out of range (the count becomes 0).
int32_t ucsrip_filter_address_table(ucsrip handle, callnet_address* table, uint32_t* count,
                                    uint32_t* code);

// Class 3 and {1, 1, cause}. Codes: 20 no object, 21 no class pointer, 22 no record pointer, 23 no
// cause.
int32_t ucsrip_get_error(ucsrip handle, uint32_t* failure_class, ucsr_fetch_error* error,
                         uint32_t* code);
