/*
 * Keeps two handle tables, one of contexts and one of argument pools, each with its own mutex, so
 * work on one family never waits for the other. Takeoff makes the mutexes and draws the table
 * keys, and until it has succeeded the other calls fail. A call checks its arguments, takes the
 * family's mutex, turns the handle into an entry and works on that entry before the guard goes.
 * Growing a table can move its entries, so no entry pointer may be kept past the guard.
 */
#include "ctxlib/ctxlib.h"

#include "callmem/callmem.h"
#include "callthrd/callthrd.h"
#include "ctxlib/ctxlib-table.h"
#include "mempool/mempool.h"
#include "random/random.h"

namespace {

constexpr uint32_t largest_block = 2147483646;

int32_t unit_up = 0;
callthrd_mutex context_lock = nullptr;
callthrd_mutex pool_lock = nullptr;
ctxlib_table<ctxlib_context_entry> contexts;
ctxlib_table<ctxlib_pool_entry> pools;

// The context, when the calling thread has acquired it; else null. Called under the context lock.
ctxlib_context_entry* owned_context(ctxlib_context handle) {
  ctxlib_context_entry* entry = ctxlib_table_find(&contexts, handle);
  if (entry == nullptr || entry->acquired == 0 || entry->owner != callthrd_get_current_thread_id()) {
    return nullptr;
  }
  return entry;
}

}  // namespace

int32_t ctxlib_unit_takeoff() {
  if (unit_up != 0) return 0;
  contexts = {};
  pools = {};
  context_lock = callthrd_mutex_create();
  pool_lock = callthrd_mutex_create();
  // Either mutex may fail alone, so both are given up; unit_up is still 0 and takeoff can be tried
  // again.
  if (context_lock == nullptr || pool_lock == nullptr) {
    callthrd_mutex_destroy(context_lock);
    callthrd_mutex_destroy(pool_lock);
    context_lock = nullptr;
    pool_lock = nullptr;
    return 0;
  }
  // The shift leaves 24 bits, the width of ctxlib_index_mask, so that XOR with the key restores
  // the index: key 0xABCDEF and index 5 give 0xABCDEA in the handle, and 0xABCDEA XOR the key is 5
  // again.
  contexts.key = random_uint32() >> 8;
  pools.key = random_uint32() >> 8;
  unit_up = 1;
  return 1;
}

int32_t ctxlib_unit_landing() {
  if (unit_up == 0) return 0;
  // The tables go without their mutexes being taken, so no other thread may be inside the unit
  // during landing.
  ctxlib_table_drop(&contexts);
  ctxlib_table_drop(&pools);
  callthrd_mutex_destroy(context_lock);
  callthrd_mutex_destroy(pool_lock);
  context_lock = nullptr;
  pool_lock = nullptr;
  unit_up = 0;
  return 1;
}

int32_t ctxlib_unit_is_cruising() { return unit_up; }

// ---- Contexts ----------------------------------------------------------------------------------

int32_t ctxlib_context_create(uint32_t object, buffer_record buffer, ctxlib_context* out) {
  if (unit_up == 0 || object == 0 || out == nullptr) return 0;
  if (buffer.size != 0 && buffer.pointer == nullptr) return 0;
  callthrd_mutex_guard guard(context_lock);
  ctxlib_context_entry* entry = ctxlib_table_free_entry(&contexts);
  if (entry == nullptr) return 0;
  entry->object = object;
  // Copies the size and pointer, not the bytes, which must stay valid for as long as the buffer is
  // used through this context.
  entry->buffer = buffer;
  entry->acquired = 0;
  entry->owner = 0;
  *out = ctxlib_table_issue(&contexts, entry);
  return 1;
}

int32_t ctxlib_context_destroy(ctxlib_context context) {
  if (unit_up == 0) return 0;
  callthrd_mutex_guard guard(context_lock);
  ctxlib_context_entry* entry = owned_context(context);
  if (entry == nullptr) return 0;
  ctxlib_table_retire(&contexts, entry);
  return 1;
}

int32_t ctxlib_context_is(ctxlib_context context) {
  if (unit_up == 0) return 0;
  callthrd_mutex_guard guard(context_lock);
  return ctxlib_table_find(&contexts, context) != nullptr ? 1 : 0;
}

int32_t ctxlib_context_acquire(ctxlib_context context) {
  if (unit_up == 0) return 0;
  callthrd_mutex_guard guard(context_lock);
  ctxlib_context_entry* entry = ctxlib_table_find(&contexts, context);
  // A context that is already held is refused at once, not waited for; the caller has to try again
  // after its release.
  if (entry == nullptr || entry->acquired != 0) return 0;
  entry->acquired = 1;
  entry->owner = callthrd_get_current_thread_id();
  return 1;
}

int32_t ctxlib_context_is_acquire(ctxlib_context context) {
  if (unit_up == 0) return 0;
  callthrd_mutex_guard guard(context_lock);
  const ctxlib_context_entry* entry = ctxlib_table_find(&contexts, context);
  return entry != nullptr ? entry->acquired : 0;
}

uint32_t ctxlib_context_get_object_ref(ctxlib_context context) {
  if (unit_up == 0) return 0;
  callthrd_mutex_guard guard(context_lock);
  const ctxlib_context_entry* entry = owned_context(context);
  // Creation refuses object 0, so a result of 0 always means failure.
  return entry != nullptr ? entry->object : 0;
}

int32_t ctxlib_context_get_buffer_ref(ctxlib_context context, buffer_record* out) {
  if (unit_up == 0 || out == nullptr) return 0;
  callthrd_mutex_guard guard(context_lock);
  const ctxlib_context_entry* entry = owned_context(context);
  if (entry == nullptr) return 0;
  *out = entry->buffer;
  return 1;
}

int32_t ctxlib_context_release(ctxlib_context context) {
  if (unit_up == 0) return 0;
  callthrd_mutex_guard guard(context_lock);
  ctxlib_context_entry* entry = owned_context(context);
  if (entry == nullptr) return 0;
  // The entry stays in use under the same handle, so the next thread can acquire it.
  entry->acquired = 0;
  entry->owner = 0;
  return 1;
}

// ---- Argument pools ----------------------------------------------------------------------------

int32_t ctxlib_mempool_create(ctxlib_mempool* out) {
  if (unit_up == 0 || out == nullptr) return 0;
  callthrd_mutex_guard guard(pool_lock);
  const mempool_object pool = mempool_object_create();
  if (pool == 0) return 0;
  ctxlib_pool_entry* entry = ctxlib_table_free_entry(&pools);
  // The pool was made before its entry was found, so it must be destroyed here or nothing would
  // refer to it.
  if (entry == nullptr) {
    mempool_object_destroy(pool);
    return 0;
  }
  entry->outstanding = 0;
  entry->pool = pool;
  *out = ctxlib_table_issue(&pools, entry);
  return 1;
}

int32_t ctxlib_mempool_destroy(ctxlib_mempool pool) {
  if (unit_up == 0) return 0;
  callthrd_mutex_guard guard(pool_lock);
  ctxlib_pool_entry* entry = ctxlib_table_find(&pools, pool);
  if (entry == nullptr) return 0;
  // Must come before the retirement, which clears entry->pool and may free the whole table.
  mempool_object_destroy(entry->pool);
  ctxlib_table_retire(&pools, entry);
  return 1;
}

void* ctxlib_mempool_allocate(ctxlib_mempool pool, uint32_t size) {
  if (unit_up == 0 || size == 0 || size > largest_block) return nullptr;
  callthrd_mutex_guard guard(pool_lock);
  ctxlib_pool_entry* entry = ctxlib_table_find(&pools, pool);
  if (entry == nullptr) return nullptr;
  void* block = mempool_allocate(entry->pool, size);
  if (block != nullptr) entry->outstanding += size;
  return block;
}

int32_t ctxlib_mempool_deallocate(ctxlib_mempool pool, void* block, uint32_t size) {
  if (unit_up == 0 || block == nullptr || size == 0 || size > largest_block) return 0;
  callthrd_mutex_guard guard(pool_lock);
  ctxlib_pool_entry* entry = ctxlib_table_find(&pools, pool);
  // The size is the caller's figure, held only against the pool's total so that the subtraction
  // cannot wrap: with 150 bytes outstanding, 200 is refused and 50 leaves 100.
  if (entry == nullptr || size > entry->outstanding) return 0;
  // The count drops only after the block is freed, so a refused block leaves it unchanged.
  if (mempool_deallocate(entry->pool, block) == 0) return 0;
  entry->outstanding -= size;
  return 1;
}

int32_t ctxlib_mempool_get_unfreed_info(uint32_t* count, uint32_t* bytes) {
  if (unit_up == 0 || count == nullptr || bytes == nullptr) return 0;
  callthrd_mutex_guard guard(pool_lock);
  uint32_t sum = 0;
  // Live entries may have free ones between them, so the walk covers the whole capacity; with no
  // pools that is 0 and the null entries pointer is not touched.
  for (uint32_t i = 0; i < pools.capacity; ++i) {
    if (pools.entries[i].in_use != 0) sum += pools.entries[i].outstanding;
  }
  *count = pools.live;
  *bytes = sum;
  return 1;
}
