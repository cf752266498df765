// The lookup answer manager: takes the bytes of a KNSL answer to the lookup of one Kestrin address,
// checks their size and decoding, has the answer validated (knslva), checks that the site's KSDL
// documents are of the version this player reads and that the answer's preferred form denotes the
// requested address, and then offers the answer's data through its getters.
//
// Nothing authenticates an answer: its signature element must be empty and is never verified.
//
// Every operation with a code pointer returns 1 on success and 0 on failure, writing a six-digit
// code only on failure; a null code pointer gives 0 without writing anything. One validation per
// object: a second perform needs a clear first. After a failed perform only the two error getters
// answer. No lock: one object is used by one thread at a time.
#pragma once

#include <cstdint>

#include "mstring/mstring.h"
#include "ustring/ustring.h"

using manknsl = uint32_t;

constexpr uint32_t manknsl_max_objects = 1024;
// The longest answer, in bytes.
constexpr int32_t manknsl_max_document_bytes = 5120;
// Selectors of perform: the only answer kind and version known.
constexpr uint32_t manknsl_kind_lookup = 101;
constexpr uint32_t manknsl_version_knsl4 = 201;
// KSDL documents of the site.
constexpr int32_t manknsl_ksdl_version_none = 300;
constexpr int32_t manknsl_ksdl_version_3_0 = 301;
constexpr int32_t manknsl_ksdl_encoding_none = 400;
constexpr int32_t manknsl_ksdl_encoding_utf8 = 401;
constexpr int32_t manknsl_ksdl_encoding_utf16 = 402;

// Codes of perform.
enum manknsl_perform_code : uint32_t {
  // A bad handle, an address that is not a manikap-ka or a document that is not an mstring.
  manknsl_code_bad_argument = 100101,
  manknsl_code_bad_kind = 100102,
  manknsl_code_bad_version = 100103,
  manknsl_code_empty = 100104,
  manknsl_code_too_long = 100105,
  manknsl_code_performed = 100106,  // already performed: clear first
  manknsl_code_not_utf8 = 100107,
  manknsl_code_xml = 100108,            // the XML parser raised an error
  manknsl_code_envelope = 100109,       // the answer is an envelope without its kestrin-knsl root
  manknsl_code_invalid = 100110,        // any other validation fault, or KSDL version not "3.0"
  manknsl_code_other_address = 100111,  // the preferred form denotes another address
  manknsl_code_internal = 100120,
};

// {XML code, line, column} of the XML error; {KNSL code, start line, start column} of the
// validation error.
struct manknsl_error_info {
  uint32_t code;
  int32_t line;
  int32_t column;
};

int32_t manknsl_unit_takeoff();
// 0 when down; otherwise unregisters the class (refused while objects are alive), sets the unit
// down whatever the outcome and returns the outcome.
int32_t manknsl_unit_landing();
int32_t manknsl_unit_is_cruising();

// A new cleared object with its XML error record, validation error record and validator, or 0.
manknsl manknsl_object_create();
int32_t manknsl_object_destroy(manknsl handle);
int32_t manknsl_object_is(manknsl handle);
// Not performed, not failed, KSDL codes 300 and 400, the three owned objects cleared.
int32_t manknsl_clear(manknsl handle);

// Validates the answer (document: its bytes) to the lookup of address (a manikap-ka); kind and
// version must be 101 and 201. Codes in manknsl_perform_code, checked in that order; the object is
// marked performed once the bytes have decoded.
int32_t manknsl_parse_lookup_perform(manknsl handle, uint32_t address, uint32_t kind,
                                     uint32_t version, mstring_handle document, uint32_t* code);

// Error getters (performed and failed). XML: 100201 bad handle, 100202 record null, 100203 not
// performed, 100204 not failed, 100205 no XML error, 100210 not read. Validation: 100301..100305
// likewise (100305 no validation error), 100310 not read.
int32_t manknsl_parse_lookup_get_xml_error_info(manknsl handle, manknsl_error_info* record,
                                                uint32_t* code);
int32_t manknsl_parse_lookup_get_validation_error_info(manknsl handle, manknsl_error_info* record,
                                                       uint32_t* code);

// Getters of a successful perform: xx01 bad handle, xx02 output null or not of its type, xx03 not
// performed, xx04 the perform failed.
// flag: 1 online, 0 offline. 1004xx.
int32_t manknsl_parse_lookup_get_site_is_online(manknsl handle, int32_t* flag, uint32_t* code);
// 301 and 401/402 online; 300 and 400 offline. 1005xx.
int32_t manknsl_parse_lookup_get_ksdl_documents_info(manknsl handle, int32_t* version,
                                                     int32_t* encoding, uint32_t* code);
// text := the home slide file name; 100610 offline or not copied. 1006xx.
int32_t manknsl_parse_lookup_get_ksdl_home_slide(manknsl handle, ustring text, uint32_t* code);
// 1 online; offline writes -1 and fails 100710. 1007xx.
int32_t manknsl_parse_lookup_get_site_root_dir_count(manknsl handle, int32_t* count,
                                                     uint32_t* code);
// text := the canonical ucsr-path text of the root directory at the index; 100810 offline or not
// copied, 100805 index not below the count. 1008xx.
int32_t manknsl_parse_lookup_get_site_root_dir(manknsl handle, int32_t index, ustring text,
                                               uint32_t* code);
// address (a manikap-ka) := the preferred form; 100910 not copied. 1009xx.
int32_t manknsl_parse_lookup_get_preferred_form(manknsl handle, uint32_t address, uint32_t* code);
