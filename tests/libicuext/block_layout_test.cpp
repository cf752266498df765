// Text block layout: paragraphs and joins, alignment on ink, line pitch and spacing, the eight
// orientations with vertical forms and mirrored brackets, underline and strikeout bars, alpha
// targets, failures, and the fonts a long paragraph of alternating scripts keeps open. Every block
// drawn is also written as a PNG into build/<preset>/tests/output/block_layout for a person to look
// at; a few pictures, once looked at, are pinned by a hash of their pixels (with the FreeType and
// HarfBuzz of Debian 12).
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "libicu/libicu_fixture.h"
#include "libicuext/libicuext.h"
#include "makepng/makepng.h"
#include "mstream/mstream.h"
#include "support/temporary_folder.h"
#include "support/units_fixture.h"

namespace {

namespace fs = std::filesystem;
using libftext_test::binaries_folder;

constexpr libftext_physical_font_id dejavu_sans = 1120002;
constexpr libftext_physical_font_id noto_hebrew = 1220012;
constexpr libftext_physical_font_id noto_cjk_jp = 1220006;

// Ink of one alpha plane.
struct ink {
  std::vector<uint8_t> alpha;
  int32_t width = 0;
  int32_t height = 0;
  uint8_t at(int32_t x, int32_t y) const { return alpha[static_cast<size_t>(y * width + x)]; }
  bool any() const { return std::any_of(alpha.begin(), alpha.end(), [](uint8_t a) { return a != 0; }); }
  bool row_has_ink(int32_t y, int32_t x0 = 0, int32_t x1 = -1) const {
    if (x1 < 0) x1 = width;
    for (int32_t x = x0; x < x1; ++x) if (at(x, y) != 0) return true;
    return false;
  }
  // Bands of rows with ink, separated by empty rows: {first row, last row}.
  std::vector<std::pair<int32_t, int32_t>> bands() const {
    std::vector<std::pair<int32_t, int32_t>> out;
    for (int32_t y = 0; y < height; ++y) {
      if (!row_has_ink(y)) continue;
      if (!out.empty() && out.back().second == y - 1) {
        out.back().second = y;
      } else {
        out.push_back({y, y});
      }
    }
    return out;
  }
  // Leftmost and rightmost ink columns within rows [y0, y1].
  std::pair<int32_t, int32_t> columns(int32_t y0 = 0, int32_t y1 = -1) const {
    if (y1 < 0) y1 = height - 1;
    int32_t left = width;
    int32_t right = -1;
    for (int32_t y = y0; y <= y1; ++y) {
      for (int32_t x = 0; x < width; ++x) {
        if (at(x, y) != 0) {
          left = std::min(left, x);
          right = std::max(right, x);
        }
      }
    }
    return {left, right};
  }
  // 1 when row y has ink on every column of [x0, x1].
  bool solid_row(int32_t y, int32_t x0, int32_t x1) const {
    for (int32_t x = x0; x <= x1; ++x) if (at(x, y) == 0) return false;
    return true;
  }
};

class BlockLayout : public UnitsUpTo<unit_index_makepng> {
 protected:
  void SetUp() override {
    UnitsUpTo<unit_index_makepng>::SetUp();
    use_folder(binaries_folder().string());
  }
  void TearDown() override {
    for (uint32_t s : strings_) libicuext_string_object_destroy(s);
    for (uint32_t f : fonts_) libicuext_logicalfont_object_destroy(f);
    for (uint32_t l : lists_) blist_object_destroy(l);
    for (ustring u : texts_) ustring_object_destroy(u);
    for (bmp_handle b : rgbas_) bmp_rgba_object_destroy(b);
    for (bmp_handle b : alphas_) bmp_a_object_destroy(b);
    libftext_empty_table_cache();
    srvrootpaths_clear();
    packfile_set_pack_figures(nullptr, 0, 0, nullptr);
    packfile_unit_landing();
    EXPECT_EQ(packfile_unit_takeoff(), 1);
    UnitsUpTo<unit_index_makepng>::TearDown();
  }
  void use_folder(const std::string& folder) {
    folder_ = folder;
    srvrootpaths_paths paths = {};
    paths.path[0] = folder_.c_str();
    ASSERT_EQ(srvrootpaths_setup(&paths), 1);
  }

  struct style {
    int32_t script = 200;
    libftext_physical_font_id physical = dejavu_sans;
    float size = 12.0f;
    int32_t underline = 0;
    int32_t strikeout = 0;
    bmp_color color = {0, 0, 0};
  };
  uint32_t font(const style& st) {
    libicuext_font_properties p = libftext_test::properties(st.size, 96);
    p.underline = st.underline;
    p.strikeout = st.strikeout;
    p.red = st.color.r;
    p.green = st.color.g;
    p.blue = st.color.b;
    const uint32_t f = libicuext_logicalfont_object_create();
    fonts_.push_back(f);
    EXPECT_EQ(libicuext_logicalfont_init(f, st.script, st.physical, &p), 1);
    return f;
  }
  uint32_t list(const std::vector<uint32_t>& items) {
    const uint32_t l = blist_object_create();
    lists_.push_back(l);
    for (uint32_t i : items) EXPECT_GE(blist_add(l, i), 0);
    return l;
  }
  ustring text(const std::string& utf8) {
    const ustring u = ustring_object_create();
    texts_.push_back(u);
    std::vector<uint32_t> cps = code_points_of_utf8(utf8);
    if (!cps.empty()) {
      const buffer_record b = {static_cast<uint32_t>(cps.size()), cps.data()};
      EXPECT_EQ(ustring_load_from_buffer(u, &b, 0), 1);
    }
    return u;
  }
  uint32_t string(const std::string& utf8, const std::vector<uint32_t>& fonts, int32_t join = 1,
                  int32_t align = 1, int32_t spacing = 0, int32_t vertical_style = 1) {
    const uint32_t s = libicuext_string_object_create();
    strings_.push_back(s);
    EXPECT_EQ(libicuext_string_init(s, text(utf8), list(fonts), join, align, spacing, vertical_style),
              1);
    return s;
  }
  bmp_handle rgba(int32_t w, int32_t h) {
    const bmp_handle b = bmp_rgba_object_create();
    rgbas_.push_back(b);
    const bmp_size size = {w, h};
    const bmp_color white = {255, 255, 255};
    EXPECT_EQ(bmp_rgba_init(b, &size, 1, &white, 255), 1);  // cleared by the layout
    return b;
  }
  bmp_handle alpha(int32_t w, int32_t h) {
    const bmp_handle b = bmp_a_object_create();
    alphas_.push_back(b);
    const bmp_size size = {w, h};
    EXPECT_EQ(bmp_a_init(b, &size, 1, 255), 1);
    return b;
  }
  // Lays the strings out into a new RGBA block of the size and writes it as PNG under the name.
  bmp_handle lay_out(const std::string& name, int32_t w, int32_t h, const std::vector<uint32_t>& strings,
                     int32_t orientation = 1, int32_t expected = 1) {
    const bmp_handle b = rgba(w, h);
    EXPECT_EQ(libicuext_block_layout_rgba(b, list(strings), orientation), expected) << name;
    dump(name, b);
    return b;
  }
  static ink alpha_of(bmp_handle b) {
    ink i;
    bmp_size size = {};
    uint32_t count = 0;
    uint8_t* planes[4] = {};
    if (bmp_rgba_object_is(b) != 0) {
      EXPECT_EQ(bmp_rgba_get_data(b, &size, &count, &planes[0], &planes[1], &planes[2], &planes[3]), 1);
    } else {
      EXPECT_EQ(bmp_a_get_data(b, &size, &count, &planes[3]), 1);
    }
    i.width = size.width;
    i.height = size.height;
    i.alpha.assign(planes[3], planes[3] + count);
    return i;
  }
  static std::vector<uint8_t> pixels(bmp_handle b) {
    bmp_size size = {};
    uint32_t count = 0;
    uint8_t* planes[4] = {};
    EXPECT_EQ(bmp_rgba_get_data(b, &size, &count, &planes[0], &planes[1], &planes[2], &planes[3]), 1);
    std::vector<uint8_t> all;
    for (uint8_t* p : planes) all.insert(all.end(), p, p + count);
    return all;
  }
  // FNV-1a over the four planes, for the golden pictures.
  static uint64_t picture_hash(bmp_handle b) {
    uint64_t h = 1469598103934665603ull;
    for (uint8_t v : pixels(b)) h = (h ^ v) * 1099511628211ull;
    return h;
  }
  void dump(const std::string& name, bmp_handle b) {
    const fs::path folder = fs::read_symlink("/proc/self/exe").parent_path() / "output" / "block_layout";
    fs::create_directories(folder);
    const mstream_handle stream = mstream_object_create();
    const bmp_rgb_pattern white = {1, {255, 255, 255}, {0, 0, 0}, 0, 0, 0, 0};
    const int32_t written = bmp_rgba_object_is(b) != 0
                                ? makepng_mstream_from_bmp_rgba(stream, b, &white, 1)
                                : makepng_mstream_from_bmp_a(stream, b, 0);
    EXPECT_EQ(written, 1) << name;
    const int32_t size = mstream_get_size(stream);
    std::string bytes(static_cast<size_t>(std::max(size, 0)), '\0');
    EXPECT_EQ(mstream_set_position(stream, 0), 1);
    const buffer_record buffer = {static_cast<uint32_t>(bytes.size()), bytes.data()};
    uint32_t read = 0;
    EXPECT_EQ(mstream_read_to_buffer(stream, &buffer, &read), 1);
    std::ofstream(folder / (name + ".png"), std::ios::binary) << bytes;
    mstream_object_destroy(stream);
  }

  std::string folder_;
  std::optional<temporary_folder> root_;  // goes with the fixture, after the tear-down
  std::vector<uint32_t> strings_, fonts_, lists_;
  std::vector<ustring> texts_;
  std::vector<bmp_handle> rgbas_, alphas_;
};

const char* const latin_text =
    "The quick brown fox jumps over the lazy dog while five boxing wizards jump quickly and "
    "a wise old owl keeps watch.";

TEST_F(BlockLayout, LatinWrapsAndAlignsOnInkForEveryAlignment) {
  constexpr int32_t w = 300;
  const uint32_t f = font({});
  std::vector<std::vector<std::pair<int32_t, int32_t>>> extents(5);
  for (int32_t align = 1; align <= 4; ++align) {
    const bmp_handle b = lay_out("latin-align-" + std::to_string(align), w, 240,
                                 {string(latin_text, {f}, 1, align, 100)});
    const ink i = alpha_of(b);
    const auto bands = i.bands();
    ASSERT_GE(bands.size(), 3u) << "the text wraps into several lines";
    for (const auto& band : bands) extents[align].push_back(i.columns(band.first, band.second));
    const size_t last = bands.size() - 1;
    for (size_t k = 0; k < bands.size(); ++k) {
      const auto [left, right] = extents[align][k];
      switch (align) {
        case 1: EXPECT_EQ(left, 0) << k; break;
        case 2: EXPECT_EQ(right, w - 1) << k; break;
        case 3: EXPECT_LE(std::abs(left - (w - 1 - right)), 1) << k; break;
        case 4:
          EXPECT_EQ(left, 0) << k;
          if (k < last) {
            EXPECT_EQ(right, w - 1) << "justified lines fill the width " << k;
          }
          break;
      }
    }
    if (align == 4) {
      EXPECT_EQ(picture_hash(b), 15930925326115487329ull) << "golden";
    }
    // The last justified line is aligned as begin: it matches the begin block's last line.
    if (align == 4) {
      EXPECT_EQ(extents[4][last], extents[1][last]);
    }
  }
}

TEST_F(BlockLayout, CentredCapitalHasEqualFreeInkOnBothSides) {
  for (int32_t w : {101, 160}) {
    const bmp_handle b = lay_out("centred-h-" + std::to_string(w), w, 60,
                                 {string("H", {font({.size = 20.0f})}, 1, 3)});
    const auto [left, right] = alpha_of(b).columns();
    ASSERT_LE(left, right);
    EXPECT_LE(std::abs(left - (w - 1 - right)), 1) << w;
  }
}

TEST_F(BlockLayout, JustifySpreadsTheFreeWidthOverTheSpacesByShares) {
  // One justified line of three words wraps the fourth: the two gaps between the words take the
  // free width in shares of one half each (rounded), the last word ends at the right edge.
  constexpr int32_t w = 150;
  const uint32_t f = font({});
  const bmp_handle justified = lay_out("justify-shares", w, 80, {string("iii iii iii wwwwwwwwwwww", {f}, 1, 4)});
  const bmp_handle begun = lay_out("justify-shares-begin", w, 80, {string("iii iii iii wwwwwwwwwwww", {f}, 1, 1)});
  const ink j = alpha_of(justified);
  const ink b = alpha_of(begun);
  const auto band = j.bands().front();
  // Columns with ink in the first line, as runs: three words each.
  auto words = [&](const ink& i) {
    std::vector<std::pair<int32_t, int32_t>> runs;
    for (int32_t x = 0; x < w; ++x) {
      bool has = false;
      for (int32_t y = band.first; y <= band.second; ++y) has = has || i.at(x, y) != 0;
      if (!has) continue;
      if (!runs.empty() && runs.back().second >= x - 3) {
        runs.back().second = x;
      } else {
        runs.push_back({x, x});
      }
    }
    return runs;
  };
  const auto jw = words(j);
  const auto bw = words(b);
  ASSERT_EQ(jw.size(), 3u);
  ASSERT_EQ(bw.size(), 3u);
  const int32_t free_width = w - 1 - bw[2].second;
  EXPECT_EQ(jw[0].first, bw[0].first);
  EXPECT_EQ(jw[1].first - bw[1].first, static_cast<int32_t>(free_width * 0.5 + 0.5));
  EXPECT_EQ(jw[2].first - bw[2].first, free_width);
  EXPECT_EQ(jw[2].second, w - 1);
}

TEST_F(BlockLayout, HebrewRightToLeftBeginsAtTheRightEdge) {
  constexpr int32_t w = 260;
  const uint32_t hebrew = font({.script = 600, .physical = noto_hebrew, .size = 14.0f});
  const std::string words = "שלום עולם זהו טקסט ארוך מספיק כדי לעבור לשורה הבאה";
  const bmp_handle rtl = lay_out("hebrew-rtl-begin", w, 160, {string(words, {hebrew}, 1, 1)}, 2);
  EXPECT_EQ(picture_hash(rtl), 2962452223226218008ull) << "golden";
  const ink begin = alpha_of(rtl);
  const ink end = alpha_of(lay_out("hebrew-rtl-end", w, 160, {string(words, {hebrew}, 1, 2)}, 2));
  const ink ltr = alpha_of(lay_out("hebrew-ltr-begin", w, 160, {string(words, {hebrew}, 1, 1)}, 1));
  ASSERT_GE(begin.bands().size(), 2u);
  for (const auto& band : begin.bands()) EXPECT_EQ(begin.columns(band.first, band.second).second, w - 1);
  // Glyph boxes may hold a column without coverage at their left: ink within one pixel.
  for (const auto& band : end.bands()) EXPECT_LE(end.columns(band.first, band.second).first, 1);
  // In the left-to-right paragraph the same words sit at the left edge.
  for (const auto& band : ltr.bands()) EXPECT_LE(ltr.columns(band.first, band.second).first, 1);
}

TEST_F(BlockLayout, BottomToTopLinesGoUpwards) {
  const uint32_t f = font({});
  auto blocks = [&](int32_t orientation) {
    const ink i = alpha_of(lay_out("lines-orientation-" + std::to_string(orientation), 200, 120,
                                   {string("nn", {f}), string("mmmmmmmm", {f})}, orientation));
    const auto bands = i.bands();
    EXPECT_EQ(bands.size(), 2u);
    std::vector<int32_t> widths;
    for (const auto& band : bands) {
      const auto [l, r] = i.columns(band.first, band.second);
      widths.push_back(r - l);
    }
    return std::make_pair(bands, widths);
  };
  const auto [down_bands, down] = blocks(1);
  const auto [up_bands, up] = blocks(3);
  ASSERT_EQ(down.size(), 2u);
  ASSERT_EQ(up.size(), 2u);
  EXPECT_LT(down[0], down[1]) << "top to bottom: the first paragraph on top";
  EXPECT_GT(up[0], up[1]) << "bottom to top: the first paragraph at the bottom";
  EXPECT_GT(up_bands[1].second, 100) << "the first line sits near the bottom";
  EXPECT_LT(down_bands[0].first, 20) << "the first line sits near the top";
}

TEST_F(BlockLayout, JapaneseVerticalUsesVerticalFormsAndMirroredBrackets) {
  const uint32_t jp = font({.script = 3603, .physical = noto_cjk_jp, .size = 16.0f});
  auto block = [&](const std::string& name, const std::string& t, int32_t orientation) {
    return lay_out(name, 120, 240, {string(t, {jp})}, orientation);
  };
  // U+3001 becomes U+FE11 in a vertical line: the same picture as the form itself.
  const bmp_handle comma = block("jp-v5-comma", "日本、語", 5);
  EXPECT_TRUE(alpha_of(comma).any());
  EXPECT_EQ(pixels(comma), pixels(block("jp-v5-fe11", "日本\xEF\xB8\x91語", 5)));
  // The target keeps its size through the quarter turn.
  bmp_size size = {};
  ASSERT_EQ(bmp_rgba_get_data(comma, &size, nullptr, nullptr, nullptr, nullptr, nullptr), 1);
  EXPECT_EQ(size.width, 120);
  EXPECT_EQ(size.height, 240);
  // In the bottom-to-top orientation "(" becomes U+FE35 then its mirror U+FE36, which is also what
  // U+FE35 itself becomes; U+FE36 is mirrored into U+FE35 instead.
  const bmp_handle paren = block("jp-v6-paren", "日本(語", 6);
  EXPECT_EQ(picture_hash(paren), 15592770184533717886ull) << "golden";
  EXPECT_EQ(pixels(paren), pixels(block("jp-v6-fe35", "日本\xEF\xB8\xB5語", 6)));
  EXPECT_NE(pixels(paren), pixels(block("jp-v6-fe36", "日本\xEF\xB8\xB6語", 6)));
  // Horizontal text keeps the comma as it is.
  EXPECT_NE(pixels(block("jp-h1-comma", "日本、語", 1)), pixels(block("jp-h1-fe11", "日本\xEF\xB8\x91語", 1)));
}

TEST_F(BlockLayout, VerticalBlocksTurnRotatedLinesIntoColumns) {
  const uint32_t latin = font({.size = 14.0f});
  const uint32_t jp = font({.script = 3603, .physical = noto_cjk_jp, .size = 14.0f});
  for (int32_t orientation = 5; orientation <= 8; ++orientation) {
    for (int32_t vstyle = 1; vstyle <= 3; ++vstyle) {
      const std::string name = "vertical-" + std::to_string(orientation) + "-style-" + std::to_string(vstyle);
      const ink i = alpha_of(lay_out(name, 100, 260,
                                     {string("Kestrin 日本語 Player", {latin, jp}, 1, 1, 0, vstyle)},
                                     orientation));
      const auto [left, right] = i.columns();
      ASSERT_LE(left, right) << name;
      const auto bands = i.bands();
      ASSERT_FALSE(bands.empty()) << name;
      // One column of text: taller than wide.
      EXPECT_GT(bands.back().second - bands.front().first, right - left) << name;
    }
  }
}

TEST_F(BlockLayout, MixedKanjiKanaVerticalGoldenPicture) {
  // Katakana is drawn sideways in vertical lines of the natural style, like Latin; Kanji and
  // Hiragana stand upright.
  const uint32_t jp = font({.script = 3603, .physical = noto_cjk_jp, .size = 16.0f});
  const bmp_handle b = lay_out("jp-mixed-kana-v7", 200, 260,
                               {string("東京はカタカナとひらがな、漢字の国です。", {jp})}, 7);
  EXPECT_TRUE(alpha_of(b).any());
  EXPECT_EQ(picture_hash(b), 13502585941801457193ull) << "golden";
}

TEST_F(BlockLayout, UnderlineAndStrikeoutJoinAcrossOneFont) {
  const uint32_t plain = font({});
  const uint32_t under = font({.underline = 1});
  const uint32_t struck = font({.strikeout = 1, .color = {200, 0, 0}});
  const std::string words = "ab  cd ef";
  const ink p = alpha_of(lay_out("bars-plain", 200, 40, {string(words, {plain})}));
  const bmp_handle underlined = lay_out("bars-underline", 200, 40, {string(words, {under})});
  const bmp_handle struck_out = lay_out("bars-strikeout", 200, 40, {string(words, {struck})});
  EXPECT_EQ(picture_hash(underlined), 17305233628811451510ull) << "golden";
  EXPECT_EQ(picture_hash(struck_out), 8586035935000658563ull) << "golden";
  const ink u = alpha_of(underlined);
  const ink s = alpha_of(struck_out);
  const auto [left, right] = p.columns();
  auto solid_rows = [&](const ink& i) {
    int32_t rows = 0;
    for (int32_t y = 0; y < i.height; ++y) rows += i.solid_row(y, left, right) ? 1 : 0;
    return rows;
  };
  EXPECT_EQ(solid_rows(p), 0) << "the spaces leave gaps";
  EXPECT_GE(solid_rows(u), 1) << "one underline bar under every word and space";
  EXPECT_GE(solid_rows(s), 1) << "one strikeout bar through every word and space";
  // The underline lies below the strikeout.
  int32_t under_row = -1;
  int32_t struck_row = -1;
  for (int32_t y = 0; y < u.height; ++y) {
    if (u.solid_row(y, left, right)) under_row = y;
    if (s.solid_row(y, left, right) && struck_row < 0) struck_row = y;
  }
  EXPECT_GT(under_row, struck_row);
}

TEST_F(BlockLayout, JoinTwoAddsASpaceJoinThreeNone) {
  const uint32_t f = font({});
  const auto whole = pixels(lay_out("join-whole", 200, 40, {string("abcd", {f})}));
  const auto spaced = pixels(lay_out("join-spaced", 200, 40, {string("ab cd", {f})}));
  EXPECT_EQ(pixels(lay_out("join-3", 200, 40, {string("ab", {f}), string("cd", {f}, 3)})), whole);
  EXPECT_EQ(pixels(lay_out("join-2", 200, 40, {string("ab", {f}), string("cd", {f}, 2)})), spaced);
  EXPECT_NE(whole, spaced);
}

TEST_F(BlockLayout, LineSpacingScalesThePitch) {
  const uint32_t f = font({});
  auto pitch = [&](int32_t spacing) {
    const ink i = alpha_of(lay_out("spacing-" + std::to_string(spacing), 60, 300,
                                   {string("-", {f}, 1, 1, spacing), string("-", {f}, 1, 1, spacing),
                                    string("-", {f}, 1, 1, spacing)}));
    const auto bands = i.bands();
    EXPECT_EQ(bands.size(), 3u) << spacing;
    if (bands.size() != 3u) return -1;
    EXPECT_EQ(bands[2].first - bands[1].first, bands[1].first - bands[0].first);
    return bands[1].first - bands[0].first;
  };
  const int32_t normal = pitch(0);
  ASSERT_GT(normal, 0);
  EXPECT_EQ(pitch(100), 2 * normal);
  EXPECT_EQ(pitch(-100), (normal + 1) / 2);
}

TEST_F(BlockLayout, BlockTooSmallDrawsNothingAndSucceeds) {
  const uint32_t f = font({});
  const ink i = alpha_of(lay_out("too-small", 200, 8, {string("Hello", {f})}));
  EXPECT_FALSE(i.any());
  // A single empty string draws nothing either, and the target is cleared.
  const bmp_handle b = lay_out("empty-string", 50, 50, {string("", {f})});
  for (uint8_t v : pixels(b)) ASSERT_EQ(v, 0);
}

TEST_F(BlockLayout, AlphaTargetGetsGlyphsOnly) {
  const uint32_t plain = font({});
  const uint32_t marked = font({.underline = 1, .strikeout = 1});
  const bmp_handle a = alpha(200, 40);
  ASSERT_EQ(libicuext_block_layout_a(a, list({string("ab cd", {marked})}), 1), 1);
  dump("alpha-target", a);
  const ink glyphs = alpha_of(a);
  EXPECT_TRUE(glyphs.any());
  EXPECT_EQ(glyphs.alpha, alpha_of(lay_out("alpha-reference", 200, 40, {string("ab cd", {plain})})).alpha);
  // Vertical alpha blocks are turned into the target too.
  const bmp_handle v = alpha(60, 200);
  ASSERT_EQ(libicuext_block_layout_a(v, list({string("ab cd", {plain})}), 6), 1);
  dump("alpha-target-v6", v);
  EXPECT_TRUE(alpha_of(v).any());
}

TEST_F(BlockLayout, BadArgumentsFail) {
  const uint32_t f = font({});
  const bmp_handle b = rgba(50, 50);
  const uint32_t good = list({string("x", {f})});
  EXPECT_EQ(libicuext_block_layout_rgba(alpha(50, 50), good, 1), 0);
  EXPECT_EQ(libicuext_block_layout_a(b, good, 1), 0);
  EXPECT_EQ(libicuext_block_layout_rgba(b, f, 1), 0);
  EXPECT_EQ(libicuext_block_layout_rgba(b, good, 0), 0);
  EXPECT_EQ(libicuext_block_layout_rgba(b, good, 9), 0);
  EXPECT_EQ(libicuext_block_layout_rgba(b, list({}), 1), 0);
  const uint32_t unset = libicuext_string_object_create();
  strings_.push_back(unset);
  EXPECT_EQ(libicuext_block_layout_rgba(b, list({unset}), 1), 0);
  EXPECT_EQ(libicuext_block_layout_rgba(b, list({string("x", {f}), unset}), 1), 0);
  const bmp_handle uninitialised = bmp_rgba_object_create();
  rgbas_.push_back(uninitialised);
  EXPECT_EQ(libicuext_block_layout_rgba(uninitialised, good, 1), 0);
  EXPECT_EQ(libicuext_block_layout_rgba(b, good, 1), 1);
}

uint32_t table_offset(const std::string& font, const char* tag) {
  auto u16 = [&](uint32_t at) { return (uint32_t(uint8_t(font[at])) << 8) | uint8_t(font[at + 1]); };
  auto u32 = [&](uint32_t at) { return (u16(at) << 16) | u16(at + 2); };
  const uint32_t tables = u16(4);
  for (uint32_t i = 0; i < tables; ++i) {
    if (std::memcmp(font.data() + 12 + 16 * i, tag, 4) == 0) return u32(12 + 16 * i + 8);
  }
  return 0;
}

TEST_F(BlockLayout, StrikeoutMetricOfZeroFailsTheLayout) {
  // A DejaVu Sans whose strikeout sits 100 of 2048 design units above the baseline: under one
  // pixel at 16 pixels per em, so 0 whole pixels.
  std::ifstream in(libftext_test::dejavu_sans_file, std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const uint32_t os2 = table_offset(bytes, "OS/2");
  ASSERT_NE(os2, 0u);
  bytes[os2 + 28] = 0;
  bytes[os2 + 29] = 100;
  root_.emplace("block-layout");
  const std::string pack = "KSDLFONT" + bytes;
  std::ofstream(root_->file("ksdl-fonts.dat"), std::ios::binary) << pack;
  packfile_index_row row = {};
  std::strncpy(row.name, "112-2-sans-r", sizeof(row.name) - 1);
  row.offset = 0;
  row.length = static_cast<int32_t>(bytes.size());
  const uint8_t digest[20] = {};
  packfile_set_pack_figures(&row, 1, static_cast<uint32_t>(pack.size()), digest);
  use_folder(root_->path().string());

  const uint32_t plain = font({});
  const uint32_t struck = font({.strikeout = 1});
  EXPECT_EQ(libicuext_block_layout_rgba(rgba(100, 40), list({string("ab", {plain})}), 1), 1);
  EXPECT_EQ(libicuext_block_layout_rgba(rgba(100, 40), list({string("ab", {struck})}), 1), 0);
  // A vertical layout frees its working bitmap on that failure too (the heap check at tear-down).
  EXPECT_EQ(libicuext_block_layout_rgba(rgba(40, 100), list({string("ab", {struck})}), 5), 0);
}

int32_t open_descriptors() {
  int32_t count = 0;
  for ([[maybe_unused]] const auto& entry : fs::directory_iterator("/proc/self/fd")) ++count;
  return count;
}

TEST_F(BlockLayout, AlternatingScriptsKeepAFewFontsOpen) {
  // 4096 characters alternating Latin and Hebrew: 4096 script runs in one paragraph. The block
  // must lay out with only a handful of font records free and a handful of file descriptors to
  // spare.
  std::string alternating;
  for (int32_t i = 0; i < 2048; ++i) alternating += i % 2 == 0 ? "a\xD7\x90" : "b\xD7\x91";
  const uint32_t latin = font({.size = 8.0f});
  const uint32_t hebrew = font({.script = 600, .physical = noto_hebrew, .size = 8.0f});
  const uint32_t s = string(alternating, {latin, hebrew});

  std::vector<uint32_t> filler;
  for (;;) {
    const uint32_t f = libftext_object_create();
    if (f == 0) break;
    filler.push_back(f);
  }
  ASSERT_EQ(filler.size(), libftext_max_objects);
  for (int32_t k = 0; k < 8; ++k) {
    libftext_object_destroy(filler.back());
    filler.pop_back();
  }
  rlimit saved = {};
  ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &saved), 0);
  rlimit tight = saved;
  tight.rlim_cur = static_cast<rlim_t>(open_descriptors() + 16);
  ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &tight), 0);
  const bmp_handle b = rgba(640, 480);
  const int32_t result = libicuext_block_layout_rgba(b, list({s}), 1);
  setrlimit(RLIMIT_NOFILE, &saved);
  for (uint32_t f : filler) libftext_object_destroy(f);
  EXPECT_EQ(result, 1);
  dump("alternating-scripts", b);
  EXPECT_TRUE(alpha_of(b).any());
}

}  // namespace

namespace {

TEST_F(BlockLayout, EveryFailedAllocationFreesWhatWasMade) {
  // A vertical block (working bitmap, two fonts, underline bars) with each of its allocations
  // failing in turn: the layout gives 0 or 1 and gives every heap block back either way.
  const uint32_t latin = font({.underline = 1});
  const uint32_t hebrew = font({.script = 600, .physical = noto_hebrew});
  const uint32_t strings = list({string("ab \u05D0\u05D1", {latin, hebrew}), string("cd", {latin}, 2)});
  ASSERT_EQ(libicuext_block_layout_rgba(rgba(40, 80), strings, 6), 1);  // the font tables are cached now
  uint32_t n = 0;
  for (; n < 4000; ++n) {
    // A fresh target each time: the final quarter turn re-makes the target's pixels, and a refused
    // block there leaves the target without pixels.
    const uint64_t before = heap_blocks_in_use();
    const bmp_handle b = bmp_rgba_object_create();
    const bmp_size size = {40, 80};
    ASSERT_EQ(bmp_rgba_init(b, &size, 0, nullptr, 0), 1);
    callmem_fail_allocations(n, 0);
    const int32_t result = libicuext_block_layout_rgba(b, strings, 6);
    const bool failed_one = callmem_failed_allocations() != 0;
    callmem_fail_allocations_disarm();
    bmp_rgba_object_destroy(b);
    EXPECT_EQ(heap_blocks_in_use(), before) << "allocation " << n;
    if (!failed_one) {
      EXPECT_EQ(result, 1);
      break;
    }
  }
  EXPECT_LT(n, 4000u);
}

}  // namespace
