// The merge resource composes already rendered pictures into one, each part placed and changed the
// way a layer of a slide is. Its part pipeline, below, is the one that layers run too: anchor,
// flip, filter set, relief set, blur, rotation, sharpness and opacity, then the shadows of the
// finished picture.
#pragma once

#include <cstdint>

#include "bmp/bmp.h"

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
