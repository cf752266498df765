// The run scans of the markup tokenizer: a table for ASCII and ranges beyond it, one code point at
// a time or eight at a time in SSE2 vectors of 16-bit lanes.
#include "xmlmarkup/xmlmarkup-runs.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace xmlmarkup_runs {

namespace {

extent scan_portable(const uint32_t* doc, uint32_t start, uint32_t count, uint16_t kind) {
  extent e{start, 0, 0};
  uint32_t i = start;
  while (i < count && in_run(doc[i], kind)) {
    e.line_feeds += doc[i] == 0x0A ? 1 : 0;
    e.carriage_returns += doc[i] == 0x0D ? 1 : 0;
    ++i;
  }
  e.end = i;
  return e;
}

#if defined(__SSE2__)

// Eight code points are tested as signed 16-bit lanes: packing saturates every value from U+7FFF
// on to 0x7FFF (and those above 0x7FFFFFFF, which no valid text holds, to negative lanes), so
// that a lane of 0x7FFF is no member here and the code point it stands for is tested alone.
constexpr int16_t saturated = 0x7FFF;

// Eight code points from p as signed 16-bit lanes.
inline __m128i packed_eight(const uint32_t* p) {
  return _mm_packs_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)),
                         _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 4)));
}

inline __m128i equal(__m128i x, int16_t c) { return _mm_cmpeq_epi16(x, _mm_set1_epi16(c)); }

// first <= x <= last.
inline __m128i between(__m128i x, int16_t first, int16_t last) {
  return _mm_and_si128(_mm_cmpgt_epi16(x, _mm_set1_epi16(static_cast<int16_t>(first - 1))),
                       _mm_cmplt_epi16(x, _mm_set1_epi16(static_cast<int16_t>(last + 1))));
}

// The printable members of a kind (text: not "<" or "&"; comment: not "-"; from U+0021 when
// collapsed), and the white space below U+0020 that uncollapsed kinds take.
template <uint16_t Kind>
inline __m128i printable_members(__m128i x) {
  constexpr bool collapsed = Kind == text_collapsed || Kind == comment_collapsed;
  const __m128i printable = between(x, collapsed ? 0x21 : 0x20, 0x7E);
  if constexpr (Kind == text || Kind == text_collapsed) {
    return _mm_andnot_si128(_mm_or_si128(equal(x, '<'), equal(x, '&')), printable);
  } else {
    return _mm_andnot_si128(equal(x, '-'), printable);
  }
}

inline __m128i control_spaces(__m128i x) {
  return _mm_or_si128(_mm_or_si128(equal(x, 0x09), equal(x, 0x0A)), equal(x, 0x0D));
}

inline __m128i wide_members(__m128i x) {
  const __m128i range = between(x, 0xA0, saturated - 1);
  const __m128i singles = _mm_or_si128(_mm_or_si128(equal(x, 0x340), equal(x, 0x341)),
                                       _mm_or_si128(equal(x, 0x17A3), equal(x, 0x17D3)));
  const __m128i blocks = _mm_or_si128(between(x, 0x2028, 0x202E), between(x, 0x206A, 0x206F));
  return _mm_andnot_si128(_mm_or_si128(singles, blocks), range);
}

// One bit per lane of a 16-bit lane mask.
inline uint32_t lanes(__m128i m) {
  return static_cast<uint32_t>(_mm_movemask_epi8(_mm_packs_epi16(m, _mm_setzero_si128())));
}

inline uint32_t bit_count(uint32_t bits) {
  bits = bits - ((bits >> 1) & 0x55u);
  bits = (bits & 0x33u) + ((bits >> 2) & 0x33u);
  return (bits + (bits >> 4)) & 0x0Fu;
}

template <uint16_t Kind>
extent scan_sse2(const uint32_t* doc, uint32_t start, uint32_t count) {
  constexpr bool line_ends = Kind == text || Kind == comment;
  extent e{start, 0, 0};
  uint32_t i = start;
  while (count - i >= 8) {
    const __m128i x = packed_eight(doc + i);
    const __m128i printable = printable_members<Kind>(x);
    uint32_t members = lanes(printable);
    if (members == 0xFF) {
      i += 8;
      continue;
    }
    // Beyond ASCII is tested whatever the code point that ASCII leaves out: in prose letters
    // beyond ASCII and line ends take turns, and a test of which came first would mostly guess
    // wrong.
    __m128i in = _mm_or_si128(printable, wide_members(x));
    if constexpr (line_ends) in = _mm_or_si128(in, control_spaces(x));
    members = lanes(in);
    const uint32_t taken = members == 0xFF ? 0xFF : (1u << __builtin_ctz(~members)) - 1;
    if constexpr (line_ends) {
      e.line_feeds += bit_count(lanes(equal(x, 0x0A)) & taken);
      e.carriage_returns += bit_count(lanes(equal(x, 0x0D)) & taken);
    }
    if (taken == 0xFF) {
      i += 8;
      continue;
    }
    const uint32_t stop = i + bit_count(taken);
    // A saturated lane: the code point decides alone (it is neither a line feed nor a carriage
    // return).
    if (doc[stop] >= static_cast<uint32_t>(saturated) && in_run(doc[stop], Kind)) {
      i = stop + 1;
      continue;
    }
    e.end = stop;
    return e;
  }
  const extent tail = scan_portable(doc, i, count, Kind);
  e.end = tail.end;
  e.line_feeds += tail.line_feeds;
  e.carriage_returns += tail.carriage_returns;
  return e;
}

// The ASCII members of a value kind: printable but the quote, "<" and "&", from U+0021 when
// collapsed.
template <uint16_t Kind>
inline __m128i value_members(__m128i x) {
  constexpr bool collapsed = Kind == value_apostrophe_collapsed || Kind == value_quote_collapsed;
  constexpr int16_t quote = Kind == value_quote || Kind == value_quote_collapsed ? '"' : '\'';
  const __m128i printable = between(x, collapsed ? 0x21 : 0x20, 0x7E);
  const __m128i markup = _mm_or_si128(_mm_or_si128(equal(x, '<'), equal(x, '&')), equal(x, quote));
  return _mm_andnot_si128(markup, printable);
}

// The ASCII name characters (no name run goes beyond ASCII).
inline __m128i name_members(__m128i x) {
  const __m128i letters = _mm_or_si128(between(x, 'a', 'z'), between(x, 'A', 'Z'));
  // "-", "." and the digits are neighbours, as are ":" and the digits.
  const __m128i digits = between(x, '-', ':');
  const __m128i others = _mm_andnot_si128(equal(x, '/'), _mm_or_si128(digits, equal(x, '_')));
  return _mm_or_si128(letters, others);
}

template <uint16_t Kind>
uint32_t plain_end_sse2(const uint32_t* doc, uint32_t start, uint32_t count) {
  uint32_t i = start;
  while (count - i >= 8) {
    const __m128i x = packed_eight(doc + i);
    uint32_t members = lanes(Kind == name ? name_members(x) : value_members<Kind>(x));
    // Beyond ASCII is tested only when the first code point that ASCII leaves out lies there.
    if (Kind != name && members != 0xFF &&
        doc[i + static_cast<uint32_t>(__builtin_ctz(~members))] >= 0x80) {
      members |= lanes(wide_members(x));
    }
    if (members == 0xFF) {
      i += 8;
      continue;
    }
    const uint32_t stop = i + static_cast<uint32_t>(__builtin_ctz(~members));
    // A saturated lane: the code point decides alone.
    if (doc[stop] >= static_cast<uint32_t>(saturated) && in_run(doc[stop], Kind)) {
      i = stop + 1;
      continue;
    }
    return stop;
  }
  return plain_run_end(doc, i, count, Kind);
}

#endif

}  // namespace

uint32_t plain_end(const uint32_t* doc, uint32_t start, uint32_t count, uint16_t kind,
                   bool vector) {
#if defined(__SSE2__)
  if (vector) {
    switch (kind) {
      case name: return plain_end_sse2<name>(doc, start, count);
      case value_apostrophe: return plain_end_sse2<value_apostrophe>(doc, start, count);
      case value_quote: return plain_end_sse2<value_quote>(doc, start, count);
      case value_apostrophe_collapsed:
        return plain_end_sse2<value_apostrophe_collapsed>(doc, start, count);
      case value_quote_collapsed: return plain_end_sse2<value_quote_collapsed>(doc, start, count);
      default: break;
    }
  }
#else
  (void)vector;
#endif
  return plain_run_end(doc, start, count, kind);
}

uint32_t copy_with_line_feeds(const uint32_t* doc, uint32_t start, uint32_t end, uint32_t* out,
                              uint32_t* lone_returns, bool vector) {
  uint32_t i = start;
  uint32_t written = 0;
  // The carriage return at i: one line feed out, over the line feed after it if any.
  const auto line_end = [&] {
    out[written++] = 0x0A;
    if (i + 1 < end && doc[i + 1] == 0x0A) {
      ++i;
    } else if (i < end - 1) {
      ++*lone_returns;
    }
    ++i;
  };
#if defined(__SSE2__)
  if (vector) {
    // Four code points are stored as they stand and kept up to the first carriage return among
    // them; what lies after it is stored again. The store stays inside the room of the range, as
    // nothing is written beyond the code points read.
    const __m128i cr = _mm_set1_epi32(0x0D);
    while (end - i >= 4) {
      const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(doc + i));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out + written), x);
      const auto found =
          static_cast<uint32_t>(_mm_movemask_ps(_mm_castsi128_ps(_mm_cmpeq_epi32(x, cr))));
      if (found == 0) {
        i += 4;
        written += 4;
        continue;
      }
      const auto kept = static_cast<uint32_t>(__builtin_ctz(found));
      i += kept;
      written += kept;
      line_end();
    }
  }
#else
  (void)vector;
#endif
  while (i < end) {
    if (doc[i] == 0x0D) {
      line_end();
    } else {
      out[written++] = doc[i++];
    }
  }
  return written;
}

extent scan(const uint32_t* doc, uint32_t start, uint32_t count, uint16_t kind, bool vector) {
#if defined(__SSE2__)
  if (vector) {
    switch (kind) {
      case text: return scan_sse2<text>(doc, start, count);
      case text_collapsed: return scan_sse2<text_collapsed>(doc, start, count);
      case comment: return scan_sse2<comment>(doc, start, count);
      case comment_collapsed: return scan_sse2<comment_collapsed>(doc, start, count);
      default: break;
    }
  }
#else
  (void)vector;
#endif
  return scan_portable(doc, start, count, kind);
}

}  // namespace xmlmarkup_runs
