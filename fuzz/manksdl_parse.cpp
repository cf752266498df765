// Fuzz target of slide document parsing: the bytes go to the slide manager as UTF-8 with the rules
// enforced. Whatever the outcome, the manager must be in state 110 (with its tables, default data
// set and entry) or 111 with a code that a document can cause (never an internal one), and a clear
// must bring it back to state 100. Leaks show when the run ends.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "manksdl/manksdl-internal.h"
#include "mstring/mstring.h"
#include "units/units.h"

namespace {

struct objects {
  objects() {
    if (units_start_up(units_table(), units_up_to(unit_index_manksdl)) != 1) std::abort();
    manager = manksdl_object_create();
    bytes = mstring_object_create();
    if (manager == 0 || bytes == 0) std::abort();
  }
  uint32_t manager;
  mstring_handle bytes;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static objects o;
  if (size == 0 || size > 65536) return 0;
  buffer_record buffer{static_cast<uint32_t>(size), const_cast<uint8_t*>(data)};
  if (mstring_load_from_buffer(o.bytes, &buffer) != 1) std::abort();
  int32_t code = 0;
  const int32_t ok = manksdl_parse_perform(o.manager, manksdl_encoding_utf8, manksdl_version_3_0, 1,
                                           o.bytes, &code);
  const manksdl_record* r = manksdl_find(o.manager);
  if (ok == 1) {
    if (r->state != manksdl_state_parsed || r->tables == nullptr || r->tables->data_set_count < 1 ||
        r->tables->entry_count < 1 ||
        (r->slide_kind != manksdl_slide_ordinary && r->slide_kind != manksdl_slide_redirection)) {
      std::abort();
    }
  } else {
    if (r->state != manksdl_state_parse_failed) std::abort();
    if (code != manksdl_parse_bad_utf8 && code != manksdl_parse_xml_error &&
        code != manksdl_parse_validation_error && code != manksdl_parse_memory_rules_broken) {
      std::abort();
    }
  }
  if (manksdl_clear(o.manager) != 1 || r->state != manksdl_state_empty) std::abort();
  return 0;
}
