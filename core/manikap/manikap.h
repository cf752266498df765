// Kestrin addresses ("Network-Name*Site-Name"): the rules that decide whether a list of code points
// is a valid address, network name or site name, the normalisation that gives two spellings of one
// address the same form, and the address, network-name and site-name objects built on them.
//
// The rules read seven constant tables of Unicode 7.0.0 (character set, combining marks, decimal
// digits, eligibility, bidi classes, joining types, case folding); the takeoff checks each against
// its reference SHA-1 digest. Code points travel in `nlist` lists; positions count from 0. The checks
// keep no state, so any thread may run them on lists it owns; one thread uses an object at a time.
#pragma once

#include <cstdint>

#include "mstring/mstring.h"
#include "ustring/ustring.h"

// The most objects of each of the three classes alive at once.
constexpr uint32_t manikap_max_objects = 65536;

// The most code points that a parse takes, and the longest normalised name.
constexpr int32_t manikap_max_input_length = 128;
constexpr int32_t manikap_max_name_length = 28;

// Writing direction of an address or name.
using manikap_name_direction = int32_t;
constexpr manikap_name_direction manikap_direction_ltr = 1;
constexpr manikap_name_direction manikap_direction_rtl = 2;

// ---- Check states and failure reasons ------------------------------------------------------------
// A check writes 1 when the list passes, otherwise one of these states.
enum manikap_check_state : int32_t {
  manikap_state_pass = 1,
  manikap_state_character_set = 2,       // not in the character set
  manikap_state_not_nfkc = 10,           // the list is not in NFKC form
  manikap_state_too_many_marks = 11,     // more than 30 successive combining marks
  manikap_state_zwnj = 12,               // U+200C not allowed here
  manikap_state_zwj = 13,                // U+200D not allowed here
  manikap_state_not_eligible = 20,       // not eligible
  manikap_state_no_strong_first = 30,    // first code point neither L, R nor AL
  manikap_state_ltr_has_rtl = 31,        // R, AL or AN in a left-to-right list
  manikap_state_ltr_bad_end = 32,        // left-to-right list ending in neither L nor EN
  manikap_state_rtl_has_ltr = 33,        // L in a right-to-left list
  manikap_state_rtl_bad_end = 34,        // right-to-left list ending in neither R, AL, EN nor AN
  manikap_state_first_mark = 50,         // starts with a combining mark
  manikap_state_first_digit = 51,        // network name starts with a decimal digit
  manikap_state_first_refused = 52,      // network name starts with U+0375, U+05F3, U+05F4, U+06FD, U+06FE
  manikap_state_connector_first = 60,
  manikap_state_connector_last = 61,
  manikap_state_connector_doubled = 62,
  manikap_state_connector_then_mark = 63,
  manikap_state_length = 70,             // normalised name empty or longer than 28 code points
};

// Written by the operations that allocate or normalise when they return 0.
enum manikap_failure_reason : int32_t {
  manikap_reason_memory = 1,    // memory exhausted, or a normalisation step failed
  manikap_reason_unstable = 2,  // the normalisation is not stable
  manikap_reason_list = 4,      // a list could not be read
};

// ---- Life cycle ----------------------------------------------------------------------------------
// Registers the classes "manikap-ka", "manikap-nn" and "manikap-sn", then checks the seven tables
// against their digests; any failure unregisters what was registered and fails. Fails when up.
int32_t manikap_unit_takeoff();
// Unregisters the three classes; the former cruising flag (0 while objects are alive, the unit
// being down either way).
int32_t manikap_unit_landing();
int32_t manikap_unit_is_cruising();

// ---- Checks --------------------------------------------------------------------------------------
// Each returns 1 when it ran to a verdict (whatever the state) and 0 when it could not run (a list
// that cannot be read, a null out-parameter). The index is that of the offending code point, 0 when
// the list passes.
int32_t manikap_check_character_set(uint32_t list, int32_t* state, int32_t* index);
// NFKC form first (state 10 at the first difference), then the run of combining marks, then the
// joiners' contexts. On 0 the reason is 1 or 4.
int32_t manikap_check_nfkc_marks_joiners(uint32_t list, int32_t* state, int32_t* index,
                                         int32_t* reason);
int32_t manikap_check_eligibility(uint32_t list, int32_t* state, int32_t* index);
// The first code point's class picks the rule: L gives the left-to-right rule and direction 1, R or
// AL the right-to-left rule and direction 2, anything else state 30. The direction is written only
// when the state is 1. A non-zero skip_end_rule leaves out the check of the last strong code point.
int32_t manikap_check_direction(uint32_t list, int32_t skip_end_rule, int32_t* state,
                                int32_t* index, manikap_name_direction* direction);
int32_t manikap_check_direction_ltr(uint32_t list, int32_t skip_end_rule, int32_t* state,
                                    int32_t* index);
int32_t manikap_check_direction_rtl(uint32_t list, int32_t skip_end_rule, int32_t* state,
                                    int32_t* index);
// States 50 (both kinds of name), 51 and 52 (network names only); the index is 0.
int32_t manikap_check_first_character(uint32_t list, int32_t is_network_name, int32_t* state,
                                      int32_t* index);
int32_t manikap_check_connectors(uint32_t list, int32_t* state, int32_t* index);
// One pass: NFD, case folding (the joiners vanish), NFC, into the empty output list. 0 with reason
// 1 or 4 on failure, the output then empty.
int32_t manikap_normalize_once(uint32_t output, uint32_t input, int32_t* reason);
// The normalised form: a pass over the input, a second pass over its result, which must give the
// same list (else reason 2). 0 with reason 1, 2 or 4 on failure, the output then empty.
int32_t manikap_normalize(uint32_t output, uint32_t input, int32_t* reason);
// State 70 for an empty list or one longer than 28 code points; then the first 28 are appended to
// offending (which may be 0 to skip that). No index.
int32_t manikap_check_length(uint32_t list, int32_t* state, uint32_t offending);

// ---- Address objects -----------------------------------------------------------------------------
// Records filled for callers: a handle field of 0 is skipped; the integers are always written.
struct manikap_kestrin_address_data {
  uint32_t address;                      // nlist: the address as entered
  manikap_name_direction direction;
  uint32_t normalized_address;           // nlist
  int32_t normalized_address_length;
  mstring_handle address_base36;
  uint32_t network_name;                 // nlist: as entered
  uint32_t normalized_network_name;      // nlist
  int32_t normalized_network_name_length;
  mstring_handle network_name_base36;
  uint32_t site_name;                    // nlist: as entered
  uint32_t normalized_site_name;         // nlist
  int32_t normalized_site_name_length;
  mstring_handle site_name_base36;
};

struct manikap_kestrin_address_compliance_error {
  int32_t code;
  int32_t index;
  uint32_t offending;  // nlist, or 0
};

struct manikap_name_data {
  uint32_t name;             // nlist: as entered
  manikap_name_direction direction;
  uint32_t normalized_name;  // nlist
  int32_t normalized_length;
  mstring_handle base36;
};

// Compliance codes after a reset.
constexpr int32_t manikap_address_reset_code = 210000;
constexpr int32_t manikap_network_name_reset_code = 220000;
constexpr int32_t manikap_site_name_reset_code = 230000;

// Operations with an error out-parameter return 0 without doing or writing anything when it is
// null; otherwise a failure writes a six-digit code: 11xxxx address, 12xxxx network name, 13xxxx
// site name; then 01 parse, 02 get_compliance_error, 03 get_data, 04 check_identical; then the
// reason (01 no such object or list, 02 empty, 03 over 128 code points, 04 not compliant, 11 memory,
// 12 unstable normalisation, 13 base-36 form, 14 internal; for the getters 01 no object, 02 no
// record, 03 not parsed, 04 compliant (get_compliance_error) or not compliant (get_data), 11 copy;
// for check_identical 01 no object, 02 no result pointer, 03 not parsed, 04 not compliant).
//
// A parse refused by its argument checks leaves the object as it was. Otherwise it resets the
// object and marks it parsed; it ends compliant (1, every form stored), not compliant (0 with code
// 1x0104, the object holding the compliance code and index), or on any other failure parsed and not
// compliant with the reset code. Indexes in the site name of an address count from the start of the
// address.
uint32_t manikap_kestrin_address_object_create();
int32_t manikap_kestrin_address_object_destroy(uint32_t address);
int32_t manikap_kestrin_address_object_is(uint32_t handle);
int32_t manikap_kestrin_address_clear(uint32_t address);
int32_t manikap_kestrin_address_parse(uint32_t address, uint32_t code_points, int32_t* error);
int32_t manikap_kestrin_address_get_compliance_error(
    uint32_t address, manikap_kestrin_address_compliance_error* record, int32_t* error);
int32_t manikap_kestrin_address_get_data(uint32_t address, manikap_kestrin_address_data* record,
                                         int32_t* error);
// Result 1 when the normalised addresses differ, 2 when only the addresses as entered differ, 3 when
// those are equal too.
int32_t manikap_kestrin_address_check_identical(uint32_t a, uint32_t b, int32_t* result,
                                                int32_t* error);
// The target becomes a copy of the source; on failure the target is unchanged.
int32_t manikap_kestrin_address_full_copy(uint32_t target, uint32_t source);
// The network-name (site-name) part as entered, appended to a live, empty text; a non-compliant
// address gives an empty part.
int32_t manikap_get_network_name(ustring text, uint32_t address);
int32_t manikap_get_site_name(ustring text, uint32_t address);

uint32_t manikap_network_name_object_create();
int32_t manikap_network_name_object_destroy(uint32_t name);
int32_t manikap_network_name_object_is(uint32_t handle);
int32_t manikap_network_name_clear(uint32_t name);
int32_t manikap_network_name_parse(uint32_t name, uint32_t code_points, int32_t* error);
int32_t manikap_network_name_get_compliance_error(
    uint32_t name, manikap_kestrin_address_compliance_error* record, int32_t* error);
int32_t manikap_network_name_get_data(uint32_t name, manikap_name_data* record, int32_t* error);
int32_t manikap_network_name_check_identical(uint32_t a, uint32_t b, int32_t* result,
                                             int32_t* error);
int32_t manikap_network_name_full_copy(uint32_t target, uint32_t source);

uint32_t manikap_site_name_object_create();
int32_t manikap_site_name_object_destroy(uint32_t name);
int32_t manikap_site_name_object_is(uint32_t handle);
int32_t manikap_site_name_clear(uint32_t name);
// The direction (1 or 2) is that of the address the site name belongs to.
int32_t manikap_site_name_parse(uint32_t name, uint32_t code_points,
                                manikap_name_direction direction, int32_t* error);
int32_t manikap_site_name_get_compliance_error(
    uint32_t name, manikap_kestrin_address_compliance_error* record, int32_t* error);
int32_t manikap_site_name_get_data(uint32_t name, manikap_name_data* record, int32_t* error);
int32_t manikap_site_name_check_identical(uint32_t a, uint32_t b, int32_t* result, int32_t* error);
int32_t manikap_site_name_full_copy(uint32_t target, uint32_t source);
