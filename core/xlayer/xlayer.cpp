// Rendered layers: the raw fields in the record, the shadows in one heap array of the capacity.
#include "xlayer/xlayer.h"

#include "callmem/callmem.h"
#include "rootclass/rootclass.h"

namespace {

constexpr const char* tag = "xlayer";

// The shadows array exists only after an extent was set. Slots 0 to count - 1 are filled, the rest
// up to capacity are free.
struct layer_record {
  xlayer_raw_data raw;  // picture and mask live from create to destroy
  int32_t capacity;
  int32_t count;
  xlayer_shadow_data* shadows;  // capacity shadows, owned with their bitmaps
};

constinit rootclass_class_unit<layer_record> own_class;

// Only the filled slots are visited, as the free ones own no bitmaps. Pointer, capacity and count
// are reset together, which lets a new extent be set afterwards.
void free_shadows(layer_record* r) {
  if (r->shadows != nullptr) {
    for (int32_t i = 0; i < r->count; ++i) {
      if (r->shadows[i].picture != 0) bmp_rgba_object_destroy(r->shadows[i].picture);
      if (r->shadows[i].mask != 0) bmp_m_object_destroy(r->shadows[i].mask);
    }
    callmem_deallocate_func(r->shadows, tag, nullptr);
  }
  r->shadows = nullptr;
  r->capacity = 0;
  r->count = 0;
}

void clear_record(layer_record* r) {
  free_shadows(r);
  // The two bitmap handles are carried over the reset: a cleared layer keeps its bitmaps, emptied,
  // because xlayer_set_raw_data copies into them and never makes new ones.
  const bmp_handle picture = r->raw.picture;
  const bmp_handle mask = r->raw.mask;
  if (picture != 0) bmp_rgba_clear(picture);
  if (mask != 0) bmp_m_clear(mask);
  *r = layer_record{};
  r->raw.picture = picture;
  r->raw.mask = mask;
}

// Also takes back a layer whose creation failed halfway, hence the tests for 0.
void release_record(layer_record* r) {
  clear_record(r);
  if (r->raw.picture != 0) bmp_rgba_object_destroy(r->raw.picture);
  if (r->raw.mask != 0) bmp_m_object_destroy(r->raw.mask);
  *r = layer_record{};
}

// The target (owned by the layer) takes the content of a live source; an uninitialised source
// leaves it cleared.
int32_t take_rgba(bmp_handle target, bmp_handle source) {
  // xlayer_get_raw_data hands out the layer's own handles, so a caller may read the data, change
  // left and set it again; the bitmap is then its own source and there is nothing to copy.
  if (source == target) return 1;
  if (bmp_rgba_is_initialized(source) == 0) return bmp_rgba_clear(target);
  return bmp_rgba_full_copy(target, source);
}

int32_t take_m(bmp_handle target, bmp_handle source) {
  if (source == target) return 1;
  if (bmp_m_is_initialized(source) == 0) return bmp_m_clear(target);
  return bmp_m_full_copy(target, source);
}

}  // namespace

int32_t xlayer_unit_takeoff() { return own_class.takeoff("xlayer", xlayer_max_objects); }

int32_t xlayer_unit_landing() { return own_class.landing(); }

int32_t xlayer_unit_is_cruising() { return own_class.is_cruising(); }

uint32_t xlayer_object_create() {
  const uint32_t handle = own_class.create();
  if (handle == 0) return 0;
  layer_record* r = own_class.find(handle);
  r->raw.picture = bmp_rgba_object_create();
  r->raw.mask = bmp_m_object_create();
  // Both bitmaps are tried before the test; release_record then destroys whichever one was made.
  if (r->raw.picture == 0 || r->raw.mask == 0) {
    own_class.destroy(handle, release_record);
    return 0;
  }
  return handle;
}

int32_t xlayer_object_destroy(uint32_t layer) { return own_class.destroy(layer, release_record); }

int32_t xlayer_object_is(uint32_t handle) { return own_class.is(handle); }

int32_t xlayer_clear(uint32_t layer) {
  layer_record* r = own_class.find(layer);
  if (r == nullptr) return 0;
  clear_record(r);
  return 1;
}

int32_t xlayer_set_raw_data(uint32_t layer, const xlayer_raw_data* raw) {
  layer_record* r = own_class.find(layer);
  if (r == nullptr || raw == nullptr) return 0;
  // A picture or mask that is 0 or not live is skipped: the layer keeps the bitmap it has, and the
  // call still goes on to the plain fields.
  if (raw->picture != 0 && bmp_rgba_object_is(raw->picture) != 0 &&
      take_rgba(r->raw.picture, raw->picture) == 0) {
    return 0;
  }
  if (raw->mask != 0 && bmp_m_object_is(raw->mask) != 0 && take_m(r->raw.mask, raw->mask) == 0) {
    return 0;
  }
  // The plain fields come last, so they keep their old values when a bitmap copy fails.
  r->raw.left = raw->left;
  r->raw.top = raw->top;
  r->raw.width = raw->width;
  r->raw.height = raw->height;
  r->raw.combine = raw->combine;
  r->raw.visible = raw->visible;
  return 1;
}

// Has to come before the first xlayer_set_shadow_data, which needs the array. An extent of 0
// succeeds without touching anything; any other is refused while an array exists, until the layer
// is cleared.
int32_t xlayer_set_shadow_extent(uint32_t layer, int32_t n) {
  layer_record* r = own_class.find(layer);
  if (r == nullptr || n < 0 || n > xlayer_max_shadows) return 0;
  if (n == 0) return 1;
  if (r->shadows != nullptr) return 0;
  auto* shadows = static_cast<xlayer_shadow_data*>(
      callmem_allocate_func(static_cast<uint32_t>(n), sizeof(xlayer_shadow_data), tag, 0));
  if (shadows == nullptr) return 0;
  for (int32_t i = 0; i < n; ++i) shadows[i] = xlayer_shadow_data{};
  r->shadows = shadows;
  r->capacity = n;
  r->count = 0;
  return 1;
}

// Appends to the next free slot. With an extent of 2, the first two calls fill slots 0 and 1 and
// the third returns 0.
int32_t xlayer_set_shadow_data(uint32_t layer, const xlayer_shadow_data* shadow) {
  layer_record* r = own_class.find(layer);
  if (r == nullptr || shadow == nullptr || r->shadows == nullptr || r->count >= r->capacity) {
    return 0;
  }
  // The copies stay in locals until both are complete. The record does not know them yet, so each
  // failure path has to destroy them here, and the count stays as it was.
  bmp_handle picture = 0;
  bmp_handle mask = 0;
  if (shadow->picture != 0 && bmp_rgba_object_is(shadow->picture) != 0) {
    if ((picture = bmp_rgba_object_create()) == 0 || take_rgba(picture, shadow->picture) == 0) {
      if (picture != 0) bmp_rgba_object_destroy(picture);
      return 0;
    }
  }
  if (shadow->mask != 0 && bmp_m_object_is(shadow->mask) != 0) {
    if ((mask = bmp_m_object_create()) == 0 || take_m(mask, shadow->mask) == 0) {
      if (mask != 0) bmp_m_object_destroy(mask);
      if (picture != 0) bmp_rgba_object_destroy(picture);
      return 0;
    }
  }
  // A bitmap that was 0 or not live in the source is stored as 0, and the shadow is still added.
  r->shadows[r->count] =
      xlayer_shadow_data{shadow->left, shadow->top, shadow->width, shadow->height, picture, mask};
  ++r->count;
  return 1;
}

// The picture and mask in the result still belong to the layer; they are not copies.
int32_t xlayer_get_raw_data(uint32_t layer, xlayer_raw_data* raw) {
  const layer_record* r = own_class.find(layer);
  if (r == nullptr || raw == nullptr) return 0;
  *raw = r->raw;
  return 1;
}

// -1 marks a bad handle, since 0 is the true count of a layer without shadows.
int32_t xlayer_get_shadow_count(uint32_t layer) {
  const layer_record* r = own_class.find(layer);
  return r == nullptr ? -1 : r->count;
}

int32_t xlayer_get_shadow_data(uint32_t layer, int32_t index, xlayer_shadow_data* shadow) {
  const layer_record* r = own_class.find(layer);
  // Checked against the count, not the capacity: with an extent of 4 and two shadows added, index
  // 2 gives 0. The bitmaps in the result stay owned by the layer and end with its next clear.
  if (r == nullptr || shadow == nullptr || index < 0 || index >= r->count) return 0;
  *shadow = r->shadows[index];
  return 1;
}
