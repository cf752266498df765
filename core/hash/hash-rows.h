// How a built-in data table checks itself against the digest it was generated with: each row is
// written as bytes (`write(row, bytes)` into a RowBytes, which hands them out with buffer()), every
// row is fed to SHA-1 as one piece, and the digest is compared with the reference.
#pragma once

#include <cstdint>

#include "callmem/callmem.h"
#include "hash/hash.h"

// True when the rows' digest is the reference; false when it differs or hashing fails.
template <typename RowBytes, typename Row, typename Write>
bool hash_sha1_rows_match(const Row* rows, uint32_t count, const uint8_t* reference, Write write) {
  hash_sha1_context context{};
  if (hash_sha1_from_buffer_start(&context) == 0) return false;
  bool fed = true;
  for (uint32_t i = 0; i < count && fed; ++i) {
    RowBytes bytes;
    write(rows[i], bytes);
    fed = hash_sha1_from_buffer_step(&context, bytes.buffer()) == 1;
  }
  uint8_t digest[hash_sha1_digest_size];
  if (hash_sha1_from_buffer_stop(&context, digest) == 0 || !fed) return false;
  return callmem_compare(digest, reference, hash_sha1_digest_size) == 0;
}
