/*
 * Carries one HTTP exchange at a time for an open path, as a state machine that advances by one
 * step per call of fetch_proceed. Opening a path reads its fields into four components (IP, DNS,
 * TCP, HTTP), which the steps then drive. In the record, `step` says what runs next, while
 * `status` says whether the caller must proceed, answer a question, hand over a body or take the
 * content. Handlers check their arguments and that state before they act, and fetch_end must
 * return the record to idle before another fetch can begin. The connection and the resolved
 * addresses can outlive a fetch and serve the next one on the same path.
 */
#include "manucsr4idthr0/manucsr4idthr0.h"

#include "callmem/callmem.h"
#include "callnet/callnet.h"
#include "calltime/calltime.h"
#include "rootclass/rootclass.h"
#include "ucsrdns/ucsrdns.h"
#include "ucsrfields/ucsrfields.h"
#include "ucsrhttp/ucsrhttp.h"
#include "ucsrip/ucsrip.h"
#include "ucsrswitch/ucsrswitch-network-unit.h"
#include "ucsrswitch/ucsrswitch.h"
#include "ucsrtcp/ucsrtcp.h"
#include "ucsrva/ucsrva.h"

namespace {

// A plain exchange runs questions, resolve, connect, build, send, then receive and parse in turn
// until the response is complete, then one of the two finish steps. The handshake comes between
// connect and build only when a new connection goes through a proxy.
enum step : uint32_t {
  step_idle = 300,
  step_questions = 301,
  step_resolve = 302,
  step_connect = 303,
  step_handshake = 304,
  step_build = 305,
  step_send = 306,
  step_receive = 307,
  step_parse = 308,
  step_finish_close = 309,
  step_finish_keep = 310,
};

// Remembers which component raised the pending question, so that the text is built by, and the
// answer given to, the same one.
enum question_component : uint32_t {
  question_none = 0,
  question_tcp = ucsr_component_tcp,
  question_http = ucsr_component_http,
};

constexpr const char* network_name = "IP_DNS_TCP_HTTP";
constexpr uint32_t path_field_limit = 5;

// The state of one object: its path, the components that hold the path's fields, and its single
// fetch. The component handles, the two streams and the buffer live as long as the object; the
// other fields go back to closed values in reset.
struct record {
  uint32_t open;
  uint32_t path_count;
  ucsrip ip;
  ucsrdns dns;
  ucsrtcp tcp;
  ucsrhttp http;
  uint32_t question;
  // The component that fetch_get_error asks for the details; it has meaning only while the status
  // is failed.
  uint32_t error_component;
  uint32_t kind;
  ucsr_fetch_limits limits;
  // A step runs only while this is working, body_declined or cancel_requested. The other states
  // wait for a call other than proceed.
  uint32_t status;
  ucsr_fetch_progress progress;
  // The step that the next proceed will run, not the one that ran last.
  uint32_t step;
  // Set to 1 once the exchange has been started again; may_restart then refuses, so a broken
  // connection cannot make the fetch loop through restart.
  uint32_t retry;
  // The connection of the running exchange was kept from an earlier fetch.
  uint32_t kept;
  // The resolution found no usable address: the fetch failed on the name.
  uint32_t name_without_address;
  // The Connection field of the last complete response.
  uint32_t connection_field;
  // When the address table in the TCP component was filled; 0 means that there is no resolution to
  // reuse.
  calltime_timestamp resolved_at;
  // One piece of data on its way in or out. Sending and receiving share it, so its content does
  // not last beyond a step.
  uint8_t* buffer;
  // `request` holds the whole built request and is sent piece by piece; `response` collects the
  // raw bytes received, and each parse looks at all of them.
  mstream_handle request;
  mstream_handle response;
};

constinit rootclass_class_unit<record> own_class;

// Lets a check refuse in a single return statement. The pointer must not be null, which is why the
// callers test it first.
int32_t fail(uint32_t* code, uint32_t value) {
  *code = value;
  return 0;
}

bool is_post(uint32_t kind) {
  return kind == ucsr_fetch_kind_post || kind == ucsr_fetch_kind_post_other ||
         kind == ucsr_fetch_kind_post_optional;
}

// ---- Components and fields ---------------------------------------------------------------------

struct components {
  ucsrip ip;
  ucsrdns dns;
  ucsrtcp tcp;
  ucsrhttp http;
};

// Skips handles that are 0, so it also takes a set of which only some could be made.
void destroy_components(const components& c) {
  if (c.ip != 0) ucsrip_object_destroy(c.ip);
  if (c.dns != 0) ucsrdns_object_destroy(c.dns);
  if (c.tcp != 0) ucsrtcp_object_destroy(c.tcp);
  if (c.http != 0) ucsrhttp_object_destroy(c.http);
}

// TCP comes last because it is given the DNS and HTTP handles. The first refusal stops the chain.
bool init_components(const components& c) {
  return ucsrip_init(c.ip, 1) == 1 && ucsrdns_init(c.dns, 1) == 1 && ucsrhttp_init(c.http, 1) == 1 &&
         ucsrtcp_init(c.tcp, 1, c.dns, c.http) == 1;
}

// The four components, made and initialised in the order IP, DNS, HTTP, TCP; all 0 on failure.
components create_components() {
  components c{};
  c.ip = ucsrip_object_create();
  c.dns = ucsrdns_object_create();
  c.http = ucsrhttp_object_create();
  c.tcp = ucsrtcp_object_create();
  if (c.ip == 0 || c.dns == 0 || c.http == 0 || c.tcp == 0 || !init_components(c)) {
    destroy_components(c);
    return components{};
  }
  return c;
}

// What reading a path's fields into the components found.
struct field_outcome {
  uint32_t code;        // 0 when every field was taken
  int32_t field_index;  // the field at fault
  uint32_t component;   // 1..4: the component that refused (for the internal codes of path open)
};

// The generic check, the network name, then each component's fields in their order. A required
// field that is not where it is expected is missing (300005); whatever follows the last field taken
// is left over (300006).
field_outcome read_fields(const components& c, ustring path) {
  field_outcome out{0, -1, 0};
  if (ustring_object_is(path) != 1) return out.code = 300001, out;
  // Receives the network name found in the path. It is compared and released before any verdict,
  // so no return below has to free it.
  const ustring id = ustring_object_create();
  if (id == 0) return out.code = 305001, out;
  ucsr_block_error block{0, 0, 0};
  const int32_t generic = ucsrva_validate_path_generic(path, id, &block);
  const int32_t ours = ustring_same_string(id, network_name);
  ustring_object_destroy(id);
  // The form of the path is judged before its network name, so a malformed path gives 300002 even
  // when the name differs as well.
  if (generic != 1) {
    // Codes above 999999 pass through unchanged, 305000 to 309998 become the internal code 305001,
    // and the rest become 300002. For example, 306000 is reported as 305001, but 1000001 stays
    // 1000001.
    if (block.code == 310004) {
      out.code = 300002;
    } else if (block.code > 999999) {
      out.code = block.code;
    } else if (block.code >= 305000 && block.code <= 309998) {
      out.code = 305001;
    } else {
      out.code = 300002;
    }
    return out;
  }
  if (ours != 1) return out.code = 300003, out;
  const ucsrfields reader = ucsrfields_object_create();
  if (reader == 0) return out.code = 305002, out;
  if (ucsrfields_init(reader, ucsrva_kind_path, path, &block) != 1) {
    // With six fields this gives 300004 at field index 5, before any component has read a field.
    out.code = 305003;
  } else if (ucsrfields_get_remaining_field_count(reader) > static_cast<int32_t>(path_field_limit)) {
    out.code = 300004;
    out.field_index = static_cast<int32_t>(path_field_limit);
  } else {
    uint32_t pair[2] = {0, 0};
    for (uint32_t k = 0; k < 4 && out.code == 0; ++k) {
      // Taken before the component reads, so that a refusal points to the first field this
      // component was to take.
      out.field_index = ucsrfields_get_current_index(reader);
      int32_t taken = 0;
      switch (k) {
        case 0: taken = ucsrip_validate_path_fields(c.ip, reader, pair); break;
        case 1: taken = ucsrdns_validate_path_fields(c.dns, reader, pair); break;
        case 2: taken = ucsrtcp_validate_path_fields(c.tcp, reader, pair); break;
        default: taken = ucsrhttp_validate_path_fields(c.http, reader, pair); break;
      }
      if (taken != 1) {
        // Each component's first field is required: another field in its place means it is missing.
        out.code = pair[0] == 300006 ? 300005 : pair[0];
        out.component = k + 1;
        // The HTTP component refuses a version only after it took the directory.
        if (k == 3 && pair[0] == 300007) out.field_index += 1;
      }
    }
    if (out.code == 0 && ucsrfields_get_remaining_field_count(reader) != 0) {
      out.code = 300006;
      out.field_index = ucsrfields_get_current_index(reader);
    }
  }
  ucsrfields_object_destroy(reader);
  // After a good read the index still points to the start of the HTTP fields; -1 says that no
  // field is at fault.
  if (out.code == 0) out.field_index = -1;
  return out;
}

// ---- Record --------------------------------------------------------------------------------------

void reset_progress(record* r) { r->progress = ucsr_fetch_progress{-1, 0, -1, 0}; }

// Closes the path: every field back to its closed value, the components cleared and initialised
// again (the connection closed, the user agent forgotten), both streams emptied.
bool reset(record* r) {
  r->open = 0;
  r->path_count = 0;
  r->question = question_none;
  r->error_component = 0;
  r->kind = 200;
  r->limits = ucsr_fetch_limits{0, 0};
  r->status = ucsr_status_idle;
  reset_progress(r);
  r->step = step_idle;
  r->retry = 0;
  r->kept = 0;
  r->name_without_address = 0;
  r->connection_field = ucsrhttp_connection_not_given;
  r->resolved_at = 0;
  // The buffer may still hold bytes of the last request or response, so it is wiped with the path.
  if (r->buffer != nullptr) callmem_set(r->buffer, 0, manucsr4idthr0_piece_size);
  const components c{r->ip, r->dns, r->tcp, r->http};
  bool ok = ucsrip_clear(c.ip) == 1 && ucsrdns_clear(c.dns) == 1 && ucsrtcp_clear(c.tcp) == 1 &&
            ucsrhttp_clear(c.http) == 1;
  // The call stands before `&& ok` here and in the next two lines, so that it runs even after an
  // earlier failure. Swapping the operands would leave components uninitialised or streams filled
  // once something had failed.
  ok = init_components(c) && ok;
  ok = mstream_clear(r->request) == 1 && ok;
  ok = mstream_clear(r->response) == 1 && ok;
  return ok;
}

// Drops the result of the close, for callers that are already giving up the connection;
// step_finish makes the close whose result counts.
void close_connection(record* r) { ucsrtcp_close_transport(r->tcp); }

// An internal failure of a step: the connection is closed and the call fails.
int32_t step_failure(record* r, uint32_t* code, uint32_t value) {
  close_connection(r);
  *code = value;
  return 0;
}

// Ends the fetch for a reason the caller can look up. Unlike after step_failure, proceed still
// returns 1, now with status failed, and fetch_get_error gets the details from `component`.
void end_failed(record* r, uint32_t component) {
  r->status = ucsr_status_failed;
  r->error_component = component;
  r->retry = 0;
}

// Whether a broken exchange may start again on a new connection: once per fetch, before any
// response byte, and a request with a body only when it went out on a connection kept from an
// earlier fetch (the server then closed it unused, so it never read the body).
bool may_restart(const record* r) {
  if (r->retry != 0) return false;
  if (mstream_get_size(r->response) > 0) return false;
  // A GET may go out again on either kind of connection. A POST that broke on a new connection may
  // not, since the server could have acted on it already; one that broke on a kept connection may.
  return !is_post(r->kind) || r->kept != 0;
}

// Back to the resolve step on a new connection.
int32_t restart(record* r, uint32_t* code) {
  close_connection(r);
  // Bytes left from the broken exchange would otherwise be parsed as the start of the new
  // response.
  if (mstream_clear(r->response) != 1 || ucsrhttp_response_clear(r->http) != 1) {
    return step_failure(r, code, 215061);
  }
  if (ucsrtcp_proxy_reset(r->tcp) != 1) return step_failure(r, code, 215061);
  // Only the sent count goes back. request_size stays at 0 or more, so when step_ask runs again it
  // does not ask a POST for its body a second time.
  r->progress.request_sent = 0;
  r->retry = 1;
  // The proxy settings were reset: `proxy_info` is asked again before the name is resolved, so that
  // neither the proxy's addresses nor its credentials serve another route.
  r->step = step_questions;
  return 1;
}

// ---- Steps ---------------------------------------------------------------------------------------

int32_t step_ask(record* r) {
  if (ucsrtcp_has_question(r->tcp) == 1) {
    r->status = ucsr_status_question_ready;
    r->question = question_tcp;
    return 1;
  }
  if (ucsrhttp_has_question(r->http) == 1) {
    r->status = ucsr_status_question_ready;
    r->question = question_http;
    return 1;
  }
  if (is_post(r->kind)) {
    // fetch_set_block makes this 0 or more, even for an empty body, and so lets the fetch go on.
    if (r->progress.request_size < 0) {
      r->status = ucsr_status_body_wanted;
      return 1;
    }
    r->status = ucsr_status_working;
  }
  if (ucsrhttp_response_set_maximal_size(r->http, r->limits.maximum_content_size) != 1) return 0;
  r->step = step_resolve;
  return 1;
}

int32_t step_resolve_name(record* r, uint32_t* code) {
  // Set first, so that the early return for reused addresses already leads to the connect step.
  r->step = step_connect;
  calltime_timestamp now = 0;
  const bool clock = calltime_timestamp_now(&now) == 1;
  // Without a clock the age of the addresses cannot be known, so they are not used again.
  if (!clock) r->resolved_at = 0;
  // The addresses of an earlier resolution are reused while the TCP component still has them and
  // they are no older than the lifetime, the limit included. Testing resolved_at <= now first
  // rejects a clock that was set back, before the subtraction could give a misleading age.
  if (r->resolved_at != 0 && ucsrtcp_address_is_required(r->tcp) == 0 && clock &&
      r->resolved_at <= now && now - r->resolved_at <= manucsr4idthr0_resolution_lifetime) {
    return 1;
  }
  callnet_address table[callnet_max_table_records];
  uint32_t count = 0;
  uint32_t resolve_code = 0;
  // Through a proxy the proxy's name is resolved; its addresses are not filtered by location.
  const bool direct = ucsrtcp_get_proxy_type(r->tcp) == ucsrtcp_proxy_direct;
  const mstring_handle name =
      direct ? ucsrdns_get_domain_name_ref(r->dns) : ucsrtcp_get_proxy_url_ref(r->tcp);
  if (ucsrdns_resolve_domain_name(r->dns, name, table, &count, &resolve_code) != 1) {
    // These two codes end the fetch as a failure of the name, with the DNS component giving the
    // details; any other code is an internal failure of the step.
    if (resolve_code == 7 || resolve_code == 8) {
      end_failed(r, ucsr_component_dns);
      return 1;
    }
    return step_failure(r, code, 215011);
  }
  if (count == 0) {
    // The name exists but has no address this network can use: the site's name failed.
    r->name_without_address = 1;
    end_failed(r, ucsr_component_dns);
    return 1;
  }
  uint32_t filter_code = 0;
  // The filter shortens the table through `count`, so only addresses that the path's location
  // fields admit reach the TCP component.
  if (direct && ucsrip_filter_address_table(r->ip, table, &count, &filter_code) != 1) {
    if (filter_code == 17) {
      end_failed(r, ucsr_component_ip);
      return 1;
    }
    return step_failure(r, code, 215012);
  }
  if (ucsrtcp_set_address_table(r->tcp, table, count) != 1) return step_failure(r, code, 215013);
  // Stamped only after the TCP component took the table, so a refused table never counts as a
  // fresh resolution.
  r->resolved_at = clock ? now : 0;
  return 1;
}

int32_t step_open(record* r, uint32_t* code) {
  uint32_t open_code = 0;
  if (ucsrtcp_open_transport(r->tcp, &open_code) == 1) {
    r->kept = 0;
    // Only a new connection through a proxy needs the handshake; a direct one can carry the
    // request at once.
    r->step = ucsrtcp_get_proxy_type(r->tcp) == ucsrtcp_proxy_direct ? step_build : step_handshake;
    return 1;
  }
  switch (open_code) {
    case 4:
      // The connection is still open from before, so any proxy handshake is already done. The mark
      // also lets may_restart repeat a POST if the server turns out to have closed it.
      r->kept = 1;
      r->step = step_build;
      return 1;
    case 5:
      // Neither the step nor the status changes, so the next proceed tries to open again. This
      // keeps each call short instead of waiting here.
      return 1;
    case 6:
      end_failed(r, ucsr_component_tcp);
      return 1;
    default:
      return step_failure(r, code, 215021);
  }
}

int32_t step_handshake_proxy(record* r, uint32_t* code) {
  uint32_t handshake_code = 0;
  if (ucsrtcp_proxy_handshake(r->tcp, 0, &handshake_code) == 1) {
    r->step = step_build;
    return 1;
  }
  switch (handshake_code) {
    case 3:
    case 8:
      // The handshake is not finished; the step stays, and the next proceed continues it.
      return 1;
    case 4:
      // The step stays at the handshake, so once the answer is set the next proceed resumes it
      // with that answer.
      r->status = ucsr_status_question_ready;
      r->question = question_tcp;
      return 1;
    case 5: case 6: case 7: case 9: case 10: case 11: case 12: case 13:
      end_failed(r, ucsr_component_tcp);
      return 1;
    default:
      return step_failure(r, code, 215031);
  }
}

int32_t step_build_request(record* r, uint32_t* code) {
  r->step = step_send;
  // This step also runs again after a proxy's challenge or a restart, so what the earlier exchange
  // left in both streams must go first.
  if (mstream_clear(r->request) != 1 || mstream_clear(r->response) != 1) {
    return step_failure(r, code, 215041);
  }
  reset_progress(r);
  uint32_t build_code = 0;
  if (ucsrhttp_request_build(r->http, r->request, &build_code) != 1) {
    return step_failure(r, code, 215042);
  }
  // Until now request_size held the length of the body alone, as set by fetch_set_block; from here
  // on it counts the whole request. A body of 100 bytes behind a head of 250 changes it from 100
  // to 350.
  r->progress.request_size = mstream_get_size(r->request);
  return 1;
}

int32_t step_send_piece(record* r, uint32_t* code) {
  // Each piece starts where the network stopped taking bytes, not where the last read ended. If
  // 1000 bytes were read but only 600 sent, the next call reads again from 600 bytes further on.
  if (mstream_set_position(r->request, static_cast<uint32_t>(r->progress.request_sent)) != 1) {
    return step_failure(r, code, 215051);
  }
  const buffer_record piece{manucsr4idthr0_piece_size, r->buffer};
  uint32_t count = 0;
  // The send step is left as soon as all bytes are out, so there must be something to read here;
  // an empty read is an internal failure.
  if (mstream_read_to_buffer(r->request, &piece, &count) != 1 || count == 0) {
    return step_failure(r, code, 215052);
  }
  const buffer_record data{count, r->buffer};
  uint32_t sent = 0;
  uint32_t send_code = 0;
  if (ucsrtcp_send_data(r->tcp, &data, &sent, &send_code) == 1) {
    r->progress.request_sent += static_cast<int32_t>(sent);
    if (r->progress.request_sent >= r->progress.request_size) r->step = step_receive;
    return 1;
  }
  // The connection broke while sending. The fetch starts again if may_restart allows it, and
  // otherwise ends as a TCP failure.
  if (send_code == 13) {
    if (!may_restart(r)) {
      end_failed(r, ucsr_component_tcp);
      return 1;
    }
    return restart(r, code);
  }
  if (send_code == 14) {
    // No byte went out for a whole wait: a new connection is tried, whatever happened before.
    close_connection(r);
    r->progress.request_sent = 0;
    r->retry = 1;
    // Unlike restart, this goes straight to the resolve step: the proxy settings are not reset, so
    // their questions are not asked again. Setting `retry` rules out a later restart of this
    // fetch.
    r->step = step_resolve;
    return 1;
  }
  return step_failure(r, code, 215053);
}

int32_t step_receive_piece(record* r, uint32_t* code) {
  const buffer_record piece{manucsr4idthr0_piece_size, r->buffer};
  uint32_t received = 0;
  uint32_t receive_code = 0;
  if (ucsrtcp_receive_data(r->tcp, &piece, &received, &receive_code) == 1) {
    if (received > 0) {
      // Writing at the end keeps the response in one run, so that the parser sees every byte since
      // the status line.
      const uint32_t at = static_cast<uint32_t>(mstream_get_size(r->response));
      const buffer_record data{received, r->buffer};
      if (mstream_set_position(r->response, at) != 1 ||
          mstream_write_from_buffer(r->response, &data) != 1) {
        return step_failure(r, code, 215063);
      }
      // Each piece is parsed as soon as it arrives, so a complete response is noticed without
      // waiting for the peer to close.
      r->step = step_parse;
      return 1;
    }
    // The peer closed: what came is parsed as complete, or a kept connection is replaced once.
    if (r->progress.content_received != 0 || !may_restart(r)) {
      r->step = step_parse;
      return 1;
    }
    return restart(r, code);
  }
  if (receive_code == 23) {
    if (!may_restart(r)) {
      end_failed(r, ucsr_component_tcp);
      return 1;
    }
    return restart(r, code);
  }
  // Nothing arrived within this call; the step stays and the next proceed listens again.
  if (receive_code == 24) return 1;
  return step_failure(r, code, 215062);
}

int32_t step_parse_response(record* r, uint32_t* code) {
  // Set first, so that a parse that needs more bytes only has to return.
  r->step = step_receive;
  uint32_t parse_code = 0;
  // The parser must know whether more can come: once the connection is closed, the bytes at hand
  // are all there will be.
  const int32_t open = ucsrtcp_transport_is_open(r->tcp);
  const int32_t parsed = ucsrhttp_response_parse(r->http, r->response, open, &parse_code);
  r->progress.content_received = ucsrhttp_response_get_body_length(r->http);
  r->progress.content_size = ucsrhttp_response_get_content_length(r->http);
  if (parsed == 1) {
    // The finish step is already chosen below, but proceed refuses to run it until fetch_get_block
    // has taken the content and set the status back to working.
    r->status = ucsr_status_block_ready;
    uint32_t field = ucsrhttp_connection_not_given;
    ucsrhttp_response_get_connection_field(r->http, &field);
    r->connection_field = field;
    // Only an explicit close in the response gives up the connection; a missing field counts as
    // permission to keep it.
    r->step = field == ucsrhttp_connection_close ? step_finish_close : step_finish_keep;
    return 1;
  }
  if (parse_code == ucsrhttp_parse_more_bytes) return 1;
  if (parse_code == ucsrhttp_parse_credentials_wanted) {
    r->status = ucsr_status_question_ready;
    r->question = question_http;
    // A proxy that closed after its challenge is reached again, through the same proxy, before the
    // request goes out with the credentials.
    r->step = ucsrtcp_transport_is_open(r->tcp) == 1 ? step_build : step_connect;
    return 1;
  }
  // These codes are internal failures and make the call fail. The codes that pass this test blame
  // the response, so the fetch ends with status failed and the HTTP component explains it.
  if ((parse_code >= 30 && parse_code <= 32) || parse_code > 5029) {
    return step_failure(r, code, 215071);
  }
  end_failed(r, ucsr_component_http);
  // The rest of the refused response could still arrive on this connection, and the next fetch
  // would read it as its own.
  close_connection(r);
  return 1;
}

int32_t step_finish(record* r, uint32_t* code, bool keep) {
  r->step = step_idle;
  // A declined body ends as completed, like a full exchange; only a requested cancel ends as
  // cancelled.
  r->status = r->status == ucsr_status_cancel_requested ? ucsr_status_cancelled
                                                         : ucsr_status_completed;
  if (keep) return 1;
  if (ucsrtcp_close_transport(r->tcp) != 1) {
    close_connection(r);
    *code = 215081;
    return 0;
  }
  return 1;
}

int32_t run_step(record* r, uint32_t* code) {
  switch (r->step) {
    case step_questions:
      // step_ask has no code of its own to give, so its failure gets the code here. A step value
      // with no case, such as step_idle, ends in the same code.
      return step_ask(r) == 1 ? 1 : step_failure(r, code, 215001);
    case step_resolve: return step_resolve_name(r, code);
    case step_connect: return step_open(r, code);
    case step_handshake: return step_handshake_proxy(r, code);
    case step_build: return step_build_request(r, code);
    case step_send: return step_send_piece(r, code);
    case step_receive: return step_receive_piece(r, code);
    case step_parse: return step_parse_response(r, code);
    case step_finish_close: return step_finish(r, code, false);
    case step_finish_keep: return step_finish(r, code, true);
    default: return step_failure(r, code, 215001);
  }
}

// The entries are matched by position. Several share a signature, such as stop, cancel and end, so
// two swapped entries would still compile and call the wrong operation.
const ucsr_network_functions network_table = {
    manucsr4idthr0_object_create,      manucsr4idthr0_object_destroy,
    manucsr4idthr0_object_is,          manucsr4idthr0_clear,
    manucsr4idthr0_path_open,          manucsr4idthr0_path_close,
    manucsr4idthr0_fetch_begin,        manucsr4idthr0_fetch_proceed,
    manucsr4idthr0_fetch_set_block,    manucsr4idthr0_fetch_get_block,
    manucsr4idthr0_fetch_get_question, manucsr4idthr0_fetch_set_answer,
    manucsr4idthr0_fetch_stop,         manucsr4idthr0_fetch_cancel,
    manucsr4idthr0_fetch_get_error,    manucsr4idthr0_fetch_end,
    manucsr4idthr0_validate_path,
};

// Also serves an object whose creation failed halfway: parts that were never made are 0 or null
// and are skipped.
void free_parts(record* r) {
  const components c{r->ip, r->dns, r->tcp, r->http};
  destroy_components(c);
  if (r->request != 0) mstream_object_destroy(r->request);
  if (r->response != 0) mstream_object_destroy(r->response);
  if (r->buffer != nullptr) callmem_deallocate_func(r->buffer, "manucsr4idthr0", nullptr);
}

}  // namespace

int32_t manucsr4idthr0_unit_takeoff() {
  return ucsrswitch_network_unit_takeoff(own_class, "manucsr4idthr0", manucsr4idthr0_max_objects, network_name,
                                         &network_table);
}

int32_t manucsr4idthr0_unit_landing() {
  return ucsrswitch_network_unit_landing(own_class, network_name);
}

int32_t manucsr4idthr0_unit_is_cruising() { return own_class.is_cruising(); }

uint32_t manucsr4idthr0_object_create() {
  const uint32_t handle = own_class.create();
  record* r = own_class.find(handle);
  if (r == nullptr) return 0;
  *r = record{};
  // The record was emptied just before, so a failure below frees only what this call has made.
  const components c = create_components();
  r->ip = c.ip;
  r->dns = c.dns;
  r->tcp = c.tcp;
  r->http = c.http;
  r->request = mstream_object_create();
  r->response = mstream_object_create();
  r->buffer = static_cast<uint8_t*>(
      callmem_allocate_func(1, manucsr4idthr0_piece_size, "manucsr4idthr0", 0));
  // Testing the IP handle is enough for all four components, since create_components returns
  // either the full set or zeros. reset comes last because it needs every part to exist.
  if (r->ip == 0 || r->request == 0 || r->response == 0 || r->buffer == nullptr || !reset(r)) {
    own_class.destroy(handle, [](record* d) { free_parts(d); });
    return 0;
  }
  return handle;
}

int32_t manucsr4idthr0_object_destroy(uint32_t object) {
  return ucsrswitch_network_object_destroy(own_class, object, reset,
                                           [](record* d) { free_parts(d); });
}

int32_t manucsr4idthr0_object_is(uint32_t object) { return own_class.is(object); }

int32_t manucsr4idthr0_clear(uint32_t object) {
  return ucsrswitch_network_clear(own_class, object, reset);
}

// Reads the path into components made only for this call, so it needs no object and cannot disturb
// an open path. `error` is written only when the path is refused.
int32_t manucsr4idthr0_validate_path(ustring path, ucsr_fields_error* error) {
  if (error == nullptr) return 0;
  const components c = create_components();
  if (c.ip == 0) return error->code = 305001, 0;
  const field_outcome out = read_fields(c, path);
  destroy_components(c);
  if (out.code == 0) return 1;
  error->code = out.code;
  error->field_index = out.field_index;
  return 0;
}

int32_t manucsr4idthr0_path_open(uint32_t object, ustring path, uint32_t count, uint32_t* code) {
  if (code == nullptr) return 0;
  record* r = own_class.find(object);
  if (r == nullptr) return fail(code, 100001);
  if (count < 1 || count > 64) return fail(code, 100005);
  if (r->open != 0) return fail(code, 100006);
  const components c{r->ip, r->dns, r->tcp, r->http};
  // The fields go straight into the object's own components, so each failure below must end in
  // reset, or a later open would start from a half-read path.
  const field_outcome out = read_fields(c, path);
  uint32_t failure = 0;
  if (out.code != 0) {
    if (out.code == 300001 || out.code == 300002 || out.code > 999999) {
      failure = 100002;
    } else if (out.code == 300003) {
      failure = 100003;
    } else if (out.component != 0) {
      // Codes below 305000 blame the path, higher ones the component. TCP is component 3: refusing
      // with 300005 gives 100004, while 305002 gives 105007.
      failure = out.code < 305000 ? 100004 : 105004 + out.component;
    } else {
      failure = out.code < 305000 ? 100004 : 105003;
    }
  } else if (ucsrhttp_request_set_host_infos(r->http, ucsrdns_get_domain_name_ref(r->dns),
                                             ucsrtcp_get_port(r->tcp), 0) != 1) {
    failure = 105008;
  }
  if (failure != 0) {
    reset(r);
    return fail(code, failure);
  }
  // Addresses belong to the name of one path, so the first fetch of a new path must resolve again.
  r->resolved_at = 0;
  r->path_count = count;
  r->open = 1;
  return 1;
}

int32_t manucsr4idthr0_path_close(uint32_t object, uint32_t* code) {
  return ucsrswitch_network_path_close(own_class, object, reset, 115000, code);
}

int32_t manucsr4idthr0_fetch_begin(uint32_t object, ustring target, uint32_t kind,
                                   const ucsr_fetch_limits* limits, uint32_t* fetch_id,
                                   uint32_t* code) {
  if (code == nullptr) return 0;
  record* r = own_class.find(object);
  if (r == nullptr) return fail(code, 200001);
  // Must come before `limits` and `fetch_id` are dereferenced below.
  const uint32_t refused = ucsrva_check_fetch_begin_arguments(target, kind, limits, fetch_id);
  if (refused != 0) return fail(code, refused);
  if (r->open == 0) return fail(code, 200007);
  // The record has room for one fetch. Even a completed or failed one blocks the next until
  // fetch_end sets the status back to idle.
  if (r->status != ucsr_status_idle) return fail(code, 200009);
  const uint32_t method = is_post(kind) ? ucsrhttp_method_post : ucsrhttp_method_get;
  if (ucsrhttp_request_set_target_infos(r->http, target, method) != 1) return fail(code, 5001);
  *fetch_id = manucsr4idthr0_fetch_id;
  // Proxy settings last for one fetch, so each fetch has them asked anew. The resolved addresses
  // are left alone and may be reused.
  if (ucsrtcp_proxy_reset(r->tcp) != 1) return fail(code, 5003);
  reset_progress(r);
  r->kind = kind;
  r->limits = *limits;
  r->question = question_none;
  r->error_component = 0;
  r->retry = 0;
  r->kept = 0;
  r->name_without_address = 0;
  r->connection_field = ucsrhttp_connection_not_given;
  r->status = ucsr_status_working;
  r->step = step_questions;
  return 1;
}

int32_t manucsr4idthr0_fetch_proceed(uint32_t object, uint32_t fetch_id, uint32_t* status,
                                     ucsr_fetch_progress* progress, uint32_t* code) {
  if (code == nullptr) return 0;
  record* r = own_class.find(object);
  if (r == nullptr) return fail(code, 210001);
  if (status == nullptr) return fail(code, 210002);
  if (r->open == 0) return fail(code, 210003);
  if (fetch_id != manucsr4idthr0_fetch_id) return fail(code, 210004);
  // An unanswered question is no error: the call reports the state again and runs no step, so a
  // caller may go on polling.
  if (r->status == ucsr_status_answer_wanted) {
    *status = r->status;
    if (progress != nullptr) *progress = r->progress;
    return 1;
  }
  // After a stop or a cancel a step must still run: those calls only point to the closing finish
  // step, and this proceed carries it out.
  if (r->status != ucsr_status_working && r->status != ucsr_status_body_declined &&
      r->status != ucsr_status_cancel_requested) {
    return fail(code, 210005);
  }
  *code = 0;
  const int32_t ok = run_step(r, code);
  *status = r->status;
  if (progress != nullptr) *progress = r->progress;
  // A step counts as done only if it returned 1 and also left the code at 0.
  return ok == 1 && *code == 0 ? 1 : 0;
}

int32_t manucsr4idthr0_fetch_set_block(uint32_t object, uint32_t fetch_id, mstream_handle stream,
                                       uint32_t* code) {
  if (code == nullptr) return 0;
  record* r = own_class.find(object);
  if (r == nullptr) return fail(code, 220001);
  if (mstream_object_is(stream) != 1) return fail(code, 220002);
  if (r->open == 0) return fail(code, 220003);
  if (fetch_id != manucsr4idthr0_fetch_id) return fail(code, 220004);
  if (r->status != ucsr_status_body_wanted) return fail(code, 220005);
  if (ucsrhttp_request_set_client_block(r->http, stream) != 1) return fail(code, 225001);
  // Any size from 0 up tells step_ask that the body is there; the build step later replaces it
  // with the size of the whole request.
  r->progress.request_size = mstream_get_size(stream);
  r->status = ucsr_status_working;
  return 1;
}

int32_t manucsr4idthr0_fetch_get_block(uint32_t object, uint32_t fetch_id, mstream_handle stream,
                                       uint32_t* code) {
  if (code == nullptr) return 0;
  record* r = own_class.find(object);
  if (r == nullptr) return fail(code, 230001);
  if (mstream_object_is(stream) != 1) return fail(code, 230002);
  if (r->open == 0) return fail(code, 230003);
  if (fetch_id != manucsr4idthr0_fetch_id) return fail(code, 230004);
  if (r->status != ucsr_status_block_ready) return fail(code, 230005);
  // On failure the status stays block_ready, so the caller can try again with another stream.
  if (ucsrhttp_response_get_body_content(r->http, stream) != 1) return fail(code, 235001);
  ucsrhttp_response_clear(r->http);
  r->status = ucsr_status_working;
  return 1;
}

int32_t manucsr4idthr0_fetch_get_question(uint32_t object, uint32_t fetch_id, ustring text,
                                          uint32_t* code) {
  if (code == nullptr) return 0;
  record* r = own_class.find(object);
  if (r == nullptr) return fail(code, 240001);
  if (ustring_object_is(text) != 1) return fail(code, 240002);
  if (r->open == 0) return fail(code, 240003);
  if (fetch_id != manucsr4idthr0_fetch_id) return fail(code, 240004);
  if (r->status != ucsr_status_question_ready) return fail(code, 240005);
  // Stays 0 when no component has a question pending, which then fails as 245001.
  int32_t built = 0;
  if (r->question == question_tcp) built = ucsrtcp_get_question(r->tcp, text);
  if (r->question == question_http) built = ucsrhttp_get_question(r->http, text);
  if (built != 1) return fail(code, 245001);
  r->status = ucsr_status_answer_wanted;
  return 1;
}

int32_t manucsr4idthr0_fetch_set_answer(uint32_t object, uint32_t fetch_id, ustring text,
                                        uint32_t* code) {
  if (code == nullptr) return 0;
  record* r = own_class.find(object);
  if (r == nullptr) return fail(code, 250001);
  if (ustring_object_is(text) != 1 || ustring_length(text) <= 0) return fail(code, 250002);
  if (r->open == 0) return fail(code, 250003);
  if (fetch_id != manucsr4idthr0_fetch_id) return fail(code, 250004);
  if (r->status != ucsr_status_answer_wanted) return fail(code, 250005);
  const ucsrfields reader = ucsrfields_object_create();
  if (reader == 0) return fail(code, 255002);
  ucsr_block_error block{0, 0, 0};
  uint32_t failure = 0;
  // A failure from here on does not return at once: the reader must be released and a secret
  // answer wiped first. The status stays answer_wanted, so the caller can give another answer.
  if (ucsrfields_init(reader, ucsrva_kind_answer, text, &block) != 1) {
    failure = block.code >= 305000 && block.code <= 315999 ? 250005 : 250002;
  } else if (r->question == question_tcp) {
    uint32_t answer_code = 0;
    if (ucsrtcp_set_answer(r->tcp, reader, &answer_code) != 1) {
      // Codes 5 to 10 blame the answer's content and give 250002; anything else is an internal
      // failure. The HTTP branch does the same with 4 to 8.
      failure = answer_code >= 5 && answer_code <= 10 ? 250002 : 255004;
    }
  } else if (r->question == question_http) {
    uint32_t answer_code = 0;
    if (ucsrhttp_set_answer(r->http, reader, &answer_code) != 1) {
      failure = answer_code >= 4 && answer_code <= 8 ? 250002 : 255006;
    }
  } else {
    failure = 255006;
  }
  // A login and password leave no copy behind: the reader's fields and the answer's text are wiped.
  const ustring subject = ucsrfields_get_qa_subject_ref(reader);
  const bool secret = subject != 0 && ustring_pos_string("proxy_auth", subject) == 1;
  ucsrfields_clear(reader);
  ucsrfields_object_destroy(reader);
  // This wipes the caller's own string, even when the answer was refused; another try needs the
  // text to be filled in again.
  if (secret) ustring_clear_secure(text);
  if (failure != 0) return fail(code, failure);
  r->question = question_none;
  r->status = ucsr_status_working;
  return 1;
}

int32_t manucsr4idthr0_fetch_stop(uint32_t object, uint32_t fetch_id, uint32_t* code) {
  if (code == nullptr) return 0;
  record* r = own_class.find(object);
  if (r == nullptr) return fail(code, 260001);
  if (r->open == 0) return fail(code, 260002);
  if (fetch_id != manucsr4idthr0_fetch_id) return fail(code, 260003);
  if (r->status != ucsr_status_body_wanted) return fail(code, 260004);
  // Only the optional kind of POST may end without a body; the other kinds must supply one or be
  // cancelled.
  if (r->kind != ucsr_fetch_kind_post_optional) return fail(code, 260005);
  r->status = ucsr_status_body_declined;
  // Nothing has been sent for this fetch yet. The next proceed closes any connection kept from
  // before and reports completed.
  r->step = step_finish_close;
  return 1;
}

int32_t manucsr4idthr0_fetch_cancel(uint32_t object, uint32_t fetch_id, uint32_t* code) {
  if (code == nullptr) return 0;
  record* r = own_class.find(object);
  if (r == nullptr) return fail(code, 270001);
  if (r->open == 0) return fail(code, 270003);
  if (fetch_id != manucsr4idthr0_fetch_id) return fail(code, 270004);
  // A range test, so it relies on the numeric order of the status constants: a new status between
  // these two could be cancelled as well.
  if (r->status < ucsr_status_working || r->status > ucsr_status_answer_wanted) {
    return fail(code, 270005);
  }
  r->status = ucsr_status_cancel_requested;
  // An exchange cut off midway leaves a connection that cannot carry another request, so the
  // finish step that closes it is chosen. The status becomes cancelled only on the next proceed.
  r->step = step_finish_close;
  return 1;
}

int32_t manucsr4idthr0_fetch_get_error(uint32_t object, uint32_t fetch_id, uint32_t* failure_class,
                                       ucsr_fetch_error* error, uint32_t* code) {
  if (code == nullptr) return 0;
  record* r = own_class.find(object);
  if (r == nullptr) return fail(code, 280001);
  if (failure_class == nullptr) return fail(code, 280002);
  if (error == nullptr) return fail(code, 280003);
  if (r->open == 0) return fail(code, 280004);
  if (fetch_id != manucsr4idthr0_fetch_id) return fail(code, 280005);
  if (r->status != ucsr_status_failed) return fail(code, 280006);
  // Must come before the switch, because the DNS component recorded no failure for a name that
  // resolved to no address.
  if (r->name_without_address != 0) {
    *failure_class = ucsr_failure_host_unreachable;
    *error = ucsr_fetch_error{ucsr_component_dns, 1, ucsrdns_cause_domain_not_found};
    return 1;
  }
  uint32_t component_code = 0;
  int32_t ok = 0;
  switch (r->error_component) {
    case ucsr_component_ip:
      ok = ucsrip_get_error(r->ip, failure_class, error, &component_code);
      break;
    case ucsr_component_dns:
      ok = ucsrdns_get_error(r->dns, failure_class, error, &component_code);
      break;
    case ucsr_component_tcp:
      ok = ucsrtcp_get_error(r->tcp, failure_class, error, &component_code);
      break;
    case ucsr_component_http:
      ok = ucsrhttp_get_error(r->http, failure_class, error, &component_code);
      break;
    default:
      return fail(code, 285001);
  }
  return ok == 1 ? 1 : fail(code, 285002);
}

int32_t manucsr4idthr0_fetch_end(uint32_t object, uint32_t fetch_id, uint32_t* code) {
  if (code == nullptr) return 0;
  record* r = own_class.find(object);
  if (r == nullptr) return fail(code, 290001);
  if (r->open == 0) return fail(code, 290002);
  if (fetch_id != manucsr4idthr0_fetch_id) return fail(code, 290003);
  // A running fetch cannot be ended directly: it must be cancelled and then proceeded until it
  // reports cancelled.
  if (r->status != ucsr_status_completed && r->status != ucsr_status_cancelled &&
      r->status != ucsr_status_failed) {
    return fail(code, 290004);
  }
  if (r->connection_field == ucsrhttp_connection_close) close_connection(r);
  ucsrhttp_request_clear(r->http);
  ucsrhttp_response_clear(r->http);
  mstream_clear(r->request);
  mstream_clear(r->response);
  // This is what allows the next fetch_begin. The path stays open, and the resolution time is kept
  // for reuse.
  r->status = ucsr_status_idle;
  r->kind = 200;
  r->step = step_idle;
  r->question = question_none;
  return 1;
}
