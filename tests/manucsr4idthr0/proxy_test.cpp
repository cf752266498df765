// Fetches from nginx on loopback through real proxies: tinyproxy (absolute-form requests, Basic
// login), dante (SOCKS4, SOCKS4A refused, SOCKS5 with local and remote name resolution) and
// microsocks (SOCKS5, with and without a login); the `proxy_info` answers are written here.
#include <unistd.h>

#include <thread>

#include "network_fixture.h"

namespace {

using Strings = std::vector<std::string>;

// Byte i is the letter at (i * 7 + i / 251) % 26. The step of 7 alone would repeat every 26 bytes;
// the i / 251 term shifts the sequence by one letter every 251 bytes, so that pieces lost,
// repeated or swapped are more likely to show. Byte 0 is 'a', byte 1 is 'h', and byte 251 is 'q'
// where it would be 'p' without the shift.
std::string pattern(size_t size) {
  std::string text(size, '\0');
  for (size_t i = 0; i < size; ++i) text[i] = static_cast<char>('a' + (i * 7 + i / 251) % 26);
  return text;
}

// An empty remote leaves the remote-dns element out altogether, which is not the same answer as
// "no". The values go into the XML unescaped, so they must not hold markup characters.
std::string proxy_answer(const std::string& word, uint16_t port, const std::string& remote = "") {
  std::string text = "<ucsr-answer component='TCP' subject='proxy_info'><proxy>" + word +
                     "</proxy><host>127.0.0.1</host><port>" + std::to_string(port) + "</port>";
  if (!remote.empty()) text += "<remote-dns>" + remote + "</remote-dns>";
  return text + "</ucsr-answer>";
}

// The login must stay equal to the one in microsocks_setup. Just the password varies, so that a
// test can give a wrong one before the right one.
std::string socks_login(const std::string& password) {
  return "<ucsr-answer component='TCP' subject='proxy_auth_socks_v5_cleartext'><login>kuser</login>"
         "<password>" + password + "</password></ucsr-answer>";
}

// Both the file that nginx serves and the text that expect_file compares with are built from this
// size, so they change together.
constexpr size_t file_size = 65536;

// Each test gets an nginx of its own from SetUp, while the proxy is started by the test body,
// because its program and configuration differ from test to test.
class Proxied : public NetworkTest {
 protected:
  void SetUp() override {
    NetworkTest::SetUp();
    std::string error;
    ASSERT_TRUE(nginx_.start(peers::nginx_setup({{"site/file.bin", pattern(file_size)}}), &error))
        << error;
  }
  // Stops things in the reverse order of their start: the proxy that talks to nginx, then nginx,
  // then what the base class set up.
  void TearDown() override {
    proxy_.stop();
    nginx_.stop();
    NetworkTest::TearDown();
  }
  // Returns void because ASSERT_TRUE leaves the function with a plain return. Call it before
  // proxy_.port() is put into an answer.
  void start_proxy(const peers::PeerSetup& setup) {
    std::string error;
    ASSERT_TRUE(proxy_.start(setup, &error)) << error;
  }
  // Reads nginx's port, so nginx must be running. The caller owns the handle and destroys it. A
  // fetch of "/file.bin" from this manager asks nginx for /site/file.bin.
  manucsr open_site() { return open_manager(ip_path("loopback", "localhost", nginx_.port(), "/site")); }
  // nginx's access log once it holds count lines.
  Strings nginx_log(size_t count) {
    // nginx logs a request when it is done with it, which can be after the client has its answer,
    // so the file is read again until the lines are there. After five seconds the lines found so
    // far are returned, and the caller's check of the size reports the shortage.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    Strings lines;
    do {
      lines = file_lines(nginx_.dir() + "/access.log");
    } while (lines.size() < count && std::chrono::steady_clock::now() < deadline);
    return lines;
  }
  // A file of the proxy's folder once it holds the text.
  std::string proxy_file_with(const std::string& name, const std::string& needle) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    std::string content;
    for (;;) {
      content = proxy_.read_file(name);
      // The text is tested before the deadline, so a last read that succeeds still counts. On a
      // timeout the content comes back without the needle, which is why callers search it once
      // more.
      if (content.find(needle) != std::string::npos || std::chrono::steady_clock::now() >= deadline) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return content;
  }
  // The credentials are given in the order in which they are to be used, one for each login
  // question; a test with a wrong password first relies on that.
  static FetchPlan through(const std::string& answer, Strings credentials = {}) {
    FetchPlan plan;
    plan.proxy_answer = answer;
    plan.credential_answers = std::move(credentials);
    plan.budget_ms = 20000;
    return plan;
  }

  peers::Peer nginx_;
  peers::Peer proxy_;
};

// The extra lines go to the end of the configuration, as the BasicAuth line does. With -d
// tinyproxy stays in the foreground, and LogLevel Info includes the request lines that a test
// looks for in peer.log.
peers::PeerSetup tinyproxy_setup(const std::string& extra = "") {
  peers::PeerSetup setup;
  setup.program = "/usr/bin/tinyproxy";
  setup.arguments = {"-d", "-c", "{dir}/tinyproxy.conf"};
  setup.files.emplace_back("tinyproxy.conf",
                           "Port {port}\nListen 127.0.0.1\nAllow 127.0.0.1\nUser nobody\n"
                           "Group nogroup\nLogLevel Info\nMaxClients 20\n" + extra);
  return setup;
}

// danted switches users only when it runs as root; an ordinary user cannot name any.
std::string dante_users() {
  return ::geteuid() == 0 ? "user.privileged: root\nuser.unprivileged: nobody\n" : "";
}

// Dante blocks what no rule passes, so both rules are needed: the client rule admits the
// connection and the socks rule the request made on it. Their "log: connect" produces the "pass"
// lines that DanteCarriesSocks4AndSocks5 waits for. Both methods are none, so no login is asked.
peers::PeerSetup dante_setup() {
  peers::PeerSetup setup;
  setup.program = "/usr/sbin/danted";
  setup.arguments = {"-f", "{dir}/danted.conf", "-p", "{dir}/danted.pid", "-N", "1"};
  setup.files.emplace_back("danted.conf",
                           "logoutput: {dir}/danted.log\n"
                           "internal: 127.0.0.1 port = {port}\n"
                           "external: lo\n"
                           "socksmethod: none\n"
                           "clientmethod: none\n" +
                               dante_users() +
                               "client pass { from: 127.0.0.0/8 to: 0/0 log: connect }\n"
                               "socks pass { from: 127.0.0.0/8 to: 0/0 log: connect }\n");
  return setup;
}

peers::PeerSetup microsocks_setup(bool login) {
  peers::PeerSetup setup;
  setup.program = "/usr/bin/microsocks";
  setup.arguments = {"-i", "127.0.0.1", "-p", "{port}"};
  if (login) {
    for (const char* a : {"-u", "kuser", "-P", "kpass"}) setup.arguments.emplace_back(a);
  }
  return setup;
}

// The http_access rules are tried in order: a request with a valid login matches the first, and
// the others are denied, which makes squid ask for the login. Caching is denied so that a fetch
// has to reach the origin.
peers::PeerSetup squid_setup() {
  peers::PeerSetup setup;
  // squid works as the user proxy: the folder must be writable by it.
  setup.program = "/bin/sh";
  // The exec puts squid in the shell's place under the same process id, so stopping the started
  // process stops squid itself. With -N squid does not move to the background either.
  setup.arguments = {"-c", "chmod 777 {dir} && exec /usr/sbin/squid -N -f {dir}/squid.conf"};
  // Login and password in clear, the form that digest_file_auth reads when it is started without
  // -c.
  setup.files.emplace_back("passwd", "kuser:kpass\n");
  setup.files.emplace_back("squid.conf",
                           "http_port 127.0.0.1:{port}\n"
                           "pid_filename {dir}/squid.pid\n"
                           "cache_log {dir}/cache.log\n"
                           "access_log {dir}/access.log\n"
                           "coredump_dir {dir}\n"
                           "cache deny all\n"
                           "cache_mem 8 MB\n"
                           "shutdown_lifetime 1 seconds\n"
                           "pinger_enable off\n"
                           "netdb_filename none\n"
                           "auth_param digest program /usr/lib/squid/digest_file_auth {dir}/passwd\n"
                           "auth_param digest realm kestrin\n"
                           "acl a proxy_auth REQUIRED\n"
                           "http_access allow a\n"
                           "http_access deny all\n");
  setup.start_timeout_ms = 20000;
  return setup;
}

peers::PeerSetup socks4a_setup(const std::string& mode) {
  peers::PeerSetup setup;
  setup.program = "/usr/bin/python3";
  setup.arguments = {peers::tests_dir() + "/support/fixtures/socks4a.py", "{port}", "{dir}", mode};
  return setup;
}

const char* const digest_answer =
    "<ucsr-answer component='HTTP' subject='proxy_auth_digest'><login>kuser</login>"
    "<password>kpass</password></ucsr-answer>";

// Compares with EXPECT_TRUE and prints the size, since EXPECT_EQ would print two texts of 64 KB on
// a mismatch.
void expect_file(const FetchRun& run) {
  EXPECT_EQ(run.status, ucsr_status_completed)
      << run.failed_code << " class " << run.failure_class << " issue " << run.error.component
      << "," << run.error.component_issue;
  EXPECT_TRUE(run.content == pattern(file_size)) << run.content.size();
}

TEST_F(Proxied, TinyproxyGetsTheAbsoluteForm) {
  start_proxy(tinyproxy_setup());
  const manucsr m = open_site();
  const FetchRun run = fetch(m, "/file.bin", through(proxy_answer("HTTP", proxy_.port())));
  expect_file(run);
  const std::string target = "http://localhost:" + std::to_string(nginx_.port()) + "/site/file.bin";
  // The proxy must have been asked for the full URL, while nginx's own log below must show just
  // the path: the proxy turns one form into the other.
  EXPECT_NE(proxy_file_with("peer.log", target).find("GET " + target), std::string::npos);
  const Strings lines = nginx_log(1);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find("GET /site/file.bin"), std::string::npos) << lines[0];
  manucsr_object_destroy(m);
}

TEST_F(Proxied, TinyproxyWithBasicAsksTheLoginAndReconnects) {
  start_proxy(tinyproxy_setup("BasicAuth kuser kpass\n"));
  const manucsr m = open_site();
  const FetchRun run = fetch(
      m, "/file.bin",
      through(proxy_answer("HTTP", proxy_.port()),
              {"<ucsr-answer component='HTTP' subject='proxy_auth_basic'><login>kuser</login>"
               "<password>kpass</password></ucsr-answer>"}));
  expect_file(run);
  // The login is asked last, since nothing calls for it until the proxy has refused the first
  // request.
  EXPECT_EQ(run.subjects, (Strings{"proxy_info", "user_agent", "proxy_auth_basic"}));
  ASSERT_EQ(run.questions.size(), 3u);
  // The configuration written here does not contain this name, so it has to come from the proxy
  // itself.
  EXPECT_NE(run.questions[2].find("<name>Tinyproxy</name>"), std::string::npos) << run.questions[2];
  // One line means that the refused attempt stopped at the proxy; had it been passed on, it would
  // have been logged ahead of the good one.
  EXPECT_EQ(nginx_log(1).size(), 1u);
  manucsr_object_destroy(m);
}

TEST_F(Proxied, AProxiedFetchThenADirectOneGoesToTheOriginAnew) {
  start_proxy(tinyproxy_setup());
  const manucsr m = open_site();
  expect_file(fetch(m, "/file.bin", through(proxy_answer("HTTP", proxy_.port()))));
  // The same manager with a default plan, which names no proxy.
  expect_file(fetch(m, "/file.bin"));
  const Strings lines = nginx_log(2);
  ASSERT_EQ(lines.size(), 2u);
  // The second request came on a connection of its own, in origin form.
  EXPECT_NE(lines[1].substr(0, lines[1].find(' ')), lines[0].substr(0, lines[0].find(' ')));
  EXPECT_NE(lines[1].find("\"GET /site/file.bin HTTP/1.1\""), std::string::npos) << lines[1];
  manucsr_object_destroy(m);
}

// The two texts go to proxy_answer as they are, so an empty remote means that the element is left
// out.
struct SocksCase {
  const char* word;
  const char* remote;
};

TEST_F(Proxied, DanteCarriesSocks4AndSocks5) {
  start_proxy(dante_setup());
  // SOCKS4 has no remote setting because its request has room for an IPv4 address and not for a
  // host name.
  const SocksCase cases[] = {{"SOCKS4", ""}, {"SOCKS5", "yes"}, {"SOCKS5", "no"}};
  size_t fetched = 0;
  for (const SocksCase& c : cases) {
    const manucsr m = open_site();
    SCOPED_TRACE(std::string(c.word) + " " + c.remote);
    expect_file(fetch(m, "/file.bin", through(proxy_answer(c.word, proxy_.port(), c.remote))));
    ++fetched;
    // The log keeps growing over the cases, so the count expected after the third fetch is 3, not
    // 1.
    EXPECT_EQ(nginx_log(fetched).size(), fetched);
    manucsr_object_destroy(m);
  }
  EXPECT_NE(proxy_file_with("danted.log", "pass").find("pass"), std::string::npos);
}

TEST_F(Proxied, DanteRefusesSocks4a) {
  start_proxy(dante_setup());
  const manucsr m = open_site();
  const FetchRun run = fetch(m, "/file.bin", through(proxy_answer("SOCKS4A", proxy_.port(), "yes")));
  EXPECT_EQ(run.status, ucsr_status_failed) << run.failed_code;
  EXPECT_EQ(run.failure_class, 2u);
  EXPECT_EQ(run.error.component, 3u);
  EXPECT_EQ(run.error.component_issue, 3u);
  manucsr_object_destroy(m);
}

TEST_F(Proxied, MicrosocksGrantsWithAZeroBoundAddress) {
  start_proxy(microsocks_setup(false));
  const manucsr m = open_site();
  expect_file(fetch(m, "/file.bin", through(proxy_answer("SOCKS5", proxy_.port(), "yes"))));
  manucsr_object_destroy(m);
}

TEST_F(Proxied, MicrosocksWithLoginAsksAgainAfterAWrongPassword) {
  start_proxy(microsocks_setup(true));
  const manucsr m = open_site();
  // The answers are used in order. A SOCKS5 server closes the connection after a failed login, so
  // "kpass" has to travel on a new one, and the question appears twice in the subjects.
  const FetchRun run =
      fetch(m, "/file.bin",
            through(proxy_answer("SOCKS5", proxy_.port(), "no"), {socks_login("wrong"), socks_login("kpass")}));
  expect_file(run);
  EXPECT_EQ(run.subjects, (Strings{"proxy_info", "user_agent", "proxy_auth_socks_v5_cleartext",
                                   "proxy_auth_socks_v5_cleartext"}));
  manucsr_object_destroy(m);
}

TEST_F(Proxied, SquidWithDigestTakesAGetAndAPost) {
  start_proxy(squid_setup());
  const manucsr m = open_site();
  const FetchRun run =
      fetch(m, "/file.bin", through(proxy_answer("HTTP", proxy_.port()), {digest_answer}));
  expect_file(run);
  EXPECT_EQ(run.subjects, (Strings{"proxy_info", "user_agent", "proxy_auth_digest"}));
  manucsr_object_destroy(m);
  peers::Peer raw;
  std::string error;
  ASSERT_TRUE(raw.start(peers::rawhttp_setup(), &error)) << error;
  const manucsr r = open_manager(ip_path("loopback", "localhost", raw.port(), "/"));
  FetchPlan post = through(proxy_answer("HTTP", proxy_.port()), {digest_answer});
  post.kind = ucsr_fetch_kind_post;
  post.body = "<request/>";
  const FetchRun posted = fetch(r, "/keep-alive", post);
  EXPECT_EQ(posted.status, ucsr_status_completed) << posted.failed_code;
  EXPECT_EQ(posted.content, "ok");
  // The body must reach the origin whole although the proxy refused the POST's first attempt.
  EXPECT_EQ(raw.read_file("last-body"), "<request/>");
  manucsr_object_destroy(r);
  // Squid logs a transaction when it ends, which can be after the answer reached us: wait for
  // the authenticated POST's own line, not for the refused one before it.
  const std::string posted_line = "POST http://localhost:" + std::to_string(raw.port()) + "/keep-alive kuser";
  const std::string log = proxy_file_with("access.log", posted_line);
  EXPECT_NE(log.find("GET http://localhost:" + std::to_string(nginx_.port()) + "/site/file.bin kuser"),
            std::string::npos) << log;
  EXPECT_NE(log.find(posted_line), std::string::npos) << log;
}

TEST_F(Proxied, Socks4aFixtureInEveryMode) {
  struct ModeCase {
    const char* mode;
    bool passes;
  };
  // One proxy object serves the four modes in turn, which is why each round stops it at its end.
  for (const ModeCase c : {ModeCase{"normal", true}, ModeCase{"one-byte", true},
                           ModeCase{"zero-address", true}, ModeCase{"refuse", false}}) {
    SCOPED_TRACE(c.mode);
    start_proxy(socks4a_setup(c.mode));
    const manucsr m = open_site();
    const FetchRun run = fetch(m, "/file.bin", through(proxy_answer("SOCKS4A", proxy_.port(), "yes")));
    if (c.passes) {
      expect_file(run);
    } else {
      EXPECT_EQ(run.status, ucsr_status_failed);
      EXPECT_EQ(run.failure_class, 2u);
      EXPECT_EQ(run.error.component_issue, 3u);
    }
    // An address of the form 0.0.0.x with x not zero tells a SOCKS4A server that a host name
    // follows. The whole file is compared, so a second request, even after a refusal, would fail
    // the check.
    EXPECT_EQ(file_text(proxy_.dir() + "/requests.log"),
              std::to_string(nginx_.port()) + " 0.0.0.255 localhost\n");
    manucsr_object_destroy(m);
    proxy_.stop();
  }
}

TEST_F(Proxied, ASocks5FetchWhosePeerClosesHandshakesOnceMoreThenFails) {
  start_proxy(microsocks_setup(false));
  peers::Peer raw;
  std::string error;
  ASSERT_TRUE(raw.start(peers::rawhttp_setup(), &error)) << error;
  const manucsr m = open_manager(ip_path("loopback", "localhost", raw.port(), "/"));
  const FetchRun run =
      fetch(m, "/close-without-a-byte", through(proxy_answer("SOCKS5", proxy_.port(), "yes")));
  EXPECT_EQ(run.status, ucsr_status_failed) << run.failed_code;
  EXPECT_EQ(run.failure_class, 6u);
  EXPECT_EQ(run.error.component_issue, 7u);
  // The retry asks for the proxy again but not for the user agent.
  EXPECT_EQ(run.subjects, (Strings{"proxy_info", "user_agent", "proxy_info"}));
  // Two requests reached the origin: the first one and a single retry.
  EXPECT_EQ(file_lines(raw.dir() + "/requests.log").size(), 2u);
  manucsr_object_destroy(m);
}

}  // namespace
