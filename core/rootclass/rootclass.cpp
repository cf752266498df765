#include "rootclass/rootclass.h"

#include "callmem/callmem.h"
#include "callthrd/callthrd.h"

#include <atomic>

namespace {

// Slots live in pages of page_slots entries, allocated when the class first reaches them and never
// moved, so that a registration costs only its page directory. A slot word holds its live record's
// address (even, non-zero), or for a free slot 0 (never used) or the next destroyed slot's index
// shifted left by one with the low bit set. Free slots form two runs, exactly as one list linked
// through all slots would: the destroyed slots, last destroyed first, and then every slot from the
// fresh mark up to the maximum, in order.
//
// Look-ups read the class's state, its page directory and the slot word with atomic loads and take
// no lock: the one word read names the record, so a slot destroyed and reused meanwhile gives either
// the old record (the object was live at the load) or the new one. Everything that changes a slot,
// a page or a class runs under the registry lock and publishes with release stores. The pages of an
// unregistered class stay until the registry lands, so that a look-up that raced with the
// unregistration still reads memory of the registry.

enum class class_state : int32_t { free = 0, registered = 1, unregistered = 2 };

constexpr uint32_t name_capacity = 26;  // 25 characters and the terminating zero
constexpr uint32_t end_of_list = 4294967295u;
constexpr uint32_t slot_mask = (uint32_t{1} << 22) - 1;
constexpr uint32_t page_shift = 10;
constexpr uint32_t page_slots = uint32_t{1} << page_shift;

using slot_word = uintptr_t;
using slot_page = slot_word*;

struct class_record {
  std::atomic<class_state> state;
  char name[name_capacity];
  uint32_t maximum_objects;
  uint32_t record_size;
  uint32_t live_count;
  // (maximum + page_slots - 1) / page_slots entries, each a page or null until first used.
  slot_page* pages;
  uint32_t free_head;   // the last destroyed slot, or end_of_list
  uint32_t fresh_mark;  // slots from here on have never been used
};

int32_t unit_up = 0;
callthrd_mutex registry_lock = nullptr;
class_record classes[rootclass_max_classes];
uint32_t used_count = 0;

uint32_t page_count(uint32_t maximum_objects) { return (maximum_objects + page_slots - 1) / page_slots; }

slot_page load_page(const class_record* record, uint32_t slot) {
  return std::atomic_ref<slot_page>(record->pages[slot >> page_shift]).load(std::memory_order_acquire);
}

slot_word load_slot(slot_page page, uint32_t slot) {
  return std::atomic_ref<slot_word>(page[slot & (page_slots - 1)]).load(std::memory_order_acquire);
}

void store_slot(slot_page page, uint32_t slot, slot_word value) {
  std::atomic_ref<slot_word>(page[slot & (page_slots - 1)]).store(value, std::memory_order_release);
}

bool is_live_word(slot_word word) { return word != 0 && (word & 1) == 0; }

// Frees the directory and pages of a class (under the lock, or while no other thread runs).
void free_pages(class_record* record) {
  if (record->pages == nullptr) return;
  const uint32_t count = page_count(record->maximum_objects);
  for (uint32_t i = 0; i < count; ++i) callmem_deallocate_func(record->pages[i], "UNKNOWN", nullptr);
  callmem_deallocate_func(record->pages, "UNKNOWN", nullptr);
  record->pages = nullptr;
}

void clear_record(class_record* record) {
  record->state.store(class_state::free, std::memory_order_relaxed);
  for (char& c : record->name) c = '\0';
  record->maximum_objects = 0;
  record->record_size = 0;
  record->live_count = 0;
  record->pages = nullptr;
  record->free_head = end_of_list;
  record->fresh_mark = 0;
}

bool is_name_character(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-';
}

bool is_valid_name(const char* name) {
  uint32_t length = 0;
  for (; name[length] != '\0'; ++length) {
    if (length == name_capacity - 1 || !is_name_character(name[length])) return false;
  }
  return length >= 4;
}

bool same_name(const char* a, const char* b) {
  for (uint32_t i = 0; i < name_capacity; ++i) {
    if (a[i] != b[i]) return false;
    if (a[i] == '\0') return true;
  }
  return true;
}

// The registered class of an id, or null. Safe without the lock: a record's fields are written
// before its state becomes registered, and they stay readable after it is unregistered.
class_record* registered_class(rootclass_classid classid) {
  if (classid == 0 || (classid & slot_mask) != 0) return nullptr;
  const uint32_t index = (classid >> 22) - 1;
  if (index >= rootclass_max_classes) return nullptr;
  class_record* record = &classes[index];
  return record->state.load(std::memory_order_acquire) == class_state::registered ? record
                                                                                    : nullptr;
}

// The slot index of a handle of the class, or end_of_list when the handle is of another class or
// its slot part is 0 or not below the maximum.
uint32_t slot_of(const class_record* record, rootclass_classid classid, rootclass_object handle) {
  if ((handle & ~slot_mask) != classid || (handle & slot_mask) == 0) return end_of_list;
  const uint32_t slot = (handle & slot_mask) - 1;
  return slot < record->maximum_objects ? slot : end_of_list;
}

// The slot word of a handle of a registered class, or 0. Takes no lock.
slot_word read_slot(rootclass_classid classid, rootclass_object handle) {
  const class_record* record = registered_class(classid);
  if (record == nullptr) return 0;
  const uint32_t slot = slot_of(record, classid, handle);
  if (slot == end_of_list) return 0;
  const slot_page page = load_page(record, slot);
  return page != nullptr ? load_slot(page, slot) : 0;
}

}  // namespace

int32_t rootclass_unit_takeoff() {
  if (unit_up != 0) return 0;
  // Records past the used count are still clear from the last takeoff (or from the start).
  for (uint32_t i = 0; i < used_count; ++i) clear_record(&classes[i]);
  used_count = 0;
  registry_lock = callthrd_mutex_create();
  if (registry_lock == nullptr) return 0;
  unit_up = 1;
  return 1;
}

void rootclass_unit_landing() {
  if (unit_up == 0) return;
  // The pages of unregistered classes go back now; those of classes still registered go back with
  // the heap, which lands after this unit.
  for (uint32_t i = 0; i < used_count; ++i) {
    if (classes[i].state.load(std::memory_order_relaxed) == class_state::unregistered) {
      free_pages(&classes[i]);
    }
  }
  callthrd_mutex_destroy(registry_lock);
  registry_lock = nullptr;
  unit_up = 0;
}

int32_t rootclass_unit_is_cruising() { return unit_up; }

rootclass_classid rootclass_classid_register(const char* name, uint32_t maximum_objects,
                                             uint32_t record_size) {
  if (unit_up == 0 || name == nullptr) return 0;
  if (maximum_objects < 1 || maximum_objects > rootclass_max_objects) return 0;
  if (record_size < 1 || record_size > rootclass_max_record_size) return 0;
  if (!is_valid_name(name)) return 0;

  callthrd_mutex_guard guard(registry_lock);
  if (used_count == rootclass_max_classes) return 0;
  for (uint32_t i = 0; i < used_count; ++i) {
    if (same_name(classes[i].name, name)) return 0;
  }
  const uint32_t pages = page_count(maximum_objects);
  auto* directory = static_cast<slot_page*>(
      callmem_allocate_func(pages, sizeof(slot_page), "UNKNOWN", 0));
  if (directory == nullptr) return 0;
  callmem_set(directory, 0, pages * static_cast<uint32_t>(sizeof(slot_page)));

  const uint32_t index = used_count++;
  class_record& record = classes[index];
  uint32_t length = 0;
  for (; name[length] != '\0'; ++length) record.name[length] = name[length];
  record.name[length] = '\0';
  record.maximum_objects = maximum_objects;
  record.record_size = record_size;
  record.live_count = 0;
  record.pages = directory;
  record.free_head = end_of_list;
  record.fresh_mark = 0;
  record.state.store(class_state::registered, std::memory_order_release);
  return (index + 1) << 22;
}

int32_t rootclass_classid_unregister(rootclass_classid classid) {
  if (unit_up == 0) return 0;
  callthrd_mutex_guard guard(registry_lock);
  class_record* record = registered_class(classid);
  if (record == nullptr || record->live_count != 0) return 0;
  // The pages stay until landing: a look-up may still be reading them.
  record->state.store(class_state::unregistered, std::memory_order_release);
  return 1;
}

rootclass_object rootclass_object_create(rootclass_classid classid) {
  if (unit_up == 0) return 0;
  callthrd_mutex_guard guard(registry_lock);
  class_record* record = registered_class(classid);
  if (record == nullptr || record->live_count >= record->maximum_objects) return 0;
  void* storage = callmem_allocate_func(1, record->record_size, "UNKNOWN", 0);
  if (storage == nullptr) return 0;
  callmem_set(storage, 0, record->record_size);
  const auto address = reinterpret_cast<slot_word>(storage);

  // A destroyed slot first (last destroyed first), otherwise the lowest slot never used.
  uint32_t slot = record->free_head;
  if (slot != end_of_list) {
    const slot_page page = load_page(record, slot);
    record->free_head = static_cast<uint32_t>(load_slot(page, slot) >> 1);
    store_slot(page, slot, address);
  } else {
    slot = record->fresh_mark;
    slot_page page = slot < record->maximum_objects ? load_page(record, slot) : nullptr;
    if (slot < record->maximum_objects && page == nullptr) {
      page = static_cast<slot_page>(callmem_allocate_func(page_slots, sizeof(slot_word), "UNKNOWN", 0));
      if (page != nullptr) {
        callmem_set(page, 0, page_slots * static_cast<uint32_t>(sizeof(slot_word)));
        std::atomic_ref<slot_page>(record->pages[slot >> page_shift])
            .store(page, std::memory_order_release);
      }
    }
    if (page == nullptr) {
      callmem_deallocate_func(storage, "UNKNOWN", nullptr);
      return 0;
    }
    record->fresh_mark = slot + 1;
    store_slot(page, slot, address);
  }
  record->live_count += 1;
  return classid + slot + 1;
}

void* rootclass_object_get_storage(rootclass_classid classid, rootclass_object handle) {
  if (unit_up == 0) return nullptr;
  const slot_word word = read_slot(classid, handle);
  return is_live_word(word) ? reinterpret_cast<void*>(word) : nullptr;
}

int32_t rootclass_object_is(rootclass_classid classid, rootclass_object handle) {
  if (unit_up == 0) return 0;
  return is_live_word(read_slot(classid, handle)) ? 1 : 0;
}

int32_t rootclass_object_destroy(rootclass_classid classid, rootclass_object handle) {
  if (unit_up == 0) return 0;
  callthrd_mutex_guard guard(registry_lock);
  class_record* record = registered_class(classid);
  if (record == nullptr) return 0;
  const uint32_t slot = slot_of(record, classid, handle);
  if (slot == end_of_list) return 0;
  const slot_page page = load_page(record, slot);
  const slot_word word = page != nullptr ? load_slot(page, slot) : 0;
  if (!is_live_word(word)) return 0;
  // The slot is marked free before its record goes back to the heap.
  store_slot(page, slot, (slot_word{record->free_head} << 1) | 1);
  record->free_head = slot;
  record->live_count -= 1;
  callmem_deallocate_func(reinterpret_cast<void*>(word), "UNKNOWN", nullptr);
  return 1;
}

int32_t rootclass_get_instance_count(rootclass_classid classid) {
  if (unit_up == 0) return -1;
  callthrd_mutex_guard guard(registry_lock);
  const class_record* record = registered_class(classid);
  return record != nullptr ? static_cast<int32_t>(record->live_count) : -1;
}

int32_t rootclass_unit_class_takeoff(rootclass_unit_class* unit, const char* name,
                                     uint32_t maximum_objects, uint32_t record_size) {
  if (unit->up != 0) return 0;
  unit->id = rootclass_classid_register(name, maximum_objects, record_size);
  if (unit->id == 0) return 0;
  unit->up = 1;
  return 1;
}

int32_t rootclass_unit_class_landing(rootclass_unit_class* unit) {
  if (unit->up == 0) return 0;
  const int32_t unregistered = rootclass_classid_unregister(unit->id);
  unit->id = 0;
  unit->up = 0;
  return unregistered;
}
