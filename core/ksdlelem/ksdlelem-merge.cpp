// The merge resource: a resource of its own size built from 1 to 16 merge children, each placing
// an earlier resource inside it with the placement attributes of a layer. Like every resource it
// counts towards the document's 128 resources; its merges count towards nothing.
#include "ksdlelem/ksdlelem-kinds.h"
#include "ksdlelem/ksdlelem-structure.h"

namespace {

// Validates a merge resource and its children as two nested builds. The resource reads its
// identifier and size and then walks its children; merge_child passes each one to
// ksdlelem_validate_merge with the unfinished resource as parent. A merge reads its placement
// attributes, links itself into the resource's child list and is compared with the resource's
// identifier. The resource then counts that list and links itself under the root as its last step
// before finishing. A failing merge returns 0 through the walk and so brings down the resource
// too.
constexpr int32_t code_self_reference = 228;

constexpr int32_t most_merges = 16;

// The placement rules find their slots by distance from resref. The first half pins resref to slot
// 0, and the second pins the distance to shadowref, so a slot added between them in the merge
// numbering alone does not compile.
static_assert(ksdlelem_merge_att_resref == 0 &&
              ksdlelem_merge_att_shadowref - ksdlelem_merge_att_resref ==
                  ksdlelem_placement_shadowref);

int32_t read_resid(ksdlelem_build* build, ksdlelem_att_slot* slot, ustring value) {
  return ksdlelem_build_read_identifier(build, slot, value, ksdlelem_ids_resource);
}
// One attribute fills two numbers of the same slot, number[0] and number[1], so a single presence
// test covers both.
int32_t read_size(ksdlelem_build* build, ksdlelem_att_slot* slot, ustring value) {
  return ksdlelem_att_parse_size(&slot->value.number[0], &slot->value.number[1], value,
                                 build->error);
}

// ksdlelem_validate_resmerge passes the number of these rows as the literal 2; the count for
// merge_rules is computed.
constexpr ksdlelem_att_rule resmerge_rules[] = {
    {"resid", ksdlelem_resmerge_att_resid, read_resid, true},
    {"size", ksdlelem_resmerge_att_size, read_size}};

// The readers are the same as in the placement rows of a layer, only the slots differ. A placement
// attribute meant for both elements needs a row in each table.
constexpr ksdlelem_att_rule merge_rules[] = {
    {"resref", ksdlelem_merge_att_resref, ksdlelem_placement_read_resref, true},
    {"flip", ksdlelem_merge_att_flip, ksdlelem_placement_read_flip},
    {"filterref", ksdlelem_merge_att_filterref, ksdlelem_placement_read_filterref, true},
    {"reliefref", ksdlelem_merge_att_reliefref, ksdlelem_placement_read_reliefref, true},
    {"blur", ksdlelem_merge_att_blur, ksdlelem_placement_read_blur},
    {"opacity", ksdlelem_merge_att_opacity, ksdlelem_placement_read_opacity},
    {"angle", ksdlelem_merge_att_angle, ksdlelem_placement_read_angle},
    {"sharpness", ksdlelem_merge_att_sharpness, ksdlelem_placement_read_sharpness},
    {"pos", ksdlelem_merge_att_pos, ksdlelem_placement_read_pos},
    {"align", ksdlelem_merge_att_align, ksdlelem_placement_read_align},
    {"combine", ksdlelem_merge_att_combine, ksdlelem_placement_read_combine},
    {"shadowref", ksdlelem_merge_att_shadowref, ksdlelem_placement_read_shadowref, true}};
constexpr uint32_t merge_rule_count = sizeof(merge_rules) / sizeof(merge_rules[0]);

// A merge child is validated at once, under the merge resource being built.
int32_t merge_child(ksdlelem_build* build, xmlnode child, const xml_name_record* tag, void*) {
  if (!ksdlelem_is_word(tag->text, "merge")) {
    return ksdlelem_build_raise_child(build, ksdlelem_code_child_element, child, tag->text,
                                      nullptr);
  }
  return ksdlelem_validate_merge(build->tree, build->element, child, build->error);
}

// A merge cannot take in the resource it is part of: the parent's resid is registered before its
// merges are read, so the reference resolves and is caught here. The error names the resref value,
// not the element.
int32_t check_self_reference(ksdlelem_build* b) {
  const auto* parent = static_cast<const ksdlelem_resmerge_element*>(
      ksdlelem_element_find(b->parent, ksdlelem_type_resmerge));
  const ksdlelem_att_slot& resref = b->slots[ksdlelem_merge_att_resref];
  // The lookup gives null when the parent is no merge resource, and then there is nothing to
  // compare. Otherwise the two value texts decide: in a resource with resid "a", a merge with
  // resref "a" gets 228 and one with resref "b" passes.
  if (parent == nullptr ||
      ustring_same_value(resref.value_text, parent->att[ksdlelem_resmerge_att_resid].value_text) ==
          0) {
    return 1;
  }
  const int32_t start[2] = {resref.value_start_line, resref.value_start_column};
  const int32_t end[2] = {resref.value_end_line, resref.value_end_column};
  ksdlerr_set_error_code(b->error, code_self_reference);
  ksdlelem_error_set_slot_attribute(b->error, resref, false);
  ksdlerr_set_error_pos(b->error, start, end);
  ksdlerr_raise_error(b->error);
  return 0;
}

}  // namespace

int32_t ksdlelem_validate_resmerge(ksdlelem_tree_record* tree, uint32_t parent, xmlnode node,
                                   ksdlerr error) {
  ksdlelem_build b;
  if (ksdlelem_build_begin(&b, tree, parent, node, error, ksdlelem_type_resmerge, "resmerge") == 0)
    return 0;
  const ksdlelem_child_rules children{nullptr, merge_child, nullptr};
  if (ksdlelem_build_walk_attributes(&b, resmerge_rules, 2) == 0) return ksdlelem_build_fail(&b);
  // Both attributes are asked for before the children are walked, resid first, so a resource
  // without them is reported for that and not for an error in one of its merges.
  if (b.slots[ksdlelem_resmerge_att_resid].presence != ksdlelem_att_present) {
    ksdlelem_build_raise_missing(&b, "resid");
    return ksdlelem_build_fail(&b);
  }
  if (b.slots[ksdlelem_resmerge_att_size].presence != ksdlelem_att_present) {
    ksdlelem_build_raise_missing(&b, "size");
    return ksdlelem_build_fail(&b);
  }
  if (ksdlelem_build_walk_children(&b, &children) == 0) return ksdlelem_build_fail(&b);
  // Each accepted merge linked itself here during the walk, so the count is complete only now.
  // From 1 to 16 merges pass; 0 and 17 are refused.
  const int32_t merges = reinterpret_cast<ksdlelem_resmerge_element*>(b.header)->children.count;
  if (merges < 1) {
    ksdlelem_build_raise_child_count(&b, ksdlelem_code_too_few_children, "merge", merges, 1);
    return ksdlelem_build_fail(&b);
  }
  if (merges > most_merges) {
    ksdlelem_build_raise_child_count(&b, ksdlelem_code_too_many_children, "merge", merges,
                                     most_merges);
    return ksdlelem_build_fail(&b);
  }
  // Linking comes after every check made here, so a resource refused for its attributes or its
  // merges is given up before it is put under the root or handed to the resource counter.
  if (ksdlelem_build_link(&b, uint32_t{1} << ksdlelem_type_kestrin_ksdl,
                          ksdlelem_root_count_resmerge, ksdlelem_counter_resources) == 0) {
    return ksdlelem_build_fail(&b);
  }
  return ksdlelem_build_finish(&b);
}

int32_t ksdlelem_validate_merge(ksdlelem_tree_record* tree, uint32_t parent, xmlnode node,
                                ksdlerr error) {
  ksdlelem_build b;
  if (ksdlelem_build_begin(&b, tree, parent, node, error, ksdlelem_type_merge, "merge") == 0)
    return 0;
  // The self-reference check stands last, after the link has tested that the parent is a merge
  // resource. The link is given 0 and ksdlelem_counter_none, where the resource passes a root
  // count and the resource counter.
  if (ksdlelem_build_walk_attributes(&b, merge_rules, merge_rule_count) == 0 ||
      ksdlelem_placement_presence_rules(&b, ksdlelem_merge_att_resref) == 0 ||
      ksdlelem_build_walk_children(&b, nullptr) == 0 ||
      ksdlelem_build_link(&b, uint32_t{1} << ksdlelem_type_resmerge, 0, ksdlelem_counter_none) ==
          0 ||
      check_self_reference(&b) == 0) {
    return ksdlelem_build_fail(&b);
  }
  return ksdlelem_build_finish(&b);
}
