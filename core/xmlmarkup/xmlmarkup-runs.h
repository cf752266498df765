// The runs of the markup tokenizer: stretches of code points that it takes in one step because each
// of them is appended as it stands (a carriage return as a line feed) and none ends the item or
// needs a test of its own. A portable scan and an SSE2 one that gives the same extents; the
// tokenizer uses the vector scan where the processor is x86-64, tests compare the two.
#pragma once

#include <cstdint>

namespace xmlmarkup_runs {

// The places a run stands in. Printable ASCII and white space as the place allows; beyond ASCII,
// valid code points suitable for markup in every place but a name: U+00A0 to U+D7FF less
// U+0340, U+0341, U+17A3, U+17D3, U+2028 to U+202E and U+206A to U+206F. Where a line feed belongs
// to a run, so does a carriage return, which the tokenizer hands out as a line feed.
enum kind : uint16_t {
  name = 1,                 // ASCII name characters: A-Z, a-z, 0-9, "_", ":", "-", "."
  text = 2,                 // not "<" or "&"
  text_collapsed = 4,       // ... nor white space
  comment = 8,              // not "-"
  comment_collapsed = 16,   // ... nor white space
  value_apostrophe = 32,    // not the quote, "<" or "&", nor white space but U+0020
  value_quote = 64,
  value_apostrophe_collapsed = 128,  // ... nor U+0020
  value_quote_collapsed = 256,
};

// The kinds each ASCII code point belongs to.
struct ascii_table {
  uint16_t kinds[128];
};

constexpr ascii_table make_table() {
  ascii_table t{};
  for (uint32_t c = 0; c < 128; ++c) {
    const bool printable = c >= 0x20 && c <= 0x7E;
    const bool space = c == 0x20 || c == 0x09 || c == 0x0A || c == 0x0D;
    const bool visible = printable && c != 0x20;
    uint16_t k = 0;
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
        c == ':' || c == '-' || c == '.') {
      k |= name;
    }
    const bool markup = c == '<' || c == '&';
    if (!markup && (printable || space)) k |= text;
    if (!markup && visible) k |= text_collapsed;
    if (c != '-' && (printable || space)) k |= comment;
    if (c != '-' && visible) k |= comment_collapsed;
    if (!markup && printable && c != '\'') k |= value_apostrophe;
    if (!markup && printable && c != '"') k |= value_quote;
    if (!markup && visible && c != '\'') k |= value_apostrophe_collapsed;
    if (!markup && visible && c != '"') k |= value_quote_collapsed;
    t.kinds[c] = k;
  }
  return t;
}

inline constexpr ascii_table ascii_kinds = make_table();

// Beyond ASCII: valid, suitable for markup and below the surrogates. Without branches, so that
// the scans test several code points at a time.
inline bool wide_member(uint32_t c) {
  return (c - 0xA0 < 0xD800 - 0xA0) & (c != 0x340) & (c != 0x341) & (c != 0x17A3) & (c != 0x17D3) &
         (c - 0x2028 >= 7) & (c - 0x206A >= 6);
}

// 1 when the code point belongs to a run of the kind.
inline bool in_run(uint32_t c, uint16_t kind) {
  if (c < 0x80) return (ascii_kinds.kinds[c] & kind) != 0;
  return kind != name && wide_member(c);
}

// in_run without branches.
inline uint32_t ends_run(uint32_t c, uint16_t kind) {
  const bool ascii = c < 0x80;
  const uint32_t in_table = (ascii_kinds.kinds[ascii ? c : 0] & kind) != 0;
  const uint32_t wide = (kind != name) & wide_member(c);
  return (ascii ? in_table : wide) ^ 1;
}

// The index of the first code point from start on that ends a run of a kind without line ends
// (a name or an attribute value), or count; eight code points at a time, for the short runs of
// names and values.
inline uint32_t plain_run_end(const uint32_t* doc, uint32_t start, uint32_t count, uint16_t kind) {
  uint32_t i = start;
  while (count - i >= 8) {
    uint32_t ends = 0;
    for (uint32_t k = 0; k < 8; ++k) ends |= ends_run(doc[i + k], kind) << k;
    if (ends != 0) return i + static_cast<uint32_t>(__builtin_ctz(ends));
    i += 8;
  }
  while (i < count && in_run(doc[i], kind)) ++i;
  return i;
}

// plain_run_end, eight code points at a time in SSE2 vectors where the processor has them and
// vector is true; the same index either way.
uint32_t plain_end(const uint32_t* doc, uint32_t start, uint32_t count, uint16_t kind, bool vector);

// Copies the code points of [start, end) to out with their line ends as the tokenizer hands them
// out: a carriage return and the line feed after it (inside the range) become one line feed, a lone
// carriage return becomes one. Gives the number written (at most end - start) and adds to
// *lone_returns the carriage returns without a line feed before end - 1. Four code points at a
// time in SSE2 vectors where the processor has them and vector is true; the same result either
// way. out must not overlap the range.
uint32_t copy_with_line_feeds(const uint32_t* doc, uint32_t start, uint32_t end, uint32_t* out,
                              uint32_t* lone_returns, bool vector);

// A run of text or of a comment from start on: end is the index of the first code point that does
// not belong to it (or count), line_feeds and carriage_returns count those code points in
// [start, end).
struct extent {
  uint32_t end;
  uint32_t line_feeds;
  uint32_t carriage_returns;
};

// The run of the kind (text, text_collapsed, comment or comment_collapsed) from start (at most
// count) on, scanned one code point at a time (vector false) or eight at a time in SSE2 vectors
// where the processor has them.
extent scan(const uint32_t* doc, uint32_t start, uint32_t count, uint16_t kind, bool vector);

}  // namespace xmlmarkup_runs
