// The window-model class behind the library's windows that take their texts from an interface-texts
// object: this unit's about window and the access, error, entry and source-viewer windows. Each
// keeps one constinit `window_model_class` over its own record, which has the fields
// `initialised`, `uit` and `visible` (and `opened` for a window that opens and closes), and
// forwards to it what every such window does the same way: the object's life, the start of an
// init, the visibility, the open state and the getters that answer only once initialised. The
// results are those the unit headers document.
#pragma once

#include <cstdint>

#include "kpuit/kpuit.h"
#include "rootclass/rootclass.h"

template <typename Record>
class window_model_class {
 public:
  int32_t takeoff(const char* name, uint32_t maximum_objects) {
    return class_.takeoff(name, maximum_objects);
  }
  int32_t landing() { return class_.landing(); }
  int32_t is_cruising() const { return class_.is_cruising(); }
  int32_t is(uint32_t handle) const { return class_.is(handle); }
  uint32_t create() const { return class_.create(); }
  template <typename Release>
  int32_t destroy(uint32_t handle, Release release) const {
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

  // A field of an initialised model, 0 otherwise.
  template <auto Field>
  auto get(uint32_t handle) const {
    const Record* r = initialised(handle);
    return r != nullptr ? r->*Field : 0;
  }

 private:
  rootclass_class_unit<Record> class_;
};
