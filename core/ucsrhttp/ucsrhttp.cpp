/*
 * Builds HTTP requests for an origin or a proxy and parses the responses piece by piece. A caller
 * initialises the object, sets host, target, body and scheme, answers pending questions and
 * builds; it then passes the growing received stream to ucsrhttp_response_parse until no more
 * bytes are wanted. The record carries everything between calls: a 407 stores the challenge and
 * raises a question, ucsrhttp_set_answer fills the credentials, and the next build joins both into
 * a Proxy-Authorization line. Stored offsets count from the start of the received stream, so its
 * earlier bytes must stay in place until the body is complete.
 */
#include "ucsrhttp/ucsrhttp.h"

#include "callmem/callmem.h"
#include "hash/hash.h"
#include "random/random.h"
#include "rootclass/rootclass.h"
#include "stringconv/stringconv.h"
#include "ucsrfields/ucsrfields-component.h"

namespace {

// The object's byte strings, by index.
enum string_index : uint32_t {
  s_directory,
  s_target,
  s_user_agent,
  s_host,
  s_login,
  s_password,
  s_ntlm_host,
  s_ntlm_domain,
  s_ha1,
  // From here to s_qop the entries must stay together: forget_challenge and has_challenge walk the
  // whole range, so a string of another sort put in between would be emptied with each response.
  s_realm,
  s_domain,
  s_nonce,
  s_opaque,
  s_stale,
  s_algorithm,
  s_qop,
  // Also serves read_challenge_parameter as the mark for a name that matched nothing.
  string_count,
};
// The first and last challenge parameter, and the credentials, wiped whenever forgotten.
constexpr uint32_t first_challenge = s_realm;
constexpr uint32_t last_challenge = s_qop;
// Picks the wiping clear in reset_all and at destruction. wipe_credentials lists the same strings
// by itself, so a new secret has to be added in both places.
constexpr bool is_secret(uint32_t i) {
  return i == s_login || i == s_password || i == s_ntlm_host || i == s_ntlm_domain || i == s_ha1;
}

struct record {
  uint32_t initialised;
  uint32_t version;
  const char* const* fields;
  uint32_t field_count;
  // Anything but none makes ucsrhttp_request_build refuse with 26.
  uint32_t question_state;
  // 0 means that no cause is recorded, and ucsrhttp_get_error then answers 63.
  uint32_t failure_class;
  uint32_t failure_issue;
  uint32_t request_version;
  uint32_t method;
  uint32_t port;
  uint32_t secure;
  // The body to send; the body received is kept apart in content.
  mstream_handle body;
  // The response.
  uint32_t response_version;
  // Counts the blank line too, so it is also the stream offset of the first body byte.
  uint32_t header_length;
  // Set once the head has been accepted; until then each parse call reads the head from its first
  // byte.
  uint32_t headers_parsed;
  uint32_t body_complete;
  // 0 means not set, and ucsrhttp_response_parse then refuses with 32. It outlives a response but
  // not reset_all.
  uint32_t max_content;
  uint32_t content_received;
  // -1 when the head announced no length, which differs from an announced 0.
  int32_t content_length;
  uint32_t status;
  uint32_t connection;
  uint32_t coding;
  // The stream offset of the first chunk not yet complete. Chunks before it are checked and
  // counted, and are read again just once, by assemble_chunks.
  uint32_t chunk_offset;
  uint32_t last_chunk_size;
  // Once the last chunk has come: the offset of the trailer's first byte (0 before) and where the
  // search for its next CR LF goes on; the chunk offset then names the trailer line being read.
  uint32_t trailer_start;
  uint32_t trailer_scanned;
  mstream_handle content;
  uint32_t proxy_scheme;
  // Eight lower-case hexadecimal digits as they are sent, without a closing zero, so the length 8
  // has to be given wherever they are copied.
  char nonce_count[8];
  mstring_handle strings[string_count];
};

constexpr const char* own_fields[] = {"directory", "http-version"};
constexpr const char* memory_tag = "ucsrhttp";

constinit rootclass_class_unit<record> own_class;

int32_t fail(uint32_t* code, uint32_t value) {
  if (code != nullptr) *code = value;
  return 0;
}

int32_t succeed(uint32_t* code) {
  if (code != nullptr) *code = 0;
  return 1;
}

uint8_t lower(uint8_t c) { return c >= 'A' && c <= 'Z' ? static_cast<uint8_t>(c + 32) : c; }

// Whether the bytes at p (n of them available) begin with the word, compared without case.
bool starts_with_nocase(const uint8_t* p, uint32_t n, const char* word) {
  uint32_t i = 0;
  for (; word[i] != '\0'; ++i) {
    if (i >= n || lower(p[i]) != lower(static_cast<uint8_t>(word[i]))) return false;
  }
  return true;
}

// ---- A growable byte buffer on the heap, for building requests and digest inputs ----------------

struct bytes_builder {
  uint8_t* data = nullptr;
  uint32_t size = 0;
  uint32_t capacity = 0;
  // Turns false at the first failure and stays so, even through reset. Appends then add nothing,
  // which lets callers chain many of them and test once at the end.
  bool ok = true;

  bytes_builder() = default;
  // The destructor frees data, so a copy would free the same block twice.
  bytes_builder(const bytes_builder&) = delete;
  bytes_builder& operator=(const bytes_builder&) = delete;
  ~bytes_builder() { release(); }

  // Wipes and frees the bytes.
  void release() {
    if (data != nullptr) {
      callmem_zero_secure(data, capacity);
      callmem_deallocate_func(data, memory_tag, nullptr);
    }
    data = nullptr;
    size = 0;
    capacity = 0;
  }
  void reset() {
    // Wipes the whole capacity but keeps the block for the next input; append_digest runs its
    // hashes through one builder this way.
    if (data != nullptr) callmem_zero_secure(data, capacity);
    size = 0;
  }
  // Counts the n bytes into size at once and returns where they go, so the caller must fill them
  // or set ok to false. The pointer holds until the next reserve, which may move the block.
  uint8_t* reserve(uint32_t n) {
    if (!ok) return nullptr;
    if (size + n > capacity) {
      // Doubles until the request fits: with capacity 256, size 200 and n 400 it tries 512, which
      // is below 600, and settles on 1024.
      uint32_t grown = capacity < 256 ? 256 : capacity * 2;
      while (grown < size + n) grown *= 2;
      auto* bigger = static_cast<uint8_t*>(callmem_allocate_func(1, grown, memory_tag, 0));
      if (bigger == nullptr) {
        ok = false;
        return nullptr;
      }
      if (data != nullptr) {
        callmem_copy(bigger, data, size);
        // The old block can hold a password or a digest input, so it is wiped before it goes back
        // to the heap.
        callmem_zero_secure(data, capacity);
        callmem_deallocate_func(data, memory_tag, nullptr);
      }
      data = bigger;
      capacity = grown;
    }
    uint8_t* at = data + size;
    size += n;
    return at;
  }
  void bytes(const void* p, uint32_t n) {
    if (n == 0) return;
    // p must not point into this builder, because growing frees the old block before the copy is
    // made.
    uint8_t* at = reserve(n);
    if (at != nullptr) callmem_copy(at, p, n);
  }
  void text(const char* t) {
    uint32_t n = 0;
    while (t[n] != '\0') ++n;
    bytes(t, n);
  }
  void byte(uint8_t b) { bytes(&b, 1); }
  void decimal(uint32_t value) {
    // Ten digits hold the largest 32-bit value, 4294967295. The digits come out lowest first, so
    // 443 is stored as 3, 4, 4 and then written backwards.
    char digits[10];
    uint32_t n = 0;
    do {
      digits[n++] = static_cast<char>('0' + value % 10);
      value /= 10;
    } while (value != 0);
    while (n > 0) byte(static_cast<uint8_t>(digits[--n]));
  }
  void string(mstring_handle s) {
    const int32_t length = mstring_length(s);
    if (length <= 0) return;
    uint8_t* at = reserve(static_cast<uint32_t>(length));
    if (at == nullptr) return;
    uint32_t count = 0;
    const buffer_record b{static_cast<uint32_t>(length), at};
    if (mstring_save_to_buffer(&b, s, &count) != 1) ok = false;
  }
  // The stream's whole content; its position is kept.
  void stream(mstream_handle s) {
    const int32_t length = mstream_get_size(s);
    if (length <= 0) return;
    uint8_t* at = reserve(static_cast<uint32_t>(length));
    if (at == nullptr) return;
    const uint32_t position = mstream_get_position(s);
    uint32_t count = 0;
    const buffer_record b{static_cast<uint32_t>(length), at};
    if (mstream_set_position(s, 0) != 1 || mstream_read_to_buffer(s, &b, &count) != 1 ||
        count != static_cast<uint32_t>(length)) {
      ok = false;
    }
    // Runs after a failed read too, so the caller's stream is put back in either case.
    mstream_set_position(s, position);
  }
};

void hex_of(const uint8_t* bytes, uint32_t n, char* out) {
  // out needs 2 * n characters and gets no closing zero: the byte 0x5b becomes '5' and 'b'.
  static constexpr char digits[] = "0123456789abcdef";
  for (uint32_t i = 0; i < n; ++i) {
    out[2 * i] = digits[bytes[i] >> 4];
    out[2 * i + 1] = digits[bytes[i] & 15];
  }
}

// out := 32 lower-case hexadecimal digits of the MD5 of the builder's bytes.
bool md5_hex(const bytes_builder& input, char* out) {
  // A builder that failed holds a truncated input, whose hash would look valid but be wrong.
  if (!input.ok) return false;
  uint8_t digest[16];
  const buffer_record b{input.size, input.data};
  if (hash_md5_from_buffer(digest, &b) != 1) return false;
  hex_of(digest, 16, out);
  callmem_zero_secure(digest, sizeof(digest));
  return true;
}

// ---- Record state --------------------------------------------------------------------------------

void forget_challenge(record* r) {
  for (uint32_t i = first_challenge; i <= last_challenge; ++i) mstring_clear(r->strings[i]);
}

bool has_challenge(const record* r) {
  for (uint32_t i = first_challenge; i <= last_challenge; ++i) {
    if (mstring_length(r->strings[i]) > 0) return true;
  }
  return false;
}

// Runs before a new head is parsed and after a request is built. Credentials, s_ha1, the nonce
// count, the proxy scheme and max_content are left alone, as they outlast a single response.
void reset_response(record* r) {
  r->response_version = ucsrhttp_version_unknown;
  r->header_length = 0;
  r->headers_parsed = 0;
  r->body_complete = 0;
  r->content_received = 0;
  r->content_length = -1;
  r->status = 0;
  r->connection = ucsrhttp_connection_not_given;
  r->coding = ucsrhttp_coding_identity;
  r->chunk_offset = 0;
  r->last_chunk_size = 0;
  r->trailer_start = 0;
  r->trailer_scanned = 0;
  r->failure_class = 0;
  r->failure_issue = 0;
  mstream_clear(r->content);
  forget_challenge(r);
}

void reset_nonce_count(record* r) {
  // append_digest counts up before it uses the digits, so the first request after this carries
  // 00000001.
  for (char& c : r->nonce_count) c = '0';
}

void wipe_credentials(record* r) {
  mstring_clear_secure(r->strings[s_login]);
  mstring_clear_secure(r->strings[s_password]);
  mstring_clear_secure(r->strings[s_ntlm_host]);
  mstring_clear_secure(r->strings[s_ntlm_domain]);
  mstring_clear_secure(r->strings[s_ha1]);
}

// Empties the strings and streams but keeps the objects themselves. The size limit drops to 0 as
// well, so it has to be set again after ucsrhttp_init before a response can be parsed.
void reset_all(record* r) {
  for (uint32_t i = 0; i < string_count; ++i) {
    if (is_secret(i)) {
      mstring_clear_secure(r->strings[i]);
    } else {
      mstring_clear(r->strings[i]);
    }
  }
  mstream_clear(r->body);
  r->initialised = 0;
  r->version = 0;
  r->fields = nullptr;
  r->field_count = 0;
  r->question_state = ucsrhttp_question_none;
  r->request_version = ucsrhttp_version_1_1;
  r->method = ucsrhttp_method_none;
  r->port = 0;
  r->secure = 0;
  r->max_content = 0;
  r->proxy_scheme = ucsrhttp_scheme_not_set;
  reset_nonce_count(r);
  reset_response(r);
}

// ---- Path fields ---------------------------------------------------------------------------------

bool directory_char(uint32_t c) {
  // Capital letters, '%' and everything outside this set are refused with 300013.
  return c == '-' || c == '.' || c == '/' || c == '_' || (c >= '0' && c <= '9') ||
         (c >= 'a' && c <= 'z');
}

// 0 for an acceptable directory, else its code.
uint32_t check_directory(ustring value) {
  const int32_t length = ustring_length(value);
  if (length <= 0) return 300011;
  // Leaves lengths 1 to 255, which fit the array below.
  if (length >= 256) return 300012;
  uint32_t text[256];
  buffer_record b{static_cast<uint32_t>(length), text};
  uint32_t count = 0;
  if (ustring_save_to_buffer(value, &b, &count) != 1) return 305001;
  for (int32_t i = 0; i < length; ++i) {
    if (!directory_char(text[i])) return 300013;
  }
  if (text[0] != '/') return 300013;
  // "/" alone is accepted here because the test of the last character would refuse it.
  if (length == 1) return 0;
  const uint32_t last = text[length - 1];
  // A longer directory has to end in a letter or digit: "/a/" gives 300013.
  if (last == '-' || last == '.' || last == '/' || last == '_') return 300013;
  // Looks at each pair of neighbours to keep out empty and dot segments. In "/a/../b" the pair '/'
  // '.' at index 2 gives 300008; "/a.b" passes.
  for (int32_t i = 0; i + 1 < length; ++i) {
    const uint32_t a = text[i];
    const uint32_t z = text[i + 1];
    if ((a == '.' && z == '.') || (a == '.' && z == '/') || (a == '/' && z == '.') ||
        (a == '/' && z == '/')) {
      return 300008;
    }
  }
  return 0;
}

// ---- Request target ------------------------------------------------------------------------------

bool default_port(const record* r) { return r->port == (r->secure != 0 ? 443u : 80u); }

// Joins directory and target without adding anything between them, so the target brings its own
// slash: "/api" and "/v1" give "/api/v1". A final slash of the directory is dropped, so "/" and
// "/v1" give "/v1" and not "//v1".
void append_path(const record* r, bytes_builder& out) {
  const mstring_handle directory = r->strings[s_directory];
  const int32_t length = mstring_length(directory);
  if (length > 0) {
    const bool trailing = mstring_byte(directory, length) == '/';
    if (trailing) {
      if (length > 1) {
        uint8_t* at = out.reserve(static_cast<uint32_t>(length - 1));
        if (at != nullptr) {
          int32_t count = 0;
          const buffer_record b{static_cast<uint32_t>(length - 1), at};
          if (mstring_save_to_buffer_part(&b, directory, 0, &count) != 1) out.ok = false;
        }
      }
    } else {
      out.string(directory);
    }
  }
  out.string(r->strings[s_target]);
}

void append_target(const record* r, bytes_builder& out) {
  if (r->method == ucsrhttp_method_connect) {
    out.string(r->strings[s_host]);
    out.byte(':');
    out.decimal(r->port);
    return;
  }
  if (r->proxy_scheme == ucsrhttp_scheme_origin) {
    append_path(r, out);
    return;
  }
  out.text(r->secure != 0 ? "https://" : "http://");
  out.string(r->strings[s_host]);
  if (!default_port(r)) {
    out.byte(':');
    out.decimal(r->port);
  }
  append_path(r, out);
}

// ---- Digest --------------------------------------------------------------------------------------

void increment_nonce_count(record* r) {
  uint32_t value = 0;
  for (char c : r->nonce_count) {
    // The letter branch expects lower case, which is what the loop below and reset_nonce_count
    // write.
    value = (value << 4) | static_cast<uint32_t>(c >= 'a' ? c - 'a' + 10 : c - '0');
  }
  // Counts in the low 28 bits and keeps the top digit as it is: "0000000f" becomes "00000010".
  value = (value & 0xF0000000u) | ((value + 1) & 0x0FFFFFFFu);
  static constexpr char digits[] = "0123456789abcdef";
  for (int i = 7; i >= 0; --i) {
    r->nonce_count[i] = digits[value & 15];
    value >>= 4;
  }
}

void quoted(bytes_builder& out, const char* name, mstring_handle value) {
  out.text(name);
  out.text("=\"");
  out.string(value);
  out.byte('"');
}

void quoted_bytes(bytes_builder& out, const char* name, const char* value, uint32_t n) {
  out.text(name);
  out.text("=\"");
  out.bytes(value, n);
  out.byte('"');
}

// Appends the Digest parameters after the scheme word; 0 or the failure code.
uint32_t append_digest(record* r, bytes_builder& out) {
  // The nonce comes from a 407 and goes with reset_response, so a Digest request needs a challenge
  // parsed since the last build.
  if (mstring_length(r->strings[s_nonce]) <= 0) return 5070;
  // Must come before hashing, because the same eight digits enter the response hash and the nc
  // parameter.
  increment_nonce_count(r);
  uint8_t random_bytes[8];
  // Each request gets a new client nonce: 8 random bytes, written as 16 hexadecimal digits.
  if (random_buffer(buffer_record{8, random_bytes}) != 1) return 5001;
  char cnonce[16];
  hex_of(random_bytes, 8, cnonce);
  callmem_zero_secure(random_bytes, sizeof(random_bytes));

  bytes_builder input;
  char ha1[32];
  // A stored hash of 32 digits is used as it stands, without reading the password. take_answer
  // empties it when new credentials arrive.
  if (mstring_length(r->strings[s_ha1]) == 32) {
    uint32_t count = 0;
    const buffer_record b{32, ha1};
    if (mstring_save_to_buffer(&b, r->strings[s_ha1], &count) != 1) return 5001;
  } else {
    // The first hash is the MD5 of login:realm:password.
    input.string(r->strings[s_login]);
    input.byte(':');
    input.string(r->strings[s_realm]);
    input.byte(':');
    input.string(r->strings[s_password]);
    if (!md5_hex(input, ha1)) return 5001;
    const mstring_handle algorithm = r->strings[s_algorithm];
    // The length test comes first so that the name fits the eight bytes. The comparison is exact
    // in case; with any other algorithm value, or none, the first hash stays as computed.
    if (mstring_length(algorithm) == 8) {
      char name[8];
      uint32_t count = 0;
      const buffer_record b{8, name};
      if (mstring_save_to_buffer(&b, algorithm, &count) == 1 &&
          callmem_compare(name, "MD5-sess", 8) == 0) {
        // For the session variant the hash is taken once more, over hash:nonce:cnonce, and this
        // result is what gets stored. Later requests reuse it although their cnonce differs.
        input.reset();
        input.bytes(ha1, 32);
        input.byte(':');
        input.string(r->strings[s_nonce]);
        input.byte(':');
        input.bytes(cnonce, 16);
        if (!md5_hex(input, ha1)) return 5001;
      }
    }
    const buffer_record cached{32, ha1};
    if (mstring_load_from_buffer(r->strings[s_ha1], &cached) != 1) return 5001;
  }

  char ha2[32];
  input.reset();
  input.text(r->method == ucsrhttp_method_get    ? "GET:"
             : r->method == ucsrhttp_method_post ? "POST:"
                                                 : "CONNECT:");
  append_target(r, input);
  if (!md5_hex(input, ha2)) return 5001;

  char response[32];
  // The answer is the MD5 of ha1:nonce:nc:cnonce:auth:ha2. The order and the colons are fixed by
  // the Digest scheme, and the word auth has to agree with the qop parameter sent below.
  input.reset();
  input.bytes(ha1, 32);
  input.byte(':');
  input.string(r->strings[s_nonce]);
  input.byte(':');
  input.bytes(r->nonce_count, 8);
  input.byte(':');
  input.bytes(cnonce, 16);
  input.text(":auth:");
  input.bytes(ha2, 32);
  if (!md5_hex(input, response)) return 5001;
  callmem_zero_secure(ha1, sizeof(ha1));

  quoted(out, "username", r->strings[s_login]);
  out.byte(',');
  quoted(out, "realm", r->strings[s_realm]);
  out.byte(',');
  quoted(out, "nonce", r->strings[s_nonce]);
  out.text(",qop=auth,");
  if (r->method != ucsrhttp_method_connect) {
    out.text("uri=\"");
    append_target(r, out);
    out.text("\",");
  }
  // The opaque value is the proxy's own and goes back unchanged; when the challenge had none, the
  // parameter is left out.
  if (mstring_length(r->strings[s_opaque]) > 0) {
    quoted(out, "opaque", r->strings[s_opaque]);
    out.byte(',');
  }
  out.text("nc=");
  out.bytes(r->nonce_count, 8);
  out.byte(',');
  quoted_bytes(out, "cnonce", cnonce, 16);
  out.byte(',');
  quoted_bytes(out, "response", response, 32);
  callmem_zero_secure(cnonce, sizeof(cnonce));
  return out.ok ? 0 : 5001;
}

// Appends the Basic credentials (Base64 of login ':' password); 0 or the failure code.
uint32_t append_basic(record* r, bytes_builder& out) {
  // A login "user" with the password "pw" is joined to "user:pw" and sent as "dXNlcjpwdw==".
  const mstring_handle pair = mstring_object_create();
  const mstring_handle encoded = mstring_object_create();
  uint32_t result = 0;
  if (pair == 0 || encoded == 0 || mstring_full_copy(pair, r->strings[s_login]) != 1 ||
      mstring_byte_extend(pair, ':') != 1 || mstring_concat(pair, r->strings[s_password]) != 1 ||
      mstring_base64_from_mstring(encoded, pair) != 1) {
    result = 5001;
  } else {
    out.string(encoded);
  }
  // Both strings reveal the password, Base64 being plain encoding, so they are wiped on the
  // failure path as well.
  mstring_clear_secure(pair);
  mstring_clear_secure(encoded);
  mstring_object_destroy(pair);
  mstring_object_destroy(encoded);
  return result;
}

// ---- Response parsing ----------------------------------------------------------------------------

// A parse failure: its code and the cause it leaves for the error report.
struct parse_failure {
  uint32_t code;
  // 0 means the failure has no cause of its own, and ucsrhttp_response_parse then leaves the
  // recorded cause as it is.
  uint32_t failure_class;
  uint32_t issue;
};

constexpr parse_failure no_failure{0, 0, 0};
constexpr parse_failure unreadable(uint32_t code) { return parse_failure{code, 6, 7}; }
constexpr parse_failure too_large(uint32_t code) { return parse_failure{code, 5, 6}; }
constexpr parse_failure challenge_problem{36, 2, 7};
// Travels as a failure so that it ends the parse step at once, but it carries no cause: the caller
// reads more and calls again.
constexpr parse_failure more_bytes{ucsrhttp_parse_more_bytes, 0, 0};
constexpr parse_failure internal{5031, 0, 0};

// The head being read: its bytes and the end of the headers.
struct head_view {
  const uint8_t* bytes;
  uint32_t length;  // up to and including the blank line
};

bool is_space_or_tab(uint8_t c) { return c == ' ' || c == '\t'; }

// Position of the CR of the line that holds p.
uint32_t line_end(const head_view& h, uint32_t p) {
  while (p + 1 < h.length && !(h.bytes[p] == '\r' && h.bytes[p + 1] == '\n')) ++p;
  return p;
}

parse_failure read_content_length(record* r, const head_view& h, uint32_t p, bool* seen) {
  // A length and chunked coding exclude each other. read_transfer_encoding makes the same test for
  // the opposite order of the two headers.
  if (r->coding == ucsrhttp_coding_chunked) return unreadable(36);
  if (p >= h.length || h.bytes[p] < '0' || h.bytes[p] > '9') return unreadable(39);
  uint32_t value = 0;
  while (p < h.length && h.bytes[p] >= '0' && h.bytes[p] <= '9') {
    const uint32_t digit = static_cast<uint32_t>(h.bytes[p] - '0');
    // Tests before multiplying, so the value stays within a signed 32-bit integer. With 214748364
    // read so far, a digit 7 passes and gives 2147483647, while an 8 gives code 40.
    if (value > (2147483647u - digit) / 10) return too_large(40);
    value = value * 10 + digit;
    ++p;
  }
  while (p < h.length && h.bytes[p] == ' ') ++p;
  // Apart from spaces nothing may follow the number, so "12, 12" or "12x" gives 39.
  if (p >= h.length || h.bytes[p] != '\r') return unreadable(39);
  // A repeated header is accepted as long as it gives the same number; two different lengths would
  // leave the end of the body unclear.
  if (*seen && static_cast<uint32_t>(r->content_length) != value) return unreadable(36);
  *seen = true;
  r->content_length = static_cast<int32_t>(value);
  return no_failure;
}

parse_failure read_connection(record* r, const head_view& h, uint32_t p) {
  const uint32_t n = h.length - p;
  if (starts_with_nocase(h.bytes + p, n, "keep-alive")) {
    r->connection = ucsrhttp_connection_keep_alive;
  } else if (starts_with_nocase(h.bytes + p, n, "close")) {
    // Both words are matched as prefixes, so text after them is ignored. "upgrade" is accepted but
    // leaves the connection as not given, and parse later fills in the version's default.
    r->connection = ucsrhttp_connection_close;
  } else if (!starts_with_nocase(h.bytes + p, n, "upgrade")) {
    return unreadable(43);
  }
  return no_failure;
}

// Reads one challenge parameter at *p and stores its value; *p moves past the value.
parse_failure read_challenge_parameter(record* r, const head_view& h, uint32_t* p) {
  // The '=' belongs to each name, so a blank before it makes the parameter unknown, which gives
  // 46.
  static constexpr struct {
    const char* name;
    uint32_t index;
  } names[] = {{"realm=", s_realm},   {"domain=", s_domain}, {"nonce=", s_nonce},
               {"opaque=", s_opaque}, {"stale=", s_stale},   {"algorithm=", s_algorithm},
               {"qop=", s_qop}};
  uint32_t index = string_count;
  for (const auto& candidate : names) {
    if (starts_with_nocase(h.bytes + *p, h.length - *p, candidate.name)) {
      index = candidate.index;
      uint32_t n = 0;
      while (candidate.name[n] != '\0') ++n;
      *p += n;
      break;
    }
  }
  if (index == string_count) return unreadable(46);
  uint32_t start = *p;
  uint32_t end = *p;
  // Inside quotes commas and blanks are part of the value; without quotes they end it.
  if (start < h.length && h.bytes[start] == '"') {
    ++start;
    end = start;
    while (end < h.length && h.bytes[end] != '"') ++end;
    // The closing quote has to come before the end of the head, otherwise the value has no known
    // end.
    if (end >= h.length) return unreadable(44);
    *p = end + 1;
  } else {
    while (end < h.length && h.bytes[end] != ',' && h.bytes[end] != '\r' && h.bytes[end] != ' ' &&
           h.bytes[end] != '\t' && h.bytes[end] != '\n') {
      ++end;
    }
    if (end >= h.length) return unreadable(44);
    *p = end;
  }
  // An empty value such as opaque="" is refused, not stored as absent.
  if (end == start) return unreadable(45);
  uint32_t length = end - start;
  // A longer value is cut, not refused. question_with_realm sizes its array by this limit, so the
  // cut must stay.
  if (length > ucsrhttp_max_challenge_value) length = ucsrhttp_max_challenge_value;
  const buffer_record b{length, const_cast<uint8_t*>(h.bytes + start)};
  if (mstring_load_from_buffer(r->strings[index], &b) != 1) return internal;
  return no_failure;
}

// Reads a Proxy-Authenticate value at p; *end receives a position on the line where it stopped.
parse_failure read_proxy_authenticate(record* r, const head_view& h, uint32_t p, uint32_t* end) {
  const uint32_t n = h.length - p;
  if (starts_with_nocase(h.bytes + p, n, "basic ")) {
    r->proxy_scheme = ucsrhttp_scheme_basic;
    p += 6;
    while (p < h.length && is_space_or_tab(h.bytes[p])) ++p;
    // For Basic just the first parameter is read, and parse_head skips the rest of the line. The
    // realm therefore has to stand first: realm="x", charset="UTF-8" works.
    const parse_failure f = read_challenge_parameter(r, h, &p);
    *end = p;
    return f;
  }
  // Any other scheme, NTLM included, ends the parse with 49.
  if (!starts_with_nocase(h.bytes + p, n, "digest ")) return parse_failure{49, 2, 2};
  r->proxy_scheme = ucsrhttp_scheme_digest;
  p += 7;
  // Reads parameters up to the CR that ends the line. Each must have a name from the table above
  // and be followed by a comma or that CR; one unknown name refuses the whole challenge with 46.
  for (;;) {
    while (p < h.length && is_space_or_tab(h.bytes[p])) ++p;
    const parse_failure f = read_challenge_parameter(r, h, &p);
    if (f.code != 0) return f;
    while (p < h.length && is_space_or_tab(h.bytes[p])) ++p;
    if (p >= h.length) return unreadable(44);
    if (h.bytes[p] == '\r') break;
    if (h.bytes[p] != ',') return unreadable(46);
    ++p;
    while (p < h.length && (is_space_or_tab(h.bytes[p]) || h.bytes[p] == '\n')) ++p;
  }
  *end = p;
  return no_failure;
}

parse_failure read_transfer_encoding(record* r, const head_view& h, uint32_t p, bool length_seen) {
  if (length_seen) return unreadable(36);
  if (!starts_with_nocase(h.bytes + p, h.length - p, "chunked")) return unreadable(47);
  r->coding = ucsrhttp_coding_chunked;
  return no_failure;
}

// Steps 3 to 6: the status line and the headers of a complete head.
parse_failure parse_head(record* r, const head_view& h) {
  if (h.length < 9 || (callmem_compare(h.bytes, "HTTP/1.0 ", 9) != 0 &&
                       callmem_compare(h.bytes, "HTTP/1.1 ", 9) != 0)) {
    return unreadable(37);
  }
  // Index 7 is the digit after the dot in "HTTP/1.1".
  r->response_version = h.bytes[7] == '0' ? ucsrhttp_version_1_0 : ucsrhttp_version_1_1;
  uint32_t p = 9;
  while (p < h.length && h.bytes[p] == ' ') ++p;
  uint32_t status = 0;
  uint32_t digits = 0;
  while (p < h.length && h.bytes[p] >= '0' && h.bytes[p] <= '9') {
    if (++digits > 3) return unreadable(38);
    status = status * 10 + static_cast<uint32_t>(h.bytes[p] - '0');
    ++p;
  }
  // One to three digits and then a space are required, so a status line that ends right after the
  // number gives 38.
  if (digits == 0 || p >= h.length || h.bytes[p] != ' ') return unreadable(38);
  // Stored before it is judged, so ucsrhttp_response_get_status_code also reports a status that is
  // refused below.
  r->status = status;
  switch (status) {
    case 200:
    case 201:
    case 202:
    case 204:
      break;
    case 401:
      return parse_failure{50, 2, 1};
    case 404:
      return parse_failure{51, 4, 5};
    case 407:
      // Without a proxy there is nobody to log in to, so a 407 counts as a refusal.
      if (r->proxy_scheme == ucsrhttp_scheme_origin) return parse_failure{50, 2, 1};
      // Raised now, but the caller learns of it once the body is complete; until
      // ucsrhttp_set_answer has taken the credentials, no new request can be built.
      r->question_state = ucsrhttp_question_credentials;
      break;
    default:
      return unreadable(38);
  }

  // The order of the rows is the order of the cases in the switch below, so both have to change
  // together. The lengths include the colon.
  static constexpr struct {
    const char* name;
    uint32_t length;
  } headers[] = {{"Content-Length:", 15},
                 {"Content-Encoding:", 17},
                 {"Connection:", 11},
                 {"Proxy-Authenticate:", 19},
                 {"Transfer-encoding:", 18}};
  bool length_seen = false;
  // Skips the reason phrase and its CR LF.
  p = line_end(h, p) + 2;
  // Runs until the blank line. A header that is not in the table is passed over unread.
  while (p + 1 < h.length && !(h.bytes[p] == '\r' && h.bytes[p + 1] == '\n')) {
    int header = -1;
    for (int k = 0; k < 5; ++k) {
      if (starts_with_nocase(h.bytes + p, h.length - p, headers[k].name)) {
        header = k;
        break;
      }
    }
    if (header >= 0) {
      uint32_t value = p + headers[header].length;
      while (value < h.length && is_space_or_tab(h.bytes[value])) ++value;
      // Where the search for the line's end goes on. A quoted challenge value may itself contain
      // CR LF, and searching from the header's start would then take the middle of the value for a
      // new line.
      uint32_t stop = value;
      parse_failure f = no_failure;
      switch (header) {
        case 0:
          f = read_content_length(r, h, value, &length_seen);
          break;
        case 1:
          // Bodies are handed on as received, so any content coding is refused, whatever its
          // value.
          f = unreadable(41);
          break;
        case 2:
          f = read_connection(r, h, value);
          break;
        case 3:
          f = read_proxy_authenticate(r, h, value, &stop);
          break;
        default:
          f = read_transfer_encoding(r, h, value, length_seen);
          break;
      }
      if (f.code != 0) return f;
      p = stop;
    }
    p = line_end(h, p) + 2;
  }

  // A 204 has no body, so even "Content-Length: 0" is refused here.
  if (status == 204 && (length_seen || r->coding == ucsrhttp_coding_chunked)) return unreadable(36);
  if (status == 407) {
    const bool realm = mstring_length(r->strings[s_realm]) > 0;
    const bool basic = r->proxy_scheme == ucsrhttp_scheme_basic && realm;
    // The opaque value is optional: proxies send Digest challenges without one.
    const bool digest = r->proxy_scheme == ucsrhttp_scheme_digest && realm &&
                        mstring_length(r->strings[s_nonce]) > 0;
    // An answer can be computed only with a realm, and for Digest also with a nonce. A 407 without
    // any Proxy-Authenticate header usually ends here too, as no realm was stored.
    if (!basic && !digest) return challenge_problem;
  }
  // A challenge next to a success status contradicts it.
  if ((status == 200 || status == 201 || status == 202) && has_challenge(r)) return challenge_problem;
  return no_failure;
}

// Bytes [offset, offset + count) of the stream into out; the stream's position is restored.
bool read_range(mstream_handle s, uint32_t offset, uint32_t count, void* out) {
  const uint32_t position = mstream_get_position(s);
  uint32_t got = 0;
  const buffer_record b{count, out};
  // A short read counts as a failure, so callers can rely on all count bytes being there.
  const bool ok = mstream_set_position(s, offset) == 1 && mstream_read_to_buffer(s, &b, &got) == 1 &&
                  got == count;
  mstream_set_position(s, position);
  return ok;
}

// content := bytes [offset, offset + count) of the stream, in one copy.
bool take_range(record* r, mstream_handle s, uint32_t offset, uint32_t count) {
  return mstream_clear(r->content) == 1 && mstream_extend_range(r->content, s, offset, count) == 1;
}

// Identity body: complete once the announced length is there (or, without one, once the peer has
// closed). Steps 7 and 8.
parse_failure parse_identity(record* r, mstream_handle s, uint32_t size, bool open, bool* complete) {
  // May include bytes beyond this body, such as the start of a next response; with an announced
  // length they are left untouched.
  const uint32_t after = size - r->header_length;
  if (r->content_length >= 0) {
    const uint32_t wanted = static_cast<uint32_t>(r->content_length);
    // Judged by the announced length, before the body has arrived, so an oversized response is not
    // first collected.
    if (wanted > r->max_content) return too_large(55);
    r->content_received = after < wanted ? after : wanted;
    // While the connection is open the rest may still come; once it is closed the body is cut
    // short.
    if (after < wanted) return open ? more_bytes : unreadable(52);
    if (!take_range(r, s, r->header_length, wanted)) return internal;
    *complete = true;
    return no_failure;
  }
  r->content_received = after;
  // Without a length the limit is tested against what has come so far, on every call.
  if (after > r->max_content) return too_large(55);
  // Here the close of the connection is the only sign that the body has ended.
  if (open) return more_bytes;
  if (!take_range(r, s, r->header_length, after)) return internal;
  *complete = true;
  return no_failure;
}

// Position of the first CR LF at or after from in the window, or -1.
int32_t find_crlf(const uint8_t* window, uint32_t length, uint32_t from) {
  // A CR as the last byte of the window is not a match, since its LF may still be on the way.
  for (uint32_t p = from; p + 1 < length; ++p) {
    if (window[p] == '\r' && window[p + 1] == '\n') return static_cast<int32_t>(p);
  }
  return -1;
}

// Chunks in the window of the bytes from the chunk offset on; *consumed receives how many bytes the
// complete chunks took, the last chunk's line included once it has come (*last).
parse_failure chunks_in_window(record* r, const uint8_t* window, uint32_t length, bool open,
                               bool* last, uint32_t* consumed) {
  // What running out of bytes means: wait while the connection is open, an unreadable response
  // once it is closed.
  const parse_failure cut = open ? more_bytes : unreadable(52);
  uint32_t p = 0;
  for (;;) {
    *consumed = p;
    // With the window "5\r\nhello\r\n3\r\nab" the first chunk has its data at 3 and ends at 10, so
    // p and *consumed become 10. The second wants 3 bytes and a CR LF from 13 on but finds 2
    // bytes, so the result is cut and the next call starts at the "3".
    const int32_t found = find_crlf(window, length, p);
    if (found < 0) {
      // Seven digits and a CR at most can wait for their LF.
      return length - p > ucsrhttp_max_chunk_size_digits + 1 ? unreadable(53) : cut;
    }
    const uint32_t line = static_cast<uint32_t>(found) - p;
    if (line == 0) return unreadable(36);
    // The line may hold nothing but the size digits; a chunk extension such as ";name" gives 53 as
    // well.
    if (line > ucsrhttp_max_chunk_size_digits) return unreadable(53);
    uint32_t chunk = 0;
    for (uint32_t i = 0; i < line; ++i) {
      const uint8_t c = lower(window[p + i]);
      uint32_t v = 0;
      if (c >= '0' && c <= '9') {
        v = static_cast<uint32_t>(c - '0');
      } else if (c >= 'a' && c <= 'f') {
        v = static_cast<uint32_t>(c - 'a' + 10);
      } else {
        return unreadable(53);
      }
      // Each digit moves the value up four bits: "1a" gives 1, then 26.
      chunk = (chunk << 4) | v;
    }
    const uint32_t data = p + line + 2;
    if (chunk == 0) {
      r->last_chunk_size = 0;
      *consumed = data;
      *last = true;
      return no_failure;
    }
    // Compares with the room left instead of adding up, which could overflow. It comes before the
    // test for the data, so a chunk that is too large is refused on its size line alone.
    if (chunk > r->max_content - r->content_received) return too_large(55);
    // The first test keeps the subtraction from wrapping. The 2 stands for the CR LF that closes
    // the data.
    if (length < data || length - data < chunk + 2) return cut;
    if (window[data + chunk] != '\r' || window[data + chunk + 1] != '\n') return unreadable(53);
    // Counted only now that the whole chunk is there, in step with *consumed, so a chunk seen in
    // two calls is not counted twice.
    r->content_received += chunk;
    r->last_chunk_size = chunk;
    p = data + chunk + 2;
  }
}

struct chunk_window {
  record* r;
  bool open;
  bool last;
  uint32_t consumed;
  parse_failure failure;
};

int32_t visit_chunks(const uint8_t* bytes, uint32_t count, void* context) {
  auto* w = static_cast<chunk_window*>(context);
  w->failure = chunks_in_window(w->r, bytes, count, w->open, &w->last, &w->consumed);
  // 1 even when the chunks are bad: the verdict is in the window's failure, whereas a failed visit
  // is reported by parse_chunked as an internal error.
  return 1;
}

// The search for the trailer's empty line over the bytes not yet searched; offsets are the
// stream's.
struct trailer_window {
  uint32_t offset;   // of the window's first byte
  uint32_t line;     // the line being read
  uint32_t scanned;  // where the search goes on
  bool ended;
};

int32_t scan_trailer(const uint8_t* bytes, uint32_t count, void* context) {
  auto* t = static_cast<trailer_window*>(context);
  uint32_t p = 0;
  for (; p + 1 < count; ++p) {
    if (bytes[p] != '\r' || bytes[p + 1] != '\n') continue;
    const uint32_t at = t->offset + p;
    // The trailer ends at a CR LF that stands right where a line starts. With the line at 100 and
    // the bytes "X: 1\r\n\r\n", the first CR LF is at 104 and moves the line to 106; the second is
    // at 106, so the trailer ends and the line becomes 108.
    t->ended = at == t->line;
    t->line = at + 2;
    // Steps over the LF, as the loop itself steps over the CR.
    ++p;
    if (t->ended) break;
  }
  // A CR at the window's end is looked at again with the byte after it.
  t->scanned = t->offset + p;
  return 1;
}

// The trailer lines after the last chunk, up to the empty line, which ends the body, so that the
// next response on the connection begins right after it. Like a head, the trailer has
// ucsrhttp_max_head_length bytes at most, its empty line included.
parse_failure parse_trailer(record* r, mstream_handle s, uint32_t size, bool open, bool* complete) {
  // Measured from the trailer's first byte, not from where the search resumes, so a trailer that
  // arrives in small pieces does not gain extra room.
  const uint32_t limit = r->trailer_start + ucsrhttp_max_head_length;
  const uint32_t end = size < limit ? size : limit;
  // The search resumes after the bytes already seen, but the line keeps its true start; otherwise
  // the second half of a split line could pass for a new one.
  trailer_window t{r->trailer_scanned, r->chunk_offset, r->trailer_scanned, false};
  if (end > t.offset && mstream_visit_range(s, t.offset, end - t.offset, scan_trailer, &t) != 1) {
    return internal;
  }
  // Both are stored before the result is known, so the next call resumes from here. After the end,
  // the chunk offset is that of the first byte behind the response.
  r->chunk_offset = t.line;
  r->trailer_scanned = t.scanned;
  if (t.ended) {
    *complete = true;
    return no_failure;
  }
  if (size > limit) return unreadable(33);
  return open ? more_bytes : unreadable(52);
}

// The data of the chunks in the window, which the chunk parse has already checked and which ends
// with the last chunk, written one after the other into the content, made exactly as large.
int32_t assemble_chunks(const uint8_t* window, uint32_t length, void* context) {
  auto* r = static_cast<record*>(context);
  // The size is known from the checked chunks, so the content is made that large before anything
  // is written.
  if (mstream_clear(r->content) != 1 || mstream_set_size(r->content, r->content_received) != 1) return 0;
  uint32_t p = 0;
  while (p < length) {
    uint32_t chunk = 0;
    // Needs no bounds or digit tests, because chunks_in_window has accepted these same bytes.
    for (; window[p] != '\r'; ++p) {
      const uint8_t c = lower(window[p]);
      chunk = (chunk << 4) | static_cast<uint32_t>(c <= '9' ? c - '0' : c - 'a' + 10);
    }
    if (chunk == 0) break;
    const buffer_record b{chunk, const_cast<uint8_t*>(window + p + 2)};
    if (mstream_write_from_buffer(r->content, &b) != 1) return 0;
    // From the CR of the size line: its CR LF, the data and the CR LF after them.
    p += 2 + chunk + 2;
  }
  // A last check that the data written add up to what was counted while checking.
  return mstream_get_position(r->content) == r->content_received ? 1 : 0;
}

// Chunked body, from the chunk offset on; the bytes from there are read in place once per call.
// The chunks are only checked until the last one and its trailer have come; then their data are
// copied into the content at once, which thus takes its final size without growing. Step 9.
parse_failure parse_chunked(record* r, mstream_handle s, uint32_t size, bool open, bool* complete) {
  // 0 can mark "last chunk not yet seen" because a head always comes before the trailer. Once set,
  // later calls go straight to the trailer.
  if (r->trailer_start == 0) {
    const uint32_t length = size > r->chunk_offset ? size - r->chunk_offset : 0;
    if (length == 0) return open ? more_bytes : unreadable(52);
    chunk_window w{r, open, false, 0, internal};
    if (mstream_visit_range(s, r->chunk_offset, length, visit_chunks, &w) != 1) return internal;
    // Advances even when more bytes are wanted, so complete chunks are not checked again.
    r->chunk_offset += w.consumed;
    if (!w.last) return w.failure;
    r->trailer_start = r->chunk_offset;
    r->trailer_scanned = r->chunk_offset;
  }
  const parse_failure f = parse_trailer(r, s, size, open, complete);
  // Covers the bytes from the first chunk to the end of the last chunk's line. It uses
  // trailer_start because parse_trailer has moved the chunk offset on.
  if (f.code == 0 && *complete &&
      mstream_visit_range(s, r->header_length, r->trailer_start - r->header_length, assemble_chunks,
                          r) != 1) {
    *complete = false;
    return internal;
  }
  return f;
}

parse_failure parse(record* r, mstream_handle s, bool open) {
  const int32_t signed_size = mstream_get_size(s);
  if (signed_size < 0) return internal;
  const uint32_t size = static_cast<uint32_t>(signed_size);
  // A finished response gives success again without touching the stream, so a repeated call is
  // harmless.
  if (r->body_complete != 0) return no_failure;
  if (r->headers_parsed == 0) {
    static constexpr uint8_t blank[4] = {'\r', '\n', '\r', '\n'};
    const buffer_record pattern{4, const_cast<uint8_t*>(blank)};
    const int32_t found = mstream_buffer_pos(s, &pattern);
    // -2 is taken as a failed search; other negative results mean that the blank line has not been
    // found.
    if (found == -2) return internal;
    // A SOCKS4 refusal is told by its first two bytes, whatever follows them, so that the answer
    // does not depend on how the bytes arrived.
    uint8_t first[2];
    if (size >= 2 && read_range(s, 0, 2, first) && first[0] == 0x00 && first[1] == 0x5B) {
      return parse_failure{34, 2, 1};
    }
    if (found < 0 || static_cast<uint32_t>(found) + 4 > ucsrhttp_max_head_length) {
      // Without a blank line the head is refused as soon as the stream is longer than the limit,
      // so an endless head is not awaited.
      if (found >= 0 || size > ucsrhttp_max_head_length) return unreadable(33);
      // No more bytes will come: a head cut short is unreadable.
      return open ? more_bytes : unreadable(52);
    }
    const uint32_t head_length = static_cast<uint32_t>(found) + 4;
    // Drops what an earlier response or a refused attempt at this head left behind, challenge
    // included, so that old values do not mix with the new headers.
    reset_response(r);
    r->header_length = head_length;
    // The head parser works by index over one continuous block, so the head is copied out of the
    // stream.
    auto* copy = static_cast<uint8_t*>(callmem_allocate_func(1, head_length, memory_tag, 0));
    if (copy == nullptr) return parse_failure{5032, 0, 0};
    parse_failure f = read_range(s, 0, head_length, copy) ? parse_head(r, head_view{copy, head_length})
                                                          : internal;
    callmem_deallocate_func(copy, memory_tag, nullptr);
    if (f.code != 0) return f;
    r->chunk_offset = head_length;
    // Reached only by an accepted head; from now on calls go straight to the body.
    r->headers_parsed = 1;
  }

  bool complete = false;
  parse_failure f = no_failure;
  const bool connect_established = r->method == ucsrhttp_method_connect && r->status >= 200 &&
                                   r->status < 300;
  if (connect_established || r->status == 204) {
    // A tunnel begins right after the head of its 2xx answer, and a 204 has no body.
    complete = true;
  } else if (r->response_version == ucsrhttp_version_1_0 ||
             r->request_version == ucsrhttp_version_1_0 || r->coding == ucsrhttp_coding_identity) {
    // Chunks are read as such only when request and response are both 1.1. With 1.0 on either side
    // the bytes are taken as they stand.
    f = parse_identity(r, s, size, open, &complete);
  } else {
    f = parse_chunked(r, s, size, open, &complete);
  }
  if (f.code != 0) return f;
  if (!complete) return more_bytes;
  r->body_complete = 1;
  if (r->connection == ucsrhttp_connection_not_given) {
    // Without a usable Connection header the version decides: 1.0 closes, 1.1 stays open.
    r->connection = r->response_version == ucsrhttp_version_1_0 ? ucsrhttp_connection_close
                                                                : ucsrhttp_connection_keep_alive;
  }
  return no_failure;
}

// ---- Questions -----------------------------------------------------------------------------------

bool question_with_realm(const record* r, ustring out, const char* subject) {
  if (ustring_from_string(out, "<ucsr-question component='HTTP' subject='", 0) != 1 ||
      ustring_from_string(out, subject, 1) != 1 || ustring_from_string(out, "'>\n\t<name>", 1) != 1) {
    return false;
  }
  // The realm comes from the proxy: markup characters are escaped and control bytes replaced, so
  // that the block stays well formed.
  const mstring_handle realm = r->strings[s_realm];
  const int32_t length = mstring_length(realm);
  // Six code points for each byte, the length of the longest entities, "&apos;" and "&quot;". The
  // realm "a&b" takes 7: one, five for "&amp;" and one.
  uint32_t points[ucsrhttp_max_challenge_value * 6];
  uint32_t n = 0;
  // mstring_byte counts from 1.
  for (int32_t i = 1; i <= length; ++i) {
    const int32_t c = mstring_byte(realm, i);
    const char* entity = c == '&'    ? "&amp;"
                         : c == '<'  ? "&lt;"
                         : c == '>'  ? "&gt;"
                         : c == '\'' ? "&apos;"
                         : c == '"'  ? "&quot;"
                                     : nullptr;
    if (entity != nullptr) {
      for (const char* e = entity; *e != '\0'; ++e) points[n++] = static_cast<uint8_t>(*e);
    } else {
      points[n++] = c < 0x20 || c == 0x7F ? '?' : static_cast<uint32_t>(c);
    }
  }
  const buffer_record b{n, points};
  if (n > 0 && ustring_load_from_buffer(out, &b, 1) != 1) return false;
  return ustring_from_string(out, "</name>\n</ucsr-question>", 1) == 1;
}

// Reads the field at the reader's cursor into value, as UTF-8 into target.
uint32_t read_answer_field(ucsrfields reader, const char* key, ustring value, mstring_handle target,
                           uint32_t missing, uint32_t unreadable_code, uint32_t conversion) {
  uint32_t code = 0;
  // Read as mandatory: another key at the cursor stops the reader, so answers must give their
  // fields in the order asked for here.
  if (ucsrfields_get_fields_value(reader, key, value, 1, &code) != 1) {
    return code == 7 || code == 8 ? missing : unreadable_code;
  }
  if (stringconv_mstring_utf8_from_ustring(target, value, 0) != 1) return conversion;
  return 0;
}

uint32_t take_answer(record* r, ucsrfields reader, ustring value) {
  const ustring subject = ucsrfields_get_qa_subject_ref(reader);
  if (subject == 0) return 5001;
  if (r->question_state == ucsrhttp_question_user_agent) {
    uint32_t code = ustring_same_string(subject, "user_agent") != 1
                        ? 4
                        : read_answer_field(reader, "user-agent", value, r->strings[s_user_agent], 5,
                                            5004, 5006);
    // Fields left over mean that the answer does not fit the question, so it is refused as a
    // whole.
    if (code == 0 && ucsrfields_get_remaining_field_count(reader) != 0) code = 8;
    if (code != 0) {
      // Nothing of a refused answer stays behind, and the question remains open for another try.
      mstring_clear(r->strings[s_user_agent]);
      return code;
    }
    r->question_state = ucsrhttp_question_none;
    return 0;
  }
  // The answer has to name the scheme now in force, so credentials meant for another scheme give
  // 4.
  const char* wanted = r->proxy_scheme == ucsrhttp_scheme_basic    ? "proxy_auth_basic"
                       : r->proxy_scheme == ucsrhttp_scheme_digest ? "proxy_auth_digest"
                       : r->proxy_scheme == ucsrhttp_scheme_ntlm   ? "proxy_auth_ntlm"
                                                                   : nullptr;
  uint32_t code = wanted == nullptr || ustring_same_string(subject, wanted) != 1
                      ? 4
                      : read_answer_field(reader, "login", value, r->strings[s_login], 6, 5009, 5010);
  if (code == 0) {
    code = read_answer_field(reader, "password", value, r->strings[s_password], 7, 5011, 5016);
  }
  if (code == 0 && r->proxy_scheme == ucsrhttp_scheme_ntlm) {
    code = read_answer_field(reader, "hostname", value, r->strings[s_ntlm_host], 7, 5012, 5013);
    if (code == 0) {
      code = read_answer_field(reader, "nt-domain", value, r->strings[s_ntlm_domain], 7, 5014, 5015);
    }
  }
  if (code == 0 && ucsrfields_get_remaining_field_count(reader) != 0) code = 8;
  // The value string last held the password or another credential, so it is emptied on success and
  // failure alike.
  ustring_clear(value);
  if (code != 0) {
    wipe_credentials(r);
    return code;
  }
  // The count and the stored hash belong to the old credentials; keeping the hash would send the
  // old password's digest again.
  reset_nonce_count(r);
  mstring_clear_secure(r->strings[s_ha1]);
  r->question_state = ucsrhttp_question_none;
  return 0;
}

}  // namespace

int32_t ucsrhttp_unit_takeoff() { return own_class.takeoff("ucsrhttp", ucsrhttp_max_objects); }
int32_t ucsrhttp_unit_landing() { return own_class.landing(); }
int32_t ucsrhttp_unit_is_cruising() { return own_class.is_cruising(); }

ucsrhttp ucsrhttp_object_create() {
  const ucsrhttp handle = own_class.create();
  record* r = own_class.find(handle);
  if (r == nullptr) return 0;
  *r = record{};
  bool ok = true;
  for (mstring_handle& s : r->strings) {
    s = mstring_object_create();
    // Goes on after a failure, and ok remembers it. The handles that were not created are 0, which
    // the destroy function skips for strings.
    ok = ok && s != 0;
  }
  r->body = mstream_object_create();
  r->content = mstream_object_create();
  if (!ok || r->body == 0 || r->content == 0) {
    ucsrhttp_object_destroy(handle);
    return 0;
  }
  reset_all(r);
  return handle;
}

int32_t ucsrhttp_object_destroy(ucsrhttp handle) {
  return own_class.destroy(handle, [](record* r) {
    for (uint32_t i = 0; i < string_count; ++i) {
      if (r->strings[i] == 0) continue;
      if (is_secret(i)) mstring_clear_secure(r->strings[i]);
      mstring_object_destroy(r->strings[i]);
    }
    mstream_object_destroy(r->body);
    mstream_object_destroy(r->content);
  });
}

int32_t ucsrhttp_object_is(ucsrhttp handle) { return own_class.is(handle); }

int32_t ucsrhttp_clear(ucsrhttp handle) {
  record* r = own_class.find(handle);
  if (r == nullptr) return 0;
  reset_all(r);
  return 1;
}

int32_t ucsrhttp_init(ucsrhttp handle, uint32_t version) {
  record* r = own_class.find(handle);
  if (r == nullptr || version != ucsrhttp_version) return 0;
  reset_all(r);
  r->initialised = 1;
  r->version = ucsrhttp_version;
  r->fields = own_fields;
  r->field_count = 2;
  // A new object wants a user agent first, given either by an answer or by
  // ucsrhttp_request_set_user_agent.
  r->question_state = ucsrhttp_question_user_agent;
  return 1;
}

int32_t ucsrhttp_validate_path_fields(ucsrhttp handle, ucsrfields reader, uint32_t* code_pair) {
  record* r = own_class.find(handle);
  // The helper deals with a null record before it calls the lambda, so r can be used inside
  // without a test. The directory is required; the version is optional and defaults to 1.1.
  return ucsrfields_check_component_fields(r, reader, code_pair, [&](ustring value,
                                                                     uint32_t* taken) {
    uint32_t read_code = 0;
    uint32_t result = 0;
    uint32_t version = ucsrhttp_version_1_1;
    *taken = 0;
    if (ucsrfields_get_fields_value(reader, "directory", value, 1, &read_code) != 1) {
      result = ucsrfields_required_field_code(read_code, 304996);
    } else if ((result = check_directory(value)) == 0) {
      if (stringconv_mstring_ascii_from_ustring(r->strings[s_directory], value) != 1) {
        result = 305001;
      }
      *taken = 1;
    }
    if (result == 0) {
      // When another field stands here the reader does not stop and the cursor stays, so whoever
      // reads next finds that field.
      if (ucsrfields_get_fields_value(reader, "http-version", value, 0, &read_code) == 1) {
        *taken = 2;
        if (ustring_same_string(value, "1.0") == 1) {
          version = ucsrhttp_version_1_0;
        } else if (ustring_same_string(value, "1.1") != 1) {
          result = 300007;
        }
      } else if (read_code != 7 && read_code != 8) {
        result = 304996;
      }
    }
    if (result != 0) {
      // A bad version also takes back the directory, while the request version keeps its earlier
      // value.
      mstring_clear(r->strings[s_directory]);
    } else {
      r->request_version = version;
    }
    return result;
  });
}

mstring_handle ucsrhttp_get_directory_ref(ucsrhttp handle) {
  const record* r = own_class.find(handle);
  return r != nullptr ? r->strings[s_directory] : 0;
}

int32_t ucsrhttp_get_request_version(ucsrhttp handle) {
  const record* r = own_class.find(handle);
  return r != nullptr ? static_cast<int32_t>(r->request_version) : -1;
}

int32_t ucsrhttp_request_set_host_infos(ucsrhttp handle, mstring_handle host, uint32_t port,
                                        uint32_t secure) {
  record* r = own_class.find(handle);
  if (r == nullptr || mstring_object_is(host) != 1) return 0;
  const int32_t length = mstring_length(host);
  if (length < 3 || length > 255 || port < 1 || port > 65535) return 0;
  // The copy comes before port and secure change, so a failed copy does not pair a new port with
  // the old host.
  if (mstring_full_copy(r->strings[s_host], host) != 1) return 0;
  r->port = port;
  r->secure = secure != 0 ? 1 : 0;
  return 1;
}

int32_t ucsrhttp_request_set_target_infos(ucsrhttp handle, ustring target, uint32_t method) {
  record* r = own_class.find(handle);
  if (r == nullptr || ustring_object_is(target) != 1 || ustring_is_empty(target) == 1) return 0;
  if (method < ucsrhttp_method_get || method > ucsrhttp_method_connect) return 0;
  const int32_t length = ustring_length(target);
  uint32_t points[256];
  uint32_t count = 0;
  // Must come before the save, as the array holds 256 code points.
  if (length > 256) return 0;
  buffer_record b{static_cast<uint32_t>(length), points};
  if (ustring_save_to_buffer(target, &b, &count) != 1) return 0;
  // A byte at or below the space, or DEL, would break the request line.
  for (uint32_t i = 0; i < count; ++i) {
    if (points[i] <= 0x20 || points[i] >= 0x7F) return 0;
  }
  if (stringconv_mstring_ascii_from_ustring(r->strings[s_target], target) != 1) return 0;
  r->method = method;
  // Choosing a target drops the body of the previous request, so ucsrhttp_request_set_client_block
  // has to be called after this function.
  mstream_clear(r->body);
  return 1;
}

int32_t ucsrhttp_request_set_proxy_infos(ucsrhttp handle, uint32_t scheme) {
  record* r = own_class.find(handle);
  if (r == nullptr || scheme < ucsrhttp_scheme_origin || scheme > ucsrhttp_scheme_ntlm) return 0;
  r->proxy_scheme = scheme;
  // Raised even when credentials are already stored, so each call with such a scheme needs a new
  // answer before building.
  if (scheme >= ucsrhttp_scheme_basic) r->question_state = ucsrhttp_question_credentials;
  return 1;
}

int32_t ucsrhttp_request_set_user_agent(ucsrhttp handle, mstring_handle text) {
  record* r = own_class.find(handle);
  if (r == nullptr || mstring_object_is(text) != 1) return 0;
  const int32_t length = mstring_length(text);
  if (length < 2 || length > 255) return 0;
  if (mstring_full_copy(r->strings[s_user_agent], text) != 1) return 0;
  // A pending question for credentials is left open.
  if (r->question_state == ucsrhttp_question_user_agent) r->question_state = ucsrhttp_question_none;
  return 1;
}

int32_t ucsrhttp_request_set_client_block(ucsrhttp handle, mstream_handle block) {
  record* r = own_class.find(handle);
  if (r == nullptr || mstream_object_is(block) != 1) return 0;
  const uint32_t position = mstream_get_position(block);
  const int32_t ok = mstream_full_copy(r->body, block);
  // Puts the caller's stream back where it stood, whether or not the copy succeeded.
  mstream_set_position(block, position);
  return ok;
}

int32_t ucsrhttp_request_build(ucsrhttp handle, mstream_handle destination, uint32_t* code) {
  record* r = own_class.find(handle);
  if (r == nullptr) return fail(code, 20);
  if (mstream_object_is(destination) != 1) return fail(code, 21);
  if (mstring_length(r->strings[s_user_agent]) <= 0) return fail(code, 22);
  if (r->method == ucsrhttp_method_none || mstring_length(r->strings[s_target]) <= 0) {
    return fail(code, 23);
  }
  if (mstring_length(r->strings[s_host]) <= 0 || r->port == 0) return fail(code, 24);
  if (r->proxy_scheme == ucsrhttp_scheme_not_set) return fail(code, 25);
  if (r->question_state != ucsrhttp_question_none) return fail(code, 26);

  // The request is put together here first, so a failure in any part leaves the destination
  // without half a request.
  bytes_builder out;
  out.text(r->method == ucsrhttp_method_get    ? "GET "
           : r->method == ucsrhttp_method_post ? "POST "
                                               : "CONNECT ");
  append_target(r, out);
  out.text(r->request_version == ucsrhttp_version_1_0 ? " HTTP/1.0\r\n" : " HTTP/1.1\r\n");
  out.text("Host: ");
  out.string(r->strings[s_host]);
  if (!default_port(r)) {
    out.byte(':');
    out.decimal(r->port);
  }
  out.text("\r\nAccept: */*\r\nUser-agent: ");
  out.string(r->strings[s_user_agent]);
  out.text("\r\n");
  if (r->proxy_scheme == ucsrhttp_scheme_basic) {
    out.text("Proxy-Authorization: Basic ");
    const uint32_t failure = append_basic(r, out);
    if (failure != 0) return fail(code, failure);
    out.text("\r\n");
  } else if (r->proxy_scheme == ucsrhttp_scheme_digest) {
    out.text("Proxy-Authorization: Digest ");
    const uint32_t failure = append_digest(r, out);
    if (failure != 0) return fail(code, failure);
    out.text("\r\n");
  } else if (r->proxy_scheme == ucsrhttp_scheme_ntlm) {
    // NTLM can be chosen and its credentials taken, but building a request with it ends here.
    return fail(code, 5022);
  }
  const int32_t body_size = mstream_get_size(r->body);
  // A CONNECT is sent with length 0 even if a body was set.
  if (body_size > 0 && r->method != ucsrhttp_method_connect) {
    out.text("Content-type: application/octet-stream\r\nContent-length: ");
    out.decimal(static_cast<uint32_t>(body_size));
    out.text("\r\n\r\n");
    out.stream(r->body);
  } else {
    out.text("Content-length: 0\r\n\r\n");
  }
  if (!out.ok) return fail(code, 5001);
  const buffer_record b{out.size, out.data};
  if (mstream_write_from_buffer(destination, &b) != 1) return fail(code, 5030);
  // Has to come last: it empties the challenge, from which append_digest has just taken realm and
  // nonce.
  reset_response(r);
  return succeed(code);
}

int32_t ucsrhttp_request_clear(ucsrhttp handle) {
  record* r = own_class.find(handle);
  if (r == nullptr) return 0;
  // Host, port, user agent and credentials stay for the next request; target, method and proxy
  // scheme have to be set again, or the build gives 23 or 25.
  r->method = ucsrhttp_method_none;
  r->proxy_scheme = ucsrhttp_scheme_not_set;
  r->secure = 0;
  mstream_clear(r->body);
  mstring_clear(r->strings[s_target]);
  return 1;
}

int32_t ucsrhttp_get_uri(ucsrhttp handle, mstring_handle destination) {
  const record* r = own_class.find(handle);
  if (r == nullptr || mstring_object_is(destination) != 1) return 0;
  bytes_builder out;
  append_target(r, out);
  if (!out.ok) return 0;
  const buffer_record b{out.size, out.data};
  return mstring_load_from_buffer(destination, &b);
}

int32_t ucsrhttp_response_parse(ucsrhttp handle, mstream_handle received, int32_t open,
                                uint32_t* code) {
  record* r = own_class.find(handle);
  if (r == nullptr) return fail(code, 30);
  if (mstream_object_is(received) != 1) return fail(code, 31);
  if (r->max_content == 0) return fail(code, 32);
  // Expects the stream from the first byte of the response on, with new bytes added at its end,
  // not just the latest piece.
  const parse_failure f = parse(r, received, open != 0);
  if (f.code != 0) {
    // Waiting for bytes and internal errors have class 0 and leave the recorded cause alone.
    if (f.failure_class != 0) {
      r->failure_class = f.failure_class;
      r->failure_issue = f.issue;
    }
    return fail(code, f.code);
  }
  // The 407 itself was read completely, but the caller has to fetch the question and answer it
  // before it can go on.
  if (r->question_state == ucsrhttp_question_credentials) {
    return fail(code, ucsrhttp_parse_credentials_wanted);
  }
  return succeed(code);
}

int32_t ucsrhttp_response_set_maximal_size(ucsrhttp handle, uint32_t bytes) {
  record* r = own_class.find(handle);
  if (r == nullptr) return 0;
  r->max_content = bytes;
  return 1;
}

int32_t ucsrhttp_response_get_body_content(ucsrhttp handle, mstream_handle destination) {
  const record* r = own_class.find(handle);
  if (r == nullptr || r->body_complete == 0 || mstream_object_is(destination) != 1) return 0;
  // An empty body is a success that leaves the destination empty.
  if (mstream_get_size(r->content) == 0) return mstream_clear(destination);
  return mstream_full_copy(destination, r->content);
}

int32_t ucsrhttp_response_get_body_length(ucsrhttp handle) {
  const record* r = own_class.find(handle);
  // The body bytes accepted so far, so it can be used for progress while the response is still
  // coming in.
  return r != nullptr ? static_cast<int32_t>(r->content_received) : -1;
}

int32_t ucsrhttp_response_get_content_length(ucsrhttp handle) {
  const record* r = own_class.find(handle);
  return r != nullptr ? r->content_length : -1;
}

int32_t ucsrhttp_response_get_status_code(ucsrhttp handle) {
  const record* r = own_class.find(handle);
  return r != nullptr ? static_cast<int32_t>(r->status) : -1;
}

int32_t ucsrhttp_response_get_connection_field(ucsrhttp handle, uint32_t* value) {
  const record* r = own_class.find(handle);
  if (r == nullptr || value == nullptr) return 0;
  *value = r->connection;
  return 1;
}

int32_t ucsrhttp_response_clear(ucsrhttp handle) {
  record* r = own_class.find(handle);
  if (r == nullptr) return 0;
  reset_response(r);
  return 1;
}

int32_t ucsrhttp_has_question(ucsrhttp handle) {
  const record* r = own_class.find(handle);
  if (r == nullptr) return 0;
  return r->question_state != ucsrhttp_question_none || mstring_length(r->strings[s_user_agent]) <= 0 ||
                 r->status == 407
             ? 1
             : 0;
}

int32_t ucsrhttp_get_question(ucsrhttp handle, ustring destination) {
  record* r = own_class.find(handle);
  if (r == nullptr || ustring_object_is(destination) != 1) return 0;
  // The user agent is asked for before any credentials, since no request can be built without it.
  if (mstring_length(r->strings[s_user_agent]) <= 0) {
    r->question_state = ucsrhttp_question_user_agent;
    return ustring_from_string(destination,
                               "<ucsr-question component='HTTP' subject='user_agent'/>", 0);
  }
  if (r->question_state != ucsrhttp_question_credentials && r->status != 407) return 0;
  switch (r->proxy_scheme) {
    case ucsrhttp_scheme_basic:
      return question_with_realm(r, destination, "proxy_auth_basic") ? 1 : 0;
    case ucsrhttp_scheme_digest:
      return question_with_realm(r, destination, "proxy_auth_digest") ? 1 : 0;
    case ucsrhttp_scheme_ntlm:
      return ustring_from_string(
          destination, "<ucsr-question component='HTTP' subject='proxy_auth_ntlm'>\n</ucsr-question>",
          0);
    default:
      return 0;
  }
}

mstring_handle ucsrhttp_get_user_agent_ref(ucsrhttp handle) {
  const record* r = own_class.find(handle);
  return r != nullptr ? r->strings[s_user_agent] : 0;
}

int32_t ucsrhttp_set_answer(ucsrhttp handle, ucsrfields reader, uint32_t* code) {
  record* r = own_class.find(handle);
  if (r == nullptr) return fail(code, 1);
  if (ucsrfields_object_is(reader) != 1) return fail(code, 2);
  if (r->question_state == ucsrhttp_question_none) return fail(code, 3);
  if (r->question_state != ucsrhttp_question_user_agent &&
      r->question_state != ucsrhttp_question_credentials) {
    return fail(code, 5002);
  }
  const ustring value = ustring_object_create();
  if (value == 0) return fail(code, 5001);
  // value is destroyed on the line after, whatever the outcome, which is why the steps with early
  // returns are in take_answer.
  const uint32_t result = take_answer(r, reader, value);
  ustring_object_destroy(value);
  return result == 0 ? succeed(code) : fail(code, result);
}

int32_t ucsrhttp_get_error(ucsrhttp handle, uint32_t* failure_class, ucsr_fetch_error* error,
                           uint32_t* code) {
  const record* r = own_class.find(handle);
  if (r == nullptr) return fail(code, 60);
  if (failure_class == nullptr) return fail(code, 61);
  if (error == nullptr) return fail(code, 62);
  // Causes last until the next request is built or a new head is read, so the report has to be
  // fetched before that.
  if (r->failure_class == 0) return fail(code, 63);
  *failure_class = r->failure_class;
  *error = ucsr_fetch_error{ucsr_component_http, 1, r->failure_issue};
  return succeed(code);
}
