// The input of the XML parser: a document as Unicode code points (a private copy, or the caller's
// own text read in place), handed out one at a time with its line and column. Every line end
// (CR LF, lone CR, LF) reaches the reader as one U+000A; lines and columns count from 1 and the
// column counts code points, so a carriage return still takes a column. Also the XML character
// classes that the tokenizer tests against.
//
// Results: 1 success, 0 failure (a bad handle fails). No locks: one source is read by one thread at
// a time.
#pragma once

#include <cstdint>

#include "ustring/ustring.h"

using xmlsource = uint32_t;

constexpr uint32_t xmlsource_max_objects = 1024;

// The encodings a caller may declare for the text; the source never decodes bytes, the tokenizer
// only checks the XML declaration against it.
constexpr uint32_t xmlsource_encoding_us_ascii = 1;
constexpr uint32_t xmlsource_encoding_utf8 = 2;
constexpr uint32_t xmlsource_encoding_utf16 = 3;

int32_t xmlsource_unit_takeoff();
// 0 when down; otherwise unregisters the class (refused while sources are alive), sets the unit
// down whatever the outcome and returns the outcome.
int32_t xmlsource_unit_landing();
int32_t xmlsource_unit_is_cruising();

// A new uninitialised source, or 0.
xmlsource xmlsource_object_create();
int32_t xmlsource_object_destroy(xmlsource source);
int32_t xmlsource_object_is(xmlsource handle);
// Frees the copy of the document; the source is uninitialised again.
int32_t xmlsource_clear(xmlsource source);
// Copies the text (at least one code point) with its declared encoding (1, 2 or 3) and starts
// reading at its beginning. On failure the source is left uninitialised.
int32_t xmlsource_init(xmlsource source, ustring text, uint32_t encoding);
// As xmlsource_init, but without the copy of the whole text: the source reads the caller's text
// where it lies, so a large document does not take its memory twice. The caller keeps the text
// alive and unchanged until the source is cleared; once the text is gone or its length has changed,
// every later read fails (returns 0).
int32_t xmlsource_init_in_place(xmlsource source, ustring text, uint32_t encoding);
// The caller's text that an initialised source reads in place; 0 for a source that holds a copy,
// and for a bad or uninitialised source.
ustring xmlsource_get_in_place_text(xmlsource source);
// The declared encoding of an initialised source.
int32_t xmlsource_get_encoding(xmlsource source, uint32_t* encoding);
// The next code point with its line and column and at_end 0; when none is left, at_end 1 and the
// last code point handed out with its position again. All four pointers are required. 0 also when
// an in-place source cannot read its text.
int32_t xmlsource_pop_char(xmlsource source, uint32_t* at_end, uint32_t* code_point, int32_t* line,
                           int32_t* column);
// 1 once a read found nothing left.
int32_t xmlsource_is_eof(xmlsource source);

// For a reader that reads the document where it lies and uses the source only for the code points
// of a reference (the tokenizer). The document's code points as they are, before any line-end
// normalisation, and their count: valid until the source is cleared or, in place, the caller's text
// changes.
int32_t xmlsource_get_text(xmlsource source, const uint32_t** code_points, uint32_t* count);
// The next read takes the code point at position (1 to the count), as if the ones before it had
// been read, the last of them handed out at line and column; it must not be a line end.
int32_t xmlsource_seek(xmlsource source, uint32_t position, int32_t line, int32_t column);
// The index of the code point the next read takes (the count when none is left).
int32_t xmlsource_tell(xmlsource source, uint32_t* position);

// Character classes of XML 1.0 (Fifth Edition) and of this parser's dialect.
// U+0020, U+0009, U+000A, U+000D.
int32_t xmlsource_is_xml_space_char(uint32_t c);
// NameStartChar.
int32_t xmlsource_is_xml_name_first_char(uint32_t c);
// NameChar.
int32_t xmlsource_is_xml_name_char(uint32_t c);
// A-Z, a-z.
int32_t xmlsource_is_xml_encoding_first_char(uint32_t c);
// A-Z, a-z, 0-9, "_", "-", ".".
int32_t xmlsource_is_xml_encoding_char(uint32_t c);
// The characters of a public identifier, with both quote characters (the tokenizer tests the quotes
// that open and close the literal too) and U+0009, without U+000D.
int32_t xmlsource_is_xml_pubid_char(uint32_t c);
// The characters not suitable for use with markup (format controls, deprecated characters, the
// byte-order mark, interlinear annotation, musical formatting and tag characters).
int32_t xmlsource_is_xml_nonsuitable_char(uint32_t c);
