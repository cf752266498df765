// A reader that walks the fields of a requester block in the order the caller asks for them: each
// read names the key expected at the cursor. A missing optional field is skipped by asking for the
// next key; a missing mandatory field stops the reader.
//
// States: 0 empty, 1 reading, 2 stopped (a mandatory field was missing), 3 exhausted (a read passed
// the last field). Results: 1 success, 0 failure. One reader is used by one thread at a time.
#pragma once

#include <cstdint>

#include "ucsrswitch/ucsr-fetch.h"
#include "ustring/ustring.h"

using ucsrfields = uint32_t;

constexpr uint32_t ucsrfields_max_objects = 1024;

int32_t ucsrfields_unit_takeoff();
int32_t ucsrfields_unit_landing();
int32_t ucsrfields_unit_is_cruising();

// A new empty reader with its field set of 16 and its two strings, or 0.
ucsrfields ucsrfields_object_create();
int32_t ucsrfields_object_destroy(ucsrfields handle);
int32_t ucsrfields_object_is(ucsrfields handle);
// State 0, cursor 0, kind 0, fields and strings emptied.
int32_t ucsrfields_clear(ucsrfields handle);

// Reads the block of the kind (1 path, 2 question, 3 answer). Codes: 310001 bad handle, 310022 kind
// not 1..3, 310002 block not a string, 305001 reset failed, the codes of the block validator,
// 305002 fields not loaded. On success the reader is reading at field 0.
int32_t ucsrfields_init(ucsrfields handle, uint32_t kind, ustring block, ucsr_block_error* error);
// Reads the field at the cursor when its key equals key (zero-terminated ASCII) into value and moves
// on. Codes: 1 bad handle, 2 key null, 3 value not a string, 5 not initialised, 6 stopped, 8 past
// the last field (the reader is then exhausted), 7 the field at the cursor has another key (the
// cursor stays; with mandatory set the reader stops), 5011 bad state, 5012 value not copied.
int32_t ucsrfields_get_fields_value(ucsrfields handle, const char* key, ustring value,
                                    int32_t mandatory, uint32_t* code);
// The cursor, and the number of fields from the cursor on; -1 for a bad handle.
int32_t ucsrfields_get_current_index(ucsrfields handle);
int32_t ucsrfields_get_remaining_field_count(ucsrfields handle);
// The reader's own strings: the network identifier of a path; the component and subject of a
// question or answer; 0 for a block of another kind or a bad handle.
ustring ucsrfields_get_path_network_ref(ucsrfields handle);
ustring ucsrfields_get_qa_component_ref(ucsrfields handle);
ustring ucsrfields_get_qa_subject_ref(ucsrfields handle);
