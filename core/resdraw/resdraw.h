// The figure resource: a rectangle, rounded rectangle or ellipse over the whole of the resource's
// size, filled or outlined, in one colour.
#pragma once

#include <cstdint>

#include "bmp/bmp.h"
#include "draw/draw.h"

using resdraw_handle = uint32_t;

constexpr uint32_t resdraw_max_objects = 1024;

constexpr int32_t resdraw_figure_rect = 1;
constexpr int32_t resdraw_figure_roundrect = 2;
constexpr int32_t resdraw_figure_ellipse = 3;

// The largest corner width or height of a rounded rectangle.
constexpr int32_t resdraw_max_corner = 2048;

int32_t resdraw_unit_takeoff();
int32_t resdraw_unit_landing();
int32_t resdraw_unit_is_cruising();

resdraw_handle resdraw_object_create();
int32_t resdraw_object_destroy(resdraw_handle object);
int32_t resdraw_object_is(resdraw_handle object);
// Back to the defaults: uninitialised, figure rect.
int32_t resdraw_clear(resdraw_handle object);

// Clears the object, then records the figure. Fails, leaving it cleared, unless the size is given
// with both sides 1..2048, the figure is 1..3, the thickness is non-zero when outline is set, the
// corner is given with both lengths 0..2048 for the rounded rectangle (it is ignored otherwise),
// and the colour is given.
int32_t resdraw_init(resdraw_handle object, const bmp_size* size, int32_t figure, int32_t outline,
                     int32_t thickness, const draw_corner_size* corner, const bmp_color* color);

// The target becomes the resource's size with the colour everywhere and the figure's coverage as
// alpha. Fails for an uninitialised object and a failed bitmap or drawing operation.
int32_t resdraw_render(resdraw_handle object, bmp_handle target);
