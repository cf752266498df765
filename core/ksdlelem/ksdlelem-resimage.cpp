// The image resource element: a picture taken from a file declared earlier, given a size,
// optionally cut out of the source picture (bounds), and fitted into its size by one of five
// aspect rules, with an adjustment or a tile origin where the rule takes one.
#include "ksdlelem/ksdlelem-kinds.h"
#include "ksdlelem/ksdlelem.h"

namespace {

constexpr int32_t code_empty = 101;
constexpr int32_t code_format = 102;
constexpr int32_t code_below = 115;
constexpr int32_t code_above = 116;
constexpr int32_t code_working_string = 220050;
constexpr int32_t code_copy = 220051;

constexpr ksdlelem_keyword selection_words[] = {{"entire", ksdlelem_selection_entire},
                                                {"extract", ksdlelem_selection_extract}};
constexpr ksdlelem_keyword aspect_words[] = {{"base", ksdlelem_aspect_base},
                                             {"spread", ksdlelem_aspect_spread},
                                             {"zoom", ksdlelem_aspect_zoom},
                                             {"echo", ksdlelem_aspect_echo},
                                             {"tile", ksdlelem_aspect_tile}};

int32_t fail(ksdlerr error, int32_t code) {
  ksdlerr_set_error_code(error, code);
  return 0;
}

// The parts of a value split at its commas, in working strings destroyed on every path.
template <uint32_t N>
struct parts {
  ustring part[N] = {};
  ustring rest = 0;
  ~parts() {
    for (ustring p : part) {
      if (p != 0) ustring_object_destroy(p);
    }
    if (rest != 0) ustring_object_destroy(rest);
  }
  // Exactly N - 1 commas (102 otherwise); 220050, 220051 when a part cannot be had. The last part
  // is what follows the last comma.
  int32_t split(ustring value, ksdlerr error) {
    if (ustring_char_count(',', value) != static_cast<int32_t>(N - 1))
      return fail(error, code_format);
    for (ustring& p : part) {
      if ((p = ustring_object_create()) == 0) return fail(error, code_working_string);
    }
    if ((rest = ustring_object_create()) == 0) return fail(error, code_working_string);
    if (ustring_full_copy(part[N - 1], value) == 0) return fail(error, code_copy);
    for (uint32_t i = 0; i + 1 < N; ++i) {
      // part[N - 1] holds the text still to split.
      const int32_t n = ustring_length(part[N - 1]);
      const int32_t comma = ustring_char_pos(',', part[N - 1]);
      if (comma <= 0 || ustring_copy(rest, part[N - 1], comma + 1, n - comma) == 0 ||
          (comma > 1 && ustring_copy(part[i], part[N - 1], 1, comma - 1) == 0) ||
          ustring_full_copy(part[N - 1], rest) == 0) {
        return fail(error, code_copy);
      }
    }
    return 1;
  }
};

// The longest list read from a local array; a longer value takes the path through working strings.
constexpr int32_t list_local_length = 64;

// A short value split at its commas in a local array, as parts<N> splits it in strings: exactly
// N - 1 commas (102 otherwise); part i runs from start[i] for length[i] code points.
template <uint32_t N>
struct local_parts {
  uint32_t chars[list_local_length];
  int32_t start[N] = {};
  int32_t length[N] = {};
  int32_t split(ustring value, int32_t n, ksdlerr error) {
    buffer_record buffer{list_local_length, chars};
    uint32_t count = 0;
    if (ustring_save_to_buffer(value, &buffer, &count) == 0 || count != static_cast<uint32_t>(n))
      return fail(error, code_copy);
    uint32_t part = 0;
    for (int32_t i = 0; i < n; ++i) {
      if (chars[i] != ',') continue;
      if (part + 1 >= N) return fail(error, code_format);
      length[part] = i - start[part];
      start[++part] = i + 1;
    }
    if (part + 1 != N) return fail(error, code_format);
    length[part] = n - start[part];
    return 1;
  }
};

// One number of a list: present and a decimal integer (102), then within min..max (115, 116).
int32_t number_part(int32_t* out, ustring part, ksdlerr error, int32_t min, int32_t max) {
  int32_t pos = 0;
  if (ustring_length(part) <= 0 || elemva_value_is_num(part, out, &pos) == 0)
    return fail(error, code_format);
  if (*out < min) return fail(error, code_below);
  if (*out > max) return fail(error, code_above);
  return 1;
}

// The same of a part of a local list.
template <uint32_t N>
int32_t number_part(int32_t* out, const local_parts<N>& p, uint32_t i, ksdlerr error, int32_t min,
                    int32_t max) {
  if (!ksdlelem_integer_of(p.chars + p.start[i], p.length[i], out)) return fail(error, code_format);
  if (*out < min) return fail(error, code_below);
  if (*out > max) return fail(error, code_above);
  return 1;
}

// The four numbers of bounds in order, each corner after the first one beyond it; 1 or 0.
template <typename Parts>
int32_t bounds_of(int32_t (&v)[4], const Parts& p, ksdlerr error) {
  if (number_part(&v[0], p, 0, error, 0, 1023) == 0 ||
      number_part(&v[1], p, 1, error, 0, 1023) == 0 ||
      number_part(&v[2], p, 2, error, 1, 1024) == 0) {
    return 0;
  }
  if (v[0] >= v[2]) return fail(error, code_below);
  if (number_part(&v[3], p, 3, error, 1, 1024) == 0) return 0;
  if (v[1] >= v[3]) return fail(error, code_below);
  return 1;
}

int32_t read_resid(ksdlelem_build* build, ksdlelem_att_slot* slot, ustring value) {
  return ksdlelem_build_read_identifier(build, slot, value, ksdlelem_ids_resource);
}
int32_t read_size(ksdlelem_build* build, ksdlelem_att_slot* slot, ustring value) {
  return ksdlelem_att_parse_size(&slot->value.number[0], &slot->value.number[1], value,
                                 build->error);
}
int32_t read_fileref(ksdlelem_build* build, ksdlelem_att_slot* slot, ustring value) {
  if (ksdlelem_att_copy_fileref(slot->value_text, value, build->error) == 0) return 0;
  ksdlelem_build_keep_text(slot);
  return ksdlelem_build_check_reference(build, ksdlelem_ids_file, slot->value_text);
}
int32_t read_selection(ksdlelem_build* build, ksdlelem_att_slot* slot, ustring value) {
  return ksdlelem_build_parse_keyword(&slot->value.number[0], value, build->error, selection_words,
                                      2);
}
int32_t read_aspect(ksdlelem_build* build, ksdlelem_att_slot* slot, ustring value) {
  return ksdlelem_build_parse_keyword(&slot->value.number[0], value, build->error, aspect_words, 5);
}
int32_t read_adjust(ksdlelem_build* build, ksdlelem_att_slot* slot, ustring value) {
  return ksdlelem_att_parse_adjust(&slot->value.number[0], value, build->error);
}

// x1,y1,x2,y2 of the source picture, right and bottom exclusive: x1 and y1 0..1023, x2 and y2
// 1..1024, each corner after the first one beyond it.
int32_t read_bounds(ksdlelem_build* build, ksdlelem_att_slot* slot, ustring value) {
  const int32_t n = ustring_length(value);
  if (n <= 0) return fail(build->error, code_empty);
  if (n <= list_local_length) {
    local_parts<4> local;
    int32_t v[4] = {};
    if (local.split(value, n, build->error) == 0 || bounds_of(v, local, build->error) == 0)
      return 0;
    for (uint32_t i = 0; i < 4; ++i) slot->value.number[i] = v[i];
    return 1;
  }
  parts<4> p;
  if (p.split(value, build->error) == 0) return 0;
  int32_t v[4] = {};
  if (number_part(&v[0], p.part[0], build->error, 0, 1023) == 0 ||
      number_part(&v[1], p.part[1], build->error, 0, 1023) == 0 ||
      number_part(&v[2], p.part[2], build->error, 1, 1024) == 0) {
    return 0;
  }
  if (v[0] >= v[2]) return fail(build->error, code_below);
  if (number_part(&v[3], p.part[3], build->error, 1, 1024) == 0) return 0;
  if (v[1] >= v[3]) return fail(build->error, code_below);
  for (uint32_t i = 0; i < 4; ++i) slot->value.number[i] = v[i];
  return 1;
}

// x,y of the first tile, each 0..1023.
int32_t read_origin(ksdlelem_build* build, ksdlelem_att_slot* slot, ustring value) {
  if (ustring_length(value) <= 0) return fail(build->error, code_empty);
  parts<2> p;
  if (p.split(value, build->error) == 0) return 0;
  int32_t v[2] = {};
  if (number_part(&v[0], p.part[0], build->error, 0, 1023) == 0 ||
      number_part(&v[1], p.part[1], build->error, 0, 1023) == 0) {
    return 0;
  }
  slot->value.number[0] = v[0];
  slot->value.number[1] = v[1];
  return 1;
}

constexpr ksdlelem_att_rule resimage_rules[] = {
    {"resid", ksdlelem_resimage_att_resid, read_resid, true},
    {"size", ksdlelem_resimage_att_size, read_size},
    {"fileref", ksdlelem_resimage_att_fileref, read_fileref, true},
    {"selection", ksdlelem_resimage_att_selection, read_selection},
    {"bounds", ksdlelem_resimage_att_bounds, read_bounds},
    {"aspect", ksdlelem_resimage_att_aspect, read_aspect},
    {"adjust", ksdlelem_resimage_att_adjust, read_adjust},
    {"origin", ksdlelem_resimage_att_origin, read_origin}};

int32_t presence_rules(ksdlelem_build* b) {
  ksdlelem_att_slot* s = b->slots;
  auto present = [s](uint32_t slot) { return s[slot].presence == ksdlelem_att_present; };
  if (!present(ksdlelem_resimage_att_resid)) return ksdlelem_build_raise_missing(b, "resid");
  if (!present(ksdlelem_resimage_att_size)) return ksdlelem_build_raise_missing(b, "size");
  if (!present(ksdlelem_resimage_att_fileref)) return ksdlelem_build_raise_missing(b, "fileref");
  // selection
  if (!present(ksdlelem_resimage_att_selection))
    s[ksdlelem_resimage_att_selection].value.number[0] = ksdlelem_selection_entire;
  const int32_t selection = s[ksdlelem_resimage_att_selection].value.number[0];
  if (selection == ksdlelem_selection_entire && present(ksdlelem_resimage_att_bounds)) {
    return ksdlelem_build_raise_not_applicable(
        b, ksdlelem_resimage_att_bounds, ksdlelem_resimage_att_selection, "selection", "entire");
  }
  if (selection == ksdlelem_selection_extract && !present(ksdlelem_resimage_att_bounds))
    return ksdlelem_build_raise_required_by(b, "bounds", ksdlelem_resimage_att_selection);
  // aspect
  if (!present(ksdlelem_resimage_att_aspect))
    s[ksdlelem_resimage_att_aspect].value.number[0] = ksdlelem_aspect_base;
  const int32_t aspect = s[ksdlelem_resimage_att_aspect].value.number[0];
  if (present(ksdlelem_resimage_att_adjust)) {
    if (aspect != ksdlelem_aspect_base && aspect != ksdlelem_aspect_zoom &&
        aspect != ksdlelem_aspect_echo) {
      return ksdlelem_build_raise_not_applicable(b, ksdlelem_resimage_att_adjust,
                                                 ksdlelem_resimage_att_aspect, "aspect", "base");
    }
  } else {
    s[ksdlelem_resimage_att_adjust].value.number[0] = 0;
  }
  if (present(ksdlelem_resimage_att_origin)) {
    if (aspect != ksdlelem_aspect_tile) {
      return ksdlelem_build_raise_not_applicable(b, ksdlelem_resimage_att_origin,
                                                 ksdlelem_resimage_att_aspect, "aspect", "base");
    }
  } else {
    // The origin of a picture that is not tiled: (0, 0), and the slot reads as given.
    s[ksdlelem_resimage_att_origin].value.number[0] = 0;
    s[ksdlelem_resimage_att_origin].value.number[1] = 0;
    s[ksdlelem_resimage_att_origin].presence = ksdlelem_att_present;
  }
  return 1;
}

}  // namespace

int32_t ksdlelem_resimage_validate(ksdlelem_tree_record* tree, uint32_t parent, xmlnode node,
                                   ksdlerr error) {
  ksdlelem_build b;
  if (ksdlelem_build_begin(&b, tree, parent, node, error, ksdlelem_type_resimage, "resimage") ==
      0) {
    return 0;
  }
  if (ksdlelem_build_walk_attributes(&b, resimage_rules, 8) == 0 || presence_rules(&b) == 0 ||
      ksdlelem_build_walk_children(&b, nullptr) == 0 ||
      ksdlelem_build_link(&b, uint32_t{1} << ksdlelem_type_kestrin_ksdl,
                          ksdlelem_root_count_resimage, ksdlelem_counter_resources) == 0) {
    return ksdlelem_build_fail(&b);
  }
  return ksdlelem_build_finish(&b);
}
