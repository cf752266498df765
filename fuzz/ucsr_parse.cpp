// Fuzz target of the requester's blocks: the first byte picks the kind (path, question, answer); the
// rest is read as UTF-8 (sequences that do not decode to a character the strings take are skipped)
// and parsed. A path that parses is also written in its canonical text, and that text written again
// must give the same text; every input must end without a memory fault, a leak or a hang.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "base/base-utf8.h"
#include "ucsrva/ucsrva.h"
#include "units/units.h"
#include "ustring/ustring.h"
#include "xmlerr/xmlerr.h"

namespace {

struct objects {
  objects() {
    if (units_start_up(units_table(), units_up_to(unit_index_ucsrva)) != 1) std::abort();
    parser = ucsrva_object_create();
    err = xmlerr_object_create();
    text = ustring_object_create();
    canonical = ustring_object_create();
    again = ustring_object_create();
    if (parser == 0 || err == 0 || text == 0 || canonical == 0 || again == 0) std::abort();
  }
  ucsrva parser = 0;
  xmlerr err = 0;
  ustring text = 0;
  ustring canonical = 0;
  ustring again = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static objects o;
  if (size < 1 || size > 8192) return 0;
  const uint32_t kind = ucsrva_kind_path + data[0] % 3;
  std::vector<uint32_t> code_points;
  for (size_t i = 1; i < size;) {
    uint32_t c = 0;
    const uint32_t length = base_utf8_decode(data + i, static_cast<uint32_t>(size - i),
                                             base_utf8_rule::strict, &c);
    i += length != 0 ? length : 1;
    if (length != 0 && ustring_is_unicode_char(c) != 0) code_points.push_back(c);
  }
  ustring_clear(o.text);
  if (!code_points.empty()) {
    buffer_record buffer{static_cast<uint32_t>(code_points.size()), code_points.data()};
    if (ustring_load_from_buffer(o.text, &buffer, 0) != 1) std::abort();
  }
  xmlerr_clear(o.err);
  uint32_t code = 0;
  const int32_t parsed = ucsrva_parse(o.parser, kind, o.text, 16, o.err, &code);
  if (parsed == 1 && kind == ucsrva_kind_path &&
      ucsrva_normalize_path_generic(o.text, o.canonical) == 1) {
    // The canonical text is a fixed point: written again it comes out the same. Line breaks and
    // tabs make it longer than its source, so one past the block limit is refused as any
    // over-long block is.
    const int32_t length = ustring_length(o.canonical);
    const int32_t again = ucsrva_normalize_path_generic(o.canonical, o.again);
    if (length <= ucsrva_max_block_length) {
      if (again != 1 || ustring_same_value(o.canonical, o.again) != 1) std::abort();
    } else if (again != 0) {
      std::abort();
    }
  }
  return 0;
}
