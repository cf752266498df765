// Text for the layout: logical fonts and text strings, both object handles.
//   logical font  "icuextlogift"     which physical font of the pack, at which size, resolution,
//                                    effects and colour, draws the characters of one script;
//   text string   "libicuextstring"  characters, the logical fonts that may draw them (copies owned
//                                    by the string) and the paragraph settings the layout honours.
// Also the bridge that lets the ICU unit's external font instances read a font record of the font
// unit, and the block layout that draws a list of strings into a bitmap. Records belong to the
// thread that builds and lays out one text.
#pragma once

#include <cstdint>

#include "blist/blist.h"
#include "libftext/libftext.h"
#include "libicu/libicu.h"
#include "ustring/ustring.h"

constexpr uint32_t libicuext_logicalfont_max_objects = 2048;
constexpr uint32_t libicuext_string_max_objects = 1024;

using libicuext_font_properties = libftext_font_properties;
using libicuext_physical_font_id = libftext_physical_font_id;

// Script codes: 0 the default font (any script); 100 to 6500, one hundred apart, the scripts Common,
// Latin, Greek, Cyrillic, ... Nko in ICU's order of its first 65 scripts; 9900 an unknown script;
// language variants within their script's hundred (401 Macedonian and 402 Serbian Cyrillic; 701
// Kurdish, 702 Sindhi and 703 Urdu Arabic; 3601 simplified Chinese, 3602 traditional Chinese, 3603
// Japanese and 3604 Korean Han).
using libicuext_script_code = int32_t;
constexpr libicuext_script_code libicuext_script_default = 0;
constexpr libicuext_script_code libicuext_script_unknown = 9900;

int32_t libicuext_unit_takeoff();
void libicuext_unit_landing();
int32_t libicuext_unit_is_cruising();

// 1 for every accepted script code.
int32_t libicuext_script_is_valid(libicuext_script_code code);
// The locale the layout gives a run of the script: "mk_MK", "sr_RS", "ku_IR", "sd_PK", "ur_PK",
// "zh_CN" (3600 and 3601), "zh_TW", "ja_JP", "ko_KR", else "en_US".
const char* libicuext_script_locale(libicuext_script_code code);
// The script a variant belongs to (401, 402 give 400; 701 to 703 give 700; 3601 to 3604 give
// 3600); any other code itself.
libicuext_script_code libicuext_script_base(libicuext_script_code code);

// ---- Logical fonts ----------------------------------------------------------------------------------
uint32_t libicuext_logicalfont_object_create();
int32_t libicuext_logicalfont_object_destroy(uint32_t font);
int32_t libicuext_logicalfont_object_is(uint32_t font);
int32_t libicuext_logicalfont_clear(uint32_t font);
// Checks the script code, the physical font id, the properties' presence, then size (8..72), scale
// x and y (each exactly one of the seven dpi / 72), dpi (96, 120, 144, 192, 240, 288, 384),
// spacing, stretching (-100..100), xbold (0..100), xitalic (-100..100) and opacity (0..100); then
// stores all and marks the font set. A failure leaves the record unchanged.
int32_t libicuext_logicalfont_init(uint32_t font, libicuext_script_code script,
                                   libicuext_physical_font_id physical_font,
                                   const libicuext_font_properties* properties);
// 1 when both exist and agree in every field but the set flag.
int32_t libicuext_logicalfont_is_same(uint32_t a, uint32_t b);
// Copies a set source, set flag included; fails (traced) for a missing destination or a missing or
// unset source.
int32_t libicuext_logicalfont_copy_from(uint32_t destination, uint32_t source);
// The field of a set font; 0 for a missing or unset one.
libicuext_script_code libicuext_logicalfont_get_uniscript(uint32_t font);
libicuext_physical_font_id libicuext_logicalfont_get_physical_font(uint32_t font);
int32_t libicuext_logicalfont_get_font_properties(uint32_t font,
                                                  libicuext_font_properties* properties);
// Ascent plus descent in pixels of the font's physical font opened with the given properties (not
// its own), unturned, in a font context of its own; 0 (traced) on any failure.
int32_t libicuext_logicalfont_get_font_frame_height(uint32_t font,
                                                    const libicuext_font_properties* properties);

// ---- Text strings -----------------------------------------------------------------------------------
// A new cleared string with its own empty characters and font list; 0 when anything cannot be made.
uint32_t libicuext_string_object_create();
int32_t libicuext_string_object_destroy(uint32_t string);
int32_t libicuext_string_object_is(uint32_t string);
// Empties the characters, destroys the string's logical fonts and empties its list, zeroes the flag
// and the settings.
int32_t libicuext_string_clear(uint32_t string);
// join 1 starts a paragraph, 2 and 3 continue it; align 1..4; line spacing -100..100; vertical
// style 1..3. Checks, clears the string, copies the characters and each logical font (which must be
// set) into new ones owned by the string. A failure after the clear leaves the string cleared.
int32_t libicuext_string_init(uint32_t string, ustring characters, uint32_t logical_fonts,
                              int32_t join, int32_t align, int32_t line_spacing,
                              int32_t vertical_style);
int32_t libicuext_string_is_same(uint32_t a, uint32_t b);
int32_t libicuext_string_copy_from(uint32_t destination, uint32_t source);
// Getters of a set string; the handles belong to the string. Otherwise 0, 0, -1, -1, -101, -1.
ustring libicuext_string_get_characters(uint32_t string);
uint32_t libicuext_string_get_logical_fonts(uint32_t string);
int32_t libicuext_string_get_join(uint32_t string);
int32_t libicuext_string_get_align(uint32_t string);
int32_t libicuext_string_get_line_spacing(uint32_t string);
int32_t libicuext_string_get_vertical_style(uint32_t string);

// ---- Font bridge ------------------------------------------------------------------------------------
// Fills the callback record of an external font instance with the font unit's answers for the font
// record (the context is the handle, widened). Every answer checks the handle first and gives 0,
// 0.0 or null for one that names no font record; advances come without rendering the glyph.
void libicuext_setup_external_call_back(ExternalCallBack* callbacks, uint32_t font);

// ---- Text block layout --------------------------------------------------------------------------------
// Orientations of a text block: how lines advance, the paragraph's direction, and for the vertical
// ones the quarter turn that brings the block, laid out in a working bitmap of swapped size, into
// the target.
constexpr int32_t libicuext_orientation_h_ttb_ltr = 1;  // lines downwards, left to right
constexpr int32_t libicuext_orientation_h_ttb_rtl = 2;  // lines downwards, right to left
constexpr int32_t libicuext_orientation_h_btt_ltr = 3;  // lines upwards, left to right
constexpr int32_t libicuext_orientation_h_btt_rtl = 4;  // lines upwards, right to left
constexpr int32_t libicuext_orientation_v_ltr_ttb = 5;  // turned clockwise
constexpr int32_t libicuext_orientation_v_ltr_btt = 6;  // turned counter-clockwise
constexpr int32_t libicuext_orientation_v_rtl_ttb = 7;  // turned clockwise
constexpr int32_t libicuext_orientation_v_rtl_btt = 8;  // turned counter-clockwise

// Lays the strings (a handle list of text strings, at least one, every one set) out into the whole
// target, which is cleared to transparent black first: strings split into paragraphs by their join
// (1 opens one, 2 adds a space, 3 nothing; each string cut to 4096 characters, line ends removed),
// script runs drawn by the logical font of their script, lines broken at the width less the
// paragraph's ascent, aligned on their ink, underlined and struck out. 1 when the block was laid out,
// also when not all of it fitted (the lines that fit are drawn) or when nothing fitted; 0 on failure
// (traced), when the target keeps what was drawn so far. A bad target, list or orientation (1 to 8)
// gives 0.
int32_t libicuext_block_layout_rgba(bmp_handle target, uint32_t strings, int32_t orientation);
// The same layout into an alpha bitmap: glyphs only, no underlines or strikeouts.
int32_t libicuext_block_layout_a(bmp_handle target, uint32_t strings, int32_t orientation);
