// Fuzz target of the slide document validation. The bytes are decoded as strict UTF-8 (inputs that
// do not decode are dropped), parsed as a full document with white-space flags 8 under the slide
// limits, and validated into an element tree. A refused document must leave exactly one raised
// error with a code and positions and a tree that answers nothing; an accepted one a root whose
// children can be read. Validated again in the same tree, the document gives the same outcome.
// Every element record must be freed when the tree is emptied.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "ksdlelem/ksdlelem.h"
#include "ksdlerr/ksdlerr.h"
#include "mstring/mstring.h"
#include "rootclass/rootclass.h"
#include "stringconv/stringconv.h"
#include "units/units.h"
#include "ustring/ustring.h"
#include "xmlerr/xmlerr.h"
#include "xmlpa/xmlpa.h"
#include "xmltree/xmltree.h"

namespace {

struct objects {
  objects() {
    if (units_start_up(units_table(), units_up_to(unit_index_ksdlelem)) != 1) std::abort();
    parser = xmlpa_object_create();
    xml = xmltree_object_create();
    xml_error = xmlerr_object_create();
    bytes = mstring_object_create();
    document = ustring_object_create();
    tree = ksdlelem_tree_object_create();
    error = ksdlerr_object_create();
    if (parser == 0 || xml == 0 || xml_error == 0 || bytes == 0 || document == 0 || tree == 0 ||
        error == 0) {
      std::abort();
    }
  }
  xmlpa parser;
  xmltree xml;
  xmlerr xml_error;
  mstring_handle bytes;
  ustring document;
  uint32_t tree;
  ksdlerr error;
};

void check_refused(const objects& o) {
  int32_t raised = 0;
  int32_t code = 0;
  int32_t line = 0;
  int32_t column = 0;
  if (ksdlerr_get_error_info(o.error, &raised, &code, &line, &column, nullptr, nullptr, 0, 0, 0, 0,
                             0, 0, 0, nullptr, nullptr, nullptr) != 1) {
    std::abort();
  }
  if (raised != 1 || code == ksdlerr_code_none || line < 0 || column < 0) std::abort();
  // Internal codes come from a document only for a kind not built yet, or for a class filled up by
  // one document's elements before its per-document maxima are tested.
  if (code >= 220000 && code != ksdlelem_code_kind_not_built && code != 220024) std::abort();
  // The error was raised once: a second raise is refused.
  if (ksdlerr_raise_error(o.error) != 0) std::abort();
  if (ksdlelem_tree_explore_root(o.tree) != 0 || ksdlelem_tree_get_global_ids_ref(o.tree) != 0)
    std::abort();
}

void check_accepted(const objects& o) {
  if (ksdlerr_error_raised(o.error) != 0) std::abort();
  const uint32_t root = ksdlelem_tree_explore_root(o.tree);
  if (root == 0) std::abort();
  const int32_t count = ksdlelem_kestrin_ksdl_get_child_count(root);
  if (count < 0) std::abort();
  for (int32_t i = 0; i < count; ++i) {
    const uint32_t child = ksdlelem_kestrin_ksdl_get_child(root, static_cast<uint32_t>(i));
    if (ksdlelem_get_type(child) == ksdlelem_type_none) std::abort();
  }
}

// What a validation left: the error's code and start, and the root's child count (-1 without one).
struct outcome {
  int32_t raised = 0;
  int32_t code = 0;
  int32_t line = 0;
  int32_t column = 0;
  int32_t children = -1;
};

outcome outcome_of(const objects& o) {
  outcome r;
  if (ksdlerr_get_error_info(o.error, &r.raised, &r.code, &r.line, &r.column, nullptr, nullptr, 0,
                             0, 0, 0, 0, 0, 0, nullptr, nullptr, nullptr) != 1) {
    std::abort();
  }
  r.children = ksdlelem_kestrin_ksdl_get_child_count(ksdlelem_tree_explore_root(o.tree));
  return r;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static objects o;
  if (size == 0 || size > 262144) return 0;
  buffer_record buffer{static_cast<uint32_t>(size), const_cast<uint8_t*>(data)};
  if (mstring_clear(o.bytes) != 1 || mstring_load_from_buffer(o.bytes, &buffer) != 1) return 0;
  if (stringconv_ustring_from_mstring_utf8(o.document, o.bytes) != 1) return 0;
  if (ustring_length(o.document) <= 0) return 0;
  if (xmlpa_init(o.parser, 0) != 1 || xmltree_init(o.xml, 32768, 32, 1) != 1) std::abort();
  xmlerr_clear(o.xml_error);
  if (xmlpa_parse(o.parser, o.document, 2, 8, o.xml, o.xml_error) != 1) return 0;
  ksdlerr_clear(o.error);
  const int32_t valid = ksdlelem_tree_validate(o.tree, o.xml, o.error);
  if (valid == 1) {
    check_accepted(o);
  } else {
    check_refused(o);
  }
  // The same document validated again in the same tree, which takes the records of the first
  // validation again, gives the same outcome.
  const outcome first = outcome_of(o);
  ksdlerr_clear(o.error);
  if (ksdlelem_tree_validate(o.tree, o.xml, o.error) != valid) std::abort();
  const outcome second = outcome_of(o);
  if (first.raised != second.raised || first.code != second.code || first.line != second.line ||
      first.column != second.column ||
      ksdlelem_kestrin_ksdl_get_child_count(ksdlelem_tree_explore_root(o.tree)) != first.children) {
    std::abort();
  }
  if (ksdlelem_tree_clear(o.tree) != 1) std::abort();
  for (int32_t type = ksdlelem_first_type; type <= ksdlelem_last_type; ++type) {
    if (rootclass_get_instance_count(ksdlelem_get_classid(type)) != 0) std::abort();
  }
  return 0;
}
