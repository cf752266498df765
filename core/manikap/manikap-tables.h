// Inside the address-syntax unit: the seven built-in tables of Unicode 7.0.0 (written by
// tools/gen_unicode_tables.py into manikap-tables.cpp), their reference digests, and the table set
// that the takeoff self-check reads.
#pragma once

#include <cstdint>

// A range of code points, first and last included.
struct manikap_range_row {
  uint32_t first;
  uint32_t last;
};

// A range of code points that share one value: a bidi class, a joining type or an eligibility flag.
struct manikap_value_row {
  uint32_t first;
  uint32_t last;
  uint32_t value;
};

// The case folding of one code point put into NFC: one or two code points, -1 places unused (both
// -1 for the joiners, which fold to nothing).
struct manikap_folding_row {
  int32_t code_point;
  int32_t first;
  int32_t second;
};

// Bidi classes and joining types as the tables number them.
enum manikap_bidi_class : uint32_t {
  manikap_bidi_l = 1,
  manikap_bidi_r = 2,
  manikap_bidi_al = 3,
  manikap_bidi_en = 4,
  manikap_bidi_an = 7,
  manikap_bidi_nsm = 9,
};
enum manikap_joining_type : uint32_t {
  manikap_joining_c = 1,
  manikap_joining_d = 2,
  manikap_joining_l = 3,
  manikap_joining_r = 4,
  manikap_joining_t = 5,
  manikap_joining_u = 6,
};

// The ASCII names of the numbered classes and types, as the digests read them.
extern const char* const manikap_bidi_class_names[24];
extern const char* const manikap_joining_type_names[7];

// Each table sorted by code point, its rows not overlapping.
extern const manikap_range_row manikap_character_set_table[603];
extern const manikap_range_row manikap_combining_marks_table[240];
extern const manikap_value_row manikap_joining_types_table[374];
extern const manikap_value_row manikap_eligibility_table[579];
extern const manikap_value_row manikap_bidi_classes_table[319];
extern const manikap_folding_row manikap_case_folding_table[1043];
extern const manikap_range_row manikap_decimal_digits_table[48];

// SHA-1 digests of the tables, one piece of bytes per row: the first code point and the last only
// when it differs (a folding row: the code point and each replacement that is not -1), each
// big-endian in the fewest of 2, 3 or 4 bytes; then for the bidi and joining tables the ASCII name
// of the row's class or type, for the eligibility table its flag as one byte.
extern const uint8_t manikap_character_set_digest[20];
extern const uint8_t manikap_combining_marks_digest[20];
extern const uint8_t manikap_joining_types_digest[20];
extern const uint8_t manikap_eligibility_digest[20];
extern const uint8_t manikap_bidi_classes_digest[20];
extern const uint8_t manikap_case_folding_digest[20];
extern const uint8_t manikap_decimal_digits_digest[20];

// A set of the seven tables, as the takeoff self-check reads them.
struct manikap_table_set {
  const manikap_range_row* character_set;
  uint32_t character_set_count;
  const manikap_range_row* combining_marks;
  uint32_t combining_marks_count;
  const manikap_value_row* joining_types;
  uint32_t joining_types_count;
  const manikap_value_row* eligibility;
  uint32_t eligibility_count;
  const manikap_value_row* bidi_classes;
  uint32_t bidi_classes_count;
  const manikap_folding_row* case_folding;
  uint32_t case_folding_count;
  const manikap_range_row* decimal_digits;
  uint32_t decimal_digits_count;
};

// Test seam: the set that the next takeoffs check instead of the built-in tables; null restores
// them. Only tests call it, while the unit is grounded.
void manikap_tables_substitute(const manikap_table_set* tables);
