/*
 * Checks that decimage_decode_image_from_stream finds the right decoder from the bytes, whatever
 * the extension says, and reports result, format and status together. ImageDispatch::decode loads
 * the bytes into the shared stream, makes an optional name string and returns the three values as
 * an outcome. Tests that need a missing argument or a failing allocation call the function
 * directly. The picture stays in bitmap_ until the next decode.
 */
#include "decimage/decimage.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/image_files.h"
#include "support/units_fixture.h"

namespace {

using namespace image_files;

std::string small_png() {
  std::vector<uint8_t> pixels(3 * 2 * 4);
  // The last of the 24 bytes is 23 * 11 = 253, so no value wraps and each byte tells its own
  // position.
  for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<uint8_t>(i * 11);
  return png_rgba(3, 2, pixels);
}

std::string small_gif() {
  const std::string colours("\x10\x20\x30\x40\x50\x60", 6);
  return gif_header(2, 2, colours) + gif_image(0, 0, 2, 2, false, 2, lzw_literals({0, 1, 1, 0}, 2)) +
         "\x3B";
}

class ImageDispatch : public UnitsUpTo<unit_index_decimage> {
 protected:
  void SetUp() override {
    // The base is set up before the objects are created and torn down after they are destroyed, so
    // they exist only while it is ready.
    UnitsUpTo::SetUp();
    bitmap_ = bmp_rgba_object_create();
    stream_ = mstream_object_create();
  }
  void TearDown() override {
    bmp_rgba_object_destroy(bitmap_);
    mstream_object_destroy(stream_);
    UnitsUpTo::TearDown();
  }
  // Decodes the bytes named with the extension (null: none); the result, format and status.
  struct outcome {
    int32_t result;
    decimage_format format;
    decimage_status status;
  };
  outcome decode(const std::string& bytes, const char* extension, bmp_size maximum = {2048, 2048}) {
    load(stream_, bytes);
    // Handle 0 means no name; it is passed on as it is and must not be destroyed below.
    ustring name = 0;
    if (extension != nullptr) {
      name = ustring_object_create();
      ustring_from_string(name, extension, 0);
    }
    // Result and status start at -1, so a value that the call never writes cannot pass for success
    // or for status 0.
    outcome o{-1, 0, -1};
    o.result = decimage_decode_image_from_stream(bitmap_, stream_, name, &maximum, &o.format, &o.status);
    if (name != 0) ustring_object_destroy(name);
    return o;
  }
  bmp_handle bitmap_ = 0;
  mstream_handle stream_ = 0;
};

TEST_F(ImageDispatch, DecodersAreTriedInTheExtensionsOrder) {
  const struct {
    const char* name;
    std::string bytes;
    const char* extension;
    int32_t result;
    decimage_format format;
    decimage_status status;
  } cases[] = {
      {"PNG named .JPG", small_png(), ".JPG", 1, decimage_format_png, 0},
      {"PNG named .png", small_png(), ".png", 1, decimage_format_png, 0},
      {"GIF without extension", small_gif(), nullptr, 1, decimage_format_gif, 0},
      {"GIF named .Gif", small_gif(), ".Gif", 1, decimage_format_gif, 0},
      {"GIF named .jpeg", small_gif(), ".jpeg", 1, decimage_format_gif, 0},
      {"text", "just some words, not an image", ".txt", 0, decimage_format_none, 104},
      {"empty stream", "", ".png", 0, 0, 101},
  };
  for (const auto& c : cases) {
    const outcome o = decode(c.bytes, c.extension);
    EXPECT_EQ(o.result, c.result) << c.name;
    // The format is not compared for the empty stream, the one case with status 101.
    if (c.status != 101) {
      EXPECT_EQ(o.format, c.format) << c.name;
    }
    EXPECT_EQ(o.status, c.status) << c.name;
  }
  // The decoded PNG's pixels.
  decode(small_png(), ".JPG");
  bmp_size size{};
  const auto pixels = rgba_of(bitmap_, &size);
  EXPECT_EQ(size.width, 3);
  EXPECT_EQ(size.height, 2);
  // Byte 4 is the second pixel's red, 4 * 11 = 44. Its alpha is only 77, so this also shows that
  // colour is not multiplied by alpha.
  EXPECT_EQ(pixels[4], 44);
}

TEST_F(ImageDispatch, TooLargeStopsTheChainAndBadMaximumsFail) {
  // A GIF is tried last after a PNG: a too-large PNG stops before it.
  const outcome large = decode(png_rgba(40, 2, std::vector<uint8_t>(40 * 2 * 4, 9)), ".png", {39, 2});
  EXPECT_EQ(large.result, 0);
  EXPECT_EQ(large.format, decimage_format_none);
  EXPECT_EQ(large.status, decimage_status_too_large);
  // The 3 x 2 picture would fit within 10 x 4096, so that failure comes from the maximum itself.
  // An unusable maximum gives failed, whereas a null one gives bad_arguments.
  for (const bmp_size maximum : {bmp_size{0, 10}, bmp_size{10, 4096}}) {
    const outcome o = decode(small_png(), ".png", maximum);
    EXPECT_EQ(o.status, decimage_status_failed);
    EXPECT_EQ(o.format, decimage_format_none);
  }
}

TEST_F(ImageDispatch, MissingArguments) {
  load(stream_, small_png());
  const bmp_size maximum{16, 16};
  decimage_format format = 0;
  decimage_status status = -1;
  // Without a place for the status, the result 0 is the only sign of failure.
  EXPECT_EQ(decimage_decode_image_from_stream(bitmap_, stream_, 0, &maximum, &format, nullptr), 0);
  EXPECT_EQ(decimage_decode_image_from_stream(0, stream_, 0, &maximum, &format, &status), 0);
  EXPECT_EQ(status, decimage_status_bad_arguments);
  // Reset so that the status left by the previous call cannot satisfy the next check.
  status = -1;
  EXPECT_EQ(decimage_decode_image_from_stream(bitmap_, stream_, 0, nullptr, &format, &status), 0);
  EXPECT_EQ(status, decimage_status_bad_arguments);
  status = -1;
  EXPECT_EQ(decimage_decode_image_from_stream(bitmap_, stream_, 0, &maximum, nullptr, &status), 0);
  EXPECT_EQ(status, decimage_status_bad_arguments);
  // A bitmap made by bmp_m_object_create instead of bmp_rgba_object_create is refused as a bad
  // argument.
  const bmp_handle mask = bmp_m_object_create();
  EXPECT_EQ(decimage_decode_image_from_stream(mask, stream_, 0, &maximum, &format, &status), 0);
  EXPECT_EQ(status, decimage_status_bad_arguments);
  bmp_m_object_destroy(mask);
}

TEST_F(ImageDispatch, OutOfMemoryInsideADecoder) {
  load(stream_, small_gif());
  // Fails a later allocation in each round until one round meets no failure and must decode the
  // picture.
  for (uint32_t n = 0;; ++n) {
    ASSERT_LT(n, 64u);
    const bmp_size maximum{2048, 2048};
    decimage_format format = 0;
    decimage_status status = -1;
    callmem_fail_allocations(n, 0);
    const int32_t result = decimage_decode_image_from_stream(bitmap_, stream_, 0, &maximum, &format, &status);
    const bool failed = callmem_failed_allocations() != 0;
    callmem_fail_allocations_disarm();
    if (!failed) {
      EXPECT_EQ(result, 1);
      break;
    }
    EXPECT_EQ(result, 0);
    EXPECT_EQ(format, decimage_format_none);
    // Two statuses are accepted, since the one reported depends on which allocation failed; the
    // format must be none either way.
    EXPECT_TRUE(status == decimage_status_out_of_memory || status == decimage_status_failed) << status;
  }
}

}  // namespace
