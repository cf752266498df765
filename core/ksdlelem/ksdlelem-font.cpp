// Font sets and their fonts: a set declares a font identifier and lists 1 to 16 fonts, the first
// for the scripts by default and each later one for scripts of its own, each naming a physical
// font of the font pack with its height, effects and colour.
#include "ksdlelem/ksdlelem-content.h"
#include "ksdlelem/ksdlelem-kinds.h"
#include "ksdlelem/ksdlelem.h"

namespace {

// Validates a font set together with its fonts and links them into the document's element tree.
// The set reads its identifier first and then walks its children; font_child hands each font to
// ksdlelem_font_validate, which fills the slots of a build of its own through font_rules, supplies
// the defaults and links the font under the set. Only after that does the set count its fonts,
// link itself under the root and compare the scripts of the whole list. A reader returns 1, or
// leaves a code in the shared error and returns 0, and a build that has begun and then fails ends
// in ksdlelem_build_fail.
constexpr int32_t code_empty = 101;
constexpr int32_t code_format = 102;
constexpr int32_t code_below = 115;
constexpr int32_t code_above = 116;
constexpr int32_t code_keyword = 117;
constexpr int32_t code_after_default = 119;
constexpr int32_t code_script_twice = 120;
constexpr int32_t code_too_many_scripts = 121;
constexpr int32_t most_scripts = 16;
constexpr int32_t most_fonts = 16;
constexpr double lowest_height = 8.0;
constexpr double highest_height = 72.0;

// The 0 is meant to be returned straight on by the caller, so one return statement both records
// the code and reports the failure.
int32_t fail(ksdlerr error, int32_t code) {
  ksdlerr_set_error_code(error, code);
  return 0;
}

// The variant group of a script code (0 for none): Cyrillic, Arabic and Han.
int32_t script_group(int32_t code) {
  // Two different scripts of one group count as the same script: a font that lists codes 5 and 6
  // gets error 120 from read_scripts, although the codes differ.
  if (code >= 5 && code <= 7) return 1;
  if (code >= 10 && code <= 13) return 2;
  if (code >= 41 && code <= 44) return 3;
  return 0;
}

// The comma-separated script names, into the font's codes. An empty item ends the list (the first
// one empty is 101); errors about an item also carry the index of the comma that ends it, or of
// its last character at the end of the value.
int32_t read_scripts(ksdlelem_build* build, ksdlelem_att_slot*, ustring value) {
  ksdlelem_content_points p;
  if (p.read(value, build->error) == 0) return 0;
  const int32_t n = p.size();
  // Zero marks an unused entry, which works because the code of a real script is at least 1.
  int32_t codes[most_scripts] = {};
  int32_t count = 0;
  int32_t begin = 0;
  while (true) {
    // The current item runs from begin up to but not including end, which stops on a comma or at
    // n. In a value of 7 characters with a comma at offset 3, the items are 0 to 3 and 4 to 7.
    int32_t end = begin;
    while (end < n && p[end] != ',') ++end;
    // A value with a trailing comma arrives here with begin equal to n and at least one script
    // read, and the list is accepted as it stands.
    if (end == begin) {
      if (count == 0) return fail(build->error, code_empty);
      break;
    }
    // The index counts from 1: a comma at offset 3 gives 4, and a last item that ends at n gives
    // n.
    const int32_t index = end < n ? end + 1 : end;
    auto item_error = [&](int32_t code) {
      ksdlerr_set_error_index(build->error, index);
      return fail(build->error, code);
    };
    // Tested before the name is looked up, so a seventeenth item gives 121 whatever it says. It
    // also keeps the write to codes[count] within the array.
    if (count == most_scripts) return item_error(code_too_many_scripts);
    // The default must stand alone. This line refuses any item that follows it, known name or not,
    // and the later test of the found code refuses a default that follows other scripts; both give
    // 119.
    if (count > 0 && codes[0] == ksdlelem_script_default) return item_error(code_after_default);
    const int32_t found =
        ksdlelem_match_points(p.data(), begin, end, ksdlelem_script_names, ksdlelem_script_count);
    if (found < 0) return item_error(code_keyword);
    // A script's code is its position in ksdlelem_script_names plus one, so the order of that
    // table fixes the codes, including the ranges that script_group tests.
    const int32_t code = found + 1;
    // Exact repeats need this loop of their own, because the group comparison further down skips
    // scripts that belong to no group.
    for (int32_t k = 0; k < count; ++k) {
      if (codes[k] == code) return item_error(code_script_twice);
    }
    if (count > 0 && code == ksdlelem_script_default) return item_error(code_after_default);
    for (int32_t k = 0; k < count; ++k) {
      // Group 0 has to be ruled out first, or any two scripts without a group, such as codes 1 and
      // 2, would be refused as the same one.
      if (script_group(code) != 0 && script_group(codes[k]) == script_group(code))
        return item_error(code_script_twice);
    }
    codes[count++] = code;
    if (end >= n) break;
    begin = end + 1;
  }
  auto* font = reinterpret_cast<ksdlelem_font_element*>(build->header);
  // All 16 entries are written, unused ones included: a list of two scripts leaves two codes
  // followed by 14 zeros.
  for (int32_t k = 0; k < most_scripts; ++k) font->scripts[k] = codes[k];
  return 1;
}
int32_t read_pfont(ksdlelem_build* build, ksdlelem_att_slot* slot, ustring value) {
  if (ustring_length(value) <= 0) return fail(build->error, code_empty);
  const int32_t found = ksdlelem_match_name(value, ksdlelem_pfont_names, ksdlelem_pfont_count);
  if (found < 0) return fail(build->error, code_keyword);
  // The number kept is ksdlelem_pfont_first plus the position of the name in the table, so the
  // first name gives ksdlelem_pfont_first itself and reordering the names changes what is stored.
  slot->value.number[0] = ksdlelem_pfont_first + found;
  return 1;
}
// A decimal number with at most one digit after the point, 8.0 to 72.0.
int32_t read_height(ksdlelem_build* build, ksdlelem_att_slot* slot, ustring value) {
  if (elemva_value_is_empty(value) != 0) return fail(build->error, code_empty);
  double height = 0.0;
  int32_t pos = 0;
  if (elemva_value_is_float(value, 1, &height, &pos) == 0) return fail(build->error, code_format);
  // Both limits are allowed values: 8.0 and 72.0 pass, 7.9 gives 115 and 72.1 gives 116. The
  // format has been checked by now, so 8.25 has already been refused with 102.
  if (height < lowest_height) return fail(build->error, code_below);
  if (height > highest_height) return fail(build->error, code_above);
  slot->value.real = height;
  return 1;
}
// Shared by spacing, stretching and xitalic. The xbold attribute needs a separate reader because
// its lower limit is 0.
int32_t read_percent(ksdlelem_build* build, ksdlelem_att_slot* slot, ustring value) {
  return ksdlelem_parse_integer(&slot->value.number[0], value, build->error, -100, 100);
}
int32_t read_xbold(ksdlelem_build* build, ksdlelem_att_slot* slot, ustring value) {
  return ksdlelem_parse_integer(&slot->value.number[0], value, build->error, 0, 100);
}
int32_t read_onoff(ksdlelem_build* build, ksdlelem_att_slot* slot, ustring value) {
  return ksdlelem_att_parse_onoff(&slot->value.number[0], value, build->error);
}
int32_t read_opacity(ksdlelem_build* build, ksdlelem_att_slot* slot, ustring value) {
  return ksdlelem_att_parse_opacity(&slot->value.number[0], value, build->error);
}
// The colour goes to value.color and not to value.number, so code that reads a slot must pick the
// member that belongs to its attribute.
int32_t read_color(ksdlelem_build* build, ksdlelem_att_slot* slot, ustring value) {
  return ksdlelem_att_parse_color(&slot->value.color, value, build->error);
}

// Each row ties an attribute name to the slot it fills and the reader that checks its value.
// ksdlelem_font_validate passes the number of rows as the literal 11, which must change with the
// table.
constexpr ksdlelem_att_rule font_rules[] = {
    {"scripts", ksdlelem_font_att_scripts, read_scripts},
    {"pfont", ksdlelem_font_att_pfont, read_pfont},
    {"height", ksdlelem_font_att_height, read_height},
    {"spacing", ksdlelem_font_att_spacing, read_percent},
    {"stretching", ksdlelem_font_att_stretching, read_percent},
    {"xbold", ksdlelem_font_att_xbold, read_xbold},
    {"xitalic", ksdlelem_font_att_xitalic, read_percent},
    {"underline", ksdlelem_font_att_underline, read_onoff},
    {"strikeout", ksdlelem_font_att_strikeout, read_onoff},
    {"opacity", ksdlelem_font_att_opacity, read_opacity},
    {"color", ksdlelem_font_att_color, read_color}};

// Must follow the attribute walk, whose presence marks it reads. The required attributes are
// tested in a fixed order, so a font lacking both pfont and height is reported for pfont.
int32_t font_presence_rules(ksdlelem_build* b) {
  ksdlelem_att_slot* s = b->slots;
  auto present = [s](uint32_t slot) { return s[slot].presence == ksdlelem_att_present; };
  if (!present(ksdlelem_font_att_scripts)) return ksdlelem_build_raise_missing(b, "scripts");
  if (!present(ksdlelem_font_att_pfont)) return ksdlelem_build_raise_missing(b, "pfont");
  if (!present(ksdlelem_font_att_height)) return ksdlelem_build_raise_missing(b, "height");
  const struct {
    uint32_t slot;
    int32_t value;
  } defaults[] = {{ksdlelem_font_att_spacing, 0},   {ksdlelem_font_att_stretching, 0},
                  {ksdlelem_font_att_xbold, 0},     {ksdlelem_font_att_xitalic, 0},
                  {ksdlelem_font_att_underline, 0}, {ksdlelem_font_att_strikeout, 0},
                  {ksdlelem_font_att_opacity, 100}};
  // Only the number is written and the presence mark stays as it was, so an omitted spacing can
  // still be told from a spacing of 0.
  for (const auto& d : defaults) {
    if (!present(d.slot)) s[d.slot].value.number[0] = d.value;
  }
  // Unlike the defaults above, a default colour is also marked present, so from here on the slot
  // looks the same as one whose colour was written out.
  if (!present(ksdlelem_font_att_color)) {
    s[ksdlelem_font_att_color].value.color = ksdlelem_color{0, 0, 255, 0};
    s[ksdlelem_font_att_color].presence = ksdlelem_att_present;
  }
  return 1;
}

int32_t read_fontid(ksdlelem_build* build, ksdlelem_att_slot* slot, ustring value) {
  return ksdlelem_build_read_identifier(build, slot, value, ksdlelem_ids_font);
}
constexpr ksdlelem_att_rule setfont_rules[] = {{"fontid", ksdlelem_set_att_id, read_fontid, true}};

// A child element of the set: a font is validated and linked under the set; any other is 9983.
int32_t font_child(ksdlelem_build* build, xmlnode child, const xml_name_record* tag, void*) {
  if (!ksdlelem_is_word(tag->text, "font")) {
    return ksdlelem_build_raise_child(build, ksdlelem_code_child_element, child, tag->text,
                                      nullptr);
  }
  return ksdlelem_font_validate(build->tree, build->element, child, build->error);
}

}  // namespace

int32_t ksdlelem_font_validate(ksdlelem_tree_record* tree, uint32_t parent, xmlnode node,
                               ksdlerr error) {
  ksdlelem_build b;
  // A begin that fails returns at once, without ksdlelem_build_fail, which is kept for a build
  // that has begun.
  if (ksdlelem_build_begin(&b, tree, parent, node, error, ksdlelem_type_font, "font") == 0)
    return 0;
  // The chain stops at the first step that fails, so attribute errors come before missing
  // attributes, then children, then the link. The mask given to the link names setfont as the only
  // kind of parent.
  if (ksdlelem_build_walk_attributes(&b, font_rules, 11) == 0 || font_presence_rules(&b) == 0 ||
      ksdlelem_build_walk_children(&b, nullptr) == 0 ||
      ksdlelem_build_link(&b, uint32_t{1} << ksdlelem_type_setfont, 0, ksdlelem_counter_none) ==
          0) {
    return ksdlelem_build_fail(&b);
  }
  return ksdlelem_build_finish(&b);
}

int32_t ksdlelem_setfont_validate(ksdlelem_tree_record* tree, uint32_t parent, xmlnode node,
                                  ksdlerr error) {
  ksdlelem_build b;
  if (ksdlelem_build_begin(&b, tree, parent, node, error, ksdlelem_type_setfont, "setfont") == 0)
    return 0;
  const ksdlelem_child_rules fonts{nullptr, font_child, nullptr};
  if (ksdlelem_build_walk_attributes(&b, setfont_rules, 1) == 0) return ksdlelem_build_fail(&b);
  // Asked before the children are walked, so a set without fontid is reported for that and not for
  // an error inside one of its fonts.
  if (b.slots[ksdlelem_set_att_id].presence != ksdlelem_att_present) {
    ksdlelem_build_raise_missing(&b, "fontid");
    return ksdlelem_build_fail(&b);
  }
  if (ksdlelem_build_walk_children(&b, &fonts) == 0) return ksdlelem_build_fail(&b);
  const auto* set = reinterpret_cast<const ksdlelem_set_element*>(b.header);
  // The fonts joined this list during the walk, so the count means something only after it. A set
  // of 1 or 16 fonts passes, one of 0 or 17 does not.
  const int32_t count = set->children.count;
  if (count < 1) {
    ksdlelem_build_raise_child_count(&b, ksdlelem_code_too_few_children, "font", count, 1);
    return ksdlelem_build_fail(&b);
  }
  if (count > most_fonts) {
    ksdlelem_build_raise_child_count(&b, ksdlelem_code_too_many_children, "font", count,
                                     most_fonts);
    return ksdlelem_build_fail(&b);
  }
  // Linked under the root before the scripts are compared: a set refused for its scripts stays in
  // the root's list, which the refused document's tree discards with it.
  if (ksdlelem_build_link(&b, uint32_t{1} << ksdlelem_type_kestrin_ksdl,
                          ksdlelem_root_count_setfont, ksdlelem_counter_none) == 0) {
    return ksdlelem_build_fail(&b);
  }
  // This comparison needs the finished list, since the validation of a font looks only at the
  // scripts of that font.
  if (ksdlelem_att_check_font_scripts(set->children.list, count, error) == 0) {
    ksdlerr_raise_error(error);
    return ksdlelem_build_fail(&b);
  }
  return ksdlelem_build_finish(&b);
}
