// Fuzz target of slide rendering: the bytes are parsed as the slide task parses them (UTF-8, rules
// enforced) and a parsed ordinary slide is rendered with the usability rules only computed. A
// render either succeeds (state 120 with both representations) or fails with a code that a
// document can cause, leaving state 121 with no representation and no layer copy; a clear must
// then bring the manager back to state 100. The font pack is the one the build made. Leaks show
// when the run ends.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "manksdl/manksdl-internal.h"
#include "mstring/mstring.h"
#include "srvrootpaths/srvrootpaths.h"
#include "units/units.h"

namespace {

struct objects {
  objects() {
    if (units_start_up(units_table(), units_up_to(unit_index_manksdl)) != 1) std::abort();
    // The build tree mirrors an installation: the programs one folder down, the pack in binaries/.
    folder = (std::filesystem::read_symlink("/proc/self/exe").parent_path().parent_path() /
              "binaries")
                 .string();
    srvrootpaths_paths paths = {};
    paths.path[0] = folder.c_str();
    if (srvrootpaths_setup(&paths) != 1) std::abort();
    manager = manksdl_object_create();
    bytes = mstring_object_create();
    if (manager == 0 || bytes == 0) std::abort();
  }
  std::string folder;
  uint32_t manager;
  mstring_handle bytes;
};

bool document_code(int32_t code) {
  switch (code) {
    case manksdl_render_images_rule_broken:
    case manksdl_render_layer_failed:
    case manksdl_render_image_failed:
    case manksdl_render_draw_failed:
    case manksdl_render_pixels_or_merge_failed:
    case manksdl_render_path_failed:
    case manksdl_render_filter_failed:
    case manksdl_render_relief_failed:
    case manksdl_render_shadow_failed:
    case manksdl_render_text_failed:
    case manksdl_render_builder_failed:
      return true;
    default:
      return code >= 103044 && code <= 103047;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static objects o;
  if (size == 0 || size > 65536) return 0;
  buffer_record buffer{static_cast<uint32_t>(size), const_cast<uint8_t*>(data)};
  if (mstring_load_from_buffer(o.bytes, &buffer) != 1) std::abort();
  int32_t code = 0;
  if (manksdl_parse_perform(o.manager, manksdl_encoding_utf8, manksdl_version_3_0, 1, o.bytes,
                            &code) == 1) {
    const manksdl_record* r = manksdl_find(o.manager);
    const int32_t ok = manksdl_render_perform(o.manager, manksdl_render_release_report, &code);
    if (r->slide_kind == manksdl_slide_redirection) {
      if (ok != 0 || code != manksdl_render_not_ordinary || r->state != manksdl_state_parsed) {
        std::abort();
      }
    } else if (ok == 1) {
      if (r->state != manksdl_state_rendered || r->lead == 0 || r->vignette == 0) std::abort();
    } else {
      if (r->state != manksdl_state_render_failed || r->lead != 0 || r->vignette != 0 ||
          !document_code(code)) {
        std::abort();
      }
    }
  }
  if (manksdl_clear(o.manager) != 1 || manksdl_find(o.manager)->state != manksdl_state_empty) {
    std::abort();
  }
  return 0;
}
