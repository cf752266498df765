// One-jump forwarders to FreeType: arguments and results unchanged; the two boolean arguments come
// as one byte and are widened to FreeType's boolean.
#include "libft/libft.h"

// Face, glyph, outline and stroker calls go straight through, so state lives in FreeType's own
// objects and errors come back as FreeType's codes. The usual path is to size a face, load a glyph
// into its one slot, alter the outline there and render it; stroking feeds a path to a stroker,
// asks for counts, then exports. Ending a face that was opened by name runs the stream's close
// callback, so the I/O switch must stay set until then.
FT_Error libft_FT_Done_Face(FT_Face face) { return FT_Done_Face(face); }
// Sizes are 26.6 points: 12 pt is 768, which at 72 dpi gives 12 pixels per em.
FT_Error libft_FT_Set_Char_Size(FT_Face face, FT_F26Dot6 width, FT_F26Dot6 height, FT_UInt h_res,
                                FT_UInt v_res) {
  return FT_Set_Char_Size(face, width, height, h_res, v_res);
}
FT_Error libft_FT_Set_Pixel_Sizes(FT_Face face, FT_UInt width, FT_UInt height) {
  return FT_Set_Pixel_Sizes(face, width, height);
}
void libft_FT_Set_Transform(FT_Face face, FT_Matrix* matrix, FT_Vector* delta) {
  FT_Set_Transform(face, matrix, delta);
}
FT_UInt libft_FT_Get_Char_Index(FT_Face face, FT_ULong code) { return FT_Get_Char_Index(face, code); }
// Each load overwrites the face's single slot, so outline and bitmap pointers taken from an
// earlier load must not be used afterwards.
FT_Error libft_FT_Load_Glyph(FT_Face face, FT_UInt glyph_index, FT_Int32 load_flags) {
  return FT_Load_Glyph(face, glyph_index, load_flags);
}
// Turns the slot's outline into its bitmap, so emboldening, transforming and translating have to
// come first.
FT_Error libft_FT_Render_Glyph(FT_GlyphSlot slot, FT_Render_Mode mode) {
  return FT_Render_Glyph(slot, mode);
}
// 16.16 product, rounded: 640 times 0x8000 (one half) gives 320.
FT_Long libft_FT_MulFix(FT_Long a, FT_Long b) { return FT_MulFix(a, b); }
FT_ULong libft_FT_Get_First_Char(FT_Face face, FT_UInt* glyph_index) {
  return FT_Get_First_Char(face, glyph_index);
}
// The walk over the character map ends when *glyph_index comes back 0; the returned code alone
// does not tell the end.
FT_ULong libft_FT_Get_Next_Char(FT_Face face, FT_ULong code, FT_UInt* glyph_index) {
  return FT_Get_Next_Char(face, code, glyph_index);
}
// The product a * b replaces b, so the order of the arguments matters.
void libft_FT_Matrix_Multiply(const FT_Matrix* a, FT_Matrix* b) { FT_Matrix_Multiply(a, b); }
FT_Error libft_FT_Load_Sfnt_Table(FT_Face face, FT_ULong tag, FT_Long offset, FT_Byte* buffer,
                                  FT_ULong* length) {
  return FT_Load_Sfnt_Table(face, tag, offset, buffer, length);
}
TT_OS2* libft_FT_private_digttos2(FT_Face face) {
  if (face == nullptr) return nullptr;
  // The table belongs to the face: callers must not free it or keep it past libft_FT_Done_Face.
  return static_cast<TT_OS2*>(FT_Get_Sfnt_Table(face, FT_SFNT_OS2));
}

void libft_FT_Outline_Translate(const FT_Outline* outline, FT_Pos x, FT_Pos y) {
  FT_Outline_Translate(outline, x, y);
}
void libft_FT_Outline_Transform(const FT_Outline* outline, const FT_Matrix* matrix) {
  FT_Outline_Transform(outline, matrix);
}
// Works in place, with the strength in 26.6 pixels for a scaled outline: 64 is one pixel.
FT_Error libft_FT_Outline_Embolden(FT_Outline* outline, FT_Pos strength) {
  return FT_Outline_Embolden(outline, strength);
}
FT_StrokerBorder libft_FT_Outline_GetInsideBorder(FT_Outline* outline) {
  return FT_Outline_GetInsideBorder(outline);
}
FT_StrokerBorder libft_FT_Outline_GetOutsideBorder(FT_Outline* outline) {
  return FT_Outline_GetOutsideBorder(outline);
}
// A nonzero result from a callback stops the walk and is returned, which is how rasterize_points
// learns that a point could not be drawn.
FT_Error libft_FT_Outline_Decompose(FT_Outline* outline, const FT_Outline_Funcs* funcs, void* user) {
  return FT_Outline_Decompose(outline, funcs, user);
}
// Draws into the caller's bitmap, whose buffer and dimensions must be set up beforehand.
FT_Error libft_FT_Outline_Get_Bitmap(FT_Library library, FT_Outline* outline,
                                     const FT_Bitmap* bitmap) {
  return FT_Outline_Get_Bitmap(library, outline, bitmap);
}
FT_Error libft_FT_Outline_Render(FT_Library library, FT_Outline* outline, FT_Raster_Params* params) {
  return FT_Outline_Render(library, outline, params);
}

FT_Error libft_FT_Stroker_New(FT_Library library, FT_Stroker* stroker) {
  return FT_Stroker_New(library, stroker);
}
void libft_FT_Stroker_Set(FT_Stroker stroker, FT_Fixed radius, FT_Stroker_LineCap line_cap,
                          FT_Stroker_LineJoin line_join, FT_Fixed miter_limit) {
  FT_Stroker_Set(stroker, radius, line_cap, line_join, miter_limit);
}
void libft_FT_Stroker_Rewind(FT_Stroker stroker) { FT_Stroker_Rewind(stroker); }
FT_Error libft_FT_Stroker_ParseOutline(FT_Stroker stroker, FT_Outline* outline, uint8_t opened) {
  // Any nonzero byte becomes exactly 1, so 2 also means an open path.
  return FT_Stroker_ParseOutline(stroker, outline, opened != 0 ? 1 : 0);
}
FT_Error libft_FT_Stroker_BeginSubPath(FT_Stroker stroker, FT_Vector* to, uint8_t open) {
  return FT_Stroker_BeginSubPath(stroker, to, open != 0 ? 1 : 0);
}
FT_Error libft_FT_Stroker_EndSubPath(FT_Stroker stroker) { return FT_Stroker_EndSubPath(stroker); }
FT_Error libft_FT_Stroker_LineTo(FT_Stroker stroker, FT_Vector* to) {
  return FT_Stroker_LineTo(stroker, to);
}
FT_Error libft_FT_Stroker_ConicTo(FT_Stroker stroker, FT_Vector* control, FT_Vector* to) {
  return FT_Stroker_ConicTo(stroker, control, to);
}
FT_Error libft_FT_Stroker_CubicTo(FT_Stroker stroker, FT_Vector* control1, FT_Vector* control2,
                                  FT_Vector* to) {
  return FT_Stroker_CubicTo(stroker, control1, control2, to);
}
FT_Error libft_FT_Stroker_GetBorderCounts(FT_Stroker stroker, FT_StrokerBorder border,
                                          FT_UInt* num_points, FT_UInt* num_contours) {
  return FT_Stroker_GetBorderCounts(stroker, border, num_points, num_contours);
}
// Appends to the outline, whose arrays need room for the counts from
// libft_FT_Stroker_GetBorderCounts; its own counts must be initialized.
void libft_FT_Stroker_ExportBorder(FT_Stroker stroker, FT_StrokerBorder border,
                                   FT_Outline* outline) {
  FT_Stroker_ExportBorder(stroker, border, outline);
}
FT_Error libft_FT_Stroker_GetCounts(FT_Stroker stroker, FT_UInt* num_points,
                                    FT_UInt* num_contours) {
  return FT_Stroker_GetCounts(stroker, num_points, num_contours);
}
void libft_FT_Stroker_Export(FT_Stroker stroker, FT_Outline* outline) {
  FT_Stroker_Export(stroker, outline);
}
// Must come before the library that made the stroker is destroyed, since the stroker's memory is
// released through it.
void libft_FT_Stroker_Done(FT_Stroker stroker) { FT_Stroker_Done(stroker); }
