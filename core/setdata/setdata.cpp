// Data set objects: an array of as many key and value pairs as the capacity, of which the first
// count are set.
#include "setdata/setdata.h"

#include "callmem/callmem.h"
#include "rootclass/rootclass.h"

namespace {

// Both strings belong to the set. A handle is 0 only while init_record is still creating the
// strings or has failed to.
struct pair {
  ustring key;
  ustring value;
};

// Moves from cleared (all 0, pairs null) through initialised and partly filled to complete, when
// count reaches capacity.
struct set_record {
  int32_t initialised;
  int32_t capacity;
  int32_t count;
  pair* pairs;  // capacity pairs, owned
};

constinit rootclass_class_unit<set_record> own_class;

set_record* record_of(uint32_t handle) { return own_class.find(handle); }

bool live(ustring s) { return s != 0 && ustring_object_is(s) != 0; }

// Walks the whole capacity rather than count, since init_record creates the strings of unset pairs
// too. Zero handles are skipped, so a half-built array can be cleared as well, and a second call
// finds pairs null and does nothing.
void clear_record(set_record* r) {
  if (r->pairs != nullptr) {
    for (int32_t i = 0; i < r->capacity; ++i) {
      if (r->pairs[i].key != 0) ustring_object_destroy(r->pairs[i].key);
      if (r->pairs[i].value != 0) ustring_object_destroy(r->pairs[i].value);
    }
    callmem_deallocate_func(r->pairs, "setdata", nullptr);
  }
  *r = set_record{0, 0, 0, nullptr};
}

// The former pairs go first, so a failure here leaves the set cleared, not as it was.
int32_t init_record(set_record* r, int32_t capacity) {
  clear_record(r);
  auto* pairs = static_cast<pair*>(callmem_allocate_func(static_cast<uint32_t>(capacity),
                                                          sizeof(pair), "setdata", 0));
  if (pairs == nullptr) return 0;
  // Every handle must be 0 before the first create can fail, because clear_record reads them all.
  // With capacity 3 and a failure at the value of pair 1, it destroys three strings and skips the
  // other three handles.
  for (int32_t i = 0; i < capacity; ++i) pairs[i] = pair{0, 0};
  *r = set_record{0, capacity, 0, pairs};
  for (int32_t i = 0; i < capacity; ++i) {
    if ((pairs[i].key = ustring_object_create()) == 0 ||
        (pairs[i].value = ustring_object_create()) == 0) {
      clear_record(r);
      return 0;
    }
  }
  r->initialised = 1;
  return 1;
}

// A set of capacity 3 holding two pairs is not complete, and pair_at refuses even index 0 until
// the third is added.
bool complete(const set_record* r) {
  return r->initialised != 0 && r->count == r->capacity;
}

// The pair at index of a complete set, or null.
const pair* pair_at(uint32_t set, int32_t index) {
  const set_record* r = record_of(set);
  if (r == nullptr || !complete(r) || index < 0 || index >= r->count) return nullptr;
  return &r->pairs[index];
}

// Copies key and value into the strings already created at index count, so the caller keeps its
// own. Refuses a full set, a length out of range and a key already present; equal values are
// allowed.
int32_t add(set_record* r, ustring key, ustring value) {
  if (r->initialised == 0 || r->count >= r->capacity) return 0;
  const int32_t key_length = ustring_length(key);
  const int32_t value_length = ustring_length(value);
  if (key_length < 1 || key_length > setdata_longest_key || value_length < 1 ||
      value_length > setdata_longest_value) {
    return 0;
  }
  for (int32_t i = 0; i < r->count; ++i) {
    if (ustring_same_value(r->pairs[i].key, key) != 0) return 0;
  }
  pair& p = r->pairs[r->count];
  // After a failed copy both strings are emptied and count stays, so the next add uses the same
  // pair.
  if (ustring_full_copy(p.key, key) == 0 || ustring_full_copy(p.value, value) == 0) {
    ustring_clear(p.key);
    ustring_clear(p.value);
    return 0;
  }
  ++r->count;
  return 1;
}

}  // namespace

int32_t setdata_unit_takeoff() { return own_class.takeoff("setdata", setdata_max_objects); }
int32_t setdata_unit_landing() { return own_class.landing(); }
int32_t setdata_unit_is_cruising() { return own_class.is_cruising(); }

uint32_t setdata_object_create() {
  const uint32_t handle = own_class.create();
  // A failed create gives handle 0, which find refuses, so the null test covers it.
  set_record* r = record_of(handle);
  if (r == nullptr) return 0;
  *r = set_record{0, 0, 0, nullptr};
  return handle;
}

int32_t setdata_object_destroy(uint32_t set) {
  return own_class.destroy(set, [](set_record* r) { clear_record(r); });
}

int32_t setdata_object_is(uint32_t handle) { return own_class.is(handle); }

int32_t setdata_clear(uint32_t set) {
  set_record* r = record_of(set);
  if (r == nullptr) return 0;
  clear_record(r);
  return 1;
}

int32_t setdata_init(uint32_t set, int32_t capacity) {
  set_record* r = record_of(set);
  if (r == nullptr || capacity < 1 || capacity > setdata_max_pairs) return 0;
  return init_record(r, capacity);
}

int32_t setdata_is_initialized(uint32_t set) {
  const set_record* r = record_of(set);
  return r != nullptr ? r->initialised : 0;
}

int32_t setdata_add_data(uint32_t set, ustring key, ustring value) {
  set_record* r = record_of(set);
  if (r == nullptr || !live(key) || !live(value)) return 0;
  return add(r, key, value);
}

// Counts the pairs of a partly filled set too; -1 tells an uninitialised set from an empty one.
int32_t setdata_get_count(uint32_t set) {
  const set_record* r = record_of(set);
  return r != nullptr && r->initialised != 0 ? r->count : -1;
}

int32_t setdata_get_data(uint32_t set, int32_t index, ustring key, ustring value) {
  const pair* p = pair_at(set, index);
  if (p == nullptr) return 0;
  // A key or value that is not live is passed over, so a caller can fetch just one of the two.
  if (live(key) && ustring_full_copy(key, p->key) == 0) return 0;
  if (live(value) && ustring_full_copy(value, p->value) == 0) return 0;
  return 1;
}

// The string returned is the set's own, not a copy: it is destroyed when the set is cleared,
// initialised again or destroyed.
ustring setdata_get_data_key_ref(uint32_t set, int32_t index) {
  const pair* p = pair_at(set, index);
  return p != nullptr ? p->key : 0;
}

ustring setdata_get_data_value_ref(uint32_t set, int32_t index) {
  const pair* p = pair_at(set, index);
  return p != nullptr ? p->value : 0;
}

int32_t setdata_full_copy(uint32_t target, uint32_t source) {
  set_record* t = record_of(target);
  const set_record* s = record_of(source);
  if (t == nullptr || s == nullptr) return 0;
  // Must come before init_record, which would clear the source along with the target.
  if (t == s) return complete(s) ? 1 : 0;
  if (s->initialised == 0) {
    clear_record(t);
    return 1;
  }
  // A partly filled source is refused while the target is still untouched.
  if (!complete(s)) return 0;
  if (init_record(t, s->capacity) == 0) return 0;
  for (int32_t i = 0; i < s->count; ++i) {
    if (add(t, s->pairs[i].key, s->pairs[i].value) == 0) {
      clear_record(t);
      return 0;
    }
  }
  return 1;
}
