// The run shaper: one run of a paragraph shaped by HarfBuzz with the whole paragraph as context,
// then converted to the paragraph layout's terms (visual order, at least one glyph per UTF-16 unit,
// pixel positions with y downwards, character indexes from the run's start).
#include <algorithm>

#include "callmem/callmem.h"
#include "libicu/libicu-internal.h"
#include "libicu/libicu.h"

namespace {

// One glyph of the result before positions are summed up: advance and offsets in 1/1024 pixel, the
// offsets y upwards as HarfBuzz gives them.
struct shaped_glyph {
  uint32_t glyph;
  // The UTF-16 unit the glyph stands for, counted from the start of the run.
  int32_t index;
  int32_t advance_x;
  int32_t advance_y;
  int32_t offset_x;
  int32_t offset_y;
};

}  // namespace

struct libicu_le_engine {
  // Borrowed: closing the engine leaves the font alone, so it must outlive the engine.
  const ExternalFontInstance* font;
  hb_buffer_t* buffer;
  hb_script_t script;
  hb_language_t language;
  // Glyphs of the last layout; 0 after creation, a reset or a layout that ran out of memory.
  int32_t count;
  int32_t capacity;
  uint32_t* glyphs;
  int32_t* indices;
  // One x, y pair per glyph, then one pair for the end of the run.
  float* positions;          // 2 x capacity + 2
  shaped_glyph* logical;     // capacity entries of scratch
  shaped_glyph* visual;      // capacity entries of scratch
  // The end point is kept outside the arrays so that it can be read when count is 0 and no array
  // may exist.
  float end_x;
  float end_y;
};

namespace {

// A null status counts as a failure, as there is nowhere to report one.
bool failed(const UErrorCode* status) { return status == nullptr || U_FAILURE(*status); }

void free_arrays(libicu_le_engine* e) {
  callmem_deallocate_func(e->glyphs, "UNKNOWN", nullptr);
  callmem_deallocate_func(e->indices, "UNKNOWN", nullptr);
  callmem_deallocate_func(e->positions, "UNKNOWN", nullptr);
  callmem_deallocate_func(e->logical, "UNKNOWN", nullptr);
  callmem_deallocate_func(e->visual, "UNKNOWN", nullptr);
  e->glyphs = nullptr;
  e->indices = nullptr;
  e->positions = nullptr;
  e->logical = nullptr;
  e->visual = nullptr;
  e->capacity = 0;
}

// Room for n glyphs in every array (grown in steps of 64, at least half again).
bool reserve(libicu_le_engine* e, int64_t n) {
  // Growing does not carry old contents over, so this has to be called before any glyph of a
  // layout is written.
  if (n <= e->capacity) return true;
  // Refuses more than 536870911 glyphs, so that the grown capacity still fits int32_t and 2 * c +
  // 2 does not wrap in 32 bits.
  if (n > 0x3FFFFFFF / 2) return false;
  // With capacity 64, n = 70 gives 128 from the rounding; with capacity 256, n = 260 gives 320
  // from the rounding but 384 from the half again, so 384 is taken.
  const int64_t grown = std::max<int64_t>((n + 63) / 64 * 64, int64_t{e->capacity} * 3 / 2);
  const auto c = static_cast<uint32_t>(grown);
  auto* glyphs = static_cast<uint32_t*>(callmem_allocate_func(c, sizeof(uint32_t), "UNKNOWN", 0));
  auto* indices = static_cast<int32_t*>(callmem_allocate_func(c, sizeof(int32_t), "UNKNOWN", 0));
  auto* positions = static_cast<float*>(callmem_allocate_func(2 * c + 2, sizeof(float), "UNKNOWN", 0));
  auto* logical = static_cast<shaped_glyph*>(callmem_allocate_func(c, sizeof(shaped_glyph), "UNKNOWN", 0));
  auto* visual = static_cast<shaped_glyph*>(callmem_allocate_func(c, sizeof(shaped_glyph), "UNKNOWN", 0));
  // Nothing old is freed until all five blocks exist, so on failure the engine keeps its arrays
  // and capacity.
  if (glyphs == nullptr || indices == nullptr || positions == nullptr || logical == nullptr ||
      visual == nullptr) {
    callmem_deallocate_func(glyphs, "UNKNOWN", nullptr);
    callmem_deallocate_func(indices, "UNKNOWN", nullptr);
    callmem_deallocate_func(positions, "UNKNOWN", nullptr);
    callmem_deallocate_func(logical, "UNKNOWN", nullptr);
    callmem_deallocate_func(visual, "UNKNOWN", nullptr);
    return false;
  }
  free_arrays(e);
  e->glyphs = glyphs;
  e->indices = indices;
  e->positions = positions;
  e->logical = logical;
  e->visual = visual;
  e->capacity = static_cast<int32_t>(c);
  return true;
}

bool is_control(UChar unit) { return u_charType(unit) == U_CONTROL_CHAR; }

// Takes a slot for its unit without moving the pen, as its advances and offsets are zero.
shaped_glyph filler(int32_t index) { return shaped_glyph{libicu_filler_glyph, index, 0, 0, 0, 0}; }

// Without a usable font every character is glyph 0 with zero advance, its low surrogate and every
// control character a filler.
int32_t lay_out_unshaped(libicu_le_engine* e, const UChar* run, int32_t count) {
  for (int32_t i = 0; i < count; ++i) {
    // For the units D83D DE00 0009 0041 the result is glyph 0, filler, filler, glyph 0: the pair's
    // second half and the tab are fillers.
    const bool trail = i > 0 && U16_IS_LEAD(run[i - 1]) && U16_IS_TRAIL(run[i]);
    const bool blank = trail || is_control(run[i]);
    e->logical[i] = blank ? filler(i) : shaped_glyph{0, i, 0, 0, 0, 0};
  }
  return count;
}

// Shapes the run and writes its glyphs in logical order (clusters ascending, a cluster's glyphs in
// HarfBuzz's own order, fillers after them for the units the cluster swallowed). Gives the count, or
// -1 when an array cannot grow or HarfBuzz runs out of memory.
int32_t lay_out_shaped(libicu_le_engine* e, const UChar* chars, int32_t offset, int32_t count,
                       int32_t max, bool right_to_left) {
  hb_buffer_t* b = e->buffer;
  // Clearing also drops the direction, script and language, so they are set again for each run.
  libicu_hb_buffer_clear_contents(b);
  libicu_hb_buffer_set_direction(b, right_to_left ? HB_DIRECTION_RTL : HB_DIRECTION_LTR);
  libicu_hb_buffer_set_script(b, e->script);
  libicu_hb_buffer_set_language(b, e->language);
  // Clusters must come out monotone, because the loop below moves next_unit only forwards. This
  // level also lets combining marks keep a cluster of their own.
  libicu_hb_buffer_set_cluster_level(b, HB_BUFFER_CLUSTER_LEVEL_MONOTONE_CHARACTERS);
  libicu_hb_buffer_set_invisible_glyph(b, libicu_filler_glyph);
  // Only count units from offset are shaped; the rest of the paragraph is context, for instance
  // for joining letters across a run's edge. Clusters are numbered from the start of chars.
  libicu_hb_buffer_add_utf16(b, reinterpret_cast<const uint16_t*>(chars), max,
                             static_cast<unsigned>(offset), count);
  libicu_hb_shape(e->font->shaping()->font, b);
  // HarfBuzz reports no error from the calls above but marks the buffer, so one test after shaping
  // covers them all.
  if (libicu_hb_buffer_allocation_successful(b) == 0) return -1;
  unsigned n = 0;
  const hb_glyph_info_t* info = libicu_hb_buffer_get_glyph_infos(b, &n);
  const hb_glyph_position_t* place = libicu_hb_buffer_get_glyph_positions(b, nullptr);
  // Each glyph takes one entry and each unit at most one filler, so n + count entries are enough.
  // The sum is made in 64 bits to avoid overflow.
  if (!reserve(e, int64_t{n} + count)) return -1;

  const UChar* run = chars + offset;
  int32_t out = 0;
  int32_t next_unit = 0;  // the first unit not yet given a glyph
  // Four units whose first three form a ligature give clusters 0 and 3. The ligature is written
  // and next_unit becomes 1; cluster 3 first brings fillers for units 1 and 2, then its own glyph,
  // four entries in all.
  for (unsigned k = 0; k < n; ++k) {
    // HarfBuzz gives right-to-left runs in visual order: walk them backwards for the logical one.
    const unsigned i = right_to_left ? n - 1 - k : k;
    // Makes the cluster relative to the run: with offset 10, cluster 12 becomes 2. The upper bound
    // is valid because the caller refuses a count below 1.
    const int32_t cluster = std::clamp(static_cast<int32_t>(info[i].cluster) - offset, 0, count - 1);
    while (next_unit < cluster) e->logical[out++] = filler(next_unit++);
    shaped_glyph g = {info[i].codepoint, cluster, place[i].x_advance, place[i].y_advance,
                      place[i].x_offset, place[i].y_offset};
    // Whatever glyph and advance the font gave a control character is dropped.
    if (is_control(run[cluster])) g = filler(cluster);
    e->logical[out++] = g;
    // Further glyphs of the same cluster leave next_unit alone, so a unit that became two glyphs
    // gets no filler.
    if (next_unit <= cluster) next_unit = cluster + 1;
  }
  while (next_unit < count) e->logical[out++] = filler(next_unit++);
  return out;
}

}  // namespace

libicu_le_engine* libicu_le_create(const ExternalFontInstance* font, int32_t script,
                                   const char* locale, int32_t typo_flags, UErrorCode* status) {
  (void)typo_flags;
  if (failed(status)) return nullptr;
  // Checked before the cast to UScriptCode further down.
  if (font == nullptr || script < 0 || script >= USCRIPT_CODE_LIMIT) {
    *status = U_ILLEGAL_ARGUMENT_ERROR;
    return nullptr;
  }
  auto* e = static_cast<libicu_le_engine*>(callmem_allocate_func(1, sizeof(libicu_le_engine), "UNKNOWN", 0));
  if (e == nullptr) {
    *status = U_MEMORY_ALLOCATION_ERROR;
    return nullptr;
  }
  // The null arrays and zero capacity let libicu_le_close take an engine that is only partly set
  // up.
  callmem_set(e, 0, sizeof(libicu_le_engine));
  e->font = font;
  e->buffer = libicu_hb_buffer_create();
  // HarfBuzz returns an inert buffer instead of null when it has no memory, so the buffer itself
  // has to be asked.
  if (libicu_hb_buffer_allocation_successful(e->buffer) == 0) {
    libicu_le_close(e);
    *status = U_MEMORY_ALLOCATION_ERROR;
    return nullptr;
  }
  const char* name = uscript_getShortName(static_cast<UScriptCode>(script));
  // ICU's four-letter script name, such as Latn, is what HarfBuzz turns into its script tag.
  e->script = name != nullptr ? libicu_hb_script_from_string(name) : HB_SCRIPT_UNKNOWN;
  e->language = locale != nullptr && locale[0] != 0 ? libicu_hb_language_from_string(locale)
                                                     : HB_LANGUAGE_INVALID;
  return e;
}

void libicu_le_close(libicu_le_engine* engine) {
  if (engine == nullptr) return;
  free_arrays(engine);
  if (engine->buffer != nullptr) libicu_hb_buffer_destroy(engine->buffer);
  callmem_deallocate_func(engine, "UNKNOWN", nullptr);
}

int32_t libicu_le_layoutChars(libicu_le_engine* e, const UChar* chars, int32_t offset,
                              int32_t count, int32_t max, int8_t right_to_left, float x, float y,
                              UErrorCode* status) {
  if (failed(status)) return 0;
  // Comparing with max - offset avoids the overflow that offset + count could have; with offset 5
  // and max 20, up to 15 units are allowed.
  if (e == nullptr || chars == nullptr || offset < 0 || count < 1 || max < 1 || offset >= max ||
      count > max - offset) {
    *status = U_ILLEGAL_ARGUMENT_ERROR;
    return 0;
  }
  // The previous result is dropped first, so a layout that fails below leaves no glyphs and the
  // end point at x, y.
  e->count = 0;
  e->end_x = x;
  e->end_y = y;
  const bool rtl = right_to_left != 0;
  int32_t n;
  if (e->font->shaping() == nullptr) {
    // Exactly one entry per unit is needed here; lay_out_shaped reserves for itself once HarfBuzz
    // has told the glyph count.
    n = reserve(e, count) ? lay_out_unshaped(e, chars + offset, count) : -1;
  } else {
    n = lay_out_shaped(e, chars, offset, count, max, rtl);
  }
  if (n < 0) {
    *status = U_MEMORY_ALLOCATION_ERROR;
    return 0;
  }
  // Visual order, then the pen summed up in 1/1024 pixel; y goes downwards on the page.
  const shaped_glyph* order = e->logical;
  if (rtl) {
    // Fillers are reversed along with the glyphs, so indices 0, 1, 2 become 2, 1, 0 and a
    // cluster's fillers come before its glyph.
    std::reverse_copy(e->logical, e->logical + n, e->visual);
    order = e->visual;
  }
  const float unit = static_cast<float>(libicu_units_per_pixel);
  // Summing whole units in 64 bits keeps float rounding from building up along the run.
  int64_t pen_x = 0;
  int64_t pen_y = 0;
  for (int32_t i = 0; i < n; ++i) {
    const shaped_glyph& g = order[i];
    e->glyphs[i] = g.glyph;
    e->indices[i] = g.index;
    // Offsets move this glyph alone, advances all that follow. With x = 10 and a first advance of
    // 1536, the second glyph without offset lies at 11.5.
    e->positions[2 * i] = x + static_cast<float>(pen_x + g.offset_x) / unit;
    e->positions[2 * i + 1] = y - static_cast<float>(pen_y + g.offset_y) / unit;
    pen_x += g.advance_x;
    pen_y += g.advance_y;
  }
  e->end_x = x + static_cast<float>(pen_x) / unit;
  e->end_y = y - static_cast<float>(pen_y) / unit;
  // The end pair uses the two floats reserved beyond two per glyph.
  e->positions[2 * n] = e->end_x;
  e->positions[2 * n + 1] = e->end_y;
  e->count = n;
  return n;
}

int32_t libicu_le_getGlyphCount(libicu_le_engine* engine, UErrorCode* status) {
  if (failed(status)) return 0;
  if (engine == nullptr) {
    *status = U_ILLEGAL_ARGUMENT_ERROR;
    return 0;
  }
  return engine->count;
}

// The caller's array needs room for as many entries as libicu_le_getGlyphCount gives.
void libicu_le_getGlyphs(libicu_le_engine* engine, uint32_t* glyphs, UErrorCode* status) {
  if (failed(status)) return;
  if (engine == nullptr || glyphs == nullptr) {
    *status = U_ILLEGAL_ARGUMENT_ERROR;
    return;
  }
  if (engine->count > 0) {
    callmem_copy(glyphs, engine->glyphs, static_cast<uint32_t>(engine->count) * sizeof(uint32_t));
  }
}

void libicu_le_getCharIndicesWithBase(libicu_le_engine* engine, int32_t* indices, int32_t base,
                                      UErrorCode* status) {
  if (failed(status)) return;
  if (engine == nullptr || indices == nullptr) {
    *status = U_ILLEGAL_ARGUMENT_ERROR;
    return;
  }
  // Passing the run's offset as base turns run indexes into paragraph ones: index 2 with base 10
  // gives 12.
  for (int32_t i = 0; i < engine->count; ++i) indices[i] = engine->indices[i] + base;
}

void libicu_le_getCharIndices(libicu_le_engine* engine, int32_t* indices, UErrorCode* status) {
  libicu_le_getCharIndicesWithBase(engine, indices, 0, status);
}

void libicu_le_getGlyphPositions(libicu_le_engine* engine, float* positions, UErrorCode* status) {
  if (failed(status)) return;
  if (engine == nullptr || positions == nullptr) {
    *status = U_ILLEGAL_ARGUMENT_ERROR;
    return;
  }
  // The caller's array needs 2 * count + 2 floats, the last pair being the end point. Without
  // glyphs the arrays may be null or hold an older layout, so the end point comes from its own
  // fields.
  if (engine->count > 0) {
    callmem_copy(positions, engine->positions,
                 (2 * static_cast<uint32_t>(engine->count) + 2) * sizeof(float));
  } else {
    positions[0] = engine->end_x;
    positions[1] = engine->end_y;
  }
}

void libicu_le_getGlyphPosition(libicu_le_engine* engine, int32_t index, float* x, float* y,
                                UErrorCode* status) {
  if (failed(status)) return;
  if (engine == nullptr || x == nullptr || y == nullptr) {
    *status = U_ILLEGAL_ARGUMENT_ERROR;
    return;
  }
  // An index equal to count is allowed and means the end of the run.
  if (index < 0 || index > engine->count) {
    *status = U_INDEX_OUTOFBOUNDS_ERROR;
    return;
  }
  if (index == engine->count) {
    *x = engine->end_x;
    *y = engine->end_y;
    return;
  }
  *x = engine->positions[2 * index];
  *y = engine->positions[2 * index + 1];
}

void libicu_le_reset(libicu_le_engine* engine, UErrorCode* status) {
  if (failed(status)) return;
  if (engine == nullptr) {
    *status = U_ILLEGAL_ARGUMENT_ERROR;
    return;
  }
  // The arrays and the HarfBuzz buffer stay for the next layout.
  engine->count = 0;
  engine->end_x = 0.0f;
  engine->end_y = 0.0f;
}
