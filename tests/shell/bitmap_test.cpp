// The shared bitmap: library arguments read back byte for byte, sizes of scaled copies and the
// intermediate sizes of a stepped shrink, masks, kept pixels, canvases, and the SHA-1 routine.
#include <gtest/gtest.h>

#include <QPainter>
#include <cstring>
#include <vector>

#include "plat/plat-window.h"
#include "wnd/wnd-bitmap.h"

namespace {

// The hook captures nothing, so it writes to the fixture's list through this pointer. Each draw
// adds two entries, the source size and then the target size.
std::vector<QSize>* g_draws = nullptr;

class BitmapTest : public testing::Test {
 protected:
  void SetUp() override {
    g_draws = &draws_;
    wnd::SetScaleDrawHook([](QSize from, QSize to) {
      g_draws->push_back(from);
      g_draws->push_back(to);
    });
  }
  void TearDown() override {
    wnd::SetScaleDrawHook(nullptr);
    // One test switches the smooth renderer off, and the setting is shared, so it is switched on
    // again after every test.
    wnd::cSmoothRenderer::SetAvailable(true);
    g_draws = nullptr;
  }

  static wnd::cBitmap Filled(int width, int height, QRgb pixel) {
    wnd::cBitmap bitmap;
    // EXPECT is used because ASSERT returns without a value and so cannot stand in a function that
    // returns a bitmap.
    EXPECT_TRUE(bitmap.EnsureSize(width, height));
    bitmap.Image().fill(pixel);
    return bitmap;
  }

  std::vector<QSize> draws_;
};

TEST_F(BitmapTest, ArgumentIsReadBackPixelForPixel) {
  // In a little-endian ARGB32 pixel the bytes run blue, green, red, alpha. Blue is 200 with an
  // alpha of 128, which no premultiplied conversion would produce, so the byte comparison shows
  // that the data is copied and not converted.
  const uint8_t bytes[8] = {200, 100, 50, 128, 0, 0, 0, 0};
  const kprt_bitmap_argument argument{2, 1, sizeof bytes, bytes};
  wnd::cBitmap bitmap;
  ASSERT_TRUE(bitmap.FromBitmapArgument(argument));
  EXPECT_EQ(bitmap.Width(), 2);
  EXPECT_EQ(bitmap.Height(), 1);
  EXPECT_EQ(bitmap.Image().format(), QImage::Format_ARGB32_Premultiplied);
  EXPECT_EQ(std::memcmp(bitmap.Image().constScanLine(0), bytes, sizeof bytes), 0);

  // An argument with no bytes or no data is valid and means an empty bitmap.
  EXPECT_TRUE(bitmap.FromBitmapArgument(kprt_bitmap_argument{2, 1, 0, bytes}));
  EXPECT_TRUE(bitmap.IsEmpty());
  EXPECT_TRUE(bitmap.FromBitmapArgument(kprt_bitmap_argument{2, 1, 8, nullptr}));
  EXPECT_TRUE(bitmap.IsEmpty());
  // Three pixels need 12 bytes and only 8 are given, so this fails. The bitmap is empty after the
  // failure as well.
  EXPECT_FALSE(bitmap.FromBitmapArgument(kprt_bitmap_argument{3, 1, 8, bytes}));
  EXPECT_TRUE(bitmap.IsEmpty());
  EXPECT_EQ(bitmap.Width(), 0);
}

TEST_F(BitmapTest, ScaleBySizesAndExactCopy) {
  wnd::cBitmap source = Filled(5, 5, 0x80402010);
  // One pixel of another colour, off the diagonal, so that a copy with rows and columns mixed up
  // would not compare equal.
  source.Image().setPixel(1, 2, 0xff00ff00);
  wnd::cBitmap half;
  ASSERT_TRUE(half.ScaleBy(source, 0.5));
  // 5 × 0.5 = 2.5 becomes 3, so a half is not cut off.
  EXPECT_EQ(half.Width(), 3);
  EXPECT_EQ(half.Height(), 3);

  wnd::cBitmap same;
  ASSERT_TRUE(same.ScaleBy(source, 1.0));
  EXPECT_EQ(same.Image(), source.Image());
  // A factor of 1 still makes a copy of its own: the pixels are equal but the memory is not
  // shared.
  EXPECT_NE(same.Image().constBits(), source.Image().constBits());

  wnd::cBitmap empty;
  EXPECT_FALSE(same.ScaleBy(empty, 2.0));
  // A failed scale clears what the bitmap held before, so a caller does not keep an outdated
  // picture.
  EXPECT_TRUE(same.IsEmpty());
  // Scaling a bitmap from itself works on its own picture.
  ASSERT_TRUE(source.ScaleBy(source, 2.0));
  EXPECT_EQ(source.Width(), 10);
}

TEST_F(BitmapTest, ScaleFromShrinksThroughIntermediateSizes) {
  // The stepped sizes are tested without the smooth renderer; TearDown switches it on again.
  wnd::cSmoothRenderer::SetAvailable(false);
  struct Case {
    int height;
    double step;
    std::vector<int> heights;  // the source height of every draw, then the last target
  };
  // A shrink goes on while the next height stays above the target. With 0.5, 2000 goes to 1000 and
  // 500, and as 250 would fall below 300 the last draw goes from 500 to 300. With 0.6, 1000 goes
  // to 600 and 360, and 216 would be too small. A step outside 0 to 1 gives a single draw.
  const Case cases[] = {
      {2000, 0.5, {2000, 1000, 500, 300}},
      {1000, 0.6, {1000, 600, 360, 300}},
      {2000, 0.0, {2000, 300}},
      {2000, 1.5, {2000, 300}},  // a step of 1 or more counts as 0 and ends
      {2000, -0.5, {2000, 300}},
  };
  for (const Case& c : cases) {
    draws_.clear();
    // The width is half the height, like the 150 × 300 target, so both sides shrink by the same
    // factor.
    const wnd::cBitmap source = Filled(c.height / 2, c.height, 0xff102030);
    wnd::cBitmap scaled;
    ASSERT_TRUE(scaled.ScaleFrom(source, 150, 300, c.step));
    EXPECT_EQ(scaled.Width(), 150);
    EXPECT_EQ(scaled.Height(), 300);
    std::vector<int> heights;
    // Even entries are the source of a draw and odd ones its target. The last target is added
    // below because no later draw uses it as a source.
    for (size_t i = 0; i < draws_.size(); i += 2) heights.push_back(draws_[i].height());
    heights.push_back(draws_.back().height());
    EXPECT_EQ(heights, c.heights) << c.height << " step " << c.step;
    // Each intermediate copy is the step times the one before it, in both sides.
    for (size_t i = 2; i < draws_.size(); i += 2) EXPECT_EQ(draws_[i], draws_[i - 1]);
  }
  // Nearest-pixel drawing of a plain picture keeps its pixel exactly.
  const wnd::cBitmap plain = Filled(40, 40, 0x80402010);
  wnd::cBitmap small;
  ASSERT_TRUE(small.ScaleFrom(plain, 7, 9, 0.0));
  EXPECT_EQ(small.Image().pixel(3, 4), 0x80402010u);
}

TEST_F(BitmapTest, ScaleFromWithTheSmoothRendererAndFailures) {
  const wnd::cBitmap source = Filled(1280, 960, 0xff808080);
  wnd::cBitmap scaled;
  ASSERT_TRUE(scaled.ScaleFrom(source, 640, 480, 0.0));
  EXPECT_EQ(scaled.Image().size(), QSize(640, 480));
  EXPECT_EQ(scaled.Image().format(), QImage::Format_ARGB32_Premultiplied);
  // Two entries mean one draw: a step of 0 goes straight from 1280 × 960 to 640 × 480.
  EXPECT_EQ(draws_.size(), 2u);

  wnd::cBitmap empty;
  EXPECT_FALSE(scaled.ScaleFrom(empty, 10, 10, 0.0));
  // A target side of 0 is refused like an empty source, and the result is empty although the
  // bitmap held a picture at the start.
  EXPECT_FALSE(scaled.ScaleFrom(source, 0, 10, 0.0));
  EXPECT_TRUE(scaled.IsEmpty());
}

TEST_F(BitmapTest, FromMaskReadsBitsInOrderWithinTheMask) {
  const QRgb off = 0x00000000;
  const QRgb on = 0xff112233;
  // 8 × 2 bits: row 0 = 1000 0001, row 1 = 0100 0000.
  const uint8_t bits[2] = {0x81, 0x40};
  // The last field is the number of bytes available. Eight columns need one byte per row, so two
  // rows need exactly 2.
  const wnd::cMaskBits mask{8, 2, bits, sizeof bits};
  wnd::cBitmap bitmap;
  ASSERT_TRUE(bitmap.FromMask(&mask, cRect{0, 0, 8, 2}, off, on));
  for (int y = 0; y < 2; ++y) {
    for (int x = 0; x < 8; ++x) {
      // Bits are read from the highest down: 0x81 sets columns 0 and 7 of row 0, and 0x40 sets
      // column 1 of row 1.
      const bool set = (x == 0 && y == 0) || (x == 7 && y == 0) || (x == 1 && y == 1);
      EXPECT_EQ(bitmap.Image().pixel(x, y), set ? on : off) << x << "," << y;
    }
  }
  // A cut at (6, 0) of 4 × 3: only (7, 0) of the mask is on; the rest lies outside and is off.
  ASSERT_TRUE(bitmap.FromMask(&mask, cRect{6, 0, 4, 3}, off, on));
  EXPECT_EQ(bitmap.Image().pixel(1, 0), on);
  EXPECT_EQ(bitmap.Image().pixel(0, 0), off);
  EXPECT_EQ(bitmap.Image().pixel(2, 0), off);
  EXPECT_EQ(bitmap.Image().pixel(3, 2), off);

  // A null mask and a short mask give only the off colour.
  const wnd::cMaskBits short_mask{8, 2, bits, 1};
  // The short mask has one byte where two are needed. Even its first row, whose byte exists, comes
  // out off, so a mask is used whole or not at all. The off colour is new here, so pixels left
  // from the earlier calls would show.
  for (const wnd::cMaskBits* m : {static_cast<const wnd::cMaskBits*>(nullptr), &short_mask}) {
    ASSERT_TRUE(bitmap.FromMask(m, cRect{0, 0, 8, 2}, 0xff000001, on));
    for (int y = 0; y < 2; ++y) {
      for (int x = 0; x < 8; ++x) EXPECT_EQ(bitmap.Image().pixel(x, y), 0xff000001u);
    }
  }
  // A cut without width is not an error; it succeeds and gives an empty bitmap.
  EXPECT_TRUE(bitmap.FromMask(&mask, cRect{0, 0, 0, 5}, off, on));
  EXPECT_TRUE(bitmap.IsEmpty());
}

TEST_F(BitmapTest, EnsureSizeKeepsPixelsAndResizeCanvasPlacesThem) {
  wnd::cBitmap bitmap = Filled(4, 3, 0xff0000ff);
  // Read through constBits because the non-const access could detach the image and change the
  // address being compared.
  const uchar* before = bitmap.Image().constBits();
  ASSERT_TRUE(bitmap.EnsureSize(4, 3));
  // Asking for the size it already has must not allocate again: the same memory and the same
  // pixels stay.
  EXPECT_EQ(bitmap.Image().constBits(), before);
  EXPECT_EQ(bitmap.Image().pixel(3, 2), 0xff0000ffu);
  ASSERT_TRUE(bitmap.EnsureSize(5, 3));
  EXPECT_EQ(bitmap.Width(), 5);

  wnd::cBitmap canvas = Filled(2, 2, 0xff00ff00);
  // The old 2 × 2 picture lands at (1, 2) and so covers (1, 2) to (2, 3). The rest of the new
  // canvas is transparent, which is why (0, 0) and (3, 3) read 0.
  ASSERT_TRUE(canvas.ResizeCanvas(4, 4, QPoint(1, 2)));
  EXPECT_EQ(canvas.Image().size(), QSize(4, 4));
  EXPECT_EQ(canvas.Image().pixel(0, 0), 0u);
  EXPECT_EQ(canvas.Image().pixel(1, 2), 0xff00ff00u);
  EXPECT_EQ(canvas.Image().pixel(2, 3), 0xff00ff00u);
  EXPECT_EQ(canvas.Image().pixel(3, 3), 0u);
  wnd::cBitmap none;
  // An empty bitmap can be given a canvas too and becomes a fully transparent picture.
  ASSERT_TRUE(none.ResizeCanvas(3, 3, QPoint()));
  EXPECT_EQ(none.Image().pixel(1, 1), 0u);
}

TEST_F(BitmapTest, Sha1AndSpriteLines) {
  // Starting from null makes the routine provide the buffer. The caller then owns it and returns
  // it through FreeDigestBuffer, which also sets the pointer back to null.
  uint8_t* digest = nullptr;
  ASSERT_TRUE(wnd::ComputeSha1(&digest, "abc", 3));
  const uint8_t expected[20] = {0xa9, 0x99, 0x3e, 0x36, 0x47, 0x06, 0x81, 0x6a, 0xba, 0x3e,
                                0x25, 0x71, 0x78, 0x50, 0xc2, 0x6c, 0x9c, 0xd0, 0xd8, 0x9d};
  EXPECT_EQ(std::memcmp(digest, expected, 20), 0);
  wnd::FreeDigestBuffer(&digest);
  EXPECT_EQ(digest, nullptr);
  uint8_t own[20];
  EXPECT_FALSE(wnd::ComputeSha1(nullptr, "abc", 3));
  uint8_t* own_pointer = own;
  // Missing data is refused even when the caller supplies a buffer of its own.
  EXPECT_FALSE(wnd::ComputeSha1(&own_pointer, nullptr, 3));

  QImage picture(10, 10, QImage::Format_ARGB32_Premultiplied);
  // A new QImage has undefined contents, so it is cleared before the untouched pixels are checked.
  picture.fill(0);
  {
    QPainter painter(&picture);
    // After the line width come x, y, width and height. Five pixels from 2 end at 6, so (6, 6) is
    // painted and (7, 7) is not; a plain QPainter outline would reach one pixel further.
    EXPECT_TRUE(wnd::DrawRectangle(painter, 0xffff0000, 1.0f, 2.0f, 2.0f, 5.0f, 5.0f));
    EXPECT_TRUE(wnd::DrawLine(painter, 0xff0000ff, 1.0f, 0.0f, 9.0f, 9.0f, 9.0f));
  }
  EXPECT_EQ(picture.pixel(2, 2), 0xffff0000u);
  EXPECT_EQ(picture.pixel(6, 6), 0xffff0000u);
  EXPECT_EQ(picture.pixel(7, 7), 0u);
  EXPECT_EQ(picture.pixel(4, 9), 0xff0000ffu);
  QPainter inactive;
  // A painter that is not active on any device makes the call return false.
  EXPECT_FALSE(wnd::DrawLine(inactive, 0xff0000ff, 1.0f, 0, 0, 1, 1));
}

TEST(TimeStampTest, ElapsedMillisecondsFollowTheClock) {
  // Static, because the clock function captures nothing and can still read a static variable.
  static int64_t now = 5'000'000'000;
  plat::SetClockSeam([] { return now; });
  cTimeStamp stamp;
  cTimeStamp::Start(stamp);
  now += 12'999'999;
  // 12,999,999 ns is just short of 13 ms; the result is cut down to 12, not rounded.
  EXPECT_EQ(cTimeStamp::ElapsedMs(stamp), 12);
  plat::SetClockSeam(nullptr);
}

}  // namespace
