/*
 * Holds named tables of function pointers in one heap array behind a mutex. Registration appends a
 * private copy of name and table, and a lookup scans the array and copies the table out, so no
 * caller depends on storage that may move. Takeoff must come before other calls and landing after
 * the last, because the up flag is read before the lock is taken.
 */
#include "ucsrswitch/ucsrswitch.h"

#include "callmem/callmem.h"
#include "callthrd/callthrd.h"

namespace {

constexpr uint32_t capacity_step = 32;

struct entry {
  ustring name;
  ucsr_network_functions table;
};

struct registry {
  int32_t up;
  callthrd_mutex lock;
  entry* entries;
  uint32_t count;
  uint32_t capacity;
};

constinit registry reg{};

// Rounds up to whole steps: 0 gives 0, 1 gives 32, 16 gives 32. With at most 16 networks, the
// array is thus allocated at the first registration and freed when the last entry goes.
uint32_t capacity_for(uint32_t count) {
  return (count + capacity_step - 1) / capacity_step * capacity_step;
}

// Brings the storage to the capacity that count entries need; false when the heap refuses (the old
// storage then stays as it was).
bool fit_storage(uint32_t count) {
  const uint32_t capacity = capacity_for(count);
  if (capacity == reg.capacity) return true;
  if (capacity == 0) {
    callmem_deallocate_func(reg.entries, "ucsrswitch", nullptr);
    reg.entries = nullptr;
    reg.capacity = 0;
    return true;
  }
  void* grown = callmem_reallocate_func(reg.entries, capacity, sizeof(entry), "ucsrswitch");
  if (grown == nullptr) return false;
  reg.entries = static_cast<entry*>(grown);
  reg.capacity = capacity;
  return true;
}

bool usable_name(ustring name) { return ustring_length(name) > 0; }

// Index of the entry of that name, or -1. Under the lock.
int32_t find(ustring name) {
  for (uint32_t i = 0; i < reg.count; ++i) {
    if (ustring_same_value(reg.entries[i].name, name) == 1) return static_cast<int32_t>(i);
  }
  return -1;
}

// Slots 10, 11 and 16 are not tested, so a caller must check them for null before use.
bool table_is_complete(const ucsr_network_functions* t) {
  return t->object_create != nullptr && t->object_destroy != nullptr && t->object_is != nullptr &&
         t->clear != nullptr && t->path_open != nullptr && t->path_close != nullptr &&
         t->fetch_begin != nullptr && t->fetch_proceed != nullptr &&
         t->fetch_set_block != nullptr && t->fetch_get_block != nullptr &&
         t->fetch_stop != nullptr && t->fetch_cancel != nullptr &&
         t->fetch_get_error != nullptr && t->fetch_end != nullptr;
}

}  // namespace

int32_t ucsrswitch_unit_takeoff() {
  if (reg.up != 0) return 0;
  const callthrd_mutex lock = callthrd_mutex_create();
  if (lock == nullptr) return 0;
  reg = registry{1, lock, nullptr, 0, 0};
  return 1;
}

int32_t ucsrswitch_unit_landing() {
  if (reg.up == 0) return 0;
  // The lock is not taken here, as it is about to be destroyed; no other thread may still be using
  // the registry.
  for (uint32_t i = 0; i < reg.count; ++i) ustring_object_destroy(reg.entries[i].name);
  callmem_deallocate_func(reg.entries, "ucsrswitch", nullptr);
  callthrd_mutex_destroy(reg.lock);
  reg = registry{};
  return 1;
}

int32_t ucsrswitch_unit_is_cruising() { return reg.up; }

int32_t ucsrswitch_network_register(ustring name, const ucsr_network_functions* table) {
  if (reg.up == 0 || table == nullptr || !usable_name(name) || !table_is_complete(table)) return 0;
  // The copy of the name is made outside the lock.
  const ustring copy = ustring_object_create();
  if (copy == 0) return 0;
  if (ustring_full_copy(copy, name) != 1) {
    ustring_object_destroy(copy);
    return 0;
  }
  callthrd_mutex_enter(reg.lock);
  bool done = false;
  // Duplicate check, limit and append share one hold of the lock, so two threads cannot both add
  // the same name. Storage is fitted last, only for an entry that passed the other tests.
  if (find(copy) < 0 && reg.count < ucsrswitch_max_networks && fit_storage(reg.count + 1)) {
    reg.entries[reg.count].name = copy;
    reg.entries[reg.count].table = *table;
    ++reg.count;
    done = true;
  }
  callthrd_mutex_leave(reg.lock);
  // On success the entry owns the copy until unregistration or landing.
  if (!done) ustring_object_destroy(copy);
  return done ? 1 : 0;
}

int32_t ucsrswitch_network_unregister(ustring name) {
  if (reg.up == 0 || !usable_name(name)) return 0;
  callthrd_mutex_enter(reg.lock);
  const int32_t index = find(name);
  ustring removed = 0;
  bool shrunk = true;
  if (index >= 0) {
    removed = reg.entries[index].name;
    // Closes the gap in order: removing index 1 of 4 moves 2 to 1 and 3 to 2. The name's handle
    // was saved first because its slot may be overwritten.
    for (uint32_t i = static_cast<uint32_t>(index) + 1; i < reg.count; ++i) {
      reg.entries[i - 1] = reg.entries[i];
    }
    --reg.count;
    shrunk = fit_storage(reg.count);
  }
  callthrd_mutex_leave(reg.lock);
  if (index < 0) return 0;
  ustring_object_destroy(removed);
  return shrunk ? 1 : 0;
}

int32_t ucsrswitch_get_network_functions(ustring name, ucsr_network_functions* table) {
  if (reg.up == 0 || table == nullptr || !usable_name(name)) return 0;
  callthrd_mutex_enter(reg.lock);
  const int32_t index = find(name);
  // The 17 slots are copied under the lock; no pointer into the entries leaves it.
  if (index >= 0) *table = reg.entries[index].table;
  callthrd_mutex_leave(reg.lock);
  // On a miss the caller's table is left unwritten.
  return index >= 0 ? 1 : 0;
}
