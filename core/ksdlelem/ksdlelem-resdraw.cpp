// The drawn-figure resource element: a rectangle, rounded rectangle or ellipse of a given size,
// outlined with a stroke of a given thickness or filled, in one colour.
#include "ksdlelem/ksdlelem-content.h"
#include "ksdlelem/ksdlelem.h"

namespace {

constexpr int32_t code_empty = 101;
// Stored when thick is absent, whatever stroke says, so a filled figure also ends up with 8 in its
// thick slot.
constexpr int32_t default_thick = 8;
constexpr int32_t default_round = 16;

// The lookup in read_figure passes the length of this table as a literal 3, so a word added here
// must raise that count too.
constexpr ksdlelem_keyword figure_words[] = {{"rect", ksdlelem_figure_rect},
                                             {"roundrect", ksdlelem_figure_roundrect},
                                             {"ellipse", ksdlelem_figure_ellipse}};

int32_t read_resid(ksdlelem_build* build, ksdlelem_att_slot* slot, ustring value) {
  return ksdlelem_build_read_identifier(build, slot, value, ksdlelem_ids_resource);
}
int32_t read_size(ksdlelem_build* build, ksdlelem_att_slot* slot, ustring value) {
  return ksdlelem_att_parse_size(&slot->value.number[0], &slot->value.number[1], value,
                                 build->error);
}
int32_t read_figure(ksdlelem_build* build, ksdlelem_att_slot* slot, ustring value) {
  return ksdlelem_build_parse_keyword(&slot->value.number[0], value, build->error, figure_words, 3);
}
int32_t read_stroke(ksdlelem_build* build, ksdlelem_att_slot* slot, ustring value) {
  return ksdlelem_att_parse_onoff(&slot->value.number[0], value, build->error);
}
int32_t read_thick(ksdlelem_build* build, ksdlelem_att_slot* slot, ustring value) {
  return ksdlelem_att_parse_thick(&slot->value.number[0], value, build->error);
}
// X,Y radii: X 1..640, Y 1..480.
int32_t read_round(ksdlelem_build* build, ksdlelem_att_slot* slot, ustring value) {
  // An empty value is refused here with 101, before the split gets a chance to report it under a
  // code of its own.
  if (ustring_length(value) <= 0) {
    ksdlerr_set_error_code(build->error, code_empty);
    return 0;
  }
  ksdlelem_value_parts parts;
  // Both radii are parsed into locals and reach the slot only once the pair has passed: "640,481"
  // fails on Y, and the X of 640 is not stored either.
  int32_t x = 0;
  int32_t y = 0;
  if (parts.split(value, 2, build->error) == 0 || parts.number(0, &x, 1, 640, build->error) == 0 ||
      parts.number(1, &y, 1, 480, build->error) == 0) {
    return 0;
  }
  slot->value.number[0] = x;
  slot->value.number[1] = y;
  return 1;
}
int32_t read_color(ksdlelem_build* build, ksdlelem_att_slot* slot, ustring value) {
  return ksdlelem_att_parse_color(&slot->value.color, value, build->error);
}

// Ties each attribute name to its slot and reader. The validator passes the number of rows as a
// literal 7, which has to follow any change here.
constexpr ksdlelem_att_rule resdraw_rules[] = {
    {"resid", ksdlelem_resdraw_att_resid, read_resid, true},
    {"size", ksdlelem_resdraw_att_size, read_size},
    {"figure", ksdlelem_resdraw_att_figure, read_figure},
    {"stroke", ksdlelem_resdraw_att_stroke, read_stroke},
    {"thick", ksdlelem_resdraw_att_thick, read_thick},
    {"round", ksdlelem_resdraw_att_round, read_round},
    {"color", ksdlelem_resdraw_att_color, read_color}};

// Runs once all attributes have been read, so the checks between two slots don't depend on their
// order in the XML. The first rule broken decides the error: with both size and figure absent,
// size is reported.
int32_t presence_rules(ksdlelem_build* b) {
  ksdlelem_att_slot* s = b->slots;
  auto present = [s](uint32_t slot) { return s[slot].presence == ksdlelem_att_present; };
  if (!present(ksdlelem_resdraw_att_resid)) return ksdlelem_build_raise_missing(b, "resid");
  if (!present(ksdlelem_resdraw_att_size)) return ksdlelem_build_raise_missing(b, "size");
  if (!present(ksdlelem_resdraw_att_figure)) return ksdlelem_build_raise_missing(b, "figure");
  if (!present(ksdlelem_resdraw_att_stroke)) return ksdlelem_build_raise_missing(b, "stroke");
  if (present(ksdlelem_resdraw_att_thick)) {
    // Only a thick that was given conflicts with stroke off; the default below is never refused.
    if (s[ksdlelem_resdraw_att_stroke].value.number[0] == ksdlelem_off) {
      return ksdlelem_build_raise_not_applicable(b, ksdlelem_resdraw_att_thick,
                                                 ksdlelem_resdraw_att_stroke, "stroke", "");
    }
  } else {
    // Presence stays as it was here, unlike round and color below, so a reader can still tell a
    // default thickness from a given one.
    s[ksdlelem_resdraw_att_thick].value.number[0] = default_thick;
  }
  if (present(ksdlelem_resdraw_att_round)) {
    if (s[ksdlelem_resdraw_att_figure].value.number[0] != ksdlelem_figure_roundrect) {
      return ksdlelem_build_raise_not_applicable(b, ksdlelem_resdraw_att_round,
                                                 ksdlelem_resdraw_att_figure, "figure", "");
    }
  } else {
    // Applies to every figure, so a rect without round holds 16,16 and its slot reads as present.
    s[ksdlelem_resdraw_att_round].value.number[0] = default_round;
    s[ksdlelem_resdraw_att_round].value.number[1] = default_round;
    s[ksdlelem_resdraw_att_round].presence = ksdlelem_att_present;
  }
  if (!present(ksdlelem_resdraw_att_color)) {
    s[ksdlelem_resdraw_att_color].value.color = ksdlelem_color{0, 0, 255, 0};
    s[ksdlelem_resdraw_att_color].presence = ksdlelem_att_present;
  }
  return 1;
}

}  // namespace

int32_t ksdlelem_resdraw_validate(ksdlelem_tree_record* tree, uint32_t parent, xmlnode node,
                                  ksdlerr error) {
  ksdlelem_build b;
  if (ksdlelem_build_begin(&b, tree, parent, node, error, ksdlelem_type_resdraw, "resdraw") == 0)
    return 0;
  // The steps stop at the first failure, and linking comes last, so an element with a bad
  // attribute or child never reaches ksdlelem_build_link. The mask passed to it has the bit of
  // kestrin_ksdl alone.
  if (ksdlelem_build_walk_attributes(&b, resdraw_rules, 7) == 0 || presence_rules(&b) == 0 ||
      ksdlelem_build_walk_children(&b, nullptr) == 0 ||
      ksdlelem_build_link(&b, uint32_t{1} << ksdlelem_type_kestrin_ksdl,
                          ksdlelem_root_count_resdraw, ksdlelem_counter_resources) == 0) {
    return ksdlelem_build_fail(&b);
  }
  return ksdlelem_build_finish(&b);
}
