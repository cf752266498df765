// The path resource: fitting through the crop box, strokes on the margins, bands of a custom crop,
// and the values it refuses.
#include "respath/respath.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "path/path.h"
#include "support/rgba_pictures.h"
#include "support/units_fixture.h"

namespace {

// Adds two lookups to the planes that read_planes fills. It is used after the bitmap it was read
// from has been destroyed, so the planes have to hold their own values.
struct picture : rgba_planes {
  // Rows lie one after another, so in a picture 101 wide pixel (50, 40) is element 40 * 101 + 50 =
  // 4090. Nothing checks the range: the caller must keep x below width and y below height, as the
  // guards in the stroke test do.
  int32_t alpha(int32_t x, int32_t y) const { return a[static_cast<size_t>(y * width + x)]; }
  // The sum is 64 bits wide, and as alphas are not negative it is 0 exactly when the whole picture
  // is transparent.
  uint64_t ink() const {
    uint64_t sum = 0;
    for (uint8_t v : a) sum += v;
    return sum;
  }
};

picture read(bmp_handle rgba) { return picture{read_planes(rgba)}; }

constexpr bmp_color teal{0, 128, 128};

// The defaults give a filled path without stroke in a picture of 101 x 101, so that coordinates
// 0..100 under the auto crop fall one to one on the pixel centres. A test sets just the fields it
// is about. Turning stroke on needs a thickness too, because init refuses a stroke of thickness 0.
struct options {
  int32_t width = 101;
  int32_t height = 101;
  int32_t crop = respath_crop_auto;
  // Borrowed, so the rectangle must live until render has called respath_init. The custom crop
  // needs it; the others here leave it null.
  const bmp_rectangle* corners = nullptr;
  int32_t stroke = 0;
  int32_t spread = 0;
  int32_t thickness = 0;
  int32_t closed = 0;
  int32_t fill = respath_fill_non_zero;
  int32_t adjust = 0;
};

// A segment as the element writes it: the kind and up to three pairs.
struct segment {
  int32_t type;
  // Pairs that a kind does not use stay 0 and are not passed on. A conic gives its end point first
  // and then its control point.
  int32_t v[6];
};

class RespathTest : public UnitsUpTo<unit_index_respath> {
 protected:
  // The idle libraries are released while what the base fixture set up is still in place, so this
  // has to come before the base class's TearDown.
  void TearDown() override {
    path_release_idle_libraries();
    UnitsUpTo<unit_index_respath>::TearDown();
  }

  // Renders the segments with the options; `result` receives the render's answer.
  picture render(const options& o, const std::vector<segment>& segments,
                 int32_t* result = nullptr) {
    // A new object for each call, so a test can render several times with changed options and no
    // segment carries over.
    const respath_handle object = respath_object_create();
    const bmp_size size{o.width, o.height};
    // The capacity of 20 limits how many segments a test can pass to this helper; a longer path
    // would have its later adds refused.
    EXPECT_EQ(respath_init(object, &size, o.crop, o.corners, o.stroke, o.spread, o.thickness,
                           o.closed, o.fill, o.adjust, &teal, 20),
              1);
    // The order counts: a line or curve is refused until a jump has set the starting point.
    for (const segment& s : segments) EXPECT_EQ(add(object, s), 1);
    const bmp_handle target = bmp_rgba_object_create();
    // A test that expects a refusal passes `result` and judges the answer itself; without it
    // anything but 1 fails the test here.
    const int32_t rendered = respath_render(object, target);
    if (result != nullptr) {
      *result = rendered;
    } else {
      EXPECT_EQ(rendered, 1);
    }
    // The planes must be read before the target is destroyed, because the caller looks at them
    // afterwards.
    picture p = read(target);
    bmp_rgba_object_destroy(target);
    respath_object_destroy(object);
    return p;
  }

  static int32_t add(respath_handle object, const segment& s) {
    // A kind that is not a jump, line or conic goes to the cubic, so a mistyped kind in a test's
    // table would not be reported as such.
    switch (s.type) {
      case path_segment_jump:
        return respath_add_jump_to(object, s.v[0], s.v[1]);
      case path_segment_line:
        return respath_add_line_to(object, s.v[0], s.v[1]);
      case path_segment_conic:
        return respath_add_conic_to(object, s.v[0], s.v[1], s.v[2], s.v[3]);
      default:
        return respath_add_cubic_to(object, s.v[0], s.v[1], s.v[2], s.v[3], s.v[4], s.v[5]);
    }
  }
};

// Points downwards, as rows count from the top. No segment leads back to (0, 0), yet the fill is
// bounded by that missing left edge, which runs along x = y / 2.
const std::vector<segment> triangle = {{0, {0, 0}}, {1, {100, 0}}, {1, {50, 100}}};
// The box of this path has no height, so the coordinate 10 does not decide the row; the adjust and
// the spread do.
const std::vector<segment> horizontal_line = {{0, {0, 10}}, {1, {100, 10}}};

TEST_F(RespathTest, AutoCropPutsTheVerticesOnPixelCentres) {
  const picture p = render({}, triangle);
  // On row 40 the triangle reaches from x = 20 to x = 80, so column 50 is well inside. On row 95
  // its left edge is at 47.5, which leaves column 5 outside.
  EXPECT_EQ(p.alpha(50, 40), 255);
  EXPECT_EQ(p.alpha(5, 95), 0);
  EXPECT_GT(p.alpha(50, 100), 0) << "the lower vertex lies on the last row's centre";
  // On row 2 the left edge is at x = 1, while column 0 ends half a pixel to the right of its
  // centre, at 0.5.
  EXPECT_EQ(p.alpha(0, 2), 0) << "the left edge leaves the first column below the vertex";
  // The colour lies everywhere, the path's coverage in the alpha.
  EXPECT_EQ(p.r[5 * 101 + 95], teal.r);
  EXPECT_EQ(p.g[5 * 101 + 95], teal.g);
  EXPECT_EQ(p.b[50 * 101 + 40], teal.b);
}

// Without a crop the triangle is not stretched over the picture: although its coordinates go up to
// 100, its ink has to stay within the first six columns and rows.
TEST_F(RespathTest, CropNoneKeepsTheInkInTheTopLeftCorner) {
  options o;
  o.crop = respath_crop_none;
  const picture p = render(o, triangle);
  // Checked first, since an empty picture would pass the loop below.
  EXPECT_GT(p.ink(), 0u);
  for (int32_t y = 0; y < p.height; ++y) {
    for (int32_t x = 0; x < p.width; ++x) {
      if (x >= 6 || y >= 6) {
        ASSERT_EQ(p.alpha(x, y), 0) << x << "," << y;
      }
    }
  }
}

// Adjust -100 puts the line at the top, 100 at the bottom. With the spread on it lies in the
// middle whatever the adjust says, which is why the third case carries an odd 37.
TEST_F(RespathTest, HorizontalStrokeFollowsTheAdjust) {
  options o;
  o.stroke = 1;
  o.thickness = 2;
  o.height = 51;
  struct row_case {
    int32_t adjust;
    int32_t spread;
    int32_t row;
  };
  // Margin 64: the line lies on row 1, row 49 (50 64 - 64) or row 25 (64 + 3072 / 2).
  for (const row_case c : {row_case{-100, 0, 1}, row_case{100, 0, 49}, row_case{37, 1, 25}}) {
    o.adjust = c.adjust;
    o.spread = c.spread;
    const picture p = render(o, horizontal_line);
    // A stroke of thickness 2 reaches one pixel to either side of the row's centre. It covers the
    // row itself fully and half of each neighbour, so the row above has an alpha near 128, and two
    // rows away nothing is left.
    EXPECT_EQ(p.alpha(50, c.row), 255) << c.row;
    EXPECT_GT(p.alpha(50, c.row - 1), 100) << c.row;
    EXPECT_LT(p.alpha(50, c.row - 1), 160) << c.row;
    // For row 49 the row two below would be 51, past the last row 50; the guard further down keeps
    // row 1 from asking for row -1.
    if (c.row + 2 < p.height) {
      EXPECT_EQ(p.alpha(50, c.row + 2), 0) << c.row;
    }
    if (c.row >= 2) {
      EXPECT_EQ(p.alpha(50, c.row - 2), 0) << c.row;
    }
    EXPECT_EQ(p.alpha(1, c.row), 255) << "the line starts on the margin";
    EXPECT_GT(p.alpha(0, c.row), 0) << "its cap reaches into the first column";
  }
}

// A stroke as thick as the picture leaves no room between the margins. That is an accepted render
// with an empty result, not a failure, and the picture keeps its size.
TEST_F(RespathTest, StrokeWiderThanThePictureIsTransparent) {
  options o;
  o.stroke = 1;
  o.thickness = 101;
  int32_t result = 0;
  const picture p = render(o, triangle, &result);
  EXPECT_EQ(result, 1);
  EXPECT_EQ(p.width, 101);
  EXPECT_EQ(p.ink(), 0u);
}

// The box is 100 wide and 50 tall, so it fits at scale 1 with 50 rows to spare, shared equally
// above and below at adjust 0. The square reaches beyond the box, and what lies there has to be
// cleared.
TEST_F(RespathTest, CustomCropClearsTheBandsBesideTheBox) {
  const std::vector<segment> square = {{0, {0, 0}}, {1, {100, 0}}, {1, {100, 100}}, {1, {0, 100}}};
  // A box twice as wide as tall in a square picture: rows 0..25 and 75..100 are bands.
  const bmp_rectangle corners{0, 25, 100, 75};
  options o;
  o.crop = respath_crop_custom;
  o.corners = &corners;
  const picture p = render(o, square);
  for (int32_t y = 0; y <= 100; ++y) {
    // The box's own border rows count as bands: rows 25 and 75 are 0, rows 26 and 74 are 255.
    EXPECT_EQ(p.alpha(50, y), y > 25 && y < 75 ? 255 : 0) << y;
  }
  // Spread on stretches the box over the picture and clears nothing.
  o.spread = 1;
  // Rows 10 and 90 were in the bands before and are now covered by the stretched box.
  const picture spread = render(o, square);
  EXPECT_EQ(spread.alpha(50, 10), 255);
  EXPECT_EQ(spread.alpha(50, 90), 255);
}

TEST_F(RespathTest, ConicTakesItsEndPointFirst) {
  options o;
  o.stroke = 1;
  o.thickness = 2;
  const picture p = render(o, {{0, {0, 0}}, {2, {100, 0, 50, 50}}});
  // Box 0..100 by 0..50, height spare: the apex (50, 25) lands on pixel (50, 50), the control point
  // (50, 50) below it at row 74 and the chord at row 25.
  EXPECT_EQ(p.alpha(50, 50), 255);
  // Were the two pairs swapped, the curve would end at (50, 50) and leave ink here.
  EXPECT_EQ(p.alpha(50, 74), 0);
  EXPECT_EQ(p.alpha(50, 25), 0);
  EXPECT_GT(p.alpha(99, 26), 0) << "the curve ends at (100, 0)";
}

// 2000000000 still fits an int32_t and the add accepts it, as the helper checks; it is the render
// that refuses it. `result` starts at 1 so that the 0 must come from the render.
TEST_F(RespathTest, CoordinatesBeyondThePictureRangeFail) {
  options o;
  o.crop = respath_crop_none;
  int32_t result = 1;
  render(o, {{0, {0, 0}}, {1, {2000000000, 0}}, {1, {0, 100}}}, &result);
  EXPECT_EQ(result, 0);
}

TEST_F(RespathTest, RefusedInitLeavesTheObjectCleared) {
  const bmp_size good{10, 10};
  const bmp_size zero{0, 10};
  const bmp_size too_wide{2049, 10};
  const bmp_rectangle corners{0, 0, 10, 10};
  const bmp_rectangle corner_outside{2048, 0, 2049, 10};
  // Left equals right: a box without width is refused just like a reversed one.
  const bmp_rectangle left_not_below_right{5, 0, 5, 10};
  struct init_case {
    const char* name;
    const bmp_size* size;
    int32_t crop;
    const bmp_rectangle* corners;
    int32_t stroke, spread, thickness, fill, adjust;
    const bmp_color* color;
    int32_t capacity;
    int32_t expected;
  };
  // The rows vary the first one, mostly in a single value, so a wrong answer points to the check
  // concerned. Adjust 101 is refused alone but accepted with the spread on, where the adjust plays
  // no part. The capacity may go up to 1333.
  const init_case cases[] = {
      {"good", &good, 2, nullptr, 0, 0, 0, 1, 0, &teal, 5, 1},
      {"no size", nullptr, 2, nullptr, 0, 0, 0, 1, 0, &teal, 5, 0},
      {"size 0", &zero, 2, nullptr, 0, 0, 0, 1, 0, &teal, 5, 0},
      {"size 2049", &too_wide, 2, nullptr, 0, 0, 0, 1, 0, &teal, 5, 0},
      {"crop 0", &good, 0, nullptr, 0, 0, 0, 1, 0, &teal, 5, 0},
      {"crop 4", &good, 4, nullptr, 0, 0, 0, 1, 0, &teal, 5, 0},
      {"custom without corners", &good, 3, nullptr, 0, 0, 0, 1, 0, &teal, 5, 0},
      {"custom", &good, 3, &corners, 0, 0, 0, 1, 0, &teal, 5, 1},
      {"corner x1 2048", &good, 3, &corner_outside, 0, 0, 0, 1, 0, &teal, 5, 0},
      {"left not below right", &good, 3, &left_not_below_right, 0, 0, 0, 1, 0, &teal, 5, 0},
      {"stroke thickness 0", &good, 2, nullptr, 1, 0, 0, 1, 0, &teal, 5, 0},
      {"fill 0", &good, 2, nullptr, 0, 0, 0, 0, 0, &teal, 5, 0},
      {"fill 3", &good, 2, nullptr, 0, 0, 0, 3, 0, &teal, 5, 0},
      {"adjust 101", &good, 2, nullptr, 0, 0, 0, 1, 101, &teal, 5, 0},
      {"adjust 101 with spread", &good, 2, nullptr, 0, 1, 0, 1, 101, &teal, 5, 1},
      {"no colour", &good, 2, nullptr, 0, 0, 0, 1, 0, nullptr, 5, 0},
      {"capacity 1333", &good, 2, nullptr, 0, 0, 0, 1, 0, &teal, 1333, 1},
      {"capacity 1334", &good, 2, nullptr, 0, 0, 0, 1, 0, &teal, 1334, 0},
      {"capacity -1", &good, 2, nullptr, 0, 0, 0, 1, 0, &teal, -1, 0},
  };
  const respath_handle object = respath_object_create();
  for (const init_case& c : cases) {
    // Gives the object a valid state with one segment before each case, so that there is something
    // for the tested init to drop.
    ASSERT_EQ(respath_init(object, &good, 2, nullptr, 0, 0, 0, 0, 1, 0, &teal, 5), 1);
    ASSERT_EQ(respath_add_jump_to(object, 0, 0), 1);
    EXPECT_EQ(respath_init(object, c.size, c.crop, c.corners, c.stroke, c.spread, c.thickness, 0,
                           c.fill, c.adjust, c.color, c.capacity),
              c.expected)
        << c.name;
    // Both an accepted and a refused init leave no segment behind.
    const bmp_handle target = bmp_rgba_object_create();
    // An object without segments has nothing to render, so 0 is right even after an accepted init.
    // The add that follows tells the two apart: it works after an accepted init and is refused
    // after a refused one.
    EXPECT_EQ(respath_render(object, target), 0) << c.name;
    EXPECT_EQ(respath_add_jump_to(object, 0, 0), c.expected) << c.name;
    bmp_rgba_object_destroy(target);
  }
  EXPECT_EQ(respath_init(0, &good, 2, nullptr, 0, 0, 0, 0, 1, 0, &teal, 5), 0);
  respath_object_destroy(object);
}

TEST_F(RespathTest, RefusedAddLeavesTheObjectAsItWas) {
  const bmp_size size{10, 10};
  const respath_handle object = respath_object_create();
  ASSERT_EQ(respath_init(object, &size, 2, nullptr, 0, 0, 0, 0, 1, 0, &teal, 1333), 1);
  EXPECT_EQ(respath_add_line_to(object, 1, 1), 0) << "a line before the first jump";
  EXPECT_EQ(respath_add_conic_to(object, 1, 1, 2, 2), 0);
  EXPECT_EQ(respath_add_cubic_to(object, 1, 1, 2, 2, 3, 3), 0);
  EXPECT_EQ(respath_add_jump_to(object, -1, 0), 0) << "a negative coordinate";
  ASSERT_EQ(respath_add_jump_to(object, 0, 0), 1);
  // One negative value in the last pair refuses the whole curve, although the pairs before it are
  // good.
  EXPECT_EQ(respath_add_cubic_to(object, 1, 1, 2, 2, 3, -3), 0);
  EXPECT_EQ(respath_add_conic_to(object, 1, -1, 2, 2), 0);
  // The jump and these 1332 lines make exactly 1333 segments. Had one of the refused adds above
  // taken a place, the last line would no longer fit and the assertion would stop the test.
  for (int32_t i = 1; i < 1333; ++i) ASSERT_EQ(respath_add_line_to(object, i % 9, i % 7), 1);
  const bmp_handle target = bmp_rgba_object_create();
  ASSERT_EQ(respath_render(object, target), 1);
  const picture before = read(target);
  // The other points stay within 0..8 by 0..6, so (9, 9) would add a corner beyond them if it were
  // stored; the second render is compared with the first to show that it was not.
  EXPECT_EQ(respath_add_line_to(object, 9, 9), 0) << "a 1334th segment";
  ASSERT_EQ(respath_render(object, target), 1);
  EXPECT_EQ(read(target).a, before.a);
  EXPECT_EQ(respath_render(object, 0), 0);
  EXPECT_EQ(respath_clear(object), 1);
  EXPECT_EQ(respath_render(object, target), 0);
  bmp_rgba_object_destroy(target);
  EXPECT_EQ(respath_object_destroy(object), 1);
  EXPECT_EQ(respath_object_is(object), 0);
}

}  // namespace
