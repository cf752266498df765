// The unit's life cycle and CRC-32. The digests are in hash-digests.cpp.
#include "hash/hash.h"

#include "base/unit-flag.h"

#include <array>

namespace {

int32_t unit_up = 0;

// The reflected CRC-32 table of polynomial 0xEDB88320, built at compile time.
constexpr std::array<uint32_t, 256> crc_table = [] {
  std::array<uint32_t, 256> table{};
  for (uint32_t n = 0; n < 256; ++n) {
    uint32_t c = n;
    // Each round shifts one bit out at the low end and folds the polynomial in when that bit was
    // 1; eight rounds use up the byte. For n = 128, seven rounds bring c down to 1 and the eighth
    // gives 0xEDB88320 ^ 0, so table[128] is the polynomial itself.
    for (int k = 0; k < 8; ++k) c = (c & 1) != 0 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
    table[n] = c;
  }
  return table;
}();

bool is_empty(const buffer_record* buffer) {
  return buffer == nullptr || buffer->size == 0 || buffer->pointer == nullptr;
}

// Works on the raw running value and complements nothing, so the one-shot and stepped functions
// share it and a message may be cut anywhere. Callers rule out an empty buffer first.
uint32_t crc_update(uint32_t crc, const buffer_record* buffer) {
  const auto* bytes = static_cast<const uint8_t*>(buffer->pointer);
  for (uint32_t i = 0; i < buffer->size; ++i) crc = crc_table[(crc ^ bytes[i]) & 0xFF] ^ (crc >> 8);
  return crc;
}

}  // namespace

int32_t hash_unit_takeoff() { return unit_flag_takeoff(&unit_up); }

int32_t hash_unit_landing() { return unit_flag_landing(&unit_up); }

int32_t hash_unit_is_cruising() { return unit_up; }

int32_t hash_crc32_from_buffer(uint32_t* crc, const buffer_record* buffer) {
  if (crc == nullptr || is_empty(buffer)) return 0;
  *crc = ~crc_update(0xFFFFFFFFu, buffer);
  return 1;
}

int32_t hash_crc32_from_buffer_start(uint32_t* crc) {
  if (crc == nullptr) return 0;
  *crc = 0xFFFFFFFFu;
  return 1;
}

int32_t hash_crc32_from_buffer_step(uint32_t* crc, const buffer_record* buffer) {
  if (crc == nullptr || is_empty(buffer)) return 0;
  *crc = crc_update(*crc, buffer);
  return 1;
}

int32_t hash_crc32_from_buffer_stop(uint32_t* crc) {
  if (crc == nullptr) return 0;
  *crc = ~*crc;
  return 1;
}
