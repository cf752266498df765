// A fixture over the ICU unit with fonts of the pack that the build made: font records opened in one
// context, external font instances over them, and the peer shaper hb-shape run on the same font
// files for the expected glyphs.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "libftext/libftext_fixture.h"
#include "libicu/libicu.h"
#include "libicuext/libicuext.h"
#include "support/ustring_text.h"

namespace libicu_test {

using libftext_test::binaries_folder;
using libftext_test::properties;

constexpr const char* noto_arabic_file = "/usr/share/fonts/truetype/noto/NotoSansArabic-Regular.ttf";
constexpr libftext_physical_font_id noto_arabic = 1220004;
constexpr const char* noto_devanagari_file =
    "/usr/share/fonts/truetype/noto/NotoSansDevanagari-Regular.ttf";
constexpr libftext_physical_font_id noto_devanagari = 1220010;

// The glyph ids that hb-shape gives for the text in the font file, in its visual order. The text
// goes as code points: hb-shape reads a text argument in the caller's locale, and under the POSIX
// locale it refuses anything beyond ASCII.
inline std::vector<uint32_t> hb_shape_glyphs(const char* file, const std::string& text,
                                             const char* language, const char* script) {
  std::string unicodes;
  for (uint32_t c : code_points_of_utf8(text)) {
    char hex[16];
    std::snprintf(hex, sizeof hex, "%sU+%04X", unicodes.empty() ? "" : ",", c);
    unicodes += hex;
  }
  const std::string command = std::string("hb-shape --no-glyph-names --no-positions --no-clusters") +
                              " --cluster-level=1 --language=" + language + " --script=" + script +
                              " --unicodes=" + unicodes + " " + file;
  FILE* pipe = popen(command.c_str(), "r");
  EXPECT_NE(pipe, nullptr) << "hb-shape (libharfbuzz-bin) must be installed";
  std::vector<uint32_t> glyphs;
  if (pipe == nullptr) return glyphs;
  std::string out;
  char buffer[256];
  while (fgets(buffer, sizeof buffer, pipe) != nullptr) out += buffer;
  EXPECT_EQ(pclose(pipe), 0) << command;
  EXPECT_FALSE(out.empty()) << command;
  uint32_t value = 0;
  bool digits = false;
  for (char c : out) {
    if (c >= '0' && c <= '9') {
      value = value * 10 + static_cast<uint32_t>(c - '0');
      digits = true;
    } else if (digits) {
      glyphs.push_back(value);
      value = 0;
      digits = false;
    }
  }
  return glyphs;
}

inline std::u16string utf16(const std::string& utf8) {
  std::u16string out;
  for (uint32_t c : code_points_of_utf8(utf8)) {
    if (c >= 0x10000) {
      out += static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10));
      out += static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF));
    } else {
      out += static_cast<char16_t>(c);
    }
  }
  return out;
}

// One shaped run, read back through every getter.
struct shaped {
  std::vector<uint32_t> glyphs;
  std::vector<int32_t> indices;
  std::vector<float> positions;
  // The glyphs without the fillers.
  std::vector<uint32_t> real() const {
    std::vector<uint32_t> r;
    for (uint32_t g : glyphs) if (g != libicu_filler_glyph) r.push_back(g);
    return r;
  }
};

class Shaping : public UnitsUpTo<unit_index_libicuext> {
 protected:
  void SetUp() override {
    UnitsUpTo<unit_index_libicuext>::SetUp();
    folder_ = binaries_folder().string();
    srvrootpaths_paths paths = {};
    paths.path[0] = folder_.c_str();
    ASSERT_EQ(srvrootpaths_setup(&paths), 1);
    context_ = libftext_context_object_create();
    ASSERT_EQ(libftext_context_init(context_), 1);
  }
  void TearDown() override {
    for (libicu_le_engine* e : engines_) libicu_le_close(e);
    for (ExternalFontInstance* i : instances_) le_extfontDestroy(i);
    for (uint32_t f : fonts_) libftext_object_destroy(f);
    libftext_context_object_destroy(context_);
    libftext_empty_table_cache();
    srvrootpaths_clear();
    packfile_unit_landing();
    EXPECT_EQ(packfile_unit_takeoff(), 1);
    UnitsUpTo<unit_index_libicuext>::TearDown();
  }
  uint32_t open(libftext_physical_font_id id, const libftext_font_properties& p) {
    const uint32_t f = libftext_object_create();
    fonts_.push_back(f);
    EXPECT_EQ(libftext_init(f, context_, id, &p, 0), 1);
    return f;
  }
  ExternalFontInstance* instance(uint32_t font, UErrorCode expected = U_ZERO_ERROR) {
    ExternalCallBack callbacks = {};
    libicuext_setup_external_call_back(&callbacks, font);
    UErrorCode status = U_ZERO_ERROR;
    ExternalFontInstance* i = le_extfontCreate(&callbacks, &status);
    EXPECT_NE(i, nullptr);
    EXPECT_EQ(status, expected);
    instances_.push_back(i);
    return i;
  }
  libicu_le_engine* engine(const ExternalFontInstance* font, UScriptCode script,
                           const char* locale = "en_US") {
    UErrorCode status = U_ZERO_ERROR;
    libicu_le_engine* e = libicu_le_create(font, script, locale, 0, &status);
    EXPECT_EQ(status, U_ZERO_ERROR);
    EXPECT_NE(e, nullptr);
    engines_.push_back(e);
    return e;
  }
  // Shapes text[offset, offset + count) with the whole text as context, pen at (x, y).
  shaped shape(libicu_le_engine* e, const std::u16string& text, int32_t offset, int32_t count,
               bool rtl, float x = 0.0f, float y = 0.0f) {
    UErrorCode status = U_ZERO_ERROR;
    const int32_t n = libicu_le_layoutChars(e, text.data(), offset, count,
                                            static_cast<int32_t>(text.size()), rtl ? 1 : 0, x, y,
                                            &status);
    EXPECT_EQ(status, U_ZERO_ERROR);
    EXPECT_EQ(libicu_le_getGlyphCount(e, &status), n);
    shaped s;
    s.glyphs.resize(static_cast<size_t>(n));
    s.indices.resize(static_cast<size_t>(n));
    s.positions.resize(2 * static_cast<size_t>(n) + 2);
    libicu_le_getGlyphs(e, s.glyphs.data(), &status);
    libicu_le_getCharIndices(e, s.indices.data(), &status);
    libicu_le_getGlyphPositions(e, s.positions.data(), &status);
    EXPECT_EQ(status, U_ZERO_ERROR);
    return s;
  }

  std::string folder_;
  uint32_t context_ = 0;
  std::vector<uint32_t> fonts_;
  std::vector<ExternalFontInstance*> instances_;
  std::vector<libicu_le_engine*> engines_;
};

}  // namespace libicu_test
