// Units started up to a named unit for each test, strings made from UTF-8 literals and read back,
// and a check that every heap block the test took is given back.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "support/units_fixture.h"
#include "support/ustring_text.h"
#include "ustring/ustring.h"

template <unit_index Top>
class UcsrTest : public UnitsUpTo<Top> {
 protected:
  void TearDown() override {
    for (ustring s : strings_) ustring_object_destroy(s);
    strings_.clear();
    UnitsUpTo<Top>::TearDown();
  }

  // A string of the UTF-8 text's code points, destroyed at the end of the test.
  ustring make(std::string_view utf8 = "") {
    const ustring s = ustring_object_create();
    EXPECT_NE(s, 0u);
    strings_.push_back(s);
    set(s, utf8);
    return s;
  }

  static std::u32string decode(std::string_view utf8) {
    std::u32string out;
    for (size_t i = 0; i < utf8.size();) {
      const auto b = static_cast<unsigned char>(utf8[i]);
      const int extra = b < 0x80 ? 0 : b < 0xE0 ? 1 : b < 0xF0 ? 2 : 3;
      char32_t c = extra == 0 ? b : b & (0x3F >> extra);
      for (int k = 1; k <= extra; ++k) c = (c << 6) | (static_cast<unsigned char>(utf8[i + k]) & 0x3F);
      out += c;
      i += static_cast<size_t>(extra) + 1;
    }
    return out;
  }

  static void set(ustring s, std::string_view utf8) {
    const std::u32string text = decode(utf8);
    if (text.empty()) {
      EXPECT_EQ(ustring_clear(s), 1);
      return;
    }
    buffer_record buffer{static_cast<uint32_t>(text.size()), const_cast<char32_t*>(text.data())};
    EXPECT_EQ(ustring_load_from_buffer(s, &buffer, 0), 1);
  }

  // The string as UTF-8.
  static std::string text(ustring s) { return utf8_of(code_points_of(s)); }

 private:
  std::vector<ustring> strings_;
};

// Blocks used across the requester's tests.
inline constexpr std::string_view fs_path_text =
    "<ucsr-path network='FS'>\n\t<folder>/srv/site</folder>\n</ucsr-path>\n";
