// The HTTP component of the IP_DNS_TCP_HTTP network: the path's `directory` and `http-version`
// fields, each request built as bytes into a stream, the response parsed from the stream of all bytes
// received so far (status line, five recognised headers, identity or chunked body), the user agent
// and proxy credentials obtained through ucsr questions and answers, with Basic and Digest proxy
// authentication. It never touches a socket; plain HTTP/1.0 and HTTP/1.1 only.
//
// Results: 1 success, 0 failure; codes go to an out parameter where there is one. Credentials (login,
// password, Digest HA1, cnonce) are wiped when forgotten. An object is used by one thread at a time.
#pragma once

#include <cstdint>

#include "mstream/mstream.h"
#include "mstring/mstring.h"
#include "ucsrfields/ucsrfields.h"
#include "ucsrswitch/ucsr-fetch.h"
#include "ustring/ustring.h"

using ucsrhttp = uint32_t;

constexpr uint32_t ucsrhttp_max_objects = 1024;
constexpr uint32_t ucsrhttp_version = 1;
// Longest response head, blank line included.
constexpr uint32_t ucsrhttp_max_head_length = 10240;
// Longest challenge parameter value kept.
constexpr uint32_t ucsrhttp_max_challenge_value = 300;
// Most characters of a chunk-size line.
constexpr uint32_t ucsrhttp_max_chunk_size_digits = 7;

enum ucsrhttp_question_state : uint32_t {
  ucsrhttp_question_none = 470,
  ucsrhttp_question_user_agent = 471,
  ucsrhttp_question_credentials = 472,
};

enum ucsrhttp_http_version : uint32_t {
  ucsrhttp_version_unknown = 410,
  ucsrhttp_version_1_0 = 411,
  ucsrhttp_version_1_1 = 412,
};

enum ucsrhttp_method : uint32_t {
  ucsrhttp_method_none = 200,
  ucsrhttp_method_get = 201,
  ucsrhttp_method_post = 202,
  ucsrhttp_method_connect = 203,
};

enum ucsrhttp_proxy_scheme : uint32_t {
  ucsrhttp_scheme_not_set = 420,
  ucsrhttp_scheme_origin = 421,
  ucsrhttp_scheme_proxy = 422,
  ucsrhttp_scheme_basic = 423,
  ucsrhttp_scheme_digest = 424,
  ucsrhttp_scheme_ntlm = 425,
};

enum ucsrhttp_connection_field : uint32_t {
  ucsrhttp_connection_not_given = 440,
  ucsrhttp_connection_keep_alive = 441,
  ucsrhttp_connection_close = 442,
};

enum ucsrhttp_transfer_coding : uint32_t {
  ucsrhttp_coding_identity = 450,
  ucsrhttp_coding_chunked = 451,
};

// Codes of ucsrhttp_response_parse that are not failures of a fetch.
constexpr uint32_t ucsrhttp_parse_more_bytes = 35;
constexpr uint32_t ucsrhttp_parse_credentials_wanted = 54;

int32_t ucsrhttp_unit_takeoff();
int32_t ucsrhttp_unit_landing();
int32_t ucsrhttp_unit_is_cruising();

ucsrhttp ucsrhttp_object_create();
int32_t ucsrhttp_object_destroy(ucsrhttp handle);
int32_t ucsrhttp_object_is(ucsrhttp handle);
// Forgets everything (credentials wiped); the object is left uninitialised.
int32_t ucsrhttp_clear(ucsrhttp handle);
// Version must be 1: clear, then initialised, the user agent wanted (question state 471).
int32_t ucsrhttp_init(ucsrhttp handle, uint32_t version);

// Takes `directory` (required) and `http-version` (optional, "1.0" or "1.1") at the reader's cursor.
// code_pair[0] receives the code (0 on success): 304999 no object, 304998 not a reader, 304997 not
// initialised, 304996 reader failure, 300006 another field stands where `directory` is expected,
// 300005 the fields have run out, 305001 other failure; directory 300011 empty, 300012 256
// characters or more, 300013 a character, first or last character not allowed, 300008 "..", "./",
// "/." or "//"; version 300007. code_pair[1] receives the number of fields taken.
int32_t ucsrhttp_validate_path_fields(ucsrhttp handle, ucsrfields reader, uint32_t* code_pair);
// The directory; 0 for a bad handle. The request version (411 or 412); -1 for a bad handle.
mstring_handle ucsrhttp_get_directory_ref(ucsrhttp handle);
int32_t ucsrhttp_get_request_version(ucsrhttp handle);

// Host of 3 to 255 bytes, port 1 to 65535, secure flag (selects "https://" and port 443).
int32_t ucsrhttp_request_set_host_infos(ucsrhttp handle, mstring_handle host, uint32_t port,
                                        uint32_t secure);
// Target name (non-empty, ASCII, no byte at or below 0x20 nor 0x7F), method 201, 202 or 203; forgets
// the request body.
int32_t ucsrhttp_request_set_target_infos(ucsrhttp handle, ustring target, uint32_t method);
// Scheme 421 to 425; 423 to 425 also want the proxy credentials (question state 472).
int32_t ucsrhttp_request_set_proxy_infos(ucsrhttp handle, uint32_t scheme);
// User agent of 2 to 255 bytes; a wanted user agent is no longer wanted.
int32_t ucsrhttp_request_set_user_agent(ucsrhttp handle, mstring_handle text);
// Copies the stream's bytes as the request body.
int32_t ucsrhttp_request_set_client_block(ucsrhttp handle, mstream_handle block);
// Appends the request at the stream's position. Codes: 20 no object, 21 not a stream, 22 no user
// agent, 23 no target or method, 24 no host or port, 25 scheme not set, 26 a question is pending,
// 5001 memory, 5022 NTLM (no header defined), 5070 Digest without a nonce, 5030 stream. On failure
// the stream is as it was.
int32_t ucsrhttp_request_build(ucsrhttp handle, mstream_handle destination, uint32_t* code);
// Method 200, scheme 420, secure flag 0, request body and target name forgotten.
int32_t ucsrhttp_request_clear(ucsrhttp handle);
// destination := the request target of the request line.
int32_t ucsrhttp_get_uri(ucsrhttp handle, mstring_handle destination);

// Parses the bytes received so far (read from offset 0; the stream's position is kept); open tells
// whether the connection is still open. 1 once the whole response is parsed; else 0 and a code: 35
// more bytes needed, 54 a complete response asks for proxy credentials, failures 30 to 55 (the cause
// of each in ucsrhttp_get_error), 5031 to 5040 internal.
int32_t ucsrhttp_response_parse(ucsrhttp handle, mstream_handle received, int32_t open,
                                uint32_t* code);
int32_t ucsrhttp_response_set_maximal_size(ucsrhttp handle, uint32_t bytes);
// destination := the content; only once the body is complete.
int32_t ucsrhttp_response_get_body_content(ucsrhttp handle, mstream_handle destination);
// Content received so far; the announced content length (-1 when none); -1 for a bad handle.
int32_t ucsrhttp_response_get_body_length(ucsrhttp handle);
int32_t ucsrhttp_response_get_content_length(ucsrhttp handle);
// The status code, 0 before one is read; -1 for a bad handle.
int32_t ucsrhttp_response_get_status_code(ucsrhttp handle);
int32_t ucsrhttp_response_get_connection_field(ucsrhttp handle, uint32_t* value);
// Forgets the parsed response, the content and the challenge parameters (the maximal size stays).
int32_t ucsrhttp_response_clear(ucsrhttp handle);

// 1 when a question is pending, the user agent is empty or the last status was 407.
int32_t ucsrhttp_has_question(ucsrhttp handle);
// destination := the question block; 0 when there is none to ask.
int32_t ucsrhttp_get_question(ucsrhttp handle, ustring destination);
mstring_handle ucsrhttp_get_user_agent_ref(ucsrhttp handle);
// Takes the answer read by the reader (kind 3). Codes: 1 no object, 2 not a reader, 3 nothing asked,
// 4 subject not the one asked, 5 user-agent missing, 6 login missing, 7 password (or NTLM field)
// missing, 8 another field, 5001 no subject, 5002 bad state, 5004..5016 unreadable or unconverted
// fields.
int32_t ucsrhttp_set_answer(ucsrhttp handle, ucsrfields reader, uint32_t* code);

// The cause of the last parse failure: *failure_class and {5, 1, issue}. Codes: 60 no object, 61 no
// class pointer, 62 no record pointer, 63 no cause.
int32_t ucsrhttp_get_error(ucsrhttp handle, uint32_t* failure_class, ucsr_fetch_error* error,
                           uint32_t* code);
