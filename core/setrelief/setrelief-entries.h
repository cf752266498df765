// The record behind both effect sets, the relief set (this unit) and the shadow set: a short list
// of entries, each an offset, a colour, blur levels and an opacity. Each unit keeps one constinit
// `effect_entries_class` and forwards its list functions to it; the results are those its header
// documents, and each unit renders the entries its own way.
#pragma once

#include <cstdint>

#include "bmp/bmp.h"
#include "rootclass/rootclass.h"

struct effect_entry {
  bmp_position offset;
  bmp_color color;
  bmp_blur_levels blur;
  int32_t opacity;
};

template <int32_t MaxEntries>
struct effect_entries {
  int32_t count;
  effect_entry entries[MaxEntries];
};

template <int32_t MaxEntries>
class effect_entries_class {
 public:
  using record = effect_entries<MaxEntries>;

  int32_t takeoff(const char* name, uint32_t maximum_objects) {
    return class_.takeoff(name, maximum_objects);
  }
  int32_t landing() { return class_.landing(); }
  int32_t is_cruising() const { return class_.is_cruising(); }
  uint32_t create() const { return class_.create(); }
  int32_t destroy(uint32_t set) const { return class_.destroy(set, [](record*) {}); }
  int32_t is(uint32_t set) const { return class_.is(set); }
  const record* find(uint32_t set) const { return class_.find(set); }

  int32_t clear(uint32_t set) const {
    record* r = class_.find(set);
    if (r == nullptr) return 0;
    *r = {};
    return 1;
  }

  int32_t full_copy(uint32_t target, uint32_t source) const {
    record* t = class_.find(target);
    const record* s = class_.find(source);
    if (t == nullptr || s == nullptr) return 0;
    *t = *s;
    return 1;
  }

  // Appends an entry; fails when the list is full, a blur level is above the bitmap's maximum or
  // the opacity is outside 0..100.
  int32_t add(uint32_t set, const bmp_position* offset, const bmp_color* color,
              const bmp_blur_levels* blur, int32_t opacity) const {
    record* r = class_.find(set);
    if (r == nullptr || offset == nullptr || color == nullptr || blur == nullptr) return 0;
    if (r->count >= MaxEntries || blur->x_level > bmp_blur_max_level ||
        blur->y_level > bmp_blur_max_level || opacity < 0 || opacity > 100) {
      return 0;
    }
    r->entries[r->count++] = effect_entry{*offset, *color, *blur, opacity};
    return 1;
  }

 private:
  rootclass_class_unit<record> class_;
};
