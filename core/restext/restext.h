// The text resource: texts laid out into a picture of the resource's size at 192 dots per inch.
// Two classes: a font set (restext_setfont), up to 16 fonts each drawing a list of scripts, and the
// resource itself (restext), up to 16 texts each with its own font set and paragraph settings, laid
// out together in one of eight orientations. Functions return 1 or 0 without codes; handles 0 for
// none.
#pragma once

#include <cstdint>

#include "bmp/bmp.h"
#include "ustring/ustring.h"

using restext_setfont_handle = uint32_t;
using restext_handle = uint32_t;

constexpr uint32_t restext_setfont_max_objects = 1024;
constexpr uint32_t restext_max_objects = 1024;
constexpr int32_t restext_max_fonts = 16;
constexpr int32_t restext_max_scripts = 16;
constexpr int32_t restext_max_texts = 16;

// Script codes of a font: 100001 the default script (any script), every multiple of 10 from 100010
// to 100650, the language variants 100041, 100042, 100071..100073 and 100361..100364, and 109999.
constexpr int32_t restext_script_default = 100001;

// Text alignment, vertical style and join with the text before.
constexpr int32_t restext_talign_begin = 300;
constexpr int32_t restext_talign_end = 301;
constexpr int32_t restext_talign_center = 302;
constexpr int32_t restext_talign_justify = 303;
constexpr int32_t restext_vstyle_natural = 400;
constexpr int32_t restext_vstyle_opposite = 401;
constexpr int32_t restext_vstyle_upright = 402;
constexpr int32_t restext_join_none = 200;
constexpr int32_t restext_join_space = 201;
constexpr int32_t restext_join_nospace = 202;

// Orientations: 101 h-ttb-ltr, 102 h-ttb-rtl, 103 h-btt-ltr, 104 h-btt-rtl, 105 v-ltr-ttb,
// 106 v-ltr-btt, 107 v-rtl-ttb, 108 v-rtl-btt.
constexpr int32_t restext_orientation_first = 101;
constexpr int32_t restext_orientation_last = 108;

int32_t restext_unit_takeoff();
int32_t restext_unit_landing();
int32_t restext_unit_is_cruising();

// ---- Font sets ------------------------------------------------------------------------------------
restext_setfont_handle restext_setfont_object_create();
int32_t restext_setfont_object_destroy(restext_setfont_handle set);
int32_t restext_setfont_object_is(restext_setfont_handle set);
// Every field 0.
int32_t restext_setfont_clear(restext_setfont_handle set);
// Clears, then declares the number of fonts (1..16) that the adds must bring.
int32_t restext_setfont_init(restext_setfont_handle set, int32_t font_count);
// Appends a font. Refused, leaving the set as it was, unless the set is initialised and not full,
// the script count is 1..16, every script is an accepted code, no script occurs twice in the list
// nor in an earlier font, the first font has exactly the one script 100001, the physical font is one
// of the pack's 91 ids 21XXNN, the height is 8..72 points, spacing, stretching and xitalic are
// -100..100, xbold and opacity 0..100, and the colour is given. Underline and strikeout are stored
// as given.
int32_t restext_setfont_add(restext_setfont_handle set, const int32_t* scripts, int32_t script_count,
                            int32_t physical_font, double height, int32_t spacing, int32_t stretching,
                            int32_t xbold, int32_t xitalic, int32_t underline, int32_t strikeout,
                            int32_t opacity, const bmp_color* color);

// ---- Text resources -------------------------------------------------------------------------------
// A resource with its 16 text strings, or 0 (nothing left behind).
restext_handle restext_object_create();
// Clears, then destroys the strings and the object.
int32_t restext_object_destroy(restext_handle text);
int32_t restext_object_is(restext_handle text);
// Empties the strings (fails when one cannot be emptied) and resets the rest.
int32_t restext_clear(restext_handle text);
// Clears, then sets the size (1..640 by 1..480), the orientation (101..108) and the number of texts
// (1..16) the adds must bring.
int32_t restext_init(restext_handle text, const bmp_size* size, int32_t orientation, int32_t text_count);
// Appends a copy of the characters with a complete font set (all its declared fonts added), talign
// 300..303, line spacing -100..100, vstyle 400..402 and join 200..202.
int32_t restext_add(restext_handle text, ustring characters, restext_setfont_handle font_set,
                    int32_t talign, int32_t line_spacing, int32_t vstyle, int32_t join);
// Lays the texts out into the target, which becomes the resource's size: each text with tabs and
// line breaks turned into spaces, runs of spaces collapsed and both ends trimmed (an empty text
// that opens a paragraph becomes one space), one logical font per script of each font of its set.
// Needs every declared text added. On failure the target holds what was drawn so far.
int32_t restext_render(restext_handle text, bmp_handle target);
