// The one UTF-8 decoder of the library: one sequence at a time, under an explicit rule.
#pragma once

#include <cstdint>

enum class base_utf8_rule {
  // RFC 3629: shortest forms of Unicode scalar values only (no surrogates, nothing above U+10FFFF).
  strict,
  // Shortest forms of 1 to 4 bytes with first bytes up to F7, surrogates and values up to 0x1FFFFF
  // included, for callers that check the characters they keep themselves.
  lenient,
};

// Decodes the sequence at p, of which left bytes (at least 1) may be read. Returns its length with
// the value in *value, or 0 when the bytes there form no sequence under the rule (a stray
// continuation byte, a cut sequence, an overlong form, or a value the rule refuses).
inline uint32_t base_utf8_decode(const uint8_t* p, uint32_t left, base_utf8_rule rule,
                                 uint32_t* value) {
  const uint8_t first = p[0];
  if (first < 0x80) {
    *value = first;
    return 1;
  }
  uint32_t length;
  uint32_t decoded;
  uint32_t smallest;
  if (first >= 0xC0 && first <= 0xDF) {
    length = 2, decoded = first & 0x1Fu, smallest = 0x80;
  } else if (first >= 0xE0 && first <= 0xEF) {
    length = 3, decoded = first & 0x0Fu, smallest = 0x800;
  } else if (first >= 0xF0 && first <= 0xF7) {
    length = 4, decoded = first & 0x07u, smallest = 0x10000;
  } else {
    return 0;
  }
  if (left < length) return 0;
  for (uint32_t k = 1; k < length; ++k) {
    if ((p[k] & 0xC0) != 0x80) return 0;
    decoded = decoded << 6 | (p[k] & 0x3Fu);
  }
  if (decoded < smallest) return 0;  // an overlong form
  if (rule == base_utf8_rule::strict &&
      ((decoded >= 0xD800 && decoded <= 0xDFFF) || decoded > 0x10FFFF)) {
    return 0;
  }
  *value = decoded;
  return length;
}
