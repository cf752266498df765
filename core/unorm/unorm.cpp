// The normalisation unit's life cycle: takeoff checks the built-in tables and the lookup derived
// from them against their reference digests, so that a damaged library image never normalises
// with wrong data. The list interface is
// in unorm-lists.cpp, the algorithms in unorm-core.cpp.
#include "unorm/unorm.h"

#include <iterator>

#include "callmem/callmem.h"
#include "hash/hash-rows.h"
#include "hash/hash.h"
#include "unorm/unorm-core.h"
#include "unorm/unorm-tables.h"

namespace {

int32_t unit_up = 0;

constexpr unorm_table_set builtin_tables = {
    unorm_canonical_table,       static_cast<uint32_t>(std::size(unorm_canonical_table)),
    unorm_compatibility_table,   static_cast<uint32_t>(std::size(unorm_compatibility_table)),
    unorm_combining_class_table, static_cast<uint32_t>(std::size(unorm_combining_class_table)),
};
const unorm_table_set* checked_tables = &builtin_tables;

// The bytes of one row as the digest reads them.
class row_bytes {
 public:
  // A value big-endian in the fewest of 2, 3 or 4 bytes.
  void value(int32_t v) {
    const auto u = static_cast<uint32_t>(v);
    const int size = u < 0x10000u ? 2 : u < 0x1000000u ? 3 : 4;
    for (int i = size - 1; i >= 0; --i) bytes_[size_++] = static_cast<uint8_t>(u >> (8 * i));
  }
  void byte(int32_t v) { bytes_[size_++] = static_cast<uint8_t>(v); }
  const buffer_record* buffer() {
    record_ = buffer_record{size_, bytes_};
    return &record_;
  }

 private:
  uint8_t bytes_[4 * (unorm_compatibility_width + 1)] = {};
  uint32_t size_ = 0;
  buffer_record record_{};
};

// Feeds every row of a table as one piece and compares the digest with the reference.
template <typename Row, typename Write>
bool table_matches(const Row* rows, uint32_t count, const uint8_t* reference, Write write) {
  return hash_sha1_rows_match<row_bytes>(rows, count, reference, write);
}

bool tables_match(const unorm_table_set& tables) {
  const bool canonical = table_matches(
      tables.canonical, tables.canonical_count, unorm_canonical_digest,
      [](const unorm_canonical_row& row, row_bytes& bytes) {
        bytes.value(row.code_point);
        bytes.value(row.first);
        if (row.second != -1) bytes.value(row.second);
        bytes.byte(row.exclusion);
      });
  const bool compatibility = table_matches(
      tables.compatibility, tables.compatibility_count, unorm_compatibility_digest,
      [](const unorm_compatibility_row& row, row_bytes& bytes) {
        bytes.value(row.code_point);
        for (int32_t value : row.mapping) {
          if (value != -1) bytes.value(value);
        }
      });
  const bool classes = table_matches(
      tables.combining_classes, tables.combining_class_count, unorm_combining_class_digest,
      [](const unorm_combining_class_row& row, row_bytes& bytes) {
        bytes.value(row.first);
        if (row.last != row.first) bytes.value(row.last);
        bytes.byte(row.combining_class);
      });
  return canonical && compatibility && classes;
}

// The bytes of the lookup tables as their digest reads them, fed a block at a time.
class lookup_feed {
 public:
  lookup_feed() { ok_ = hash_sha1_from_buffer_start(&context_) == 1; }
  void value(uint32_t v, int size) {
    if (used_ + 4 > sizeof(block_)) flush();
    for (int i = size - 1; i >= 0; --i) block_[used_++] = static_cast<uint8_t>(v >> (8 * i));
  }
  bool matches(const uint8_t* reference) {
    flush();
    uint8_t digest[hash_sha1_digest_size];
    if (hash_sha1_from_buffer_stop(&context_, digest) == 0 || !ok_) return false;
    return callmem_compare(digest, reference, hash_sha1_digest_size) == 0;
  }

 private:
  void flush() {
    if (used_ == 0) return;
    const buffer_record buffer{used_, block_};
    ok_ = ok_ && hash_sha1_from_buffer_step(&context_, &buffer) == 1;
    used_ = 0;
  }
  hash_sha1_context context_{};
  uint8_t block_[4096] = {};
  uint32_t used_ = 0;
  bool ok_ = false;
};

bool lookup_matches() {
  lookup_feed feed;
  for (uint16_t v : unorm_lookup_stage1) feed.value(v, 2);
  for (uint16_t v : unorm_lookup_stage2) feed.value(v, 2);
  for (const unorm_property_row& row : unorm_property_rows) {
    feed.value(row.combining_class, 1);
    feed.value(row.flags, 1);
    feed.value(row.canonical_length, 1);
    feed.value(row.compatibility_length, 1);
    feed.value(row.canonical_offset, 2);
    feed.value(row.compatibility_offset, 2);
    feed.value(row.composition_start, 2);
    feed.value(row.composition_count, 2);
  }
  for (int32_t v : unorm_expansions) feed.value(static_cast<uint32_t>(v), 4);
  for (const unorm_composition_pair& pair : unorm_composition_pairs) {
    feed.value(static_cast<uint32_t>(pair.second), 4);
    feed.value(static_cast<uint32_t>(pair.composite), 4);
  }
  return feed.matches(unorm_lookup_digest);
}

}  // namespace

void unorm_tables_substitute(const unorm_table_set* tables) {
  checked_tables = tables != nullptr ? tables : &builtin_tables;
}

int32_t unorm_unit_takeoff() {
  if (unit_up != 0) return 0;
  if (!tables_match(*checked_tables) || !lookup_matches()) return 0;
  unit_up = 1;
  return 1;
}

void unorm_unit_landing() { unit_up = 0; }

int32_t unorm_unit_is_cruising() { return unit_up; }

int32_t unorm_get_combining_class(uint32_t code_point) {
  if (code_point > 0x10FFFF) return 0;
  return unorm_combining_class_of(static_cast<int32_t>(code_point));
}
