// The TCP component of the IP_DNS_TCP_HTTP network: the path's `port` field, the table of addresses
// to try, a polled connect that alternates between IPv6 and IPv4 addresses (an IPv6 attempt gets
// 300 ms while IPv4 addresses remain, so that a dead IPv6 route costs little), sends and receives
// of one piece with a 100-ms wait, the connectivity probe after 3 s of silence, and the proxy
// settings of the current fetch, obtained through the `proxy_info` question. Only direct
// connections are made: an answer naming a proxy is refused (code 7).
//
// Results: 1 success, 0 failure with a code. Each failure that ends a fetch records a cause
// (failure class 1 and issue 1 connection failed, 2 connection lost) for ucsrtcp_get_error. An
// object is used by one thread at a time; every call waits at most one 100-ms socket wait.
#pragma once

#include <cstdint>

#include "callnet/callnet.h"
#include "mstring/mstring.h"
#include "ucsrdns/ucsrdns.h"
#include "ucsrfields/ucsrfields.h"
#include "ucsrhttp/ucsrhttp.h"
#include "ucsrswitch/ucsr-fetch.h"
#include "ustring/ustring.h"

using ucsrtcp = uint32_t;

constexpr uint32_t ucsrtcp_max_objects = 1024;
constexpr uint32_t ucsrtcp_version = 1;
// Connect time-outs, in milliseconds: IPv4, IPv6 while IPv4 addresses remain, IPv6 afterwards.
constexpr uint32_t ucsrtcp_ipv4_timeout = 20000;
constexpr uint32_t ucsrtcp_ipv6_quick_timeout = 300;
constexpr uint32_t ucsrtcp_ipv6_timeout = 20000;
// The wait of one send or receive, in milliseconds.
constexpr uint32_t ucsrtcp_piece_wait = 100;
// Seconds of receive time-outs after which the connectivity probe runs.
constexpr uint64_t ucsrtcp_probe_after = 3;

enum ucsrtcp_connect_state : uint32_t {
  ucsrtcp_not_connected = 0,
  ucsrtcp_connecting = 1,
  ucsrtcp_connected = 2,
};

enum ucsrtcp_proxy_type : uint32_t {
  ucsrtcp_proxy_direct = 400,
  ucsrtcp_proxy_http = 401,
  ucsrtcp_proxy_socks4 = 402,
  ucsrtcp_proxy_socks4a = 403,
  ucsrtcp_proxy_socks5 = 404,
};

enum ucsrtcp_subject : uint32_t {
  ucsrtcp_subject_none = 500,
  ucsrtcp_subject_proxy_info = 501,
};

int32_t ucsrtcp_unit_takeoff();
int32_t ucsrtcp_unit_landing();
int32_t ucsrtcp_unit_is_cruising();

// A new object with its connection record and proxy host string, or 0.
ucsrtcp ucsrtcp_object_create();
int32_t ucsrtcp_object_destroy(ucsrtcp handle);
int32_t ucsrtcp_object_is(ucsrtcp handle);
// Closes the connection and resets every setting (direct, `proxy_info` to ask, no addresses, no
// port, uninitialised); the connection record and the strings stay.
int32_t ucsrtcp_clear(ucsrtcp handle);
// Version must be 1; dns and http are the fetch's components (not owned): clear, then initialised.
int32_t ucsrtcp_init(ucsrtcp handle, uint32_t version, ucsrdns dns, ucsrhttp http);

// Takes `port` at the reader's cursor: 1 to 5 digits without a leading zero (a leading '-' reads as
// a sign), 300009 zero or negative, 300010 above 65535, 300013 not such a number. code_pair[0]
// receives the code (0 on success): 304999 no object, 304998 not a reader, 304997 not
// initialised, 304996 reader failure, 300006 another field stands there, 300005 the fields have run
// out, 305001 other failure; code_pair[1] the number of fields taken.
int32_t ucsrtcp_validate_path_fields(ucsrtcp handle, ucsrfields reader, uint32_t* code_pair);
// The port (0 for a bad handle or none); set accepts 1 to 65535.
uint32_t ucsrtcp_get_port(ucsrtcp handle);
int32_t ucsrtcp_set_port(ucsrtcp handle, uint32_t port);

// 1 when the address table is empty (or the handle is bad).
int32_t ucsrtcp_address_is_required(ucsrtcp handle);
// Replaces the table by count (0 to 12) records; both families start again, IPv6 first.
int32_t ucsrtcp_set_address_table(ucsrtcp handle, const callnet_address* records, uint32_t count);

// The proxy type (0 for a bad handle); the proxy host string (0 for a bad handle).
uint32_t ucsrtcp_get_proxy_type(ucsrtcp handle);
mstring_handle ucsrtcp_get_proxy_url_ref(ucsrtcp handle);
// Back to direct with the `proxy_info` question pending; done at every fetch begin.
int32_t ucsrtcp_proxy_reset(ucsrtcp handle);

// 1 when a question is pending.
int32_t ucsrtcp_has_question(ucsrtcp handle);
// destination := the pending question block; 0 when none is pending.
int32_t ucsrtcp_get_question(ucsrtcp handle, ustring destination);
// Takes the answer read by the reader (kind 3). Codes: 1 no object, 2 not a reader, 3 not
// initialised, 4 no question pending, 5 another subject, 7 a proxy word other than DIRECT, 9 the
// field `proxy` missing, 10 a field left over, 5003 `proxy` unreadable, 5004 closing failed, 5015
// no subject, 5016 an unknown pending subject. A refused answer leaves the question pending.
int32_t ucsrtcp_set_answer(ucsrtcp handle, ucsrfields reader, uint32_t* code);

// 1 once the handshake is done: at once for a direct connection. Codes: 1 no object, 2 not
// initialised, 5021 a proxy type this component does not handle.
int32_t ucsrtcp_proxy_handshake(ucsrtcp handle, uint32_t secure, uint32_t* code);

// One step of the connect; 1 once connected. Codes: 1 no object, 2 no address, 3 no port, 4 already
// connected, 5 still connecting (call again), 6 every address failed (cause 1, 1), 5003 other.
int32_t ucsrtcp_open_transport(ucsrtcp handle, uint32_t* code);
// Closes the connection; both families start again, the family of the last attempt is kept.
int32_t ucsrtcp_close_transport(ucsrtcp handle);
// One send with a 100-ms wait; *sent may be below the size. Codes: 10 no object, 11 nothing to
// send, 12 no out pointer, 13 connection lost (cause 1, 2), 14 nothing could be sent, 5012 other.
int32_t ucsrtcp_send_data(ucsrtcp handle, const buffer_record* data, uint32_t* sent,
                          uint32_t* code);
// One receive of at most the buffer's size with a 100-ms wait; 0 bytes: the peer closed. Codes: 20
// no object, 21 no buffer, 22 no out pointer, 23 connection lost (cause 1, 2), 24 nothing arrived,
// 5023 other.
int32_t ucsrtcp_receive_data(ucsrtcp handle, const buffer_record* buffer, uint32_t* received,
                             uint32_t* code);
int32_t ucsrtcp_transport_is_open(ucsrtcp handle);
// The connect state (ucsrtcp_connect_state); -1 for a bad handle.
int32_t ucsrtcp_get_connect_state(ucsrtcp handle);

// *failure_class and {3, 1, issue}. Codes: 30 no object, 31 no class pointer, 32 no record pointer,
// 33 no cause.
int32_t ucsrtcp_get_error(ucsrtcp handle, uint32_t* failure_class, ucsr_fetch_error* error,
                          uint32_t* code);
