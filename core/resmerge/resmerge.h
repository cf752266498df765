// The merge resource composes already rendered pictures into one, each part placed and changed the
// way a layer of a slide is. Its part pipeline, below, is the one that layers run too: anchor,
// flip, filter set, relief set, blur, rotation, sharpness and opacity, then the shadows of the
// finished picture.
//
// A merge has a size (1..640 by 1..480) and a declared number of parts (1..16). Each part is built
// at once from a copy of a rendered picture; the render then composes the parts in order into a
// transparent picture of the merge's size, each with its shadows, by its combine mode: add paints
// over, clip recolours what is there and keeps its alpha, cutout erases, inter keeps only the
// overlap. A part whose extent (shadows included) lies wholly outside the merge is skipped.
// Functions return 1 or 0 without codes, unless said otherwise.
#pragma once

#include <cstdint>

#include "bmp/bmp.h"

using resmerge_handle = uint32_t;

constexpr uint32_t resmerge_max_objects = 1024;
constexpr int32_t resmerge_max_parts = 16;

// Flip codes of a part.
constexpr int32_t resmerge_flip_xdir = 21;
constexpr int32_t resmerge_flip_ydir = 22;
constexpr int32_t resmerge_flip_xydir = 23;
constexpr int32_t resmerge_flip_none = 24;

// Combine codes of a part.
constexpr int32_t resmerge_combine_add = 11;
constexpr int32_t resmerge_combine_clip = 12;
constexpr int32_t resmerge_combine_cutout = 13;
constexpr int32_t resmerge_combine_inter = 14;

// What resmerge_add reads. Ranges: x -640..1280, y -480..960, align 1..9 (bmp_anchor order), flip
// 21..24, angle -180..180, blur levels 0..32, sharpness 0..8, opacity 0..100, combine 11..14; the
// sets 0 or live sets of their kinds, used as they are (not copied).
struct resmerge_part_data {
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
};

// One built part; the picture is the merge's own bitmap, valid until it is cleared or destroyed.
struct resmerge_merge_data {
  int32_t combine;
  int32_t left;
  int32_t top;
  int32_t width;
  int32_t height;
  bmp_handle picture;  // bmp-rgba
  int32_t shadow_count;
};

// One shadow of a part; again the merge's own bitmap.
struct resmerge_shadow_data {
  int32_t left;
  int32_t top;
  int32_t width;
  int32_t height;
  bmp_handle alpha;  // bmp-a
  bmp_color color;
};

int32_t resmerge_unit_takeoff();
int32_t resmerge_unit_landing();
int32_t resmerge_unit_is_cruising();

resmerge_handle resmerge_object_create();
// Clears, then destroys the object.
int32_t resmerge_object_destroy(resmerge_handle merge);
int32_t resmerge_object_is(resmerge_handle merge);
// Destroys every part's picture and shadow alphas and frees the part table.
int32_t resmerge_clear(resmerge_handle merge);
// Clears, then sets the size and makes room for the declared parts.
int32_t resmerge_init(resmerge_handle merge, const bmp_size* size, int32_t part_count);
// Builds the next part from a copy of the source picture through the part pipeline, then its
// shadows. Refused when every declared part is added, the source is not an initialised bmp-rgba, a
// value is out of range or a set is not live; a failure leaves the earlier parts and the count.
int32_t resmerge_add(resmerge_handle merge, bmp_handle source, const resmerge_part_data* data);
// Composes the parts into the target, which becomes the merge's size. Needs every declared part; a
// failure leaves the target cleared.
int32_t resmerge_render(resmerge_handle merge, bmp_handle target);
// The number of parts added, or -1 when not initialised.
int32_t resmerge_get_merge_count(resmerge_handle merge);
int32_t resmerge_get_merge(resmerge_handle merge, resmerge_merge_data* out, int32_t index);
int32_t resmerge_get_merge_shadow(resmerge_handle merge, resmerge_shadow_data* out, int32_t part_index,
                                  int32_t shadow_index);

// What the pipeline does to one picture. The values are taken as checked by the caller: x, y the
// position of the anchor point (align 1..9 in bmp_anchor order); flips left-right and top-bottom
// (non-zero: mirror); filter and relief sets (0: none); angle -180..180; blur levels 0..32;
// sharpness 0..8; opacity 0..100.
struct resmerge_pipeline_data {
  int32_t x;
  int32_t y;
  int32_t align;
  int32_t flip_x;
  int32_t flip_y;
  uint32_t filter_set;
  uint32_t relief_set;
  int32_t angle;
  int32_t blur_x;
  int32_t blur_y;
  int32_t sharpness;
  int32_t opacity;
};

// Runs the picture in *work through the pipeline, with *scratch as the second bitmap of the steps
// that build a new picture; the two handles trade places as the steps go, and the finished picture
// is in *work. out receives where the finished picture's top-left pixel goes: the position less the
// anchor offset (0, the half or the whole of each side) and the blur margins, or, for a rotation,
// the position less where the rotation centre lies in the turned picture. 0 when a step fails; the
// pictures are then in no defined state.
int32_t resmerge_pipeline_render(bmp_handle* work, bmp_handle* scratch, const resmerge_pipeline_data* data,
                                 bmp_position* out);

// Shadow number index of a finished picture placed with its top-left at left_top: the alpha bitmap
// receives the shadow (setshadow_render), out_color its colour, out_left_top the shadow's top-left
// (the picture's, plus the entry's offset, less the blur margins).
int32_t resmerge_pipeline_shadow(uint32_t shadow_set, bmp_handle picture, const bmp_position* left_top,
                                 int32_t index, bmp_handle alpha, bmp_color* out_color,
                                 bmp_position* out_left_top);
