// Shape drawing: rectangles, ellipses and rounded rectangles, filled or outlined, into an 8-bit
// alpha bitmap already initialised to the figure's bounding box (255 inside, 0 outside). The figure
// touches all four sides. Edges of ellipses and rounded corners are anti-aliased by partial
// coverage. Only the lower-right quarter is computed; the other three are its mirror images, and
// the centre row and column of an odd size come from that quarter.
#pragma once

#include <cstdint>

#include "bmp/bmp.h"

int32_t draw_unit_takeoff();
int32_t draw_unit_landing();
int32_t draw_unit_is_cruising();

// The full width and height of the ellipse that rounds each corner of a rounded rectangle.
struct draw_corner_size {
  int32_t width;
  int32_t height;
};

// Every operation fails for a handle that is not a live, initialised alpha bitmap, and when a
// temporary bitmap cannot be made (the target may then be partly drawn). The outlines with a
// thickness <= 0 set every pixel to 0. The rounded rectangles require the corner size; a corner
// width or height <= 0 draws the plain rectangle, and a corner larger than the bitmap is limited to
// it.
int32_t draw_rect_area_bmp_a(bmp_handle target);
int32_t draw_rect_perimeter_bmp_a(bmp_handle target, int32_t thickness);
int32_t draw_elli_area_bmp_a(bmp_handle target);
int32_t draw_elli_perimeter_bmp_a(bmp_handle target, int32_t thickness);
int32_t draw_rrec_area_bmp_a(bmp_handle target, const draw_corner_size* corner);
int32_t draw_rrec_perimeter_bmp_a(bmp_handle target, const draw_corner_size* corner,
                                  int32_t thickness);
