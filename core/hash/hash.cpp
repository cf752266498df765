// The unit's life cycle and CRC-32, which zlib computes. The digests are in hash-digests.cpp.
#include "hash/hash.h"

#include "base/unit-flag.h"
#include "libz/libz.h"

namespace {

int32_t unit_up = 0;

bool is_empty(const buffer_record* buffer) {
  return buffer == nullptr || buffer->size == 0 || buffer->pointer == nullptr;
}

// Runs the bytes through the reflected CRC-32 of polynomial 0xEDB88320 from the register value crc
// (not complemented). zlib's crc32 complements on entry and on exit, so it is given and gives back
// the complement.
uint32_t crc_update(uint32_t crc, const buffer_record* buffer) {
  const auto* bytes = static_cast<const Bytef*>(buffer->pointer);
  return ~static_cast<uint32_t>(libz_crc32(~crc & 0xFFFFFFFFu, bytes, buffer->size));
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
