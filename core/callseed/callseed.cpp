/*
 * Fills a caller's buffer with random bytes from the Windows CryptoAPI and then has callseed_mix
 * XOR digests of timing records into them. The mixing runs only after the provider has both
 * delivered the bytes and been released.
 */
#include "callseed/callseed.h"

#include "base/unit-flag.h"

#include "callseed/callseed-mix.h"
#include "calltime/calltime.h"
#include "platform/platform.h"

namespace {

int32_t unit_up = 0;

uint32_t read_tick() {
  calltime_tick tick = 0;
  calltime_tick_now(&tick);  // a failed read leaves 0 in the record
  return tick;
}

}  // namespace

int32_t callseed_unit_takeoff() { return unit_flag_takeoff(&unit_up); }

int32_t callseed_unit_landing() { return unit_flag_landing(&unit_up); }

int32_t callseed_unit_is_cruising() { return unit_up; }

int32_t callseed_buffer_copy(buffer_record buffer) {
  if (buffer.pointer == nullptr || buffer.size == 0) return 0;
  uint8_t* bytes = static_cast<uint8_t*>(buffer.pointer);
  platform_crypt_provider provider = 0;
  if (platform_CryptAcquireContextA(&provider, nullptr, nullptr, platform_PROV_RSA_FULL,
                                    platform_CRYPT_VERIFYCONTEXT) == 0) {
    return 0;
  }
  // The result is tested only after the release, so a failed generation does not leave the
  // provider context open.
  const int32_t filled = platform_CryptGenRandom(provider, buffer.size, bytes);
  const int32_t released = platform_CryptReleaseContext(provider, 0);
  if (filled == 0 || released == 0) return 0;
  return callseed_mix(bytes, buffer.size, read_tick, nullptr, nullptr);
}
