// The takeoff self-check of the address-syntax tables: each table is read row by row into a SHA-1
// digest that must equal its reference, so that a damaged library image never judges addresses with
// wrong data.
#include <iterator>

#include "hash/hash-rows.h"
#include "hash/hash.h"
#include "manikap/manikap-rules.h"
#include "manikap/manikap-tables.h"

const char* const manikap_bidi_class_names[24] = {
    "UNDEFINED", "L", "R", "AL", "EN", "ES", "ET", "AN", "CS", "NSM", "BN", "B",
    "S",         "WS", "ON", "LRE", "LRO", "RLE", "RLO", "PDF", "LRI", "RLI", "FSI", "PDI"};
const char* const manikap_joining_type_names[7] = {"UNDEFINED", "C", "D", "L", "R", "T", "U"};

namespace {

constexpr manikap_table_set builtin_tables = {
    manikap_character_set_table,   static_cast<uint32_t>(std::size(manikap_character_set_table)),
    manikap_combining_marks_table, static_cast<uint32_t>(std::size(manikap_combining_marks_table)),
    manikap_joining_types_table,   static_cast<uint32_t>(std::size(manikap_joining_types_table)),
    manikap_eligibility_table,     static_cast<uint32_t>(std::size(manikap_eligibility_table)),
    manikap_bidi_classes_table,    static_cast<uint32_t>(std::size(manikap_bidi_classes_table)),
    manikap_case_folding_table,    static_cast<uint32_t>(std::size(manikap_case_folding_table)),
    manikap_decimal_digits_table,  static_cast<uint32_t>(std::size(manikap_decimal_digits_table)),
};
const manikap_table_set* checked_tables = &builtin_tables;

// The bytes of one row as the digest reads them.
class row_bytes {
 public:
  // A value big-endian in the fewest of 2, 3 or 4 bytes.
  void value(uint32_t v) {
    const int size = v < 0x10000u ? 2 : v < 0x1000000u ? 3 : 4;
    for (int i = size - 1; i >= 0; --i) bytes_[size_++] = static_cast<uint8_t>(v >> (8 * i));
  }
  void range(uint32_t first, uint32_t last) {
    value(first);
    if (last != first) value(last);
  }
  void byte(uint32_t v) { bytes_[size_++] = static_cast<uint8_t>(v); }
  // An ASCII name from a list of names; an unknown number writes nothing, so the digest differs.
  void name(const char* const* names, uint32_t count, uint32_t number) {
    if (number >= count) return;
    for (const char* c = names[number]; *c != '\0'; ++c) bytes_[size_++] = static_cast<uint8_t>(*c);
  }
  const buffer_record* buffer() {
    record_ = buffer_record{size_, bytes_};
    return &record_;
  }

 private:
  uint8_t bytes_[32] = {};  // two 4-byte values and a name of at most 9 characters
  uint32_t size_ = 0;
  buffer_record record_{};
};

// Feeds every row of a table as one piece and compares the digest with the reference.
template <typename Row, typename Write>
bool table_matches(const Row* rows, uint32_t count, const uint8_t* reference, Write write) {
  return hash_sha1_rows_match<row_bytes>(rows, count, reference, write);
}

void write_range(const manikap_range_row& row, row_bytes& bytes) { bytes.range(row.first, row.last); }

}  // namespace

void manikap_tables_substitute(const manikap_table_set* tables) {
  checked_tables = tables != nullptr ? tables : &builtin_tables;
}

bool manikap_tables_match() {
  const manikap_table_set& t = *checked_tables;
  // In this order: character set, combining marks, joining types, eligibility, bidi classes, case
  // folding, decimal digits; the first mismatch ends the check.
  return table_matches(t.character_set, t.character_set_count, manikap_character_set_digest, write_range) &&
         table_matches(t.combining_marks, t.combining_marks_count, manikap_combining_marks_digest,
                       write_range) &&
         table_matches(t.joining_types, t.joining_types_count, manikap_joining_types_digest,
                       [](const manikap_value_row& row, row_bytes& bytes) {
                         bytes.range(row.first, row.last);
                         bytes.name(manikap_joining_type_names, 7, row.value);
                       }) &&
         table_matches(t.eligibility, t.eligibility_count, manikap_eligibility_digest,
                       [](const manikap_value_row& row, row_bytes& bytes) {
                         bytes.range(row.first, row.last);
                         bytes.byte(row.value);
                       }) &&
         table_matches(t.bidi_classes, t.bidi_classes_count, manikap_bidi_classes_digest,
                       [](const manikap_value_row& row, row_bytes& bytes) {
                         bytes.range(row.first, row.last);
                         bytes.name(manikap_bidi_class_names, 24, row.value);
                       }) &&
         table_matches(t.case_folding, t.case_folding_count, manikap_case_folding_digest,
                       [](const manikap_folding_row& row, row_bytes& bytes) {
                         bytes.value(static_cast<uint32_t>(row.code_point));
                         if (row.first != -1) bytes.value(static_cast<uint32_t>(row.first));
                         if (row.second != -1) bytes.value(static_cast<uint32_t>(row.second));
                       }) &&
         table_matches(t.decimal_digits, t.decimal_digits_count, manikap_decimal_digits_digest, write_range);
}
