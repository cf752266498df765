#include "c14n/c14n.h"
#include "genknsl/genknsl-va-common.h"
#include "manucsr/manucsr.h"

namespace {

// A failure of the generic path check as a code of the error record.
int32_t generic_code(uint32_t code) {
  if (code == 310004) return genknsl_va_path_length;
  if (code >= 310010 && code <= 310021) return static_cast<int32_t>(code - 310010 + 318);
  if (code > 1000000) return static_cast<int32_t>(code - 999657);
  return genknsl_va_internal;
}

// A failure of the network's own check as a code of the error record.
int32_t network_code(uint32_t code, ustring network) {
  if (code == 300003)
    return ustring_same_string(network, "LOCAL") == 1 ? genknsl_va_obsolete_local
                                                       : genknsl_va_unknown_network;
  if (code >= 300004 && code <= 300010) return static_cast<int32_t>(code - 300004 + 330);
  if (code == 300011) return 338;
  if (code == 300012) return 337;
  if (code == 300013) return 339;
  return genknsl_va_internal;
}

// The ucsr path: its canonical text must pass the generic check and the check of its network.
bool ucsr_path(genknsl_va_context* va, xmlnode node) {
  int32_t start[2] = {0, 0};
  int32_t end[2] = {0, 0};
  if (xmlnode_explore_get_pos(node, start, end) != 1) return false;
  const ustring canonical = ustring_object_create();
  const ustring network = ustring_object_create();
  bool ok = false;
  if (canonical != 0 && network != 0 &&
      c14n_xmlnode_to_ucsr_path_view(canonical, node, 0) == 1) {
    ucsr_block_error block{0, 0, 0};
    ucsr_fields_error fields{0, -1};
    if (manucsr_validate_path_generic(canonical, network, &block) != 1) {
      va->error->code = generic_code(block.code);
      va->error->line = start[0] + block.line;
      va->error->column = start[1] + block.column;
    } else if (manucsr_validate_path_for_network(canonical, network, &fields) != 1) {
      va->error->code = network_code(fields.code, network);
      va->error->line = start[0];
      va->error->column = start[1];
      va->error->index = fields.field_index;
    } else {
      ok = true;
    }
  }
  ustring_object_destroy(canonical);
  ustring_object_destroy(network);
  return ok;
}

}  // namespace

// The site's root directory: no attribute and exactly one ucsr path.
bool genknsl_va_site_root_directory(genknsl_va_context* va, xmlnode element) {
  if (xmlnode_explore_get_attribute_count(element) != 0) return genknsl_va_leave(va, element);
  static const genknsl_va_child_rule rules[] = {{"ucsr-path", 0, 1, ucsr_path}};
  return genknsl_va_children(va, element, rules, 1);
}
