// Inside the normalisation unit: the three built-in tables of Unicode 7.0.0 (written by
// tools/gen_unicode_tables.py into unorm-tables.cpp), their reference digests, and the table set
// that the unit reads.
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
// The rows of the canonical table that may compose (two values, not excluded), ordered by their
// (first, second) pair, as row numbers.
extern const uint16_t unorm_composition_index[12112];

// SHA-1 digests of the tables, one piece of bytes per row: each value big-endian in the fewest of 2,
// 3 or 4 bytes; -1 places left out; a canonical row ends with its exclusion flag as one byte; a
// combining class row is its first code point, its last code point only when it differs, and its
// class as one byte.
extern const uint8_t unorm_canonical_digest[20];
extern const uint8_t unorm_compatibility_digest[20];
extern const uint8_t unorm_combining_class_digest[20];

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
