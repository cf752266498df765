// Fuzz target of the HTTP response parser: the first byte picks the request (GET or CONNECT, direct
// or through a proxy) and the content limit; the rest is the received bytes. They are parsed whole
// (the connection open, then closed), and again in pieces cut at pseudo-random points while the
// connection is open, then whole with the connection closed. Both must end with the same code, and
// a complete response with the same content; every input must end without a memory fault, a leak or
// a hang.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "mstream/mstream.h"
#include "ucsrhttp/ucsrhttp.h"
#include "units/units.h"
#include "ustring/ustring.h"

namespace {

struct objects {
  objects() {
    if (units_start_up(units_table(), units_up_to(unit_index_ucsrhttp)) != 1) std::abort();
    whole = ucsrhttp_object_create();
    split = ucsrhttp_object_create();
    received = mstream_object_create();
    content_whole = mstream_object_create();
    content_split = mstream_object_create();
    target = ustring_object_create();
    if (whole == 0 || split == 0 || received == 0 || content_whole == 0 || content_split == 0 ||
        target == 0 || ustring_from_string(target, "/a.ksdl", 0) != 1) {
      std::abort();
    }
  }
  ucsrhttp whole = 0;
  ucsrhttp split = 0;
  mstream_handle received = 0;
  mstream_handle content_whole = 0;
  mstream_handle content_split = 0;
  ustring target = 0;
};

void prepare(ucsrhttp http, uint8_t options, const objects& o) {
  if (ucsrhttp_init(http, 1) != 1 ||
      ucsrhttp_request_set_target_infos(http, o.target, (options & 1) != 0 ? 203 : 201) != 1 ||
      ucsrhttp_request_set_proxy_infos(http, (options & 2) != 0 ? 422 : 421) != 1 ||
      ucsrhttp_response_set_maximal_size(http, (options & 4) != 0 ? 16 : 262144) != 1) {
    std::abort();
  }
}

// The code of one parse of the first n bytes.
uint32_t parse(ucsrhttp http, const objects& o, const uint8_t* data, uint32_t n, bool open) {
  if (mstream_clear(o.received) != 1) std::abort();
  const buffer_record b{n, const_cast<uint8_t*>(data)};
  if (n > 0 && mstream_write_from_buffer(o.received, &b) != 1) std::abort();
  uint32_t code = 0;
  const int32_t ok = ucsrhttp_response_parse(http, o.received, open ? 1 : 0, &code);
  if ((ok == 1) != (code == 0)) std::abort();
  return code;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static objects o;
  if (size < 1 || size > 65536) return 0;
  const uint8_t options = data[0];
  const uint8_t* bytes = data + 1;
  const auto n = static_cast<uint32_t>(size - 1);

  prepare(o.whole, options, o);
  uint32_t whole = parse(o.whole, o, bytes, n, true);
  if (whole == 35) whole = parse(o.whole, o, bytes, n, false);

  prepare(o.split, options, o);
  uint32_t state = 2166136261u;
  for (uint32_t i = 0; i < n; ++i) state = (state ^ bytes[i]) * 16777619u;
  uint32_t split = 35;
  for (uint32_t at = 0; at < n;) {
    state = state * 1103515245u + 12345u;
    at += 1 + (state >> 16) % (n / 4 + 1);
    if (at >= n) break;
    split = parse(o.split, o, bytes, at, true);
    if (split != 35) break;
  }
  if (split == 35) {
    split = parse(o.split, o, bytes, n, true);
    if (split == 35) split = parse(o.split, o, bytes, n, false);
  }

  if (split != whole) std::abort();
  if (whole == 0) {
    if (ucsrhttp_response_get_body_content(o.whole, o.content_whole) != 1 ||
        ucsrhttp_response_get_body_content(o.split, o.content_split) != 1 ||
        mstream_same_value(o.content_whole, o.content_split) != 1) {
      std::abort();
    }
  }
  return 0;
}
