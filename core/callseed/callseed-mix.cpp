// SHA-256 (FIPS 180-4) for the seed unit, and the mixing of seed bytes with its running digests.
#include "callseed/callseed-mix.h"

#include "callmem/callmem.h"

namespace {

constexpr uint32_t round_constants[64] = {
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
    0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
    0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
    0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
    0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
    0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
    0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
    0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2};

constexpr uint32_t initial_state[8] = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
                                       0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};

// The largest message in bytes whose bit length fits the 64-bit length field.
constexpr uint64_t longest_message = UINT64_MAX / 8;

uint32_t rotate_right(uint32_t value, int count) {
  return (value >> count) | (value << (32 - count));
}

void compress(uint32_t state[8], const uint8_t block[64]) {
  uint32_t schedule[64];
  for (int i = 0; i < 16; ++i) {
    schedule[i] = uint32_t{block[4 * i]} << 24 | uint32_t{block[4 * i + 1]} << 16 |
                  uint32_t{block[4 * i + 2]} << 8 | uint32_t{block[4 * i + 3]};
  }
  for (int i = 16; i < 64; ++i) {
    const uint32_t s0 = rotate_right(schedule[i - 15], 7) ^ rotate_right(schedule[i - 15], 18) ^
                        (schedule[i - 15] >> 3);
    const uint32_t s1 = rotate_right(schedule[i - 2], 17) ^ rotate_right(schedule[i - 2], 19) ^
                        (schedule[i - 2] >> 10);
    schedule[i] = schedule[i - 16] + s0 + schedule[i - 7] + s1;
  }
  uint32_t a = state[0], b = state[1], c = state[2], d = state[3];
  uint32_t e = state[4], f = state[5], g = state[6], h = state[7];
  for (int i = 0; i < 64; ++i) {
    const uint32_t sum1 = rotate_right(e, 6) ^ rotate_right(e, 11) ^ rotate_right(e, 25);
    const uint32_t choice = (e & f) ^ (~e & g);
    const uint32_t t1 = h + sum1 + choice + round_constants[i] + schedule[i];
    const uint32_t sum0 = rotate_right(a, 2) ^ rotate_right(a, 13) ^ rotate_right(a, 22);
    const uint32_t majority = (a & b) ^ (a & c) ^ (b & c);
    const uint32_t t2 = sum0 + majority;
    h = g;
    g = f;
    f = e;
    e = d + t1;
    d = c;
    c = b;
    b = a;
    a = t1 + t2;
  }
  state[0] += a;
  state[1] += b;
  state[2] += c;
  state[3] += d;
  state[4] += e;
  state[5] += f;
  state[6] += g;
  state[7] += h;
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
