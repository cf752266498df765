// Bilinear scaling of RGBA bitmaps along one axis at a time, by a factor between one half and two,
// with alpha-weighted colours so that transparent pixels do not darken their neighbours.
#pragma once

#include <cstdint>

#include "bmp/bmp.h"

// Direction 1 resizes the width, 2 the height.
constexpr uint32_t bilinear_direction_width = 1;
constexpr uint32_t bilinear_direction_height = 2;

int32_t bilinear_unit_takeoff();
int32_t bilinear_unit_landing();
int32_t bilinear_unit_is_cruising();

// Direction 1 makes the target new W x source H, direction 2 source W x new H; the other side of
// the new size only takes part in the checks. Both must be live RGBA bitmaps and the source
// initialised; new W and new H lie in 1..2048, and each side of the new size is at most twice and
// at least half the source's. Each target pixel mixes the two source pixels nearest its centre.
// Target and source may be the same bitmap: the result is then built apart and copied at the end.
// A failed check or work-space allocation leaves the target unchanged; a failure to give the
// target its new pixels leaves it without any.
int32_t bilinear_resize_rgba(bmp_handle target, bmp_handle source, const bmp_size* new_size,
                             uint32_t direction);

// A resize in width to new W (source W x source H into new W x source H), then in height to new H,
// in one sweep without the picture between them: the same pixels as the two calls above, with the
// same checks on each. Each row in between is made once, when the first target row needs it.
// Target and source must differ. A failed check or work-space allocation leaves the target
// unchanged; a failure to give the target its new pixels leaves it without any.
int32_t bilinear_resize_rgba_width_then_height(bmp_handle target, bmp_handle source,
                                               const bmp_size* new_size);

// The first target column (direction 1) or row (direction 2) that takes its colour partly from
// the source pixel at the position: out becomes (that column, y) or (x, that row). The position
// must lie inside the old size, and the sizes obey the checks of the resize. out is set to (0, 0)
// first; 0 when no column or row takes the pixel.
int32_t bilinear_get_resized_pos(bmp_position* out, bmp_position position,
                                 const bmp_size* new_size, const bmp_size* old_size,
                                 uint32_t direction);
