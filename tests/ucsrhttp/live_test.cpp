// Requests through real TCP connections to peers on loopback: nginx and the fixture that answers with
// the exact bytes of a named case. Every exchange ends with a code within its time budget.
#include <arpa/inet.h>
#include <fcntl.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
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
// connection, so no other process takes it between the reservation and the program's bind. Where
// no band outside the range holds enough ports, the peer's port lies inside it.
TEST(PeerHarness, ThePeersPortLiesOutsideTheEphemeralRange) {
  unsigned low = 0, high = 0;
  ASSERT_TRUE(peers::read_ephemeral_range(&low, &high));
  const peers::PortPool pool = peers::port_pool_for(low, high);
  peers::Peer peer;
  std::string error;
  ASSERT_TRUE(peer.start(peers::rawhttp_setup(), &error)) << error;
  EXPECT_TRUE(pool.contains(peer.port())) << peer.port();
  if (pool.last < low || pool.first > high) {
    EXPECT_TRUE(peer.port() < low || peer.port() > high) << peer.port();
  }
  EXPECT_GE(peer.port(), 1024u);
}

TEST(PeerHarness, ThePoolIsTheLargerBandOutsideTheRangeOrEveryPortWhenBothAreSmall) {
  struct Case {
    unsigned low, high;
    unsigned first, last;
  };
  const Case cases[] = {
      {32768, 60999, 1024, 32767},  // the kernel's default
      {1024, 65535, 1024, 65535},   // no port outside
      {1025, 64600, 64601, 65535},  // 1 port below, 935 above
      {1024, 65000, 65001, 65535},  // none below, 535 above
      {61000, 65535, 1024, 60999},  // none above
      {1100, 65500, 1024, 65535},   // 76 below, 35 above
  };
  for (const Case& c : cases) {
    const peers::PortPool pool = peers::port_pool_for(c.low, c.high);
    EXPECT_EQ(pool.first, c.first) << c.low << " " << c.high;
    EXPECT_EQ(pool.last, c.last) << c.low << " " << c.high;
  }
}

// Writes the text into a file of /proc.
bool write_proc_file(const char* path, const std::string& text) {
  const int fd = ::open(path, O_WRONLY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool written = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  return ::close(fd) == 0 && written;
}

// Turns on the loopback interface of the current network namespace.
bool turn_loopback_on() {
  const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  ifreq request{};
  std::strncpy(request.ifr_name, "lo", IFNAMSIZ - 1);
  bool on = fd >= 0 && ::ioctl(fd, SIOCGIFFLAGS, &request) == 0;
  request.ifr_flags = static_cast<short>(request.ifr_flags | IFF_UP);
  on = on && ::ioctl(fd, SIOCSIFFLAGS, &request) == 0;
  if (fd >= 0) ::close(fd);
  return on;
}

enum class NamespaceRun { passed, failed, refused };

// The exit status of a child that could make no namespace.
constexpr int no_namespace_status = 77;

// In a child process: enters a new user namespace as its root, and a network namespace of its own
// whose loopback interface is on and whose ephemeral range is `range`, then runs the check. Returns
// the child's exit status; *text says why when it is not 0.
int check_in_own_network(const std::string& range, const std::string& user_map, const std::string& group_map,
                         const std::function<bool(std::string*)>& check, std::string* text) {
  if (::unshare(CLONE_NEWUSER | CLONE_NEWNET) != 0) {
    *text = std::string("unshare: ") + std::strerror(errno);
    return no_namespace_status;
  }
  // Without rights over the system, the groups can be mapped only once setgroups is denied.
  write_proc_file("/proc/self/setgroups", "deny");
  if (!write_proc_file("/proc/self/uid_map", user_map) || !write_proc_file("/proc/self/gid_map", group_map)) {
    *text = std::string("cannot map the user into the new namespace: ") + std::strerror(errno);
    return no_namespace_status;
  }
  if (!turn_loopback_on() || !write_proc_file("/proc/sys/net/ipv4/ip_local_port_range", range)) {
    *text = std::string("cannot set up the namespace's network: ") + std::strerror(errno);
    return 1;
  }
  return check(text) ? 0 : 1;
}

// Runs the check as check_in_own_network() does, as tests/support/netns-run.sh makes a namespace,
// with `range` as "low high". *report is what the check wrote, or why no namespace could be made
// (refused) or set up.
NamespaceRun run_in_own_network(const std::string& range, const std::function<bool(std::string*)>& check,
                                std::string* report) {
  int out[2];
  if (::pipe2(out, O_CLOEXEC) != 0) {
    *report = std::string("no pipe: ") + std::strerror(errno);
    return NamespaceRun::failed;
  }
  const std::string user_map = "0 " + std::to_string(::geteuid()) + " 1";
  const std::string group_map = "0 " + std::to_string(::getegid()) + " 1";
  const pid_t child = ::fork();
  if (child == 0) {
    ::close(out[0]);
    std::string text;
    const int status = check_in_own_network(range, user_map, group_map, check, &text);
    const ssize_t ignored = ::write(out[1], text.data(), text.size());
    (void)ignored;
    ::_exit(status);
  }
  ::close(out[1]);
  report->clear();
  char piece[4096];
  for (ssize_t got; (got = ::read(out[0], piece, sizeof(piece))) != 0;) {
    if (got > 0) {
      report->append(piece, static_cast<size_t>(got));
    } else if (errno != EINTR) {
      break;
    }
  }
  ::close(out[0]);
  int status = 0;
  if (child < 0 || ::waitpid(child, &status, 0) != child || !WIFEXITED(status)) {
    *report += " (the child process failed)";
    return NamespaceRun::failed;
  }
  if (WEXITSTATUS(status) == no_namespace_status) return NamespaceRun::refused;
  return WEXITSTATUS(status) == 0 ? NamespaceRun::passed : NamespaceRun::failed;
}

// Busy hosts often give every port from 1024 on to the ephemeral range: the peers take ports inside
// it. Where no namespace can be made, the test is skipped with the reason, or fails when CI is set.
TEST(PeerHarness, APeerStartsWhereTheEphemeralRangeCoversEveryPort) {
  // The child locks in the folder of this program: as root of its namespace, it would pick root's.
  const std::string locks = peers::PortReservation::default_lock_folder();
  const auto a_peer_starts = [&locks](std::string* report) {
    peers::Peer peer(locks);
    if (!peer.start(peers::rawhttp_setup(), report)) return false;
    *report = "the peer took port " + std::to_string(peer.port());
    return true;
  };
  std::string report;
  const NamespaceRun run = run_in_own_network("1024 65535", a_peer_starts, &report);
  if (run == NamespaceRun::refused) {
    const char* ci = std::getenv("CI");
    if (ci != nullptr && *ci != '\0') FAIL() << "no namespace can be made here: " << report;
    GTEST_SKIP() << "no namespace can be made here (CI makes this a failure): " << report;
  }
  EXPECT_TRUE(run == NamespaceRun::passed) << report;
}

// A program that fails on its own (here a bad configuration) fails on any port: it is started once
// and its logs, its output and the log files of its folder, are the report.
TEST(PeerHarness, AProgramThatEndsAtOnceIsReportedWithItsLogAndNotRetried) {
  TempFolder starts;
  ASSERT_FALSE(starts.path.empty());
  peers::Peer peer;
  peers::PeerSetup setup;
  setup.program = "/bin/sh";
  // The folders go into the command quoted: the temporary folder's path may hold a space.
  setup.arguments = {"-c", "echo start >> \"$0\"/starts; echo 'line 3: unknown keyword' >&2; "
                           "echo 'no right to switch users' > \"{dir}\"/own.log; exit 2",
                     starts.path};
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
