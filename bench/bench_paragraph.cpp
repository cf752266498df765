// A 4,096-character paragraph of Latin, Arabic, Thai and Han at 12 points and 192 dpi, laid out and
// broken into 400-pixel lines: our paragraph layout (run arrays, pl_create, pl_nextLine until done)
// against raqm (raqm_layout once over the same fonts and script ranges, then the same greedy split
// over its advances with a "th" line break iterator). Compare the two times.
#include <benchmark/benchmark.h>

#include <unicode/ubrk.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include <ft2build.h>
#include FT_FREETYPE_H
#include <raqm.h>

#include "libftext/libftext.h"
#include "libicu/libicu.h"
#include "libicuext/libicuext.h"
#include "srvrootpaths/srvrootpaths.h"
#include "units/units.h"

namespace {

// One script's font, named for both sides: `id` opens it through libftext, `file` and `face_index`
// open it through FreeType. The two must stand for the same face, or the rows shape different
// glyphs.
struct script_font {
  UScriptCode script;
  libftext_physical_font_id id;
  const char* file;
  int face_index;
};

// The position in this table is the font index that script_ranges stores, and both benchmarks fill
// their arrays in the same order. Entry 0 doubles as the fallback for scripts without an entry.
const script_font fonts[] = {
    {USCRIPT_LATIN, 1120002, "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", 0},
    {USCRIPT_ARABIC, 1220004, "/usr/share/fonts/truetype/noto/NotoSansArabic-Regular.ttf", 0},
    {USCRIPT_THAI, 1220014, "/usr/share/fonts/truetype/noto/NotoSansThai-Regular.ttf", 0},
    {USCRIPT_HAN, 1220006, "/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc", 0},
};
// Has to equal the number of entries in `fonts`: it sizes the per-font arrays and bounds the loops
// over the table.
constexpr int32_t font_count = 4;

// Counted in UTF-16 units, which here are whole characters because the text has no surrogate
// pairs.
constexpr int32_t text_length = 4096;
constexpr float line_width = 400.0f;

std::u16string paragraph_text() {
  const std::u16string sentences =
      u"The quick brown fox jumps over the lazy dog, and office workers read the news. "
      u"\u0627\u0644\u0633\u0644\u0627\u0645 \u0639\u0644\u064A\u0643\u0645 \u0648\u0631\u062D\u0645\u0629 "
      u"\u0627\u0644\u0644\u0647 \u0648\u0628\u0631\u0643\u0627\u062A\u0647. "
      u"\u0E2A\u0E27\u0E31\u0E2A\u0E14\u0E35\u0E04\u0E23\u0E31\u0E1A\u0E27\u0E31\u0E19\u0E19\u0E35\u0E49"
      u"\u0E2D\u0E32\u0E01\u0E32\u0E28\u0E14\u0E35\u0E21\u0E32\u0E01 "
      u"\u4ECA\u5929\u5929\u6C14\u5F88\u597D\uFF0C\u6211\u4EEC\u53BB\u516C\u56ED\u6563\u6B65\u5427\u3002 ";
  std::u16string text;
  while (text.size() < text_length) text += sentences;
  // The last copy of the sentences is cut wherever 4,096 falls; without surrogates the cut cannot
  // split a character.
  text.resize(text_length);
  return text;
}

// The text's script runs: their limits and the font (index into `fonts`) of each.
struct ranges {
  // The vectors run in parallel. A limit is exclusive: run k covers limits[k - 1] up to limits[k],
  // and run 0 starts at 0.
  std::vector<int32_t> limits;
  std::vector<int32_t> font;
  std::vector<UScriptCode> script;
};

ranges script_ranges(const std::u16string& text) {
  ranges r;
  UErrorCode status = U_ZERO_ERROR;
  libicu_script_run* walk = libicu_uscript_openRun(text.data(), static_cast<int32_t>(text.size()), &status);
  int32_t limit = 0;
  UScriptCode script = USCRIPT_COMMON;
  // No start is asked for, since each run begins at the limit of the one before.
  while (libicu_uscript_nextRun(walk, nullptr, &limit, &script)) {
    // Stays 0 when no entry has the run's script, so such a run gets the Latin font.
    int32_t f = 0;
    for (int32_t i = 0; i < font_count; ++i) {
      if (fonts[i].script == script) f = i;
    }
    r.limits.push_back(limit);
    r.font.push_back(f);
    r.script.push_back(script);
  }
  libicu_uscript_closeRun(walk);
  return r;
}

bool start_units() {
  // The lambda runs on the first call and its result, success or failure, is kept, so the second
  // benchmark does not start the units again.
  static const bool started = [] {
    if (units_start_up(units_table(), units_up_to(unit_index_libicuext)) != 1) return false;
    // A program at /a/b/prog gives /a/binaries. The string is static so that the pointer stored in
    // `paths` stays valid after the lambda returns.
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
  // 8/3 is 192 / 72, the pixels per point at 192 dpi: 12 points come to 32 pixels, the size the
  // raqm row sets on its faces.
  p.scale_x = 8.0f / 3.0f;
  p.scale_y = 8.0f / 3.0f;
  p.dpi = 192;
  p.opacity = 100;
  return p;
}

void BM_ParagraphLayout(benchmark::State& state) {
  if (!start_units()) {
    state.SkipWithError("the units did not start");
    return;
  }
  const std::u16string text = paragraph_text();
  const ranges r = script_ranges(text);
  const uint32_t context = libftext_context_object_create();
  const libftext_font_properties p = font_properties();
  uint32_t records[font_count] = {};
  ExternalFontInstance* instances[font_count] = {};
  bool ready = libftext_context_init(context) == 1;
  // Stops at the first failure; later entries keep their 0 or null.
  for (int32_t i = 0; ready && i < font_count; ++i) {
    records[i] = libftext_object_create();
    ready = libftext_init(records[i], context, fonts[i].id, &p, 0) == 1;
    ExternalCallBack callbacks = {};
    libicuext_setup_external_call_back(&callbacks, records[i]);
    UErrorCode status = U_ZERO_ERROR;
    instances[i] = le_extfontCreate(&callbacks, &status);
    ready = ready && U_SUCCESS(status);
  }
  if (!ready) state.SkipWithError("the fonts did not open");
  int64_t line_count = 0;
  for (auto _ : state) {
    if (!ready) break;
    // The run arrays are built and closed inside the timed loop, so their cost is part of our
    // figure.
    libicu_pl_font_runs* font_runs = libicu_pl_openEmptyFontRuns(0);
    libicu_pl_value_runs* script_runs = libicu_pl_openEmptyValueRuns(0);
    libicu_pl_locale_runs* locale_runs = libicu_pl_openEmptyLocaleRuns(0);
    for (size_t k = 0; k < r.limits.size(); ++k) {
      libicu_pl_addFontRun(font_runs, instances[r.font[k]], r.limits[k]);
      libicu_pl_addValueRun(script_runs, r.script[k], r.limits[k]);
      libicu_pl_addLocaleRun(locale_runs, "en_US", r.limits[k]);
    }
    UErrorCode status = U_ZERO_ERROR;
    libicu_pl_paragraph* paragraph = libicu_pl_create(text.data(), text_length, font_runs, nullptr,
                                                      script_runs, locale_runs, 0, 0, &status);
    if (paragraph == nullptr) {
      state.SkipWithError("the paragraph was refused");
      break;
    }
    // Reset in each pass, so the counter gives the lines of one paragraph and can be held against
    // the other row's.
    line_count = 0;
    while (libicu_pl_line* line = libicu_pl_nextLine(paragraph, line_width)) {
      benchmark::DoNotOptimize(libicu_pl_getLineWidth(line));
      libicu_pl_closeLine(line);
      line_count += 1;
    }
    libicu_pl_close(paragraph);
    libicu_pl_closeFontRuns(font_runs);
    libicu_pl_closeValueRuns(script_runs);
    libicu_pl_closeLocaleRuns(locale_runs);
  }
  state.counters["lines"] = static_cast<double>(line_count);
  // Items are characters, which makes the rate characters per second in both rows.
  state.SetItemsProcessed(state.iterations() * text_length);
  for (int32_t i = 0; i < font_count; ++i) {
    le_extfontDestroy(instances[i]);
    libftext_object_destroy(records[i]);
  }
  libftext_context_object_destroy(context);
}
BENCHMARK(BM_ParagraphLayout);

void BM_Raqm(benchmark::State& state) {
  if (!start_units()) {
    state.SkipWithError("the units did not start");
    return;
  }
  const std::u16string text = paragraph_text();
  const ranges r = script_ranges(text);
  std::vector<uint32_t> code_points(text.begin(), text.end());  // the text is all in the BMP
  FT_Library library = nullptr;
  FT_Face faces[font_count] = {};
  bool ready = FT_Init_FreeType(&library) == 0;
  for (int32_t i = 0; ready && i < font_count; ++i) {
    // The size is in 26.6 points, hence 12 * 64.
    ready = FT_New_Face(library, fonts[i].file, fonts[i].face_index, &faces[i]) == 0 &&
            FT_Set_Char_Size(faces[i], 12 * 64, 12 * 64, 192, 192) == 0;
  }
  if (!ready) state.SkipWithError("the faces did not open");
  std::vector<float> advance(text_length);
  const auto* chars = reinterpret_cast<const UChar*>(text.data());
  int64_t line_count = 0;
  for (auto _ : state) {
    if (!ready) break;
    raqm_t* rq = raqm_create();
    raqm_set_text(rq, code_points.data(), code_points.size());
    int32_t start = 0;
    for (size_t k = 0; k < r.limits.size(); ++k) {
      // raqm takes a start and a length where the runs hold limits: limits 80 and 95 give start
      // 80, length 15.
      raqm_set_freetype_face_range(rq, faces[r.font[k]], static_cast<size_t>(start),
                                   static_cast<size_t>(r.limits[k] - start));
      start = r.limits[k];
    }
    raqm_set_freetype_load_flags(rq, FT_LOAD_NO_HINTING);
    raqm_set_par_direction(rq, RAQM_DIRECTION_LTR);
    if (!raqm_layout(rq)) {
      state.SkipWithError("raqm_layout failed");
      raqm_destroy(rq);
      break;
    }
    size_t count = 0;
    // The glyphs belong to `rq` and are read before raqm_destroy.
    const raqm_glyph_t* glyphs = raqm_get_glyphs(rq, &count);
    // The advances per character (a cluster's advance on its first character), in pixels.
    std::fill(advance.begin(), advance.end(), 0.0f);
    // Glyphs come in visual order; indexing by cluster puts the widths back in text order, also
    // for Arabic, and adds up the glyphs of one cluster. Advances are 26.6: 1184 is 18.5 pixels.
    for (size_t g = 0; g < count; ++g) advance[glyphs[g].cluster] += static_cast<float>(glyphs[g].x_advance) / 64.0f;
    // The same greedy split: widths while they fit, white space hangs, back to the preceding break.
    UErrorCode status = U_ZERO_ERROR;
    // Opened in each pass, so its set-up counts in the time.
    UBreakIterator* breaks = ubrk_open(UBRK_LINE, "th", chars, text_length, &status);
    line_count = 0;
    for (int32_t line_start = 0; line_start < text_length;) {
      int32_t ch = line_start;
      float so_far = 0.0f;
      // With 390 pixels used, a 12-pixel character would reach 402 and stays out.
      while (ch < text_length && so_far + advance[static_cast<size_t>(ch)] <= line_width) {
        so_far += advance[static_cast<size_t>(ch++)];
      }
      // Nothing with a width has fitted, as when the first character is wider than the line: take
      // one character anyway.
      if (so_far == 0.0f && ch < text_length) ch += 1;
      int32_t at = ch;
      while (at < text_length && (u_isWhitespace(chars[at]) || u_iscntrl(chars[at]))) at += 1;
      // ubrk_preceding looks strictly before its argument, so `at + 1` lets a break at `at` itself
      // count. At the end of the text this yields the text's length.
      int32_t end = ubrk_preceding(breaks, at + 1);
      // No break lies after the line's start, so the line is cut inside the word. This keeps `end`
      // beyond `line_start`, without which the loop would not finish.
      if (end <= line_start) end = ch > line_start ? ch : line_start + 1;
      benchmark::DoNotOptimize(end);
      line_start = end;
      line_count += 1;
    }
    ubrk_close(breaks);
    raqm_destroy(rq);
  }
  state.counters["lines"] = static_cast<double>(line_count);
  state.SetItemsProcessed(state.iterations() * text_length);
  // Faces go before the library that owns them; those not opened are still null.
  for (FT_Face face : faces) {
    if (face != nullptr) FT_Done_Face(face);
  }
  if (library != nullptr) FT_Done_FreeType(library);
}
BENCHMARK(BM_Raqm);

}  // namespace
