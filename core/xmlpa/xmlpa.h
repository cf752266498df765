// The XML parser: turns a document held in a ustring into an xmltree, or into the first error's
// code, line and column in an error record. It owns a source, a reference resolver and a tokenizer,
// drives the tokenizer item by item and applies the structural rules of a document through the tree
// builder: the XML declaration first when the tree demands it, at most one document type
// declaration before the root element and naming it, exactly one root element, no non-blank text or
// CDATA outside it, matching end tags, and the tree's node and depth limits. Nothing is ever
// fetched: document type literals are recorded, internal subsets refused, and no entity is known
// beyond the five predefined ones and those the caller adds.
//
// Results: 1 success, 0 failure (a bad handle fails). No locks: one parser is used by one thread at
// a time.
#pragma once

#include <cstdint>

#include "ustring/ustring.h"
#include "xmlerr/xmlerr.h"
#include "xmlmarkup/xmlmarkup.h"
#include "xmltree/xmltree.h"

using xmlpa = uint32_t;

constexpr uint32_t xmlpa_max_objects = 1024;
// The longest document, in code points.
constexpr int32_t xmlpa_max_document_length = 262144;

int32_t xmlpa_unit_takeoff();
// 0 when down; otherwise unregisters the class (refused while parsers are alive), sets the unit
// down whatever the outcome and returns the outcome.
int32_t xmlpa_unit_landing();
int32_t xmlpa_unit_is_cruising();

// A new uninitialised parser with its source, resolver and tokenizer, or 0.
xmlpa xmlpa_object_create();
int32_t xmlpa_object_destroy(xmlpa parser);
int32_t xmlpa_object_is(xmlpa handle);
// Uninitialised again; the source, resolver and tokenizer are cleared.
int32_t xmlpa_clear(xmlpa parser);
// Ready for one document, with room for custom_entities (0 to 14) custom entities to be added.
int32_t xmlpa_init(xmlpa parser, uint32_t custom_entities);
// Adds a custom entity ("&" name ";" standing for one suitable code point) while fewer than
// announced are added.
int32_t xmlpa_add_entity_reference(xmlpa parser, ustring name, uint32_t code_point);
// Parses the document (1 to 262,144 code points, encoding 1 US-ASCII, 2 UTF-8 or 3 UTF-16 for the
// declaration's check, valid white-space flags) into the tree, which the caller initialised with its
// limits. 1 with the tree built; 0 with the first error raised into err and the tree cleared
// (uninitialised, every node but the document node destroyed), except for the argument checks
// that come first (encoding, flags, parser state), which leave it untouched.
// A bad parser, document, tree or record handle, or a tree that was not initialised, fails without
// raising. After a successful parse, xmlpa_init comes before the next one.
// The document is read where it lies, not copied: it stays unchanged until the parse returns. It may
// be one of the tree's own strings (a name or value of its last document, whose nodes the build
// reuses): the node that holds it is set apart instead of being made a node that would empty or
// overwrite it, so the parse gives what a copy gives, however many nodes the document needs. The
// string stays the tree's. A tree that was not initialised is refused after the argument checks
// and before it is touched, and the string lives on. Past that, the parse destroys it with the
// node that holds it: at the build's end, as it destroys every node of the last document that the
// new one does not take, or with the whole tree on failure. Only a node reused with fewer
// attributes than the record that holds the string keeps it, unused, until the node is next reused
// or destroyed.
// Either way the caller's handle is not to be used after the parse: handles carry no generation,
// and the next string made may take the handle of the one destroyed.
int32_t xmlpa_parse(xmlpa parser, ustring document, uint32_t encoding, xml_whitespace_flags flags,
                    xmltree tree, xmlerr err);
