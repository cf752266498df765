#include "mempool/mempool.h"

#include "callmem/callmem.h"
#include "rootclass/rootclass.h"

namespace {

constexpr uint32_t largest_block = 2147483646;
constexpr uint32_t capacity_step = 32;
constexpr uint32_t smallest_index = 128;
// Up to this many blocks a pool finds a block by looking through its array.
constexpr uint32_t blocks_without_index = 64;

// A pool keeps its blocks in the order they were added. A block freed on its own leaves a hole in
// that array, and the holes are squeezed out once they outnumber the blocks; in a pool of more than
// 64 blocks an index (open addressing over the block addresses) finds a block's place in constant
// time. So freeing blocks one by one, in any order, costs time linear in their number. Without
// memory for the index the pool goes on by looking through its array.
struct pool_record {
  uint32_t count;     // blocks in the pool
  uint32_t used;      // entries of the array in use, holes included
  uint32_t capacity;  // entries of the array
  void** blocks;      // null entries are holes
  uint32_t* index;    // index_capacity entries: a block's array position plus one, 0 for none;
                      // null when the pool looks through its array
  uint32_t index_capacity;
};

constinit rootclass_class_unit<pool_record> own_class;

pool_record* pool_of(mempool_object pool) { return own_class.find(pool); }

uint32_t first_probe(const void* block, uint32_t index_capacity) {
  const uint64_t mixed = (reinterpret_cast<uintptr_t>(block) >> 4) * 0x9E3779B97F4A7C15ull;
  return static_cast<uint32_t>(mixed >> 32) & (index_capacity - 1);
}

// The index entry that holds block, or the empty entry where it would go.
uint32_t probe(const pool_record* record, const void* block) {
  const uint32_t mask = record->index_capacity - 1;
  uint32_t at = first_probe(block, record->index_capacity);
  while (record->index[at] != 0 && record->blocks[record->index[at] - 1] != block) at = (at + 1) & mask;
  return at;
}

void index_insert(pool_record* record, uint32_t position) {
  record->index[probe(record, record->blocks[position])] = position + 1;
}

// Removes the entry at `at`, moving later entries of its probe run back so that no search stops
// early.
void index_erase(pool_record* record, uint32_t at) {
  const uint32_t mask = record->index_capacity - 1;
  uint32_t hole = at;
  for (uint32_t next = (hole + 1) & mask; record->index[next] != 0; next = (next + 1) & mask) {
    const uint32_t home = first_probe(record->blocks[record->index[next] - 1], record->index_capacity);
    // The entry may fill the hole when its home does not lie cyclically in (hole, next].
    if (((next - home) & mask) >= ((next - hole) & mask)) {
      record->index[hole] = record->index[next];
      hole = next;
    }
  }
  record->index[hole] = 0;
}

void index_fill(pool_record* record) {
  callmem_set(record->index, 0, record->index_capacity * static_cast<uint32_t>(sizeof(uint32_t)));
  for (uint32_t i = 0; i < record->used; ++i) {
    if (record->blocks[i] != nullptr) index_insert(record, i);
  }
}

void drop_index(pool_record* record) {
  callmem_deallocate_func(record->index, "UNKNOWN", nullptr);
  record->index = nullptr;
  record->index_capacity = 0;
}

// Gives a pool of more than blocks_without_index blocks an index at most half full for count
// blocks; without memory for it the pool has none.
void fit_index(pool_record* record, uint32_t count) {
  if (count <= blocks_without_index) return;
  if (record->index != nullptr && count * 2 <= record->index_capacity) return;
  uint32_t wanted = smallest_index;
  while (wanted < count * 2) wanted *= 2;
  auto* grown = static_cast<uint32_t*>(callmem_allocate_func(wanted, sizeof(uint32_t), "UNKNOWN", 0));
  drop_index(record);
  if (grown == nullptr) return;
  record->index = grown;
  record->index_capacity = wanted;
  index_fill(record);
}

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

// Drops the holes, keeping the blocks in order, and shrinks the array to fit.
void squeeze(pool_record* record) {
  uint32_t kept = 0;
  for (uint32_t i = 0; i < record->used; ++i) {
    if (record->blocks[i] != nullptr) record->blocks[kept++] = record->blocks[i];
  }
  record->used = kept;
  fit_capacity(record, kept);
  if (record->index != nullptr) index_fill(record);
}

void forget_all(pool_record* record) {
  drop_index(record);
  record->count = 0;
  record->used = 0;
  fit_capacity(record, 0);
}

int32_t add_block(pool_record* record, void* block) {
  if (record->count >= mempool_max_blocks) return 0;
  if (record->used == record->capacity && record->used > record->count) squeeze(record);
  if (fit_capacity(record, record->used + 1) == 0) return 0;
  fit_index(record, record->count + 1);
  record->blocks[record->used] = block;
  if (record->index != nullptr) index_insert(record, record->used);
  record->used += 1;
  record->count += 1;
  return 1;
}

// The array position of block, or -1.
int32_t find_block(const pool_record* record, const void* block) {
  if (record->count == 0 || block == nullptr) return -1;
  if (record->index == nullptr) {
    for (uint32_t i = 0; i < record->used; ++i) {
      if (record->blocks[i] == block) return static_cast<int32_t>(i);
    }
    return -1;
  }
  const uint32_t entry = record->index[probe(record, block)];
  return entry != 0 ? static_cast<int32_t>(entry - 1) : -1;
}

void remove_entry(pool_record* record, uint32_t position) {
  if (record->index != nullptr) index_erase(record, probe(record, record->blocks[position]));
  record->blocks[position] = nullptr;
  record->count -= 1;
  if (record->count == 0) {
    forget_all(record);
    return;
  }
  while (record->blocks[record->used - 1] == nullptr) record->used -= 1;
  const uint32_t holes = record->used - record->count;
  if (holes > record->count && holes >= capacity_step) {
    squeeze(record);
  } else {
    fit_capacity(record, record->used);
  }
}

void free_all_blocks(pool_record* record) {
  for (uint32_t i = 0; i < record->used; ++i) {
    callmem_deallocate_func(record->blocks[i], "UNKNOWN", nullptr);
  }
  forget_all(record);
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
  if (record->index != nullptr) index_erase(record, probe(record, block));
  record->blocks[index] = resized;
  if (record->index != nullptr) index_insert(record, static_cast<uint32_t>(index));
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
