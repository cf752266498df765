// Text block layout: strings become paragraphs, paragraphs become script runs with their fonts,
// the paragraph layout breaks them into lines of visual runs, and each line is aligned on the ink of
// its glyphs and drawn with the font unit, then underlined and struck out. Vertical blocks are laid
// out in a working bitmap of swapped size and turned a quarter turn into the target at the end.
#include <algorithm>
#include <cstdint>

#include "blist/blist.h"
#include "callmem/callmem.h"
#include "callout/callout.h"
#include "libicuext/libicuext.h"
#include "mstring/mstring.h"
#include "stringconv/stringconv.h"
#include "ustring/ustring.h"

namespace {

constexpr const char* tag = "UNKNOWN";
// The cut is made after a joining space is put in front and before line ends are removed, so both
// count towards the 4096.
constexpr int32_t max_string_characters = 4096;
constexpr uint32_t array_step = 32;
constexpr uint32_t array_max_elements = 65536;

void trace(const char* function, int32_t line) {
  callout_sequence_enter();
  callout_string(function, 0);
  callout_string(" - ERROR ", 0);
  callout_int32(line, 1);
  callout_sequence_leave();
}

// The macro expands where it is used, so the number in the message tells which check failed even
// though the function name is the same for every helper of the layout.
#define LAYOUT_FAIL() trace("libicuext_block_layout", __LINE__)

// Resizes a heap array to hold `count` elements, its capacity rounded up to a multiple of 32 and
// at most 65536 elements; 0 frees it. The array keeps its content on failure.
template <typename T>
bool array_resize(T** array, uint32_t* capacity, uint32_t count) {
  if (count == 0) {
    callmem_deallocate_func(*array, tag, nullptr);
    *array = nullptr;
    *capacity = 0;
    return true;
  }
  // The paragraph's font list and the line's glyph list grow through here, so a line that places
  // more than 65536 glyphs makes the whole block fail, not just that line.
  if (count > array_max_elements) return false;
  if (count <= *capacity) return true;
  // Growing in steps of 32 lets callers ask for one element more at a time without a reallocation
  // per element: a request for 33 gives room for 64, and the next 31 requests return at the
  // capacity test above.
  const uint32_t rounded = (count + array_step - 1) / array_step * array_step;
  void* grown = callmem_reallocate_func(*array, rounded, sizeof(T), tag);
  if (grown == nullptr) return false;
  *array = static_cast<T*>(grown);
  *capacity = rounded;
  return true;
}

// A plain growable buffer (UTF-16 units, code points) without the element limit of the arrays.
template <typename T>
bool buffer_reserve(T** buffer, uint32_t* capacity, uint32_t count) {
  if (count <= *capacity) return true;
  // Capacity moves in steps of 256, so 300 units reserve 512. A buffer does not shrink: one
  // reserved for a long string serves the shorter ones after it, until release() frees it.
  const uint32_t rounded = (count + 255) / 256 * 256;
  void* grown = callmem_reallocate_func(*buffer, rounded, sizeof(T), tag);
  if (grown == nullptr) return false;
  *buffer = static_cast<T*>(grown);
  *capacity = rounded;
  return true;
}

// ICU's script codes translated into script codes of the logical fonts; everything else is 0.
struct script_row {
  UScriptCode icu;
  libicuext_script_code code;
};
// Rows are searched by their ICU code, so their order has no meaning. The codes on the right are
// what run_rotation compares with and what picks the logical font and the locale in add_string.
constexpr script_row script_rows[] = {
    {USCRIPT_COMMON, 100},        {USCRIPT_LATIN, 200},       {USCRIPT_GREEK, 300},
    {USCRIPT_CYRILLIC, 400},      {USCRIPT_ARMENIAN, 500},    {USCRIPT_HEBREW, 600},
    {USCRIPT_ARABIC, 700},        {USCRIPT_SYRIAC, 800},      {USCRIPT_THAANA, 900},
    {USCRIPT_DEVANAGARI, 1000},   {USCRIPT_BENGALI, 1100},    {USCRIPT_GURMUKHI, 1200},
    {USCRIPT_GUJARATI, 1300},     {USCRIPT_ORIYA, 1400},      {USCRIPT_TAMIL, 1500},
    {USCRIPT_TELUGU, 1600},       {USCRIPT_KANNADA, 1700},    {USCRIPT_MALAYALAM, 1800},
    {USCRIPT_SINHALA, 1900},      {USCRIPT_THAI, 2000},       {USCRIPT_LAO, 2100},
    {USCRIPT_TIBETAN, 2200},      {USCRIPT_MYANMAR, 2300},    {USCRIPT_GEORGIAN, 2400},
    {USCRIPT_HANGUL, 2500},       {USCRIPT_ETHIOPIC, 2600},   {USCRIPT_CHEROKEE, 2700},
    {USCRIPT_CANADIAN_ABORIGINAL, 2800}, {USCRIPT_OGHAM, 2900}, {USCRIPT_RUNIC, 3000},
    {USCRIPT_KHMER, 3100},        {USCRIPT_MONGOLIAN, 3200},  {USCRIPT_HIRAGANA, 3300},
    {USCRIPT_KATAKANA, 3400},     {USCRIPT_BOPOMOFO, 3500},   {USCRIPT_HAN, 3600},
    {USCRIPT_YI, 3700},           {USCRIPT_OLD_ITALIC, 3800}, {USCRIPT_GOTHIC, 3900},
    {USCRIPT_DESERET, 4000},      {USCRIPT_TAGALOG, 4100},    {USCRIPT_HANUNOO, 4200},
    {USCRIPT_BUHID, 4300},        {USCRIPT_TAGBANWA, 4400},   {USCRIPT_LIMBU, 4500},
    {USCRIPT_TAI_LE, 4600},       {USCRIPT_LINEAR_B, 4700},   {USCRIPT_UGARITIC, 4800},
    {USCRIPT_SHAVIAN, 4900},      {USCRIPT_OSMANYA, 5000},    {USCRIPT_CYPRIOT, 5100},
    {USCRIPT_BRAILLE, 5200},      {USCRIPT_BUGINESE, 5300},   {USCRIPT_COPTIC, 5400},
    {USCRIPT_NEW_TAI_LUE, 5500},  {USCRIPT_GLAGOLITIC, 5600}, {USCRIPT_TIFINAGH, 5700},
    {USCRIPT_SYLOTI_NAGRI, 5800}, {USCRIPT_OLD_PERSIAN, 5900}, {USCRIPT_KHAROSHTHI, 6000},
    {USCRIPT_BALINESE, 6100},     {USCRIPT_CUNEIFORM, 6200},  {USCRIPT_PHOENICIAN, 6300},
    {USCRIPT_PHAGS_PA, 6400},     {USCRIPT_NKO, 6500},        {USCRIPT_UNKNOWN, 9900},
};

libicuext_script_code translate_script(UScriptCode script) {
  // 103 is USCRIPT_UNKNOWN, the highest ICU code in the table, so a newer script leaves here
  // without a search. The 0 it gets matches no case in run_rotation, which treats it like any
  // script that is neither CJK nor complex.
  if (script < 0 || script > 103) return 0;
  for (const script_row& row : script_rows) {
    if (row.icu == script) return row.code;
  }
  return 0;
}

// Vertical forms: each character of the table stands for its presentation form in vertical text.
struct form_row {
  uint16_t character;
  uint16_t form;
};
// Several characters may share one form: the comma U+002C, the small comma U+FE50 and the
// full-width comma U+FF0C all give U+FE10. Both columns are single UTF-16 units, so a replacement
// leaves the text's length unchanged, and the run limits in add_string depend on that.
constexpr form_row vertical_forms[] = {
    {0x002C, 0xFE10}, {0xFE50, 0xFE10}, {0xFF0C, 0xFE10}, {0x3001, 0xFE11}, {0xFE51, 0xFE11},
    {0xFF64, 0xFE11}, {0x3002, 0xFE12}, {0xFF61, 0xFE12}, {0x003A, 0xFE13}, {0xFE55, 0xFE13},
    {0xFF1A, 0xFE13}, {0x003B, 0xFE14}, {0xFE54, 0xFE14}, {0xFF1B, 0xFE14}, {0x0021, 0xFE15},
    {0xFE57, 0xFE15}, {0xFF01, 0xFE15}, {0x003F, 0xFE16}, {0xFE56, 0xFE16}, {0xFF1F, 0xFE16},
    {0x3016, 0xFE17}, {0x3017, 0xFE18}, {0x2026, 0xFE19}, {0x2025, 0xFE30}, {0x2014, 0xFE31},
    {0xFE58, 0xFE31}, {0x2013, 0xFE32}, {0x005F, 0xFE33}, {0xFF3F, 0xFE33}, {0x0028, 0xFE35},
    {0xFE59, 0xFE35}, {0xFF08, 0xFE35}, {0x0029, 0xFE36}, {0xFE5A, 0xFE36}, {0xFF09, 0xFE36},
    {0x007B, 0xFE37}, {0xFE5B, 0xFE37}, {0xFF5B, 0xFE37}, {0x007D, 0xFE38}, {0xFE5C, 0xFE38},
    {0xFF5D, 0xFE38}, {0x3014, 0xFE39}, {0xFE5D, 0xFE39}, {0x3015, 0xFE3A}, {0xFE5E, 0xFE3A},
    {0x3010, 0xFE3B}, {0x3011, 0xFE3C}, {0x300A, 0xFE3D}, {0x300B, 0xFE3E}, {0x3008, 0xFE3F},
    {0x3009, 0xFE40}, {0x300C, 0xFE41}, {0xFF62, 0xFE41}, {0x300D, 0xFE42}, {0xFF63, 0xFE42},
    {0x300E, 0xFE43}, {0x300F, 0xFE44}, {0x005B, 0xFE47}, {0xFF3B, 0xFE47}, {0x005D, 0xFE48},
    {0xFF3D, 0xFE48},
};

// Mirror pairs for the upward vertical orientations: each member becomes the other.
constexpr form_row mirror_pairs[] = {
    {0x0028, 0x0029}, {0x005B, 0x005D}, {0x007B, 0x007D}, {0x3008, 0x3009}, {0x300A, 0x300B},
    {0x300C, 0x300D}, {0x300E, 0x300F}, {0x3010, 0x3011}, {0x3014, 0x3015}, {0x3016, 0x3017},
    {0xFE17, 0xFE18}, {0xFE35, 0xFE36}, {0xFE37, 0xFE38}, {0xFE39, 0xFE3A}, {0xFE3B, 0xFE3C},
    {0xFE3D, 0xFE3E}, {0xFE3F, 0xFE40}, {0xFE41, 0xFE42}, {0xFE43, 0xFE44}, {0xFE47, 0xFE48},
    {0xFE59, 0xFE5A}, {0xFE5B, 0xFE5C}, {0xFE5D, 0xFE5E}, {0xFF08, 0xFF09}, {0xFF3B, 0xFF3D},
    {0xFF5B, 0xFF5D}, {0xFF62, 0xFF63},
};

// Gives 0, not the character itself, when there is no form, so the caller can tell that nothing is
// to be replaced and skip the font check.
uint32_t vertical_form_of(uint32_t c) {
  for (const form_row& row : vertical_forms) {
    if (row.character == c) return row.form;
  }
  return 0;
}

// Looks at both columns, so one row serves both directions: U+0028 gives U+0029 and U+0029 gives
// U+0028. A character outside the table comes back unchanged, so the result can be assigned
// without a test.
uint32_t mirror_of(uint32_t c) {
  for (const form_row& row : mirror_pairs) {
    if (row.character == c) return row.form;
    if (row.form == c) return row.character;
  }
  return c;
}

// Orientations 1 to 4 are horizontal and 5 to 8 vertical; block_layout refuses values outside 1 to
// 8 before this is asked.
bool is_vertical(int32_t orientation) { return orientation >= 5; }
bool is_upward_vertical(int32_t orientation) { return orientation == 6 || orientation == 8; }

// The glyph rotation of a run of script c, and whether the run is of the class CJK.
int32_t run_rotation(int32_t orientation, int32_t style, libicuext_script_code c, bool* cjk) {
  *cjk = c == 3300 || c == 3600;
  // Horizontal blocks leave here, so the style and orientation cases below concern vertical blocks
  // alone. The class in *cjk is already set at this point, whatever the orientation.
  if (!is_vertical(orientation)) return libftext_rotation_none;
  // The quarter turn is opposite to the one block_layout gives the finished bitmap: orientations 5
  // and 7 are turned clockwise at the end, so their glyphs are drawn counter-clockwise here. The
  // two turns cancel and the characters stand upright on the page.
  const int32_t quarter = (orientation == 5 || orientation == 7) ? libftext_rotation_counter_clockwise
                                                                 : libftext_rotation_clockwise;
  if (*cjk) return quarter;
  // Arabic, Devanagari and Thai (700, 1000 and 2000) are left out of the upright style 3, which
  // would stand their characters one by one; they fall through to the last case and stay whole
  // runs along the line.
  const bool complex = c == 700 || c == 1000 || c == 2000;
  if (style == 3 && !complex) return quarter;
  // Here the glyphs lie along the line, and the style decides which side their feet point to.
  // Style 2 half-turns them in orientations 6 and 7, the remaining case in 5 and 8, so for one
  // orientation the two give opposite sides.
  if (style == 2) {
    return (orientation == 6 || orientation == 7) ? libftext_rotation_half_turn : libftext_rotation_none;
  }
  return (orientation == 5 || orientation == 8) ? libftext_rotation_half_turn : libftext_rotation_none;
}

// One font opened for a paragraph: shared by every run of the paragraph drawn by the same logical
// font at the same rotation, so that a paragraph of many short runs keeps a handful of faces open.
struct opened_font {
  uint32_t logical_font;
  int32_t rotation;
  uint32_t font;  // font record of the font unit
  // Reads its metrics and tables through callbacks set up for the font record in the same entry,
  // so it has to be destroyed before that record.
  ExternalFontInstance* instance;
  libicuext_script_code script;
};

struct placed_glyph {
  uint32_t font;
  uint32_t glyph;
  int32_t x;
  int32_t y;
  // The box is copied from the glyph's cache entry, so that alignment, justification and the bars
  // can read it without looking the glyph up again. All box values are 0 when no box was found.
  int32_t box_found;
  int32_t box_width;
  int32_t box_height;
  int32_t box_left;
  int32_t box_top;
  uint32_t character;
  int32_t is_space;
  int32_t run;
  int32_t rotation;
  // std::sort does not keep equal elements in their order, so this decides between glyphs of one
  // run that share an x.
  uint32_t order;  // place in the line before sorting, for a stable order
};

// What the layout learnt of one glyph of one font of the paragraph: its box, and the image drawn
// for it (its coverage scaled by the font's opacity, as the font unit places it), so that a glyph
// that comes again is composed from that image instead of being rendered twice more. The pixels are
// those that the font unit's own drawing gives.
struct glyph_entry {
  uint32_t font;  // 0 for a free slot
  uint32_t glyph;
  int32_t box_found;
  int32_t box_width;
  int32_t box_height;
  int32_t box_left;
  int32_t box_top;
  int32_t image_state;  // 0 not made yet, 1 made, -1 drawn by the font unit each time
  bmp_handle image;
};

// At most this many glyph images live per paragraph (alpha bitmaps are shared by all threads).
constexpr uint32_t max_glyph_images = 256;

// Everything one call makes; freed by release().
struct layout_state {
  // The caller's bitmap, which release() does not free. For a vertical block it is not drawn on
  // before the final quarter turn.
  bmp_handle target = 0;
  bool rgba = true;
  int32_t orientation = 0;
  bmp_handle work = 0;  // the vertical working bitmap, 0 for horizontal blocks
  // Stands for either target or work and owns neither; all drawing goes to it, so the drawing code
  // need not know whether the block is vertical.
  bmp_handle canvas = 0;
  // Width and height are those of the canvas, not of the target: a vertical block on a 300 by 200
  // target is laid out with width 200 and height 300.
  int32_t width = 0;
  int32_t height = 0;

  ustring text = 0;
  ustring scratch = 0;
  mstring_handle bytes = 0;
  uint32_t context = 0;

  char16_t* units = nullptr;  // UTF-16 of the current string
  uint32_t units_capacity = 0;
  // Holds the whole paragraph, while units holds one string at a time. The glyph-to-character maps
  // of the visual runs index this array, so it must stay unchanged until the paragraph's last line
  // is done.
  char16_t* paragraph_units = nullptr;
  uint32_t paragraph_units_capacity = 0;
  int32_t paragraph_length = 0;
  uint32_t* points = nullptr;  // code points appended to a vertical paragraph
  uint32_t points_capacity = 0;

  libicu_pl_font_runs* font_runs = nullptr;
  libicu_pl_value_runs* script_runs = nullptr;
  libicu_pl_locale_runs* locale_runs = nullptr;
  libicu_pl_paragraph* paragraph = nullptr;
  // Both lines live in the state rather than in local variables, so that close_paragraph frees
  // them whichever way the paragraph ends.
  libicu_pl_line* line = nullptr;
  libicu_pl_line* next_line = nullptr;

  opened_font* fonts = nullptr;
  uint32_t fonts_capacity = 0;
  uint32_t font_count = 0;
  placed_glyph* glyphs = nullptr;
  uint32_t glyphs_capacity = 0;
  uint32_t glyph_count = 0;

  glyph_entry* cache = nullptr;  // open addressing, capacity a power of two
  uint32_t cache_capacity = 0;
  uint32_t cache_count = 0;
  uint32_t cache_images = 0;
};

// Leaves capacity 0, which glyph_info takes as having no table yet, so the cache can be used again
// for the next paragraph. The keys name font records, so this must happen before those records are
// destroyed.
void empty_glyph_cache(layout_state* s) {
  for (uint32_t i = 0; i < s->cache_capacity; ++i) {
    if (s->cache[i].image != 0) bmp_a_object_destroy(s->cache[i].image);
  }
  callmem_deallocate_func(s->cache, tag, nullptr);
  s->cache = nullptr;
  s->cache_capacity = 0;
  s->cache_count = 0;
  s->cache_images = 0;
}

uint32_t glyph_slot(const glyph_entry* table, uint32_t capacity, uint32_t font, uint32_t glyph) {
  // The capacity is a power of two, so the mask keeps the index inside the table. It must not be 0
  // here, which is why glyph_info tests it before searching.
  uint32_t i = (font * 2654435761u ^ glyph * 40503u) & (capacity - 1);
  // Linear probing stops at the glyph's own slot or at a free one. It ends because glyph_info
  // keeps at least half of the slots free, and font 0 can mark a free slot because font_for
  // refuses a font record of 0.
  while (table[i].font != 0 && (table[i].font != font || table[i].glyph != glyph)) {
    i = (i + 1) & (capacity - 1);
  }
  return i;
}

// The entry of the glyph, its box found on first use; null when the heap refuses.
glyph_entry* glyph_info(layout_state* s, uint32_t font, uint32_t glyph) {
  if (s->cache_capacity != 0) {
    glyph_entry* e = &s->cache[glyph_slot(s->cache, s->cache_capacity, font, glyph)];
    if (e->font != 0) return e;
  }
  // Grows before the table is more than half full: 256 slots take 128 glyphs, and the 129th, with
  // 129 * 2 = 258, moves everything to 512. Known glyphs have returned above, so a lookup of one
  // does not allocate.
  if ((s->cache_count + 1) * 2 > s->cache_capacity) {
    const uint32_t capacity = s->cache_capacity == 0 ? 256 : s->cache_capacity * 2;
    auto* table = static_cast<glyph_entry*>(callmem_allocate_func(capacity, sizeof(glyph_entry), tag, 0));
    if (table == nullptr) return nullptr;
    callmem_set(table, 0, capacity * static_cast<uint32_t>(sizeof(glyph_entry)));
    // The slot depends on the capacity, so the entries are placed anew. Each is copied with its
    // image handle, which the new table now owns; the old table is therefore freed without
    // destroying images.
    for (uint32_t i = 0; i < s->cache_capacity; ++i) {
      if (s->cache[i].font != 0) {
        table[glyph_slot(table, capacity, s->cache[i].font, s->cache[i].glyph)] = s->cache[i];
      }
    }
    callmem_deallocate_func(s->cache, tag, nullptr);
    s->cache = table;
    s->cache_capacity = capacity;
  }
  // Searched again because the table may just have been replaced; the glyph is absent, so this
  // gives a free slot.
  glyph_entry* e = &s->cache[glyph_slot(s->cache, s->cache_capacity, font, glyph)];
  *e = glyph_entry{};
  e->font = font;
  e->glyph = glyph;
  if (libftext_find_glyph_box(font, &e->box_width, &e->box_height, &e->box_left, &e->box_top,
                              glyph) != 0) {
    e->box_found = 1;
  } else {
    // The failed call may have left something in the values, so they are cleared. A glyph without
    // a box still gets an entry, which spares asking the font unit again.
    e->box_width = e->box_height = e->box_left = e->box_top = 0;
  }
  ++s->cache_count;
  return e;
}

// Draws the glyph with its pen at the position: from its image when one is (or can be) kept,
// else through the font unit.
bool draw_glyph(layout_state* s, glyph_entry* e, const bmp_position& pen) {
  if (e->image_state == 0) {
    // Set before the attempt, so that whatever fails below leaves the glyph to the font unit and
    // the attempt is not repeated for this paragraph. The same holds for a glyph first drawn when
    // 256 images already exist.
    e->image_state = -1;
    const bool fits = e->box_found != 0 && e->box_width > 0 && e->box_height > 0 &&
                      e->box_width <= bmp_max_side && e->box_height <= bmp_max_side;
    if (fits && s->cache_images < max_glyph_images) {
      const bmp_handle image = bmp_a_object_create();
      const bmp_size size = {e->box_width, e->box_height};
      // Moves the pen so that the ink box starts at the image's corner. With box_left 2 and
      // box_top -10 the pen lies at (-2, 10) in the image; drawn for a pen at (30, 50) on the
      // canvas, the image goes to (32, 40), where the ink belongs.
      const bmp_position origin = {-e->box_left, -e->box_top};
      if (image != 0 && bmp_a_init(image, &size, 1, 0) != 0 &&
          libftext_rasterize_glyph_a(e->font, image, &origin, e->glyph) != 0) {
        e->image = image;
        e->image_state = 1;
        ++s->cache_images;
      } else if (image != 0) {
        bmp_a_object_destroy(image);
      }
    }
  }
  if (e->image_state == 1) {
    const bmp_position at = {pen.x + e->box_left, pen.y + e->box_top};
    if (!s->rgba) return bmp_a_insert_a_sup(s->canvas, e->image, &at, bmp_anchor_left_top) != 0;
    libftext_font_properties p = {};
    // The image holds coverage without colour, so the colour is taken from the font's properties
    // when the image is composed.
    libftext_get_font_properties(e->font, &p);
    const bmp_color color = {p.red, p.green, p.blue};
    return bmp_rgba_insert_a_and_color_compose(s->canvas, e->image, &color, &at,
                                               bmp_anchor_left_top) != 0;
  }
  const int32_t drawn = s->rgba ? libftext_rasterize_glyph_rgba(e->font, s->canvas, &pen, e->glyph)
                                : libftext_rasterize_glyph_a(e->font, s->canvas, &pen, e->glyph);
  return drawn != 0;
}

// Frees in the order of dependence: images, lines, the paragraph, then the fonts that lines and
// paragraph refer to without owning them. Everything is set back to null or 0, so a second call,
// as release() makes after a paragraph that closed normally, finds nothing left to free.
void close_paragraph(layout_state* s) {
  empty_glyph_cache(s);
  libicu_pl_closeLine(s->line);
  s->line = nullptr;
  libicu_pl_closeLine(s->next_line);
  s->next_line = nullptr;
  libicu_pl_close(s->paragraph);
  s->paragraph = nullptr;
  for (uint32_t i = 0; i < s->font_count; ++i) {
    // The instance goes first because its callbacks answer from the font record destroyed after
    // it.
    libicu_le_extfontDestroy(s->fonts[i].instance);
    libftext_object_destroy(s->fonts[i].font);
  }
  s->font_count = 0;
  array_resize(&s->fonts, &s->fonts_capacity, 0);
  libicu_pl_closeFontRuns(s->font_runs);
  s->font_runs = nullptr;
  libicu_pl_closeValueRuns(s->script_runs);
  s->script_runs = nullptr;
  libicu_pl_closeLocaleRuns(s->locale_runs);
  s->locale_runs = nullptr;
}

void release(layout_state* s) {
  close_paragraph(s);
  array_resize(&s->glyphs, &s->glyphs_capacity, 0);
  callmem_deallocate_func(s->units, tag, nullptr);
  callmem_deallocate_func(s->paragraph_units, tag, nullptr);
  callmem_deallocate_func(s->points, tag, nullptr);
  // The context is destroyed after close_paragraph, because the font records were initialised with
  // it.
  if (s->context != 0) libftext_context_object_destroy(s->context);
  if (s->bytes != 0) mstring_object_destroy(s->bytes);
  if (s->scratch != 0) ustring_object_destroy(s->scratch);
  if (s->text != 0) ustring_object_destroy(s->text);
  if (s->work != 0) {
    if (s->rgba) {
      bmp_rgba_object_destroy(s->work);
    } else {
      bmp_a_object_destroy(s->work);
    }
  }
}

// units := the UTF-16 of the text (little-endian, as the machine holds it); *length its unit count.
bool to_utf16(layout_state* s, ustring text, char16_t** units, uint32_t* capacity, int32_t* length) {
  if (stringconv_mstring_utf16_from_ustring(s->bytes, text, 0, 0) == 0) return false;
  const int32_t bytes = mstring_length(s->bytes);
  if (bytes <= 0) return false;
  const auto count = static_cast<uint32_t>(bytes) / 2;
  if (!buffer_reserve(units, capacity, count)) return false;
  const buffer_record buffer = {count * 2, *units};
  uint32_t written = 0;
  // A short copy would leave old units at the end of the reused buffer, so anything but the full
  // byte count is a failure.
  if (mstring_save_to_buffer(&buffer, s->bytes, &written) == 0 || written != count * 2) return false;
  *length = static_cast<int32_t>(count);
  return true;
}

// The code point at a UTF-16 index: pairs decoded, an unpaired high surrogate 0.
uint32_t code_point_at(const char16_t* units, int32_t length, int32_t index) {
  if (index < 0 || index >= length) return 0;
  const uint32_t u = units[index];
  if (u >= 0xD800 && u <= 0xDBFF) {
    if (index + 1 < length && units[index + 1] >= 0xDC00 && units[index + 1] <= 0xDFFF) {
      // Ten bits come from each half: D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600. A
      // low surrogate asked for by its own index is given back as it is.
      return 0x10000 + ((u - 0xD800) << 10) + (units[index + 1] - 0xDC00u);
    }
    return 0;
  }
  return u;
}

// The paragraph's font for the logical font at the rotation, opened on first use.
const opened_font* font_for(layout_state* s, uint32_t logical_font, int32_t rotation,
                            libicuext_script_code script) {
  for (uint32_t i = 0; i < s->font_count; ++i) {
    const opened_font& f = s->fonts[i];
    // Rotation is part of the key because a font record is initialised for one rotation. Two
    // different logical font handles share a record when libicuext_logicalfont_is_same finds them
    // equal.
    if (f.rotation == rotation &&
        (f.logical_font == logical_font || libicuext_logicalfont_is_same(f.logical_font, logical_font) != 0)) {
      return &f;
    }
  }
  libicuext_font_properties properties = {};
  if (libicuext_logicalfont_get_font_properties(logical_font, &properties) == 0) {
    LAYOUT_FAIL();
    return nullptr;
  }
  if (!array_resize(&s->fonts, &s->fonts_capacity, s->font_count + 1)) {
    LAYOUT_FAIL();
    return nullptr;
  }
  const uint32_t font = libftext_object_create();
  if (font == 0) {
    LAYOUT_FAIL();
    return nullptr;
  }
  if (libftext_init(font, s->context, libicuext_logicalfont_get_physical_font(logical_font),
                    &properties, rotation) == 0) {
    libftext_object_destroy(font);
    LAYOUT_FAIL();
    return nullptr;
  }
  ExternalCallBack callbacks = {};
  libicuext_setup_external_call_back(&callbacks, font);
  UErrorCode status = U_ZERO_ERROR;
  // Only a missing instance is an error here. One whose status reports a failure is kept: by its
  // contract it answers 0 to everything, and the shaper gives glyph 0 with zero advance for its
  // text.
  ExternalFontInstance* instance = libicu_le_extfontCreate(&callbacks, &status);
  if (instance == nullptr) {
    libftext_object_destroy(font);
    LAYOUT_FAIL();
    return nullptr;
  }
  // The count grows once the record and the instance both exist, so close_paragraph meets no
  // half-made entry; the error paths above free what they had made themselves.
  opened_font& f = s->fonts[s->font_count++];
  f = opened_font{logical_font, rotation, font, instance, script};
  return &f;
}

const opened_font* font_of_instance(const layout_state* s, const ExternalFontInstance* instance) {
  for (uint32_t i = 0; i < s->font_count; ++i) {
    if (s->fonts[i].instance == instance) return &s->fonts[i];
  }
  return nullptr;
}

// Adds one string's runs (and, for vertical blocks, its characters) to the paragraph. offset is the
// paragraph's UTF-16 length so far and grows by the string's.
bool add_string(layout_state* s, uint32_t string, bool first_of_paragraph, int32_t vertical_style,
                int32_t* offset) {
  const ustring characters = libicuext_string_get_characters(string);
  const uint32_t fonts = libicuext_string_get_logical_fonts(string);
  const int32_t join = libicuext_string_get_join(string);
  // Join 2 puts a space between this string and the one before. The first string of a paragraph
  // has none before it, so its join is treated as a plain copy.
  if (join == 2 && !first_of_paragraph) {
    if (ustring_from_string(s->scratch, " ", 0) == 0 || ustring_concat(s->scratch, characters) == 0) {
      LAYOUT_FAIL();
      return false;
    }
  } else if (ustring_full_copy(s->scratch, characters) == 0) {
    LAYOUT_FAIL();
    return false;
  }
  if (ustring_trunc(s->scratch, max_string_characters, 0) == 0 ||
      ustring_remove_eol(s->scratch, s->scratch) == 0) {
    LAYOUT_FAIL();
    return false;
  }
  const int32_t font_count = blist_get_count(fonts);
  // A string without text or fonts is left out and the offset stays as it is. Going on would ask
  // for runs that end where the last one ended, which the run arrays refuse.
  if (ustring_is_empty(s->scratch) != 0 || font_count <= 0) return true;

  int32_t length = 0;
  if (!to_utf16(s, s->scratch, &s->units, &s->units_capacity, &length)) {
    LAYOUT_FAIL();
    return false;
  }
  const bool vertical = is_vertical(s->orientation);
  uint32_t point_count = 0;
  // One code point per UTF-16 unit is the most a string can give, so this much room lets the loop
  // below write without checking.
  if (vertical && !buffer_reserve(&s->points, &s->points_capacity, static_cast<uint32_t>(length))) {
    LAYOUT_FAIL();
    return false;
  }

  UErrorCode status = U_ZERO_ERROR;
  libicu_script_run* walk = libicu_uscript_openRun(reinterpret_cast<const UChar*>(s->units), length,
                                                   &status);
  if (walk == nullptr || U_FAILURE(status)) {
    libicu_uscript_closeRun(walk);
    LAYOUT_FAIL();
    return false;
  }
  // The first font serves the scripts that no other font of the list claims. Its own script is not
  // compared, and among the others the first match wins.
  const uint32_t first_font = blist_get_item(fonts, 0);
  int32_t start = 0;
  int32_t limit = 0;
  UScriptCode script = USCRIPT_COMMON;
  bool ok = true;
  while (ok && libicu_uscript_nextRun(walk, &start, &limit, &script)) {
    const libicuext_script_code c = translate_script(script);
    const char* locale = libicuext_script_locale(c);
    uint32_t logical_font = first_font;
    for (int32_t k = 1; k < font_count; ++k) {
      const uint32_t other = blist_get_item(fonts, static_cast<uint32_t>(k));
      const libicuext_script_code other_script = libicuext_logicalfont_get_uniscript(other);
      if (libicuext_script_base(other_script) == libicuext_script_base(c)) {
        logical_font = other;
        // The matching font's own script chooses the locale, not the run's script: the two share a
        // base but may differ as codes, and the locale may differ with them.
        locale = libicuext_script_locale(other_script);
        break;
      }
    }
    // Run limits count from the start of the paragraph, while the walk counts from the start of
    // the string. After a string of 5 units, a second one of 4 units in a single run ends at 9.
    const int32_t run_limit = *offset + limit;
    // The script, locale and font arrays get the same limit for each run, so they end together at
    // the paragraph's length. libicu_pl_create refuses arrays that end anywhere else.
    if (libicu_pl_addValueRun(s->script_runs, script, run_limit) < 0 ||
        libicu_pl_addLocaleRun(s->locale_runs, locale, run_limit) < 0) {
      LAYOUT_FAIL();
      ok = false;
      break;
    }
    bool cjk = false;
    const int32_t rotation = run_rotation(s->orientation, vertical_style, c, &cjk);
    const opened_font* font = font_for(s, logical_font, rotation, c);
    if (font == nullptr || libicu_pl_addFontRun(s->font_runs, font->instance, run_limit) < 0) {
      if (font != nullptr) LAYOUT_FAIL();
      ok = false;
      break;
    }
    if (vertical) {
      const bool forms = cjk || rotation == libftext_rotation_counter_clockwise ||
                         rotation == libftext_rotation_clockwise;
      for (int32_t i = start; i < limit; ++i) {
        uint32_t cp = code_point_at(s->units, length, i);
        // The low half of a pair is stepped over, so that a character outside the 16-bit range is
        // appended once.
        if (cp >= 0x10000) ++i;
        if (forms) {
          const uint32_t form = vertical_form_of(cp);
          // The form replaces the character only when the opened font has it; otherwise the plain
          // character is kept, which avoids the font's missing glyph.
          if (form != 0 && libftext_has_code_support(font->font, form) != 0) cp = form;
          // In these orientations the line is read from bottom to top, so an opening bracket lies
          // below what it encloses and needs the closing shape. The mirror follows the form:
          // U+0028 becomes U+FE35 and then U+FE36.
          if (is_upward_vertical(s->orientation)) cp = mirror_of(cp);
        }
        s->points[point_count++] = cp;
      }
    }
  }
  libicu_uscript_closeRun(walk);
  if (!ok) return false;

  if (vertical) {
    const buffer_record buffer = {point_count, s->points};
    if (point_count > 0 && ustring_load_from_buffer(s->text, &buffer, 1) == 0) {
      LAYOUT_FAIL();
      return false;
    }
  } else if (ustring_concat(s->text, s->scratch) == 0) {
    LAYOUT_FAIL();
    return false;
  }
  *offset += length;
  return true;
}

struct paragraph_metrics {
  // a and d are the paragraph's ascent and descent over all its fonts. They hold for each of its
  // lines, so lines stand equally far apart even when only one of them has the larger font.
  int32_t a;
  int32_t d;
  int32_t underline_offset;     // U: the largest two thirds of a font descent
  int32_t underline_thickness;  // T: the largest underline thickness
  bool right_to_left;
  int32_t align;
};

// One bar of an underline or strikeout chain.
struct bar {
  bool active;
  int32_t left;
  int32_t right;
  int32_t top;
  int32_t height;
  uint8_t alpha;
  bmp_color color;
};

bool draw_bar(layout_state* s, int32_t left, int32_t right, int32_t top, int32_t height,
              uint8_t alpha, const bmp_color& color) {
  // An empty bar is not an error: a group can be so narrow that the middle chosen as its new left
  // edge lies at or beyond its right edge.
  if (right <= left || height <= 0) return true;
  const bmp_size size = {std::min(right - left, bmp_max_side), std::min(height, bmp_max_side)};
  const bmp_position at = {left, top};
  if (bmp_rgba_insert_alpha_and_color_compose(s->canvas, &size, alpha, &color, &at,
                                              bmp_anchor_left_top) == 0) {
    LAYOUT_FAIL();
    return false;
  }
  return true;
}

// Walks the drawn glyphs and draws the bars of one kind (underline or strikeout): consecutive glyphs
// of one font make one bar over their ink; a bar that follows the previous one of an unbroken chain
// meets it at the middle of the gap or of the overlap.
bool draw_bars(layout_state* s, const paragraph_metrics& m, int32_t baseline, int32_t shift,
               uint32_t first, uint32_t last, bool strikeout, bool half_turned_line) {
  bar previous = {};
  uint32_t group_font = 0;
  bool group_has_extent = false;
  int32_t group_left = 0;
  int32_t group_right = 0;

  // Ends the current group: computes its bar, joins it to the previous one, draws it and makes it
  // the previous one. The group is cleared at once, so it is not drawn a second time.
  auto flush = [&]() -> bool {
    const uint32_t font = group_font;
    const bool has_extent = group_has_extent;
    group_font = 0;
    group_has_extent = false;
    // A group of spaces only has no ink and draws nothing, but it leaves previous active. The next
    // bar with ink therefore still joins across the spaces.
    if (font == 0 || !has_extent) return true;
    libftext_font_properties p = {};
    libftext_get_font_properties(font, &p);
    bar b = {};
    b.active = true;
    bmp_opacity_to_alpha(static_cast<uint32_t>(p.opacity), &b.alpha);
    b.color = bmp_color{p.red, p.green, p.blue};
    if (strikeout) {
      const int32_t position = libftext_get_strikeout_position(font);
      const int32_t thickness = libftext_get_strikeout_thickness(font);
      if (position == 0 || thickness == 0) {
        LAYOUT_FAIL();
        return false;
      }
      // A half-turned line has its glyphs moved by d - a, so its bars are measured from there and
      // to the other side. With baseline 50, a 12, d 4, position 5 and thickness 1, a normal line
      // is struck at 45; a turned one has its pen at 42 and is struck at 47.
      b.top = half_turned_line ? baseline + m.d + position - m.a - (thickness - 1) / 2
                               : baseline - position - thickness / 2;
      b.height = thickness;
    } else {
      const int32_t t = m.underline_thickness;
      // The paragraph's offset and thickness are used instead of the font's own, so the underline
      // stays level when fonts change along the line. With baseline 50, a 12, d 4, offset 2 and
      // thickness 1, it lies at 52, or at 40 for a half-turned line.
      b.top = half_turned_line ? baseline + m.d - (t - 1) / 2 - m.a - m.underline_offset
                               : baseline + m.underline_offset - t / 2;
      b.height = t;
    }
    b.left = group_left;
    b.right = group_right;
    if (previous.active) {
      // If the previous bar ends at 40 and this one starts at 46, the middle is 43: the previous
      // style is continued from 40 to 43 and this bar starts there. If this one starts at 36, the
      // two overlap and it starts at 38, with nothing added to the previous bar.
      const int32_t middle = (previous.right + b.left) / 2;
      if (b.left > previous.right &&
          !draw_bar(s, previous.right, middle, previous.top, previous.height, previous.alpha,
                    previous.color)) {
        return false;
      }
      b.left = middle;
    }
    if (!draw_bar(s, b.left, b.right, b.top, b.height, b.alpha, b.color)) return false;
    previous = b;
    return true;
  };

  for (uint32_t i = first; i <= last; ++i) {
    const placed_glyph& g = s->glyphs[i];
    libftext_font_properties p = {};
    libftext_get_font_properties(g.font, &p);
    const bool marked = strikeout ? p.strikeout != 0 : p.underline != 0;
    // Glyphs turned a quarter stand one above another on the page, so a bar along the line would
    // run beside them; they break the chain like unmarked glyphs.
    const bool upright = is_vertical(s->orientation) &&
                         (g.rotation == libftext_rotation_counter_clockwise ||
                          g.rotation == libftext_rotation_clockwise);
    if (!marked || g.box_found == 0 || upright) {
      // The chain breaks here.
      if (!flush()) return false;
      // Forgetting the previous bar keeps the next marked group from being joined to it across the
      // unmarked glyphs.
      previous.active = false;
      continue;
    }
    if (g.font != group_font) {
      if (!flush()) return false;
      group_font = g.font;
    }
    // Spaces and blank glyphs do not widen the bar, so underlined spaces at the ends of a group
    // stay bare, while those between two inked glyphs are covered.
    if (g.is_space != 0 || g.box_width <= 0) continue;
    const int32_t left = shift + g.x + g.box_left;
    const int32_t right = left + g.box_width;
    if (!group_has_extent) {
      group_left = left;
      group_right = right;
      group_has_extent = true;
    } else {
      group_left = std::min(group_left, left);
      group_right = std::max(group_right, right);
    }
  }
  // The last group has no following glyph to end it, so it is drawn here.
  return flush();
}

// The outcome of one line: go on, end the block with success, or fail.
enum class line_outcome { next, end_block, fail };

// Works in stages that build on each other: place the glyphs of all runs, mirror half-turned runs,
// choose the glyphs that count, find the ink margins, align, draw the glyphs, then draw the bars
// over them. The caller moves the baseline.
line_outcome lay_out_line(layout_state* s, const paragraph_metrics& m, int32_t baseline,
                          bool first_line, bool last_line) {
  s->glyph_count = 0;
  const int32_t run_count = libicu_pl_countLineRuns(s->line);
  if (run_count <= 0) {
    // Reported, yet the block ends with success: what earlier lines drew is kept.
    LAYOUT_FAIL();
    return line_outcome::end_block;
  }
  const bool vertical = is_vertical(s->orientation);
  bool has_half_turn = false;
  for (int32_t r = 0; r < run_count; ++r) {
    const libicu_pl_visual_run* run = libicu_pl_getLineVisualRun(s->line, r);
    const opened_font* font = font_of_instance(s, libicu_pl_getVisualRunFont(run));
    if (font == nullptr) {
      LAYOUT_FAIL();
      return line_outcome::end_block;
    }
    const int32_t count = libicu_pl_getVisualRunGlyphCount(run);
    const uint32_t* ids = libicu_pl_getVisualRunGlyphs(run);
    const float* positions = libicu_pl_getVisualRunPositions(run);
    const int32_t* map = libicu_pl_getVisualRunGlyphToCharMap(run);
    if (font->rotation == libftext_rotation_half_turn) has_half_turn = true;
    for (int32_t i = 0; i < count; ++i) {
      const uint32_t id = ids[i] & 0xFFFFu;
      // Leaves out the fillers 0xFFFF that the shaper adds for swallowed units, low surrogates and
      // controls. They would otherwise count as glyphs in alignment and drawing.
      if (id > 0xFFFD) continue;
      if (!array_resize(&s->glyphs, &s->glyphs_capacity, s->glyph_count + 1)) {
        LAYOUT_FAIL();
        return line_outcome::fail;
      }
      placed_glyph& g = s->glyphs[s->glyph_count];
      g = placed_glyph{};
      g.font = font->font;
      g.glyph = id;
      g.rotation = font->rotation;
      g.run = r;
      g.order = s->glyph_count;
      const float px = positions[2 * i];
      const float py = positions[2 * i + 1];
      g.x = static_cast<int32_t>(px + 0.5f);
      g.y = static_cast<int32_t>(py + 0.5f);
      if (vertical && (font->rotation == libftext_rotation_counter_clockwise ||
                       font->rotation == libftext_rotation_clockwise)) {
        // Puts the pen of an upright glyph in the middle of the line's band. With a 12 and d 4 the
        // band reaches from 12 above the baseline to 4 below, and -(12 - 4) / 2 = -4 is its
        // middle.
        g.y += -(m.a - m.d) / 2;
      }
      // Makes the entries of all placed glyphs before any is drawn, so the lookup in the drawing
      // loop finds them without allocating.
      const glyph_entry* e = glyph_info(s, font->font, id);
      if (e == nullptr) {
        LAYOUT_FAIL();
        return line_outcome::fail;
      }
      g.box_found = e->box_found;
      g.box_width = e->box_width;
      g.box_height = e->box_height;
      g.box_left = e->box_left;
      g.box_top = e->box_top;
      // A space is recognised by its character, not by its glyph id, which differs from font to
      // font.
      g.character = code_point_at(s->paragraph_units, s->paragraph_length, map[i]);
      g.is_space = g.character == 0x20 ? 1 : 0;
      ++s->glyph_count;
    }
  }

  // Half-turned runs are mirrored in place within each sequence of consecutive such runs.
  if (has_half_turn) {
    int32_t r = 0;
    while (r < run_count) {
      const libicu_pl_visual_run* run = libicu_pl_getLineVisualRun(s->line, r);
      const opened_font* font = font_of_instance(s, libicu_pl_getVisualRunFont(run));
      if (font->rotation != libftext_rotation_half_turn) {
        ++r;
        continue;
      }
      const int32_t first_run = r;
      // Neighbouring half-turned runs are mirrored as one span. Mirrored one by one, each run
      // would read correctly but the runs would follow each other in the wrong order.
      while (r < run_count &&
             font_of_instance(s, libicu_pl_getVisualRunFont(libicu_pl_getLineVisualRun(s->line, r)))
                     ->rotation == libftext_rotation_half_turn) {
        ++r;
      }
      // The sequence is mirrored within its span: from its first glyph's x to the x of the next
      // run's first glyph (the line's width after the last run), both as placed glyphs round them.
      const int32_t start = static_cast<int32_t>(libicu_pl_getVisualRunPositions(run)[0] + 0.5f);
      const int32_t end =
          r < run_count
              ? static_cast<int32_t>(
                    libicu_pl_getVisualRunPositions(libicu_pl_getLineVisualRun(s->line, r))[0] + 0.5f)
              : libicu_pl_getLineWidth(s->line);
      // A pen at p moves to start + end - p. In a span from 20 to 50, pens at 20, 30 and 42 go to
      // 50, 40 and 28, so the first glyph ends up rightmost.
      const auto mirror = static_cast<float>(start + end);
      // The glyph array holds the glyphs of these runs in order; their float positions are read
      // again from the runs.
      for (int32_t q = first_run; q < r; ++q) {
        const libicu_pl_visual_run* v = libicu_pl_getLineVisualRun(s->line, q);
        const int32_t count = libicu_pl_getVisualRunGlyphCount(v);
        const uint32_t* ids = libicu_pl_getVisualRunGlyphs(v);
        const float* positions = libicu_pl_getVisualRunPositions(v);
        // The first glyph of run q. The loop below skips the same ids as the placing loop did, so
        // this index stays in step with the run's positions; a run of fillers alone finds no glyph
        // and writes none.
        uint32_t at = 0;
        while (at < s->glyph_count && s->glyphs[at].run != q) ++at;
        for (int32_t i = 0; i < count; ++i) {
          if ((ids[i] & 0xFFFFu) > 0xFFFD) continue;
          placed_glyph& g = s->glyphs[at++];
          g.x = static_cast<int32_t>(mirror - positions[2 * i] + 0.5f);
          // Moves the pen by d - a so that the turned glyphs fill the same band. With a 12 and d 4
          // the pen rises by 8: the ascent then reaches down to 4 below the baseline and the
          // descent up to 12 above it.
          g.y = static_cast<int32_t>(positions[2 * i + 1] + static_cast<float>(m.d - m.a) + 0.5f);
        }
      }
    }
    if (vertical) {
      // Mirroring reversed the x order within the array. What follows takes the array from left to
      // right: the outer spaces, the spaces passed in justification and the chains of bars.
      std::sort(s->glyphs, s->glyphs + s->glyph_count, [](const placed_glyph& x, const placed_glyph& y) {
        if (x.x != y.x) return x.x < y.x;
        if (x.run != y.run) return x.run < y.run;
        return x.order < y.order;
      });
    }
  }

  // The glyphs considered for alignment and drawing.
  int32_t first_ink = -1;
  int32_t last_ink = -1;
  for (uint32_t i = 0; i < s->glyph_count; ++i) {
    if (s->glyphs[i].is_space == 0) {
      if (first_ink < 0) first_ink = static_cast<int32_t>(i);
      last_ink = static_cast<int32_t>(i);
    }
  }
  // The line still takes its place, since the caller moves the baseline after it.
  if (first_ink < 0) return line_outcome::next;  // nothing but spaces: nothing drawn
  int32_t first = first_ink;
  int32_t last = last_ink;
  // The paragraph's first line keeps the spaces on its starting side, at the right end for
  // right-to-left text, so they can act as an indentation. On other lines the outer spaces on both
  // sides are left out.
  if (first_line) {
    if (m.right_to_left) {
      last = static_cast<int32_t>(s->glyph_count) - 1;
    } else {
      first = 0;
    }
  }

  const int32_t w = s->width;
  // left and right_gap become the smallest distances from the ink to the canvas edges, and either
  // may be negative. For a width of 200 and ink from 3 to 150 they are 3 and 50. If no glyph has a
  // box, both stay at the full width.
  int32_t left = w;
  int32_t right_gap = w;
  bool any_box = false;
  for (int32_t i = first; i <= last; ++i) {
    const placed_glyph& g = s->glyphs[i];
    if (g.box_found == 0) continue;
    const int32_t ink_left = g.x + g.box_left;
    const int32_t gap = w - ink_left - g.box_width;
    if (!any_box) {
      left = ink_left;
      right_gap = gap;
      any_box = true;
    } else {
      left = std::min(left, ink_left);
      right_gap = std::min(right_gap, gap);
    }
  }
  // Counts the spaces between the first and last inked glyph; these are the ones that
  // justification widens, so a kept indentation is not stretched.
  int32_t spaces = 0;
  for (int32_t i = first_ink; i <= last_ink; ++i) spaces += s->glyphs[i].is_space;

  const bool rtl = m.right_to_left;
  const int32_t begin = rtl ? right_gap : -left;
  int32_t shift = begin;
  // The values are 2 for the far side, 3 for centred and 4 for justified; others start at the near
  // side. With left 3 and right_gap 50 in left-to-right text, the shifts are -3 at the near side,
  // 50 at the far side and 24 centred, where the ink runs from 27 to 174.
  switch (m.align) {
    case 2:
      shift = rtl ? -left : right_gap;
      break;
    case 3:
      shift = static_cast<int32_t>(static_cast<double>(right_gap - left) * 0.5 + 0.5);
      break;
    case 4:
      // The paragraph's last line and a line without inner spaces keep the near-side shift chosen
      // above.
      if (!last_line && spaces > 0) {
        const int32_t free_width = left + right_gap;
        int32_t passed = 0;
        for (int32_t i = first; i <= last; ++i) {
          placed_glyph& g = s->glyphs[i];
          // Each share is computed from the whole free width, so rounding errors do not add up.
          // With 53 free pixels and 2 spaces, the three words move by 0, 27 and 53; the last takes
          // the exact rest, so the ink meets the right edge.
          const int32_t share =
              passed == spaces
                  ? free_width
                  : static_cast<int32_t>(static_cast<double>(passed) * free_width / spaces + 0.5);
          g.x += share;
          if (g.is_space != 0 && i >= first_ink && i <= last_ink) ++passed;
        }
        // The shares have already used up the free width, so the line starts at the left edge in
        // both text directions.
        shift = -left;
      }
      break;
    default:
      break;
  }

  for (int32_t i = first; i <= last; ++i) {
    const placed_glyph& g = s->glyphs[i];
    // Skips glyphs known to be blank. One whose box was not found goes on, and draw_glyph passes
    // it to the font unit because no image can be made for it.
    if (g.box_found != 0 && (g.box_width <= 0 || g.box_height <= 0)) continue;  // no pixels
    const bmp_position pen = {shift + g.x, baseline + g.y};
    glyph_entry* e = glyph_info(s, g.font, g.glyph);
    if (e == nullptr || !draw_glyph(s, e, pen)) {
      LAYOUT_FAIL();
      return line_outcome::fail;
    }
  }

  // The bars are composed with a colour, so they exist for colour targets alone. They come after
  // the glyphs and cover them, underline first and strikeout over it.
  if (s->rgba) {
    const bool half_turned_line = vertical && has_half_turn;
    const auto from = static_cast<uint32_t>(first);
    const auto to = static_cast<uint32_t>(last);
    if (!draw_bars(s, m, baseline, shift, from, to, false, half_turned_line) ||
        !draw_bars(s, m, baseline, shift, from, to, true, half_turned_line)) {
      return line_outcome::fail;
    }
  }
  return line_outcome::next;
}

enum class block_outcome { next, end_block, fail };

// Lays out one paragraph: strings [first, last] of the list.
block_outcome lay_out_paragraph(layout_state* s, uint32_t strings, int32_t first, int32_t last,
                                bool* baseline_set, int32_t* baseline) {
  const uint32_t opening = blist_get_item(strings, static_cast<uint32_t>(first));
  const bool vertical = is_vertical(s->orientation);
  const int32_t vertical_style = vertical ? libicuext_string_get_vertical_style(opening) : 1;
  paragraph_metrics m = {};
  m.align = libicuext_string_get_align(opening);
  m.right_to_left = s->orientation == 2 || s->orientation == 4;
  // Limits the spacing to the range for which the pitch formulas below are meant; at -100 the
  // pitch is halved, so it does not change its sign.
  const int32_t spacing = std::clamp(libicuext_string_get_line_spacing(opening), -100, 100);

  ustring_clear(s->text);
  s->font_runs = libicu_pl_openEmptyFontRuns(8);
  s->script_runs = libicu_pl_openEmptyValueRuns(8);
  s->locale_runs = libicu_pl_openEmptyLocaleRuns(8);
  if (s->font_runs == nullptr || s->script_runs == nullptr || s->locale_runs == nullptr) {
    LAYOUT_FAIL();
    return block_outcome::fail;
  }
  int32_t offset = 0;
  for (int32_t i = first; i <= last; ++i) {
    if (!add_string(s, blist_get_item(strings, static_cast<uint32_t>(i)), i == first, vertical_style,
                    &offset)) {
      return block_outcome::fail;
    }
  }
  // An empty paragraph leaves the baseline untouched, so it takes no height in the block.
  if (ustring_is_empty(s->text) != 0) {
    close_paragraph(s);
    return block_outcome::next;
  }
  // The text is converted again as a whole because vertical strings had characters replaced. The
  // shaper and the glyph maps must work on these final units.
  if (!to_utf16(s, s->text, &s->paragraph_units, &s->paragraph_units_capacity,
                &s->paragraph_length)) {
    LAYOUT_FAIL();
    return block_outcome::fail;
  }
  UErrorCode status = U_ZERO_ERROR;
  // No level runs are given, so ubidi resolves the levels itself from a fixed paragraph level, 1
  // for right-to-left orientations and 0 for the others; the text's first strong character has no
  // say in it.
  s->paragraph = libicu_pl_create(reinterpret_cast<const UChar*>(s->paragraph_units),
                                  s->paragraph_length, s->font_runs, nullptr, s->script_runs,
                                  s->locale_runs, m.right_to_left ? 1 : 0, 0, &status);
  if (s->paragraph == nullptr) {
    close_paragraph(s);  // a paragraph that cannot be made is skipped
    return block_outcome::next;
  }
  m.a = libicu_pl_getAscent(s->paragraph);
  m.d = libicu_pl_getDescent(s->paragraph);
  const int32_t l = libicu_pl_getLeading(s->paragraph);
  for (uint32_t i = 0; i < s->font_count; ++i) {
    m.underline_offset = std::max(m.underline_offset, libftext_get_descent(s->fonts[i].font) * 2 / 3);
    m.underline_thickness =
        std::max(m.underline_thickness, libftext_get_underline_thickness(s->fonts[i].font));
  }
  int32_t pitch = m.a + m.d + l;
  // Positive and negative spacing scale differently: 100 doubles the pitch and -100 halves it. A
  // pitch of 20 becomes 30 at a spacing of 50 and 15 at -50.
  if (spacing > 0) {
    pitch = static_cast<int32_t>((1.0 + spacing / 100.0) * pitch + 0.5);
  } else if (spacing < 0) {
    pitch = static_cast<int32_t>((1.0 + spacing / 200.0) * pitch + 0.5);
  }
  const int32_t o = s->orientation;
  // In these orientations the lines follow each other upwards on the canvas, so the baseline
  // decreases from line to line.
  if (o == 3 || o == 4 || o == 5 || o == 8) pitch = -pitch;
  // Set once, by the first paragraph that has text; later paragraphs go on from where the one
  // before left it. With a canvas height of 100, a 12 and d 4, the block starts at 13 from the top
  // or at 94 from the bottom.
  if (!*baseline_set) {
    *baseline = (o == 1 || o == 2 || o == 6 || o == 7) ? m.a + 1 : s->height - m.d - 2;
    *baseline_set = true;
  }

  // Lines are broken one ascent short of the canvas width. If nothing remains above 0,
  // libicu_pl_nextLine takes the rest of the paragraph as a single line.
  const float width = static_cast<float>(s->width - m.a);
  s->line = libicu_pl_nextLine(s->paragraph, width);
  bool first_line = true;
  while (s->line != nullptr) {
    // The next line is fetched before this one is drawn, because justification has to know whether
    // this is the paragraph's last.
    s->next_line = libicu_pl_nextLine(s->paragraph, width);
    // Tested before each line, the first included, so a line that would cross the far edge is not
    // drawn at all. With height 100, d 4 and a pitch of 20, a baseline of 96 still fits and 97
    // ends the block. A pitch of 0 would put all lines on one spot.
    const bool ends = pitch == 0 || (pitch > 0 && *baseline + m.d > s->height) ||
                      (pitch < 0 && *baseline - m.a < 0);
    if (ends) {
      close_paragraph(s);
      // Running out of room is a success: the lines already drawn stay, and the rest of this and
      // of later paragraphs is dropped.
      return block_outcome::end_block;
    }
    const line_outcome outcome = lay_out_line(s, m, *baseline, first_line, s->next_line == nullptr);
    // The paragraph stays open here; block_layout calls release(), which closes it.
    if (outcome == line_outcome::fail) return block_outcome::fail;
    if (outcome == line_outcome::end_block) {
      close_paragraph(s);
      return block_outcome::end_block;
    }
    libicu_pl_closeLine(s->line);
    s->line = s->next_line;
    s->next_line = nullptr;
    *baseline += pitch;
    first_line = false;
  }
  close_paragraph(s);
  return block_outcome::next;
}

// Checks every string before anything is drawn: each must be set (its join from the second on, the
// align of a paragraph's first string and, in vertical blocks, its vertical style).
bool strings_valid(uint32_t strings, int32_t count, bool vertical) {
  for (int32_t i = 0; i < count; ++i) {
    const uint32_t string = blist_get_item(strings, static_cast<uint32_t>(i));
    bool opens = i == 0;
    if (i > 0) {
      const int32_t join = libicuext_string_get_join(string);
      if (join < 0) return false;
      opens = join == 1;
    }
    if (opens && (libicuext_string_get_align(string) < 0 ||
                  (vertical && libicuext_string_get_vertical_style(string) < 0))) {
      return false;
    }
  }
  return true;
}

// Gives 1 when the block was laid out, even if the text was cut for lack of room, and 0 on
// failure. After a failure a horizontal target may be cleared or partly drawn, since it is its own
// canvas.
int32_t block_layout(bmp_handle target, bool rgba, uint32_t strings, int32_t orientation) {
  layout_state s;
  s.target = target;
  s.rgba = rgba;
  s.orientation = orientation;
  bmp_size size = {};
  if (rgba) {
    if (bmp_rgba_get_data(target, &size, nullptr, nullptr, nullptr, nullptr, nullptr) == 0) {
      LAYOUT_FAIL();
      return 0;
    }
  } else if (bmp_a_get_data(target, &size, nullptr, nullptr) == 0) {
    return 0;
  }
  if (blist_object_is(strings) == 0 || orientation < 1 || orientation > 8) {
    if (rgba) LAYOUT_FAIL();
    return 0;
  }
  if (!rgba) {
    callout_string("########## ATTENTION !!!!! ##########", 1);
    callout_string(
        "le rendering de glyphe dans un bmp_a_object_t n'est pas encore gere par libicuext !!!", 1);
  }
  const int32_t count = blist_get_count(strings);
  const bool vertical = is_vertical(orientation);
  if (count < 1 || !strings_valid(strings, count, vertical)) {
    LAYOUT_FAIL();
    return 0;
  }

  // The working bitmap: the target itself, or a swapped one for vertical blocks; cleared either way.
  if (vertical) {
    // Width and height change places because the bitmap is turned a quarter at the end: a 300 by
    // 200 target needs a 200 by 300 canvas.
    const bmp_size swapped = {size.height, size.width};
    const bmp_color black = {0, 0, 0};
    s.work = rgba ? bmp_rgba_object_create() : bmp_a_object_create();
    const int32_t made = s.work == 0 ? 0
                         : rgba      ? bmp_rgba_init(s.work, &swapped, 1, &black, 0)
                                     : bmp_a_init(s.work, &swapped, 1, 0);
    if (made == 0) {
      LAYOUT_FAIL();
      release(&s);
      return 0;
    }
    s.canvas = s.work;
    s.width = swapped.width;
    s.height = swapped.height;
  } else {
    s.canvas = target;
    s.width = size.width;
    s.height = size.height;
    uint32_t pixels = 0;
    uint8_t* planes[4] = {};
    // The planes are cleared once the arguments have been accepted, so a refused call leaves the
    // target's pixels as they were.
    if (rgba) {
      bmp_rgba_get_data(target, nullptr, &pixels, &planes[0], &planes[1], &planes[2], &planes[3]);
      for (uint8_t* plane : planes) callmem_set(plane, 0, pixels);
    } else {
      bmp_a_get_data(target, nullptr, &pixels, &planes[0]);
      callmem_set(planes[0], 0, pixels);
    }
  }

  s.text = ustring_object_create();
  s.scratch = ustring_object_create();
  s.bytes = mstring_object_create();
  s.context = libftext_context_object_create();
  if (s.text == 0 || s.scratch == 0 || s.bytes == 0 || s.context == 0 ||
      libftext_context_init(s.context) == 0) {
    LAYOUT_FAIL();
    release(&s);
    return 0;
  }

  bool baseline_set = false;
  int32_t baseline = 0;
  int32_t first = 0;
  while (first < count) {
    // A paragraph runs up to the next string whose join is 1. With joins 0, 2, 1 and 0 after the
    // first string, the paragraphs are strings 0 to 2 and 3 to 4.
    int32_t last = first;
    while (last + 1 < count &&
           libicuext_string_get_join(blist_get_item(strings, static_cast<uint32_t>(last + 1))) != 1) {
      ++last;
    }
    const block_outcome outcome = lay_out_paragraph(&s, strings, first, last, &baseline_set, &baseline);
    if (outcome == block_outcome::fail) {
      release(&s);
      return 0;
    }
    // Leaves the loop but not the function, since a vertical block that ran out of room must still
    // be turned into the target.
    if (outcome == block_outcome::end_block) break;
    first = last + 1;
  }

  if (vertical) {
    // Pairs with run_rotation, which turns upright glyphs the opposite way for the same
    // orientations; the two must be changed together.
    const int32_t clockwise = (orientation == 5 || orientation == 7) ? 1 : 0;
    const int32_t turned = rgba ? bmp_rgba_quarter_turn(target, s.work, clockwise)
                                : bmp_a_quarter_turn(target, s.work, clockwise);
    if (turned == 0) {
      LAYOUT_FAIL();
      release(&s);
      return 0;
    }
  }
  release(&s);
  return 1;
}

}  // namespace

int32_t libicuext_block_layout_rgba(bmp_handle target, uint32_t strings, int32_t orientation) {
  if (bmp_rgba_object_is(target) == 0) {
    LAYOUT_FAIL();
    return 0;
  }
  return block_layout(target, true, strings, orientation);
}

int32_t libicuext_block_layout_a(bmp_handle target, uint32_t strings, int32_t orientation) {
  if (bmp_a_object_is(target) == 0) return 0;
  return block_layout(target, false, strings, orientation);
}
