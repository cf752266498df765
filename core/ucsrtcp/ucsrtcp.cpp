/*
 * Drives the transport of one fetch in small steps: it settles by question and answer whether the
 * site is reached directly or through a proxy, connects, runs the proxy's handshake and then moves
 * bytes. An answer picks the route, the address table supplies where to connect, and the open and
 * handshake calls are repeated, each doing a bounded piece of work, until they return 1. They
 * share one record found by handle, whose connect_state, handshake and subject say what is
 * pending. A return of 0 comes with a code, and some codes only mean that the call must be made
 * again or a question answered first. Closing through close_connection also rewinds the address
 * round and the handshake, so a state that must outlive a close has to be set after it.
 */
#include "ucsrtcp/ucsrtcp.h"

#include "callmem/callmem.h"
#include "calltime/calltime.h"
#include "mstream/mstream.h"
#include "rootclass/rootclass.h"
#include "stringconv/stringconv.h"
#include "ucsrfields/ucsrfields-component.h"
#include "ucsrtoolbox/ucsrtoolbox.h"

namespace {

constexpr const char* own_fields[] = {"port"};
// Lies beyond every table index, so the range check in ucsrtcp_receive_data refuses it before the
// table is read.
constexpr uint32_t no_attempt = 0xFFFFFFFFu;
// Longest request target asked about in the `proxy_info` question.
constexpr uint32_t max_uri_bytes = 2048;
// Largest piece of a SOCKS reply read at once, and of an HTTP proxy's reply.
constexpr uint32_t socks_piece = 520;
constexpr uint32_t http_reply_piece = 131072;
// Longest CONNECT request the own HTTP component builds (Digest parameters included).
constexpr uint32_t connect_request_bytes = 4096;
// Largest SOCKS message this component sends: a SOCKS5 login of 255-byte login and password.
constexpr uint32_t socks_message_bytes = 3 + 255 + 255;

// All state of one object. The connection, the strings, the reply stream and own_http are created
// and destroyed with it, while dns and http are handles passed to ucsrtcp_init that this record
// uses but does not destroy.
struct record {
  uint32_t initialised;
  uint32_t version;
  const char* const* fields;
  uint32_t field_count;
  uint32_t cause_class;
  uint32_t cause_issue;
  uint32_t port;
  callnet_tcp* conn;
  uint32_t connect_state;
  // The addresses the connection itself is made to. With a proxy in use, the site's own addresses
  // are kept apart, in targets.
  callnet_address table[callnet_max_table_records];
  uint32_t count;
  // The next record of each family to try. A value equal to count means that the family has none
  // left in this round.
  uint32_t v4_index;
  uint32_t v6_index;
  uint32_t trying_v6;
  // Set once no IPv4 record is left to try; from then on IPv6 attempts get the full time-out
  // instead of the quick one.
  uint32_t v4_exhausted;
  // The record of the attempt running or of the connection in use, and its time-out and port.
  uint32_t attempt;
  uint32_t attempt_timeout;
  uint32_t attempt_port;
  // When the current silence on receive began, or 0 when none is being timed. The value 1 marks a
  // silence whose start the clock could not give.
  calltime_timestamp first_timeout;
  uint32_t proxy_type;
  mstring_handle proxy_host;
  uint32_t proxy_port;
  // The question waiting for an answer. It goes back to none only when ucsrtcp_set_answer accepts
  // one.
  uint32_t subject;
  ucsrdns dns;
  ucsrhttp http;
  // The proxy type the address table was resolved for: a DIRECT answer must not reuse a proxy's
  // addresses nor the connection to it.
  uint32_t table_type;
  uint32_t handshake;
  // The state an HTTP proxy handshake goes on with once ucsrtcp_handshake_more_reply has read a
  // piece or met the end of the connection.
  uint32_t after_reply;
  uint32_t has_credentials;
  mstring_handle login;
  mstring_handle password;
  uint32_t method;
  uint32_t secure;
  mstream_handle reply;
  uint32_t remote_dns;
  uint32_t target_count;
  uint32_t target_index;
  callnet_address targets[callnet_max_table_records];
  // The SOCKS reply read so far: each reply is read whole across calls, never beyond its end.
  uint8_t socks_reply[socks_piece];
  uint32_t socks_length;
  ucsrhttp own_http;
  // The object's own handle, needed because ensure_connected calls the public
  // ucsrtcp_open_transport, which takes a handle and not a record.
  ucsrtcp self;
};

constinit rootclass_class_unit<record> own_class;

// Returns 0 so that callers can write "return fail(...)". A caller that does not want the code may
// pass null.
int32_t fail(uint32_t* code, uint32_t value) {
  if (code != nullptr) *code = value;
  return 0;
}

int32_t succeed(uint32_t* code) {
  if (code != nullptr) *code = 0;
  return 1;
}

// Clearing has_credentials matters as much as the wipe: it is what makes the SOCKS5 steps ask for
// a login again instead of sending two empty strings.
void wipe_credentials(record* r) {
  mstring_clear_secure(r->login);
  mstring_clear_secure(r->password);
  r->has_credentials = 0;
}

void forget_socks_reply(record* r) {
  callmem_zero_secure(r->socks_reply, sizeof(r->socks_reply));
  r->socks_length = 0;
}

// The settings of a fresh object; the connection record and the owned objects stay.
void reset_settings(record* r) {
  // The string handles survive the reset below, so their secret contents have to be wiped here.
  // Any owned handle added to record must be saved and put back in this function too, or the reset
  // loses it.
  wipe_credentials(r);
  callnet_tcp* conn = r->conn;
  const mstring_handle host = r->proxy_host;
  const mstring_handle login = r->login;
  const mstring_handle password = r->password;
  const mstream_handle reply = r->reply;
  const ucsrhttp own_http = r->own_http;
  const ucsrtcp self = r->self;
  *r = record{};
  r->self = self;
  r->conn = conn;
  r->proxy_host = host;
  r->login = login;
  r->password = password;
  r->reply = reply;
  r->own_http = own_http;
  r->proxy_type = ucsrtcp_proxy_direct;
  r->table_type = ucsrtcp_proxy_direct;
  r->handshake = ucsrtcp_handshake_not_started;
  // A fresh object starts with the proxy question pending, so the route is asked for before
  // anything else.
  r->subject = ucsrtcp_subject_proxy_info;
  r->attempt = no_attempt;
}

bool is_socks4(const record* r) {
  return r->proxy_type == ucsrtcp_proxy_socks4 || r->proxy_type == ucsrtcp_proxy_socks4a;
}

// The state a handshake starts from on a new connection to the proxy.
uint32_t handshake_start(const record* r) {
  return is_socks4(r) ? ucsrtcp_handshake_socks4_start : ucsrtcp_handshake_greeting;
}

// Moves both family indices to count, which ucsrtcp_open_transport reads as the start of a new
// round: with 3 records both become 3, and the next open searches again from 0. The table, the
// last attempt and the recorded cause are kept.
void close_connection(record* r) {
  uint32_t ignored = 0;
  callnet_tcp_close(r->conn, &ignored);
  r->connect_state = ucsrtcp_not_connected;
  r->v4_index = r->count;
  r->v6_index = r->count;
  r->first_timeout = 0;
  // A tunnel or SOCKS session dies with its connection: the next one starts the handshake again,
  // except a CONNECT waiting to be sent again with credentials, which reconnects by itself.
  forget_socks_reply(r);
  // The handshake state is overwritten here. Callers that need another one, such as socks_refused,
  // set it after this call, and ensure_connected saves and restores it.
  if (r->proxy_type != ucsrtcp_proxy_direct && r->handshake != ucsrtcp_handshake_not_started &&
      !(r->proxy_type == ucsrtcp_proxy_http && r->handshake == ucsrtcp_handshake_credentials)) {
    r->handshake = handshake_start(r);
  }
}

bool is_v6(const callnet_address& a) { return a.family == callnet_family_ipv6; }

// The first record of the family at or after from; the count when there is none.
uint32_t next_of_family(const record* r, uint32_t from, bool v6) {
  for (uint32_t i = from; i < r->count; ++i) {
    if (is_v6(r->table[i]) == v6) return i;
  }
  return r->count;
}

// Used for a connection lost while data is moved. Handshake steps record their own causes, which
// can blame the proxy instead.
void lose_connection(record* r) {
  r->cause_class = ucsr_failure_host_unreachable;
  r->cause_issue = 2;
  close_connection(r);
}

}  // namespace

int32_t ucsrtcp_unit_takeoff() { return own_class.takeoff("ucsrtcp", ucsrtcp_max_objects); }
int32_t ucsrtcp_unit_landing() { return own_class.landing(); }
int32_t ucsrtcp_unit_is_cruising() { return own_class.is_cruising(); }

ucsrtcp ucsrtcp_object_create() {
  const ucsrtcp handle = own_class.create();
  record* r = own_class.find(handle);
  if (r == nullptr) return 0;
  *r = record{};
  r->self = handle;
  r->conn = callnet_tcp_create();
  r->proxy_host = mstring_object_create();
  r->login = mstring_object_create();
  r->password = mstring_object_create();
  r->reply = mstream_object_create();
  r->own_http = ucsrhttp_object_create();
  // All handles are created before any is checked, so a failure can leave some of them empty. The
  // destroy function tests each one and can therefore clean up a half-built record.
  if (r->conn == nullptr || r->proxy_host == 0 || r->login == 0 || r->password == 0 ||
      r->reply == 0 || r->own_http == 0 || ucsrhttp_init(r->own_http, ucsrhttp_version) != 1 ||
      ucsrhttp_response_set_maximal_size(r->own_http, ucsrtcp_proxy_reply_limit) != 1) {
    ucsrtcp_object_destroy(handle);
    return 0;
  }
  // Runs last because it carries the owned handles over; before their creation there would be
  // nothing to keep.
  reset_settings(r);
  return handle;
}

int32_t ucsrtcp_object_destroy(ucsrtcp handle) {
  return own_class.destroy(handle, [](record* r) {
    if (r->conn != nullptr) callnet_tcp_destroy(r->conn);
    if (r->proxy_host != 0) mstring_object_destroy(r->proxy_host);
    if (r->login != 0) {
      mstring_clear_secure(r->login);
      mstring_object_destroy(r->login);
    }
    if (r->password != 0) {
      mstring_clear_secure(r->password);
      mstring_object_destroy(r->password);
    }
    if (r->reply != 0) mstream_object_destroy(r->reply);
    if (r->own_http != 0) ucsrhttp_object_destroy(r->own_http);
    callmem_zero_secure(r->socks_reply, sizeof(r->socks_reply));
  });
}

int32_t ucsrtcp_object_is(ucsrtcp handle) { return own_class.is(handle); }

// Returns the object to fresh settings, which also drops initialised, dns and http. Until
// ucsrtcp_init runs again, ucsrtcp_set_answer fails with 3 and ucsrtcp_proxy_handshake with 2.
int32_t ucsrtcp_clear(ucsrtcp handle) {
  record* r = own_class.find(handle);
  if (r == nullptr) return 0;
  uint32_t code = 0;
  // Closed before the reset, which sets connect_state back while keeping the connection record;
  // the result is held so that the rest of the clearing still runs when the close fails.
  const int32_t closed = callnet_tcp_close(r->conn, &code);
  reset_settings(r);
  // Initialising own_http again needs its reply limit set again as well, as in
  // ucsrtcp_object_create.
  const bool own = ucsrhttp_init(r->own_http, ucsrhttp_version) == 1 &&
                   ucsrhttp_response_set_maximal_size(r->own_http, ucsrtcp_proxy_reply_limit) == 1;
  return mstring_clear(r->proxy_host) == 1 && mstream_clear(r->reply) == 1 && own &&
                 closed == 1
             ? 1
             : 0;
}

int32_t ucsrtcp_init(ucsrtcp handle, uint32_t version, ucsrdns dns, ucsrhttp http) {
  record* r = own_class.find(handle);
  if (r == nullptr || version != ucsrtcp_version) return 0;
  // Has to come before the assignments below, since clearing zeroes the fields they fill.
  if (ucsrtcp_clear(handle) != 1) return 0;
  r->initialised = 1;
  r->version = ucsrtcp_version;
  r->fields = own_fields;
  r->field_count = 1;
  r->dns = dns;
  r->http = http;
  return 1;
}

// The lambda turns the field into a port or an error code: text that is not a number of 1 to 5
// digits gives 300013, "0" gives 300009, and "70000", which has five digits but is too large,
// gives 300010. The port is stored only when all checks pass.
int32_t ucsrtcp_validate_path_fields(ucsrtcp handle, ucsrfields reader, uint32_t* code_pair) {
  record* r = own_class.find(handle);
  return ucsrfields_check_component_fields(r, reader, code_pair, [&](ustring value, uint32_t*) {
    uint32_t read_code = 0;
    int32_t number = 0;
    if (ucsrfields_get_fields_value(reader, "port", value, 1, &read_code) != 1) {
      return ucsrfields_required_field_code(read_code, 304996);
    }
    if (ucsrtoolbox_is_numeric(value, 1, 5, 1, &number) != 1) return 300013u;
    if (number <= 0) return 300009u;
    if (number > 65535) return 300010u;
    r->port = static_cast<uint32_t>(number);
    return 0u;
  });
}

uint32_t ucsrtcp_get_port(ucsrtcp handle) {
  const record* r = own_class.find(handle);
  return r != nullptr ? r->port : 0;
}

int32_t ucsrtcp_set_port(ucsrtcp handle, uint32_t port) {
  record* r = own_class.find(handle);
  if (r == nullptr || port < 1 || port > 65535) return 0;
  r->port = port;
  return 1;
}

// An unknown handle also answers 1, the same as an empty table.
int32_t ucsrtcp_address_is_required(ucsrtcp handle) {
  const record* r = own_class.find(handle);
  return r == nullptr || r->count == 0 ? 1 : 0;
}

// Copies the records, so the caller's array need not outlive the call. A count of 0 is allowed and
// empties the table. An open connection is left as it is.
int32_t ucsrtcp_set_address_table(ucsrtcp handle, const callnet_address* records,
                                  uint32_t count) {
  record* r = own_class.find(handle);
  if (r == nullptr || count > callnet_max_table_records) return 0;
  if (count > 0 && records == nullptr) return 0;
  callmem_set(r->table, 0, sizeof(r->table));
  if (count > 0) callmem_copy(r->table, records, count * sizeof(callnet_address));
  r->count = count;
  // Remembers which route the addresses belong to, so that a later DIRECT answer can tell whether
  // they may be kept.
  r->table_type = r->proxy_type;
  // Both indices at count make the next open start a new round over the new records, and trying_v6
  // at 0 lets IPv6 go first in it when both families are present.
  r->v4_index = count;
  r->v6_index = count;
  r->trying_v6 = 0;
  return 1;
}

uint32_t ucsrtcp_get_proxy_type(ucsrtcp handle) {
  const record* r = own_class.find(handle);
  return r != nullptr ? r->proxy_type : 0;
}

mstring_handle ucsrtcp_get_proxy_url_ref(ucsrtcp handle) {
  const record* r = own_class.find(handle);
  return r != nullptr ? r->proxy_host : 0;
}

// Goes back to direct settings and asks the proxy question again. The connection, the address
// table and table_type stay as they were; take_proxy_info decides from table_type whether they can
// serve the next route.
int32_t ucsrtcp_proxy_reset(ucsrtcp handle) {
  record* r = own_class.find(handle);
  if (r == nullptr) return 0;
  r->proxy_type = ucsrtcp_proxy_direct;
  r->proxy_port = 0;
  r->handshake = ucsrtcp_handshake_not_started;
  wipe_credentials(r);
  r->subject = ucsrtcp_subject_proxy_info;
  r->remote_dns = 0;
  r->target_count = 0;
  r->target_index = 0;
  forget_socks_reply(r);
  return mstring_clear(r->proxy_host) == 1 && mstream_clear(r->reply) == 1 ? 1 : 0;
}

int32_t ucsrtcp_has_question(ucsrtcp handle) {
  const record* r = own_class.find(handle);
  return r != nullptr && r->subject != ucsrtcp_subject_none ? 1 : 0;
}

// Writes the pending question as XML text, or returns 0 when none is pending. Asking does not
// change the state, so the same question can be fetched again until it is answered.
int32_t ucsrtcp_get_question(ucsrtcp handle, ustring destination) {
  const record* r = own_class.find(handle);
  if (r == nullptr || ustring_object_is(destination) != 1) return 0;
  // Only own_http has seen the proxy's demand for credentials, so the question comes from there.
  if (r->subject == ucsrtcp_subject_proxy_credentials) {
    return ucsrhttp_get_question(r->own_http, destination);
  }
  if (r->subject == ucsrtcp_subject_socks5_login) {
    return ustring_from_string(destination,
                               "<ucsr-question component='TCP' "
                               "subject='proxy_auth_socks_v5_cleartext'>\n</ucsr-question>",
                               0);
  }
  if (r->subject != ucsrtcp_subject_proxy_info) return 0;
  const mstring_handle uri = mstring_object_create();
  if (uri == 0) return 0;
  char text[max_uri_bytes + 1];
  uint32_t length = 0;
  // The buffer is given as one byte shorter than the array, which leaves room for the terminating
  // zero written at text[length] even for a URI of exactly 2048 bytes.
  const buffer_record buffer{max_uri_bytes, text};
  // An empty URI, or one longer than max_uri_bytes, gives no question at all rather than a cut
  // one.
  bool ok = ucsrhttp_get_uri(r->http, uri) == 1 && mstring_length(uri) > 0 &&
            static_cast<uint32_t>(mstring_length(uri)) <= max_uri_bytes &&
            mstring_save_to_buffer(&buffer, uri, &length) == 1;
  mstring_object_destroy(uri);
  if (!ok) return 0;
  text[length] = '\0';
  return ustring_from_string(destination,
                             "<ucsr-question component='TCP' subject='proxy_info'>\n\t<uri>", 0) ==
                     1 &&
                 ustring_from_string(destination, text, 1) == 1 &&
                 ustring_from_string(destination, "</uri>\n</ucsr-question>", 1) == 1
             ? 1
             : 0;
}

namespace {

// Reads the field key at the reader's cursor into value; missing or unreadable give their codes.
uint32_t read_field(ucsrfields reader, const char* key, ustring value, uint32_t missing,
                    uint32_t unreadable) {
  uint32_t read_code = 0;
  if (ucsrfields_get_fields_value(reader, key, value, 1, &read_code) == 1) return 0;
  // The reader's codes 7 and 8 count as a missing field; every other failure counts as an
  // unreadable one.
  return read_code == 7 || read_code == 8 ? missing : unreadable;
}

// The SOCKS5 login and password of the answer; wiped on any failure.
uint32_t take_socks_login(record* r, ucsrfields reader, ustring value) {
  const ustring subject = ucsrfields_get_qa_subject_ref(reader);
  if (subject == 0) return 5015;
  if (ustring_same_string(subject, "proxy_auth_socks_v5_cleartext") != 1) return 5;
  uint32_t result = read_field(reader, "login", value, 9, 5013);
  if (result == 0 && stringconv_mstring_utf8_from_ustring(r->login, value, 0) != 1) result = 5014;
  // The same string object is used for both fields and is wiped after each, so the login is gone
  // before the password is read and the password before returning.
  ustring_clear_secure(value);
  if (result == 0) result = read_field(reader, "password", value, 9, 5015);
  if (result == 0 && stringconv_mstring_utf8_from_ustring(r->password, value, 0) != 1) {
    result = 5016;
  }
  ustring_clear_secure(value);
  if (result == 0 && ucsrfields_get_remaining_field_count(reader) != 0) result = 10;
  if (result != 0) {
    wipe_credentials(r);
    return result;
  }
  r->has_credentials = 1;
  return 0;
}

// The port of a proxy answer: 1 to 5 digits, no sign, no leading zero, 1 to 65535.
bool read_answer_port(ustring value, uint32_t* port) {
  // Looking at the first character refuses an empty value, "0", "08080" and "-1" before the number
  // is read. "8080" passes and gives 8080, while "70000" passes here and fails the range check
  // below.
  const uint32_t first = ustring_length(value) >= 1 ? ustring_char(value, 1) : 0;
  if (first < '1' || first > '9') {
    return false;
  }
  int32_t number = 0;
  if (ucsrtoolbox_is_numeric(value, 1, 5, 1, &number) != 1 || number < 1 || number > 65535) {
    return false;
  }
  *port = static_cast<uint32_t>(number);
  return true;
}

// Forgets the connection and the addresses it was made to.
uint32_t forget_connection(record* r) {
  uint32_t close_code = 0;
  // Closed directly first because close_connection ignores the result, and the caller must know
  // whether the old connection is really gone.
  const bool closed = callnet_tcp_close(r->conn, &close_code) == 1;
  close_connection(r);
  // With count at 0, ucsrtcp_address_is_required answers 1, so a table for the new route has to be
  // supplied before the next open.
  r->count = 0;
  r->v4_index = 0;
  r->v6_index = 0;
  r->table_type = ucsrtcp_proxy_direct;
  return closed ? 0 : 1;
}

// Reads the fields "proxy", "host", "port" and, for two of the types, "remote-dns". It returns 0
// or the code for ucsrtcp_set_answer. The old connection is dropped only after the whole answer
// has been checked, but proxy_host is written earlier, which is why the caller clears it on
// failure.
uint32_t take_proxy_info(record* r, ucsrfields reader, ustring value) {
  const ustring subject = ucsrfields_get_qa_subject_ref(reader);
  if (subject == 0) return 5015;
  if (ustring_same_string(subject, "proxy_info") != 1) return 5;
  uint32_t result = read_field(reader, "proxy", value, 9, 5003);
  if (result != 0) return result;
  if (ustring_same_string(value, "DIRECT") == 1) {
    if (ucsrfields_get_remaining_field_count(reader) != 0) return 10;
    // The connection and the addresses left by a proxied fetch belong to the proxy.
    if ((r->proxy_type != ucsrtcp_proxy_direct || r->table_type != ucsrtcp_proxy_direct) &&
        forget_connection(r) != 0) {
      return 5004;
    }
    if (ucsrhttp_request_set_proxy_infos(r->http, ucsrhttp_scheme_origin) != 1) return 5004;
    r->proxy_type = ucsrtcp_proxy_direct;
    return 0;
  }
  // The names are compared whole and exactly as written here; a type still 0 afterwards means an
  // unknown proxy, code 7.
  uint32_t type = 0;
  if (ustring_same_string(value, "HTTP") == 1) type = ucsrtcp_proxy_http;
  if (ustring_same_string(value, "SOCKS4") == 1) type = ucsrtcp_proxy_socks4;
  if (ustring_same_string(value, "SOCKS4A") == 1) type = ucsrtcp_proxy_socks4a;
  if (ustring_same_string(value, "SOCKS5") == 1) type = ucsrtcp_proxy_socks5;
  if (type == 0) return 7;
  result = read_field(reader, "host", value, 9, 5006);
  if (result != 0) return result;
  if (stringconv_mstring_utf8_from_ustring(r->proxy_host, value, 0) != 1) return 5007;
  if (mstring_length(r->proxy_host) < 1) return 5008;
  result = read_field(reader, "port", value, 9, 5009);
  if (result != 0) return result;
  uint32_t port = 0;
  if (!read_answer_port(value, &port)) return 6;
  uint32_t remote = 0;
  // Only these two types can be asked to resolve the site's name. For HTTP and SOCKS4 the field is
  // not read, so an answer that carries it fails with 10 as a leftover.
  if (type == ucsrtcp_proxy_socks4a || type == ucsrtcp_proxy_socks5) {
    result = read_field(reader, "remote-dns", value, 9, 5010);
    if (result != 0) return result;
    if (ustring_same_string(value, "yes") == 1) {
      remote = 1;
    } else if (ustring_same_string(value, "no") != 1) {
      return 8;
    }
  }
  if (ucsrfields_get_remaining_field_count(reader) != 0) return 10;
  // Every fetch starts from direct settings, so a proxy always gets a new connection.
  if (forget_connection(r) != 0) return 5011;
  r->proxy_type = type;
  r->proxy_port = port;
  r->remote_dns = remote;
  r->handshake = handshake_start(r);
  r->target_index = 0;
  r->target_count = 0;
  // An HTTP proxy needs the request in proxy form. When a CONNECT tunnel is used, http_step
  // switches the request back to origin form once the tunnel is open.
  const uint32_t scheme = type == ucsrtcp_proxy_http ? ucsrhttp_scheme_proxy : ucsrhttp_scheme_origin;
  if (ucsrhttp_request_set_proxy_infos(r->http, scheme) != 1) return 5011;
  return 0;
}

}  // namespace

// Hands the answer to whichever part asked. Codes 1 to 4 refuse the call itself: unknown handle,
// bad reader, object not initialised, no question pending. On failure the subject stays, so the
// question is still open and can be answered again.
int32_t ucsrtcp_set_answer(ucsrtcp handle, ucsrfields reader, uint32_t* code) {
  record* r = own_class.find(handle);
  if (r == nullptr) return fail(code, 1);
  if (ucsrfields_object_is(reader) != 1) return fail(code, 2);
  if (r->initialised != 1) return fail(code, 3);
  if (r->subject == ucsrtcp_subject_none) return fail(code, 4);
  if (r->subject == ucsrtcp_subject_proxy_credentials) {
    uint32_t http_code = 0;
    if (ucsrhttp_set_answer(r->own_http, reader, &http_code) != 1) {
      // Translates the HTTP component's codes into this component's own: 4 becomes 5, 6 and 7
      // become 9, and the rest become 11.
      return fail(code, http_code == 4 ? 5 : http_code == 6 || http_code == 7 ? 9 : 11);
    }
    r->subject = ucsrtcp_subject_none;
    return succeed(code);
  }
  if (r->subject != ucsrtcp_subject_proxy_info && r->subject != ucsrtcp_subject_socks5_login) {
    return fail(code, 5016);
  }
  const ustring value = ustring_object_create();
  if (value == 0) return fail(code, r->subject == ucsrtcp_subject_proxy_info ? 5003 : 5013);
  uint32_t result = 0;
  if (r->subject == ucsrtcp_subject_socks5_login) {
    result = take_socks_login(r, reader, value);
  } else {
    result = take_proxy_info(r, reader, value);
    // A refused proxy answer may have been taken in part; going back to direct keeps a half-set
    // proxy from being used.
    if (result != 0) {
      r->proxy_type = ucsrtcp_proxy_direct;
      r->remote_dns = 0;
      r->handshake = ucsrtcp_handshake_not_started;
      mstring_clear(r->proxy_host);
    }
  }
  // The value may hold a login or password, so it is wiped before it is released.
  ustring_clear_secure(value);
  ustring_object_destroy(value);
  if (result != 0) return fail(code, result);
  r->subject = ucsrtcp_subject_none;
  return succeed(code);
}

namespace {

// Records a cause and closes the connection: the handshake cannot go on.
int32_t handshake_fails(record* r, uint32_t* code, uint32_t failure_class, uint32_t issue,
                        uint32_t value) {
  r->cause_class = failure_class;
  r->cause_issue = issue;
  close_connection(r);
  return fail(code, value);
}

// Sends a whole handshake message with one 100-ms wait. 0 sent; else the code to return: 7 the
// connection was lost (with the cause given), 8 nothing went out, internal otherwise.
uint32_t send_message(record* r, const uint8_t* bytes, uint32_t count, uint32_t lost_class,
                      uint32_t lost_issue, uint32_t internal) {
  uint32_t sent = 0;
  uint32_t send_code = 0;
  if (callnet_tcp_send(r->conn, count, bytes, ucsrtcp_piece_wait, &sent, &send_code) == 1 &&
      sent == count) {
    return 0;
  }
  // These codes mean the connection is gone, so the caller's cause is recorded and 7 returned.
  if (send_code == 601 || send_code == 603) {
    r->cause_class = lost_class;
    r->cause_issue = lost_issue;
    close_connection(r);
    return 7;
  }
  // Nothing was sent, so the message can be sent whole again on the next call with the connection
  // and the state unchanged.
  if (send_code == 604 && sent == 0) return 8;
  // Reached also when only part of the message went out. Sending it again would repeat bytes the
  // proxy already has, so the connection is given up.
  close_connection(r);
  return internal;
}

// One receive of at most count bytes into destination. 0: *received bytes arrived (0: nothing yet);
// else 7 the connection was lost or closed (with the cause given) or an internal code.
uint32_t receive_piece(record* r, uint8_t* destination, uint32_t count, uint32_t* received,
                       int32_t* closed, uint32_t lost_class, uint32_t lost_issue,
                       uint32_t internal) {
  *received = 0;
  *closed = 0;
  uint32_t receive_code = 0;
  if (callnet_tcp_receive(r->conn, count, destination, 0, count, ucsrtcp_piece_wait, received,
                          closed, &receive_code) == 1) {
    return 0;
  }
  // A time-out is not a failure here: the caller sees 0 bytes received and no close, and tries
  // again later.
  if (receive_code == 704) return 0;
  if (receive_code == 701 || receive_code == 703) {
    r->cause_class = lost_class;
    r->cause_issue = lost_issue;
    close_connection(r);
    return 7;
  }
  close_connection(r);
  return internal;
}

// Reads the SOCKS reply on until it holds needed bytes. 0 once whole; 3 when more must come; 7 lost.
uint32_t read_socks_reply(record* r, uint32_t needed, uint32_t lost_class, uint32_t lost_issue) {
  if (r->socks_length >= needed) return 0;
  uint32_t received = 0;
  int32_t closed = 0;
  const uint32_t result =
      receive_piece(r, r->socks_reply + r->socks_length, needed - r->socks_length, &received,
                    &closed, lost_class, lost_issue, 5037);
  if (result != 0) return result;
  // A close that arrives together with bytes is not treated as a loss yet, since those bytes may
  // complete the reply.
  if (closed != 0 && received == 0) {
    r->cause_class = lost_class;
    r->cause_issue = lost_issue;
    close_connection(r);
    return 7;
  }
  r->first_timeout = 0;
  r->socks_length += received;
  return r->socks_length >= needed ? 0 : 3;
}

// The bytes of a whole SOCKS5 connect reply, known from its first 5 bytes.
uint32_t socks5_reply_size(const record* r) {
  // The fourth byte gives the address type and the fifth, for a name, its length, so 5 bytes are
  // enough to know the size and no valid reply is shorter than that.
  if (r->socks_length < 5) return 5;
  switch (r->socks_reply[3]) {
    // Four leading bytes, the address and a two-byte port: 4+4+2 = 10 for IPv4 and 4+16+2 = 22 for
    // IPv6. A name adds its length byte, so one of 11 bytes makes 7+11 = 18, and the longest,
    // 7+255 = 262, still fits socks_reply.
    case 1: return 10;
    case 4: return 22;
    case 3: return 7u + r->socks_reply[4];
    default: return 8;
  }
}

// After the method choice or the login: the site's name is resolved here unless the proxy does it
// or it was resolved already.
uint32_t state_after_authentication(const record* r) {
  return r->remote_dns == 1 || r->target_count > 0 ? ucsrtcp_handshake_connect_request
                                                   : ucsrtcp_handshake_resolve;
}

// One connect step to the proxy when the connection is not open: 0 open, 3 still connecting, else
// the code to return.
uint32_t ensure_connected(record* r, uint32_t* code) {
  if (callnet_tcp_is_open(r->conn) == 1) return 0;
  // Opening can call close_connection, which rewinds the handshake, so the state is put back after
  // the call.
  const uint32_t state = r->handshake;
  uint32_t open_code = 0;
  const int32_t opened = ucsrtcp_open_transport(r->self, &open_code);
  r->handshake = state;
  // Returns 3 even though the connection has just opened; the message is then sent on the next
  // call, which finds it open.
  if (opened == 1) return 3;
  if (open_code == 5) return 3;
  // Every address failed. The cause recorded by the open is replaced by a proxy failure, because
  // it is the proxy that cannot be reached, and the state is restored once more after the close.
  if (open_code == 6) {
    handshake_fails(r, code, ucsr_failure_proxy, 3, 12);
    r->handshake = state;
    return 12;
  }
  return 5040;
}

uint32_t resolve_targets(record* r) {
  uint32_t count = 0;
  uint32_t resolve_code = 0;
  // Fills targets and not table, because table holds the addresses that the connection to the
  // proxy is made to.
  if (ucsrdns_resolve_domain_name(r->dns, ucsrdns_get_domain_name_ref(r->dns), r->targets, &count,
                                  &resolve_code) != 1) {
    r->cause_class = ucsr_failure_proxy;
    r->cause_issue = 3;
    // The resolver's 7 comes back as 5 and its 8 as 6. For both, socks_step stays in the resolve
    // state with the connection open, so the next call resolves again.
    if (resolve_code == 7) return 5;
    if (resolve_code == 8) return 6;
    return 5039;
  }
  if (is_socks4(r)) {
    // A SOCKS4 request carries an IPv4 address only: IPv6 targets are skipped.
    uint32_t kept = 0;
    // Packs the IPv4 records to the front in place; kept never passes i, so no unread record is
    // overwritten. From IPv6, IPv4, IPv4 the records 1 and 2 move to 0 and 1, and count becomes 2.
    for (uint32_t i = 0; i < count; ++i) {
      if (r->targets[i].family == callnet_family_ipv4) r->targets[kept++] = r->targets[i];
    }
    count = kept;
    if (count == 0) {
      r->cause_class = ucsr_failure_proxy;
      r->cause_issue = 3;
      return 12;
    }
  }
  if (count == 0) {
    r->cause_class = ucsr_failure_proxy;
    r->cause_issue = 3;
    return 6;
  }
  r->target_count = count;
  r->target_index = 0;
  return 0;
}

// The SOCKS connect request for the site, into message; its size.
uint32_t build_connect_request(record* r, uint8_t* message, uint32_t capacity) {
  const mstring_handle name = ucsrdns_get_domain_name_ref(r->dns);
  const int32_t name_length = mstring_length(name);
  if (name_length < 1 || name_length > 255) return 0;
  const callnet_address& target = r->targets[r->target_index];
  uint32_t n = 0;
  // Counts bytes past the end without writing them, so an overflow needs no check at each call and
  // shows up as n > capacity at the end.
  auto put = [&](uint8_t byte) {
    if (n < capacity) message[n] = byte;
    ++n;
  };
  auto put_name = [&]() {
    uint32_t saved = 0;
    const buffer_record buffer{capacity > n ? capacity - n : 0, message + n};
    if (buffer.size < static_cast<uint32_t>(name_length) ||
        mstring_save_to_buffer(&buffer, name, &saved) != 1) {
      // Pushes n past capacity, which turns a failed copy of the name into the result 0.
      n = capacity + 1;
      return;
    }
    n += saved;
  };
  if (is_socks4(r)) {
    put(4);
    put(1);
    // The site's port and not the proxy's, high byte first: 443 goes out as 0x01 0xBB.
    put(static_cast<uint8_t>(r->port >> 8));
    put(static_cast<uint8_t>(r->port & 0xFF));
    if (r->remote_dns == 1) {
      put(0); put(0); put(0); put(0xFF);
    } else {
      for (uint32_t i = 0; i < 4; ++i) put(target.bytes[i]);
    }
    // Ends the user id, which is sent empty.
    put(0);
    if (r->remote_dns == 1) {
      put_name();
      put(0);
    }
  } else {
    put(5);
    put(1);
    put(0);
    if (r->remote_dns == 1) {
      put(3);
      // Fits one byte because of the limit of 255 checked above.
      put(static_cast<uint8_t>(name_length));
      put_name();
    } else if (target.family == callnet_family_ipv4) {
      put(1);
      for (uint32_t i = 0; i < 4; ++i) put(target.bytes[i]);
    } else {
      put(4);
      for (uint32_t i = 0; i < 16; ++i) put(target.bytes[i]);
    }
    put(static_cast<uint8_t>(r->port >> 8));
    put(static_cast<uint8_t>(r->port & 0xFF));
  }
  return n <= capacity ? n : 0;
}

// A refused connect request: the next site address through a new connection, when there is one.
int32_t socks_refused(record* r, uint32_t* code) {
  // When the proxy resolves the name there is no list of addresses here to go on with, so one
  // refusal is final.
  if (r->remote_dns == 1) return handshake_fails(r, code, ucsr_failure_proxy, 3, 12);
  ++r->target_index;
  if (r->target_index >= r->target_count) {
    return handshake_fails(r, code, ucsr_failure_proxy, 3, 12);
  }
  close_connection(r);
  // Set after the close, which has just put the handshake back to its start. The reconnect state
  // opens the new connection before the handshake begins again.
  r->handshake = ucsrtcp_handshake_reconnect;
  return fail(code, 3);
}

// Takes one state forward per call. Code 3 asks for another call, 4 means a login is wanted first,
// and 7 to 12 report a step that could not go on; only the done state returns 1. Just the greeting
// and reconnect states open a connection, so the other sending and reading states rely on one
// being open.
int32_t socks_step(record* r, uint32_t* code) {
  uint8_t message[socks_message_bytes];
  uint32_t result = 0;
  switch (r->handshake) {
    // SOCKS4 has no greeting and no method choice, so it goes on at once to resolving or to the
    // connect request.
    case ucsrtcp_handshake_socks4_start:
      r->handshake = state_after_authentication(r);
      return fail(code, 3);
    case ucsrtcp_handshake_greeting: {
      result = ensure_connected(r, code);
      if (result != 0) return fail(code, result);
      // Version 5 and two methods on offer: 0, no authentication, and 2, login and password.
      const uint8_t greeting[] = {5, 2, 0, 2};
      result = send_message(r, greeting, sizeof(greeting), ucsr_failure_host_unreachable, 4, 5030);
      if (result != 0) return fail(code, result);
      forget_socks_reply(r);
      r->handshake = ucsrtcp_handshake_reply;
      return fail(code, 3);
    }
    case ucsrtcp_handshake_reply:
      result = read_socks_reply(r, 2, ucsr_failure_host_unreachable, 4);
      if (result != 0) return fail(code, result);
      if (r->socks_reply[0] != 5) return handshake_fails(r, code, ucsr_failure_proxy, 6, 10);
      r->method = r->socks_reply[1];
      forget_socks_reply(r);
      if (r->method == 0) {
        r->handshake = state_after_authentication(r);
        return fail(code, 3);
      }
      // Only the two offered methods can be carried on with; anything else, including 0xFF for
      // "none acceptable", ends the handshake with 11.
      if (r->method != 2) return handshake_fails(r, code, ucsr_failure_proxy, 8, 11);
      r->handshake = ucsrtcp_handshake_credentials;
      // With a login already stored, the next call sends it; without one, the question is raised
      // here and the state waits for the answer.
      if (r->has_credentials == 0) {
        r->subject = ucsrtcp_subject_socks5_login;
        return fail(code, 4);
      }
      return fail(code, 3);
    case ucsrtcp_handshake_credentials: {
      if (r->has_credentials == 0) {
        r->subject = ucsrtcp_subject_socks5_login;
        return fail(code, 4);
      }
      const int32_t login = mstring_length(r->login);
      const int32_t password = mstring_length(r->password);
      // Each length travels in one byte, and message has room for exactly two values of 255 bytes.
      if (login < 0 || login > 255 || password < 0 || password > 255) {
        wipe_credentials(r);
        return handshake_fails(r, code, ucsr_failure_proxy, 3, 5032);
      }
      uint32_t saved = 0;
      // The layout is 1, login length, login, password length, password. For "ab" and "xyz" the
      // login starts at 2, the password length goes to 4 and the password to 5, and 3+2+3 = 8
      // bytes are sent.
      message[0] = 1;
      message[1] = static_cast<uint8_t>(login);
      const buffer_record login_buffer{255, message + 2};
      const buffer_record password_buffer{255, message + 3 + login};
      message[2 + login] = static_cast<uint8_t>(password);
      // An empty login or password is sent as a length of 0 and its copy is skipped.
      if ((login > 0 && mstring_save_to_buffer(&login_buffer, r->login, &saved) != 1) ||
          (password > 0 && mstring_save_to_buffer(&password_buffer, r->password, &saved) != 1)) {
        callmem_zero_secure(message, sizeof(message));
        return fail(code, 5033);
      }
      result = send_message(r, message, 3u + static_cast<uint32_t>(login + password),
                            ucsr_failure_proxy, 3, 5034);
      // Wiped before the result is looked at, so the plain password does not stay on the stack
      // whichever way the send went.
      callmem_zero_secure(message, sizeof(message));
      if (result != 0) return fail(code, result);
      forget_socks_reply(r);
      r->handshake = ucsrtcp_handshake_login_reply;
      return fail(code, 3);
    }
    case ucsrtcp_handshake_login_reply:
      result = read_socks_reply(r, 2, ucsr_failure_proxy, 3);
      if (result != 0) return fail(code, result);
      // The whole reply is in, so the login has served its purpose whether it was accepted or not.
      // A refusal therefore needs a fresh answer.
      wipe_credentials(r);
      // The login exchange has its own version number, 1, and not the 5 of the other replies.
      if (r->socks_reply[0] != 1) return handshake_fails(r, code, ucsr_failure_proxy, 6, 10);
      if (r->socks_reply[1] == 0) {
        forget_socks_reply(r);
        r->handshake = state_after_authentication(r);
        return fail(code, 3);
      }
      // A refused login is asked again; the proxy closes the connection, so the greeting runs
      // again on a new one once the answer is in.
      forget_socks_reply(r);
      r->cause_class = ucsr_failure_proxy;
      r->cause_issue = 3;
      close_connection(r);
      r->subject = ucsrtcp_subject_socks5_login;
      return fail(code, 4);
    case ucsrtcp_handshake_resolve:
      result = resolve_targets(r);
      if (result != 0) {
        // Code 12 means the name has no IPv4 address a SOCKS4 proxy could use, so the connection
        // is of no more use. After the other codes it is kept for another try.
        if (result == 12) close_connection(r);
        return fail(code, result);
      }
      r->handshake = ucsrtcp_handshake_connect_request;
      return fail(code, 3);
    case ucsrtcp_handshake_connect_request: {
      const uint32_t size = build_connect_request(r, message, sizeof(message));
      if (size == 0) return fail(code, 5035);
      // The two calls differ only in the issue recorded if the connection is lost: 3 for SOCKS4
      // and 4 for SOCKS5.
      result = is_socks4(r) ? send_message(r, message, size, ucsr_failure_proxy, 3, 5036)
                            : send_message(r, message, size, ucsr_failure_proxy, 4, 5036);
      if (result != 0) return fail(code, result);
      forget_socks_reply(r);
      r->handshake = ucsrtcp_handshake_connect_reply;
      return fail(code, 3);
    }
    case ucsrtcp_handshake_connect_reply:
      if (is_socks4(r)) {
        // A SOCKS4 reply has a fixed 8 bytes: a zero, the result, and a port and address that are
        // not used here.
        result = read_socks_reply(r, 8, ucsr_failure_proxy, 4);
        if (result != 0) return fail(code, result);
        if (r->socks_reply[0] != 0) return handshake_fails(r, code, ucsr_failure_proxy, 6, 10);
        // Granted is granted, whatever bound address the proxy reports.
        if (r->socks_reply[1] != 0x5A) return handshake_fails(r, code, ucsr_failure_proxy, 3, 12);
      } else {
        // The size becomes known while reading. The first pass asks for 5 bytes; if they announce
        // IPv4 the size changes to 10 and a second pass reads the other 5, after which it no
        // longer changes and the loop ends. When bytes are still missing, the next call resumes
        // from socks_length.
        while (true) {
          const uint32_t needed = socks5_reply_size(r);
          result = read_socks_reply(r, needed, ucsr_failure_proxy, 4);
          if (result != 0) return fail(code, result);
          if (socks5_reply_size(r) == needed) break;
        }
        if (r->socks_reply[0] != 5) return handshake_fails(r, code, ucsr_failure_proxy, 6, 10);
        // This reply ends the handshake at once, whereas the other refusals go on to the next
        // target address if there is one.
        if (r->socks_reply[1] == 3) return handshake_fails(r, code, ucsr_failure_proxy, 3, 12);
        if (r->socks_reply[1] != 0) {
          forget_socks_reply(r);
          return socks_refused(r, code);
        }
        // Needed for a login that was stored but not asked for by the proxy; one that was sent is
        // already wiped.
        wipe_credentials(r);
      }
      forget_socks_reply(r);
      r->handshake = ucsrtcp_handshake_done;
      return succeed(code);
    case ucsrtcp_handshake_reconnect:
      result = ensure_connected(r, code);
      // ensure_connected answers 3 also when it has just opened the connection. Checking again
      // tells that apart from still connecting.
      if (result == 3 && callnet_tcp_is_open(r->conn) == 1) result = 0;
      if (result != 0) return fail(code, result);
      r->handshake = handshake_start(r);
      return fail(code, 3);
    case ucsrtcp_handshake_done:
      return succeed(code);
    default:
      return fail(code, 5031);
  }
}

// Builds the CONNECT request with the own HTTP component and sends it whole.
uint32_t send_connect(record* r, bool first) {
  const ucsrhttp own = r->own_http;
  if (first) {
    const ustring slash = ustring_object_create();
    const bool ok = slash != 0 && ustring_from_string(slash, "/", 0) == 1 &&
                    ucsrhttp_request_clear(own) == 1 && ucsrhttp_response_clear(own) == 1 &&
                    ucsrhttp_request_set_user_agent(own, ucsrhttp_get_user_agent_ref(r->http)) ==
                        1 &&
                    ucsrhttp_request_set_host_infos(own, ucsrdns_get_domain_name_ref(r->dns),
                                                    r->port, r->secure) == 1 &&
                    ucsrhttp_request_set_target_infos(own, slash, ucsrhttp_method_connect) == 1 &&
                    ucsrhttp_request_set_proxy_infos(own, ucsrhttp_scheme_proxy) == 1;
    if (slash != 0) ustring_object_destroy(slash);
    if (!ok) return 5051;
  }
  const mstream_handle request = mstream_object_create();
  if (request == 0) return 5052;
  uint8_t bytes[connect_request_bytes];
  uint32_t count = 0;
  uint32_t build_code = 0;
  const buffer_record buffer{sizeof(bytes), bytes};
  // The request must be non-empty and fit the buffer of 4096 bytes whole, as send_message takes
  // one complete message.
  bool ok = ucsrhttp_request_build(own, request, &build_code) == 1 &&
            mstream_get_size(request) > 0 &&
            static_cast<uint32_t>(mstream_get_size(request)) <= sizeof(bytes) &&
            mstream_set_position(request, 0) == 1 &&
            mstream_read_to_buffer(request, &buffer, &count) == 1;
  mstream_object_destroy(request);
  // The previous reply is dropped before sending; otherwise the bytes of the 407 would stand in
  // front of the new reply and be parsed again.
  if (!ok || ucsrhttp_response_clear(own) != 1 || mstream_clear(r->reply) != 1) {
    callmem_zero_secure(bytes, sizeof(bytes));
    return 5053;
  }
  const uint32_t result =
      send_message(r, bytes, count, ucsr_failure_host_unreachable, 4, 5054);
  // The request can carry the proxy's credentials, so the copy is wiped whatever the send
  // returned.
  callmem_zero_secure(bytes, sizeof(bytes));
  return result;
}

// Opens a tunnel with CONNECT. Sending leads to more_reply, which reads one piece and passes to
// the state in after_reply; that one parses everything read so far and either finishes, asks for
// another piece, or asks for credentials and sends again.
int32_t http_step(record* r, uint32_t* code) {
  uint32_t result = 0;
  switch (r->handshake) {
    case ucsrtcp_handshake_greeting:
    case ucsrtcp_handshake_credentials: {
      // The proxy may have closed the connection after its 407, so the request with credentials
      // also connects again when needed. close_connection keeps the credentials state for this
      // case.
      result = ensure_connected(r, code);
      if (result != 0) return fail(code, result);
      const bool first = r->handshake == ucsrtcp_handshake_greeting;
      result = send_connect(r, first);
      if (result != 0) return fail(code, result);
      // Both reply states run the same code; they differ only in the state reported to the
      // outside.
      r->after_reply = first ? ucsrtcp_handshake_reply : ucsrtcp_handshake_login_reply;
      r->handshake = ucsrtcp_handshake_more_reply;
      return fail(code, 3);
    }
    case ucsrtcp_handshake_more_reply: {
      uint8_t piece[socks_piece];
      uint32_t received = 0;
      int32_t closed = 0;
      const uint32_t follow = r->after_reply;
      result = receive_piece(r, piece, sizeof(piece), &received, &closed,
                             ucsr_failure_host_unreachable, 4, 5055);
      if (result != 0) return fail(code, result);
      if (received > 0) {
        const buffer_record data{received, piece};
        const int32_t at = mstream_get_size(r->reply);
        // Bounds the whole collected reply, not just the piece: with 130900 bytes held, another
        // 520 would make 131420, above 131072, and the handshake fails with 9.
        if (at < 0 || at + received > http_reply_piece ||
            mstream_set_position(r->reply, static_cast<uint32_t>(at)) != 1 ||
            mstream_write_from_buffer(r->reply, &data) != 1) {
          return handshake_fails(r, code, ucsr_failure_proxy, 7, 9);
        }
        r->handshake = follow;
        return fail(code, 3);
      }
      if (closed != 0) {
        // A connection closed before any reply byte gets the request sent afresh from the
        // greeting. If bytes did arrive they are parsed, since the end of the connection may be
        // what completes them.
        const bool empty = mstream_get_size(r->reply) <= 0;
        close_connection(r);
        r->handshake = empty ? ucsrtcp_handshake_greeting : follow;
        return fail(code, 3);
      }
      return fail(code, 8);
    }
    case ucsrtcp_handshake_reply:
    case ucsrtcp_handshake_login_reply: {
      uint32_t parse_code = 0;
      // The whole stream is parsed anew after each piece. The open flag lets the parser know
      // whether more bytes can still come.
      const int32_t parsed = ucsrhttp_response_parse(
          r->own_http, r->reply, callnet_tcp_is_open(r->conn), &parse_code);
      const int32_t length = ucsrhttp_response_get_content_length(r->own_http);
      // Tests the announced length as well as the body read so far, so an oversized reply is
      // refused before it has all arrived.
      if (length > static_cast<int32_t>(ucsrtcp_proxy_reply_limit) ||
          ucsrhttp_response_get_body_length(r->own_http) >
              static_cast<int32_t>(ucsrtcp_proxy_reply_limit)) {
        return handshake_fails(r, code, ucsr_failure_proxy, 7, 9);
      }
      if (parsed == 1) {
        const int32_t status = ucsrhttp_response_get_status_code(r->own_http);
        if (status != 200 && status != 201 && status != 202 && status != 204) {
          return handshake_fails(r, code, ucsr_failure_proxy, 7, 9);
        }
        // The stream is emptied, and below the fetch's request goes back to origin form, because
        // through the tunnel it is read by the site and no longer by the proxy.
        mstream_clear(r->reply);
        // The tunnel is open: the proxy's login is not needed any more and is wiped.
        if (ucsrhttp_init(r->own_http, ucsrhttp_version) != 1 ||
            ucsrhttp_response_set_maximal_size(r->own_http, ucsrtcp_proxy_reply_limit) != 1 ||
            ucsrhttp_request_set_proxy_infos(r->http, ucsrhttp_scheme_origin) != 1) {
          return fail(code, 5056);
        }
        r->handshake = ucsrtcp_handshake_done;
        return succeed(code);
      }
      if (parse_code == ucsrhttp_parse_more_bytes) {
        // Makes the next piece lead back to this same state, so a reply to a request with
        // credentials stays in login_reply.
        r->after_reply = r->handshake;
        r->handshake = ucsrtcp_handshake_more_reply;
        return fail(code, 3);
      }
      if (parse_code == ucsrhttp_parse_credentials_wanted &&
          ucsrhttp_response_get_status_code(r->own_http) == 407) {
        r->subject = ucsrtcp_subject_proxy_credentials;
        r->handshake = ucsrtcp_handshake_credentials;
        return fail(code, 4);
      }
      // Codes below 5030 are taken as a bad reply and end the handshake with 9. Higher ones are
      // passed on unchanged and leave the connection as it is.
      if (parse_code < 5030) return handshake_fails(r, code, ucsr_failure_proxy, 7, 9);
      return fail(code, parse_code);
    }
    case ucsrtcp_handshake_done:
      return succeed(code);
    default:
      return fail(code, 5050);
  }
}

}  // namespace

// To be called until it returns 1; direct routes and plain requests through an HTTP proxy return 1
// at once. The value of secure is stored on each call, since the CONNECT request is built from it.
int32_t ucsrtcp_proxy_handshake(ucsrtcp handle, uint32_t secure, uint32_t* code) {
  record* r = own_class.find(handle);
  if (r == nullptr) return fail(code, 1);
  if (r->initialised != 1) return fail(code, 2);
  r->secure = secure;
  switch (r->proxy_type) {
    case ucsrtcp_proxy_direct: return succeed(code);
    case ucsrtcp_proxy_http:
      // Without a tunnel the request itself goes to the proxy, in absolute form.
      if (secure == 0) return succeed(code);
      return http_step(r, code);
    case ucsrtcp_proxy_socks4:
    case ucsrtcp_proxy_socks4a:
    case ucsrtcp_proxy_socks5: return socks_step(r, code);
    default: return fail(code, 5021);
  }
}

uint32_t ucsrtcp_get_handshake_state(ucsrtcp handle) {
  const record* r = own_class.find(handle);
  return r != nullptr ? r->handshake : 0;
}

// Makes one attempt or continues a running one. Code 5 asks for another call, 4 means already
// open, and 6 that every address has failed. For a table of one IPv6 and two IPv4 records, the
// order is IPv6 with the quick time-out, both IPv4, then IPv6 again with the full one, then code
// 6.
int32_t ucsrtcp_open_transport(ucsrtcp handle, uint32_t* code) {
  record* r = own_class.find(handle);
  if (r == nullptr) return fail(code, 1);
  if (r->count == 0) return fail(code, 2);
  const uint32_t port = r->proxy_type == ucsrtcp_proxy_direct ? r->port : r->proxy_port;
  if (port == 0) return fail(code, 3);
  if (r->connect_state == ucsrtcp_connected) {
    // The record says connected but the socket is no longer open, so the old state is cleared and
    // a new round begins in the same call.
    if (callnet_tcp_is_open(r->conn) == 1) return fail(code, 4);
    close_connection(r);
  }
  // While an attempt is running its address, port and time-out must stay the same, so nothing is
  // chosen anew.
  if (r->connect_state != ucsrtcp_connecting) {
    // A record belongs to one family only, so the indices can be equal only when neither points to
    // a record, and that means a new round.
    if (r->v4_index == r->v6_index) {
      r->v4_index = next_of_family(r, 0, false);
      r->v6_index = next_of_family(r, 0, true);
      // Without any IPv4 record there is nothing to hurry on to, so IPv6 gets its full time-out
      // from the start.
      r->v4_exhausted = r->v4_index == r->count ? 1 : 0;
    }
    const bool v4_left = r->v4_index < r->count;
    const bool v6_left = r->v6_index < r->count;
    // With both families left, the one not tried last goes next; otherwise the one that still has
    // records.
    const bool try_v6 = v4_left && v6_left ? r->trying_v6 == 0 : v6_left;
    r->attempt = try_v6 ? r->v6_index : r->v4_index;
    r->trying_v6 = try_v6 ? 1 : 0;
    r->attempt_timeout = !try_v6                ? ucsrtcp_ipv4_timeout
                         : r->v4_exhausted == 0 ? ucsrtcp_ipv6_quick_timeout
                                                : ucsrtcp_ipv6_timeout;
    r->attempt_port = port;
  }
  uint32_t open_code = 0;
  if (callnet_tcp_open(r->conn, &r->table[r->attempt], static_cast<uint16_t>(r->attempt_port),
                       r->attempt_timeout, &open_code) == 1 ||
      open_code == 301) {
    r->connect_state = ucsrtcp_connected;
    r->first_timeout = 0;
    return succeed(code);
  }
  if (open_code == 303) {
    r->connect_state = ucsrtcp_connecting;
    return fail(code, 5);
  }
  if (open_code != 304) {
    close_connection(r);
    return fail(code, 5003);
  }
  // close_connection is avoided here on purpose of the round: it would move both indices to count
  // and lose track of which addresses were already tried.
  r->connect_state = ucsrtcp_not_connected;
  if (r->trying_v6 == 1) {
    r->v6_index = next_of_family(r, r->v6_index + 1, true);
  } else {
    r->v4_index = next_of_family(r, r->v4_index + 1, false);
    if (r->v4_index == r->count && r->v4_exhausted == 0) {
      // The IPv6 addresses that had only a short try get a full one each.
      r->v4_exhausted = 1;
      r->v6_index = next_of_family(r, 0, true);
    }
  }
  // Both indices now equal count, so a further call after code 6 starts the round over.
  if (r->v4_index == r->count && r->v6_index == r->count) {
    r->cause_class = ucsr_failure_host_unreachable;
    r->cause_issue = 1;
    return fail(code, 6);
  }
  return fail(code, 5);
}

int32_t ucsrtcp_close_transport(ucsrtcp handle) {
  record* r = own_class.find(handle);
  if (r == nullptr) return 0;
  uint32_t code = 0;
  // The result is taken here because close_connection, which then resets the state, does not
  // report one.
  const int32_t closed = callnet_tcp_close(r->conn, &code);
  close_connection(r);
  return closed;
}

// May send less than the whole buffer and still return 1, so the caller must go on from *sent.
// Code 14 means nothing went out within the wait and the connection is kept; 13 means it was lost.
int32_t ucsrtcp_send_data(ucsrtcp handle, const buffer_record* data, uint32_t* sent,
                          uint32_t* code) {
  record* r = own_class.find(handle);
  if (r == nullptr) return fail(code, 10);
  if (data == nullptr || data->size == 0 || data->pointer == nullptr) return fail(code, 11);
  if (sent == nullptr) return fail(code, 12);
  *sent = 0;
  uint32_t send_code = 0;
  if (callnet_tcp_send(r->conn, data->size, static_cast<const uint8_t*>(data->pointer),
                       ucsrtcp_piece_wait, sent, &send_code) == 1) {
    return succeed(code);
  }
  if (send_code == 601 || send_code == 603) {
    lose_connection(r);
    return fail(code, 13);
  }
  if (send_code == 604) {
    // Part of the piece went out: that is progress, not a time-out.
    if (*sent > 0) return succeed(code);
    return fail(code, 14);
  }
  return fail(code, 5012);
}

// Returns 24 while nothing arrives and 23 once the connection is taken as lost. Repeated time-outs
// are timed from the first one, and a silence that lasts too long is settled by a connectivity
// check.
int32_t ucsrtcp_receive_data(ucsrtcp handle, const buffer_record* buffer, uint32_t* received,
                             uint32_t* code) {
  record* r = own_class.find(handle);
  if (r == nullptr) return fail(code, 20);
  if (buffer == nullptr || buffer->size == 0 || buffer->pointer == nullptr) return fail(code, 21);
  if (received == nullptr) return fail(code, 22);
  *received = 0;
  int32_t closed = 0;
  uint32_t receive_code = 0;
  if (callnet_tcp_receive(r->conn, buffer->size, static_cast<uint8_t*>(buffer->pointer), 0,
                          buffer->size, ucsrtcp_piece_wait, received, &closed,
                          &receive_code) == 1) {
    r->first_timeout = 0;
    // The call still succeeds, so the bytes delivered with the close are not lost. The caller
    // learns of the end from ucsrtcp_transport_is_open.
    if (closed != 0) close_connection(r);
    return succeed(code);
  }
  if (receive_code == 701 || receive_code == 703) {
    lose_connection(r);
    return fail(code, 23);
  }
  if (receive_code != 704) return fail(code, 5023);
  calltime_timestamp now = 0;
  const bool clock = calltime_timestamp_now(&now) == 1 && now != 0;
  if (r->first_timeout == 0) {
    // Must not be 0, which would mean that no silence is being timed; without a clock, 1 is stored
    // and the next time-out leads to the check.
    r->first_timeout = clock ? now : 1;
    return fail(code, 24);
  }
  // The check also runs when the clock fails or has gone backwards, because the length of the
  // silence is then unknown.
  if (!clock || now < r->first_timeout || now - r->first_timeout >= ucsrtcp_probe_after) {
    // The attempt can lie outside the table when the table was replaced by a shorter one after
    // connecting; with no address to check, the connection is given up.
    if (r->attempt >= r->count ||
        callnet_tcp_check_connectivity(&r->table[r->attempt],
                                       static_cast<uint16_t>(r->attempt_port)) != 1) {
      lose_connection(r);
      return fail(code, 23);
    }
    // The address still answers, so the silence is timed afresh from the next time-out.
    r->first_timeout = 0;
  }
  return fail(code, 24);
}

int32_t ucsrtcp_transport_is_open(ucsrtcp handle) {
  const record* r = own_class.find(handle);
  return r != nullptr && callnet_tcp_is_open(r->conn) == 1 ? 1 : 0;
}

int32_t ucsrtcp_get_connect_state(ucsrtcp handle) {
  const record* r = own_class.find(handle);
  return r != nullptr ? static_cast<int32_t>(r->connect_state) : -1;
}

// Reports the last recorded cause. A later success does not remove it, only clearing the object
// does, so it is meaningful right after a call that failed.
int32_t ucsrtcp_get_error(ucsrtcp handle, uint32_t* failure_class, ucsr_fetch_error* error,
                          uint32_t* code) {
  const record* r = own_class.find(handle);
  if (r == nullptr) return fail(code, 30);
  if (failure_class == nullptr) return fail(code, 31);
  if (error == nullptr) return fail(code, 32);
  // An issue of 0 means that no cause was recorded since the object was cleared.
  if (r->cause_issue == 0) return fail(code, 33);
  *failure_class = r->cause_class;
  *error = ucsr_fetch_error{ucsr_component_tcp, 1, r->cause_issue};
  return succeed(code);
}
