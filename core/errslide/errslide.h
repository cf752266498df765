// The error slides: when a slide cannot be shown, the slide task shows in its place a slide written
// here from one built-in template, and renders it like any fetched slide. Every failure gives two
// KSDL documents: the message slide (what happened and what to do, in plain words) and the details
// slide (the technical cause). Each has a button that switches to the other one ("/details" and
// "/message"), a try-again button ("/try_again") and, when the failed navigation can be undone, a
// go-back button ("/go_back").
//
// Three builders, one per source of failure: the slide task's own steps (1001..1007), the slide
// manager's parse and render (2001..2009) and the requester's fetch (3001..3007). Each replaces
// the content of the two caller's byte strings with the documents in the site's encoding (UTF-8
// without byte-order mark, or UTF-16 little-endian with one) and returns 1; or returns 0 with a
// code in *code (a null code pointer returns 0 at once). Argument failures touch no document; a
// failure while building the details document leaves the message document written.
//
// No class and no state beyond the cruising flag; the builders may run on any thread.
#pragma once

#include <cstdint>

#include "mstring/mstring.h"
#include "ustring/ustring.h"

constexpr int32_t errslide_encoding_utf8 = 101;
constexpr int32_t errslide_encoding_utf16 = 102;

struct errslide_settings {
  int32_t encoding;      // 101 UTF-8, 102 UTF-16
  int32_t file_nature;   // of the requested file; kept for the caller, not read here
  int32_t mode;          // 1 or 2
  int32_t script_kind;   // of the site's address: 1..10
  ustring lead_address;  // non-empty
  ustring network_name;  // non-empty
  ustring site_name;     // non-empty
  ustring ksdl_document;   // the document's name, shown in the details slide
  ustring auxiliary_file;  // the image file concerned, or 0
  uint32_t uit;            // initialised kpuit the label texts come from
  int32_t go_back;         // 1: the slides offer the go-back button
};

// Requester components.
constexpr int32_t errslide_component_ip = 1;
constexpr int32_t errslide_component_dns = 2;
constexpr int32_t errslide_component_tcp = 3;
constexpr int32_t errslide_component_tls = 4;
constexpr int32_t errslide_component_http = 5;
constexpr int32_t errslide_component_fs = 6;

struct errslide_ucsr_issue {
  ustring network_id;
  int32_t component;            // 1..6
  uint32_t component_version;
  int32_t issue;                // within the component, from 1
};

int32_t errslide_unit_takeoff();
int32_t errslide_unit_landing();
int32_t errslide_unit_is_cruising();

// Codes 1001..1007. Failures: 100 message document, 101 details document not an mstring, 102 code
// out of range, 103 settings missing or invalid, 350 building failed.
int32_t errslide_build_from_genksdl(mstring_handle message_document, mstring_handle details_document,
                                    int32_t error_code, const errslide_settings* settings,
                                    int32_t* code);
// Codes 2001..2009; *message holds the failure's message (read for 2005..2009), whose "&" and "<"
// are escaped in place. Failures: 200..203 as above, 204 message pointer null or not a ustring,
// 350 building failed.
int32_t errslide_build_from_manksdl(mstring_handle message_document, mstring_handle details_document,
                                    int32_t error_code, const errslide_settings* settings,
                                    ustring* message, int32_t* code);
// Codes 3001..3007. Failures: 300..303 as above, 304 issue record null, 351..354 a working string
// not created, 355 the part common to all error slides failed, 356 any later failure (a component
// or issue that is not known among them).
int32_t errslide_build_from_manucsr(mstring_handle message_document, mstring_handle details_document,
                                    int32_t error_code, const errslide_settings* settings,
                                    const errslide_ucsr_issue* issue, int32_t* code);
