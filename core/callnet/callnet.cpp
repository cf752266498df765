/*
 * Runs TCP connects as a small state machine that the caller advances by repeated calls, does
 * time-limited sends and receives on the resulting non-blocking socket, and turns resolver and
 * adapter lists into address records. The first open call stores the address, port, time-out and
 * start tick in the connection record and starts one attempt. Later open calls poll the running
 * attempts, and may add another, until one socket wins or the record falls back to idle. Send and
 * receive work on the winning socket and close it when the connection breaks. The socket layer has
 * to be started by the takeoff function first.
 */
#include "callnet/callnet.h"

#include "base/unit-flag.h"
#include "callmem/callmem.h"
#include "calltime/calltime.h"
#include "platform/platform-sockets.h"

// Between calls the state decides which sockets are live: while connecting only the attempts are,
// once connected only the connected socket is, and an idle record holds none.
struct callnet_tcp {
  platform_SOCKET connected;
  uint32_t state;
  platform_SOCKET attempts[3];
  // Live sockets are packed at the front of attempts; entries at or past this count are stale
  // handles that must not be closed again.
  uint32_t attempt_count;
  // Attempts started by the running connect, dropped ones included: the next one starts after 7 s
  // with one started, after 14 s with two.
  uint32_t attempts_started;
  // Taken once per connect, so the time-out and the start of later attempts are measured over all
  // the polling calls together.
  calltime_tick start_tick;
  uint32_t timeout_ms;
  // A copy, because later attempts are started by calls that no longer look at the address and
  // port they are given.
  callnet_address address;
  uint16_t port;
};

namespace {

constinit int32_t unit_up = 0;

constexpr const char* memory_tag = "callnet";
// Must not exceed the length of the attempts array, since start_attempt relies on it alone as its
// bound.
constexpr uint32_t max_attempts = 3;
// Has to stay below 1000: the poll puts it, times 1000, into the microseconds part of a wait whose
// seconds part is 0.
constexpr uint32_t poll_ms = 100;
constexpr uint32_t second_attempt_ms = 7000;
constexpr uint32_t third_attempt_ms = 14000;
// Only a first guess; when the list is larger, the system reports the needed size and the call is
// repeated once.
constexpr uint32_t adapters_first_size = 16384;

bool set_code(uint32_t* code, uint32_t value) {
  if (code != nullptr) *code = value;
  return value == 0;
}

// Always returns 0, so a caller can store the code and leave with the failure result in one
// statement.
int32_t fail(uint32_t* code, uint32_t value) {
  set_code(code, value);
  return 0;
}

void close_attempts(callnet_tcp* conn) {
  for (uint32_t i = 0; i < conn->attempt_count; ++i) platform_closesocket(conn->attempts[i]);
  conn->attempt_count = 0;
}

// Closes every socket; 0 when closing the connected socket failed.
int32_t close_all(callnet_tcp* conn) {
  close_attempts(conn);
  int32_t ok = 1;
  if (conn->connected != platform_INVALID_SOCKET) {
    // The handle is forgotten even when closing it fails, so it is never closed twice; the failure
    // only shows in the result, which callnet_tcp_close turns into code 402.
    if (platform_closesocket(conn->connected) != 0) ok = 0;
    conn->connected = platform_INVALID_SOCKET;
  }
  conn->state = callnet_state_idle;
  return ok;
}

// A socket-layer address of the record and port; its length, 0 for an unknown family.
int32_t socket_address(const callnet_address* address, uint16_t port, platform_sockaddr_in6* out) {
  // The IPv6 structure is the larger of the two and serves as storage for both forms. Zeroing it
  // also leaves the IPv6 flow information and scope id at 0.
  callmem_set(out, 0, sizeof(*out));
  if (address->family == callnet_family_ipv4) {
    auto* v4 = reinterpret_cast<platform_sockaddr_in*>(out);
    v4->sin_family = static_cast<uint16_t>(platform_AF_INET);
    // Only the port needs swapping: the record already keeps its address bytes in network order.
    // Port 443 (0x01BB) is stored as the bytes 01 BB.
    v4->sin_port = platform_htons(port);
    callmem_copy(&v4->sin_addr.s_addr, address->bytes, 4);
    return static_cast<int32_t>(sizeof(platform_sockaddr_in));
  }
  if (address->family == callnet_family_ipv6) {
    out->sin6_family = static_cast<uint16_t>(platform_AF_INET6);
    out->sin6_port = platform_htons(port);
    callmem_copy(out->sin6_addr.bytes, address->bytes, 16);
    return static_cast<int32_t>(sizeof(platform_sockaddr_in6));
  }
  return 0;
}

// Whatever is not IPv4 counts as IPv6, so callers reject unknown families beforehand.
int32_t socket_family(const callnet_address* address) {
  return address->family == callnet_family_ipv4 ? platform_AF_INET : platform_AF_INET6;
}

// A connect on a non-blocking socket normally reports one of these errors, which means that it is
// under way and not that it failed.
bool connect_pending(int32_t error) {
  return error == platform_WSAEWOULDBLOCK || error == platform_WSAEINPROGRESS;
}

// Makes the socket the connected one and closes every other attempt.
void take_connected(callnet_tcp* conn, platform_SOCKET socket) {
  for (uint32_t i = 0; i < conn->attempt_count; ++i) {
    if (conn->attempts[i] != socket) platform_closesocket(conn->attempts[i]);
  }
  // The winner is still listed in attempts; without this reset close_attempts would later close
  // the connected socket.
  conn->attempt_count = 0;
  conn->connected = socket;
  conn->state = callnet_state_connected;
}

// Starts one more attempt to the remembered address. A connect that fails at once fails the whole
// connect when it is the first attempt; a later one is dropped (a socket whose connect has failed
// would look ready, and its cleared error like a success, to the next poll).
void start_attempt(callnet_tcp* conn, bool first) {
  if (conn->attempt_count >= max_attempts) return;
  // Counted before anything can fail, so a dropped second attempt still uses up its turn: the next
  // one waits for the 14 s mark instead of being retried at each poll.
  ++conn->attempts_started;
  platform_sockaddr_in6 target;
  const int32_t length = socket_address(&conn->address, conn->port, &target);
  const platform_SOCKET socket =
      platform_socket(socket_family(&conn->address), platform_SOCK_STREAM, platform_IPPROTO_TCP);
  if (socket == platform_INVALID_SOCKET) {
    if (first) conn->state = callnet_state_idle;
    return;
  }
  uint32_t non_blocking = 1;
  // Must come before the connect, which would otherwise block far beyond the 100 ms that one poll
  // may take.
  if (platform_ioctlsocket(socket, platform_FIONBIO, &non_blocking) != 0) {
    platform_closesocket(socket);
    if (first) conn->state = callnet_state_idle;
    return;
  }
  conn->attempts[conn->attempt_count++] = socket;
  if (platform_connect(socket, reinterpret_cast<const platform_sockaddr*>(&target), length) == 0) {
    take_connected(conn, socket);
    return;
  }
  if (connect_pending(platform_WSAGetLastError())) {
    conn->state = callnet_state_connecting;
    return;
  }
  // The new socket is the last entry, so lowering the count removes it without moving the others.
  --conn->attempt_count;
  platform_closesocket(socket);
  if (first) conn->state = callnet_state_idle;
}

// Removes the attempt at index i, closing its socket.
void drop_attempt(callnet_tcp* conn, uint32_t i) {
  platform_closesocket(conn->attempts[i]);
  // Closing the gap keeps the live sockets packed: dropping index 1 of A, B, C leaves A, C with a
  // count of 2, and index 1 now names C.
  for (uint32_t k = i + 1; k < conn->attempt_count; ++k) conn->attempts[k - 1] = conn->attempts[k];
  --conn->attempt_count;
}

// One wait of at most 100 ms on the attempts. A ready attempt whose pending error is 0 wins; one with
// an error is dropped (its error is cleared by the read, so it must never be polled again). When no
// attempt is left the connect has failed.
void poll(callnet_tcp* conn, uint32_t* clock_failure) {
  platform_fd_set readable;
  platform_fd_set writable;
  platform_FD_ZERO(&readable);
  platform_FD_ZERO(&writable);
  for (uint32_t i = 0; i < conn->attempt_count; ++i) {
    platform_FD_SET(conn->attempts[i], &readable);
    platform_FD_SET(conn->attempts[i], &writable);
  }
  const platform_timeval wait{0, static_cast<int32_t>(poll_ms * 1000)};
  // Winsock ignores the first argument, so 0 will do. The sets are never empty here, because the
  // connecting state is kept only while an attempt is left.
  const int32_t ready = platform_select(0, &readable, &writable, nullptr, &wait);
  if (ready < 0) {
    conn->state = callnet_state_idle;
    return;
  }
  // Read after the wait, so that the time just spent waiting counts towards the time-out.
  calltime_tick now = 0;
  if (calltime_tick_now(&now) != 1) {
    *clock_failure = 1;
    conn->state = callnet_state_idle;
    return;
  }
  // Unsigned subtraction stays right when the 32-bit tick wraps: from 0xFFFFFF00 to 0x00000064
  // gives 0x164, which is 356 ms.
  const uint32_t elapsed = now - conn->start_tick;
  // Checked before the ready sockets, so an attempt that completes in the wait that crosses the
  // limit no longer counts. The sockets stay open here; callnet_tcp_open closes them when it finds
  // the state idle.
  if (elapsed > conn->timeout_ms) {
    conn->state = callnet_state_idle;
    return;
  }
  if (ready > 0) {
    uint32_t i = 0;
    while (i < conn->attempt_count) {
      const platform_SOCKET socket = conn->attempts[i];
      if (platform___WSAFDIsSet(socket, &readable) == 0 &&
          platform___WSAFDIsSet(socket, &writable) == 0) {
        ++i;
        continue;
      }
      int32_t error = 0;
      int32_t length = static_cast<int32_t>(sizeof(error));
      if (platform_getsockopt(socket, platform_SOL_SOCKET, platform_SO_ERROR,
                              reinterpret_cast<char*>(&error), &length) != 0) {
        error = platform_WSAGetLastError();
        // Keeps the error non-zero when the option could not be read, since 0 would make this
        // socket the winner.
        if (error == 0) error = platform_WSASYSCALLFAILURE;
      }
      if (error == 0) {
        take_connected(conn, socket);
        return;
      }
      // The index is not advanced, because the next attempt has just moved into this slot.
      drop_attempt(conn, i);
    }
  } else if ((conn->attempts_started == 1 && elapsed > second_attempt_ms) ||
             (conn->attempts_started == 2 && elapsed > third_attempt_ms)) {
    // Reached only when no socket was ready. Older attempts keep running beside the new one, and
    // whichever completes first wins. With a time-out of 5000 ms no second attempt is ever
    // started, as the time-out check above returns first.
    start_attempt(conn, false);
    // A connect that succeeded at once has set attempt_count to 0, which the last line would take
    // for failure and turn into idle.
    if (conn->state == callnet_state_connected) return;
  }
  conn->state = conn->attempt_count == 0 ? callnet_state_idle : callnet_state_connecting;
}

// Milliseconds since start, or false when the clock cannot be read.
bool elapsed_since(calltime_tick start, uint32_t* elapsed) {
  calltime_tick now = 0;
  if (calltime_tick_now(&now) != 1) return false;
  *elapsed = now - start;
  return true;
}

// Splits milliseconds into whole seconds and remaining microseconds: 2500 ms becomes 2 s and
// 500000 µs.
platform_timeval wait_of(uint32_t ms) {
  return platform_timeval{static_cast<int32_t>(ms / 1000), static_cast<int32_t>((ms % 1000) * 1000)};
}

// For a connection that failed during a send or receive. No attempts need closing, as
// take_connected has emptied that list, and the record can be opened again.
void broken(callnet_tcp* conn) {
  platform_closesocket(conn->connected);
  conn->connected = platform_INVALID_SOCKET;
  conn->state = callnet_state_idle;
}

void record_from_sockaddr(const platform_sockaddr* address, callnet_address* out, bool* taken) {
  *taken = false;
  // For a null address or another family the output record stays untouched and taken stays false,
  // so the caller can use the same slot for the next entry.
  if (address == nullptr) return;
  if (address->sa_family == platform_AF_INET) {
    const auto* v4 = reinterpret_cast<const platform_sockaddr_in*>(address);
    // Clears the twelve bytes that an IPv4 address does not fill.
    callmem_set(out, 0, sizeof(*out));
    out->family = callnet_family_ipv4;
    callmem_copy(out->bytes, &v4->sin_addr.s_addr, 4);
    *taken = true;
  } else if (address->sa_family == platform_AF_INET6) {
    const auto* v6 = reinterpret_cast<const platform_sockaddr_in6*>(address);
    callmem_set(out, 0, sizeof(*out));
    out->family = callnet_family_ipv6;
    callmem_copy(out->bytes, v6->sin6_addr.bytes, 16);
    *taken = true;
  }
}

// Reads dotted IPv4 text into four bytes; false when it is not such text.
bool parse_dotted(const char* text, uint8_t* bytes) {
  uint32_t part = 0;
  uint32_t value = 0;
  uint32_t digits = 0;
  for (const char* p = text;; ++p) {
    if (*p >= '0' && *p <= '9') {
      value = value * 10 + static_cast<uint32_t>(*p - '0');
      // Checked at each digit, so the value cannot overflow: "256" fails at its third digit and
      // "0001" at its fourth.
      if (++digits > 3 || value > 255) return false;
    } else if (*p == '.' || *p == '\0') {
      // No digits rejects empty text, "1..2" and a trailing dot; the limit on part prevents a
      // fifth byte from being written past the four.
      if (digits == 0 || part > 3) return false;
      bytes[part++] = static_cast<uint8_t>(value);
      value = 0;
      digits = 0;
      // Text that ends early, such as "10.0.0", gets here with part 3 and fails, although three
      // bytes have been written by then.
      if (*p == '\0') return part == 4;
    } else {
      return false;
    }
  }
}

}  // namespace

int32_t callnet_unit_takeoff() {
  // Winsock counts its startups, so a second one would need a second cleanup; a unit that is
  // already up therefore returns before the call.
  if (unit_up != 0) return 0;
  platform_wsadata data{};
  if (platform_WSAStartup(0x0101, &data) != 0) return 0;
  return unit_flag_takeoff(&unit_up);
}

int32_t callnet_unit_landing() {
  // A 0 here ends the landing before the cleanup, so WSACleanup runs only for a startup that this
  // unit made.
  if (unit_flag_landing(&unit_up) == 0) return 0;
  return platform_WSACleanup() == 0 ? 1 : 0;
}

int32_t callnet_unit_is_cruising() { return unit_up; }

callnet_tcp* callnet_tcp_create() {
  auto* conn = static_cast<callnet_tcp*>(callmem_allocate_func(1, sizeof(callnet_tcp), memory_tag, 0));
  if (conn == nullptr) return nullptr;
  callmem_set(conn, 0, sizeof(*conn));
  // The invalid handle is not 0, so zeroing alone would make close_all treat handle 0 as an open
  // socket.
  conn->connected = platform_INVALID_SOCKET;
  conn->state = callnet_state_idle;
  return conn;
}

int32_t callnet_tcp_destroy(callnet_tcp* conn) {
  if (conn == nullptr) return 0;
  // A failed close is ignored: the record is freed in either case and the pointer must not be used
  // afterwards.
  close_all(conn);
  callmem_deallocate_func(conn, memory_tag, nullptr);
  return 1;
}

int32_t callnet_tcp_is_open(const callnet_tcp* conn) {
  return conn != nullptr && conn->state == callnet_state_connected &&
                 conn->connected != platform_INVALID_SOCKET
             ? 1
             : 0;
}

int32_t callnet_tcp_get_state(const callnet_tcp* conn) {
  return conn != nullptr ? static_cast<int32_t>(conn->state) : -1;
}

int32_t callnet_tcp_get_attempt_count(const callnet_tcp* conn) {
  return conn != nullptr ? static_cast<int32_t>(conn->attempt_count) : -1;
}

int32_t callnet_tcp_close(callnet_tcp* conn, uint32_t* code) {
  if (conn == nullptr) return fail(code, 400);
  if (close_all(conn) != 1) return fail(code, 402);
  set_code(code, 0);
  return 1;
}

int32_t callnet_tcp_open(callnet_tcp* conn, const callnet_address* address, uint16_t port,
                         uint32_t timeout_ms, uint32_t* code) {
  // Checked on each step, so polling calls also need a non-null address and a non-zero port,
  // although the connect goes on with the stored ones.
  if (conn == nullptr || address == nullptr || timeout_ms > callnet_max_connect_timeout ||
      port == 0) {
    return fail(code, 300);
  }
  if (conn->state == callnet_state_connected) return fail(code, 301);
  uint32_t clock_failure = 0;
  if (conn->state == callnet_state_connecting) {
    poll(conn, &clock_failure);
  } else {
    if (address->family != callnet_family_ipv4 && address->family != callnet_family_ipv6) {
      return fail(code, 300);
    }
    close_all(conn);
    conn->port = port;
    conn->address = *address;
    conn->timeout_ms = timeout_ms;
    conn->attempts_started = 0;
    if (calltime_tick_now(&conn->start_tick) != 1) return fail(code, 305);
    conn->state = callnet_state_connecting;
    start_attempt(conn, true);
    // The first call also polls, so a fast connect can succeed within a single call.
    if (conn->state == callnet_state_connecting) poll(conn, &clock_failure);
  }
  if (conn->state == callnet_state_connected) {
    set_code(code, 0);
    return 1;
  }
  if (conn->state == callnet_state_connecting) return fail(code, 303);
  // A poll that ended by time-out, clock failure or select error leaves its attempt sockets open;
  // they are closed here.
  close_all(conn);
  return fail(code, clock_failure != 0 ? 305 : 304);
}

int32_t callnet_tcp_send(callnet_tcp* conn, uint32_t count, const uint8_t* bytes, uint32_t timeout_ms,
                         uint32_t* sent, uint32_t* code) {
  // Null bytes are allowed with a count of 0, which succeeds on a connected record without sending
  // anything.
  if (conn == nullptr || (bytes == nullptr && count > 0) || sent == nullptr) return fail(code, 600);
  *sent = 0;
  if (conn->connected == platform_INVALID_SOCKET) return fail(code, 601);
  calltime_tick start = 0;
  if (calltime_tick_now(&start) != 1) return fail(code, 602);
  while (*sent < count) {
    uint32_t elapsed = 0;
    if (!elapsed_since(start, &elapsed)) return fail(code, 602);
    // The time-out covers the whole call, not each piece. While nothing has been sent yet, one
    // more try with a wait of 0 is made, so a time-out of 0 can still send.
    if (elapsed >= timeout_ms && *sent > 0) return fail(code, 604);
    const platform_timeval wait = wait_of(elapsed >= timeout_ms ? 0 : timeout_ms - elapsed);
    platform_fd_set readable;
    platform_fd_set writable;
    platform_FD_ZERO(&readable);
    platform_FD_ZERO(&writable);
    // Watched for reading as well, because a close by the peer shows up as a readable socket.
    platform_FD_SET(conn->connected, &readable);
    platform_FD_SET(conn->connected, &writable);
    const int32_t ready = platform_select(0, &readable, &writable, nullptr, &wait);
    if (ready < 0) {
      broken(conn);
      return fail(code, 603);
    }
    if (ready == 0) return fail(code, 604);
    if (platform___WSAFDIsSet(conn->connected, &readable) != 0) {
      char peek = 0;
      // Peeking leaves waiting data in place for a later receive; a result of 0 means that the
      // peer has closed in an orderly way.
      if (platform_recv(conn->connected, &peek, 1, platform_MSG_PEEK) == 0) {
        broken(conn);
        return fail(code, 601);
      }
    }
    if (platform___WSAFDIsSet(conn->connected, &writable) == 0) {
      broken(conn);
      return fail(code, 603);
    }
    const uint32_t left = count - *sent;
    // Caps one call at 1 GiB so that the length fits a signed 32-bit value; the loop sends the
    // rest, as it does after a partial send.
    const int32_t piece = left > 0x40000000u ? 0x40000000 : static_cast<int32_t>(left);
    const int32_t done =
        platform_send(conn->connected, reinterpret_cast<const char*>(bytes + *sent), piece, 0);
    if (done <= 0) {
      broken(conn);
      return fail(code, 603);
    }
    *sent += static_cast<uint32_t>(done);
  }
  set_code(code, 0);
  return 1;
}

int32_t callnet_tcp_receive(callnet_tcp* conn, uint32_t capacity, uint8_t* buffer, uint32_t minimum,
                            uint32_t maximum, uint32_t timeout_ms, uint32_t* received,
                            int32_t* closed, uint32_t* code) {
  if (conn == nullptr || buffer == nullptr || maximum == 0 || maximum > capacity ||
      minimum > maximum || received == nullptr || closed == nullptr) {
    return fail(code, 700);
  }
  *received = 0;
  *closed = 0;
  if (conn->connected == platform_INVALID_SOCKET) return fail(code, 701);
  calltime_tick start = 0;
  if (calltime_tick_now(&start) != 1) return fail(code, 702);
  for (;;) {
    uint32_t elapsed = 0;
    if (!elapsed_since(start, &elapsed)) return fail(code, 702);
    // An elapsed time equal to the time-out still passes, so a time-out of 0 makes one check
    // without waiting, and the subtraction below cannot go negative.
    if (elapsed > timeout_ms) return fail(code, 704);
    const platform_timeval wait = wait_of(timeout_ms - elapsed);
    platform_fd_set readable;
    platform_FD_ZERO(&readable);
    platform_FD_SET(conn->connected, &readable);
    const int32_t ready = platform_select(0, &readable, nullptr, nullptr, &wait);
    if (ready < 0) {
      broken(conn);
      return fail(code, 703);
    }
    if (ready == 0) return fail(code, 704);
    // Never 0, because the loop returns once the maximum is reached; a read of 0 bytes therefore
    // can only mean that the peer closed.
    const uint32_t room = maximum - *received;
    const int32_t piece = room > 0x40000000u ? 0x40000000 : static_cast<int32_t>(room);
    const int32_t got =
        platform_recv(conn->connected, reinterpret_cast<char*>(buffer + *received), piece, 0);
    if (got < 0) {
      broken(conn);
      return fail(code, 703);
    }
    // A success even below the minimum, so the caller must check *closed and *received; bytes from
    // earlier rounds stay in the buffer.
    if (got == 0) {
      broken(conn);
      *closed = 1;
      set_code(code, 0);
      return 1;
    }
    *received += static_cast<uint32_t>(got);
    // Each read may take up to the maximum: with minimum 10 and maximum 100, reads of 4 and then
    // 50 bytes return 54.
    if (*received == maximum || *received >= minimum || minimum == 0) {
      set_code(code, 0);
      return 1;
    }
  }
}

int32_t callnet_dns_lookup(uint32_t name_length, const char* name, uint32_t max_records,
                           callnet_address* table, uint32_t* count, uint32_t* code) {
  if (name == nullptr || name_length == 0 || name_length > callnet_max_name_length ||
      table == nullptr || max_records == 0 || count == nullptr) {
    return fail(code, 100);
  }
  // The name comes with a length and need not be terminated; the extra byte holds the terminator
  // that the resolver needs.
  char copy[callnet_max_name_length + 1];
  callmem_copy(copy, name, name_length);
  copy[name_length] = '\0';
  callmem_set(table, 0, max_records * static_cast<uint32_t>(sizeof(callnet_address)));
  *count = 0;
  if (platform_getaddrinfo_is_available() == 1) {
    platform_addrinfo hints{};
    hints.ai_flags = 0;
    hints.ai_family = platform_AF_UNSPEC;
    // Asking for one socket type keeps the resolver from listing the same address once per type.
    hints.ai_socktype = platform_SOCK_STREAM;
    hints.ai_protocol = 0;
    platform_addrinfo* list = nullptr;
    const int32_t error = platform_getaddrinfo(copy, nullptr, &hints, &list);
    if (error != 0) {
      // These errors mean that the name gives no usable address, which is reported apart from a
      // resolver that failed.
      const bool not_found = error == platform_WSAEAFNOSUPPORT ||
                             error == platform_WSATYPE_NOT_FOUND ||
                             error == platform_WSAHOST_NOT_FOUND || error == platform_WSANO_DATA;
      return fail(code, not_found ? 102 : 101);
    }
    for (const platform_addrinfo* item = list; item != nullptr && *count < max_records;
         item = item->ai_next) {
      bool taken = false;
      // Writes straight into the next free slot; an entry of another family does not raise the
      // count, so the following one takes that slot.
      record_from_sockaddr(item->ai_addr, &table[*count], &taken);
      if (taken) ++*count;
    }
    platform_freeaddrinfo(list);
    set_code(code, 0);
    return 1;
  }
  // The fallback yields IPv4 addresses only. The result belongs to Winsock, so it is copied out
  // and not freed.
  const platform_hostent* host = platform_gethostbyname(copy);
  if (host == nullptr || host->h_addr_list == nullptr) return fail(code, 102);
  for (uint32_t i = 0; host->h_addr_list[i] != nullptr && *count < max_records; ++i) {
    table[*count].family = callnet_family_ipv4;
    callmem_copy(table[*count].bytes, host->h_addr_list[i], 4);
    ++*count;
  }
  set_code(code, 0);
  return 1;
}

int32_t callnet_my_ip_addresses(uint32_t max_records, callnet_address* table, uint32_t* count,
                                uint32_t* code) {
  if (table == nullptr || max_records == 0 || count == nullptr) return fail(code, 200);
  callmem_set(table, 0, max_records * static_cast<uint32_t>(sizeof(callnet_address)));
  *count = 0;
  if (platform_GetAdaptersAddresses_is_available() == 1) {
    uint32_t size = adapters_first_size;
    void* buffer = callmem_allocate_func(1, size, memory_tag, 0);
    if (buffer == nullptr) return fail(code, 201);
    uint32_t result = platform_GetAdaptersAddresses(
        platform_AF_UNSPEC, 0, nullptr, static_cast<platform_adapter_addresses*>(buffer), &size);
    // The call has put the needed size into size. There is one retry only: if the list outgrows
    // the new buffer as well, the result is code 201.
    if (result == platform_ERROR_BUFFER_OVERFLOW) {
      callmem_deallocate_func(buffer, memory_tag, nullptr);
      buffer = callmem_allocate_func(1, size, memory_tag, 0);
      if (buffer == nullptr) return fail(code, 201);
      result = platform_GetAdaptersAddresses(
          platform_AF_UNSPEC, 0, nullptr, static_cast<platform_adapter_addresses*>(buffer), &size);
    }
    if (result != platform_ERROR_SUCCESS) {
      callmem_deallocate_func(buffer, memory_tag, nullptr);
      return fail(code, 201);
    }
    // Both are compared as whole addresses, so other link-local addresses stay in the result,
    // while for IPv4 everything that begins with 127 is left out.
    static constexpr uint8_t loopback6[16] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
    static constexpr uint8_t link_one[16] = {0xfe, 0x80, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
    for (auto* adapter = static_cast<platform_adapter_addresses*>(buffer); adapter != nullptr;
         adapter = adapter->next) {
      for (auto* unicast = adapter->first_unicast_address; unicast != nullptr;
           unicast = unicast->next) {
        // Leaves only the inner loop; the remaining adapters are still walked but add nothing.
        if (*count >= max_records) break;
        callnet_address record{};
        bool taken = false;
        record_from_sockaddr(unicast->address.sockaddr_pointer, &record, &taken);
        if (!taken) continue;
        if (record.family == callnet_family_ipv4 && record.bytes[0] == 127) continue;
        if (record.family == callnet_family_ipv6 &&
            (callmem_compare(record.bytes, loopback6, 16) == 0 ||
             callmem_compare(record.bytes, link_one, 16) == 0)) {
          continue;
        }
        table[(*count)++] = record;
      }
    }
    callmem_deallocate_func(buffer, memory_tag, nullptr);
    set_code(code, 0);
    return 1;
  }
  uint32_t size = 704;
  void* buffer = callmem_allocate_func(1, size, memory_tag, 0);
  if (buffer == nullptr) return fail(code, 201);
  uint32_t result = platform_GetAdaptersInfo(static_cast<platform_ip_adapter_info*>(buffer), &size);
  if (result == platform_ERROR_BUFFER_OVERFLOW) {
    callmem_deallocate_func(buffer, memory_tag, nullptr);
    buffer = callmem_allocate_func(1, size, memory_tag, 0);
    if (buffer == nullptr) return fail(code, 201);
    result = platform_GetAdaptersInfo(static_cast<platform_ip_adapter_info*>(buffer), &size);
  }
  if (result != platform_ERROR_SUCCESS) {
    callmem_deallocate_func(buffer, memory_tag, nullptr);
    return fail(code, 201);
  }
  for (auto* adapter = static_cast<platform_ip_adapter_info*>(buffer);
       adapter != nullptr && *count < max_records; adapter = adapter->next) {
    // This path takes one address per adapter: the current one if it is set, else the first of its
    // list.
    const platform_ip_addr_string* text =
        adapter->current_ip_address != nullptr ? adapter->current_ip_address : &adapter->ip_address_list;
    callnet_address record{};
    record.family = callnet_family_ipv4;
    if (parse_dotted(text->ip_address, record.bytes) && record.bytes[0] != 0) table[(*count)++] = record;
  }
  callmem_deallocate_func(buffer, memory_tag, nullptr);
  set_code(code, 0);
  return 1;
}

int32_t callnet_tcp_check_connectivity(const callnet_address* address, uint16_t port) {
  if (address == nullptr) return 0;
  platform_sockaddr_in6 target;
  const int32_t length = socket_address(address, port, &target);
  // An unknown family must stop here, since socket_family would treat it as IPv6.
  if (length == 0) return 0;
  const platform_SOCKET socket =
      platform_socket(socket_family(address), platform_SOCK_STREAM, platform_IPPROTO_TCP);
  if (socket == platform_INVALID_SOCKET) return 0;
  uint32_t non_blocking = 1;
  int32_t result = 0;
  if (platform_ioctlsocket(socket, platform_FIONBIO, &non_blocking) == 0) {
    if (platform_connect(socket, reinterpret_cast<const platform_sockaddr*>(&target), length) == 0 ||
        connect_pending(platform_WSAGetLastError())) {
      result = 1;
    }
  }
  // Closed without waiting, so a pending connect is abandoned; a result of 1 does not show that
  // the peer answered.
  platform_closesocket(socket);
  return result;
}
