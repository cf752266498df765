/*
 * Checks the conversions between bitmaps and plain memory buffers. Small bitmaps with known pixels
 * are written out in several byte orders, with and without premultiplied alpha, compared with
 * bytes spelled out by hand, and read back. Premultiplication is checked over all pairs of colour
 * and alpha, and the reverse on chosen roundings. The rest covers the packed mask plane, PNG
 * import and the arguments that must be refused. A buffer_record carries a byte count and a
 * pointer, and many of the checks turn on that count being enough or one too small.
 */
#include "bmpconv/bmpconv.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/image_files.h"
#include "support/units_fixture.h"

namespace {

using bytes = std::vector<uint8_t>;

// The bitmap is created after the base set-up and destroyed before the base tear-down. Its two
// pixels differ in each channel but green, and one is half transparent, so swapped channels and a
// missing premultiplication show up in the bytes. Tests may re-initialise it to another size.
class PixelBuffers : public UnitsUpTo<unit_index_bmpconv> {
 protected:
  void SetUp() override {
    UnitsUpTo::SetUp();
    rgba_ = bmp_rgba_object_create();
    // (255, 0, 0, 128) and (0, 0, 255, 255).
    const bmp_size size{2, 1};
    bmp_rgba_init(rgba_, &size, 0, nullptr, 0);
    uint8_t* p[4] = {};
    bmp_rgba_get_data(rgba_, nullptr, nullptr, &p[0], &p[1], &p[2], &p[3]);
    const uint8_t pixels[2][4] = {{255, 0, 0, 128}, {0, 0, 255, 255}};
    for (int i = 0; i < 2; ++i) {
      for (int k = 0; k < 4; ++k) p[k][i] = pixels[i][k];
    }
  }
  void TearDown() override {
    bmp_rgba_object_destroy(rgba_);
    UnitsUpTo::TearDown();
  }
  bmp_handle rgba_ = 0;
};

using to_buffer = int32_t (*)(const buffer_record*, bmp_handle);
using from_buffer = int32_t (*)(bmp_handle, const bmp_size*, const buffer_record*);

// Each row pairs a writer with the reader of the same layout. Two pixels take 8 bytes. In the
// premultiplied rows red 255 at alpha 128 is stored as 128, while the opaque blue pixel keeps its
// 255. The planes row holds both values of one channel before the next channel starts.
TEST_F(PixelBuffers, ByteOrdersAndPremultipliedAlpha) {
  const struct {
    const char* name;
    to_buffer write;
    from_buffer read;
    bytes expected;
  } cases[] = {
      {"RGBA", bmpconv_buffer_rgba_from_bmp, bmpconv_bmp_from_buffer_rgba, {255, 0, 0, 128, 0, 0, 255, 255}},
      {"ABGR", bmpconv_buffer_abgr_from_bmp, bmpconv_bmp_from_buffer_abgr, {128, 0, 0, 255, 255, 255, 0, 0}},
      {"ARGB", bmpconv_buffer_argb_from_bmp, bmpconv_bmp_from_buffer_argb, {128, 255, 0, 0, 255, 0, 0, 255}},
      {"BGRA", bmpconv_buffer_bgra_from_bmp, bmpconv_bmp_from_buffer_bgra, {0, 0, 255, 128, 255, 0, 0, 255}},
      {"RGBA premultiplied", bmpconv_buffer_rgba_premultiplied_from_bmp,
       bmpconv_bmp_from_buffer_rgba_premultiplied, {128, 0, 0, 128, 0, 0, 255, 255}},
      {"ABGR premultiplied", bmpconv_buffer_abgr_premultiplied_from_bmp,
       bmpconv_bmp_from_buffer_abgr_premultiplied, {128, 0, 0, 128, 255, 255, 0, 0}},
      {"ARGB premultiplied", bmpconv_buffer_argb_premultiplied_from_bmp,
       bmpconv_bmp_from_buffer_argb_premultiplied, {128, 128, 0, 0, 255, 0, 0, 255}},
      {"BGRA premultiplied", bmpconv_buffer_bgra_premultiplied_from_bmp,
       bmpconv_bmp_from_buffer_bgra_premultiplied, {0, 0, 128, 128, 255, 0, 0, 255}},
      {"planes", bmpconv_buffer_planes_rgba_from_bmp, bmpconv_bmp_from_buffer_planes_rgba,
       {255, 0, 0, 0, 0, 255, 128, 255}},
  };
  const bytes original = image_files::rgba_of(rgba_);
  for (const auto& c : cases) {
    // A larger buffer receives exactly 4n bytes at its start; one byte short receives nothing.
    bytes buffer(10, 0xEE);
    const buffer_record record{10, buffer.data()};
    ASSERT_EQ(c.write(&record, rgba_), 1) << c.name;
    EXPECT_EQ(bytes(buffer.begin(), buffer.begin() + 8), c.expected) << c.name;
    // The byte just after the pixels must keep its filler, which catches a writer that goes by the
    // size of the record and not of the bitmap.
    EXPECT_EQ(buffer[8], 0xEE) << c.name;
    bytes short_buffer(7, 0xEE);
    const buffer_record short_record{7, short_buffer.data()};
    EXPECT_EQ(c.write(&short_record, rgba_), 0) << c.name;
    EXPECT_EQ(short_buffer, bytes(7, 0xEE)) << c.name;

    // Reading back gives the bitmap (the premultiplied colour 128 at alpha 128 reads as 255).
    const bmp_handle back = bmp_rgba_object_create();
    const bmp_size size{2, 1};
    // The same memory is now declared as 8 bytes, the exact need of two pixels, and below as 7,
    // which the reader must refuse.
    const buffer_record exact{8, buffer.data()};
    ASSERT_EQ(c.read(back, &size, &exact), 1) << c.name;
    EXPECT_EQ(image_files::rgba_of(back), original) << c.name;
    const buffer_record shorter{7, buffer.data()};
    EXPECT_EQ(c.read(back, &size, &shorter), 0) << c.name;
    bmp_rgba_object_destroy(back);
  }
}

// Every colour value under every alpha, in all four premultiplied orders: round255(c a).
TEST_F(PixelBuffers, PremultiplicationOfEveryColourAndAlpha) {
  const bmp_handle square = bmp_rgba_object_create();
  const bmp_size size{256, 256};
  ASSERT_EQ(bmp_rgba_init(square, &size, 0, nullptr, 0), 1);
  uint8_t* p[4] = {};
  ASSERT_EQ(bmp_rgba_get_data(square, nullptr, nullptr, &p[0], &p[1], &p[2], &p[3]), 1);
  // The low byte of i sets the colours and the high byte the alpha. Multiplying by 7, an odd
  // number, only reorders the 256 values, so each colour plane meets all 65536 pairs. Pixel 32968
  // has alpha 128 and colours 200, 55 and 120; its red must come out as 100.
  for (uint32_t i = 0; i < 65536; ++i) {
    p[0][i] = static_cast<uint8_t>(i & 255);
    p[1][i] = static_cast<uint8_t>(255 - (i & 255));
    p[2][i] = static_cast<uint8_t>((i * 7) & 255);
    p[3][i] = static_cast<uint8_t>(i >> 8);
  }
  const auto round255 = [](uint32_t v) { return static_cast<uint8_t>((v + 128 + ((v + 128) >> 8)) >> 8); };
  // The numbers are the places of the channels within the four bytes of a pixel; for ABGR red is
  // at 3 and alpha at 0.
  struct order_case {
    to_buffer convert;
    int r, g, b, a;
  };
  const order_case orders[] = {{bmpconv_buffer_rgba_premultiplied_from_bmp, 0, 1, 2, 3},
                               {bmpconv_buffer_abgr_premultiplied_from_bmp, 3, 2, 1, 0},
                               {bmpconv_buffer_argb_premultiplied_from_bmp, 1, 2, 3, 0},
                               {bmpconv_buffer_bgra_premultiplied_from_bmp, 2, 1, 0, 3}};
  bytes out(65536 * 4);
  const buffer_record buffer{static_cast<uint32_t>(out.size()), out.data()};
  for (const order_case& o : orders) {
    ASSERT_EQ(o.convert(&buffer, square), 1);
    // Mismatches are counted, so a broken order gives one failure with its extent and not one for
    // each pixel.
    int wrong = 0;
    for (uint32_t i = 0; i < 65536; ++i) {
      const uint8_t* px = &out[i * 4];
      const uint32_t a = p[3][i];
      if (px[o.r] != round255(p[0][i] * a) || px[o.g] != round255(p[1][i] * a) ||
          px[o.b] != round255(p[2][i] * a) || px[o.a] != a) {
        ++wrong;
      }
    }
    EXPECT_EQ(wrong, 0);
  }
  bmp_rgba_object_destroy(square);
}

TEST_F(PixelBuffers, UnpremultiplyRoundsToNearest) {
  // One stored value p is used for all three colours, and the colour expected is 255 * p / a,
  // rounded and held to 255. For 200 at alpha 128 the quotient is 398, hence the cap.
  const struct {
    uint8_t p, a, colour;
  } cases[] = {
      {10, 0, 0},     // alpha 0: colour 0
      {128, 128, 255},  // 255 x 128 / 128 = 255
      {200, 128, 255},  // capped
      {1, 2, 128},      // 127.5 rounds up
      {78, 100, 199},   // 198.9
      {64, 255, 64},    // exact at alpha 255
  };
  for (const auto& c : cases) {
    const uint8_t in[4] = {c.p, c.p, c.p, c.a};
    const buffer_record record{4, const_cast<uint8_t*>(in)};
    const bmp_size size{1, 1};
    // The target is the fixture's bitmap of two pixels; it must shrink to the size given, since
    // four bytes are expected back.
    ASSERT_EQ(bmpconv_bmp_from_buffer_rgba_premultiplied(rgba_, &size, &record), 1);
    EXPECT_EQ(image_files::rgba_of(rgba_), (bytes{c.colour, c.colour, c.colour, c.a}))
        << int(c.p) << "/" << int(c.a);
  }
}

TEST_F(PixelBuffers, MaskPlaneAndArgumentChecks) {
  const bmp_handle mask = bmp_m_object_create();
  // Nine mask pixels need two bytes, with one pixel in the second. The third byte of the buffer
  // lies past the record and must stay 0.
  const bmp_size size{3, 3};
  ASSERT_EQ(bmp_m_init(mask, &size, 1, 1), 1);
  bytes buffer(3, 0);
  const buffer_record two{2, buffer.data()};
  ASSERT_EQ(bmpconv_buffer_plane_m_from_bmp_m(&two, mask), 1);
  EXPECT_EQ(buffer[0], 0xFF);
  EXPECT_EQ(buffer[2], 0);
  const buffer_record one{1, buffer.data()};
  EXPECT_EQ(bmpconv_buffer_plane_m_from_bmp_m(&one, mask), 0);
  // Two mask pixels would fit in these two bytes, so the refusal is for the kind of bitmap and not
  // for the size.
  EXPECT_EQ(bmpconv_buffer_plane_m_from_bmp_m(&two, rgba_), 0);
  EXPECT_EQ(bmpconv_buffer_rgba_from_bmp(&two, mask), 0);
  bmp_m_object_destroy(mask);

  bytes big(16, 0);
  // Sixteen bytes are more than the two pixels of rgba_ need, so the failures with null arguments
  // below have no other cause.
  const buffer_record record{16, big.data()};
  const buffer_record null_pointer{16, nullptr};
  EXPECT_EQ(bmpconv_buffer_rgba_from_bmp(&null_pointer, rgba_), 0);
  EXPECT_EQ(bmpconv_buffer_rgba_from_bmp(nullptr, rgba_), 0);
  // Used first as a source that has no pixels to write, then as a target that a refused read must
  // leave uninitialised.
  const bmp_handle blank = bmp_rgba_object_create();
  EXPECT_EQ(bmpconv_buffer_rgba_from_bmp(&record, blank), 0);  // not initialised
  const bmp_size too_wide{2049, 1};
  EXPECT_EQ(bmpconv_bmp_from_buffer_rgba(blank, &too_wide, &record), 0);
  EXPECT_EQ(bmp_rgba_is_initialized(blank), 0);  // refused before the bitmap changes
  bmp_rgba_object_destroy(blank);
}

TEST_F(PixelBuffers, PngImport) {
  bytes pixels(4 * 3 * 2);
  for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<uint8_t>(i * 10 + 5);
  // The pixels are made opaque; the colours run from 5 to 225 in steps of ten and do not wrap.
  for (size_t i = 3; i < pixels.size(); i += 4) pixels[i] = 255;
  const std::string png = image_files::png_rgba(3, 2, pixels);
  const buffer_record record{static_cast<uint32_t>(png.size()), const_cast<char*>(png.data())};
  ASSERT_EQ(bmpconv_bmp_from_buffer_png(rgba_, &record), 1);
  EXPECT_EQ(image_files::rgba_of(rgba_), pixels);
  const std::string text = "not a picture";
  const buffer_record other{static_cast<uint32_t>(text.size()), const_cast<char*>(text.data())};
  EXPECT_EQ(bmpconv_bmp_from_buffer_png(rgba_, &other), 0);
  // The pointer is valid here and only the size is zero, so the size alone must lead to the
  // refusal.
  const buffer_record empty{0, const_cast<char*>(text.data())};
  EXPECT_EQ(bmpconv_bmp_from_buffer_png(rgba_, &empty), 0);
}

}  // namespace
