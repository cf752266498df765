// The IP_DNS_TCP_HTTP network: its path rules, and fetches from nginx and from the raw HTTP fixture
// on loopback through a path manager.
#include <thread>

#include "manucsr4fr0/manucsr4fr0.h"
#include "network_fixture.h"

namespace {

using Strings = std::vector<std::string>;

// ---- Path rules ---------------------------------------------------------------------------------

struct PathCase {
  // The inner text of the path element; the test wraps it in the network's opening and closing
  // tags, so a row can reorder, drop or add fields.
  std::string fields;
  uint32_t code;  // 0: valid
  // The zero-based position of the field at fault. Valid rows use -1, the value the error record
  // starts with.
  int32_t index;
};

TEST_F(NetworkTest, PathRulesGiveTheCodeAndPositionOfTheFieldAtFault) {
  const std::string loc = "<location>loopback</location>";
  const std::string dn = "<domain-name>example.com</domain-name>";
  const std::string port = "<port>8080</port>";
  const std::string dir = "<directory>/</directory>";
  const std::string ver = "<http-version>1.0</http-version>";
  // These two build a field around a bad value, so a row differs from a valid path in that one
  // place.
  auto d = [](const std::string& v) { return "<directory>" + v + "</directory>"; };
  auto p = [](const std::string& v) { return "<port>" + v + "</port>"; };
  // A missing field is reported at the position it should have had: three good fields without a
  // directory give index 3. Swapped fields are reported at the first one out of place, so port
  // before domain name gives 1. The long directory is one slash and 255 letters, 256 characters in
  // all. Port 65536 is one past the 16-bit range and gets the range code, while 080 and 123456 get
  // 300013, the code a malformed directory also gets.
  const PathCase cases[] = {
      {loc + dn + port + dir, 0, -1},
      {loc + dn + port + dir + ver, 0, -1},
      {loc + dn + port + d("/a/b-c/d_e.f"), 0, -1},
      {dn + loc + port + dir, 300005, 0},
      {loc + port + dn + dir, 300005, 1},
      {loc + dn + port + dir + ver + "<x>y</x>", 300004, 5},
      {loc + dn + port + dir + "<x>y</x>", 300006, 4},
      {loc + dn + port, 300005, 3},
      {loc + dn + port + d("/a/"), 300013, 3},
      {loc + dn + port + d("/a//b"), 300008, 3},
      {loc + dn + port + d("/A"), 300013, 3},
      {loc + dn + port + d("a"), 300013, 3},
      {loc + dn + port + d(std::string(256, 'a').replace(0, 1, "/")), 300012, 3},
      {loc + dn + port + dir + "<http-version>2.0</http-version>", 300007, 4},
      {"<location>nowhere</location>" + dn + port + dir, 300007, 0},
      {loc + dn + p("0") + dir, 300009, 2},
      {loc + dn + p("-80") + dir, 300009, 2},
      {loc + dn + p("65536") + dir, 300010, 2},
      {loc + dn + p("080") + dir, 300013, 2},
      {loc + dn + p("123456") + dir, 300013, 2},
  };
  for (const PathCase& c : cases) {
    const ustring path = make("<ucsr-path network='IP_DNS_TCP_HTTP'>" + c.fields + "</ucsr-path>");
    // Starts at the values a valid row expects, so a successful validation must leave them alone
    // or write the same ones.
    ucsr_fields_error error{0, -1};
    EXPECT_EQ(manucsr4idthr0_validate_path(path, &error), c.code == 0 ? 1 : 0) << c.fields;
    EXPECT_EQ(error.code, c.code) << c.fields;
    EXPECT_EQ(error.field_index, c.index) << c.fields;
    // Path open reduces every field refusal to one code.
    const uint32_t object = manucsr4idthr0_object_create();
    // A fresh object for each row keeps a path opened by a valid row from influencing the next
    // one.
    ASSERT_NE(object, 0u);
    uint32_t code = 0;
    EXPECT_EQ(manucsr4idthr0_path_open(object, path, 1, &code), c.code == 0 ? 1 : 0);
    if (c.code != 0) {
      EXPECT_EQ(code, 100004u) << c.fields;
    }
    // Valid rows reach this with their path still open, so destroy has to succeed without a
    // path_close before it.
    EXPECT_EQ(manucsr4idthr0_object_destroy(object), 1);
  }
  // A path of another network is refused as a whole with a code of its own; the field index is not
  // checked here.
  ucsr_fields_error error{0, -1};
  EXPECT_EQ(manucsr4idthr0_validate_path(make("<ucsr-path network='FS'><folder>/a</folder></ucsr-path>"),
                                         &error),
            0);
  EXPECT_EQ(error.code, 300003u);
}

// The object calls of both network units, which refuse the same way.
struct NetworkUnit {
  const char* name;
  // Returns the new object's handle; the test takes 0 as a failure to create.
  uint32_t (*create)();
  int32_t (*destroy)(uint32_t);
  int32_t (*is)(uint32_t);
  int32_t (*clear)(uint32_t);
  int32_t (*path_close)(uint32_t, uint32_t*);
};

// Both units run through the same table of function pointers, so they must agree on the return
// value and on the exact code. The two refusals of path_close differ: 110001 for a handle that is
// no object, 110002 for an object without an open path.
TEST_F(NetworkTest, ObjectCallsRefuseWhatIsNoObjectOrHasNoPathOpen) {
  const NetworkUnit units[] = {
      {"manucsr4fr0", manucsr4fr0_object_create, manucsr4fr0_object_destroy, manucsr4fr0_object_is,
       manucsr4fr0_clear, manucsr4fr0_path_close},
      {"manucsr4idthr0", manucsr4idthr0_object_create, manucsr4idthr0_object_destroy,
       manucsr4idthr0_object_is, manucsr4idthr0_clear, manucsr4idthr0_path_close},
  };
  constexpr uint32_t not_an_object = 0x7fff1234;
  for (const NetworkUnit& u : units) {
    uint32_t code = 0;
    EXPECT_EQ(u.path_close(not_an_object, &code), 0) << u.name;
    EXPECT_EQ(code, 110001u) << u.name;
    const uint32_t object = u.create();
    ASSERT_NE(object, 0u) << u.name;
    EXPECT_EQ(u.path_close(object, &code), 0) << u.name;
    EXPECT_EQ(code, 110002u) << u.name;
    // The code pointer is optional: with nullptr the call must still refuse by returning 0.
    EXPECT_EQ(u.path_close(object, nullptr), 0) << u.name;
    EXPECT_EQ(u.clear(not_an_object), 0) << u.name;
    EXPECT_EQ(u.clear(object), 1) << u.name;
    EXPECT_EQ(u.destroy(not_an_object), 0) << u.name;
    EXPECT_EQ(u.destroy(object), 1) << u.name;
    // A destroyed handle must no longer be recognised as an object.
    EXPECT_EQ(u.is(object), 0) << u.name;
  }
}

// Goes through the manager's lookup by network name instead of calling the unit directly, and
// registers nothing itself, so it passes only if the network is already known when the test body
// starts.
TEST_F(NetworkTest, TheNetworkIsRegisteredAtTakeoff) {
  ucsr_fields_error error{0, -1};
  EXPECT_EQ(manucsr_validate_path_for_network(make(ip_path("public", "example.com", 80, "/")),
                                              make("IP_DNS_TCP_HTTP"), &error),
            1);
}

// ---- nginx ---------------------------------------------------------------------------------------

std::string pattern(size_t size) {
  // Byte values run from 0 to 250 and start 7, 138, 18. As 251 is prime, the sequence repeats only
  // every 251 bytes, so a block that is lost, doubled or shifted by a power of two changes the
  // content.
  std::string s(size, '\0');
  for (size_t i = 0; i < size; ++i) s[i] = static_cast<char>((i * 131 + 7) % 251);
  return s;
}

class Nginx : public NetworkTest {
 protected:
  void TearDown() override {
    peer_.stop();
    NetworkTest::TearDown();
  }
  // Call this before using the port or the log. The extra text becomes another directive in the
  // configuration, which has to be in place before the server starts.
  void start(const std::string& extra_http = "") {
    peers::PeerSetup setup = peers::nginx_setup(
        {{"site/file.bin", pattern(70000)}, {"site/small.txt", "small"},
         {"chunked/site/file.bin", pattern(40000)}});
    if (!extra_http.empty()) {
      std::string& conf = setup.files[0].second;
      // The 9 is the length of "gzip off;", which is put back with the new directive on the next
      // line. The setup's first file must contain that text: otherwise find returns npos and
      // replace throws.
      conf.replace(conf.find("gzip off;"), 9, "gzip off;\n  " + extra_http);
    }
    std::string error;
    ASSERT_TRUE(peer_.start(setup, &error)) << error;
  }
  // The access log's lines once it holds count of them (nginx writes each after its response).
  Strings log(size_t count) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    Strings lines;
    // The file is read at least once, so log(0) returns at once with whatever is there. After five
    // seconds a shorter list is returned, which is why callers assert the size before indexing.
    do {
      lines = file_lines(peer_.dir() + "/access.log");
    } while (lines.size() < count && std::chrono::steady_clock::now() < deadline);
    return lines;
  }
  // The first space-separated field of a log line, compared between lines to tell whether two
  // requests shared a connection.
  static std::string connection_of(const std::string& line) { return line.substr(0, line.find(' ')); }
  // The second field, the count of requests on that connection so far. For a line starting "12 2 "
  // the spaces are at 2 and 4, so one character is taken: "2".
  static std::string requests_of(const std::string& line) {
    const auto a = line.find(' ');
    return line.substr(a + 1, line.find(' ', a + 1) - a - 1);
  }
  peers::Peer peer_;
};

TEST_F(Nginx, FetchesRideOneConnectionAndAskTheUserAgentOncePerPath) {
  start();
  const manucsr m = open_manager(ip_path("loopback", "localhost", peer_.port(), "/site"));
  const FetchRun first = fetch(m, "/file.bin");
  EXPECT_EQ(first.status, ucsr_status_completed) << first.failed_code;
  EXPECT_EQ(first.subjects, (Strings{"proxy_info", "user_agent"}));
  // Compared inside EXPECT_TRUE so that a mismatch does not print 70000 binary bytes.
  EXPECT_TRUE(first.content == pattern(70000));
  const FetchRun second = fetch(m, "/small.txt");
  EXPECT_EQ(second.status, ucsr_status_completed) << second.failed_code;
  // The user agent answered in the first fetch still holds for this path, whereas the proxy
  // question comes back for every fetch.
  EXPECT_EQ(second.subjects, (Strings{"proxy_info"}));
  EXPECT_EQ(second.content, "small");
  const FetchRun missing = fetch(m, "/missing.txt");
  EXPECT_EQ(missing.status, ucsr_status_failed);
  EXPECT_EQ(missing.failure_class, 4u);
  EXPECT_EQ(missing.error.component, 5u);
  EXPECT_EQ(missing.error.component_version, 1u);
  EXPECT_EQ(missing.error.component_issue, 5u);
  const Strings lines = log(3);
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(connection_of(lines[1]), connection_of(lines[0]));
  EXPECT_EQ(requests_of(lines[1]), "2");
  // The path's directory /site and the target /file.bin are joined into the request target.
  EXPECT_NE(lines[0].find("GET /site/file.bin HTTP/1.1"), std::string::npos) << lines[0];
  manucsr_object_destroy(m);
}

// Host name, port and server are the same as in the loopback tests; only the location differs, so
// the refusal comes from that field. The empty log shows that no request was recorded.
TEST_F(Nginx, APublicLocationRefusesTheLoopbackAddress) {
  start();
  const manucsr m = open_manager(ip_path("public", "localhost", peer_.port(), "/site"));
  const FetchRun run = fetch(m, "/small.txt");
  EXPECT_EQ(run.status, ucsr_status_failed);
  EXPECT_EQ(run.failure_class, 3u);
  EXPECT_EQ(run.error.component, 1u);
  EXPECT_EQ(run.error.component_issue, 1u);
  EXPECT_TRUE(log(0).empty());
  manucsr_object_destroy(m);
}

TEST_F(Nginx, HttpOneZeroBodiesEndWithTheConnection) {
  start();
  const manucsr m = open_manager(ip_path("loopback", "localhost", peer_.port(), "/", "1.0"));
  const FetchRun delimited = fetch(m, "/chunked/site/file.bin");
  EXPECT_EQ(delimited.status, ucsr_status_completed) << delimited.failed_code;
  EXPECT_TRUE(delimited.content == pattern(40000));
  const FetchRun closing = fetch(m, "/site/small.txt");
  EXPECT_EQ(closing.status, ucsr_status_completed) << closing.failed_code;
  EXPECT_EQ(closing.content, "small");
  const Strings lines = log(2);
  ASSERT_EQ(lines.size(), 2u);
  // Under HTTP/1.0 the second fetch needs a connection of its own, unlike the default version,
  // where the connection is reused.
  EXPECT_NE(connection_of(lines[1]), connection_of(lines[0]));
  EXPECT_NE(lines[1].find("HTTP/1.0"), std::string::npos) << lines[1];
  manucsr_object_destroy(m);
}

TEST_F(Nginx, AConnectionTheServerClosedIsReplacedOnce) {
  start("keepalive_timeout 1s;");
  const manucsr m = open_manager(ip_path("loopback", "localhost", peer_.port(), "/site"));
  EXPECT_EQ(fetch(m, "/small.txt").status, ucsr_status_completed);
  // Longer than the one-second keepalive set above, so nginx has dropped the idle connection by
  // the time the next fetch wants to reuse it.
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  const FetchRun again = fetch(m, "/small.txt");
  EXPECT_EQ(again.status, ucsr_status_completed) << again.failed_code;
  EXPECT_EQ(again.content, "small");
  const Strings lines = log(2);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_NE(connection_of(lines[1]), connection_of(lines[0]));
  // The count starts again at 1, which shows that the request was served on a new connection.
  EXPECT_EQ(requests_of(lines[1]), "1");
  manucsr_object_destroy(m);
}

TEST_F(Nginx, CancelAtAQuestionEndsCancelledAndClosesTheConnection) {
  start();
  const manucsr m = open_manager(ip_path("loopback", "localhost", peer_.port(), "/site"));
  EXPECT_EQ(fetch(m, "/small.txt").status, ucsr_status_completed);
  FetchPlan cancel;
  cancel.cancel_at_question = true;
  const FetchRun cancelled = fetch(m, "/small.txt", cancel);
  EXPECT_EQ(cancelled.status, ucsr_status_cancelled) << cancelled.failed_code;
  // 104 is the first status reported and the cancel is made there, so nothing but 109 may follow.
  EXPECT_EQ(cancelled.statuses, (std::vector<uint32_t>{104, 109}));
  // The kept connection went with the cancel: the next fetch connects anew.
  EXPECT_EQ(fetch(m, "/small.txt").status, ucsr_status_completed);
  // Three fetches leave two lines, because the cancelled one never got as far as a request.
  const Strings lines = log(2);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_NE(connection_of(lines[1]), connection_of(lines[0]));
  manucsr_object_destroy(m);
}

TEST_F(Nginx, EightThreadsWithTheirOwnPathsFetchAtOnce) {
  start();
  const std::string path = ip_path("loopback", "localhost", peer_.port(), "/site");
  const std::string expected = pattern(70000);
  std::vector<std::thread> threads;
  // One slot per thread: each thread writes only its own element, so no lock is needed, and the
  // slots are read after the joins.
  std::vector<int> good(8, 0);
  for (int t = 0; t < 8; ++t) {
    // The index is captured by value because the loop goes on changing it; path, expected and good
    // are captured by reference and outlive the threads, which are joined below.
    threads.emplace_back([&, t] {
      const manucsr m = manucsr_object_create();
      const ustring p = owned(path);
      uint32_t code = 0;
      if (manucsr_path_open(m, p, 1, &code) == 1) {
        for (int i = 0; i < 5; ++i) {
          const FetchRun run = fetch(m, "/file.bin");
          if (run.status == ucsr_status_completed && run.content == expected) ++good[t];
        }
      }
      ustring_object_destroy(p);
      manucsr_object_destroy(m);
    });
  }
  for (std::thread& thread : threads) thread.join();
  for (int t = 0; t < 8; ++t) EXPECT_EQ(good[t], 5) << "thread " << t;
}

// ---- The raw HTTP fixture -----------------------------------------------------------------------

class Raw : public NetworkTest {
 protected:
  void SetUp() override {
    NetworkTest::SetUp();
    std::string error;
    // On failure this returns before the path is opened, and GoogleTest skips the test body but
    // still runs TearDown.
    ASSERT_TRUE(peer_.start(peers::rawhttp_setup(), &error)) << error;
    manager_ = open_manager(ip_path("loopback", "localhost", peer_.port(), "/"));
  }
  void TearDown() override {
    // The manager goes first, while the server it may still hold a connection to is running.
    manucsr_object_destroy(manager_);
    peer_.stop();
    NetworkTest::TearDown();
  }
  // Counts the lines logged since this test's server started, so the number is cumulative over the
  // fetches of one test.
  size_t requests() const { return file_lines(peer_.dir() + "/requests.log").size(); }
  peers::Peer peer_;
  manucsr manager_ = 0;
};

struct RawCase {
  const char* name;
  // An empty string is not the same as nullptr: no-content must complete with an empty body.
  const char* content;  // nullptr: the fetch fails
  // This and the issue are compared only for rows that fail; the zeros in successful rows are
  // fillers.
  uint32_t failure_class;
  uint32_t issue;
};

TEST_F(Raw, EveryCaseEndsWithItsClassAndIssue) {
  const RawCase cases[] = {
      {"close-without-a-byte", nullptr, 6, 7}, {"truncated-head", nullptr, 6, 7},
      {"garbage", nullptr, 6, 7},              {"head-10241", nullptr, 6, 7},
      {"absurd-length", nullptr, 5, 6},        {"malformed-length", nullptr, 6, 7},
      {"short-body", nullptr, 6, 7},           {"bad-chunk-size", nullptr, 6, 7},
      {"huge-chunk-size", nullptr, 5, 6},      {"late-final-crlf", "a", 0, 0},
      {"no-length-then-close", "abcdef", 0, 0}, {"keep-alive", "ok", 0, 0},
      {"moved", nullptr, 6, 7},                {"no-content", "", 0, 0},
      {"encoded", nullptr, 6, 7},              {"split", "hello", 0, 0},
  };
  // All rows share one manager and one open path, so each failure must also leave the path fit for
  // the next fetch.
  for (const RawCase& c : cases) {
    const FetchRun run = fetch(manager_, std::string("/") + c.name);
    if (c.content != nullptr) {
      EXPECT_EQ(run.status, ucsr_status_completed) << c.name << " " << run.failed_code;
      EXPECT_EQ(run.content, c.content) << c.name;
    } else {
      EXPECT_EQ(run.status, ucsr_status_failed) << c.name << " " << run.failed_code;
      EXPECT_EQ(run.failure_class, c.failure_class) << c.name;
      EXPECT_EQ(run.error.component, 5u) << c.name;
      EXPECT_EQ(run.error.component_issue, c.issue) << c.name;
    }
  }
}

TEST_F(Raw, HalfAHeadIsAskedOnceAndACloseWithoutAByteTwice) {
  EXPECT_EQ(fetch(manager_, "/truncated-head").status, ucsr_status_failed);
  EXPECT_EQ(requests(), 1u);
  EXPECT_EQ(fetch(manager_, "/close-without-a-byte").status, ucsr_status_failed);
  // One request from the first fetch plus two from this one: a GET whose connection closes without
  // a byte is sent a second time.
  EXPECT_EQ(requests(), 3u);
}

TEST_F(Raw, ABodyOnANewConnectionIsNeverSentTwice) {
  FetchPlan post;
  post.kind = ucsr_fetch_kind_post;
  post.body = "once";
  const FetchRun run = fetch(manager_, "/close-without-a-byte", post);
  EXPECT_EQ(run.status, ucsr_status_failed) << run.failed_code;
  // The same target costs a GET two requests, but with a body the request must not be repeated.
  EXPECT_EQ(requests(), 1u);
}

TEST_F(Raw, ABodyIsWaitedForThenSentOnce) {
  FetchPlan post;
  post.kind = ucsr_fetch_kind_post;
  // The explicit length of 12 (7 + 1 + 4) keeps the zero byte, at which a plain literal would end.
  // The comparison with last-body then shows that the body is carried by length.
  post.body = std::string("request\0body", 12);
  post.proceed_at_body = true;
  const FetchRun run = fetch(manager_, "/keep-alive", post);
  EXPECT_EQ(run.status, ucsr_status_completed) << run.failed_code;
  EXPECT_EQ(run.content, "ok");
  EXPECT_EQ(run.subjects, (Strings{"proxy_info", "user_agent"}));
  // 102 comes after the questions and lasts until the body is given: a proceed meanwhile is refused.
  EXPECT_EQ(run.statuses, (std::vector<uint32_t>{104, 102, 101, 103, 107}));
  EXPECT_EQ(run.body_wait_code, 210005u);
  EXPECT_EQ(file_text(peer_.dir() + "/last-body"), post.body);
  EXPECT_EQ(file_text(peer_.dir() + "/last-content-type"), "application/octet-stream");
  EXPECT_EQ(requests(), 1u);
}

TEST_F(Raw, AStoppedOptionalBodyEndsDoneWithoutAnExchange) {
  FetchPlan optional;
  optional.kind = ucsr_fetch_kind_post_optional;
  optional.stop_at_body = true;
  const FetchRun run = fetch(manager_, "/keep-alive", optional);
  EXPECT_EQ(run.status, ucsr_status_completed) << run.failed_code;
  EXPECT_EQ(run.statuses.back(), ucsr_status_completed);
  // Nothing may come between 102 and the final status: a 101 or 103 here would mean that an
  // exchange took place.
  EXPECT_EQ(run.statuses[run.statuses.size() - 2], ucsr_status_body_wanted);
  EXPECT_EQ(requests(), 0u);
}

TEST_F(Raw, ASilentServerIsCancelledCleanly) {
  FetchPlan cancel;
  // The helper cancels once its count exceeds this value, so at the ninth proceed that reports
  // 101. By then the request must have gone out, as the count of 1 below requires.
  cancel.cancel_after_working = 8;
  const FetchRun run = fetch(manager_, "/silence", cancel);
  EXPECT_EQ(run.status, ucsr_status_cancelled) << run.failed_code;
  EXPECT_EQ(requests(), 1u);
  // The path serves the next fetch.
  EXPECT_EQ(fetch(manager_, "/keep-alive").content, "ok");
}

}  // namespace
