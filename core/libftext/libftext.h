// Font faces: a physical font of the font pack opened as a FreeType face at one size, resolution,
// style and rotation, with its metrics worked out once, its glyphs rendered into alpha bitmaps and
// placed into the layout's bitmaps, and its sfnt tables shared by every layout through one cache.
//
// Three kinds of record, each reached by an object handle:
//   font context  "libftextcontext"  one FreeType library instance; a layout makes one and opens its
//                                    fonts in it, so fonts of different layouts share no FreeType state;
//   font record   "libftext"         one face at one size and style;
//   table entry   "internaltable"    one sfnt table of one physical font, shared by all threads.
//
// Lengths inside a font record are 26.6 fixed point (1/64 pixel, y upwards as in the font); the
// getters give whole pixels, the fraction dropped towards zero. Contexts, fonts and their glyphs
// belong to the thread that uses them; only the table cache is shared, under its own mutex.
#pragma once

#include <cstdint>

#include "bmp/bmp.h"

constexpr uint32_t libftext_context_max_objects = 1024;
constexpr uint32_t libftext_max_objects = 1024;
// One entry per physical font and table tag: the shaper asks for some twenty tables of each font.
constexpr uint32_t libftext_table_max_objects = 4096;

// The largest glyph index that the glyph operations accept.
constexpr uint32_t libftext_max_glyph = 65535;

// A physical font: family F and variant V of the pack give the id F x 10000 + V.
using libftext_physical_font_id = int32_t;

// What a font record is opened with: the size in points (8 to 72, fractions allowed), the scales
// (each exactly dpi / 72 for one of the seven resolutions, taken independently of the dpi field), the
// resolution (96, 120, 144, 192, 240, 288 or 384), spacing (-100..100, extra advance in
// two-hundredths of the line height), stretching (-100..100: -100 halves, 100 doubles the width),
// xbold (0..100), xitalic (-100..100: 100 slants by one half), the underline and strikeout flags (not
// checked here), the opacity in percent (0..100) and the colour for RGBA targets.
struct libftext_font_properties {
  float size;
  float scale_x;
  float scale_y;
  int32_t dpi;
  int32_t spacing;
  int32_t stretching;
  int32_t xbold;
  int32_t xitalic;
  int32_t underline;
  int32_t strikeout;
  int32_t opacity;
  uint8_t red;
  uint8_t green;
  uint8_t blue;
};

// Glyph rotations: 0 none; 1 a quarter turn counter-clockwise as seen, the glyph then shifted right
// by the ascent; 2 a quarter turn clockwise, shifted right by the descent; 3 a half turn.
constexpr int32_t libftext_rotation_none = 0;
constexpr int32_t libftext_rotation_counter_clockwise = 1;
constexpr int32_t libftext_rotation_clockwise = 2;
constexpr int32_t libftext_rotation_half_turn = 3;

struct libftext_advance {
  float x;
  float y;
};

// Registers the three classes, points FreeType's file layer at the font pack and makes the table
// cache; anything made is undone when a step fails (0). Landing frees every cached table, clears the
// file layer and unregisters the classes.
int32_t libftext_unit_takeoff();
void libftext_unit_landing();
int32_t libftext_unit_is_cruising();

// 1 when the id names one of the pack's physical fonts.
int32_t libftext_is_physical_font(libftext_physical_font_id id);

// ---- Contexts -------------------------------------------------------------------------------------
// create gives a closed context (0 when the class is full); destroy and clear close its library,
// which closes every face still open in it: a font of that context is closed from then on.
uint32_t libftext_context_object_create();
int32_t libftext_context_object_destroy(uint32_t context);
int32_t libftext_context_object_is(uint32_t context);
int32_t libftext_context_clear(uint32_t context);
// Closes any library the context holds and makes a new one; 0 when FreeType refuses.
int32_t libftext_context_init(uint32_t context);

// ---- Font records ---------------------------------------------------------------------------------
uint32_t libftext_object_create();
int32_t libftext_object_destroy(uint32_t font);
int32_t libftext_object_is(uint32_t font);
// Closes the face and resets every field (stretch factor 1).
int32_t libftext_clear(uint32_t font);
// Opens the physical font's face in the context's library with the properties and rotation and
// works out its metrics. An open record is closed first. Fails, leaving the record closed, for a
// missing record, context or properties, a property or rotation out of range, an unknown id, a face
// that cannot be opened or sized, an underline or strikeout thickness below zero, or a glyph 3 that
// the face has but cannot load, or memory running out while the capital H is measured.
int32_t libftext_init(uint32_t font, uint32_t context, libftext_physical_font_id physical_font,
                      const libftext_font_properties* properties, int32_t rotation);

// ---- Glyphs ---------------------------------------------------------------------------------------
// Glyph 0 (no glyph) draws a hollow box three quarters of the capital height wide, which is also its
// advance; glyph 3 stands for the space glyph when it has no contours in the font. Every operation
// renders the glyph afresh; indexes above 65535 fail.

// 1 when the font is open and maps the code point to a glyph other than 0.
int32_t libftext_has_code_support(uint32_t font, uint32_t code_point);
// The face's glyph of U+0020 (0 when it has none, or for a bad handle).
uint32_t libftext_find_space_glyph_index(uint32_t font);
// The size of the glyph's image (0 by 0 without pixels) and its top-left corner relative to the pen
// (y downwards).
int32_t libftext_find_glyph_box(uint32_t font, int32_t* width, int32_t* height, int32_t* left,
                                int32_t* top, uint32_t glyph);
// Places the glyph's coverage, scaled by the opacity, at pen + (left, top): per pixel the larger
// alpha in an alpha target, the font's colour by the compose rule in an RGBA target. A glyph without
// pixels succeeds and draws nothing.
int32_t libftext_rasterize_glyph_a(uint32_t font, bmp_handle target, const bmp_position* pen,
                                   uint32_t glyph);
int32_t libftext_rasterize_glyph_rgba(uint32_t font, bmp_handle target, const bmp_position* pen,
                                      uint32_t glyph);
// A view of outlines: one pixel of full alpha (of the colour in RGBA) at every point of the glyph's
// final outline, on and off the curve, instead of the filled glyph. Fails when a point cannot be
// drawn.
int32_t libftext_rasterize_outline_points_a(uint32_t font, bmp_handle target,
                                            const bmp_position* pen, uint32_t glyph);
int32_t libftext_rasterize_outline_points_rgba(uint32_t font, bmp_handle target,
                                               const bmp_position* pen, const bmp_color* color,
                                               uint32_t glyph);
// x: the glyph's advance in whole pixels (rounded down; 0 unless positive); y: always 0.
int32_t libftext_get_glyph_advance(uint32_t font, libftext_advance* advance, uint32_t glyph);
// The same advance as libftext_get_glyph_advance, from the loaded glyph without rendering it (for
// the shaper, which asks for every glyph of a paragraph).
int32_t libftext_measure_glyph_advance(uint32_t font, libftext_advance* advance, uint32_t glyph);
// A point of the glyph's final outline in whole pixels (towards zero), y upwards; 0 for an index
// that is negative or not below the point count.
int32_t libftext_get_glyph_point(uint32_t font, float* x, float* y, uint32_t glyph,
                                 int32_t point_index);

// ---- Tables ---------------------------------------------------------------------------------------
// The sfnt table `tag` of the font's physical font, from the cache shared by every font and thread,
// loaded on first use. A table the font lacks gives data null and size 0 with result 1 (and is
// remembered as missing). 0 for a bad handle, a closed font, null outputs, a zero tag, or a table
// that cannot be loaded. A cached table stays valid and unchanged until the unit lands and belongs
// to the cache (*owned 0). When the cache is full, a caller that passes `owned` gets a copy of its
// own (*owned 1) that it gives back with libftext_free_font_table; without `owned` a full cache fails.
int32_t libftext_get_font_table(uint32_t font, const uint8_t** data, int32_t* size, uint32_t tag,
                                int32_t* owned);
// Frees a table copy that libftext_get_font_table gave with *owned 1; null is ignored.
void libftext_free_font_table(const uint8_t* data);

// ---- Metrics (0 for a bad handle or a closed font) ---------------------------------------------------
int32_t libftext_get_units_per_em(uint32_t font);
int32_t libftext_get_ascent(uint32_t font);
// A positive distance below the baseline.
int32_t libftext_get_descent(uint32_t font);
int32_t libftext_get_leading(uint32_t font);
// Positive below the baseline.
int32_t libftext_get_underline_position(uint32_t font);
int32_t libftext_get_underline_thickness(uint32_t font);
// Above the baseline.
int32_t libftext_get_strikeout_position(uint32_t font);
int32_t libftext_get_strikeout_thickness(uint32_t font);
int32_t libftext_get_capital_height(uint32_t font);
// The size in points: the ICU side multiplies it by the scale factors.
float libftext_get_xpixels_per_em(uint32_t font);
float libftext_get_ypixels_per_em(uint32_t font);
float libftext_get_scale_factor_x(uint32_t font);
float libftext_get_scale_factor_y(uint32_t font);

// ---- Record fields (no open check) -----------------------------------------------------------------
uint32_t libftext_get_context(uint32_t font);                          // 0 for a bad handle
libftext_physical_font_id libftext_get_physical_font(uint32_t font);   // -1 for a bad handle
int32_t libftext_get_glyph_rotation(uint32_t font);                    // -1 for a bad handle
int32_t libftext_get_font_properties(uint32_t font, libftext_font_properties* properties);

// ---- Test seam --------------------------------------------------------------------------------------
// Frees every cached table, so that tests that count heap blocks end with an empty cache. Every table
// handed out before becomes invalid: only for tests, with no fetch running.
void libftext_empty_table_cache();
