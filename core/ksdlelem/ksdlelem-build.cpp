// The validator skeleton: the steps that every element validator takes in the same order (record,
// attributes, identifiers and references, presence rules, children, link, element list) and the
// shapes in which they report an error.
#include "blist/blist.h"
#include "callmem/callmem.h"
#include "elemva/elemva.h"
#include "ksdlelem/ksdlelem-kinds.h"
#include "ksdlelem/ksdlelem.h"
#include "manikap/manikap.h"

namespace {

constexpr int32_t code_empty = 101;
constexpr int32_t code_keyword = 117;
constexpr int32_t code_record = 220024;
constexpr int32_t code_position = 220025;
constexpr int32_t code_name = 220026;
constexpr int32_t code_storage = 220027;
constexpr int32_t code_attribute_count = 220042;
constexpr int32_t code_attribute = 220045;
constexpr int32_t code_attribute_value = 220047;
constexpr int32_t code_register = 220048;
constexpr int32_t code_children_count = 220072;
constexpr int32_t code_children_string_1 = 220073;
constexpr int32_t code_children_string_2 = 220074;
constexpr int32_t code_child = 220075;
constexpr int32_t code_child_tag = 220076;
constexpr int32_t code_segments = 220079;
constexpr int32_t code_append_text = 220081;
constexpr int32_t code_child_text = 220082;
constexpr int32_t code_element_list = 220034;
constexpr int32_t code_parent_record = 220112;
constexpr int32_t code_parent_list = 220113;
constexpr int32_t code_parent_kind = 220114;

int32_t set_code(ksdlerr error, int32_t code) {
  ksdlerr_set_error_code(error, code);
  return 0;
}

void set_element_pos(const ksdlelem_build* b) {
  const int32_t start[2] = {b->header->start_line, b->header->start_column};
  const int32_t end[2] = {b->header->end_line, b->header->end_column};
  ksdlerr_set_error_pos(b->error, start, end);
}

// A string of the record, made when it is first needed. It asks for no reserve: a string's own
// array holds the short names and values of the next document when the record is cleared and taken
// again, so that they need no new array.
bool ensure(ustring* s) { return *s != 0 || (*s = ustring_object_create()) != 0; }

// The attributes of an element whose rules the walk finds before reading any of them (a kind has
// at most 32 slots, so an element with more attributes has an unknown one).
constexpr uint32_t listed_most = 32;
static_assert(sizeof(ksdlelem_tree_record::rule_guess[0]) == listed_most);

// The kind's owned objects that exist from the start: element name, child list, content, stream,
// address object. Slot strings are made when their attribute is met.
bool make_owned(void* record, const ksdlelem_kind_layout* kind) {
  // A record taken again from the previous document already holds them, emptied by its clear.
  auto* header = static_cast<ksdlelem_record_header*>(record);
  if (!ensure(&header->element_name)) return false;
  if (auto* text = ksdlelem_field_at<ksdlelem_freetext>(record, kind->freetext)) {
    if (text->content == 0 && (text->content = ustring_object_create()) == 0) return false;
  }
  if (auto* list = ksdlelem_field_at<uint32_t>(record, kind->child_list)) {
    if (*list == 0 && (*list = blist_object_create()) == 0) return false;
  }
  if (auto* stream = ksdlelem_field_at<uint32_t>(record, kind->stream)) {
    if (*stream == 0 && (*stream = mstream_object_create()) == 0) return false;
  }
  if (auto* address = ksdlelem_field_at<uint32_t>(record, kind->address)) {
    if (*address == 0 && (*address = manikap_kestrin_address_object_create()) == 0) return false;
  }
  return true;
}

// The rule whose name is the attribute's name exactly, or null: the rules' ASCII names are compared
// with the code points of the node's own name string. No two rules have the same name, so the
// search may start anywhere: it tries the guessed rule first (its number + 1, 0 for none), then
// starts at first (below rule_count) and goes round, as attributes are mostly written in the order
// of their rules.
const ksdlelem_att_rule* rule_named(ustring name, const ksdlelem_att_rule* rules,
                                    uint32_t rule_count, uint32_t first, uint32_t guess) {
  const ksdlelem_chars n = ksdlelem_chars_of(name);
  if (n.count <= 0) return nullptr;
  const auto count = static_cast<uint32_t>(n.count);
  if (guess != 0 && guess <= rule_count &&
      ksdlelem_same_word(n.chars, count, rules[guess - 1].name)) {
    return &rules[guess - 1];
  }
  for (uint32_t k = 0, r = first; k < rule_count; ++k, r = r + 1 < rule_count ? r + 1 : 0) {
    // The first letter sorts out most rules at once.
    if (n.chars[0] == static_cast<unsigned char>(rules[r].name[0]) &&
        ksdlelem_same_word(n.chars, count, rules[r].name)) {
      return &rules[r];
    }
  }
  return nullptr;
}

// Where the search for the rule of the next attribute starts: just after the rule found last.
uint32_t next_rule(const ksdlelem_att_rule* rule, const ksdlelem_att_rule* rules,
                   uint32_t rule_count) {
  if (rule == nullptr) return 0;
  const auto i = static_cast<uint32_t>(rule - rules) + 1;
  return i < rule_count ? i : 0;
}

// Whether the slot holds a value string of its own (not one it borrows from the XML node).
bool owns_text(const ksdlelem_att_slot& slot) {
  return slot.value_text != 0 && slot.value_text_borrowed == 0;
}

// Two working strings, destroyed on every path.
struct working_pair {
  ustring a = 0;
  ustring b = 0;
  ~working_pair() {
    if (a != 0) ustring_object_destroy(a);
    if (b != 0) ustring_object_destroy(b);
  }
};

const char* node_word(uint32_t type) {
  switch (type) {
    case xml_node_xmldecl:
      return "XML declaration";
    case xml_node_pi:
      return "Processing instruction";
    case xml_node_doctype:
      return "Doctype declaration";
    case xml_node_cdata:
      return "CDATA section";
    default:
      return nullptr;
  }
}

// The record of an element whose validation failed: a spare of the tree that was the last of its
// kind taken goes back to the spares, unfinished, for the next validation; any other is destroyed.
void give_back_or_destroy(ksdlelem_tree_record* tree, uint32_t element, int32_t type) {
  if (tree != nullptr && tree->spares != nullptr && type >= ksdlelem_first_type &&
      type <= ksdlelem_last_type && tree->spare_next[type] > 0 &&
      tree->spares[tree->spare_next[type] - 1] == element) {
    --tree->spare_next[type];
    return;
  }
  ksdlelem_element_object_destroy(element, type);
}

}  // namespace

int32_t ksdlelem_build_begin(ksdlelem_build* build, ksdlelem_tree_record* tree, uint32_t parent,
                             xmlnode node, ksdlerr error, int32_t type, const char* element_name) {
  *build = ksdlelem_build{tree, error, node, parent, type, 0, nullptr, nullptr, 0, 0};
  const ksdlelem_kind_layout* kind = ksdlelem_kind_of(type);
  int32_t start[2] = {};
  int32_t end[2] = {};
  if (kind == nullptr || xmlnode_explore_get_pos(node, start, end) == 0) {
    set_code(error, code_position);
    ksdlerr_set_error_elem_name_str(error, element_name);
    ksdlerr_raise_error(error);
    return 0;
  }
  const uint32_t element = ksdlelem_tree_take_element(tree, type);
  void* record = ksdlelem_element_find(element, type);
  // A record that a validation finished keeps the strings its next element writes whole.
  const bool finished = record != nullptr && static_cast<ksdlelem_record_header*>(record)->state ==
                                                 ksdlelem_state_validated;
  // A record never set up (state 0) is the zero-filled one just created: it holds nothing to clear.
  const bool fresh = record != nullptr && static_cast<ksdlelem_record_header*>(record)->state == 0;
  uint32_t text_slots = 0;
  const int32_t cleared = finished            ? ksdlelem_element_clear_taken(record, type, &text_slots)
                          : fresh             ? ksdlelem_element_prepare_new(record, type)
                          : record != nullptr ? ksdlelem_element_clear(record, type)
                                              : 0;
  if (cleared == 0 || !make_owned(record, kind)) {
    if (record != nullptr) give_back_or_destroy(tree, element, type);
    set_code(error, element != 0 && record == nullptr ? code_storage : code_record);
    ksdlerr_set_error_elem_name_str(error, element_name);
    ksdlerr_set_error_pos(error, start, end);
    ksdlerr_raise_error(error);
    return 0;
  }
  build->element = element;
  build->header = static_cast<ksdlelem_record_header*>(record);
  build->slots = ksdlelem_slots_of(record, kind);
  build->slot_count = kind->slot_count;
  build->text_slots = text_slots;
  build->header->start_line = start[0];
  build->header->start_column = start[1];
  build->header->end_line = end[0];
  build->header->end_column = end[1];
  if (!ksdlelem_is_word(build->header->element_name, element_name) &&
      ustring_from_string(build->header->element_name, element_name, 0) == 0) {
    ksdlelem_build_raise(build, code_name);
    ksdlelem_build_fail(build);
    return 0;
  }
  build->header->parent = parent;
  build->header->initialised = 1;
  return 1;
}

int32_t ksdlelem_build_walk_attributes(ksdlelem_build* build, const ksdlelem_att_rule* rules,
                                       uint32_t rule_count) {
  const int32_t count = xmlnode_explore_get_attribute_count(build->node);
  if (count < 0) return ksdlelem_build_raise(build, code_attribute_count);
  // The rules of the first attributes are found first, so that the strings that the slots of rules
  // keeping their text still lack are made together, at the cost of one registry lock.
  // Written for each listed attribute before it is read: not filled beforehand.
  const xml_attribute_record* listed_attributes[listed_most];
  const ksdlelem_att_rule* listed_rules[listed_most];
  const uint32_t listed = count < int32_t{listed_most} ? static_cast<uint32_t>(count) : listed_most;
  uint32_t lacking = 0;
  uint32_t lacking_count = 0;
  uint32_t first_rule = 0;
  uint8_t* guesses = build->tree != nullptr && build->type >= ksdlelem_first_type &&
                             build->type <= ksdlelem_last_type
                         ? build->tree->rule_guess[build->type]
                         : nullptr;
  for (uint32_t i = 0; i < listed; ++i) {
    if (xmlnode_explore_ref_attribute(build->node, i, &listed_attributes[i]) == 0) {
      listed_attributes[i] = nullptr;
      continue;
    }
    const ksdlelem_att_rule* rule = rule_named(listed_attributes[i]->name, rules, rule_count,
                                               first_rule, guesses != nullptr ? guesses[i] : 0);
    first_rule = next_rule(rule, rules, rule_count);
    if (guesses != nullptr && rule != nullptr && rule - rules < 255)
      guesses[i] = static_cast<uint8_t>(rule - rules + 1);
    listed_rules[i] = rule;
    if (rule == nullptr || !rule->keeps_text || rule->slot >= build->slot_count ||
        rule->slot >= 32) {
      continue;
    }
    const uint32_t bit = uint32_t{1} << rule->slot;
    if (owns_text(build->slots[rule->slot]) || (lacking & bit) != 0) continue;
    lacking |= bit;
    lacking_count += 1;
  }
  if (lacking_count != 0) {
    ustring made[listed_most];
    if (ustring_object_create_many(made, lacking_count) == 0)
      return ksdlelem_build_raise(build, code_attribute_value);
    uint32_t next = 0;
    for (uint32_t slot = 0; lacking != 0; ++slot, lacking >>= 1) {
      if ((lacking & 1) == 0) continue;
      build->slots[slot].value_text = made[next++];
      build->slots[slot].value_text_borrowed = 0;
    }
  }
  for (int32_t i = 0; i < count; ++i) {
    // The attribute is read where the XML tree holds it: the rules only read its name and value,
    // and a value is copied only into the string of a slot that keeps its text.
    const xml_attribute_record* a = nullptr;
    const ksdlelem_att_rule* rule = nullptr;
    if (static_cast<uint32_t>(i) < listed && listed_attributes[i] != nullptr) {
      a = listed_attributes[i];
      rule = listed_rules[i];
    } else {
      if (xmlnode_explore_ref_attribute(build->node, static_cast<uint32_t>(i), &a) == 0)
        return ksdlelem_build_raise(build, code_attribute);
      rule = rule_named(a->name, rules, rule_count, first_rule, 0);
      first_rule = next_rule(rule, rules, rule_count);
    }
    const int32_t start[2] = {a->value_start_line, a->value_start_column};
    const int32_t end[2] = {a->value_end_line, a->value_end_column};
    auto raise_here = [&](int32_t code) {
      if (code != 0) ksdlerr_set_error_code(build->error, code);
      ksdlerr_set_error_elem_name(build->error, build->header->element_name);
      ksdlerr_set_error_attribute(build->error, a->name, a->value);
      ksdlerr_set_error_pos(build->error, start, end);
      ksdlerr_raise_error(build->error);
      return 0;
    };
    if (rule == nullptr || rule->slot >= build->slot_count)
      return raise_here(ksdlelem_code_unknown_attribute);
    ksdlelem_att_slot* slot = &build->slots[rule->slot];
    if (rule->keeps_text && !owns_text(*slot)) {
      slot->value_text = 0;
      slot->value_text_borrowed = 0;
      if (!ensure(&slot->value_text)) return ksdlelem_build_raise(build, code_attribute_value);
    }
    if (rule->read(build, slot, a->value) == 0) return raise_here(0);
    // The name is the rule's own static text, matched exactly: the slot points at it.
    slot->name = rule->name;
    const uint32_t bit = rule->slot < 32 ? uint32_t{1} << rule->slot : 0;
    build->text_slots &= ~bit;
    if (owns_text(*slot)) {
      // A rule that keeps the value as its parsed string has copied it already.
      if (slot->value.text != slot->value_text &&
          ustring_full_copy(slot->value_text, a->value) == 0)
        return ksdlelem_build_raise(build, code_attribute_value);
    } else {
      slot->value_text = a->value;
      slot->value_text_borrowed = 1;
    }
    slot->name_line = a->name_line;
    slot->name_column = a->name_column;
    slot->value_start_line = start[0];
    slot->value_start_column = start[1];
    slot->value_end_line = end[0];
    slot->value_end_column = end[1];
    slot->presence = ksdlelem_att_present;
  }
  // The slots of a record taken again that held text and are not filled this time are emptied.
  for (uint32_t i = 0; build->text_slots != 0 && i < build->slot_count && i < 32; ++i) {
    const uint32_t bit = uint32_t{1} << i;
    if ((build->text_slots & bit) == 0) continue;
    ksdlelem_att_slot& s = build->slots[i];
    if (owns_text(s) && ustring_clear_keep_min_capacity(s.value_text) == 0) {
      return ksdlelem_build_raise(build, code_attribute_value);
    }
    build->text_slots &= ~bit;
  }
  return 1;
}

int32_t ksdlelem_build_declare_identifier(ksdlelem_build* build, uint32_t set, ustring identifier) {
  if (set >= ksdlelem_ids_count || set == ksdlelem_ids_global)
    return set_code(build->error, code_register);
  const idset own = build->tree->ids[set];
  const idset global = build->tree->ids[ksdlelem_ids_global];
  // A registration refuses an identifier already there: only a refused one is looked up, to tell
  // a used identifier from a failed registration.
  if (idset_register(own, identifier, build->element) == 0) {
    return set_code(build->error, idset_is_registered(own, identifier) != 0
                                      ? ksdlelem_code_identifier_used
                                      : code_register);
  }
  if (idset_register(global, identifier, build->element) == 0) {
    return set_code(build->error, idset_is_registered(global, identifier) != 0
                                      ? ksdlelem_code_identifier_used
                                      : code_register);
  }
  return 1;
}

int32_t ksdlelem_build_check_reference(ksdlelem_build* build, uint32_t set, ustring reference) {
  if (set >= ksdlelem_ids_count || idset_is_registered(build->tree->ids[set], reference) == 0)
    return set_code(build->error, ksdlelem_code_unknown_reference);
  return 1;
}

void ksdlelem_build_keep_text(ksdlelem_att_slot* slot) { slot->value.text = slot->value_text; }

int32_t ksdlelem_build_parse_keyword(int32_t* output, ustring value, ksdlerr error,
                                     const ksdlelem_keyword* words, uint32_t word_count) {
  // The value's code points, read in place, are compared with each word (a dead string reads as
  // empty).
  const ksdlelem_chars v = ksdlelem_chars_of(value);
  if (v.count <= 0) return set_code(error, code_empty);
  const auto count = static_cast<uint32_t>(v.count);
  for (uint32_t i = 0; i < word_count; ++i) {
    if (ksdlelem_same_word(v.chars, count, words[i].word)) {
      *output = words[i].code;
      return 1;
    }
  }
  return set_code(error, code_keyword);
}

int32_t ksdlelem_build_read_identifier(ksdlelem_build* build, ksdlelem_att_slot* slot,
                                       ustring value, uint32_t set) {
  if (ksdlelem_att_copy_resid(slot->value_text, value, build->error) == 0) return 0;
  ksdlelem_build_keep_text(slot);
  return ksdlelem_build_declare_identifier(build, set, slot->value_text);
}

int32_t ksdlelem_build_read_optional_reference(ksdlelem_build* build, ksdlelem_att_slot* slot,
                                               ustring value, uint32_t set,
                                               int32_t (*copy)(ustring destination, ustring value,
                                                               ksdlerr error)) {
  const ksdlelem_chars v = ksdlelem_chars_of(value);
  if (v.count == 0) {
    ksdlelem_build_keep_text(slot);
    return ustring_clear_keep_min_capacity(slot->value_text) != 0
               ? 1
               : set_code(build->error, code_attribute_value);
  }
  const bool blank = v.count > 0 && ksdlelem_all_blank(v.chars, v.count);
  if (!blank && copy(slot->value_text, value, build->error) == 0) return 0;
  ksdlelem_build_keep_text(slot);
  return ksdlelem_build_check_reference(build, set, value);
}

int32_t ksdlelem_build_raise_missing(ksdlelem_build* build, const char* attribute_name) {
  set_code(build->error, ksdlelem_code_missing);
  ksdlerr_set_error_elem_name(build->error, build->header->element_name);
  ksdlerr_set_error_attribute_name_str(build->error, attribute_name);
  set_element_pos(build);
  ksdlerr_raise_error(build->error);
  return 0;
}

int32_t ksdlelem_build_raise_required_by(ksdlelem_build* build, const char* attribute_name,
                                         uint32_t related_slot) {
  const ksdlelem_att_slot& related = build->slots[related_slot];
  set_code(build->error, ksdlelem_code_required_by);
  ksdlerr_set_error_elem_name(build->error, build->header->element_name);
  ksdlerr_set_error_attribute_name_str(build->error, attribute_name);
  ksdlelem_error_set_slot_attribute(build->error, related, true);
  set_element_pos(build);
  ksdlerr_raise_error(build->error);
  return 0;
}

int32_t ksdlelem_build_raise_not_applicable(ksdlelem_build* build, uint32_t slot,
                                            uint32_t related_slot, const char* related_name,
                                            const char* related_default) {
  const ksdlelem_att_slot& s = build->slots[slot];
  const ksdlelem_att_slot& related = build->slots[related_slot];
  set_code(build->error, ksdlelem_code_not_applicable);
  ksdlerr_set_error_elem_name(build->error, build->header->element_name);
  ksdlelem_error_set_slot_attribute(build->error, s, false);
  if (related.presence == ksdlelem_att_present) {
    ksdlelem_error_set_slot_attribute(build->error, related, true);
  } else {
    // The related attribute stands at its default: the message names it with its default word.
    working_pair w;
    if ((w.a = ustring_object_create()) != 0 && (w.b = ustring_object_create()) != 0 &&
        ustring_from_string(w.a, related_name, 0) != 0 &&
        ustring_from_string(w.b, related_default, 0) != 0) {
      ksdlerr_set_error_relative_attribute(build->error, w.a, w.b);
    }
  }
  const int32_t start[2] = {s.name_line, s.name_column};
  ksdlerr_set_error_pos(build->error, start, nullptr);
  ksdlerr_raise_error(build->error);
  return 0;
}

int32_t ksdlelem_build_raise_attribute(ksdlelem_build* build, int32_t code, uint32_t slot) {
  const ksdlelem_att_slot& s = build->slots[slot];
  const int32_t start[2] = {s.value_start_line, s.value_start_column};
  const int32_t end[2] = {s.value_end_line, s.value_end_column};
  set_code(build->error, code);
  ksdlerr_set_error_elem_name(build->error, build->header->element_name);
  ksdlelem_error_set_slot_attribute(build->error, s, false);
  ksdlerr_set_error_pos(build->error, start, end);
  ksdlerr_raise_error(build->error);
  return 0;
}

int32_t ksdlelem_error_set_slot_attribute(ksdlerr error, const ksdlelem_att_slot& slot,
                                          bool related) {
  // The slot keeps its name as static text: a string is made for the report alone.
  working_pair name;
  if (slot.name != nullptr && (name.a = ustring_object_create()) != 0)
    ustring_from_string(name.a, slot.name, 0);
  return related ? ksdlerr_set_error_relative_attribute(error, name.a, slot.value_text)
                 : ksdlerr_set_error_attribute(error, name.a, slot.value_text);
}

int32_t ksdlelem_build_raise(ksdlelem_build* build, int32_t code) {
  set_code(build->error, code);
  ksdlerr_set_error_elem_name(build->error, build->header->element_name);
  set_element_pos(build);
  ksdlerr_raise_error(build->error);
  return 0;
}

int32_t ksdlelem_build_raise_child(ksdlelem_build* build, int32_t code, xmlnode child,
                                   ustring child_name, const char* child_word) {
  int32_t start[2] = {};
  int32_t end[2] = {};
  xmlnode_explore_get_pos(child, start, end);
  set_code(build->error, code);
  ksdlerr_set_error_elem_name(build->error, build->header->element_name);
  if (child_word != nullptr) {
    ksdlerr_set_error_child_name_str(build->error, child_word);
  } else {
    ksdlerr_set_error_child_name(build->error, child_name);
  }
  ksdlerr_set_error_pos(build->error, start, end);
  ksdlerr_raise_error(build->error);
  return 0;
}

int32_t ksdlelem_build_raise_child_count(ksdlelem_build* build, int32_t code,
                                         const char* child_name, int32_t count, int32_t limit) {
  set_code(build->error, code);
  ksdlerr_set_error_elem_name(build->error, build->header->element_name);
  ksdlerr_set_error_child_name_str(build->error, child_name);
  ksdlerr_set_error_child_count(build->error, count, limit);
  set_element_pos(build);
  ksdlerr_raise_error(build->error);
  return 0;
}

int32_t ksdlelem_build_walk_children(ksdlelem_build* build, const ksdlelem_child_rules* rules) {
  const int32_t count = xmlnode_explore_get_child_count(build->node);
  if (count < 0) return ksdlelem_build_raise(build, code_children_count);
  if (count == 0) return 1;
  ksdlelem_tree_record* tree = build->tree;
  if (!ensure(&tree->child_text)) return ksdlelem_build_raise(build, code_children_string_1);
  if (!ensure(&tree->child_tag)) return ksdlelem_build_raise(build, code_children_string_2);
  // A child's text or tag is read where its node holds it (the rules only read it); a node without
  // its string has it copied into the tree's working string, which the walks nested in the
  // child's rule may then overwrite, and the next child is read afresh.
  xml_name_record text{tree->child_text, 0, 0, 0, 0};
  xml_name_record tag{tree->child_tag, 0, 0, 0, 0};
  for (int32_t i = 0; i < count; ++i) {
    const xmlnode child = xmlnode_explore_get_child(build->node, static_cast<uint32_t>(i));
    const uint32_t type = child != 0 ? xmlnode_explore_get_type(child) : xml_node_none;
    const xml_name_record* read = nullptr;
    switch (type) {
      case xml_node_comment:
        break;
      case xml_node_text:
        if (xmlnode_explore_ref_text(child, &read) == 0 || read->text == 0) {
          if (xmlnode_explore_get_text(child, &text) == 0)
            return ksdlelem_build_raise(build, code_child_text);
          read = &text;
        }
        if (rules != nullptr && rules->text != nullptr) {
          if (rules->text(build, child, read, rules->context) == 0) return 0;
        } else if (!ksdlelem_is_blank(read->text)) {
          return ksdlelem_build_raise_child(build, ksdlelem_code_text, child, 0, "Text");
        }
        break;
      case xml_node_element:
        if (xmlnode_explore_ref_tag(child, &read) == 0 || read->text == 0) {
          if (xmlnode_explore_get_tag(child, &tag) == 0)
            return ksdlelem_build_raise(build, code_child_tag);
          read = &tag;
        }
        if (rules == nullptr || rules->element == nullptr)
          return ksdlelem_build_raise_child(build, ksdlelem_code_child_element, child, read->text,
                                            nullptr);
        if (rules->element(build, child, read, rules->context) == 0) return 0;
        break;
      default:
        if (node_word(type) == nullptr) return ksdlelem_build_raise(build, code_child);
        return ksdlelem_build_raise_child(build, ksdlelem_code_child_node, child, 0,
                                          node_word(type));
    }
  }
  return 1;
}

int32_t ksdlelem_build_collect_text(ksdlelem_build* build, xmlnode child,
                                    const xml_name_record* text, int32_t trimmed) {
  const ksdlelem_kind_layout* kind = ksdlelem_kind_of(build->type);
  auto* content = ksdlelem_field_at<ksdlelem_freetext>(build->header, kind->freetext);
  if (content == nullptr) return ksdlelem_build_raise(build, code_segments);
  if (content->segments == nullptr || content->segment_count == 0) {
    // Room for a segment per child, made at the element's first text; a record taken again keeps
    // the array of its last element when that is large enough.
    const int32_t children = xmlnode_explore_get_child_count(build->node);
    if (children <= 0) return ksdlelem_build_raise(build, code_segments);
    if (content->segments == nullptr ||
        content->segment_capacity < static_cast<uint32_t>(children)) {
      callmem_deallocate_func(content->segments, "UNKNOWN", nullptr);
      content->segment_capacity = 0;
      content->segments = static_cast<ksdlelem_freetext_segment*>(callmem_allocate_func(
          static_cast<uint32_t>(children), sizeof(ksdlelem_freetext_segment), "UNKNOWN", 0));
      if (content->segments == nullptr) return ksdlelem_build_raise(build, code_segments);
      content->segment_capacity = static_cast<uint32_t>(children);
    }
    content->segment_count = 0;
  }
  if (content->segment_count >= content->segment_capacity)
    return ksdlelem_build_raise(build, code_segments);
  int32_t start[2] = {};
  int32_t end[2] = {};
  if (xmlnode_explore_get_pos(child, start, end) == 0)
    return ksdlelem_build_raise(build, code_child_text);
  const int32_t length = ustring_length(content->content);
  if (length < 0) return ksdlelem_build_raise(build, code_append_text);
  content->segments[content->segment_count++] =
      ksdlelem_freetext_segment{static_cast<uint32_t>(length), start[0], start[1], end[0], end[1]};
  const int32_t appended = trimmed != 0 ? elemva_value_trim_concat(content->content, text->text)
                                        : ustring_concat(content->content, text->text);
  if (appended == 0) return ksdlelem_build_raise(build, code_append_text);
  content->state = ksdlelem_content_collected;
  return 1;
}

int32_t ksdlelem_build_link(ksdlelem_build* build, uint32_t parent_kinds, uint32_t root_count,
                            uint32_t counter) {
  const int32_t parent_type = ksdlelem_get_type(build->parent);
  if (parent_type == ksdlelem_type_none ||
      (parent_kinds & (uint32_t{1} << static_cast<uint32_t>(parent_type))) == 0) {
    return ksdlelem_build_raise(build, code_parent_kind);
  }
  void* parent = ksdlelem_element_find(build->parent, parent_type);
  const ksdlelem_kind_layout* kind = ksdlelem_kind_of(parent_type);
  if (parent == nullptr || kind->child_list < 0)
    return ksdlelem_build_raise(build, code_parent_record);
  int32_t* count = nullptr;
  uint32_t list = 0;
  if (parent_type == ksdlelem_type_kestrin_ksdl) {
    auto* root = static_cast<ksdlelem_kestrin_ksdl_element*>(parent);
    if (root_count >= ksdlelem_root_count_kinds)
      return ksdlelem_build_raise(build, code_parent_record);
    count = &root->counts[root_count];
    list = root->child_list;
  } else {
    auto* children = ksdlelem_field_at<ksdlelem_children>(parent, kind->child_list);
    count = &children->count;
    list = children->list;
  }
  if (blist_add(list, build->element) < 0) return ksdlelem_build_raise(build, code_parent_list);
  *count += 1;
  int32_t* reached = counter == ksdlelem_counter_resources ? &build->tree->resource_count
                     : counter == ksdlelem_counter_layers  ? &build->tree->layer_count
                                                           : nullptr;
  if (reached != nullptr) {
    const int32_t limit = counter == ksdlelem_counter_resources ? ksdlelem_document_resource_limit
                                                                : ksdlelem_document_layer_limit;
    if (*reached >= limit) {
      set_code(build->error, ksdlelem_code_too_many_resources);
      ksdlerr_set_error_elem_name(build->error, build->header->element_name);
      ksdlerr_set_error_child_name(build->error, build->header->element_name);
      ksdlerr_set_error_child_count(build->error, *reached, limit);
      set_element_pos(build);
      ksdlerr_raise_error(build->error);
      return 0;
    }
    *reached += 1;
  }
  return 1;
}

int32_t ksdlelem_build_finish(ksdlelem_build* build) {
  if (blist_add(build->tree->element_list, build->element) < 0) {
    ksdlelem_build_raise(build, code_element_list);
    return ksdlelem_build_fail(build);
  }
  build->header->state = ksdlelem_state_validated;
  return 1;
}

int32_t ksdlelem_build_fail(ksdlelem_build* build) {
  if (build->element != 0) give_back_or_destroy(build->tree, build->element, build->type);
  build->element = 0;
  build->header = nullptr;
  build->slots = nullptr;
  return 0;
}
