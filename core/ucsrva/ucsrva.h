// The requester's blocks: paths (ucsr-path), questions (ucsr-question) and answers (ucsr-answer),
// small XML documents whose root carries a network identifier (paths) or a component and a subject
// (questions and answers) and whose child elements are fields {key: the tag, value: its one text}.
// This unit parses and checks them, writes a path's canonical text, and checks network identifiers,
// target names and domain names.
//
// Failure codes are six digits (310xxx rules, 315xxx internal failures of a parse, 305xxx internal
// failures of the validators); an XML syntax failure reaches the validators' callers as the XML
// code plus 1000000 with its line and column. Results: 1 success, 0 failure. No shared state but the
// class table: an object is used by one thread at a time.
#pragma once

#include <cstdint>

#include "ucsrswitch/ucsr-fetch.h"
#include "ucsrtoolbox/ucsrtoolbox.h"
#include "ustring/ustring.h"
#include "xmlerr/xmlerr.h"

using ucsrva = uint32_t;

constexpr uint32_t ucsrva_max_objects = 1024;
// Block kinds.
constexpr uint32_t ucsrva_kind_path = 1;
constexpr uint32_t ucsrva_kind_question = 2;
constexpr uint32_t ucsrva_kind_answer = 3;
// Longest block text, in code points.
constexpr int32_t ucsrva_max_block_length = 1536;

int32_t ucsrva_unit_takeoff();
int32_t ucsrva_unit_landing();
int32_t ucsrva_unit_is_cruising();

ucsrva ucsrva_object_create();
int32_t ucsrva_object_destroy(ucsrva handle);
int32_t ucsrva_object_is(ucsrva handle);
// Frees the fields and empties the strings.
int32_t ucsrva_clear(ucsrva handle);

// Parses and checks text as a block of the kind (1 path, 2 question, 3 answer), keeping at most
// max_fields (1..64, never more than 16) fields; err receives the XML parser's error. The object is
// cleared first; after a failure it holds no fields, but the identifier (or component) and subject
// read before the failure stay readable.
int32_t ucsrva_parse(ucsrva handle, uint32_t kind, ustring text, uint32_t max_fields, xmlerr err,
                     uint32_t* code);
// The object's own strings: network identifier (path) or component, and subject; 0 for a bad handle.
ustring ucsrva_get_network_id_ref(ucsrva handle);
ustring ucsrva_get_subject_ref(ucsrva handle);
// Field count, -1 for a bad handle; key and value strings of a field, 0 for an index out of range.
int32_t ucsrva_get_field_count(ucsrva handle);
ustring ucsrva_get_field_key_ref(ucsrva handle, uint32_t index);
ustring ucsrva_get_field_value_ref(ucsrva handle, uint32_t index);

// The generic check of a path: 310002 path not a string, 310003 network_id not a string, 310004
// path empty or longer than 1536; then the block check, which writes the identifier into network_id
// (also after a failure: what was read, possibly empty). Null error: 0.
int32_t ucsrva_validate_path_generic(ustring path, ustring network_id, ucsr_block_error* error);
// The block check for any kind: 310022 kind not 1..3, 310002, 310003 (first_out), 310004; writes the
// identifier or component into first_out and, when subject_out is not 0, the subject.
int32_t ucsrva_validate_ucsr_block(uint32_t kind, ustring text, ustring first_out,
                                   ustring subject_out, ucsr_block_error* error);
// Network identifiers ("FS", "IP_DNS_TCP_HTTP") and target names ("/dir/file.ext").
int32_t ucsrva_validate_network_identifier_generic(ustring text);
int32_t ucsrva_validate_target_name(ustring text);
// The argument checks every network's fetch_begin makes, in their order: 0 when all pass, else
// 200002 target name, 200003 kind, 200004 null limits, 200005 limit above the maximum, 200006 null
// fetch id.
uint32_t ucsrva_check_fetch_begin_arguments(ustring target, uint32_t kind,
                                            const ucsr_fetch_limits* limits,
                                            const uint32_t* fetch_id);
// 1 for a domain name; otherwise 0 with code 1 not a string, 2 shorter than 6, 3 longer than 254,
// 4 empty label, 5 character not allowed, 6 label longer than 63, 7 ends with "-", 8 last label
// does not begin with a letter.
int32_t ucsrva_is_domain_name(ustring text, uint32_t* code);
// out := the canonical text of a valid path (every top-level node written, one field a line).
int32_t ucsrva_normalize_path_generic(ustring path, ustring out);
// Fills an empty field set with the fields of a block, in block order. Codes: 1 set null, not empty,
// of capacity 0 or without items; 2 kind not 1..3; 3 text not a string; 4 capacity above 16;
// 5001, 5002 parser or error object not created; 5 block not valid; 5003 field count unreadable;
// 8 more fields than the capacity; 5004..5007 key or value unreadable or not copied; 6, 7 an item's
// key or value string missing. On failure the set is cleared.
int32_t ucsrva_fieldset_from_ucsr_block(ucsrtoolbox_fieldset* set, uint32_t kind, ustring text,
                                        uint32_t* code);
