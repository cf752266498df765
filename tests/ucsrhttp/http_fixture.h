// An HTTP component set up for a request, the requester's strings and streams, and a small MD5 of
// the tests' own for recomputing Digest responses.
#pragma once

#include <cstdint>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "mstream/mstream.h"
#include "ucsrhttp/ucsrhttp.h"
#include "ucsrva/ucsr_fixture.h"

// RFC 1321 MD5 as lower-case hexadecimal.
inline std::string md5_hex(std::string_view input) {
  // Left rotation for each of the 64 steps, one row per group of 16. No entry is 0, which keeps
  // the right shift by 32 - s[i] below the word size and so defined.
  static constexpr uint32_t s[64] = {7, 12, 17, 22, 7, 12, 17, 22, 7, 12, 17, 22, 7, 12, 17, 22,
                                     5, 9,  14, 20, 5, 9,  14, 20, 5, 9,  14, 20, 5, 9,  14, 20,
                                     4, 11, 16, 23, 4, 11, 16, 23, 4, 11, 16, 23, 4, 11, 16, 23,
                                     6, 10, 15, 21, 6, 10, 15, 21, 6, 10, 15, 21, 6, 10, 15, 21};
  uint32_t k[64];
  for (int i = 0; i < 64; ++i) {
    // The constant is the whole part of |sin(i + 1)| * 2^32, with the angle in radians. The sine
    // stays below 1 in size, so the product fits 32 bits; i = 0 gives 0xd76aa478.
    k[i] = static_cast<uint32_t>(static_cast<uint64_t>(std::abs(std::sin(i + 1.0)) * 4294967296.0));
  }
  uint32_t a0 = 0x67452301, b0 = 0xefcdab89, c0 = 0x98badcfe, d0 = 0x10325476;
  std::string m(input);
  // Taken from the input before padding, because the length stored at the end must not count the
  // padding.
  const uint64_t bits = static_cast<uint64_t>(input.size()) * 8;
  // The marker byte is added whatever the length. Three bytes become 4, then 56 with zeros, then
  // 64 with the length: one chunk. Fifty-six bytes become 57, so the zeros run on to 120 and the
  // total is 128: two chunks.
  m += static_cast<char>(0x80);
  while (m.size() % 64 != 56) m += '\0';
  // The bit count goes in lowest byte first.
  for (int i = 0; i < 8; ++i) m += static_cast<char>((bits >> (8 * i)) & 0xFF);
  for (size_t chunk = 0; chunk < m.size(); chunk += 64) {
    uint32_t w[16];
    for (int i = 0; i < 16; ++i) {
      w[i] = 0;
      for (int b = 0; b < 4; ++b) {
        // The cast to unsigned char matters where char is signed: a byte from 0x80 up would
        // otherwise be sign-extended and set the higher bits of the word. Building the word by
        // shifts also makes it independent of the host's byte order.
        w[i] |= static_cast<uint32_t>(static_cast<unsigned char>(m[chunk + 4 * i + b])) << (8 * b);
      }
    }
    uint32_t a = a0, b = b0, c = c0, d = d0;
    for (uint32_t i = 0; i < 64; ++i) {
      uint32_t f = 0, g = 0;
      if (i < 16) {
        f = (b & c) | (~b & d);
        g = i;
      } else if (i < 32) {
        f = (d & b) | (~d & c);
        // Each group visits the 16 words in another order: this one starts 1, 6, 11, the next 5,
        // 8, 11, and the last 0, 7, 14.
        g = (5 * i + 1) % 16;
      } else if (i < 48) {
        f = b ^ c ^ d;
        g = (3 * i + 5) % 16;
      } else {
        f = c ^ (b | ~d);
        g = (7 * i) % 16;
      }
      // Must come before the registers move, as it needs the old a. The sums wrap modulo 2^32,
      // which the algorithm relies on.
      f = f + a + k[i] + w[g];
      a = d;
      d = c;
      c = b;
      // b is changed last, after c has taken its old value.
      b = b + ((f << s[i]) | (f >> (32 - s[i])));
    }
    // The chunk's result is added to the state it started from, and the sum is the start of the
    // next chunk.
    a0 += a;
    b0 += b;
    c0 += c;
    d0 += d;
  }
  std::string out;
  static constexpr char hex[] = "0123456789abcdef";
  // Each word is written lowest byte first, with the high digit of a byte before the low one:
  // 0x67452301 would come out as "01234567".
  for (uint32_t v : {a0, b0, c0, d0}) {
    for (int i = 0; i < 4; ++i) {
      const uint32_t byte = (v >> (8 * i)) & 0xFF;
      out += hex[byte >> 4];
      out += hex[byte & 15];
    }
  }
  return out;
}

// Holds one component with a stream, a byte string and a field reader that the helpers reuse. A
// test normally calls prepare, then build, then parse and content, with answer in between when the
// component has asked a question.
class HttpTest : public UcsrTest<unit_index_ucsrhttp> {
 protected:
  void SetUp() override {
    UcsrTest<unit_index_ucsrhttp>::SetUp();
    http_ = ucsrhttp_object_create();
    ASSERT_NE(http_, 0u);
    ASSERT_EQ(ucsrhttp_init(http_, 1), 1);
    stream_ = mstream_object_create();
    bytes_ = mstring_object_create();
    reader_ = ucsrfields_object_create();
  }
  void TearDown() override {
    ucsrhttp_object_destroy(http_);
    mstream_object_destroy(stream_);
    mstring_object_destroy(bytes_);
    ucsrfields_object_destroy(reader_);
    UcsrTest<unit_index_ucsrhttp>::TearDown();
  }

  // Returns the one shared handle, so the next call overwrites the text; two results cannot be
  // used side by side.
  mstring_handle mstr(std::string_view text) {
    const buffer_record b{static_cast<uint32_t>(text.size()), const_cast<char*>(text.data())};
    EXPECT_EQ(mstring_load_from_buffer(bytes_, &b), 1);
    return bytes_;
  }
  static std::string stream_text(mstream_handle s) {
    const int32_t size = mstream_get_size(s);
    std::string out(static_cast<size_t>(size), '\0');
    // The position is saved and put back, so looking at a stream does not disturb whoever is
    // reading it.
    const uint32_t position = mstream_get_position(s);
    mstream_set_position(s, 0);
    uint32_t count = 0;
    const buffer_record b{static_cast<uint32_t>(size), out.data()};
    if (size > 0) {
      EXPECT_EQ(mstream_read_to_buffer(s, &b, &count), 1);
    }
    mstream_set_position(s, position);
    return out;
  }
  static void stream_set(mstream_handle s, std::string_view bytes) {
    // Without the clear, bytes of an earlier request or response would remain in the stream.
    EXPECT_EQ(mstream_clear(s), 1);
    const buffer_record b{static_cast<uint32_t>(bytes.size()), const_cast<char*>(bytes.data())};
    EXPECT_EQ(mstream_write_from_buffer(s, &b), 1);
  }

  // The path fields: a directory and an optional version.
  uint32_t validate(const std::string& fields, uint32_t* taken = nullptr) {
    // The reader is shared with answer(), and each of the two loads it anew with its own kind of
    // block, 1 for a path and 3 for an answer.
    ucsr_block_error e{0, 0, 0};
    const std::string block = "<ucsr-path network='IP_DNS_TCP_HTTP'>" + fields + "</ucsr-path>";
    EXPECT_EQ(ucsrfields_init(reader_, 1, make(block), &e), 1) << e.code;
    uint32_t pair[2] = {99, 99};
    const int32_t ok = ucsrhttp_validate_path_fields(http_, reader_, pair);
    EXPECT_EQ(ok == 1, pair[0] == 0);
    if (taken != nullptr) *taken = pair[1];
    return pair[0];
  }

  // A request ready to build: directory, user agent, host and port, target and method, scheme.
  void prepare(const std::string& directory, const std::string& host, uint32_t port,
               const std::string& target, uint32_t method, uint32_t scheme,
               const std::string& version = "") {
    // The directory comes before the version because the reader moves through the fields in order.
    // An empty version leaves the field out altogether. The values are not escaped.
    const std::string fields = "<directory>" + directory + "</directory>" +
                               (version.empty() ? "" : "<http-version>" + version + "</http-version>");
    // A failed assertion leaves prepare but not the calling test, which then runs on with a
    // half-prepared request.
    ASSERT_EQ(validate(fields), 0u);
    ASSERT_EQ(ucsrhttp_request_set_user_agent(http_, mstr("kestrin-test/1")), 1);
    ASSERT_EQ(ucsrhttp_request_set_host_infos(http_, mstr(host), port, 0), 1);
    ASSERT_EQ(ucsrhttp_request_set_target_infos(http_, make(target), method), 1);
    ASSERT_EQ(ucsrhttp_request_set_proxy_infos(http_, scheme), 1);
  }

  // The request's bytes, or "" with the code in *code.
  std::string build(uint32_t* code = nullptr) {
    // The same stream serves parse(), so it is emptied to hold this request alone.
    EXPECT_EQ(mstream_clear(stream_), 1);
    uint32_t c = 0;
    const int32_t ok = ucsrhttp_request_build(http_, stream_, &c);
    EXPECT_EQ(ok == 1, c == 0);
    if (code != nullptr) *code = c;
    return ok == 1 ? stream_text(stream_) : "";
  }

  // Gives the answer block to the component; its code.
  uint32_t answer(const std::string& block) {
    ucsr_block_error e{0, 0, 0};
    EXPECT_EQ(ucsrfields_init(reader_, 3, make(block), &e), 1) << e.code << " " << block;
    uint32_t code = 0;
    const int32_t ok = ucsrhttp_set_answer(http_, reader_, &code);
    EXPECT_EQ(ok == 1, code == 0);
    return code;
  }

  // Parses the bytes, whole; the code (0 when complete).
  uint32_t parse(std::string_view bytes, bool open) {
    // Replaces whatever build() left in the stream; a test that still needs the request must keep
    // the string that build() returned.
    stream_set(stream_, bytes);
    uint32_t code = 0;
    // The flag says whether the connection is still open, that is, whether more bytes may follow
    // the ones given.
    const int32_t ok = ucsrhttp_response_parse(http_, stream_, open ? 1 : 0, &code);
    EXPECT_EQ(ok == 1, code == 0);
    return code;
  }

  std::string content() {
    // A stream of its own keeps the response bytes in stream_ untouched.
    const mstream_handle s = mstream_object_create();
    EXPECT_EQ(ucsrhttp_response_get_body_content(http_, s), 1);
    std::string out = stream_text(s);
    mstream_object_destroy(s);
    return out;
  }

  ucsrhttp http_ = 0;
  mstream_handle stream_ = 0;
  mstring_handle bytes_ = 0;
  ucsrfields reader_ = 0;
};
