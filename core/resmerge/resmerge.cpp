// The merge resource: parts built through the part pipeline, then composed by their combine modes.
#include <utility>

#include "callmem/callmem.h"
#include "resmerge/resmerge.h"
#include "rootclass/rootclass.h"
#include "setfilter/setfilter.h"
#include "setrelief/setrelief.h"
#include "setshadow/setshadow.h"

namespace {

// Builds a declared number of parts and composes them in order into one target picture.
// resmerge_init allocates the part table, each resmerge_add fills the next slot through
// build_part, and resmerge_render works only once the slots are all filled. The pipeline and the
// shadows run at add time, so a render just reads the record and combines finished bitmaps through
// scratch ones. The record owns the table and the bitmaps in it; release gives them back and
// returns the record to its zeroed, uninitialised state.
struct shadow_entry {
  int32_t left;
  int32_t top;
  int32_t width;
  int32_t height;
  bmp_handle alpha;
  bmp_color color;
};

struct part_entry {
  int32_t combine;
  int32_t left;
  int32_t top;
  int32_t width;
  int32_t height;
  bmp_handle picture;
  int32_t shadow_count;
  // A shadow set holds at most four shadows: the table has room for all of them.
  shadow_entry shadows[setshadow_max_entries];
};

// The zeroed record is the uninitialised state. Once initialised, parts_added stays within
// 0..part_count, and the slots from parts_added on are zeroed.
struct resmerge_record {
  int32_t initialised;
  int32_t width;
  int32_t height;
  int32_t part_count;
  int32_t parts_added;
  part_entry* parts;
};

constinit rootclass_class_unit<resmerge_record> own_class;

bool in_range(int32_t v, int32_t lo, int32_t hi) { return v >= lo && v <= hi; }

// Tests the handles rather than shadow_count, because a build may fail after a shadow's alpha is
// created but before that shadow is counted. The slot ends zeroed, ready for another try.
void empty_part(part_entry* p) {
  if (p->picture != 0) bmp_rgba_object_destroy(p->picture);
  for (shadow_entry& s : p->shadows) {
    if (s.alpha != 0) bmp_a_object_destroy(s.alpha);
  }
  *p = {};
}

// Only the counted parts need emptying, since resmerge_add empties the slot of a build that
// failed.
void release(resmerge_record* r) {
  for (int32_t i = 0; i < r->parts_added; ++i) empty_part(&r->parts[i]);
  callmem_deallocate_func(r->parts, "resmerge", nullptr);
  *r = {};
}

bool valid_set(uint32_t handle, int32_t (*is)(uint32_t)) { return handle == 0 || is(handle) == 1; }

// The pipeline relies on these checks and does none of its own on the ranges. The flip and combine
// tests need their codes to stay consecutive, 21..24 and 11..14.
bool valid_data(const resmerge_part_data& d) {
  return in_range(d.x, -640, 1280) && in_range(d.y, -480, 960) && in_range(d.align, 1, 9) &&
         in_range(d.flip, resmerge_flip_xdir, resmerge_flip_none) && in_range(d.angle, -180, 180) &&
         in_range(d.blur_x, 0, 32) && in_range(d.blur_y, 0, 32) && in_range(d.sharpness, 0, 8) &&
         in_range(d.opacity, 0, 100) && in_range(d.combine, resmerge_combine_add, resmerge_combine_inter) &&
         valid_set(d.filter_set, setfilter_object_is) && valid_set(d.relief_set, setrelief_object_is) &&
         valid_set(d.shadow_set, setshadow_object_is);
}

// Builds the part into p (cleared): the pipeline on W, then the shadows.
bool build_part(part_entry* p, bmp_handle source, const resmerge_part_data& d) {
  bmp_handle work = bmp_rgba_object_create();
  bmp_handle scratch = bmp_rgba_object_create();
  // Stored before any step can fail, so that empty_part finds and destroys the bitmap when this
  // function returns false.
  p->picture = work;
  bool done = work != 0 && scratch != 0 && bmp_rgba_full_copy(work, source) == 1;
  bmp_position left_top{};
  if (done) {
    // The code 23 sets both flags and 24 sets neither.
    const bool flip_x = d.flip == resmerge_flip_xdir || d.flip == resmerge_flip_xydir;
    const bool flip_y = d.flip == resmerge_flip_ydir || d.flip == resmerge_flip_xydir;
    const resmerge_pipeline_data pd{d.x,     d.y,      d.align,  flip_x ? 1 : 0, flip_y ? 1 : 0, d.filter_set,
                                    d.relief_set, d.angle, d.blur_x, d.blur_y, d.sharpness, d.opacity};
    done = resmerge_pipeline_render(&work, &scratch, &pd, &left_top) == 1;
    p->picture = work;  // the handles may have traded places
  }
  // After a trade this is the bitmap work started with. The part must already hold the current
  // work handle here, or it would keep a destroyed picture.
  if (scratch != 0) bmp_rgba_object_destroy(scratch);
  bmp_size size{};
  // The size is read from the finished picture because blur margins and rotation can make it
  // differ from the source's.
  if (!done || bmp_rgba_get_data(p->picture, &size, nullptr, nullptr, nullptr, nullptr, nullptr) == 0) return false;
  p->combine = d.combine;
  p->left = left_top.x;
  p->top = left_top.y;
  p->width = size.width;
  p->height = size.height;
  const int32_t count = d.shadow_set != 0 ? setshadow_get_count(d.shadow_set) : 0;
  // The count bounds the index into the fixed shadows array, so anything outside
  // 0..setshadow_max_entries refuses the part.
  if (count < 0 || count > setshadow_max_entries) return false;
  for (int32_t i = 0; i < count; ++i) {
    shadow_entry& s = p->shadows[i];
    // The handle goes straight into the slot, so a failure in the steps below leaves it where
    // empty_part looks.
    s.alpha = bmp_a_object_create();
    if (s.alpha == 0) return false;
    bmp_position at{};
    bmp_size shadow_size{};
    if (resmerge_pipeline_shadow(d.shadow_set, p->picture, &left_top, i, s.alpha, &s.color, &at) == 0 ||
        bmp_a_get_data(s.alpha, &shadow_size, nullptr, nullptr) == 0) {
      return false;
    }
    s.left = at.x;
    s.top = at.y;
    s.width = shadow_size.width;
    s.height = shadow_size.height;
    // Counted only when the entry is complete; readers of the part never see a half-filled shadow.
    p->shadow_count = i + 1;
  }
  return true;
}

// Whether the part's rectangle joined with its shadows' meets the merge area on both axes.
bool meets_area(const part_entry& p, int32_t width, int32_t height) {
  // For example, a part at left -50 with width 30 ends at -20, but a shadow at left -45 with width
  // 60 ends at 15. The joined span -50..15 is cut to 0..15, so on this axis the part counts as
  // inside.
  int32_t left = p.left, top = p.top, right = p.left + p.width, bottom = p.top + p.height;
  for (int32_t i = 0; i < p.shadow_count; ++i) {
    const shadow_entry& s = p.shadows[i];
    if (s.left < left) left = s.left;
    if (s.top < top) top = s.top;
    if (s.left + s.width > right) right = s.left + s.width;
    if (s.top + s.height > bottom) bottom = s.top + s.height;
  }
  if (left < 0) left = 0;
  if (top < 0) top = 0;
  if (right > width) right = width;
  if (bottom > height) bottom = height;
  // The strict comparison leaves out a rectangle that only touches the edge: one ending at 0 gives
  // left 0 and right 0.
  return left < right && top < bottom;
}

// The scratch bitmaps of one render.
struct scratch {
  bmp_handle alpha;
  bmp_handle rgb;
  // Separate from alpha, which holds the target's own alpha while the part's is being combined
  // into it.
  bmp_handle part_alpha;
};

// Changes the target's alpha through op, then puts it back (black where it becomes 0).
template <typename Op>
bool through_alpha(bmp_handle target, const scratch& s, Op op) {
  // Only the last step writes the target, so a failed extraction or op leaves it as it was. An op
  // reports success with 1.
  return bmp_a_init_from_rgba(s.alpha, target) == 1 && op(s.alpha) == 1 && bmp_rgba_set_from_a(target, s.alpha) == 1;
}

// Changes the target's colour planes through op, then puts them back; the alpha is kept.
template <typename Op>
bool through_rgb(bmp_handle target, const scratch& s, Op op) {
  return bmp_rgb_init_from_rgba(s.rgb, target) == 1 && op(s.rgb) == 1 && bmp_rgba_set_from_rgb(target, s.rgb) == 1;
}

// A shadow follows the combine mode of its part. Cutout and inter use only its alpha; its colour
// matters for add and clip alone.
bool compose_shadow(bmp_handle target, int32_t combine, const shadow_entry& sh, const scratch& s) {
  const bmp_position at{sh.left, sh.top};
  switch (combine) {
    case resmerge_combine_add:
      return bmp_rgba_insert_a_and_color(target, sh.alpha, &sh.color, &at, bmp_anchor_left_top) == 1;
    case resmerge_combine_clip:
      return through_rgb(target, s, [&](bmp_handle rgb) {
        return bmp_rgb_insert_a_and_color(rgb, sh.alpha, &sh.color, &at, bmp_anchor_left_top);
      });
    case resmerge_combine_cutout:
      return through_alpha(target, s, [&](bmp_handle a) {
        return bmp_a_insert_a_diff(a, sh.alpha, &at, bmp_anchor_left_top);
      });
    case resmerge_combine_inter:
      return through_alpha(target, s, [&](bmp_handle a) {
        return bmp_a_insert_a_and(a, sh.alpha, &at, bmp_anchor_left_top);
      });
    default:
      return false;
  }
}

bool compose_picture(bmp_handle target, const part_entry& p, const scratch& s) {
  const bmp_position at{p.left, p.top};
  switch (p.combine) {
    case resmerge_combine_add:
      return bmp_rgba_insert_rgba(target, p.picture, &at, bmp_anchor_left_top, 0) == 1;
    case resmerge_combine_clip:
      return through_rgb(target, s, [&](bmp_handle rgb) {
        return bmp_rgb_insert_rgba(rgb, p.picture, &at, bmp_anchor_left_top);
      });
    case resmerge_combine_cutout:
    case resmerge_combine_inter:
      // The part's alpha plane, placed like the part.
      return bmp_a_init_from_rgba(s.part_alpha, p.picture) == 1 &&
             through_alpha(target, s, [&](bmp_handle a) {
               return p.combine == resmerge_combine_cutout
                          ? bmp_a_insert_a_diff(a, s.part_alpha, &at, bmp_anchor_left_top)
                          : bmp_a_insert_a_and(a, s.part_alpha, &at, bmp_anchor_left_top);
             });
    // valid_data lets no other code into a part, so this fails the render instead of passing over
    // an unknown mode.
    default:
      return false;
  }
}

bool compose(const resmerge_record& r, bmp_handle target, const scratch& s) {
  const bmp_size size{r.width, r.height};
  const bmp_color black{0, 0, 0};
  // Clip, cutout and inter have nothing to act on in a transparent target, so they show no effect
  // until an add part has painted something.
  if (bmp_rgba_init(target, &size, 1, &black, 0) == 0) return false;
  for (int32_t i = 0; i < r.parts_added; ++i) {
    const part_entry& p = r.parts[i];
    // A skipped part leaves the target untouched whatever its mode, so an inter part wholly
    // outside does not erase what is there.
    if (!meets_area(p, r.width, r.height)) continue;
    // Shadows go first so that the part's picture lands on top of them.
    for (int32_t k = 0; k < p.shadow_count; ++k) {
      if (!compose_shadow(target, p.combine, p.shadows[k], s)) return false;
    }
    if (!compose_picture(target, p, s)) return false;
  }
  return true;
}

// Gives null both for a handle that is not found and for an object that was cleared or never
// initialised, so the readers below need a single test.
const resmerge_record* initialised(resmerge_handle merge) {
  const resmerge_record* r = own_class.find(merge);
  return r != nullptr && r->initialised != 0 ? r : nullptr;
}

}  // namespace

int32_t resmerge_unit_takeoff() { return own_class.takeoff("resmerge", resmerge_max_objects); }
int32_t resmerge_unit_landing() { return own_class.landing(); }
int32_t resmerge_unit_is_cruising() { return own_class.is_cruising(); }

resmerge_handle resmerge_object_create() { return own_class.create(); }

int32_t resmerge_object_destroy(resmerge_handle merge) { return own_class.destroy(merge, release); }

int32_t resmerge_object_is(resmerge_handle merge) { return own_class.is(merge); }

int32_t resmerge_clear(resmerge_handle merge) {
  resmerge_record* r = own_class.find(merge);
  if (r == nullptr) return 0;
  release(r);
  return 1;
}

int32_t resmerge_init(resmerge_handle merge, const bmp_size* size, int32_t part_count) {
  resmerge_record* r = own_class.find(merge);
  if (r == nullptr || size == nullptr || !in_range(size->width, 1, 640) || !in_range(size->height, 1, 480) ||
      !in_range(part_count, 1, resmerge_max_parts)) {
    return 0;
  }
  // Comes after the argument checks, so a refused call keeps the old merge. If the allocation
  // below fails, the old parts are already gone and the object is left uninitialised.
  release(r);
  auto* parts = static_cast<part_entry*>(
      callmem_allocate_func(static_cast<uint32_t>(part_count), sizeof(part_entry), "resmerge", 0));
  if (parts == nullptr) return 0;
  // empty_part treats a non-zero handle as a bitmap to destroy, so each slot has to start zeroed.
  for (int32_t i = 0; i < part_count; ++i) parts[i] = {};
  r->parts = parts;
  r->width = size->width;
  r->height = size->height;
  r->part_count = part_count;
  r->initialised = 1;
  return 1;
}

int32_t resmerge_add(resmerge_handle merge, bmp_handle source, const resmerge_part_data* data) {
  resmerge_record* r = own_class.find(merge);
  if (r == nullptr || r->initialised == 0 || r->parts_added >= r->part_count || data == nullptr ||
      bmp_rgba_is_initialized(source) == 0 || !valid_data(*data)) {
    return 0;
  }
  part_entry* p = &r->parts[r->parts_added];
  if (!build_part(p, source, *data)) {
    // The slot is not counted yet, so release would not reach the bitmaps made so far.
    empty_part(p);
    return 0;
  }
  ++r->parts_added;
  return 1;
}

int32_t resmerge_render(resmerge_handle merge, bmp_handle target) {
  const resmerge_record* r = initialised(merge);
  // A merge declared with 3 parts and holding 2 is refused here, before the target is touched.
  if (r == nullptr || r->parts_added != r->part_count || bmp_rgba_object_is(target) == 0) return 0;
  const scratch s{bmp_a_object_create(), bmp_rgb_object_create(), bmp_a_object_create()};
  const bool done = s.alpha != 0 && s.rgb != 0 && s.part_alpha != 0 && compose(*r, target, s);
  // One creation can fail while the others succeed, so each handle is tested on its own.
  if (s.alpha != 0) bmp_a_object_destroy(s.alpha);
  if (s.rgb != 0) bmp_rgb_object_destroy(s.rgb);
  if (s.part_alpha != 0) bmp_a_object_destroy(s.part_alpha);
  if (!done) {
    bmp_rgba_clear(target);
    return 0;
  }
  return 1;
}

int32_t resmerge_get_merge_count(resmerge_handle merge) {
  const resmerge_record* r = initialised(merge);
  return r != nullptr ? r->parts_added : -1;
}

int32_t resmerge_get_merge(resmerge_handle merge, resmerge_merge_data* out, int32_t index) {
  const resmerge_record* r = initialised(merge);
  // Bounded by the parts added, not those declared, so finished parts can be read before the merge
  // is complete.
  if (r == nullptr || out == nullptr || index < 0 || index >= r->parts_added) return 0;
  const part_entry& p = r->parts[index];
  *out = {p.combine, p.left, p.top, p.width, p.height, p.picture, p.shadow_count};
  return 1;
}

int32_t resmerge_get_merge_shadow(resmerge_handle merge, resmerge_shadow_data* out, int32_t part_index,
                                  int32_t shadow_index) {
  const resmerge_record* r = initialised(merge);
  if (r == nullptr || out == nullptr || part_index < 0 || part_index >= r->parts_added) return 0;
  const part_entry& p = r->parts[part_index];
  if (shadow_index < 0 || shadow_index >= p.shadow_count) return 0;
  const shadow_entry& s = p.shadows[shadow_index];
  *out = {s.left, s.top, s.width, s.height, s.alpha, s.color};
  return 1;
}
