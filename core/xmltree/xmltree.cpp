#include "xmltree/xmltree.h"

#include "callmem/callmem.h"
#include "rootclass/rootclass.h"

namespace {

struct record {
  uint32_t initialised;
  uint32_t node_capacity;  // the most nodes besides the document node, plus one
  uint32_t max_depth;
  uint32_t full_document;
  // Every node, the document node first once initialised. A private array that grows
  // geometrically, so that listing the nodes of a large document stays linear.
  xmlnode* nodes;
  uint32_t node_count;
  uint32_t node_room;
  // The nodes from node_count up to spare_end are those of the last document, set aside by
  // xmltree_init: the build makes its nodes out of them, in list order, and destroys the ones it
  // leaves when it stops.
  uint32_t spare_end;
  xmlnode document_node;
  xmlnode root_element;
  uint32_t depth;          // index of the innermost open element in the parent stack
  xmlnode parents[xmltree_max_depth];
  uint32_t declaration_present;
  uint32_t doctype_present;
  uint32_t building;
  uint32_t built;
  uint32_t overwrite;  // the builder writes every string it is handed (xmlnode_reinit_to_overwrite)
  ustring kept;        // with overwrite: a string that no reused node may hold
  // The spare node that holds kept, taken out of the spares so that the build never reuses it; it
  // is destroyed when the build stops or the tree is cleared, as the spares the build leaves are.
  // One at most: once it is set, xmltree_build_overwrite_strings refuses another kept string.
  xmlnode set_apart;
};

constinit rootclass_class_unit<record> own_class;

constexpr int32_t origin[2] = {0, 0};

void destroy_set_apart(record* r) {
  if (r->set_apart != 0) xmlnode_object_destroy(r->set_apart);
  r->set_apart = 0;
}

// Empties the tree. With keep_nodes its nodes are set aside for the next build instead of destroyed.
void clear_record(record* r, bool keep_nodes) {
  destroy_set_apart(r);
  if (keep_nodes) {
    for (uint32_t i = 1; i < r->node_count; ++i) xmlnode_set_aside(r->nodes[i]);
    if (r->spare_end < r->node_count) r->spare_end = r->node_count;
  } else {
    const uint32_t end = r->spare_end > r->node_count ? r->spare_end : r->node_count;
    for (uint32_t i = 1; i < end; ++i) xmlnode_object_destroy(r->nodes[i]);
    r->spare_end = 0;
  }
  r->node_count = 0;
  xmlnode_clear(r->document_node);
  r->initialised = 0;
  r->node_capacity = 0;
  r->max_depth = 0;
  r->full_document = 0;
  r->root_element = 0;
  r->depth = 0;
  for (xmlnode& parent : r->parents) parent = 0;
  r->declaration_present = 0;
  r->doctype_present = 0;
  r->building = 0;
  r->built = 0;
  r->overwrite = 0;
  r->kept = 0;
}

// Appends a node to the tree's list, past the spares; false when the heap refuses.
bool list_node(record* r, xmlnode node) {
  if (r->node_count == r->node_room) {
    const uint32_t room = r->node_room < 64 ? 64 : r->node_room * 2;
    void* grown = callmem_reallocate_func(r->nodes, room, sizeof(xmlnode), "UNKNOWN");
    if (grown == nullptr) return false;
    r->nodes = static_cast<xmlnode*>(grown);
    r->node_room = room;
  }
  r->nodes[r->node_count++] = node;
  r->spare_end = r->node_count;
  return true;
}

// A builder step's result: the value on success, else 0 with the code.
uint32_t fail(uint32_t* code, uint32_t value) {
  *code = value;
  return 0;
}

// The common checks of the builder steps. The arguments are checked by the caller and passed as
// arguments_ok; declaration says whether the step adds the declaration itself.
record* checked(xmltree tree, bool arguments_ok, bool declaration, uint32_t* code) {
  record* r = own_class.find(tree);
  uint32_t failure = xmltree_code_none;
  if (r == nullptr) {
    failure = xmltree_code_bad_tree;
  } else if (!arguments_ok) {
    failure = xmltree_code_bad_argument;
  } else if (r->initialised == 0) {
    failure = xmltree_code_not_initialised;
  } else if (r->building == 0) {
    failure = xmltree_code_not_building;
  } else if (!declaration && r->full_document != 0 && r->declaration_present == 0) {
    failure = xmltree_code_declaration_missing;
  }
  if (failure == xmltree_code_none) return r;
  *code = failure;
  return nullptr;
}

// 1 when the node is the document node or an open element.
bool is_open(const record* r, xmlnode node) {
  // Nearly always the innermost one.
  if (r->parents[r->depth] == node) return true;
  for (uint32_t i = 0; i < r->depth; ++i) {
    if (r->parents[i] == node) return true;
  }
  return false;
}

// Creates and initialises a node (or reinitialises the spare node that stands next in the list),
// lists it in the tree and links it under its parent. The node is listed before it is linked, so
// that a failure never leaves a destroyed node among the parent's children; a new node that fails
// any step is destroyed again, a spare one set aside again.
xmlnode add_node(record* r, xmlnode parent, uint32_t kind, uint32_t attribute_count,
                 const int32_t start[2], const int32_t end[2], uint32_t* code) {
  if (r->node_count < r->spare_end) {
    // A node of the last document becomes this one where it stands in the list.
    const xmlnode node = r->nodes[r->node_count];
    const int32_t made =
        r->overwrite != 0
            ? xmlnode_reinit_to_overwrite(node, kind, attribute_count, start, end, r->kept)
            : xmlnode_reinit(node, kind, attribute_count, start, end);
    if (made != 1) {
      if (r->kept == 0 || xmlnode_holds_string(node, r->kept, attribute_count) != 1) {
        return fail(code, xmltree_code_no_memory);
      }
      // The node holds the string the builder reads: it is set apart, and the last spare takes its
      // place and becomes this one, or a new node does when the holder was the last spare. No other
      // node holds the string.
      r->set_apart = node;
      r->nodes[r->node_count] = r->nodes[--r->spare_end];
      r->kept = 0;
      return add_node(r, parent, kind, attribute_count, start, end, code);
    }
    ++r->node_count;
    if (xmlnode_link_child(parent, node) != 1) {
      --r->node_count;
      xmlnode_set_aside(node);
      return fail(code, xmltree_code_inconsistent);
    }
    *code = xmltree_code_none;
    return node;
  }
  const xmlnode node = xmlnode_object_create();
  if (node == 0) return fail(code, xmltree_code_no_memory);
  // The kind and count come from the builder's own checks, so a refused init is the allocation's.
  if (xmlnode_init(node, kind, attribute_count, start, end) != 1) {
    xmlnode_object_destroy(node);
    return fail(code, xmltree_code_no_memory);
  }
  if (!list_node(r, node)) {
    xmlnode_object_destroy(node);
    return fail(code, xmltree_code_no_memory);
  }
  if (xmlnode_link_child(parent, node) != 1) {
    r->spare_end = --r->node_count;
    xmlnode_object_destroy(node);
    return fail(code, xmltree_code_inconsistent);
  }
  *code = xmltree_code_none;
  return node;
}

bool has_room(const record* r) { return r->node_count < r->node_capacity; }

// The steps of the nodes that stand under a parent the parser names.
xmlnode add_content(xmltree tree, xmlnode parent, uint32_t kind, const int32_t start[2],
                    const int32_t end[2], bool needs_root, uint32_t* code) {
  if (code == nullptr) return 0;
  record* r = checked(tree, parent != 0 && start != nullptr && end != nullptr, false, code);
  if (r == nullptr) return 0;
  if (!is_open(r, parent)) return fail(code, xmltree_code_inconsistent);
  if (needs_root) {
    if (r->root_element == 0) return fail(code, xmltree_code_content_before_root);
    if (parent == r->document_node) return fail(code, xmltree_code_content_after_root);
  }
  if (!has_room(r)) return fail(code, xmltree_code_too_many_nodes);
  return add_node(r, parent, kind, 0, start, end, code);
}

}  // namespace

int32_t xmltree_unit_takeoff() { return own_class.takeoff("xmltree", xmltree_max_objects); }
int32_t xmltree_unit_landing() { return own_class.landing(); }
int32_t xmltree_unit_is_cruising() { return own_class.is_cruising(); }

xmltree xmltree_object_create() {
  const xmltree tree = own_class.create();
  if (tree == 0) return 0;
  record* r = own_class.find(tree);
  r->document_node = xmlnode_object_create();
  if (r->document_node == 0) {
    own_class.destroy(tree, [](record*) {});
    return 0;
  }
  return tree;
}

int32_t xmltree_object_destroy(xmltree tree) {
  return own_class.destroy(tree, [](record* r) {
    clear_record(r, false);
    callmem_deallocate_func(r->nodes, "UNKNOWN", nullptr);
    xmlnode_object_destroy(r->document_node);
  });
}

int32_t xmltree_object_is(xmltree handle) { return own_class.is(handle); }

int32_t xmltree_clear(xmltree tree) {
  record* r = own_class.find(tree);
  if (r == nullptr) return 0;
  clear_record(r, false);
  return 1;
}

int32_t xmltree_init(xmltree tree, uint32_t max_nodes, uint32_t max_depth, uint32_t full_document) {
  record* r = own_class.find(tree);
  if (r == nullptr) return 0;
  const bool limits_ok = max_nodes >= xmltree_min_nodes && max_nodes <= xmltree_max_nodes &&
                         max_depth >= xmltree_min_depth && max_depth <= xmltree_max_depth;
  clear_record(r, limits_ok);
  if (!limits_ok) return 0;
  // The document node heads the list; with spares behind it the list keeps them.
  bool listed = true;
  if (r->spare_end > 1) {
    r->nodes[0] = r->document_node;
    r->node_count = 1;
  } else {
    listed = list_node(r, r->document_node);
  }
  if (xmlnode_init(r->document_node, xml_node_element, 0, origin, origin) != 1 || !listed ||
      xmlnode_fill_start(r->document_node) != 1 || xmlnode_fill_stop(r->document_node) != 1) {
    clear_record(r, false);
    return 0;
  }
  r->node_capacity = max_nodes + 1;
  r->max_depth = max_depth;
  r->full_document = full_document != 0 ? 1 : 0;
  r->parents[0] = r->document_node;
  r->initialised = 1;
  return 1;
}

xmlnode xmltree_explore(xmltree tree) {
  const record* r = own_class.find(tree);
  return r != nullptr && r->built != 0 ? r->document_node : 0;
}

xmlnode xmltree_explore_root(xmltree tree) {
  const record* r = own_class.find(tree);
  return r != nullptr && r->built != 0 ? r->root_element : 0;
}

xmlnode xmltree_build_new_xmldecl(xmltree tree, uint32_t attribute_count, const int32_t start[2],
                                  const int32_t end[2], uint32_t* code) {
  if (code == nullptr) return 0;
  record* r = checked(tree,
                      start != nullptr && end != nullptr && attribute_count >= 1 &&
                          attribute_count <= xmlnode_max_declaration_attributes,
                      true, code);
  if (r == nullptr) return 0;
  if (r->declaration_present != 0) return fail(code, xmltree_code_second_declaration);
  if (r->full_document == 0) return fail(code, xmltree_code_declaration_not_allowed);
  const xmlnode node =
      add_node(r, r->document_node, xml_node_xmldecl, attribute_count, start, end, code);
  if (node != 0) r->declaration_present = 1;
  return node;
}

xmlnode xmltree_build_new_doctype(xmltree tree, const int32_t start[2], const int32_t end[2],
                                  uint32_t* code) {
  if (code == nullptr) return 0;
  record* r = checked(tree, start != nullptr && end != nullptr, false, code);
  if (r == nullptr) return 0;
  if (r->doctype_present != 0) return fail(code, xmltree_code_second_doctype);
  if (r->root_element != 0) return fail(code, xmltree_code_doctype_after_root);
  if (r->full_document == 0) return fail(code, xmltree_code_doctype_not_allowed);
  const xmlnode node = add_node(r, r->document_node, xml_node_doctype, 0, start, end, code);
  if (node != 0) r->doctype_present = 1;
  return node;
}

xmlnode xmltree_build_new_comment(xmltree tree, xmlnode parent, const int32_t start[2],
                                  const int32_t end[2], uint32_t* code) {
  return add_content(tree, parent, xml_node_comment, start, end, false, code);
}

xmlnode xmltree_build_new_pi(xmltree tree, xmlnode parent, const int32_t start[2],
                             const int32_t end[2], uint32_t* code) {
  return add_content(tree, parent, xml_node_pi, start, end, false, code);
}

xmlnode xmltree_build_new_text(xmltree tree, xmlnode parent, const int32_t start[2],
                               const int32_t end[2], uint32_t blank, uint32_t* code) {
  return add_content(tree, parent, xml_node_text, start, end, blank == 0, code);
}

xmlnode xmltree_build_new_cdata(xmltree tree, xmlnode parent, const int32_t start[2],
                                const int32_t end[2], uint32_t* code) {
  return add_content(tree, parent, xml_node_cdata, start, end, true, code);
}

xmlnode xmltree_build_new_tag(xmltree tree, xmlnode parent, uint32_t attribute_count,
                              const int32_t start[2], const int32_t end[2], uint32_t* code) {
  if (code == nullptr) return 0;
  record* r = checked(tree, parent != 0 && start != nullptr && end != nullptr &&
                                attribute_count <= xmlnode_max_element_attributes,
                      false, code);
  if (r == nullptr) return 0;
  if (parent == r->document_node && r->root_element != 0) {
    return fail(code, xmltree_code_content_after_root);
  }
  if (parent != r->parents[r->depth]) return fail(code, xmltree_code_inconsistent);
  // The depth is tested before the element goes on the stack, so the stack never takes more than
  // its max_depth entries.
  if (r->depth + 1 >= r->max_depth) return fail(code, xmltree_code_too_deep);
  if (!has_room(r)) return fail(code, xmltree_code_too_many_nodes);
  const xmlnode node = add_node(r, parent, xml_node_element, attribute_count, start, end, code);
  if (node == 0) return 0;
  if (parent == r->document_node) r->root_element = node;
  r->parents[++r->depth] = node;
  return node;
}

int32_t xmltree_check_xmldecl_already_exists(xmltree tree, xmlnode parent, const int32_t start[2],
                                             const int32_t end[2], uint32_t* code) {
  if (code == nullptr) return 0;
  record* r = checked(tree, parent != 0 && start != nullptr && end != nullptr, false, code);
  if (r == nullptr) return 0;
  *code = xmltree_code_none;
  return 1;
}

xmlnode xmltree_build_pop_parent(xmltree tree, xmlnode node, uint32_t* code) {
  if (code == nullptr) return 0;
  record* r = checked(tree, node != 0, false, code);
  if (r == nullptr) return 0;
  if (r->depth == 0 || node != r->parents[r->depth]) return fail(code, xmltree_code_inconsistent);
  r->parents[r->depth--] = 0;
  *code = xmltree_code_none;
  return r->parents[r->depth];
}

int32_t xmltree_build_start(xmltree tree, uint32_t* code) {
  if (code == nullptr) return 0;
  record* r = own_class.find(tree);
  if (r == nullptr) return static_cast<int32_t>(fail(code, xmltree_code_bad_tree));
  if (r->initialised == 0) return static_cast<int32_t>(fail(code, xmltree_code_not_initialised));
  if (r->building != 0) return static_cast<int32_t>(fail(code, xmltree_code_already_building));
  if (r->built != 0) return static_cast<int32_t>(fail(code, xmltree_code_already_built));
  r->building = 1;
  *code = xmltree_code_none;
  return 1;
}

namespace {

// The record of a tree that is building, or null with the code.
record* building(xmltree tree, uint32_t* code) {
  record* r = own_class.find(tree);
  uint32_t failure = xmltree_code_none;
  if (r == nullptr) {
    failure = xmltree_code_bad_tree;
  } else if (r->initialised == 0) {
    failure = xmltree_code_not_initialised;
  } else if (r->building == 0) {
    failure = xmltree_code_not_building;
  }
  if (failure == xmltree_code_none) return r;
  *code = failure;
  return nullptr;
}

}  // namespace

int32_t xmltree_build_overwrite_strings(xmltree tree, ustring kept, uint32_t* code) {
  if (code == nullptr) return 0;
  record* r = building(tree, code);
  if (r == nullptr) return 0;
  // A second node set apart would take the place of the first, which would never be destroyed.
  if (kept != 0 && r->set_apart != 0) {
    return static_cast<int32_t>(fail(code, xmltree_code_inconsistent));
  }
  r->overwrite = 1;
  r->kept = kept;
  *code = xmltree_code_none;
  return 1;
}

xmlnode xmltree_build_get_document_node(xmltree tree, uint32_t* code) {
  if (code == nullptr) return 0;
  const record* r = building(tree, code);
  if (r == nullptr) return 0;
  *code = xmltree_code_none;
  return r->document_node;
}

int32_t xmltree_build_stop(xmltree tree, uint32_t* code) {
  if (code == nullptr) return 0;
  record* r = building(tree, code);
  if (r == nullptr) return 0;
  if (r->depth > 0) return static_cast<int32_t>(fail(code, xmltree_code_elements_open));
  if (r->full_document != 0 && r->declaration_present == 0) {
    return static_cast<int32_t>(fail(code, xmltree_code_declaration_missing));
  }
  r->building = 0;
  r->built = 1;
  r->overwrite = 0;
  r->kept = 0;
  // Nodes of the last document that this one did not need are not kept with the built tree.
  for (uint32_t i = r->node_count; i < r->spare_end; ++i) xmlnode_object_destroy(r->nodes[i]);
  r->spare_end = r->node_count;
  destroy_set_apart(r);
  *code = xmltree_code_none;
  return 1;
}
