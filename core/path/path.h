// Vector paths: one path of jumps, lines, conic and cubic segments after a start point, in 26.6
// fixed point (1/64 pixel) with y growing downward, filled (non-zero or even-odd rule) or stroked
// with round caps and joins into an 8-bit alpha bitmap. The point (0, 0) lands on the centre of the
// top-left pixel and ((w - 1) 64, (h - 1) 64) on the centre of the bottom-right one.
//
// Rasterisation goes through FreeType's public outline renderer and stroker, on FreeType libraries
// that the unit keeps for reuse (each used by one thread at a time) until it lands.
#pragma once

#include <cstdint>

#include "bmp/bmp.h"

using path_handle = uint32_t;

constexpr uint32_t path_max_objects = 1024;
// The most points a path may hold: its start point plus the end and control points of its segments.
constexpr int32_t path_max_capacity = 4000;
// The most points and contours of a stroke's outline.
constexpr uint32_t path_max_stroke_points = 32767;

constexpr int32_t path_segment_jump = 0;
constexpr int32_t path_segment_line = 1;
constexpr int32_t path_segment_conic = 2;
constexpr int32_t path_segment_cubic = 3;

int32_t path_unit_takeoff();
int32_t path_unit_landing();
int32_t path_unit_is_cruising();

// create gives an empty path (0 when the class is full); destroy and clear free its segments.
path_handle path_object_create();
int32_t path_object_destroy(path_handle path);
int32_t path_object_is(path_handle path);
int32_t path_clear(path_handle path);

// Clears the path, then starts it at the point with room for `capacity` points (0..4000), the start
// point included. 0, with the path left cleared, for a capacity outside 0..4000 or a failed
// allocation.
int32_t path_init(path_handle path, int32_t capacity, int32_t start_x, int32_t start_y);

// Appending: a jump starts a new contour at its point. A jump or line takes one point, a conic two
// (its end point comes first in the arguments, then its control point), a cubic three (end point,
// then both control points). 0, with the path as it was, when it is not initialised or the points
// do not fit into its capacity.
int32_t path_jump_to(path_handle path, int32_t x, int32_t y);
int32_t path_line_to(path_handle path, int32_t x, int32_t y);
int32_t path_conic_to(path_handle path, int32_t end_x, int32_t end_y, int32_t control_x,
                      int32_t control_y);
int32_t path_cubic_to(path_handle path, int32_t end_x, int32_t end_y, int32_t control1_x,
                      int32_t control1_y, int32_t control2_x, int32_t control2_y);

// Fills the path into the whole alpha bitmap (coverage 0..255), by the even-odd rule when the flag
// is non-zero and by the non-zero rule otherwise. A path without segment clears the bitmap and
// succeeds. 0 for an uninitialised path or bitmap (untouched); 0 with the bitmap cleared for a
// failed allocation and when the rasteriser fails: a partial picture is never left behind.
int32_t path_area_bmp_a(path_handle path, bmp_handle alpha, int32_t even_odd);

// Strokes the path into the whole alpha bitmap with round caps and joins; `radius` is half the
// stroke width in 26.6. A closed path joins its last point to its first; an open one gets a cap at
// both ends. A radius <= 0 or a path without segment clears the bitmap and succeeds. 0 for an
// uninitialised path or bitmap (untouched); 0 with the bitmap cleared for a failed allocation, a
// failure of the stroker or the rasteriser, and a stroke of more than 32767 points or contours.
int32_t path_curve_bmp_a(path_handle path, bmp_handle alpha, int32_t closed, int32_t radius);

// Destroys the FreeType libraries that wait for reuse (those in use stay) and gives how many; the
// heap then holds nothing of the unit but its paths. Landing does the same.
int32_t path_release_idle_libraries();
