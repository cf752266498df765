#include "mempool/mempool.h"

#include "callmem/callmem.h"
#include "rootclass/rootclass.h"

namespace {

constexpr uint32_t largest_block = 2147483646;
constexpr uint32_t capacity_step = 32;

struct pool_record {
  uint32_t count;
  uint32_t capacity;
  void** blocks;
};

constinit rootclass_class_unit<pool_record> own_class;

pool_record* pool_of(mempool_object pool) { return own_class.find(pool); }

// Resizes the block array to the multiple of 32 at or above count (freed for 0). A failed shrink
// keeps the larger array; a failed growth reports 0.
int32_t fit_capacity(pool_record* record, uint32_t count) {
  const uint32_t wanted = (count + capacity_step - 1) / capacity_step * capacity_step;
  if (wanted == record->capacity) return 1;
  if (wanted == 0) {
    callmem_deallocate_func(record->blocks, "UNKNOWN", nullptr);
    record->blocks = nullptr;
    record->capacity = 0;
    return 1;
  }
  void* resized = callmem_reallocate_func(record->blocks, wanted, sizeof(void*), "UNKNOWN");
  if (resized == nullptr) return wanted < record->capacity ? 1 : 0;
  record->blocks = static_cast<void**>(resized);
  record->capacity = wanted;
  return 1;
}

int32_t add_block(pool_record* record, void* block) {
  if (record->count >= mempool_max_blocks || fit_capacity(record, record->count + 1) == 0) return 0;
  record->blocks[record->count++] = block;
  return 1;
}

// The index of the first entry equal to block, or -1.
int32_t find_block(const pool_record* record, const void* block) {
  for (uint32_t i = 0; i < record->count; ++i) {
    if (record->blocks[i] == block) return static_cast<int32_t>(i);
  }
  return -1;
}

void remove_entry(pool_record* record, uint32_t index) {
  callmem_move(record->blocks + index, record->blocks + index + 1,
               (record->count - index - 1) * static_cast<uint32_t>(sizeof(void*)));
  --record->count;
  fit_capacity(record, record->count);
}

void free_all_blocks(pool_record* record) {
  for (uint32_t i = 0; i < record->count; ++i) {
    callmem_deallocate_func(record->blocks[i], "UNKNOWN", nullptr);
  }
  record->count = 0;
  fit_capacity(record, 0);
}

}  // namespace

int32_t mempool_unit_takeoff() {
  return own_class.takeoff("mempool", mempool_max_objects);
}

int32_t mempool_unit_landing() { return own_class.landing(); }

int32_t mempool_unit_is_cruising() { return own_class.is_cruising(); }

mempool_object mempool_object_create() { return own_class.create(); }

int32_t mempool_object_destroy(mempool_object pool) {
  return own_class.destroy(pool, [](pool_record* record) { free_all_blocks(record); });
}

int32_t mempool_object_is(mempool_object pool) { return own_class.is(pool); }

int32_t mempool_clear(mempool_object pool) {
  pool_record* record = pool_of(pool);
  if (record == nullptr) return 0;
  free_all_blocks(record);
  return 1;
}

void* mempool_allocate(mempool_object pool, uint32_t size) {
  pool_record* record = pool_of(pool);
  if (record == nullptr || size == 0 || size > largest_block) return nullptr;
  if (record->count >= mempool_max_blocks) return nullptr;
  void* block = callmem_allocate_func(1, size, "UNKNOWN", 0);
  if (block == nullptr) return nullptr;
  if (add_block(record, block) == 0) {
    callmem_deallocate_func(block, "UNKNOWN", nullptr);
    return nullptr;
  }
  return block;
}

void* mempool_reallocate(mempool_object pool, void* block, int32_t size) {
  pool_record* record = pool_of(pool);
  if (record == nullptr) return nullptr;
  if (block == nullptr) return size > 0 ? mempool_allocate(pool, static_cast<uint32_t>(size)) : nullptr;
  const int32_t index = find_block(record, block);
  if (index < 0) return nullptr;
  if (size <= 0) {
    remove_entry(record, static_cast<uint32_t>(index));
    callmem_deallocate_func(block, "UNKNOWN", nullptr);
    return nullptr;
  }
  void* resized = callmem_reallocate_func(block, 1, static_cast<uint32_t>(size), "UNKNOWN");
  if (resized == nullptr) return nullptr;
  record->blocks[index] = resized;
  return resized;
}

int32_t mempool_deallocate(mempool_object pool, void* block) {
  pool_record* record = pool_of(pool);
  if (record == nullptr || block == nullptr) return 0;
  const int32_t index = find_block(record, block);
  if (index < 0) return 0;
  remove_entry(record, static_cast<uint32_t>(index));
  callmem_deallocate_func(block, "UNKNOWN", nullptr);
  return 1;
}
