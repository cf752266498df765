// The image resource: the five aspect modes, the selection of bounds, the stepwise resize and its
// limits, and the values that init refuses.
#include "resimage/resimage.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <vector>

#include "bilinear/bilinear.h"
#include "support/rgba_pictures.h"
#include "support/units_fixture.h"

namespace {

// Equality covers all four channels exactly, with no tolerance for rounding in a resize.
struct pixel {
  int32_t r, g, b, a;
  bool operator==(const pixel&) const = default;
};

// Pixels lie row by row, so in a picture 200 wide (100, 67) is index 67 * 200 + 100 = 13500.
// Callers keep x and y inside the picture.
struct picture : rgba_planes {
  pixel at(int32_t x, int32_t y) const {
    const size_t i = static_cast<size_t>(y * width + x);
    return {r[i], g[i], b[i], a[i]};
  }
};

// The returned picture has to own its pixels, because the fixture's render() destroys the bitmap
// before handing the picture back.
picture read(bmp_handle rgba) { return picture{read_planes(rgba)}; }

// An opaque picture whose pixel colour the function gives.
bmp_handle make_picture(int32_t width, int32_t height,
                        const std::function<bmp_color(int32_t, int32_t)>& color) {
  // The handle passes to the caller, who destroys it. No fill colour is given to the init; the
  // loops below write each pixel of the four planes.
  const bmp_handle p = bmp_rgba_object_create();
  const bmp_size size{width, height};
  EXPECT_EQ(bmp_rgba_init(p, &size, 0, nullptr, 0), 1);
  uint8_t *r = nullptr, *g = nullptr, *b = nullptr, *a = nullptr;
  bmp_rgba_get_data(p, nullptr, nullptr, &r, &g, &b, &a);
  for (int32_t y = 0; y < height; ++y) {
    for (int32_t x = 0; x < width; ++x) {
      const size_t i = static_cast<size_t>(y * width + x);
      const bmp_color c = color(x, y);
      r[i] = c.r;
      g[i] = c.g;
      b[i] = c.b;
      a[i] = 255;
    }
  }
  return p;
}

constexpr bmp_color red{255, 0, 0};
constexpr bmp_color green{0, 255, 0};
constexpr bmp_color blue{0, 0, 255};

// Alpha must be 255 too, so a pixel blended with a transparent neighbour does not count as the
// colour.
bool is(const pixel& p, const bmp_color& c) { return p == pixel{c.r, c.g, c.b, 255}; }

class ResimageTest : public UnitsUpTo<unit_index_resimage> {
 protected:
  void SetUp() override {
    // The base set-up comes before the first bitmap is created, and TearDown mirrors this by
    // destroying the bitmaps before the base tear-down runs.
    UnitsUpTo<unit_index_resimage>::SetUp();
    // 300 x 100: a red upper half and a blue lower half; and three thirds red, green, blue.
    halves_ = make_picture(300, 100, [](int32_t, int32_t y) { return y < 50 ? red : blue; });
    // Columns 0 to 99 are red, 100 to 199 green and 200 to 299 blue. The colour depends on x alone
    // here and on y alone in the halves, so each picture shows placement along one axis.
    thirds_ = make_picture(300, 100, [](int32_t x, int32_t) {
      return x < 100 ? red : x < 200 ? green : blue;
    });
  }
  void TearDown() override {
    bmp_rgba_object_destroy(halves_);
    bmp_rgba_object_destroy(thirds_);
    UnitsUpTo<unit_index_resimage>::TearDown();
  }

  // Renders the source into 200 x 200; `result` receives the render's answer.
  picture render(bmp_handle source, int32_t aspect, int32_t adjust,
                 const bmp_position* origin = nullptr, const bmp_rectangle* bounds = nullptr,
                 int32_t* result = nullptr) {
    // Each call builds its own object and target and destroys both, so no state passes from one
    // render to the next. The source stays with the caller.
    const resimage_handle object = resimage_object_create();
    const bmp_size size{200, 200};
    // Passing bounds is what switches the selection; without them the entire source is used and a
    // null pointer goes in.
    EXPECT_EQ(
        resimage_init(object, &size, aspect, adjust, origin,
                      bounds != nullptr ? resimage_selection_bounds : resimage_selection_entire,
                      bounds, source),
        1);
    const bmp_handle target = bmp_rgba_object_create();
    const int32_t rendered = resimage_render(object, target);
    // With `result` given, the answer is handed over unchecked and the caller has to test it;
    // otherwise anything but 1 is a failure here.
    if (result != nullptr) {
      *result = rendered;
    } else {
      EXPECT_EQ(rendered, 1);
    }
    picture p = read(target);
    bmp_rgba_object_destroy(target);
    resimage_object_destroy(object);
    return p;
  }

  bmp_handle halves_ = 0;
  bmp_handle thirds_ = 0;
};

// Rows first..last hold the fitted image (red above, blue below), the others are transparent.
TEST_F(ResimageTest, BaseFitsInsideAtTheAdjust) {
  // At 200 wide, the 300 x 100 source becomes 100 * 200 / 300 = 66 rows high, which leaves 134
  // free rows. Adjust -100 puts them all below the image (first row 0), 0 splits them (67) and 100
  // puts them all above (134).
  struct base_case {
    int32_t adjust;
    int32_t first;
  };
  for (const base_case c : {base_case{0, 67}, base_case{-100, 0}, base_case{100, 134}}) {
    const picture p = render(halves_, resimage_aspect_base, c.adjust);
    // The 66 rows run from first to first + 65, so the three cases end at rows 132, 65 and 199.
    const int32_t last = c.first + 65;
    EXPECT_TRUE(is(p.at(100, c.first), red)) << c.adjust;
    // Columns 0 and 199 are probed as well as the middle, since the image has to reach both sides.
    EXPECT_TRUE(is(p.at(0, c.first + 10), red)) << c.adjust;
    EXPECT_TRUE(is(p.at(199, last), blue)) << c.adjust;
    // At adjust -100 the image touches the top edge and at 100 the bottom edge, so there is no row
    // beyond it to probe there.
    if (c.first > 0) {
      EXPECT_EQ(p.at(100, c.first - 1).a, 0) << c.adjust;
    }
    if (last < 199) {
      EXPECT_EQ(p.at(100, last + 1).a, 0) << c.adjust;
    }
  }
}

TEST_F(ResimageTest, ZoomShowsTheMiddleWindow) {
  // To fill 200 x 200 the source is doubled, so a window of 100 x 100 source pixels is visible and
  // 200 columns are left over. Adjust -100 starts the window at column 0, 0 at column 100 and 100
  // at column 200, which is exactly one third each time.
  struct zoom_case {
    int32_t adjust;
    bmp_color shown;
  };
  for (const zoom_case c : {zoom_case{0, green}, zoom_case{-100, red}, zoom_case{100, blue}}) {
    const picture p = render(thirds_, resimage_aspect_zoom, c.adjust);
    // The window's edges fall on the colour borders, so a window shifted by a single source column
    // would bring another colour in at x 0 or 199.
    for (int32_t x : {0, 100, 199}) {
      for (int32_t y : {0, 199}) EXPECT_TRUE(is(p.at(x, y), c.shown)) << c.adjust;
    }
  }
}

TEST_F(ResimageTest, EchoRepeatsAlongTheFreeAxis) {
  // Adjust 0 puts one copy at row 67, where the base aspect has its image, and the others follow
  // at steps of the fitted height of 66: 67 - 66 = 1, 67 + 66 = 133 and 133 + 66 = 199.
  const picture p = render(halves_, resimage_aspect_echo, 0);
  // Copies start at rows -65, 1, 67, 133 and 199: each start is red, the row above it blue.
  for (int32_t start : {1, 67, 133, 199}) {
    // The copy at 199 has just one visible row, its first, because the target ends there.
    EXPECT_TRUE(is(p.at(100, start), red)) << start;
    EXPECT_TRUE(is(p.at(100, start - 1), blue)) << start;
  }
  // Of the copy's 66 rows the upper 33 are red, which makes 1 to 33 red and 34 to 66 blue.
  EXPECT_TRUE(is(p.at(100, 33), red));
  EXPECT_TRUE(is(p.at(100, 34), blue)) << "the copy at 1 turns blue halfway";
}

TEST_F(ResimageTest, TileStartsAtTheOrigin) {
  // Tile keeps the source at its own size. The origin is the source point shown at the target's
  // top left corner, so target column x shows source column x + 10.
  const bmp_position origin{10, 0};
  const picture p = render(thirds_, resimage_aspect_tile, 0, &origin);
  EXPECT_TRUE(is(p.at(0, 0), red));
  // Column 89 shows source column 99, the last red one.
  EXPECT_TRUE(is(p.at(89, 0), red));
  EXPECT_TRUE(is(p.at(90, 0), green)) << "column 90 shows the image's column 100";
  // Column 190 shows source column 200, the first blue one, and row 150 falls in the second row of
  // copies.
  EXPECT_TRUE(is(p.at(190, 150), blue));
  EXPECT_TRUE(is(p.at(90, 100), green)) << "row 100 starts the second row of copies";
}

TEST_F(ResimageTest, SpreadStretchesAndBoundsSelect) {
  const picture spread = render(thirds_, resimage_aspect_spread, 0);
  // The width shrinks from 300 to 200 while the height doubles, so proportions are not kept:
  // column 100 shows the source near column 150, well inside the green third.
  EXPECT_TRUE(is(spread.at(0, 199), red));
  EXPECT_TRUE(is(spread.at(100, 0), green));
  EXPECT_TRUE(is(spread.at(199, 0), blue));
  // The green third alone, clipped to the source at the bottom.
  const bmp_rectangle green_third{100, 0, 200, 400};
  // The bottom of 400 is accepted although the source has 100 rows. The right edge of 200 is
  // exclusive: with column 200 included, blue would be mixed into the last target column.
  const picture selected = render(thirds_, resimage_aspect_spread, 0, nullptr, &green_third);
  EXPECT_TRUE(is(selected.at(0, 0), green));
  EXPECT_TRUE(is(selected.at(199, 199), green));
  // Bounds that start outside the source: a transparent picture, and success.
  const bmp_rectangle outside{300, 0, 400, 100};
  // Left 300 is one past the last source column, 299, so nothing is selected. The answer is taken
  // through `result` to be checked next to the picture.
  int32_t result = 0;
  const picture empty = render(thirds_, resimage_aspect_base, 0, nullptr, &outside, &result);
  EXPECT_EQ(result, 1);
  // The width is asserted first, because the loop over an empty alpha plane would pass without
  // checking a single pixel.
  ASSERT_EQ(empty.width, 200);
  for (uint8_t alpha : empty.a) ASSERT_EQ(alpha, 0);
}

// Renders that write every pixel of the target give the same picture into a target that held
// another picture before; a render that fails leaves the target transparent black at its size.
TEST_F(ResimageTest, RenderIntoAUsedTarget) {
  // 200 x 100 with a transparent left half, so that clear pixels of the result are seen.
  const bmp_handle source = make_picture(200, 100, [](int32_t x, int32_t) { return x < 60 ? red : blue; });
  uint8_t* alpha = nullptr;
  bmp_rgba_get_data(source, nullptr, nullptr, nullptr, nullptr, nullptr, &alpha);
  // Clearing the alpha leaves the colours in place, so the transparent half still holds red up to
  // column 59 and blue from 60 to 99.
  for (int32_t i = 0; i < 200 * 100; ++i) alpha[i] = (i % 200) < 100 ? 0 : 255;
  // Going from 2048 columns to 1 needs eleven halvings, one more than the resize allows, which
  // makes this the source of the failing case.
  const bmp_handle wide = make_picture(2048, 1, [](int32_t, int32_t) { return green; });
  struct render_case {
    const char* name;
    bmp_size size;
    int32_t aspect;
    bmp_handle source;
    int32_t result;
  };
  // Base and echo appear only with sizes in the source's own 2 : 1 proportions, where the fitted
  // image leaves no bars. Zoom also gets a square target, since it fills the target whatever the
  // proportions.
  const render_case cases[] = {
      {"spread", {70, 150}, resimage_aspect_spread, source, 1},
      {"zoom, same proportions", {100, 50}, resimage_aspect_zoom, source, 1},
      {"base, same proportions", {400, 200}, resimage_aspect_base, source, 1},
      {"echo, same proportions", {100, 50}, resimage_aspect_echo, source, 1},
      {"same size", {200, 100}, resimage_aspect_base, source, 1},
      {"zoom, other proportions", {100, 100}, resimage_aspect_zoom, source, 1},
      {"spread, too many halvings", {1, 1}, resimage_aspect_spread, wide, 0},
  };
  // No case has this size, so the render must change the used target's size as well as its pixels.
  // A pixel left over would show as white with alpha 200.
  const bmp_size used_size{90, 90};
  const bmp_color white{255, 255, 255};
  for (const render_case& c : cases) {
    const resimage_handle object = resimage_object_create();
    ASSERT_EQ(resimage_init(object, &c.size, c.aspect, 0, nullptr, resimage_selection_entire, nullptr,
                            c.source),
              1)
        << c.name;
    const bmp_handle fresh = bmp_rgba_object_create();
    const bmp_handle used = bmp_rgba_object_create();
    ASSERT_EQ(bmp_rgba_init(used, &used_size, 1, &white, 200), 1);
    // One object renders into both targets, so the only difference between the two runs is what
    // the target held before.
    EXPECT_EQ(resimage_render(object, fresh), c.result) << c.name;
    EXPECT_EQ(resimage_render(object, used), c.result) << c.name;
    const picture a = read(fresh);
    const picture b = read(used);
    // The size is checked for the failing case too: after a failed render the target is still
    // initialised, at the size asked for.
    EXPECT_EQ(b.width, c.size.width) << c.name;
    EXPECT_EQ(b.height, c.size.height) << c.name;
    EXPECT_TRUE(a.r == b.r && a.g == b.g && a.b == b.b && a.a == b.a) << c.name;
    if (c.result == 0) {
      // Comparing the two targets would not notice both holding the same wrong content, so a
      // failed render is also checked against zero pixel by pixel.
      for (size_t i = 0; i < b.a.size(); ++i) {
        ASSERT_EQ(b.at(static_cast<int32_t>(i) % b.width, static_cast<int32_t>(i) / b.width),
                  (pixel{0, 0, 0, 0}))
            << c.name;
      }
    }
    bmp_rgba_object_destroy(used);
    bmp_rgba_object_destroy(fresh);
    resimage_object_destroy(object);
  }
  bmp_rgba_object_destroy(wide);
  bmp_rgba_object_destroy(source);
}

// Rendering while taking the source gives the same picture as rendering; the source is left empty
// only where the result is the whole source as it is.
TEST_F(ResimageTest, RenderTakingGivesTheSamePicture) {
  struct taking_case {
    const char* name;
    bmp_size size;
    int32_t aspect;
    int32_t selection;
    // True where the source must be uninitialised after the taking render.
    bool taken;
  };
  // Tile at the source's own size with origin (0, 0) shows the whole source unchanged, and yet the
  // source is kept. Bounds as large as the target do not lead to taking either, as they cover just
  // a part of the source.
  const taking_case cases[] = {
      {"same size", {300, 100}, resimage_aspect_base, resimage_selection_entire, true},
      {"same size, zoom", {300, 100}, resimage_aspect_zoom, resimage_selection_entire, true},
      {"same size, tile", {300, 100}, resimage_aspect_tile, resimage_selection_entire, false},
      {"resized", {150, 50}, resimage_aspect_spread, resimage_selection_entire, false},
      {"bounds of the target's size", {100, 100}, resimage_aspect_base, resimage_selection_bounds, false},
  };
  const bmp_position origin{0, 0};
  const bmp_rectangle bounds{100, 0, 200, 100};
  for (const taking_case& c : cases) {
    // Red follows the column and green the row, so a shifted or mirrored picture differs. The cast
    // wraps red at column 256, which becomes 0 again.
    const bmp_handle source = make_picture(300, 100, [](int32_t x, int32_t y) {
      return bmp_color{static_cast<uint8_t>(x), static_cast<uint8_t>(y), 7};
    });
    const resimage_handle object = resimage_object_create();
    // Origin and bounds are passed in each case, also where the aspect or the selection makes no
    // use of them.
    ASSERT_EQ(resimage_init(object, &c.size, c.aspect, 0, &origin, c.selection, &bounds, source), 1) << c.name;
    const bmp_handle copied = bmp_rgba_object_create();
    const bmp_handle taken = bmp_rgba_object_create();
    // The plain render has to come first: the taking render may empty the source, and a render
    // from an uninitialised source is refused.
    ASSERT_EQ(resimage_render(object, copied), 1) << c.name;
    ASSERT_EQ(resimage_render_taking(object, taken), 1) << c.name;
    EXPECT_EQ(bmp_rgba_same_content(copied, taken), 1) << c.name;
    EXPECT_EQ(read(taken).width, c.size.width) << c.name;
    EXPECT_EQ(bmp_rgba_is_initialized(source), c.taken ? 0 : 1) << c.name;
    bmp_rgba_object_destroy(taken);
    bmp_rgba_object_destroy(copied);
    resimage_object_destroy(object);
    // An emptied source still has a live handle, so it is destroyed in both kinds of case.
    bmp_rgba_object_destroy(source);
  }
}

TEST_F(ResimageTest, StepwiseResizeTakesAtMostTenPassesPerAxis) {
  struct resize_case {
    bmp_size from;
    bmp_size to;
    int32_t expected;
  };
  // A pass halves, rounding up, or doubles. 1024 reaches 1 in ten passes and 2048 needs eleven.
  // 1025 goes 513, 257, 129, 65, 33, 17, 9, 5, 3, 2, which is ten passes to 2, and 1 would be the
  // eleventh. Upwards, ten doublings of 1 give 1024, so 1025 is refused. The 5 x 5 case needs no
  // pass and must still fill the target.
  const resize_case cases[] = {
      {{1024, 1}, {1, 1}, 1}, {{2048, 1}, {1, 1}, 0}, {{1, 1}, {1024, 1}, 1},
      {{1, 1}, {1025, 1}, 0}, {{1, 1}, {1, 2048}, 0}, {{1, 1024}, {1, 1}, 1},
      {{1025, 3}, {1, 3}, 0}, {{1025, 3}, {2, 3}, 1}, {{300, 100}, {7, 900}, 1},
      {{5, 5}, {5, 5}, 1},
  };
  for (const resize_case& c : cases) {
    const bmp_handle source =
        make_picture(c.from.width, c.from.height, [](int32_t, int32_t) { return green; });
    const bmp_handle target = bmp_rgba_object_create();
    EXPECT_EQ(resimage_stepwise_resize(target, source, &c.to), c.expected)
        << c.from.width << "x" << c.from.height << " to " << c.to.width << "x" << c.to.height;
    if (c.expected == 1) {
      const picture p = read(target);
      EXPECT_EQ(p.width, c.to.width);
      EXPECT_EQ(p.height, c.to.height);
      // The far corner of a plain green source must be exactly green after the passes, so neither
      // rounding nor the edge may alter the colour.
      EXPECT_TRUE(is(p.at(p.width - 1, p.height - 1), green));
    }
    bmp_rgba_object_destroy(target);
    bmp_rgba_object_destroy(source);
  }
}

// The stepwise resize gives the pixels of its passes run one by one (width first, halving or
// doubling until the last pass reaches the size), with partly covered pixels.
TEST_F(ResimageTest, StepwiseResizeMatchesItsPassesOneByOne) {
  struct pass_case {
    bmp_size from;
    bmp_size to;
  };
  // The rows differ in their passes: 1024 to 640 is a single one cut short at the goal, 50 to 130
  // goes by way of 100, and 64 x 64 to 64 x 20 leaves the width alone.
  const pass_case cases[] = {{{300, 100}, {7, 900}}, {{1024, 768}, {640, 480}}, {{50, 40}, {130, 9}},
                             {{64, 64}, {64, 20}},   {{33, 10}, {120, 10}}};
  for (const pass_case& c : cases) {
    const bmp_handle source = make_picture(c.from.width, c.from.height, [](int32_t x, int32_t y) {
      return bmp_color{static_cast<uint8_t>(x * 7 + y), static_cast<uint8_t>(x ^ y), static_cast<uint8_t>(y * 3)};
    });
    uint8_t* alpha = nullptr;
    uint32_t count = 0;
    bmp_rgba_get_data(source, nullptr, &count, nullptr, nullptr, nullptr, &alpha);
    // The pattern mixes clear, opaque and partly covered pixels: index 20 gives 0, 21 gives 255
    // and 22 gives 286, which wraps to 30.
    for (uint32_t i = 0; i < count; ++i) alpha[i] = static_cast<uint8_t>(i % 5 == 0 ? 0 : i % 3 == 0 ? 255 : i * 13);
    // The passes one by one, each into a new bitmap.
    std::vector<bmp_handle> steps{source};
    bmp_size current = c.from;
    // `side` selects the width or the height of `current`, which carries the size reached so far
    // from one call to the next. The lambda returns void because ASSERT_EQ needs that, and a
    // failed assertion leaves the lambda, not the test.
    const auto run = [&](int32_t bmp_size::*side, int32_t goal, uint32_t direction) {
      while (current.*side != goal) {
        const int32_t s = current.*side;
        // Each step is held at the goal: 50 to 130 gives 100 and then min(130, 200) = 130, and on
        // the way from 300 to 7 the step from 10 gives max(7, 5) = 7. Without the limit the loop
        // would pass the goal and not meet its end condition.
        const int32_t next = goal > s ? std::min(goal, s * 2) : std::max(goal, (s + 1) / 2);
        // `current` changes before the resize call, which takes it as the size of the new bitmap;
        // the other side keeps its value.
        current.*side = next;
        const bmp_handle to = bmp_rgba_object_create();
        ASSERT_EQ(bilinear_resize_rgba(to, steps.back(), &current, direction), 1);
        steps.push_back(to);
      }
    };
    // The order matters, since each pass rounds its pixels: with height first, the bytes need not
    // be the same.
    run(&bmp_size::width, c.to.width, bilinear_direction_width);
    run(&bmp_size::height, c.to.height, bilinear_direction_height);
    const bmp_handle target = bmp_rgba_object_create();
    ASSERT_EQ(resimage_stepwise_resize(target, source, &c.to), 1) << c.from.width << "x" << c.from.height;
    const picture expected = read(steps.back());
    const picture got = read(target);
    EXPECT_TRUE(got.width == expected.width && got.height == expected.height && got.r == expected.r &&
                got.g == expected.g && got.b == expected.b && got.a == expected.a)
        << c.from.width << "x" << c.from.height;
    bmp_rgba_object_destroy(target);
    // The source is the first entry of `steps`, so this loop destroys it as well.
    for (bmp_handle h : steps) bmp_rgba_object_destroy(h);
  }
}

TEST_F(ResimageTest, RefusedInitLeavesTheObjectCleared) {
  const bmp_size good{20, 20};
  const bmp_size zero{0, 20};
  const bmp_size too_high{20, 2049};
  const bmp_position origin{0, 0};
  const bmp_position origin_outside{2048, 0};
  const bmp_rectangle bounds{0, 0, 10, 10};
  // Left equal to right is an empty area and already refused; the next rectangle has its bottom
  // above its top.
  const bmp_rectangle left_not_below_right{10, 0, 10, 10};
  const bmp_rectangle top_not_above_bottom{0, 10, 10, 9};
  const bmp_rectangle right_outside{0, 0, 2049, 10};
  const bmp_handle target = bmp_rgba_object_create();
  const bmp_handle uninitialised = bmp_rgba_object_create();
  // A destroyed handle (its slot stays free while the cases run).
  const bmp_handle dead = bmp_rgba_object_create();
  bmp_rgba_object_destroy(dead);
  struct init_case {
    const char* name;
    const bmp_size* size;
    int32_t aspect, adjust;
    const bmp_position* origin;
    int32_t selection;
    const bmp_rectangle* bounds;
    bmp_handle source;
    int32_t expected;
  };
  // The aspects run from 101 to 105, of which 105 is tile, the one that needs an origin. Selection
  // 201 takes the entire source and 202 needs bounds. Values just outside these ranges, and
  // outside -100 to 100 for the adjust, are refused.
  const init_case cases[] = {
      {"good", &good, 101, 0, nullptr, 201, nullptr, thirds_, 1},
      {"no size", nullptr, 101, 0, nullptr, 201, nullptr, thirds_, 0},
      {"size 0", &zero, 101, 0, nullptr, 201, nullptr, thirds_, 0},
      {"size 2049", &too_high, 101, 0, nullptr, 201, nullptr, thirds_, 0},
      {"aspect 100", &good, 100, 0, nullptr, 201, nullptr, thirds_, 0},
      {"aspect 106", &good, 106, 0, nullptr, 201, nullptr, thirds_, 0},
      {"adjust -101", &good, 101, -101, nullptr, 201, nullptr, thirds_, 0},
      {"adjust 101", &good, 103, 101, nullptr, 201, nullptr, thirds_, 0},
      {"selection 200", &good, 101, 0, nullptr, 200, nullptr, thirds_, 0},
      {"selection 203", &good, 101, 0, nullptr, 203, nullptr, thirds_, 0},
      {"tile without origin", &good, 105, 0, nullptr, 201, nullptr, thirds_, 0},
      {"tile", &good, 105, 0, &origin, 201, nullptr, thirds_, 1},
      {"origin 2048", &good, 105, 0, &origin_outside, 201, nullptr, thirds_, 0},
      {"bounds missing", &good, 101, 0, nullptr, 202, nullptr, thirds_, 0},
      {"bounds", &good, 101, 0, nullptr, 202, &bounds, thirds_, 1},
      {"left not below right", &good, 101, 0, nullptr, 202, &left_not_below_right, thirds_, 0},
      {"top not above bottom", &good, 101, 0, nullptr, 202, &top_not_above_bottom, thirds_, 0},
      {"right 2049", &good, 101, 0, nullptr, 202, &right_outside, thirds_, 0},
      {"no source", &good, 101, 0, nullptr, 201, nullptr, 0, 0},
      {"source uninitialised", &good, 101, 0, nullptr, 201, nullptr, uninitialised, 0},
      {"source destroyed", &good, 101, 0, nullptr, 201, nullptr, dead, 0},
  };
  const resimage_handle object = resimage_object_create();
  for (const init_case& c : cases) {
    // Each row starts from a working setup, so a render that answers 0 shows that the refused init
    // cleared it and did not leave the earlier settings in use.
    ASSERT_EQ(resimage_init(object, &good, 101, 0, nullptr, 201, nullptr, thirds_), 1);
    EXPECT_EQ(resimage_init(object, c.size, c.aspect, c.adjust, c.origin, c.selection, c.bounds,
                            c.source),
              c.expected)
        << c.name;
    EXPECT_EQ(resimage_render(object, target), c.expected) << c.name;
  }
  EXPECT_EQ(resimage_clear(object), 1);
  EXPECT_EQ(resimage_render(object, target), 0);
  // A source cleared after init is refused at render.
  const bmp_handle source = make_picture(4, 4, [](int32_t, int32_t) { return red; });
  ASSERT_EQ(resimage_init(object, &good, 102, 0, nullptr, 201, nullptr, source), 1);
  // Init keeps the handle and not the pixels, so a source has to stay initialised until the
  // render.
  bmp_rgba_clear(source);
  EXPECT_EQ(resimage_render(object, target), 0);
  bmp_rgba_object_destroy(source);
  bmp_rgba_object_destroy(target);
  bmp_rgba_object_destroy(uninitialised);
  EXPECT_EQ(resimage_object_destroy(object), 1);
  EXPECT_EQ(resimage_object_is(object), 0);
}

}  // namespace
