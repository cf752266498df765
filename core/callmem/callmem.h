// The one heap of the runtime library. Its blocks are spread over shards, each behind a lock of its
// own that is held for a few instructions: a thread allocates in its own shard, so threads seldom
// wait for each other. These are the innermost locks of the library: nothing else is locked while
// one is held. The figures (bytes and blocks in use, footprint and its peak) are exact. Every caller
// names itself by a tag text ("UNKNOWN"), which is not stored.
#pragma once

#include <cstdint>

int32_t callmem_unit_takeoff();
void callmem_unit_landing();
int32_t callmem_unit_is_cruising();

// count × size bytes (computed in 64 bits), not zeroed; null for a product of 0 or above
// 2147483646, when the heap is down, or when memory is exhausted.
void* callmem_allocate_func(uint32_t count, uint32_t size, const char* tag, uint32_t reserved);
// Resizes a block to count × size bytes, or allocates one for a null pointer. A product of 0 frees
// the block and returns null; a product above 2147483646 or a failure returns null and leaves the
// block valid and unchanged.
void* callmem_reallocate_func(void* pointer, uint32_t count, uint32_t size, const char* tag);
// Frees a block; a null pointer is ignored.
void callmem_deallocate_func(void* pointer, const char* tag, void* reserved);

// Byte-block operations with null guards.
void* callmem_set(void* pointer, int32_t value, uint32_t count);
void callmem_zero_secure(void* pointer, uint32_t count);
void* callmem_copy(void* destination, const void* source, uint32_t count);
void* callmem_move(void* destination, const void* source, uint32_t count);
// -2 when either pointer is null; else 0, 1 or -1 by the first differing byte, compared unsigned.
int32_t callmem_compare(const void* a, const void* b, uint32_t count);

// What the heap holds now: bytes and blocks in use, and the peak of the bytes held from the system.
// Records that a unit carves out of a heap block it holds count as one block each, and that holding
// block as none (callmem_count_carved_blocks), so the block figure counts the allocations the
// library's code holds whichever way their storage is kept; the bytes are those of the heap blocks.
// The large freed blocks that the heap keeps for reuse count apart, in neither figure.
struct callmem_usage {
  uint64_t bytes_in_use;
  uint64_t blocks_in_use;
  uint64_t footprint;
  uint64_t max_footprint;
  uint64_t kept_blocks;
  uint64_t kept_bytes;
};
// 1 and the figures while the heap is up, else 0 and all figures 0.
int32_t callmem_get_usage(callmem_usage* usage);
// Hands the large freed blocks that the heap keeps for reuse back to the C library, for a moment
// when no block of their size is about to be needed again; whoever trims the C library's heap then
// gives them back to the system. Nothing while the heap is down.
void callmem_give_back_kept();

// ---- Test seam: failing allocations ---------------------------------------------------------------
// Lets tests reach every out-of-memory path. Armed, the seam lets `after` more allocations through
// and fails the next one; with every_later 1 it also fails every allocation after that, until it is
// disarmed. Allocations and reallocations to a size above 0 count; frees never fail.
// Disarmed (the default, and after each landing), it costs one predictable branch per allocation.
void callmem_fail_allocations(uint32_t after, int32_t every_later);
void callmem_fail_allocations_disarm();
// How many allocations the seam has failed since it was last armed.
uint32_t callmem_failed_allocations();
// For a unit that hands out storage it already took from the heap (records carved from a larger
// block): counts as one allocation for the seam. 0 when the seam fails it or the heap is down,
// else 1.
int32_t callmem_allocation_passes();
// For the same unit: change is added to the blocks in use, +1 for each record it carves out or
// holding block it gives back, -1 for each record it takes back or holding block it allocates.
// Only one unit may call it, and always under one lock of its own: the count is not changed by an
// atomic read-modify-write, which would cost as much again as carving the record.
void callmem_count_carved_blocks(int32_t change);
