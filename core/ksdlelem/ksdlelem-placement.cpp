// The placement attributes that a layer and a merge share: which resource, its transformation, the
// effect sets that apply to it, where it stands and how it combines with what lies below. Both
// kinds keep these slots in the same order, so one set of readers and one set of presence rules
// serve both, from the slot of resref on.
#include "ksdlelem/ksdlelem-structure.h"

namespace {

constexpr int32_t code_default_string = 220061;
constexpr int32_t code_default_value = 220064;

constexpr int32_t default_opacity = 100;

}  // namespace

int32_t ksdlelem_placement_read_resref(ksdlelem_build* build, ksdlelem_att_slot* slot,
                                       ustring value) {
  if (ksdlelem_att_copy_resref(slot->value_text, value, build->error) == 0) return 0;
  ksdlelem_build_keep_text(slot);
  return ksdlelem_build_check_reference(build, ksdlelem_ids_resource, slot->value_text);
}
int32_t ksdlelem_placement_read_flip(ksdlelem_build* build, ksdlelem_att_slot* slot,
                                     ustring value) {
  return ksdlelem_att_parse_flip(&slot->value.number[0], value, build->error);
}
int32_t ksdlelem_placement_read_filterref(ksdlelem_build* build, ksdlelem_att_slot* slot,
                                          ustring value) {
  return ksdlelem_build_read_optional_reference(build, slot, value, ksdlelem_ids_filter,
                                                ksdlelem_att_copy_filterref);
}
int32_t ksdlelem_placement_read_reliefref(ksdlelem_build* build, ksdlelem_att_slot* slot,
                                          ustring value) {
  return ksdlelem_build_read_optional_reference(build, slot, value, ksdlelem_ids_relief,
                                                ksdlelem_att_copy_reliefref);
}
int32_t ksdlelem_placement_read_blur(ksdlelem_build* build, ksdlelem_att_slot* slot,
                                     ustring value) {
  return ksdlelem_att_parse_blur(&slot->value.number[0], &slot->value.number[1], value,
                                 build->error);
}
int32_t ksdlelem_placement_read_opacity(ksdlelem_build* build, ksdlelem_att_slot* slot,
                                        ustring value) {
  return ksdlelem_att_parse_opacity(&slot->value.number[0], value, build->error);
}
int32_t ksdlelem_placement_read_angle(ksdlelem_build* build, ksdlelem_att_slot* slot,
                                      ustring value) {
  return ksdlelem_att_parse_angle(&slot->value.number[0], value, build->error);
}
int32_t ksdlelem_placement_read_sharpness(ksdlelem_build* build, ksdlelem_att_slot* slot,
                                          ustring value) {
  return ksdlelem_att_parse_sharpness(&slot->value.number[0], value, build->error);
}
int32_t ksdlelem_placement_read_pos(ksdlelem_build* build, ksdlelem_att_slot* slot, ustring value) {
  return ksdlelem_att_parse_pos(&slot->value.number[0], &slot->value.number[1], value,
                                build->error);
}
int32_t ksdlelem_placement_read_align(ksdlelem_build* build, ksdlelem_att_slot* slot,
                                      ustring value) {
  return ksdlelem_att_parse_align(&slot->value.number[0], value, build->error);
}
int32_t ksdlelem_placement_read_combine(ksdlelem_build* build, ksdlelem_att_slot* slot,
                                        ustring value) {
  return ksdlelem_att_parse_combine(&slot->value.number[0], value, build->error);
}
// The shadow set's parser lets a blank value through without storing it; the lookup of that blank
// as it stands then fails, as for the other optional references.
int32_t ksdlelem_placement_read_shadowref(ksdlelem_build* build, ksdlelem_att_slot* slot,
                                          ustring value) {
  return ksdlelem_build_read_optional_reference(build, slot, value, ksdlelem_ids_shadow,
                                                ksdlelem_att_parse_shadowref);
}

int32_t ksdlelem_build_default_empty_reference(ksdlelem_build* build, uint32_t slot) {
  ksdlelem_att_slot& s = build->slots[slot];
  if (s.value_text != 0 && s.value_text_borrowed == 0) {
    // A string of the slot's own (a record taken again) is emptied.
    if (ustring_clear_keep_min_capacity(s.value_text) == 0)
      return ksdlelem_build_raise(build, code_default_value);
  } else {
    // Otherwise the slot borrows the tree's empty string, which nothing ever writes.
    ustring& empty = build->tree->empty_text;
    if (empty == 0 && (empty = ustring_object_create()) == 0)
      return ksdlelem_build_raise(build, code_default_string);
    s.value_text = empty;
    s.value_text_borrowed = 1;
  }
  ksdlelem_build_keep_text(&s);
  return 1;
}

int32_t ksdlelem_placement_presence_rules(ksdlelem_build* build, uint32_t first) {
  ksdlelem_att_slot* s = build->slots + first;
  auto present = [s](uint32_t slot) { return s[slot].presence == ksdlelem_att_present; };
  if (!present(ksdlelem_placement_resref)) return ksdlelem_build_raise_missing(build, "resref");
  if (!present(ksdlelem_placement_flip))
    s[ksdlelem_placement_flip].value.number[0] = ksdlelem_flip_none;
  if (!present(ksdlelem_placement_filterref) &&
      ksdlelem_build_default_empty_reference(build, first + ksdlelem_placement_filterref) == 0) {
    return 0;
  }
  if (!present(ksdlelem_placement_reliefref) &&
      ksdlelem_build_default_empty_reference(build, first + ksdlelem_placement_reliefref) == 0) {
    return 0;
  }
  if (!present(ksdlelem_placement_blur)) {
    // No blur is a blur of 0,0 that the record holds as given.
    s[ksdlelem_placement_blur].value.number[0] = 0;
    s[ksdlelem_placement_blur].value.number[1] = 0;
    s[ksdlelem_placement_blur].presence = ksdlelem_att_present;
  }
  if (!present(ksdlelem_placement_opacity))
    s[ksdlelem_placement_opacity].value.number[0] = default_opacity;
  if (!present(ksdlelem_placement_angle)) s[ksdlelem_placement_angle].value.number[0] = 0;
  if (!present(ksdlelem_placement_sharpness)) s[ksdlelem_placement_sharpness].value.number[0] = 0;
  if (!present(ksdlelem_placement_pos)) return ksdlelem_build_raise_missing(build, "pos");
  if (!present(ksdlelem_placement_align))
    s[ksdlelem_placement_align].value.number[0] = ksdlelem_align_center_middle;
  if (!present(ksdlelem_placement_combine)) return ksdlelem_build_raise_missing(build, "combine");
  if (!present(ksdlelem_placement_shadowref) &&
      ksdlelem_build_default_empty_reference(build, first + ksdlelem_placement_shadowref) == 0) {
    return 0;
  }
  return 1;
}
