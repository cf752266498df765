/*
 * Checks an element's children against a small table of rules and fills the error record when
 * something does not fit. Each matching child is handed to its rule's validate function, and a
 * fault travels up as false, with genknsl_va_leave adding at each level what the record still
 * lacks. Position and element name are kept once set, so the innermost level that knows them wins.
 * The tag and text strings of the context are shared and change with each read.
 */
#include "genknsl/genknsl-va-common.h"

#include "genknsl/genknsl-task.h"

namespace {

bool is_xml_space(uint32_t c) { return c == 0x20 || c == 0x09 || c == 0x0A || c == 0x0D; }

// 1 when the text is made only of XML white space (or empty), 0 when not, -1 when unreadable.
int32_t white_space_only(ustring text) {
  const int32_t length = ustring_length(text);
  if (length < 0) return -1;
  // The parse drops texts of white space only, so a text long enough to hold more than a line of
  // indentation is taken as content.
  uint32_t chunk[256];
  uint32_t count = 0;
  if (length <= 256) {
    // A text of exactly 256 characters still fits the chunk; from 257 on it is not copied at all.
    buffer_record buffer{256, chunk};
    if (ustring_save_to_buffer(text, &buffer, &count) != 1) return -1;
    for (uint32_t i = 0; i < count; ++i)
      if (!is_xml_space(chunk[i])) return 0;
    return 1;
  }
  return 0;
}

}  // namespace

bool genknsl_va_fail_at(genknsl_va_context* va, int32_t code, xmlnode node) {
  va->error->code = code;
  if (va->error->line == 0 && node != 0) {
    int32_t start[2] = {0, 0};
    int32_t end[2] = {0, 0};
    if (xmlnode_explore_get_pos(node, start, end) == 1) {
      va->error->line = start[0];
      va->error->column = start[1];
    }
  }
  return false;
}

bool genknsl_va_leave(genknsl_va_context* va, xmlnode element) {
  if (ustring_is_empty(va->error->elem_name) == 1 && xmlnode_explore_get_tag(element, &va->tag) == 1)
    ustring_full_copy(va->error->elem_name, va->tag.text);
  if (va->error->line == 0) {
    int32_t start[2] = {0, 0};
    int32_t end[2] = {0, 0};
    if (xmlnode_explore_get_pos(element, start, end) == 1) {
      va->error->line = start[0];
      va->error->column = start[1];
    }
  }
  return false;
}

// Answers 1 with the text in va->text, 0 when there is no text child, and -1 when something cannot
// be read.
int32_t genknsl_va_first_text(genknsl_va_context* va, xmlnode element) {
  const int32_t children = xmlnode_explore_get_child_count(element);
  if (children < 0) return -1;
  for (int32_t i = 0; i < children; ++i) {
    const xmlnode child = xmlnode_explore_get_child(element, static_cast<uint32_t>(i));
    if (xmlnode_explore_get_type(child) != xml_node_text) continue;
    return xmlnode_explore_get_text(child, &va->text) == 1 ? 1 : -1;
  }
  return 0;
}

bool genknsl_va_children(genknsl_va_context* va, xmlnode element, const genknsl_va_child_rule* rules,
                         uint32_t rule_count) {
  // One counter per rule, hence the limit of four rules; a longer table fails without setting a
  // code.
  int32_t counts[4] = {0, 0, 0, 0};
  const int32_t children = xmlnode_explore_get_child_count(element);
  if (children < 0 || rule_count > 4) return genknsl_va_leave(va, element);
  for (int32_t i = 0; i < children; ++i) {
    const xmlnode child = xmlnode_explore_get_child(element, static_cast<uint32_t>(i));
    const uint32_t kind = xmlnode_explore_get_type(child);
    if (kind == xml_node_comment) continue;
    if (kind == xml_node_text) {
      if (xmlnode_explore_get_text(child, &va->text) != 1) return genknsl_va_leave(va, element);
      const int32_t blank = white_space_only(va->text.text);
      if (blank == 1) continue;
      if (blank == 0) genknsl_va_fail_at(va, genknsl_va_text_not_allowed, child);
      return genknsl_va_leave(va, element);
    }
    if (kind != xml_node_element || xmlnode_explore_get_tag(child, &va->tag) != 1)
      return genknsl_va_leave(va, element);
    uint32_t rule = 0;
    while (rule < rule_count && ustring_same_string(va->tag.text, rules[rule].name) != 1) ++rule;
    if (rule == rule_count) {
      // The name must be copied before genknsl_va_leave, which may read the parent's tag into the
      // same string.
      ustring_full_copy(va->error->child_name, va->tag.text);
      genknsl_va_fail_at(va, genknsl_va_child_not_allowed, child);
      return genknsl_va_leave(va, element);
    }
    ++counts[rule];
    if (!rules[rule].validate(va, child)) return genknsl_va_leave(va, element);
  }
  for (uint32_t rule = 0; rule < rule_count; ++rule) {
    const int32_t n = counts[rule];
    // Counts are tested after the loop, so a fault inside a child is reported first. For a
    // required child with most = 1, none is missing, one passes and two are too many.
    if ((n == 0 && rules[rule].optional == 0) || n > rules[rule].most) {
      // Count faults name the element itself, whatever was filled before.
      va->error->code = n == 0 ? genknsl_va_missing : genknsl_va_too_many;
      // genknsl_va_leave fills only a line of 0 and an empty name, so both are reset to make it
      // take them from this element.
      va->error->line = 0;
      ustring_clear(va->error->elem_name);
      ustring_from_string(va->error->child_name, rules[rule].name, 0);
      return genknsl_va_leave(va, element);
    }
  }
  return true;
}
