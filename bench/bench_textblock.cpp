// A 640 x 480 text block of four paragraphs (Latin, Arabic, Thai, Japanese; 768 characters each, the
// most a text resource gives one string) at 10 points and 192 dpi, laid out and drawn into an RGBA
// bitmap: our block layout against raqm's layout of each paragraph with the same fonts, the same
// greedy line split over its advances at the "th" line breaks, and every glyph of the lines that fit
// rendered by FreeType and composed into the same kind of bitmap. Compare the two times.
#include <benchmark/benchmark.h>

#include <unicode/ubrk.h>
#include <unicode/uchar.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include <ft2build.h>
#include FT_FREETYPE_H
#include <raqm.h>

#include "blist/blist.h"
#include "bmp/bmp.h"
#include "libicuext/libicuext.h"
#include "srvrootpaths/srvrootpaths.h"
#include "units/units.h"
#include "ustring/ustring.h"

namespace {

// Both sides use these two sizes: the bitmap our layout draws into and each of the peer's planes
// are 640 x 480, so the ink counts cover the same number of pixels.
constexpr int32_t block_width = 640;
constexpr int32_t block_height = 480;
// The peer's advance table has this many entries and is indexed by cluster, so a paragraph must
// never be longer than this.
constexpr size_t paragraph_length = 768;
constexpr float point_size = 10.0f;

// One row feeds both sides: script and id select the font for our layout, file and face_index open
// it in FreeType. The two must name the same font, or the times compare different glyphs.
struct paragraph_font {
  libicuext_script_code script;
  libftext_physical_font_id id;
  const char* file;
  int face_index;
  const char16_t* sentence;
};

// The rows are drawn from top to bottom in this order. The peer's face array and loops are fixed
// at four rows. Every character lies below U+10000, so one UTF-16 unit is one code point and both
// sides can widen the units directly.
const paragraph_font paragraphs[] = {
    {200, 1120002, "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", 0,
     u"The quick brown fox jumps over the lazy dog, and office workers read the news. "},
    {700, 1220004, "/usr/share/fonts/truetype/noto/NotoSansArabic-Regular.ttf", 0,
     u"\u0627\u0644\u0633\u0644\u0627\u0645 \u0639\u0644\u064A\u0643\u0645 \u0648\u0631\u062D\u0645\u0629 "
     u"\u0627\u0644\u0644\u0647 \u0648\u0628\u0631\u0643\u0627\u062A\u0647. "},
    {2000, 1220014, "/usr/share/fonts/truetype/noto/NotoSansThai-Regular.ttf", 0,
     u"\u0E2A\u0E27\u0E31\u0E2A\u0E14\u0E35\u0E04\u0E23\u0E31\u0E1A\u0E27\u0E31\u0E19\u0E19\u0E35\u0E49"
     u"\u0E2D\u0E32\u0E01\u0E32\u0E28\u0E14\u0E35\u0E21\u0E32\u0E01 "},
    {3603, 1220006, "/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc", 0,
     u"\u4ECA\u65E5\u306F\u3044\u3044\u5929\u6C17\u3067\u3059\u306D\u3001\u516C\u5712\u3078"
     u"\u6563\u6B69\u306B\u884C\u304D\u307E\u3057\u3087\u3046\u3002"},
};

// Whole sentences are appended until the length is reached, then the surplus is cut: the Latin
// sentence has 79 characters, so ten copies give 790 and the last 22 go. An empty sentence would
// never end the loop.
std::u16string paragraph_text(const char16_t* sentence) {
  std::u16string text;
  while (text.size() < paragraph_length) text += sentence;
  text.resize(paragraph_length);
  return text;
}

bool start_units() {
  // The static initialiser runs once per process, so both benchmarks share one start and its
  // result, a failure included.
  static const bool started = [] {
    if (units_start_up(units_table(), units_up_to(unit_index_libicuext)) != 1) return false;
    // Static because srvrootpaths_setup is handed a pointer into it. The folder is the sibling of
    // the program's own: /b/bench/program gives /b/binaries.
    static const std::string folder =
        (std::filesystem::read_symlink("/proc/self/exe").parent_path().parent_path() / "binaries")
            .string();
    srvrootpaths_paths paths = {};
    paths.path[0] = folder.c_str();
    return srvrootpaths_setup(&paths) == 1;
  }();
  return started;
}

void BM_BlockLayout(benchmark::State& state) {
  if (!start_units()) {
    state.SkipWithError("the units did not start");
    return;
  }
  const uint32_t strings = blist_object_create();
  std::vector<uint32_t> made;
  // Once a step fails, the && chain skips the later ones, while the objects are still created and
  // released as usual.
  bool ready = strings != 0;
  for (const paragraph_font& p : paragraphs) {
    libicuext_font_properties properties = {};
    properties.size = point_size;
    // 8/3 is 192 dpi over 72 points to the inch, so 10 points come to about 26.7 pixels, as in the
    // peer's FT_Set_Char_Size.
    properties.scale_x = 8.0f / 3.0f;
    properties.scale_y = 8.0f / 3.0f;
    properties.dpi = 192;
    properties.opacity = 100;
    const uint32_t font = libicuext_logicalfont_object_create();
    const uint32_t fonts = blist_object_create();
    const ustring characters = ustring_object_create();
    const uint32_t string = libicuext_string_object_create();
    const std::u16string text = paragraph_text(p.sentence);
    std::vector<uint32_t> code_points(text.begin(), text.end());
    const buffer_record buffer = {static_cast<uint32_t>(code_points.size()), code_points.data()};
    ready = ready && libicuext_logicalfont_init(font, p.script, p.id, &properties) == 1 &&
            blist_add(fonts, font) >= 0 && ustring_load_from_buffer(characters, &buffer, 0) == 1 &&
            libicuext_string_init(string, characters, fonts, 1, 1, 0, 1) == 1 &&
            blist_add(strings, string) >= 0;
    libicuext_logicalfont_object_destroy(font);
    blist_object_destroy(fonts);
    ustring_object_destroy(characters);
    // Kept even when a step above failed, so that the loop at the end releases every string.
    made.push_back(string);
  }
  const bmp_handle target = bmp_rgba_object_create();
  const bmp_size size = {block_width, block_height};
  const bmp_color black = {0, 0, 0};
  ready = ready && bmp_rgba_init(target, &size, 1, &black, 0) == 1;
  if (!ready) state.SkipWithError("the strings could not be made");
  // Only the layout and drawing are timed; fonts, strings and bitmap are made beforehand.
  for (auto _ : state) {
    if (!ready) break;
    if (libicuext_block_layout_rgba(target, strings, libicuext_orientation_h_ttb_ltr) != 1) {
      state.SkipWithError("the layout failed");
      break;
    }
  }
  uint8_t* alpha = nullptr;
  uint32_t pixels = 0;
  if (ready && bmp_rgba_get_data(target, nullptr, &pixels, nullptr, nullptr, nullptr, &alpha) == 1) {
    // Ink is the number of pixels with any coverage. Set beside the peer's count, it shows whether
    // both sides drew a similar amount.
    state.counters["ink"] = static_cast<double>(std::count_if(alpha, alpha + pixels, [](uint8_t v) { return v != 0; }));
  }
  bmp_rgba_object_destroy(target);
  for (uint32_t s : made) libicuext_string_object_destroy(s);
  blist_object_destroy(strings);
}
BENCHMARK(BM_BlockLayout)->Unit(benchmark::kMillisecond);

// The peer's bitmap: four planes, the glyph coverage composed over in the font's colour (black).
struct planes {
  std::vector<uint8_t> r, g, b, a;
  // The first call allocates the planes, 307,200 bytes each; later calls only zero them again.
  void clear() {
    for (auto* p : {&r, &g, &b, &a}) p->assign(static_cast<size_t>(block_width * block_height), 0);
  }
  // left and top place the bitmap's upper left corner. Clipping is done pixel by pixel, so a glyph
  // that crosses an edge keeps its visible part.
  void compose(const FT_Bitmap& bitmap, int32_t left, int32_t top) {
    for (uint32_t y = 0; y < bitmap.rows; ++y) {
      const int32_t ty = top + static_cast<int32_t>(y);
      if (ty < 0 || ty >= block_height) continue;
      for (uint32_t x = 0; x < bitmap.width; ++x) {
        const int32_t tx = left + static_cast<int32_t>(x);
        if (tx < 0 || tx >= block_width) continue;
        const uint32_t s = bitmap.buffer[y * static_cast<uint32_t>(bitmap.pitch) + x];
        if (s == 0) continue;
        const size_t i = static_cast<size_t>(ty * block_width + tx);
        const uint32_t d = a[i];
        // Source-over for alpha, with rounding: s = 128 on d = 128 gives 256 - 16511 / 255 = 256 -
        // 64 = 192. On an empty pixel the result is s, and full coverage always gives 255, so the
        // sum fits a byte.
        a[i] = static_cast<uint8_t>(s + d - (s * d + 127) / 255);
        r[i] = g[i] = b[i] = 0;
      }
    }
  }
};

void BM_RaqmAndFreeType(benchmark::State& state) {
  if (!start_units()) {
    state.SkipWithError("the units did not start");
    return;
  }
  FT_Library library = nullptr;
  // Null entries let the clean-up tell the faces that were opened from those never reached.
  FT_Face faces[4] = {};
  bool ready = FT_Init_FreeType(&library) == 0;
  std::vector<std::u16string> texts;
  for (int32_t i = 0; ready && i < 4; ++i) {
    // FreeType takes the size in 64ths of a point, so 10 points are passed as 640.
    ready = FT_New_Face(library, paragraphs[i].file, paragraphs[i].face_index, &faces[i]) == 0 &&
            FT_Set_Char_Size(faces[i], static_cast<FT_F26Dot6>(point_size * 64),
                             static_cast<FT_F26Dot6>(point_size * 64), 192, 192) == 0;
    texts.push_back(paragraph_text(paragraphs[i].sentence));
  }
  if (!ready) state.SkipWithError("the faces did not open");
  constexpr FT_Int32 flags = FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP | FT_LOAD_NO_AUTOHINT;
  planes picture;
  std::vector<float> advance(paragraph_length);
  int64_t lines_drawn = 0;
  for (auto _ : state) {
    if (!ready) break;
    picture.clear();
    lines_drawn = 0;
    // A negative baseline means that no line has been placed yet; the first paragraph's ascent
    // then sets it.
    int32_t baseline = -1;
    bool full = false;
    for (int32_t p = 0; p < 4 && !full; ++p) {
      FT_Face face = faces[p];
      const std::u16string& text = texts[static_cast<size_t>(p)];
      const auto n = static_cast<int32_t>(text.size());
      const int32_t ascent = static_cast<int32_t>(face->size->metrics.ascender >> 6);
      // The descender is negative below the baseline, and the minus is applied before the shift,
      // so descent is a positive number of whole pixels.
      const int32_t descent = static_cast<int32_t>(-face->size->metrics.descender >> 6);
      const int32_t pitch = static_cast<int32_t>(face->size->metrics.height >> 6);
      if (baseline < 0) baseline = ascent + 1;
      // With one array entry per UTF-16 unit, raqm's cluster numbers are also indexes into text,
      // which the line split and ICU rely on.
      std::vector<uint32_t> code_points(text.begin(), text.end());
      raqm_t* rq = raqm_create();
      raqm_set_text(rq, code_points.data(), code_points.size());
      raqm_set_freetype_face(rq, face);
      raqm_set_freetype_load_flags(rq, FT_LOAD_NO_HINTING);
      raqm_set_par_direction(rq, RAQM_DIRECTION_LTR);
      if (!raqm_layout(rq)) {
        raqm_destroy(rq);
        state.SkipWithError("raqm_layout failed");
        break;
      }
      size_t count = 0;
      const raqm_glyph_t* glyphs = raqm_get_glyphs(rq, &count);
      // The table is shared by all paragraphs, so old advances must go. A code point that starts
      // no cluster stays at 0 and adds no width.
      std::fill(advance.begin(), advance.end(), 0.0f);
      for (size_t g = 0; g < count; ++g) {
        // Glyphs of one cluster add up, and 26.6 fixed point becomes pixels: 864 is 13.5.
        advance[glyphs[g].cluster] += static_cast<float>(glyphs[g].x_advance) / 64.0f;
      }
      const auto* chars = reinterpret_cast<const UChar*>(text.data());
      UErrorCode status = U_ZERO_ERROR;
      UBreakIterator* breaks = ubrk_open(UBRK_LINE, "th", chars, n, &status);
      const float width = static_cast<float>(block_width - ascent);
      for (int32_t line_start = 0; line_start < n;) {
        int32_t ch = line_start;
        float so_far = 0.0f;
        // Takes code points in logical order as long as their summed advances fit; ch ends at the
        // first one that does not.
        while (ch < n && so_far + advance[static_cast<size_t>(ch)] <= width) {
          so_far += advance[static_cast<size_t>(ch++)];
        }
        // Nothing with a width fitted, so one more code point is taken to keep the line from being
        // empty.
        if (so_far == 0.0f && ch < n) ch += 1;
        // Spaces and controls after the last fitting character may hang over the edge, because the
        // break opportunity comes after them.
        int32_t at = ch;
        while (at < n && (u_isWhitespace(chars[at]) || u_iscntrl(chars[at]))) at += 1;
        // ubrk_preceding looks strictly before its argument; at + 1 lets a break exactly at at
        // count.
        int32_t end = ubrk_preceding(breaks, at + 1);
        // Without a break inside the line, the text is cut where it stopped fitting: from 40 with
        // ch at 90, end is 90. The result is always past line_start, so the outer loop advances.
        if (end <= line_start) end = ch > line_start ? ch : line_start + 1;
        // A line whose descent would cross the bottom edge is not drawn, and full also stops the
        // remaining paragraphs.
        if (baseline + descent > block_height) {
          full = true;
          break;
        }
        // The line's glyphs in visual order, each rendered and composed.
        int32_t pen = 0;
        // All glyphs of the paragraph are scanned for each line, since visual order need not
        // follow cluster order in right-to-left text.
        for (size_t g = 0; g < count; ++g) {
          const auto cluster = static_cast<int32_t>(glyphs[g].cluster);
          if (cluster < line_start || cluster >= end) continue;
          if (FT_Load_Glyph(face, glyphs[g].index, flags | FT_LOAD_RENDER) == 0) {
            const FT_GlyphSlot slot = face->glyph;
            // FreeType's y axis points up and the bitmap's down, so the vertical offset and
            // bitmap_top are subtracted from the baseline.
            picture.compose(slot->bitmap, pen + (glyphs[g].x_offset >> 6) + slot->bitmap_left,
                            baseline - (glyphs[g].y_offset >> 6) - slot->bitmap_top);
          }
          // The pen moves in whole pixels, even after a glyph that failed to load; the split above
          // used the fractional advances.
          pen += static_cast<int32_t>(glyphs[g].x_advance >> 6);
        }
        lines_drawn += 1;
        baseline += pitch;
        line_start = end;
      }
      ubrk_close(breaks);
      raqm_destroy(rq);
    }
    benchmark::DoNotOptimize(picture.a.data());
  }
  // Both counters describe the last pass alone, because the planes and the line count are reset in
  // every pass.
  state.counters["lines"] = static_cast<double>(lines_drawn);
  state.counters["ink"] = static_cast<double>(
      std::count_if(picture.a.begin(), picture.a.end(), [](uint8_t v) { return v != 0; }));
  // Faces belong to the library, so they are released before it.
  for (FT_Face face : faces) {
    if (face != nullptr) FT_Done_Face(face);
  }
  if (library != nullptr) FT_Done_FreeType(library);
}
BENCHMARK(BM_RaqmAndFreeType)->Unit(benchmark::kMillisecond);

}  // namespace
