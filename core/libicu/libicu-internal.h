// What the parts of the ICU unit share: the HarfBuzz calls (each through a libicu_hb_ wrapper, the
// only place that names HarfBuzz), the shaping side of an external font instance, and the callback
// table that every shaping font uses.
#pragma once

#include <hb-ot.h>
#include <hb.h>

#include <cstdint>

#include "libicu/libicu.h"

// ---- HarfBuzz wrappers: arguments and results passed unchanged ------------------------------------
inline hb_face_t* libicu_hb_face_create_for_tables(hb_reference_table_func_t get, void* data,
                                                   hb_destroy_func_t destroy) {
  return hb_face_create_for_tables(get, data, destroy);
}
inline void libicu_hb_face_destroy(hb_face_t* face) { hb_face_destroy(face); }
inline void libicu_hb_face_set_upem(hb_face_t* face, unsigned upem) { hb_face_set_upem(face, upem); }
inline hb_blob_t* libicu_hb_blob_create(const char* data, unsigned length, hb_memory_mode_t mode,
                                        void* user_data, hb_destroy_func_t destroy) {
  return hb_blob_create(data, length, mode, user_data, destroy);
}
inline hb_font_t* libicu_hb_font_create(hb_face_t* face) { return hb_font_create(face); }
inline hb_font_t* libicu_hb_font_create_sub_font(hb_font_t* parent) {
  return hb_font_create_sub_font(parent);
}
inline void libicu_hb_font_destroy(hb_font_t* font) { hb_font_destroy(font); }
inline void libicu_hb_font_set_scale(hb_font_t* font, int x, int y) { hb_font_set_scale(font, x, y); }
inline void libicu_hb_font_set_ppem(hb_font_t* font, unsigned x, unsigned y) {
  hb_font_set_ppem(font, x, y);
}
inline void libicu_hb_font_set_funcs(hb_font_t* font, hb_font_funcs_t* funcs, void* data,
                                     hb_destroy_func_t destroy) {
  hb_font_set_funcs(font, funcs, data, destroy);
}
inline hb_bool_t libicu_hb_font_get_nominal_glyph(hb_font_t* font, hb_codepoint_t unicode,
                                                  hb_codepoint_t* glyph) {
  return hb_font_get_nominal_glyph(font, unicode, glyph);
}
inline hb_bool_t libicu_hb_font_is_immutable(hb_font_t* font) { return hb_font_is_immutable(font); }
inline void libicu_hb_font_make_immutable(hb_font_t* font) { hb_font_make_immutable(font); }
inline hb_font_funcs_t* libicu_hb_font_funcs_create() { return hb_font_funcs_create(); }
inline void libicu_hb_font_funcs_destroy(hb_font_funcs_t* funcs) { hb_font_funcs_destroy(funcs); }
inline void libicu_hb_font_funcs_make_immutable(hb_font_funcs_t* funcs) {
  hb_font_funcs_make_immutable(funcs);
}
inline void libicu_hb_font_funcs_set_glyph_h_advance_func(hb_font_funcs_t* funcs,
                                                         hb_font_get_glyph_h_advance_func_t func) {
  hb_font_funcs_set_glyph_h_advance_func(funcs, func, nullptr, nullptr);
}
inline void libicu_hb_font_funcs_set_glyph_contour_point_func(
    hb_font_funcs_t* funcs, hb_font_get_glyph_contour_point_func_t func) {
  hb_font_funcs_set_glyph_contour_point_func(funcs, func, nullptr, nullptr);
}
inline hb_buffer_t* libicu_hb_buffer_create() { return hb_buffer_create(); }
inline hb_bool_t libicu_hb_buffer_allocation_successful(hb_buffer_t* buffer) {
  return hb_buffer_allocation_successful(buffer);
}
inline void libicu_hb_buffer_destroy(hb_buffer_t* buffer) { hb_buffer_destroy(buffer); }
inline void libicu_hb_buffer_clear_contents(hb_buffer_t* buffer) { hb_buffer_clear_contents(buffer); }
inline void libicu_hb_buffer_add_utf16(hb_buffer_t* buffer, const uint16_t* text, int length,
                                       unsigned offset, int count) {
  hb_buffer_add_utf16(buffer, text, length, offset, count);
}
inline void libicu_hb_buffer_set_direction(hb_buffer_t* buffer, hb_direction_t direction) {
  hb_buffer_set_direction(buffer, direction);
}
inline void libicu_hb_buffer_set_script(hb_buffer_t* buffer, hb_script_t script) {
  hb_buffer_set_script(buffer, script);
}
inline void libicu_hb_buffer_set_language(hb_buffer_t* buffer, hb_language_t language) {
  hb_buffer_set_language(buffer, language);
}
inline void libicu_hb_buffer_set_cluster_level(hb_buffer_t* buffer, hb_buffer_cluster_level_t level) {
  hb_buffer_set_cluster_level(buffer, level);
}
inline void libicu_hb_buffer_set_invisible_glyph(hb_buffer_t* buffer, hb_codepoint_t glyph) {
  hb_buffer_set_invisible_glyph(buffer, glyph);
}
inline hb_glyph_info_t* libicu_hb_buffer_get_glyph_infos(hb_buffer_t* buffer, unsigned* length) {
  return hb_buffer_get_glyph_infos(buffer, length);
}
inline hb_glyph_position_t* libicu_hb_buffer_get_glyph_positions(hb_buffer_t* buffer,
                                                                 unsigned* length) {
  return hb_buffer_get_glyph_positions(buffer, length);
}
inline void libicu_hb_shape(hb_font_t* font, hb_buffer_t* buffer) {
  hb_shape(font, buffer, nullptr, 0);
}
inline hb_script_t libicu_hb_script_from_string(const char* text) {
  return hb_script_from_string(text, -1);
}
inline hb_language_t libicu_hb_language_from_string(const char* text) {
  return hb_language_from_string(text, -1);
}

// ---- The shaping side of an instance -----------------------------------------------------------------
// HarfBuzz positions are in 1/1024 pixel: the font's scale is its pixels per em times 1024.
constexpr int32_t libicu_units_per_pixel = 1024;

// Advances are kept per glyph in pages of 256, each made from callmem on first use, so that a
// paragraph asks the font unit once for each distinct glyph.
constexpr uint32_t libicu_advance_page_size = 256;
constexpr uint32_t libicu_advance_page_count = 256;

struct libicu_shaping_font {
  hb_face_t* face;      // over the font unit's table cache, through the callbacks
  hb_font_t* parent;    // HarfBuzz's own OpenType functions (cmap, glyph extents)
  hb_font_t* font;      // advances and contour points from the instance
  const ExternalFontInstance* instance;
  // Advances in 1/1024 pixel, -1 until asked once.
  int32_t* advance_pages[libicu_advance_page_count];
};

namespace libicu_internal {

// The font functions that every shaping font uses (made at takeoff, immutable); null when down.
hb_font_funcs_t* font_funcs();
int32_t font_funcs_takeoff();
void font_funcs_landing();

// 1 when the cmap table has a Windows Unicode subtable (platform 3, encoding 10, else 1) of format
// 4 or 12: the subtable that the instance maps characters with.
int32_t has_unicode_subtable(const uint8_t* cmap, int32_t size);

}  // namespace libicu_internal

// ---- Run arrays of the paragraph layout ---------------------------------------------------------
// A list of runs: limits[i] ends run i; values[i] is its font, value or locale copy. A fixed array
// (given whole) cannot be added to.
template <typename T>
struct libicu_pl_runs {
  int32_t count;
  int32_t capacity;
  int32_t fixed;
  int32_t* limits;
  T* values;
};

struct libicu_pl_font_runs : libicu_pl_runs<const ExternalFontInstance*> {};
struct libicu_pl_value_runs : libicu_pl_runs<int32_t> {};
struct libicu_pl_locale_runs : libicu_pl_runs<char*> {};

namespace libicu_internal {

// The locale of a null locale text and of a paragraph without locale runs.
constexpr const char* default_locale = "en_US";

}  // namespace libicu_internal
