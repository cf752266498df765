// The validation of the test configuration file: the error record that the validators fill and the
// walk of an element's children that they share. The first error stops everything.
#pragma once

#include <cstdint>

#include "xmlnode/xmlnode.h"

// Codes of the error record: 300 none, 301..343 a fault, 343 + n the XML error n inside a ucsr path.
constexpr int32_t genknsl_va_none = 300;
constexpr int32_t genknsl_va_internal = 301;
constexpr int32_t genknsl_va_root_name = 302;
constexpr int32_t genknsl_va_too_many = 304;
constexpr int32_t genknsl_va_attribute_not_allowed = 305;
constexpr int32_t genknsl_va_attribute_required = 306;
constexpr int32_t genknsl_va_attribute_empty = 307;
constexpr int32_t genknsl_va_not_compliant = 308;
constexpr int32_t genknsl_va_child_not_allowed = 309;
constexpr int32_t genknsl_va_missing = 311;
constexpr int32_t genknsl_va_no_text = 312;
constexpr int32_t genknsl_va_bad_value = 313;
constexpr int32_t genknsl_va_text_not_allowed = 316;
constexpr int32_t genknsl_va_path_length = 317;
constexpr int32_t genknsl_va_unknown_network = 321;
constexpr int32_t genknsl_va_duplicate_address = 340;
constexpr int32_t genknsl_va_not_test_network = 341;
constexpr int32_t genknsl_va_bad_site_name = 342;
constexpr int32_t genknsl_va_obsolete_local = 343;

struct genknsl_va_error {
  int32_t code;
  int32_t line;  // 0 while no position is set
  int32_t column;
  int32_t index;
  ustring elem_name;
  ustring child_name;
  ustring att_name;
  ustring att_value;
};

// What the validators share: the error record, the set of the addresses met so far and scratch
// records for reading nodes.
struct genknsl_va_context {
  genknsl_va_error* error;
  uint32_t addresses;  // idset
  xml_name_record tag;
  xml_name_record text;
  xml_attribute_record attribute;
};

// One kind of child an element allows: its name, the most it may have (the fewest is 1, or 0
// when optional) and its validator.
struct genknsl_va_child_rule {
  const char* name;
  int32_t optional;
  int32_t most;
  bool (*validate)(genknsl_va_context* va, xmlnode child);
};

// Sets the code with the node's start position (the position only when none is set yet).
bool genknsl_va_fail_at(genknsl_va_context* va, int32_t code, xmlnode node);
// Walks the element's children: comments and white-space texts are skipped, other texts (316),
// elements not in the rules (309) and other nodes (no code) fail; allowed elements are validated
// and counted, and the counts are checked (311, 304). On the way out fills the element name and
// position of the record when they are still empty.
bool genknsl_va_children(genknsl_va_context* va, xmlnode element, const genknsl_va_child_rule* rules,
                         uint32_t rule_count);
// Fills the element's name and start position into the record where they are still empty; always
// false, so that a validator can return it.
bool genknsl_va_leave(genknsl_va_context* va, xmlnode element);
// The element's first text child (1), none (0), or a failure to read (-1); the text lands in
// va->text.
int32_t genknsl_va_first_text(genknsl_va_context* va, xmlnode element);

// The validators of the file's elements.
bool genknsl_va_configuration_root(genknsl_va_context* va, xmlnode root);
bool genknsl_va_test_site(genknsl_va_context* va, xmlnode site);
bool genknsl_va_site_root_directory(genknsl_va_context* va, xmlnode element);
bool genknsl_va_ksdl_documents(genknsl_va_context* va, xmlnode element);
// 1 when the home slide file name obeys its rules.
bool genknsl_va_home_slide_name_valid(ustring name);
