// The thin layer over ICU and HarfBuzz: no other unit names their functions. It offers
//   - the takeoff, which checks ICU's version and starts it;
//   - script runs over a UTF-16 text (Common and Inherited characters join the run around them,
//     brackets take their opener's script);
//   - external font instances, which answer for a font of the font unit through a record of
//     callbacks and carry the HarfBuzz face and font that shape with it;
//   - the run shaper (libicu_le_*), which shapes one run of a paragraph with the whole paragraph as
//     context and gives its glyphs in visual order with pixel positions and the paragraph's character
//     indexes, at least one glyph per UTF-16 unit.
//
// ICU and HarfBuzz allocate from the C library's heap, not from callmem: ICU's memory functions are
// process-wide and the shell's Qt shares the same ICU, so they are never replaced, and ICU is never
// cleaned up. Their memory therefore stays outside the heap's figures; every record of this unit
// (script runs, instances, shapers and their arrays) comes from callmem.
//
// Instances and shapers belong to the thread that lays out the text; only the font unit's table
// cache behind the callbacks is shared between threads.
#pragma once

#include <unicode/uchar.h>
#include <unicode/uscript.h>
#include <unicode/utypes.h>

#include <cstdint>

// Takeoff: ICU's version must equal the one the build was compiled with (U_ICU_VERSION); then
// u_init, and the shaper's shared callback table is made. 0 when already cruising or a step fails.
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
