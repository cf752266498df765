/*
 * Tests the callnet TCP, lookup and own-address calls against real sockets on the loopback
 * interface. The fixture brings the units up and creates one connection, and its connect helper
 * repeats the open call until that gives a final code. Listener supplies a peer port, and tests
 * that need the peer's end accept it on a second thread, so both sides run in one process.
 * Failures are checked by return value and by numeric code together. Lookup results are compared
 * with what getaddrinfo gives on the same machine.
 */
#include "callnet/callnet.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "support/units_fixture.h"

namespace {

// A listening socket on 127.0.0.1 at a free port, closed at the end of its scope.
struct Listener {
  // The address is zero-filled, so the port passed to bind is 0 and the system picks a free one;
  // getsockname then reads back which one it was. Connections complete from the backlog, so a
  // client can connect without accept_one being called.
  explicit Listener(int backlog = 8) {
    fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    EXPECT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof(a)), 0);
    EXPECT_EQ(::listen(fd, backlog), 0);
    // In and out: getsockname reads the room available from it and writes back the size used.
    socklen_t length = sizeof(a);
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &length);
    port = ntohs(a.sin_port);
  }
  ~Listener() {
    if (fd >= 0) ::close(fd);
  }
  // Blocks until a client has connected. The caller owns the returned descriptor and has to close
  // it; the destructor closes just the listening socket.
  int accept_one() const { return ::accept(fd, nullptr, nullptr); }
  int fd = -1;
  uint16_t port = 0;
};

callnet_address loopback4() {
  callnet_address a{};
  a.family = callnet_family_ipv4;
  a.bytes[0] = 127;
  a.bytes[3] = 1;
  return a;
}

// The connection lives inside the lifetime of the units: it is created after the base class has
// brought them up and destroyed before the base class takes them down.
class Callnet : public UnitsUpTo<unit_index_callnet> {
 protected:
  void SetUp() override {
    UnitsUpTo<unit_index_callnet>::SetUp();
    conn_ = callnet_tcp_create();
    ASSERT_NE(conn_, nullptr);
  }
  void TearDown() override {
    callnet_tcp_destroy(conn_);
    UnitsUpTo<unit_index_callnet>::TearDown();
  }
  // Calls open until it stops asking to be called again; the last code, and the number of calls.
  uint32_t connect(uint16_t port, uint32_t timeout_ms, int* calls = nullptr) {
    const callnet_address a = loopback4();
    uint32_t code = 0;
    int n = 0;
    do {
      ++n;
      const int32_t ok = callnet_tcp_open(conn_, &a, port, timeout_ms, &code);
      // A return of 1 and code 0 have to come together on each call, so the "call again" code 303
      // must also arrive with a result other than 1.
      EXPECT_EQ(ok == 1, code == 0);
    } while (code == 303);
    if (calls != nullptr) *calls = n;
    return code;
  }
  callnet_tcp* conn_ = nullptr;
};

TEST_F(Callnet, ArgumentsAreCheckedBeforeAnySocket) {
  const callnet_address a = loopback4();
  callnet_address unknown = a;
  unknown.family = 3;
  uint32_t code = 0;
  // One above the longest accepted time-out; 200000 is shown to work further down.
  EXPECT_EQ(callnet_tcp_open(conn_, &a, 80, 200001, &code), 0);
  EXPECT_EQ(code, 300u);
  EXPECT_EQ(callnet_tcp_open(conn_, &a, 0, 1000, &code), 0);
  EXPECT_EQ(code, 300u);
  EXPECT_EQ(callnet_tcp_open(conn_, &unknown, 80, 1000, &code), 0);
  EXPECT_EQ(code, 300u);
  EXPECT_EQ(callnet_tcp_open(nullptr, &a, 80, 1000, &code), 0);
  EXPECT_EQ(code, 300u);
  // From here the arguments are valid, so the codes depend on the state of the connection.
  Listener listener;
  EXPECT_EQ(connect(listener.port, 200000), 0u) << "the longest time-out is accepted";
  EXPECT_EQ(callnet_tcp_is_open(conn_), 1);
  // Opening a connection that is already open is refused with 301, a different code from the 300
  // for bad arguments.
  EXPECT_EQ(callnet_tcp_open(conn_, &a, listener.port, 1000, &code), 0);
  EXPECT_EQ(code, 301u);
  EXPECT_EQ(callnet_tcp_close(conn_, &code), 1);
  EXPECT_EQ(callnet_tcp_is_open(conn_), 0);
  EXPECT_EQ(callnet_tcp_close(nullptr, &code), 0);
  EXPECT_EQ(code, 400u);
}

TEST_F(Callnet, RefusedPortFailsAtOnce) {
  uint16_t port = 0;
  {
    // Borrows a free port and gives it up at the end of the scope, so the port number is valid but
    // no socket listens on it.
    Listener closed_again;
    port = closed_again.port;
  }
  int calls = 0;
  // The time-out is 15 seconds, so finishing within two calls shows that the refusal itself ended
  // the attempt, not the clock.
  EXPECT_EQ(connect(port, 15000, &calls), 304u);
  EXPECT_LE(calls, 2);
  // A failed open has to leave the connection back in state 0 with its attempt count cleared.
  EXPECT_EQ(callnet_tcp_get_state(conn_), 0);
  EXPECT_EQ(callnet_tcp_get_attempt_count(conn_), 0);
}

TEST_F(Callnet, SendAndReceiveWithAPeer) {
  Listener listener;
  int peer = -1;
  // Accepting blocks, so it runs beside the connect. The join below also makes the write to peer
  // visible here before it is read.
  std::thread server([&] { peer = listener.accept_one(); });
  ASSERT_EQ(connect(listener.port, 5000), 0u);
  server.join();
  ASSERT_GE(peer, 0);

  const uint8_t hello[] = {'h', 'e', 'l', 'l', 'o'};
  uint32_t sent = 0;
  uint32_t code = 0;
  ASSERT_EQ(callnet_tcp_send(conn_, 5, hello, 1000, &sent, &code), 1);
  EXPECT_EQ(sent, 5u);
  char got[8] = {};
  // TCP keeps no message boundaries, so MSG_WAITALL is needed to get the five bytes in one call.
  ASSERT_EQ(::recv(peer, got, 5, MSG_WAITALL), 5);
  EXPECT_EQ(std::string(got, 5), "hello");

  // Minimum 0: the first bytes are enough.
  ASSERT_EQ(::send(peer, "abc", 3, 0), 3);
  uint8_t buffer[64];
  uint32_t received = 0;
  int32_t closed = 0;
  // The arguments after the buffer are the minimum, the maximum and the time-out in milliseconds;
  // the 64 before it is the buffer's size.
  ASSERT_EQ(callnet_tcp_receive(conn_, 64, buffer, 0, 64, 5000, &received, &closed, &code), 1);
  EXPECT_EQ(received, 3u);
  EXPECT_EQ(closed, 0);

  // Minimum 10: 4 bytes are not enough; the time-out runs out and the connection stays.
  ASSERT_EQ(::send(peer, "0123", 4, 0), 4);
  // A failed receive still reports the bytes it took: the call returns 0 with code 704, yet
  // received is 4.
  EXPECT_EQ(callnet_tcp_receive(conn_, 64, buffer, 10, 64, 200, &received, &closed, &code), 0);
  EXPECT_EQ(code, 704u);
  EXPECT_EQ(received, 4u);
  EXPECT_EQ(callnet_tcp_is_open(conn_), 1);
  std::thread writer([&] {
    ::send(peer, "01234", 5, 0);
    ::send(peer, "56789", 5, 0);
  });
  // The four bytes of the timed-out receive are used up. Had they stayed queued, the text would
  // start with "01230123" and not be "0123456789". The ten bytes come from two sends, so the call
  // has to go on collecting until its minimum is met.
  ASSERT_EQ(callnet_tcp_receive(conn_, 64, buffer, 10, 64, 5000, &received, &closed, &code), 1);
  writer.join();
  EXPECT_EQ(received, 10u);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer), 10), "0123456789");

  // A receive whose maximum is below the bytes waiting stops at the maximum.
  ASSERT_EQ(::send(peer, "xyz", 3, 0), 3);
  // Takes "xy" and leaves "z" waiting, which is the single byte found after the peer has closed.
  ASSERT_EQ(callnet_tcp_receive(conn_, 64, buffer, 1, 2, 5000, &received, &closed, &code), 1);
  EXPECT_EQ(received, 2u);

  // The peer closes: the rest arrives, then the close is reported as a success.
  ::close(peer);
  ASSERT_EQ(callnet_tcp_receive(conn_, 64, buffer, 0, 64, 5000, &received, &closed, &code), 1);
  EXPECT_EQ(received, 1u);
  ASSERT_EQ(callnet_tcp_receive(conn_, 64, buffer, 0, 64, 5000, &received, &closed, &code), 1);
  EXPECT_EQ(closed, 1);
  EXPECT_EQ(callnet_tcp_get_state(conn_), 0);
  // The close is reported as a success once; the next receive finds the connection down and fails
  // with 701.
  EXPECT_EQ(callnet_tcp_receive(conn_, 64, buffer, 0, 64, 5000, &received, &closed, &code), 0);
  EXPECT_EQ(code, 701u);
  // The maximum of 65 exceeds the buffer size of 64. The connection is already closed here, so
  // getting 700 and not 701 shows that arguments are checked before the state.
  EXPECT_EQ(callnet_tcp_receive(conn_, 64, buffer, 0, 65, 5000, &received, &closed, &code), 0);
  EXPECT_EQ(code, 700u);
  // A minimum above the maximum can't be met and is an argument error too.
  EXPECT_EQ(callnet_tcp_receive(conn_, 64, buffer, 5, 4, 5000, &received, &closed, &code), 0);
  EXPECT_EQ(code, 700u);
}

TEST_F(Callnet, SendToAClosedPeerFailsWithoutASignal) {
  Listener listener;
  // The peer is closed as soon as it is accepted, and the join makes sure that this has happened
  // before anything is sent.
  std::thread server([&] { ::close(listener.accept_one()); });
  ASSERT_EQ(connect(listener.port, 5000), 0u);
  server.join();
  // The close reaches the socket before the wait; both outcomes of a close are tied to 601.
  const std::vector<uint8_t> bytes(100000, 'x');
  uint32_t sent = 0;
  uint32_t code = 0;
  // Writing to a connection the peer has closed raises SIGPIPE by default, which would end the
  // whole test process, so reaching the checks below is part of the result.
  EXPECT_EQ(callnet_tcp_send(conn_, static_cast<uint32_t>(bytes.size()), bytes.data(), 2000, &sent,
                             &code),
            0);
  EXPECT_EQ(code, 601u);
  EXPECT_EQ(callnet_tcp_is_open(conn_), 0);
  EXPECT_EQ(callnet_tcp_send(conn_, 1, bytes.data(), 2000, &sent, &code), 0);
  EXPECT_EQ(code, 601u);
  // Missing data gives 600 even on a closed connection, so here as well the arguments come before
  // the state.
  EXPECT_EQ(callnet_tcp_send(conn_, 1, nullptr, 2000, &sent, &code), 0);
  EXPECT_EQ(code, 600u);
}

// A listener with backlog 0 whose queue one client fills: Linux then drops the SYNs of every further
// connection request, as a peer that answers nothing would.
TEST_F(Callnet, SilentPeerGetsThreeAttemptsThenFails) {
  Listener listener(0);
  std::vector<int> fillers;
  for (int i = 0; i < 2; ++i) {
    // Non-blocking, because a connect whose SYN is dropped would otherwise hold the test here. The
    // descriptors stay open until the loop is over, which keeps the queue full.
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(listener.port);
    ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof(a));
    fillers.push_back(fd);
  }
  const callnet_address a = loopback4();
  uint32_t code = 0;
  int32_t most = 0;
  int calls = 0;
  std::vector<int> attempt_seen_at_call;
  do {
    ++calls;
    // The fixture's connect helper does not fit here, since the attempt count has to be read
    // between the calls.
    callnet_tcp_open(conn_, &a, listener.port, 15000, &code);
    const int32_t attempts = callnet_tcp_get_attempt_count(conn_);
    // Notes the call at which each new highest count appears. Three entries with a highest count
    // of 3 mean that 1, 2 and 3 were each seen.
    if (attempts > most) {
      most = attempts;
      attempt_seen_at_call.push_back(calls);
    }
  } while (code == 303);
  for (int fd : fillers) ::close(fd);
  EXPECT_EQ(code, 304u);
  EXPECT_EQ(most, 3);
  ASSERT_EQ(attempt_seen_at_call.size(), 3u);
  // Every call waits at most about 100 ms, so the later attempts come after dozens of calls.
  EXPECT_EQ(attempt_seen_at_call[0], 1);
  // At about 100 ms a call, 50 calls are some 5 seconds, a third of the 15000 ms time-out; the
  // whole time-out is about 150 calls, of which at least 140 are demanded.
  EXPECT_GE(attempt_seen_at_call[1], 50);
  EXPECT_GT(attempt_seen_at_call[2], attempt_seen_at_call[1] + 50);
  EXPECT_GE(calls, 140);
  EXPECT_EQ(callnet_tcp_get_attempt_count(conn_), 0);
}

// Asks the system resolver directly, as the reference for callnet_dns_lookup. A failed lookup
// gives an empty list, which the caller has to rule out before comparing.
std::vector<callnet_address> system_addresses(const char* name) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  // Without a socket type getaddrinfo lists each address once per type, and the duplicates would
  // upset the comparison.
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* list = nullptr;
  std::vector<callnet_address> out;
  if (::getaddrinfo(name, nullptr, &hints, &list) != 0) return out;
  for (addrinfo* p = list; p != nullptr; p = p->ai_next) {
    // Zero-filled, because the test compares all 16 bytes and an IPv4 address sets only four of
    // them.
    callnet_address a{};
    if (p->ai_family == AF_INET) {
      a.family = 1;
      std::memcpy(a.bytes, &reinterpret_cast<sockaddr_in*>(p->ai_addr)->sin_addr, 4);
    } else if (p->ai_family == AF_INET6) {
      a.family = 2;
      std::memcpy(a.bytes, &reinterpret_cast<sockaddr_in6*>(p->ai_addr)->sin6_addr, 16);
    } else {
      continue;
    }
    out.push_back(a);
  }
  ::freeaddrinfo(list);
  return out;
}

TEST_F(Callnet, LocalhostGivesTheSystemResolversAddressesInOrder) {
  const std::vector<callnet_address> expected = system_addresses("localhost");
  ASSERT_FALSE(expected.empty());
  callnet_address table[12];
  uint32_t count = 0;
  uint32_t code = 0;
  ASSERT_EQ(callnet_dns_lookup(9, "localhost", 12, table, &count, &code), 1);
  // The system may know more addresses than the table holds, so the expected count is capped at 12
  // as well.
  ASSERT_EQ(count, std::min<size_t>(expected.size(), 12));
  for (uint32_t i = 0; i < count; ++i) {
    EXPECT_EQ(table[i].family, expected[i].family) << i;
    EXPECT_EQ(std::memcmp(table[i].bytes, expected[i].bytes, 16), 0) << i;
  }
  ASSERT_EQ(callnet_dns_lookup(9, "localhost", 1, table, &count, &code), 1);
  EXPECT_EQ(count, 1u) << "the table is cut at the maximum";
}

TEST_F(Callnet, NumericNamesAndBadNames) {
  struct Case {
    const char* name;
    uint32_t family;
    uint8_t first;
    uint8_t last;
  };
  for (const Case& c : {Case{"::1", 2, 0, 1}, Case{"127.0.0.1", 1, 127, 0}}) {
    callnet_address table[12];
    // A marker in the second entry, to show that the call clears entries it doesn't fill.
    table[1].family = 77;
    uint32_t count = 0;
    uint32_t code = 0;
    ASSERT_EQ(callnet_dns_lookup(static_cast<uint32_t>(std::strlen(c.name)), c.name, 12, table,
                                 &count, &code),
              1)
        << c.name;
    EXPECT_EQ(count, 1u) << c.name;
    EXPECT_EQ(table[0].family, c.family);
    EXPECT_EQ(table[0].bytes[0], c.first);
    EXPECT_EQ(table[0].bytes[15], c.last);
    EXPECT_EQ(table[1].family, 0u) << "the rest of the table is zeroed";
  }
  const std::string long_name(256, 'a');
  callnet_address table[12];
  uint32_t count = 0;
  uint32_t code = 0;
  EXPECT_EQ(callnet_dns_lookup(256, long_name.c_str(), 12, table, &count, &code), 0);
  EXPECT_EQ(code, 100u);
  EXPECT_EQ(callnet_dns_lookup(0, "", 12, table, &count, &code), 0);
  EXPECT_EQ(code, 100u);
  EXPECT_EQ(callnet_dns_lookup(9, "localhost", 12, nullptr, &count, &code), 0);
  EXPECT_EQ(code, 100u);
}

TEST_F(Callnet, OwnAddressesLeaveLoopbackOut) {
  callnet_address table[12];
  // Starts above the table size, so a call that succeeds without setting the count fails the check
  // below.
  uint32_t count = 99;
  uint32_t code = 0;
  ASSERT_EQ(callnet_my_ip_addresses(12, table, &count, &code), 1) << code;
  ASSERT_LE(count, 12u);
  // An empty result passes too: a machine with no address besides loopback has nothing to list.
  for (uint32_t i = 0; i < count; ++i) {
    if (table[i].family == 1) {
      EXPECT_NE(table[i].bytes[0], 127);
    }
  }
  EXPECT_EQ(callnet_my_ip_addresses(0, table, &count, &code), 0);
  EXPECT_EQ(code, 200u);
}

TEST_F(Callnet, ConnectivityProbe) {
  Listener listener;
  const callnet_address a = loopback4();
  EXPECT_EQ(callnet_tcp_check_connectivity(&a, listener.port), 1);
  callnet_address unknown = a;
  unknown.family = 9;
  // The port is the one that just answered, so the 0 comes from the address argument and not from
  // a failed connection.
  EXPECT_EQ(callnet_tcp_check_connectivity(&unknown, listener.port), 0);
  EXPECT_EQ(callnet_tcp_check_connectivity(nullptr, listener.port), 0);
}

}  // namespace
