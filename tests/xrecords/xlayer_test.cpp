// Rendered layers: their own picture and mask, and the shadows within their extent.
#include "xlayer/xlayer.h"

#include <gtest/gtest.h>

#include "xrecords/bitmaps_fixture.h"

namespace {

// Checks that a layer fills bitmaps of its own instead of adopting the ones it is given, and that
// shadows need room reserved before they can be added. Input bitmaps come from the fixture, which
// destroys them after the layers.
class Layer : public RecordsWithBitmaps<xlayer_object_create, xlayer_object_destroy> {
 protected:
  bmp_handle picture(int32_t w, int32_t h) { return filled_picture(w, h, {1, 2, 3}, 200); }
};

TEST_F(Layer, RawDataIsCopiedIntoItsOwnBitmaps) {
  const uint32_t l = make();
  // The handles are noted before any data is set, so the later checks can tell refilled bitmaps
  // from replaced ones.
  xlayer_raw_data own{};
  ASSERT_EQ(xlayer_get_raw_data(l, &own), 1);
  EXPECT_EQ(bmp_rgba_object_is(own.picture), 1);
  EXPECT_EQ(bmp_rgba_is_initialized(own.picture), 0);
  const bmp_handle p = picture(20, 10);
  const xlayer_raw_data raw{5, 6, 20, 10, 12, 23, p, mask(20, 10)};
  ASSERT_EQ(xlayer_set_raw_data(l, &raw), 1);
  xlayer_raw_data out{};
  xlayer_get_raw_data(l, &out);
  EXPECT_EQ(out.picture, own.picture);
  EXPECT_EQ(out.mask, own.mask);
  EXPECT_EQ(bmp_rgba_same_content(out.picture, p), 1);
  EXPECT_EQ(bmp_m_is_initialized(out.mask), 1);
  EXPECT_EQ(out.combine, 12);
  EXPECT_EQ(out.visible, 23);
  // Clear keeps the bitmaps, emptied.
  ASSERT_EQ(xlayer_clear(l), 1);
  xlayer_get_raw_data(l, &out);
  EXPECT_EQ(out.picture, own.picture);
  EXPECT_EQ(bmp_rgba_is_initialized(out.picture), 0);
  EXPECT_EQ(out.left, 0);
}

TEST_F(Layer, ShadowExtentAndData) {
  const uint32_t l = make();
  EXPECT_EQ(xlayer_set_shadow_extent(l, 0), 1);
  const xlayer_shadow_data shadow{1, 2, 3, 4, picture(3, 4), mask(3, 4)};
  // An extent of 0 succeeds but reserves nothing, so the first shadow is refused and an extent of
  // 2 can still be set later.
  EXPECT_EQ(xlayer_set_shadow_data(l, &shadow), 0);
  EXPECT_EQ(xlayer_set_shadow_extent(l, 33), 0);
  ASSERT_EQ(xlayer_set_shadow_extent(l, 2), 1);
  EXPECT_EQ(xlayer_set_shadow_extent(l, 2), 0);  // already allocated
  const xlayer_shadow_data bare{7, 8, 9, 10, 0, 0};
  EXPECT_EQ(xlayer_set_shadow_data(l, &shadow), 1);
  EXPECT_EQ(xlayer_set_shadow_data(l, &bare), 1);
  // Both reserved places are taken, so a third shadow is refused.
  EXPECT_EQ(xlayer_set_shadow_data(l, &bare), 0);
  EXPECT_EQ(xlayer_get_shadow_count(l), 2);
  xlayer_shadow_data out{};
  ASSERT_EQ(xlayer_get_shadow_data(l, 0, &out), 1);
  EXPECT_NE(out.picture, shadow.picture);
  EXPECT_EQ(bmp_rgba_same_content(out.picture, shadow.picture), 1);
  ASSERT_EQ(xlayer_get_shadow_data(l, 1, &out), 1);
  EXPECT_EQ(out.picture, 0u);
  EXPECT_EQ(out.height, 10);
  EXPECT_EQ(xlayer_get_shadow_data(l, 2, &out), 0);
  ASSERT_EQ(xlayer_clear(l), 1);
  EXPECT_EQ(xlayer_get_shadow_count(l), 0);
  // Clearing lifts the ban on a second extent; 32 is the largest accepted.
  EXPECT_EQ(xlayer_set_shadow_extent(l, 32), 1);
  // Handle 0 gives -1, which keeps it apart from a layer without shadows.
  EXPECT_EQ(xlayer_get_shadow_count(0), -1);
}

}  // namespace
