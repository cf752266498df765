// What the parts of the font unit share: the font record and the look-ups of open fonts.
#pragma once

#include <cstdint>

#include "libft/libft.h"
#include "libftext/libftext.h"

namespace libftext_internal {

struct font_record {
  int32_t open;
  uint32_t context;
  // The serial of the context's library when the face was opened: a context cleared or re-made
  // since then has closed the face along with its library.
  uint32_t library_serial;
  libftext_physical_font_id physical_font;
  libftext_font_properties properties;
  int32_t rotation;
  FT_Face face;
  uint16_t units_per_em;
  // 26.6, y upwards; descent and the underline position are negative below the baseline.
  int32_t line_height;
  int32_t ascent;
  int32_t descent;
  int32_t leading;
  int32_t underline_position;
  int32_t underline_thickness;
  int32_t strikeout_position;
  int32_t strikeout_thickness;
  int32_t capital_height;
  FT_Matrix matrix;  // 16.16
  FT_Vector offset;  // 26.6
  int32_t has_matrix;
  int32_t has_offset;
  float stretch_factor;
  int32_t extra_advance;  // 26.6, spacing plus embolden
  int32_t embolden;       // 26.6 outline strength
  int32_t opacity;
  uint32_t space_glyph;
  // Glyph 3 stands for the space glyph only in fonts where it has no contours.
  int32_t glyph_3_is_blank;
};

// The record of an open font whose face is still alive, or null. A font whose context's library was
// closed meanwhile is marked closed here (its face went with the library).
font_record* open_font(uint32_t font);

// The font records' class, for the getters of the record fields.
font_record* any_font(uint32_t font);

// Opens face face_index of the pack entry `name` through the I/O switch, over a stream that keeps
// the pages it read (libftext-stream.cpp).
FT_Error open_pack_face(FT_Library library, const char* name, int32_t face_index, FT_Face* face);

// Takeoff and landing of the table cache (libftext-table.cpp).
int32_t table_cache_takeoff();
void table_cache_landing();

}  // namespace libftext_internal
