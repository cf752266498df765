#include "ucsrtcp/ucsrtcp.h"

#include "callmem/callmem.h"
#include "calltime/calltime.h"
#include "rootclass/rootclass.h"
#include "ucsrtoolbox/ucsrtoolbox.h"

namespace {

constexpr const char* own_fields[] = {"port"};
constexpr uint32_t no_attempt = 0xFFFFFFFFu;
// Longest request target asked about in the `proxy_info` question.
constexpr uint32_t max_uri_bytes = 2048;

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
  callnet_address table[callnet_max_table_records];
  uint32_t count;
  uint32_t v4_index;
  uint32_t v6_index;
  uint32_t trying_v6;
  uint32_t v4_exhausted;
  // The record of the attempt running or of the connection in use, and its time-out and port.
  uint32_t attempt;
  uint32_t attempt_timeout;
  uint32_t attempt_port;
  calltime_timestamp first_timeout;
  uint32_t proxy_type;
  mstring_handle proxy_host;
  uint32_t proxy_port;
  uint32_t subject;
  ucsrdns dns;
  ucsrhttp http;
};

constinit rootclass_class_unit<record> own_class;

int32_t fail(uint32_t* code, uint32_t value) {
  if (code != nullptr) *code = value;
  return 0;
}

int32_t succeed(uint32_t* code) {
  if (code != nullptr) *code = 0;
  return 1;
}

// The settings of a fresh object; the connection record and the proxy host stay.
void reset_settings(record* r) {
  callnet_tcp* conn = r->conn;
  const mstring_handle host = r->proxy_host;
  *r = record{};
  r->conn = conn;
  r->proxy_host = host;
  r->proxy_type = ucsrtcp_proxy_direct;
  r->subject = ucsrtcp_subject_proxy_info;
  r->attempt = no_attempt;
}

void close_connection(record* r) {
  uint32_t ignored = 0;
  callnet_tcp_close(r->conn, &ignored);
  r->connect_state = ucsrtcp_not_connected;
  r->v4_index = r->count;
  r->v6_index = r->count;
  r->first_timeout = 0;
}

bool is_v6(const callnet_address& a) { return a.family == callnet_family_ipv6; }

// The first record of the family at or after from; the count when there is none.
uint32_t next_of_family(const record* r, uint32_t from, bool v6) {
  for (uint32_t i = from; i < r->count; ++i) {
    if (is_v6(r->table[i]) == v6) return i;
  }
  return r->count;
}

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
  r->conn = callnet_tcp_create();
  r->proxy_host = mstring_object_create();
  if (r->conn == nullptr || r->proxy_host == 0) {
    ucsrtcp_object_destroy(handle);
    return 0;
  }
  reset_settings(r);
  return handle;
}

int32_t ucsrtcp_object_destroy(ucsrtcp handle) {
  return own_class.destroy(handle, [](record* r) {
    if (r->conn != nullptr) callnet_tcp_destroy(r->conn);
    if (r->proxy_host != 0) mstring_object_destroy(r->proxy_host);
  });
}

int32_t ucsrtcp_object_is(ucsrtcp handle) { return own_class.is(handle); }

int32_t ucsrtcp_clear(ucsrtcp handle) {
  record* r = own_class.find(handle);
  if (r == nullptr) return 0;
  uint32_t code = 0;
  const int32_t closed = callnet_tcp_close(r->conn, &code);
  reset_settings(r);
  return mstring_clear(r->proxy_host) == 1 && closed == 1 ? 1 : 0;
}

int32_t ucsrtcp_init(ucsrtcp handle, uint32_t version, ucsrdns dns, ucsrhttp http) {
  record* r = own_class.find(handle);
  if (r == nullptr || version != ucsrtcp_version) return 0;
  if (ucsrtcp_clear(handle) != 1) return 0;
  r->initialised = 1;
  r->version = ucsrtcp_version;
  r->fields = own_fields;
  r->field_count = 1;
  r->dns = dns;
  r->http = http;
  return 1;
}

int32_t ucsrtcp_validate_path_fields(ucsrtcp handle, ucsrfields reader, uint32_t* code_pair) {
  if (code_pair == nullptr) return 0;
  code_pair[0] = 0;
  code_pair[1] = 0;
  record* r = own_class.find(handle);
  if (r == nullptr) return fail(code_pair, 304999);
  if (ucsrfields_object_is(reader) != 1) return fail(code_pair, 304998);
  if (r->initialised != 1) return fail(code_pair, 304997);
  const ustring value = ustring_object_create();
  if (value == 0) return fail(code_pair, 305001);
  uint32_t read_code = 0;
  uint32_t result = 0;
  int32_t number = 0;
  if (ucsrfields_get_fields_value(reader, "port", value, 1, &read_code) != 1) {
    result = read_code == 7 ? 300006 : read_code == 8 ? 300005 : 304996;
  } else if (ucsrtoolbox_is_numeric(value, 1, 5, 1, &number) != 1) {
    result = 300013;
  } else if (number <= 0) {
    result = 300009;
  } else if (number > 65535) {
    result = 300010;
  } else {
    r->port = static_cast<uint32_t>(number);
  }
  ustring_object_destroy(value);
  if (result != 0) return fail(code_pair, result);
  code_pair[1] = 1;
  return 1;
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

int32_t ucsrtcp_address_is_required(ucsrtcp handle) {
  const record* r = own_class.find(handle);
  return r == nullptr || r->count == 0 ? 1 : 0;
}

int32_t ucsrtcp_set_address_table(ucsrtcp handle, const callnet_address* records,
                                  uint32_t count) {
  record* r = own_class.find(handle);
  if (r == nullptr || count > callnet_max_table_records) return 0;
  if (count > 0 && records == nullptr) return 0;
  callmem_set(r->table, 0, sizeof(r->table));
  if (count > 0) callmem_copy(r->table, records, count * sizeof(callnet_address));
  r->count = count;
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

int32_t ucsrtcp_proxy_reset(ucsrtcp handle) {
  record* r = own_class.find(handle);
  if (r == nullptr) return 0;
  r->proxy_type = ucsrtcp_proxy_direct;
  r->proxy_port = 0;
  r->subject = ucsrtcp_subject_proxy_info;
  return mstring_clear(r->proxy_host);
}

int32_t ucsrtcp_has_question(ucsrtcp handle) {
  const record* r = own_class.find(handle);
  return r != nullptr && r->subject != ucsrtcp_subject_none ? 1 : 0;
}

int32_t ucsrtcp_get_question(ucsrtcp handle, ustring destination) {
  const record* r = own_class.find(handle);
  if (r == nullptr || ustring_object_is(destination) != 1) return 0;
  if (r->subject != ucsrtcp_subject_proxy_info) return 0;
  const mstring_handle uri = mstring_object_create();
  if (uri == 0) return 0;
  char text[max_uri_bytes + 1];
  uint32_t length = 0;
  const buffer_record buffer{max_uri_bytes, text};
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

int32_t ucsrtcp_set_answer(ucsrtcp handle, ucsrfields reader, uint32_t* code) {
  record* r = own_class.find(handle);
  if (r == nullptr) return fail(code, 1);
  if (ucsrfields_object_is(reader) != 1) return fail(code, 2);
  if (r->initialised != 1) return fail(code, 3);
  if (r->subject == ucsrtcp_subject_none) return fail(code, 4);
  if (r->subject != ucsrtcp_subject_proxy_info) return fail(code, 5016);
  const ustring subject = ucsrfields_get_qa_subject_ref(reader);
  if (subject == 0) return fail(code, 5015);
  if (ustring_same_string(subject, "proxy_info") != 1) return fail(code, 5);
  const ustring value = ustring_object_create();
  if (value == 0) return fail(code, 5003);
  uint32_t read_code = 0;
  uint32_t result = 0;
  if (ucsrfields_get_fields_value(reader, "proxy", value, 1, &read_code) != 1) {
    result = read_code == 7 || read_code == 8 ? 9 : 5003;
  } else if (ustring_same_string(value, "DIRECT") != 1) {
    // The proxies are not reached by this component: every other word is refused.
    result = 7;
  } else if (ucsrfields_get_remaining_field_count(reader) != 0) {
    result = 10;
  }
  ustring_object_destroy(value);
  if (result == 0 && r->proxy_type != ucsrtcp_proxy_direct) {
    uint32_t close_code = 0;
    if (callnet_tcp_close(r->conn, &close_code) != 1) result = 5004;
    close_connection(r);
    r->count = 0;
    r->v4_index = 0;
    r->v6_index = 0;
  }
  if (result == 0 && ucsrhttp_request_set_proxy_infos(r->http, ucsrhttp_scheme_origin) != 1) {
    result = 5004;
  }
  if (result != 0) {
    r->proxy_type = ucsrtcp_proxy_direct;
    mstring_clear(r->proxy_host);
    return fail(code, result);
  }
  r->proxy_type = ucsrtcp_proxy_direct;
  r->subject = ucsrtcp_subject_none;
  return succeed(code);
}

int32_t ucsrtcp_proxy_handshake(ucsrtcp handle, uint32_t secure, uint32_t* code) {
  record* r = own_class.find(handle);
  if (r == nullptr) return fail(code, 1);
  if (r->initialised != 1) return fail(code, 2);
  (void)secure;
  if (r->proxy_type == ucsrtcp_proxy_direct) return succeed(code);
  return fail(code, 5021);
}

int32_t ucsrtcp_open_transport(ucsrtcp handle, uint32_t* code) {
  record* r = own_class.find(handle);
  if (r == nullptr) return fail(code, 1);
  if (r->count == 0) return fail(code, 2);
  const uint32_t port = r->proxy_type == ucsrtcp_proxy_direct ? r->port : r->proxy_port;
  if (port == 0) return fail(code, 3);
  if (r->connect_state == ucsrtcp_connected) {
    if (callnet_tcp_is_open(r->conn) == 1) return fail(code, 4);
    close_connection(r);
  }
  if (r->connect_state != ucsrtcp_connecting) {
    if (r->v4_index == r->v6_index) {
      r->v4_index = next_of_family(r, 0, false);
      r->v6_index = next_of_family(r, 0, true);
      r->v4_exhausted = r->v4_index == r->count ? 1 : 0;
    }
    const bool v4_left = r->v4_index < r->count;
    const bool v6_left = r->v6_index < r->count;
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
  const int32_t closed = callnet_tcp_close(r->conn, &code);
  close_connection(r);
  return closed;
}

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
    r->first_timeout = clock ? now : 1;
    return fail(code, 24);
  }
  if (!clock || now < r->first_timeout || now - r->first_timeout >= ucsrtcp_probe_after) {
    if (r->attempt >= r->count ||
        callnet_tcp_check_connectivity(&r->table[r->attempt],
                                       static_cast<uint16_t>(r->attempt_port)) != 1) {
      lose_connection(r);
      return fail(code, 23);
    }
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

int32_t ucsrtcp_get_error(ucsrtcp handle, uint32_t* failure_class, ucsr_fetch_error* error,
                          uint32_t* code) {
  const record* r = own_class.find(handle);
  if (r == nullptr) return fail(code, 30);
  if (failure_class == nullptr) return fail(code, 31);
  if (error == nullptr) return fail(code, 32);
  if (r->cause_issue == 0) return fail(code, 33);
  *failure_class = r->cause_class;
  *error = ucsr_fetch_error{ucsr_component_tcp, 1, r->cause_issue};
  return succeed(code);
}
