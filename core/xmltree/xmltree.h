// The container of a parsed XML document: its limits (most nodes, deepest nesting, whether the
// document must open with an XML declaration), the list of all its nodes, which it owns, the
// document node at their head and the root element. The builder operations grow the tree under the
// structural rules of a document: the parser calls them in document order. A built tree is read
// through xmltree_explore and the explore operations of xmlnode.
//
// Builder operations take a code pointer last; they give the new node (or 1, or the node named) on
// success and 0 with one of the builder codes below on failure. A failed step leaves the tree
// building with the nodes added so far.
//
// Results: 1 success, 0 failure (a bad handle fails) unless stated. No locks of its own.
#pragma once

#include <cstdint>

#include "xmlnode/xmlnode.h"

using xmltree = uint32_t;

constexpr uint32_t xmltree_max_objects = 1024;
constexpr uint32_t xmltree_min_nodes = 3;
constexpr uint32_t xmltree_max_nodes = 32768;
constexpr uint32_t xmltree_min_depth = 2;
constexpr uint32_t xmltree_max_depth = 32;

// Builder codes.
enum xmltree_build_code : uint32_t {
  xmltree_code_none = 0,
  xmltree_code_too_many_nodes = 1,
  xmltree_code_too_deep = 2,
  xmltree_code_declaration_missing = 3,
  xmltree_code_second_declaration = 4,
  xmltree_code_declaration_not_allowed = 5,
  xmltree_code_second_doctype = 6,
  xmltree_code_doctype_after_root = 7,
  xmltree_code_doctype_not_allowed = 8,
  xmltree_code_content_before_root = 9,
  xmltree_code_content_after_root = 10,
  xmltree_code_elements_open = 11,
  xmltree_code_already_building = 12,
  xmltree_code_not_building = 13,
  xmltree_code_already_built = 14,
  xmltree_code_no_memory = 101,
  xmltree_code_bad_argument = 102,
  xmltree_code_not_initialised = 103,
  xmltree_code_bad_tree = 104,
  xmltree_code_inconsistent = 105,
};

int32_t xmltree_unit_takeoff();
// 0 when down; otherwise unregisters the class (refused while trees are alive), sets the unit down
// whatever the outcome and returns the outcome.
int32_t xmltree_unit_landing();
int32_t xmltree_unit_is_cruising();

// A new uninitialised tree with its node list and document node, or 0.
xmltree xmltree_object_create();
// Clears the tree, then destroys its node list, its document node and the tree.
int32_t xmltree_object_destroy(xmltree tree);
int32_t xmltree_object_is(xmltree handle);
// Destroys every node but the document node, which is cleared; the tree is uninitialised again.
int32_t xmltree_clear(xmltree tree);
// Clears the tree and sets its limits: at most max_nodes (3 to 32768) nodes besides the document
// node, elements nested at most max_depth - 1 (max_depth 2 to 32) levels, and with full_document
// not 0 an XML declaration required first and a document type declaration allowed. The document
// node is then explorable; the tree is neither building nor built. The nodes of the last document
// are not destroyed at once but set aside (uninitialised, keeping their strings and records), and
// the next build makes its nodes out of them; it destroys those it leaves when it stops.
int32_t xmltree_init(xmltree tree, uint32_t max_nodes, uint32_t max_depth, uint32_t full_document);
// The document node, and the root element, of a built tree; else 0.
xmlnode xmltree_explore(xmltree tree);
xmlnode xmltree_explore_root(xmltree tree);

// ---- Builder ------------------------------------------------------------------------------------
// Every step checks, in order: the code pointer (else plain 0), the tree handle (104), the other
// arguments (102), the tree initialised (103), building (13), and except for the declaration
// itself, in a full-document tree, the declaration present (3). start and end are {line, column}.

xmlnode xmltree_build_new_xmldecl(xmltree tree, uint32_t attribute_count, const int32_t start[2],
                                  const int32_t end[2], uint32_t* code);
xmlnode xmltree_build_new_doctype(xmltree tree, const int32_t start[2], const int32_t end[2],
                                  uint32_t* code);
// Under any open element or the document node.
xmlnode xmltree_build_new_comment(xmltree tree, xmlnode parent, const int32_t start[2],
                                  const int32_t end[2], uint32_t* code);
xmlnode xmltree_build_new_pi(xmltree tree, xmlnode parent, const int32_t start[2],
                             const int32_t end[2], uint32_t* code);
// Text of white space only (blank not 0) may stand anywhere; other text only inside the root.
xmlnode xmltree_build_new_text(xmltree tree, xmlnode parent, const int32_t start[2],
                               const int32_t end[2], uint32_t blank, uint32_t* code);
xmlnode xmltree_build_new_cdata(xmltree tree, xmlnode parent, const int32_t start[2],
                                const int32_t end[2], uint32_t* code);
// A new element under the innermost open element, which it becomes; the first under the document
// node is the root element.
xmlnode xmltree_build_new_tag(xmltree tree, xmlnode parent, uint32_t attribute_count,
                              const int32_t start[2], const int32_t end[2], uint32_t* code);
// Adds nothing; 1 unless the common checks fail.
int32_t xmltree_check_xmldecl_already_exists(xmltree tree, xmlnode parent, const int32_t start[2],
                                             const int32_t end[2], uint32_t* code);
// Closes the innermost open element (not the document node) and gives the one that is now
// innermost.
xmlnode xmltree_build_pop_parent(xmltree tree, xmlnode node, uint32_t* code);
int32_t xmltree_build_start(xmltree tree, uint32_t* code);
// For the rest of this build, once started: the builder writes every string that the fill_ref
// operations of a new node hand out, so the nodes the build makes out of the last document's keep
// their strings for it to overwrite (xmlnode_reinit_to_overwrite) instead of emptying them first.
// Such a node that holds the string kept (0 for none), which the builder reads and must not see
// emptied or overwritten, is set apart instead of reused: the step that comes to it makes its node
// out of the last node of the last document that the build has not taken yet, which takes its
// place in the list, or out of a new node when the node set apart was that last one. The node set
// apart is destroyed with the string when the build stops or the tree is cleared, like the nodes
// of the last document that the build leaves. A build sets apart one node at most: once it has, a
// call that names a string (not 0) is refused with 105 and changes nothing, for the string set
// apart may still be the builder's to read. 1, or 0 with the code when the tree is not building or
// the string is refused.
int32_t xmltree_build_overwrite_strings(xmltree tree, ustring kept, uint32_t* code);
xmlnode xmltree_build_get_document_node(xmltree tree, uint32_t* code);
// Ends the build when no element is open and, in a full-document tree, the declaration is present;
// the tree is then built and can be explored.
int32_t xmltree_build_stop(xmltree tree, uint32_t* code);
