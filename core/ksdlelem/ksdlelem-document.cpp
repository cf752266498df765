// Validation of a whole document: the nodes around the root, the root element and its attribute,
// the dispatch of its children to the validators of their kinds, the session element, and the
// per-document limits that are tested once every child is known.
#include "elemva/elemva.h"
#include "ksdlelem/ksdlelem-kinds.h"
#include "ksdlelem/ksdlelem.h"

namespace {

constexpr uint32_t root_mask = uint32_t{1} << ksdlelem_type_kestrin_ksdl;

constexpr int32_t code_working_string_1 = 220001;
constexpr int32_t code_working_string_2 = 220002;
constexpr int32_t code_document_node = 220003;
constexpr int32_t code_document_children = 220004;
constexpr int32_t code_document_child = 220005;
constexpr int32_t code_node_position = 220006;
constexpr int32_t code_node_text = 220007;

// Sets no position; raise_at_node is the form for an error that belongs to one place in the
// document.
int32_t raise_code(ksdlerr error, int32_t code) {
  ksdlerr_set_error_code(error, code);
  ksdlerr_raise_error(error);
  return 0;
}

int32_t raise_at_node(ksdlerr error, int32_t code, xmlnode node) {
  int32_t start[2] = {};
  int32_t end[2] = {};
  // If the node's position cannot be read, 220006 is raised in place of the code passed in.
  if (xmlnode_explore_get_pos(node, start, end) == 0) return raise_code(error, code_node_position);
  ksdlerr_set_error_code(error, code);
  ksdlerr_set_error_pos(error, start, end);
  ksdlerr_raise_error(error);
  return 0;
}

// ---- Root element

int32_t read_version(ksdlelem_build* build, ksdlelem_att_slot* slot, ustring value) {
  // The value is tested before it is copied, so a refused version never reaches the slot. The
  // codes are set here without being raised.
  if (!ksdlelem_is_word(value, "3.0")) {
    ksdlerr_set_error_code(build->error, ksdlelem_code_bad_value);
    return 0;
  }
  if (ustring_full_copy(slot->value_text, value) == 0) {
    ksdlerr_set_error_code(build->error, 220047);
    return 0;
  }
  ksdlelem_build_keep_text(slot);
  return 1;
}

constexpr ksdlelem_att_rule root_rules[] = {
    {"version", ksdlelem_kestrin_ksdl_att_version, read_version, true}};

// A child element of the root goes to the validator of its kind.
int32_t dispatch(ksdlelem_build* build, xmlnode child, const xml_name_record* tag, void*) {
  int32_t known = 0;
  // A null validator has two meanings, and known tells them apart: 0 for a name that is not in the
  // table, 1 for a listed kind without a validator.
  const ksdlelem_validator validate = ksdlelem_dispatch_find(tag->text, &known);
  if (validate == nullptr) {
    return ksdlelem_build_raise_child(
        build, known != 0 ? ksdlelem_code_kind_not_built : ksdlelem_code_child_element, child,
        tag->text, nullptr);
  }
  // The root's element is passed as the parent, and the shared error record goes along, so a
  // failing validator reports its own error.
  return validate(build->tree, build->element, child, build->error);
}

// Step 5 and 6 of the root: the maxima of its counts, then a redirect alone with files, data sets
// and the session.
int32_t check_document_limits(ksdlelem_build* build) {
  const auto* root = reinterpret_cast<const ksdlelem_kestrin_ksdl_element*>(build->header);
  for (uint32_t i = 0; i < ksdlelem_root_count_kinds; ++i) {
    const int32_t maximum = ksdlelem_root_count_maxima[i];
    // A maximum of 0 or less means that the kind has no limit. Otherwise a count equal to the
    // maximum passes, and the first kind over it in table order is reported.
    if (maximum > 0 && root->counts[i] > maximum) {
      return ksdlelem_build_raise_child_count(build, ksdlelem_code_too_many_children,
                                              ksdlelem_root_count_names[i], root->counts[i],
                                              maximum);
    }
  }
  if (root->counts[ksdlelem_root_count_redirect] > 0) {
    for (uint32_t i = 0; i < ksdlelem_root_count_kinds; ++i) {
      // The redirect's own count is above 0 here, so it has to be skipped like the permitted
      // companions. One redirect with two files passes; one redirect with a layer is refused.
      if (i == ksdlelem_root_count_redirect || i == ksdlelem_root_count_file ||
          i == ksdlelem_root_count_setdata || i == ksdlelem_root_count_session) {
        continue;
      }
      if (root->counts[i] > 0) return raise_code(build->error, ksdlelem_code_redirect_not_alone);
    }
  }
  return 1;
}

// Unlike the other validators it passes 0 as parent and makes no call to ksdlelem_build_link: the
// tree record itself points to the root.
int32_t validate_root(ksdlelem_tree_record* tree, xmlnode node, ksdlerr error) {
  ksdlelem_build b;
  if (ksdlelem_build_begin(&b, tree, 0, node, error, ksdlelem_type_kestrin_ksdl, "kestrin_ksdl") ==
      0) {
    return 0;
  }
  if (ksdlelem_build_walk_attributes(&b, root_rules, 1) == 0) return ksdlelem_build_fail(&b);
  if (b.slots[ksdlelem_kestrin_ksdl_att_version].presence != ksdlelem_att_present) {
    ksdlelem_build_raise_missing(&b, "version");
    return ksdlelem_build_fail(&b);
  }
  const ksdlelem_child_rules children{nullptr, dispatch, nullptr};
  // The limits are tested only if every child was accepted, so an error inside a child is reported
  // before one about counts.
  if (ksdlelem_build_walk_children(&b, &children) == 0 || check_document_limits(&b) == 0)
    return ksdlelem_build_fail(&b);
  // The element is noted before the build is finished, but it goes into the tree only if finishing
  // succeeds.
  const uint32_t root = b.element;
  if (ksdlelem_build_finish(&b) == 0) return 0;
  tree->root = root;
  // This flag opens the tree to the lookups at the end of the file, which go through
  // validated_tree.
  tree->validated = 1;
  return 1;
}

// ---- The session element

int32_t read_session_dataref(ksdlelem_build* build, ksdlelem_att_slot* slot, ustring value) {
  // A blank value is looked up as it stands; a required reference has no empty form.
  if (elemva_value_is_empty(value) == 0 &&
      ksdlelem_att_copy_dataref(slot->value_text, value, build->error) == 0) {
    return 0;
  }
  // The text is marked as kept only after the reference has passed, so a value that names no data
  // set is refused first.
  if (ksdlelem_build_check_reference(build, ksdlelem_ids_data, value) == 0) return 0;
  ksdlelem_build_keep_text(slot);
  return 1;
}

int32_t read_session_remember(ksdlelem_build* build, ksdlelem_att_slot* slot, ustring value) {
  return ksdlelem_att_parse_onoff(&slot->value.number[0], value, build->error);
}

// Both attributes are required, which the table does not say: ksdlelem_validate_session tests
// their presence after the walk. The row count 2 passed there must match this table.
constexpr ksdlelem_att_rule session_rules[] = {
    {"dataref", ksdlelem_session_att_dataref, read_session_dataref, true},
    {"remember", ksdlelem_session_att_remember, read_session_remember}};

// Gives null both for an unknown tree and for one that is not validated, so callers need a single
// test and never see a tree still being built.
ksdlelem_tree_record* validated_tree(uint32_t tree) {
  ksdlelem_tree_record* record = ksdlelem_tree_find(tree);
  return record != nullptr && record->validated != 0 ? record : nullptr;
}

// Returns the set held by the record, without making a new one, or 0 if the tree is not validated.
// The index is not checked, so callers must pass one of the ksdlelem_ids values.
idset set_of(uint32_t tree, uint32_t set) {
  const ksdlelem_tree_record* record = validated_tree(tree);
  return record != nullptr ? record->ids[set] : 0;
}

}  // namespace

int32_t ksdlelem_validate_session(ksdlelem_tree_record* tree, uint32_t parent, xmlnode node,
                                  ksdlerr error) {
  ksdlelem_build b;
  if (ksdlelem_build_begin(&b, tree, parent, node, error, ksdlelem_type_session, "session") == 0)
    return 0;
  if (ksdlelem_build_walk_attributes(&b, session_rules, 2) == 0) return ksdlelem_build_fail(&b);
  // When both attributes are missing, dataref is the one reported.
  if (b.slots[ksdlelem_session_att_dataref].presence != ksdlelem_att_present) {
    ksdlelem_build_raise_missing(&b, "dataref");
    return ksdlelem_build_fail(&b);
  }
  if (b.slots[ksdlelem_session_att_remember].presence != ksdlelem_att_present) {
    ksdlelem_build_raise_missing(&b, "remember");
    return ksdlelem_build_fail(&b);
  }
  // Linking counts the session in the root; how many are allowed is not tested here but in
  // check_document_limits, once all children are known.
  if (ksdlelem_build_walk_children(&b, nullptr) == 0 ||
      ksdlelem_build_link(&b, root_mask, ksdlelem_root_count_session, ksdlelem_counter_none) == 0) {
    return ksdlelem_build_fail(&b);
  }
  return ksdlelem_build_finish(&b);
}

// Validates a parsed document into an existing tree: the former content is set aside, then the
// nodes beside and including the root are checked in document order. The first failure ends the
// walk with 0.
int32_t ksdlelem_tree_validate(uint32_t tree, xmltree xml, ksdlerr error) {
  ksdlelem_tree_record* record = ksdlelem_tree_find(tree);
  // The order protects the earlier document: it is set aside only once the tree, the XML and the
  // error record have all proved valid. A refusal here sets no code itself.
  if (record == nullptr || xmltree_object_is(xml) == 0 || ksdlerr_object_is(error) == 0 ||
      ksdlelem_tree_set_aside(record) == 0) {
    return 0;
  }
  // The records of the previous document that no validator took go when the walk succeeds; a
  // failed walk keeps them as spares for the next set-aside or validation.
  struct spares_owner {
    ksdlelem_tree_record* tree;
    ~spares_owner() {
      // Runs at every return after this point and reads the flag at that moment, not when the
      // owner was made.
      if (tree->validated != 0) ksdlelem_tree_release_spares(tree);
    }
  } own_spares{record};
  const xmlnode document = xmltree_explore(xml);
  if (document == 0) return raise_code(error, code_document_node);
  const int32_t count = xmlnode_explore_get_child_count(document);
  if (count < 0) return raise_code(error, code_document_children);
  const ustring text_string = ustring_object_create();
  const ustring tag_string = ustring_object_create();
  // Both owners exist before either string is tested, so if only one could be created, the early
  // return still destroys it. The test for 0 skips the one that failed.
  struct owner {
    ustring s;
    ~owner() {
      if (s != 0) ustring_object_destroy(s);
    }
  } own_text{text_string}, own_tag{tag_string};
  if (text_string == 0) return raise_code(error, code_working_string_1);
  if (tag_string == 0) return raise_code(error, code_working_string_2);
  // One text record and one tag record serve all children of the document, so their content counts
  // only for the child just read.
  xml_name_record text{text_string, 0, 0, 0, 0};
  xml_name_record tag{tag_string, 0, 0, 0, 0};
  for (int32_t i = 0; i < count; ++i) {
    const xmlnode child = xmlnode_explore_get_child(document, static_cast<uint32_t>(i));
    if (child == 0) return raise_code(error, code_document_child);
    switch (xmlnode_explore_get_type(child)) {
      case xml_node_xmldecl:
      case xml_node_comment:
      case xml_node_pi:
      case xml_node_doctype:
        break;
      case xml_node_text:
        if (xmlnode_explore_get_text(child, &text) == 0) return raise_code(error, code_node_text);
        // White space around the root, such as a line feed after the XML declaration, is accepted;
        // any other text is refused at its own position.
        if (elemva_value_is_empty(text.text) == 0)
          return raise_at_node(error, ksdlelem_code_text_outside_root, child);
        break;
      case xml_node_element:
        if (xmlnode_explore_get_tag(child, &tag) == 0)
          return raise_code(error, code_document_child);
        if (!ksdlelem_is_word(tag.text, "kestrin-ksdl"))
          return raise_at_node(error, ksdlelem_code_not_root, child);
        // validate_root has already reported its error, so nothing is raised a second time.
        if (validate_root(record, child, error) == 0) return 0;
        break;
      default:
        return raise_at_node(error, ksdlelem_code_node_outside_root, child);
    }
  }
  // A document node that holds no element validates with no root.
  record->validated = 1;
  return 1;
}

// 0 has two meanings: the tree is not validated, or its document held no element.
uint32_t ksdlelem_tree_explore_root(uint32_t tree) {
  const ksdlelem_tree_record* record = validated_tree(tree);
  return record != nullptr ? record->root : 0;
}

// This and the lookups below differ only in the index they pass; each gives 0 until the tree is
// validated.
idset ksdlelem_tree_get_butid_set_ref(uint32_t tree) { return set_of(tree, ksdlelem_ids_button); }
idset ksdlelem_tree_get_global_ids_ref(uint32_t tree) { return set_of(tree, ksdlelem_ids_global); }
idset ksdlelem_tree_get_dataid_set_ref(uint32_t tree) { return set_of(tree, ksdlelem_ids_data); }
idset ksdlelem_tree_get_entryid_set_ref(uint32_t tree) { return set_of(tree, ksdlelem_ids_entry); }
idset ksdlelem_tree_get_fileid_set_ref(uint32_t tree) { return set_of(tree, ksdlelem_ids_file); }
idset ksdlelem_tree_get_filterid_set_ref(uint32_t tree) {
  return set_of(tree, ksdlelem_ids_filter);
}
idset ksdlelem_tree_get_fontid_set_ref(uint32_t tree) { return set_of(tree, ksdlelem_ids_font); }
idset ksdlelem_tree_get_layid_set_ref(uint32_t tree) { return set_of(tree, ksdlelem_ids_layer); }
idset ksdlelem_tree_get_reliefid_set_ref(uint32_t tree) {
  return set_of(tree, ksdlelem_ids_relief);
}
idset ksdlelem_tree_get_resid_set_ref(uint32_t tree) { return set_of(tree, ksdlelem_ids_resource); }
idset ksdlelem_tree_get_shadowid_set_ref(uint32_t tree) {
  return set_of(tree, ksdlelem_ids_shadow);
}
