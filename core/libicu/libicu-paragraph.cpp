// The paragraph layout: bidi levels from ubidi, style runs shaped by the run shaper, greedy line
// breaking at the line breaks of a "th" break iterator, and lines made of visual runs.
//
// The paragraph keeps its glyphs per style run in the shaper's visual order, and beside them, in
// logical order (a right-to-left run's glyphs reversed), the glyph widths and the glyph-to-character
// map that line breaking walks, with the smallest and largest glyph of every character.
#include <unicode/ubrk.h>

#include <algorithm>

#include "callmem/callmem.h"
#include "callstr/callstr.h"
#include "libicu/libicu-internal.h"
#include "libicu/libicu.h"

namespace {

struct style_run {
  const ExternalFontInstance* font;
  int32_t script;
  const char* locale;  // the run array's text, read only while the paragraph is made
  UBiDiLevel level;
  int32_t base;         // first character
  int32_t limit;        // character limit
  int32_t glyph_base;   // first glyph in the paragraph's glyph arrays
  int32_t glyph_count;
  int32_t position_base;  // first float of its positions: 2 x (glyph_base + run index)
};

// A piece of a line: glyphs [left, right) of a style run, counted in the run's visual order.
struct segment {
  int32_t run;
  int32_t left;
  int32_t right;
};

}  // namespace

struct libicu_pl_paragraph {
  UChar* chars;
  int32_t count;
  UBiDiLevel* embedding;  // given levels with the override bit, null without level runs
  UBiDi* para;
  UBiDi* line;
  UBreakIterator* breaks;
  int32_t breaks_tried;
  style_run* runs;
  int32_t run_count;
  int32_t glyph_count;
  int32_t glyph_capacity;
  uint32_t* glyphs;        // per run, visual order
  float* positions;        // per run, glyph count + 1 pairs, visual order
  float* widths;           // logical order
  int32_t* glyph_to_char;  // logical order, one more entry: the character count
  int32_t* char_to_min;    // count + 1 entries
  int32_t* char_to_max;
  int32_t ascent;
  int32_t descent;
  int32_t leading;
  int32_t line_start;
  int32_t line_end;
  segment* segments;  // scratch of nextLine
  int32_t segment_capacity;
};

struct libicu_pl_visual_run {
  const ExternalFontInstance* font;
  UBiDiDirection direction;
  int32_t glyph_count;
  const uint32_t* glyphs;
  const float* positions;
  const int32_t* glyph_to_char;
};

// One heap block: the record, its runs, then their positions, glyphs and maps.
struct libicu_pl_line {
  int32_t run_count;
  int32_t ascent;
  int32_t descent;
  int32_t leading;
  libicu_pl_visual_run* runs;
};

namespace {

bool failed(const UErrorCode* status) { return status == nullptr || U_FAILURE(*status); }

template <typename T>
T* allocate(int64_t count) {
  if (count <= 0 || count > 0x7FFFFFFF) return nullptr;
  return static_cast<T*>(callmem_allocate_func(static_cast<uint32_t>(count), sizeof(T), "UNKNOWN", 0));
}

// Grows a block to count elements; false (the block unchanged) when the heap refuses.
template <typename T>
bool grow(T** block, int64_t count) {
  if (count <= 0 || count > 0x3FFFFFFF) return false;
  auto* grown = static_cast<T*>(
      callmem_reallocate_func(*block, static_cast<uint32_t>(count), sizeof(T), "UNKNOWN"));
  if (grown == nullptr) return false;
  *block = grown;
  return true;
}

void free_block(void* block) { callmem_deallocate_func(block, "UNKNOWN", nullptr); }

// ---- Metrics ----

struct metrics {
  int32_t ascent;
  int32_t descent;
  int32_t leading;
  int32_t most_descent_and_leading;
  void add(const ExternalFontInstance* font) {
    if (font == nullptr) return;
    ascent = std::max(ascent, font->getAscent());
    descent = std::max(descent, font->getDescent());
    most_descent_and_leading =
        std::max(most_descent_and_leading, font->getDescent() + font->getLeading());
  }
  // The leading that makes descent + leading the largest of the fonts'.
  int32_t final_leading() const { return most_descent_and_leading - descent; }
};

// ---- Making the paragraph ----

// A read-only view of one of the four run arrays.
struct run_view {
  const int32_t* limits;
  int32_t count;
};

template <typename T>
run_view view_of(const libicu_pl_runs<T>* runs) {
  return run_view{runs->limits, runs->count};
}

template <typename T>
bool ends_at(const libicu_pl_runs<T>* runs, int32_t count) {
  return runs == nullptr || (runs->count > 0 && runs->limits[runs->count - 1] == count);
}

void release(libicu_pl_paragraph* p) {
  if (p->line != nullptr) ubidi_close(p->line);  // before the paragraph's, whose data it shares
  if (p->para != nullptr) ubidi_close(p->para);
  if (p->breaks != nullptr) ubrk_close(p->breaks);
  free_block(p->chars);
  free_block(p->embedding);
  free_block(p->runs);
  free_block(p->glyphs);
  free_block(p->positions);
  free_block(p->widths);
  free_block(p->glyph_to_char);
  free_block(p->char_to_min);
  free_block(p->char_to_max);
  free_block(p->segments);
  free_block(p);
}

// The levels: ubidi over the text, with the given level runs as overriding embedding levels. The
// resolved level runs are added to *resolved when no level runs are given.
bool compute_levels(libicu_pl_paragraph* p, const libicu_pl_value_runs* level_runs,
                    UBiDiLevel paragraph_level, libicu_pl_value_runs* resolved, UErrorCode* status) {
  if (level_runs != nullptr) {
    p->embedding = allocate<UBiDiLevel>(p->count);
    if (p->embedding == nullptr) {
      *status = U_MEMORY_ALLOCATION_ERROR;
      return false;
    }
    int32_t ch = 0;
    for (int32_t run = 0; run < level_runs->count; ++run) {
      const int32_t level = level_runs->values[run];
      if (level < 0 || level > UBIDI_MAX_EXPLICIT_LEVEL) {
        *status = U_ILLEGAL_ARGUMENT_ERROR;
        return false;
      }
      for (; ch < level_runs->limits[run]; ++ch) {
        p->embedding[ch] = static_cast<UBiDiLevel>(level | UBIDI_LEVEL_OVERRIDE);
      }
    }
  }
  p->para = ubidi_openSized(p->count, 0, status);
  if (failed(status)) return false;
  ubidi_setPara(p->para, p->chars, p->count, paragraph_level, p->embedding, status);
  if (failed(status) || level_runs != nullptr) return !failed(status);
  for (int32_t start = 0; start < p->count;) {
    int32_t limit = p->count;
    UBiDiLevel level = 0;
    ubidi_getLogicalRun(p->para, start, &limit, &level);
    if (limit <= start) limit = p->count;
    if (libicu_pl_addValueRun(resolved, level, limit) < 0) {
      *status = U_MEMORY_ALLOCATION_ERROR;
      return false;
    }
    start = limit;
  }
  return true;
}

bool compute_scripts(const libicu_pl_paragraph* p, libicu_pl_value_runs* scripts,
                     UErrorCode* status) {
  libicu_script_run* walk = libicu_uscript_openRun(p->chars, p->count, status);
  if (walk == nullptr) return false;
  int32_t limit = 0;
  UScriptCode script = USCRIPT_COMMON;
  bool ok = true;
  while (ok && libicu_uscript_nextRun(walk, nullptr, &limit, &script)) {
    ok = libicu_pl_addValueRun(scripts, script, limit) >= 0;
  }
  libicu_uscript_closeRun(walk);
  if (!ok) *status = U_MEMORY_ALLOCATION_ERROR;
  return ok;
}

// The style runs: wherever one of the four run arrays changes.
bool intersect(libicu_pl_paragraph* p, const libicu_pl_font_runs* fonts,
               const libicu_pl_value_runs* levels, const libicu_pl_value_runs* scripts,
               const libicu_pl_locale_runs* locales, UErrorCode* status) {
  constexpr int32_t kinds = 4;
  const run_view views[kinds] = {view_of(fonts), view_of(levels), view_of(scripts), view_of(locales)};
  int64_t most = 1;
  for (const run_view& v : views) most += v.count - 1;
  p->runs = allocate<style_run>(most);
  if (p->runs == nullptr) {
    *status = U_MEMORY_ALLOCATION_ERROR;
    return false;
  }
  int32_t current[kinds] = {0, 0, 0, 0};
  int32_t start = 0;
  // Every array ends at the text's length, so all of them run out together.
  while (current[0] < views[0].count) {
    int32_t limit = 0x7FFFFFFF;
    for (int32_t k = 0; k < kinds; ++k) limit = std::min(limit, views[k].limits[current[k]]);
    style_run& r = p->runs[p->run_count++];
    r.font = fonts->values[current[0]];
    r.level = static_cast<UBiDiLevel>(levels->values[current[1]]);
    r.script = scripts->values[current[2]];
    r.locale = locales->values[current[3]];
    r.base = start;
    r.limit = limit;
    for (int32_t k = 0; k < kinds; ++k) {
      if (views[k].limits[current[k]] == limit) current[k] += 1;
    }
    start = limit;
  }
  return true;
}

// Room for n more glyphs in the glyph arrays (positions: two more floats per run).
bool reserve_glyphs(libicu_pl_paragraph* p, int32_t more) {
  const int64_t needed = int64_t{p->glyph_count} + more;
  if (needed <= p->glyph_capacity) return true;
  const int64_t capacity = std::max<int64_t>(needed, int64_t{p->glyph_capacity} * 2);
  if (!grow(&p->glyphs, capacity) || !grow(&p->widths, capacity) ||
      !grow(&p->glyph_to_char, capacity + 1) ||
      !grow(&p->positions, 2 * (capacity + p->run_count))) {
    return false;
  }
  p->glyph_capacity = static_cast<int32_t>(capacity);
  return true;
}

bool same_engine(const style_run& a, const style_run& b) {
  return a.font == b.font && a.script == b.script && callstr_cmp(a.locale, b.locale) == 0;
}

// Shapes every style run at pen (0, 0) and copies its glyphs, positions and map.
bool shape(libicu_pl_paragraph* p, UErrorCode* status) {
  libicu_le_engine* engine = nullptr;
  const style_run* engine_run = nullptr;
  bool ok = true;
  for (int32_t i = 0; ok && i < p->run_count; ++i) {
    style_run& r = p->runs[i];
    if (engine_run == nullptr || !same_engine(*engine_run, r)) {
      libicu_le_close(engine);
      engine = libicu_le_create(r.font, r.script, r.locale, 0, status);
      engine_run = &r;
      if (engine == nullptr) break;
    }
    const bool rtl = (r.level & 1) != 0;
    const int32_t n = libicu_le_layoutChars(engine, p->chars, r.base, r.limit - r.base, p->count,
                                            rtl ? 1 : 0, 0.0f, 0.0f, status);
    if (failed(status)) break;
    if (!reserve_glyphs(p, n)) {
      *status = U_MEMORY_ALLOCATION_ERROR;
      break;
    }
    r.glyph_base = p->glyph_count;
    r.glyph_count = n;
    r.position_base = 2 * (r.glyph_base + i);
    float* at = p->positions + r.position_base;
    libicu_le_getGlyphs(engine, p->glyphs + r.glyph_base, status);
    libicu_le_getGlyphPositions(engine, at, status);
    libicu_le_getCharIndicesWithBase(engine, p->glyph_to_char + r.glyph_base, r.base, status);
    if (failed(status)) break;
    float* widths = p->widths + r.glyph_base;
    for (int32_t g = 0; g < n; ++g) widths[g] = at[2 * g + 2] - at[2 * g];
    if (rtl) {
      std::reverse(widths, widths + n);
      std::reverse(p->glyph_to_char + r.glyph_base, p->glyph_to_char + r.glyph_base + n);
    }
    p->glyph_count += n;
  }
  libicu_le_close(engine);
  ok = !failed(status);
  for (int32_t i = 0; i < p->run_count; ++i) p->runs[i].locale = nullptr;
  return ok;
}

// The smallest and largest glyph of every character, and the end entries.
bool map_characters(libicu_pl_paragraph* p, UErrorCode* status) {
  if (p->glyph_count == 0 && !reserve_glyphs(p, 1)) {
    *status = U_MEMORY_ALLOCATION_ERROR;
    return false;
  }
  p->char_to_min = allocate<int32_t>(int64_t{p->count} + 1);
  p->char_to_max = allocate<int32_t>(int64_t{p->count} + 1);
  if (p->char_to_min == nullptr || p->char_to_max == nullptr) {
    *status = U_MEMORY_ALLOCATION_ERROR;
    return false;
  }
  // The shaper gives every character a glyph; a character without one would take no part in lines.
  for (int32_t ch = 0; ch < p->count; ++ch) {
    p->char_to_min[ch] = p->glyph_count;
    p->char_to_max[ch] = -1;
  }
  for (int32_t g = p->glyph_count - 1; g >= 0; --g) p->char_to_min[p->glyph_to_char[g]] = g;
  for (int32_t g = 0; g < p->glyph_count; ++g) p->char_to_max[p->glyph_to_char[g]] = g;
  p->glyph_to_char[p->glyph_count] = p->count;
  p->char_to_min[p->count] = p->glyph_count;
  p->char_to_max[p->count] = p->glyph_count;
  return true;
}

// ---- Lines ----

// The style run that holds the character (the runs cover the text without gaps).
int32_t run_of(const libicu_pl_paragraph* p, int32_t ch) {
  int32_t low = 0;
  int32_t high = p->run_count - 1;
  while (low < high) {
    const int32_t middle = (low + high) / 2;
    if (ch < p->runs[middle].limit) {
      high = middle;
    } else {
      low = middle + 1;
    }
  }
  return low;
}

bool hangs(UChar c) { return u_isWhitespace(c) || u_iscntrl(c); }

// The line break at or before the character, after skipping the white space and controls that may
// hang in the margin.
int32_t previous_break(libicu_pl_paragraph* p, int32_t ch) {
  while (ch < p->count && hangs(p->chars[ch])) ch += 1;
  if (p->breaks_tried == 0) {
    p->breaks_tried = 1;
    UErrorCode status = U_ZERO_ERROR;
    // Thai, Lao, Khmer and Burmese break by dictionary; "th" has no locale data of its own, which
    // ICU reports as a warning.
    p->breaks = ubrk_open(UBRK_LINE, "th", p->chars, p->count, &status);
    if (U_FAILURE(status)) {
      if (p->breaks != nullptr) ubrk_close(p->breaks);
      p->breaks = nullptr;
    }
  }
  // Without a break iterator the line ends where the white space ends.
  if (p->breaks == nullptr) return ch;
  // On a break, "+ 1" makes preceding give that break itself.
  return ubrk_preceding(p->breaks, ch + 1);
}

bool add_segment(libicu_pl_paragraph* p, int32_t* used, const segment& s) {
  if (*used == p->segment_capacity) {
    const int64_t capacity = std::max<int64_t>(16, int64_t{p->segment_capacity} * 2);
    if (!grow(&p->segments, capacity)) return false;
    p->segment_capacity = static_cast<int32_t>(capacity);
  }
  p->segments[(*used)++] = s;
  return true;
}

// The glyphs of style run `run` for characters [first, last]: from the smallest to the largest
// glyph of those characters, in the run's visual order.
segment glyphs_of(const libicu_pl_paragraph* p, int32_t run, int32_t first, int32_t last) {
  const style_run& r = p->runs[run];
  int32_t left = p->glyph_count;
  int32_t right = -1;
  for (int32_t ch = first; ch <= last; ++ch) {
    left = std::min(left, p->char_to_min[ch]);
    right = std::max(right, p->char_to_max[ch]);
  }
  if (right < left) return segment{run, 0, 0};
  if ((r.level & 1) != 0) {
    // Logical glyphs of a right-to-left run count from its right end.
    const int32_t end = r.glyph_base + r.glyph_count - 1;
    return segment{run, end - right, end - left + 1};
  }
  return segment{run, left - r.glyph_base, right - r.glyph_base + 1};
}

// The segments of characters [start, limit), which lie in one bidi paragraph, in visual order.
bool collect_segments(libicu_pl_paragraph* p, int32_t start, int32_t limit, int32_t* used) {
  UErrorCode status = U_ZERO_ERROR;
  if (p->line == nullptr) {
    p->line = ubidi_openSized(p->count, 0, &status);
    if (U_FAILURE(status)) {
      p->line = nullptr;
      return false;
    }
  }
  ubidi_setLine(p->para, start, limit, p->line, &status);
  const int32_t directional = ubidi_countRuns(p->line, &status);
  if (U_FAILURE(status)) return false;
  for (int32_t v = 0; v < directional; ++v) {
    int32_t relative = 0;
    int32_t length = 0;
    const UBiDiDirection direction = ubidi_getVisualRun(p->line, v, &relative, &length);
    const int32_t first_char = start + relative;
    const int32_t last_char = first_char + length - 1;
    const int32_t first_run = run_of(p, first_char);
    const int32_t last_run = run_of(p, last_char);
    const bool ltr = direction == UBIDI_LTR;
    const int32_t step = ltr ? 1 : -1;
    const int32_t stop = ltr ? last_run + 1 : first_run - 1;
    for (int32_t run = ltr ? first_run : last_run; run != stop; run += step) {
      const int32_t first = run == first_run ? first_char : p->runs[run].base;
      const int32_t last = run == last_run ? last_char : p->runs[run].limit - 1;
      const segment s = glyphs_of(p, run, first, last);
      if (s.right > s.left && !add_segment(p, used, s)) return false;
    }
  }
  return true;
}

// The line of characters [line_start, line_end) from the segments, in one heap block.
libicu_pl_line* make_line(const libicu_pl_paragraph* p, int32_t used) {
  int64_t glyphs = 0;
  for (int32_t i = 0; i < used; ++i) glyphs += p->segments[i].right - p->segments[i].left;
  const int64_t size = int64_t{sizeof(libicu_pl_line)} + int64_t{used} * sizeof(libicu_pl_visual_run) +
                       (2 * glyphs + 2 * int64_t{used}) * sizeof(float) + glyphs * sizeof(uint32_t) +
                       glyphs * sizeof(int32_t);
  auto* block = allocate<uint8_t>(size);
  if (block == nullptr) return nullptr;
  auto* line = reinterpret_cast<libicu_pl_line*>(block);
  auto* runs = reinterpret_cast<libicu_pl_visual_run*>(block + sizeof(libicu_pl_line));
  auto* positions = reinterpret_cast<float*>(runs + used);
  auto* glyph_ids = reinterpret_cast<uint32_t*>(positions + 2 * glyphs + 2 * used);
  auto* maps = reinterpret_cast<int32_t*>(glyph_ids + glyphs);
  line->run_count = used;
  line->runs = runs;
  metrics m = {};
  float last_x = 0.0f;
  for (int32_t i = 0; i < used; ++i) {
    const segment& s = p->segments[i];
    const style_run& r = p->runs[s.run];
    const int32_t n = s.right - s.left;
    const float* from = p->positions + r.position_base;
    // The run's leftmost glyph starts where the previous run ended (x = 0 for the first).
    last_x -= from[2 * s.left];
    for (int32_t k = 0; k <= n; ++k) {
      positions[2 * k] = from[2 * (s.left + k)] + last_x;
      positions[2 * k + 1] = from[2 * (s.left + k) + 1];
    }
    last_x = positions[2 * n];
    callmem_copy(glyph_ids, p->glyphs + r.glyph_base + s.left, static_cast<uint32_t>(n) * sizeof(uint32_t));
    const bool rtl = (r.level & 1) != 0;
    for (int32_t k = 0; k < n; ++k) {
      const int32_t visual = s.left + k;
      maps[k] = p->glyph_to_char[r.glyph_base + (rtl ? r.glyph_count - 1 - visual : visual)];
    }
    runs[i] = libicu_pl_visual_run{r.font, rtl ? UBIDI_RTL : UBIDI_LTR, n, glyph_ids, positions, maps};
    m.add(r.font);
    positions += 2 * n + 2;
    glyph_ids += n;
    maps += n;
  }
  line->ascent = m.ascent;
  line->descent = m.descent;
  line->leading = m.final_leading();
  return line;
}

// The line of characters [line_start, line_end): each bidi paragraph that it touches is reordered on
// its own (ubidi refuses a line across a paragraph separator), in logical order.
libicu_pl_line* visual_runs(libicu_pl_paragraph* p) {
  int32_t used = 0;
  for (int32_t start = p->line_start; start < p->line_end;) {
    UErrorCode status = U_ZERO_ERROR;
    int32_t paragraph_limit = p->line_end;
    ubidi_getParagraph(p->para, start, nullptr, &paragraph_limit, nullptr, &status);
    if (U_FAILURE(status) || paragraph_limit <= start) paragraph_limit = p->line_end;
    const int32_t limit = std::min(paragraph_limit, p->line_end);
    if (!collect_segments(p, start, limit, &used)) return nullptr;
    start = limit;
  }
  return make_line(p, used);
}

}  // namespace

// ---- Paragraph ----

libicu_pl_paragraph* libicu_pl_create(const UChar* chars, int32_t count,
                                      const libicu_pl_font_runs* font_runs,
                                      const libicu_pl_value_runs* level_runs,
                                      const libicu_pl_value_runs* script_runs,
                                      const libicu_pl_locale_runs* locale_runs,
                                      UBiDiLevel paragraph_level, int8_t vertical,
                                      UErrorCode* status) {
  (void)vertical;
  if (failed(status)) return nullptr;
  if (chars == nullptr || count < 1 || font_runs == nullptr || !ends_at(font_runs, count) ||
      !ends_at(level_runs, count) || !ends_at(script_runs, count) || !ends_at(locale_runs, count)) {
    *status = U_ILLEGAL_ARGUMENT_ERROR;
    return nullptr;
  }
  auto* p = allocate<libicu_pl_paragraph>(1);
  if (p == nullptr) {
    *status = U_MEMORY_ALLOCATION_ERROR;
    return nullptr;
  }
  callmem_set(p, 0, sizeof(libicu_pl_paragraph));
  p->count = count;
  p->chars = allocate<UChar>(count);
  libicu_pl_value_runs* own_levels = level_runs == nullptr ? libicu_pl_openEmptyValueRuns(0) : nullptr;
  libicu_pl_value_runs* own_scripts = script_runs == nullptr ? libicu_pl_openEmptyValueRuns(0) : nullptr;
  libicu_pl_locale_runs* own_locales = locale_runs == nullptr ? libicu_pl_openEmptyLocaleRuns(1) : nullptr;
  bool ok = p->chars != nullptr && (level_runs != nullptr || own_levels != nullptr) &&
            (script_runs != nullptr || own_scripts != nullptr) &&
            (locale_runs != nullptr || (own_locales != nullptr &&
                                        libicu_pl_addLocaleRun(own_locales, nullptr, count) == 0));
  if (!ok) *status = U_MEMORY_ALLOCATION_ERROR;
  if (ok) {
    callmem_copy(p->chars, chars, static_cast<uint32_t>(count) * sizeof(UChar));
    ok = compute_levels(p, level_runs, paragraph_level, own_levels, status) &&
         (script_runs != nullptr || compute_scripts(p, own_scripts, status)) &&
         intersect(p, font_runs, level_runs != nullptr ? level_runs : own_levels,
                   script_runs != nullptr ? script_runs : own_scripts,
                   locale_runs != nullptr ? locale_runs : own_locales, status) &&
         shape(p, status) && map_characters(p, status);
  }
  libicu_pl_closeValueRuns(own_levels);
  libicu_pl_closeValueRuns(own_scripts);
  libicu_pl_closeLocaleRuns(own_locales);
  if (!ok) {
    release(p);
    return nullptr;
  }
  metrics m = {};
  for (int32_t i = 0; i < font_runs->count; ++i) m.add(font_runs->values[i]);
  p->ascent = m.ascent;
  p->descent = m.descent;
  p->leading = m.final_leading();
  p->line_start = -1;
  return p;
}

void libicu_pl_close(libicu_pl_paragraph* paragraph) {
  if (paragraph != nullptr) release(paragraph);
}

UBool libicu_pl_isComplex(const UChar* chars, int32_t count) {
  if (chars == nullptr || count < 1) return false;
  UErrorCode status = U_ZERO_ERROR;
  libicu_script_run* walk = libicu_uscript_openRun(chars, count, &status);
  if (walk == nullptr) return false;
  UScriptCode script = USCRIPT_COMMON;
  bool complex = false;
  while (!complex && libicu_uscript_nextRun(walk, nullptr, nullptr, &script)) {
    switch (script) {
      case USCRIPT_ARABIC:
      case USCRIPT_BENGALI:
      case USCRIPT_DEVANAGARI:
      case USCRIPT_GUJARATI:
      case USCRIPT_GURMUKHI:
      case USCRIPT_HEBREW:
      case USCRIPT_KANNADA:
      case USCRIPT_MALAYALAM:
      case USCRIPT_ORIYA:
      case USCRIPT_TAMIL:
      case USCRIPT_TELUGU:
      case USCRIPT_THAI:
        complex = true;
        break;
      default:
        break;
    }
  }
  libicu_uscript_closeRun(walk);
  return complex;
}

UBiDiLevel libicu_pl_getParagraphLevel(const libicu_pl_paragraph* paragraph) {
  return paragraph != nullptr ? ubidi_getParaLevel(paragraph->para) : 0;
}

UBiDiDirection libicu_pl_getTextDirection(const libicu_pl_paragraph* paragraph) {
  return paragraph != nullptr ? ubidi_getDirection(paragraph->para) : UBIDI_LTR;
}

int32_t libicu_pl_getAscent(const libicu_pl_paragraph* paragraph) {
  return paragraph != nullptr ? paragraph->ascent : 0;
}

int32_t libicu_pl_getDescent(const libicu_pl_paragraph* paragraph) {
  return paragraph != nullptr ? paragraph->descent : 0;
}

int32_t libicu_pl_getLeading(const libicu_pl_paragraph* paragraph) {
  return paragraph != nullptr ? paragraph->leading : 0;
}

void libicu_pl_reflow(libicu_pl_paragraph* paragraph) {
  if (paragraph != nullptr) paragraph->line_end = 0;
}

libicu_pl_line* libicu_pl_nextLine(libicu_pl_paragraph* p, float width) {
  if (p == nullptr || p->line_end >= p->count) return nullptr;
  const int32_t previous_start = p->line_start;
  const int32_t previous_end = p->line_end;
  p->line_start = p->line_end;
  if (width > 0) {
    int32_t glyph = p->char_to_min[p->line_start];
    float so_far = 0.0f;
    while (glyph < p->glyph_count && so_far + p->widths[glyph] <= width) so_far += p->widths[glyph++];
    // Nothing fits: one glyph is forced onto the line.
    if (so_far == 0.0f && glyph < p->glyph_count) glyph += 1;
    p->line_end = previous_break(p, p->glyph_to_char[glyph]);
    // A break at or before the line's start: end at the character of the next glyph instead.
    while (p->line_end <= p->line_start) p->line_end = p->glyph_to_char[glyph++];
  } else {
    p->line_end = p->count;
  }
  libicu_pl_line* line = visual_runs(p);
  if (line == nullptr) {
    // The heap or ICU refused: the same line is taken again by the next call.
    p->line_start = previous_start;
    p->line_end = previous_end;
  }
  return line;
}

// ---- Lines and visual runs ----

void libicu_pl_closeLine(libicu_pl_line* line) { free_block(line); }

int32_t libicu_pl_countLineRuns(const libicu_pl_line* line) {
  return line != nullptr ? line->run_count : 0;
}

int32_t libicu_pl_getLineAscent(const libicu_pl_line* line) { return line != nullptr ? line->ascent : 0; }
int32_t libicu_pl_getLineDescent(const libicu_pl_line* line) {
  return line != nullptr ? line->descent : 0;
}
int32_t libicu_pl_getLineLeading(const libicu_pl_line* line) {
  return line != nullptr ? line->leading : 0;
}

int32_t libicu_pl_getLineWidth(const libicu_pl_line* line) {
  if (line == nullptr || line->run_count == 0) return 0;
  const libicu_pl_visual_run& last = line->runs[line->run_count - 1];
  return static_cast<int32_t>(last.positions[2 * last.glyph_count]);
}

const libicu_pl_visual_run* libicu_pl_getLineVisualRun(const libicu_pl_line* line, int32_t run) {
  if (line == nullptr || run < 0 || run >= line->run_count) return nullptr;
  return &line->runs[run];
}

const ExternalFontInstance* libicu_pl_getVisualRunFont(const libicu_pl_visual_run* run) {
  return run != nullptr ? run->font : nullptr;
}

UBiDiDirection libicu_pl_getVisualRunDirection(const libicu_pl_visual_run* run) {
  return run != nullptr ? run->direction : UBIDI_LTR;
}

int32_t libicu_pl_getVisualRunGlyphCount(const libicu_pl_visual_run* run) {
  return run != nullptr ? run->glyph_count : 0;
}

const uint32_t* libicu_pl_getVisualRunGlyphs(const libicu_pl_visual_run* run) {
  return run != nullptr ? run->glyphs : nullptr;
}

const float* libicu_pl_getVisualRunPositions(const libicu_pl_visual_run* run) {
  return run != nullptr ? run->positions : nullptr;
}

const int32_t* libicu_pl_getVisualRunGlyphToCharMap(const libicu_pl_visual_run* run) {
  return run != nullptr ? run->glyph_to_char : nullptr;
}

int32_t libicu_pl_getVisualRunAscent(const libicu_pl_visual_run* run) {
  return run != nullptr && run->font != nullptr ? run->font->getAscent() : 0;
}

int32_t libicu_pl_getVisualRunDescent(const libicu_pl_visual_run* run) {
  return run != nullptr && run->font != nullptr ? run->font->getDescent() : 0;
}

int32_t libicu_pl_getVisualRunLeading(const libicu_pl_visual_run* run) {
  return run != nullptr && run->font != nullptr ? run->font->getLeading() : 0;
}
