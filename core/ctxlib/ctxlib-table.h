// The handle tables of the context and argument-pool unit: lookup, growth in steps of 32 entries,
// handle issue and retirement. The caller holds the table's lock. Internal to the unit; declared
// here for its tests.
#pragma once

#include <cstdint>

#include "callmem/callmem.h"
#include "ctxlib/ctxlib.h"
#include "mempool/mempool.h"
#include "random/random.h"

constexpr uint32_t ctxlib_index_mask = 0xFFFFFF;
constexpr uint32_t ctxlib_table_step = 32;

struct ctxlib_context_entry {
  int32_t in_use;
  uint32_t handle;
  uint32_t object;
  buffer_record buffer;
  int32_t acquired;
  uint32_t owner;  // the thread that acquired it, 0 when free
};

struct ctxlib_pool_entry {
  int32_t in_use;
  uint32_t handle;
  uint32_t outstanding;  // bytes allocated and not yet freed, as the callers count them
  mempool_object pool;
};

// One handle family: its entries, the live count and the key mixed into every handle.
template <typename Entry>
struct ctxlib_table {
  Entry* entries;
  uint32_t capacity;
  uint32_t live;
  uint32_t key;
};

// The entry in use that the handle names, or null. A free entry never matches, so that a handle
// made up to equal a cleared entry cannot reach it.
template <typename Entry>
Entry* ctxlib_table_find(ctxlib_table<Entry>* table, uint32_t handle) {
  const uint32_t index = table->key ^ (handle & ctxlib_index_mask);
  if (index >= table->capacity) return nullptr;
  Entry* entry = &table->entries[index];
  return entry->in_use != 0 && entry->handle == handle ? entry : nullptr;
}

// A free entry, growing the table by 32 entries when the live ones fill it; null when the table is
// at its limit or cannot grow (it then stays as it was).
template <typename Entry>
Entry* ctxlib_table_free_entry(ctxlib_table<Entry>* table) {
  const uint32_t required = table->live / ctxlib_table_step * ctxlib_table_step + ctxlib_table_step;
  if (table->capacity < required) {
    if (required > ctxlib_max_entries) return nullptr;
    void* grown = callmem_reallocate_func(table->entries, required, sizeof(Entry), "UNKNOWN");
    if (grown == nullptr) return nullptr;
    table->entries = static_cast<Entry*>(grown);
    callmem_set(table->entries + table->capacity, 0,
                (required - table->capacity) * static_cast<uint32_t>(sizeof(Entry)));
    table->capacity = required;
  }
  for (uint32_t i = 0; i < table->capacity; ++i) {
    if (table->entries[i].in_use == 0) return &table->entries[i];
  }
  return nullptr;
}

// Marks the entry in use under a new handle, a random top byte over the key XOR the index, and
// returns the handle.
template <typename Entry>
uint32_t ctxlib_table_issue(ctxlib_table<Entry>* table, Entry* entry) {
  const uint32_t index = static_cast<uint32_t>(entry - table->entries);
  const uint32_t top = random_uint32_max(255);
  ++table->live;
  entry->in_use = 1;
  entry->handle = top << 24 | ((table->key ^ index) & ctxlib_index_mask);
  return entry->handle;
}

// Clears the entry; the table goes with its last live entry.
template <typename Entry>
void ctxlib_table_retire(ctxlib_table<Entry>* table, Entry* entry) {
  callmem_set(entry, 0, sizeof(Entry));
  if (--table->live == 0) {
    callmem_deallocate_func(table->entries, "UNKNOWN", nullptr);
    table->entries = nullptr;
    table->capacity = 0;
  }
}

// Frees the entries and forgets the table, key included.
template <typename Entry>
void ctxlib_table_drop(ctxlib_table<Entry>* table) {
  callmem_deallocate_func(table->entries, "UNKNOWN", nullptr);
  callmem_zero_secure(table, sizeof(*table));
}
