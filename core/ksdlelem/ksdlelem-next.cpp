// The next and redirect elements: the slide that follows this one after a delay, and the slide that
// replaces it at once. Both name the file of that slide, which must be fetched from the site each
// time it is shown: neither carried in the document nor kept in the cache.
#include "ksdlelem/ksdlelem-structure.h"

namespace {

// Validates the two elements that lead from one slide to another. Both go the same way: attributes
// through a rule table, then the required ones, the children and the link under the root. They
// share ksdlelem_build_read_slide_fileref, which looks beyond the reference to the file element
// itself and refuses a file that is embedded or cached. That element must therefore be registered
// before the next or redirect that names it is read.
constexpr int32_t code_empty = 101;
constexpr int32_t code_format = 102;
constexpr int32_t code_below = 115;
constexpr int32_t code_above = 116;
constexpr int32_t code_unsuitable_file = 218;
constexpr int32_t code_file_record = 220066;

constexpr int32_t shortest_delay = 5;     // seconds
constexpr int32_t longest_delay = 86400;  // a day

// The only kind of parent that either link accepts.
constexpr uint32_t root_mask = uint32_t{1} << ksdlelem_type_kestrin_ksdl;

int32_t fail(ksdlerr error, int32_t code) {
  ksdlerr_set_error_code(error, code);
  return 0;
}

int32_t read_delay(ksdlelem_build* build, ksdlelem_att_slot* slot, ustring value) {
  if (elemva_value_is_empty(value) != 0) return fail(build->error, code_empty);
  int32_t delay = 0;
  int32_t pos = 0;
  if (elemva_value_is_num(value, &delay, &pos) == 0) return fail(build->error, code_format);
  // Both limits are allowed values: 5 and 86400 pass, 4 gives 115 and 86401 gives 116. A value
  // that is no integer has already been refused with 102.
  if (delay < shortest_delay) return fail(build->error, code_below);
  if (delay > longest_delay) return fail(build->error, code_above);
  slot->value.number[0] = delay;
  return 1;
}

// The file's offending attribute beside the code; the attribute walk adds the rest.
int32_t unsuitable(ksdlerr error, const ksdlelem_att_slot& offending) {
  ksdlerr_set_error_code(error, code_unsuitable_file);
  ksdlerr_set_error_relative_elem_name_str(error, "file");
  // The last argument is true here, where the layer and merge checks pass false: the slot belongs
  // to the file, not to the element being validated.
  ksdlelem_error_set_slot_attribute(error, offending, true);
  return 0;
}

constexpr ksdlelem_att_rule next_rules[] = {
    {"delay", ksdlelem_next_att_delay, read_delay},
    {"fileref", ksdlelem_next_att_fileref, ksdlelem_build_read_slide_fileref, true}};
// The validators pass the sizes of these two tables as the literals 2 and 1, which must change
// with the rows.
constexpr ksdlelem_att_rule redirect_rules[] = {
    {"fileref", ksdlelem_redirect_att_fileref, ksdlelem_build_read_slide_fileref, true}};

}  // namespace

int32_t ksdlelem_build_read_slide_fileref(ksdlelem_build* build, ksdlelem_att_slot* slot,
                                          ustring value) {
  // The reference is copied into the slot first, because the check and the lookup below both work
  // on the slot's text and not on the value passed in.
  if (ksdlelem_att_copy_fileref(slot->value_text, value, build->error) == 0) return 0;
  ksdlelem_build_keep_text(slot);
  if (ksdlelem_build_check_reference(build, ksdlelem_ids_file, slot->value_text) == 0) return 0;
  const uint32_t handle =
      idset_get_registered_object(build->tree->ids[ksdlelem_ids_file], slot->value_text);
  const auto* file =
      static_cast<const ksdlelem_file_element*>(ksdlelem_element_find(handle, ksdlelem_type_file));
  // The lookup by kind gives null when the handle leads to no file element. That has a code of its
  // own, apart from those about the attribute's value.
  if (file == nullptr) return fail(build->error, code_file_record);
  const ksdlelem_att_slot& nature = file->att[ksdlelem_file_att_nature];
  const ksdlelem_att_slot& cache = file->att[ksdlelem_file_att_cache];
  // The nature is tested first, so a file that is both embedded and cached is reported for its
  // nature.
  if (nature.value.number[0] == ksdlelem_nature_embedded) return unsuitable(build->error, nature);
  // The value counts only when the attribute was written; a file without a cache attribute passes.
  if (cache.presence == ksdlelem_att_present && cache.value.number[0] == ksdlelem_on)
    return unsuitable(build->error, cache);
  return 1;
}

int32_t ksdlelem_validate_next(ksdlelem_tree_record* tree, uint32_t parent, xmlnode node,
                               ksdlerr error) {
  ksdlelem_build b;
  if (ksdlelem_build_begin(&b, tree, parent, node, error, ksdlelem_type_next, "next") == 0)
    return 0;
  if (ksdlelem_build_walk_attributes(&b, next_rules, 2) == 0) return ksdlelem_build_fail(&b);
  // The delay is asked for before the file, so an element lacking both is reported for the delay.
  // Both come before the children and the link.
  if (b.slots[ksdlelem_next_att_delay].presence != ksdlelem_att_present) {
    ksdlelem_build_raise_missing(&b, "delay");
    return ksdlelem_build_fail(&b);
  }
  if (b.slots[ksdlelem_next_att_fileref].presence != ksdlelem_att_present) {
    ksdlelem_build_raise_missing(&b, "fileref");
    return ksdlelem_build_fail(&b);
  }
  // No child rules are given, and linking is left to the end, so an element refused for its
  // attributes or content is never put under the root.
  if (ksdlelem_build_walk_children(&b, nullptr) == 0 ||
      ksdlelem_build_link(&b, root_mask, ksdlelem_root_count_next, ksdlelem_counter_none) == 0) {
    return ksdlelem_build_fail(&b);
  }
  return ksdlelem_build_finish(&b);
}

// Takes the same steps as ksdlelem_validate_next without a delay, and passes the link a root count
// of its own, so the two elements are counted apart.
int32_t ksdlelem_validate_redirect(ksdlelem_tree_record* tree, uint32_t parent, xmlnode node,
                                   ksdlerr error) {
  ksdlelem_build b;
  if (ksdlelem_build_begin(&b, tree, parent, node, error, ksdlelem_type_redirect, "redirect") == 0)
    return 0;
  if (ksdlelem_build_walk_attributes(&b, redirect_rules, 1) == 0) return ksdlelem_build_fail(&b);
  if (b.slots[ksdlelem_redirect_att_fileref].presence != ksdlelem_att_present) {
    ksdlelem_build_raise_missing(&b, "fileref");
    return ksdlelem_build_fail(&b);
  }
  if (ksdlelem_build_walk_children(&b, nullptr) == 0 ||
      ksdlelem_build_link(&b, root_mask, ksdlelem_root_count_redirect, ksdlelem_counter_none) ==
          0) {
    return ksdlelem_build_fail(&b);
  }
  return ksdlelem_build_finish(&b);
}
