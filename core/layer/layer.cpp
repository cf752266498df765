// The layer: a record with its own source picture, rendered picture and mask, private copies of its
// effect sets until it is rendered, and one alpha and mask per shadow. The picture goes through the
// part pipeline of the merge resource.
#include "layer/layer.h"

#include "resmerge/resmerge.h"
#include "rootclass/rootclass.h"
#include "setfilter/setfilter.h"
#include "setrelief/setrelief.h"
#include "setshadow/setshadow.h"
#include "xlayer/xlayer.h"

namespace {

// The bitmaps of a slot are made at init, while the placement, size and colour are filled in by
// the render. An unused slot keeps zero handles, which is how reset knows what to skip.
struct shadow_entry {
  int32_t left;
  int32_t top;
  int32_t width;
  int32_t height;
  bmp_handle alpha;
  bmp_color color;
  bmp_handle mask;
};

// The two flags give three states: both 0 after create or reset, initialised alone after init,
// both 1 after a successful render. The source, picture and mask handles are non-zero for the
// whole life of the object, so code that resets the record must carry them over.
struct layer_record {
  int32_t initialised;
  int32_t rendered;
  int32_t inside_button;
  bmp_handle source;
  int32_t x;
  int32_t y;
  int32_t align;
  int32_t flip;
  uint32_t filter_set;
  uint32_t relief_set;
  int32_t angle;
  int32_t blur_x;
  int32_t blur_y;
  int32_t sharpness;
  int32_t opacity;
  uint32_t shadow_set;
  int32_t combine;
  int32_t visible;
  uint8_t reactivity;
  int32_t left;
  int32_t top;
  int32_t width;
  int32_t height;
  bmp_handle picture;
  bmp_handle mask;
  int32_t shadow_count;
  // A shadow set holds at most four shadows: the table has room for all of them.
  shadow_entry shadows[setshadow_max_entries];
};

// With constinit the compiler rejects a dynamic initialiser, so this object is ready before
// constructors of other static objects run.
constinit rootclass_class_unit<layer_record> own_class;

// This is also the opacity at which pipeline_keeps_picture sees no effect, so the two uses must
// stay in step.
constexpr int32_t default_opacity = 100;
constexpr uint8_t default_reactivity = 127;

bool in_range(int32_t v, int32_t lo, int32_t hi) { return v >= lo && v <= hi; }

// Zeroing the handles makes a repeated call harmless: a successful render calls this, and the next
// reset calls it again on the same record.
void destroy_set_copies(layer_record* r) {
  if (r->filter_set != 0) setfilter_object_destroy(r->filter_set);
  if (r->relief_set != 0) setrelief_object_destroy(r->relief_set);
  if (r->shadow_set != 0) setshadow_object_destroy(r->shadow_set);
  r->filter_set = r->relief_set = r->shadow_set = 0;
}

// Gives back the set copies and shadows, empties the owned bitmaps and resets the fields; false
// when a bitmap could not be emptied.
bool reset(layer_record* r) {
  destroy_set_copies(r);
  // The walk covers the whole table, not shadow_count, because take_copies sets the count only
  // once every bitmap exists. If the third of four shadows fails, the count is still 0 but earlier
  // slots hold bitmaps to destroy.
  for (shadow_entry& s : r->shadows) {
    if (s.alpha != 0) bmp_a_object_destroy(s.alpha);
    if (s.mask != 0) bmp_m_object_destroy(s.mask);
  }
  // The assignment below zeroes the entire record, so the three handles are held here and put
  // back; otherwise the bitmaps would be lost. The fields are reset even when emptying fails.
  const bmp_handle source = r->source;
  const bmp_handle picture = r->picture;
  const bmp_handle mask = r->mask;
  const bool emptied = bmp_rgba_clear(source) == 1 && bmp_rgba_clear(picture) == 1 && bmp_m_clear(mask) == 1;
  *r = {};
  r->source = source;
  r->picture = picture;
  r->mask = mask;
  r->opacity = default_opacity;
  r->reactivity = default_reactivity;
  return emptied;
}

// A handle of 0 means the effect is not wanted and passes; any other must be recognised by the
// class check given as the second argument.
bool valid_set(uint32_t handle, int32_t (*is)(uint32_t)) { return handle == 0 || is(handle) == 1; }

// Looks at the data alone and changes nothing, so init can refuse before it clears the layer. The
// flip and combine tests rely on their codes being consecutive, 11 to 14 and 21 to 24.
bool valid_data(const layer_data& d) {
  if (!in_range(d.x, -640, 1280) || !in_range(d.y, -480, 960) || !in_range(d.align, 1, 9) ||
      !in_range(d.flip, layer_flip_xdir, layer_flip_none) || !in_range(d.angle, -180, 180) ||
      !in_range(d.blur_x, 0, 32) || !in_range(d.blur_y, 0, 32) || !in_range(d.sharpness, 0, 8) ||
      !in_range(d.opacity, 0, 100) || !in_range(d.combine, layer_combine_add, layer_combine_inter)) {
    return false;
  }
  if (!valid_set(d.filter_set, setfilter_object_is) || !valid_set(d.relief_set, setrelief_object_is) ||
      !valid_set(d.shadow_set, setshadow_object_is)) {
    return false;
  }
  // Inside a button, visible 31 with combine 22 passes, 31 with 21 is refused, and 33 goes with
  // any combine code. Outside a button visible is not checked, so later code must cope with any
  // value in it.
  if (d.inside_button != 0) {
    if (!in_range(d.visible, layer_visible_selected, layer_visible_always)) return false;
    if (d.visible != layer_visible_always && d.combine != layer_combine_clip) return false;
  }
  return true;
}

// Steps of init after the checks: the copies of the sets, the shadow bitmaps and the source's
// pixels, copied or (taking) moved; the move comes last, so that a failure leaves the caller's
// picture as it was.
bool take_copies(layer_record* r, bmp_handle source, const layer_data& d, bool taking) {
  // Each new handle goes into the record before the copy is tried, so that on failure the caller's
  // reset finds and destroys it.
  if (d.filter_set != 0) {
    r->filter_set = setfilter_object_create();
    if (r->filter_set == 0 || setfilter_full_copy(r->filter_set, d.filter_set) == 0) return false;
  }
  if (d.relief_set != 0) {
    r->relief_set = setrelief_object_create();
    if (r->relief_set == 0 || setrelief_full_copy(r->relief_set, d.relief_set) == 0) return false;
  }
  if (d.shadow_set != 0) {
    r->shadow_set = setshadow_object_create();
    if (r->shadow_set == 0 || setshadow_full_copy(r->shadow_set, d.shadow_set) == 0) return false;
    // The count bounds the writes into the fixed shadow table; a set with no shadows is refused as
    // well.
    const int32_t count = setshadow_get_count(r->shadow_set);
    if (count <= 0 || count > setshadow_max_entries) return false;
    for (int32_t i = 0; i < count; ++i) {
      r->shadows[i].alpha = bmp_a_object_create();
      r->shadows[i].mask = bmp_m_object_create();
      if (r->shadows[i].alpha == 0 || r->shadows[i].mask == 0) return false;
    }
    r->shadow_count = count;
  }
  return (taking ? bmp_rgba_move(r->source, source) : bmp_rgba_full_copy(r->source, source)) != 0;
}

// Splits the single flip code into two switches: 11 gives 1 and 0, 12 gives 0 and 1, 13 gives 1
// and 1, 14 gives 0 and 0. The set handles are still the layer's own copies, so they must outlive
// the pipeline call.
resmerge_pipeline_data pipeline_data(const layer_record& r) {
  const bool flip_x = r.flip == layer_flip_xdir || r.flip == layer_flip_xydir;
  const bool flip_y = r.flip == layer_flip_ydir || r.flip == layer_flip_xydir;
  return {r.x,     r.y,      r.align,  flip_x ? 1 : 0, flip_y ? 1 : 0, r.filter_set, r.relief_set,
          r.angle, r.blur_x, r.blur_y, r.sharpness,    r.opacity};
}

// True when the pipeline leaves the picture as it is: no flip and no effect.
bool pipeline_keeps_picture(const layer_record& r) {
  // Position and anchor are not tested, since they place the picture rather than alter it.
  return r.flip == layer_flip_none && r.filter_set == 0 && r.relief_set == 0 && r.blur_x == 0 &&
         r.blur_y == 0 && r.angle == 0 && r.sharpness == 0 && r.opacity == default_opacity;
}

// The render's steps on the working picture *work (the layer's picture object) with *scratch. The
// working picture starts as the source: its pixels themselves when the pipeline leaves them as they
// are (nothing reads the source after the render; a failed render moves them back), else a copy.
bool render_steps(layer_record* r, bmp_handle* work, bmp_handle* scratch) {
  // layer_render passes the scratch handle on unchecked; testing it here catches a failed creation
  // before the source's pixels are moved.
  if (*scratch == 0) return false;
  if ((pipeline_keeps_picture(*r) ? bmp_rgba_move(*work, r->source) : bmp_rgba_full_copy(*work, r->source)) == 0) {
    return false;
  }
  const resmerge_pipeline_data d = pipeline_data(*r);
  bmp_position left_top{};
  // The handles go in by address because the pipeline may exchange them. From here on the result
  // is *work; r->picture may name the other bitmap until layer_render stores the handle back.
  if (resmerge_pipeline_render(work, scratch, &d, &left_top) == 0) return false;
  for (int32_t i = 0; i < r->shadow_count; ++i) {
    shadow_entry& s = r->shadows[i];
    bmp_position at{};
    bmp_size size{};
    if (resmerge_pipeline_shadow(r->shadow_set, *work, &left_top, i, s.alpha, &s.color, &at) == 0 ||
        bmp_m_init_from_a(s.mask, s.alpha, r->reactivity, 2) == 0 ||
        bmp_a_get_data(s.alpha, &size, nullptr, nullptr) == 0) {
      return false;
    }
    s.left = at.x;
    s.top = at.y;
    s.width = size.width;
    s.height = size.height;
  }
  // Replaces the source size that init stored, as the finished picture may have other dimensions.
  bmp_size size{};
  if (bmp_m_init_from_rgba(r->mask, *work, r->reactivity, 2) == 0 ||
      bmp_rgba_get_data(*work, &size, nullptr, nullptr, nullptr, nullptr, nullptr) == 0) {
    return false;
  }
  r->left = left_top.x;
  r->top = left_top.y;
  r->width = size.width;
  r->height = size.height;
  return true;
}

const layer_record* rendered(layer_handle layer) {
  const layer_record* r = own_class.find(layer);
  return r != nullptr && r->initialised != 0 && r->rendered != 0 ? r : nullptr;
}

// Shifts the code from one numbering to the other, so clip, 22, becomes 12. No range check is
// needed because valid_data admits only 21 to 24.
int32_t xlayer_combine(int32_t combine) { return combine - layer_combine_add + xlayer_combine_add; }

// Here 32 becomes 22. The range check matters for layers outside a button, whose visible value was
// stored unchecked; such values become 0.
int32_t xlayer_visible(int32_t visible) {
  return in_range(visible, layer_visible_selected, layer_visible_always)
             ? visible - layer_visible_selected + xlayer_visible_selected
             : 0;
}

// The number of shadows is announced before the shadows are handed over one by one. A failure
// midway leaves the xlayer partly filled, and layer_fill_xlayer then clears it.
bool fill_xlayer(const layer_record& r, uint32_t xlayer) {
  const xlayer_raw_data raw{r.left, r.top, r.width, r.height, xlayer_combine(r.combine), xlayer_visible(r.visible),
                            r.picture, r.mask};
  if (xlayer_set_raw_data(xlayer, &raw) == 0 || xlayer_set_shadow_extent(xlayer, r.shadow_count) == 0) {
    return false;
  }
  for (int32_t i = 0; i < r.shadow_count; ++i) {
    const shadow_entry& s = r.shadows[i];
    const bmp_handle picture = bmp_rgba_object_create();
    const xlayer_shadow_data data{s.left, s.top, s.width, s.height, picture, s.mask};
    const bool done = picture != 0 && bmp_rgba_init_from_a(picture, s.alpha, &s.color) == 1 &&
                      xlayer_set_shadow_data(xlayer, &data) == 1;
    // The coloured picture is temporary and goes before the result is tested, so that the early
    // return does not leak it.
    if (picture != 0) bmp_rgba_object_destroy(picture);
    if (!done) return false;
  }
  return true;
}

}  // namespace

int32_t layer_unit_takeoff() { return own_class.takeoff("layer", layer_max_objects); }
int32_t layer_unit_landing() { return own_class.landing(); }
int32_t layer_unit_is_cruising() { return own_class.is_cruising(); }

// The bitmaps are made before the object, so a live layer has all three. When any creation fails,
// those that succeeded are destroyed.
layer_handle layer_object_create() {
  const bmp_handle source = bmp_rgba_object_create();
  const bmp_handle picture = bmp_rgba_object_create();
  const bmp_handle mask = bmp_m_object_create();
  const layer_handle layer = source != 0 && picture != 0 && mask != 0 ? own_class.create() : 0;
  if (layer == 0) {
    if (source != 0) bmp_rgba_object_destroy(source);
    if (picture != 0) bmp_rgba_object_destroy(picture);
    if (mask != 0) bmp_m_object_destroy(mask);
    return 0;
  }
  layer_record* r = own_class.find(layer);
  r->source = source;
  r->picture = picture;
  r->mask = mask;
  r->opacity = default_opacity;
  r->reactivity = default_reactivity;
  return layer;
}

int32_t layer_object_destroy(layer_handle layer) {
  // The result of reset is ignored, since the bitmaps go anyway. It keeps their three handles in
  // the record, and they are destroyed here.
  return own_class.destroy(layer, [](layer_record* r) {
    reset(r);
    bmp_rgba_object_destroy(r->source);
    bmp_rgba_object_destroy(r->picture);
    bmp_m_object_destroy(r->mask);
  });
}

int32_t layer_object_is(layer_handle layer) { return own_class.is(layer); }

int32_t layer_clear(layer_handle layer) {
  layer_record* r = own_class.find(layer);
  if (r == nullptr) return 0;
  return reset(r) ? 1 : 0;
}

namespace {

// The order matters: all checks come before reset, so a refusal costs the layer nothing, and the
// initialised flag is set last, so a failure midway never shows as a usable layer.
int32_t init(layer_handle layer, bmp_handle source, const layer_data* data, bool taking) {
  layer_record* r = own_class.find(layer);
  if (r == nullptr || data == nullptr || bmp_rgba_is_initialized(source) == 0) return 0;
  if (!valid_data(*data)) return 0;
  if (!reset(r)) return 0;
  bmp_size size{};
  if (!take_copies(r, source, *data, taking) ||
      bmp_rgba_get_data(r->source, &size, nullptr, nullptr, nullptr, nullptr, nullptr) == 0) {
    reset(r);
    return 0;
  }
  const layer_data& d = *data;
  r->inside_button = d.inside_button;
  r->x = d.x;
  r->y = d.y;
  r->align = d.align;
  r->flip = d.flip;
  r->angle = d.angle;
  r->blur_x = d.blur_x;
  r->blur_y = d.blur_y;
  r->sharpness = d.sharpness;
  r->opacity = d.opacity;
  r->combine = d.combine;
  r->visible = d.visible;
  r->reactivity = d.reactivity;
  r->width = size.width;
  r->height = size.height;
  r->initialised = 1;
  return 1;
}

}  // namespace

int32_t layer_init(layer_handle layer, bmp_handle source, const layer_data* data) {
  return init(layer, source, data, false);
}

int32_t layer_init_taking(layer_handle layer, bmp_handle source, const layer_data* data) {
  return init(layer, source, data, true);
}

int32_t layer_is_initialized(layer_handle layer) {
  const layer_record* r = own_class.find(layer);
  return r != nullptr ? r->initialised : 0;
}

int32_t layer_render(layer_handle layer) {
  layer_record* r = own_class.find(layer);
  // A second render is refused because the first one destroyed the set copies and may have moved
  // the pixels out of the source.
  if (r == nullptr || r->initialised == 0 || r->rendered != 0) return 0;
  // The picture object is the working picture; the scratch one takes its place when the last step
  // left the result there.
  bmp_handle work = r->picture;
  bmp_handle scratch = bmp_rgba_object_create();
  const bool done = render_steps(r, &work, &scratch);
  // Stored on failure too, as the handles may have been exchanged by then. Destroying scratch then
  // frees the bitmap the layer does not keep; without this line r->picture could name a destroyed
  // one.
  r->picture = work;
  if (scratch != 0) bmp_rgba_object_destroy(scratch);
  if (!done) {
    // An empty source shows that its pixels were moved into the picture, which happens only when
    // the pipeline has nothing to change, so moving them back restores the layer for another try.
    if (bmp_rgba_is_initialized(r->source) == 0) bmp_rgba_move(r->source, r->picture);
    bmp_rgba_clear(r->picture);
    bmp_m_clear(r->mask);
    return 0;
  }
  r->rendered = 1;
  destroy_set_copies(r);
  return 1;
}

int32_t layer_was_rendered(layer_handle layer) {
  const layer_record* r = own_class.find(layer);
  return r != nullptr && r->initialised != 0 ? r->rendered : 0;
}

int32_t layer_get_raw_layer(layer_handle layer, layer_raw_data* out) {
  const layer_record* r = rendered(layer);
  if (r == nullptr || out == nullptr) return 0;
  *out = {r->left, r->top, r->width, r->height, r->combine, r->visible, r->reactivity, r->picture, r->mask};
  return 1;
}

int32_t layer_get_shadow_count(layer_handle layer) {
  const layer_record* r = rendered(layer);
  // The -1 sets a layer that is not rendered apart from a rendered one without shadows, which
  // gives 0.
  return r != nullptr ? r->shadow_count : -1;
}

int32_t layer_get_shadow(layer_handle layer, int32_t index, layer_shadow_data* out) {
  const layer_record* r = rendered(layer);
  if (r == nullptr || out == nullptr || index < 0 || index >= r->shadow_count) return 0;
  const shadow_entry& s = r->shadows[index];
  *out = {s.left, s.top, s.width, s.height, s.alpha, s.color, s.mask};
  return 1;
}

int32_t layer_is_inside_button(layer_handle layer) {
  const layer_record* r = rendered(layer);
  // A 0 can mean outside a button or not rendered; layer_was_rendered tells the two apart.
  return r != nullptr ? r->inside_button : 0;
}

int32_t layer_get_att_visible(layer_handle layer, int32_t* out_visible) {
  const layer_record* r = rendered(layer);
  if (r == nullptr || out_visible == nullptr) return 0;
  *out_visible = r->visible;
  return 1;
}

int32_t layer_fill_xlayer(layer_handle layer, uint32_t xlayer) {
  const layer_record* r = rendered(layer);
  // The layer is checked first, so an unrendered one leaves the xlayer untouched. Clearing before
  // filling removes what an earlier layer put there.
  if (r == nullptr || xlayer_object_is(xlayer) == 0 || xlayer_clear(xlayer) == 0) return 0;
  if (!fill_xlayer(*r, xlayer)) {
    xlayer_clear(xlayer);
    return 0;
  }
  return 1;
}
