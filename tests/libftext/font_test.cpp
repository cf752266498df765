// Opening fonts: the validation of the properties, the physical-font table with its collection faces,
// and the metrics against the font's own tables read through FreeType directly.
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_TRUETYPE_TABLES_H

#include <cstring>

#include "hash/hash.h"
#include "libftext_fixture.h"
#include "support/temporary_folder.h"

namespace {

using namespace libftext_test;

// ---- Validation ------------------------------------------------------------------------------------

struct init_case {
  const char* what;
  libftext_physical_font_id id;
  libftext_font_properties properties;
  int32_t rotation;
};

// Starts from the fixture's properties and lets a lambda without captures change one of them, so a
// refusal can come from that value alone.
libftext_font_properties with(void (*change)(libftext_font_properties*)) {
  libftext_font_properties p = properties();
  change(&p);
  return p;
}

TEST_F(FontFaces, InitRefusesEachPropertyOutOfRangeAndLeavesTheRecordClosed) {
  const init_case refused[] = {
      {"size 7.5", dejavu_sans, properties(7.5f), 0},
      {"size 72.5", dejavu_sans, properties(72.5f), 0},
      {"dpi 100", dejavu_sans, with([](libftext_font_properties* p) { p->dpi = 100; }), 0},
      {"scale x 1.5", dejavu_sans, with([](libftext_font_properties* p) { p->scale_x = 1.5f; }), 0},
      {"scale y 1.5", dejavu_sans, with([](libftext_font_properties* p) { p->scale_y = 1.5f; }), 0},
      {"unknown id", 1220034, properties(), 0},
      {"id 0", 0, properties(), 0},
      {"spacing 101", dejavu_sans, with([](libftext_font_properties* p) { p->spacing = 101; }), 0},
      {"stretching -101", dejavu_sans,
       with([](libftext_font_properties* p) { p->stretching = -101; }), 0},
      {"xbold -1", dejavu_sans, with([](libftext_font_properties* p) { p->xbold = -1; }), 0},
      {"xitalic 101", dejavu_sans, with([](libftext_font_properties* p) { p->xitalic = 101; }), 0},
      {"opacity 101", dejavu_sans, with([](libftext_font_properties* p) { p->opacity = 101; }), 0},
      {"rotation 4", dejavu_sans, properties(), 4},
      {"rotation -1", dejavu_sans, properties(), -1},
  };
  for (const init_case& c : refused) {
    const uint32_t f = font();
    EXPECT_EQ(libftext_init(f, context_, c.id, &c.properties, c.rotation), 0) << c.what;
    // Nothing of the refused call was stored.
    libftext_font_properties stored = properties();
    // The call succeeds on a closed record too. `stored` starts out with non-zero properties, so
    // the comparison with zeros passes only when the call has overwritten them.
    EXPECT_EQ(libftext_get_font_properties(f, &stored), 1);
    const libftext_font_properties zero = {};
    EXPECT_EQ(std::memcmp(&stored, &zero, sizeof(zero)), 0) << c.what;
    EXPECT_EQ(libftext_get_physical_font(f), 0) << c.what;
    EXPECT_EQ(libftext_get_context(f), 0u) << c.what;
    EXPECT_EQ(libftext_get_ascent(f), 0) << c.what;
    EXPECT_EQ(libftext_has_code_support(f, 'A'), 0) << c.what;
  }
  const uint32_t f = font();
  EXPECT_EQ(libftext_init(f, 0, dejavu_sans, &refused[0].properties, 0), 0);
  EXPECT_EQ(libftext_init(f, context_, dejavu_sans, nullptr, 0), 0);
  EXPECT_EQ(libftext_init(0, context_, dejavu_sans, &refused[0].properties, 0), 0);
}

TEST_F(FontFaces, InitAcceptsFractionalSizesAndTheSevenResolutions) {
  // Both limits are allowed: 8 and 72 open, while the test above has 7.5 and 72.5 refused.
  for (float size : {8.0f, 12.5f, 72.0f}) {
    const uint32_t f = open(dejavu_sans, properties(size));
    EXPECT_EQ(libftext_get_xpixels_per_em(f), size);
  }
  for (int32_t dpi : {96, 120, 144, 192, 240, 288, 384}) {
    const uint32_t f = open(dejavu_sans, properties(12.0f, dpi));
    // The factor is pixels per point: 96 dpi gives 1.333 and 192 dpi gives 2.667. The comparison
    // is exact, with no tolerance for rounding.
    EXPECT_EQ(libftext_get_scale_factor_x(f), static_cast<float>(dpi) / 72.0f);
  }
  // The scales are checked on their own, not against the dpi.
  libftext_font_properties mixed = properties(12.0f, 96);
  mixed.scale_y = 16.0f / 3.0f;
  open(dejavu_sans, mixed);
}

TEST_F(FontFaces, ARefusedInitClosesAnOpenRecord) {
  const uint32_t f = open(dejavu_sans, properties());
  ASSERT_GT(libftext_get_ascent(f), 0);
  const libftext_font_properties bad = properties(7.5f);
  // The bad size meets a record that already holds a font. The old font is not kept: the record
  // ends up closed, as after a failed first open.
  EXPECT_EQ(libftext_init(f, context_, dejavu_sans, &bad, 0), 0);
  EXPECT_EQ(libftext_get_ascent(f), 0);
  EXPECT_EQ(libftext_get_physical_font(f), 0);
}

TEST_F(FontFaces, RecordFieldsAndBadHandles) {
  libftext_font_properties p = properties();
  p.red = 10;
  p.underline = 1;
  const uint32_t f = open(1220002, p, 3);
  EXPECT_EQ(libftext_get_context(f), context_);
  EXPECT_EQ(libftext_get_physical_font(f), 1220002);
  EXPECT_EQ(libftext_get_glyph_rotation(f), 3);
  libftext_font_properties stored = {};
  ASSERT_EQ(libftext_get_font_properties(f, &stored), 1);
  EXPECT_EQ(std::memcmp(&stored, &p, sizeof(p)), 0);
  EXPECT_EQ(libftext_has_code_support(f, 'A'), 1);
  EXPECT_EQ(libftext_has_code_support(f, 0x4E00), 0);  // Noto Sans has no Han

  // The context handle is a live object of another kind, so the getter has to look at the type of
  // the object and not just at whether the handle exists.
  EXPECT_EQ(libftext_get_context(context_), 0u);
  EXPECT_EQ(libftext_get_physical_font(0), -1);
  EXPECT_EQ(libftext_get_glyph_rotation(0), -1);
  EXPECT_EQ(libftext_get_font_properties(0, &stored), 0);
  EXPECT_EQ(libftext_object_is(context_), 0);
  EXPECT_EQ(libftext_context_object_is(context_), 1);

  // Clearing closes the font but keeps the handle: the rotation then reads 0, where handle 0 gave
  // -1 above.
  ASSERT_EQ(libftext_clear(f), 1);
  EXPECT_EQ(libftext_get_ascent(f), 0);
  EXPECT_EQ(libftext_get_glyph_rotation(f), 0);
}

TEST_F(FontFaces, AClosedContextOpensNothingAndTakesItsFacesWithIt) {
  const uint32_t f = open(dejavu_sans, properties());
  // The context is closed while f is still open, so the font outlives the library that made its
  // face. Nothing is called on f in between that could tell it.
  ASSERT_EQ(libftext_context_clear(context_), 1);
  // The face went with the library: the font reads as closed and is destroyed without touching it.
  EXPECT_EQ(libftext_get_ascent(f), 0);
  EXPECT_EQ(libftext_has_code_support(f, 'A'), 0);
  const libftext_font_properties p = properties();
  EXPECT_EQ(libftext_init(f, context_, dejavu_sans, &p, 0), 0);
  ASSERT_EQ(libftext_context_init(context_), 1);
  const uint32_t g = open(dejavu_sans, p);
  ASSERT_EQ(libftext_context_init(context_), 1);  // a new library: g's face is gone
  EXPECT_EQ(libftext_get_ascent(g), 0);
}

// ---- Collections -----------------------------------------------------------------------------------

// Name 1 (family) of the font in English, from its "name" table.
std::string family_name(uint32_t font) {
  const uint8_t* data = nullptr;
  int32_t size = 0;
  if (libftext_get_font_table(font, &data, &size, tag("name"), nullptr) != 1 || data == nullptr) {
    return {};
  }
  auto u16 = [&](int32_t at) { return static_cast<uint32_t>(data[at] << 8 | data[at + 1]); };
  const uint32_t count = u16(2);
  const uint32_t strings = u16(4);
  for (uint32_t i = 0; i < count; ++i) {
    // The header takes 6 bytes and a record 12, so record 2 starts at 6 + 24 = 30.
    const int32_t r = 6 + static_cast<int32_t>(i) * 12;
    // Platform 3 with encoding 1 is Windows with UTF-16 text, 0x409 is US English and name 1 the
    // family. The copy loop below relies on this encoding, with two bytes to a unit.
    if (u16(r) != 3 || u16(r + 2) != 1 || u16(r + 4) != 0x409 || u16(r + 6) != 1) continue;
    const uint32_t length = u16(r + 8);
    const uint32_t offset = strings + u16(r + 10);
    std::string name;
    // Keeps the low byte of each big-endian UTF-16 unit, which is enough for ASCII names like the
    // ones expected here. `k + 1 < length` leaves out an odd last byte.
    for (uint32_t k = 0; k + 1 < length; k += 2) name += static_cast<char>(data[offset + k + 1]);
    return name;
  }
  return {};
}

TEST_F(FontFaces, CollectionIdsOpenTheirFaces) {
  const struct {
    libftext_physical_font_id id;
    const char* family;
  } faces[] = {
      {1050001, "Noto Serif CJK JP"}, {1050003, "Noto Serif CJK TC"},
      {1050004, "Noto Serif CJK SC"}, {1220009, "Noto Sans CJK SC"},
      {1220031, "Noto Sans CJK TC"},  {1120002, "DejaVu Sans"},
  };
  for (const auto& face : faces) {
    const uint32_t f = open(face.id, properties());
    EXPECT_EQ(family_name(f), face.family) << face.id;
  }
}

// ---- Metrics ---------------------------------------------------------------------------------------

int16_t s16(const TT_OS2* os2, FT_Short TT_OS2::*field) { return os2->*field; }

TEST_F(FontFaces, MetricsOfDejaVuSansEqualThoseOfItsTables) {
  const uint32_t f = open(dejavu_sans, properties(12.0f, 192));

  FT_Library library = nullptr;
  ASSERT_EQ(FT_Init_FreeType(&library), 0);
  FT_Face face = nullptr;
  ASSERT_EQ(FT_New_Face(library, dejavu_sans_file, 0, &face), 0);
  const auto* head = static_cast<const TT_Header*>(FT_Get_Sfnt_Table(face, FT_SFNT_HEAD));
  const auto* hhea = static_cast<const TT_HoriHeader*>(FT_Get_Sfnt_Table(face, FT_SFNT_HHEA));
  const auto* os2 = static_cast<const TT_OS2*>(FT_Get_Sfnt_Table(face, FT_SFNT_OS2));
  const auto* post = static_cast<const TT_Postscript*>(FT_Get_Sfnt_Table(face, FT_SFNT_POST));
  ASSERT_TRUE(head != nullptr && hhea != nullptr && os2 != nullptr && post != nullptr);

  // One design unit in 26.6 at 12 points and 192 dpi, and each length truncated twice: to 26.6,
  // then to whole pixels.
  const float u = static_cast<float>(head->Units_Per_EM);
  // With 2048 units per em this comes to 64 * 32 / 2048 = 1, so a design unit is one 26.6 unit.
  const float o = 64.0f * 12.0f * (192.0f / 72.0f) / u;
  // Both steps cut toward zero, so -70.9 becomes -70 and then -1, where rounding down would give
  // -2.
  auto px = [](float v) { return static_cast<int32_t>(v) / 64; };
  const int32_t line = static_cast<int32_t>(
      static_cast<float>(hhea->Ascender - hhea->Descender + hhea->Line_Gap) * o);
  const int32_t ascent = static_cast<int32_t>(static_cast<float>(hhea->Ascender) * o);
  const int32_t d = static_cast<int32_t>(-static_cast<float>(hhea->Descender) * o);
  // The underline position is the middle of the bar: FreeType moves the post table's top edge
  // down by half the thickness.
  const int32_t underline = post->underlinePosition - post->underlineThickness / 2;
  EXPECT_EQ(libftext_get_units_per_em(f), head->Units_Per_EM);
  EXPECT_EQ(libftext_get_ascent(f), px(static_cast<float>(hhea->Ascender) * o));
  EXPECT_EQ(libftext_get_descent(f), d / 64);
  // The difference is taken in 26.6 and cut to pixels last. For a line of 2400, an ascent of 1900
  // and a descent of 480 it is 20 / 64 = 0; with whole pixels it would be 37 - 29 - 7 = 1.
  EXPECT_EQ(libftext_get_leading(f), (line - ascent - d) / 64);
  // Turned to count downward: a bar below the baseline has a negative position in the table and a
  // positive one here. The strikeout position further down keeps its sign.
  EXPECT_EQ(libftext_get_underline_position(f),
            static_cast<int32_t>(-static_cast<float>(underline) * o) / 64);
  // 64 is one pixel in 26.6: a bar of 40 would be cut to 0 and vanish, so it is raised to 64
  // first.
  EXPECT_EQ(libftext_get_underline_thickness(f),
            std::max(64, static_cast<int32_t>(static_cast<float>(post->underlineThickness) * o)) / 64);
  ASSERT_NE(os2->yStrikeoutSize, 0);
  EXPECT_EQ(libftext_get_strikeout_position(f), px(static_cast<float>(s16(os2, &TT_OS2::yStrikeoutPosition)) * o));
  EXPECT_EQ(libftext_get_strikeout_thickness(f),
            std::max(64, static_cast<int32_t>(static_cast<float>(os2->yStrikeoutSize) * o)) / 64);
  // DejaVu Sans's OS/2 table has no capital height: the H glyph's height at the size stands in.
  int32_t capital = static_cast<int32_t>(static_cast<float>(os2->sCapHeight) * o);
  if (capital == 0) {
    ASSERT_EQ(FT_Set_Char_Size(face, 12 * 64, 12 * 64, 192, 192), 0);
    ASSERT_EQ(FT_Load_Glyph(face, FT_Get_Char_Index(face, 'H'),
                            FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP | FT_LOAD_NO_AUTOHINT), 0);
    // The glyph's height is already in 26.6 at this size, so it is not multiplied by o, unlike
    // sCapHeight.
    capital = static_cast<int32_t>(face->glyph->metrics.height);
  }
  EXPECT_EQ(libftext_get_capital_height(f), capital / 64);
  EXPECT_EQ(libftext_get_ypixels_per_em(f), 12.0f);
  EXPECT_EQ(libftext_get_scale_factor_y(f), 8.0f / 3.0f);
  FT_Done_Face(face);
  FT_Done_FreeType(library);
}

// ---- Synthetic fonts: copies of DejaVu Sans with one field of a table changed ---------------------

// The offset of a table in an sfnt file, or 0.
uint32_t table_offset(const std::string& font, const char (&t)[5]) {
  // char may be signed, so the bytes pass through uint8_t first; otherwise one of 0x80 or more
  // would spread its sign over the upper bits.
  auto u16 = [&](size_t at) { return uint32_t(uint8_t(font[at])) << 8 | uint8_t(font[at + 1]); };
  auto u32 = [&](size_t at) { return u16(at) << 16 | u16(at + 2); };
  for (uint32_t i = 0; i < u16(4); ++i) {
    // The header takes 12 bytes and a table record 16, with the tag first and the offset at byte
    // 8. Record 3 starts at 12 + 48 = 60.
    const size_t record = 12 + size_t{i} * 16;
    if (u32(record) == tag(t)) return u32(record + 8);
  }
  return 0;
}

// Writes a 16-bit value big-endian over the old one: -200 is 0xFF38 and is stored as FF 38. The
// file keeps its length, so the table offsets stay good.
void put_s16(std::string* font, uint32_t at, int16_t value) {
  (*font)[at] = static_cast<char>(static_cast<uint16_t>(value) >> 8);
  (*font)[at + 1] = static_cast<char>(value & 0xFF);
}

// Changed fonts reach the library through a pack file: use_pack joins them into one file in a
// temporary folder, registers its rows, size and digest, then points the resource folder there. A
// test calls it once, before its first open, since pack_ and rows_ are appended to and not
// emptied.
class SyntheticFonts : public libftext_test::FontFaces {
 protected:
  void TearDown() override {
    // Withdraws the test's figures while rows_ and digest_, whose addresses were handed over,
    // still exist; the members go after the tear-down.
    packfile_set_pack_figures(nullptr, 0, 0, nullptr);
    FontFaces::TearDown();
  }
  // Writes a pack of the fonts under their pack names and makes it the resource folder's.
  void use_pack(const std::vector<std::pair<const char*, std::string>>& fonts) {
    for (const auto& [name, bytes] : fonts) {
      packfile_index_row row = {};
      // The row starts zeroed and the last byte is left alone, so a name too long for the field is
      // cut and still ends in a zero.
      std::strncpy(row.name, name, sizeof(row.name) - 1);
      // Taken before the font is appended, so it points at the 8-byte marker in front of the font,
      // while the length counts the font alone. With a first font of 1000 bytes the second row's
      // offset is 1008.
      row.offset = static_cast<int32_t>(pack_.size());
      row.length = static_cast<int32_t>(bytes.size());
      rows_.push_back(row);
      pack_ += "KSDLFONT" + bytes;
    }
    // Made after the loop, because appending can move the string's memory and leave an earlier
    // pointer dangling.
    const buffer_record buffer = {static_cast<uint32_t>(pack_.size()), pack_.data()};
    ASSERT_EQ(hash_sha1_from_buffer(digest_, &buffer), 1);
    // The temporary stream closes at the end of the statement, so the file is written out before
    // the library is pointed to its folder.
    std::ofstream(root_.file("ksdl-fonts.dat"), std::ios::binary) << pack_;
    packfile_set_pack_figures(rows_.data(), static_cast<uint32_t>(rows_.size()),
                              static_cast<uint32_t>(pack_.size()), digest_);
    use_folder(root_.path().string());
  }

  const temporary_folder root_{"libftext"};  // goes with the fixture, after the tear-down
  std::string pack_;
  std::vector<packfile_index_row> rows_;
  uint8_t digest_[hash_sha1_digest_size] = {};
};

TEST_F(SyntheticFonts, ZeroStrikeoutFallsBackToFractionsOfTheEm) {
  const std::string original = read_file(dejavu_sans_file);
  ASSERT_FALSE(original.empty());
  const uint32_t os2 = table_offset(original, "OS/2");
  ASSERT_NE(os2, 0u);
  std::string no_thickness = original;
  put_s16(&no_thickness, os2 + 26, 0);  // yStrikeoutSize
  std::string no_position = original;
  put_s16(&no_position, os2 + 28, 0);  // yStrikeoutPosition
  use_pack({{"112-2-sans-r", no_thickness}, {"112-3-sans-r", no_position}});

  // One zero field is enough: both fonts must give the same three results, although each still has
  // the other field intact.
  for (libftext_physical_font_id id : {1120002, 1120003}) {
    const uint32_t f = open(id, properties(12.0f, 192));
    const float o = 64.0f * 12.0f * (192.0f / 72.0f) / 2048.0f;
    // o is 1 here, so 460 / 64 gives a position of 7 pixels, 102 / 64 a thickness of 1 and 920 /
    // 64 a capital height of 14.
    const int32_t position = static_cast<int32_t>(460.0f * o * 2048.0f / 2048.0f);
    EXPECT_EQ(libftext_get_strikeout_position(f), position / 64) << id;
    EXPECT_EQ(libftext_get_strikeout_thickness(f),
              static_cast<int32_t>(102.0f * o * 2048.0f / 2048.0f) / 64) << id;
    EXPECT_EQ(libftext_get_capital_height(f), 2 * position / 64) << id;
  }
}

TEST_F(SyntheticFonts, ThinBarsTakeOnePixelAndNegativeBarsRefuseTheFont) {
  const std::string original = read_file(dejavu_sans_file);
  const uint32_t post = table_offset(original, "post");
  const uint32_t os2 = table_offset(original, "OS/2");
  ASSERT_NE(post, 0u);
  // At 12 points and 192 dpi one design unit of DejaVu Sans is exactly 1/64 pixel.
  auto underline = [&](int16_t thickness) {
    std::string font = original;
    put_s16(&font, post + 10, thickness);
    return font;
  };
  auto strikeout = [&](int16_t thickness) {
    std::string font = original;
    put_s16(&font, os2 + 26, thickness);
    return font;
  };
  use_pack({{"112-2-sans-r", underline(19)},     // 0.3 pixel
            {"112-3-sans-r", underline(-19)},    // negative, under a pixel
            {"112-4-sans-r", underline(-200)},   // negative, over three pixels
            {"112-5-serif-b", strikeout(19)},
            {"112-6-serif-bi", strikeout(-200)}});
  const libftext_font_properties p = properties(12.0f, 192);
  EXPECT_EQ(libftext_get_underline_thickness(open(1120002, p)), 1);
  EXPECT_EQ(libftext_get_strikeout_thickness(open(1120005, p)), 1);
  // -19 is cut to 0 pixels and -200 to -3, so a check for negative bars made on whole pixels would
  // let the first through. The sign has to be seen before the cut and before the limit of one
  // pixel.
  for (libftext_physical_font_id id : {1120003, 1120004, 1120006}) {
    const uint32_t f = font();
    EXPECT_EQ(libftext_init(f, context_, id, &p, 0), 0) << id;
    EXPECT_EQ(libftext_get_ascent(f), 0) << id;
  }
}

}  // namespace
