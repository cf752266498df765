/*
 * Keeps one record of heap-allocated folder texts between takeoff and landing and lends out
 * pointers to them. Takeoff registers the class, then creates the record and the lock; landing
 * takes them down again. In between, setup, get_paths and clear find the record first and then
 * work on its slots under the lock. A pointer from get_paths stays the store's property and lasts
 * until setup replaces that slot or a failed setup, a clear or a landing frees it.
 */
#include "srvrootpaths/srvrootpaths.h"

#include "callmem/callmem.h"
#include "callstr/callstr.h"
#include "callthrd/callthrd.h"
#include "rootclass/rootclass.h"

namespace {

struct store_record {
  char* path[srvrootpaths_slot_count];
};

constinit rootclass_class_unit<store_record> own_class;
// Zero while the unit is down; takeoff and landing are the only places that change it.
rootclass_object store = 0;
callthrd_mutex store_lock = nullptr;

store_record* store_of() { return own_class.find(store); }

// Serves the store's slots and setup's local copies alike. The pointers themselves are left as
// they were, so an array that lives on must be reset afterwards, as empty_store does.
void free_texts(char* const* texts) {
  for (uint32_t slot = 0; slot < srvrootpaths_slot_count; ++slot) {
    callmem_deallocate_func(texts[slot], "UNKNOWN", nullptr);
  }
}

void empty_store(store_record* record) {
  free_texts(record->path);
  // Without this a later setup or clear would free the same blocks again.
  for (char*& text : record->path) text = nullptr;
}

// A new block holding the text and its terminating zero, or null.
char* copy_of(const char* text) {
  const uint32_t length = callstr_len(text);
  char* copy = static_cast<char*>(callmem_allocate_func(length + 1, 1, "UNKNOWN", 0));
  if (copy != nullptr) callmem_copy(copy, text, length + 1);
  return copy;
}

}  // namespace

int32_t srvrootpaths_unit_takeoff() {
  if (own_class.takeoff("srvrootpaths", srvrootpaths_max_objects) == 0) return 0;
  store = own_class.create();
  store_lock = store != 0 ? callthrd_mutex_create() : nullptr;
  // One test covers both failures, since a store that was not created leaves the lock null as
  // well. What did succeed is undone in reverse order.
  if (store_lock == nullptr) {
    if (store != 0) own_class.destroy(store, [](store_record*) {});
    store = 0;
    own_class.landing();
    return 0;
  }
  return 1;
}

int32_t srvrootpaths_unit_landing() {
  if (own_class.is_cruising() == 0) return 0;
  // The lock is not taken here and is destroyed next, so no other call may be in progress during
  // landing.
  own_class.destroy(store, [](store_record* record) { empty_store(record); });
  store = 0;
  callthrd_mutex_destroy(store_lock);
  store_lock = nullptr;
  return own_class.landing();
}

int32_t srvrootpaths_unit_is_cruising() { return own_class.is_cruising(); }

int32_t srvrootpaths_setup(const srvrootpaths_paths* paths) {
  store_record* record = store_of();
  if (record == nullptr || paths == nullptr) return 0;
  callthrd_mutex_guard guard(store_lock);
  // Every copy is made before any slot changes, so a given text may be one of the store's own.
  char* copies[srvrootpaths_slot_count] = {};
  bool copied = true;
  for (uint32_t slot = 0; slot < srvrootpaths_slot_count && copied; ++slot) {
    if (paths->path[slot] == nullptr) continue;
    copies[slot] = copy_of(paths->path[slot]);
    copied = copies[slot] != nullptr;
  }
  // If slots 0 and 2 are given and the copy for slot 2 fails, the copy for slot 0 is freed here
  // together with all the texts the store held.
  if (!copied) {
    free_texts(copies);
    empty_store(record);
    return 0;
  }
  for (uint32_t slot = 0; slot < srvrootpaths_slot_count; ++slot) {
    // A null copy now means only that the slot was not given, so its old text stays.
    if (copies[slot] == nullptr) continue;
    callmem_deallocate_func(record->path[slot], "UNKNOWN", nullptr);
    record->path[slot] = copies[slot];
  }
  return 1;
}

int32_t srvrootpaths_get_paths(srvrootpaths_paths* out) {
  const store_record* record = store_of();
  if (record == nullptr || out == nullptr) return 0;
  callthrd_mutex_guard guard(store_lock);
  // Holding the lock makes all the pointers come from one state of the store, not partly from
  // before a setup and partly from after it.
  for (uint32_t slot = 0; slot < srvrootpaths_slot_count; ++slot) out->path[slot] = record->path[slot];
  return 1;
}

int32_t srvrootpaths_clear() {
  store_record* record = store_of();
  if (record == nullptr) return 0;
  callthrd_mutex_guard guard(store_lock);
  empty_store(record);
  return 1;
}
