// The merge resource: parts built through the pipeline and composed by add, clip, cutout and inter
// with their shadows, the skipping of parts outside the merge, the getters and the values refused.
#include "resmerge/resmerge.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <vector>

#include "callmem/callmem.h"
#include "setfilter/setfilter.h"
#include "setshadow/setshadow.h"
#include "support/allocation_failure.h"
#include "support/units_fixture.h"

namespace {

struct rgba {
  uint8_t r, g, b, a;
  bool operator==(const rgba&) const = default;
};

// The casts to int make a failed comparison print numbers; an 8-bit channel would be streamed as a
// character.
std::ostream& operator<<(std::ostream& os, const rgba& p) {
  return os << "(" << int(p.r) << ", " << int(p.g) << ", " << int(p.b) << ", " << int(p.a) << ")";
}

constexpr rgba red{255, 0, 0, 255};
constexpr rgba blue{0, 0, 255, 255};
// Comparison includes the colour channels, so a transparent pixel must also be black to equal
// this.
constexpr rgba clear{0, 0, 0, 0};

// The helpers record the merges, pictures and shadow sets they create, and TearDown destroys them.
// Tests can therefore pass a new picture directly as an argument, and must not destroy a recorded
// handle themselves.
class MergeResource : public UnitsUpTo<unit_index_resmerge> {
 protected:
  void TearDown() override {
    // Merges go first, then the pictures and shadow sets they were built from, and the base
    // tear-down comes last, when the handles are gone.
    for (resmerge_handle m : merges_) resmerge_object_destroy(m);
    for (bmp_handle b : pictures_) bmp_rgba_object_destroy(b);
    for (uint32_t s : shadows_) setshadow_object_destroy(s);
    UnitsUpTo<unit_index_resmerge>::TearDown();
  }
  bmp_handle picture(int32_t w, int32_t h, const std::function<rgba(int32_t, int32_t)>& pixel) {
    const bmp_handle b = bmp_rgba_object_create();
    // Recording the handle straight after its creation means it is released even if a later check
    // in the test fails.
    pictures_.push_back(b);
    const bmp_size size{w, h};
    EXPECT_EQ(bmp_rgba_init(b, &size, 0, nullptr, 0), 1);
    uint8_t* p[4] = {};
    EXPECT_EQ(bmp_rgba_get_data(b, nullptr, nullptr, &p[0], &p[1], &p[2], &p[3]), 1);
    for (int32_t y = 0; y < h; ++y) {
      for (int32_t x = 0; x < w; ++x) {
        const rgba v = pixel(x, y);
        const size_t i = static_cast<size_t>(y * w + x);
        p[0][i] = v.r;
        p[1][i] = v.g;
        p[2][i] = v.b;
        p[3][i] = v.a;
      }
    }
    return b;
  }
  bmp_handle square(int32_t side, rgba colour) {
    return picture(side, side, [=](int32_t, int32_t) { return colour; });
  }
  // A disc of the diameter, colour inside and transparent black outside.
  bmp_handle disc(int32_t diameter, rgba colour) {
    return picture(diameter, diameter, [=](int32_t x, int32_t y) {
      // Distances are taken from pixel centres. For diameter 20 the radius is 10: pixel (0, 0) has
      // 9.5² + 9.5² = 180.5, above 100, and is clear, while (9, 0) has 0.5² + 9.5² = 90.5 and is
      // inside.
      const double r = diameter / 2.0;
      const double dx = x + 0.5 - r, dy = y + 0.5 - r;
      return dx * dx + dy * dy <= r * r ? colour : clear;
    });
  }
  // `parts` is the exact number of parts to be added: a render with fewer is refused, and so is
  // one more add.
  resmerge_handle merge(int32_t w, int32_t h, int32_t parts) {
    const resmerge_handle m = resmerge_object_create();
    merges_.push_back(m);
    const bmp_size size{w, h};
    EXPECT_EQ(resmerge_init(m, &size, parts), 1);
    return m;
  }
  uint32_t shadow_set(bmp_position offset, bmp_color colour) {
    const uint32_t s = setshadow_object_create();
    shadows_.push_back(s);
    // Without blur the shadow keeps sharp edges, so tests can expect its exact colour right up to
    // the border.
    const bmp_blur_levels none{0, 0};
    EXPECT_EQ(setshadow_add_shadow(s, &offset, &colour, &none, 100), 1);
    return s;
  }
  static resmerge_part_data at(int32_t x, int32_t y, int32_t combine, uint32_t shadows = 0) {
    // Fields not set below, such as angle, blur, sharpness and the filter and relief sets, are
    // zero, which stands for no effect. A shadow set of 0 means no shadow.
    resmerge_part_data d{};
    d.x = x;
    d.y = y;
    // With this alignment x and y give the top left corner of the part.
    d.align = 1;
    d.flip = resmerge_flip_none;
    d.opacity = 100;
    d.shadow_set = shadows;
    d.combine = combine;
    return d;
  }
  bmp_handle render(resmerge_handle m) {
    const bmp_handle b = bmp_rgba_object_create();
    pictures_.push_back(b);
    EXPECT_EQ(resmerge_render(m, b), 1);
    return b;
  }
  static rgba pixel(bmp_handle b, int32_t x, int32_t y) {
    bmp_size size{};
    uint8_t* p[4] = {};
    EXPECT_EQ(bmp_rgba_get_data(b, &size, nullptr, &p[0], &p[1], &p[2], &p[3]), 1);
    // The failure is already recorded by then; the return just keeps the test from reading through
    // a null pointer.
    if (p[0] == nullptr) return clear;
    const size_t i = static_cast<size_t>(y * size.width + x);
    return {p[0][i], p[1][i], p[2][i], p[3][i]};
  }

  std::vector<resmerge_handle> merges_;
  std::vector<bmp_handle> pictures_;
  std::vector<uint32_t> shadows_;
};

// A 40-pixel red square at (10, 10) of a 60 by 60 merge, then a 20-pixel blue disc centred in it.
TEST_F(MergeResource, DiscMeetsSquareByEachCombine) {
  // Add draws the disc over the square, and clip draws it only where the merge already has
  // coverage. Cutout removes what the disc covers. Inter keeps the merge inside the disc and
  // clears the rest, without drawing the disc's own colour, so the centre stays red.
  const struct {
    int32_t combine;
    rgba centre;    // inside the disc
    rgba between;   // inside the square, outside the disc
  } cases[] = {
      {resmerge_combine_add, blue, red},
      {resmerge_combine_clip, blue, red},
      {resmerge_combine_cutout, clear, red},
      {resmerge_combine_inter, red, clear},
  };
  for (const auto& c : cases) {
    const resmerge_handle m = merge(60, 60, 2);
    const resmerge_part_data first = at(10, 10, resmerge_combine_add);
    ASSERT_EQ(resmerge_add(m, square(40, red), &first), 1);
    const resmerge_part_data second = at(30, 30, c.combine);
    resmerge_part_data centred = second;
    // Centred on (30, 30), the disc spans 20 to 39 and the square 10 to 49 on both axes, so (12,
    // 12) lies in the square alone.
    centred.align = bmp_anchor_center_middle;
    ASSERT_EQ(resmerge_add(m, disc(20, blue), &centred), 1);
    const bmp_handle b = render(m);
    EXPECT_EQ(pixel(b, 30, 30), c.centre) << c.combine;
    EXPECT_EQ(pixel(b, 12, 12), c.between) << c.combine;
    EXPECT_EQ(pixel(b, 5, 5), clear) << c.combine;    // outside both
    EXPECT_EQ(pixel(b, 55, 30), clear) << c.combine;
  }
}

TEST_F(MergeResource, ClipKeepsTheTargetAlphaOutsideTheSquare) {
  // A blue square larger than the red one, clipped: only the red square's area turns blue.
  const resmerge_handle m = merge(60, 60, 2);
  const resmerge_part_data first = at(20, 20, resmerge_combine_add);
  ASSERT_EQ(resmerge_add(m, square(20, red), &first), 1);
  // This part covers the whole merge, so the limit to columns and rows 20 to 39 can come only from
  // the red square already there.
  const resmerge_part_data second = at(0, 0, resmerge_combine_clip);
  ASSERT_EQ(resmerge_add(m, square(60, blue), &second), 1);
  const bmp_handle b = render(m);
  EXPECT_EQ(pixel(b, 30, 30), blue);
  EXPECT_EQ(pixel(b, 10, 10), clear);
}

TEST_F(MergeResource, FirstPartOtherThanAddLeavesTheMergeTransparent) {
  // An empty merge has no coverage to draw into, nothing to cut away and nothing to keep, so the
  // three modes all end in a clear picture.
  for (int32_t combine : {resmerge_combine_clip, resmerge_combine_cutout, resmerge_combine_inter}) {
    const resmerge_handle m = merge(20, 20, 1);
    const resmerge_part_data d = at(0, 0, combine);
    ASSERT_EQ(resmerge_add(m, square(20, red), &d), 1);
    const bmp_handle b = render(m);
    EXPECT_EQ(pixel(b, 10, 10), clear) << combine;
  }
}

TEST_F(MergeResource, PartWhollyOutsideIsSkippedEvenWithInter) {
  const resmerge_handle m = merge(60, 60, 3);
  const resmerge_part_data first = at(10, 10, resmerge_combine_add);
  ASSERT_EQ(resmerge_add(m, square(40, red), &first), 1);
  // An inter part that was drawn here would clear everything, as it covers nothing of the merge.
  // Red pixels afterwards prove that it was skipped.
  const resmerge_part_data right = at(60, 0, resmerge_combine_inter);   // touches the edge only
  ASSERT_EQ(resmerge_add(m, square(20, blue), &right), 1);
  // The part fills rows -20 to -1 and so ends right above the first row.
  const resmerge_part_data above = at(10, -20, resmerge_combine_inter);
  ASSERT_EQ(resmerge_add(m, square(20, blue), &above), 1);
  const bmp_handle b = render(m);
  EXPECT_EQ(pixel(b, 30, 30), red);
  EXPECT_EQ(pixel(b, 10, 10), red);
}

TEST_F(MergeResource, ShadowInsideWithItsPartOutsideIsDrawn) {
  const resmerge_handle m = merge(60, 60, 1);
  const bmp_color green{0, 255, 0};
  // The part fills columns 70 to 89, beyond the merge's last column 59, but the offset of -60
  // brings its shadow to columns 10 to 29. Shadow and part must be tested for visibility
  // separately.
  const resmerge_part_data d = at(70, 10, resmerge_combine_add, shadow_set({-60, 0}, green));
  ASSERT_EQ(resmerge_add(m, square(20, red), &d), 1);
  resmerge_shadow_data s{};
  ASSERT_EQ(resmerge_get_merge_shadow(m, &s, 0, 0), 1);
  EXPECT_EQ(s.left, 10);
  EXPECT_EQ(s.top, 10);
  EXPECT_EQ(s.width, 20);
  EXPECT_EQ(s.height, 20);
  const bmp_handle b = render(m);
  EXPECT_EQ(pixel(b, 20, 20), (rgba{0, 255, 0, 255}));
  EXPECT_EQ(pixel(b, 5, 5), clear);
}

TEST_F(MergeResource, ShadowsFollowTheCombine) {
  // A red square with a green shadow below right, then a blue disc whose shadow cuts out too.
  const resmerge_handle m = merge(60, 60, 2);
  const resmerge_part_data first = at(10, 10, resmerge_combine_add, shadow_set({5, 5}, {0, 255, 0}));
  ASSERT_EQ(resmerge_add(m, square(30, red), &first), 1);
  // The disc of the opening remark is a square here. It covers 0 to 9 and misses the red one; its
  // shadow covers 40 to 49 and overlaps the green shadow, which spans 15 to 44.
  const resmerge_part_data second = at(0, 0, resmerge_combine_cutout, shadow_set({40, 40}, {0, 0, 0}));
  ASSERT_EQ(resmerge_add(m, square(10, blue), &second), 1);
  const bmp_handle b = render(m);
  EXPECT_EQ(pixel(b, 20, 20), red);                        // the square over its shadow
  EXPECT_EQ(pixel(b, 42, 42), clear);                      // the shadow cut out by the second shadow
  EXPECT_EQ(pixel(b, 38, 42), (rgba{0, 255, 0, 255}));     // shadow left of the cut
}

TEST_F(MergeResource, GettersDescribeTheBuiltParts) {
  const resmerge_handle m = merge(100, 80, 2);
  // An initialised merge without parts counts 0, whereas a cleared one answers -1 further down.
  EXPECT_EQ(resmerge_get_merge_count(m), 0);
  resmerge_part_data d = at(50, 40, resmerge_combine_clip);
  d.align = bmp_anchor_right_bottom;
  ASSERT_EQ(resmerge_add(m, square(20, red), &d), 1);
  resmerge_part_data blurred = at(0, 0, resmerge_combine_add, shadow_set({3, 4}, {1, 2, 3}));
  blurred.blur_x = 2;
  ASSERT_EQ(resmerge_add(m, picture(10, 6, [](int32_t, int32_t) { return red; }), &blurred), 1);
  EXPECT_EQ(resmerge_get_merge_count(m), 2);
  resmerge_merge_data out{};
  ASSERT_EQ(resmerge_get_merge(m, &out, 0), 1);
  EXPECT_EQ(out.combine, resmerge_combine_clip);
  // The getter gives the resolved corner and not the x and y passed in: right bottom alignment at
  // (50, 40) with size 20 gives 50 - 20 = 30 and 40 - 20 = 20.
  EXPECT_EQ(out.left, 30);
  EXPECT_EQ(out.top, 20);
  EXPECT_EQ(out.width, 20);
  EXPECT_EQ(out.height, 20);
  EXPECT_EQ(bmp_rgba_is_initialized(out.picture), 1);
  EXPECT_EQ(out.shadow_count, 0);
  ASSERT_EQ(resmerge_get_merge(m, &out, 1), 1);
  EXPECT_GT(out.width, 10);                 // grown by the blur margins
  // The margin is the same on both sides, so the picture stays in place around its old area: a
  // width of 14 would put the left edge at -2.
  EXPECT_EQ(out.left, -(out.width - 10) / 2);
  EXPECT_EQ(out.shadow_count, 1);
  resmerge_shadow_data s{};
  ASSERT_EQ(resmerge_get_merge_shadow(m, &s, 1, 0), 1);
  // Shadows are placed from the grown part's corner plus their offset, (3, 4) here, and have the
  // grown part's width.
  EXPECT_EQ(s.left, out.left + 3);
  EXPECT_EQ(s.top, out.top + 4);
  EXPECT_EQ(s.width, out.width);
  EXPECT_EQ(s.color.b, 3);
  EXPECT_EQ(bmp_a_is_initialized(s.alpha), 1);
  EXPECT_EQ(resmerge_get_merge(m, &out, 2), 0);
  EXPECT_EQ(resmerge_get_merge(m, &out, -1), 0);
  EXPECT_EQ(resmerge_get_merge(m, nullptr, 0), 0);
  // Part 0 has no shadow at all and part 1 has just index 0, so both indexes are out of range.
  EXPECT_EQ(resmerge_get_merge_shadow(m, &s, 0, 0), 0);
  EXPECT_EQ(resmerge_get_merge_shadow(m, &s, 1, 1), 0);
  ASSERT_EQ(resmerge_clear(m), 1);
  EXPECT_EQ(resmerge_get_merge_count(m), -1);
  EXPECT_EQ(resmerge_get_merge(m, &out, 0), 0);
}

TEST_F(MergeResource, FlipMirrorsThePart) {
  // The picture varies by column alone. Column 1 shows column 8 after a mirroring in x, which is
  // blue, while a flip in y leaves it red. One source serves four merges, as adding a part leaves
  // it usable.
  const bmp_handle half = picture(10, 4, [](int32_t x, int32_t) { return x < 5 ? red : blue; });
  const struct {
    int32_t flip;
    rgba left;
  } cases[] = {{resmerge_flip_none, red}, {resmerge_flip_xdir, blue}, {resmerge_flip_ydir, red},
               {resmerge_flip_xydir, blue}};
  for (const auto& c : cases) {
    const resmerge_handle m = merge(10, 4, 1);
    resmerge_part_data d = at(0, 0, resmerge_combine_add);
    d.flip = c.flip;
    ASSERT_EQ(resmerge_add(m, half, &d), 1);
    EXPECT_EQ(pixel(render(m), 1, 1), c.left) << c.flip;
  }
}

TEST_F(MergeResource, RenderNeedsEveryPart) {
  const resmerge_handle m = merge(20, 20, 2);
  const resmerge_part_data d = at(0, 0, resmerge_combine_add);
  ASSERT_EQ(resmerge_add(m, square(20, red), &d), 1);
  const bmp_handle b = bmp_rgba_object_create();
  pictures_.push_back(b);
  // One of two declared parts is present, so the render is refused; it works once the second is
  // in, and the refused third add does not disturb that.
  EXPECT_EQ(resmerge_render(m, b), 0);
  ASSERT_EQ(resmerge_add(m, square(20, red), &d), 1);
  EXPECT_EQ(resmerge_add(m, square(20, red), &d), 0);  // all declared parts added
  EXPECT_EQ(resmerge_render(m, b), 1);
  EXPECT_EQ(resmerge_render(m, 0), 0);
}

TEST_F(MergeResource, FailedRenderClearsTheTarget) {
  const resmerge_handle m = merge(30, 30, 2);
  const resmerge_part_data first = at(0, 0, resmerge_combine_add);
  ASSERT_EQ(resmerge_add(m, square(20, red), &first), 1);
  const resmerge_part_data second = at(5, 5, resmerge_combine_cutout);
  ASSERT_EQ(resmerge_add(m, square(10, blue), &second), 1);
  const bmp_handle filled = square(4, blue);
  const bmp_handle b = bmp_rgba_object_create();
  pictures_.push_back(b);
  // The loop moves the failing allocation on by one each turn until a render finishes without
  // meeting it. That last run must succeed and ends the loop.
  uint32_t n = 0;
  for (; n < 64; ++n) {
    // The count is taken before the target gets its content, so a failed render has to release the
    // target's pixels as well as its own temporary blocks to get back to it.
    const uint64_t cleared = heap_blocks_in_use();
    // The target is filled again in each turn, as otherwise an untouched, empty target would look
    // like a cleared one.
    ASSERT_EQ(bmp_rgba_full_copy(b, filled), 1);
    callmem_fail_allocations(n, 0);
    const int32_t result = resmerge_render(m, b);
    const bool failed_one = callmem_failed_allocations() != 0;
    // Disarming follows directly after the render, so the checks below run with allocation working
    // normally.
    callmem_fail_allocations_disarm();
    if (!failed_one) {
      EXPECT_EQ(result, 1);
      break;
    }
    EXPECT_EQ(result, 0) << n;
    EXPECT_EQ(bmp_rgba_is_initialized(b), 0) << n;
    EXPECT_EQ(heap_blocks_in_use(), cleared) << n;
  }
  // More than 0 proves that at least one allocation was made to fail, and less than 64 that the
  // loop ended with a successful render.
  EXPECT_GT(n, 0u);
  EXPECT_LT(n, 64u);
}

TEST_F(MergeResource, FailedAddKeepsTheEarlierPartsAndMayBeRetried) {
  const resmerge_handle m = merge(40, 40, 2);
  const resmerge_part_data first = at(0, 0, resmerge_combine_add);
  ASSERT_EQ(resmerge_add(m, square(20, red), &first), 1);
  resmerge_part_data second = at(20, 20, resmerge_combine_add, shadow_set({2, 2}, {0, 0, 0}));
  // Blur, rotation and a shadow give the add more work to do, and so more allocations at which it
  // can fail.
  second.blur_x = 3;
  second.angle = 30;
  // The same source is offered again after each failure, so a failed add must leave it usable.
  const bmp_handle source = square(10, blue);
  uint32_t n = 0;
  for (; n < 256; ++n) {
    const uint64_t before = heap_blocks_in_use();
    callmem_fail_allocations(n, 0);
    const int32_t result = resmerge_add(m, source, &second);
    const bool failed_one = callmem_failed_allocations() != 0;
    callmem_fail_allocations_disarm();
    if (!failed_one) {
      EXPECT_EQ(result, 1);
      break;
    }
    EXPECT_EQ(result, 0) << n;
    // The failed part must not be counted, and its blocks must be released, so that the next turn
    // starts from the same state.
    EXPECT_EQ(resmerge_get_merge_count(m), 1) << n;
    EXPECT_EQ(heap_blocks_in_use(), before) << n;
  }
  EXPECT_LT(n, 256u);
  EXPECT_EQ(resmerge_get_merge_count(m), 2);
  // Pixel (5, 5) belongs to the first part, which has to come through the failed attempts
  // unchanged.
  EXPECT_EQ(pixel(render(m), 5, 5), red);
}

TEST_F(MergeResource, BadValuesAreRefused) {
  const resmerge_handle m = resmerge_object_create();
  merges_.push_back(m);
  // Limits are 640 x 480 and 16 parts. The accepted rows come first, so `m` is left as a 1 x 1
  // merge for one part: the refused inits after them do not clear it, and the add further down
  // relies on that.
  const struct {
    int32_t w, h, count, expected;
  } sizes[] = {{640, 480, 16, 1}, {1, 1, 1, 1}, {641, 1, 1, 0}, {1, 481, 1, 0},
               {0, 1, 1, 0},      {1, 1, 0, 0}, {1, 1, 17, 0}};
  for (const auto& c : sizes) {
    const bmp_size size{c.w, c.h};
    EXPECT_EQ(resmerge_init(m, &size, c.count), c.expected) << c.w << " " << c.h << " " << c.count;
  }
  EXPECT_EQ(resmerge_init(m, nullptr, 1), 0);
  const bmp_handle source = square(4, red);
  const resmerge_part_data good = at(0, 0, resmerge_combine_add);
  // Each change spoils one field of an otherwise good part, so the refusal has a single cause. The
  // set numbers at the end are handles this test did not create.
  const std::function<void(resmerge_part_data&)> changes[] = {
      [](resmerge_part_data& d) { d.x = -641; },       [](resmerge_part_data& d) { d.x = 1281; },
      [](resmerge_part_data& d) { d.y = -481; },       [](resmerge_part_data& d) { d.y = 961; },
      [](resmerge_part_data& d) { d.align = 0; },      [](resmerge_part_data& d) { d.align = 10; },
      [](resmerge_part_data& d) { d.flip = 20; },      [](resmerge_part_data& d) { d.flip = 14; },
      [](resmerge_part_data& d) { d.angle = 181; },    [](resmerge_part_data& d) { d.blur_x = 33; },
      [](resmerge_part_data& d) { d.blur_y = -1; },    [](resmerge_part_data& d) { d.sharpness = 9; },
      [](resmerge_part_data& d) { d.opacity = 101; },  [](resmerge_part_data& d) { d.combine = 21; },
      [](resmerge_part_data& d) { d.combine = 10; },   [](resmerge_part_data& d) { d.filter_set = 12345; },
      [](resmerge_part_data& d) { d.relief_set = 77; }, [](resmerge_part_data& d) { d.shadow_set = 99; },
  };
  for (const auto& change : changes) {
    resmerge_part_data d = good;
    change(d);
    EXPECT_EQ(resmerge_add(m, source, &d), 0);
  }
  const bmp_handle empty = bmp_rgba_object_create();
  pictures_.push_back(empty);
  EXPECT_EQ(resmerge_add(m, empty, &good), 0);
  EXPECT_EQ(resmerge_add(m, source, nullptr), 0);
  // The count is 0 and not -1, so the refused adds neither stored a part nor cleared the merge;
  // the good part that follows takes its one place.
  EXPECT_EQ(resmerge_get_merge_count(m), 0);
  EXPECT_EQ(resmerge_add(m, source, &good), 1);
  // Dead and foreign handles.
  const resmerge_handle dead = resmerge_object_create();
  ASSERT_EQ(resmerge_object_destroy(dead), 1);
  EXPECT_EQ(resmerge_add(dead, source, &good), 0);
  EXPECT_EQ(resmerge_get_merge_count(dead), -1);
  EXPECT_EQ(resmerge_clear(dead), 0);
  // A live bitmap handle is not accepted as a merge, so the check covers the kind of object as
  // well as its existence.
  EXPECT_EQ(resmerge_object_is(source), 0);
  const resmerge_handle fresh = resmerge_object_create();
  merges_.push_back(fresh);
  EXPECT_EQ(resmerge_add(fresh, source, &good), 0);  // not initialised
  EXPECT_EQ(resmerge_render(fresh, square(2, red)), 0);
}

}  // namespace
