// The validators of the root's children, by element name, in the order in which names are compared.
// A kind whose validator is not in this build has a null entry: the document validation refuses
// such an element with an internal code rather than taking it for an unknown name.
#include "ksdlelem/ksdlelem.h"

namespace {

struct top_level_kind {
  const char* name;
  ksdlelem_validator validate;
};

constexpr top_level_kind top_level_kinds[] = {
    {"resimage", ksdlelem_resimage_validate},
    {"respixels", nullptr},
    {"resdraw", nullptr},
    {"respath", nullptr},
    {"setfont", nullptr},
    {"restext", nullptr},
    {"setfilter", nullptr},
    {"setrelief", nullptr},
    {"setshadow", nullptr},
    {"resmerge", nullptr},
    {"layer", nullptr},
    {"file", ksdlelem_validate_file},
    {"button", nullptr},
    {"next", nullptr},
    {"redirect", nullptr},
    {"setdata", nullptr},
    {"session", ksdlelem_validate_session},
    {"entry", nullptr},
};
static_assert(sizeof(top_level_kinds) / sizeof(top_level_kinds[0]) == ksdlelem_root_count_kinds);

}  // namespace

ksdlelem_validator ksdlelem_dispatch_find(ustring name, int32_t* known) {
  for (const top_level_kind& kind : top_level_kinds) {
    if (ustring_same_string(name, kind.name) != 0) {
      if (known != nullptr) *known = 1;
      return kind.validate;
    }
  }
  if (known != nullptr) *known = 0;
  return nullptr;
}
