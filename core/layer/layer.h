// A layer: one picture of a slide made visible. It takes a copy of a rendered resource picture,
// runs it once through flip, filter set, relief set, blur, rotation, sharpness and opacity, places
// it on the slide by a position and an anchor, builds its hit mask from its alpha and a reactivity
// threshold, and renders the shadows of its shadow set. Positions are slide pixels and may lie
// outside the slide. Functions return 1 or 0 without codes, unless said otherwise.
//
// Life cycle: create, then per element init (which clears first) and render (once), then the
// getters; destroy at the end. The layer keeps private copies of the effect sets it is given until
// a render succeeds.
#pragma once

#include <cstdint>

#include "bmp/bmp.h"

using layer_handle = uint32_t;

constexpr uint32_t layer_max_objects = 1024;

// Flip codes.
constexpr int32_t layer_flip_xdir = 11;
constexpr int32_t layer_flip_ydir = 12;
constexpr int32_t layer_flip_xydir = 13;
constexpr int32_t layer_flip_none = 14;

// Combine codes: added over what lies under it, clipped to it, cut out of it, or intersected.
constexpr int32_t layer_combine_add = 21;
constexpr int32_t layer_combine_clip = 22;
constexpr int32_t layer_combine_cutout = 23;
constexpr int32_t layer_combine_inter = 24;

// Visible codes of a layer inside a button: while selected, while not selected, always.
constexpr int32_t layer_visible_selected = 31;
constexpr int32_t layer_visible_not_selected = 32;
constexpr int32_t layer_visible_always = 33;

// What layer_init reads. Ranges: x -640..1280, y -480..960, align 1..9 (bmp_anchor order), flip
// 11..14, angle -180..180, blur levels 0..32, sharpness 0..8, opacity 0..100, combine 21..24; the
// sets 0 or live sets of their kinds (setfilter, setrelief, setshadow). Inside a button (non-zero)
// visible must be 31..33 and combine clip unless visible is always; outside one visible is stored
// as given.
struct layer_data {
  int32_t inside_button;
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
};

// The rendered layer. The handles are the layer's own bitmaps, valid until it is cleared or
// destroyed.
struct layer_raw_data {
  int32_t left;
  int32_t top;
  int32_t width;
  int32_t height;
  int32_t combine;
  int32_t visible;
  uint8_t reactivity;
  bmp_handle picture;  // bmp-rgba
  bmp_handle mask;     // bmp-m
};

// One rendered shadow; again the layer's own bitmaps.
struct layer_shadow_data {
  int32_t left;
  int32_t top;
  int32_t width;
  int32_t height;
  bmp_handle alpha;  // bmp-a
  bmp_color color;
  bmp_handle mask;  // bmp-m
};

int32_t layer_unit_takeoff();
int32_t layer_unit_landing();
int32_t layer_unit_is_cruising();

// A layer with its two RGBA bitmaps (source and picture) and its mask, or 0 (nothing left behind).
layer_handle layer_object_create();
// Clears the layer, then destroys its bitmaps and the object.
int32_t layer_object_destroy(layer_handle layer);
int32_t layer_object_is(layer_handle layer);
// Destroys the set copies and the shadows, empties the three bitmaps and resets every field: 0,
// except opacity 100 and reactivity 127. Fails when a bitmap cannot be emptied.
int32_t layer_clear(layer_handle layer);

// Checks the data (a refusal leaves the layer as it was), clears the layer, copies the source
// picture and the given sets, makes one alpha and one mask per shadow of the shadow set (a shadow
// set without shadows fails) and stores the fields. A failure after the checks leaves the layer
// cleared, not initialised. The caller keeps its picture and sets.
int32_t layer_init(layer_handle layer, bmp_handle source, const layer_data* data);
// The same, except that the layer takes the source's pixels instead of a copy of them: after a
// successful init the caller's picture is left empty. A refused init leaves it as it was.
int32_t layer_init_taking(layer_handle layer, bmp_handle source, const layer_data* data);
// The initialised flag (0 for a bad handle).
int32_t layer_is_initialized(layer_handle layer);

// Renders an initialised layer once: the pipeline of the merge parts on a copy of the source, then
// each shadow from the finished picture (its mask: alpha > reactivity) and the layer's mask
// (alpha > reactivity). On success the set copies are destroyed; a failed render leaves the layer
// initialised, not rendered, with its set copies.
int32_t layer_render(layer_handle layer);
// The rendered flag when initialised, else 0.
int32_t layer_was_rendered(layer_handle layer);

// The getters answer only for a rendered layer.
int32_t layer_get_raw_layer(layer_handle layer, layer_raw_data* out);
// The number of shadows, or -1 unless rendered.
int32_t layer_get_shadow_count(layer_handle layer);
int32_t layer_get_shadow(layer_handle layer, int32_t index, layer_shadow_data* out);
// The inside-button flag when rendered, else 0.
int32_t layer_is_inside_button(layer_handle layer);
int32_t layer_get_att_visible(layer_handle layer, int32_t* out_visible);

// Copies the rendered layer into a live xlayer: placement, size, combine (21..24 as 11..14),
// visible (31..33 as 21..23, anything else 0), picture and mask, then each shadow as a picture of
// its colour with its alpha, with its placement and mask. On failure the xlayer is left cleared.
int32_t layer_fill_xlayer(layer_handle layer, uint32_t xlayer);
