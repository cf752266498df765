// The layer: placement by anchor, blur and rotation, sharpness and opacity, the hit mask and the
// shadows, the life cycle of init and render, the copies of the effect sets, the values init
// refuses, and the copy into an xlayer.
#include "layer/layer.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "callmem/callmem.h"
#include "rootclass/rootclass.h"
#include "setfilter/setfilter.h"
#include "setrelief/setrelief.h"
#include "setshadow/setshadow.h"
#include "support/rgba_pictures.h"
#include "support/units_fixture.h"
#include "xlayer/xlayer.h"

namespace {

// The neutral settings from which the tests change single fields: outside a button, no flip, no
// sets, no angle, blur or sharpness, full opacity, reactivity 127. Anchor 1 puts the top left
// corner on x, y, so raw.left and raw.top can be read straight against the position.
layer_data plain(int32_t x = 0, int32_t y = 0, int32_t align = 1) {
  return layer_data{0, x, y, align, layer_flip_none, 0, 0, 0, 0, 0, 0, 100, 0, layer_combine_add, 0, 127};
}

// The live objects of the class that the handle belongs to.
int32_t live_objects_like(uint32_t handle) {
  // Clearing the low 22 bits leaves the upper ten, which name the class; a handle 0x00C00005
  // becomes 0x00C00000.
  return rootclass_get_instance_count(handle & ~((uint32_t{1} << 22) - 1));
}

// Unpacks a mask into one bool per pixel, row after row. A mask that cannot be read gives an empty
// vector, which fails a comparison with any expected vector that has elements.
std::vector<bool> mask_bits(bmp_handle m) {
  bmp_size size{};
  uint8_t* bits = nullptr;
  std::vector<bool> out;
  if (bmp_m_get_data(m, &size, nullptr, &bits) == 0) return out;
  // The pixels are packed without padding between rows, the highest bit first: pixel 10 is bit 5
  // of byte 1.
  for (int32_t i = 0; i < size.width * size.height; ++i) out.push_back(((bits[i >> 3] >> (7 - (i & 7))) & 1) != 0);
  return out;
}

// Holds one layer for the whole test, along with the pictures and sets that the helpers make.
// Tests can render through the same layer again and again, since an init is accepted on a layer
// that was already rendered.
class LayerTest : public UnitsUpTo<unit_index_layer> {
 protected:
  void SetUp() override {
    // The base goes first, because creating the layer and the pictures needs the units that it
    // brings up.
    UnitsUpTo<unit_index_layer>::SetUp();
    layer_ = layer_object_create();
    pictures_ = std::make_unique<rgba_pictures>();
  }
  void TearDown() override {
    layer_object_destroy(layer_);
    for (const uint32_t s : filters_) setfilter_object_destroy(s);
    for (const uint32_t s : reliefs_) setrelief_object_destroy(s);
    for (const uint32_t s : shadows_) setshadow_object_destroy(s);
    // Reset by hand: left to the destructor, the pictures would go after the base's TearDown, when
    // the units they need may be down.
    pictures_.reset();
    UnitsUpTo<unit_index_layer>::TearDown();
  }
  // Runs init, render and read-out in one go. EXPECT is used because ASSERT cannot stand in a
  // function that returns a value; after a failure the test goes on, with raw left zeroed if
  // nothing was written. The handles in raw name the layer's own bitmaps, so read them before the
  // layer is cleared or initialised again.
  layer_raw_data render(bmp_handle source, const layer_data& d) {
    layer_raw_data raw{};
    EXPECT_EQ(layer_init(layer_, source, &d), 1);
    EXPECT_EQ(layer_render(layer_), 1);
    EXPECT_EQ(layer_get_raw_layer(layer_, &raw), 1);
    return raw;
  }
  // The fixture keeps the handle and destroys the set in TearDown, so callers must not destroy it.
  // The same holds for relief() and shadow().
  setfilter_handle filter() {
    filters_.push_back(setfilter_object_create());
    return filters_.back();
  }
  setrelief_handle relief() {
    reliefs_.push_back(setrelief_object_create());
    return reliefs_.back();
  }
  // Adds the entries in order, so entry 0 becomes shadow 0 of the rendered layer. All share the
  // colour 1, 2, 3 and one opacity. An empty list gives a live set without shadows, which
  // layer_init turns down.
  setshadow_handle shadow(std::vector<std::pair<bmp_position, bmp_blur_levels>> entries, int32_t opacity = 100) {
    shadows_.push_back(setshadow_object_create());
    for (const auto& [offset, blur] : entries) {
      const bmp_color c{1, 2, 3};
      EXPECT_EQ(setshadow_add_shadow(shadows_.back(), &offset, &c, &blur, opacity), 1);
    }
    return shadows_.back();
  }

  layer_handle layer_ = 0;
  std::unique_ptr<rgba_pictures> pictures_;
  std::vector<uint32_t> filters_;
  std::vector<uint32_t> reliefs_;
  std::vector<uint32_t> shadows_;
};

// Anchors count down the columns: 1 to 3 are the left side at top, middle and bottom, 4 to 6 the
// middle, 7 to 9 the right side. For anchor 6 the left is 300 - 100 / 2 = 250 and the top 200 - 50
// = 150.
TEST_F(LayerTest, TheAnchorPlacesThePictureByItsWholeSides) {
  const bmp_handle source = pictures_->fill(100, 50, {10, 20, 30, 255});
  const struct {
    int32_t align, left, top;
  } cases[] = {{1, 300, 200}, {2, 300, 175}, {3, 300, 150}, {4, 250, 200}, {5, 250, 175},
               {6, 250, 150}, {7, 200, 200}, {8, 200, 175}, {9, 200, 150}};
  for (const auto& c : cases) {
    const layer_raw_data raw = render(source, plain(300, 200, c.align));
    EXPECT_EQ(raw.left, c.left) << c.align;
    EXPECT_EQ(raw.top, c.top) << c.align;
    EXPECT_EQ(raw.width, 100);
    EXPECT_EQ(raw.height, 50);
    // With no effect set, the picture must come through unchanged, whatever the anchor.
    EXPECT_EQ(bmp_rgba_same_content(raw.picture, source), 1);
  }
}

TEST_F(LayerTest, ABlurGrowsThePictureAndMovesItByTheMargin) {
  const bmp_handle source = pictures_->fill(40, 30, {10, 20, 30, 255});
  layer_data d = plain(100, 80, 1);
  // Level 2 adds a margin of 5 pixels at each end: the width goes from 40 to 50 and the left from
  // 100 to 95. The vertical blur stays 0, so height and top do not move.
  d.blur_x = 2;
  const layer_raw_data raw = render(source, d);
  EXPECT_EQ(raw.width, 50);
  EXPECT_EQ(raw.height, 30);
  EXPECT_EQ(raw.left, 95);
  EXPECT_EQ(raw.top, 80);
}

TEST_F(LayerTest, ARotatedLayerPutsItsAnchorOnThePosition) {
  std::vector<rgba_pixel> pixels;
  // Colour and alpha vary from pixel to pixel and both sides are odd, so a shifted or wrongly
  // rounded result shows up in the comparison.
  for (int i = 0; i < 37 * 21; ++i) pixels.push_back({i & 255, (i * 7) & 255, 90, 128 + (i & 127)});
  const bmp_handle source = pictures_->make(37, 21, pixels);
  // Both blur settings are tried with a corner, the centre and the opposite corner as the anchor.
  for (const int32_t blur : {0, 3}) {
    for (const int32_t align : {1, 5, 9}) {
      layer_data d = plain(200, 100, align);
      d.angle = 30;
      d.blur_x = blur;
      d.blur_y = blur;
      const layer_raw_data raw = render(source, d);
      // The same steps by hand.
      const bmp_handle blurred = pictures_->empty_rgba();
      const bmp_blur_levels levels{static_cast<uint32_t>(blur), static_cast<uint32_t>(blur)};
      // The blur comes before the rotation, and the rotation gets the grown picture. At blur 0
      // this call runs too, with both levels 0.
      ASSERT_EQ(bmp_rgba_box_blur(blurred, source, &levels, 0, 0, nullptr, nullptr), 1);
      const bmp_handle turned = pictures_->empty_rgba();
      bmp_position centre{};
      // centre receives the point of the turned picture that has to land on the layer's position.
      // Hence left + centre.x is 200 and top + centre.y is 100, with no separate term for the blur
      // margin.
      ASSERT_EQ(bmp_rgba_rotate(turned, blurred, 30, static_cast<bmp_anchor>(align), &centre), 1);
      EXPECT_EQ(raw.left + centre.x, 200) << blur << " " << align;
      EXPECT_EQ(raw.top + centre.y, 100) << blur << " " << align;
      EXPECT_EQ(bmp_rgba_same_content(raw.picture, turned), 1);
    }
  }
}

TEST_F(LayerTest, SharpnessDividesAnOpaqueNeighbourhoodByTheCentreWeightLess400) {
  // The weight of the centre pixel for each level; the entry for level 0 is not used, as the loop
  // starts at 1.
  const int centre_weight[9] = {0, 2000, 1120, 841, 703, 622, 567, 529, 500};
  for (int level = 1; level <= 8; ++level) {
    std::vector<rgba_pixel> pixels(9, {90, 90, 90, 255});
    // Index 4 is the centre of the 3 by 3 picture. Its red lies above the neighbours, its green
    // below them, and its blue equals them and so must stay 90.
    pixels[4] = {100, 50, 90, 255};
    const bmp_handle source = pictures_->make(3, 3, pixels);
    layer_data d = plain();
    d.sharpness = level;
    const layer_raw_data raw = render(source, d);
    const int c = centre_weight[level];
    // At level 1 red is (200000 - 36000) / 1600 = 102, truncated, and green (100000 - 36000) /
    // 1600 = 40. At level 8 red reaches 14000 / 100 = 140, while green comes to -110 and is held
    // at 0. Green is negative from level 4 on.
    const int red = std::min(255, (c * 100 - 400 * 90) / (c - 400));
    const int green = std::max(0, (c * 50 - 400 * 90) / (c - 400));
    EXPECT_EQ(read_rgba(raw.picture).at(1, 1), (rgba_pixel{red, green, 90, 255})) << level;
  }
}

TEST_F(LayerTest, OpacityZeroLeavesTransparentBlackAnEmptyMaskAndEmptyShadows) {
  const bmp_handle source = pictures_->fill(6, 4, {200, 100, 50, 255});
  layer_data d = plain();
  d.opacity = 0;
  // One shadow is sharp and one is blurred, so both ways of making a shadow meet a picture without
  // any alpha.
  d.shadow_set = shadow({{{2, 2}, {0, 0}}, {{0, 0}, {1, 1}}});
  const layer_raw_data raw = render(source, d);
  // The colour goes to 0 together with the alpha; the source's 200, 100, 50 must not remain under
  // the transparency.
  for (const rgba_pixel& p : read_rgba(raw.picture).pixels) EXPECT_EQ(p, (rgba_pixel{0, 0, 0, 0}));
  EXPECT_EQ(mask_bits(raw.mask), std::vector<bool>(24, false));
  // The shadows still exist and can be read; their alpha is zero because they are made from the
  // faded picture.
  ASSERT_EQ(layer_get_shadow_count(layer_), 2);
  for (int i = 0; i < 2; ++i) {
    layer_shadow_data s{};
    ASSERT_EQ(layer_get_shadow(layer_, i, &s), 1);
    for (const uint8_t a : read_alpha(s.alpha)) EXPECT_EQ(a, 0);
  }
  // Opacity 60 scales every alpha, truncated.
  d.opacity = 60;
  d.shadow_set = 0;
  // 255 * 60 / 100 is 153, and at an opacity above 0 the colour stays as it was.
  EXPECT_EQ(read_rgba(render(source, d).picture).at(0, 0), (rgba_pixel{200, 100, 50, 153}));
}

// The comparison is strict: at reactivity 128 the pixel with alpha 128 stays out. Reactivity 0
// takes in all but fully transparent pixels, and 255 leaves the mask empty, since no alpha can
// exceed it.
TEST_F(LayerTest, TheMaskSetsWhereAlphaExceedsTheReactivity) {
  const bmp_handle source = pictures_->make(4, 1, {{1, 1, 1, 0}, {1, 1, 1, 1}, {1, 1, 1, 128}, {1, 1, 1, 255}});
  const struct {
    uint8_t reactivity;
    std::vector<bool> bits;
  } cases[] = {{0, {false, true, true, true}}, {127, {false, false, true, true}}, {128, {false, false, false, true}},
               {255, {false, false, false, false}}};
  for (const auto& c : cases) {
    layer_data d = plain();
    d.reactivity = c.reactivity;
    EXPECT_EQ(mask_bits(render(source, d).mask), c.bits) << int{c.reactivity};
  }
}

TEST_F(LayerTest, ShadowsComeFromTheFinishedPictureAndArePlacedByOffsetAndMargin) {
  const bmp_handle source = pictures_->fill(20, 10, {9, 9, 9, 255});
  layer_data d = plain(50, 60, 1);
  d.opacity = 50;
  // The reactivity lies below the faded alpha of 127, so the mask bits of the sharp shadow are
  // set. With the source's alpha of 255 this would not tell whether the opacity had been applied;
  // the alpha check below does.
  d.reactivity = 100;
  d.shadow_set = shadow({{{4, -3}, {0, 0}}, {{0, 0}, {2, 0}}});
  const layer_raw_data raw = render(source, d);
  layer_shadow_data s{};
  ASSERT_EQ(layer_get_shadow(layer_, 0, &s), 1);
  // The offset is added to the layer's position: 50 + 4 = 54 and 60 - 3 = 57. Without a blur the
  // shadow keeps the picture's size.
  EXPECT_EQ(s.left, 54);
  EXPECT_EQ(s.top, 57);
  EXPECT_EQ(s.width, 20);
  EXPECT_EQ(s.height, 10);
  EXPECT_EQ(s.color.b, 3);
  // The shadow's own opacity is 100, so its alpha is that of the finished picture: 255 * 50 / 100,
  // truncated to 127.
  EXPECT_EQ(read_alpha(s.alpha), std::vector<uint8_t>(200, 127));
  EXPECT_EQ(mask_bits(s.mask), std::vector<bool>(200, true));
  ASSERT_EQ(layer_get_shadow(layer_, 1, &s), 1);
  // Blur level 2 grows the shadow by 5 pixels on the left and right: 50 - 5 = 45 and 20 + 10 = 30.
  // The layer's own picture is not moved by it.
  EXPECT_EQ(s.left, 45);
  EXPECT_EQ(s.top, 60);
  EXPECT_EQ(s.width, 30);
  EXPECT_EQ(s.height, 10);
  // The set holds two shadows, so index 2 is the first one past the end and is refused.
  EXPECT_EQ(layer_get_shadow(layer_, 2, &s), 0);
  // The picture stays as the opacity left it.
  EXPECT_EQ(read_rgba(raw.picture).at(3, 3), (rgba_pixel{9, 9, 9, 127}));
}

TEST_F(LayerTest, LifeCycle) {
  const bmp_handle source = pictures_->fill(5, 5, {1, 2, 3, 255});
  // A count of -1 means that the layer was not rendered; 0 is kept for a rendered layer without
  // shadows.
  EXPECT_EQ(layer_get_shadow_count(layer_), -1);
  EXPECT_EQ(layer_render(layer_), 0);
  layer_data d = plain();
  d.inside_button = 1;
  d.visible = layer_visible_always;
  ASSERT_EQ(layer_init(layer_, source, &d), 1);
  EXPECT_EQ(layer_is_initialized(layer_), 1);
  EXPECT_EQ(layer_get_shadow_count(layer_), -1);
  // The settings are stored by now, but the getters answer for a rendered layer: this one gives 0
  // despite inside_button being 1, and the one for visible fails.
  EXPECT_EQ(layer_is_inside_button(layer_), 0);
  int32_t visible = 0;
  EXPECT_EQ(layer_get_att_visible(layer_, &visible), 0);
  ASSERT_EQ(layer_render(layer_), 1);
  EXPECT_EQ(layer_was_rendered(layer_), 1);
  // A render uses up its init. To render again, the layer must be initialised again.
  EXPECT_EQ(layer_render(layer_), 0);
  EXPECT_EQ(layer_get_shadow_count(layer_), 0);
  EXPECT_EQ(layer_is_inside_button(layer_), 1);
  ASSERT_EQ(layer_get_att_visible(layer_, &visible), 1);
  EXPECT_EQ(visible, layer_visible_always);
  layer_raw_data raw{};
  ASSERT_EQ(layer_get_raw_layer(layer_, &raw), 1);
  EXPECT_EQ(raw.reactivity, 127);
  ASSERT_EQ(layer_clear(layer_), 1);
  EXPECT_EQ(layer_is_initialized(layer_), 0);
  EXPECT_EQ(layer_was_rendered(layer_), 0);
  EXPECT_EQ(layer_get_raw_layer(layer_, &raw), 0);
  // raw still carries the handle from before the clear. The bitmap behind it is the layer's own
  // and has been emptied, so a raw record must not be used past a clear.
  EXPECT_EQ(bmp_rgba_is_initialized(raw.picture), 0);
  // Clearing empties the layer but keeps the object, so its handle stays valid.
  EXPECT_EQ(layer_object_is(layer_), 1);
  EXPECT_EQ(layer_object_is(0), 0);
}

TEST_F(LayerTest, InitTakingHandsTheSourceOnAndRendersAsACopyWould) {
  const bmp_handle source = pictures_->fill(4, 3, {10, 20, 30, 200});
  const rgba_picture expected = read_rgba(source);
  for (const bool blurred : {false, true}) {
    SCOPED_TRACE(blurred);
    layer_data d = plain(7, 8);
    d.blur_x = blurred ? 1 : 0;
    // The one-pixel picture is just a live object to copy into; bmp_rgba_full_copy replaces its
    // content and size.
    const bmp_handle copy = pictures_->fill(1, 1, {0, 0, 0, 0});
    ASSERT_EQ(bmp_rgba_full_copy(copy, source), 1);
    // A plain init leaves its source intact, so the same copy can afterwards be handed to
    // layer_init_taking.
    const layer_raw_data reference = render(copy, d);
    // The reference is read out here because its handles name the layer's bitmaps, which the next
    // init and render replace.
    const rgba_picture picture = read_rgba(reference.picture);
    const std::vector<bool> mask = mask_bits(reference.mask);
    ASSERT_EQ(layer_init_taking(layer_, copy, &d), 1);
    // After a successful taking init the caller keeps the handle, but the picture behind it is
    // empty.
    EXPECT_EQ(bmp_rgba_is_initialized(copy), 0);
    ASSERT_EQ(layer_render(layer_), 1);
    layer_raw_data raw{};
    ASSERT_EQ(layer_get_raw_layer(layer_, &raw), 1);
    EXPECT_EQ(raw.left, reference.left);
    EXPECT_EQ(raw.width, reference.width);
    EXPECT_EQ(read_rgba(raw.picture).pixels, picture.pixels);
    EXPECT_EQ(mask_bits(raw.mask), mask);
  }
  // A refused init leaves the caller's picture as it was.
  layer_data bad = plain();
  bad.opacity = 101;
  EXPECT_EQ(layer_init_taking(layer_, source, &bad), 0);
  EXPECT_EQ(read_rgba(source).pixels, expected.pixels);
}

// A render that fails after the layer's picture took the source's pixels gives them back: the next
// render of the same init gives the full picture.
TEST_F(LayerTest, AFailedRenderKeepsTheSourceForTheNextOne) {
  const bmp_handle source = pictures_->fill(4, 3, {10, 20, 30, 200});
  const layer_data d = plain(1, 2);
  int failures = 0;
  // Each round moves the failing allocation one further, until a render gets through.
  for (uint32_t n = 0; n < 16; ++n) {
    // Init runs before the failure is armed, so the failure falls into the render. It is repeated
    // each round because the retry of the round before has used up the last init.
    ASSERT_EQ(layer_init(layer_, source, &d), 1);
    callmem_fail_allocations(n, 0);
    const int32_t rendered = layer_render(layer_);
    callmem_fail_allocations_disarm();
    if (rendered == 1) break;
    ++failures;
    // No new init in between: the failed render must have left the layer initialised and its
    // source whole.
    ASSERT_EQ(layer_render(layer_), 1) << n;
    layer_raw_data raw{};
    ASSERT_EQ(layer_get_raw_layer(layer_, &raw), 1);
    EXPECT_EQ(read_rgba(raw.picture).pixels, read_rgba(source).pixels) << n;
  }
  // Without a single failed render the loop would have proved nothing about the retry.
  EXPECT_GE(failures, 1);
}

TEST_F(LayerTest, TheSetCopiesGoOnlyAfterASuccessfulRender) {
  const setfilter_handle f = filter();
  ASSERT_EQ(setfilter_add_negative(f), 1);
  const setrelief_handle r = relief();
  const bmp_position o{0, 0};
  const bmp_color c{0, 0, 0};
  const bmp_blur_levels none{0, 0};
  // The caller's sets are filled before init, which takes its copies from them as they stand.
  ASSERT_EQ(setrelief_add_relief(r, &o, &c, &none, 0), 1);
  layer_data d = plain();
  d.filter_set = f;
  d.relief_set = r;
  d.shadow_set = shadow({{{1, 1}, {0, 0}}});
  // A blur that would grow the picture beyond 2048 pixels makes the render fail.
  d.blur_x = 2;
  const bmp_handle wide = pictures_->fill(2040, 1, {10, 20, 30, 255});
  ASSERT_EQ(layer_init(layer_, wide, &d), 1);
  // Two live filter sets: the caller's and the layer's copy. The failed render must not change
  // that number, as a later render of the same init needs the copy.
  EXPECT_EQ(live_objects_like(f), 2);
  EXPECT_EQ(layer_render(layer_), 0);
  EXPECT_EQ(layer_is_initialized(layer_), 1);
  EXPECT_EQ(layer_was_rendered(layer_), 0);
  EXPECT_EQ(live_objects_like(f), 2);
  EXPECT_EQ(live_objects_like(r), 2);
  // The layer works from its copies: the caller's sets may go (and change) after init.
  d.blur_x = 0;
  const bmp_handle source = pictures_->fill(2, 2, {10, 20, 30, 255});
  // This init replaces the copies held since the failed render. If they were leaked, the counts
  // after the render would be 2, not 1.
  ASSERT_EQ(layer_init(layer_, source, &d), 1);
  // Changes the caller's set after init. The result at the end shows the negative alone, 255 - 10
  // = 245, so the layer did not look at this set again.
  ASSERT_EQ(setfilter_add_light(f, 100), 1);
  ASSERT_EQ(layer_render(layer_), 1);
  EXPECT_EQ(live_objects_like(f), 1);
  EXPECT_EQ(live_objects_like(r), 1);
  EXPECT_EQ(live_objects_like(d.shadow_set), 1);
  layer_raw_data raw{};
  ASSERT_EQ(layer_get_raw_layer(layer_, &raw), 1);
  EXPECT_EQ(read_rgba(raw.picture).at(0, 0), (rgba_pixel{245, 235, 225, 255}));
}

TEST_F(LayerTest, InitRefusesBadValuesAndLeavesTheLayerAsItWas) {
  const bmp_handle source = pictures_->fill(3, 3, {1, 2, 3, 255});
  // Destroyed at once, to leave one handle of each kind that no longer names a live object.
  const setfilter_handle dead_filter = setfilter_object_create();
  setfilter_object_destroy(dead_filter);
  const setrelief_handle dead_relief = setrelief_object_create();
  setrelief_object_destroy(dead_relief);
  const setshadow_handle dead_shadow = setshadow_object_create();
  setshadow_object_destroy(dead_shadow);
  using change = void (*)(layer_data&);
  // One limit of one field, as a pair of edits to plain settings: the last accepted value and the
  // first refused one. The name goes into the failure message.
  struct bound {
    const char* name;
    change at_bound;  // accepted
    change past;      // refused
  };
  // Inside a button, visible must lie in 31 to 33 and also limits combine: 31 and 32 are accepted
  // with 22 and refused here with 23 and 21, while 33 is accepted with 21. Outside a button
  // visible is not checked, so the last row has no bad visible value and puts a bad align in its
  // place.
  const bound bounds[] = {
      {"x low", [](layer_data& d) { d.x = -640; }, [](layer_data& d) { d.x = -641; }},
      {"x high", [](layer_data& d) { d.x = 1280; }, [](layer_data& d) { d.x = 1281; }},
      {"y low", [](layer_data& d) { d.y = -480; }, [](layer_data& d) { d.y = -481; }},
      {"y high", [](layer_data& d) { d.y = 960; }, [](layer_data& d) { d.y = 961; }},
      {"align low", [](layer_data& d) { d.align = 1; }, [](layer_data& d) { d.align = 0; }},
      {"align high", [](layer_data& d) { d.align = 9; }, [](layer_data& d) { d.align = 10; }},
      {"flip low", [](layer_data& d) { d.flip = 11; }, [](layer_data& d) { d.flip = 10; }},
      {"flip high", [](layer_data& d) { d.flip = 14; }, [](layer_data& d) { d.flip = 15; }},
      {"angle low", [](layer_data& d) { d.angle = -180; }, [](layer_data& d) { d.angle = -181; }},
      {"angle high", [](layer_data& d) { d.angle = 180; }, [](layer_data& d) { d.angle = 181; }},
      {"blur x low", [](layer_data& d) { d.blur_x = 0; }, [](layer_data& d) { d.blur_x = -1; }},
      {"blur x high", [](layer_data& d) { d.blur_x = 32; }, [](layer_data& d) { d.blur_x = 33; }},
      {"blur y low", [](layer_data& d) { d.blur_y = 0; }, [](layer_data& d) { d.blur_y = -1; }},
      {"blur y high", [](layer_data& d) { d.blur_y = 32; }, [](layer_data& d) { d.blur_y = 33; }},
      {"sharpness low", [](layer_data& d) { d.sharpness = 0; }, [](layer_data& d) { d.sharpness = -1; }},
      {"sharpness high", [](layer_data& d) { d.sharpness = 8; }, [](layer_data& d) { d.sharpness = 9; }},
      {"opacity low", [](layer_data& d) { d.opacity = 0; }, [](layer_data& d) { d.opacity = -1; }},
      {"opacity high", [](layer_data& d) { d.opacity = 100; }, [](layer_data& d) { d.opacity = 101; }},
      {"combine low", [](layer_data& d) { d.combine = 21; }, [](layer_data& d) { d.combine = 20; }},
      {"combine high", [](layer_data& d) { d.combine = 24; }, [](layer_data& d) { d.combine = 25; }},
      {"button visible low",
       [](layer_data& d) { d.inside_button = 1, d.visible = 31, d.combine = 22; },
       [](layer_data& d) { d.inside_button = 1, d.visible = 30, d.combine = 22; }},
      {"button visible high",
       [](layer_data& d) { d.inside_button = 1, d.visible = 33, d.combine = 21; },
       [](layer_data& d) { d.inside_button = 1, d.visible = 34, d.combine = 22; }},
      {"button selected",
       [](layer_data& d) { d.inside_button = 1, d.visible = 31, d.combine = 22; },
       [](layer_data& d) { d.inside_button = 1, d.visible = 31, d.combine = 23; }},
      {"button not selected",
       [](layer_data& d) { d.inside_button = 1, d.visible = 32, d.combine = 22; },
       [](layer_data& d) { d.inside_button = 1, d.visible = 32, d.combine = 21; }},
      {"outside a button any visible", [](layer_data& d) { d.visible = 77; }, [](layer_data& d) { d.align = 0; }},
  };
  // A rendered layer stands as the state that a refusal keeps.
  const layer_data previous = plain(7, 8, 1);
  ASSERT_EQ(layer_init(layer_, source, &previous), 1);
  ASSERT_EQ(layer_render(layer_), 1);
  for (const bound& b : bounds) {
    layer_data d = plain();
    b.past(d);
    EXPECT_EQ(layer_init(layer_, source, &d), 0) << b.name;
    layer_raw_data raw{};
    ASSERT_EQ(layer_get_raw_layer(layer_, &raw), 1) << b.name;
    // The refused settings have x 0 and the standing layer has 7, so 7 shows that the earlier
    // render is still in place.
    EXPECT_EQ(raw.left, 7) << b.name;
  }
  layer_data d = plain();
  d.filter_set = dead_filter;
  EXPECT_EQ(layer_init(layer_, source, &d), 0);
  // Back to plain settings each time, so that one bad handle alone decides the result.
  d = plain();
  d.relief_set = dead_relief;
  EXPECT_EQ(layer_init(layer_, source, &d), 0);
  d = plain();
  d.shadow_set = dead_shadow;
  EXPECT_EQ(layer_init(layer_, source, &d), 0);
  d = plain();
  d.shadow_set = filter();  // a live handle of another kind
  EXPECT_EQ(layer_init(layer_, source, &d), 0);
  EXPECT_EQ(layer_init(layer_, source, nullptr), 0);
  // The settings are the ones accepted above; here the source without a picture is the reason for
  // the refusal.
  EXPECT_EQ(layer_init(layer_, pictures_->empty_rgba(), &previous), 0);
  EXPECT_EQ(layer_was_rendered(layer_), 1);
  // The accepted values come last, because the first successful init gives up the rendered state
  // that the checks above rely on.
  for (const bound& b : bounds) {
    layer_data ok = plain();
    b.at_bound(ok);
    EXPECT_EQ(layer_init(layer_, source, &ok), 1) << b.name;
  }
  // A shadow set without shadows passes the checks and fails after them: not initialised.
  d = plain();
  d.shadow_set = shadow({});
  EXPECT_EQ(layer_init(layer_, source, &d), 0);
  EXPECT_EQ(layer_is_initialized(layer_), 0);
}

// Each row holds the layer's codes and those expected in the xlayer: combine 21 to 24 become 11 to
// 14, and visible 31 to 33 become 21 to 23. Any other visible tried here, 0 and 5, becomes 0.
TEST_F(LayerTest, FillXlayerTranslatesTheCodesAndCopiesEachShadow) {
  const uint32_t x = xlayer_object_create();
  const bmp_handle source = pictures_->fill(4, 3, {100, 150, 200, 255});
  const struct {
    int32_t combine, visible, xcombine, xvisible;
  } cases[] = {{21, 0, 11, 0}, {22, 31, 12, 21}, {23, 32, 13, 22}, {24, 33, 14, 23}, {21, 5, 11, 0}};
  for (const auto& c : cases) {
    layer_data d = plain(10, 20, 1);
    d.combine = c.combine;
    d.visible = c.visible;
    d.shadow_set = shadow({{{1, 2}, {0, 0}}}, 40);
    ASSERT_EQ(layer_init(layer_, source, &d), 1);
    // Refused while the layer is initialised but not rendered.
    EXPECT_EQ(layer_fill_xlayer(layer_, x), 0);
    ASSERT_EQ(layer_render(layer_), 1);
    ASSERT_EQ(layer_fill_xlayer(layer_, x), 1);
    xlayer_raw_data raw{};
    ASSERT_EQ(xlayer_get_raw_data(x, &raw), 1);
    EXPECT_EQ(raw.combine, c.xcombine);
    EXPECT_EQ(raw.visible, c.xvisible);
    EXPECT_EQ(raw.left, 10);
    EXPECT_EQ(raw.width, 4);
    EXPECT_EQ(bmp_rgba_same_content(raw.picture, source), 1);
    // The same xlayer is filled in every round, so a count of 1 also shows that the new shadows
    // replace the old ones instead of joining them.
    ASSERT_EQ(xlayer_get_shadow_count(x), 1);
    xlayer_shadow_data s{};
    ASSERT_EQ(xlayer_get_shadow_data(x, 0, &s), 1);
    EXPECT_EQ(s.left, 11);
    EXPECT_EQ(s.top, 22);
    // The shadow arrives as a picture in the shadow's colour, with alpha 255 * 40 / 100 = 102.
    // That is below the reactivity of 127, so its mask has no bit set.
    EXPECT_EQ(read_rgba(s.picture).at(2, 2), (rgba_pixel{1, 2, 3, 102}));
    EXPECT_EQ(mask_bits(s.mask), std::vector<bool>(12, false));
  }
  EXPECT_EQ(layer_fill_xlayer(layer_, 0), 0);
  xlayer_object_destroy(x);
}

}  // namespace
