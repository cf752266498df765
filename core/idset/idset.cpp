#include "idset/idset.h"

#include "callmem/callmem.h"
#include "rootclass/rootclass.h"

namespace {

// Entries stay in registration order. Each also carries a digest of its identifier's code points,
// and a hash table of entry numbers by digest finds an identifier without scanning them all; the
// strings themselves are compared only where the digests agree.
struct entry {
  ustring identifier;  // the set's own copy
  uint32_t object;     // the caller's, never touched
  uint32_t key;
};

struct record {
  uint32_t count;
  uint32_t capacity;    // the count rounded up to a multiple of 32; 0 when empty
  entry* entries;       // null when empty
  uint32_t* slots;      // entry number + 1 by digest, open addressing (0: free); null when empty
  uint32_t slot_count;  // a power of two, at least twice the count
};

constexpr uint32_t capacity_step = 32;
constexpr uint32_t smallest_slot_count = 64;

constinit rootclass_class_unit<record> own_class;

record* find(idset set) { return own_class.find(set); }

// FNV-1a over the identifier's code points; false when they cannot be read.
bool key_of(ustring identifier, uint32_t* key) {
  const int32_t length = ustring_length(identifier);
  if (length <= 0) return false;
  auto* characters = static_cast<uint32_t*>(
      callmem_allocate_func(static_cast<uint32_t>(length), sizeof(uint32_t), "UNKNOWN", 0));
  if (characters == nullptr) return false;
  buffer_record buffer{static_cast<uint32_t>(length), characters};
  uint32_t count = 0;
  const bool read = ustring_save_to_buffer(identifier, &buffer, &count) == 1;
  uint32_t h = 2166136261u;
  for (uint32_t i = 0; i < count; ++i) {
    for (int shift = 0; shift < 32; shift += 8) h = (h ^ ((characters[i] >> shift) & 0xFF)) * 16777619u;
  }
  callmem_deallocate_func(characters, "UNKNOWN", nullptr);
  *key = h;
  return read;
}

// The 0-based number of the entry with an equal identifier (whose key is given), or -1.
int32_t index_of(const record* r, ustring identifier, uint32_t key) {
  if (r->slots == nullptr) return -1;
  const uint32_t mask = r->slot_count - 1;
  for (uint32_t i = key & mask; r->slots[i] != 0; i = (i + 1) & mask) {
    const entry& e = r->entries[r->slots[i] - 1];
    if (e.key == key && ustring_same_value(e.identifier, identifier) == 1) {
      return static_cast<int32_t>(r->slots[i] - 1);
    }
  }
  return -1;
}

void put_slot(uint32_t* slots, uint32_t slot_count, uint32_t key, uint32_t number) {
  uint32_t i = key & (slot_count - 1);
  while (slots[i] != 0) i = (i + 1) & (slot_count - 1);
  slots[i] = number + 1;
}

// Room for one more entry: a larger hash table (rebuilt) and entry array when needed. False, with
// the entries unchanged, when memory is short.
bool make_room(record* r) {
  if (2 * (r->count + 1) > r->slot_count) {
    const uint32_t slot_count = r->slot_count == 0 ? smallest_slot_count : 2 * r->slot_count;
    auto* slots = static_cast<uint32_t*>(
        callmem_allocate_func(slot_count, sizeof(uint32_t), "UNKNOWN", 0));
    if (slots == nullptr) return false;
    callmem_set(slots, 0, slot_count * sizeof(uint32_t));
    for (uint32_t i = 0; i < r->count; ++i) put_slot(slots, slot_count, r->entries[i].key, i);
    callmem_deallocate_func(r->slots, "UNKNOWN", nullptr);
    r->slots = slots;
    r->slot_count = slot_count;
  }
  if (r->count == r->capacity) {
    void* grown = callmem_reallocate_func(r->entries, r->capacity + capacity_step, sizeof(entry),
                                          "UNKNOWN");
    if (grown == nullptr) return false;
    r->entries = static_cast<entry*>(grown);
    r->capacity += capacity_step;
  }
  return true;
}

// Destroys every identifier copy and frees the entries and the hash table.
void empty(record* r) {
  for (uint32_t i = 0; i < r->count; ++i) ustring_object_destroy(r->entries[i].identifier);
  callmem_deallocate_func(r->entries, "UNKNOWN", nullptr);
  callmem_deallocate_func(r->slots, "UNKNOWN", nullptr);
  *r = record{0, 0, nullptr, nullptr, 0};
}

// Appends a copy of the identifier with the object; false and no change on failure.
bool append_copy(record* r, ustring identifier, uint32_t object, uint32_t key) {
  if (r->count == static_cast<uint32_t>(idset_max_entries)) return false;
  const ustring copy = ustring_object_create();
  if (copy == 0) return false;
  if (ustring_full_copy(copy, identifier) != 1) {
    ustring_object_destroy(copy);
    return false;
  }
  if (!make_room(r)) {
    ustring_object_destroy(copy);
    return false;
  }
  put_slot(r->slots, r->slot_count, key, r->count);
  r->entries[r->count++] = entry{copy, object, key};
  return true;
}

// The index of an equal identifier, or -1; false for a dead or empty identifier.
bool look_up(const record* r, ustring identifier, uint32_t* key, int32_t* index) {
  if (!key_of(identifier, key)) return false;
  *index = index_of(r, identifier, *key);
  return true;
}

}  // namespace

int32_t idset_unit_takeoff() {
  return own_class.takeoff("idset", idset_max_objects);
}

int32_t idset_unit_landing() { return own_class.landing(); }

int32_t idset_unit_is_cruising() { return own_class.is_cruising(); }

idset idset_object_create() {
  return own_class.create();
}

int32_t idset_object_destroy(idset set) {
  return own_class.destroy(set, [](record* r) { empty(r); });
}

int32_t idset_object_is(idset handle) { return own_class.is(handle); }

int32_t idset_clear(idset set) {
  record* r = find(set);
  if (r == nullptr) return 0;
  empty(r);
  return 1;
}

int32_t idset_get_count(idset set) {
  const record* r = find(set);
  return r != nullptr ? static_cast<int32_t>(r->count) : -1;
}

int32_t idset_register(idset set, ustring identifier, uint32_t object) {
  record* r = find(set);
  uint32_t key = 0;
  int32_t at = -1;
  if (r == nullptr || !look_up(r, identifier, &key, &at) || at != -1) return 0;
  return append_copy(r, identifier, object, key) ? 1 : 0;
}

int32_t idset_is_registered(idset set, ustring identifier) {
  const record* r = find(set);
  uint32_t key = 0;
  int32_t at = -1;
  if (r == nullptr || !look_up(r, identifier, &key, &at)) return 0;
  return at != -1 ? 1 : 0;
}

uint32_t idset_get_registered_object(idset set, ustring identifier) {
  const record* r = find(set);
  uint32_t key = 0;
  int32_t at = -1;
  if (r == nullptr || !look_up(r, identifier, &key, &at)) return 0;
  return at != -1 ? r->entries[at].object : 0;
}

int32_t idset_full_copy(idset destination, idset source) {
  record* d = find(destination);
  const record* s = find(source);
  if (d == nullptr || s == nullptr || d->count != 0) return 0;
  for (uint32_t i = 0; i < s->count; ++i) {
    const entry& e = s->entries[i];
    if (!append_copy(d, e.identifier, e.object, e.key)) {
      empty(d);
      return 0;
    }
  }
  return 1;
}
