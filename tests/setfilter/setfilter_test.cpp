// The filter set: every effect against a separate rendering of its formulas (filter_reference.py,
// whose table filter_expected.inc is regenerated and compared here), the worked examples of each
// effect, the values the adds refuse and the copy.
#include "setfilter/setfilter.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "support/temporary_folder.h"
#include "support/units_fixture.h"

namespace {

#include "setfilter/filter_expected.inc"

// Renders one-row pictures through the filter set and compares them pixel by pixel with a
// generated table and with results worked out by hand. A test describes its pixels as plain
// integers; the fixture writes them into the four planes of a bitmap, renders a set over it in
// place and reads the planes back. The table is first shown to match the output of its script,
// which is what gives the comparison against it its weight. Further tests cover the limits of the
// adds, the order of the slots and copying.
struct pixel {
  int r, g, b, a;
  bool operator==(const pixel&) const = default;
};

// Being in the namespace of pixel lets the test library find this operator, so a failed comparison
// prints channel values instead of raw bytes.
std::ostream& operator<<(std::ostream& out, const pixel& p) {
  return out << "(" << p.r << ", " << p.g << ", " << p.b << ", " << p.a << ")";
}

class SetfilterTest : public UnitsUpTo<unit_index_setfilter> {
 protected:
  // The recorded handles are destroyed first and the base teardown runs last, so the objects are
  // released before the base class undoes its own setup.
  void TearDown() override {
    for (const uint32_t h : sets_) setfilter_object_destroy(h);
    for (const uint32_t h : pictures_) bmp_rgba_object_destroy(h);
    UnitsUpTo<unit_index_setfilter>::TearDown();
  }
  setfilter_handle set() {
    sets_.push_back(setfilter_object_create());
    return sets_.back();
  }
  // Builds a picture one pixel high and as wide as the list is long, so the index in the list is
  // also the index in each plane. The fixture keeps the handle and destroys it at teardown;
  // callers must not destroy it themselves.
  bmp_handle picture(const std::vector<pixel>& pixels) {
    const bmp_handle h = bmp_rgba_object_create();
    pictures_.push_back(h);
    const bmp_size size{static_cast<int32_t>(pixels.size()), 1};
    EXPECT_EQ(bmp_rgba_init(h, &size, 0, nullptr, 0), 1);
    uint8_t* p[4] = {};
    bmp_rgba_get_data(h, nullptr, nullptr, &p[0], &p[1], &p[2], &p[3]);
    for (size_t i = 0; i < pixels.size(); ++i) {
      // The cast keeps only the low eight bits, so channels in a test must lie in 0 to 255 to come
      // back from read() unchanged.
      p[0][i] = static_cast<uint8_t>(pixels[i].r);
      p[1][i] = static_cast<uint8_t>(pixels[i].g);
      p[2][i] = static_cast<uint8_t>(pixels[i].b);
      p[3][i] = static_cast<uint8_t>(pixels[i].a);
    }
    return h;
  }
  static std::vector<pixel> read(bmp_handle h) {
    uint8_t* p[4] = {};
    uint32_t n = 0;
    std::vector<pixel> out;
    // A picture without data gives an empty list, which then fails the caller's comparison instead
    // of reading through null planes.
    if (bmp_rgba_get_data(h, nullptr, &n, &p[0], &p[1], &p[2], &p[3]) == 0) return out;
    for (uint32_t i = 0; i < n; ++i) out.push_back({p[0][i], p[1][i], p[2][i], p[3][i]});
    return out;
  }
  // The pixels after one effect.
  std::vector<pixel> filtered(const std::vector<pixel>& pixels, int effect, int value,
                              bmp_color colour = {0, 0, 0}) {
    // Each call takes a fresh set and a fresh picture, so effects do not pile up when one test
    // calls this repeatedly.
    const setfilter_handle s = set();
    EXPECT_EQ(add(s, effect, value, colour), 1);
    const bmp_handle h = picture(pixels);
    EXPECT_EQ(setfilter_render(s, h), 1);
    return read(h);
  }

  // Turns an effect number from the table into the matching add call. The value is ignored by
  // negative, lumatoalpha and alphatoluma, and the colour is passed on only to the two colour
  // effects and the two keys. Any number without a case of its own ends up as alphatoluma, so a
  // new effect needs its own case here.
  static int32_t add(setfilter_handle s, int effect, int value, const bmp_color& c) {
    switch (effect) {
      case setfilter_effect_light: return setfilter_add_light(s, value);
      case setfilter_effect_contrast: return setfilter_add_contrast(s, value);
      case setfilter_effect_saturation: return setfilter_add_saturation(s, value);
      case setfilter_effect_hue: return setfilter_add_hue(s, value);
      case setfilter_effect_solarize: return setfilter_add_solarize(s, value);
      case setfilter_effect_addcolor: return setfilter_add_addcolor(s, value, &c);
      case setfilter_effect_mixcolor: return setfilter_add_mixcolor(s, value, &c);
      case setfilter_effect_negative: return setfilter_add_negative(s);
      case setfilter_effect_lumakey: return setfilter_add_lumakey(s, value, &c);
      case setfilter_effect_chromakey: return setfilter_add_chromakey(s, value, &c);
      case setfilter_effect_lumatoalpha: return setfilter_add_lumatoalpha(s);
      default: return setfilter_add_alphatoluma(s);
    }
  }

 private:
  std::vector<uint32_t> sets_;
  std::vector<uint32_t> pictures_;
};

std::string read_file(const std::string& path) {
  // Binary mode keeps line endings as they are, so the comparison of the two tables is byte for
  // byte.
  std::ifstream file(path, std::ios::binary);
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
}

TEST_F(SetfilterTest, TheReferenceTableIsWhatItsScriptWrites) {
  const temporary_folder folder("setfilter");
  const std::string output = folder.file("filter_expected_regenerated.inc");
  const std::string command =
      "python3 " + shell_word(std::string(KPRT_SOURCE_DIR) + "/tests/setfilter/filter_reference.py") +
      " > " + shell_word(output);
  // The script's standard output goes to a file in the temporary folder, so the table in the
  // source tree is not touched. A nonzero exit status stops the test before a partial file is
  // compared.
  ASSERT_EQ(std::system(command.c_str()), 0) << command;
  EXPECT_EQ(read_file(output), read_file(std::string(KPRT_SOURCE_DIR) + "/tests/setfilter/filter_expected.inc"));
}

TEST_F(SetfilterTest, EveryEffectAgreesWithTheReferenceRendering) {
  std::vector<pixel> pixels;
  for (const auto& p : filter_pixels) pixels.push_back({p[0], p[1], p[2], p[3]});
  for (int c = 0; c < filter_case_count; ++c) {
    const filter_case& fc = filter_cases[c];
    const std::vector<pixel> got = filtered(pixels, fc.effect, fc.value, {fc.r, fc.g, fc.b});
    // The size is asserted because the loop below indexes the result by the table's pixel count.
    ASSERT_EQ(got.size(), pixels.size());
    for (int i = 0; i < filter_pixel_count; ++i) {
      const pixel want{filter_expected[c][i][0], filter_expected[c][i][1], filter_expected[c][i][2],
                       filter_expected[c][i][3]};
      EXPECT_EQ(got[i], want) << "effect " << fc.effect << " value " << fc.value << " colour ("
                              << int{fc.r} << ", " << int{fc.g} << ", " << int{fc.b} << ") pixel "
                              << pixels[i];
    }
  }
}

TEST_F(SetfilterTest, WorkedExamples) {
  const std::vector<pixel> mixed{{200, 40, 90, 255}, {12, 250, 130, 128}};
  EXPECT_EQ(filtered(mixed, setfilter_effect_light, 100),
            (std::vector<pixel>{{255, 255, 255, 255}, {255, 255, 255, 128}}));
  EXPECT_EQ(filtered(mixed, setfilter_effect_light, -100),
            (std::vector<pixel>{{0, 0, 0, 255}, {0, 0, 0, 128}}));
  // Saturation -100: every channel becomes the luma.
  const int y0 = (77 * 200 + 149 * 40 + 29 * 90) / 255;
  // The weights 77, 149 and 29 add up to 255, so white keeps a luma of 255. The first pixel gives
  // 23970 / 255 = 94, the second 41944 / 255 = 164 after truncation.
  const int y1 = (77 * 12 + 149 * 250 + 29 * 130) / 255;
  EXPECT_EQ(filtered(mixed, setfilter_effect_saturation, -100),
            (std::vector<pixel>{{y0, y0, y0, 255}, {y1, y1, y1, 128}}));
  // Half a turn takes red to cyan, and turning the other way by 180 must end at the same hue.
  EXPECT_EQ(filtered({{255, 0, 0, 255}}, setfilter_effect_hue, 180), (std::vector<pixel>{{0, 255, 255, 255}}));
  EXPECT_EQ(filtered({{255, 0, 0, 255}}, setfilter_effect_hue, -180), (std::vector<pixel>{{0, 255, 255, 255}}));
  const std::vector<pixel> ramp{{0, 127, 128, 255}, {255, 60, 200, 9}};
  EXPECT_EQ(filtered(ramp, setfilter_effect_solarize, 4), ramp);
  // At 100 the channels split between 127 and 128: 127 and 60 drop to 0, while 128 and 200 rise to
  // 255. Alpha 9 is left alone.
  EXPECT_EQ(filtered(ramp, setfilter_effect_solarize, 100),
            (std::vector<pixel>{{0, 0, 255, 255}, {255, 0, 255, 9}}));
  // Mixcolor 50 uses e = 127; 100 paints every pixel, transparent ones too.
  const bmp_color white{255, 255, 255};
  // The weights are 128 for the old channel and 127 for white: 0 becomes 127, 100 becomes 45185 /
  // 255 = 177, and 255 stays 255.
  EXPECT_EQ(filtered({{0, 100, 255, 255}}, setfilter_effect_mixcolor, 50, white),
            (std::vector<pixel>{{127, (100 * 128 + 255 * 127) / 255, 255, 255}}));
  EXPECT_EQ(filtered({{1, 2, 3, 0}, {4, 5, 6, 7}}, setfilter_effect_mixcolor, 100, {9, 8, 7}),
            (std::vector<pixel>{{9, 8, 7, 0}, {9, 8, 7, 7}}));
}

TEST_F(SetfilterTest, KeysRemoveTheirColours) {
  std::vector<pixel> pixels;
  for (const auto& p : filter_pixels) pixels.push_back({p[0], p[1], p[2], p[3]});
  // A grey key makes chromakey exactly lumakey.
  for (const int tolerance : {0, 10, 60}) {
    EXPECT_EQ(filtered(pixels, setfilter_effect_chromakey, tolerance, {90, 90, 90}),
              filtered(pixels, setfilter_effect_lumakey, tolerance, {90, 90, 90}));
  }
  // The key colour itself goes at tolerance 0, its neighbour stays.
  EXPECT_EQ(filtered({{200, 40, 90, 255}, {200, 41, 90, 255}}, setfilter_effect_chromakey, 0, {200, 40, 90}),
            (std::vector<pixel>{{0, 0, 0, 0}, {200, 41, 90, 255}}));
  // Hue windows across 0/360: a red key with tolerance 10 (18 degrees) takes hues 350 and 10 alike,
  // a hue of 330 stays; a key of hue 350 takes 5.
  const std::vector<pixel> around_red{{255, 0, 43, 255}, {255, 43, 0, 255}, {255, 0, 128, 255}};
  // The hue offset of the first two pixels is 60 * 43 / 255, about 10 degrees on either side of
  // red, which is inside the window of 18. The third is 60 * 128 / 255, about 30 degrees away, and
  // stays.
  EXPECT_EQ(filtered(around_red, setfilter_effect_chromakey, 10, {255, 0, 0}),
            (std::vector<pixel>{{0, 0, 0, 0}, {0, 0, 0, 0}, {255, 0, 128, 255}}));
  // The pixel's hue is about 5 and the key's about 350. The distance must be taken the short way
  // round, 15 degrees, since a plain difference of 345 would miss the window.
  EXPECT_EQ(filtered({{255, 21, 0, 255}}, setfilter_effect_chromakey, 10, {255, 0, 43}),
            (std::vector<pixel>{{0, 0, 0, 0}}));
}

TEST_F(SetfilterTest, TransparentPixelsKeepTheirColourExceptUnderThreeEffects) {
  const std::vector<pixel> hidden{{200, 40, 90, 0}};
  const bmp_color c{10, 20, 30};
  // The loop relies on the numbering of the effects: lumatoalpha and alphatoluma must lie outside
  // the range from light to chromakey, because they do change a hidden pixel.
  for (int effect = setfilter_effect_light; effect <= setfilter_effect_chromakey; ++effect) {
    // Mixcolor stops at 99 because 100 also paints transparent pixels. The keys get the full
    // tolerance of 100, so a pixel that stays is kept for its zero alpha and not for lying outside
    // the tolerance.
    const int value = effect == setfilter_effect_mixcolor ? 99 : effect >= setfilter_effect_lumakey ? 100 : 60;
    EXPECT_EQ(filtered(hidden, effect, value, c), hidden) << "effect " << effect;
  }
  EXPECT_EQ(filtered(hidden, setfilter_effect_mixcolor, 100, c), (std::vector<pixel>{{10, 20, 30, 0}}));
  EXPECT_EQ(filtered(hidden, setfilter_effect_lumatoalpha, 0), (std::vector<pixel>{{0, 0, 0, 0}}));
  EXPECT_EQ(filtered(hidden, setfilter_effect_alphatoluma, 0), (std::vector<pixel>{{0, 0, 0, 0}}));
}

TEST_F(SetfilterTest, AddsRefuseValuesOutOfRange) {
  const setfilter_handle s = set();
  const bmp_color c{1, 2, 3};
  // The refused values sit one step outside the ranges: 100 either way for light, 180 either way
  // for hue, and 0 to 100 for the tolerance of the keys.
  EXPECT_EQ(setfilter_add_light(s, 101), 0);
  EXPECT_EQ(setfilter_add_light(s, -101), 0);
  EXPECT_EQ(setfilter_add_contrast(s, 101), 0);
  EXPECT_EQ(setfilter_add_saturation(s, -101), 0);
  EXPECT_EQ(setfilter_add_hue(s, 181), 0);
  EXPECT_EQ(setfilter_add_hue(s, -181), 0);
  EXPECT_EQ(setfilter_add_solarize(s, 101), 0);
  EXPECT_EQ(setfilter_add_addcolor(s, 101, &c), 0);
  EXPECT_EQ(setfilter_add_addcolor(s, 10, nullptr), 0);
  EXPECT_EQ(setfilter_add_mixcolor(s, 101, &c), 0);
  EXPECT_EQ(setfilter_add_mixcolor(s, 10, nullptr), 0);
  EXPECT_EQ(setfilter_add_lumakey(s, 101, &c), 0);
  EXPECT_EQ(setfilter_add_lumakey(s, -1, &c), 0);
  EXPECT_EQ(setfilter_add_chromakey(s, 101, &c), 0);
  EXPECT_EQ(setfilter_add_chromakey(s, 5, nullptr), 0);
  EXPECT_EQ(setfilter_add_negative(0), 0);
  EXPECT_EQ(setfilter_add_light(0, 1), 0);
  EXPECT_EQ(setfilter_render(0, 0), 0);
  EXPECT_EQ(setfilter_render(s, 0), 0);
  // Negative solarize and mixcolor levels succeed and take no slot: 32 adds still fit after them.
  EXPECT_EQ(setfilter_add_solarize(s, -5), 1);
  EXPECT_EQ(setfilter_add_mixcolor(s, -5, &c), 1);
  // That every slot is still free also shows that the refused adds above left nothing behind in
  // the set.
  for (int i = 0; i < setfilter_slot_count; ++i) EXPECT_EQ(setfilter_add_light(s, 1), 1) << i;
  EXPECT_EQ(setfilter_add_light(s, 1), 0);
  EXPECT_EQ(setfilter_add_negative(s), 0);
  // filtered() uses a set of its own, so the full one does not matter here; light 0 is accepted
  // and changes nothing.
  EXPECT_EQ(filtered({{10, 20, 30, 255}}, setfilter_effect_light, 0), (std::vector<pixel>{{10, 20, 30, 255}}));
}

TEST_F(SetfilterTest, SlotsApplyInOrderAndCopyExactly) {
  const setfilter_handle s = set();
  ASSERT_EQ(setfilter_add_negative(s), 1);
  ASSERT_EQ(setfilter_add_light(s, 10), 1);
  const setfilter_handle copy = set();
  // The target already holds an effect, so equal renderings later show that the copy replaces the
  // old slots instead of adding to them.
  ASSERT_EQ(setfilter_add_hue(copy, 90), 1);
  ASSERT_EQ(setfilter_full_copy(copy, s), 1);
  const bmp_handle a = picture({{10, 100, 250, 255}});
  const bmp_handle b = picture({{10, 100, 250, 255}});
  ASSERT_EQ(setfilter_render(s, a), 1);
  ASSERT_EQ(setfilter_render(copy, b), 1);
  // Negative first (245, 155, 5), then light 10 (+25).
  EXPECT_EQ(read(a), (std::vector<pixel>{{255, 180, 30, 255}}));
  EXPECT_EQ(read(b), read(a));
  ASSERT_EQ(setfilter_clear(copy), 1);
  const bmp_handle c = picture({{10, 100, 250, 255}});
  // A cleared set still renders successfully and leaves the picture as it was.
  ASSERT_EQ(setfilter_render(copy, c), 1);
  EXPECT_EQ(read(c), (std::vector<pixel>{{10, 100, 250, 255}}));
  // An uninitialised picture has nothing to change.
  const bmp_handle empty = bmp_rgba_object_create();
  // A valid handle without pixels counts as success, unlike the picture handle 0, which is
  // refused.
  EXPECT_EQ(setfilter_render(s, empty), 1);
  bmp_rgba_object_destroy(empty);
}

}  // namespace
