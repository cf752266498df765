// The network registry: each network of the requester registers, under its identifier, the table of
// its 17 operations; the path manager looks a table up by the identifier a path names and from then
// on calls the network only through its own copy. At most 16 networks at once. One lock guards the
// entries; tables leave it only as copies.
//
// Results: 1 success, 0 failure. Registration and unregistration run at the takeoff and landing of
// the networks; look-ups may run on any thread.
#pragma once

#include <cstdint>

#include "mstream/mstream.h"
#include "ucsrswitch/ucsr-fetch.h"
#include "ustring/ustring.h"

constexpr uint32_t ucsrswitch_max_networks = 16;

// The 17 operations of a network, in slot order. "object" is the network's own handle for one open
// path; "code" receives a six-digit failure code, written only on failure.
struct ucsr_network_functions {
  uint32_t (*object_create)();                                              // 0
  int32_t (*object_destroy)(uint32_t object);                               // 1
  int32_t (*object_is)(uint32_t object);                                    // 2
  int32_t (*clear)(uint32_t object);                                        // 3
  int32_t (*path_open)(uint32_t object, ustring path, uint32_t count, uint32_t* code);  // 4
  int32_t (*path_close)(uint32_t object, uint32_t* code);                   // 5
  int32_t (*fetch_begin)(uint32_t object, ustring target, uint32_t kind,
                         const ucsr_fetch_limits* limits, uint32_t* fetch_id,
                         uint32_t* code);                                   // 6
  int32_t (*fetch_proceed)(uint32_t object, uint32_t fetch_id, uint32_t* status,
                           ucsr_fetch_progress* progress, uint32_t* code);  // 7
  int32_t (*fetch_set_block)(uint32_t object, uint32_t fetch_id, mstream_handle stream,
                             uint32_t* code);                               // 8
  int32_t (*fetch_get_block)(uint32_t object, uint32_t fetch_id, mstream_handle stream,
                             uint32_t* code);                               // 9
  int32_t (*fetch_get_question)(uint32_t object, uint32_t fetch_id, ustring text,
                                uint32_t* code);                            // 10 (may be empty)
  int32_t (*fetch_set_answer)(uint32_t object, uint32_t fetch_id, ustring text,
                              uint32_t* code);                              // 11 (may be empty)
  int32_t (*fetch_stop)(uint32_t object, uint32_t fetch_id, uint32_t* code);    // 12
  int32_t (*fetch_cancel)(uint32_t object, uint32_t fetch_id, uint32_t* code);  // 13
  int32_t (*fetch_get_error)(uint32_t object, uint32_t fetch_id, uint32_t* failure_class,
                             ucsr_fetch_error* error, uint32_t* code);      // 14
  int32_t (*fetch_end)(uint32_t object, uint32_t fetch_id, uint32_t* code);     // 15
  int32_t (*validate_path)(ustring path, ucsr_fields_error* error);       // 16 (may be empty)
};

// Fails while up; creates the lock and an empty registry.
int32_t ucsrswitch_unit_takeoff();
// Destroys the identifiers still registered, the storage and the lock; the former cruising flag.
int32_t ucsrswitch_unit_landing();
int32_t ucsrswitch_unit_is_cruising();

// Registers a copy of the table under a copy of the name (a non-empty string). Refused for a null
// table, a table with any of slots 0 to 9 and 12 to 15 empty, a name already registered, a full
// registry or a lack of memory; the registry is then as it was.
int32_t ucsrswitch_network_register(ustring name, const ucsr_network_functions* table);
// Removes the entry of that name; later entries move down. 0 when there is none. When shrinking the
// storage fails the entry is still removed and the result is 0.
int32_t ucsrswitch_network_unregister(ustring name);
// Copies the table registered under the name (exact, case-sensitive) into table.
int32_t ucsrswitch_get_network_functions(ustring name, ucsr_network_functions* table);
