// The thin layer over ICU and HarfBuzz: no other unit names their functions. It offers
//   - the takeoff, which checks ICU's version and starts it;
//   - script runs over a UTF-16 text (Common and Inherited characters join the run around them,
//     brackets take their opener's script);
//   - external font instances, which answer for a font of the font unit through a record of
//     callbacks and carry the HarfBuzz face and font that shape with it;
//   - the run shaper (libicu_le_*), which shapes one run of a paragraph with the whole paragraph as
//     context and gives its glyphs in visual order with pixel positions and the paragraph's character
//     indexes, at least one glyph per UTF-16 unit;
//   - the paragraph layout (libicu_pl_*) over ubidi, ubrk and the run shaper: run arrays, paragraphs,
//     lines and visual runs.
//
// ICU and HarfBuzz allocate from the C library's heap, not from callmem: ICU's memory functions are
// process-wide and the shell's Qt shares the same ICU, so they are never replaced, and ICU is never
// cleaned up. Their memory therefore stays outside the heap's figures; every record of this unit
// (script runs, instances, shapers and their arrays) comes from callmem.
//
// Instances and shapers belong to the thread that lays out the text; only the font unit's table
// cache behind the callbacks is shared between threads.
#pragma once

#include <unicode/ubidi.h>
#include <unicode/uchar.h>
#include <unicode/uscript.h>
#include <unicode/utypes.h>

#include <cstdint>

// Takeoff: ICU's version must equal the one the build was compiled with (U_ICU_VERSION); then
// u_init, the shaper's shared callback table is made, and the paragraph layout is probed (a
// locale-run list with room for 1024 runs is opened and closed). 0 when already cruising or a step
// fails.
int32_t libicu_unit_takeoff();
void libicu_unit_landing();
int32_t libicu_unit_is_cruising();

// Test seam: the version the takeoff expects ("72.1" style, as U_ICU_VERSION); null restores the
// compiled one.
void libicu_set_expected_version(const char* version);

// ---- Script runs ------------------------------------------------------------------------------------
// A walk over a text's script runs. Characters of the scripts Common and Inherited join any run; the
// first character of another script fixes the run's script, and every Common character before it in
// the run takes that script too. Of 17 bracket pairs, an opening bracket is remembered (32 deep) with
// the script of the run it opens in, and its closing bracket takes that script. Surrogate pairs count
// as one character; a run never ends between them.
struct libicu_script_run;

// A new walk over the text (null with U_MEMORY_ALLOCATION_ERROR when the heap refuses,
// U_ILLEGAL_ARGUMENT_ERROR for a negative length, or a null text with a length or the reverse).
// The text is not copied: it must outlive the walk. Nothing happens when *status is already a
// failure.
libicu_script_run* libicu_uscript_openRun(const UChar* text, int32_t length, UErrorCode* status);
void libicu_uscript_closeRun(libicu_script_run* run);
// Starts the walk again from the text's first character.
void libicu_uscript_resetRun(libicu_script_run* run);
// Points the walk at another text and starts it again (the argument checks of openRun).
void libicu_uscript_setRunText(libicu_script_run* run, const UChar* text, int32_t length,
                               UErrorCode* status);
// The next run: its first UTF-16 unit, its limit and its script (USCRIPT_COMMON for a run of Common
// and Inherited characters only). false when the text is done.
UBool libicu_uscript_nextRun(libicu_script_run* run, int32_t* start, int32_t* limit,
                             UScriptCode* script);

// ---- External font instances ----------------------------------------------------------------------
// A point or advance in pixels (y upwards, as the font gives it).
struct libicu_le_point {
  float x;
  float y;
};

// The callbacks through which an instance reads its font; each gets the context first. Every answer
// is 0, 0.0 or null for a context that names no font. Lengths are in pixels; the pixels per em are
// the size in points, which the scale factors (dpi / 72) turn into pixels.
struct ExternalCallBack {
  void* context;
  const void* (*getFontTable)(void* context, uint32_t tag);
  void (*getGlyphAdvance)(void* context, uint32_t glyph, libicu_le_point* advance);
  int32_t (*getGlyphPoint)(void* context, uint32_t glyph, int32_t point, libicu_le_point* at);
  int32_t (*getUnitsPerEM)(void* context);
  int32_t (*getAscent)(void* context);
  int32_t (*getDescent)(void* context);
  int32_t (*getLeading)(void* context);
  float (*getXPixelsPerEm)(void* context);
  float (*getYPixelsPerEm)(void* context);
  float (*getScaleFactorX)(void* context);
  float (*getScaleFactorY)(void* context);
  // The table with its length in bytes (null and 0 when the font lacks it): the shaper needs the
  // length, which getFontTable does not give.
  const void* (*getFontTableSized)(void* context, uint32_t tag, int32_t* size);
};

struct libicu_shaping_font;

// A font as the run shaper sees it. Built only by le_extfontCreate. Its metrics are read once
// through the callbacks; an instance whose construction failed (status not 0) answers 0, 0.0, null
// or false to everything.
class ExternalFontInstance {
 public:
  ExternalFontInstance(const ExternalCallBack* callbacks, UErrorCode* status);
  ~ExternalFontInstance();
  ExternalFontInstance(const ExternalFontInstance&) = delete;
  ExternalFontInstance& operator=(const ExternalFontInstance&) = delete;

  const void* getFontTable(uint32_t tag) const;
  int32_t getUnitsPerEM() const { return units_per_em_; }
  // The glyph of the font's Unicode cmap subtable for the character (0 when none).
  uint32_t mapCharToGlyph(UChar32 character) const;
  // Whole pixels, y 0; {0, 0} for glyphs above 0xFFFD.
  void getGlyphAdvance(uint32_t glyph, libicu_le_point* advance) const;
  bool getGlyphPoint(uint32_t glyph, int32_t point, libicu_le_point* at) const;
  float getXPixelsPerEm() const { return x_pixels_per_em_; }
  float getYPixelsPerEm() const { return y_pixels_per_em_; }
  float getScaleFactorX() const { return scale_factor_x_; }
  float getScaleFactorY() const { return scale_factor_y_; }
  int32_t getAscent() const { return ascent_; }
  int32_t getDescent() const { return descent_; }
  int32_t getLeading() const { return leading_; }
  int32_t getLineHeight() const { return ascent_ + descent_ + leading_; }

  // The shaping side (HarfBuzz face and font), null for a failed instance.
  libicu_shaping_font* shaping() const { return shaping_; }

 private:
  ExternalCallBack callbacks_;
  int32_t units_per_em_;
  int32_t ascent_;
  int32_t descent_;
  int32_t leading_;
  float x_pixels_per_em_;
  float y_pixels_per_em_;
  float scale_factor_x_;
  float scale_factor_y_;
  libicu_shaping_font* shaping_;
};

// A new instance from the heap and the status of its construction: U_ZERO_ERROR; 1
// (U_ILLEGAL_ARGUMENT_ERROR) for null callbacks; 2 (U_MISSING_RESOURCE_ERROR) for a null context, a
// font without a "cmap" table or without a Unicode subtable of format 4 or 12 (the instance then
// answers 0), 7 (U_MEMORY_ALLOCATION_ERROR) when the shaping side cannot be made. The instance is
// given whatever the status, and destroyed with le_extfontDestroy either way; null with status 7
// only when the heap cannot supply the instance itself.
ExternalFontInstance* le_extfontCreate(const ExternalCallBack* callbacks, UErrorCode* status);
// Destroys the instance; null is ignored.
void le_extfontDestroy(ExternalFontInstance* font);
ExternalFontInstance* libicu_le_extfontCreate(const ExternalCallBack* callbacks, UErrorCode* status);
void libicu_le_extfontDestroy(ExternalFontInstance* font);

// ---- Run shaper -------------------------------------------------------------------------------------
// Shapes runs of one font, script and language with HarfBuzz (default features, clusters of
// monotone characters) and converts the result to what the paragraph layout expects:
//   - glyphs in visual order (left to right on the page);
//   - at least one glyph per UTF-16 unit of the run: the units that a ligature swallowed, and low
//     surrogates, get the filler glyph 0xFFFF with zero advance after their cluster's glyphs (in
//     logical order); control characters and default-ignorable characters become 0xFFFF with zero
//     advance too;
//   - character indexes counted from the run's first unit (getCharIndicesWithBase adds a base), so
//     they descend in right-to-left runs;
//   - positions in pixels, y downwards, one {x, y} pair per glyph and a last pair where the pen ends.
// A shaper over a failed instance gives glyph 0 with zero advance for every character.
struct libicu_le_engine;

constexpr uint32_t libicu_filler_glyph = 0xFFFF;

// A new shaper for the font (not owned), the ICU script code and the locale ("en_US" style; null or
// empty for none). typo_flags is kept for the layout's sake and not used: default features always.
// Null with U_ILLEGAL_ARGUMENT_ERROR for a null font or a script out of range, with
// U_MEMORY_ALLOCATION_ERROR when the heap refuses.
libicu_le_engine* libicu_le_create(const ExternalFontInstance* font, int32_t script,
                                   const char* locale, int32_t typo_flags, UErrorCode* status);
void libicu_le_close(libicu_le_engine* engine);
// Shapes chars[offset, offset + count) with chars[0, max) as context, right to left when the flag is
// set, the pen starting at (x, y). Gives the glyph count (0 on failure: U_ILLEGAL_ARGUMENT_ERROR for
// a null text, count below 1, an offset outside the text or a run beyond max;
// U_MEMORY_ALLOCATION_ERROR when an array cannot grow). A new layout replaces the previous one.
int32_t libicu_le_layoutChars(libicu_le_engine* engine, const UChar* chars, int32_t offset,
                              int32_t count, int32_t max, int8_t right_to_left, float x, float y,
                              UErrorCode* status);
int32_t libicu_le_getGlyphCount(libicu_le_engine* engine, UErrorCode* status);
// The getters copy into the caller's array, which holds the glyph count (positions: twice the
// glyph count plus 2 floats). U_ILLEGAL_ARGUMENT_ERROR for a null engine or array; before any
// layout they copy nothing but the positions' one end pair.
void libicu_le_getGlyphs(libicu_le_engine* engine, uint32_t* glyphs, UErrorCode* status);
void libicu_le_getCharIndices(libicu_le_engine* engine, int32_t* indices, UErrorCode* status);
void libicu_le_getCharIndicesWithBase(libicu_le_engine* engine, int32_t* indices, int32_t base,
                                      UErrorCode* status);
void libicu_le_getGlyphPositions(libicu_le_engine* engine, float* positions, UErrorCode* status);
// Position of glyph index (0 to the glyph count, the count giving the pen's end);
// U_INDEX_OUTOFBOUNDS_ERROR otherwise.
void libicu_le_getGlyphPosition(libicu_le_engine* engine, int32_t index, float* x, float* y,
                                UErrorCode* status);
// Forgets the layout (the glyph count becomes 0).
void libicu_le_reset(libicu_le_engine* engine, UErrorCode* status);

// ---- Paragraph layout (libicu_pl_*) -----------------------------------------------------------------
// Lays out one paragraph of UTF-16 text: bidi levels from ubidi, style runs as the intersection of
// the font, level, script and locale runs, each shaped by the run shaper above; then breaks it into
// lines at ICU's line breaks and gives each line as visual runs in display order.
//
// Everything is allocated from callmem, except ICU's own ubidi and ubrk objects. A paragraph, its
// lines and the run arrays belong to one thread. Fonts are not owned: every ExternalFontInstance
// named in a paragraph's font runs must outlive the paragraph and every line taken from it. A
// paragraph copies its text and everything it needs from the run arrays, which may be closed or
// reused once pl_create returns. A line owns copies of its glyphs, positions and maps; it does not
// refer to the paragraph's ubidi objects, but it is meant to be closed before its paragraph.

// ---- Run arrays: font, value (levels, scripts) and locale runs ----
// A run array is a list of runs, each ending at a limit (a UTF-16 index, exclusive); the first run
// starts at 0. Limits are checked: each must be greater than the one before (the first greater
// than 0), so that no run is empty. pl_create also checks that the last limit equals the text's
// length.
//   - openEmpty*Runs (capacity) gives a growable array (null for a negative capacity or when the
//     heap refuses); it grows by doubling, by at most 128 runs a step.
//   - open*Runs (arrays, limits, count) copies the arrays given whole into a fixed array, to which
//     add*Run gives -1. Null when count is negative, an array is null while count is above 0, a
//     limit is out of order, or the heap refuses.
//   - add*Run (runs, value, limit) appends a run and gives its index; -1 for a null or fixed array, a
//     limit not above the last one, or when the array cannot grow (the array is then unchanged).
//   - get*RunCount gives the number of runs (-1 for a null array); get*RunLastLimit the last run's
//     limit (-1 for a null or empty array); get*RunLimit (runs, run) a run's limit (-1 for a null
//     array or a run out of range).
//   - get*RunFont gives null, get*RunValue -1 and get*RunLocale null for a null array or a run out of
//     range.
//   - reset*Runs empties the array (a fixed array too, which then stays empty); close*Runs frees it
//     (null ignored).
// Locale runs copy their locale texts ("en_US" style); a null locale stands for the default locale
// "en_US".
struct libicu_pl_font_runs;
struct libicu_pl_value_runs;
struct libicu_pl_locale_runs;

libicu_pl_font_runs* libicu_pl_openFontRuns(const ExternalFontInstance* const* fonts,
                                            const int32_t* limits, int32_t count);
libicu_pl_font_runs* libicu_pl_openEmptyFontRuns(int32_t initial_capacity);
void libicu_pl_closeFontRuns(libicu_pl_font_runs* runs);
int32_t libicu_pl_getFontRunCount(const libicu_pl_font_runs* runs);
void libicu_pl_resetFontRuns(libicu_pl_font_runs* runs);
int32_t libicu_pl_getFontRunLastLimit(const libicu_pl_font_runs* runs);
int32_t libicu_pl_getFontRunLimit(const libicu_pl_font_runs* runs, int32_t run);
const ExternalFontInstance* libicu_pl_getFontRunFont(const libicu_pl_font_runs* runs, int32_t run);
int32_t libicu_pl_addFontRun(libicu_pl_font_runs* runs, const ExternalFontInstance* font,
                             int32_t limit);

libicu_pl_value_runs* libicu_pl_openValueRuns(const int32_t* values, const int32_t* limits,
                                              int32_t count);
libicu_pl_value_runs* libicu_pl_openEmptyValueRuns(int32_t initial_capacity);
void libicu_pl_closeValueRuns(libicu_pl_value_runs* runs);
int32_t libicu_pl_getValueRunCount(const libicu_pl_value_runs* runs);
void libicu_pl_resetValueRuns(libicu_pl_value_runs* runs);
int32_t libicu_pl_getValueRunLastLimit(const libicu_pl_value_runs* runs);
int32_t libicu_pl_getValueRunLimit(const libicu_pl_value_runs* runs, int32_t run);
int32_t libicu_pl_getValueRunValue(const libicu_pl_value_runs* runs, int32_t run);
int32_t libicu_pl_addValueRun(libicu_pl_value_runs* runs, int32_t value, int32_t limit);

libicu_pl_locale_runs* libicu_pl_openLocaleRuns(const char* const* locales, const int32_t* limits,
                                                int32_t count);
libicu_pl_locale_runs* libicu_pl_openEmptyLocaleRuns(int32_t initial_capacity);
void libicu_pl_closeLocaleRuns(libicu_pl_locale_runs* runs);
int32_t libicu_pl_getLocaleRunCount(const libicu_pl_locale_runs* runs);
void libicu_pl_resetLocaleRuns(libicu_pl_locale_runs* runs);
int32_t libicu_pl_getLocaleRunLastLimit(const libicu_pl_locale_runs* runs);
int32_t libicu_pl_getLocaleRunLimit(const libicu_pl_locale_runs* runs, int32_t run);
const char* libicu_pl_getLocaleRunLocale(const libicu_pl_locale_runs* runs, int32_t run);
int32_t libicu_pl_addLocaleRun(libicu_pl_locale_runs* runs, const char* locale, int32_t limit);

// ---- Paragraph ----
struct libicu_pl_paragraph;
struct libicu_pl_line;
struct libicu_pl_visual_run;

// Lays out chars[0, count) (count at least 1; the text is copied).
//   - font_runs are required; level_runs, script_runs and locale_runs may be null. Every given run
//     array must hold at least one run and end at count.
//   - Levels: ubidi_setPara with paragraph_level (0 to 125, or UBIDI_DEFAULT_LTR / UBIDI_DEFAULT_RTL).
//     Given level runs are embedding levels with the override bit (each run's characters take its
//     level as it is); without them the levels are ubidi's resolved levels.
//   - Scripts: ICU script codes; without script runs, those of libicu_uscript_openRun. Locales:
//     without locale runs, "en_US" for the whole text.
//   - Each style run (where none of the four run arrays changes) is shaped with its font, script and
//     locale, right to left for an odd level, with the whole text as context.
//   - vertical is accepted and has no effect.
// Gives null and sets *status on failure (nothing happens when *status is already a failure):
// U_ILLEGAL_ARGUMENT_ERROR for a null text or font runs, a count below 1, a run array that is empty
// or does not end at count, a null font or a script code out of range; ubidi's own status for a bad
// level; U_MEMORY_ALLOCATION_ERROR when the heap or ICU refuses.
libicu_pl_paragraph* libicu_pl_create(const UChar* chars, int32_t count,
                                      const libicu_pl_font_runs* font_runs,
                                      const libicu_pl_value_runs* level_runs,
                                      const libicu_pl_value_runs* script_runs,
                                      const libicu_pl_locale_runs* locale_runs,
                                      UBiDiLevel paragraph_level, int8_t vertical,
                                      UErrorCode* status);
// Frees the paragraph (null ignored). Lines already taken stay valid but should be closed first.
void libicu_pl_close(libicu_pl_paragraph* paragraph);

// True when one of the text's script runs is of a script that the paragraph layout shapes beyond
// mapping characters to glyphs one to one: Arabic, Bengali, Devanagari, Gujarati, Gurmukhi,
// Hebrew, Kannada, Malayalam, Oriya, Tamil, Telugu or Thai. False for a null text or a count below 1.
UBool libicu_pl_isComplex(const UChar* chars, int32_t count);
// The paragraph's resolved level and direction (ubidi_getParaLevel, ubidi_getDirection); 0 and
// UBIDI_LTR for a null paragraph.
UBiDiLevel libicu_pl_getParagraphLevel(const libicu_pl_paragraph* paragraph);
UBiDiDirection libicu_pl_getTextDirection(const libicu_pl_paragraph* paragraph);
// Metrics over the fonts of the font runs, in whole pixels: ascent = the largest ascent, descent =
// the largest descent, leading = the largest (descent + leading) minus that descent. 0 for null.
int32_t libicu_pl_getAscent(const libicu_pl_paragraph* paragraph);
int32_t libicu_pl_getDescent(const libicu_pl_paragraph* paragraph);
int32_t libicu_pl_getLeading(const libicu_pl_paragraph* paragraph);
// Starts the line breaking again from the paragraph's first character.
void libicu_pl_reflow(libicu_pl_paragraph* paragraph);

// The next line, null when the paragraph is done (or null, or the heap refuses).
//   - width above 0: from the line's first glyph (in logical order), glyph widths are added while
//     the sum stays at most width; when that sum is 0, one more glyph is taken. From the character of
//     the first glyph not taken, white space and controls (u_isWhitespace, u_iscntrl) are skipped,
//     so that trailing spaces hang in the margin; the line ends at the line break (a "th" line break
//     iterator, which breaks Thai, Lao, Khmer and Burmese by dictionary) preceding that character
//     plus one. While that break is at or before the line's start, the line ends at the character
//     of the next glyph instead.
//   - width 0 or below takes the rest of the paragraph.
libicu_pl_line* libicu_pl_nextLine(libicu_pl_paragraph* paragraph, float width);

// ---- Lines ----
// A line is a list of visual runs in display order, left to right: ubidi_setLine over the line's
// characters and ubidi_getVisualRun, each directional run split where the style runs change (in
// the run's direction). Each visual run takes the glyphs of its style run from the smallest to the
// largest glyph of its characters (fillers counted), so that reordered glyphs (a left matra, a
// ligature) come along whole. Positions are shifted so that the first run starts at x = 0 and each
// next one where the previous ended; y is that of the shaper (downwards). ubidi reorders a line
// only within one bidi paragraph: a line that holds paragraph separators (bidi class B) is reordered
// piece by piece, the pieces in logical order.
void libicu_pl_closeLine(libicu_pl_line* line);  // null ignored
int32_t libicu_pl_countLineRuns(const libicu_pl_line* line);  // 0 for null
// Metrics over the fonts of the line's runs, by the paragraph's formula; 0 for null.
int32_t libicu_pl_getLineAscent(const libicu_pl_line* line);
int32_t libicu_pl_getLineDescent(const libicu_pl_line* line);
int32_t libicu_pl_getLineLeading(const libicu_pl_line* line);
// The x where the last run ends, truncated to an integer; 0 for a line without runs or null.
int32_t libicu_pl_getLineWidth(const libicu_pl_line* line);
// The run at the index (0 to count - 1), null otherwise. It belongs to the line.
const libicu_pl_visual_run* libicu_pl_getLineVisualRun(const libicu_pl_line* line, int32_t run);

// ---- Visual runs ----
// The glyphs of a run in visual order: glyph ids (0xFFFF for fillers), positions (glyph count + 1
// pairs {x, y}, the last where the run ends) and the glyph-to-character map (one paragraph
// character index per glyph). The arrays belong to the line. Null or 0 for a null run.
const ExternalFontInstance* libicu_pl_getVisualRunFont(const libicu_pl_visual_run* run);
// The direction of the run's style level (UBIDI_LTR for null).
UBiDiDirection libicu_pl_getVisualRunDirection(const libicu_pl_visual_run* run);
int32_t libicu_pl_getVisualRunGlyphCount(const libicu_pl_visual_run* run);
const uint32_t* libicu_pl_getVisualRunGlyphs(const libicu_pl_visual_run* run);
const float* libicu_pl_getVisualRunPositions(const libicu_pl_visual_run* run);
const int32_t* libicu_pl_getVisualRunGlyphToCharMap(const libicu_pl_visual_run* run);
// The run font's ascent, descent and leading.
int32_t libicu_pl_getVisualRunAscent(const libicu_pl_visual_run* run);
int32_t libicu_pl_getVisualRunDescent(const libicu_pl_visual_run* run);
int32_t libicu_pl_getVisualRunLeading(const libicu_pl_visual_run* run);
