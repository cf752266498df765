// The paragraph layout over fonts of the pack: run-array checks, metrics, greedy line breaking
// (Latin, Thai by ICU's dictionary), visual runs in bidi order with continuous positions and
// paragraph indexes, glyph clusters kept whole, and the levels compared with ubidi's own.
#include <gtest/gtest.h>

#include <unicode/ubrk.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "callmem/callmem.h"
#include "libicu_fixture.h"

namespace {

using namespace libicu_test;
using libftext_test::dejavu_sans;

constexpr libftext_physical_font_id noto_hebrew = 1220012;
constexpr libftext_physical_font_id noto_thai = 1220014;

// A copy of one visual run. The positions are x, y pairs, one per glyph plus a last pair for the
// pen after the run, so glyph g starts at x positions[2 * g] and ends at positions[2 * g + 2]. The
// map gives each glyph's character index in the whole paragraph, not in the line.
struct visual_run {
  const ExternalFontInstance* font;
  UBiDiDirection direction;
  std::vector<uint32_t> glyphs;
  std::vector<float> positions;
  std::vector<int32_t> map;
};

// A line copied out of the library, so it stays usable after libicu_pl_closeLine.
struct line {
  std::vector<visual_run> runs;
  int32_t width;
  // Takes the minimum over all runs, since in a right-to-left run the first glyph belongs to the
  // last character. A line without glyphs gives 0x7FFFFFFF.
  int32_t first_char() const {
    int32_t m = 0x7FFFFFFF;
    for (const auto& r : runs) for (int32_t c : r.map) m = std::min(m, c);
    return m;
  }
  // The exclusive end, one past the largest character index; -1 for a line without glyphs.
  int32_t end_char() const {
    int32_t m = -1;
    for (const auto& r : runs) for (int32_t c : r.map) m = std::max(m, c + 1);
    return m;
  }
  // The characters of the glyphs in visual order, one entry per glyph.
  std::vector<int32_t> chars() const {
    std::vector<int32_t> all;
    for (const auto& r : runs) all.insert(all.end(), r.map.begin(), r.map.end());
    return all;
  }
};

// Copies every run through the getters, then checks that an index one past the last run and an
// index of -1 both give null.
line read_line(libicu_pl_line* l) {
  line out;
  out.width = libicu_pl_getLineWidth(l);
  for (int32_t i = 0; i < libicu_pl_countLineRuns(l); ++i) {
    const libicu_pl_visual_run* r = libicu_pl_getLineVisualRun(l, i);
    const int32_t n = libicu_pl_getVisualRunGlyphCount(r);
    visual_run v;
    v.font = libicu_pl_getVisualRunFont(r);
    v.direction = libicu_pl_getVisualRunDirection(r);
    v.glyphs.assign(libicu_pl_getVisualRunGlyphs(r), libicu_pl_getVisualRunGlyphs(r) + n);
    // For n glyphs there are 2 * n + 2 floats: 3 glyphs have 8, the last two being the end of the
    // run.
    v.positions.assign(libicu_pl_getVisualRunPositions(r), libicu_pl_getVisualRunPositions(r) + 2 * n + 2);
    v.map.assign(libicu_pl_getVisualRunGlyphToCharMap(r), libicu_pl_getVisualRunGlyphToCharMap(r) + n);
    out.runs.push_back(v);
  }
  EXPECT_EQ(libicu_pl_getLineVisualRun(l, libicu_pl_countLineRuns(l)), nullptr);
  EXPECT_EQ(libicu_pl_getLineVisualRun(l, -1), nullptr);
  return out;
}

class Paragraphs : public Shaping {
 protected:
  // Paragraphs are closed before the base class destroys the font instances that their runs point
  // to.
  void TearDown() override {
    for (libicu_pl_paragraph* p : paragraphs_) libicu_pl_close(p);
    Shaping::TearDown();
  }
  // An instance of the font at 12 points and 192 dpi.
  const ExternalFontInstance* font(libftext_physical_font_id id) {
    // One instance per font id, so that script runs with the same font share a pointer and a test
    // can compare a visual run's font with font(id).
    auto found = by_id_.find(id);
    if (found != by_id_.end()) return found->second;
    const ExternalFontInstance* f = instance(open(id, properties(12.0f, 192)));
    by_id_[id] = f;
    return f;
  }
  // The text's script runs, each with the font of its script (the first font for any other) and the
  // locale "en_US", as the text layout builds them.
  libicu_pl_paragraph* make(const std::u16string& text,
                            const std::map<UScriptCode, libftext_physical_font_id>& fonts,
                            UBiDiLevel level = 0, const libicu_pl_value_runs* levels = nullptr) {
    libicu_pl_font_runs* font_runs = libicu_pl_openEmptyFontRuns(0);
    libicu_pl_value_runs* script_runs = libicu_pl_openEmptyValueRuns(0);
    libicu_pl_locale_runs* locale_runs = libicu_pl_openEmptyLocaleRuns(0);
    UErrorCode status = U_ZERO_ERROR;
    // The walk hands out consecutive script runs. Only the exclusive limit is needed, as each run
    // starts where the one before ended; the start output is therefore null.
    libicu_script_run* walk = libicu_uscript_openRun(text.data(), static_cast<int32_t>(text.size()), &status);
    int32_t limit = 0;
    UScriptCode script = USCRIPT_COMMON;
    while (libicu_uscript_nextRun(walk, nullptr, &limit, &script)) {
      auto f = fonts.find(script);
      // The map must not be empty. It is ordered by script code, not by how it was written: with
      // Latin (25) and Hebrew (19) the fallback font is the Hebrew one.
      const libftext_physical_font_id id = f != fonts.end() ? f->second : fonts.begin()->second;
      EXPECT_GE(libicu_pl_addFontRun(font_runs, font(id), limit), 0);
      EXPECT_GE(libicu_pl_addValueRun(script_runs, script, limit), 0);
      EXPECT_GE(libicu_pl_addLocaleRun(locale_runs, "en_US", limit), 0);
    }
    libicu_uscript_closeRun(walk);
    libicu_pl_paragraph* p = libicu_pl_create(text.data(), static_cast<int32_t>(text.size()), font_runs,
                                              levels, script_runs, locale_runs, level, 0, &status);
    EXPECT_EQ(status, U_ZERO_ERROR);
    EXPECT_NE(p, nullptr);
    // The run arrays can go as soon as the paragraph exists; lines are taken from it afterwards
    // without them. The font instances inside them must live on.
    libicu_pl_closeFontRuns(font_runs);
    libicu_pl_closeValueRuns(script_runs);
    libicu_pl_closeLocaleRuns(locale_runs);
    // TearDown closes the paragraph, so a test that uses make must not close it itself.
    if (p != nullptr) paragraphs_.push_back(p);
    return p;
  }
  // Every line at the width, until the paragraph is done.
  static std::vector<line> lines(libicu_pl_paragraph* p, float width) {
    // Starts from the paragraph's current position, so a second pass over the same paragraph needs
    // libicu_pl_reflow first. A width of 0 returns all that is left as one line.
    std::vector<line> all;
    while (libicu_pl_line* l = libicu_pl_nextLine(p, width)) {
      all.push_back(read_line(l));
      libicu_pl_closeLine(l);
      // Ends the loop if the layout stops advancing; no text here comes near a thousand lines.
      if (all.size() > 1000) break;
    }
    return all;
  }

  // Pointers only; the instances themselves are destroyed through instances_ of the base class.
  std::map<libftext_physical_font_id, const ExternalFontInstance*> by_id_;
  std::vector<libicu_pl_paragraph*> paragraphs_;
};

// With a single entry, characters of any other script get this font too.
const std::map<UScriptCode, libftext_physical_font_id> latin = {{USCRIPT_LATIN, dejavu_sans}};

// The line breaks of ICU's "th" line iterator over the text.
std::vector<int32_t> icu_breaks(const std::u16string& text) {
  UErrorCode status = U_ZERO_ERROR;
  UBreakIterator* it = ubrk_open(UBRK_LINE, "th", text.data(), static_cast<int32_t>(text.size()), &status);
  EXPECT_TRUE(U_SUCCESS(status));
  std::vector<int32_t> breaks;
  // The first boundary is 0 and the last is the text length, so neighbouring entries enclose one
  // unbreakable piece, and every possible line end is in the list.
  for (int32_t b = ubrk_first(it); b != UBRK_DONE; b = ubrk_next(it)) breaks.push_back(b);
  ubrk_close(it);
  return breaks;
}

TEST_F(Paragraphs, RunArraysRefuseLimitsOutOfOrderAndCopyLocales) {
  libicu_pl_value_runs* values = libicu_pl_openEmptyValueRuns(0);
  // Adding returns the index of the new run, or -1 when refused. A limit is the exclusive end of
  // its run and must be greater than the one before: after 3, both 2 and 3 are refused and 4 would
  // be accepted.
  EXPECT_EQ(libicu_pl_addValueRun(values, 7, 3), 0);
  EXPECT_EQ(libicu_pl_addValueRun(values, 8, 2), -1) << "a decreasing limit";
  EXPECT_EQ(libicu_pl_addValueRun(values, 8, 3), -1) << "an empty run";
  EXPECT_EQ(libicu_pl_addValueRun(nullptr, 8, 4), -1);
  // Growing well past the first room and the largest step.
  for (int32_t i = 1; i < 300; ++i) ASSERT_EQ(libicu_pl_addValueRun(values, i, 3 + i), i);
  // The refused calls left nothing behind: the run with limit 3 and the 299 added in the loop make
  // 300, and the last limit is 3 + 299 = 302.
  EXPECT_EQ(libicu_pl_getValueRunCount(values), 300);
  EXPECT_EQ(libicu_pl_getValueRunLastLimit(values), 302);
  EXPECT_EQ(libicu_pl_getValueRunLimit(values, 0), 3);
  EXPECT_EQ(libicu_pl_getValueRunValue(values, 0), 7);
  // Valid indexes are 0 to 299, so 300 and -1 are both out of range and give -1.
  EXPECT_EQ(libicu_pl_getValueRunValue(values, 300), -1);
  EXPECT_EQ(libicu_pl_getValueRunLimit(values, -1), -1);
  libicu_pl_resetValueRuns(values);
  EXPECT_EQ(libicu_pl_getValueRunCount(values), 0);
  // An empty array has a last limit of -1, which leaves room for any limit from 1 after the reset,
  // although 302 was reached before.
  EXPECT_EQ(libicu_pl_getValueRunLastLimit(values), -1);
  EXPECT_EQ(libicu_pl_addValueRun(values, 1, 1), 0) << "limits start again after a reset";
  libicu_pl_closeValueRuns(values);
  EXPECT_EQ(libicu_pl_getValueRunCount(nullptr), -1);
  EXPECT_EQ(libicu_pl_openEmptyValueRuns(-1), nullptr);

  // Arrays given whole are checked and copied, and cannot grow.
  const int32_t good[] = {2, 5};
  // The repeated limit would make the second run empty, the same rule as when runs are added one
  // by one.
  const int32_t bad[] = {2, 2};
  const int32_t vals[] = {10, 20};
  EXPECT_EQ(libicu_pl_openValueRuns(vals, bad, 2), nullptr);
  EXPECT_EQ(libicu_pl_openValueRuns(nullptr, good, 2), nullptr);
  libicu_pl_value_runs* whole = libicu_pl_openValueRuns(vals, good, 2);
  ASSERT_NE(whole, nullptr);
  EXPECT_EQ(libicu_pl_getValueRunValue(whole, 1), 20);
  // The limit 9 would be in order after 5; the refusal comes from the array having been given
  // whole.
  EXPECT_EQ(libicu_pl_addValueRun(whole, 30, 9), -1);
  libicu_pl_closeValueRuns(whole);

  // A writable buffer, so that overwriting it below shows whether the run arrays hold their own
  // copy of the name or only the pointer.
  char name[16] = "th_TH";
  const char* names[] = {name, nullptr};
  libicu_pl_locale_runs* locales = libicu_pl_openLocaleRuns(names, good, 2);
  ASSERT_NE(locales, nullptr);
  EXPECT_EQ(libicu_pl_addLocaleRun(locales, "x", 9), -1);
  libicu_pl_locale_runs* growing = libicu_pl_openEmptyLocaleRuns(1);
  EXPECT_EQ(libicu_pl_addLocaleRun(growing, name, 4), 0);
  // The repeated limit is refused, so this array still has a single run and index 1 gives null
  // below.
  EXPECT_EQ(libicu_pl_addLocaleRun(growing, name, 4), -1);
  std::strcpy(name, "ar");
  EXPECT_STREQ(libicu_pl_getLocaleRunLocale(locales, 0), "th_TH");
  EXPECT_STREQ(libicu_pl_getLocaleRunLocale(locales, 1), "en_US") << "null is the default locale";
  EXPECT_STREQ(libicu_pl_getLocaleRunLocale(growing, 0), "th_TH");
  EXPECT_EQ(libicu_pl_getLocaleRunLocale(growing, 1), nullptr);
  libicu_pl_closeLocaleRuns(locales);
  libicu_pl_closeLocaleRuns(growing);

  const ExternalFontInstance* f = font(dejavu_sans);
  libicu_pl_font_runs* fonts = libicu_pl_openEmptyFontRuns(4);
  EXPECT_EQ(libicu_pl_addFontRun(fonts, f, 2), 0);
  EXPECT_EQ(libicu_pl_getFontRunFont(fonts, 0), f);
  EXPECT_EQ(libicu_pl_getFontRunFont(fonts, 1), nullptr);
  libicu_pl_closeFontRuns(fonts);
}

TEST_F(Paragraphs, CreateRefusesRunArraysThatDoNotEndAtTheText) {
  // Four characters: a run array is accepted only if its last limit is exactly 4.
  const std::u16string text = u"abcd";
  const ExternalFontInstance* f = font(dejavu_sans);
  libicu_pl_font_runs* short_runs = libicu_pl_openEmptyFontRuns(0);
  libicu_pl_addFontRun(short_runs, f, 3);
  libicu_pl_font_runs* long_runs = libicu_pl_openEmptyFontRuns(0);
  libicu_pl_addFontRun(long_runs, f, 5);
  libicu_pl_font_runs* empty = libicu_pl_openEmptyFontRuns(0);
  libicu_pl_font_runs* right = libicu_pl_openEmptyFontRuns(0);
  libicu_pl_addFontRun(right, f, 4);
  libicu_pl_value_runs* short_scripts = libicu_pl_openEmptyValueRuns(0);
  libicu_pl_addValueRun(short_scripts, USCRIPT_LATIN, 2);
  libicu_pl_value_runs* bad_script = libicu_pl_openEmptyValueRuns(0);
  libicu_pl_addValueRun(bad_script, 100000, 4);
  libicu_pl_font_runs* null_font = libicu_pl_openEmptyFontRuns(0);
  libicu_pl_addFontRun(null_font, nullptr, 4);

  // One row per refusal, with the name printed on failure. Rows that are not about fonts use the
  // correct font runs, so each row has a single fault.
  struct refused {
    const char* name;
    const UChar* chars;
    int32_t count;
    const libicu_pl_font_runs* fonts;
    const libicu_pl_value_runs* scripts;
  };
  const refused cases[] = {
      {"last font limit short", text.data(), 4, short_runs, nullptr},
      {"last font limit long", text.data(), 4, long_runs, nullptr},
      {"no font runs", text.data(), 4, empty, nullptr},
      {"null font runs", text.data(), 4, nullptr, nullptr},
      {"script runs short", text.data(), 4, right, short_scripts},
      {"null text", nullptr, 4, right, nullptr},
      {"empty text", text.data(), 0, right, nullptr},
      {"script out of range", text.data(), 4, right, bad_script},
      {"null font", text.data(), 4, null_font, nullptr},
  };
  for (const refused& c : cases) {
    UErrorCode status = U_ZERO_ERROR;
    EXPECT_EQ(libicu_pl_create(c.chars, c.count, c.fonts, nullptr, c.scripts, nullptr, 0, 0, &status),
              nullptr) << c.name;
    EXPECT_EQ(status, U_ILLEGAL_ARGUMENT_ERROR) << c.name;
  }
  UErrorCode status = U_ZERO_ERROR;
  // The same text and font runs with nothing wrong succeed, and null levels, scripts and locales
  // are accepted, so the refusals above come from the one bad argument in each row.
  libicu_pl_paragraph* p = libicu_pl_create(text.data(), 4, right, nullptr, nullptr, nullptr, 0, 0, &status);
  EXPECT_EQ(status, U_ZERO_ERROR);
  EXPECT_NE(p, nullptr);
  libicu_pl_close(p);
  // Any failure code would do; this one differs from the illegal argument code, so a status
  // overwritten by create would show.
  status = U_BUFFER_OVERFLOW_ERROR;
  EXPECT_EQ(libicu_pl_create(text.data(), 4, right, nullptr, nullptr, nullptr, 0, 0, &status), nullptr);
  EXPECT_EQ(status, U_BUFFER_OVERFLOW_ERROR) << "a failure already set is kept";
  for (libicu_pl_font_runs* r : {short_runs, long_runs, empty, right, null_font}) libicu_pl_closeFontRuns(r);
  libicu_pl_closeValueRuns(short_scripts);
  libicu_pl_closeValueRuns(bad_script);
}

// Leadings by font record, for fonts whose leading the test chooses.
std::map<uintptr_t, int32_t> chosen_leading;
// The callback receives the font record number as its context pointer, and the map is keyed by
// that number. A record that was not entered reads as 0.
int32_t leading_of(void* context) { return chosen_leading[reinterpret_cast<uintptr_t>(context)]; }

TEST_F(Paragraphs, MetricsTakeTheLargestAscentDescentAndDescentPlusLeading) {
  // Two fonts of the pack with leadings of our choice: the one with the smaller descent gets the
  // larger leading, so that the largest descent + leading is not that of the largest descent.
  const uint32_t records[] = {open(dejavu_sans, properties(12.0f, 192)), open(noto_thai, properties(20.0f, 192))};
  // The index of the record with the smaller descent, so 1 - smaller is the other one; equal
  // descents would make the choice meaningless, hence the assertion that follows.
  const int32_t smaller = libftext_get_descent(records[0]) < libftext_get_descent(records[1]) ? 0 : 1;
  ASSERT_NE(libftext_get_descent(records[0]), libftext_get_descent(records[1]));
  // With descents of, say, 8 and 15 the sums are 8 + 40 = 48 and 15 + 3 = 18, so the paragraph's
  // leading is 48 - 15 = 33, which is neither font's own leading.
  chosen_leading[records[smaller]] = 40;
  chosen_leading[records[1 - smaller]] = 3;
  ExternalFontInstance* made[2] = {};
  for (int32_t i = 0; i < 2; ++i) {
    ExternalCallBack callbacks = {};
    libicuext_setup_external_call_back(&callbacks, records[i]);
    // Replaced after the setup has filled the callbacks, or the setup would write over it, and
    // before the instance is created from them.
    callbacks.getLeading = &leading_of;
    UErrorCode status = U_ZERO_ERROR;
    made[i] = le_extfontCreate(&callbacks, &status);
    instances_.push_back(made[i]);
  }
  const ExternalFontInstance* a = made[0];
  const ExternalFontInstance* b = made[1];
  const std::u16string text = utf16("ab สวัสดี");
  libicu_pl_font_runs* fonts = libicu_pl_openEmptyFontRuns(0);
  // The first run covers "ab " and ends at 3; the second covers the Thai word to the end of the
  // text.
  libicu_pl_addFontRun(fonts, a, 3);
  libicu_pl_addFontRun(fonts, b, static_cast<int32_t>(text.size()));
  UErrorCode status = U_ZERO_ERROR;
  libicu_pl_paragraph* p = libicu_pl_create(text.data(), static_cast<int32_t>(text.size()), fonts, nullptr,
                                            nullptr, nullptr, 0, 0, &status);
  libicu_pl_closeFontRuns(fonts);
  ASSERT_NE(p, nullptr);
  paragraphs_.push_back(p);
  const int32_t descent = std::max(a->getDescent(), b->getDescent());
  EXPECT_EQ(libicu_pl_getAscent(p), std::max(a->getAscent(), b->getAscent()));
  EXPECT_EQ(libicu_pl_getDescent(p), descent);
  EXPECT_EQ(libicu_pl_getLeading(p),
            std::max(a->getDescent() + a->getLeading(), b->getDescent() + b->getLeading()) - descent);
  // Width 0 puts the whole text on one line, so the line holds both fonts and must report the
  // paragraph's own metrics.
  libicu_pl_line* l = libicu_pl_nextLine(p, 0.0f);
  EXPECT_EQ(libicu_pl_getLineAscent(l), libicu_pl_getAscent(p));
  EXPECT_EQ(libicu_pl_getLineDescent(l), libicu_pl_getDescent(p));
  EXPECT_EQ(libicu_pl_getLineLeading(l), libicu_pl_getLeading(p));
  // All of the text runs left to right, so the last visual run is the Thai one. A run reports its
  // own font's metrics, not the line's maxima.
  const libicu_pl_visual_run* last = libicu_pl_getLineVisualRun(l, libicu_pl_countLineRuns(l) - 1);
  EXPECT_EQ(libicu_pl_getVisualRunAscent(last), b->getAscent());
  EXPECT_EQ(libicu_pl_getVisualRunDescent(last), b->getDescent());
  EXPECT_EQ(libicu_pl_getVisualRunLeading(last), b->getLeading());
  libicu_pl_closeLine(l);
  EXPECT_EQ(libicu_pl_getAscent(nullptr), 0);
}

TEST_F(Paragraphs, LatinBreaksAtSpacesWithTrailingSpacesKeptOnTheLine) {
  const std::u16string text = u"The quick  brown fox";
  libicu_pl_paragraph* p = make(text, latin);
  ASSERT_NE(p, nullptr);
  const std::vector<line> whole = lines(p, 0.0f);
  ASSERT_EQ(whole.size(), 1u) << "width 0 gives the rest";
  ASSERT_EQ(whole[0].runs.size(), 1u);
  const std::vector<float>& x = whole[0].runs[0].positions;
  // One glyph per character makes glyph index and character index the same, which the use of x[2 *
  // 9] below depends on.
  ASSERT_EQ(whole[0].runs[0].map.size(), text.size()) << "no ligature in this text";
  // "The quick" fits exactly: the glyph widths up to and with 'k' sum to its end (whole pixels).
  const float quick = x[2 * 9];
  // The text breaks after 4 and after 11. At the exact width "quick" fits and the line ends at 11,
  // behind both spaces; one pixel less sends the word to the next line, so the end is 4; two
  // pixels more are too few for "brown", so it stays 11.
  for (const auto& [width, first_end] : std::vector<std::pair<float, int32_t>>{
           {quick, 11}, {quick - 1.0f, 4}, {quick + 2.0f, 11}}) {
    // Each pass runs the paragraph to its end, so it has to be rewound before lines of another
    // width are taken.
    libicu_pl_reflow(p);
    const std::vector<line> broken = lines(p, width);
    ASSERT_GE(broken.size(), 2u);
    // The line keeps its two trailing spaces even though they do not fit.
    EXPECT_EQ(broken[0].first_char(), 0) << width;
    EXPECT_EQ(broken[0].end_char(), first_end) << width;
    EXPECT_EQ(broken[1].first_char(), first_end) << width;
    // Whatever the width, the last line reaches the end of the text.
    EXPECT_EQ(broken.back().end_char(), static_cast<int32_t>(text.size()));
  }
  // After the lines are done nothing more comes, until a reflow.
  EXPECT_EQ(libicu_pl_nextLine(p, 1000.0f), nullptr);
  // The call above returned null although the width was ample: only the reflow makes lines
  // available again.
  libicu_pl_reflow(p);
  EXPECT_EQ(lines(p, 1000.0f).size(), 1u);
  EXPECT_EQ(libicu_pl_nextLine(nullptr, 10.0f), nullptr);
}

TEST_F(Paragraphs, ALongWordSplitsAtTheFirstGlyphThatDoesNotFit) {
  const std::u16string text = u"Supercalifragilistic word";
  libicu_pl_paragraph* p = make(text, latin);
  // Measured once on the unbroken line; x[2 * 5] is where the fifth glyph ends and the sixth
  // starts.
  const std::vector<float> x = lines(p, 0.0f)[0].runs[0].positions;
  libicu_pl_reflow(p);
  // Five glyphs fit, the sixth does not: no break inside the word, so the line ends before it.
  const std::vector<line> broken = lines(p, x[2 * 5] + 0.5f);
  ASSERT_GE(broken.size(), 2u);
  EXPECT_EQ(broken[0].end_char(), 5);
  // The line width is a whole number: the end position with its fraction cut off.
  EXPECT_EQ(broken[0].width, static_cast<int32_t>(x[2 * 5]));
  EXPECT_EQ(broken[1].first_char(), 5);
  // Not even one glyph fits: one glyph is forced on each line.
  libicu_pl_reflow(p);
  // A line takes at least one glyph even when it is too wide; without that rule the layout could
  // not move past the first glyph.
  const std::vector<line> forced = lines(p, 1.0f);
  ASSERT_GE(forced.size(), 5u);
  for (int32_t i = 0; i < 5; ++i) {
    EXPECT_EQ(forced[static_cast<size_t>(i)].first_char(), i);
    EXPECT_EQ(forced[static_cast<size_t>(i)].end_char(), i + 1);
  }
  // Every character of the paragraph comes exactly once, in order.
  std::vector<int32_t> all;
  // The text is left to right with one glyph per character, so joining the lines must give 0, 1, 2
  // and so on, without a gap or a repeat.
  for (const line& l : forced) for (int32_t c : l.chars()) all.push_back(c);
  std::vector<int32_t> expected(text.size());
  for (size_t i = 0; i < expected.size(); ++i) expected[i] = static_cast<int32_t>(i);
  EXPECT_EQ(all, expected);
}

TEST_F(Paragraphs, ThaiBreaksWhereIcusDictionarySays) {
  const std::u16string text = utf16("สวัสดีครับวันนี้อากาศดีมาก");
  const std::vector<int32_t> breaks = icu_breaks(text);
  // Pins the dictionary's answer: the checks below use 6, 10, 16 and 23 as word ends, so a
  // different segmentation is reported here first.
  EXPECT_EQ(breaks, (std::vector<int32_t>{0, 6, 10, 13, 16, 21, 23, 26}));
  libicu_pl_paragraph* p = make(text, {{USCRIPT_THAI, noto_thai}});
  ASSERT_NE(p, nullptr);
  const line whole = lines(p, 0.0f)[0];
  ASSERT_EQ(whole.runs.size(), 1u);
  // The glyph widths from a character's first glyph to the next's sum to the distance between the
  // two glyphs' x (mark offsets included); x_at[c] is the x of character c's first glyph.
  const visual_run& run = whole.runs[0];
  // Both arrays have one more entry than the text, so that index text.size() stands for the end of
  // the line. A character to which no glyph maps keeps that end value.
  std::vector<float> x_at(text.size() + 1, run.positions[2 * run.glyphs.size()]);
  std::vector<size_t> first_glyph(text.size() + 1, run.glyphs.size());
  // Goes from the last glyph to the first, so where several glyphs map to one character the first
  // of them is written last and stays.
  for (size_t g = run.map.size(); g-- > 0;) {
    x_at[static_cast<size_t>(run.map[g])] = run.positions[2 * g];
    first_glyph[static_cast<size_t>(run.map[g])] = g;
  }
  // The width that characters [start, end) need: the largest sum of glyph widths on the way, which
  // a mark's offset can make larger than the distance from x_at[start] to x_at[end].
  auto need = [&](int32_t start, int32_t end) {
    float most = 0.0f;
    for (size_t g = first_glyph[static_cast<size_t>(start)]; g < first_glyph[static_cast<size_t>(end)]; ++g) {
      // The end of glyph g measured from the start of the range. The maximum matters because a
      // later glyph can end further left than an earlier one.
      most = std::max(most, run.positions[2 * g + 2] - x_at[static_cast<size_t>(start)]);
    }
    return most;
  };
  // At widths where every word fits, each line ends at a break and is the longest run of words
  // that fits.
  float widest = 0.0f;
  // Starts at 1 because each word lies between two neighbouring breaks: the first is [0, 6), the
  // last [23, 26).
  for (size_t i = 1; i < breaks.size(); ++i) {
    widest = std::max(widest, need(breaks[i - 1], breaks[i]));
  }
  // (The widths keep a margin over the sums, which are fractional.)
  for (float width : {widest + 0.25f, widest + 13.0f, need(0, 16) - 1.0f, need(0, 23) + 0.25f, 2.0f * widest}) {
    // Some of the listed widths may be narrower than the widest word, which would then be split
    // inside, and the checks below would not hold.
    if (width < widest) continue;
    libicu_pl_reflow(p);
    int32_t start = 0;
    for (const line& l : lines(p, width)) {
      ASSERT_EQ(l.first_char(), start) << width;
      const int32_t end = l.end_char();
      EXPECT_TRUE(std::find(breaks.begin(), breaks.end(), end) != breaks.end()) << width << " ends at " << end;
      EXPECT_LE(need(start, end), width);
      // The first break after the line's end. If there is one, the words up to it must be too
      // wide, which shows that the line is the longest that fits; the last line has no next break
      // and skips this.
      const auto next = std::upper_bound(breaks.begin(), breaks.end(), end);
      if (next != breaks.end()) {
        EXPECT_GT(need(start, *next), width) << width;
      }
      start = end;
    }
    // The lines followed each other without a gap, since each had to start where the one before
    // ended; here they must also have reached the end.
    EXPECT_EQ(start, static_cast<int32_t>(text.size())) << width;
  }
  libicu_pl_reflow(p);
  // A quarter pixel on either side of what the first two words need: above it the line ends after
  // the second word, at 10, below it after the first, at 6.
  EXPECT_EQ(lines(p, need(0, 10) + 0.25f)[0].end_char(), 10);
  libicu_pl_reflow(p);
  EXPECT_EQ(lines(p, need(0, 10) - 0.25f)[0].end_char(), 6);
}

TEST_F(Paragraphs, HebrewInLatinComesInBidiOrderWithContinuousPositions) {
  const std::u16string text = utf16("abc שלום def");
  libicu_pl_paragraph* p = make(text, {{USCRIPT_LATIN, dejavu_sans}, {USCRIPT_HEBREW, noto_hebrew}});
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(libicu_pl_getTextDirection(p), UBIDI_MIXED);
  EXPECT_EQ(libicu_pl_getParagraphLevel(p), 0);
  const line l = lines(p, 0.0f)[0];
  // Style runs: "abc " Latin, the Hebrew word right to left, its following space (Hebrew script
  // run, level 0) and "def".
  ASSERT_EQ(l.runs.size(), 4u);
  // The space at 3 belongs to the Latin run before it, as a common character takes the script in
  // front of it.
  EXPECT_EQ(l.runs[0].map, (std::vector<int32_t>{0, 1, 2, 3}));
  // Glyphs are stored from left to right, so the indexes of a right-to-left run go down.
  EXPECT_EQ(l.runs[1].map, (std::vector<int32_t>{7, 6, 5, 4}));
  EXPECT_EQ(l.runs[2].map, (std::vector<int32_t>{8}));
  EXPECT_EQ(l.runs[3].map, (std::vector<int32_t>{9, 10, 11}));
  EXPECT_EQ(l.runs[0].direction, UBIDI_LTR);
  EXPECT_EQ(l.runs[1].direction, UBIDI_RTL);
  EXPECT_EQ(l.runs[1].font, font(noto_hebrew));
  EXPECT_EQ(l.runs[3].font, font(dejavu_sans));
  EXPECT_EQ(l.runs[0].positions[0], 0.0f);
  // The end of one run must equal the start of the next exactly: positions are measured from the
  // start of the line, not of the run.
  for (size_t i = 1; i < l.runs.size(); ++i) {
    const visual_run& before = l.runs[i - 1];
    EXPECT_EQ(l.runs[i].positions[0], before.positions[2 * before.glyphs.size()]) << i;
  }
  for (const visual_run& r : l.runs) {
    // The last step compares the final glyph with the extra end pair, so the end of the run is
    // covered as well.
    for (size_t g = 0; g + 1 <= r.glyphs.size(); ++g) EXPECT_LE(r.positions[2 * g], r.positions[2 * g + 2]);
  }
  const visual_run& last = l.runs.back();
  EXPECT_EQ(l.width, static_cast<int32_t>(last.positions[2 * last.glyphs.size()]));

  // A right-to-left paragraph puts "def" on the left and "abc" on the right.
  libicu_pl_paragraph* rtl = make(text, {{USCRIPT_LATIN, dejavu_sans}, {USCRIPT_HEBREW, noto_hebrew}}, 1);
  EXPECT_EQ(libicu_pl_getParagraphLevel(rtl), 1);
  const std::vector<int32_t> order = lines(rtl, 0.0f)[0].chars();
  // At paragraph level 1 the runs are laid out from right to left: "abc" is rightmost, then its
  // space 3, the Hebrew word, the space 8, and "def" leftmost. Inside each Latin word the indexes
  // still rise.
  EXPECT_EQ(order, (std::vector<int32_t>{9, 10, 11, 8, 7, 6, 5, 4, 3, 0, 1, 2}));
}

TEST_F(Paragraphs, GivenLevelsOverrideTheResolvedOnes) {
  const std::u16string text = u"abc";
  // One run of level 1 that ends at 3 covers the whole text. Latin letters in a level 0 paragraph
  // would resolve to level 0, so the reversed order below can only come from this array.
  const int32_t values[] = {1};
  const int32_t limits[] = {3};
  libicu_pl_value_runs* levels = libicu_pl_openValueRuns(values, limits, 1);
  libicu_pl_paragraph* p = make(text, latin, 0, levels);
  ASSERT_NE(p, nullptr);
  const line l = lines(p, 0.0f)[0];
  ASSERT_EQ(l.runs.size(), 1u);
  EXPECT_EQ(l.runs[0].direction, UBIDI_RTL);
  EXPECT_EQ(l.runs[0].map, (std::vector<int32_t>{2, 1, 0}));
  libicu_pl_closeValueRuns(levels);
}

TEST_F(Paragraphs, LigaturesAndReorderedVowelSignsStayWholeAcrossLines) {
  const std::u16string text = utf16("office कि कि");
  libicu_pl_paragraph* p =
      make(text, {{USCRIPT_LATIN, dejavu_sans}, {USCRIPT_DEVANAGARI, noto_devanagari}});
  ASSERT_NE(p, nullptr);
  const line whole = lines(p, 0.0f)[0];
  // The ffi ligature with its two fillers, and each syllable's vowel sign left of its consonant.
  ASSERT_GE(whole.runs.size(), 2u);
  // Seven glyph entries for the seven characters up to the space: the ligature stands at index 1,
  // and the fillers at 2 and 3 keep an entry for the second f and the i.
  EXPECT_EQ(whole.runs[0].map, (std::vector<int32_t>{0, 1, 2, 3, 4, 5, 6}));
  EXPECT_EQ(whole.runs[0].glyphs[2], libicu_filler_glyph);
  EXPECT_EQ(whole.runs[0].glyphs[3], libicu_filler_glyph);
  // Each syllable of two characters takes three entries, 7, 7, 8 and 10, 10, 11, so glyph and
  // character counts differ here. The indexes never go down even though the vowel sign is drawn
  // first.
  EXPECT_EQ(whole.runs[1].map, (std::vector<int32_t>{7, 7, 8, 9, 10, 10, 11}));
  // At every width, each glyph of the paragraph comes exactly once over the lines.
  std::multiset<std::pair<int32_t, uint32_t>> expected;
  // Pairs of character and glyph id in a multiset, so entries that occur twice are counted twice
  // and their order across lines does not matter.
  for (const visual_run& r : whole.runs)
    for (size_t g = 0; g < r.glyphs.size(); ++g) expected.insert({r.map[g], r.glyphs[g]});
  for (float width : {1.0f, 20.0f, 40.0f, 80.0f}) {
    libicu_pl_reflow(p);
    std::multiset<std::pair<int32_t, uint32_t>> seen;
    int32_t start = 0;
    for (const line& l : lines(p, width)) {
      // A line break between the two glyphs of character 7 would end one line at 8 and start the
      // next at 7, and this check would fail.
      EXPECT_EQ(l.first_char(), start) << width;
      start = l.end_char();
      for (const visual_run& r : l.runs)
        for (size_t g = 0; g < r.glyphs.size(); ++g) seen.insert({r.map[g], r.glyphs[g]});
    }
    EXPECT_EQ(seen, expected) << width;
  }
}

TEST_F(Paragraphs, LevelsAgreeWithUbidi) {
  const std::map<UScriptCode, libftext_physical_font_id> fonts = {
      {USCRIPT_LATIN, dejavu_sans}, {USCRIPT_HEBREW, noto_hebrew}, {USCRIPT_ARABIC, noto_arabic}};
  // Besides plain mixed text these hold digits with separators, brackets, an explicit embedding
  // with its closing control, and tabs, which the bidi algorithm resolves by different rules.
  const std::string texts[] = {
      "abc שלום def", "שלום abc 123 עולם", "(abc) [שלום] 12.5%", "אבג 1-2-3 dej", "x \u202Bשלום abc\u202C y",
      "مرحبا 2024 hello", "a\tשלום\tb"};
  for (const std::string& t : texts) {
    // The default level takes the direction of the first strong character and falls back to left
    // to right, so the text that starts with a Hebrew word gets level 1 and the one that starts
    // with "abc" level 0.
    for (UBiDiLevel level : {UBiDiLevel{0}, UBiDiLevel{1}, UBiDiLevel{UBIDI_DEFAULT_LTR}}) {
      const std::u16string text = utf16(t);
      const auto n = static_cast<int32_t>(text.size());
      UErrorCode status = U_ZERO_ERROR;
      UBiDi* bidi = ubidi_open();
      ubidi_setPara(bidi, text.data(), n, level, nullptr, &status);
      ASSERT_TRUE(U_SUCCESS(status));
      libicu_pl_paragraph* p = make(text, fonts, level);
      ASSERT_NE(p, nullptr) << t;
      EXPECT_EQ(libicu_pl_getParagraphLevel(p), ubidi_getParaLevel(bidi)) << t;
      EXPECT_EQ(libicu_pl_getTextDirection(p), ubidi_getDirection(bidi)) << t;
      const line l = lines(p, 0.0f)[0];
      // Each glyph's run direction is its character's resolved level; the runs follow ubidi's
      // visual order of the characters.
      std::vector<int32_t> order;
      for (const visual_run& r : l.runs) {
        for (int32_t c : r.map) {
          // Odd levels run right to left, even ones left to right, so the lowest bit is compared
          // with the run's direction.
          EXPECT_EQ(r.direction == UBIDI_RTL, (ubidi_getLevelAt(bidi, c) & 1) != 0) << t << " at " << c;
          // A character with several glyphs is entered once, at its leftmost glyph, since ubidi's
          // map has one entry per character.
          if (std::find(order.begin(), order.end(), c) == order.end()) order.push_back(c);
        }
      }
      std::vector<int32_t> visual(static_cast<size_t>(n));
      // Gives the logical index for each visual position, the same form as the order collected
      // above. Entries that stand for no character are dropped before the comparison.
      ubidi_getVisualMap(bidi, visual.data(), &status);
      visual.erase(std::remove(visual.begin(), visual.end(), UBIDI_MAP_NOWHERE), visual.end());
      // The level is widened to int because UBiDiLevel is a byte type, which a stream would print
      // as a character.
      EXPECT_EQ(order, visual) << t << " level " << int{level};
      ubidi_close(bidi);
    }
  }
}

TEST_F(Paragraphs, ALineAcrossAParagraphSeparatorKeepsAllItsCharacters) {
  const std::u16string text = utf16("ab\u2029שלום\u2029cd");
  libicu_pl_paragraph* p = make(text, {{USCRIPT_LATIN, dejavu_sans}, {USCRIPT_HEBREW, noto_hebrew}});
  ASSERT_NE(p, nullptr);
  // A separator does not end a line by itself: width 0 still returns the whole text as one line.
  const std::vector<line> all = lines(p, 0.0f);
  ASSERT_EQ(all.size(), 1u);
  std::vector<int32_t> chars = all[0].chars();
  // The separators at 2 and 7 keep their places, and only the Hebrew word between them, 3 to 6, is
  // reversed.
  EXPECT_EQ(chars, (std::vector<int32_t>{0, 1, 2, 6, 5, 4, 3, 7, 8, 9}));
}

TEST_F(Paragraphs, IsComplexNamesTheScriptsThatNeedShaping) {
  EXPECT_FALSE(libicu_pl_isComplex(u"abc", 3));
  // One Hebrew letter after two Latin ones is enough. Thai counts as complex too, while the
  // Chinese character does not.
  EXPECT_TRUE(libicu_pl_isComplex(u"ab\u05D0", 3));
  EXPECT_TRUE(libicu_pl_isComplex(u"\u0E2A", 1));
  EXPECT_FALSE(libicu_pl_isComplex(u"\u4E2D", 1));
  EXPECT_FALSE(libicu_pl_isComplex(nullptr, 3));
  // The letter would be complex, but a count of 0 means that no character is looked at.
  EXPECT_FALSE(libicu_pl_isComplex(u"\u05D0", 0));
}

TEST_F(Paragraphs, HeapRefusalsFailCleanly) {
  const std::u16string text = utf16("abc שלום สวัสดีครับ def");
  const ExternalFontInstance* f = font(dejavu_sans);
  // A single font run over the whole text. The temporary vector with the limit lives only until
  // the end of this statement, which is enough because the array copies what it is given.
  libicu_pl_font_runs* runs = libicu_pl_openFontRuns(&f, std::vector<int32_t>{static_cast<int32_t>(text.size())}.data(), 1);
  ASSERT_NE(runs, nullptr);
  // One layout first, so that the font's advance cache (which survives a refusal) is filled.
  UErrorCode warm = U_ZERO_ERROR;
  libicu_pl_close(libicu_pl_create(text.data(), static_cast<int32_t>(text.size()), runs, nullptr, nullptr,
                                   nullptr, 0, 0, &warm));
  // Raises n until create meets no refused allocation, so that the refusal falls at a later point
  // of the layout on each turn; the limit of 200 keeps the loop finite.
  for (uint32_t n = 0;; ++n) {
    ASSERT_LT(n, 200u);
    // Taken anew on each turn, before create: a refused create must return to this count, or it
    // has kept a block.
    const uint64_t blocks = heap_blocks_in_use();
    UErrorCode status = U_ZERO_ERROR;
    callmem_fail_allocations(n, 0);
    libicu_pl_paragraph* p = libicu_pl_create(text.data(), static_cast<int32_t>(text.size()), runs,
                                              nullptr, nullptr, nullptr, 0, 0, &status);
    // The result is read while the refusals are still armed, then they are switched off at once so
    // that they affect create alone.
    const bool refused = callmem_failed_allocations() != 0;
    callmem_fail_allocations_disarm();
    if (!refused) {
      ASSERT_NE(p, nullptr);
      // Lines: a refused line is taken again by the next call.
      for (uint32_t k = 0;; ++k) {
        ASSERT_LT(k, 50u);
        callmem_fail_allocations(k, 0);
        // Null can also mean that the paragraph is done, so the refusal count tells the two cases
        // apart.
        libicu_pl_line* l = libicu_pl_nextLine(p, 100.0f);
        const bool line_refused = callmem_failed_allocations() != 0;
        callmem_fail_allocations_disarm();
        if (!line_refused) {
          ASSERT_NE(l, nullptr);
          // Still the first character, however many calls were refused before: a refused line does
          // not move the paragraph's position.
          EXPECT_EQ(read_line(l).first_char(), 0);
          libicu_pl_closeLine(l);
          break;
        }
        EXPECT_EQ(l, nullptr);
      }
      libicu_pl_close(p);
      // Compared only after the paragraph is closed, so a block left over from any of the refused
      // lines would show here as well.
      EXPECT_EQ(heap_blocks_in_use(), blocks);
      break;
    }
    // Each refusal must reach the caller as null and the memory error, never as a paragraph with a
    // part missing.
    EXPECT_EQ(p, nullptr) << n;
    EXPECT_EQ(status, U_MEMORY_ALLOCATION_ERROR) << n;
    EXPECT_EQ(heap_blocks_in_use(), blocks) << n;
  }
  libicu_pl_closeFontRuns(runs);
}

TEST_F(Paragraphs, TakeoffProbesTheParagraphLayout) {
  // The unit is brought down first so that takeoff runs afresh under refused allocations. It must
  // then report 0 and not count as cruising; the final takeoff succeeds and leaves the unit up
  // again for the fixture.
  libicu_unit_landing();
  callmem_fail_allocations(0, 1);
  EXPECT_EQ(libicu_unit_takeoff(), 0);
  callmem_fail_allocations_disarm();
  EXPECT_EQ(libicu_unit_is_cruising(), 0);
  EXPECT_EQ(libicu_unit_takeoff(), 1);
}

}  // namespace
