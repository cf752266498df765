#include <string>

#include "ucsrhttp/http_fixture.h"

namespace {

struct Case {
  const char* label;
  std::string bytes;
  bool open;
  uint32_t code;               // 0: complete
  std::string content = "";    // when complete
  uint32_t failure_class = 0;  // the cause, when the code carries one
  uint32_t issue = 0;
  uint32_t connection = 0;  // when complete and not 0
  uint32_t method = 201;
  uint32_t scheme = 421;
  const char* version = "1.1";
  uint32_t maximum = 1000;
};

const std::string ok11 = "HTTP/1.1 200 OK\r\n";
const std::string ok10 = "HTTP/1.0 200 OK\r\n";

std::vector<Case> cases() {
  const std::string head_10240 = ok11 + "X: " + std::string(10240 - ok11.size() - 3 - 4, 'a') + "\r\n\r\n";
  const std::string head_10241 = ok11 + "X: " + std::string(10241 - ok11.size() - 3 - 4, 'a') + "\r\n\r\n";
  // A trailer's bytes run from the one after the last chunk's line to the empty line's CR LF.
  const std::string last_chunk = ok11 + "Transfer-Encoding: chunked\r\n\r\n1\r\na\r\n0\r\n";
  const std::string trailer_10240 = "X: " + std::string(10240 - 3 - 4, 't') + "\r\n\r\n";
  const std::string trailer_10241 = "X: " + std::string(10241 - 3 - 4, 't') + "\r\n\r\n";
  std::vector<Case> c = {
      {"length", ok11 + "Content-Length: 5\r\n\r\nhello", true, 0, "hello", 0, 0, 441},
      {"length, more bytes after", ok11 + "Content-Length: 2\r\n\r\nhello", true, 0, "he"},
      {"length with spaces after", ok11 + "content-length:   5  \r\n\r\nhello", true, 0, "hello"},
      {"zero length", ok11 + "Content-Length: 0\r\n\r\n", true, 0, ""},
      {"nothing yet", "", true, 35},
      {"close without a byte", "", false, 52, "", 6, 7},
      {"truncated head, closed", ok11 + "Content-Length: 5\r\n", false, 52, "", 6, 7},
      {"truncated head", ok11 + "Content-Length: 5\r\n", true, 35},
      {"10,240 bytes without a blank line", std::string(10240, 'a'), true, 35},
      {"10,241 bytes without a blank line", std::string(10241, 'a'), true, 33, "", 6, 7},
      {"head of 10,240 bytes", head_10240 + "", false, 0, ""},
      {"head of 10,241 bytes", head_10241, false, 33, "", 6, 7},
      {"SOCKS4 refusal", std::string("\x00\x5b\x00\x00\x00\x00\x00\x00", 8), true, 34, "", 2, 1},
      {"SOCKS4 refusal before a blank line", std::string("\x00\x5b~x\r\n\r\nab", 10), true, 34, "", 2, 1},
      {"garbage", "garbage\r\n\r\n", true, 37, "", 6, 7},
      {"HTTP/2", "HTTP/2 200 OK\r\n\r\n", true, 37, "", 6, 7},
      {"no status", "HTTP/1.1 OK\r\n\r\n", true, 38, "", 6, 7},
      {"four-digit status", "HTTP/1.1 2000 OK\r\n\r\n", true, 38, "", 6, 7},
      {"status without reason", "HTTP/1.1 200\r\n\r\n", true, 38, "", 6, 7},
      {"301", "HTTP/1.1 301 Moved\r\nLocation: /x\r\nContent-Length: 0\r\n\r\n", true, 38, "", 6, 7},
      {"500", "HTTP/1.1 500 Error\r\nContent-Length: 0\r\n\r\n", true, 38, "", 6, 7},
      {"404", "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n", true, 51, "", 4, 5},
      {"401", "HTTP/1.1 401 No\r\nContent-Length: 0\r\n\r\n", true, 50, "", 2, 1},
      {"407 on a direct connection", "HTTP/1.1 407 No\r\nProxy-Authenticate: Basic realm=\"x\"\r\n\r\n", true,
       50, "", 2, 1},
      {"length not a number", ok11 + "Content-Length: x5\r\n\r\n", true, 39, "", 6, 7},
      {"length with a letter after", ok11 + "Content-Length: 5x\r\n\r\nhello", true, 39, "", 6, 7},
      {"absurd length", ok11 + "Content-Length: 2147483648\r\n\r\n", true, 40, "", 5, 6},
      {"huge length", ok11 + "Content-Length: 99999999999999999999\r\n\r\n", true, 40, "", 5, 6},
      {"largest length above the maximum", ok11 + "Content-Length: 2147483647\r\n\r\n", true, 55, "", 5,
       6},
      {"two lengths", ok11 + "Content-Length: 5\r\nContent-Length: 6\r\n\r\nhello!", true, 36, "", 6, 7},
      {"same length twice", ok11 + "Content-Length: 5\r\nContent-Length: 5\r\n\r\nhello", true, 0, "hello"},
      {"short body, closed", ok11 + "Content-Length: 10\r\n\r\nabcd", false, 52, "", 6, 7},
      {"short body, open", ok11 + "Content-Length: 10\r\n\r\nabcd", true, 35},
      {"content encoding", ok11 + "Content-Encoding: identity\r\nContent-Length: 1\r\n\r\na", true, 41, "",
       6, 7},
      {"Keep-Alive", ok11 + "Connection: Keep-Alive\r\nContent-Length: 1\r\n\r\na", true, 0, "a", 0, 0,
       441},
      {"close", ok11 + "Connection: close\r\nContent-Length: 1\r\n\r\na", true, 0, "a", 0, 0, 442},
      {"upgrade", ok11 + "Connection: upgrade\r\nContent-Length: 1\r\n\r\na", true, 0, "a", 0, 0, 441},
      {"bad connection", ok11 + "Connection: sometimes\r\n\r\n", true, 43, "", 6, 7},
      {"1.1 without length, open", ok11 + "\r\nabc", true, 35},
      {"1.1 without length, closed", ok11 + "\r\nabc", false, 0, "abc", 0, 0, 441},
      {"1.1 close without length", ok11 + "Connection: close\r\n\r\nabc", false, 0, "abc", 0, 0, 442},
      {"1.0 without length, closed", ok10 + "\r\nabc", false, 0, "abc", 0, 0, 442},
      {"1.0 with length", ok10 + "Content-Length: 2\r\n\r\nab", true, 0, "ab", 0, 0, 442},
      {"1.0 request, 1.1 answer", ok11 + "\r\nabc", false, 0, "abc", 0, 0, 441, 201, 421, "1.0"},
      {"no length above the maximum", ok11 + "\r\n" + std::string(11, 'a'), true, 55, "", 5, 6, 0, 201, 421,
       "1.1", 10},
      {"length above the maximum", ok11 + "Content-Length: 11\r\n\r\n", true, 55, "", 5, 6, 0, 201, 421,
       "1.1", 10},
      {"204", "HTTP/1.1 204 No Content\r\n\r\n", true, 0, ""},
      {"204 with a length", "HTTP/1.1 204 No Content\r\nContent-Length: 0\r\n\r\n", true, 36, "", 6, 7},
      {"chunked", ok11 + "Transfer-Encoding: chunked\r\n\r\n5\r\nhello\r\n0\r\n\r\n", true, 0, "hello", 0, 0,
       441},
      {"chunked in two, upper-case size", ok11 + "transfer-encoding: Chunked\r\n\r\n3\r\nabc\r\nA\r\n0123456789\r\n0\r\n\r\n",
       true, 0, "abc0123456789"},
      {"chunked, sizes with leading zeros", ok11 + "Transfer-Encoding: chunked\r\n\r\n0003\r\nabc\r\n00\r\n\r\n",
       true, 0, "abc"},
      {"chunked, no data", ok11 + "Transfer-Encoding: chunked\r\n\r\n0\r\n\r\n", true, 0, ""},
      {"chunked with a trailer", ok11 + "Transfer-Encoding: chunked\r\n\r\n1\r\na\r\n0\r\nX-T: 1\r\n\r\n", true, 0,
       "a"},
      {"trailer of 10,240 bytes", last_chunk + trailer_10240, true, 0, "a", 0, 0, 441},
      {"trailer of 10,241 bytes", last_chunk + trailer_10241, true, 33, "", 6, 7},
      {"trailer of 10,241 bytes, closed", last_chunk + trailer_10241, false, 33, "", 6, 7},
      {"10,241 trailer bytes without an empty line, closed", last_chunk + std::string(10241, 't'),
       false, 33, "", 6, 7},
      {"late final CRLF, open", ok11 + "Transfer-Encoding: chunked\r\n\r\n1\r\na\r\n0\r\n", true, 35},
      {"late final CRLF, closed", ok11 + "Transfer-Encoding: chunked\r\n\r\n1\r\na\r\n0\r\n", false, 52, "", 6,
       7},
      {"chunk cut, closed", ok11 + "Transfer-Encoding: chunked\r\n\r\n5\r\nhel", false, 52, "", 6, 7},
      {"chunk extension", ok11 + "Transfer-Encoding: chunked\r\n\r\n5;x=y\r\nhello\r\n0\r\n\r\n", true, 53, "", 6,
       7},
      {"bad chunk size", ok11 + "Transfer-Encoding: chunked\r\n\r\nzz\r\n", true, 53, "", 6, 7},
      {"eight-digit chunk size", ok11 + "Transfer-Encoding: chunked\r\n\r\n0000000A\r\n", true, 53, "", 6, 7},
      {"empty chunk-size line", ok11 + "Transfer-Encoding: chunked\r\n\r\n\r\n", true, 36, "", 6, 7},
      {"huge chunk size", ok11 + "Transfer-Encoding: chunked\r\n\r\nfffffff\r\n", true, 55, "", 5, 6},
      {"chunks above the maximum", ok11 + "Transfer-Encoding: chunked\r\n\r\n6\r\nabcdef\r\n6\r\nabcdef\r\n", true,
       55, "", 5, 6, 0, 201, 421, "1.1", 10},
      {"chunk without its CRLF", ok11 + "Transfer-Encoding: chunked\r\n\r\n1\r\nab\r\n0\r\n\r\n", true, 53, "", 6,
       7},
      {"transfer coding after a length", ok11 + "Content-Length: 1\r\nTransfer-Encoding: chunked\r\n\r\n", true,
       36, "", 6, 7},
      {"length after chunked", ok11 + "Transfer-Encoding: chunked\r\nContent-Length: 1\r\n\r\n", true, 36, "",
       6, 7},
      {"other transfer coding", ok11 + "Transfer-Encoding: gzip\r\n\r\n", true, 47, "", 6, 7},
      {"challenge on a 200", ok11 + "Proxy-Authenticate: Basic realm=\"x\"\r\nContent-Length: 0\r\n\r\n", true,
       36, "", 2, 7, 0, 201, 422},
      {"407 Basic", "HTTP/1.1 407 Auth\r\nProxy-Authenticate: Basic realm=\"x\"\r\nContent-Length: 0\r\n\r\n",
       true, 54, "", 0, 0, 0, 201, 422},
      {"407 without a challenge", "HTTP/1.1 407 Auth\r\nContent-Length: 0\r\n\r\n", true, 36, "", 2, 7, 0, 201,
       422},
      {"407 Digest without nonce",
       "HTTP/1.1 407 Auth\r\nProxy-Authenticate: Digest realm=\"x\"\r\nContent-Length: 0\r\n\r\n", true, 36, "",
       2, 7, 0, 201, 422},
      {"407 NTLM", "HTTP/1.1 407 Auth\r\nProxy-Authenticate: NTLM\r\nContent-Length: 0\r\n\r\n", true, 49, "",
       2, 2, 0, 201, 422},
      {"unknown challenge parameter",
       "HTTP/1.1 407 Auth\r\nProxy-Authenticate: Digest realm=\"x\", charset=utf-8\r\n\r\n", true, 46, "", 6, 7,
       0, 201, 422},
      {"empty challenge value", "HTTP/1.1 407 Auth\r\nProxy-Authenticate: Digest realm=\"\", nonce=n\r\n\r\n",
       true, 45, "", 6, 7, 0, 201, 422},
      {"challenge value to the end", "HTTP/1.1 407 Auth\r\nProxy-Authenticate: Basic realm=\"x\r\n\r\n", true, 44,
       "", 6, 7, 0, 201, 422},
      {"CONNECT answered by HTTP/1.0", "HTTP/1.0 200 Connection established\r\n\r\n", true, 0, "", 0, 0, 442,
       203, 422},
      {"CONNECT answered by HTTP/1.1", "HTTP/1.1 200 OK\r\n\r\n", true, 0, "", 0, 0, 441, 203, 422},
  };
  return c;
}

class Response : public HttpTest {
 protected:
  void start(const Case& c) {
    ASSERT_EQ(ucsrhttp_init(http_, 1), 1);
    prepare("/", "example.org", 80, "/a.ksdl", c.method, c.scheme, c.version);
    ASSERT_EQ(ucsrhttp_response_set_maximal_size(http_, c.maximum), 1);
  }
  void check_outcome(const Case& c, uint32_t code, const char* how) {
    EXPECT_EQ(code, c.code) << c.label << " " << how;
    if (code != c.code) return;
    uint32_t failure_class = 0;
    ucsr_fetch_error error{};
    uint32_t error_code = 0;
    const int32_t has_cause = ucsrhttp_get_error(http_, &failure_class, &error, &error_code);
    if (c.failure_class != 0) {
      ASSERT_EQ(has_cause, 1) << c.label << " " << how;
      EXPECT_EQ(failure_class, c.failure_class) << c.label << " " << how;
      EXPECT_EQ(error.component, 5u);
      EXPECT_EQ(error.component_version, 1u);
      EXPECT_EQ(error.component_issue, c.issue) << c.label << " " << how;
    } else {
      EXPECT_EQ(has_cause, 0) << c.label << " " << how;
    }
    if (code == 0) {
      EXPECT_EQ(content(), c.content) << c.label << " " << how;
      EXPECT_EQ(ucsrhttp_response_get_body_length(http_), static_cast<int32_t>(c.content.size()));
      if (c.connection != 0) {
        uint32_t connection = 0;
        ASSERT_EQ(ucsrhttp_response_get_connection_field(http_, &connection), 1);
        EXPECT_EQ(connection, c.connection) << c.label << " " << how;
      }
    }
  }
};

TEST_F(Response, TableFedWhole) {
  for (const Case& c : cases()) {
    start(c);
    check_outcome(c, parse(c.bytes, c.open), "whole");
  }
}

// Every prefix is given as it arrives on an open connection, then the whole with the case's flag: the
// first answer other than "more bytes" and the last are those of the whole parse.
TEST_F(Response, TableFedByteByByte) {
  for (const Case& c : cases()) {
    start(c);
    uint32_t code = 35;
    for (size_t n = 1; n < c.bytes.size(); ++n) {
      code = parse(std::string_view(c.bytes).substr(0, n), true);
      if (code != 35) break;
    }
    if (code != 35) {
      EXPECT_EQ(code, c.code) << c.label << " early";
    }
    check_outcome(c, parse(c.bytes, c.open), "split");
  }
}

TEST_F(Response, ParsedHeadIsKeptAndTheStreamPositionStays) {
  const Case c{"x", "", true, 0};
  start(c);
  stream_set(stream_, ok11 + "Content-Length: 4\r\n\r\nab");
  uint32_t code = 0;
  EXPECT_EQ(ucsrhttp_response_parse(http_, stream_, 1, &code), 0);
  EXPECT_EQ(code, 35u);
  EXPECT_EQ(ucsrhttp_response_get_status_code(http_), 200);
  EXPECT_EQ(ucsrhttp_response_get_content_length(http_), 4);
  EXPECT_EQ(ucsrhttp_response_get_body_length(http_), 2);
  const uint32_t position = mstream_get_position(stream_);
  const buffer_record more{2, const_cast<char*>("cd")};
  ASSERT_EQ(mstream_write_from_buffer(stream_, &more), 1);
  ASSERT_EQ(ucsrhttp_response_parse(http_, stream_, 1, &code), 1);
  EXPECT_EQ(mstream_get_position(stream_), position + 2);
  EXPECT_EQ(content(), "abcd");
  ASSERT_EQ(ucsrhttp_response_clear(http_), 1);
  EXPECT_EQ(ucsrhttp_response_get_status_code(http_), 0);
  EXPECT_EQ(ucsrhttp_response_get_content_length(http_), -1);
  const mstream_handle s = mstream_object_create();
  EXPECT_EQ(ucsrhttp_response_get_body_content(http_, s), 0) << "no complete body";
  mstream_object_destroy(s);
  EXPECT_EQ(ucsrhttp_response_set_maximal_size(http_, 0), 1);
  EXPECT_EQ(ucsrhttp_response_parse(http_, stream_, 1, &code), 0);
  EXPECT_EQ(code, 32u);
  EXPECT_EQ(ucsrhttp_response_parse(http_, 0, 1, &code), 0);
  EXPECT_EQ(code, 31u);
  EXPECT_EQ(ucsrhttp_response_parse(0, stream_, 1, &code), 0);
  EXPECT_EQ(code, 30u);
}

}  // namespace
