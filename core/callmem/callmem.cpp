/*
 * Serves heap blocks from a single libmm space that lives from takeoff to landing; outside that
 * span allocations give null and frees do nothing. A request passes a size check, then the failure
 * seam, and only then reaches the space, so a refused request never touches the heap. The seam and
 * the carved count are relaxed atomics, but the unit flag and the space pointer are plain
 * variables, so takeoff and landing must not overlap calls from other threads.
 */
#include "callmem/callmem.h"

#include <atomic>

#include "libmm/libmm.h"
#include "platform/platform.h"

namespace {

int32_t unit_up = 0;
// A locked space: it takes the locks it needs itself, per shard of blocks, so allocations and frees
// of different threads do not wait on one lock.
mspace heap_space = nullptr;

constexpr uint64_t largest_block = 2147483646;

// The failure seam: armed, countdown allocations pass before one fails.
std::atomic<int32_t> failure_armed{0};
std::atomic<int64_t> failure_countdown{0};
std::atomic<int32_t> failure_repeats{0};
std::atomic<uint32_t> failure_count{0};

// Carved records in use less the holding blocks they are carved from (callmem_count_carved_blocks).
std::atomic<int64_t> carved_blocks{0};

// Runs only while armed. fetch_sub gives the value before the decrement: a countdown of 2 is seen
// as 2, 1, 0, so two allocations pass and the third fails. A single failure then disarms the seam;
// with repeats set the countdown goes on below zero and later allocations fail too.
bool seam_fails_slow() {
  if (failure_countdown.fetch_sub(1, std::memory_order_relaxed) > 0) return false;
  if (failure_repeats.load(std::memory_order_relaxed) == 0) {
    failure_armed.store(0, std::memory_order_relaxed);
  }
  failure_count.fetch_add(1, std::memory_order_relaxed);
  return true;
}

inline bool seam_fails() {
  return __builtin_expect(failure_armed.load(std::memory_order_relaxed) != 0, 0) && seam_fails_slow();
}

}  // namespace

int32_t callmem_unit_takeoff() {
  if (unit_up != 0) return 0;
  heap_space = libmm_create_mspace(0, 1);
  // The flag is still 0 here, so takeoff can be tried again after a failure.
  if (heap_space == nullptr) return 0;
  unit_up = 1;
  return 1;
}

void callmem_unit_landing() {
  if (unit_up == 0) return;
  // Whatever blocks are still allocated go back with the space.
  libmm_destroy_mspace(heap_space);
  heap_space = nullptr;
  // The count belongs to the blocks just destroyed; carried over, it would falsify the figures of
  // the next space.
  carved_blocks.store(0, std::memory_order_relaxed);
  callmem_fail_allocations_disarm();
  unit_up = 0;
}

int32_t callmem_unit_is_cruising() { return unit_up; }

void* callmem_allocate_func(uint32_t count, uint32_t size, const char* /*tag*/,
                            uint32_t /*reserved*/) {
  // Multiplied in 64 bits so the product cannot wrap: 65536 times 65536 gives 4294967296 and is
  // refused, where 32 bits would give 0.
  const uint64_t bytes = uint64_t{count} * size;
  if (bytes == 0 || bytes > largest_block || unit_up == 0) return nullptr;
  if (seam_fails()) return nullptr;
  return libmm_mspace_malloc(heap_space, bytes);
}

void* callmem_reallocate_func(void* pointer, uint32_t count, uint32_t size, const char* /*tag*/) {
  const uint64_t bytes = uint64_t{count} * size;
  if (bytes > largest_block || unit_up == 0) return nullptr;
  // A resize to zero bytes is a free, so it neither uses up the countdown nor fails. Null after a
  // nonzero request refused here leaves the old block with the caller; null after a zero request
  // means it is gone.
  if (bytes != 0 && seam_fails()) return nullptr;
  if (bytes == 0) {
    if (pointer != nullptr) libmm_mspace_free(heap_space, pointer);
    return nullptr;
  }
  if (pointer == nullptr) return libmm_mspace_malloc(heap_space, bytes);
  return libmm_mspace_realloc(heap_space, pointer, bytes);
}

void callmem_deallocate_func(void* pointer, const char* /*tag*/, void* /*reserved*/) {
  if (pointer == nullptr || unit_up == 0) return;
  libmm_mspace_free(heap_space, pointer);
}

void* callmem_set(void* pointer, int32_t value, uint32_t count) {
  if (pointer == nullptr) return nullptr;
  return platform_memset(pointer, value, count);
}

void callmem_zero_secure(void* pointer, uint32_t count) {
  if (pointer == nullptr) return;
  platform_zero_secure(pointer, count);
}

void* callmem_copy(void* destination, const void* source, uint32_t count) {
  if (destination == nullptr || source == nullptr) return nullptr;
  return platform_memcpy(destination, source, count);
}

void* callmem_move(void* destination, const void* source, uint32_t count) {
  if (destination == nullptr || source == nullptr) return nullptr;
  return platform_memmove(destination, source, count);
}

int32_t callmem_compare(const void* a, const void* b, uint32_t count) {
  if (a == nullptr || b == nullptr) return -2;
  return platform_memcmp(a, b, count);
}

int32_t callmem_get_usage(callmem_usage* usage) {
  if (usage == nullptr) return 0;
  *usage = callmem_usage{};
  if (unit_up == 0) return 0;
  size_t maximum = 0;
  size_t footprint = 0;
  size_t in_use = 0;
  size_t blocks = 0;
  libmm_mspace_usage(heap_space, &maximum, &footprint, &in_use, &blocks);
  usage->bytes_in_use = in_use;
  const int64_t carved = carved_blocks.load(std::memory_order_relaxed);
  // With 10 blocks in the space, one of them holding 3 carved records, carved is 2 and the result
  // 12. A negative sum, such as 0 blocks with carved at -1, is reported as 0.
  usage->blocks_in_use = carved < 0 && static_cast<uint64_t>(-carved) > blocks
                             ? 0
                             : static_cast<uint64_t>(static_cast<int64_t>(blocks) + carved);
  usage->footprint = footprint;
  usage->max_footprint = maximum;
  size_t kept_blocks = 0;
  size_t kept_bytes = 0;
  libmm_mspace_kept(heap_space, &kept_blocks, &kept_bytes);
  usage->kept_blocks = kept_blocks;
  usage->kept_bytes = kept_bytes;
  return 1;
}

void callmem_give_back_kept() {
  if (unit_up != 0) libmm_mspace_give_back_kept(heap_space);
}

void callmem_fail_allocations(uint32_t after, int32_t every_later) {
  failure_armed.store(0, std::memory_order_relaxed);
  failure_countdown.store(after, std::memory_order_relaxed);
  failure_repeats.store(every_later != 0 ? 1 : 0, std::memory_order_relaxed);
  failure_count.store(0, std::memory_order_relaxed);
  failure_armed.store(1, std::memory_order_relaxed);
}

// Leaves the failure count readable; the next arming resets it.
void callmem_fail_allocations_disarm() { failure_armed.store(0, std::memory_order_relaxed); }

uint32_t callmem_failed_allocations() { return failure_count.load(std::memory_order_relaxed); }

int32_t callmem_allocation_passes() {
  if (unit_up == 0) return 0;
  // Asking uses up one step of the countdown although nothing is allocated, so ask once per
  // allocation it stands for.
  return seam_fails() ? 0 : 1;
}

void callmem_count_carved_blocks(int32_t change) {
  // One writer at a time (the caller's lock); the figures read the count from any thread.
  carved_blocks.store(carved_blocks.load(std::memory_order_relaxed) + change,
                      std::memory_order_relaxed);
}
