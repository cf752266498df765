// The relief set: the tint where the shifted picture leaves it uncovered, blur and opacity, entries
// one after the other, and the entries the add refuses.
#include "setrelief/setrelief.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "support/rgba_pictures.h"
#include "support/units_fixture.h"

namespace {

// Checks a relief that tints a picture in place wherever its own shifted and blurred alpha fails
// to cover it. Tests add entries of offset, colour, blur and opacity to a set, render it over a
// small picture and compare the pixels with formulas written out in the test. One further test
// rebuilds the same result from separate bitmap operations and compares whole pictures. The
// fixture brings the units up before it creates any object, and releases the objects before the
// units go down.
class SetreliefTest : public UnitsUpTo<unit_index_setrelief> {
 protected:
  void SetUp() override {
    UnitsUpTo<unit_index_setrelief>::SetUp();
    set_ = setrelief_object_create();
    other_ = setrelief_object_create();
    pictures_ = std::make_unique<rgba_pictures>();
  }
  void TearDown() override {
    setrelief_object_destroy(set_);
    setrelief_object_destroy(other_);
    // Members are destroyed only after TearDown has returned, so the pictures are released by hand
    // here, ahead of the base teardown.
    pictures_.reset();
    UnitsUpTo<unit_index_setrelief>::TearDown();
  }
  // Takes the entry by value so that tests can write brace lists; the add itself wants pointers,
  // which need named objects to point at.
  int32_t add(setrelief_handle s, bmp_position offset, bmp_color colour, bmp_blur_levels blur,
              int32_t opacity) {
    return setrelief_add_relief(s, &offset, &colour, &blur, opacity);
  }
  setrelief_handle set_ = 0;
  setrelief_handle other_ = 0;
  std::unique_ptr<rgba_pictures> pictures_;
};

// Divides by 255 with rounding to nearest, for products of two bytes: 127 gives 0, 128 gives 1,
// and 255 * 127 gives exactly 127.
int round255(int v) { return (v + 128 + ((v + 128) >> 8)) >> 8; }

TEST_F(SetreliefTest, InPlaceTintsOnlyPartlyTransparentPixels) {
  ASSERT_EQ(add(set_, {0, 0}, {200, 100, 0}, {0, 0}, 60), 1);
  const bmp_handle p = pictures_->make(4, 1, {{10, 20, 30, 255}, {10, 20, 30, 128}, {10, 20, 30, 1}, {10, 20, 30, 0}});
  ASSERT_EQ(setrelief_render(set_, p), 1);
  // The strength of the tint is the missing alpha scaled by the opacity and truncated: 127 * 60 /
  // 100 = 76 here and 254 * 60 / 100 = 152 below. An opaque pixel gets strength 0 and keeps its
  // colour.
  const int e128 = (255 - 128) * 60 / 100;
  const int e1 = (255 - 1) * 60 / 100;
  const rgba_picture got = read_rgba(p);
  EXPECT_EQ(got.at(0, 0), (rgba_pixel{10, 20, 30, 255}));
  // Red comes to (200 * 76 + 10 * 179) / 255, which rounds to 67; the alpha of 128 is not changed
  // by the tint.
  EXPECT_EQ(got.at(1, 0), (rgba_pixel{round255(200 * e128 + 10 * (255 - e128)), round255(100 * e128 + 20 * (255 - e128)),
                                      round255(30 * (255 - e128)), 128}));
  EXPECT_EQ(got.at(2, 0), (rgba_pixel{round255(200 * e1 + 10 * (255 - e1)), round255(100 * e1 + 20 * (255 - e1)),
                                      round255(30 * (255 - e1)), 1}));
  // A fully transparent pixel ends with its colour cleared to 0, not with the tint.
  EXPECT_EQ(got.at(3, 0), (rgba_pixel{0, 0, 0, 0}));
}

TEST_F(SetreliefTest, AnOffsetTintsTheBandItUncovers) {
  ASSERT_EQ(add(set_, {5, 0}, {255, 0, 0}, {0, 0}, 100), 1);
  const bmp_handle p = pictures_->fill(20, 10, {10, 200, 30, 255});
  ASSERT_EQ(setrelief_render(set_, p), 1);
  const rgba_picture got = read_rgba(p);
  for (int32_t y = 0; y < 10; ++y) {
    for (int32_t x = 0; x < 20; ++x) {
      // Moved right by 5, the opaque picture no longer covers columns 0 to 4; they take the full
      // colour and the rest is untouched.
      EXPECT_EQ(got.at(x, y), x < 5 ? (rgba_pixel{255, 0, 0, 255}) : (rgba_pixel{10, 200, 30, 255})) << x << "," << y;
    }
  }
  // Half the opacity: half the colour, rounded.
  ASSERT_EQ(setrelief_clear(set_), 1);
  ASSERT_EQ(add(set_, {0, -3}, {255, 0, 0}, {0, 0}, 50), 1);
  const bmp_handle q = pictures_->fill(4, 6, {0, 0, 0, 255});
  ASSERT_EQ(setrelief_render(set_, q), 1);
  const rgba_picture half = read_rgba(q);
  // Moved up by 3, the picture covers rows 0 to 2 and leaves 3 to 5 open. The strength is 255 * 50
  // / 100 = 127, so row 5 gets red 127 and row 2 stays black.
  EXPECT_EQ(half.at(2, 5), (rgba_pixel{round255(255 * 127), 0, 0, 255}));
  EXPECT_EQ(half.at(2, 2), (rgba_pixel{0, 0, 0, 255}));
}

TEST_F(SetreliefTest, EntriesWorkOnThePictureAsTheOneBeforeLeftIt) {
  ASSERT_EQ(add(set_, {5, 0}, {255, 0, 0}, {0, 0}, 100), 1);
  ASSERT_EQ(add(set_, {0, 2}, {0, 0, 255}, {0, 0}, 100), 1);
  const bmp_handle p = pictures_->fill(10, 10, {9, 9, 9, 255});
  ASSERT_EQ(setrelief_render(set_, p), 1);
  const rgba_picture got = read_rgba(p);
  // This pixel lies in both bands, the left five columns and the top two rows. The later entry
  // paints over the red; the reverse order would leave it red.
  EXPECT_EQ(got.at(1, 1), (rgba_pixel{0, 0, 255, 255}));
  EXPECT_EQ(got.at(1, 5), (rgba_pixel{255, 0, 0, 255}));
  EXPECT_EQ(got.at(7, 7), (rgba_pixel{9, 9, 9, 255}));
}

TEST_F(SetreliefTest, ABlurredReliefShadesTheEdgesAndLeavesTheMiddle) {
  // With no offset, the tint can only come from the blur thinning the alpha near the border. White
  // on black makes the red channel a direct reading of its strength.
  ASSERT_EQ(add(set_, {0, 0}, {255, 255, 255}, {2, 2}, 100), 1);
  const bmp_handle p = pictures_->fill(30, 30, {0, 0, 0, 255});
  ASSERT_EQ(setrelief_render(set_, p), 1);
  const rgba_picture got = read_rgba(p);
  EXPECT_EQ(got.at(15, 15), (rgba_pixel{0, 0, 0, 255}));
  EXPECT_GT(got.at(0, 0).r, 0);
  EXPECT_GT(got.at(0, 0).r, got.at(1, 1).r);
  EXPECT_EQ(got.width, 30);
  EXPECT_EQ(got.at(0, 0).a, 255);
}

TEST_F(SetreliefTest, AddsRefuseAFifthEntryAndValuesOutOfRange) {
  EXPECT_EQ(add(set_, {0, 0}, {1, 2, 3}, {33, 0}, 50), 0);
  EXPECT_EQ(add(set_, {0, 0}, {1, 2, 3}, {0, 33}, 50), 0);
  EXPECT_EQ(add(set_, {0, 0}, {1, 2, 3}, {0, 0}, 101), 0);
  EXPECT_EQ(add(set_, {0, 0}, {1, 2, 3}, {0, 0}, -1), 0);
  const bmp_position o{0, 0};
  const bmp_color c{1, 2, 3};
  const bmp_blur_levels b{0, 0};
  EXPECT_EQ(setrelief_add_relief(set_, nullptr, &c, &b, 5), 0);
  EXPECT_EQ(setrelief_add_relief(set_, &o, nullptr, &b, 5), 0);
  EXPECT_EQ(setrelief_add_relief(set_, &o, &c, nullptr, 5), 0);
  EXPECT_EQ(setrelief_add_relief(0, &o, &c, &b, 5), 0);
  // The entries sit on the upper limits of blur and opacity and include negative offsets. That
  // they all fit shows that the refused adds took no room.
  for (int i = 0; i < setrelief_max_entries; ++i) EXPECT_EQ(add(set_, {-i, i}, {1, 2, 3}, {32, 32}, 100), 1);
  // The values are valid, so only the full set can be the reason for the refusal.
  EXPECT_EQ(add(set_, {0, 0}, {1, 2, 3}, {0, 0}, 0), 0);
  EXPECT_EQ(setrelief_render(set_, 0), 0);
  EXPECT_EQ(setrelief_render(0, pictures_->fill(1, 1, {0, 0, 0, 255})), 0);
}

TEST_F(SetreliefTest, ACopyRendersAlikeAndAnEmptySetChangesNothing) {
  const bmp_handle p = pictures_->fill(8, 8, {50, 60, 70, 200});
  ASSERT_EQ(setrelief_render(set_, p), 1);
  EXPECT_EQ(read_rgba(p).at(3, 3), (rgba_pixel{50, 60, 70, 200}));
  ASSERT_EQ(add(set_, {2, 1}, {200, 0, 0}, {1, 0}, 70), 1);
  ASSERT_EQ(setrelief_full_copy(other_, set_), 1);
  const bmp_handle q = pictures_->fill(8, 8, {50, 60, 70, 200});
  // The empty set left this picture as it was filled, so it starts equal to the other one and the
  // two renderings can be compared.
  ASSERT_EQ(setrelief_render(set_, p), 1);
  ASSERT_EQ(setrelief_render(other_, q), 1);
  EXPECT_EQ(read_rgba(p).pixels, read_rgba(q).pixels);
}

// The relief of one entry built step by step from the bitmap operations: blurred alpha placed on a
// ground of 0, reversed and scaled, as the alpha of a picture of the colour blended over the colour
// planes, which go back under the unchanged alpha.
rgba_picture relief_by_steps(rgba_pictures& pictures, bmp_handle picture, bmp_position offset, bmp_color colour,
                             bmp_blur_levels blur, int32_t opacity) {
  bmp_size size{};
  bmp_rgba_get_data(picture, &size, nullptr, nullptr, nullptr, nullptr, nullptr);
  const bmp_handle blurred = pictures.empty_rgba();
  int32_t mx = 0;
  int32_t my = 0;
  // Blurring adds a margin around the picture and reports its width and height in mx and my.
  EXPECT_EQ(bmp_rgba_box_blur(blurred, picture, &blur, 1, 0, &mx, &my), 1);
  const bmp_handle d = pictures.empty_alpha();
  EXPECT_EQ(bmp_a_init_from_rgba(d, blurred), 1);
  const bmp_handle e = pictures.empty_alpha();
  EXPECT_EQ(bmp_a_init(e, &size, 1, 0), 1);
  // The margin is taken off the offset so that the picture inside it, not the corner of the
  // margin, lands at the offset.
  const bmp_position at{offset.x - mx, offset.y - my};
  EXPECT_EQ(bmp_a_insert_a_copy(e, d, &at, 1), 1);
  // Coverage turns into the strength of the tint: uncovered ground goes from 0 to 255, and an
  // alpha of 200 becomes 55, which an opacity of 80 then scales to 44.
  EXPECT_EQ(bmp_a_reverse_opacity(e), 1);
  EXPECT_EQ(bmp_a_adjust_opacity(e, opacity), 1);
  const bmp_handle k = pictures.empty_rgba();
  EXPECT_EQ(bmp_rgba_init(k, &size, 1, &colour, 255), 1);
  const bmp_position origin{0, 0};
  EXPECT_EQ(bmp_rgba_insert_a(k, e, &origin, 1), 1);
  const bmp_handle q = bmp_rgb_object_create();
  EXPECT_EQ(bmp_rgb_fill_from_rgba(q, picture), 1);
  // The blend runs on colour planes without alpha, so the picture's own alpha does not weight the
  // result.
  EXPECT_EQ(bmp_rgb_insert_rgba(q, k, &origin, 1), 1);
  const bmp_handle out = pictures.empty_rgba();
  // The full copy brings the original alpha along; the next call then replaces only the colours.
  EXPECT_EQ(bmp_rgba_full_copy(out, picture), 1);
  EXPECT_EQ(bmp_rgba_set_from_rgb(out, q), 1);
  bmp_rgb_object_destroy(q);
  return read_rgba(out);
}

TEST_F(SetreliefTest, AgreesWithTheStepByStepComposition) {
  std::vector<rgba_pixel> pixels;
  // A fixed seed gives the same pixels on every run, and the unsigned arithmetic wraps without
  // undefined behaviour.
  uint32_t seed = 12345;
  const auto next = [&seed] {
    seed = seed * 1103515245u + 12345u;
    return static_cast<int>((seed >> 16) & 255);
  };
  for (int i = 0; i < 23 * 17; ++i) {
    // Every fifth pixel is transparent and the remaining multiples of 7 are opaque, so both
    // extremes occur among the random alphas; index 35 counts as transparent because 5 is tested
    // first.
    const int a = i % 5 == 0 ? 0 : i % 7 == 0 ? 255 : next();
    pixels.push_back({next(), next(), next(), a});
  }
  // The offset of 30 exceeds the width of 23, so it moves the picture wholly off itself; the other
  // rows mix negative offsets, blur along one or both axes and opacities down to 0.
  const struct {
    bmp_position offset;
    bmp_blur_levels blur;
    int32_t opacity;
  } cases[] = {{{0, 0}, {0, 0}, 100}, {{3, -2}, {0, 0}, 45}, {{-4, 5}, {1, 3}, 80}, {{30, 0}, {2, 0}, 100}, {{1, 1}, {0, 2}, 0}};
  const bmp_color colour{240, 30, 120};
  for (const auto& c : cases) {
    const bmp_handle p = pictures_->make(23, 17, pixels);
    // The expected picture is built first because the render below overwrites p, while the steps
    // only read it.
    const rgba_picture want = relief_by_steps(*pictures_, p, c.offset, colour, c.blur, c.opacity);
    // The set is shared by all cases, so without the clear the earlier entries would be rendered
    // again.
    ASSERT_EQ(setrelief_clear(set_), 1);
    ASSERT_EQ(add(set_, c.offset, colour, c.blur, c.opacity), 1);
    ASSERT_EQ(setrelief_render(set_, p), 1);
    EXPECT_EQ(read_rgba(p).pixels, want.pixels) << c.offset.x << "," << c.offset.y << " blur " << c.blur.x_level;
  }
}

}  // namespace
