// The requester network "IP_DNS_TCP_HTTP": a site on a web server reached by domain name, TCP port,
// directory and HTTP version, fetched over plain HTTP/1.0 or HTTP/1.1 on a direct connection. A path
// has the fields `location`, `domain-name`, `port`, `directory` and, optionally, `http-version`, in
// that order; each of the four components (ucsrip, ucsrdns, ucsrtcp, ucsrhttp) takes and checks its
// own. One object serves one open path and runs at most one fetch at a time, whose id is always 42.
//
// A fetch is polled: each proceed runs one step (questions and request body, resolve, connect,
// build, send, receive, parse, finish) and waits at most one 100-ms socket wait, plus the time of a
// name lookup in the resolve step. Resolved addresses serve again for 59 seconds, and a connection
// that the server keeps open serves the next fetch of the path. The caller answers the `proxy_info`
// question at every fetch and the `user_agent` question once per open path.
//
// A broken exchange (connection lost while sending or receiving, or a kept connection closed before
// any response byte) is restarted once per fetch on a new connection, only when no response byte
// arrived; a request with a body is restarted only when it went out on a connection kept from an
// earlier fetch, so that no body reaches a server twice.
//
// Every operation with a code pointer returns 1 on success and 0 on failure, writing a six-digit
// code (215xxx: an internal failure of a step, which also closes the connection); a null code
// pointer gives 0. A fetch that the network or the peer refused ends in status 110 instead, and
// fetch_get_error tells the failure class and {component, 1, issue}. No lock: an object is used by
// one thread at a time.
#pragma once

#include <cstdint>

#include "mstream/mstream.h"
#include "ucsrswitch/ucsr-fetch.h"
#include "ustring/ustring.h"

constexpr uint32_t manucsr4idthr0_max_objects = 1024;
// The id of the one fetch.
constexpr uint32_t manucsr4idthr0_fetch_id = 42;
// Bytes moved by one send or receive.
constexpr uint32_t manucsr4idthr0_piece_size = 15360;
// Seconds for which the addresses of a resolution serve again.
constexpr uint64_t manucsr4idthr0_resolution_lifetime = 59;

// Registers the class, then the table under "IP_DNS_TCP_HTTP"; undoes both when either fails.
int32_t manucsr4idthr0_unit_takeoff();
// Unregisters the network, then the class.
int32_t manucsr4idthr0_unit_landing();
int32_t manucsr4idthr0_unit_is_cruising();

uint32_t manucsr4idthr0_object_create();
int32_t manucsr4idthr0_object_destroy(uint32_t object);
int32_t manucsr4idthr0_object_is(uint32_t object);
// Closes the path (and the connection) and resets everything.
int32_t manucsr4idthr0_clear(uint32_t object);
// Codes: 300001 not a string; 300002 not a valid path; 300003 another network; 300004 more than
// five fields; 300005 a required field missing or out of place; 300006 a field out of place or
// left over; the value codes of the fields (300007 to 300013); 305xxx internal.
int32_t manucsr4idthr0_validate_path(ustring path, ucsr_fields_error* error);
int32_t manucsr4idthr0_path_open(uint32_t object, ustring path, uint32_t count, uint32_t* code);
int32_t manucsr4idthr0_path_close(uint32_t object, uint32_t* code);
int32_t manucsr4idthr0_fetch_begin(uint32_t object, ustring target, uint32_t kind,
                                   const ucsr_fetch_limits* limits, uint32_t* fetch_id,
                                   uint32_t* code);
int32_t manucsr4idthr0_fetch_proceed(uint32_t object, uint32_t fetch_id, uint32_t* status,
                                     ucsr_fetch_progress* progress, uint32_t* code);
int32_t manucsr4idthr0_fetch_set_block(uint32_t object, uint32_t fetch_id, mstream_handle stream,
                                       uint32_t* code);
int32_t manucsr4idthr0_fetch_get_block(uint32_t object, uint32_t fetch_id, mstream_handle stream,
                                       uint32_t* code);
int32_t manucsr4idthr0_fetch_get_question(uint32_t object, uint32_t fetch_id, ustring text,
                                          uint32_t* code);
int32_t manucsr4idthr0_fetch_set_answer(uint32_t object, uint32_t fetch_id, ustring text,
                                        uint32_t* code);
int32_t manucsr4idthr0_fetch_stop(uint32_t object, uint32_t fetch_id, uint32_t* code);
int32_t manucsr4idthr0_fetch_cancel(uint32_t object, uint32_t fetch_id, uint32_t* code);
int32_t manucsr4idthr0_fetch_get_error(uint32_t object, uint32_t fetch_id, uint32_t* failure_class,
                                       ucsr_fetch_error* error, uint32_t* code);
int32_t manucsr4idthr0_fetch_end(uint32_t object, uint32_t fetch_id, uint32_t* code);
