// The window-model class behind the library's windows that take their texts from an interface-texts
// object: this unit's about window and the access, error, entry and source-viewer windows. Each
// keeps one constinit `window_model_class` over its own record, which has the fields
// `initialised`, `uit` and `visible` (and `opened` for a window that opens and closes), and
// forwards to it what every such window does the same way: the object's life, the start of an
// init, the labels of a label table, the visibility, the open state and the getters that answer
// only once initialised. The
// results are those the unit headers document.
#pragma once

#include <cstdint>

#include "kpuit/kpuit.h"
#include "rootclass/rootclass.h"
#include "ustring/ustring.h"

template <typename Record>
class window_model_class {
 public:
  int32_t takeoff(const char* name, uint32_t maximum_objects) {
    return class_.takeoff(name, maximum_objects);
  }
  int32_t landing() { return class_.landing(); }
  int32_t is_cruising() const { return class_.is_cruising(); }
  int32_t is(uint32_t handle) const { return class_.is(handle); }

  // A new model whose own objects `make` creates (1/0); when it fails, `release` gives back what it
  // made and the answer is 0.
  uint32_t create(int32_t (*make)(Record*), void (*release)(Record*)) const {
    const uint32_t handle = class_.create();
    if (handle == 0) return 0;
    if (make(class_.find(handle)) != 0) return handle;
    class_.destroy(handle, release);
    return 0;
  }

  // The model cleared first: a failed clear keeps it and answers 0.
  int32_t destroy(uint32_t handle, int32_t (*clear)(uint32_t), void (*release)(Record*)) const {
    if (clear(handle) == 0) return 0;
    return class_.destroy(handle, release);
  }

  Record* find(uint32_t handle) const { return class_.find(handle); }

  // The record of an initialised model, or null.
  Record* initialised(uint32_t handle) const {
    Record* r = class_.find(handle);
    return r != nullptr && r->initialised != 0 ? r : nullptr;
  }

  // The start of an init: the interface texts must be live and in a language; an initialised model
  // is cleared first. The record, now on the texts, or null when the init must answer 0.
  Record* start_init(uint32_t handle, kpuit uit, int32_t (*clear)(uint32_t)) const {
    Record* r = class_.find(handle);
    if (r == nullptr || kpuit_object_is(uit) == 0 || kpuit_get_current_language(uit) < 0) {
      return nullptr;
    }
    if (r->initialised != 0 && clear(handle) == 0) return nullptr;
    r->uit = uit;
    return r;
  }

  int32_t set_visibility(uint32_t handle, int32_t visible) const {
    Record* r = initialised(handle);
    if (r == nullptr) return 0;
    r->visible = visible != 0 ? 1 : 0;
    return 1;
  }

  int32_t is_visible(uint32_t handle) const {
    const Record* r = initialised(handle);
    return r != nullptr ? r->visible : 0;
  }

  int32_t set_opened(uint32_t handle, int32_t opened) const {
    Record* r = initialised(handle);
    if (r == nullptr) return 0;
    r->opened = opened;
    return 1;
  }

  int32_t is_opened(uint32_t handle) const {
    const Record* r = initialised(handle);
    return r != nullptr ? r->opened : 0;
  }

  // Label `order` of an initialised model (its `labels` field), 0 otherwise.
  ustring label(uint32_t handle, uint32_t order) const {
    const Record* r = initialised(handle);
    return r != nullptr ? r->labels[order] : 0;
  }

  // The texts of the label slots into the labels, in order; a failure empties them all and
  // answers 0.
  template <uint32_t Count>
  static int32_t load_labels(kpuit uit, const uint32_t (&slots)[Count], ustring (&labels)[Count]) {
    for (uint32_t i = 0; i < Count; ++i) {
      if (kpuit_get_label_text_value(uit, slots[i], labels[i]) == 0) {
        for (ustring label : labels) ustring_clear(label);
        return 0;
      }
    }
    return 1;
  }

  // A model's own strings, made, emptied and given back together; each argument is a string field or
  // an array of them. make_strings makes every one (so that release_strings finds each one made)
  // and answers whether all were made; clear_strings stops at the first that fails to empty.
  template <typename... Strings>
  static bool make_strings(Strings&... strings) {
    return ((make_each(strings) ? 1 : 0) & ...) == 1;
  }
  template <typename... Strings>
  static bool clear_strings(const Strings&... strings) {
    return (clear_each(strings) && ...);
  }
  template <typename... Strings>
  static void release_strings(const Strings&... strings) {
    (release_each(strings), ...);
  }

  // A field of an initialised model, 0 otherwise.
  template <auto Field>
  auto get(uint32_t handle) const {
    const Record* r = initialised(handle);
    return r != nullptr ? r->*Field : 0;
  }

 private:
  static bool make_each(ustring& s) {
    s = ustring_object_create();
    return s != 0;
  }
  template <uint32_t Count>
  static bool make_each(ustring (&strings)[Count]) {
    bool made = true;
    for (ustring& s : strings) made = make_each(s) && made;
    return made;
  }
  static bool clear_each(ustring s) { return ustring_clear(s) != 0; }
  template <uint32_t Count>
  static bool clear_each(const ustring (&strings)[Count]) {
    for (ustring s : strings) {
      if (!clear_each(s)) return false;
    }
    return true;
  }
  static void release_each(ustring s) {
    if (s != 0) ustring_object_destroy(s);
  }
  template <uint32_t Count>
  static void release_each(const ustring (&strings)[Count]) {
    for (ustring s : strings) release_each(s);
  }

  rootclass_class_unit<Record> class_;
};
