// The image resource: a decoded picture (or a rectangle of it) fitted into the resource's size by
// one of five aspect modes. Also the stepwise resize that the picture resources share: bilinear
// passes of at most a doubling or a halving each, horizontal passes first.
#pragma once

#include <cstdint>

#include "bmp/bmp.h"

using resimage_handle = uint32_t;

constexpr uint32_t resimage_max_objects = 1024;

// Aspect modes; none after create or clear.
constexpr int32_t resimage_aspect_none = 100;
constexpr int32_t resimage_aspect_base = 101;  // fitted inside, proportions kept, placed by adjust
constexpr int32_t resimage_aspect_spread = 102;  // stretched to the size
constexpr int32_t resimage_aspect_zoom = 103;    // filling the size, proportions kept, overflow cut
constexpr int32_t resimage_aspect_echo = 104;    // as base, repeated along the free axis
constexpr int32_t resimage_aspect_tile = 105;    // at its own size, repeated from the origin

// Selections; none after create or clear.
constexpr int32_t resimage_selection_none = 200;
constexpr int32_t resimage_selection_entire = 201;
constexpr int32_t resimage_selection_bounds = 202;

// The most bilinear passes per axis of the stepwise resize: no side changes by more than 2^10.
constexpr int32_t resimage_max_steps = 10;

int32_t resimage_unit_takeoff();
int32_t resimage_unit_landing();
int32_t resimage_unit_is_cruising();

resimage_handle resimage_object_create();
int32_t resimage_object_destroy(resimage_handle object);
int32_t resimage_object_is(resimage_handle object);
// Back to the defaults: uninitialised, aspect none, selection none, no source.
int32_t resimage_clear(resimage_handle object);

// Clears the object, then records the resource. Fails, leaving it cleared, unless the size is given
// with both sides 1..2048, the aspect is 101..105, the adjust -100..100, the selection 201 or 202,
// the origin is given with both coordinates 0..2047 for tile (it is ignored otherwise), the bounds
// {left, top, right, bottom} (right and bottom exclusive) are given for selection 202 with left and
// top 0..2047, right and bottom 1..2048, left < right and top < bottom, and the source is a live,
// initialised RGBA bitmap. The source is referenced, not copied: it must stay alive until render.
int32_t resimage_init(resimage_handle object, const bmp_size* size, int32_t aspect, int32_t adjust,
                      const bmp_position* origin, int32_t selection, const bmp_rectangle* bounds,
                      bmp_handle source);

// The target becomes the resource's size, transparent black wherever the image does not lie. Bounds
// that start outside the source give the transparent picture. Fails for an uninitialised object, a
// source no longer initialised, a resize beyond ten passes on an axis, or a failed bitmap operation
// (the target is then left as the failing step left it).
int32_t resimage_render(resimage_handle object, bmp_handle target);
// The same for a source that the caller no longer needs: where the result is the whole source as it
// is, the target takes the source's pixels instead of a copy and the source is left empty.
int32_t resimage_render_taking(resimage_handle object, bmp_handle target);

// The target becomes the source resized to the size: a copy for the same size; otherwise per axis
// the fewest passes (1..10) that reach the new length by doublings or by halvings ((s + 1) / 2),
// the last pass going to the exact length, all horizontal passes before the vertical ones. Fails
// for a size outside 1..2048, an uninitialised source, an axis that would need more than ten
// passes, or a failed bitmap operation. Target and source may be the same bitmap.
int32_t resimage_stepwise_resize(bmp_handle target, bmp_handle source, const bmp_size* size);
