// The markup tokenizer of the XML parser: cuts the code points of a source into markup items, one
// item per call (XML declaration, comment, start tag, end tag, empty-element tag, text, CDATA
// section, processing instruction, document type declaration). It applies the lexical rules of the
// parser's dialect (XML 1.0 without entity declarations or internal subsets), resolves references
// through a resolver, treats white space as the flags ask, and raises the first lexical error with
// its line and column into an error record. Nesting and the order of items are the parser's.
//
// Results: 1 success, 0 failure (a bad handle fails). No locks: one tokenizer is used by one thread
// at a time.
#pragma once

#include <cstdint>

#include "ustring/ustring.h"
#include "xmlerr/xmlerr.h"
#include "xmlref/xmlref.h"
#include "xmlsource/xmlsource.h"

using xmlmarkup = uint32_t;

constexpr uint32_t xmlmarkup_max_objects = 1024;
constexpr uint32_t xmlmarkup_max_attributes = 64;

// Kinds of markup item.
enum xmlmarkup_kind : uint32_t {
  xmlmarkup_none = 0,
  xmlmarkup_declaration = 1,
  xmlmarkup_comment = 2,
  xmlmarkup_start_tag = 3,
  xmlmarkup_end_tag = 4,
  xmlmarkup_empty_tag = 5,
  xmlmarkup_text = 6,
  xmlmarkup_cdata = 7,
  xmlmarkup_pi = 8,
  xmlmarkup_doctype = 9,
};

// White-space flags: 8 must be set, and only 8, 16, 32, 64 and 128 may be.
using xml_whitespace_flags = uint32_t;
constexpr xml_whitespace_flags xml_whitespace_valid = 8;
// Comments: runs of white space become one U+0020; read out trimmed of U+0020.
constexpr xml_whitespace_flags xml_whitespace_comments = 16;
// Attribute values: runs of white space collapse to one U+0020; read out trimmed. (Every white-space
// character of a value becomes U+0020 whatever the flags.)
constexpr xml_whitespace_flags xml_whitespace_attributes = 32;
// Text: runs of white space as written become one U+0020; read out trimmed.
constexpr xml_whitespace_flags xml_whitespace_text = 64;
// For the parser: text of white space only makes no node.
constexpr xml_whitespace_flags xml_whitespace_drop_blank = 128;

// 1 for a valid flags value.
int32_t xmlmarkup_flags_are_valid(xml_whitespace_flags flags);

int32_t xmlmarkup_unit_takeoff();
// 0 when down; otherwise unregisters the class (refused while tokenizers are alive), sets the unit
// down whatever the outcome and returns the outcome.
int32_t xmlmarkup_unit_landing();
int32_t xmlmarkup_unit_is_cruising();

// A new uninitialised tokenizer, or 0.
xmlmarkup xmlmarkup_object_create();
int32_t xmlmarkup_object_destroy(xmlmarkup markup);
int32_t xmlmarkup_object_is(xmlmarkup handle);
// Empties the item and unbinds the tokenizer (uninitialised); the storage is kept for reuse.
int32_t xmlmarkup_clear(xmlmarkup markup);
// Binds the tokenizer to a live source and resolver with valid flags, before the first item.
int32_t xmlmarkup_init(xmlmarkup markup, xmlsource source, xmlref ref, xml_whitespace_flags flags);

// Reads one item: its kind, its attribute count (declarations and tags only), the {line, column}
// of its first and last code point, and at_end 0. When nothing is left: 1 with at_end 1 and zeros
// elsewhere. On a lexical error: 0, with the code raised into err (followed by the internal code
// 122005, which the record keeps only when nothing else was raised); the tokenizer is then not used
// again until it is initialised again. All pointers are required and err must be live.
int32_t xmlmarkup_parse_markup(xmlmarkup markup, uint32_t* kind, uint32_t* attribute_count,
                               int32_t start[2], int32_t end[2], uint32_t* at_end, xmlerr err);

// Read-out of the last item into the caller's string (overwritten) or positions; each fails for the
// kinds it does not serve. The strings of an item may be read from the source's text where they
// lie. A source that reads the caller's text in place is read where the text lay at the first item:
// the text stays unchanged until the tokenizer is cleared or initialised again. A read-out into that
// text's own string is refused: it fails and raises the source failure (122004, then 122005) into
// the error record of the item's parse.
// Name (start tag, end tag, empty-element tag, processing-instruction target, document type name).
int32_t xmlmarkup_name_save_to_ustring(xmlmarkup markup, ustring out);
int32_t xmlmarkup_name_save_to_pos(xmlmarkup markup, int32_t start[2], int32_t end[2]);
// Field (comment, text, CDATA, processing-instruction content, external identifier). Text with flag
// 64 and comments with flag 16 are read out trimmed of U+0020; the positions are those of the
// content as written.
int32_t xmlmarkup_field_save_to_ustring(xmlmarkup markup, ustring out);
int32_t xmlmarkup_field_save_to_pos(xmlmarkup markup, int32_t start[2], int32_t end[2]);
// 1 when the field holds only XML white space or nothing.
int32_t xmlmarkup_field_is_empty(xmlmarkup markup);
// 1 when the last item is text that held a character or entity reference.
int32_t xmlmarkup_field_has_reference(xmlmarkup markup);
// Attributes (declaration, start tag, empty-element tag), index below the count. Values are read
// out trimmed of U+0020 with flag 32; their positions are those of the opening and closing quote.
int32_t xmlmarkup_attname_save_to_ustring(xmlmarkup markup, uint32_t index, ustring out);
int32_t xmlmarkup_attname_save_to_pos(xmlmarkup markup, uint32_t index, int32_t position[2]);
int32_t xmlmarkup_attvalue_save_to_ustring(xmlmarkup markup, uint32_t index, ustring out);
int32_t xmlmarkup_attvalue_save_to_pos(xmlmarkup markup, uint32_t index, int32_t start[2],
                                       int32_t end[2]);

// Each read-out above and its positions in one call, for the parser, which reads every item out
// whole: the same results as the separate calls. On failure a string may be written already.
int32_t xmlmarkup_name_save(xmlmarkup markup, ustring out, int32_t start[2], int32_t end[2]);
int32_t xmlmarkup_field_save(xmlmarkup markup, ustring out, int32_t start[2], int32_t end[2]);
int32_t xmlmarkup_attribute_save(xmlmarkup markup, uint32_t index, ustring name, ustring value,
                                 int32_t name_at[2], int32_t value_start[2], int32_t value_end[2]);
