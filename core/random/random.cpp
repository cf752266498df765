/*
 * Puts one static generator state behind an up flag and a mutex. Until takeoff has succeeded the
 * draws return 0, which from the two number functions looks like a drawn 0. The flag is tested
 * before the mutex is taken, and the mutex exists only while the unit is up, so takeoff and
 * landing must not overlap with draws.
 */
#include "random/random.h"

#include "callmem/callmem.h"
#include "callseed/callseed.h"
#include "callthrd/callthrd.h"
#include "random/random-isaac.h"

namespace {

constexpr uint32_t seed_bytes = 32;

int32_t unit_up = 0;
callthrd_mutex generator_lock = nullptr;
random_isaac_state generator;

}  // namespace

int32_t random_unit_takeoff() {
  if (unit_up != 0) return 0;
  callmem_zero_secure(&generator, sizeof generator);
  generator_lock = callthrd_mutex_create();
  if (generator_lock == nullptr) return 0;
  // The seed goes into the first 8 words of the results; the other 248 stay zero.
  if (callseed_buffer_copy(buffer_record{seed_bytes, generator.results}) == 0) {
    // A failed copy leaves the unit down with no lock held over, so takeoff can be tried again.
    callmem_zero_secure(&generator, sizeof generator);
    callthrd_mutex_destroy(generator_lock);
    generator_lock = nullptr;
    return 0;
  }
  random_isaac_seed(&generator);
  // Set last, once the lock exists and the state is seeded.
  unit_up = 1;
  return 1;
}

void random_unit_landing() {
  if (unit_up == 0) return;
  callmem_zero_secure(&generator, sizeof generator);
  callthrd_mutex_destroy(generator_lock);
  generator_lock = nullptr;
  unit_up = 0;
}

int32_t random_unit_is_cruising() { return unit_up; }

uint32_t random_uint32() {
  if (unit_up == 0) return 0;
  callthrd_mutex_guard guard(generator_lock);
  return random_isaac_next(&generator);
}

uint32_t random_uint32_max(uint32_t maximum) {
  if (maximum == 0 || unit_up == 0) return 0;
  callthrd_mutex_guard guard(generator_lock);
  return random_isaac_uniform(&generator, maximum);
}

int32_t random_buffer(buffer_record buffer) {
  if (buffer.pointer == nullptr || buffer.size == 0 || unit_up == 0) return 0;
  callthrd_mutex_guard guard(generator_lock);
  random_isaac_fill(&generator, static_cast<uint8_t*>(buffer.pointer), buffer.size);
  return 1;
}
