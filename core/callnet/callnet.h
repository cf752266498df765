// TCP connections and name resolution: the runtime library's only user of sockets. A connection is a
// plain heap record whose connect is polled (at most about 100 ms of waiting per call, up to three
// attempts to the same address for lost connection requests); send and receive wait at most their
// time-out. Name lookups give address records in the resolver's order.
//
// Results: 1 success, 0 failure with a code in *code (0 on success). The connected socket stays
// non-blocking: every send and receive waits for readiness itself, so no call outlasts its time-out.
//
// Concurrency: a connection is used by one thread at a time; name lookups may run on several threads
// at once. The only shared state is the up flag, which the main thread changes.
#pragma once

#include <cstdint>

// An IP address: family 1 IPv4 (the first 4 bytes) or 2 IPv6 (16 bytes), in network order.
struct callnet_address {
  uint32_t family;
  uint8_t bytes[16];
};
static_assert(sizeof(callnet_address) == 20);

enum callnet_family : uint32_t { callnet_family_ipv4 = 1, callnet_family_ipv6 = 2 };

// Most records in the address tables that pass between resolution, filtering and connection.
constexpr uint32_t callnet_max_table_records = 12;
// Longest connect time-out, in milliseconds.
constexpr uint32_t callnet_max_connect_timeout = 200000;
// Longest name given to a lookup, in bytes.
constexpr uint32_t callnet_max_name_length = 255;

// Connection states.
enum callnet_tcp_state : uint32_t {
  callnet_state_idle = 0,
  callnet_state_connecting = 1,
  callnet_state_connected = 2,
};

struct callnet_tcp;

// Starts the socket layer (version 1.1); 0 when already up or when the start fails.
int32_t callnet_unit_takeoff();
int32_t callnet_unit_landing();
int32_t callnet_unit_is_cruising();

// A new connection record (no socket, state 0), or null.
callnet_tcp* callnet_tcp_create();
// Closes every socket the record holds and frees it; 0 for null.
int32_t callnet_tcp_destroy(callnet_tcp* conn);
// 1 when the record holds a connected socket in state 2.
int32_t callnet_tcp_is_open(const callnet_tcp* conn);
// The state (callnet_tcp_state), and the number of attempt sockets still running; -1 for null.
int32_t callnet_tcp_get_state(const callnet_tcp* conn);
int32_t callnet_tcp_get_attempt_count(const callnet_tcp* conn);
// Closes the connected socket and every attempt socket; state 0. Codes: 400 no record, 402 closing
// the connected socket failed (state 0 anyway).
int32_t callnet_tcp_close(callnet_tcp* conn, uint32_t* code);

// One step of a connect; 1 once connected. Codes: 300 bad arguments (no record or address, port 0,
// time-out above 200,000 ms, unknown family), 301 already connected, 303 still connecting (call
// again), 304 failed (every socket closed), 305 the clock could not be read.
int32_t callnet_tcp_open(callnet_tcp* conn, const callnet_address* address, uint16_t port,
                         uint32_t timeout_ms, uint32_t* code);

// Sends every byte within the time-out; *sent counts the bytes sent in every case. Codes: 600 bad
// arguments, 601 not connected or the peer has closed (the socket is then closed), 602 the clock
// could not be read, 603 the connection broke (closed), 604 the time-out ran out (still usable).
int32_t callnet_tcp_send(callnet_tcp* conn, uint32_t count, const uint8_t* bytes, uint32_t timeout_ms,
                         uint32_t* sent, uint32_t* code);

// Receives into buffer (capacity bytes) at most maximum bytes, until minimum bytes arrived (minimum 0:
// one read is enough), the maximum is filled or the peer closed (*closed 1, the socket closed, state
// 0, success). Codes: 700 bad arguments (maximum 0 or above the capacity, minimum above the maximum),
// 701 not connected, 702 the clock could not be read, 703 the connection broke (closed), 704 the
// time-out ran out (still usable; *received tells what came).
int32_t callnet_tcp_receive(callnet_tcp* conn, uint32_t capacity, uint8_t* buffer, uint32_t minimum,
                            uint32_t maximum, uint32_t timeout_ms, uint32_t* received,
                            int32_t* closed, uint32_t* code);

// Resolves a name of 1 to 255 bytes into at most max_records records, in the resolver's order; the
// table's max_records records are zeroed first. Codes: 100 bad arguments, 101 the resolver failed,
// 102 the name was not found.
int32_t callnet_dns_lookup(uint32_t name_length, const char* name, uint32_t max_records,
                           callnet_address* table, uint32_t* count, uint32_t* code);

// The machine's unicast addresses, loopback and fe80::1 left out. Codes: 200 bad arguments, 201 the
// interface list could not be read.
int32_t callnet_my_ip_addresses(uint32_t max_records, callnet_address* table, uint32_t* count,
                                uint32_t* code);

// 1 when a connect to the address and port does not fail at once (it does not wait for the outcome).
int32_t callnet_tcp_check_connectivity(const callnet_address* address, uint16_t port);
