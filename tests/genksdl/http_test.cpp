// The slide task over the IP_DNS_TCP_HTTP network, against nginx and the raw HTTP fixture on
// loopback: the questions of the network answered by the task, request documents sent by POST,
// and the error slides of a network that fails.
#include "genksdl_fixture.h"
#include "ksdlreq/ksdlreq.h"
#include "mstream/mstream.h"
#include "support/peers.h"

namespace {

using genksdl_test::home_slide;
using genksdl_test::png;

std::string ip_path(const std::string& location, uint16_t port, const std::string& directory) {
  return "<ucsr-path network='IP_DNS_TCP_HTTP'><location>" + location +
         "</location><domain-name>localhost</domain-name><port>" + std::to_string(port) +
         "</port><directory>" + directory + "</directory></ucsr-path>";
}

std::string stream_bytes(mstream_handle stream) {
  const int32_t size = mstream_get_size(stream);
  std::string bytes(static_cast<size_t>(size > 0 ? size : 0), '\0');
  buffer_record buffer{static_cast<uint32_t>(bytes.size()), bytes.data()};
  uint32_t read = 0;
  mstream_set_position(stream, 0);
  EXPECT_EQ(mstream_read_to_buffer(stream, &buffer, &read), 1);
  return bytes;
}

class SlideTaskHttp : public SlideTask {
 protected:
  void TearDown() override {
    peer_.stop();
    SlideTask::TearDown();
  }
  void start(const peers::PeerSetup& setup) {
    std::string error;
    ASSERT_TRUE(peer_.start(setup, &error)) << error;
  }
  genksdl_input http_input(const std::string& location, uint16_t port,
                           const std::string& directory, const std::string& file,
                           uint32_t nature = 401) {
    return input(open_path(ip_path(location, port, directory)), file, nature, "IP_DNS_TCP_HTTP");
  }
  peers::Peer peer_;
};

TEST_F(SlideTaskHttp, TheHomeSlideThroughNginx) {
  start(peers::nginx_setup({{"site/home.ksdl", home_slide()},
                            {"site/bg.png", png(640, 480, 10, 20, 90)},
                            {"site/hi.png", png(160, 120, 250, 240, 20)}}));
  const genksdl_test::Run r = run(http_input("loopback", peer_.port(), "/site", "/home.ksdl"));
  ASSERT_EQ(r.zone_ok, 1);
  EXPECT_EQ(r.message, "");
  EXPECT_EQ(r.error_slide_code, 0u);
  EXPECT_EQ(r.result.error_slide, 0u);
  EXPECT_NE(r.result.lead, 0u);
  EXPECT_EQ(blist_get_count(r.result.buttons), 2);
  EXPECT_EQ(genksdl_test::text_of(r.result.document_text), home_slide());
  const std::string log = peer_.read_file("access.log");
  for (const char* request : {"GET /site/home.ksdl", "GET /site/bg.png", "GET /site/hi.png"}) {
    EXPECT_NE(log.find(request), std::string::npos) << log;
  }
}

// A dynamic slide goes by POST with the request document as its body.
TEST_F(SlideTaskHttp, ADynamicSlideSendsItsRequestDocument) {
  start(peers::rawhttp_setup());
  genksdl_input in = http_input("loopback", peer_.port(), "/", "/keep-alive", 402);
  const uint32_t session = setdata_object_create();
  sets_.push_back(session);
  ASSERT_EQ(setdata_init(session, 1), 1);
  ASSERT_EQ(setdata_add_data(session, text("visit"), text("a&b")), 1);
  in.session_fields = session;
  const genksdl_test::Run r = run(in);
  ASSERT_EQ(r.zone_ok, 1);
  EXPECT_EQ(r.succeeded, 1);
  // The reply "ok" is no XML document.
  EXPECT_EQ(r.error_slide_code, 2005u);
  EXPECT_EQ(genksdl_test::text_of(r.result.document_text), "ok");
  const mstream_handle expected = mstream_object_create();
  ASSERT_EQ(ksdlreq_forge_request_document_open(expected, session, 101), 1);
  EXPECT_EQ(peer_.read_file("last-body"), stream_bytes(expected));
  mstream_object_destroy(expected);
  EXPECT_NE(peer_.read_file("requests.log").find("POST /keep-alive"), std::string::npos);
}

// A redirection slide leads to a dynamic slide: the second fetch is a redirect request whose body
// carries the redirection slide's session data and the target file's data set.
TEST_F(SlideTaskHttp, ARedirectIsFetchedAgainAsARedirectRequest) {
  peers::Peer raw;
  std::string error;
  ASSERT_TRUE(raw.start(peers::rawhttp_setup(), &error)) << error;
  const std::string redirection = genksdl_test::document(
      "<setdata dataid=\"s\"><data key=\"from\">r</data></setdata>\n"
      "<setdata dataid=\"d\"><data key=\"k\">v</data></setdata>\n"
      "<session dataref=\"s\" remember=\"on\"/>\n"
      "<file fileid=\"f\" nature=\"dynamic\" name=\"/next.ksdl\" dataref=\"d\"/>\n"
      "<redirect fileref=\"f\"/>\n");
  peers::PeerSetup setup = peers::nginx_setup({{"site/r.ksdl", redirection}});
  std::string& conf = setup.files[0].second;
  const std::string root = "root {dir}/www;\n";
  conf.replace(conf.find(root), root.size(),
               root + "    location = /site/next.ksdl { proxy_pass http://127.0.0.1:" +
                   std::to_string(raw.port()) + "/keep-alive; }\n");
  start(setup);
  const genksdl_test::Run r = run(http_input("loopback", peer_.port(), "/site", "/r.ksdl"));
  ASSERT_EQ(r.zone_ok, 1);
  EXPECT_EQ(r.succeeded, 1);
  EXPECT_EQ(r.error_slide_code, 2005u) << "the reply \"ok\" is no XML document";
  // The expected body, written from copies of the two data sets.
  const uint32_t session = setdata_object_create();
  const uint32_t fields = setdata_object_create();
  sets_.push_back(session);
  sets_.push_back(fields);
  ASSERT_EQ(setdata_init(session, 1), 1);
  ASSERT_EQ(setdata_add_data(session, text("from"), text("r")), 1);
  ASSERT_EQ(setdata_init(fields, 1), 1);
  ASSERT_EQ(setdata_add_data(fields, text("k"), text("v")), 1);
  const mstream_handle expected = mstream_object_create();
  ASSERT_EQ(ksdlreq_forge_request_document_redirect(expected, session, fields, 101), 1);
  EXPECT_EQ(raw.read_file("last-body"), stream_bytes(expected));
  mstream_object_destroy(expected);
  EXPECT_NE(raw.read_file("requests.log").find("POST /keep-alive"), std::string::npos);
  raw.stop();
}

// Failures of the network become the requester's error slides, naming the document.
TEST_F(SlideTaskHttp, NetworkFailuresBecomeErrorSlides) {
  start(peers::rawhttp_setup());
  const peers::RefusingPort closed;
  ASSERT_NE(closed.port(), 0u);
  struct Case {
    const char* name;
    std::string location;
    uint16_t port;
    const char* file;
    uint32_t expected;
  };
  const Case cases[] = {
      {"refused host", "loopback", closed.port(), "/home.ksdl", 3006},
      {"location mismatch", "public", peer_.port(), "/home.ksdl", 3007},
      {"garbage response", "loopback", peer_.port(), "/garbage", 3005},
      {"missing document", "loopback", peer_.port(), "/missing.ksdl", 3003},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const genksdl_test::Run r = run(http_input(c.location, c.port, "/", c.file));
    ASSERT_EQ(r.zone_ok, 1);
    EXPECT_EQ(r.message, "");
    EXPECT_EQ(r.succeeded, 1);
    EXPECT_EQ(r.error_slide_code, c.expected);
    EXPECT_EQ(r.result.error_slide, 1u);
    EXPECT_NE(r.result.details, 0u);
  }
}

// A server that takes the request and never answers: after 60 s the fetch is cancelled and the
// time-out's error slide shown.
TEST_F(SlideTaskHttp, AServerThatNeverAnswersGivesTheTimeOutSlide) {
  start(peers::rawhttp_setup());
  const genksdl_test::Run r = run(http_input("loopback", peer_.port(), "/", "/silence"));
  ASSERT_EQ(r.zone_ok, 1);
  EXPECT_EQ(r.message, "");
  EXPECT_EQ(r.succeeded, 1);
  EXPECT_EQ(r.error_slide_code, 1007u);
  EXPECT_EQ(r.result.error_slide, 1u);
}

}  // namespace
