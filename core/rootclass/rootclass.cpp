#include "rootclass/rootclass.h"

#include "callmem/callmem.h"
#include "platform/platform-poison.h"
#include "platform/platform.h"

#include <atomic>

namespace {

// A class's slot array is allocated at registration and never moved, but a slot is written only
// when the class first reaches it, so a registration touches almost none of the array's memory. A
// written slot holds its live record's address (even, non-zero) or, while free, the next destroyed
// slot's index shifted left by one with the low bit set. Free slots form two runs, exactly as one list
// linked through all slots would: the destroyed slots, last destroyed first, and then every slot from
// the fresh mark up to the maximum, in order; slots from the fresh mark on are never read.
//
// Look-ups read the class's state, its fresh mark and the slot word with atomic loads and take no
// lock: the one word read names the record, so a slot destroyed and reused meanwhile gives either the
// old record (the object was live at the load) or the new one. Everything that changes a slot or a
// class runs under the registry lock and publishes with release stores. The slot array of an
// unregistered class stays until the registry lands, so that a look-up that raced with the
// unregistration still reads memory of the registry.

// Small records are not heap blocks of their own: they are carved from blocks of a few kilobytes
// (larger ones while the class holds several) that the class takes from the heap when it has no
// room left, so that creating and destroying one costs neither a heap call nor the heap's lock. A
// block goes back to the heap as soon as its last record is destroyed, so the heap holds no block
// for a class without live objects, and every record handed out from a block's room still counts as
// one allocation for the heap's failure seam and as one block in the heap's figures, as a record of
// its own block would.
// Each record is preceded by a link of 16 bytes: the block it belongs to and, while the record is
// free, the next free record of that block.
struct record_link;

struct record_block {
  record_block* next;      // in the class's list of blocks with room
  record_block* previous;
  record_link* free_head;  // destroyed records of this block
  uint32_t used;           // records handed out
  uint32_t carved;         // records ever handed out from the block's untouched end
  uint32_t capacity;
  uint32_t padding[3];
};
static_assert(sizeof(record_block) % 16 == 0);

struct record_link {
  record_block* block;
  record_link* next_free;
};
static_assert(sizeof(record_link) == 16);

// Records up to this size are carved from blocks of about block_bytes, or of fewest_per_block
// records when fewer fit: the records of a document's larger kinds then cost one heap call per
// block rather than one each. A class that holds blocks already takes a larger one, twice the
// first's capacity for each block it holds, up to blocks of grown_block_bytes_most, so that the
// thousands of records of a large document cost a few dozen heap calls, while a class with few
// objects keeps one small block.
constexpr uint32_t carved_record_most = 4096;
constexpr uint32_t block_bytes = 8192;
constexpr uint32_t fewest_per_block = 16;
constexpr uint32_t grown_block_bytes_most = 65536;

enum class class_state : int32_t { free = 0, registered = 1, unregistered = 2 };

constexpr uint32_t name_capacity = 26;  // 25 characters and the terminating zero
constexpr uint32_t end_of_list = 4294967295u;
constexpr uint32_t slot_mask = rootclass_slot_mask;
using slot_word = uintptr_t;

struct class_record {
  std::atomic<class_state> state;
  char name[name_capacity];
  uint32_t maximum_objects;
  uint32_t record_size;
  uint32_t live_count;
  slot_word* slots;                   // maximum-objects entries, written from the first use on
  uint32_t free_head;                 // the last destroyed slot, or end_of_list
  std::atomic<uint32_t> fresh_mark;  // slots from here on have never been used
  // Records per block, or 0 when each record is a heap block of its own.
  uint32_t block_capacity;
  uint32_t stride;                    // the link and the record, rounded up to 16 bytes
  record_block* roomy;                // the blocks that have room, most recently freed into first
  uint32_t block_count;               // the blocks the class holds
};

int32_t unit_up = 0;
// The registry lock: a word that spins, since it is held for a few instructions (a heap call at
// most) and taken for every object created or destroyed, where a system mutex would cost several
// times the work it guards.
class spin_lock {
 public:
  void lock() {
    uint32_t spins = 0;
    while (word_.exchange(1, std::memory_order_acquire) != 0) {
      while (word_.load(std::memory_order_relaxed) != 0) {
        if (++spins < 128) {
          __builtin_ia32_pause();
        } else {
          platform_Sleep(0);
        }
      }
    }
  }
  void unlock() { word_.store(0, std::memory_order_release); }

 private:
  std::atomic<uint32_t> word_{0};
};

class registry_guard {
 public:
  explicit registry_guard(spin_lock& lock) : lock_(lock) { lock_.lock(); }
  ~registry_guard() { lock_.unlock(); }
  registry_guard(const registry_guard&) = delete;
  registry_guard& operator=(const registry_guard&) = delete;

 private:
  spin_lock& lock_;
};

spin_lock registry_lock;
class_record classes[rootclass_max_classes];
uint32_t used_count = 0;

slot_word load_slot(const class_record* record, uint32_t slot) {
  return std::atomic_ref<slot_word>(record->slots[slot]).load(std::memory_order_acquire);
}

void store_slot(class_record* record, uint32_t slot, slot_word value) {
  std::atomic_ref<slot_word>(record->slots[slot]).store(value, std::memory_order_release);
}

void clear_record(class_record* record) {
  record->state.store(class_state::free, std::memory_order_relaxed);
  for (char& c : record->name) c = '\0';
  record->maximum_objects = 0;
  record->record_size = 0;
  record->live_count = 0;
  record->slots = nullptr;
  record->free_head = end_of_list;
  record->fresh_mark.store(0, std::memory_order_relaxed);
  record->block_capacity = 0;
  record->stride = 0;
  record->roomy = nullptr;
  record->block_count = 0;
}

void unlink_roomy(class_record* record, record_block* block) {
  if (block->previous != nullptr) {
    block->previous->next = block->next;
  } else {
    record->roomy = block->next;
  }
  if (block->next != nullptr) block->next->previous = block->previous;
  block->next = nullptr;
  block->previous = nullptr;
}

void link_roomy(class_record* record, record_block* block) {
  block->previous = nullptr;
  block->next = record->roomy;
  if (record->roomy != nullptr) record->roomy->previous = block;
  record->roomy = block;
}

// The capacity of the next block the class takes: the first block's, doubled for each block the
// class holds while the block stays within grown_block_bytes_most, and never more than the class's
// maximum.
uint32_t next_block_capacity(const class_record* record) {
  uint32_t capacity = record->block_capacity;
  for (uint32_t held = record->block_count; held > 0; --held) {
    if (uint64_t{capacity} * 2 * record->stride > grown_block_bytes_most) break;
    capacity *= 2;
  }
  return capacity < record->maximum_objects ? capacity : record->maximum_objects;
}

// Storage for one record of the class (not zeroed), or null when the heap refuses. Under the lock.
void* take_storage(class_record* record) {
  if (record->block_capacity == 0) {
    return callmem_allocate_func(1, record->record_size, "UNKNOWN", 0);
  }
  record_block* block = record->roomy;
  if (block == nullptr) {
    const uint32_t capacity = next_block_capacity(record);
    block = static_cast<record_block*>(callmem_allocate_func(
        1, static_cast<uint32_t>(sizeof(record_block)) + capacity * record->stride, "UNKNOWN", 0));
    if (block == nullptr) return nullptr;
    callmem_count_carved_blocks(-1);
    *block = record_block{};
    block->capacity = capacity;
    record->block_count += 1;
    // Records not handed out are off limits to the address sanitizer.
    platform_poison_memory(block + 1, size_t{capacity} * record->stride);
    link_roomy(record, block);
  } else if (callmem_allocation_passes() == 0) {
    return nullptr;
  }
  record_link* link = block->free_head;
  if (link != nullptr) {
    block->free_head = link->next_free;
    // The next record handed out from this block, brought in ahead as the slot word above.
    if (block->free_head != nullptr) __builtin_prefetch(block->free_head, 1);
  } else {
    link = reinterpret_cast<record_link*>(reinterpret_cast<unsigned char*>(block + 1) +
                                          size_t{block->carved} * record->stride);
    block->carved += 1;
  }
  platform_unpoison_memory(link, record->stride);
  link->block = block;
  link->next_free = nullptr;
  block->used += 1;
  if (block->used == block->capacity) unlink_roomy(record, block);
  callmem_count_carved_blocks(1);
  return link + 1;
}

// Gives back the storage of a destroyed record. Under the lock.
void give_storage(class_record* record, void* storage) {
  if (record->block_capacity == 0) {
    callmem_deallocate_func(storage, "UNKNOWN", nullptr);
    return;
  }
  record_link* link = static_cast<record_link*>(storage) - 1;
  record_block* block = link->block;
  const bool was_full = block->used == block->capacity;
  block->used -= 1;
  callmem_count_carved_blocks(-1);
  if (block->used == 0) {
    if (!was_full) unlink_roomy(record, block);
    platform_unpoison_memory(block + 1, size_t{block->capacity} * record->stride);
    callmem_deallocate_func(block, "UNKNOWN", nullptr);
    record->block_count -= 1;
    callmem_count_carved_blocks(1);
    return;
  }
  link->next_free = block->free_head;
  block->free_head = link;
  platform_poison_memory(link + 1, record->stride - sizeof(record_link));
  if (was_full) link_roomy(record, block);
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
  return rootclass_slot_word(record->slots, record->fresh_mark, slot_of(record, classid, handle));
}

}  // namespace

int32_t rootclass_unit_takeoff() {
  if (unit_up != 0) return 0;
  // Records past the used count are still clear from the last takeoff (or from the start).
  for (uint32_t i = 0; i < used_count; ++i) clear_record(&classes[i]);
  used_count = 0;
  unit_up = 1;
  return 1;
}

void rootclass_unit_landing() {
  if (unit_up == 0) return;
  // The slot arrays of unregistered classes go back now; those of classes still registered go back
  // with the heap, which lands after this unit.
  for (uint32_t i = 0; i < used_count; ++i) {
    if (classes[i].state.load(std::memory_order_relaxed) == class_state::unregistered) {
      callmem_deallocate_func(classes[i].slots, "UNKNOWN", nullptr);
      classes[i].slots = nullptr;
    }
  }
  unit_up = 0;
}

int32_t rootclass_unit_is_cruising() { return unit_up; }

rootclass_classid rootclass_classid_register(const char* name, uint32_t maximum_objects,
                                             uint32_t record_size) {
  if (unit_up == 0 || name == nullptr) return 0;
  if (maximum_objects < 1 || maximum_objects > rootclass_max_objects) return 0;
  if (record_size < 1 || record_size > rootclass_max_record_size) return 0;
  if (!is_valid_name(name)) return 0;

  registry_guard guard(registry_lock);
  if (used_count == rootclass_max_classes) return 0;
  for (uint32_t i = 0; i < used_count; ++i) {
    if (same_name(classes[i].name, name)) return 0;
  }
  // Not filled: a slot is written when it is first handed out.
  auto* slots = static_cast<slot_word*>(
      callmem_allocate_func(maximum_objects, sizeof(slot_word), "UNKNOWN", 0));
  if (slots == nullptr) return 0;

  const uint32_t index = used_count++;
  class_record& record = classes[index];
  uint32_t length = 0;
  for (; name[length] != '\0'; ++length) record.name[length] = name[length];
  record.name[length] = '\0';
  record.maximum_objects = maximum_objects;
  record.record_size = record_size;
  record.live_count = 0;
  record.slots = slots;
  record.free_head = end_of_list;
  record.fresh_mark.store(0, std::memory_order_relaxed);
  record.stride = (static_cast<uint32_t>(sizeof(record_link)) + record_size + 15) & ~uint32_t{15};
  record.block_capacity = 0;
  if (record_size <= carved_record_most) {
    uint32_t fitting = block_bytes / record.stride;
    if (fitting < fewest_per_block) fitting = fewest_per_block;
    record.block_capacity = fitting < maximum_objects ? fitting : maximum_objects;
  }
  record.roomy = nullptr;
  record.block_count = 0;
  record.state.store(class_state::registered, std::memory_order_release);
  return (index + 1) << 22;
}

int32_t rootclass_classid_unregister(rootclass_classid classid) {
  if (unit_up == 0) return 0;
  registry_guard guard(registry_lock);
  class_record* record = registered_class(classid);
  if (record == nullptr || record->live_count != 0) return 0;
  // The slot array stays until landing: a look-up may still be reading it.
  record->state.store(class_state::unregistered, std::memory_order_release);
  return 1;
}

namespace {

// A new object of a registered class, or 0 when the class is full or the heap refuses. Under the
// lock.
rootclass_object create_locked(class_record* record, rootclass_classid classid) {
  if (record->live_count >= record->maximum_objects) return 0;
  void* storage = take_storage(record);
  if (storage == nullptr) return 0;
  callmem_set(storage, 0, record->record_size);
  const auto address = reinterpret_cast<slot_word>(storage);

  // A destroyed slot first (last destroyed first), otherwise the lowest slot never used.
  uint32_t slot = record->free_head;
  if (slot != end_of_list) {
    record->free_head = static_cast<uint32_t>(load_slot(record, slot) >> 1);
    store_slot(record, slot, address);
    // The next creation reads the new head's word: destroyed slots lie anywhere in the array, so
    // it is brought in now rather than waited for then.
    if (record->free_head != end_of_list) __builtin_prefetch(&record->slots[record->free_head]);
  } else {
    slot = record->fresh_mark.load(std::memory_order_relaxed);
    store_slot(record, slot, address);
    record->fresh_mark.store(slot + 1, std::memory_order_release);
  }
  record->live_count += 1;
  return classid + slot + 1;
}

// Frees a live object of a registered class; false for a handle that names none. Under the lock.
bool destroy_locked(class_record* record, rootclass_classid classid, rootclass_object handle) {
  const uint32_t slot = slot_of(record, classid, handle);
  if (slot == end_of_list || slot >= record->fresh_mark.load(std::memory_order_relaxed))
    return false;
  const slot_word word = load_slot(record, slot);
  if (!rootclass_is_live_word(word)) return false;
  // The slot is marked free before its record goes back to the heap.
  store_slot(record, slot, (slot_word{record->free_head} << 1) | 1);
  record->free_head = slot;
  record->live_count -= 1;
  give_storage(record, reinterpret_cast<void*>(word));
  return true;
}

}  // namespace

rootclass_object rootclass_object_create(rootclass_classid classid) {
  if (unit_up == 0) return 0;
  registry_guard guard(registry_lock);
  class_record* record = registered_class(classid);
  return record != nullptr ? create_locked(record, classid) : 0;
}

int32_t rootclass_object_create_many(rootclass_classid classid, uint32_t count,
                                     rootclass_object* handles) {
  if (handles == nullptr) return 0;
  for (uint32_t i = 0; i < count; ++i) handles[i] = 0;
  if (unit_up == 0) return 0;
  registry_guard guard(registry_lock);
  class_record* record = registered_class(classid);
  if (record == nullptr) return 0;
  for (uint32_t i = 0; i < count; ++i) {
    handles[i] = create_locked(record, classid);
    if (handles[i] != 0) continue;
    // All or none: the objects made so far go again, last made first, so that their slots are
    // handed out again in the order they were.
    while (i > 0) {
      --i;
      destroy_locked(record, classid, handles[i]);
      handles[i] = 0;
    }
    return 0;
  }
  return 1;
}

void* rootclass_object_get_storage(rootclass_classid classid, rootclass_object handle) {
  if (unit_up == 0) return nullptr;
  const slot_word word = read_slot(classid, handle);
  return rootclass_is_live_word(word) ? reinterpret_cast<void*>(word) : nullptr;
}

int32_t rootclass_object_is(rootclass_classid classid, rootclass_object handle) {
  if (unit_up == 0) return 0;
  return rootclass_is_live_word(read_slot(classid, handle)) ? 1 : 0;
}

int32_t rootclass_object_destroy(rootclass_classid classid, rootclass_object handle) {
  if (unit_up == 0) return 0;
  registry_guard guard(registry_lock);
  class_record* record = registered_class(classid);
  return record != nullptr && destroy_locked(record, classid, handle) ? 1 : 0;
}

int32_t rootclass_object_destroy_many(rootclass_classid classid, const rootclass_object* handles,
                                      uint32_t count) {
  if (unit_up == 0 || handles == nullptr) return 0;
  registry_guard guard(registry_lock);
  class_record* record = registered_class(classid);
  if (record == nullptr) return 0;
  int32_t destroyed = 0;
  for (uint32_t i = 0; i < count; ++i) {
    if (destroy_locked(record, classid, handles[i])) destroyed += 1;
  }
  return destroyed;
}

int32_t rootclass_get_instance_count(rootclass_classid classid) {
  if (unit_up == 0) return -1;
  registry_guard guard(registry_lock);
  const class_record* record = registered_class(classid);
  return record != nullptr ? static_cast<int32_t>(record->live_count) : -1;
}

int32_t rootclass_unit_class_takeoff(rootclass_unit_class* unit, const char* name,
                                     uint32_t maximum_objects, uint32_t record_size) {
  if (unit->up != 0) return 0;
  unit->id = rootclass_classid_register(name, maximum_objects, record_size);
  if (unit->id == 0) return 0;
  const class_record* record = registered_class(unit->id);
  unit->slots = record->slots;
  unit->fresh_mark = &record->fresh_mark;
  unit->up = 1;
  return 1;
}

int32_t rootclass_unit_class_landing(rootclass_unit_class* unit) {
  if (unit->up == 0) return 0;
  const int32_t unregistered = rootclass_classid_unregister(unit->id);
  unit->id = 0;
  unit->up = 0;
  unit->slots = nullptr;
  unit->fresh_mark = nullptr;
  return unregistered;
}
