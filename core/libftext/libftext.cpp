// Font contexts and font records: the unit's life cycle, the opening of a physical font of the pack
// with its metrics and glyph transform, and the getters.
#include "libftext/libftext.h"

#include <atomic>

#include "libftext/libftext-internal.h"
#include "packfile/packfile.h"
#include "rootclass/rootclass.h"

using libftext_internal::font_record;

namespace {

// One FreeType library per context. close_library and libftext_context_init change the three
// fields together, so an open context holds a live library and a serial other than 0.
struct context_record {
  int32_t open;
  // 0 while the context holds no library. A font copies the serial when it opens, and library_of
  // compares the two later.
  uint32_t library_serial;
  FT_Library library;
};

// The class of contexts also carries the unit's own state: it takes off first and lands last, so
// its cruising flag stands for the whole unit.
constinit rootclass_class_unit<context_record> context_class;
constinit rootclass_class_unit<font_record> font_class;

// Every library a context makes gets a serial of its own, so that a font can tell whether the library
// that holds its face is still the one it was opened in (a context handle may be reused).
std::atomic<uint32_t> next_library_serial{1};

// Glyphs load unhinted, without embedded bitmaps and without the automatic hinter.
constexpr FT_Int32 load_flags = FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP | FT_LOAD_NO_AUTOHINT;

// The physical fonts: family F and variant V give id F x 10000 + V at face index 0; a collection's
// four ids name four faces of one pack entry.
struct physical_font_row {
  libftext_physical_font_id id;
  const char* pack_name;
  // Listed by hand because it does not follow from the variant: 1050003 is face 3 of its
  // collection and 1050004 is face 2.
  int32_t face_index;
};

constexpr physical_font_row physical_fonts[] = {
    {1010001, "101-1-serif-r", 0},
    {1020001, "102-1-serif-r", 0},
    {1020002, "102-2-serif-b", 0},
    {1020003, "102-3-serif-bi", 0},
    {1020004, "102-4-serif-r", 0},
    {1020005, "102-5-serif-i", 0},
    {1030001, "103-1-sans-r", 0},
    {1040001, "104-1-serif-b", 0},
    {1040002, "104-2-serif-r", 0},
    {1050001, "105-1c-serif-r", 0},
    {1050002, "105-1c-serif-r", 1},
    {1050003, "105-1c-serif-r", 3},
    {1050004, "105-1c-serif-r", 2},
    {1060001, "106-1-serif-r", 0},
    {1070001, "107-1-serif-r", 0},
    {1080001, "108-1-sans-r", 0},
    {1090001, "109-1-mono-r", 0},
    {1090002, "109-2-mono-b", 0},
    {1100001, "110-1-mono-r", 0},
    {1100002, "110-2-mono-b", 0},
    {1110001, "111-1-sans-r", 0},
    {1110002, "111-2-sans-b", 0},
    {1120001, "112-1-mono-r", 0},
    {1120002, "112-2-sans-r", 0},
    {1120003, "112-3-sans-r", 0},
    {1120004, "112-4-sans-r", 0},
    {1120005, "112-5-serif-b", 0},
    {1120006, "112-6-serif-bi", 0},
    {1120007, "112-7-serif-i", 0},
    {1120008, "112-8-serif-r", 0},
    {1120009, "112-9-serif-r", 0},
    {1120010, "112-10-serif-b", 0},
    {1120011, "112-11-serif-bi", 0},
    {1120012, "112-12-serif-i", 0},
    {1120013, "112-13-mono-b", 0},
    {1120014, "112-14-sans-b", 0},
    {1130001, "113-1-serif-i", 0},
    {1130002, "113-2-serif-r", 0},
    {1140001, "114-1-sans-r", 0},
    {1150001, "115-1-serif-r", 0},
    {1160001, "116-1-serif-r", 0},
    {1170001, "117-1-serif-r", 0},
    {1180001, "118-1-serif-r", 0},
    {1190001, "119-1-serif-r", 0},
    {1200001, "120-1-serif-r", 0},
    {1210001, "121-1-sans-r", 0},
    {1210002, "121-2-sans-r", 0},
    {1220001, "122-1-sans-b", 0},
    {1220002, "122-2-sans-r", 0},
    {1220003, "122-3-sans-b", 0},
    {1220004, "122-4-sans-r", 0},
    {1220005, "122-5-serif-r", 0},
    {1220006, "122-6c-sans-r", 0},
    {1220007, "122-6c-sans-r", 1},
    {1220008, "122-6c-sans-r", 2},
    {1220009, "122-6c-sans-r", 3},
    {1220010, "122-10-sans-r", 0},
    {1220011, "122-11-sans-b", 0},
    {1220012, "122-12-sans-r", 0},
    {1220013, "122-13-sans-b", 0},
    {1220014, "122-14-sans-r", 0},
    {1220015, "122-15-sans-b", 0},
    {1220016, "122-16-sans-r", 0},
    {1220017, "122-17-sans-b", 0},
    {1220018, "122-18-sans-r", 0},
    {1220019, "122-19-sans-b", 0},
    {1220020, "122-20-sans-r", 0},
    {1220021, "122-21-sans-b", 0},
    {1220022, "122-22-sans-r", 0},
    {1220023, "122-23-sans-b", 0},
    {1220024, "122-24-sans-r", 0},
    {1220025, "122-25-sans-b", 0},
    {1220026, "122-26-sans-r", 0},
    {1220027, "122-27-serif-b", 0},
    {1220028, "122-28-serif-r", 0},
    {1220029, "122-29c-sans-b", 0},
    {1220030, "122-29c-sans-b", 1},
    {1220031, "122-29c-sans-b", 2},
    {1220032, "122-29c-sans-b", 3},
    {1220033, "122-33-sans-b", 0},
    {1230001, "123-1-sans-b", 0},
    {1230002, "123-2-sans-r", 0},
    {1240001, "124-1-sans-r", 0},
    {1250001, "125-1-serif-b", 0},
    {1250002, "125-2-serif-r", 0},
    {1260001, "126-1-serif-r", 0},
    {1270001, "127-1-sans-r", 0},
    {1280001, "128-1-serif-b", 0},
    {1280002, "128-2-serif-bi", 0},
    {1280003, "128-3-serif-i", 0},
    {1280004, "128-4-serif-r", 0},
};
// A font added to this table or to the pack alone stops the build. The check compares counts, not
// names or ids.
static_assert(sizeof(physical_fonts) / sizeof(physical_fonts[0]) == packfile_row_count);

// A linear search; the row it returns lies in the constant table, so the pointer stays good. An
// unknown id gives null.
const physical_font_row* find_physical_font(libftext_physical_font_id id) {
  for (const physical_font_row& row : physical_fonts) {
    if (row.id == id) return &row;
  }
  return nullptr;
}

// FreeType reads its faces through the pack's five stream calls.
void* pack_open(const char* name, const char* mode) { return packfile_fopen(name, mode); }
// The stream handed to these four calls is the one pack_open returned as void*, so the cast
// restores its own type.
int32_t pack_close(void* stream) { return packfile_fclose(static_cast<packfile_stream*>(stream)); }
int32_t pack_seek(void* stream, int32_t offset, int32_t whence) {
  return packfile_fseek(static_cast<packfile_stream*>(stream), offset, whence);
}
int32_t pack_tell(void* stream) { return packfile_ftell(static_cast<packfile_stream*>(stream)); }
size_t pack_read(void* buffer, size_t size, size_t count, void* stream) {
  return packfile_fread(buffer, size, count, static_cast<packfile_stream*>(stream));
}

// ---- Contexts --------------------------------------------------------------------------------------

void close_library(context_record* c) {
  // FreeType frees the library's remaining faces along with it. The font records that point to
  // them are not visited here; they notice through library_of.
  if (c->library != nullptr) libft_FT_Done_FreeType(c->library);
  // With the pointer null a second call does nothing more, so clearing a context and then
  // destroying it frees the library once.
  c->library = nullptr;
  c->open = 0;
  c->library_serial = 0;
}

// The context's library when the context is open and still holds the library of that serial.
FT_Library library_of(uint32_t context, uint32_t serial) {
  const context_record* c = context_class.find(context);
  // A font opened under serial 5 gets null here once its context has been initialised again under
  // serial 6, although the handle is the same and the context is open.
  if (c == nullptr || c->open == 0 || c->library_serial != serial) return nullptr;
  return c->library;
}

// ---- Fonts -----------------------------------------------------------------------------------------

void reset_font(font_record* r) {
  *r = font_record{};
  // Value-initialising leaves 0 here, but the neutral stretch is 1.
  r->stretch_factor = 1.0f;
}

// Closes the face (when its library is still alive: a closed library took its faces with it) and
// resets the record.
void close_font(font_record* r) {
  // After its library is gone the face pointer dangles, so a non-null pointer alone is no reason
  // to call FreeType with it.
  if (r->face != nullptr && library_of(r->context, r->library_serial) != nullptr) {
    libft_FT_Done_Face(r->face);
  }
  reset_font(r);
}

// Exact comparison, with no tolerance: a caller has to pass the very float that the listed
// quotient gives, and a rounded 1.3333 is refused.
bool is_one_of(float value, const float* values, int count) {
  for (int i = 0; i < count; ++i) {
    if (value == values[i]) return true;
  }
  return false;
}

bool in_range(int32_t value, int32_t low, int32_t high) { return value >= low && value <= high; }

bool properties_valid(const libftext_font_properties* p, int32_t rotation) {
  // The seven resolutions and their scales dpi / 72, compared as floats.
  static constexpr float scales[] = {4.0f / 3.0f, 5.0f / 3.0f, 2.0f,       8.0f / 3.0f,
                                     10.0f / 3.0f, 4.0f,      16.0f / 3.0f};
  static constexpr int32_t dpis[] = {96, 120, 144, 192, 240, 288, 384};
  // Written as a negated range so that a NaN size, for which both comparisons are false, is
  // refused too.
  if (!(p->size >= 8.0f && p->size <= 72.0f)) return false;
  if (!is_one_of(p->scale_x, scales, 7) || !is_one_of(p->scale_y, scales, 7)) return false;
  bool dpi_known = false;
  for (int32_t dpi : dpis) dpi_known = dpi_known || p->dpi == dpi;
  if (!dpi_known) return false;
  // These bounds also protect the integer arithmetic further on: at 100, xitalic x 0x10000 is
  // 6553600, well inside 32 bits, and a stretching of -100 still leaves half the width.
  return in_range(p->spacing, -100, 100) && in_range(p->stretching, -100, 100) &&
         in_range(p->xbold, 0, 100) && in_range(p->xitalic, -100, 100) &&
         in_range(p->opacity, 0, 100) && in_range(rotation, 0, 3);
}

// A thickness below one pixel becomes one pixel; a negative one means a broken font (false).
bool at_least_one_pixel(int32_t* thickness) {
  if (*thickness < 0) return false;
  // 64 is one pixel in 26.6, so 0 and 40 both become 64 while 90 stays as it is.
  if (*thickness < 64) *thickness = 64;
  return true;
}

// Works out the metrics of a face set to its size: o is the 26.6 length of one design unit.
bool compute_metrics(font_record* r, FT_Face face, float o) {
  const float u = static_cast<float>(face->units_per_EM);
  // With o = 0.5 (12 points at scale 4/3, 2048 units per em), a height of 2400 units becomes 1200,
  // which is 18.75 pixels. The casts drop what lies below 1/64 pixel.
  r->line_height = static_cast<int32_t>(static_cast<float>(face->height) * o);
  r->ascent = static_cast<int32_t>(static_cast<float>(face->ascender) * o);
  // FreeType gives the descender as a negative number; d is the depth below the baseline as a
  // positive one. With height 2400, ascender 1900 and descender -500 at o = 0.5, the leading is
  // 1200 - 950 - 250 = 0.
  const int32_t d = static_cast<int32_t>(-static_cast<float>(face->descender) * o);
  r->descent = -d;
  r->leading = r->line_height - r->ascent - d;
  r->underline_position =
      -static_cast<int32_t>(-static_cast<float>(face->underline_position) * o);
  r->underline_thickness = static_cast<int32_t>(static_cast<float>(face->underline_thickness) * o);
  if (!at_least_one_pixel(&r->underline_thickness)) return false;

  const TT_OS2* os2 = libft_FT_private_digttos2(face);
  // FreeType marks a face that has no OS/2 table with version 0xFFFF, so a non-null pointer alone
  // does not prove the table is there.
  const bool has_os2 = os2 != nullptr && os2->version != 0xFFFF;
  if (has_os2) {
    r->strikeout_position = static_cast<int32_t>(static_cast<float>(os2->yStrikeoutPosition) * o);
    r->strikeout_thickness = static_cast<int32_t>(static_cast<float>(os2->yStrikeoutSize) * o);
    r->capital_height = static_cast<int32_t>(static_cast<float>(os2->sCapHeight) * o);
    // Old versions of the OS/2 table have no capital height, and FreeType then leaves the field 0.
    if (r->capital_height == 0) {
      // The height of the capital H as the face draws it at this size, else twice the strikeout.
      // Running out of memory fails the open rather than falling back.
      const FT_UInt h = libft_FT_Get_Char_Index(face, 0x48);
      // Index 0 means the face does not map the letter. Loading it would measure the missing-glyph
      // shape instead, so it is turned into an error that leads to the fallback.
      const FT_Error loaded =
          h != 0 ? libft_FT_Load_Glyph(face, h, load_flags) : FT_Err_Invalid_Glyph_Index;
      if (loaded == FT_Err_Out_Of_Memory) return false;
      if (loaded == FT_Err_Ok && face->glyph->format == FT_GLYPH_FORMAT_OUTLINE &&
          face->glyph->metrics.height != 0) {
        // Already 26.6 at the size set in libftext_init, so it is not multiplied by o. The size
        // therefore has to be set before the metrics are computed.
        r->capital_height = static_cast<int32_t>(face->glyph->metrics.height);
      } else {
        r->capital_height = 2 * r->strikeout_position;
      }
    }
  }
  // A zero in either strikeout value discards all three, including a capital height found above,
  // so that the set stays consistent.
  if (!has_os2 || r->strikeout_thickness == 0 || r->strikeout_position == 0) {
    // o x u is the em in 26.6. For an em of 1024 the position is 230, the thickness 51 (raised to
    // 64 below) and the capital height 460.
    r->strikeout_position = static_cast<int32_t>(460.0f * o * u / 2048.0f);
    r->strikeout_thickness = static_cast<int32_t>(102.0f * o * u / 2048.0f);
    r->capital_height = 2 * r->strikeout_position;
  }
  // A thickness of 0 was replaced above, so what can fail here is a negative one from the OS/2
  // table.
  return at_least_one_pixel(&r->strikeout_thickness);
}

// The glyph transform: italic shear first, then the turn, then the stretch, each step's matrix
// multiplied from the left.
void compute_transform(font_record* r, const libftext_font_properties* p, int32_t rotation,
                       int32_t d) {
  // Starts from the identity; each multiplication writes its product back into r->matrix. The
  // ascent must already be in the record, because a turn shifts by it.
  r->matrix = {0x10000, 0, 0, 0x10000};
  r->offset = {0, 0};
  if (p->xitalic != 0) {
    // The shift to the right per unit of height: xitalic 100 gives 0x8000, half a unit, and a
    // negative value leans left. Multiplying before dividing keeps the fraction: 20 gives 6553,
    // not 0.
    const FT_Matrix shear = {0x10000, (p->xitalic * 0x10000) / 200, 0, 0x10000};
    libft_FT_Matrix_Multiply(&shear, &r->matrix);
  }
  if (rotation == libftext_rotation_counter_clockwise) {
    const FT_Matrix turn = {0, -0x10000, 0x10000, 0};
    libft_FT_Matrix_Multiply(&turn, &r->matrix);
    // The turn maps (x, y) to (-y, x), so the top of the glyph lands at x = -ascent. Adding the
    // ascent brings it back to x = 0.
    r->offset.x += r->ascent;
  } else if (rotation == libftext_rotation_clockwise) {
    const FT_Matrix turn = {0, 0x10000, -0x10000, 0};
    libft_FT_Matrix_Multiply(&turn, &r->matrix);
    // Here (x, y) goes to (y, -x), and it is the lowest point that lands at x = -d, so the depth
    // is what has to be added.
    r->offset.x += d;
  } else if (rotation == libftext_rotation_half_turn) {
    const FT_Matrix turn = {-0x10000, 0, 0, -0x10000};
    libft_FT_Matrix_Multiply(&turn, &r->matrix);
  }
  r->stretch_factor = 1.0f;
  if (p->stretching != 0) {
    const int32_t s = p->stretching;
    // Widening and narrowing use different divisors: 100 doubles the width (0x20000) and -100
    // halves it (0x8000), so the factor cannot reach 0. Coming after the turn, the stretch acts
    // along the final x axis.
    const FT_Fixed xx = s > 0 ? 0x10000 + (s * 0x10000) / 100 : 0x10000 + (s * 0x10000) / 200;
    const FT_Matrix stretch = {xx, 0, 0, 0x10000};
    libft_FT_Matrix_Multiply(&stretch, &r->matrix);
    // The same factor as a float: 50 gives 1.5 and -50 gives 0.75. Keep both formulas in step.
    r->stretch_factor = s > 0 ? 1.0f + static_cast<float>(s) / 100.0f
                              : 1.0f + static_cast<float>(s) / 200.0f;
  }
  // Both flags are taken from the finished matrix and offset, not from the settings, so a new step
  // above needs no change here.
  r->has_matrix = (r->matrix.xx != 0x10000 || r->matrix.xy != 0 || r->matrix.yx != 0 ||
                   r->matrix.yy != 0x10000)
                      ? 1
                      : 0;
  r->has_offset = (r->offset.x != 0 || r->offset.y != 0) ? 1 : 0;
}

// Glyph 3 is the space in most fonts' first glyphs, but an inked glyph in many others. A face
// without a glyph 3 counts as blank; -1 when the face has one that does not load (memory running
// short shows here too, often as a format error): the open then fails rather than guess.
int32_t glyph_3_is_blank(FT_Face face) {
  if (face->num_glyphs <= 3) return 1;
  if (libft_FT_Load_Glyph(face, 3, load_flags) != FT_Err_Ok) return -1;
  // A glyph in any format other than an outline counts as inked, since it has no contours to
  // count.
  return face->glyph->format == FT_GLYPH_FORMAT_OUTLINE && face->glyph->outline.n_contours == 0
             ? 1
             : 0;
}

}  // namespace

namespace libftext_internal {

// Checks neither the open flag nor the library, so a closed font still yields its record, and
// after a context is cleared the old values remain readable.
font_record* any_font(uint32_t font) { return font_class.find(font); }

font_record* open_font(uint32_t font) {
  font_record* r = font_class.find(font);
  if (r == nullptr || r->open == 0) return nullptr;
  // Clearing a context does not walk its fonts; a font finds out here, at its next use. This
  // look-up can therefore write to the record.
  if (library_of(r->context, r->library_serial) == nullptr) {
    // The face was closed with its library.
    reset_font(r);
    return nullptr;
  }
  return r;
}

}  // namespace libftext_internal

using libftext_internal::open_font;

// ---- Unit life cycle ---------------------------------------------------------------------------------

int32_t libftext_unit_takeoff() {
  // A second takeoff is refused and leaves the running unit untouched.
  if (context_class.is_cruising() != 0) return 0;
  if (context_class.takeoff("libftextcontext", libftext_context_max_objects) == 0) return 0;
  if (font_class.takeoff("libftext", libftext_max_objects) == 0) {
    context_class.landing();
    return 0;
  }
  // FreeType's file access goes through these five calls, so they must be in place before a font
  // is opened. From here on, a failing step undoes the earlier ones in reverse order.
  if (libft_initialize_io(&pack_open, &pack_close, &pack_seek, &pack_tell, &pack_read) == 0) {
    font_class.landing();
    context_class.landing();
    return 0;
  }
  if (libftext_internal::table_cache_takeoff() == 0) {
    libft_finalize_io();
    font_class.landing();
    context_class.landing();
    return 0;
  }
  return 1;
}

void libftext_unit_landing() {
  if (context_class.is_cruising() == 0) return;
  // Reverse order of the takeoff. This frees the cached tables, so pointers that
  // libftext_get_font_table lent out from the cache end here.
  libftext_internal::table_cache_landing();
  libft_finalize_io();
  font_class.landing();
  context_class.landing();
}

int32_t libftext_unit_is_cruising() { return context_class.is_cruising(); }

int32_t libftext_is_physical_font(libftext_physical_font_id id) {
  return find_physical_font(id) != nullptr ? 1 : 0;
}

// ---- Contexts ------------------------------------------------------------------------------------------

uint32_t libftext_context_object_create() { return context_class.create(); }

int32_t libftext_context_object_destroy(uint32_t context) {
  // Destroying the context also ends the faces of the fonts opened in it; the font handles stay,
  // and the fonts read as closed from then on.
  return context_class.destroy(context, [](context_record* c) { close_library(c); });
}

int32_t libftext_context_object_is(uint32_t context) { return context_class.is(context); }

// Unlike destroying, this keeps the handle, and libftext_context_init can open the context again.
int32_t libftext_context_clear(uint32_t context) {
  context_record* c = context_class.find(context);
  if (c == nullptr) return 0;
  close_library(c);
  return 1;
}

int32_t libftext_context_init(uint32_t context) {
  context_record* c = context_class.find(context);
  if (c == nullptr) return 0;
  // The old library goes before the new one is made. If FreeType then fails to start, the context
  // stays closed and its former fonts are lost as well.
  close_library(c);
  FT_Library library = nullptr;
  if (libft_FT_Init_FreeType(&library) != FT_Err_Ok || library == nullptr) return 0;
  c->library = library;
  // Relaxed order is enough: the serials need to differ, and nothing else is published through the
  // counter.
  c->library_serial = next_library_serial.fetch_add(1, std::memory_order_relaxed);
  // After 0xFFFFFFFF the counter wraps to 0, the value that closed contexts and reset fonts carry,
  // so that one is skipped.
  if (c->library_serial == 0) c->library_serial = next_library_serial.fetch_add(1);
  c->open = 1;
  return 1;
}

// ---- Font records ----------------------------------------------------------------------------------------

uint32_t libftext_object_create() {
  const uint32_t font = font_class.create();
  font_record* r = font_class.find(font);
  // A new font starts in the same state as a cleared one. If no record was made, the handle from
  // create goes back unchanged.
  if (r != nullptr) reset_font(r);
  return font;
}

int32_t libftext_object_destroy(uint32_t font) {
  return font_class.destroy(font, [](font_record* r) { close_font(r); });
}

int32_t libftext_object_is(uint32_t font) { return font_class.is(font); }

int32_t libftext_clear(uint32_t font) {
  font_record* r = font_class.find(font);
  if (r == nullptr) return 0;
  close_font(r);
  return 1;
}

// Opens the font in a local record and copies it into the class at the very end, so a failure
// midway leaves no half-filled font behind.
int32_t libftext_init(uint32_t font, uint32_t context, libftext_physical_font_id physical_font,
                      const libftext_font_properties* properties, int32_t rotation) {
  font_record* r = font_class.find(font);
  const context_record* c = context_class.find(context);
  if (r == nullptr || c == nullptr || properties == nullptr) return 0;
  // An unknown handle or null properties return before this and change nothing. From here on a
  // failure leaves the font closed, even if it was open before the call.
  close_font(r);
  if (c->open == 0 || c->library == nullptr) return 0;
  if (!properties_valid(properties, rotation)) return 0;
  const physical_font_row* row = find_physical_font(physical_font);
  if (row == nullptr) return 0;

  FT_Face face = nullptr;
  // Until the local record is copied, the face belongs to this function, and each failure below
  // has to release it.
  if (libftext_internal::open_pack_face(c->library, row->pack_name, row->face_index, &face) !=
          FT_Err_Ok ||
      face == nullptr) {
    return 0;
  }
  const libftext_font_properties& p = *properties;
  // Points to 26.6, rounded to nearest: 12 gives 768 and 10.5 gives 672.
  const auto m = static_cast<FT_F26Dot6>(p.size * 64.0f + 0.5f);
  const auto dpi = static_cast<FT_UInt>(p.dpi);
  const FT_UShort u = face->units_per_EM;
  font_record opened{};
  // The order of the conditions matters: units per em of 0 must be caught before the division, and
  // the size must be set before compute_metrics loads a glyph. For 12 points, scale 4/3 and 2048
  // units, the last argument is 64 x 16 / 2048 = 0.5.
  if (u == 0 || libft_FT_Set_Char_Size(face, m, m, dpi, dpi) != FT_Err_Ok ||
      !compute_metrics(&opened, face, 64.0f * p.size * p.scale_y / static_cast<float>(u))) {
    libft_FT_Done_Face(face);
    return 0;
  }
  opened.units_per_em = u;
  // The stored descent is negative; compute_transform wants the depth as a positive number.
  const int32_t d = -opened.descent;
  compute_transform(&opened, &p, rotation, d);
  // A spacing of 100 adds half the line height to the advance: with a line height of 1200, 100
  // gives 600 and 10 gives 60. Negative spacing tightens.
  opened.extra_advance = (p.spacing * opened.line_height) / 200;
  if (p.xbold > 0) {
    // An xbold of 50 at 12 points gives 50 x 12 x 4 / 100 = 24, or 24/64 pixel. The advance grows
    // by the same amount to make room for the thicker outline.
    opened.embolden = static_cast<int32_t>(static_cast<float>(p.xbold) * p.size * 4.0f / 100.0f + 0.5f);
    opened.extra_advance += opened.embolden;
  }
  // 0 when the face maps no space character.
  opened.space_glyph = libft_FT_Get_Char_Index(face, 0x20);
  opened.glyph_3_is_blank = glyph_3_is_blank(face);
  if (opened.glyph_3_is_blank < 0) {
    libft_FT_Done_Face(face);
    return 0;
  }
  opened.context = context;
  // Ties the font to this very library: once the context is cleared or initialised again,
  // library_of stops matching.
  opened.library_serial = c->library_serial;
  opened.physical_font = physical_font;
  opened.properties = p;
  opened.rotation = rotation;
  opened.opacity = p.opacity;
  // With the copy below, the face passes to the record, and close_font becomes responsible for it.
  opened.face = face;
  opened.open = 1;
  *r = opened;
  return 1;
}

// ---- Metrics -----------------------------------------------------------------------------------------------

namespace {

// A 26.6 length in whole pixels, the fraction dropped towards zero.
int32_t pixels(int32_t length) { return length / 64; }

}  // namespace

int32_t libftext_get_units_per_em(uint32_t font) {
  const font_record* r = open_font(font);
  // 0 clearly means that no font is open, because libftext_init refuses a face with 0 units per
  // em.
  return r != nullptr ? r->units_per_em : 0;
}

int32_t libftext_get_ascent(uint32_t font) {
  const font_record* r = open_font(font);
  return r != nullptr ? pixels(r->ascent) : 0;
}

// Returned as a positive depth, although the record stores it negative: -250 gives 3.
int32_t libftext_get_descent(uint32_t font) {
  const font_record* r = open_font(font);
  return r != nullptr ? -pixels(r->descent) : 0;
}

// Ascent, descent and leading are cut to whole pixels separately, so their sum can fall short of
// the line height: 950, 250 and 0 give 14 + 3 + 0 = 17, while 1200 is 18.75 pixels.
int32_t libftext_get_leading(uint32_t font) {
  const font_record* r = open_font(font);
  return r != nullptr ? pixels(r->leading) : 0;
}

// Positive below the baseline, the opposite sign of the record.
int32_t libftext_get_underline_position(uint32_t font) {
  const font_record* r = open_font(font);
  return r != nullptr ? -pixels(r->underline_position) : 0;
}

// At least 1 for an open font, since the thickness was raised to 64 when it opened; 0 means the
// font is not open.
int32_t libftext_get_underline_thickness(uint32_t font) {
  const font_record* r = open_font(font);
  return r != nullptr ? pixels(r->underline_thickness) : 0;
}

int32_t libftext_get_strikeout_position(uint32_t font) {
  const font_record* r = open_font(font);
  return r != nullptr ? pixels(r->strikeout_position) : 0;
}

int32_t libftext_get_strikeout_thickness(uint32_t font) {
  const font_record* r = open_font(font);
  return r != nullptr ? pixels(r->strikeout_thickness) : 0;
}

int32_t libftext_get_capital_height(uint32_t font) {
  const font_record* r = open_font(font);
  return r != nullptr ? pixels(r->capital_height) : 0;
}

// The size as given to libftext_init, before scaling. Multiplied by the scale factor it gives
// pixels: 12 x 4/3 = 16. The y getter below returns the same value.
float libftext_get_xpixels_per_em(uint32_t font) {
  const font_record* r = open_font(font);
  return r != nullptr ? r->properties.size : 0.0f;
}

float libftext_get_ypixels_per_em(uint32_t font) {
  const font_record* r = open_font(font);
  return r != nullptr ? r->properties.size : 0.0f;
}

float libftext_get_scale_factor_x(uint32_t font) {
  const font_record* r = open_font(font);
  return r != nullptr ? r->properties.scale_x : 0.0f;
}

float libftext_get_scale_factor_y(uint32_t font) {
  const font_record* r = open_font(font);
  return r != nullptr ? r->properties.scale_y : 0.0f;
}

// ---- Record fields ------------------------------------------------------------------------------------------

uint32_t libftext_get_context(uint32_t font) {
  // This getter and the three after it read the record without open_font, so they answer for a
  // closed font too, and keep the old values after its context was cleared until some other call
  // resets the record.
  const font_record* r = font_class.find(font);
  return r != nullptr ? r->context : 0;
}

libftext_physical_font_id libftext_get_physical_font(uint32_t font) {
  const font_record* r = font_class.find(font);
  // -1 means an unknown handle; a font that exists but was cleared or failed to open gives 0.
  return r != nullptr ? r->physical_font : -1;
}

int32_t libftext_get_glyph_rotation(uint32_t font) {
  const font_record* r = font_class.find(font);
  // A cleared font reports rotation 0, so this value does not show whether the font is open.
  return r != nullptr ? r->rotation : -1;
}

int32_t libftext_get_font_properties(uint32_t font, libftext_font_properties* properties) {
  const font_record* r = font_class.find(font);
  // Succeeds for a closed font as well, with the values of the reset record; on failure the
  // caller's structure is left untouched.
  if (r == nullptr || properties == nullptr) return 0;
  *properties = r->properties;
  return 1;
}
