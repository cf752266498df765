// The class registry. A unit that owns a type registers one class for it at takeoff (a name, how
// many objects may live at once, how large each record is) and then reaches its records only through
// 32-bit object handles: the top 10 bits hold the class's registry index plus one, the low 22 bits
// the object's slot plus one; 0 means none. A handle of another class, or of a destroyed object, is
// refused. One lock guards the registry; only the heap lock is taken inside it.
#pragma once

#include <atomic>
#include <cstdint>

#include "rootclass/rootclass-slots.h"

using rootclass_classid = uint32_t;
using rootclass_object = uint32_t;

constexpr uint32_t rootclass_max_classes = 1023;
constexpr uint32_t rootclass_max_objects = 4194303;
constexpr uint32_t rootclass_max_record_size = 32768;
// The slot part of a handle.
constexpr uint32_t rootclass_slot_mask = (uint32_t{1} << 22) - 1;

// The state of a unit that owns one class: its takeoff registers the class (named after the unit)
// and its landing unregisters it. The takeoff also keeps where the class's slot array and fresh mark
// lie (they stay in place until the registry lands), so that the unit's look-ups read the slot word
// inline, as rootclass_object_get_storage reads it, without a call into the registry.
struct rootclass_unit_class {
  rootclass_classid id;
  int32_t up;
  uintptr_t* slots;
  const std::atomic<uint32_t>* fresh_mark;
};
// The record of a live object of the unit's class, or null: a handle of this class whose slot was
// handed out, and a slot word that holds a record's address (even, non-zero) rather than a free-list
// link (odd). The same reading as rootclass_object_get_storage, inline.
inline void* rootclass_unit_class_find(const rootclass_unit_class& unit, rootclass_object handle) {
  if (unit.up == 0 || (handle & ~rootclass_slot_mask) != unit.id) return nullptr;
  const uintptr_t word =
      rootclass_slot_word(unit.slots, *unit.fresh_mark, (handle & rootclass_slot_mask) - 1);
  return rootclass_is_live_word(word) ? reinterpret_cast<void*>(word) : nullptr;
}
// 0 without any effect when the unit is up; 0 with the unit left down when the registration fails;
// otherwise the unit is up and 1.
int32_t rootclass_unit_class_takeoff(rootclass_unit_class* unit, const char* name,
                                     uint32_t maximum_objects, uint32_t record_size);
// 0 when the unit is down; otherwise unregisters the class, sets the unit down whatever that gave
// and returns the unregister result (0 while objects of the class are alive).
int32_t rootclass_unit_class_landing(rootclass_unit_class* unit);

int32_t rootclass_unit_takeoff();
void rootclass_unit_landing();
int32_t rootclass_unit_is_cruising();

// A new class, or 0: the name must be 4 to 25 characters of A-Z, a-z, 0-9 and "-", not used by any
// class registered since takeoff (unregistered ones included); maximum 1 to 4194303; record size
// 1 to 32768 bytes. At most 1023 registrations between takeoff and landing.
rootclass_classid rootclass_classid_register(const char* name, uint32_t maximum_objects,
                                             uint32_t record_size);
// 1 when the class was registered and has no live object; its name stays taken until landing.
int32_t rootclass_classid_unregister(rootclass_classid classid);

// A new zero-filled record of the class, or 0 when the class is full or not registered. A destroyed
// object's slot is handed out first.
rootclass_object rootclass_object_create(rootclass_classid classid);
// Creates count objects of the class under one taking of the lock, as count creates would, into
// handles: all or none. 1, or 0 with no object made (every handle then 0 unless handles is null).
int32_t rootclass_object_create_many(rootclass_classid classid, uint32_t count,
                                     rootclass_object* handles);
// The record of a live object of the class, or null.
void* rootclass_object_get_storage(rootclass_classid classid, rootclass_object handle);
// 1 when the handle names a live object of the class.
int32_t rootclass_object_is(rootclass_classid classid, rootclass_object handle);
// Frees the record of a live object of the class; 1/0.
int32_t rootclass_object_destroy(rootclass_classid classid, rootclass_object handle);
// Destroys the live objects of the class that handles name under one taking of the lock, in order,
// as a destroy of each would; other handles (0 among them) are skipped. The number destroyed.
int32_t rootclass_object_destroy_many(rootclass_classid classid, const rootclass_object* handles,
                                      uint32_t count);
// The number of live objects of a registered class, or -1.
int32_t rootclass_get_instance_count(rootclass_classid classid);

// A unit that owns one class of Record: its takeoff registers the class, its landing unregisters
// it, and its objects are found, created, destroyed and tested through it. Every operation refuses
// (null, 0) while the unit is down, so a unit built on it needs no guards of its own. Declare one per
// unit as `constinit rootclass_class_unit<Record> own_class;`.
template <typename Record>
class rootclass_class_unit {
 public:
  int32_t takeoff(const char* name, uint32_t maximum_objects) {
    return rootclass_unit_class_takeoff(&unit_, name, maximum_objects, sizeof(Record));
  }
  int32_t landing() { return rootclass_unit_class_landing(&unit_); }
  int32_t is_cruising() const { return unit_.up; }

  // The record of a live object of the class, or null (see rootclass_unit_class_find).
  Record* find(rootclass_object handle) const {
    return static_cast<Record*>(rootclass_unit_class_find(unit_, handle));
  }
  // The unit's registry state, for a reader of its records that is inlined outside the unit.
  constexpr const rootclass_unit_class& state() const { return unit_; }
  // A new zero-filled object, or 0.
  rootclass_object create() const { return unit_.up != 0 ? rootclass_object_create(unit_.id) : 0; }
  // count new zero-filled objects into handles under one taking of the lock: 1, or 0 with none made.
  int32_t create_many(uint32_t count, rootclass_object* handles) const {
    return unit_.up != 0 ? rootclass_object_create_many(unit_.id, count, handles) : 0;
  }
  // Gives back what the record holds through release(Record*), then frees the record; 0 for a
  // handle that names no live object of the class.
  template <typename Release>
  int32_t destroy(rootclass_object handle, Release release) const {
    Record* record = find(handle);
    if (record == nullptr) return 0;
    release(record);
    return rootclass_object_destroy(unit_.id, handle);
  }
  // Gives back what each live object of handles holds through release(Record*), then frees them all
  // under one taking of the lock; other handles are skipped. No handle may appear twice. The number
  // destroyed.
  template <typename Release>
  int32_t destroy_many(const rootclass_object* handles, uint32_t count, Release release) const {
    if (unit_.up == 0 || handles == nullptr) return 0;
    for (uint32_t i = 0; i < count; ++i) {
      if (Record* record = find(handles[i])) release(record);
    }
    return rootclass_object_destroy_many(unit_.id, handles, count);
  }
  int32_t is(rootclass_object handle) const { return find(handle) != nullptr ? 1 : 0; }

 private:
  rootclass_unit_class unit_{};
};
