// The layer element: one resource of the document placed on the slide, directly under the root or
// inside a button. A layer takes part in the lead representation, the vignette or both (leapout);
// in a button it shows in one state of the button or always (visible), and only the lead takes
// part there. reactivity is the alpha threshold of the layer's hit mask.
#include "ksdlelem/ksdlelem-structure.h"

namespace {

// Checks one layer and links it to its parent, whose kind decides several of the rules. The
// attribute walk sends each value to its reader through layer_rules: the placement readers are the
// ones merges use too, while the identifier, leapout, visible and reactivity are read here.
// presence_rules then looks for what is missing and fills in the default threshold, and after the
// link check_state_layer compares visible with combine. The later steps read slots that the
// earlier ones filled, so the order of the chain in ksdlelem_validate_layer must be kept.
constexpr int32_t code_empty = 101;
constexpr int32_t code_character = 103;
constexpr int32_t code_hexadecimal = 106;
constexpr int32_t code_too_long = 108;
constexpr int32_t code_too_short = 109;
constexpr int32_t code_button_leapout = 118;
constexpr int32_t code_attribute_for_button = 9988;
constexpr int32_t code_attribute_outside_button = 9989;
constexpr int32_t code_state_layer_not_clip = 222;

// The same threshold as writing #7F, since 7 * 16 + 15 = 127, about the middle of the 0 to 255
// that two digits can give.
constexpr int32_t default_reactivity = 127;

// One bit for each kind of parent the link may accept. The element kinds go up to 27, so each has
// a bit of its own in 32.
constexpr uint32_t parent_kinds =
    (uint32_t{1} << ksdlelem_type_kestrin_ksdl) | (uint32_t{1} << ksdlelem_type_button);

// The placement rules are given only the slot of resref and reach the others by their distance
// from it. A slot added between resref and shadowref in the layer's numbering alone stops the
// compilation here.
static_assert(ksdlelem_layer_att_shadowref - ksdlelem_layer_att_resref ==
              ksdlelem_placement_shadowref);

// The readers pass the length of this table and of visible_words as the literal 3, which must
// change when a word is added.
constexpr ksdlelem_keyword leapout_words[] = {{"all", ksdlelem_leapout_all},
                                              {"lead", ksdlelem_leapout_lead},
                                              {"vignette", ksdlelem_leapout_vignette}};
constexpr ksdlelem_keyword visible_words[] = {{"always", ksdlelem_visible_always},
                                              {"not-selected", ksdlelem_visible_not_selected},
                                              {"selected", ksdlelem_visible_selected}};

int32_t fail(ksdlerr error, int32_t code) {
  ksdlerr_set_error_code(error, code);
  return 0;
}

// Needs only the parent handle, which the build has before the layer is linked, so read_leapout
// can already ask during the attribute walk.
bool in_button(const ksdlelem_build& b) {
  return ksdlelem_get_type(b.parent) == ksdlelem_type_button;
}

int32_t hex_digit(uint32_t c) {
  if (c >= '0' && c <= '9') return static_cast<int32_t>(c - '0');
  if (c >= 'A' && c <= 'F') return static_cast<int32_t>(c - 'A') + 10;
  if (c >= 'a' && c <= 'f') return static_cast<int32_t>(c - 'a') + 10;
  return -1;
}

int32_t read_layerid(ksdlelem_build* build, ksdlelem_att_slot* slot, ustring value) {
  return ksdlelem_build_read_identifier(build, slot, value, ksdlelem_ids_layer);
}
// Inside a button only the lead representation can hold the layer.
int32_t read_leapout(ksdlelem_build* build, ksdlelem_att_slot* slot, ustring value) {
  int32_t code = 0;
  // A word outside the table fails in the parser, with the parser's own error. In a button, "all"
  // and "vignette" are known words and get 118 below, while "lead" passes; the slot is written
  // only after both tests.
  if (ksdlelem_build_parse_keyword(&code, value, build->error, leapout_words, 3) == 0) return 0;
  if (code != ksdlelem_leapout_lead && in_button(*build))
    return fail(build->error, code_button_leapout);
  slot->value.number[0] = code;
  return 1;
}
int32_t read_visible(ksdlelem_build* build, ksdlelem_att_slot* slot, ustring value) {
  return ksdlelem_build_parse_keyword(&slot->value.number[0], value, build->error, visible_words,
                                      3);
}
// "#" and two hexadecimal digits: the length first (empty, too long, too short), then the "#",
// then the digits.
int32_t read_reactivity(ksdlelem_build* build, ksdlelem_att_slot* slot, ustring value) {
  const int32_t n = ustring_length(value);
  if (n <= 0) return fail(build->error, code_empty);
  if (n > 3) return fail(build->error, code_too_long);
  if (n < 3) return fail(build->error, code_too_short);
  // ustring_char counts from 1, so the "#" is character 1 and the digits are 2 and 3. The length
  // tests above make sure that all three exist.
  if (ustring_char(value, 1) != '#') return fail(build->error, code_character);
  const int32_t high = hex_digit(ustring_char(value, 2));
  const int32_t low = hex_digit(ustring_char(value, 3));
  // hex_digit gives -1 for anything that is no digit, so both must be tested before they are
  // combined: "#0G" would otherwise come out as -1.
  if (high < 0 || low < 0) return fail(build->error, code_hexadecimal);
  // Digits of either case are accepted: "#8A" and "#8a" both give 8 * 16 + 10 = 138.
  slot->value.number[0] = high * 16 + low;
  return 1;
}

constexpr ksdlelem_att_rule layer_rules[] = {
    {"layerid", ksdlelem_layer_att_layerid, read_layerid, true},
    {"leapout", ksdlelem_layer_att_leapout, read_leapout},
    {"resref", ksdlelem_layer_att_resref, ksdlelem_placement_read_resref, true},
    {"flip", ksdlelem_layer_att_flip, ksdlelem_placement_read_flip},
    {"filterref", ksdlelem_layer_att_filterref, ksdlelem_placement_read_filterref, true},
    {"reliefref", ksdlelem_layer_att_reliefref, ksdlelem_placement_read_reliefref, true},
    {"blur", ksdlelem_layer_att_blur, ksdlelem_placement_read_blur},
    {"opacity", ksdlelem_layer_att_opacity, ksdlelem_placement_read_opacity},
    {"angle", ksdlelem_layer_att_angle, ksdlelem_placement_read_angle},
    {"sharpness", ksdlelem_layer_att_sharpness, ksdlelem_placement_read_sharpness},
    {"pos", ksdlelem_layer_att_pos, ksdlelem_placement_read_pos},
    {"align", ksdlelem_layer_att_align, ksdlelem_placement_read_align},
    {"combine", ksdlelem_layer_att_combine, ksdlelem_placement_read_combine},
    {"shadowref", ksdlelem_layer_att_shadowref, ksdlelem_placement_read_shadowref, true},
    {"visible", ksdlelem_layer_att_visible, read_visible},
    {"reactivity", ksdlelem_layer_att_reactivity, read_reactivity}};
// Computed from the table, so a new row reaches the attribute walk without a number to adjust
// elsewhere.
constexpr uint32_t layer_rule_count = sizeof(layer_rules) / sizeof(layer_rules[0]);

// visible depends on the parent: required in a button (at the element), refused elsewhere (at the
// attribute's name).
int32_t raise_visible(ksdlelem_build* b, bool present) {
  const ksdlelem_att_slot& visible = b->slots[ksdlelem_layer_att_visible];
  ksdlerr_set_error_code(b->error,
                         present ? code_attribute_outside_button : code_attribute_for_button);
  ksdlerr_set_error_elem_name(b->error, b->header->element_name);
  ksdlerr_set_error_relative_elem_name_str(b->error, "button");
  if (present) {
    ksdlelem_error_set_slot_attribute(b->error, visible, false);
    const int32_t start[2] = {visible.name_line, visible.name_column};
    ksdlerr_set_error_pos(b->error, start, nullptr);
  } else {
    // An omitted attribute has no name or position of its own in the document, so the name is
    // given as text and the error covers the element from start to end.
    ksdlerr_set_error_attribute_name_str(b->error, "visible");
    const int32_t start[2] = {b->header->start_line, b->header->start_column};
    const int32_t end[2] = {b->header->end_line, b->header->end_column};
    ksdlerr_set_error_pos(b->error, start, end);
  }
  ksdlerr_raise_error(b->error);
  return 0;
}

// Runs once all attributes are read, because it judges by the presence marks. A layer that lacks
// several things is reported for the first in this order: layerid, leapout, the placement
// attributes, visible.
int32_t presence_rules(ksdlelem_build* b) {
  const ksdlelem_att_slot* s = b->slots;
  auto present = [s](uint32_t slot) { return s[slot].presence == ksdlelem_att_present; };
  if (!present(ksdlelem_layer_att_layerid)) return ksdlelem_build_raise_missing(b, "layerid");
  if (!present(ksdlelem_layer_att_leapout)) return ksdlelem_build_raise_missing(b, "leapout");
  if (ksdlelem_placement_presence_rules(b, ksdlelem_layer_att_resref) == 0) return 0;
  const bool button = in_button(*b);
  // The attribute must be there exactly when the parent is a button, so one comparison finds both
  // mistakes, and passing on the presence tells raise_visible which of the two it is.
  if (present(ksdlelem_layer_att_visible) != button)
    return raise_visible(b, present(ksdlelem_layer_att_visible));
  // Only the value is filled in. The slot stays marked as absent, so an omitted threshold can
  // still be told from a written #7F.
  if (!present(ksdlelem_layer_att_reactivity))
    b->slots[ksdlelem_layer_att_reactivity].value.number[0] = default_reactivity;
  return 1;
}

// A layer that shows in one state of its button only must clip: the picture of a state is cut
// out of the button's picture. The error names the combine value, not the element.
int32_t check_state_layer(ksdlelem_build* b) {
  if (!in_button(*b)) return 1;
  // In a button this value is certain to have been read, because presence_rules has already
  // refused a button's layer without visible.
  const int32_t visible = b->slots[ksdlelem_layer_att_visible].value.number[0];
  const ksdlelem_att_slot& combine = b->slots[ksdlelem_layer_att_combine];
  // With "always" any combine value passes. With "selected" or "not-selected" only clip does, and
  // anything else gives 222.
  if (visible == ksdlelem_visible_always || combine.value.number[0] == ksdlelem_combine_clip)
    return 1;
  const int32_t start[2] = {combine.value_start_line, combine.value_start_column};
  const int32_t end[2] = {combine.value_end_line, combine.value_end_column};
  ksdlerr_set_error_code(b->error, code_state_layer_not_clip);
  ksdlelem_error_set_slot_attribute(b->error, combine, false);
  ksdlerr_set_error_pos(b->error, start, end);
  ksdlerr_raise_error(b->error);
  return 0;
}

}  // namespace

int32_t ksdlelem_validate_layer(ksdlelem_tree_record* tree, uint32_t parent, xmlnode node,
                                ksdlerr error) {
  ksdlelem_build b;
  if (ksdlelem_build_begin(&b, tree, parent, node, error, ksdlelem_type_layer, "layer") == 0)
    return 0;
  // The state check comes last, so a layer it refuses has already been linked to its button when
  // ksdlelem_build_fail is called. Putting it before presence_rules would let it read a visible
  // slot that may not have been filled.
  if (ksdlelem_build_walk_attributes(&b, layer_rules, layer_rule_count) == 0 ||
      presence_rules(&b) == 0 || ksdlelem_build_walk_children(&b, nullptr) == 0 ||
      ksdlelem_build_link(&b, parent_kinds, ksdlelem_root_count_layer, ksdlelem_counter_layers) ==
          0 ||
      check_state_layer(&b) == 0) {
    return ksdlelem_build_fail(&b);
  }
  return ksdlelem_build_finish(&b);
}
