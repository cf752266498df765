// The validators of the root's children, by element name, in the order in which names are compared.
// A kind whose validator is not in this build has a null entry: the document validation refuses
// such an element with an internal code rather than taking it for an unknown name.
#include "ksdlelem/ksdlelem-kinds.h"
#include "ksdlelem/ksdlelem.h"

namespace {

struct top_level_kind {
  const char* name;
  ksdlelem_validator validate;
};

constexpr top_level_kind top_level_kinds[] = {
    {"resimage", ksdlelem_resimage_validate},
    {"respixels", ksdlelem_respixels_validate},
    {"resdraw", ksdlelem_resdraw_validate},
    {"respath", ksdlelem_respath_validate},
    {"setfont", ksdlelem_setfont_validate},
    {"restext", ksdlelem_restext_validate},
    {"setfilter", ksdlelem_validate_setfilter},
    {"setrelief", ksdlelem_validate_setrelief},
    {"setshadow", ksdlelem_validate_setshadow},
    {"resmerge", ksdlelem_validate_resmerge},
    {"layer", ksdlelem_validate_layer},
    {"file", ksdlelem_validate_file},
    {"button", ksdlelem_validate_button},
    {"next", ksdlelem_validate_next},
    {"redirect", ksdlelem_validate_redirect},
    {"setdata", ksdlelem_validate_setdata},
    {"session", ksdlelem_validate_session},
    {"entry", ksdlelem_validate_entry},
};
static_assert(sizeof(top_level_kinds) / sizeof(top_level_kinds[0]) == ksdlelem_root_count_kinds);

}  // namespace

ksdlelem_validator ksdlelem_dispatch_find(ustring name, int32_t* known) {
  // The name's code points, read in place, are compared with each kind's.
  const ksdlelem_chars n = ksdlelem_chars_of(name);
  if (n.count >= 0) {
    for (const top_level_kind& kind : top_level_kinds) {
      if (ksdlelem_same_word(n.chars, static_cast<uint32_t>(n.count), kind.name)) {
        if (known != nullptr) *known = 1;
        return kind.validate;
      }
    }
  }
  if (known != nullptr) *known = 0;
  return nullptr;
}
