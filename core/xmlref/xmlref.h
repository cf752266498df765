// The reference resolver of the XML parser: the five predefined entities ("&gt;", "&apos;", "&lt;",
// "&amp;", "&quot;") and up to 14 custom ones that the caller declares, each standing for exactly
// one code point. It reads one character reference or entity reference from a source, just after
// the tokenizer consumed its ampersand, and gives the code point; references never produce markup.
//
// Results: 1 success, 0 failure (a bad handle fails). No locks: one resolver is used by one thread
// at a time.
#pragma once

#include <cstdint>

#include "ustring/ustring.h"
#include "xmlerr/xmlerr.h"
#include "xmlsource/xmlsource.h"

using xmlref = uint32_t;

constexpr uint32_t xmlref_max_objects = 1024;
constexpr uint32_t xmlref_max_custom_entities = 14;

// What a reference was.
constexpr uint32_t xmlref_kind_character = 1;
constexpr uint32_t xmlref_kind_entity = 2;

int32_t xmlref_unit_takeoff();
// 0 when down; otherwise unregisters the class (refused while resolvers are alive), sets the unit
// down whatever the outcome and returns the outcome.
int32_t xmlref_unit_landing();
int32_t xmlref_unit_is_cruising();

// A new uninitialised resolver with its entry strings, or 0.
xmlref xmlref_object_create();
int32_t xmlref_object_destroy(xmlref ref);
int32_t xmlref_object_is(xmlref handle);
// Forgets every entity; the resolver is uninitialised again.
int32_t xmlref_clear(xmlref ref);
// Starts over with the predefined entities and room for custom_count (0 to 14) custom ones. On
// failure the resolver is left uninitialised.
int32_t xmlref_init(xmlref ref, uint32_t custom_count);
// Adds a custom entity while fewer than declared are known. The name is written with its ampersand
// and semicolon ("&brk;"), is a valid XML name between them and is not known yet; the code point is
// a Unicode character that is suitable for markup.
int32_t xmlref_add_entity_reference(xmlref ref, ustring name, uint32_t code_point);
// Reads the rest of a reference after its ampersand; writes the code point it stands for and its
// kind (1 character reference, 2 entity reference). On failure raises the error's code with its
// position into err (followed by the internal code 121004, which the record keeps only when
// nothing else was raised) and gives 0. Null pointers or dead handles fail without raising.
int32_t xmlref_parse(xmlref ref, xmlsource source, uint32_t* code_point, uint32_t* kind, xmlerr err);
