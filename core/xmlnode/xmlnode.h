// One node of an XML tree: its kind, name, value, attributes, children and extent in the document.
// A node is written through the fill operations (between fill_start and fill_stop, which makes it
// explorable) and read through the explore operations, which never change it, so any number of
// threads may explore a tree that nobody changes. The parser builds nodes inside an xmltree, which
// owns them; a tree built by hand belongs to its builder, who destroys the nodes one by one:
// destroying a node never destroys its children.
//
// Results: 1 success, 0 failure (a bad handle fails) unless stated. No locks of its own.
#pragma once

#include <cstdint>

#include "ustring/ustring.h"

using xmlnode = uint32_t;

constexpr uint32_t xmlnode_max_objects = 65536;
constexpr uint32_t xmlnode_max_element_attributes = 64;
constexpr uint32_t xmlnode_max_declaration_attributes = 3;

// Kinds of node; 0 is what explore reports for a node that cannot be explored. The document node
// that heads a parsed tree is an element with an empty name, no attributes and positions (0, 0).
enum xml_node_type : uint32_t {
  xml_node_none = 0,
  xml_node_xmldecl = 1,
  xml_node_comment = 2,
  xml_node_element = 3,
  xml_node_text = 4,
  xml_node_pi = 5,
  xml_node_doctype = 6,
  xml_node_cdata = 7,
};

// A node's name or value with its extent; lines and columns count from 1.
struct xml_name_record {
  ustring text;
  int32_t start_line;
  int32_t start_column;
  int32_t end_line;
  int32_t end_column;
};

// An attribute; in a parsed tree the name position is that of its first code point and the value's
// start and end those of its opening and closing quote.
struct xml_attribute_record {
  ustring name;
  ustring value;
  int32_t name_line;
  int32_t name_column;
  int32_t value_start_line;
  int32_t value_start_column;
  int32_t value_end_line;
  int32_t value_end_column;
};

int32_t xmlnode_unit_takeoff();
// 0 when down; otherwise unregisters the class (refused while nodes are alive), sets the unit down
// whatever the outcome and returns the outcome.
int32_t xmlnode_unit_landing();
int32_t xmlnode_unit_is_cruising();

// A new uninitialised node, or 0. Its name and value strings are made when a fill first asks for
// them; until then they read as empty.
xmlnode xmlnode_object_create();
// Frees the attributes, the strings, the list of children (never the children) and the node.
int32_t xmlnode_object_destroy(xmlnode node);
int32_t xmlnode_object_is(xmlnode handle);
// Frees the attributes, empties name, value and child list; the node is uninitialised again.
int32_t xmlnode_clear(xmlnode node);
// Clears the node and makes it one of the kind with attribute_count attributes with empty strings
// (a declaration 1 to 3, an element 0 to 64, the other kinds none) and the extent start..end
// ({line, column} each, both required). The node is neither filling nor explorable.
int32_t xmlnode_init(xmlnode node, uint32_t kind, uint32_t attribute_count, const int32_t start[2],
                     const int32_t end[2]);

// ---- Reuse (for a tree that builds one document after another) ---------------------------------
// Uninitialised like xmlnode_clear (neither fillable nor explorable), but the node keeps its storage:
// its strings with their arrays, its attribute records with their strings and its list of children.
int32_t xmlnode_set_aside(xmlnode node);
// xmlnode_init with the same result, reusing the storage the node keeps instead of freeing it and
// allocating anew: a tree makes each new node of a document out of a node of the last one, without
// creating and destroying nodes and strings one by one. On failure the node is set aside.
int32_t xmlnode_reinit(xmlnode node, uint32_t kind, uint32_t attribute_count, const int32_t start[2],
                       const int32_t end[2]);
// xmlnode_reinit for a builder that writes every string the fill_ref operations hand out before
// fill_stop (as the parser does): the strings of the kind (an element's name, a text's value, both
// of a processing instruction, and the attribute records up to the count) keep what they hold
// until the builder overwrites them, instead of being emptied first; the node's other strings are
// emptied as xmlnode_reinit empties them. A string handed out and not written reads as it was.
// A node that holds the string kept (0 for none) among those the reinit would keep or empty
// (xmlnode_holds_string with the same count) is refused: 0, with the node and its strings as they
// were.
int32_t xmlnode_reinit_to_overwrite(xmlnode node, uint32_t kind, uint32_t attribute_count,
                                    const int32_t start[2], const int32_t end[2], ustring kept);
// 1 when s is the node's name or value, or the name or value of one of the first attribute_count
// attribute records the node holds; 0 otherwise and for 0.
int32_t xmlnode_holds_string(xmlnode node, ustring s, uint32_t attribute_count);

// Appends a live node to the children of an initialised element.
int32_t xmlnode_link_child(xmlnode parent, xmlnode child);
// 1 when the node is explorable, an element, processing instruction or document type, and its name
// equals the text code point for code point.
int32_t xmlnode_compare_tagname(xmlnode node, ustring text);

// ---- Fill (the node must be initialised; the fill_ref operations also filling and of the kind) --

// Fails while filling; makes the node not explorable until fill_stop.
int32_t xmlnode_fill_start(xmlnode node);
// Pointers to the node's own records, whose strings and positions the caller writes until
// fill_stop. Element: the name. Comment, text, CDATA: the value. Processing instruction and
// document type: both (target or name; content or external identifier).
// 0 also when a string the node did not have yet cannot be made.
int32_t xmlnode_fill_ref_tag(xmlnode node, xml_name_record** out);
int32_t xmlnode_fill_ref_comment(xmlnode node, xml_name_record** out);
int32_t xmlnode_fill_ref_text(xmlnode node, xml_name_record** out);
int32_t xmlnode_fill_ref_cdata(xmlnode node, xml_name_record** out);
int32_t xmlnode_fill_ref_pi(xmlnode node, xml_name_record** name_out, xml_name_record** value_out);
int32_t xmlnode_fill_ref_doctype(xmlnode node, xml_name_record** name_out,
                                 xml_name_record** value_out);
// The attribute record at the index (below the count), for any kind with attributes.
int32_t xmlnode_fill_ref_attribute(xmlnode node, uint32_t index, xml_attribute_record** out);
// An element's new end position.
int32_t xmlnode_fill_tag_pos_end(xmlnode node, const int32_t end[2]);
// Fails unless filling; the node is explorable from now on.
int32_t xmlnode_fill_stop(xmlnode node);

// ---- Explore (the node must be initialised and explorable; nothing in the node changes) ---------
// The get operations copy into the live strings of the caller's record.

// The kind, or 0.
uint32_t xmlnode_explore_get_type(xmlnode node);
int32_t xmlnode_explore_get_pos(xmlnode node, int32_t start[2], int32_t end[2]);
int32_t xmlnode_explore_get_tag(xmlnode node, xml_name_record* record);
int32_t xmlnode_explore_get_comment(xmlnode node, xml_name_record* record);
int32_t xmlnode_explore_get_text(xmlnode node, xml_name_record* record);
int32_t xmlnode_explore_get_cdata(xmlnode node, xml_name_record* record);
int32_t xmlnode_explore_get_pi(xmlnode node, xml_name_record* name, xml_name_record* value);
int32_t xmlnode_explore_get_doctype(xmlnode node, xml_name_record* name, xml_name_record* value);
// The number of attributes, or -1.
int32_t xmlnode_explore_get_attribute_count(xmlnode node);
int32_t xmlnode_explore_get_attribute(xmlnode node, uint32_t index, xml_attribute_record* record);
// The number of children (0 for kinds other than element), or -1.
int32_t xmlnode_explore_get_child_count(xmlnode node);
// The child at the index, or 0 for a node that is not an element or an index out of range.
xmlnode xmlnode_explore_get_child(xmlnode node, uint32_t index);

// The node's own record of the attribute at the index, read only and without copying: its name and
// value are the node's strings, valid and unchanged until the node is next changed (initialised,
// set aside, cleared, filled or destroyed). The caller must not change them.
int32_t xmlnode_explore_ref_attribute(xmlnode node, uint32_t index,
                                      const xml_attribute_record** out);
// The node's own record of an element's tag (of a text node's text), read only and without copying,
// valid as long as an attribute record is.
int32_t xmlnode_explore_ref_tag(xmlnode node, const xml_name_record** out);
int32_t xmlnode_explore_ref_text(xmlnode node, const xml_name_record** out);
