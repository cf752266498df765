// The path resource: a path of jump, line, conic and cubic segments with non-negative coordinates
// in its own space, fitted through a crop box into a picture of the resource's size, filled or
// stroked into an alpha bitmap, and painted in one colour through that alpha.
#pragma once

#include <cstdint>

#include "bmp/bmp.h"

using respath_handle = uint32_t;

constexpr uint32_t respath_max_objects = 1024;
// Three points per segment stay within the 4000 points of a path.
constexpr int32_t respath_max_segments = 1333;
// The largest coordinate of the crop box when nothing is cropped.
constexpr int32_t respath_box_none_max = 2048;

// Crop box: none (0..2048 on both axes), auto (the bounding box of every coordinate added, control
// points included), custom (the corners given at init).
constexpr int32_t respath_crop_none = 1;
constexpr int32_t respath_crop_auto = 2;
constexpr int32_t respath_crop_custom = 3;

constexpr int32_t respath_fill_non_zero = 1;
constexpr int32_t respath_fill_even_odd = 2;

int32_t respath_unit_takeoff();
int32_t respath_unit_landing();
int32_t respath_unit_is_cruising();

// create gives an empty object (0 when the class is full); destroy and clear free its segments.
respath_handle respath_object_create();
int32_t respath_object_destroy(respath_handle object);
int32_t respath_object_is(respath_handle object);
int32_t respath_clear(respath_handle object);

// Clears the object, then sets it up with room for `segment_capacity` segments (0..1333). Fails,
// leaving the object cleared, unless the size is given with both sides 1..2048, the crop is 1..3,
// the corners {x1, y1, x2, y2} are given for crop custom with x1 and y1 0..2047, x2 and y2 1..2048,
// x1 < x2 and y1 < y2, the thickness is non-zero when stroke is set, fill is 1 (non-zero) or 2
// (even-odd), the adjust is -100..100 when spread is off, and the colour is given. The thickness
// and closing count only with stroke, the fill rule only without it, the adjust only without
// spread.
int32_t respath_init(respath_handle object, const bmp_size* size, int32_t crop,
                     const bmp_rectangle* corners, int32_t stroke, int32_t spread,
                     int32_t thickness, int32_t closed, int32_t fill, int32_t adjust,
                     const bmp_color* color, int32_t segment_capacity);

// Appending a segment: every coordinate 0 or more, room left, and the first segment a jump (the
// path's start point). Conic: end point, then control point; cubic: end point, then both control
// points. With crop auto each coordinate widens the box. 0, with the object as it was, otherwise.
int32_t respath_add_jump_to(respath_handle object, int32_t x, int32_t y);
int32_t respath_add_line_to(respath_handle object, int32_t x, int32_t y);
int32_t respath_add_conic_to(respath_handle object, int32_t x1, int32_t y1, int32_t x2, int32_t y2);
int32_t respath_add_cubic_to(respath_handle object, int32_t x1, int32_t y1, int32_t x2, int32_t y2,
                             int32_t x3, int32_t y3);

// The target becomes the resource's size in its colour, with the path's coverage as alpha: the box
// is fitted between the centres of the first and last pixels, less half the stroke width on every
// side; without spread both axes keep one scale and the spare length is shared by the adjust (-100
// left or top, 100 right or bottom), and with crop custom the bands beside the fitted box are
// cleared. A picture too small for the stroke, or a box without extent, gives a transparent
// picture. Fails for an uninitialised object or one without segment, a mapped coordinate beyond 32
// bits, or a failed bitmap or path operation (the target is then left part drawn).
int32_t respath_render(respath_handle object, bmp_handle target);
