// The window side that the recently visited list's model and the favourites list's model share: the
// object's life, its fixed labels, its technical state and visibility, and the reset of a clear.
// Each unit keeps one constinit `list_window_class` over its own record and forwards its functions
// to it; what the list itself holds is the unit's own, reached through the hooks it gives. The
// record must have the fields `initialised`, `visible`, `technical_state`, `label_count`,
// `labels[LabelCount]`, `folder` and `changed`. The results are those the unit headers document.
#pragma once

#include <cstdint>

#include "callfile/callfile.h"
#include "rootclass/rootclass.h"
#include "ustring/ustring.h"
#include "vuirecents/vuirecents.h"

template <typename Record, uint32_t LabelCount>
class list_window_class {
 public:
  struct hooks {
    // Makes the list's own objects into a new record: 1/0 (what was made is released by `release`).
    int32_t (*make)(Record* r);
    // Releases the list's own objects (those not made are 0).
    void (*release)(Record* r);
    // Drops every entry of the list (whose objects may be missing).
    void (*drop_entries)(Record* r);
    // How many entries the list holds.
    int32_t (*count)(const Record* r);
  };

  constexpr list_window_class(const char* const (&label_texts)[LabelCount], hooks list)
      : label_texts_(label_texts), list_(list) {}

  int32_t takeoff(const char* name, uint32_t maximum_objects) {
    return class_.takeoff(name, maximum_objects);
  }
  int32_t landing() { return class_.landing(); }
  int32_t is_cruising() const { return class_.is_cruising(); }
  int32_t is(uint32_t handle) const { return class_.is(handle); }
  Record* find(uint32_t handle) const { return class_.find(handle); }

  uint32_t create() const {
    const uint32_t handle = class_.create();
    Record* r = class_.find(handle);
    if (r == nullptr) return 0;
    r->technical_state = vuirecents_state_closed;
    bool ok = true;
    for (ustring& label : r->labels) {
      label = ustring_object_create();
      if (label == 0) ok = false;
    }
    if (list_.make(r) != 1) ok = false;
    if (!ok) {
      destroy(handle);
      return 0;
    }
    return handle;
  }

  int32_t destroy(uint32_t handle) const {
    clear(handle);
    const auto release = list_.release;
    return class_.destroy(handle, [release](Record* r) {
      for (ustring& label : r->labels) {
        if (label != 0) ustring_object_destroy(label);
        label = 0;
      }
      release(r);
    });
  }

  // Every entry, the folder object and the labels dropped; back to the values of creation.
  int32_t clear(uint32_t handle) const {
    Record* r = class_.find(handle);
    if (r == nullptr) return 0;
    list_.drop_entries(r);
    if (r->folder != nullptr) callfile_path_destroy(r->folder);
    r->folder = nullptr;
    empty_labels(r);
    r->initialised = 0;
    r->visible = 0;
    r->technical_state = vuirecents_state_closed;
    r->changed = 0;
    return 1;
  }

  int32_t init(uint32_t handle) const {
    Record* r = class_.find(handle);
    if (r == nullptr) return 0;
    if (r->initialised != 0 && clear(handle) == 0) return 0;
    if (load_labels(r) == 0) return 0;
    r->initialised = 1;
    return 1;
  }

  int32_t update_language(uint32_t handle) const {
    Record* r = class_.find(handle);
    if (r == nullptr || r->initialised == 0) return 0;
    return load_labels(r);
  }

  int32_t set_technical_state(uint32_t handle, int32_t state) const {
    Record* r = class_.find(handle);
    if (r == nullptr || state < vuirecents_state_closed || state > vuirecents_state_shown) return 0;
    r->technical_state = state;
    return 1;
  }

  int32_t get_technical_state(uint32_t handle) const {
    const Record* r = class_.find(handle);
    if (r == nullptr) return 0;
    return r->initialised != 0 ? r->technical_state : vuirecents_state_not_initialised;
  }

  int32_t set_visibility(uint32_t handle, int32_t visible) const {
    Record* r = class_.find(handle);
    if (r == nullptr) return 0;
    r->visible = visible != 0 ? 1 : 0;
    return 1;
  }

  int32_t is_visible(uint32_t handle) const {
    const Record* r = class_.find(handle);
    return r != nullptr ? r->visible : 0;
  }

  int32_t is_active(uint32_t handle) const {
    const Record* r = class_.find(handle);
    return r != nullptr && r->initialised != 0 && list_.count(r) > 0 ? 1 : 0;
  }

  // The label of slot label_first + 0..LabelCount-1, 0 for another slot or while not initialised.
  ustring get_label(uint32_t handle, uint32_t slot) const {
    const Record* r = class_.find(handle);
    if (r == nullptr || r->initialised == 0 || slot < vuirecents_label_first ||
        slot >= vuirecents_label_first + LabelCount) {
      return 0;
    }
    return r->labels[slot - vuirecents_label_first];
  }

 private:
  static void empty_labels(Record* r) {
    for (ustring label : r->labels) ustring_clear(label);
    r->label_count = 0;
  }

  int32_t load_labels(Record* r) const {
    r->label_count = 0;
    for (uint32_t i = 0; i < LabelCount; ++i) {
      if (ustring_from_string(r->labels[i], label_texts_[i], 0) != 1) {
        empty_labels(r);
        return 0;
      }
      ++r->label_count;
    }
    return 1;
  }

  rootclass_class_unit<Record> class_;
  const char* const* label_texts_;
  hooks list_;
};
