#include <cmath>
#include <map>
#include <regex>

#include "ucsrhttp/http_fixture.h"

namespace {

using namespace std::string_literals;
using Request = HttpTest;

TEST_F(Request, Md5OfTheTestsIsTheKnownOne) {
  EXPECT_EQ(md5_hex(""), "d41d8cd98f00b204e9800998ecf8427e");
  EXPECT_EQ(md5_hex("The quick brown fox jumps over the lazy dog"), "9e107d9d372bb6826bd81d3542a419d6");
}

TEST_F(Request, BytesOfEachForm) {
  struct Case {
    const char* label;
    std::string directory;
    uint32_t port;
    uint32_t method;
    uint32_t scheme;
    std::string version;
    std::string expected;
  };
  const Case cases[] = {
      {"GET on 80", "/", 80, 201, 421, "",
       "GET /index.ksdl HTTP/1.1\r\nHost: example.org\r\nAccept: */*\r\nUser-agent: kestrin-test/1\r\n"
       "Content-length: 0\r\n\r\n"},
      {"GET on 8080", "/site", 8080, 201, 421, "1.0",
       "GET /site/index.ksdl HTTP/1.0\r\nHost: example.org:8080\r\nAccept: */*\r\n"
       "User-agent: kestrin-test/1\r\nContent-length: 0\r\n\r\n"},
      {"absolute form", "/", 8080, 201, 422, "",
       "GET http://example.org:8080/index.ksdl HTTP/1.1\r\nHost: example.org:8080\r\nAccept: */*\r\n"
       "User-agent: kestrin-test/1\r\nContent-length: 0\r\n\r\n"},
      {"absolute form on 80", "/a/b", 80, 201, 422, "",
       "GET http://example.org/a/b/index.ksdl HTTP/1.1\r\nHost: example.org\r\nAccept: */*\r\n"
       "User-agent: kestrin-test/1\r\nContent-length: 0\r\n\r\n"},
      {"CONNECT", "/", 80, 203, 422, "",
       "CONNECT example.org:80 HTTP/1.1\r\nHost: example.org\r\nAccept: */*\r\n"
       "User-agent: kestrin-test/1\r\nContent-length: 0\r\n\r\n"},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(ucsrhttp_init(http_, 1), 1);
    prepare(c.directory, "example.org", c.port, "/index.ksdl", c.method, c.scheme, c.version);
    EXPECT_EQ(build(), c.expected) << c.label;
  }
}

TEST_F(Request, PostCarriesItsBodyAndABuildAppendsAtThePosition) {
  prepare("/", "example.org", 80, "/form.ksdl", 202, 421);
  const mstream_handle body = mstream_object_create();
  stream_set(body, std::string_view("a\0c", 3));
  ASSERT_EQ(ucsrhttp_request_set_client_block(http_, body), 1);
  mstream_object_destroy(body);
  stream_set(stream_, "previous");
  uint32_t code = 0;
  ASSERT_EQ(ucsrhttp_request_build(http_, stream_, &code), 1);
  EXPECT_EQ(stream_text(stream_),
            "previousPOST /form.ksdl HTTP/1.1\r\nHost: example.org\r\nAccept: */*\r\n"
                        "User-agent: kestrin-test/1\r\nContent-type: application/octet-stream\r\n"
                        "Content-length: 3\r\n\r\na\0c"s);
  // A new target forgets the body.
  ASSERT_EQ(ucsrhttp_request_set_target_infos(http_, make("/form.ksdl"), 202), 1);
  EXPECT_NE(build().find("Content-length: 0\r\n\r\n"), std::string::npos);
}

TEST_F(Request, BuildFailuresLeaveTheStreamAsItWas) {
  struct Step {
    const char* label;
    uint32_t code;
  };
  stream_set(stream_, "kept");
  uint32_t code = 0;
  EXPECT_EQ(ucsrhttp_request_build(http_, stream_, &code), 0);
  EXPECT_EQ(code, 22u) << "no user agent";
  ASSERT_EQ(ucsrhttp_request_set_user_agent(http_, mstr("ua")), 1);
  EXPECT_EQ(ucsrhttp_request_build(http_, stream_, &code), 0);
  EXPECT_EQ(code, 23u);
  ASSERT_EQ(ucsrhttp_request_set_target_infos(http_, make("/a.ksdl"), 201), 1);
  EXPECT_EQ(ucsrhttp_request_build(http_, stream_, &code), 0);
  EXPECT_EQ(code, 24u);
  ASSERT_EQ(ucsrhttp_request_set_host_infos(http_, mstr("example.org"), 80, 0), 1);
  EXPECT_EQ(ucsrhttp_request_build(http_, stream_, &code), 0);
  EXPECT_EQ(code, 25u);
  ASSERT_EQ(ucsrhttp_request_set_proxy_infos(http_, 423), 1);
  EXPECT_EQ(ucsrhttp_request_build(http_, stream_, &code), 0);
  EXPECT_EQ(code, 26u) << "the credentials are wanted";
  ASSERT_EQ(ucsrhttp_request_set_proxy_infos(http_, 425), 1);
  ASSERT_EQ(answer("<ucsr-answer component='HTTP' subject='proxy_auth_ntlm'><login>l</login>"
                   "<password>p</password><hostname>h</hostname><nt-domain>d</nt-domain></ucsr-answer>"),
            0u);
  EXPECT_EQ(ucsrhttp_request_build(http_, stream_, &code), 0);
  EXPECT_EQ(code, 5022u);
  EXPECT_EQ(stream_text(stream_), "kept");
  EXPECT_EQ(ucsrhttp_request_build(0, stream_, &code), 0);
  EXPECT_EQ(code, 20u);
  EXPECT_EQ(ucsrhttp_request_build(http_, 0, &code), 0);
  EXPECT_EQ(code, 21u);
}

TEST_F(Request, SettersRefuseBadValues) {
  EXPECT_EQ(ucsrhttp_request_set_host_infos(http_, mstr("ab"), 80, 0), 0);
  EXPECT_EQ(ucsrhttp_request_set_host_infos(http_, mstr(std::string(256, 'a')), 80, 0), 0);
  EXPECT_EQ(ucsrhttp_request_set_host_infos(http_, mstr("abc"), 0, 0), 0);
  EXPECT_EQ(ucsrhttp_request_set_host_infos(http_, mstr("abc"), 65536, 0), 0);
  EXPECT_EQ(ucsrhttp_request_set_host_infos(http_, mstr("abc"), 65535, 0), 1);
  EXPECT_EQ(ucsrhttp_request_set_user_agent(http_, mstr("a")), 0);
  EXPECT_EQ(ucsrhttp_request_set_user_agent(http_, mstr(std::string(256, 'a'))), 0);
  for (const char* target : {"", "/a b", "/a\r\n", "/a\x7f", "/\xc3\xa9"}) {
    EXPECT_EQ(ucsrhttp_request_set_target_infos(http_, make(target), 201), 0) << target;
  }
  EXPECT_EQ(ucsrhttp_request_set_target_infos(http_, make("/a"), 204), 0);
  EXPECT_EQ(ucsrhttp_request_set_target_infos(http_, make("/a"), 200), 0);
  EXPECT_EQ(ucsrhttp_request_set_proxy_infos(http_, 420), 0);
  EXPECT_EQ(ucsrhttp_request_set_proxy_infos(http_, 426), 0);
}

TEST_F(Request, PathFields) {
  struct Case {
    std::string fields;
    uint32_t code;
    uint32_t taken;
    int32_t version;
  };
  const Case cases[] = {
      {"<directory>/</directory>", 0, 1, 412},
      {"<directory>/a/b-c_d.e9</directory><http-version>1.0</http-version>", 0, 2, 411},
      {"<directory>/a</directory><http-version>1.1</http-version>", 0, 2, 412},
      {"<directory>/a</directory><http-version>2.0</http-version>", 300007, 0, 412},
      {"<directory>/a</directory><port>80</port>", 0, 1, 412},
      {"<directory>" + std::string(255, 'a').replace(0, 1, "/") + "</directory>", 0, 1, 412},
      {"<directory>" + std::string(256, 'a').replace(0, 1, "/") + "</directory>", 300012, 0, 412},
      {"<directory>a/b</directory>", 300013, 0, 412},
      {"<directory>/A</directory>", 300013, 0, 412},
      {"<directory>/a/</directory>", 300013, 0, 412},
      {"<directory>/a.</directory>", 300013, 0, 412},
      {"<directory>/a-</directory>", 300013, 0, 412},
      {"<directory>/a_</directory>", 300013, 0, 412},
      {"<directory>/a..b</directory>", 300008, 0, 412},
      {"<directory>/a./b</directory>", 300008, 0, 412},
      {"<directory>/.a</directory>", 300008, 0, 412},
      {"<directory>/a//b</directory>", 300008, 0, 412},
      {"<port>80</port>", 300006, 0, 412},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(ucsrhttp_init(http_, 1), 1);
    uint32_t taken = 9;
    EXPECT_EQ(validate(c.fields, &taken), c.code) << c.fields;
    EXPECT_EQ(taken, c.taken) << c.fields;
    EXPECT_EQ(ucsrhttp_get_request_version(http_), c.version) << c.fields;
  }
  ASSERT_EQ(ucsrhttp_clear(http_), 1);
  EXPECT_EQ(validate("<directory>/</directory>"), 304997u);
}

TEST_F(Request, BasicCredentialsAfterA407) {
  prepare("/", "example.org", 80, "/index.ksdl", 201, 422);
  ASSERT_EQ(ucsrhttp_response_set_maximal_size(http_, 1000), 1);
  EXPECT_EQ(parse("HTTP/1.1 407 Proxy Authentication Required\r\nProxy-Authenticate: Basic realm=\"x\"\r\n"
                  "Content-Length: 0\r\n\r\n",
                  true),
            54u);
  EXPECT_EQ(ucsrhttp_has_question(http_), 1);
  const ustring question = make();
  ASSERT_EQ(ucsrhttp_get_question(http_, question), 1);
  EXPECT_EQ(text(question),
            "<ucsr-question component='HTTP' subject='proxy_auth_basic'>\n\t<name>x</name>\n"
            "</ucsr-question>");
  EXPECT_EQ(answer("<ucsr-answer component='HTTP' subject='proxy_auth_digest'><login>a</login>"
                   "<password>b</password></ucsr-answer>"),
            4u);
  EXPECT_EQ(answer("<ucsr-answer component='HTTP' subject='proxy_auth_basic'><password>b</password>"
                   "</ucsr-answer>"),
            6u);
  EXPECT_EQ(answer("<ucsr-answer component='HTTP' subject='proxy_auth_basic'><login>a</login>"
                   "</ucsr-answer>"),
            7u);
  EXPECT_EQ(answer("<ucsr-answer component='HTTP' subject='proxy_auth_basic'><login>a</login>"
                   "<password>b</password><other>c</other></ucsr-answer>"),
            8u);
  ASSERT_EQ(answer("<ucsr-answer component='HTTP' subject='proxy_auth_basic'><login>Aladdin</login>"
                   "<password>open sesame</password></ucsr-answer>"),
            0u);
  EXPECT_EQ(answer("<ucsr-answer component='HTTP' subject='proxy_auth_basic'><login>a</login>"
                   "<password>b</password></ucsr-answer>"),
            3u)
      << "nothing is asked any more";
  EXPECT_EQ(build(),
            "GET http://example.org/index.ksdl HTTP/1.1\r\nHost: example.org\r\nAccept: */*\r\n"
            "User-agent: kestrin-test/1\r\nProxy-Authorization: Basic QWxhZGRpbjpvcGVuIHNlc2FtZQ==\r\n"
            "Content-length: 0\r\n\r\n");
}

std::map<std::string, std::string> digest_parameters(const std::string& request, std::string* order) {
  const std::string prefix = "Proxy-Authorization: Digest ";
  const size_t start = request.find(prefix);
  EXPECT_NE(start, std::string::npos);
  const size_t end = request.find("\r\n", start);
  const std::string list = request.substr(start + prefix.size(), end - start - prefix.size());
  std::map<std::string, std::string> out;
  const std::regex item("([a-z]+)=(\"([^\"]*)\"|([^,]*))(,|$)");
  for (auto it = std::sregex_iterator(list.begin(), list.end(), item); it != std::sregex_iterator();
       ++it) {
    const std::smatch& m = *it;
    out[m[1]] = m[3].matched ? m[3].str() : m[4].str();
    *order += m[1].str() + (m[3].matched ? "\"" : "") + ",";
  }
  return out;
}

TEST_F(Request, DigestCredentialsRecomputed) {
  struct Case {
    const char* label;
    std::string challenge;
    bool sess;
    bool opaque;
  };
  const Case cases[] = {
      {"MD5 with opaque",
       "Proxy-Authenticate: Digest realm=\"kp\", nonce=\"abc123\", opaque=\"op\", qop=\"auth\"\r\n", false,
       true},
      {"MD5-sess",
       "Proxy-Authenticate: Digest realm=\"kp\",\n\tnonce=\"abc123\",algorithm=MD5-sess,opaque=\"op\"\r\n",
       true, true},
      // The challenge of squid 5.7: no opaque.
      {"squid", "Proxy-Authenticate: Digest realm=\"kp\", nonce=\"abc123\", qop=\"auth\", stale=false\r\n",
       false, false},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(ucsrhttp_init(http_, 1), 1);
    prepare("/", "example.org", 8080, "/index.ksdl", 201, 422);
    ASSERT_EQ(ucsrhttp_response_set_maximal_size(http_, 1000), 1);
    ASSERT_EQ(parse("HTTP/1.1 407 Proxy Authentication Required\r\n" + c.challenge +
                        "Content-Length: 3\r\n\r\nabc",
                    true),
              54u)
        << c.label;
    const ustring question = make();
    ASSERT_EQ(ucsrhttp_get_question(http_, question), 1);
    EXPECT_EQ(text(question),
              "<ucsr-question component='HTTP' subject='proxy_auth_digest'>\n\t<name>kp</name>\n"
              "</ucsr-question>");
    ASSERT_EQ(answer("<ucsr-answer component='HTTP' subject='proxy_auth_digest'><login>Mufasa</login>"
                     "<password>Circle Of Life</password></ucsr-answer>"),
              0u);
    const std::string request = build();
    std::string order;
    auto p = digest_parameters(request, &order);
    EXPECT_EQ(order, std::string("username\",realm\",nonce\",qop,uri\",") + (c.opaque ? "opaque\"," : "") +
                         "nc,cnonce\",response\",")
        << c.label;
    EXPECT_EQ(p["username"], "Mufasa");
    EXPECT_EQ(p["realm"], "kp");
    EXPECT_EQ(p["nonce"], "abc123");
    EXPECT_EQ(p["qop"], "auth");
    EXPECT_EQ(p["uri"], "http://example.org:8080/index.ksdl");
    EXPECT_EQ(p["nc"], "00000001");
    EXPECT_TRUE(std::regex_match(p["cnonce"], std::regex("[0-9a-f]{16}"))) << p["cnonce"];
    std::string ha1 = md5_hex("Mufasa:kp:Circle Of Life");
    if (c.sess) ha1 = md5_hex(ha1 + ":abc123:" + p["cnonce"]);
    const std::string ha2 = md5_hex("GET:http://example.org:8080/index.ksdl");
    EXPECT_EQ(p["response"], md5_hex(ha1 + ":abc123:00000001:" + p["cnonce"] + ":auth:" + ha2)) << c.label;
    EXPECT_EQ(request.find("algorithm"), std::string::npos);

    // The build forgot the challenge: without a new one, the next build fails.
    uint32_t code = 0;
    EXPECT_EQ(build(&code), "");
    EXPECT_EQ(code, 5070u);
  }
}

TEST_F(Request, DigestForConnectAndAFreshCnonceEachAnswer) {
  prepare("/", "example.org", 80, "/a.ksdl", 203, 422);
  ASSERT_EQ(ucsrhttp_response_set_maximal_size(http_, 1000), 1);
  const std::string challenge =
      "HTTP/1.1 407 x\r\nProxy-Authenticate: Digest realm=\"r\", nonce=\"n\"\r\nContent-Length: 0\r\n\r\n";
  ASSERT_EQ(parse(challenge, true), 54u);
  ASSERT_EQ(answer("<ucsr-answer component='HTTP' subject='proxy_auth_digest'><login>u</login>"
                   "<password>p</password></ucsr-answer>"),
            0u);
  std::string order;
  const std::string first = build();
  auto p1 = digest_parameters(first, &order);
  EXPECT_EQ(first.substr(0, 31), "CONNECT example.org:80 HTTP/1.1");
  EXPECT_EQ(p1.count("uri"), 0u) << "no uri for CONNECT";
  EXPECT_EQ(p1["response"], md5_hex(md5_hex("u:r:p") + ":n:00000001:" + p1["cnonce"] + ":auth:" +
                                    md5_hex("CONNECT:example.org:80")));
  // Each fetch meets the challenge and the question again; the count restarts with each answer and
  // the cnonce is fresh.
  ASSERT_EQ(parse(challenge, true), 54u);
  uint32_t code = 0;
  EXPECT_EQ(build(&code), "");
  EXPECT_EQ(code, 26u) << "the credentials are wanted again";
  ASSERT_EQ(answer("<ucsr-answer component='HTTP' subject='proxy_auth_digest'><login>u</login>"
                   "<password>p</password></ucsr-answer>"),
            0u);
  const std::string second = build();
  auto p2 = digest_parameters(second, &order);
  EXPECT_EQ(p2["nc"], "00000001");
  EXPECT_NE(p2["cnonce"], p1["cnonce"]);
}

TEST_F(Request, UserAgentQuestionAndAnswer) {
  EXPECT_EQ(ucsrhttp_has_question(http_), 1);
  const ustring question = make();
  ASSERT_EQ(ucsrhttp_get_question(http_, question), 1);
  EXPECT_EQ(text(question), "<ucsr-question component='HTTP' subject='user_agent'/>");
  EXPECT_EQ(answer("<ucsr-answer component='HTTP' subject='proxy_auth_basic'><user-agent>x</user-agent>"
                   "</ucsr-answer>"),
            4u);
  EXPECT_EQ(answer("<ucsr-answer component='HTTP' subject='user_agent'><agent>x</agent></ucsr-answer>"),
            5u);
  EXPECT_EQ(answer("<ucsr-answer component='HTTP' subject='user_agent'><user-agent>Késtrin/1</user-agent>"
                   "<x>y</x></ucsr-answer>"),
            8u);
  EXPECT_EQ(mstring_length(ucsrhttp_get_user_agent_ref(http_)), 0) << "a failed answer empties it";
  ASSERT_EQ(answer("<ucsr-answer component='HTTP' subject='user_agent'><user-agent>Késtrin/1</user-agent>"
                   "</ucsr-answer>"),
            0u);
  EXPECT_EQ(mstring_length(ucsrhttp_get_user_agent_ref(http_)), 10) << "kept as UTF-8";
  EXPECT_EQ(ucsrhttp_has_question(http_), 0);
  EXPECT_EQ(ucsrhttp_get_question(http_, question), 0);
}

TEST_F(Request, RealmIsEscapedInTheQuestion) {
  prepare("/", "example.org", 80, "/a.ksdl", 201, 422);
  ASSERT_EQ(ucsrhttp_response_set_maximal_size(http_, 1000), 1);
  ASSERT_EQ(parse("HTTP/1.1 407 x\r\nProxy-Authenticate: basic realm=\"a<b&'c\"\r\nContent-Length: 0\r\n\r\n",
                  true),
            54u);
  const ustring question = make();
  ASSERT_EQ(ucsrhttp_get_question(http_, question), 1);
  EXPECT_EQ(text(question),
            "<ucsr-question component='HTTP' subject='proxy_auth_basic'>\n\t<name>a&lt;b&amp;&apos;c</name>\n"
            "</ucsr-question>");
}

TEST_F(Request, UriOfEachScheme) {
  prepare("/dir", "example.org", 8080, "/a.ksdl", 201, 421);
  const mstring_handle uri = mstring_object_create();
  ASSERT_EQ(ucsrhttp_get_uri(http_, uri), 1);
  EXPECT_EQ(mstring_length(uri), 11);
  ASSERT_EQ(ucsrhttp_request_set_proxy_infos(http_, 422), 1);
  ASSERT_EQ(ucsrhttp_get_uri(http_, uri), 1);
  EXPECT_EQ(mstring_length(uri), static_cast<int32_t>(std::string("http://example.org:8080/dir/a.ksdl").size()));
  ASSERT_EQ(ucsrhttp_request_clear(http_), 1);
  uint32_t code = 0;
  EXPECT_EQ(ucsrhttp_request_build(http_, stream_, &code), 0);
  EXPECT_EQ(code, 23u);
  mstring_object_destroy(uri);
}

}  // namespace
