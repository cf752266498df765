// The TCP component: the proxy_info question and its answers, and the alternation of address
// families against loopback listeners, refused ports and silent ports (a listener whose queue is
// full, so that new connects get no answer).
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "mstream/mstream.h"
#include "stringconv/stringconv.h"
#include "support/peers.h"
#include "ucsrtcp/ucsrtcp.h"
#include "ucsrva/ucsr_fixture.h"

namespace {

// A loopback socket of the family bound to the port (0: a free one): listening (backlog given) or
// only bound, so that connects to it are refused.
struct Endpoint {
  int fd = -1;
  uint16_t port = 0;
  bool v6 = false;
  // Connections that occupy the listener's queue. They stay open until the destructor, since the
  // endpoint is silent only while they hold their places.
  std::vector<int> fillers;

  // The wanted port lets two endpoints share a number: the component has one port for its whole
  // address table, so a test makes the first endpoint on a free port and binds the second, of the
  // other family, to the same one.
  Endpoint(bool ipv6, bool listening, uint16_t wanted = 0, int backlog = 16) : v6(ipv6) {
    fd = socket(v6 ? AF_INET6 : AF_INET, SOCK_STREAM, 0);
    sockaddr_storage s{};
    socklen_t length = 0;
    if (v6) {
      auto* a = reinterpret_cast<sockaddr_in6*>(&s);
      a->sin6_family = AF_INET6;
      a->sin6_addr = in6addr_loopback;
      a->sin6_port = htons(wanted);
      length = sizeof(sockaddr_in6);
    } else {
      auto* a = reinterpret_cast<sockaddr_in*>(&s);
      a->sin_family = AF_INET;
      a->sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      a->sin_port = htons(wanted);
      length = sizeof(sockaddr_in);
    }
    // Failures are recorded and the constructor goes on, because ASSERT macros return from the
    // function and cannot be used in a constructor.
    EXPECT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&s), length), 0);
    // Reads back the port the kernel chose when 0 was asked for; with a given port it returns that
    // same number.
    EXPECT_EQ(getsockname(fd, reinterpret_cast<sockaddr*>(&s), &length), 0);
    port = ntohs(v6 ? reinterpret_cast<sockaddr_in6*>(&s)->sin6_port
                    : reinterpret_cast<sockaddr_in*>(&s)->sin_port);
    if (listening) {
      EXPECT_EQ(listen(fd, backlog), 0);
    }
  }
  ~Endpoint() {
    for (int f : fillers) close(f);
    close(fd);
  }

  // Fills the queue of a backlog-0 listener: connects until one stays unanswered.
  void make_silent() {
    // Connects to the IPv6 loopback, so this fits only an endpoint made with v6. Linux queues one
    // connection more than the backlog, so even with 0 the first connects may succeed, and several
    // tries are allowed for.
    for (int i = 0; i < 8; ++i) {
      const int f = socket(AF_INET6, SOCK_STREAM | SOCK_NONBLOCK, 0);
      // Stored before the connect, so the destructor closes it whichever way the loop ends.
      fillers.push_back(f);
      sockaddr_in6 a{};
      a.sin6_family = AF_INET6;
      a.sin6_addr = in6addr_loopback;
      a.sin6_port = htons(port);
      connect(f, reinterpret_cast<sockaddr*>(&a), sizeof(a));
      // An established or a refused connect makes the socket ready and poll returns 1. A result of
      // 0 after 200 ms means no answer came, which is the state wanted.
      pollfd p{f, POLLOUT, 0};
      if (poll(&p, 1, 200) == 0) return;
    }
    ADD_FAILURE() << "the listener's queue did not fill";
  }

  // 1 when a connection waits to be accepted within the time (and accepts it).
  bool accepted(int timeout_ms) {
    // Waiting with poll first keeps a missing connection from blocking accept for good. The
    // accepted socket is closed at once, as callers only ask which listener was reached.
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, timeout_ms) != 1) return false;
    const int c = accept(fd, nullptr, nullptr);
    if (c >= 0) close(c);
    return c >= 0;
  }

  callnet_address address() const {
    callnet_address a{};
    a.family = v6 ? callnet_family_ipv6 : callnet_family_ipv4;
    if (v6) {
      a.bytes[15] = 1;
    } else {
      a.bytes[0] = 127;
      a.bytes[3] = 1;
    }
    return a;
  }
};

// Why no socket can bind the IPv6 loopback address (IPv6 is off on the host, as in some containers);
// empty when one can.
std::string ipv6_loopback_refusal() {
  const int fd = socket(AF_INET6, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return std::string("no IPv6 socket can be made here: ") + std::strerror(errno);
  sockaddr_in6 a{};
  a.sin6_family = AF_INET6;
  a.sin6_addr = in6addr_loopback;
  const bool bound = bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof(a)) == 0;
  // Saved before close, which may overwrite errno.
  const int error = errno;
  close(fd);
  return bound ? "" : std::string("the IPv6 loopback ::1 cannot be bound here: ") + std::strerror(error);
}

// A CI variable that is set but empty counts as not set, so the test is then skipped and does not
// fail.
bool ci_is_set() {
  const char* ci = std::getenv("CI");
  return ci != nullptr && *ci != '\0';
}

// Ends a test that needs the IPv6 loopback where it is off: a skip with the reason, or a failure
// when CI is set, where a skip would leave the test unrun unnoticed.
#define KPRT_REQUIRE_IPV6_LOOPBACK()                                                \
  do {                                                                              \
    const std::string kprt_refusal = ipv6_loopback_refusal();                       \
    if (!kprt_refusal.empty()) {                                                    \
      if (ci_is_set()) FAIL() << kprt_refusal;                                      \
      GTEST_SKIP() << kprt_refusal << " (CI makes this a failure)";                 \
    }                                                                               \
  } while (0)

// A file that cannot be opened gives an empty string, so a search in the result fails the caller's
// check without separate error handling.
std::string file_of(const std::string& path) {
  std::string out;
  if (FILE* f = std::fopen(path.c_str(), "rb")) {
    char chunk[4096];
    for (size_t n; (n = std::fread(chunk, 1, sizeof(chunk), f)) > 0;) out.append(chunk, n);
    std::fclose(f);
  }
  return out;
}

// Joins the three components the tests need: the TCP object is initialised with the DNS and HTTP
// objects, so those two are initialised first and destroyed after it. Tests reach the shared state
// through these handles, setting the request on http_ or the target name on dns_ before tcp_ uses
// it.
class TcpTest : public UcsrTest<unit_index_ucsrtcp> {
 protected:
  void SetUp() override {
    UcsrTest::SetUp();
    dns_ = ucsrdns_object_create();
    http_ = ucsrhttp_object_create();
    tcp_ = ucsrtcp_object_create();
    ASSERT_NE(tcp_, 0u);
    ASSERT_EQ(ucsrdns_init(dns_, 1), 1);
    ASSERT_EQ(ucsrhttp_init(http_, 1), 1);
    ASSERT_EQ(ucsrtcp_init(tcp_, 1, dns_, http_), 1);
  }
  void TearDown() override {
    ucsrtcp_object_destroy(tcp_);
    ucsrhttp_object_destroy(http_);
    ucsrdns_object_destroy(dns_);
    UcsrTest::TearDown();
  }

  // Connect steps until the connect ends; the code of the last step and the number of steps.
  uint32_t connect(int* steps, int limit = 1000) {
    uint32_t code = 0;
    *steps = 0;
    // Code 5 means the connect is still under way and asks for another step; other codes end the
    // loop. If the limit is reached, 5 itself is returned, so a caller expecting 0 or 6 fails and
    // does not hang.
    while (*steps < limit) {
      ++*steps;
      if (ucsrtcp_open_transport(tcp_, &code) == 1) return 0;
      if (code != 5) return code;
    }
    return code;
  }

  // The reader is initialised with 3 for answer blocks, where path blocks use 1. Only the code is
  // returned: it starts at 0, and a refused answer is expected to change it.
  uint32_t answer(const std::string& text) {
    const ucsrfields reader = ucsrfields_object_create();
    ucsr_block_error error{0, 0, 0};
    EXPECT_EQ(ucsrfields_init(reader, 3, make(text), &error), 1) << text;
    uint32_t code = 0;
    ucsrtcp_set_answer(tcp_, reader, &code);
    ucsrfields_object_destroy(reader);
    return code;
  }

  ucsrdns dns_ = 0;
  ucsrhttp http_ = 0;
  ucsrtcp tcp_ = 0;
};

TEST_F(TcpTest, TheProxyInfoQuestionNamesTheTargetAndBadAnswersAreRefused) {
  const ustring host = make("www.example.com");
  const mstring_handle h = mstring_object_create();
  ASSERT_EQ(stringconv_mstring_ascii_from_ustring(h, host), 1);
  ASSERT_EQ(ucsrhttp_request_set_host_infos(http_, h, 8080, 0), 1);
  mstring_object_destroy(h);
  ASSERT_EQ(ucsrhttp_request_set_target_infos(http_, make("/a.ksdl"), ucsrhttp_method_get), 1);
  ASSERT_EQ(ucsrtcp_has_question(tcp_), 1);
  const ustring question = make();
  // The question joins the host, the port 8080 and the target set above into one URI, so it
  // depends on the HTTP request being described first.
  ASSERT_EQ(ucsrtcp_get_question(tcp_, question), 1);
  EXPECT_EQ(text(question),
            "<ucsr-question component='TCP' subject='proxy_info'>\n\t<uri>http://www.example.com:8080"
            "/a.ksdl</uri>\n</ucsr-question>");
  const std::string head = "<ucsr-answer component='TCP' subject='proxy_info'>";
  // The codes fall into groups: 7 for an unknown proxy word, with case counting; 6 for a port
  // outside 1 to 65535 or not in plain decimal form, such as "+80" or "080"; 8 for a bad
  // remote-dns value; 9 for an absent field; 10 for a field the proxy type does not take.
  struct Case {
    std::string body;
    uint32_t code;
  } cases[] = {
      {"<proxy>HTTPS</proxy><host>p.example.com</host><port>3128</port>", 7},
      {"<proxy>direct</proxy>", 7},
      {"<proxy>HTTP</proxy><host>p.example.com</host><port>0</port>", 6},
      {"<proxy>HTTP</proxy><host>p.example.com</host><port>65536</port>", 6},
      {"<proxy>HTTP</proxy><host>p.example.com</host><port>+80</port>", 6},
      {"<proxy>HTTP</proxy><host>p.example.com</host><port>080</port>", 6},
      {"<proxy>SOCKS5</proxy><host>p.example.com</host><port>1080</port><remote-dns>maybe</remote-dns>", 8},
      {"<proxy>SOCKS4A</proxy><host>p.example.com</host><port>1080</port>", 9},
      {"<proxy>SOCKS4</proxy><host>p.example.com</host><port>1080</port><remote-dns>yes</remote-dns>", 10},
      {"<proxy>HTTP</proxy><port>3128</port>", 9},
      {"<proxy>DIRECT</proxy><host>x</host>", 10},
      {"<host>x</host>", 9},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(answer(head + c.body + "</ucsr-answer>"), c.code) << c.body;
    // A refused answer must change nothing: the question stays open and the type stays direct,
    // which is why the rows can follow each other without a reset.
    EXPECT_EQ(ucsrtcp_has_question(tcp_), 1) << c.body;
    EXPECT_EQ(ucsrtcp_get_proxy_type(tcp_), static_cast<uint32_t>(ucsrtcp_proxy_direct));
  }
  EXPECT_EQ(answer("<ucsr-answer component='TCP' subject='user_agent'><proxy>DIRECT</proxy>"
                   "</ucsr-answer>"),
            5u);
  EXPECT_EQ(answer(head + "<proxy>DIRECT</proxy></ucsr-answer>"), 0u);
  EXPECT_EQ(ucsrtcp_has_question(tcp_), 0);
  // The question was closed by the accepted answer above, so the same text is now refused with 4.
  EXPECT_EQ(answer(head + "<proxy>DIRECT</proxy></ucsr-answer>"), 4u);
  uint32_t code = 0;
  // With a direct connection there is no proxy to talk to, so the handshake succeeds at once, even
  // without an open transport.
  EXPECT_EQ(ucsrtcp_proxy_handshake(tcp_, 0, &code), 1);
  ASSERT_EQ(ucsrtcp_proxy_reset(tcp_), 1);
  EXPECT_EQ(ucsrtcp_has_question(tcp_), 1);
}

TEST_F(TcpTest, ASilentIpv6AddressGivesWayToIpv4Quickly) {
  KPRT_REQUIRE_IPV6_LOOPBACK();
  Endpoint listening(false, true);
  // Backlog 0 keeps the queue small enough for make_silent() to fill.
  Endpoint silent(true, true, listening.port, 0);
  silent.make_silent();
  const callnet_address table[] = {silent.address(), listening.address()};
  ASSERT_EQ(ucsrtcp_set_address_table(tcp_, table, 2), 1);
  ASSERT_EQ(ucsrtcp_set_port(tcp_, listening.port), 1);
  int steps = 0;
  // The IPv6 attempt has 300 ms: a few 100-ms steps, then IPv4 connects at once.
  EXPECT_EQ(connect(&steps), 0u);
  // Eight steps of 100 ms are 800 ms, above the short IPv6 wait of 300 ms but far below the full
  // 20 s, so the bound tells the two apart.
  EXPECT_LE(steps, 8);
  EXPECT_TRUE(listening.accepted(1000));
  EXPECT_EQ(ucsrtcp_get_connect_state(tcp_), static_cast<int32_t>(ucsrtcp_connected));
  uint32_t code = 0;
  // A transport that is already connected refuses a second open with 4.
  EXPECT_EQ(ucsrtcp_open_transport(tcp_, &code), 0);
  EXPECT_EQ(code, 4u);
}

TEST_F(TcpTest, AfterAClosedIpv6ConnectionIpv4ComesFirst) {
  KPRT_REQUIRE_IPV6_LOOPBACK();
  Endpoint v4(false, true);
  Endpoint v6(true, true, v4.port);
  // IPv4 is listed first on purpose: when IPv6 is reached first all the same, the choice came from
  // the family and not from the position in the table.
  const callnet_address table[] = {v4.address(), v6.address()};
  ASSERT_EQ(ucsrtcp_set_address_table(tcp_, table, 2), 1);
  ASSERT_EQ(ucsrtcp_set_port(tcp_, v4.port), 1);
  int steps = 0;
  ASSERT_EQ(connect(&steps), 0u);
  EXPECT_TRUE(v6.accepted(1000)) << "a new table starts with IPv6";
  ASSERT_EQ(ucsrtcp_close_transport(tcp_), 1);
  // The table is not set again before this connect, because a new table would start over with IPv6
  // and hide the change of order.
  ASSERT_EQ(connect(&steps), 0u);
  EXPECT_TRUE(v4.accepted(1000)) << "the next connection tries IPv4 first";
}

TEST_F(TcpTest, EveryAddressRefusedEndsWithConnectionFailed) {
  // Bound without listening, the port is reserved for the test and connects to it are refused, so
  // no other process can answer there.
  Endpoint refused(false, false);
  const callnet_address table[] = {refused.address()};
  ASSERT_EQ(ucsrtcp_set_address_table(tcp_, table, 1), 1);
  ASSERT_EQ(ucsrtcp_set_port(tcp_, refused.port), 1);
  int steps = 0;
  // Code 6 ends the connect once no address is left to try; the error read afterwards then gives
  // the class and the issue.
  EXPECT_EQ(connect(&steps), 6u);
  uint32_t failure_class = 0;
  ucsr_fetch_error error{};
  uint32_t code = 0;
  ASSERT_EQ(ucsrtcp_get_error(tcp_, &failure_class, &error, &code), 1);
  EXPECT_EQ(failure_class, 1u);
  EXPECT_EQ(error.component, 3u);
  EXPECT_EQ(error.component_issue, 1u);
}

// About 20 s: the silent IPv6 address gets 300 ms, the refused IPv4 one fails at once, then the
// IPv6 address gets its full 20 s.
TEST_F(TcpTest, SilentIpv6AndRefusedIpv4FailAfterTheFullIpv6Wait) {
  KPRT_REQUIRE_IPV6_LOOPBACK();
  Endpoint refused(false, false);
  Endpoint silent(true, true, refused.port, 0);
  silent.make_silent();
  const callnet_address table[] = {silent.address(), refused.address()};
  ASSERT_EQ(ucsrtcp_set_address_table(tcp_, table, 2), 1);
  ASSERT_EQ(ucsrtcp_set_port(tcp_, silent.port), 1);
  // The steady clock does not jump when the system time is changed, which a wait of this length
  // could otherwise run into.
  const auto start = std::chrono::steady_clock::now();
  int steps = 0;
  // A thousand steps of 100 ms would be 100 s, so the step limit does not cut off the roughly 20.3
  // s this takes.
  EXPECT_EQ(connect(&steps, 1000), 6u);
  const auto elapsed = std::chrono::steady_clock::now() - start;
  // Only a lower bound is checked: giving up after the 300 ms attempt and the refusal would end
  // well under a second.
  EXPECT_GE(elapsed, std::chrono::milliseconds(20000));
  uint32_t failure_class = 0;
  ucsr_fetch_error error{};
  uint32_t code = 0;
  ASSERT_EQ(ucsrtcp_get_error(tcp_, &failure_class, &error, &code), 1);
  EXPECT_EQ(failure_class, 1u);
  EXPECT_EQ(error.component_issue, 1u);
}

TEST_F(TcpTest, AFileComesWholeFromNginxOnIpv6Loopback) {
  KPRT_REQUIRE_IPV6_LOOPBACK();
  std::string file(50000, '\0');
  // The pattern repeats after 253 bytes and takes all values from 0 to 252, so the body holds
  // zeros and line ends. As 15360, the size of the receive buffer, is no multiple of 253, a lost
  // or repeated full buffer shifts the pattern and is noticed.
  for (size_t i = 0; i < file.size(); ++i) file[i] = static_cast<char>(i * 7 % 253);
  peers::PeerSetup setup = peers::nginx_setup({{"f.bin", file}});
  std::string& conf = setup.files[0].second;
  // The 24 characters replaced are exactly the IPv4 listen entry. Both entries carry the {port}
  // placeholder, so nginx serves the two loopbacks under one number.
  conf.replace(conf.find("listen 127.0.0.1:{port};"), 24,
               "listen 127.0.0.1:{port};\n    listen [::1]:{port};");
  peers::Peer nginx;
  std::string error;
  ASSERT_TRUE(nginx.start(setup, &error)) << error;
  const mstring_handle host = mstring_object_create();
  ASSERT_EQ(stringconv_mstring_ascii_from_ustring(host, make("localhost")), 1);
  ASSERT_EQ(ucsrhttp_request_set_host_infos(http_, host, nginx.port(), 0), 1);
  mstring_object_destroy(host);
  ASSERT_EQ(ucsrhttp_request_set_target_infos(http_, make("/f.bin"), ucsrhttp_method_get), 1);
  // The limit of 262144 leaves ample room for the 50000 bytes of the body.
  ASSERT_EQ(ucsrhttp_response_set_maximal_size(http_, 262144), 1);
  // The questions, answered as the tasks answer them.
  const ustring question = make();
  ASSERT_EQ(ucsrtcp_get_question(tcp_, question), 1);
  EXPECT_NE(text(question).find("subject='proxy_info'"), std::string::npos);
  ASSERT_EQ(answer("<ucsr-answer component='TCP' subject='proxy_info'><proxy>DIRECT</proxy>"
                   "</ucsr-answer>"),
            0u);
  ASSERT_EQ(ucsrhttp_has_question(http_), 1);
  const ucsrfields reader = ucsrfields_object_create();
  ucsr_block_error block{0, 0, 0};
  ASSERT_EQ(ucsrfields_init(reader, 3,
                            make("<ucsr-answer component='HTTP' subject='user_agent'><user-agent>t/1"
                                 "</user-agent></ucsr-answer>"),
                            &block),
            1);
  uint32_t code = 0;
  EXPECT_EQ(ucsrhttp_set_answer(http_, reader, &code), 1) << code;
  ucsrfields_object_destroy(reader);
  callnet_address v6{};
  v6.family = callnet_family_ipv6;
  v6.bytes[15] = 1;
  // With ::1 as the only entry, a successful connect proves that the IPv6 path was used.
  ASSERT_EQ(ucsrtcp_set_address_table(tcp_, &v6, 1), 1);
  ASSERT_EQ(ucsrtcp_set_port(tcp_, nginx.port()), 1);
  int steps = 0;
  ASSERT_EQ(connect(&steps), 0u);
  const mstream_handle request = mstream_object_create();
  const mstream_handle response = mstream_object_create();
  ASSERT_EQ(ucsrhttp_request_build(http_, request, &code), 1) << code;
  std::string bytes(static_cast<size_t>(mstream_get_size(request)), '\0');
  buffer_record out{static_cast<uint32_t>(bytes.size()), bytes.data()};
  uint32_t count = 0;
  // Reading starts at the stream's position, so it goes back to the beginning for the whole
  // request to be copied.
  mstream_set_position(request, 0);
  ASSERT_EQ(mstream_read_to_buffer(request, &out, &count), 1);
  uint32_t sent = 0;
  ASSERT_EQ(ucsrtcp_send_data(tcp_, &out, &sent, &code), 1) << code;
  EXPECT_EQ(sent, count);
  static uint8_t piece[15360];
  int32_t parsed = 0;
  // The body alone needs at least four full pieces, since three hold 46080 bytes. The 200 rounds
  // bound the wait if the response does not become complete.
  for (int round = 0; round < 200 && parsed != 1; ++round) {
    uint32_t received = 0;
    const buffer_record in{sizeof(piece), piece};
    if (ucsrtcp_receive_data(tcp_, &in, &received, &code) != 1) {
      // Code 24 means nothing has arrived yet, so the round is used up and the next one tries
      // again. Another code is a real failure.
      ASSERT_EQ(code, 24u);
      continue;
    }
    // A successful receive of 0 bytes is how the end of the connection shows, and here that would
    // come before the response is complete.
    ASSERT_GT(received, 0u);
    const buffer_record got{received, piece};
    // Each piece goes to the end of the stream, because the parser is given everything received so
    // far and not just the newest part.
    mstream_set_position(response, static_cast<uint32_t>(mstream_get_size(response)));
    ASSERT_EQ(mstream_write_from_buffer(response, &got), 1);
    parsed = ucsrhttp_response_parse(http_, response, 1, &code);
  }
  ASSERT_EQ(parsed, 1) << code;
  const mstream_handle content = mstream_object_create();
  ASSERT_EQ(ucsrhttp_response_get_body_content(http_, content), 1);
  std::string body(static_cast<size_t>(mstream_get_size(content)), '\0');
  buffer_record b{static_cast<uint32_t>(body.size()), body.data()};
  mstream_set_position(content, 0);
  ASSERT_EQ(mstream_read_to_buffer(content, &b, &count), 1);
  // Compared as a plain condition, so a mismatch does not print 50000 bytes of binary data.
  EXPECT_TRUE(body == file);
  // The server's own log confirms the request line as it arrived, independently of what the client
  // parsed.
  EXPECT_NE(file_of(nginx.dir() + "/access.log").find("GET /f.bin HTTP/1.1"), std::string::npos);
  mstream_object_destroy(request);
  mstream_object_destroy(response);
  mstream_object_destroy(content);
  nginx.stop();
}

}  // namespace

namespace {

// A CONNECT tunnel through tinyproxy to nginx: the handshake ends on tinyproxy's "HTTP/1.0 200"
// reply, and a request written by hand then passes through the tunnel.
class Tunnel : public TcpTest, public ::testing::WithParamInterface<bool> {};

TEST_P(Tunnel, ThroughTinyproxyCarriesAGet) {
  const bool login = GetParam();
  peers::Peer nginx;
  std::string error;
  // nginx starts before the proxy because its port goes into the proxy's configuration as the one
  // port CONNECT may reach.
  ASSERT_TRUE(nginx.start(peers::nginx_setup({{"site/a.txt", "through the tunnel"}}), &error))
      << error;
  peers::PeerSetup setup;
  setup.program = "/usr/bin/tinyproxy";
  setup.arguments = {"-d", "-c", "{dir}/tinyproxy.conf"};
  setup.files.emplace_back("tinyproxy.conf",
                           "Port {port}\nListen 127.0.0.1\nAllow 127.0.0.1\nUser nobody\n"
                           "Group nogroup\nLogLevel Info\nConnectPort " +
                               std::to_string(nginx.port()) + "\n" +
                               (login ? "BasicAuth kuser kpass\n" : ""));
  peers::Peer proxy;
  ASSERT_TRUE(proxy.start(setup, &error)) << error;

  const ucsrfields path = ucsrfields_object_create();
  ucsr_block_error block{0, 0, 0};
  ASSERT_EQ(ucsrfields_init(path, 1,
                            make("<ucsr-path network='IP_DNS_TCP_HTTP'><domain-name>localhost"
                                 "</domain-name></ucsr-path>"),
                            &block),
            1)
      << block.code;
  uint32_t pair[2] = {0, 0};
  // Gives the DNS object the site's name, from which the CONNECT line gets its "localhost".
  ASSERT_EQ(ucsrdns_validate_path_fields(dns_, path, pair), 1) << pair[0];
  ucsrfields_object_destroy(path);
  const mstring_handle agent = mstring_object_create();
  ASSERT_EQ(stringconv_mstring_ascii_from_ustring(agent, make("kestrin-test/1")), 1);
  ASSERT_EQ(ucsrhttp_request_set_user_agent(http_, agent), 1);
  mstring_object_destroy(agent);
  // This is the site's port, the one named in the CONNECT line. The proxy's own port arrives in
  // the answer below, and the connection goes there.
  ASSERT_EQ(ucsrtcp_set_port(tcp_, nginx.port()), 1);
  ASSERT_EQ(answer("<ucsr-answer component='TCP' subject='proxy_info'><proxy>HTTP</proxy>"
                   "<host>127.0.0.1</host><port>" + std::to_string(proxy.port()) +
                   "</port></ucsr-answer>"),
            0u);
  // With a proxy in use the table holds the proxy's address, not the site's.
  callnet_address address{};
  address.family = callnet_family_ipv4;
  address.bytes[0] = 127;
  address.bytes[3] = 1;
  ASSERT_EQ(ucsrtcp_set_address_table(tcp_, &address, 1), 1);
  int steps = 0;
  ASSERT_EQ(connect(&steps), 0u);
  uint32_t code = 0;
  int calls = 0;
  int questions = 0;
  // Codes 3, 4 and 8 let the handshake go on, and 4 means a question waits for its answer. The cap
  // of 200 calls ends the loop if the proxy stops responding.
  while (ucsrtcp_proxy_handshake(tcp_, 1, &code) != 1 && (code == 3 || code == 8 || code == 4) &&
         calls < 200) {
    ++calls;
    if (code == 4) {
      // tinyproxy closes after its challenge: the CONNECT with the login goes on a new connection.
      ++questions;
      const ustring question = make();
      ASSERT_EQ(ucsrtcp_get_question(tcp_, question), 1);
      // The name in the question comes from the challenge the proxy sent, so this also checks that
      // the challenge was parsed.
      EXPECT_NE(text(question).find("subject='proxy_auth_basic'>\n\t<name>Tinyproxy</name>"),
                std::string::npos)
          << text(question);
      ASSERT_EQ(answer("<ucsr-answer component='HTTP' subject='proxy_auth_basic'><login>kuser"
                       "</login><password>kpass</password></ucsr-answer>"),
                0u);
    }
  }
  // With a login the question comes exactly once: a second one would mean the answered credentials
  // were not accepted.
  EXPECT_EQ(questions, login ? 1 : 0);
  ASSERT_EQ(ucsrtcp_get_handshake_state(tcp_), static_cast<uint32_t>(ucsrtcp_handshake_done))
      << code;
  // "Connection: close" makes nginx end the connection after the response, which lets the loop
  // below stop on a receive of 0 bytes.
  const std::string request = "GET /site/a.txt HTTP/1.1\r\nHost: localhost\r\nConnection: close\r\n\r\n";
  const buffer_record data{static_cast<uint32_t>(request.size()), const_cast<char*>(request.data())};
  uint32_t sent = 0;
  ASSERT_EQ(ucsrtcp_send_data(tcp_, &data, &sent, &code), 1) << code;
  ASSERT_EQ(sent, request.size());
  std::string response;
  char piece[4096];
  const buffer_record buffer{sizeof(piece), piece};
  for (int i = 0; i < 100; ++i) {
    uint32_t received = 0;
    // A receive that fails, for instance because nothing has arrived yet, is just tried again, up
    // to 100 times in all.
    if (ucsrtcp_receive_data(tcp_, &buffer, &received, &code) == 1) {
      if (received == 0) break;
      response.append(piece, received);
    }
  }
  // Searching backwards from position 0 can only match at the very start, so no proxy bytes may be
  // left in front of the site's response.
  EXPECT_EQ(response.rfind("HTTP/1.1 200 OK\r\n", 0), 0u) << response;
  EXPECT_NE(response.find("\r\n\r\nthrough the tunnel"), std::string::npos) << response;
  // nginx could be reached directly as well, so only the proxy's log proves that the request took
  // the tunnel.
  const std::string connect_line = "CONNECT localhost:" + std::to_string(nginx.port());
  EXPECT_NE(proxy.read_file("peer.log").find(connect_line), std::string::npos)
      << proxy.read_file("peer.log");
}

// Runs the test twice, first without and then with the login.
INSTANTIATE_TEST_SUITE_P(WithAndWithoutLogin, Tunnel, ::testing::Bool());

}  // namespace

namespace {

// A SOCKS5 proxy played by the test on a loopback listener: each case scripts the replies to the
// greeting and to the connect request, and the handshake is stepped between them.
struct ScriptCase {
  const char* name;
  std::string method_reply;
  std::string connect_reply;    // empty: the handshake ends before the connect request
  uint32_t code;                // 0: the handshake succeeds
  // This and the issue are compared only for rows with a nonzero code; the successful rows leave
  // them at 0.
  uint32_t failure_class;
  uint32_t issue;
};

class SocksScript : public TcpTest {
 protected:
  // Sets the target the connect request must carry: the 12 characters of site.example and port
  // 8080. The name goes to the proxy unresolved, as the answers ask for remote DNS.
  void SetUp() override {
    TcpTest::SetUp();
    const ucsrfields path = ucsrfields_object_create();
    ucsr_block_error block{0, 0, 0};
    ASSERT_EQ(ucsrfields_init(path, 1,
                              make("<ucsr-path network='IP_DNS_TCP_HTTP'><domain-name>site.example"
                                   "</domain-name></ucsr-path>"),
                              &block),
              1);
    uint32_t pair[2] = {0, 0};
    ASSERT_EQ(ucsrdns_validate_path_fields(dns_, path, pair), 1) << pair[0];
    ucsrfields_object_destroy(path);
    ASSERT_EQ(ucsrtcp_set_port(tcp_, 8080), 1);
  }
  // Steps the handshake until it ends or waits for bytes the peer has not sent yet.
  int32_t step(uint32_t* code, int limit = 5) {
    for (int i = 0; i < limit; ++i) {
      if (ucsrtcp_proxy_handshake(tcp_, 0, code) == 1) return 1;
      // Code 3 asks for another try, any other ends the stepping. A return of 0 can thus mean a
      // failure or a peer that has not spoken yet, and the code tells which.
      if (*code != 3) return 0;
    }
    return 0;
  }
  // Blocks until count bytes have come or the connection ends, so a short result means the client
  // closed. It takes no byte beyond count, which leaves later messages unread.
  static std::string take(int fd, size_t count) {
    std::string bytes;
    char c = 0;
    while (bytes.size() < count && recv(fd, &c, 1, 0) == 1) bytes.push_back(c);
    return bytes;
  }
};

TEST_F(SocksScript, RepliesEndTheHandshakeAsTheyShould) {
  // The length is given because the replies contain zero bytes, at which a string built from the
  // bare literal would end.
  const std::string zero_bound("\x05\x00\x00\x01\x00\x00\x00\x00\x00\x00", 10);
  // Replies 5 and 3 in the second byte both end as code 12 with issue 3. The granted replies
  // differ in length: an IPv4 address makes 10 bytes, while the name takes 4 + 1 + 4 + 2 = 11, so
  // the handshake must work out the length from the reply.
  const ScriptCase cases[] = {
      {"no method in common", std::string("\x05\xFF", 2), "", 11, 2, 8},
      {"another version", std::string("\x04\x00", 2), "", 10, 2, 6},
      {"refused", std::string("\x05\x00", 2), std::string("\x05\x05\x00\x01\0\0\0\0\0\0", 10), 12, 2, 3},
      {"network unreachable", std::string("\x05\x00", 2), std::string("\x05\x03\x00\x01\0\0\0\0\0\0", 10),
       12, 2, 3},
      {"granted with a zero bound address", std::string("\x05\x00", 2), zero_bound, 0, 0, 0},
      {"granted with a name", std::string("\x05\x00", 2),
       std::string("\x05\x00\x00\x03\x04host\x00\x50", 11), 0, 0, 0},
  };
  for (const ScriptCase& c : cases) {
    SCOPED_TRACE(c.name);
    Endpoint proxy(false, true);
    // The reset reopens the proxy question, which each row answers anew with the port of its own
    // listener.
    ASSERT_EQ(ucsrtcp_proxy_reset(tcp_), 1);
    ASSERT_EQ(answer("<ucsr-answer component='TCP' subject='proxy_info'><proxy>SOCKS5</proxy>"
                     "<host>127.0.0.1</host><port>" + std::to_string(proxy.port) +
                     "</port><remote-dns>yes</remote-dns></ucsr-answer>"),
              0u);
    const callnet_address address = proxy.address();
    ASSERT_EQ(ucsrtcp_set_address_table(tcp_, &address, 1), 1);
    int steps = 0;
    ASSERT_EQ(connect(&steps), 0u);
    // The connect has already succeeded, so the connection waits in the queue and accept returns
    // without delay.
    const int peer = accept(proxy.fd, nullptr, nullptr);
    ASSERT_GE(peer, 0);
    uint32_t code = 0;
    EXPECT_EQ(step(&code), 0);
    // Version 5 and two offered methods: 0 for no login and 2 for user name and password.
    EXPECT_EQ(take(peer, 4), std::string("\x05\x02\x00\x02", 4));
    // The method choice comes one byte at a time: the first byte alone moves nothing.
    ASSERT_EQ(send(peer, c.method_reply.data(), 1, 0), 1);
    EXPECT_EQ(step(&code), 0);
    EXPECT_EQ(ucsrtcp_get_handshake_state(tcp_), static_cast<uint32_t>(ucsrtcp_handshake_reply));
    ASSERT_EQ(send(peer, c.method_reply.data() + 1, 1, 0), 1);
    // In the first two rows this second byte ends the handshake with an error. In the others it
    // lets the connect request go out, and the stepping then returns 0 while it waits for the
    // reply.
    int32_t done = step(&code);
    if (!c.connect_reply.empty()) {
      EXPECT_EQ(done, 0);
      // Four header bytes, one length byte (0x0c = 12), the 12 characters of the name and two port
      // bytes make 19; 0x1f90 is 8080.
      EXPECT_EQ(take(peer, 19), std::string("\x05\x01\x00\x03\x0csite.example\x1f\x90", 19));
      // The reply and the first bytes of the site: only the reply is read by the handshake.
      const std::string bytes = c.connect_reply + "HTTP";
      // Sent as one piece, the site's bytes are already there while the handshake reads the reply.
      // Reading past the reply would take them away from the receive below, which expects exactly
      // "HTTP".
      ASSERT_EQ(send(peer, bytes.data(), bytes.size(), 0), static_cast<ssize_t>(bytes.size()));
      done = step(&code);
    }
    if (c.code == 0) {
      EXPECT_EQ(done, 1) << code;
      char piece[16];
      const buffer_record buffer{sizeof(piece), piece};
      uint32_t received = 0;
      EXPECT_EQ(ucsrtcp_receive_data(tcp_, &buffer, &received, &code), 1);
      EXPECT_EQ(std::string(piece, received), "HTTP");
    } else {
      EXPECT_EQ(done, 0);
      EXPECT_EQ(code, c.code);
      uint32_t failure_class = 0;
      ucsr_fetch_error error{0, 0, 0};
      EXPECT_EQ(ucsrtcp_get_error(tcp_, &failure_class, &error, &code), 1);
      EXPECT_EQ(failure_class, c.failure_class);
      EXPECT_EQ(error.component_issue, c.issue);
      // A failed handshake closes the transport itself, so a caller cannot go on to send data to
      // the proxy.
      EXPECT_EQ(ucsrtcp_transport_is_open(tcp_), 0);
    }
    close(peer);
    // Ends the connection of a successful row so that the next row can connect again; for failed
    // rows it is closed already, hence the result is not checked.
    ucsrtcp_close_transport(tcp_);
  }
}

}  // namespace
