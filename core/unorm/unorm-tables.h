// Inside the normalisation unit: the three built-in tables of Unicode 7.0.0 and the lookup derived
// from them (written by tools/gen_unicode_tables.py into unorm-tables.cpp), their reference
// digests, and the table set that the takeoff self-check reads.
#pragma once

#include <cstdint>
#include <initializer_list>

// A canonical decomposition mapping, one level: second is -1 for a single code point; exclusion is
// 1 when the code point never results from composition.
struct unorm_canonical_row {
  int32_t code_point;
  int32_t first;
  int32_t second;
  int32_t exclusion;
};

constexpr uint32_t unorm_compatibility_width = 18;

// A compatibility (tagged) decomposition mapping, one level, tag dropped; unused places are -1.
struct unorm_compatibility_row {
  int32_t code_point;
  int32_t mapping[unorm_compatibility_width];
};

// A range of code points that share one non-zero canonical combining class.
struct unorm_combining_class_row {
  int32_t first;
  int32_t last;
  int32_t combining_class;
};

constexpr unorm_compatibility_row unorm_compatibility(int32_t code_point,
                                                      std::initializer_list<int32_t> mapping) {
  unorm_compatibility_row row{code_point, {}};
  uint32_t i = 0;
  for (int32_t value : mapping) row.mapping[i++] = value;
  for (; i < unorm_compatibility_width; ++i) row.mapping[i] = -1;
  return row;
}

// Each table sorted by code point.
extern const unorm_canonical_row unorm_canonical_table[13232];
extern const unorm_compatibility_row unorm_compatibility_table[3661];
extern const unorm_combining_class_row unorm_combining_class_table[317];

// The lookup that the normaliser reads (derived from the three tables above by the same script):
// unorm_lookup_stage2[unorm_lookup_stage1[c >> unorm_lookup_shift] * block + (c & (block - 1))] is
// the property row of the code point c.
constexpr uint32_t unorm_lookup_shift = 7;

// Quick-check and decomposition flags of a property row.
constexpr uint8_t unorm_flag_nfd_no = 1;   // has a canonical decomposition: never in NFD
constexpr uint8_t unorm_flag_nfc_no = 2;   // excluded from composition: never in NFC
constexpr uint8_t unorm_flag_maybe = 4;    // may compose with what precedes it (NFC and NFKC)
constexpr uint8_t unorm_flag_nfkc_no = 8;  // never in NFKC
constexpr uint8_t unorm_flag_hangul = 16;  // a precomposed Hangul syllable, handled arithmetically

// The full decompositions are slices of unorm_expansions: the canonical one (length 0: the code
// point itself) and the compatibility one (length 0: the same as the canonical one). A code point
// that starts composition pairs owns composition_count pairs from composition_start, by second.
struct unorm_property_row {
  uint8_t combining_class;
  uint8_t flags;
  uint8_t canonical_length;
  uint8_t compatibility_length;
  uint16_t canonical_offset;
  uint16_t compatibility_offset;
  uint16_t composition_start;
  uint16_t composition_count;
};

// A composable pair, under the property row of its first code point; Hangul pairs are left out.
struct unorm_composition_pair {
  int32_t second;
  int32_t composite;
};

extern const uint16_t unorm_lookup_stage1[8704];
extern const uint16_t unorm_lookup_stage2[18816];
extern const unorm_property_row unorm_property_rows[4008];
extern const int32_t unorm_expansions[6618];
extern const unorm_composition_pair unorm_composition_pairs[940];

// SHA-1 digests of the tables, one piece of bytes per row: each value big-endian in the fewest of 2,
// 3 or 4 bytes; -1 places left out; a canonical row ends with its exclusion flag as one byte; a
// combining class row is its first code point, its last code point only when it differs, and its
// class as one byte.
extern const uint8_t unorm_canonical_digest[20];
extern const uint8_t unorm_compatibility_digest[20];
extern const uint8_t unorm_combining_class_digest[20];
// The lookup's digest: stage one, stage two, the property rows (their fields in order), the
// expansions and the pairs, every value big-endian at its stored width (pair values 4 bytes).
extern const uint8_t unorm_lookup_digest[20];

// A set of the three tables, as the takeoff self-check reads them.
struct unorm_table_set {
  const unorm_canonical_row* canonical;
  uint32_t canonical_count;
  const unorm_compatibility_row* compatibility;
  uint32_t compatibility_count;
  const unorm_combining_class_row* combining_classes;
  uint32_t combining_class_count;
};

// Test seam: the set that the next takeoffs check instead of the built-in tables; null restores
// them. Only tests call it, while the unit is grounded.
void unorm_tables_substitute(const unorm_table_set* tables);
