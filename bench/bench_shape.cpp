// Shaping 1,000-character runs of Latin, Arabic and Devanagari at 12 points and 192 dpi: our run
// shaper (HarfBuzz over the font unit's tables and advances, converted to visual order with fillers
// and pixel positions) against hb_shape with an hb_ft font on the same font file, unhinted. Compare
// the times of each pair (argument 0 Latin, 1 Arabic, 2 Devanagari).
#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>
#include <vector>

#include <ft2build.h>
#include FT_FREETYPE_H
#include <hb-ft.h>
#include <hb.h>

#include "libftext/libftext.h"
#include "libicu/libicu.h"
#include "libicuext/libicuext.h"
#include "srvrootpaths/srvrootpaths.h"
#include "units/units.h"

namespace {

// A benchmark argument picks a row of the table, which gives the font both as an id for the
// library and as a file path for FreeType, along with the text, script, locale and direction. Both
// benchmarks shape the same repeated text at the same size. The library side needs the units and
// the root folder first, then opens context, font, font instance and engine, each built on the one
// before. The peer opens the file with FreeType and wraps the face for HarfBuzz. Only the shaping
// and the fetching of its results are timed.
struct sample {
  libftext_physical_font_id id;
  const char* file;
  const char16_t* words;
  UScriptCode script;
  const char* locale;
  hb_direction_t direction;
};

// The row order is fixed by the arguments 0, 1 and 2 of both benchmarks, so a new row needs a new
// Arg in each. Every text ends in a space, which keeps the words apart when it is repeated.
const sample samples[] = {
    {1120002, "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf",
     u"The quick brown fox jumps over the lazy dog; office affluent waffle. ", USCRIPT_LATIN,
     "en_US", HB_DIRECTION_LTR},
    {1220004, "/usr/share/fonts/truetype/noto/NotoSansArabic-Regular.ttf",
     u"\u0627\u0644\u0633\u0644\u0627\u0645 \u0639\u0644\u064A\u0643\u0645 \u0648\u0631\u062D\u0645\u0629 "
     u"\u0627\u0644\u0644\u0647 \u0648\u0628\u0631\u0643\u0627\u062A\u0647 ",
     USCRIPT_ARABIC, "ar", HB_DIRECTION_RTL},
    {1220010, "/usr/share/fonts/truetype/noto/NotoSansDevanagari-Regular.ttf",
     u"\u0928\u092E\u0938\u094D\u0924\u0947 \u0926\u0941\u0928\u093F\u092F\u093E \u0915\u093F\u0924\u093E\u092C "
     u"\u0939\u093F\u0928\u094D\u0926\u0940 ",
     USCRIPT_DEVANAGARI, "hi_IN", HB_DIRECTION_LTR},
};

constexpr int32_t run_length = 1000;

// Repeats the words until there are enough and cuts the rest, possibly inside a word. The words
// must not be empty, or the loop would not end. Every character used here takes a single UTF-16
// unit, so the cut cannot split a surrogate pair.
std::u16string text_of(const sample& s) {
  std::u16string text;
  while (text.size() < run_length) text += s.words;
  text.resize(run_length);
  return text;
}

// The static result makes the start run once per process; later calls return the same answer, a
// failure included. The units are left up for the benchmarks that follow.
bool start_units() {
  static const bool started = [] {
    if (units_start_up(units_table(), units_up_to(unit_index_libicuext)) != 1) return false;
    // Static, so that the pointer handed to the set-up below stays valid after the lambda returns.
    // A program at /x/build/bench/prog gives /x/build/binaries.
    static const std::string folder =
        (std::filesystem::read_symlink("/proc/self/exe").parent_path().parent_path() / "binaries")
            .string();
    srvrootpaths_paths paths = {};
    paths.path[0] = folder.c_str();
    return srvrootpaths_setup(&paths) == 1;
  }();
  return started;
}

libftext_font_properties font_properties() {
  libftext_font_properties p = {};
  p.size = 12.0f;
  // 192 dpi over 72 points per inch is 8/3, so 12 points come to 32 pixels.
  p.scale_x = 8.0f / 3.0f;
  p.scale_y = 8.0f / 3.0f;
  p.dpi = 192;
  p.opacity = 100;
  return p;
}

void BM_RunShaper(benchmark::State& state) {
  const sample& s = samples[state.range(0)];
  if (!start_units()) {
    state.SkipWithError("the units did not start");
    return;
  }
  const std::u16string text = text_of(s);
  const uint32_t context = libftext_context_object_create();
  const uint32_t font = libftext_object_create();
  const libftext_font_properties p = font_properties();
  ExternalFontInstance* instance = nullptr;
  libicu_le_engine* engine = nullptr;
  UErrorCode status = U_ZERO_ERROR;
  // The chain stops at the first failure and leaves the engine null, so the single test below
  // catches a failure at any step.
  if (libftext_context_init(context) == 1 && libftext_init(font, context, s.id, &p, 0) == 1) {
    ExternalCallBack callbacks = {};
    libicuext_setup_external_call_back(&callbacks, font);
    instance = le_extfontCreate(&callbacks, &status);
    engine = libicu_le_create(instance, s.script, s.locale, 0, &status);
  }
  if (engine == nullptr || U_FAILURE(status)) {
    state.SkipWithError("the font or shaper did not open");
  } else {
    // Room for four glyphs per character, and for two floats per glyph plus one closing pair: 8002
    // floats for 1000 characters.
    std::vector<uint32_t> glyphs(4 * run_length);
    std::vector<float> positions(8 * run_length + 2);
    const int8_t rtl = s.direction == HB_DIRECTION_RTL ? 1 : 0;
    for (auto _ : state) {
      const int32_t n = libicu_le_layoutChars(engine, text.data(), 0, run_length, run_length, rtl,
                                              0.0f, 0.0f, &status);
      if (n < run_length || static_cast<size_t>(n) > glyphs.size()) state.SkipWithError("layout");
      // Fetching glyphs and positions belongs to the timed work, as the caller needs both to draw
      // the run.
      libicu_le_getGlyphs(engine, glyphs.data(), &status);
      libicu_le_getGlyphPositions(engine, positions.data(), &status);
      benchmark::DoNotOptimize(positions.data());
    }
    // Items are characters and not glyphs, so ligatures and fillers do not change the count.
    state.SetItemsProcessed(state.iterations() * run_length);
  }
  // Closed in the reverse of the opening order, because each object was built on the next one in
  // this list.
  libicu_le_close(engine);
  le_extfontDestroy(instance);
  libftext_object_destroy(font);
  libftext_context_object_destroy(context);
}
BENCHMARK(BM_RunShaper)->Arg(0)->Arg(1)->Arg(2);

void BM_HarfBuzzFreeType(benchmark::State& state) {
  const sample& s = samples[state.range(0)];
  const std::u16string text = text_of(s);
  FT_Library library = nullptr;
  FT_Face face = nullptr;
  // Sizes are in 1/64 point, so 12 * 64 at 192 dpi gives the same 32 pixels per em. The size is
  // set before the HarfBuzz font is made, since that font takes its scale from the face.
  if (FT_Init_FreeType(&library) != 0 || FT_New_Face(library, s.file, 0, &face) != 0 ||
      FT_Set_Char_Size(face, 12 * 64, 12 * 64, 192, 192) != 0) {
    state.SkipWithError("the face did not open");
    return;
  }
  hb_font_t* font = hb_ft_font_create_referenced(face);
  // Without these flags the advances could come from hinted outlines, rounded to whole pixels.
  hb_ft_font_set_load_flags(font, FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP | FT_LOAD_NO_AUTOHINT);
  hb_buffer_t* buffer = hb_buffer_create();
  // ICU's short name is the four-letter script code, such as Arab, which HarfBuzz reads directly;
  // -1 marks a null-terminated string.
  const hb_script_t script = hb_script_from_string(uscript_getShortName(s.script), -1);
  const hb_language_t language = hb_language_from_string(s.locale, -1);
  for (auto _ : state) {
    // Shaping replaces the characters in the buffer with glyphs, and clearing also drops
    // direction, script and language, so all of them are set again in each round. The buffer
    // object itself is reused.
    hb_buffer_clear_contents(buffer);
    hb_buffer_set_direction(buffer, s.direction);
    hb_buffer_set_script(buffer, script);
    hb_buffer_set_language(buffer, language);
    hb_buffer_add_utf16(buffer, reinterpret_cast<const uint16_t*>(text.data()), run_length, 0,
                        run_length);
    hb_shape(font, buffer, nullptr, 0);
    unsigned n = 0;
    benchmark::DoNotOptimize(hb_buffer_get_glyph_positions(buffer, &n));
  }
  state.SetItemsProcessed(state.iterations() * run_length);
  hb_buffer_destroy(buffer);
  hb_font_destroy(font);
  FT_Done_Face(face);
  FT_Done_FreeType(library);
}
BENCHMARK(BM_HarfBuzzFreeType)->Arg(0)->Arg(1)->Arg(2);

}  // namespace
