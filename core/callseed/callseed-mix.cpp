// The running SHA-256 (FIPS 180-4) of the seed unit, over the shared compression function, and the
// mixing of seed bytes with its running digests.
#include "callseed/callseed-mix.h"

#include "base/base-sha256.h"
#include "callmem/callmem.h"

namespace {

constexpr uint32_t initial_state[8] = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
                                       0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};

// The largest message in bytes whose bit length fits the 64-bit length field.
constexpr uint64_t longest_message = UINT64_MAX / 8;

// One block through the shared SHA-256 compression; the schedule words are wiped afterwards.
void compress(uint32_t state[8], const uint8_t block[64]) {
  uint32_t schedule[16];
  base_sha256_compress(state, block, 1, schedule);
  callmem_zero_secure(schedule, sizeof schedule);
}

}  // namespace

void callseed_sha256_start(callseed_sha256* hash) {
  for (int i = 0; i < 8; ++i) hash->state[i] = initial_state[i];
  hash->length = 0;
  hash->used = 0;
}

int32_t callseed_sha256_update(callseed_sha256* hash, const void* bytes, uint32_t size) {
  if (size > longest_message - hash->length) return 0;
  const uint8_t* input = static_cast<const uint8_t*>(bytes);
  hash->length += size;
  while (size > 0) {
    const uint32_t take = size < 64 - hash->used ? size : 64 - hash->used;
    callmem_copy(hash->block + hash->used, input, take);
    hash->used += take;
    input += take;
    size -= take;
    if (hash->used == 64) {
      compress(hash->state, hash->block);
      hash->used = 0;
    }
  }
  return 1;
}

void callseed_sha256_digest(const callseed_sha256* hash, uint8_t digest[32]) {
  // Padding and length go into a copy, so that the running hash can take further records.
  callseed_sha256 copy = *hash;
  const uint64_t bits = copy.length * 8;
  copy.block[copy.used++] = 0x80;
  if (copy.used > 56) {
    callmem_set(copy.block + copy.used, 0, 64 - copy.used);
    compress(copy.state, copy.block);
    copy.used = 0;
  }
  callmem_set(copy.block + copy.used, 0, 56 - copy.used);
  for (int i = 0; i < 8; ++i) copy.block[56 + i] = static_cast<uint8_t>(bits >> (56 - 8 * i));
  compress(copy.state, copy.block);
  for (int i = 0; i < 8; ++i) {
    for (int k = 0; k < 4; ++k) {
      digest[4 * i + k] = static_cast<uint8_t>(copy.state[i] >> (24 - 8 * k));
    }
  }
  callmem_zero_secure(&copy, sizeof copy);
}

int32_t callseed_mix(uint8_t* bytes, uint32_t size, callseed_tick_reader read_tick,
                     callseed_step_observer observer, void* context) {
  callseed_sha256 hash;
  callseed_sha256_start(&hash);
  uint8_t digest[32];
  int32_t result = 1;
  uint32_t offset = 0;
  uint32_t remaining = size;
  while (remaining > 0) {
    callseed_step_record record;
    record.tick = read_tick();
    record.zero = 0;
    record.record_address = reinterpret_cast<uintptr_t>(&record);
    record.output_address = reinterpret_cast<uintptr_t>(bytes + offset);
    if (observer != nullptr) observer(&record, context);
    const int32_t hashed = callseed_sha256_update(&hash, &record, sizeof record);
    callmem_zero_secure(&record, sizeof record);
    if (hashed == 0) {
      result = 0;
      break;
    }
    callseed_sha256_digest(&hash, digest);
    const uint32_t count = remaining < 32 ? remaining : 32;
    for (uint32_t i = 0; i < count; ++i) bytes[offset + i] ^= digest[i];
    if (remaining <= 15) break;
    offset += 16;
    remaining -= 16;
  }
  callmem_zero_secure(digest, sizeof digest);
  callmem_zero_secure(&hash, sizeof hash);
  return result;
}
