// API contexts and argument pools: the two handle families that the library's exported interface
// hands to its caller. A context stands for one object of the library and is acquired by one thread
// at a time; an argument pool holds the heap blocks of one call's results until the caller frees
// them. Each handle carries a random top byte and the table index XORed with a key drawn at takeoff,
// so that stale or made-up values are refused.
#pragma once

#include <cstdint>

#include "platform/platform-types.h"

using ctxlib_context = uint32_t;
using ctxlib_mempool = uint32_t;

// The most entries a context or pool table may have.
constexpr uint32_t ctxlib_max_entries = 16777214;

int32_t ctxlib_unit_takeoff();
int32_t ctxlib_unit_landing();
int32_t ctxlib_unit_is_cruising();

// ---- Contexts ----------------------------------------------------------------------------------

// A new free context for the object (never 0) and a buffer stored unchanged (a non-zero size needs
// a pointer); 1/0.
int32_t ctxlib_context_create(uint32_t object, buffer_record buffer, ctxlib_context* out);
// Destroys a context that the calling thread has acquired; 1/0.
int32_t ctxlib_context_destroy(ctxlib_context context);
// 1 when the handle names a context.
int32_t ctxlib_context_is(ctxlib_context context);
// 1 when the context was free and is now acquired by the calling thread; 0 when it is acquired
// already (by any thread, the caller included) or the handle names no context.
int32_t ctxlib_context_acquire(ctxlib_context context);
// The acquired flag (0 for a handle that names no context).
int32_t ctxlib_context_is_acquire(ctxlib_context context);
// The object, when the calling thread has acquired the context; else 0.
uint32_t ctxlib_context_get_object_ref(ctxlib_context context);
// 1 and the stored buffer, when the calling thread has acquired the context; else 0.
int32_t ctxlib_context_get_buffer_ref(ctxlib_context context, buffer_record* out);
// Frees a context that the calling thread has acquired; 1/0.
int32_t ctxlib_context_release(ctxlib_context context);

// ---- Argument pools ----------------------------------------------------------------------------

int32_t ctxlib_mempool_create(ctxlib_mempool* out);
// Frees every block of the pool and the pool; 1/0.
int32_t ctxlib_mempool_destroy(ctxlib_mempool pool);
// A new block (not zeroed) counted in the pool's outstanding bytes; null for a size of 0 or above
// 2147483646, a handle that names no pool, a full pool (65536 blocks) or an exhausted heap.
void* ctxlib_mempool_allocate(ctxlib_mempool pool, uint32_t size);
// Frees a block of the pool and subtracts size from its outstanding bytes; 0 for a null block, a
// size of 0, above 2147483646 or above the outstanding bytes, a handle that names no pool, or a
// block that is not in the pool.
int32_t ctxlib_mempool_deallocate(ctxlib_mempool pool, void* block, uint32_t size);
// The live pools and the sum of their outstanding bytes; 0 for a null out.
int32_t ctxlib_mempool_get_unfreed_info(uint32_t* count, uint32_t* bytes);
