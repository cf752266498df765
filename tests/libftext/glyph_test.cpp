// Glyphs: the hollow box of glyph 0, the space glyph and glyph 3, advances of turned and stretched
// glyphs, coverage in alpha and RGBA targets, and the outline points.
#include <ft2build.h>
#include FT_FREETYPE_H

#include <cmath>
#include <set>
#include <utility>

#include "libftext_fixture.h"

namespace {

using namespace libftext_test;

// Glyph indexes and unscaled advances of DejaVu Sans, read through FreeType from the same file that
// the pack holds.
class DejaVu {
 public:
  // Opens a library and face of its own, separate from the ones behind the font handles. No size
  // is set here: glyph does without one, and advance sets its own.
  DejaVu() {
    FT_Init_FreeType(&library_);
    FT_New_Face(library_, dejavu_sans_file, 0, &face_);
  }
  ~DejaVu() {
    FT_Done_Face(face_);
    FT_Done_FreeType(library_);
  }
  uint32_t glyph(uint32_t code_point) const { return FT_Get_Char_Index(face_, code_point); }
  // The glyph's advance in 26.6 at 12 points and 192 dpi, unhinted.
  int32_t advance(uint32_t glyph) const {
    // Sets the size and loads the glyph anew on each call, so it does not depend on earlier calls.
    // It also replaces the content of the face's glyph slot, so an outline read through face()
    // earlier is gone afterwards.
    FT_Set_Char_Size(face_, 12 * 64, 12 * 64, 192, 192);
    FT_Load_Glyph(face_, glyph, FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP | FT_LOAD_NO_AUTOHINT);
    return static_cast<int32_t>(face_->glyph->advance.x);
  }
  FT_Face face() const { return face_; }

 private:
  FT_Library library_ = nullptr;
  FT_Face face_ = nullptr;
};

struct alpha_picture {
  // The constructor makes the bitmap and the destructor gives it back, so a picture must not be
  // copied: two would destroy the same handle.
  bmp_handle bitmap = 0;
  int32_t width = 0;
  int32_t height = 0;
  explicit alpha_picture(int32_t w, int32_t h) : width(w), height(h) {
    bitmap = bmp_a_object_create();
    const bmp_size size = {w, h};
    bmp_a_init(bitmap, &size, 1, 0);
  }
  ~alpha_picture() { bmp_a_object_destroy(bitmap); }
  uint8_t at(int32_t x, int32_t y) const {
    uint8_t* alpha = nullptr;
    bmp_a_get_data(bitmap, nullptr, nullptr, &alpha);
    // One byte per pixel, rows without padding: in a picture 64 wide, (3, 2) is byte 131.
    // Coordinates are not checked, so callers keep them inside the picture.
    return alpha[y * width + x];
  }
  int32_t inked() const {
    int32_t count = 0;
    for (int32_t y = 0; y < height; ++y)
      for (int32_t x = 0; x < width; ++x) count += at(x, y) != 0 ? 1 : 0;
    return count;
  }
  // FNV-1a over the alpha plane.
  uint64_t hash() const {
    uint64_t h = 14695981039346656037ull;
    for (int32_t y = 0; y < height; ++y)
      for (int32_t x = 0; x < width; ++x) h = (h ^ at(x, y)) * 1099511628211ull;
    return h;
  }
};

TEST_F(FontFaces, GlyphZeroDrawsAHollowBox) {
  const uint32_t f = open(dejavu_sans, properties(12.0f, 192));
  const int32_t capital = libftext_get_capital_height(f);
  int32_t width = 0, height = 0, left = 0, top = 0;
  ASSERT_EQ(libftext_find_glyph_box(f, &width, &height, &left, &top, 0), 1);
  // Three quarters of the capital height wide, less side bearings of 2/15 of that on each side.
  EXPECT_NEAR(width, capital * 3 * 11 / (4 * 15), 2);
  EXPECT_NEAR(height, capital, 1);
  // y grows downward from the pen and the box stands on the baseline, so its top row lies a whole
  // height above the pen.
  EXPECT_EQ(top, -height);

  alpha_picture picture(64, 64);
  const bmp_position pen = {8, 56};
  ASSERT_EQ(libftext_rasterize_glyph_a(f, picture.bitmap, &pen, 0), 1);
  // A frame: inked along its left edge, empty in its middle.
  const int32_t x0 = pen.x + left, y0 = pen.y + top;
  EXPECT_EQ(picture.at(x0 + width / 2, y0 + height / 2), 0);
  // Each bar is a little over a pixel thick: its coverage over two pixels adds up to more than one.
  EXPECT_GT(picture.at(x0, y0 + height / 2) + picture.at(x0 + 1, y0 + height / 2), 255);
  EXPECT_GT(picture.at(x0 + width / 2, y0) + picture.at(x0 + width / 2, y0 + 1), 255);
  // Three rows below the top edge the bar has ended, which bounds its thickness from above as the
  // sums bound it from below.
  EXPECT_EQ(picture.at(x0 + width / 2, y0 + 3), 0);
  EXPECT_EQ(picture.hash(), 0x8f37d43c7af9fcbeull) << "golden of FreeType 2.12's rasteriser";

  // The slot's own outline came back: the next glyph renders as FreeType alone renders it.
  DejaVu reference;
  libftext_advance advance = {};
  ASSERT_EQ(libftext_get_glyph_advance(f, &advance, reference.glyph('M')), 1);
  // Cut to whole pixels before it becomes a float: an advance of 1767 counts as 27 and not 27.6.
  EXPECT_EQ(advance.x, static_cast<float>(reference.advance(reference.glyph('M')) / 64));
}

TEST_F(FontFaces, TheSpaceGlyphHasNoImageAndAdvancesByItsWidthPlusTheSpacing) {
  DejaVu reference;
  const uint32_t space = reference.glyph(' ');
  const int32_t width = reference.advance(space);
  for (int32_t spacing : {0, 20, -30}) {
    libftext_font_properties p = properties(12.0f, 192);
    p.spacing = spacing;
    const uint32_t f = open(dejavu_sans, p);
    EXPECT_EQ(libftext_find_space_glyph_index(f), space);
    int32_t w = -1, h = -1, left = 0, top = 0;
    ASSERT_EQ(libftext_find_glyph_box(f, &w, &h, &left, &top, space), 1);
    EXPECT_EQ(w, 0);
    EXPECT_EQ(h, 0);
    alpha_picture picture(8, 8);
    const bmp_position pen = {0, 4};
    EXPECT_EQ(libftext_rasterize_glyph_a(f, picture.bitmap, &pen, space), 1);
    EXPECT_EQ(picture.inked(), 0);
    // Extra advance: spacing two-hundredths of the line height.
    FT_Set_Char_Size(reference.face(), 12 * 64, 12 * 64, 192, 192);
    const float o = 64.0f * 12.0f * (192.0f / 72.0f) / 2048.0f;
    // FreeType's face height is in design units whatever size is set, so it is scaled by o, which
    // is 1 here.
    const int32_t line = static_cast<int32_t>(static_cast<float>(reference.face()->height) * o);
    // Multiplied before the division, as 20 / 200 alone would be 0. For a line of 2000, spacing 20
    // adds 200 and -30 takes off 300.
    const int32_t total = width + spacing * line / 200;
    libftext_advance advance = {};
    ASSERT_EQ(libftext_get_glyph_advance(f, &advance, space), 1);
    EXPECT_EQ(advance.x, total > 0 ? static_cast<float>(total / 64) : 0.0f) << spacing;
    EXPECT_EQ(advance.y, 0.0f);
  }
}

TEST_F(FontFaces, TurnedGlyphsAdvanceByTheLineHeightTimesTheStretch) {
  DejaVu reference;
  const uint32_t a = reference.glyph('A');
  for (int32_t rotation : {1, 2}) {
    libftext_font_properties p = properties(12.0f, 192);
    p.stretching = 50;  // factor 1.5
    p.spacing = 10;
    const uint32_t f = open(dejavu_sans, p, rotation);
    const float o = 64.0f * 12.0f * (192.0f / 72.0f) / 2048.0f;
    FT_Set_Char_Size(reference.face(), 12 * 64, 12 * 64, 192, 192);
    const int32_t line = static_cast<int32_t>(static_cast<float>(reference.face()->height) * o);
    // The stretch acts on the line height alone and the spacing is added unstretched: a line of
    // 2000 gives 3000 + 100 = 3100, or 48 pixels.
    const int32_t expected = static_cast<int32_t>(static_cast<float>(line) * 1.5f) + 10 * line / 200;
    libftext_advance advance = {};
    ASSERT_EQ(libftext_get_glyph_advance(f, &advance, a), 1);
    EXPECT_EQ(advance.x, static_cast<float>(expected / 64)) << rotation;
    // Centred across the line and on the pen.
    int32_t w = 0, h = 0, left = 0, top = 0;
    ASSERT_EQ(libftext_find_glyph_box(f, &w, &h, &left, &top, a), 1);
    EXPECT_EQ(top, -(h / 2));
    // Dividing by 128 halves the extra advance and turns it into pixels in one step, so half the
    // spacing lies before the glyph. For a line of 2000 and a glyph 24 wide this is 100 / 128 +
    // (46 - 24) / 2 = 11.
    EXPECT_EQ(left, (10 * line / 200) / 128 + (static_cast<int32_t>(static_cast<float>(line) * 1.5f) / 64 - w) / 2);
    // A turned A is taller than it is wide.
    EXPECT_GT(w, h) << "the turn makes the glyph lie on its side";
  }
  // The same glyph unturned, as a contrast: it advances by its own width and not by the line
  // height.
  const uint32_t upright = open(dejavu_sans, properties(12.0f, 192), 0);
  libftext_advance advance = {};
  ASSERT_EQ(libftext_get_glyph_advance(upright, &advance, a), 1);
  EXPECT_EQ(advance.x, static_cast<float>(reference.advance(a) / 64));
}

TEST_F(FontFaces, AnInkedGlyphThreeDrawsItselfAndABlankOneDrawsTheSpace) {
  // Glyph 3 of every Noto CJK face is the quotation mark.
  const uint32_t cjk = open(1220006, properties(12.0f, 192));
  int32_t w = 0, h = 0, left = 0, top = 0;
  ASSERT_EQ(libftext_find_glyph_box(cjk, &w, &h, &left, &top, 3), 1);
  EXPECT_GT(w * h, 0);
  alpha_picture picture(64, 64);
  const bmp_position pen = {8, 48};
  ASSERT_EQ(libftext_rasterize_glyph_a(cjk, picture.bitmap, &pen, 3), 1);
  EXPECT_GT(picture.inked(), 0);

  // DejaVu Sans's glyph 3 has no contours: it stands for the space glyph.
  DejaVu reference;
  const uint32_t f = open(dejavu_sans, properties(12.0f, 192));
  ASSERT_EQ(libftext_find_glyph_box(f, &w, &h, &left, &top, 3), 1);
  EXPECT_EQ(w * h, 0);
  libftext_advance three = {}, space = {};
  ASSERT_EQ(libftext_get_glyph_advance(f, &three, 3), 1);
  ASSERT_EQ(libftext_get_glyph_advance(f, &space, reference.glyph(' ')), 1);
  // The blank glyph 3 takes over the space's advance too, not just its lack of ink.
  EXPECT_EQ(three.x, space.x);
}

TEST_F(FontFaces, CoverageIsScaledByTheOpacityAndComposedInTheFontsColour) {
  DejaVu reference;
  const uint32_t glyph = reference.glyph('I');
  libftext_font_properties p = properties(12.0f, 192);
  const uint32_t full = open(dejavu_sans, p);
  p.opacity = 50;
  p.red = 200;
  p.green = 10;
  p.blue = 30;
  const uint32_t half = open(dejavu_sans, p);
  alpha_picture a(64, 64), b(64, 64);
  const bmp_position pen = {20, 50};
  ASSERT_EQ(libftext_rasterize_glyph_a(full, a.bitmap, &pen, glyph), 1);
  ASSERT_EQ(libftext_rasterize_glyph_a(half, b.bitmap, &pen, glyph), 1);
  int32_t most = 0;
  for (int32_t y = 0; y < 64; ++y)
    for (int32_t x = 0; x < 64; ++x) {
      // Integer division cuts downward: coverage 255 becomes 127 and coverage 1 becomes 0.
      EXPECT_EQ(b.at(x, y), a.at(x, y) * 50 / 100);
      most = std::max<int32_t>(most, a.at(x, y));
    }
  // Without a fully covered pixel the loop above would also pass on two empty pictures.
  EXPECT_EQ(most, 255);

  const bmp_handle rgba = bmp_rgba_object_create();
  const bmp_size size = {64, 64};
  const bmp_color white = {255, 255, 255};
  ASSERT_EQ(bmp_rgba_init(rgba, &size, 1, &white, 0), 1);  // transparent white
  ASSERT_EQ(libftext_rasterize_glyph_rgba(half, rgba, &pen, glyph), 1);
  uint8_t *r = nullptr, *g = nullptr, *bl = nullptr, *alpha = nullptr;
  ASSERT_EQ(bmp_rgba_get_data(rgba, nullptr, nullptr, &r, &g, &bl, &alpha), 1);
  for (int32_t i = 0; i < 64 * 64; ++i) {
    EXPECT_EQ(alpha[i], b.at(i % 64, i / 64));
    // The colour planes hold the font's plain colour, not one multiplied by alpha or mixed with
    // the white below: at alpha 127 red still reads 200. Where alpha is 0 the colour is not
    // compared.
    if (alpha[i] != 0) {
      EXPECT_EQ(r[i], 200);
      EXPECT_EQ(g[i], 10);
      EXPECT_EQ(bl[i], 30);
    }
  }
  bmp_rgba_object_destroy(rgba);
}

TEST_F(FontFaces, OutlinePointsAreTheFinalOutlinesPoints) {
  DejaVu reference;
  const uint32_t glyph = reference.glyph('l');  // a plain bar: four points on the curve
  const uint32_t f = open(dejavu_sans, properties(12.0f, 192));
  FT_Set_Char_Size(reference.face(), 12 * 64, 12 * 64, 192, 192);
  FT_Load_Glyph(reference.face(), glyph, FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP | FT_LOAD_NO_AUTOHINT);
  const FT_Outline& outline = reference.face()->glyph->outline;
  ASSERT_EQ(outline.n_points, 4);
  // A set, because points that round to the same pixel ink it once; its size is then the number of
  // inked pixels expected.
  std::set<std::pair<int32_t, int32_t>> expected;
  for (int32_t i = 0; i < outline.n_points; ++i) {
    float x = 0, y = 0;
    ASSERT_EQ(libftext_get_glyph_point(f, &x, &y, glyph, i), 1);
    EXPECT_EQ(x, static_cast<float>(outline.points[i].x / 64));
    EXPECT_EQ(y, static_cast<float>(outline.points[i].y / 64));
    // The drawn pixel is the nearest one, while the point call cuts toward zero: 100 in 26.6 reads
    // as 1 but is drawn at 2. The y is negated because outlines count upward and bitmaps downward.
    expected.insert({static_cast<int32_t>(std::floor(outline.points[i].x / 64.0 + 0.5)),
                     static_cast<int32_t>(std::floor(-outline.points[i].y / 64.0 + 0.5))});
  }
  float x = 0, y = 0;
  // Four points have indexes 0 to 3, so 4 is the first past the end.
  EXPECT_EQ(libftext_get_glyph_point(f, &x, &y, glyph, 4), 0);
  EXPECT_EQ(libftext_get_glyph_point(f, &x, &y, glyph, -1), 0);

  alpha_picture picture(64, 64);
  const bmp_position pen = {20, 50};
  ASSERT_EQ(libftext_rasterize_outline_points_a(f, picture.bitmap, &pen, glyph), 1);
  EXPECT_EQ(picture.inked(), static_cast<int32_t>(expected.size()));
  // Together with the count above this means that nothing but the points is inked.
  for (const auto& [px, py] : expected) EXPECT_EQ(picture.at(pen.x + px, pen.y + py), 255);
  EXPECT_EQ(libftext_rasterize_outline_points_a(f, 0, &pen, glyph), 0);
}

TEST_F(FontFaces, GlyphCallsRefuseBadArguments) {
  const uint32_t f = open(dejavu_sans, properties());
  const uint32_t closed = font();
  int32_t w = 0, h = 0, left = 0, top = 0;
  // 65536 no longer fits in 16 bits; 65535 further down does, but lies past the glyphs of this
  // face.
  EXPECT_EQ(libftext_find_glyph_box(f, &w, &h, &left, &top, 65536), 0);
  EXPECT_EQ(libftext_find_glyph_box(closed, &w, &h, &left, &top, 36), 0);
  EXPECT_EQ(libftext_find_glyph_box(f, nullptr, &h, &left, &top, 36), 0);
  libftext_advance advance = {};
  EXPECT_EQ(libftext_get_glyph_advance(f, &advance, 65536), 0);
  EXPECT_EQ(libftext_get_glyph_advance(f, nullptr, 36), 0);
  alpha_picture picture(8, 8);
  EXPECT_EQ(libftext_rasterize_glyph_a(f, picture.bitmap, nullptr, 36), 0);
  const bmp_position pen = {0, 0};
  EXPECT_EQ(libftext_rasterize_glyph_rgba(closed, picture.bitmap, &pen, 36), 0);
  // A glyph index past the face's glyphs fails.
  EXPECT_EQ(libftext_find_glyph_box(f, &w, &h, &left, &top, 65535), 0);
  EXPECT_EQ(libftext_find_space_glyph_index(0), 0u);
}

}  // namespace

// The two calls must agree exactly, so a change to how stretching, spacing, xbold, xitalic or
// rotation enters the advance has to reach both.
TEST_F(FontFaces, MeasuredAdvancesEqualTheRenderedOnes) {
  struct style {
    int32_t stretching, spacing, xbold, xitalic, rotation;
  };
  // Values follow the order of the struct's fields; the rows mix both signs and cover the
  // rotations 0 to 3.
  const style styles[] = {{0, 0, 0, 0, 0}, {50, 10, 0, 0, 0}, {-100, -30, 100, 40, 0},
                          {0, 20, 30, 0, 1}, {25, 0, 0, -100, 2}, {0, 0, 60, 0, 3}};
  for (const style& s : styles) {
    // 10.5 points at 144 dpi make 21 pixels per em, so a design unit is 64 * 21 / 2048 = 0.656 in
    // 26.6 rather than the exact 1 of 12 points at 192 dpi. A different order of truncation can
    // then show up.
    libftext_font_properties p = properties(10.5f, 144);
    p.stretching = s.stretching;
    p.spacing = s.spacing;
    p.xbold = s.xbold;
    p.xitalic = s.xitalic;
    const uint32_t f = open(dejavu_sans, p, s.rotation);
    // Glyph 0 (the box), 3 (the space) and a spread of ordinary glyphs.
    for (uint32_t glyph : {0u, 3u, 36u, 68u, 82u, 900u, 2500u, 5044u}) {
      libftext_advance rendered = {}, measured = {};
      ASSERT_EQ(libftext_get_glyph_advance(f, &rendered, glyph), 1) << glyph;
      ASSERT_EQ(libftext_measure_glyph_advance(f, &measured, glyph), 1) << glyph;
      EXPECT_EQ(measured.x, rendered.x) << "glyph " << glyph << " rotation " << s.rotation;
      EXPECT_EQ(measured.y, 0.0f);
    }
  }
  libftext_advance a = {};
  const uint32_t f = open(dejavu_sans, properties());
  EXPECT_EQ(libftext_measure_glyph_advance(f, &a, 65536), 0);
  EXPECT_EQ(libftext_measure_glyph_advance(f, nullptr, 36), 0);
  EXPECT_EQ(libftext_measure_glyph_advance(font(), &a, 36), 0) << "a closed font";
  EXPECT_EQ(libftext_is_physical_font(dejavu_sans), 1);
  EXPECT_EQ(libftext_is_physical_font(1220010), 1);
  // The same id that libftext_init refuses as unknown in font_test.cpp, so both calls must agree
  // on it.
  EXPECT_EQ(libftext_is_physical_font(1220034), 0);
  EXPECT_EQ(libftext_is_physical_font(0), 0);
}
