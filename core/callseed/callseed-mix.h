// The seed unit's own SHA-256 and its mixing of seed bytes with the running hash of timing records.
// Private to the seed unit, which stands below the digest unit; declared here for its tests.
#pragma once

#include <cstdint>

// A running SHA-256 (FIPS 180-4). Zero it before the first start; wipe it when done.
struct callseed_sha256 {
  uint32_t state[8];
  uint64_t length;  // message bytes hashed so far
  uint8_t block[64];
  uint32_t used;    // bytes waiting in block
};

void callseed_sha256_start(callseed_sha256* hash);
// 0 when the message would exceed the hash's length limit of 2^64 - 1 bits.
int32_t callseed_sha256_update(callseed_sha256* hash, const void* bytes, uint32_t size);
// The digest of the message so far; the running hash goes on unchanged.
void callseed_sha256_digest(const callseed_sha256* hash, uint8_t digest[32]);

// One timing record, hashed as its 24 raw bytes.
struct callseed_step_record {
  uint32_t tick;
  uint32_t zero;
  uint64_t record_address;
  uint64_t output_address;
};
static_assert(sizeof(callseed_step_record) == 24);

// Reads the tick for a step record; the seed unit passes the time unit's tick.
using callseed_tick_reader = uint32_t (*)();
// Called with every step record as it is hashed, for tests; may be null.
using callseed_step_observer = void (*)(const callseed_step_record* record, void* context);

// XORs size bytes (size > 0) with the digests of the running hash of one step record per 16 bytes:
// step k covers bytes 16k to 16k + 31 (fewer at the end), and mixing stops after a step that had at
// most 15 bytes left, so consecutive steps overlap by 16 bytes. Wipes the records and the hash.
// 0 when the hash refuses a record.
int32_t callseed_mix(uint8_t* bytes, uint32_t size, callseed_tick_reader read_tick,
                     callseed_step_observer observer, void* context);
