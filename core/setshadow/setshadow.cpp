// The shadow set: each shadow is the picture's alpha plane, blurred apart when the entry blurs,
// then scaled by the entry's opacity.
#include "setshadow/setshadow.h"

#include "setrelief/setrelief-entries.h"

namespace {

using entry = effect_entry;
using setshadow_record = effect_entries<setshadow_max_entries>;

// Every function in this file goes through this one object, which owns the sets and turns a handle
// into its record.
constinit effect_entries_class<setshadow_max_entries> own_class;

}  // namespace

int32_t setshadow_unit_takeoff() { return own_class.takeoff("setshadow", setshadow_max_objects); }
int32_t setshadow_unit_landing() { return own_class.landing(); }
int32_t setshadow_unit_is_cruising() { return own_class.is_cruising(); }

setshadow_handle setshadow_object_create() { return own_class.create(); }

int32_t setshadow_object_destroy(setshadow_handle set) { return own_class.destroy(set); }

int32_t setshadow_object_is(setshadow_handle set) { return own_class.is(set); }

int32_t setshadow_clear(setshadow_handle set) { return own_class.clear(set); }

int32_t setshadow_full_copy(setshadow_handle target, setshadow_handle source) {
  return own_class.full_copy(target, source);
}

int32_t setshadow_add_shadow(setshadow_handle set, const bmp_position* offset, const bmp_color* color,
                             const bmp_blur_levels* blur, int32_t opacity) {
  return own_class.add(set, offset, color, blur, opacity);
}

int32_t setshadow_get_count(setshadow_handle set) {
  const setshadow_record* r = own_class.find(set);
  // The -1 keeps a handle without a record apart from a live set without entries, which gives 0.
  return r != nullptr ? r->count : -1;
}

int32_t setshadow_render(setshadow_handle set, bmp_handle picture, int32_t index, bmp_handle alpha,
                         bmp_color* out_color, bmp_position* out_offset, int32_t* out_margin_x,
                         int32_t* out_margin_y) {
  const setshadow_record* r = own_class.find(set);
  // A set with a count of 2 takes index 0 or 1; an empty set refuses every index. Nothing has been
  // written to alpha or to the outputs when this test fails.
  if (r == nullptr || index < 0 || index >= r->count || bmp_rgba_is_initialized(picture) == 0 ||
      bmp_a_object_is(alpha) == 0 || out_color == nullptr || out_offset == nullptr ||
      out_margin_x == nullptr || out_margin_y == nullptr) {
    return 0;
  }
  const entry e = r->entries[index];
  // One non-zero level is enough: levels 0 and 3 take the blur path, 0 and 0 take the picture's
  // alpha directly and leave both margins as the caller set them.
  if (e.blur.x_level != 0 || e.blur.y_level != 0) {
    // The blur goes into a temporary bitmap, so the picture itself keeps its pixels.
    const bmp_handle blurred = bmp_rgba_object_create();
    int32_t mx = 0;
    int32_t my = 0;
    // Each step needs the one before it, and the margins land in mx and my first, so a failed blur
    // leaves the caller's margins alone.
    const bool done = blurred != 0 && bmp_rgba_box_blur(blurred, picture, &e.blur, 1, 0, &mx, &my) == 1 &&
                      bmp_a_init_from_rgba(alpha, blurred) == 1;
    // The temporary is released before the result is tested, so the failing path does not leak it.
    if (blurred != 0) bmp_rgba_object_destroy(blurred);
    if (!done) return 0;
    *out_margin_x = mx;
    *out_margin_y = my;
  } else if (bmp_a_init_from_rgba(alpha, picture) == 0) {
    return 0;
  }
  // The opacity comes last because both branches above refill alpha. If it fails, alpha and
  // perhaps the margins have already changed, while colour and offset are still unwritten.
  if (bmp_a_adjust_opacity(alpha, e.opacity) == 0) return 0;
  *out_color = e.color;
  *out_offset = e.offset;
  return 1;
}
