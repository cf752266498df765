#include "genknsl/genknsl-va-common.h"

namespace {

// A child whose first text must be one of the values: 312 without text, 313 for another value,
// both at the child's start; the child's attributes and other children are not looked at.
bool text_value(genknsl_va_context* va, xmlnode child, const char* const* values, uint32_t count) {
  if (xmlnode_explore_get_tag(child, &va->tag) != 1) return false;
  const int32_t found = genknsl_va_first_text(va, child);
  if (found < 0) return false;
  if (found == 0) {
    ustring_full_copy(va->error->child_name, va->tag.text);
    return genknsl_va_fail_at(va, genknsl_va_no_text, child);
  }
  for (uint32_t i = 0; i < count; ++i)
    if (ustring_same_string(va->text.text, values[i]) == 1) return true;
  ustring_full_copy(va->error->elem_name, va->tag.text);
  return genknsl_va_fail_at(va, genknsl_va_bad_value, child);
}

bool version(genknsl_va_context* va, xmlnode child) {
  static const char* const values[] = {"3.0"};
  return text_value(va, child, values, 1);
}

bool encoding(genknsl_va_context* va, xmlnode child) {
  static const char* const values[] = {"UTF-8", "UTF-16"};
  return text_value(va, child, values, 2);
}

}  // namespace

// The KSDL documents: no attribute, one version and one encoding.
bool genknsl_va_ksdl_documents(genknsl_va_context* va, xmlnode element) {
  if (xmlnode_explore_get_attribute_count(element) != 0) return genknsl_va_leave(va, element);
  static const genknsl_va_child_rule rules[] = {{"version", 0, 1, version},
                                                {"encoding", 0, 1, encoding}};
  return genknsl_va_children(va, element, rules, 2);
}
