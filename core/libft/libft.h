// The thin wrapper over FreeType: no other unit names FreeType's functions. FreeType's memory is the
// library's heap (the memory record below), and faces are read only through the I/O switch, five
// callbacks that the font unit points at the font pack. Every library instance is made the same way
// (a library of the heap with exactly the modules truetype, cff, sfnt, psaux, psnames, pshinter,
// raster1 and smooth), and the takeoff refuses a FreeType of another version or module set than the
// build was compiled with.
#pragma once

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_MODULE_H
#include FT_OUTLINE_H
#include FT_STROKER_H
#include FT_TRUETYPE_TABLES_H

#include <cstddef>
#include <cstdint>

// Takeoff: the version FreeType reports must equal FREETYPE_MAJOR.MINOR.PATCH, and a library made
// as every library here is must hold exactly the eight modules above. 0 when already cruising or a
// check fails; the published pointers then stay null.
int32_t libft_unit_takeoff();
void libft_unit_landing();
int32_t libft_unit_is_cruising();

// FreeType's memory record over the heap (user null; alloc, free and realloc with the tag
// "UNKNOWN"); null while the unit is not cruising.
extern FT_Memory libft_memory_manager;
// FreeType's anti-aliasing rasterizer table. The shared FreeType does not export it, so it stays
// null: path drawing renders through a library of libft_path_library_create instead.
extern const FT_Raster_Funcs* libft_raster_funcs_ptr;

// ---- The I/O switch -------------------------------------------------------------------------------
// The callbacks have the shapes of the buffered file calls: open by name (the mode is passed through),
// close (0 or -1), seek (whence 0 start, 1 current, 2 end; 0 or -1), tell (-1 on failure) and read
// (whole elements read).
using libft_io_open = void* (*)(const char* name, const char* mode);
using libft_io_close = int32_t (*)(void* stream);
using libft_io_seek = int32_t (*)(void* stream, int32_t offset, int32_t whence);
using libft_io_tell = int32_t (*)(void* stream);
using libft_io_read = size_t (*)(void* buffer, size_t size, size_t count, void* stream);

// Stores the five callbacks and gives 1; 0 and no change when the switch is set or any is null.
int32_t libft_initialize_io(libft_io_open open, libft_io_close close, libft_io_seek seek,
                            libft_io_tell tell, libft_io_read read);
// Clears the switch and gives 1; 0 when it was not set.
int32_t libft_finalize_io();
int32_t libft_wrapper_initialize_io(libft_io_open open, libft_io_close close, libft_io_seek seek,
                                    libft_io_tell tell, libft_io_read read);
int32_t libft_wrapper_finalize_io();

// The file calls through the switch, arguments passed unchanged; while the switch is unset they give
// null, -1, -1, -1 and 0.
void* libft_wrapper_fopen(const char* name, const char* mode);
int32_t libft_wrapper_fclose(void* stream);
int32_t libft_wrapper_fseek(void* stream, int32_t offset, int32_t whence);
int32_t libft_wrapper_ftell(void* stream);
size_t libft_wrapper_fread(void* buffer, size_t size, size_t count, void* stream);

// ---- Libraries --------------------------------------------------------------------------------------
// A library on the heap with the eight modules; FT_Err_Ok or FreeType's error (also when the unit
// is not cruising: FT_Err_Invalid_Library_Handle; FT_Err_Missing_Module, with nothing left made,
// when one of the eight could not be added). Done destroys such a library.
FT_Error libft_FT_Init_FreeType(FT_Library* library);
FT_Error libft_FT_Done_FreeType(FT_Library library);
// A library of the same making for path drawing (stroker, FT_Outline_Render), one per worker thread;
// null when the unit is not cruising or the library cannot be made. Destroy gives 1, or 0 for null or
// a failed destruction.
FT_Library libft_path_library_create();
int32_t libft_path_library_destroy(FT_Library library);

// ---- Faces ------------------------------------------------------------------------------------------
// Opens the face by name through the I/O switch: the switch's stream is wrapped into a FreeType
// stream on the heap, which its close callback frees (also when the open fails).
// FT_Err_Cannot_Open_Resource when the switch is unset or the name cannot be opened.
FT_Error libft_FT_New_Face(FT_Library library, const char* name, FT_Long face_index, FT_Face* face);
FT_Error libft_FT_New_Memory_Face(FT_Library library, const FT_Byte* base, FT_Long size,
                                  FT_Long face_index, FT_Face* face);
// Forwards unchanged, except that a path-name open goes through the I/O switch as above.
// Every face these three calls open gets its glyph slot ready for failed allocations: a glyph load
// that runs out of memory reports the error instead of writing through a null outline.
FT_Error libft_FT_Open_Face(FT_Library library, const FT_Open_Args* args, FT_Long face_index,
                            FT_Face* face);
FT_Error libft_FT_Done_Face(FT_Face face);

FT_Error libft_FT_Set_Char_Size(FT_Face face, FT_F26Dot6 width, FT_F26Dot6 height, FT_UInt h_res,
                                FT_UInt v_res);
FT_Error libft_FT_Set_Pixel_Sizes(FT_Face face, FT_UInt width, FT_UInt height);
void libft_FT_Set_Transform(FT_Face face, FT_Matrix* matrix, FT_Vector* delta);
FT_UInt libft_FT_Get_Char_Index(FT_Face face, FT_ULong code);
FT_Error libft_FT_Load_Glyph(FT_Face face, FT_UInt glyph_index, FT_Int32 load_flags);
FT_Error libft_FT_Render_Glyph(FT_GlyphSlot slot, FT_Render_Mode mode);
FT_Long libft_FT_MulFix(FT_Long a, FT_Long b);
FT_ULong libft_FT_Get_First_Char(FT_Face face, FT_UInt* glyph_index);
FT_ULong libft_FT_Get_Next_Char(FT_Face face, FT_ULong code, FT_UInt* glyph_index);
void libft_FT_Matrix_Multiply(const FT_Matrix* a, FT_Matrix* b);
FT_Error libft_FT_Load_Sfnt_Table(FT_Face face, FT_ULong tag, FT_Long offset, FT_Byte* buffer,
                                  FT_ULong* length);
// The face's OS/2 table as the sfnt driver loaded it; null for a null face or a font without one.
TT_OS2* libft_FT_private_digttos2(FT_Face face);

// ---- Outlines ---------------------------------------------------------------------------------------
void libft_FT_Outline_Translate(const FT_Outline* outline, FT_Pos x, FT_Pos y);
void libft_FT_Outline_Transform(const FT_Outline* outline, const FT_Matrix* matrix);
FT_Error libft_FT_Outline_Embolden(FT_Outline* outline, FT_Pos strength);
FT_StrokerBorder libft_FT_Outline_GetInsideBorder(FT_Outline* outline);
FT_StrokerBorder libft_FT_Outline_GetOutsideBorder(FT_Outline* outline);
FT_Error libft_FT_Outline_Decompose(FT_Outline* outline, const FT_Outline_Funcs* funcs, void* user);
FT_Error libft_FT_Outline_Get_Bitmap(FT_Library library, FT_Outline* outline,
                                     const FT_Bitmap* bitmap);
FT_Error libft_FT_Outline_Render(FT_Library library, FT_Outline* outline, FT_Raster_Params* params);

// ---- Stroker ----------------------------------------------------------------------------------------
FT_Error libft_FT_Stroker_New(FT_Library library, FT_Stroker* stroker);
void libft_FT_Stroker_Set(FT_Stroker stroker, FT_Fixed radius, FT_Stroker_LineCap line_cap,
                          FT_Stroker_LineJoin line_join, FT_Fixed miter_limit);
void libft_FT_Stroker_Rewind(FT_Stroker stroker);
FT_Error libft_FT_Stroker_ParseOutline(FT_Stroker stroker, FT_Outline* outline, uint8_t opened);
FT_Error libft_FT_Stroker_BeginSubPath(FT_Stroker stroker, FT_Vector* to, uint8_t open);
FT_Error libft_FT_Stroker_EndSubPath(FT_Stroker stroker);
FT_Error libft_FT_Stroker_LineTo(FT_Stroker stroker, FT_Vector* to);
FT_Error libft_FT_Stroker_ConicTo(FT_Stroker stroker, FT_Vector* control, FT_Vector* to);
FT_Error libft_FT_Stroker_CubicTo(FT_Stroker stroker, FT_Vector* control1, FT_Vector* control2,
                                  FT_Vector* to);
FT_Error libft_FT_Stroker_GetBorderCounts(FT_Stroker stroker, FT_StrokerBorder border,
                                          FT_UInt* num_points, FT_UInt* num_contours);
void libft_FT_Stroker_ExportBorder(FT_Stroker stroker, FT_StrokerBorder border,
                                   FT_Outline* outline);
FT_Error libft_FT_Stroker_GetCounts(FT_Stroker stroker, FT_UInt* num_points, FT_UInt* num_contours);
void libft_FT_Stroker_Export(FT_Stroker stroker, FT_Outline* outline);
void libft_FT_Stroker_Done(FT_Stroker stroker);

// ---- Test seams -------------------------------------------------------------------------------------
// The version the takeoff compares with the compiled one: FreeType's own unless a test put another in
// its place (all three -1 restore FreeType's).
void libft_set_reported_version(int32_t major, int32_t minor, int32_t patch);
// Changes the library that the takeoff's module check makes: `keep` (may be null) is a default
// module left in besides the eight, `drop` (may be null) one of the eight removed. Both null
// restore the normal making. The libraries of the other calls are never changed.
void libft_set_module_check_change(const char* keep, const char* drop);
