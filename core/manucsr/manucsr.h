// The path manager: the one object through which the player uses a path. It opens one path at a
// time (checks the path, finds its network in the registry, creates the network's object and has it
// open the path), then checks the arguments of each fetch operation and forwards it to the network
// through its own copy of the network's table. It also offers the generic checks of paths, target
// names and network identifiers.
//
// Every operation with a code pointer returns 1 on success and 0 on failure, writing a six-digit
// code only on failure; a null code pointer gives 0 without writing. The manager checks its own
// arguments first; once forwarded, result and code are the network's. A network that leaves
// get_question, set_answer or validate_path empty has those calls refused with 245000, 255000 or
// 305000. No lock: one manager is used by one thread at a time.
#pragma once

#include <cstdint>

#include "mstream/mstream.h"
#include "ucsrswitch/ucsr-fetch.h"
#include "ustring/ustring.h"

using manucsr = uint32_t;

constexpr uint32_t manucsr_max_objects = 1024;
// Most fetches under way at once on one path.
constexpr uint32_t manucsr_max_concurrent_fetches = 64;

int32_t manucsr_unit_takeoff();
int32_t manucsr_unit_landing();
int32_t manucsr_unit_is_cruising();

// A new closed manager, or 0.
manucsr manucsr_object_create();
// Destroys the network object of an open path (without closing the path first) and the manager.
int32_t manucsr_object_destroy(manucsr handle);
int32_t manucsr_object_is(manucsr handle);
// As destroy, but the manager stays, closed.
int32_t manucsr_clear(manucsr handle);

// Opens the path (an ucsr-path block) allowing count (1..64) fetches at once. Codes: 100001 bad
// handle; 100002 path not a string, empty or longer than 1536; 100005 count; 100006 already open;
// 105001 no memory; the XML code plus 1000000 for a path that is not XML; 105002 any other fault of
// the path; 100003 network not registered; 105003 network object not created; else the network's.
int32_t manucsr_path_open(manucsr handle, ustring path, uint32_t count, uint32_t* code);
int32_t manucsr_path_is_open(manucsr handle);
// 110001 bad handle, 110002 nothing open; a failure of the network's close leaves the path open.
int32_t manucsr_path_close(manucsr handle, uint32_t* code);

// 200001 bad handle, 200002 target name not valid, 200003 kind not 201..205, 200004 limits null,
// 200005 a limit above 262144, 200006 fetch_id null, 200007 nothing open.
int32_t manucsr_fetch_begin(manucsr handle, ustring target, uint32_t kind,
                            const ucsr_fetch_limits* limits, uint32_t* fetch_id, uint32_t* code);
// 210001 bad handle, 210002 status null, 210003 nothing open. Progress may be null.
int32_t manucsr_fetch_proceed(manucsr handle, uint32_t fetch_id, uint32_t* status,
                              ucsr_fetch_progress* progress, uint32_t* code);
// 220001 bad handle, 220002 not a byte stream, 220003 nothing open.
int32_t manucsr_fetch_set_block(manucsr handle, uint32_t fetch_id, mstream_handle stream,
                                uint32_t* code);
// 230001 bad handle, 230002 not a byte stream, 230003 nothing open.
int32_t manucsr_fetch_get_block(manucsr handle, uint32_t fetch_id, mstream_handle stream,
                                uint32_t* code);
// 240001 bad handle, 240002 not a string, 240003 nothing open.
int32_t manucsr_fetch_get_question(manucsr handle, uint32_t fetch_id, ustring text, uint32_t* code);
// 250001 bad handle, 250002 not a string, 250003 nothing open.
int32_t manucsr_fetch_set_answer(manucsr handle, uint32_t fetch_id, ustring text, uint32_t* code);
// 260001 bad handle, 260002 nothing open.
int32_t manucsr_fetch_stop(manucsr handle, uint32_t fetch_id, uint32_t* code);
// 270001 bad handle, 270003 nothing open.
int32_t manucsr_fetch_cancel(manucsr handle, uint32_t fetch_id, uint32_t* code);
// 280001 bad handle, 280002 class pointer null, 280004 nothing open.
int32_t manucsr_fetch_get_error(manucsr handle, uint32_t fetch_id, uint32_t* failure_class,
                                ucsr_fetch_error* error, uint32_t* code);
// 290001 bad handle, 290002 nothing open.
int32_t manucsr_fetch_end(manucsr handle, uint32_t fetch_id, uint32_t* code);

// The generic check of a path; writes its network identifier (see ucsrva_validate_path_generic).
int32_t manucsr_validate_path_generic(ustring path, ustring network_id, ucsr_block_error* error);
// The check of the network named network_id: 0 without writing for a null error or a non-string;
// 300003 network not registered; else the network's own check.
int32_t manucsr_validate_path_for_network(ustring path, ustring network_id,
                                          ucsr_fields_error* error);
int32_t manucsr_validate_network_identifier_generic(ustring text);
int32_t manucsr_validate_target_name(ustring text);
// out := the canonical text of a valid path.
int32_t manucsr_normalize_path_generic(ustring path, ustring out);
