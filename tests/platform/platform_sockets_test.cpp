// Sockets on loopback only; name lookups use numeric addresses and "localhost", never a public
// name.
#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "platform/platform.h"

namespace {

// A listening TCP socket on 127.0.0.1 with a port chosen by the system (plain system calls: the
// platform unit offers no server side).
struct Listener {
  // Owned by the object and closed in its destructor, so a listener is passed by reference and not
  // copied.
  int descriptor = -1;
  // Kept in host byte order; loopback() turns it into network order.
  uint16_t port = 0;
  Listener() {
    descriptor = ::socket(AF_INET, SOCK_STREAM, 0);
    // The zeroed port field asks the system to pick a free port when the socket is bound.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof(address);
    // The order matters: the port is known only after bind, and getsockname then writes it back
    // into the same address. The first call that fails stops the chain with errno still describing
    // it.
    if (bind(descriptor, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
        listen(descriptor, 8) != 0 ||
        getsockname(descriptor, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
      // ADD_FAILURE records the problem and goes on; the ASSERT macros cannot be used in a
      // constructor.
      ADD_FAILURE() << "no loopback listener: " << std::strerror(errno);
    }
    port = ntohs(address.sin_port);
  }
  ~Listener() { close(descriptor); }
  // Waits for a connection, but the system completes connects into the listen queue by itself, so
  // one thread can connect first and accept afterwards. The caller closes the returned descriptor.
  int accept_one() const { return ::accept(descriptor, nullptr, nullptr); }
};

// Takes the port in host order; both port and address are stored in network order, as the socket
// calls expect.
platform_sockaddr_in loopback(uint16_t port) {
  platform_sockaddr_in address{};
  address.sin_family = platform_AF_INET;
  address.sin_port = platform_htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return address;
}

// A port on which nobody listens: bound once by the system, then released.
uint16_t closed_port() {
  Listener taken;
  // The number is copied out before the listener's destructor closes the socket, after which
  // connects to that port are refused.
  const uint16_t port = taken.port;
  return port;
}

// Starts the socket layer before each test and ends it afterwards. Starts are counted, so the pair
// has to balance or a later test would find the layer still started.
class PlatformSockets : public ::testing::Test {
 protected:
  void SetUp() override {
    platform_wsadata data{};
    ASSERT_EQ(platform_WSAStartup(0x0101, &data), 0);
  }
  void TearDown() override { EXPECT_EQ(platform_WSACleanup(), 0); }

  // Any non-zero value turns the mode on. The caller owns the socket and closes it.
  static platform_SOCKET non_blocking_socket() {
    const platform_SOCKET socket =
        platform_socket(platform_AF_INET, platform_SOCK_STREAM, platform_IPPROTO_TCP);
    EXPECT_NE(socket, platform_INVALID_SOCKET);
    uint32_t on = 1;
    EXPECT_EQ(platform_ioctlsocket(socket, platform_FIONBIO, &on), 0);
    return socket;
  }

  // Returns 0 when connected at once, or the socket error value. A non-blocking socket may report
  // "would block" while the connect is still under way, so callers read the last error next.
  static int32_t start_connect(platform_SOCKET socket, uint16_t port) {
    const platform_sockaddr_in address = loopback(port);
    return platform_connect(socket, reinterpret_cast<const platform_sockaddr*>(&address),
                            sizeof(address));
  }

  // Waits up to two seconds for the socket to be readable or writable.
  static int32_t wait_ready(platform_SOCKET socket, platform_fd_set* readable,
                            platform_fd_set* writable) {
    // The wait overwrites both sets with the sockets that are ready, so they are rebuilt for every
    // call.
    platform_FD_ZERO(readable);
    platform_FD_ZERO(writable);
    platform_FD_SET(socket, readable);
    platform_FD_SET(socket, writable);
    const platform_timeval two_seconds{2, 0};
    // The result adds up both sets: one socket that is readable and writable at once gives 2, not
    // 1.
    return platform_select(0, readable, writable, nullptr, &two_seconds);
  }

  static int32_t pending_error(platform_SOCKET socket) {
    // Starts at -1 so that a 0 in the result must have been written by the call. Reading this
    // option also clears the pending error, so a second read would not show it again.
    int32_t error = -1;
    int32_t length = sizeof(error);
    EXPECT_EQ(platform_getsockopt(socket, platform_SOL_SOCKET, platform_SO_ERROR,
                                  reinterpret_cast<char*>(&error), &length),
              0);
    EXPECT_EQ(length, 4);
    return error;
  }

  // A connected pair: the platform socket (blocking) and the accepted descriptor.
  static platform_SOCKET connected_socket(const Listener& listener, int* accepted) {
    const platform_SOCKET socket =
        platform_socket(platform_AF_INET, platform_SOCK_STREAM, platform_IPPROTO_TCP);
    // A blocking connect returns once the connection sits in the listen queue, so the accept that
    // follows finds it waiting.
    EXPECT_EQ(start_connect(socket, listener.port), 0);
    *accepted = listener.accept_one();
    EXPECT_GE(*accepted, 0);
    return socket;
  }
};

// Does not use the fixture, because its start would add to the count and the third cleanup here
// would then succeed.
TEST(PlatformSocketLayer, StartsAreCountedAndVersionsChecked) {
  platform_wsadata data{};
  ASSERT_EQ(platform_WSAStartup(0x0101, &data), 0);
  EXPECT_EQ(data.version, 0x0101);
  EXPECT_EQ(data.high_version, 0x0202);
  // Asking for 3.3 is not an error: the version offered comes down to 2.2, the highest one.
  ASSERT_EQ(platform_WSAStartup(0x0303, &data), 0);
  EXPECT_EQ(data.version, 0x0202);
  // The low byte is the major number, so 0x0100 means major 0, minor 1.
  EXPECT_EQ(platform_WSAStartup(0x0100, &data), platform_WSAVERNOTSUPPORTED);  // version 0.1
  EXPECT_EQ(platform_WSAStartup(0x0101, nullptr), platform_WSAEFAULT);
  EXPECT_EQ(platform_WSACleanup(), 0);
  EXPECT_EQ(platform_WSACleanup(), 0);
  // The two refused starts were not counted: two starts succeeded, so two cleanups do and the
  // third fails.
  EXPECT_EQ(platform_WSACleanup(), platform_SOCKET_ERROR);
  EXPECT_EQ(platform_WSAGetLastError(), platform_WSANOTINITIALISED);
}

TEST_F(PlatformSockets, NonBlockingConnectWouldBlockThenIsWritable) {
  Listener listener;
  const platform_SOCKET socket = non_blocking_socket();
  const int32_t result = start_connect(socket, listener.port);
  // On loopback the connect may finish at once, so a result of 0 is accepted too; only a failure
  // has to carry the "would block" error.
  if (result != 0) {
    EXPECT_EQ(result, platform_SOCKET_ERROR);
    EXPECT_EQ(platform_WSAGetLastError(), platform_WSAEWOULDBLOCK);
  }
  platform_fd_set readable;
  platform_fd_set writable;
  // Exactly 1, since a fresh connection can be written to but the peer has sent nothing to read.
  EXPECT_EQ(wait_ready(socket, &readable, &writable), 1);
  EXPECT_EQ(platform___WSAFDIsSet(socket, &writable), 1);
  EXPECT_EQ(platform___WSAFDIsSet(socket, &readable), 0);
  // Writable alone does not prove success, as a refused connect turns writable too; the pending
  // error tells them apart.
  EXPECT_EQ(pending_error(socket), 0);
  // Back to blocking mode for the connected socket.
  uint32_t off = 0;
  EXPECT_EQ(platform_ioctlsocket(socket, platform_FIONBIO, &off), 0);
  const int accepted = listener.accept_one();
  EXPECT_EQ(platform_send(socket, "ping", 4, 0), 4);
  // Zeroed and longer than the message, so the 4 bytes received are followed by a terminator for
  // the string comparison.
  char received[8] = {};
  EXPECT_EQ(read(accepted, received, sizeof(received)), 4);
  EXPECT_STREQ(received, "ping");
  close(accepted);
  EXPECT_EQ(platform_closesocket(socket), 0);
}

TEST_F(PlatformSockets, ClosedPortIsRefused) {
  const uint16_t port = closed_port();
  const platform_SOCKET socket = non_blocking_socket();
  // The last error is read directly after the connect, before another call on this thread can
  // replace it.
  if (start_connect(socket, port) != 0 &&
      platform_WSAGetLastError() == platform_WSAEWOULDBLOCK) {
    // The refusal arrives later: the socket turns ready with the error pending.
    platform_fd_set readable;
    platform_fd_set writable;
    // At least 1 and not exactly 1, because a refused socket may show up in both sets and is then
    // counted twice.
    EXPECT_GE(wait_ready(socket, &readable, &writable), 1);
    EXPECT_EQ(platform___WSAFDIsSet(socket, &writable), 1);
    EXPECT_EQ(pending_error(socket), platform_WSAECONNREFUSED);
  } else {
    // Also reached if the connect returned 0; the check then fails, since no refusal was recorded.
    EXPECT_EQ(platform_WSAGetLastError(), platform_WSAECONNREFUSED);
  }
  EXPECT_EQ(platform_closesocket(socket), 0);

  // A blocking connect reports the refusal at once.
  const platform_SOCKET blocking =
      platform_socket(platform_AF_INET, platform_SOCK_STREAM, platform_IPPROTO_TCP);
  EXPECT_EQ(start_connect(blocking, port), platform_SOCKET_ERROR);
  EXPECT_EQ(platform_WSAGetLastError(), platform_WSAECONNREFUSED);
  EXPECT_EQ(platform_closesocket(blocking), 0);
}

TEST_F(PlatformSockets, PeerCloseIsSeenAndSendingAfterItFailsWithoutSignal) {
  Listener listener;
  int accepted = -1;
  const platform_SOCKET socket = connected_socket(listener, &accepted);
  // Nothing was sent before, so no unread data is lost and the close ends the connection in the
  // orderly way instead of resetting it.
  close(accepted);

  // The orderly close makes the socket readable, and a peek reads 0 bytes.
  platform_fd_set readable;
  platform_FD_ZERO(&readable);
  platform_FD_SET(socket, &readable);
  const platform_timeval two_seconds{2, 0};
  EXPECT_EQ(platform_select(0, &readable, nullptr, nullptr, &two_seconds), 1);
  char byte = 0;
  // A read of 0 bytes means that the peer has finished. Peeking takes nothing out of the queue, so
  // the state is the same for later calls.
  EXPECT_EQ(platform_recv(socket, &byte, 1, platform_MSG_PEEK), 0);

  // The first send may still be taken; the peer's reset makes a later one fail. The default action
  // of SIGPIPE would end this test program.
  int32_t result = 0;
  // Up to 100 tries, 5 ms apart, give the reset half a second to arrive; the loop ends at the
  // first failure.
  for (int attempt = 0; attempt < 100 && result != platform_SOCKET_ERROR; ++attempt) {
    result = platform_send(socket, "data", 4, 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  EXPECT_EQ(result, platform_SOCKET_ERROR);
  // The system may report ECONNRESET or EPIPE here, depending on timing; the translation turns
  // both into 10054.
  EXPECT_EQ(platform_WSAGetLastError(), platform_WSAECONNRESET);
  EXPECT_EQ(platform_closesocket(socket), 0);
}

TEST_F(PlatformSockets, DescriptorsAbove1024Work) {
  rlimit limit{};
  ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &limit), 0);
  // Above the 1024 descriptors that the system's own fd_set can hold.
  constexpr int high = 1500;
  // The limit is one more than the highest descriptor allowed, so descriptor 1500 needs a limit of
  // at least 1501.
  if (limit.rlim_cur <= high) {
    // An ordinary process cannot raise its hard limit, so the test is skipped when even that is
    // too low.
    if (limit.rlim_max <= high) GTEST_SKIP() << "descriptor limit " << limit.rlim_max;
    limit.rlim_cur = high + 1;
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &limit), 0);
  }
  Listener listener;
  int accepted = -1;
  const platform_SOCKET low = connected_socket(listener, &accepted);
  // dup2 makes descriptor 1500 a second name for the same connection, so closing the low one
  // afterwards does not end it.
  ASSERT_EQ(dup2(low, high), high);
  ASSERT_EQ(platform_closesocket(low), 0);

  platform_fd_set writable;
  platform_FD_ZERO(&writable);
  platform_FD_SET(high, &writable);
  const platform_timeval one_second{1, 0};
  EXPECT_EQ(platform_select(0, nullptr, &writable, nullptr, &one_second), 1);
  EXPECT_EQ(platform___WSAFDIsSet(high, &writable), 1);
  // The plain descriptor number is passed as the socket, which works because the platform layer
  // uses descriptors as socket values.
  EXPECT_EQ(platform_send(high, "hello", 5, 0), 5);
  // Sent before the wait for reading below, which would otherwise run out after a second.
  EXPECT_EQ(write(accepted, "back", 4), 4);

  platform_fd_set readable;
  platform_FD_ZERO(&readable);
  platform_FD_SET(high, &readable);
  EXPECT_EQ(platform_select(0, &readable, nullptr, nullptr, &one_second), 1);
  char received[8] = {};
  EXPECT_EQ(platform_recv(high, received, sizeof(received), 0), 4);
  EXPECT_STREQ(received, "back");
  close(accepted);
  EXPECT_EQ(platform_closesocket(high), 0);
}

TEST_F(PlatformSockets, SelectReducesTheSetsAndRefusesBadArguments) {
  Listener listener;
  int accepted = -1;
  const platform_SOCKET socket = connected_socket(listener, &accepted);

  // Nothing to read: the read set empties and the wait runs out.
  platform_fd_set readable;
  platform_FD_ZERO(&readable);
  platform_FD_SET(socket, &readable);
  platform_FD_SET(socket, &readable);  // added once only
  EXPECT_EQ(readable.fd_count, 1u);
  // A zero time-out only looks at the present state and returns at once.
  const platform_timeval no_wait{0, 0};
  EXPECT_EQ(platform_select(0, &readable, nullptr, nullptr, &no_wait), 0);
  // The set now holds no socket, so it has to be added again before the next wait.
  EXPECT_EQ(readable.fd_count, 0u);

  // One socket in two sets counts twice.
  platform_fd_set writable;
  platform_FD_ZERO(&writable);
  platform_FD_SET(socket, &readable);
  platform_FD_SET(socket, &writable);
  // With one byte waiting and room to send, the socket is ready in both sets, which gives the
  // expected 2.
  EXPECT_EQ(write(accepted, "x", 1), 1);
  const platform_timeval one_second{1, 0};
  EXPECT_EQ(platform_select(0, &readable, &writable, nullptr, &one_second), 2);

  platform_fd_set empty;
  platform_FD_ZERO(&empty);
  // With no socket in any set the call fails at once instead of serving as a plain sleep.
  EXPECT_EQ(platform_select(0, &empty, nullptr, nullptr, &no_wait), platform_SOCKET_ERROR);
  EXPECT_EQ(platform_WSAGetLastError(), platform_WSAEINVAL);
  // The set is filled first, so the negative time-out is the only thing wrong with the next call.
  platform_FD_SET(socket, &empty);
  const platform_timeval negative{-1, 0};
  EXPECT_EQ(platform_select(0, &empty, nullptr, nullptr, &negative), platform_SOCKET_ERROR);
  EXPECT_EQ(platform_WSAGetLastError(), platform_WSAEINVAL);

  close(accepted);
  EXPECT_EQ(platform_closesocket(socket), 0);
  platform_FD_ZERO(&readable);
  platform_FD_SET(socket, &readable);
  // The set still holds the number of a socket that was just closed, so the wait reports it as no
  // socket instead of running out.
  EXPECT_EQ(platform_select(0, &readable, nullptr, nullptr, &no_wait), platform_SOCKET_ERROR);
  EXPECT_EQ(platform_WSAGetLastError(), platform_WSAENOTSOCK);
}

TEST_F(PlatformSockets, CallsWithBadArgumentsSetTheLastError) {
  const platform_SOCKET socket =
      platform_socket(platform_AF_INET, platform_SOCK_STREAM, platform_IPPROTO_TCP);
  uint32_t on = 1;
  // A command the call does not accept is refused before it can reach the system with an argument
  // of unknown meaning.
  EXPECT_EQ(platform_ioctlsocket(socket, 0x541B, &on), platform_SOCKET_ERROR);
  EXPECT_EQ(platform_WSAGetLastError(), platform_WSAEINVAL);
  // Two bytes cannot hold the 4-byte error value, so the call fails rather than storing part of
  // it.
  int16_t too_small = 0;
  int32_t length = sizeof(too_small);
  EXPECT_EQ(platform_getsockopt(socket, platform_SOL_SOCKET, platform_SO_ERROR,
                                reinterpret_cast<char*>(&too_small), &length),
            platform_SOCKET_ERROR);
  EXPECT_EQ(platform_WSAGetLastError(), platform_WSAEFAULT);
  char byte = 0;
  // The socket was created but never connected, so even a blocking read returns at once with an
  // error.
  EXPECT_EQ(platform_recv(socket, &byte, 1, 0), platform_SOCKET_ERROR);
  EXPECT_EQ(platform_WSAGetLastError(), platform_WSAENOTCONN);
  // The socket is still not connected, yet the error names the flag: flags are checked first.
  EXPECT_EQ(platform_send(socket, "x", 1, 0x8000), platform_SOCKET_ERROR);
  EXPECT_EQ(platform_WSAGetLastError(), platform_WSAEOPNOTSUPP);
  EXPECT_EQ(platform_closesocket(socket), 0);
  EXPECT_EQ(platform_socket(12345, platform_SOCK_STREAM, 0), platform_INVALID_SOCKET);
  EXPECT_EQ(platform_WSAGetLastError(), platform_WSAEAFNOSUPPORT);

  // The last error belongs to the thread that caused it.
  int32_t other_thread_error = -1;
  // A new thread starts with 0 and does not see this thread's error, which is still in place after
  // the join.
  std::thread other([&] { other_thread_error = platform_WSAGetLastError(); });
  other.join();
  EXPECT_EQ(other_thread_error, 0);
  EXPECT_EQ(platform_WSAGetLastError(), platform_WSAEAFNOSUPPORT);
}

TEST(PlatformSocketErrors, SystemNumbersTranslate) {
  // Several system numbers share one result: ENOTSOCK and EBADF both give 10038, ECONNRESET and
  // EPIPE both give 10054.
  const struct {
    int system;
    int32_t expected;
  } errno_cases[] = {
      {0, 0},
      {EWOULDBLOCK, platform_WSAEWOULDBLOCK},
      {EAGAIN, 10035},
      {EINPROGRESS, 10036},
      {EALREADY, 10037},
      {ENOTSOCK, 10038},
      {EBADF, 10038},
      {EAFNOSUPPORT, 10047},
      {EADDRINUSE, 10048},
      {ENETUNREACH, 10051},
      {ECONNABORTED, 10053},
      {ECONNRESET, 10054},
      {EPIPE, 10054},
      {ENOBUFS, 10055},
      {EISCONN, 10056},
      {ENOTCONN, 10057},
      {ETIMEDOUT, 10060},
      {ECONNREFUSED, 10061},
      {EHOSTUNREACH, 10065},
      {EINTR, 10004},
      {EINVAL, 10022},
      {EMFILE, 10024},
      {EIO, platform_WSASYSCALLFAILURE},
  };
  // The system number is printed on failure, as the check is the same for each row.
  for (const auto& pair : errno_cases) {
    EXPECT_EQ(platform_socket_error_from_errno(pair.system), pair.expected) << pair.system;
  }
  // Resolver results are a number range of their own, apart from errno, so they have a separate
  // translation. The made-up -12345 shows that an unknown code ends as 11003, like EAI_FAIL.
  const struct {
    int system;
    int32_t expected;
  } eai_cases[] = {
      {0, 0},
      {EAI_NONAME, 11001},
      {EAI_AGAIN, 11002},
      {EAI_FAIL, 11003},
      {EAI_NODATA, 11004},
      {EAI_ADDRFAMILY, 11004},
      {EAI_FAMILY, 10047},
      {EAI_SOCKTYPE, 10044},
      {EAI_SERVICE, 10109},
      {EAI_BADFLAGS, 10022},
      {EAI_MEMORY, 8},
      {-12345, 11003},
  };
  for (const auto& pair : eai_cases) {
    EXPECT_EQ(platform_socket_error_from_eai(pair.system), pair.expected) << pair.system;
  }
  // The older lookup's numbers lead to the same four results as the EAI codes above, so callers
  // see one set of errors for both kinds of lookup.
  EXPECT_EQ(platform_socket_error_from_h_errno(HOST_NOT_FOUND), 11001);
  EXPECT_EQ(platform_socket_error_from_h_errno(TRY_AGAIN), 11002);
  EXPECT_EQ(platform_socket_error_from_h_errno(NO_RECOVERY), 11003);
  EXPECT_EQ(platform_socket_error_from_h_errno(NO_DATA), 11004);
}

// Looks at IPv4 entries only and stops at the first match. An empty list gives false.
bool holds_loopback(const platform_addrinfo* list) {
  for (const platform_addrinfo* entry = list; entry != nullptr; entry = entry->ai_next) {
    if (entry->ai_family != platform_AF_INET) continue;
    EXPECT_EQ(entry->ai_addrlen, sizeof(platform_sockaddr_in));
    // The cast is valid only after the family check above; an entry of another family has a
    // different address layout.
    const auto* address = reinterpret_cast<const platform_sockaddr_in*>(entry->ai_addr);
    // Both sides are in network byte order, so they compare without conversion.
    if (address->sin_addr.s_addr == htonl(INADDR_LOOPBACK)) return true;
  }
  return false;
}

TEST(PlatformNames, LoopbackNamesResolve) {
  EXPECT_EQ(platform_getaddrinfo_is_available(), 1);
  platform_addrinfo hints{};
  hints.ai_family = platform_AF_UNSPEC;
  hints.ai_socktype = platform_SOCK_STREAM;
  for (const char* name : {"127.0.0.1", "localhost"}) {
    SCOPED_TRACE(name);
    platform_addrinfo* list = nullptr;
    // The name may also stand for the IPv6 loopback address, which holds_loopback does not look
    // for, so the lookup is limited to IPv4.
    if (std::strcmp(name, "localhost") == 0) hints.ai_family = platform_AF_INET;
    ASSERT_EQ(platform_getaddrinfo(name, nullptr, &hints, &list), 0);
    EXPECT_TRUE(holds_loopback(list));
    // Each successful lookup hands its list to the caller, who frees it once; the call after the
    // loop shows that null is accepted.
    platform_freeaddrinfo(list);
  }
  platform_freeaddrinfo(nullptr);

  platform_hostent* host = platform_gethostbyname("127.0.0.1");
  ASSERT_NE(host, nullptr);
  EXPECT_EQ(host->h_addrtype, platform_AF_INET);
  // An ASSERT, because the comparison below reads 4 bytes from the first address.
  ASSERT_EQ(host->h_length, 4);
  ASSERT_NE(host->h_addr_list[0], nullptr);
  // The address is in network order, so 127 is the first byte.
  EXPECT_EQ(std::memcmp(host->h_addr_list[0], "\x7f\x00\x00\x01", 4), 0);
}

TEST(PlatformNames, LookupFailuresGiveTheSocketLayerNumbers) {
  platform_addrinfo hints{};
  hints.ai_flags = platform_AI_NUMERICHOST;  // no resolver is asked
  hints.ai_socktype = platform_SOCK_STREAM;
  // Only a non-null start value, never read through: it shows that a failed lookup sets the list
  // to null.
  platform_addrinfo* list = reinterpret_cast<platform_addrinfo*>(&hints);
  EXPECT_EQ(platform_getaddrinfo("not-a-number", nullptr, &hints, &list), 11001);
  EXPECT_EQ(list, nullptr);
  // The same number is returned and kept as the thread's last error.
  EXPECT_EQ(platform_WSAGetLastError(), 11001);
  // The address is valid here, so the unknown service name is what fails.
  EXPECT_EQ(platform_getaddrinfo("127.0.0.1", "kprt-no-such-service", &hints, &list), 10109);
  hints.ai_family = 99;
  EXPECT_EQ(platform_getaddrinfo("127.0.0.1", nullptr, &hints, &list), 10047);
  // The family is made valid again before the socket type is spoiled, so each call has a single
  // fault to report.
  hints.ai_family = platform_AF_INET;
  hints.ai_socktype = 99;
  EXPECT_EQ(platform_getaddrinfo("127.0.0.1", nullptr, &hints, &list), 10044);
  EXPECT_EQ(platform_getaddrinfo("127.0.0.1", nullptr, &hints, nullptr), platform_WSAEFAULT);
  EXPECT_EQ(platform_gethostbyname(nullptr), nullptr);
}

// Callers ask twice: the first call fails but stores the size needed, the second fills a buffer of
// that size.
TEST(PlatformAdapters, SmallBufferLearnsTheSizeThenTheListHoldsLoopback) {
  EXPECT_EQ(platform_GetAdaptersAddresses_is_available(), 1);
  uint32_t size = 0;
  ASSERT_EQ(platform_GetAdaptersAddresses(platform_AF_UNSPEC, 0, nullptr, nullptr, &size),
            platform_ERROR_BUFFER_OVERFLOW);
  ASSERT_GT(size, sizeof(platform_adapter_addresses));
  // 64-bit elements give the buffer the alignment the records need, and the extra element makes up
  // for the rounded division: a size of 100 gives 13 elements, 104 bytes. They start as zero,
  // which the check for an untouched buffer uses.
  std::vector<uint64_t> storage(size / 8 + 1);
  auto* adapters = reinterpret_cast<platform_adapter_addresses*>(storage.data());
  // The size goes in as the room given and comes back as the room needed, so 16 is replaced by the
  // full size.
  uint32_t small = 16;
  EXPECT_EQ(platform_GetAdaptersAddresses(platform_AF_UNSPEC, 0, nullptr, adapters, &small),
            platform_ERROR_BUFFER_OVERFLOW);
  EXPECT_EQ(small, size);
  EXPECT_EQ(storage[0], 0u);  // nothing written into a short buffer

  uint32_t given = size;
  ASSERT_EQ(platform_GetAdaptersAddresses(platform_AF_UNSPEC, 0, nullptr, adapters, &given),
            platform_ERROR_SUCCESS);
  bool loopback_found = false;
  // The records are linked inside the one buffer, so nothing is freed one by one and the pointers
  // are good only while storage lives.
  for (const platform_adapter_addresses* adapter = adapters; adapter != nullptr;
       adapter = adapter->next) {
    ASSERT_NE(adapter->adapter_name, nullptr);
    EXPECT_GT(std::strlen(adapter->adapter_name), 0u);
    // Every adapter in the list is expected to have at least one address.
    ASSERT_NE(adapter->first_unicast_address, nullptr);
    for (const platform_unicast_address* unicast = adapter->first_unicast_address;
         unicast != nullptr; unicast = unicast->next) {
      const platform_sockaddr* address = unicast->address.sockaddr_pointer;
      if (address->sa_family == platform_AF_INET) {
        EXPECT_EQ(unicast->address.sockaddr_length, int32_t{sizeof(platform_sockaddr_in)});
        const auto* ipv4 = reinterpret_cast<const platform_sockaddr_in*>(address);
        if (ipv4->sin_addr.s_addr == htonl(INADDR_LOOPBACK)) loopback_found = true;
      } else {
        // With no family filter only IPv4 and IPv6 addresses may appear, each with the length of
        // its own structure.
        EXPECT_EQ(address->sa_family, platform_AF_INET6);
        EXPECT_EQ(unicast->address.sockaddr_length, int32_t{sizeof(platform_sockaddr_in6)});
      }
    }
  }
  EXPECT_TRUE(loopback_found);
}

TEST(PlatformAdapters, FamilyFilterAndBadArguments) {
  for (uint32_t family : {uint32_t{platform_AF_INET}, uint32_t{platform_AF_INET6}}) {
    SCOPED_TRACE(family);
    uint32_t size = 0;
    const uint32_t first = platform_GetAdaptersAddresses(family, 0, nullptr, nullptr, &size);
    // Having no address of a family is a normal answer and not an error, so the loop moves on to
    // the next family.
    if (first == platform_ERROR_NO_DATA) continue;  // a machine without IPv6
    ASSERT_EQ(first, platform_ERROR_BUFFER_OVERFLOW);
    std::vector<uint64_t> storage(size / 8 + 1);
    auto* adapters = reinterpret_cast<platform_adapter_addresses*>(storage.data());
    ASSERT_EQ(platform_GetAdaptersAddresses(family, 0, nullptr, adapters, &size),
              platform_ERROR_SUCCESS);
    for (const platform_adapter_addresses* adapter = adapters; adapter != nullptr;
         adapter = adapter->next) {
      for (const platform_unicast_address* unicast = adapter->first_unicast_address;
           unicast != nullptr; unicast = unicast->next) {
        // The filter applies to the single addresses as well: an adapter that has both families
        // shows only the one asked for.
        EXPECT_EQ(unicast->address.sockaddr_pointer->sa_family, family);
      }
    }
  }
  uint32_t size = 0;
  int reserved = 0;
  EXPECT_EQ(platform_GetAdaptersAddresses(5, 0, nullptr, nullptr, &size),
            platform_ERROR_INVALID_PARAMETER);
  // The reserved argument has to be null; a pointer to anything is refused.
  EXPECT_EQ(platform_GetAdaptersAddresses(platform_AF_INET, 0, &reserved, nullptr, &size),
            platform_ERROR_INVALID_PARAMETER);
  // Without the size argument the call could not report the room needed, so null is an error and
  // not a question for the size.
  EXPECT_EQ(platform_GetAdaptersAddresses(platform_AF_INET, 0, nullptr, nullptr, nullptr),
            platform_ERROR_INVALID_PARAMETER);
  // Records start at the buffer itself, so it must be aligned for them.
  ASSERT_EQ(platform_GetAdaptersAddresses(platform_AF_INET, 0, nullptr, nullptr, &size),
            platform_ERROR_BUFFER_OVERFLOW);
  // One element more than elsewhere, so the buffer still has enough room after the shift by one
  // byte: a size of 100 gives 112 bytes, of which 111 remain. Only the alignment is wrong then.
  std::vector<uint64_t> storage(size / 8 + 2);
  auto* misaligned = reinterpret_cast<platform_adapter_addresses*>(
      reinterpret_cast<char*>(storage.data()) + 1);
  EXPECT_EQ(platform_GetAdaptersAddresses(platform_AF_INET, 0, nullptr, misaligned, &size),
            platform_ERROR_INVALID_PARAMETER);
}

TEST(PlatformAdapters, AdapterInfoListsIpv4WithoutLoopback) {
  uint32_t size = 0;
  const uint32_t first = platform_GetAdaptersInfo(nullptr, &size);
  // A missing size argument is refused here too, whether or not the machine has adapters to list.
  EXPECT_EQ(platform_GetAdaptersInfo(nullptr, nullptr), platform_ERROR_INVALID_PARAMETER);
  if (first == platform_ERROR_NO_DATA) return;  // loopback is the only IPv4 interface
  ASSERT_EQ(first, platform_ERROR_BUFFER_OVERFLOW);
  std::vector<uint64_t> storage(size / 8 + 1);
  auto* adapters = reinterpret_cast<platform_ip_adapter_info*>(storage.data());
  ASSERT_EQ(platform_GetAdaptersInfo(adapters, &size), platform_ERROR_SUCCESS);
  for (const platform_ip_adapter_info* adapter = adapters; adapter != nullptr;
       adapter = adapter->next) {
    EXPECT_GT(std::strlen(adapter->adapter_name), 0u);
    // The current address points into the record itself, at the first list entry, so copying a
    // record elsewhere would leave it pointing at the old one.
    EXPECT_EQ(adapter->current_ip_address, &adapter->ip_address_list);
    // The first address is part of the record and further ones are linked behind it, so the walk
    // starts at a member and not at a pointer.
    for (const platform_ip_addr_string* address = &adapter->ip_address_list; address != nullptr;
         address = address->next) {
      // Only receives the result; what counts is that inet_pton accepts the text as a complete
      // dotted IPv4 address.
      in_addr parsed{};
      EXPECT_EQ(inet_pton(AF_INET, address->ip_address, &parsed), 1) << address->ip_address;
      // Compares the text "127." with its dot, so the whole loopback range is ruled out and not
      // just 127.0.0.1.
      EXPECT_NE(std::strncmp(address->ip_address, "127.", 4), 0);
      EXPECT_EQ(inet_pton(AF_INET, address->ip_mask, &parsed), 1) << address->ip_mask;
    }
  }
}

}  // namespace
