// The shadow set: the alpha and placement of each shadow, blur margins, opacity, and the entries
// the add refuses.
#include "setshadow/setshadow.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "support/rgba_pictures.h"
#include "support/units_fixture.h"

namespace {

// Each test gets two empty shadow sets and a fresh picture store. The base SetUp runs before the
// first handle is created, and the base TearDown runs after the sets and pictures are gone.
class SetshadowTest : public UnitsUpTo<unit_index_setshadow> {
 protected:
  void SetUp() override {
    UnitsUpTo<unit_index_setshadow>::SetUp();
    set_ = setshadow_object_create();
    other_ = setshadow_object_create();
    pictures_ = std::make_unique<rgba_pictures>();
  }
  void TearDown() override {
    setshadow_object_destroy(set_);
    setshadow_object_destroy(other_);
    pictures_.reset();
    UnitsUpTo<unit_index_setshadow>::TearDown();
  }
  // Takes its arguments by value so that a test can write them as braced literals, then passes
  // their addresses on. The result is 1 for an accepted entry and 0 for a refused one.
  int32_t add(setshadow_handle s, bmp_position offset, bmp_color colour, bmp_blur_levels blur,
              int32_t opacity) {
    return setshadow_add_shadow(s, &offset, &colour, &blur, opacity);
  }
  setshadow_handle set_ = 0;
  setshadow_handle other_ = 0;
  std::unique_ptr<rgba_pictures> pictures_;
};

TEST_F(SetshadowTest, AnUnblurredShadowIsThePicturesAlphaTimesTheOpacity) {
  ASSERT_EQ(add(set_, {3, -4}, {10, 20, 30}, {0, 0}, 50), 1);
  const bmp_handle p = pictures_->make(3, 1, {{1, 2, 3, 255}, {1, 2, 3, 101}, {1, 2, 3, 0}});
  const bmp_handle alpha = pictures_->empty_alpha();
  bmp_color colour{};
  bmp_position offset{};
  // A start value that no margin here would have, so that a write by the render shows.
  int32_t mx = -7;
  int32_t my = -7;
  ASSERT_EQ(setshadow_render(set_, p, 0, alpha, &colour, &offset, &mx, &my), 1);
  bmp_size size{};
  // The product is rounded down: 255 * 50 / 100 = 127.5 gives 127, and 101 * 50 / 100 = 50.5 gives
  // 50.
  EXPECT_EQ(read_alpha(alpha, &size), (std::vector<uint8_t>{127, 50, 0}));
  EXPECT_EQ(size.width, 3);
  EXPECT_EQ(size.height, 1);
  EXPECT_EQ(colour.r, 10);
  EXPECT_EQ(colour.b, 30);
  EXPECT_EQ(offset.x, 3);
  EXPECT_EQ(offset.y, -4);
  // Without blur the margins are not written.
  EXPECT_EQ(mx, -7);
  EXPECT_EQ(my, -7);
  // The picture does not change.
  EXPECT_EQ(read_rgba(p).at(1, 0), (rgba_pixel{1, 2, 3, 101}));
}

TEST_F(SetshadowTest, ABlurGrowsTheShadowByItsMargins) {
  // Entry 0 blurs along x only and entry 1 is fully transparent. The index passed to the render
  // picks between them.
  ASSERT_EQ(add(set_, {0, 0}, {0, 0, 0}, {2, 0}, 100), 1);
  ASSERT_EQ(add(set_, {1, 1}, {0, 0, 0}, {0, 0}, 0), 1);
  const bmp_handle p = pictures_->fill(20, 12, {5, 5, 5, 255});
  const bmp_handle alpha = pictures_->empty_alpha();
  bmp_color colour{};
  bmp_position offset{};
  int32_t mx = 0;
  int32_t my = 0;
  ASSERT_EQ(setshadow_render(set_, p, 0, alpha, &colour, &offset, &mx, &my), 1);
  bmp_size size{};
  const std::vector<uint8_t> blurred = read_alpha(alpha, &size);
  // The margin is added on both sides: 20 + 2 * 5 = 30 wide, while the unblurred height stays 12.
  EXPECT_EQ(size.width, 30);
  EXPECT_EQ(size.height, 12);
  EXPECT_EQ(mx, 5);
  EXPECT_EQ(my, 0);
  // Row 6, column 15 is the middle of the picture, too far from the edges for the blur to thin it.
  // Column 0 is the outer end of the left margin, where the shadow has almost faded out.
  EXPECT_EQ(blurred[6 * 30 + 15], 255);
  EXPECT_LT(blurred[6 * 30 + 0], 16);
  // Opacity 0: all zero, of the picture's size.
  ASSERT_EQ(setshadow_render(set_, p, 1, alpha, &colour, &offset, &mx, &my), 1);
  // The alpha picture still had the 30 wide result, so this also shows that a render resizes its
  // target.
  EXPECT_EQ(read_alpha(alpha, &size), std::vector<uint8_t>(20 * 12, 0));
  EXPECT_EQ(size.width, 20);
}

TEST_F(SetshadowTest, RefusedEntriesAndCalls) {
  EXPECT_EQ(setshadow_get_count(0), -1);
  EXPECT_EQ(setshadow_get_count(set_), 0);
  // A blur level of 33 is refused on either axis by itself, and so is an opacity above 100.
  EXPECT_EQ(add(set_, {0, 0}, {1, 2, 3}, {33, 0}, 50), 0);
  EXPECT_EQ(add(set_, {0, 0}, {1, 2, 3}, {0, 33}, 50), 0);
  EXPECT_EQ(add(set_, {0, 0}, {1, 2, 3}, {0, 0}, 101), 0);
  // Fills the set to its limit. Each entry has its own index as offset, which lets the copy below
  // be told apart entry by entry.
  for (int i = 0; i < setshadow_max_entries; ++i) EXPECT_EQ(add(set_, {i, i}, {1, 2, 3}, {0, 0}, 100), 1);
  EXPECT_EQ(add(set_, {0, 0}, {1, 2, 3}, {0, 0}, 100), 0);
  EXPECT_EQ(setshadow_get_count(set_), 4);
  const bmp_handle p = pictures_->fill(2, 2, {0, 0, 0, 255});
  const bmp_handle alpha = pictures_->empty_alpha();
  bmp_color colour{};
  bmp_position offset{};
  int32_t mx = 0;
  int32_t my = 0;
  // With four entries the valid indices are 0 to 3, so 4 is the first one past the end.
  EXPECT_EQ(setshadow_render(set_, p, 4, alpha, &colour, &offset, &mx, &my), 0);
  EXPECT_EQ(setshadow_render(set_, p, -1, alpha, &colour, &offset, &mx, &my), 0);
  EXPECT_EQ(setshadow_render(set_, p, 0, 0, &colour, &offset, &mx, &my), 0);
  EXPECT_EQ(setshadow_render(set_, pictures_->empty_rgba(), 0, alpha, &colour, &offset, &mx, &my), 0);
  EXPECT_EQ(setshadow_render(set_, p, 0, alpha, nullptr, &offset, &mx, &my), 0);
  ASSERT_EQ(setshadow_full_copy(other_, set_), 1);
  EXPECT_EQ(setshadow_get_count(other_), 4);
  // Entry 3 was added with offset {3, 3}, so reading 3 back shows that the copy kept the entries
  // in order.
  ASSERT_EQ(setshadow_render(other_, p, 3, alpha, &colour, &offset, &mx, &my), 1);
  EXPECT_EQ(offset.x, 3);
  ASSERT_EQ(setshadow_clear(other_), 1);
  EXPECT_EQ(setshadow_get_count(other_), 0);
}

}  // namespace
