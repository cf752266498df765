#include "idset/idset.h"

#include "callmem/callmem.h"
#include "rootclass/rootclass.h"

namespace {

// Entries stay in registration order. The identifiers' code points lie one after another in one
// array of the set (an entry names its stretch), so that registering copies them with one read of
// the caller's string and no string is made or destroyed per identifier. Each entry also carries a
// digest of its code points, and a hash table of entry numbers by digest finds an identifier
// without scanning them all; the code points themselves are compared only where the digests agree.
struct entry {
  uint32_t start;   // first code point in the set's array
  uint32_t length;  // code points, at least 1
  uint32_t object;  // the caller's, never touched
  uint32_t key;
};

struct record {
  uint32_t count;
  uint32_t capacity;    // entries allocated, a multiple of 32; 0 when none
  entry* entries;       // null when none allocated
  uint32_t* slots;      // entry number + 1 by digest, open addressing (0: free); null when none
  uint32_t slot_count;  // a power of two, at least twice the count
  uint32_t* chars;      // the identifiers' code points; null when none allocated
  uint32_t char_count;  // code points in use
  uint32_t char_room;   // code points allocated
};

constexpr uint32_t capacity_step = 32;
constexpr uint32_t smallest_slot_count = 64;
constexpr uint32_t smallest_char_room = 512;
// The most code points the set holds between them: beyond, memory is taken to be short.
constexpr uint32_t most_chars = uint32_t{1} << 28;

constinit rootclass_class_unit<record> own_class;

record* find(idset set) { return own_class.find(set); }

// FNV-1a taking each code point whole (one step per code point rather than per byte), with the
// high bits folded into the low ones that the hash table's mask keeps.
uint32_t key_of(const uint32_t* characters, uint32_t count) {
  uint32_t h = 2166136261u;
  for (uint32_t i = 0; i < count; ++i) h = (h ^ characters[i]) * 16777619u;
  return h ^ (h >> 15);
}

// An identifier's code points where its string holds them, read without a copy, and their digest.
// ok is false for a dead or empty identifier.
struct identifier_chars {
  const uint32_t* chars = nullptr;
  uint32_t count = 0;
  uint32_t key = 0;
  bool ok = false;

  explicit identifier_chars(ustring identifier) {
    int32_t length = 0;
    if (ustring_read_characters(identifier, &chars, &length) == 0 || length <= 0) return;
    count = static_cast<uint32_t>(length);
    key = key_of(chars, count);
    ok = true;
  }
};

bool same_chars(const uint32_t* a, const uint32_t* b, uint32_t count) {
  for (uint32_t i = 0; i < count; ++i) {
    if (a[i] != b[i]) return false;
  }
  return true;
}

// The 0-based number of the entry with the same code points (whose key is given), or -1.
int32_t index_of(const record* r, const uint32_t* characters, uint32_t count, uint32_t key) {
  if (r->slots == nullptr) return -1;
  const uint32_t mask = r->slot_count - 1;
  for (uint32_t i = key & mask; r->slots[i] != 0; i = (i + 1) & mask) {
    const entry& e = r->entries[r->slots[i] - 1];
    if (e.key == key && e.length == count && same_chars(r->chars + e.start, characters, count)) {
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

// Room for one more entry of length code points: a larger hash table (rebuilt), entry array and
// code point array when needed. False, with the entries unchanged, when memory is short.
bool make_room(record* r, uint32_t length) {
  if (length > most_chars - r->char_count) return false;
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
  if (r->char_count + length > r->char_room) {
    uint32_t room = r->char_room == 0 ? smallest_char_room : r->char_room;
    while (room < r->char_count + length) room = room < most_chars / 2 ? 2 * room : most_chars;
    void* grown = callmem_reallocate_func(r->chars, room, sizeof(uint32_t), "UNKNOWN");
    if (grown == nullptr) return false;
    r->chars = static_cast<uint32_t*>(grown);
    r->char_room = room;
  }
  return true;
}

// No entries; the arrays are kept for the identifiers to come, the hash table emptied.
void forget_entries(record* r) {
  if (r->count == 0) return;
  callmem_set(r->slots, 0, r->slot_count * sizeof(uint32_t));
  r->count = 0;
  r->char_count = 0;
}

// Frees the entries, the hash table and the code points.
void empty(record* r) {
  callmem_deallocate_func(r->entries, "UNKNOWN", nullptr);
  callmem_deallocate_func(r->slots, "UNKNOWN", nullptr);
  callmem_deallocate_func(r->chars, "UNKNOWN", nullptr);
  *r = record{0, 0, nullptr, nullptr, 0, nullptr, 0, 0};
}

// Appends a copy of the code points with the object; false and no change on failure.
bool append_copy(record* r, const uint32_t* characters, uint32_t count, uint32_t object,
                 uint32_t key) {
  if (r->count == static_cast<uint32_t>(idset_max_entries)) return false;
  if (!make_room(r, count)) return false;
  callmem_copy(r->chars + r->char_count, characters,
               count * static_cast<uint32_t>(sizeof(uint32_t)));
  put_slot(r->slots, r->slot_count, key, r->count);
  r->entries[r->count++] = entry{r->char_count, count, object, key};
  r->char_count += count;
  return true;
}

// The index of an equal identifier, or -1; false for a dead or empty identifier.
bool look_up(const record* r, const identifier_chars& id, int32_t* index) {
  if (!id.ok) return false;
  *index = index_of(r, id.chars, id.count, id.key);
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
  forget_entries(r);
  return 1;
}

int32_t idset_get_count(idset set) {
  const record* r = find(set);
  return r != nullptr ? static_cast<int32_t>(r->count) : -1;
}

int32_t idset_register(idset set, ustring identifier, uint32_t object) {
  record* r = find(set);
  if (r == nullptr) return 0;
  const identifier_chars id(identifier);
  int32_t at = -1;
  if (!look_up(r, id, &at) || at != -1) return 0;
  return append_copy(r, id.chars, id.count, object, id.key) ? 1 : 0;
}

int32_t idset_is_registered(idset set, ustring identifier) {
  const record* r = find(set);
  if (r == nullptr) return 0;
  const identifier_chars id(identifier);
  int32_t at = -1;
  if (!look_up(r, id, &at)) return 0;
  return at != -1 ? 1 : 0;
}

uint32_t idset_get_registered_object(idset set, ustring identifier) {
  const record* r = find(set);
  if (r == nullptr) return 0;
  const identifier_chars id(identifier);
  int32_t at = -1;
  if (!look_up(r, id, &at)) return 0;
  return at != -1 ? r->entries[at].object : 0;
}

int32_t idset_full_copy(idset destination, idset source) {
  record* d = find(destination);
  const record* s = find(source);
  if (d == nullptr || s == nullptr || d->count != 0) return 0;
  for (uint32_t i = 0; i < s->count; ++i) {
    const entry& e = s->entries[i];
    if (!append_copy(d, s->chars + e.start, e.length, e.object, e.key)) {
      empty(d);
      return 0;
    }
  }
  return 1;
}
