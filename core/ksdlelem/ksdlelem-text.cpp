// Text resources and their texts: a box of a given size in which 1 to 16 texts are laid out in one
// of eight writing orientations with a font set, an alignment, a line spacing and a vertical
// style, each of which a text may set for itself; a text holds at most 768 characters.
#include "ksdlelem/ksdlelem-content.h"
#include "ksdlelem/ksdlelem-kinds.h"
#include "ksdlelem/ksdlelem.h"

namespace {

// Raised by text_validate once all the content is collected: a length of 768 by ustring_length
// passes, 769 is refused.
constexpr int32_t code_too_long = 207;
// Raised when a text without a fontref cannot get a string of its own, or cannot copy the
// resource's reference into it.
constexpr int32_t code_inherit_fontref = 220062;
// Raised when the parent handle of a text finds no restext record, so there is nothing to take
// settings from.
constexpr int32_t code_inherit_settings = 220063;
constexpr int32_t most_texts = 16;
constexpr int32_t most_characters = 768;

// read_orientation passes the number of rows as a literal 8, so a row added or removed here must
// change that number too.
constexpr ksdlelem_keyword orientation_words[] = {
    {"h-ttb-ltr", ksdlelem_orientation_h_ttb_ltr}, {"h-ttb-rtl", ksdlelem_orientation_h_ttb_rtl},
    {"h-btt-ltr", ksdlelem_orientation_h_btt_ltr}, {"h-btt-rtl", ksdlelem_orientation_h_btt_rtl},
    {"v-ltr-ttb", ksdlelem_orientation_v_ltr_ttb}, {"v-ltr-btt", ksdlelem_orientation_v_ltr_btt},
    {"v-rtl-ttb", ksdlelem_orientation_v_rtl_ttb}, {"v-rtl-btt", ksdlelem_orientation_v_rtl_btt}};
// The literal 3 in read_join is the length of this table and has to follow it.
constexpr ksdlelem_keyword join_words[] = {{"none", ksdlelem_join_none},
                                           {"space", ksdlelem_join_space},
                                           {"nospace", ksdlelem_join_nospace}};

// A range test: it holds as long as the four vertical values stay next to each other in the enum,
// with v_ltr_ttb the lowest and v_rtl_btt the highest.
bool is_vertical(int32_t orientation) {
  return orientation >= ksdlelem_orientation_v_ltr_ttb &&
         orientation <= ksdlelem_orientation_v_rtl_btt;
}

int32_t read_resid(ksdlelem_build* build, ksdlelem_att_slot* slot, ustring value) {
  return ksdlelem_build_read_identifier(build, slot, value, ksdlelem_ids_resource);
}
int32_t read_size(ksdlelem_build* build, ksdlelem_att_slot* slot, ustring value) {
  return ksdlelem_att_parse_size(&slot->value.number[0], &slot->value.number[1], value,
                                 build->error);
}
int32_t read_orientation(ksdlelem_build* build, ksdlelem_att_slot* slot, ustring value) {
  return ksdlelem_build_parse_keyword(&slot->value.number[0], value, build->error,
                                      orientation_words, 8);
}
// The reference is looked up by the slot's own copy, not by the value passed in, so the copy has
// to succeed first. The font set must already be among the tree's identifiers when this runs.
int32_t read_fontref(ksdlelem_build* build, ksdlelem_att_slot* slot, ustring value) {
  if (ksdlelem_att_copy_fontref(slot->value_text, value, build->error) == 0) return 0;
  ksdlelem_build_keep_text(slot);
  return ksdlelem_build_check_reference(build, ksdlelem_ids_font, slot->value_text);
}
int32_t read_talign(ksdlelem_build* build, ksdlelem_att_slot* slot, ustring value) {
  return ksdlelem_att_parse_talign(&slot->value.number[0], value, build->error);
}
int32_t read_linespace(ksdlelem_build* build, ksdlelem_att_slot* slot, ustring value) {
  return ksdlelem_att_parse_linespace(&slot->value.number[0], value, build->error);
}
int32_t read_vstyle(ksdlelem_build* build, ksdlelem_att_slot* slot, ustring value) {
  return ksdlelem_att_parse_vstyle(&slot->value.number[0], value, build->error);
}
int32_t read_join(ksdlelem_build* build, ksdlelem_att_slot* slot, ustring value) {
  return ksdlelem_build_parse_keyword(&slot->value.number[0], value, build->error, join_words, 3);
}

constexpr ksdlelem_att_rule restext_rules[] = {
    {"resid", ksdlelem_restext_att_resid, read_resid, true},
    {"size", ksdlelem_restext_att_size, read_size},
    {"orientation", ksdlelem_restext_att_orientation, read_orientation},
    {"fontref", ksdlelem_restext_att_fontref, read_fontref, true},
    {"talign", ksdlelem_restext_att_talign, read_talign},
    {"linespace", ksdlelem_restext_att_linespace, read_linespace},
    {"vstyle", ksdlelem_restext_att_vstyle, read_vstyle}};

// Size and orientation have no row here: a text cannot set them and is laid out by those of its
// resource. The walk in text_validate takes the row count as a literal 5.
constexpr ksdlelem_att_rule text_rules[] = {
    {"fontref", ksdlelem_text_att_fontref, read_fontref, true},
    {"talign", ksdlelem_text_att_talign, read_talign},
    {"linespace", ksdlelem_text_att_linespace, read_linespace},
    {"vstyle", ksdlelem_text_att_vstyle, read_vstyle},
    {"join", ksdlelem_text_att_join, read_join}};

// Runs after the attribute walk, which fills the presence flags. The first missing attribute in
// this fixed order is the one reported: a resource lacking both size and fontref raises size
// alone. It also settles the optional values, which text_presence_rules later copies without
// asking whether the resource gave them.
int32_t restext_presence_rules(ksdlelem_build* b) {
  ksdlelem_att_slot* s = b->slots;
  auto present = [s](uint32_t slot) { return s[slot].presence == ksdlelem_att_present; };
  if (!present(ksdlelem_restext_att_resid)) return ksdlelem_build_raise_missing(b, "resid");
  if (!present(ksdlelem_restext_att_size)) return ksdlelem_build_raise_missing(b, "size");
  if (!present(ksdlelem_restext_att_orientation))
    return ksdlelem_build_raise_missing(b, "orientation");
  if (!present(ksdlelem_restext_att_fontref)) return ksdlelem_build_raise_missing(b, "fontref");
  // Defaults go into the value only; the presence flag keeps saying that the document did not give
  // the attribute.
  if (!present(ksdlelem_restext_att_talign))
    s[ksdlelem_restext_att_talign].value.number[0] = ksdlelem_talign_begin;
  if (!present(ksdlelem_restext_att_linespace))
    s[ksdlelem_restext_att_linespace].value.number[0] = 0;
  // A vstyle given with a horizontal orientation is refused whatever its value, even the one that
  // is the default. An absent one becomes natural in either orientation, so a text always finds a
  // value to inherit.
  if (present(ksdlelem_restext_att_vstyle)) {
    if (!is_vertical(s[ksdlelem_restext_att_orientation].value.number[0])) {
      return ksdlelem_build_raise_not_applicable(
          b, ksdlelem_restext_att_vstyle, ksdlelem_restext_att_orientation, "orientation", "");
    }
  } else {
    s[ksdlelem_restext_att_vstyle].value.number[0] = ksdlelem_vstyle_natural;
  }
  return 1;
}

// The values a text lacks come from its resource (the slots stay absent); a vertical style needs
// a vertical orientation of the resource.
int32_t text_presence_rules(ksdlelem_build* b, const ksdlelem_restext_element* restext) {
  ksdlelem_att_slot* s = b->slots;
  const ksdlelem_att_slot* r = restext->att;
  auto present = [s](uint32_t slot) { return s[slot].presence == ksdlelem_att_present; };
  // The reference is copied into a string that belongs to the text's slot instead of sharing the
  // resource's handle, so each record keeps its own. The slot may hold a string already; one is
  // created only when it has none.
  if (!present(ksdlelem_text_att_fontref)) {
    ksdlelem_att_slot& slot = s[ksdlelem_text_att_fontref];
    if (slot.value_text == 0 && (slot.value_text = ustring_object_create()) == 0)
      return ksdlelem_build_raise(b, code_inherit_fontref);
    slot.value.text = slot.value_text;
    if (ustring_full_copy(slot.value_text, r[ksdlelem_restext_att_fontref].value_text) == 0)
      return ksdlelem_build_raise(b, code_inherit_fontref);
  }
  // Each pair is the text's slot, then the resource's slot. The two enums number their slots
  // separately, so the numbers cannot be used across them.
  const uint32_t inherited[][2] = {{ksdlelem_text_att_talign, ksdlelem_restext_att_talign},
                                   {ksdlelem_text_att_linespace, ksdlelem_restext_att_linespace},
                                   {ksdlelem_text_att_vstyle, ksdlelem_restext_att_vstyle}};
  for (const auto& pair : inherited) {
    // Presence decides, not the value: with a resource linespace of 10, a text that gives none
    // gets 10, while one whose given value reads as 0 keeps 0.
    if (!present(pair[0])) s[pair[0]].value.number[0] = r[pair[1]].value.number[0];
  }
  const ksdlelem_att_slot& orientation = r[ksdlelem_restext_att_orientation];
  // Only a vstyle written on the text itself is tested. An inherited one needs no test, since
  // restext_presence_rules has already refused a given style on a horizontal resource and stored
  // natural for an absent one.
  if (present(ksdlelem_text_att_vstyle) && !is_vertical(orientation.value.number[0])) {
    const ksdlelem_att_slot& vstyle = s[ksdlelem_text_att_vstyle];
    // The error is put together here because it spans two elements: the vstyle slot is the text's
    // and the orientation slot the resource's, while ksdlelem_build_raise_not_applicable takes
    // slot numbers of a single build.
    ksdlerr_set_error_code(b->error, ksdlelem_code_not_applicable);
    ksdlerr_set_error_elem_name(b->error, b->header->element_name);
    ksdlelem_error_set_slot_attribute(b->error, vstyle, false);
    ksdlelem_error_set_slot_attribute(b->error, orientation, true);
    ksdlerr_set_error_relative_elem_name_str(b->error, "restext");
    // The position is that of the vstyle attribute's name in the text, the place where the
    // document has to change, not that of the resource's orientation.
    const int32_t start[2] = {vstyle.name_line, vstyle.name_column};
    ksdlerr_set_error_pos(b->error, start, nullptr);
    ksdlerr_raise_error(b->error);
    return 0;
  }
  // Join has no counterpart on the resource, so it gets a fixed default instead of a place among
  // the inherited pairs.
  if (!present(ksdlelem_text_att_join))
    s[ksdlelem_text_att_join].value.number[0] = ksdlelem_join_none;
  return 1;
}

int32_t collect_text(ksdlelem_build* build, xmlnode child, const xml_name_record* text, void*) {
  return ksdlelem_build_collect_text(build, child, text, 0);
}

// One text element of a resource (parent), linked under it when valid.
int32_t text_validate(ksdlelem_tree_record* tree, uint32_t parent, xmlnode node, ksdlerr error) {
  ksdlelem_build b;
  if (ksdlelem_build_begin(&b, tree, parent, node, error, ksdlelem_type_text, "text") == 0)
    return 0;
  // The resource's slots must be settled by now, defaults included, because text_presence_rules
  // copies from them.
  const auto* restext = static_cast<const ksdlelem_restext_element*>(
      ksdlelem_element_find(parent, ksdlelem_type_restext));
  if (restext == nullptr) {
    ksdlelem_build_raise(&b, code_inherit_settings);
    return ksdlelem_build_fail(&b);
  }
  const ksdlelem_child_rules content{collect_text, nullptr, nullptr};
  // The first step to fail ends the chain, so one error is raised for the element. Attributes come
  // before content: a text with both a bad attribute and too many characters reports the
  // attribute.
  if (ksdlelem_build_walk_attributes(&b, text_rules, 5) == 0 ||
      text_presence_rules(&b, restext) == 0 || ksdlelem_build_walk_children(&b, &content) == 0) {
    return ksdlelem_build_fail(&b);
  }
  const auto* record = reinterpret_cast<const ksdlelem_text_element*>(b.header);
  // Tested after the child walk because the content may arrive in several pieces and only their
  // total counts.
  if (ustring_length(record->freetext.content) > most_characters) {
    ksdlelem_build_raise(&b, code_too_long);
    return ksdlelem_build_fail(&b);
  }
  // Linking comes last, so a text that failed a check is not counted among the resource's
  // children. The mask has the bit of restext alone, the one parent type a text accepts.
  if (ksdlelem_build_link(&b, uint32_t{1} << ksdlelem_type_restext, 0, ksdlelem_counter_none) ==
      0) {
    return ksdlelem_build_fail(&b);
  }
  return ksdlelem_build_finish(&b);
}

// A child element of the resource: a text is validated and linked under it; any other is 9983.
int32_t text_child(ksdlelem_build* build, xmlnode child, const xml_name_record* tag, void*) {
  if (!ksdlelem_is_word(tag->text, "text")) {
    return ksdlelem_build_raise_child(build, ksdlelem_code_child_element, child, tag->text,
                                      nullptr);
  }
  // The new text gets the resource's element as its parent, and the same tree and error record, so
  // a failure inside it is what the caller of the whole walk sees.
  return text_validate(build->tree, build->element, child, build->error);
}

}  // namespace

// Expects a resource whose attributes have been read and defaulted. It neither checks how many
// texts there are nor links the resource; ksdlelem_restext_validate does both afterwards. A null
// tree or resource returns 0 with nothing raised.
int32_t ksdlelem_restext_validate_texts(ksdlelem_tree_record* tree,
                                        const ksdlelem_restext_element* restext, uint32_t element,
                                        xmlnode node, ksdlerr error) {
  if (tree == nullptr || restext == nullptr) return 0;
  // A walk over the resource's children that names the resource in its errors.
  auto* header = const_cast<ksdlelem_record_header*>(&restext->header);
  // Filled by position instead of through ksdlelem_build_begin, because the element already exists
  // and must not be begun twice. The values follow the field order of ksdlelem_build, so a change
  // to that struct has to be carried over here.
  ksdlelem_build walk{tree,
                      error,
                      node,
                      restext->header.parent,
                      ksdlelem_type_restext,
                      element,
                      header,
                      const_cast<ksdlelem_att_slot*>(restext->att),
                      ksdlelem_restext_att_count,
                      0};
  const ksdlelem_child_rules texts{nullptr, text_child, nullptr};
  return ksdlelem_build_walk_children(&walk, &texts);
}

// The order matters: attributes, then defaults, then texts, which copy those defaults, then the
// count, which the linked texts have raised, and last the link to the root. Any failure after the
// build has begun leaves through ksdlelem_build_fail.
int32_t ksdlelem_restext_validate(ksdlelem_tree_record* tree, uint32_t parent, xmlnode node,
                                  ksdlerr error) {
  ksdlelem_build b;
  if (ksdlelem_build_begin(&b, tree, parent, node, error, ksdlelem_type_restext, "restext") == 0)
    return 0;
  if (ksdlelem_build_walk_attributes(&b, restext_rules, 7) == 0 ||
      restext_presence_rules(&b) == 0) {
    return ksdlelem_build_fail(&b);
  }
  const auto* record = reinterpret_cast<const ksdlelem_restext_element*>(b.header);
  if (ksdlelem_restext_validate_texts(tree, record, b.element, node, error) == 0)
    return ksdlelem_build_fail(&b);
  // Read after the walk, so every text has been validated by then: with 17 texts, an error inside
  // the 17th is reported before the excess itself. No text at all fails the lower bound of 1.
  const int32_t count = record->children.count;
  if (count < 1) {
    ksdlelem_build_raise_child_count(&b, ksdlelem_code_too_few_children, "text", count, 1);
    return ksdlelem_build_fail(&b);
  }
  if (count > most_texts) {
    ksdlelem_build_raise_child_count(&b, ksdlelem_code_too_many_children, "text", count,
                                     most_texts);
    return ksdlelem_build_fail(&b);
  }
  // The root is the only parent allowed. Unlike a text, a resource is entered in a count of the
  // root and in the resources counter.
  if (ksdlelem_build_link(&b, uint32_t{1} << ksdlelem_type_kestrin_ksdl,
                          ksdlelem_root_count_restext, ksdlelem_counter_resources) == 0) {
    return ksdlelem_build_fail(&b);
  }
  return ksdlelem_build_finish(&b);
}
