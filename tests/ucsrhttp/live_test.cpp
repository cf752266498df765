// Requests through real TCP connections to peers on loopback: nginx and the fixture that answers with
// the exact bytes of a named case. Every exchange ends with a code within its time budget.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "callnet/callnet.h"
#include "support/peers.h"
#include "support/temporary_folder.h"
#include "ucsrhttp/http_fixture.h"

namespace {

struct Outcome {
  uint32_t code = 0;
  std::string content;
  uint32_t failure_class = 0;
  uint32_t issue = 0;
  uint32_t connection = 0;
  int32_t content_length = -1;
};

class Live : public HttpTest {
 protected:
  void SetUp() override {
    HttpTest::SetUp();
    conn_ = callnet_tcp_create();
    ASSERT_NE(conn_, nullptr);
    response_ = mstream_object_create();
  }
  void TearDown() override {
    callnet_tcp_destroy(conn_);
    mstream_object_destroy(response_);
    peer_.stop();
    HttpTest::TearDown();
  }

  void start_peer(const peers::PeerSetup& setup) {
    std::string error;
    ASSERT_TRUE(peer_.start(setup, &error)) << error;
  }

  // The component set for the peer, with the HTTP version of the path.
  void open_path(const std::string& version) {
    ASSERT_EQ(ucsrhttp_init(http_, 1), 1);
    prepare("/", "127.0.0.1", peer_.port(), "/x", 201, 421, version);
    ASSERT_EQ(ucsrhttp_response_set_maximal_size(http_, 262144), 1);
  }

  // One GET of the target over the connection (opened when needed), until the parse stops asking for
  // bytes or the budget runs out (then code 35).
  Outcome fetch(const std::string& target, int budget_ms = 5000) {
    Outcome out;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(budget_ms);
    uint32_t code = 0;
    if (callnet_tcp_is_open(conn_) != 1) {
      callnet_address a{};
      a.family = callnet_family_ipv4;
      a.bytes[0] = 127;
      a.bytes[3] = 1;
      do {
        callnet_tcp_open(conn_, &a, peer_.port(), 5000, &code);
      } while (code == 303);
      EXPECT_EQ(code, 0u) << "connect";
    }
    EXPECT_EQ(ucsrhttp_request_set_target_infos(http_, make(target), 201), 1);
    EXPECT_EQ(ucsrhttp_request_set_proxy_infos(http_, 421), 1);
    const std::string request = build();
    uint32_t sent = 0;
    EXPECT_EQ(callnet_tcp_send(conn_, static_cast<uint32_t>(request.size()),
                               reinterpret_cast<const uint8_t*>(request.data()), 2000, &sent, &code),
              1)
        << code;
    EXPECT_EQ(mstream_clear(response_), 1);
    static uint8_t piece[15360];
    bool open = true;
    for (;;) {
      uint32_t received = 0;
      int32_t closed = 0;
      if (open) {
        const int32_t ok =
            callnet_tcp_receive(conn_, sizeof(piece), piece, 0, sizeof(piece), 100, &received, &closed, &code);
        if (ok != 1 && code != 704) open = false;
        if (closed != 0) open = false;
        if (received > 0) {
          const buffer_record b{received, piece};
          EXPECT_EQ(mstream_write_from_buffer(response_, &b), 1);
        }
      }
      ucsrhttp_response_parse(http_, response_, open ? 1 : 0, &out.code);
      if (out.code != 35 || std::chrono::steady_clock::now() >= deadline) break;
    }
    ucsr_fetch_error error{};
    uint32_t error_code = 0;
    ucsrhttp_get_error(http_, &out.failure_class, &error, &error_code);
    out.issue = error.component_issue;
    ucsrhttp_response_get_connection_field(http_, &out.connection);
    out.content_length = ucsrhttp_response_get_content_length(http_);
    if (out.code == 0) out.content = content();
    return out;
  }

  callnet_tcp* conn_ = nullptr;
  mstream_handle response_ = 0;
  peers::Peer peer_;
};

std::string pattern(size_t size) {
  std::string out(size, '\0');
  for (size_t i = 0; i < size; ++i) out[i] = static_cast<char>('a' + (i * 7 + i / 251) % 26);
  return out;
}

TEST(PeerHarness, MissingProgramFails) {
  peers::Peer peer;
  peers::PeerSetup setup;
  setup.program = "/usr/sbin/no-such-peer";
  std::string error;
  EXPECT_FALSE(peer.start(setup, &error));
  EXPECT_NE(error.find("missing"), std::string::npos) << error;
}

// A fresh folder of the test's own, removed afterwards.
struct TempFolder {
  temporary_folder folder{"kprt-harness"};
  const std::string path = folder.path().string();
};

// A port that the pool offers and that nothing holds: reserved, then given up.
uint16_t a_pool_port(const std::string& lock_folder) {
  peers::PortReservation reservation(lock_folder);
  std::string error;
  EXPECT_TRUE(reservation.reserve(&error)) << error;
  return reservation.port();
}

// A port outside the ephemeral range is never given to a socket bound to port 0 nor to an outgoing
// connection, so no other process takes it between the reservation and the program's bind.
TEST(PeerHarness, ThePeersPortLiesOutsideTheEphemeralRange) {
  std::ifstream range("/proc/sys/net/ipv4/ip_local_port_range");
  unsigned low = 0, high = 0;
  ASSERT_TRUE(range >> low >> high);
  peers::Peer peer;
  std::string error;
  ASSERT_TRUE(peer.start(peers::rawhttp_setup(), &error)) << error;
  EXPECT_TRUE(peer.port() < low || peer.port() > high) << peer.port();
  EXPECT_GE(peer.port(), 1024u);
}

// A program that fails on its own (here a bad configuration) fails on any port: it is started once
// and its logs, its output and the log files of its folder, are the report.
TEST(PeerHarness, AProgramThatEndsAtOnceIsReportedWithItsLogAndNotRetried) {
  TempFolder starts;
  ASSERT_FALSE(starts.path.empty());
  peers::Peer peer;
  peers::PeerSetup setup;
  setup.program = "/bin/sh";
  setup.arguments = {"-c", "echo start >> " + starts.path +
                               "/starts; echo 'line 3: unknown keyword' >&2; "
                               "echo 'no right to switch users' > {dir}/own.log; exit 2"};
  std::string error;
  EXPECT_FALSE(peer.start(setup, &error));
  EXPECT_NE(error.find("line 3: unknown keyword"), std::string::npos) << error;
  EXPECT_NE(error.find("no right to switch users"), std::string::npos) << error;
  EXPECT_EQ(error.find("different ports"), std::string::npos) << error;
  EXPECT_EQ(peer.port(), 0u);
  std::ifstream in(starts.path + "/starts");
  std::string line;
  int count = 0;
  while (std::getline(in, line)) ++count;
  EXPECT_EQ(count, 1);
}

TEST(PeerHarness, ALockedPortIsNotReservedAgainUntilItsRelease) {
  TempFolder locks;
  ASSERT_FALSE(locks.path.empty());
  peers::PortReservation first(locks.path);
  peers::PortReservation second(locks.path);
  std::string error;
  ASSERT_TRUE(first.reserve(&error)) << error;
  const uint16_t port = first.port();
  EXPECT_FALSE(second.reserve_port(port));
  EXPECT_EQ(second.port(), 0u);
  first.release();
  EXPECT_TRUE(second.reserve_port(port));
  EXPECT_EQ(second.port(), port);
}

// Whatever keeps the harness from locking a port, or a socket of another process on it, makes the
// port taken.
TEST(PeerHarness, APortThatCannotBeLockedOrBoundIsTaken) {
  TempFolder locks;
  ASSERT_FALSE(locks.path.empty());
  const uint16_t port = a_pool_port(locks.path);
  ASSERT_NE(port, 0u);
  peers::PortReservation reservation(locks.path);
  {
    SCOPED_TRACE("a lock file that cannot be opened");
    const std::string lock = locks.path + "/" + std::to_string(port) + ".lock";
    ASSERT_EQ(::mkdir(lock.c_str(), 0700), 0);
    EXPECT_FALSE(reservation.reserve_port(port));
    ASSERT_EQ(::rmdir(lock.c_str()), 0);
    EXPECT_TRUE(reservation.reserve_port(port));
    reservation.release();
  }
  for (const bool listening : {false, true}) {
    SCOPED_TRACE(listening ? "a listening socket" : "a bound socket");
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    const int on = 1;
    ASSERT_EQ(::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof(on)), 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(port);
    ASSERT_EQ(::bind(fd, reinterpret_cast<const sockaddr*>(&a), sizeof(a)), 0);
    if (listening) {
      ASSERT_EQ(::listen(fd, 1), 0);
    }
    EXPECT_FALSE(reservation.reserve_port(port));
    ::close(fd);
  }
}

// Another user could lock or replace the files of a folder it can write.
TEST(PeerHarness, ALockFolderOpenToOthersIsRefused) {
  TempFolder locks;
  ASSERT_FALSE(locks.path.empty());
  ASSERT_EQ(::chmod(locks.path.c_str(), 0777), 0);
  peers::PortReservation reservation(locks.path);
  std::string error;
  EXPECT_FALSE(reservation.reserve(&error));
  EXPECT_NE(error.find("not the user's own"), std::string::npos) << error;
}

// The folder that every run of the user shares may have been made by another user first, or be
// open to others: the runs then lock in a folder of their own instead of failing.
TEST(PeerHarness, ASharedLockFolderThatIsNotTheUsersAloneGivesWayToTheProgramsOwn) {
  TempFolder root;
  const std::string shared = root.path + "/shared";
  const std::string own = root.path + "/own";
  struct Case {
    const char* name;
    void (*make)(const std::string& shared);
    bool shared_kept;
  };
  const Case cases[] = {
      {"missing", [](const std::string&) {}, true},
      {"the user's alone", [](const std::string& at) { ::mkdir(at.c_str(), 0700); }, true},
      {"open to others",
       [](const std::string& at) {
         ::mkdir(at.c_str(), 0700);
         ::chmod(at.c_str(), 0777);
       },
       false},
      {"a file", [](const std::string& at) { std::ofstream(at) << "x"; }, false},
      {"a link to a folder of the user's",
       [](const std::string& at) { ::symlink(".", at.c_str()); }, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::error_code ignored;
    std::filesystem::remove_all(shared, ignored);
    c.make(shared);
    EXPECT_EQ(peers::PortReservation::lock_folder_of(shared, own), c.shared_kept ? shared : own);
  }
  const std::string chosen = peers::PortReservation::default_lock_folder();
  EXPECT_TRUE(chosen.rfind("/tmp/kprt-ports-", 0) == 0 || chosen.ends_with("/port-locks")) << chosen;
}

TEST(PeerHarness, ARefusingPortRefusesConnectionsAndCannotBeBound) {
  const peers::RefusingPort refusing;
  ASSERT_NE(refusing.port(), 0u);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(refusing.port());
  const int client = ::socket(AF_INET, SOCK_STREAM, 0);
  EXPECT_NE(::connect(client, reinterpret_cast<const sockaddr*>(&a), sizeof(a)), 0);
  EXPECT_EQ(errno, ECONNREFUSED);
  ::close(client);
  const int other = ::socket(AF_INET, SOCK_STREAM, 0);
  const int on = 1;
  ASSERT_EQ(::setsockopt(other, SOL_SOCKET, SO_REUSEADDR, &on, sizeof(on)), 0);
  EXPECT_NE(::bind(other, reinterpret_cast<const sockaddr*>(&a), sizeof(a)), 0);
  ::close(other);
}

TEST_F(Live, Nginx) {
  const std::string small = pattern(5000);
  const std::string big = pattern(100000);
  start_peer(peers::nginx_setup({{"site/length.ksdl", small}, {"chunked/big.bin", big}}));
  open_path("1.1");

  Outcome o = fetch("/site/length.ksdl");
  ASSERT_EQ(o.code, 0u);
  EXPECT_EQ(o.content, small);
  EXPECT_EQ(o.content_length, 5000);
  EXPECT_EQ(o.connection, 441u);
  o = fetch("/site/length.ksdl");
  ASSERT_EQ(o.code, 0u) << "the same connection again";
  o = fetch("/chunked/big.bin");
  ASSERT_EQ(o.code, 0u);
  EXPECT_EQ(o.content_length, -1) << "chunked";
  EXPECT_EQ(o.content, big);
  o = fetch("/missing.ksdl");
  EXPECT_EQ(o.code, 51u);
  EXPECT_EQ(o.failure_class, 4u);
  EXPECT_EQ(o.issue, 5u);

  // One connection served all four requests; the chunked body ended exactly where the next response
  // began.
  // nginx writes the line after it has sent the response: wait for it.
  const std::string wanted = " 4 \"GET /missing.ksdl HTTP/1.1\" 404";
  std::string log;
  for (int i = 0; i < 200 && log.find(wanted) == std::string::npos; ++i) {
    if (i > 0) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    log = peer_.read_file("access.log");
  }
  EXPECT_NE(log.find(wanted), std::string::npos) << log;

  callnet_tcp_close(conn_, nullptr);
  open_path("1.0");
  o = fetch("/chunked/big.bin");
  ASSERT_EQ(o.code, 0u);
  EXPECT_EQ(o.content_length, -1);
  EXPECT_EQ(o.content, big) << "read to the close";
  EXPECT_EQ(callnet_tcp_is_open(conn_), 0);
}

TEST_F(Live, RawCases) {
  struct Case {
    const char* name;
    uint32_t code;
    std::string content;
    uint32_t failure_class;
    uint32_t issue;
    int budget_ms;
  };
  const Case cases[] = {
      {"close-without-a-byte", 52, "", 6, 7, 5000},
      {"truncated-head", 52, "", 6, 7, 5000},
      {"garbage", 37, "", 6, 7, 5000},
      {"head-10241", 33, "", 6, 7, 5000},
      {"absurd-length", 40, "", 5, 6, 5000},
      {"malformed-length", 39, "", 6, 7, 5000},
      {"short-body", 52, "", 6, 7, 5000},
      {"bad-chunk-size", 53, "", 6, 7, 5000},
      {"huge-chunk-size", 55, "", 5, 6, 5000},
      {"late-final-crlf", 0, "a", 0, 0, 5000},
      {"no-length-then-close", 0, "abcdef", 0, 0, 5000},
      {"keep-alive", 0, "ok", 0, 0, 5000},
      {"moved", 38, "", 6, 7, 5000},
      {"no-content", 0, "", 0, 0, 5000},
      {"encoded", 41, "", 6, 7, 5000},
      {"split", 0, "hello", 0, 0, 5000},
      // No answer at all: every call returns, and the parse still waits when the budget ends.
      {"silence", 35, "", 0, 0, 600},
  };
  start_peer(peers::rawhttp_setup());
  open_path("1.1");
  for (const Case& c : cases) {
    callnet_tcp_close(conn_, nullptr);
    const Outcome o = fetch(std::string("/") + c.name, c.budget_ms);
    EXPECT_EQ(o.code, c.code) << c.name;
    if (o.code != c.code) continue;
    EXPECT_EQ(o.content, c.content) << c.name;
    EXPECT_EQ(o.failure_class, c.failure_class) << c.name;
    EXPECT_EQ(o.issue, c.issue) << c.name;
  }

  // Keep-Alive: the second request travels on the same connection.
  callnet_tcp_close(conn_, nullptr);
  ASSERT_EQ(fetch("/keep-alive").code, 0u);
  uint32_t connection = 0;
  ucsrhttp_response_get_connection_field(http_, &connection);
  EXPECT_EQ(connection, 441u);
  ASSERT_EQ(fetch("/keep-alive").code, 0u);
  const std::string log = peer_.read_file("requests.log");
  const size_t last = log.rfind("GET /keep-alive");
  const size_t before = log.rfind("GET /keep-alive", last - 1);
  ASSERT_NE(before, std::string::npos) << log;
  const auto number_of = [&](size_t at) {
    const size_t start = log.rfind('\n', at) == std::string::npos ? 0 : log.rfind('\n', at) + 1;
    return log.substr(start, log.find(' ', start) - start);
  };
  EXPECT_EQ(number_of(last), number_of(before)) << log;
}

}  // namespace
