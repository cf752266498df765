#include "genknsl/genknsl-va-common.h"

// The root takes no attribute and up to 16 test sites.
bool genknsl_va_configuration_root(genknsl_va_context* va, xmlnode root) {
  const int32_t attributes = xmlnode_explore_get_attribute_count(root);
  if (attributes != 0) return genknsl_va_leave(va, root);
  static const genknsl_va_child_rule rules[] = {
      {"test-kestrin-site", 1, 16, genknsl_va_test_site},
  };
  if (!genknsl_va_children(va, root, rules, 1)) return false;
  return true;
}
