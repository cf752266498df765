// Data-entry field objects. The strings of a kind exist only while the entry has that kind; the
// key lives as long as the entry. A concealed value is wiped before its string is destroyed.
#include "entry/entry.h"

#include "rootclass/rootclass.h"

namespace {

struct entry_record {
  int32_t initialised;
  ustring key;
  int32_t kind;
  int32_t text_maximum;
  ustring text_preset;
  ustring text_value;
  int32_t concealed_maximum;
  ustring concealed_value;
};

constinit rootclass_class_unit<entry_record> own_class;

entry_record* record_of(uint32_t handle) { return own_class.find(handle); }

bool live(ustring s) { return s != 0 && ustring_object_is(s) != 0; }
bool maximum_in_range(int32_t maximum) {
  return maximum >= entry_shortest_max && maximum <= entry_longest_max;
}

void destroy_string(ustring* s) {
  if (*s != 0) ustring_object_destroy(*s);
  *s = 0;
}

// Back to uninitialised; the key string stays, emptied.
void clear_record(entry_record* r) {
  destroy_string(&r->text_preset);
  destroy_string(&r->text_value);
  if (r->concealed_value != 0) ustring_clear_secure(r->concealed_value);
  destroy_string(&r->concealed_value);
  ustring_clear(r->key);
  r->initialised = 0;
  r->kind = entry_kind_none;
  r->text_maximum = 0;
  r->concealed_maximum = 0;
}

// A new string holding a copy of source, or 0.
ustring copy_of(ustring source) {
  const ustring s = ustring_object_create();
  if (s == 0) return 0;
  if (ustring_full_copy(s, source) == 0) {
    ustring_object_destroy(s);
    return 0;
  }
  return s;
}

int32_t init_text(entry_record* r, ustring key, int32_t maximum, ustring preset) {
  clear_record(r);
  if (ustring_full_copy(r->key, key) == 0 || (r->text_preset = copy_of(preset)) == 0 ||
      (r->text_value = ustring_object_create()) == 0) {
    clear_record(r);
    return 0;
  }
  r->text_maximum = maximum;
  r->kind = entry_kind_text;
  r->initialised = 1;
  return 1;
}

int32_t init_concealed(entry_record* r, ustring key, int32_t maximum) {
  clear_record(r);
  if (ustring_full_copy(r->key, key) == 0 || (r->concealed_value = ustring_object_create()) == 0) {
    clear_record(r);
    return 0;
  }
  r->concealed_maximum = maximum;
  r->kind = entry_kind_concealed_text;
  r->initialised = 1;
  return 1;
}

// The value string of the entry's kind, or 0.
ustring value_of(const entry_record* r) {
  if (r->kind == entry_kind_text) return r->text_value;
  if (r->kind == entry_kind_concealed_text) return r->concealed_value;
  return 0;
}

// A secret's code points live in a heap array of their own (a reserve above what a string keeps
// inside its record), so that they are wiped and given back to the heap with the array, and never
// stay in a string record, which the class hands out again without a trip to the heap.
constexpr uint32_t concealed_reserve = 64;

// A copy of a secret may not leave a grown-out array behind: the target is wiped, then filled.
int32_t copy_value(entry_record* r, ustring value) {
  const ustring target = value_of(r);
  if (target == 0) return 0;
  if (target == value) return 1;
  if (r->kind == entry_kind_concealed_text) {
    ustring_clear_secure(target);
    if (ustring_set_min_capacity(target, concealed_reserve) == 0) return 0;
  }
  return ustring_full_copy(target, value);
}

}  // namespace

int32_t entry_unit_takeoff() { return own_class.takeoff("entry", entry_max_objects); }
int32_t entry_unit_landing() { return own_class.landing(); }
int32_t entry_unit_is_cruising() { return own_class.is_cruising(); }

uint32_t entry_object_create() {
  const uint32_t handle = own_class.create();
  entry_record* r = record_of(handle);
  if (r == nullptr) return 0;
  *r = entry_record{0, 0, entry_kind_none, 0, 0, 0, 0, 0};
  if ((r->key = ustring_object_create()) == 0) {
    own_class.destroy(handle, [](entry_record*) {});
    return 0;
  }
  return handle;
}

int32_t entry_object_destroy(uint32_t entry) {
  return own_class.destroy(entry, [](entry_record* r) {
    clear_record(r);
    destroy_string(&r->key);
  });
}

int32_t entry_object_is(uint32_t handle) { return own_class.is(handle); }

int32_t entry_clear(uint32_t entry) {
  entry_record* r = record_of(entry);
  if (r == nullptr) return 0;
  clear_record(r);
  return 1;
}

int32_t entry_init_text(uint32_t entry, ustring key, int32_t maximum, ustring preset) {
  entry_record* r = record_of(entry);
  if (r == nullptr || !live(key) || !live(preset) || !maximum_in_range(maximum)) return 0;
  return init_text(r, key, maximum, preset);
}

int32_t entry_init_concealed_text(uint32_t entry, ustring key, int32_t maximum) {
  entry_record* r = record_of(entry);
  if (r == nullptr || !live(key) || !maximum_in_range(maximum)) return 0;
  return init_concealed(r, key, maximum);
}

int32_t entry_is_initialized(uint32_t entry) {
  const entry_record* r = record_of(entry);
  return r != nullptr ? r->initialised : 0;
}

int32_t entry_full_copy(uint32_t target, uint32_t source) {
  entry_record* t = record_of(target);
  const entry_record* s = record_of(source);
  if (t == nullptr || s == nullptr) return 0;
  if (t == s) return 1;
  if (s->initialised == 0) {
    clear_record(t);
    return 1;
  }
  const int32_t built = s->kind == entry_kind_text
                            ? init_text(t, s->key, s->text_maximum, s->text_preset)
                            : init_concealed(t, s->key, s->concealed_maximum);
  if (built == 0 || copy_value(t, value_of(s)) == 0) {
    clear_record(t);
    return 0;
  }
  return 1;
}

int32_t entry_get_common_data(uint32_t entry, ustring key, int32_t* kind) {
  const entry_record* r = record_of(entry);
  if (r == nullptr || r->initialised == 0) return 0;
  if (live(key) && ustring_full_copy(key, r->key) == 0) return 0;
  if (kind != nullptr) *kind = r->kind;
  return 1;
}

ustring entry_get_common_data_key_ref(uint32_t entry) {
  const entry_record* r = record_of(entry);
  return r != nullptr && r->initialised != 0 ? r->key : 0;
}

int32_t entry_get_text_data(uint32_t entry, int32_t* maximum, ustring preset, ustring value) {
  const entry_record* r = record_of(entry);
  if (r == nullptr || r->initialised == 0 || r->kind != entry_kind_text) return 0;
  if (live(preset) && ustring_full_copy(preset, r->text_preset) == 0) return 0;
  if (live(value) && ustring_full_copy(value, r->text_value) == 0) return 0;
  if (maximum != nullptr) *maximum = r->text_maximum;
  return 1;
}

int32_t entry_get_concealed_text_data(uint32_t entry, int32_t* maximum, ustring value) {
  const entry_record* r = record_of(entry);
  if (r == nullptr || r->initialised == 0 || r->kind != entry_kind_concealed_text) return 0;
  if (live(value) && ustring_full_copy(value, r->concealed_value) == 0) return 0;
  if (maximum != nullptr) *maximum = r->concealed_maximum;
  return 1;
}

ustring entry_get_text_data_preset_ref(uint32_t entry) {
  const entry_record* r = record_of(entry);
  return r != nullptr && r->initialised != 0 && r->kind == entry_kind_text ? r->text_preset : 0;
}

ustring entry_get_text_data_value_ref(uint32_t entry) {
  const entry_record* r = record_of(entry);
  return r != nullptr && r->initialised != 0 ? value_of(r) : 0;
}

int32_t entry_set_text_value(uint32_t entry, ustring value) {
  entry_record* r = record_of(entry);
  if (r == nullptr || r->initialised == 0 || !live(value)) return 0;
  return copy_value(r, value);
}
