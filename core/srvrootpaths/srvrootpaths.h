// The root folders: one process-wide store of seven folder texts (zero-terminated UTF-8), set once
// when the shell reports the run event and read by every unit that reaches files, on any thread.
// Slot 0 is the resource folder, slots 1 and 2 the output folder, slots 3 and 4 the output folder's
// "config" folder; slots 5 and 6 stay empty. The store is the one object of the class
// "srvrootpaths" and is guarded by its own lock; its texts are read without the lock, so setup and
// clear must not run while a reader still uses pointers it obtained.
#pragma once

#include <cstdint>

constexpr uint32_t srvrootpaths_slot_count = 7;
constexpr uint32_t srvrootpaths_max_objects = 1;

// Seven text pointers; each null or a zero-terminated UTF-8 folder text.
struct srvrootpaths_paths {
  const char* path[srvrootpaths_slot_count];
};

// Registers the class, creates the store (all slots null) and its lock.
int32_t srvrootpaths_unit_takeoff();
// 0 when down; otherwise frees the texts, destroys the store and the lock, and gives the result of
// unregistering the class; down either way.
int32_t srvrootpaths_unit_landing();
int32_t srvrootpaths_unit_is_cruising();

// Every slot whose given pointer is not null gets a copy of the given text; the other slots keep
// theirs. A given text may be one that the store itself handed out. When a copy cannot be made,
// every slot is emptied and 0 is returned, so the store is never left half-filled. 0 for a null
// argument or while the unit is down.
int32_t srvrootpaths_setup(const srvrootpaths_paths* paths);
// Copies the seven pointers (not the texts, which the store keeps owning) into out; 0 for a null
// out or while the unit is down.
int32_t srvrootpaths_get_paths(srvrootpaths_paths* out);
// Frees every text and sets the seven slots to null; 0 while the unit is down.
int32_t srvrootpaths_clear();
