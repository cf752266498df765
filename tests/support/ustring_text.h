// A string's content as the tests read it: its code points, their UTF-8 form (encoded here, apart
// from the runtime's own converters) and a readable form for failure messages.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "ustring/ustring.h"

// The string's code points; every one of them must be read.
inline std::u32string code_points_of(ustring s) {
  const int32_t length = ustring_length(s);
  if (length <= 0) return {};
  std::u32string text(static_cast<size_t>(length), U'\0');
  buffer_record buffer{static_cast<uint32_t>(length), text.data()};
  uint32_t count = 0;
  EXPECT_EQ(ustring_save_to_buffer(s, &buffer, &count), 1);
  EXPECT_EQ(count, static_cast<uint32_t>(length));
  return text;
}

inline std::string utf8_of(std::u32string_view text) {
  std::string out;
  for (char32_t c : text) {
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else if (c < 0x800) {
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      out += static_cast<char>(0xE0 | (c >> 12));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (c >> 18));
      out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return out;
}

// The code points of well-formed UTF-8 text.
inline std::vector<uint32_t> code_points_of_utf8(std::string_view utf8) {
  std::vector<uint32_t> out;
  for (size_t i = 0; i < utf8.size();) {
    const auto b = static_cast<unsigned char>(utf8[i]);
    uint32_t c = b;
    int extra = 0;
    if (b >= 0xF0) { c = b & 0x07; extra = 3; }
    else if (b >= 0xE0) { c = b & 0x0F; extra = 2; }
    else if (b >= 0xC0) { c = b & 0x1F; extra = 1; }
    for (int k = 1; k <= extra; ++k) c = (c << 6) | (static_cast<unsigned char>(utf8[i + k]) & 0x3F);
    i += 1 + static_cast<size_t>(extra);
    out.push_back(c);
  }
  return out;
}

// Printable ASCII as it is; control characters and non-ASCII as <hex>.
inline std::string shown(std::u32string_view text) {
  std::string out;
  for (char32_t c : text) {
    if (c >= 0x20 && c < 0x7F) {
      out += static_cast<char>(c);
    } else {
      char hex[16];
      std::snprintf(hex, sizeof hex, "<%X>", static_cast<unsigned>(c));
      out += hex;
    }
  }
  return out;
}
