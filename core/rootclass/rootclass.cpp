#include "rootclass/rootclass.h"

#include "callmem/callmem.h"
#include "callthrd/callthrd.h"

namespace {

enum class class_state : int32_t { free = 0, registered = 1, unregistered = 2 };

constexpr uint32_t name_capacity = 26;  // 25 characters and the terminating zero
constexpr uint32_t end_of_list = 4294967295u;
constexpr uint32_t slot_mask = (uint32_t{1} << 22) - 1;

struct class_record {
  class_state state;
  char name[name_capacity];
  uint32_t maximum_objects;
  uint32_t record_size;
  uint32_t live_count;
  // A live slot holds its record's address; a free slot holds the index of the next free slot.
  uintptr_t* slots;
  uint32_t* used_bits;
  uint32_t free_head;
};

int32_t unit_up = 0;
callthrd_mutex registry_lock = nullptr;
class_record classes[rootclass_max_classes];
uint32_t used_count = 0;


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

// The registered class of an id, or null.
class_record* registered_class(rootclass_classid classid) {
  if (classid == 0 || (classid & slot_mask) != 0) return nullptr;
  const uint32_t index = (classid >> 22) - 1;
  if (index >= used_count) return nullptr;
  class_record* record = &classes[index];
  return record->state == class_state::registered ? record : nullptr;
}

// The slot index of a live object of the class, or end_of_list.
uint32_t live_slot(rootclass_classid classid, rootclass_object handle, class_record** owner) {
  class_record* record = registered_class(classid);
  if (record == nullptr || record->live_count == 0) return end_of_list;
  if ((handle & ~slot_mask) != classid || (handle & slot_mask) == 0) return end_of_list;
  const uint32_t slot = (handle & slot_mask) - 1;
  if (slot >= record->maximum_objects) return end_of_list;
  if ((record->used_bits[slot / 32] & (uint32_t{1} << (slot % 32))) == 0) return end_of_list;
  *owner = record;
  return slot;
}

}  // namespace

int32_t rootclass_unit_takeoff() {
  if (unit_up != 0) return 0;
  for (class_record& record : classes) record = class_record{};
  used_count = 0;
  registry_lock = callthrd_mutex_create();
  if (registry_lock == nullptr) return 0;
  unit_up = 1;
  return 1;
}

void rootclass_unit_landing() {
  if (unit_up == 0) return;
  // The arrays of classes still registered go back with the heap, which lands after this unit.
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
  auto* slots = static_cast<uintptr_t*>(
      callmem_allocate_func(maximum_objects, sizeof(uintptr_t), "UNKNOWN", 0));
  auto* used_bits = static_cast<uint32_t*>(
      callmem_allocate_func((maximum_objects + 31) / 32, sizeof(uint32_t), "UNKNOWN", 0));
  if (slots == nullptr || used_bits == nullptr) {
    callmem_deallocate_func(slots, "UNKNOWN", nullptr);
    callmem_deallocate_func(used_bits, "UNKNOWN", nullptr);
    return 0;
  }

  const uint32_t index = used_count++;
  class_record& record = classes[index];
  record.state = class_state::registered;
  uint32_t length = 0;
  for (; name[length] != '\0'; ++length) record.name[length] = name[length];
  record.name[length] = '\0';
  record.maximum_objects = maximum_objects;
  record.record_size = record_size;
  record.live_count = 0;
  record.slots = slots;
  for (uint32_t k = 0; k + 1 < maximum_objects; ++k) slots[k] = k + 1;
  slots[maximum_objects - 1] = end_of_list;
  record.used_bits = used_bits;
  callmem_set(used_bits, 0, (maximum_objects + 31) / 32 * sizeof(uint32_t));
  record.free_head = 0;
  return (index + 1) << 22;
}

int32_t rootclass_classid_unregister(rootclass_classid classid) {
  if (unit_up == 0) return 0;
  callthrd_mutex_guard guard(registry_lock);
  class_record* record = registered_class(classid);
  if (record == nullptr || record->live_count != 0) return 0;
  record->state = class_state::unregistered;
  callmem_deallocate_func(record->used_bits, "UNKNOWN", nullptr);
  callmem_deallocate_func(record->slots, "UNKNOWN", nullptr);
  record->used_bits = nullptr;
  record->slots = nullptr;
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
  const uint32_t slot = record->free_head;
  if (slot == end_of_list) {
    callmem_deallocate_func(storage, "UNKNOWN", nullptr);
    return 0;
  }
  record->used_bits[slot / 32] |= uint32_t{1} << (slot % 32);
  record->free_head = static_cast<uint32_t>(record->slots[slot]);
  record->slots[slot] = reinterpret_cast<uintptr_t>(storage);
  record->live_count += 1;
  return classid + slot + 1;
}

void* rootclass_object_get_storage(rootclass_classid classid, rootclass_object handle) {
  if (unit_up == 0) return nullptr;
  callthrd_mutex_guard guard(registry_lock);
  class_record* record = nullptr;
  const uint32_t slot = live_slot(classid, handle, &record);
  if (slot == end_of_list) return nullptr;
  return reinterpret_cast<void*>(record->slots[slot]);
}

int32_t rootclass_object_is(rootclass_classid classid, rootclass_object handle) {
  if (unit_up == 0) return 0;
  callthrd_mutex_guard guard(registry_lock);
  class_record* record = nullptr;
  return live_slot(classid, handle, &record) != end_of_list ? 1 : 0;
}

int32_t rootclass_object_destroy(rootclass_classid classid, rootclass_object handle) {
  if (unit_up == 0) return 0;
  callthrd_mutex_guard guard(registry_lock);
  class_record* record = nullptr;
  const uint32_t slot = live_slot(classid, handle, &record);
  if (slot == end_of_list) return 0;
  callmem_deallocate_func(reinterpret_cast<void*>(record->slots[slot]), "UNKNOWN", nullptr);
  record->used_bits[slot / 32] &= ~(uint32_t{1} << (slot % 32));
  record->slots[slot] = record->free_head;
  record->free_head = slot;
  record->live_count -= 1;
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
