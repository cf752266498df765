// The pixel resource: a grid of literal pixels, added one by one in row order, scaled to the
// resource's size with the stepwise resize.
#pragma once

#include <cstdint>

#include "bmp/bmp.h"

using respixels_handle = uint32_t;

constexpr uint32_t respixels_max_objects = 1024;

// Pixel kinds: which add operation the object takes and what it stores per pixel.
constexpr int32_t respixels_kind_rgba = 1;  // (r, g, b, a)
constexpr int32_t respixels_kind_rgb = 2;   // (r, g, b, default alpha)
constexpr int32_t respixels_kind_ya = 3;    // (grey, grey, grey, a)
constexpr int32_t respixels_kind_y = 4;     // (grey, grey, grey, default alpha)
constexpr int32_t respixels_kind_a = 5;     // (default colour, a)

int32_t respixels_unit_takeoff();
int32_t respixels_unit_landing();
int32_t respixels_unit_is_cruising();

respixels_handle respixels_object_create();
// destroy and clear free the pixels; clear goes back to the defaults (kind rgba).
int32_t respixels_object_destroy(respixels_handle object);
int32_t respixels_object_is(respixels_handle object);
int32_t respixels_clear(respixels_handle object);

// Sets up a grid of columns x rows zeroed pixels. Fails when the object is already initialised
// (clear it first), the size is missing or a side, the columns or the rows are not positive, the
// kind is outside 1..5, or the grid cannot be allocated. A missing default colour is black. No
// upper limit is checked here: render refuses sizes and grids beyond 2048.
int32_t respixels_init(respixels_handle object, const bmp_size* size, int32_t columns, int32_t rows,
                       int32_t kind, const bmp_color* default_color, uint8_t default_alpha);

// Each appends the next pixel in row order; 0 unless the object is initialised, of the matching
// kind and not yet full (the colour, where taken, must be given). The add that fills the grid
// makes it full.
int32_t respixels_add_rgba(respixels_handle object, const bmp_color* color, uint8_t alpha);
int32_t respixels_add_rgb(respixels_handle object, const bmp_color* color);
int32_t respixels_add_ya(respixels_handle object, uint8_t grey, uint8_t alpha);
int32_t respixels_add_y(respixels_handle object, uint8_t grey);
int32_t respixels_add_a(respixels_handle object, uint8_t alpha);

// The target becomes the resource's size with the grid scaled to it (copied when of that size).
// Fails unless the object is initialised and full, for a size or grid beyond 2048 by 2048, and for
// a failed resize or bitmap operation.
int32_t respixels_render(respixels_handle object, bmp_handle target);
