// Serialisation views: an XML node with everything under it written back out as text, in one of
// four fixed styles. The node may come from a parsed tree or from one built by hand; only the
// explore operations of xmlnode are used, so the tree is never changed.
//   tree view (101): one node a line, indented with tabs (the recents and favourites files);
//   normalize view (102): compact, without comments, document type, indentation or line breaks,
//     attribute values and text with white space normalised;
//   request view (103): the slide request document; in its text a ">" that follows "]]" is
//     written "&gt;", and every working copy it makes is zeroed before it is freed (the
//     document may carry a concealed entry);
//   path view (104): the text form of the requester's path elements.
// Every operation takes (output, node, children_only): with children_only 0 the node itself is
// written at depth 0, otherwise each of its children in order, each at depth 0 (the document node
// of a tree with children_only 1 writes the whole document). The output's content is replaced only
// on success; on failure (a node that cannot be explored, a failed string operation, a result
// beyond the length limit of ustring) it is left as it was and the result is 0.
//
// Attribute values are delimited by double quotes in the normalize view and, unless the value holds
// a double quote, in the tree view; otherwise by apostrophes, and an apostrophe inside an
// apostrophe-delimited value is written "&apos;", so that every value stays well-formed.
//
// Stateless: a call may run on any thread while no other thread changes the tree.
#pragma once

#include <cstdint>

#include "ustring/ustring.h"
#include "xmlnode/xmlnode.h"

int32_t c14n_unit_takeoff();
int32_t c14n_unit_landing();
int32_t c14n_unit_is_cruising();

int32_t c14n_xmlnode_to_tree_view(ustring output, xmlnode node, uint32_t children_only);
int32_t c14n_xmlnode_to_normalize_view(ustring output, xmlnode node, uint32_t children_only);
int32_t c14n_xmlnode_to_ksdl_request_view(ustring output, xmlnode node, uint32_t children_only);
int32_t c14n_xmlnode_to_ucsr_path_view(ustring output, xmlnode node, uint32_t children_only);
