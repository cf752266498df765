// A rendered layer: its placement, how it combines with the layers under it, when it shows, its
// picture and mask, and the shadows it casts, each with its own placement, picture and mask. The
// record owns every bitmap; the layer's own picture and mask live as long as the object.
// Functions return 1 or 0 unless said otherwise; bad handles and null records give 0 (-1 for
// counts).
#pragma once

#include <cstdint>

#include "bmp/bmp.h"

constexpr uint32_t xlayer_max_objects = 1024;

constexpr int32_t xlayer_max_shadows = 32;

// Combine codes: added over what is under it, clipped to it, cut out of it, or their intersection.
constexpr int32_t xlayer_combine_add = 11;
constexpr int32_t xlayer_combine_clip = 12;
constexpr int32_t xlayer_combine_cutout = 13;
constexpr int32_t xlayer_combine_inter = 14;

// Visibility codes: shown while its button is selected, while it is not, or always.
constexpr int32_t xlayer_visible_selected = 21;
constexpr int32_t xlayer_visible_not_selected = 22;
constexpr int32_t xlayer_visible_always = 23;

struct xlayer_raw_data {
  int32_t left;
  int32_t top;
  int32_t width;
  int32_t height;
  int32_t combine;
  int32_t visible;
  bmp_handle picture;  // bmp-rgba
  bmp_handle mask;     // bmp-m
};

struct xlayer_shadow_data {
  int32_t left;
  int32_t top;
  int32_t width;
  int32_t height;
  bmp_handle picture;  // bmp-rgba, or 0
  bmp_handle mask;     // bmp-m, or 0
};

int32_t xlayer_unit_takeoff();
int32_t xlayer_unit_landing();
int32_t xlayer_unit_is_cruising();

// A zeroed layer with its own new, uninitialised picture and mask, or 0.
uint32_t xlayer_object_create();
int32_t xlayer_object_destroy(uint32_t layer);
int32_t xlayer_object_is(uint32_t handle);
// Destroys the shadows, zeroes the integers and clears (keeps) the picture and the mask.
int32_t xlayer_clear(uint32_t layer);

// The layer's picture and mask become copies of raw->picture and raw->mask when those are live
// (an uninitialised one clears the layer's), then the six integers are copied.
int32_t xlayer_set_raw_data(uint32_t layer, const xlayer_raw_data* raw);
// n = 0 succeeds without change; n above 32, or shadows already allocated, fail; otherwise room
// for n shadows (capacity n, count 0).
int32_t xlayer_set_shadow_extent(uint32_t layer, int32_t n);
// Appends a shadow with copies of its live picture and mask; fails at capacity.
int32_t xlayer_set_shadow_data(uint32_t layer, const xlayer_shadow_data* shadow);

// The raw fields; picture and mask stay owned by the layer.
int32_t xlayer_get_raw_data(uint32_t layer, xlayer_raw_data* raw);
int32_t xlayer_get_shadow_count(uint32_t layer);
// The fields of shadow index (0 .. count - 1); the bitmaps stay owned by the layer.
int32_t xlayer_get_shadow_data(uint32_t layer, int32_t index, xlayer_shadow_data* shadow);
