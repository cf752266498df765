// The validator of KNSL 4.0 lookup answers: parses an answer held in a ustring as XML, checks it
// element by element (the envelope, the record, the address lookup with its audience and site) and
// keeps the values it met: record type and name, preferred form, whether the site is online, and
// for an online site its root directory (the canonical text of its ucsr-path block), the version
// and encoding of its KSDL documents and its home slide file.
//
// White space: text of white space only makes no node; in the remaining text, comments and
// attribute values every run of white space becomes one U+0020, and nothing is trimmed.
//
// The first fault is raised in a knslerr record with its code and the start and end position of
// the element at fault (the parent for a wrong number or kind of children). The envelope's key name
// and signature are checked for their shape only; no signature is verified. A root directory on
// the local-folder network "FS", or on the IP network with the location "loopback", is refused
// (305007): an answer from a server may name neither a local folder nor a service of the user's own
// machine.
//
// Results: 1 success, 0 failure. No locks of its own: one object is used by one thread at a time.
#pragma once

#include <cstdint>

#include "knslerr/knslerr.h"
#include "mstring/mstring.h"
#include "ustring/ustring.h"
#include "xmlerr/xmlerr.h"

using knslva = uint32_t;

constexpr uint32_t knslva_max_objects = 1024;

// Record type.
constexpr int32_t knslva_record_type_none = 100;
constexpr int32_t knslva_record_type_address_lookup = 103;
// Whether the site is online.
constexpr int32_t knslva_online_none = 200;
constexpr int32_t knslva_online_yes = 201;
constexpr int32_t knslva_online_no = 202;
// Encoding of the site's KSDL documents.
constexpr int32_t knslva_encoding_none = 300;
constexpr int32_t knslva_encoding_utf8 = 301;
constexpr int32_t knslva_encoding_utf16 = 302;

// Validation codes raised in the knslerr record.
enum knslva_code : int32_t {
  knslva_code_root = 301003,               // root neither kestrin-knsl nor udsm-protect
  knslva_code_root_envelope = 301004,      // root is udsm-protect (no kestrin-knsl wrapper)
  knslva_code_attribute_extra = 303001,    // more attributes than allowed
  knslva_code_attribute_missing = 303002,  // an attribute missing or wrongly named
  knslva_code_attribute_value = 303007,    // an attribute value not allowed
  knslva_code_text_missing = 304003,       // a text missing or empty
  knslva_code_slide_form = 304005,         // home slide file: first, last or paired characters
  knslva_code_slide_character = 304006,    // home slide file: a character outside the set
  knslva_code_text_value = 304014,         // preferred form or encoding not valid
  knslva_code_element_name = 305001,       // an element with the wrong name
  knslva_code_child_kind = 305002,         // a child of the wrong kind, or a second node in a text
  knslva_code_children_few = 305003,       // too few children
  knslva_code_children_many = 305004,      // too many children
  knslva_code_root_directory = 305007,     // the root directory's ucsr-path is not valid
  knslva_code_comment_expected = 306002,   // a child that must be a comment is not
  knslva_code_record_name = 307001,        // the record name is not the preferred form's file name
};

int32_t knslva_unit_takeoff();
// 0 when down; otherwise unregisters the class (refused while objects are alive), sets the unit
// down whatever the outcome and returns the outcome.
int32_t knslva_unit_landing();
int32_t knslva_unit_is_cruising();

// A new cleared object with its strings and address object, or 0 (nothing left behind).
knslva knslva_object_create();
int32_t knslva_object_destroy(knslva handle);
int32_t knslva_object_is(knslva handle);
// Values back to none, strings and address emptied, not parsed.
int32_t knslva_clear(knslva handle);

// Validates the answer in text. 0 without raising anything when an argument is not of its type
// (ustring, knslerr, xmlerr) or the object cannot be cleared; 0 with the XML error raised in
// xml_error by the parser; 0 with the first validation fault raised in error; 1 when the answer
// passes. The object is cleared and marked parsed first; values are kept as they are met, so a
// failed validation leaves those met before the fault. An internal failure (memory) gives 0 with
// nothing raised.
int32_t knslva_parse(knslva handle, ustring text, knslerr error, xmlerr xml_error);

// 100 for a bad handle.
int32_t knslva_get_record_type(knslva handle);
// The object's own record name (ASCII bytes) and preferred form (manikap-ka), 0 for a bad handle.
mstring_handle knslva_get_record_name_ref(knslva handle);
uint32_t knslva_get_preferred_form_kestrin_address_ref(knslva handle);
// 200 for a bad handle.
int32_t knslva_get_kestrin_site_online(knslva handle);

// Online only; "none" for a bad handle or a site that is not online.
// 1, else -1.
int32_t knslva_get_ucsr_path_count(knslva handle);
// The root directory's canonical text for index 0, else 0.
ustring knslva_get_ucsr_path_ref(knslva handle, int32_t index);
// The KSDL documents version text, else 0.
ustring knslva_get_ksdl_documents_version_ref(knslva handle);
// 301 or 302, else 300.
int32_t knslva_get_ksdl_documents_encoding(knslva handle);
// The home slide file name, else 0.
ustring knslva_get_home_slide_file_ref(knslva handle);
