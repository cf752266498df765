// Memory pools: a pool object owns a list of heap blocks, kept in the order they were added, and
// frees them all in one step. Not locked: one pool is used by one thread at a time.
#pragma once

#include <cstdint>

using mempool_object = uint32_t;

constexpr uint32_t mempool_max_objects = 65536;
constexpr uint32_t mempool_max_blocks = 65536;

int32_t mempool_unit_takeoff();
int32_t mempool_unit_landing();
int32_t mempool_unit_is_cruising();

// A new empty pool, or 0.
mempool_object mempool_object_create();
// Frees every block of the pool, then the pool; 1/0.
int32_t mempool_object_destroy(mempool_object pool);
int32_t mempool_object_is(mempool_object pool);
// Frees every block; the pool stays, empty. 1/0.
int32_t mempool_clear(mempool_object pool);
// A new block (not zeroed) owned by the pool; null for a size of 0 or above 2147483646, a full pool
// or an exhausted heap.
void* mempool_allocate(mempool_object pool, uint32_t size);
// With a block of the pool and a positive size: the resized block (null, and the old block kept,
// on failure). With a block and a size of 0 or less: frees the block and returns null. With a null
// block and a positive size: as mempool_allocate. Null for a handle that names no pool or a block
// that is not in the pool.
void* mempool_reallocate(mempool_object pool, void* block, int32_t size);
// Frees a block of the pool; 0 when the block is null or not in the pool.
int32_t mempool_deallocate(mempool_object pool, void* block);
