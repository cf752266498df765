// The TCP component of the IP_DNS_TCP_HTTP network: the path's `port` field, the table of addresses
// to try, a polled connect that alternates between IPv6 and IPv4 addresses (an IPv6 attempt gets
// 300 ms while IPv4 addresses remain, so that a dead IPv6 route costs little), sends and receives
// of one piece with a 100-ms wait, the connectivity probe after 3 s of silence, and the proxy
// settings of the current fetch, obtained through the `proxy_info` question: direct, an HTTP proxy
// (absolute-form requests, or a CONNECT tunnel built by an own HTTP component), SOCKS4, SOCKS4A or
// SOCKS5 with local or remote name resolution, and the SOCKS5 login asked through the
// `proxy_auth_socks_v5_cleartext` question. Credentials are wiped once used and never traced.
//
// Results: 1 success, 0 failure with a code. Each failure that ends a fetch records a cause
// (failure class 1: issue 1 connection failed, 2 connection lost, 4 lost during a CONNECT exchange or
// the SOCKS5 greeting; class 2: 3 proxy connection failed, 4 proxy connection lost, 6 version
// mismatch, 7 invalid proxy reply, 8 no compatible method) for ucsrtcp_get_error. An object is used
// by one thread at a time; every call waits at most one 100-ms socket wait.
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

// Largest reply of an HTTP proxy to a CONNECT request (head excluded: its content).
constexpr uint32_t ucsrtcp_proxy_reply_limit = 5120;

enum ucsrtcp_subject : uint32_t {
  ucsrtcp_subject_none = 500,
  ucsrtcp_subject_proxy_info = 501,
  ucsrtcp_subject_proxy_credentials = 502,
  ucsrtcp_subject_socks5_login = 504,
};

// Handshake states. HTTP proxy: 421 send CONNECT, 429 read more of the reply, then 422 parse it;
// 423 send CONNECT with credentials, then 424 parse. SOCKS5: 421 greeting, 422 method choice, 423
// login, 424 login reply, 425 resolve the site locally, 427 connect request, 428 its reply. SOCKS4
// and 4A: 426 start, then 425, 427, 428. 430 reconnects to the proxy for the next site address.
enum ucsrtcp_handshake_state : uint32_t {
  ucsrtcp_handshake_not_started = 420,
  ucsrtcp_handshake_greeting = 421,
  ucsrtcp_handshake_reply = 422,
  ucsrtcp_handshake_credentials = 423,
  ucsrtcp_handshake_login_reply = 424,
  ucsrtcp_handshake_resolve = 425,
  ucsrtcp_handshake_socks4_start = 426,
  ucsrtcp_handshake_connect_request = 427,
  ucsrtcp_handshake_connect_reply = 428,
  ucsrtcp_handshake_more_reply = 429,
  ucsrtcp_handshake_reconnect = 430,
  ucsrtcp_handshake_done = 431,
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
// Back to direct with the `proxy_info` question pending, the handshake not started, credentials
// wiped; done at every fetch begin.
int32_t ucsrtcp_proxy_reset(ucsrtcp handle);

// 1 when a question is pending.
int32_t ucsrtcp_has_question(ucsrtcp handle);
// destination := the pending question block; 0 when none is pending.
int32_t ucsrtcp_get_question(ucsrtcp handle, ustring destination);
// Takes the answer read by the reader (kind 3). `proxy_info`: `proxy` DIRECT, HTTP, SOCKS4, SOCKS4A
// or SOCKS5, then `host`, `port` and for SOCKS4A and SOCKS5 `remote-dns` (yes or no); a DIRECT answer
// after a proxied fetch forgets the proxy's connection and addresses; a proxy answer always starts a
// new connection. `proxy_auth_socks_v5_cleartext`: `login`, `password`. Proxy credentials go to the
// own HTTP component (its 4 becomes 5, 6 and 7 become 9, others 11). Codes: 1 no object, 2 not a
// reader, 3 not initialised, 4 no question pending, 5 another subject, 6 bad port, 7 another proxy
// word, 8 remote-dns neither yes nor no, 9 a field missing, 10 a field left over or misplaced,
// 5003..5016 unreadable fields or internal failures. A refused answer leaves the question pending
// and the settings direct.
int32_t ucsrtcp_set_answer(ucsrtcp handle, ucsrfields reader, uint32_t* code);

// One step of the proxy handshake; 1 once done: at once for a direct connection and for an HTTP
// proxy without the secure flag. Codes: 1 no object, 2 not initialised, 3 one step done (call
// again), 4 a question is pending, 5 the site's name is not available, 6 the site's name was not
// found, 7 the connection was lost, 8 nothing arrived or could be sent yet, 9 the proxy refused or
// replied wrongly, 10 another SOCKS version, 11 no SOCKS5 method in common, 12 the SOCKS proxy
// refused the site, 5021 unknown proxy type, 5030..5056 internal failures.
int32_t ucsrtcp_proxy_handshake(ucsrtcp handle, uint32_t secure, uint32_t* code);
// The handshake state (ucsrtcp_handshake_state); 0 for a bad handle.
uint32_t ucsrtcp_get_handshake_state(ucsrtcp handle);

// One step of the connect; 1 once connected. Codes: 1 no object, 2 no address, 3 no port, 4 already
// connected, 5 still connecting (call again), 6 every address failed (cause 1, 1), 5003 other.
int32_t ucsrtcp_open_transport(ucsrtcp handle, uint32_t* code);
// Closes the connection; both families start again, the family of the last attempt is kept. Through
// a proxy the handshake starts again on the next connection.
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
