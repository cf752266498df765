// The lookup road over a network, inside the namespace that tests/support/netns-run.sh makes:
// nginx serves a lookup tree as kns1.kestrin.example ([2001:db8::53]:80) and a site as
// demo.kestrin.example ([2001:db8::80]:80). The task runs unchanged: the server path is the
// public one of the built-in list.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "genknsl/genknsl-kal.h"
#include "genknsl/genknsl_run_fixture.h"
#include "manucsr/manucsr.h"
#include "mstream/mstream.h"
#include "mstring/mstring.h"
#include "support/peers.h"

namespace {

using genknsl_test::LookupTaskTest;
using genknsl_test::passes;
using genknsl_test::utf8;

// Four base-36 digits per character of an ASCII name.
std::string base36(std::string_view name) {
  std::string out;
  // Going through unsigned char keeps a byte above 127 from becoming a negative number and then a
  // huge one in v.
  for (unsigned char c : name) {
    char digits[4];
    uint32_t v = c;
    // The digits are filled from the right and the loop runs through all four places, so leading
    // zeros are written too. For example, k is 107, which is 2 times 36 plus 35, and becomes 002z.
    // The fixed width means that the digits of a name need no separators.
    for (int k = 3; k >= 0; --k, v /= 36) digits[k] = "0123456789abcdefghijklmnopqrstuvwxyz"[v % 36];
    out.append(digits, 4);
  }
  return out;
}

// For kestrin and demo this gives 002z002t003700380036002x0032.lookup.002s002t00310033.knsl. The
// same text serves as the file's name on the server and as the name of the record inside an
// answer, so both change together.
std::string lookup_name(std::string_view network, std::string_view site) {
  return base36(network) + ".lookup." + base36(site) + ".knsl";
}

// The lookup file's place in the lookup tree.
std::string lookup_path(std::string_view network, std::string_view site) {
  const mstring_handle name = mstring_object_create();
  const ustring path = ustring_object_create();
  // The folders come from the library's own function, the one the task tests check against fixed
  // paths, so a test can place a file for an address without knowing its digest.
  mstring_from_string(name, lookup_name(network, site).c_str(), 0);
  EXPECT_EQ(genknsl_lookup_target_path(path, name), 1);
  std::string text = utf8(path);
  mstring_object_destroy(name);
  ustring_object_destroy(path);
  return text;
}

const std::string site_root =
    "<ucsr-path network=\"IP_DNS_TCP_HTTP\"><location>public</location>"
    "<domain-name>demo.kestrin.example</domain-name><port>80</port><directory>/</directory>"
    "</ucsr-path>";

// The root directory and the version can be replaced so that a test can spoil this part while the
// rest of the answer stays as it is.
std::string online_site(const std::string& root = site_root, const std::string& version = "3.0") {
  return "        <kestrin-site online=\"yes\">\n"
         "          <kestrin-site-root-directory>" + root + "</kestrin-site-root-directory>\n"
         "          <ksdl-documents><version>" + version + "</version>"
         "<encoding>UTF-8</encoding></ksdl-documents>\n"
         "          <home-slide-file>/home.ksdl</home-slide-file>\n"
         "        </kestrin-site>\n";
}

// An answer to the lookup of network*site naming the preferred form, with the site part given.
std::string answer(std::string_view network, std::string_view site, const std::string& preferred,
                   const std::string& site_part = online_site(), bool envelope = true) {
  // The record's name is made from network and site, while the preferred form is passed
  // separately. Whether the answer suits the address asked for depends on where a test places it
  // in the lookup tree.
  std::string body =
      "  <udsm-protect key-name=\"\">\n"
      "    <!-- signed part -->\n"
      "    <record type=\"kestrin-address-lookup\" name=\"" + lookup_name(network, site) +
      "\" ttl=\"86400\" expiration=\"2027-06-30T00:00:00Z\">\n"
      "      <kestrin-address-lookup>\n"
      "        <preferred-form-kestrin-address>" + preferred + "</preferred-form-kestrin-address>\n"
      "        <intended-audience>\n"
      "          <age category=\"suitable-for-all\"/>\n"
      "          <location countries=\"all\"/>\n"
      "        </intended-audience>\n"
      "        <registrant><name>Demo</name></registrant>\n" + site_part +
      "      </kestrin-address-lookup>\n"
      "    </record>\n"
      "    <udsm-signature/>\n"
      "    <!-- end of the signed part -->\n"
      "  </udsm-protect>\n";
  const std::string declaration = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
  // Without the envelope the protected part becomes the root element. The text is still
  // well-formed XML, so what is tested is the task's reaction to a different root and not a
  // parsing error.
  if (!envelope) return declaration + body;
  return declaration + "<kestrin-knsl version=\"4.0\">\n" + body + "</kestrin-knsl>\n";
}

// The root directory is compared in its normalised form, so quotes and line breaks in the answer
// make no difference.
std::string canonical(const std::string& path) {
  const ustring in = ustring_object_create();
  const ustring out = ustring_object_create();
  ustring_from_string(in, path.c_str(), 0);
  EXPECT_EQ(manucsr_normalize_path_generic(in, out), 1);
  std::string text = utf8(out);
  ustring_object_destroy(in);
  ustring_object_destroy(out);
  return text;
}

// Stops right after the hyphen; a test adds the number and the closing quote.
const std::string technical_prefix =
    "Error: A technical error occurred. Please report the following error code to "
    "kestrin-support@example.org: 'GENKNSL-";

// Adds a server to the lookup task's fixture: nginx run through peer_, or a bare listening socket
// in silent_. Both take port 80 on the lookup server's address, so a test can start one or the
// other but not both at once.
class LookupRoad : public LookupTaskTest {
 protected:
  void SetUp() override {
    // The check comes before the base set-up, so outside the namespace the test ends here with a
    // hint. The servers' addresses and names are only there inside it, and a lookup from elsewhere
    // would go out to the real network.
    const char* inside = std::getenv("KPRT_NETNS");
    ASSERT_TRUE(inside != nullptr && std::string(inside) == "1")
        << "run this program through tests/support/netns-run.sh";
    LookupTaskTest::SetUp();
  }
  void TearDown() override {
    peer_.stop();
    // A descriptor of -1 means that no silent server was started.
    if (silent_ >= 0) ::close(silent_);
    LookupTaskTest::TearDown();
  }

  // nginx as lookup server (files under kns/) and site host (files under site/); the loopback
  // port lets the peer helper see it up. The access log holds one line a request:
  // server address, request line, Host, User-agent, status.
  void start_servers(const std::vector<std::pair<std::string, std::string>>& files) {
    peers::PeerSetup setup;
    setup.program = "/usr/sbin/nginx";
    // Logs, process file and configuration are all kept under the peer's own folder. With the
    // daemon mode off, nginx stays in the foreground, so the process that the helper started
    // remains the one to stop.
    setup.arguments = {"-e", "{dir}/error.log", "-p", "{dir}", "-c", "{dir}/nginx.conf",
                       "-g", "daemon off;"};
    // Each role has its own address and its own root folder, so the server address in a log line
    // tells whether the lookup server or the site host was asked. The temporary paths are set too,
    // to keep nginx from using folders of the installed system.
    setup.files.emplace_back(
        "nginx.conf",
        "user root root;\n"
        "worker_processes 1;\n"
        "pid {dir}/nginx.pid;\n"
        "error_log {dir}/error.log;\n"
        "events { worker_connections 64; }\n"
        "http {\n"
        "  client_body_temp_path {dir}/client_body;\n"
        "  proxy_temp_path {dir}/proxy;\n"
        "  fastcgi_temp_path {dir}/fastcgi;\n"
        "  uwsgi_temp_path {dir}/uwsgi;\n"
        "  scgi_temp_path {dir}/scgi;\n"
        "  log_format road '$server_addr|$request|$http_host|$http_user_agent|$status';\n"
        "  access_log {dir}/access.log road;\n"
        "  gzip off;\n"
        "  default_type application/octet-stream;\n"
        "  server { listen 127.0.0.1:{port}; listen [2001:db8::53]:80; root {dir}/kns; }\n"
        "  server { listen [2001:db8::80]:80; root {dir}/site; }\n"
        "}\n");
    for (const auto& [name, content] : files) setup.files.emplace_back(name, content);
    std::string error;
    ASSERT_TRUE(peer_.start(setup, &error)) << error;
  }
  std::vector<std::string> access_lines() const {
    std::vector<std::string> lines;
    // The log is read anew on each call, so a test can look at it after the lookup and again after
    // a later fetch.
    std::istringstream in(peer_.read_file("access.log"));
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }
  // A listener on the lookup server's address that takes connections and never answers.
  void start_silent_server() {
    silent_ = ::socket(AF_INET6, SOCK_STREAM, 0);
    ASSERT_GE(silent_, 0);
    sockaddr_in6 a{};
    a.sin6_family = AF_INET6;
    a.sin6_port = htons(80);
    ASSERT_EQ(::inet_pton(AF_INET6, "2001:db8::53", &a.sin6_addr), 1);
    ASSERT_EQ(::bind(silent_, reinterpret_cast<sockaddr*>(&a), sizeof(a)), 0);
    // The kernel completes connections for a listening socket up to its queue's length without any
    // accept. The task's connect therefore succeeds and its request stays unanswered, with no
    // thread needed to play the server.
    ASSERT_EQ(::listen(silent_, 8), 0);
  }
  // Whether the connection the task made to the silent server was closed by the task: it is
  // taken from the queue, then reads its end at once.
  bool silent_connection_closed() const {
    if (!silent_connection_waits(2000)) return false;
    const int fd = ::accept(silent_, nullptr, nullptr);
    if (fd < 0) return false;
    pollfd p{fd, POLLIN, 0};
    bool closed = false;
    char bytes[4096];
    // The request that the task sent may still wait to be read, so the loop empties it first.
    // After that a closed connection reads as 0 and a reset one as an error, and both count as
    // closed. If two seconds pass without an event, the connection is still open and the answer is
    // false.
    while (::poll(&p, 1, 2000) == 1) {
      const ssize_t n = ::recv(fd, bytes, sizeof(bytes), 0);
      if (n <= 0) {
        closed = true;
        break;
      }
    }
    ::close(fd);
    return closed;
  }

  // Whether a connection to the silent server waits to be taken.
  bool silent_connection_waits(int timeout_ms) const {
    // A listening socket becomes readable when a connection waits in its queue. Nothing is
    // accepted here, so the question can be asked repeatedly and the connection is still there for
    // silent_connection_closed. A time-out of 0 only looks and returns at once.
    pollfd p{silent_, POLLIN, 0};
    return ::poll(&p, 1, timeout_ms) == 1;
  }

  peers::Peer peer_;
  int silent_ = -1;
};

TEST_F(LookupRoad, AnAddressIsLookedUpAndItsRootDirectoryOpens) {
  const std::string path = "/d0/89/02/002z002t003700380036002x0032.lookup.002s002t00310033.knsl";
  // The computed path is held against a fixed one first. Without this, a wrong digest would put
  // the file exactly where the task wrongly looks for it, and the lookup would pass.
  ASSERT_EQ(lookup_path("kestrin", "demo"), path);
  start_servers({{"kns" + path, answer("kestrin", "demo", "kestrin*demo")},
                 {"site/home.ksdl", "the home slide"}});
  const genknsl_test::run_record r = run("kestrin*demo");
  ASSERT_FALSE(r.zone_failed);
  ASSERT_EQ(genknsl_is_succeeded(task_), 1) << message();
  // Unlike the list for the test road, this one has 60 between 40 and 90.
  EXPECT_TRUE(passes(r.progress, {0, 30, 40, 60, 90, 95, 100}));
  const genknsl_result res = result();
  EXPECT_EQ(res.network_kind, 301);
  EXPECT_EQ(utf8(res.preferred_form), "kestrin*demo");
  EXPECT_EQ(res.ksdl_version, 301);
  EXPECT_EQ(res.ksdl_encoding, 401);
  EXPECT_EQ(utf8(res.home_slide_file), "/home.ksdl");
  ASSERT_EQ(res.root_directory_count, 1u);
  EXPECT_EQ(utf8(res.root_directories[0]), canonical(site_root));
  EXPECT_EQ(res.network_script, 1);
  EXPECT_EQ(error().message, 0u);
  // Comparing the whole log also shows that the lookup made a single request and did not touch the
  // site's host.
  EXPECT_EQ(access_lines(), (std::vector<std::string>{"2001:db8::53|GET " + path +
                                                      " HTTP/1.1|kns1.kestrin.example|"
                                                      "Kestrin Player|200"}));

  // The site's root directory opens and gives its home slide from the site's host.
  const manucsr paths = manucsr_object_create();
  uint32_t code = 0;
  // The path handle comes from the task's result, so it is used while the task is neither stopped
  // nor destroyed.
  ASSERT_EQ(manucsr_path_open(paths, res.root_directories[0], 1, &code), 1) << code;
  const ustring target = ustring_object_create();
  ustring_from_string(target, "/home.ksdl", 0);
  const ucsr_fetch_limits limits{262144, 262144};
  uint32_t fetch = 0;
  ASSERT_EQ(manucsr_fetch_begin(paths, target, ucsr_fetch_kind_get, &limits, &fetch, &code), 1);
  const mstring_handle content = mstring_object_create();
  const ustring question = ustring_object_create();
  const ustring answer_text = ustring_object_create();
  const ucsranswer builder = ucsranswer_object_create();
  // Each call of proceed moves the fetch on and returns a status that says what the caller has to
  // do next: take a block, read a question, hand over an answer or wait. The answer is built as
  // soon as the question is read and kept until it is wanted. The limit of 20000 polls at 500
  // microseconds ends a fetch that only waits after about ten seconds, and the status check below
  // then fails.
  uint32_t status = ucsr_status_working;
  for (int polls = 0; polls < 20000 && status != ucsr_status_completed &&
                      status != ucsr_status_failed;
       ++polls) {
    ASSERT_EQ(manucsr_fetch_proceed(paths, fetch, &status, nullptr, &code), 1);
    if (status == ucsr_status_block_ready) {
      // Every block gets a stream of its own, whose bytes are saved into content before it is
      // destroyed.
      const mstream_handle stream = mstream_object_create();
      ASSERT_EQ(manucsr_fetch_get_block(paths, fetch, stream, &code), 1);
      mstream_save_to_mstring(content, 1, stream);
      mstream_object_destroy(stream);
    } else if (status == ucsr_status_question_ready) {
      ASSERT_EQ(manucsr_fetch_get_question(paths, fetch, question, &code), 1);
      ASSERT_EQ(ucsranswer_init(builder, question), 1);
      ASSERT_EQ(ucsranswer_build_answer(builder, answer_text), 1);
    } else if (status == ucsr_status_answer_wanted) {
      ASSERT_EQ(manucsr_fetch_set_answer(paths, fetch, answer_text, &code), 1);
    } else {
      // The pause is taken only when nothing is ready, so blocks, questions and answers are
      // handled without delay.
      usleep(500);
    }
  }
  EXPECT_EQ(status, ucsr_status_completed);
  // The served text, "the home slide", has 14 characters, so the whole file arrived and no block
  // was counted twice.
  EXPECT_EQ(mstring_length(content), 14);
  // The fetch is ended before its path is closed, and the path is closed before the object that
  // holds both is destroyed.
  EXPECT_EQ(manucsr_fetch_end(paths, fetch, &code), 1);
  EXPECT_EQ(manucsr_path_close(paths, &code), 1);
  const std::vector<std::string> lines = access_lines();
  ASSERT_EQ(lines.size(), 2u);
  // The inner search finds the first bar and the outer one the second, so the part kept is the
  // server address and the request line, without host, agent and status.
  EXPECT_EQ(lines[1].substr(0, lines[1].find('|', lines[1].find('|') + 1)),
            "2001:db8::80|GET /home.ksdl HTTP/1.1");
  manucsr_object_destroy(paths);
  ucsranswer_object_destroy(builder);
  ustring_object_destroy(target);
  ustring_object_destroy(question);
  ustring_object_destroy(answer_text);
  mstring_object_destroy(content);
}

TEST_F(LookupRoad, EachFailureEndsWithItsMessage) {
  std::string long_answer = answer("kestrin", "big", "kestrin*big");
  // The blanks come after the closing tag, where XML allows them, so the document stays well
  // formed and its size alone is the reason for the failure.
  long_answer.resize(6 * 1024, ' ');
  const std::string fs_root = "<ucsr-path network=\"FS\"><folder>./site</folder></ucsr-path>";
  std::string no_declaration = answer("kestrin", "xml", "kestrin*xml");
  // Cuts the first line, the XML declaration, together with its line break. The rest is still a
  // complete document, so the row shows that the task reports a missing declaration as a parsing
  // error.
  no_declaration.erase(0, no_declaration.find('\n') + 1);
  // Each answer lies where the task will look for the address of its row. The file for
  // kestrin*other holds the answer for demo, so the mismatch is inside the document. There is no
  // file for kestrin*nofile, so nginx has nothing to serve for it.
  start_servers({
      {"kns" + lookup_path("kestrin", "offline"),
       answer("kestrin", "offline", "kestrin*offline", "        <kestrin-site online=\"no\"/>\n")},
      {"kns" + lookup_path("kestrin", "big"), long_answer},
      {"kns" + lookup_path("kestrin", "huge"), std::string(300 * 1024, ' ')},
      {"kns" + lookup_path("kestrin", "xml"), no_declaration},
      {"kns" + lookup_path("kestrin", "other"), answer("kestrin", "demo", "kestrin*demo")},
      {"kns" + lookup_path("kestrin", "old"),
       answer("kestrin", "old", "kestrin*old", online_site(fs_root, "3.1"))},
      {"kns" + lookup_path("kestrin", "sealed"),
       answer("kestrin", "sealed", "kestrin*sealed", online_site(), false)},
      {"kns" + lookup_path("other", "demo"), answer("other", "demo", "other*demo")},
  });
  struct row {
    const char* address;
    std::string message;
    int32_t title;
    int32_t restore;
  };
  // Only an address that is not registered or whose site is offline has restore set to 1. Only the
  // last row, an address on another network, is a technical error with a title, although its file
  // is a complete answer.
  const std::vector<row> rows = {
      {"kestrin*nofile",
       "The requested Kestrin address \"kestrin*nofile\" is not registered or is not live in the "
       "Kestrin Core Registry (KCR).", 0, 1},
      {"kestrin*offline",
       "The Kestrin address is registered in the Kestrin Core Registry (KCR) but the Kestrin site "
       "is not online.", 0, 1},
      {"kestrin*big",
       "The size of the KNSL document, in bytes, is greater than the maximum size allowed.", 0, 0},
      {"kestrin*huge",
       "The size of the KNSL document, in bytes, is greater than the maximum size allowed.", 0, 0},
      {"kestrin*xml", "An XML parsing error occurred with the KNSL document.", 0, 0},
      {"kestrin*other",
       "The Kestrin address in the KNSL document does not match the requested Kestrin address.", 0,
       0},
      {"kestrin*old", "An KNSL validation error occurred with the KNSL document.", 0, 0},
      {"kestrin*sealed",
       "You are using a version of Kestrin Player that is no longer able to resolve Kestrin "
       "addresses on the Internet. Please upgrade to the latest version "
       "(https://example.org/kestrin/download)", 0, 0},
      {"other*demo", technical_prefix + "10001'", 1, 0},
  };
  // All rows run on the same task, so each ends with a stop; without it the next start would be
  // refused.
  for (const row& r : rows) {
    SCOPED_TRACE(r.address);
    const genknsl_test::run_record run_of = run(r.address);
    EXPECT_FALSE(run_of.zone_failed);
    EXPECT_EQ(genknsl_is_succeeded(task_), 0);
    const gen_error_info e = error();
    EXPECT_EQ(utf8(e.message), r.message);
    EXPECT_EQ(e.title, r.title);
    EXPECT_EQ(e.restore, r.restore);
    EXPECT_EQ(nlist_int32_get_count(e.address), static_cast<int32_t>(std::string(r.address).size()));
    EXPECT_EQ(result().network_kind, 300);
    // A failed lookup also runs its progress to the end, so 100 says that the task has finished
    // and not that it succeeded.
    EXPECT_EQ(run_of.progress.back(), 100u);
    EXPECT_EQ(genknsl_stop(task_), 1);
  }
  // Every lookup asked the server once.
  EXPECT_EQ(access_lines().size(), rows.size());

  // With the server gone, no lookup server can be reached.
  peer_.stop();
  // The last row's stop left the task ready for this run. No listener is left on the lookup
  // server's address, so the connection itself fails and no time-out has to be waited for.
  run("kestrin*demo");
  EXPECT_EQ(message(),
            "Cannot connect to an KNS server. Only direct connections to the Internet are "
            "currently supported (no proxies).");
  EXPECT_EQ(error().restore, 0);
}

TEST_F(LookupRoad, AnAbortDuringTheFetchCancelsIt) {
  start_silent_server();
  // The abort comes once the fetch has connected to the server.
  const genknsl_test::run_record r =
      run("kestrin*demo", 0, [this] { return silent_connection_waits(0); });
  EXPECT_FALSE(r.zone_failed);
  // As on the test road, an aborted task counts as succeeded, and the empty result below is what
  // marks the abort.
  EXPECT_EQ(genknsl_is_succeeded(task_), 1);
  EXPECT_EQ(error().message, 0u);
  const genknsl_result res = result();
  EXPECT_EQ(res.network_kind, 300);
  EXPECT_EQ(res.preferred_form, 0u);
  EXPECT_EQ(res.root_directory_count, 0u);
  EXPECT_EQ(r.progress.back(), 100u);
  // The callback left the connection in the queue, so it can be accepted now to see whether the
  // task closed its end.
  EXPECT_TRUE(silent_connection_closed());
}

TEST_F(LookupRoad, ASilentServerTimesOutAndItsFetchIsEnded) {
  start_silent_server();
  const auto started = std::chrono::steady_clock::now();
  const genknsl_test::run_record r = run("kestrin*demo");
  // The lower bound shows that the task really waited for an answer and did not fail at the
  // connection. No upper bound is set, so a slow machine does not break the test.
  EXPECT_GE(std::chrono::steady_clock::now() - started, std::chrono::seconds(20));
  EXPECT_FALSE(r.zone_failed);
  EXPECT_EQ(genknsl_is_succeeded(task_), 0);
  // The drain after the time-out leaves the first message as it is.
  const gen_error_info e = error();
  EXPECT_EQ(utf8(e.message), "The KNS servers timeout.");
  EXPECT_EQ(e.title, 0);
  EXPECT_EQ(e.restore, 0);
  // The task has not been stopped at this point, so the connection must have been closed by the
  // time-out's own ending of the fetch.
  EXPECT_TRUE(silent_connection_closed());
}

}  // namespace
