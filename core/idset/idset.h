// Identifier sets: unique, non-empty identifiers (Unicode strings), each registered with one object
// handle, in registration order. The set keeps its own copy of every identifier's code points (no
// string of the caller is kept); a clear forgets them and keeps the storage for the identifiers
// to come, a destroy frees it. The objects are the caller's and are never touched.
// Identifiers compare code point by code point: no case folding, no normalisation.
//
// Results: 1 success, 0 failure (a bad set handle fails); a failed call leaves the set unchanged.
// No locks of its own: one set is used by one thread at a time.
#pragma once

#include <cstdint>

#include "ustring/ustring.h"

using idset = uint32_t;

constexpr uint32_t idset_max_objects = 65536;
constexpr int32_t idset_max_entries = 65536;

int32_t idset_unit_takeoff();
// 0 when down; otherwise unregisters the class (refused while sets are alive), sets the unit down
// whatever the outcome and returns the outcome.
int32_t idset_unit_landing();
int32_t idset_unit_is_cruising();

// A new empty set, or 0.
idset idset_object_create();
// Frees the identifier copies and the entries and destroys the set.
int32_t idset_object_destroy(idset set);
int32_t idset_object_is(idset handle);
// Forgets every identifier; the count becomes 0.
int32_t idset_clear(idset set);
// The number of entries, or -1 for a bad handle.
int32_t idset_get_count(idset set);

// Adds a copy of the identifier with the object. Fails when the identifier is not a live string or
// is empty, when an equal identifier is registered, when the set holds 65536 entries, or when memory
// is short. An object of 0 may be registered.
int32_t idset_register(idset set, ustring identifier, uint32_t object);
// 1 when an equal identifier is registered; 0 otherwise, also for an empty or dead identifier.
int32_t idset_is_registered(idset set, ustring identifier);
// The object registered with an equal identifier; 0 when there is none (ask idset_is_registered
// to tell a registered 0 apart).
uint32_t idset_get_registered_object(idset set, ustring identifier);
// The destination, which must be empty, receives copies of all the source's identifiers with the
// same objects, in the same order; when a copy fails, it is left empty.
int32_t idset_full_copy(idset destination, idset source);
