// PNG writing: the chunks of the file byte for byte (with the compressed data checked through its
// uncompressed content, which does not depend on zlib's version), the grey and alpha forms of every
// bitmap kind, the stream limit, and round trips through our decoder, libpng and pngcheck.
#include "makepng/makepng.h"

#include <gtest/gtest.h>
#include <png.h>
#include <zlib.h>

#include <algorithm>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "bmp/bmp.h"
#include "decpng/decpng.h"
#include "mstream/mstream.h"
#include "support/file_writer_fixture.h"

namespace {

// Up to the decoder, which the round trips use.
class PngWriter : public UnitsWithStream<unit_index_decpng> {};

using bytes = std::vector<uint8_t>;

uint32_t be32(const uint8_t* p) {
  return uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | p[3];
}

struct chunk {
  std::string type;
  bytes data;
};

// The chunks after the signature, each CRC checked with zlib's crc32 over type and data.
std::vector<chunk> chunks_of(const bytes& file) {
  const bytes signature = {137, 80, 78, 71, 13, 10, 26, 10};
  EXPECT_GE(file.size(), 8u);
  EXPECT_TRUE(std::equal(signature.begin(), signature.end(), file.begin()));
  std::vector<chunk> out;
  size_t at = 8;
  while (at + 12 <= file.size()) {
    const uint32_t length = be32(&file[at]);
    if (at + 12 + length > file.size()) break;
    chunk c{std::string(file.begin() + at + 4, file.begin() + at + 8),
            bytes(file.begin() + at + 8, file.begin() + at + 8 + length)};
    const uLong crc = crc32(0, &file[at + 4], 4 + length);
    EXPECT_EQ(be32(&file[at + 8 + length]), crc) << c.type;
    out.push_back(std::move(c));
    at += 12 + length;
  }
  EXPECT_EQ(at, file.size()) << "bytes after the last chunk";
  return out;
}

// The IHDR data and the uncompressed IDAT content of a file of exactly IHDR, IDAT, IEND.
struct png_parts {
  bytes ihdr;
  bytes raw;
};

png_parts parts_of(const bytes& file) {
  const std::vector<chunk> chunks = chunks_of(file);
  EXPECT_EQ(chunks.size(), 3u);
  if (chunks.size() != 3) return {};
  EXPECT_EQ(chunks[0].type, "IHDR");
  EXPECT_EQ(chunks[1].type, "IDAT");
  EXPECT_EQ(chunks[2].type, "IEND");
  EXPECT_TRUE(chunks[2].data.empty());
  png_parts parts{chunks[0].data, {}};
  uLongf size = 64u << 20;
  parts.raw.resize(size);
  EXPECT_EQ(uncompress(parts.raw.data(), &size, chunks[1].data.data(), chunks[1].data.size()),
            Z_OK);
  parts.raw.resize(size);
  return parts;
}

bmp_handle rgba_of(int32_t width, int32_t height, const std::vector<uint8_t>& rgba) {
  const bmp_handle h = bmp_rgba_object_create();
  const bmp_size size{width, height};
  EXPECT_EQ(bmp_rgba_init(h, &size, 0, nullptr, 0), 1);
  uint8_t* p[4] = {};
  uint32_t n = 0;
  bmp_rgba_get_data(h, nullptr, &n, &p[0], &p[1], &p[2], &p[3]);
  for (uint32_t i = 0; i < n; ++i) {
    for (int k = 0; k < 4; ++k) p[k][i] = rgba[4 * i + k];
  }
  return h;
}

// A picture with every kind of alpha; fully transparent pixels are black, as decoders give them.
std::vector<uint8_t> random_rgba(uint32_t pixels, uint32_t seed) {
  std::mt19937 random(seed);
  std::vector<uint8_t> out(4 * pixels);
  for (uint32_t i = 0; i < pixels; ++i) {
    for (int k = 0; k < 4; ++k) out[4 * i + k] = static_cast<uint8_t>(random());
    if (i % 7 == 0) out[4 * i + 3] = 255;
    if (i % 11 == 0) out[4 * i + 3] = 0;
    if (out[4 * i + 3] == 0) out[4 * i] = out[4 * i + 1] = out[4 * i + 2] = 0;
  }
  return out;
}

// Pixels as R, G, B, A decoded by our decoder.
std::vector<uint8_t> decoded_by_decpng(mstream_handle stream, bmp_size* size) {
  const bmp_handle bitmap = bmp_rgba_object_create();
  const bmp_size maximum{2048, 2048};
  int32_t status = 0;
  EXPECT_EQ(decpng_to_rgba(bitmap, stream, &maximum, &status), 1) << status;
  uint8_t* p[4] = {};
  uint32_t n = 0;
  std::vector<uint8_t> out;
  if (bmp_rgba_get_data(bitmap, size, &n, &p[0], &p[1], &p[2], &p[3]) == 1) {
    for (uint32_t i = 0; i < n; ++i) {
      for (int k = 0; k < 4; ++k) out.push_back(p[k][i]);
    }
  }
  bmp_rgba_object_destroy(bitmap);
  return out;
}

// Pixels as R, G, B, A decoded by libpng.
std::vector<uint8_t> decoded_by_libpng(const bytes& file, bmp_size* size) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (png_image_begin_read_from_memory(&image, file.data(), file.size()) == 0) {
    ADD_FAILURE() << image.message;
    return {};
  }
  image.format = PNG_FORMAT_RGBA;
  std::vector<uint8_t> out(PNG_IMAGE_SIZE(image));
  if (png_image_finish_read(&image, nullptr, out.data(), 0, nullptr) == 0) {
    ADD_FAILURE() << image.message;
    return {};
  }
  *size = bmp_size{static_cast<int32_t>(image.width), static_cast<int32_t>(image.height)};
  return out;
}

// pngcheck's verdict on the file: its exit status and what it printed. The tool is required: a
// missing pngcheck fails the test.
struct verdict {
  int status;
  std::string output;
};

verdict pngcheck(const bytes& file) {
  const temporary_folder folder("makepng");
  const std::string path = write_file_in(folder, "picture.png", file);
  const tool_result result = run_tool("pngcheck -v '" + path + "' 2>&1");
  return verdict{result.status, result.output};
}

const bmp_rgb_pattern white{1, {255, 255, 255}, {0, 0, 0}, 0, 0, 0, 0};

// ---- The file byte for byte -------------------------------------------------------------------

TEST_F(PngWriter, OnePixelWithItsAlpha) {
  const bmp_handle pixel = rgba_of(1, 1, {1, 2, 3, 4});
  char stale[] = "stale bytes";
  const buffer_record stale_bytes{sizeof stale, stale};
  ASSERT_EQ(mstream_write_from_buffer(stream_, &stale_bytes), 1);
  ASSERT_EQ(makepng_mstream_from_bmp_rgba(stream_, pixel, nullptr, 1), 1);
  const bytes file = stream_bytes(stream_);
  EXPECT_EQ(mstream_get_position(stream_), file.size());
  const png_parts parts = parts_of(file);
  EXPECT_EQ(parts.ihdr, (bytes{0, 0, 0, 1, 0, 0, 0, 1, 8, 6, 0, 0, 0}));
  EXPECT_EQ(parts.raw, (bytes{0, 1, 2, 3, 4}));
  ASSERT_GE(file.size(), 12u);
  EXPECT_EQ(bytes(file.end() - 12, file.end()),
            (bytes{0, 0, 0, 0, 73, 69, 78, 68, 174, 66, 96, 130}));
  // The IDAT chunk follows IHDR directly: its data is a zlib stream with a 32 KiB window.
  EXPECT_EQ(file[33 + 8], 0x78);
  bmp_rgba_object_destroy(pixel);
}

TEST_F(PngWriter, OnePixelFlattenedOntoWhite) {
  const bmp_handle pixel = rgba_of(1, 1, {1, 2, 3, 4});
  ASSERT_EQ(makepng_mstream_from_bmp_rgba(stream_, pixel, &white, 1), 1);
  png_parts parts = parts_of(stream_bytes(stream_));
  EXPECT_EQ(parts.ihdr, (bytes{0, 0, 0, 1, 0, 0, 0, 1, 8, 2, 0, 0, 0}));
  EXPECT_EQ(parts.raw, (bytes{0, 251, 251, 251}));
  ASSERT_EQ(makepng_mstream_from_bmp_rgba(stream_, pixel, &white, 0), 1);
  parts = parts_of(stream_bytes(stream_));
  EXPECT_EQ(parts.ihdr, (bytes{0, 0, 0, 1, 0, 0, 0, 1, 8, 6, 0, 0, 0}));
  EXPECT_EQ(parts.raw, (bytes{0, 251, 251, 251, 255}));
  bmp_rgba_object_destroy(pixel);
}

// A 3 x 2 picture of every kind, with and without the alpha flag: rows from the top, each with
// filter type 0.
TEST_F(PngWriter, GreyAndColourRowsOfEveryKind) {
  const bmp_size size{3, 2};
  const bmp_handle m = bmp_m_object_create();
  ASSERT_EQ(bmp_m_init(m, &size, 0, 0), 1);
  uint8_t* bits = nullptr;
  bmp_m_get_data(m, nullptr, nullptr, &bits);
  bits[0] = 0b10110000;  // pixels 0, 2, 3 set
  const bmp_handle a = bmp_a_object_create();
  ASSERT_EQ(bmp_a_init(a, &size, 0, 0), 1);
  uint8_t* alpha = nullptr;
  bmp_a_get_data(a, nullptr, nullptr, &alpha);
  for (int i = 0; i < 6; ++i) alpha[i] = static_cast<uint8_t>(10 * i + 5);
  const bmp_handle rgb = bmp_rgb_object_create();
  ASSERT_EQ(bmp_rgb_init(rgb, &size, 0, nullptr), 1);
  uint8_t* p[3] = {};
  bmp_rgb_get_data(rgb, nullptr, nullptr, &p[0], &p[1], &p[2]);
  for (int i = 0; i < 6; ++i) {
    for (int k = 0; k < 3; ++k) p[k][i] = static_cast<uint8_t>(i * 3 + k);
  }

  struct expected {
    const char* name;
    std::function<int32_t(int32_t)> write;
    bytes rows;  // R, G, B per pixel, without filter bytes
  };
  const expected cases[] = {
      {"mask",
       [&](int32_t flag) { return makepng_mstream_from_bmp_m(stream_, m, flag); },
       {255, 255, 255, 0, 0, 0, 255, 255, 255, 255, 255, 255, 0, 0, 0, 0, 0, 0}},
      {"alpha",
       [&](int32_t flag) { return makepng_mstream_from_bmp_a(stream_, a, flag); },
       {5, 5, 5, 15, 15, 15, 25, 25, 25, 35, 35, 35, 45, 45, 45, 55, 55, 55}},
      {"rgb",
       [&](int32_t flag) { return makepng_mstream_from_bmp_rgb(stream_, rgb, flag); },
       {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17}},
  };
  for (const expected& c : cases) {
    for (int32_t flag : {0, 1}) {
      SCOPED_TRACE(std::string(c.name) + " flag " + std::to_string(flag));
      ASSERT_EQ(c.write(flag), 1);
      const png_parts parts = parts_of(stream_bytes(stream_));
      EXPECT_EQ(parts.ihdr, (bytes{0, 0, 0, 3, 0, 0, 0, 2, 8, uint8_t(flag ? 6 : 2), 0, 0, 0}));
      bytes raw;
      for (int y = 0; y < 2; ++y) {
        raw.push_back(0);
        for (int x = 0; x < 3; ++x) {
          const size_t i = 3 * (3 * y + x);
          raw.insert(raw.end(), c.rows.begin() + i, c.rows.begin() + i + 3);
          if (flag != 0) raw.push_back(255);
        }
      }
      EXPECT_EQ(parts.raw, raw);
    }
  }
  bmp_m_object_destroy(m);
  bmp_a_object_destroy(a);
  bmp_rgb_object_destroy(rgb);
}

// ---- Other readers ------------------------------------------------------------------------------

TEST_F(PngWriter, OurDecoderLibpngAndPngcheckReadOurFiles) {
  struct picture {
    int32_t width, height;
    const bmp_rgb_pattern* pattern;
    int32_t opaque;
  };
  const bmp_rgb_pattern checkerboard{2, {255, 255, 255}, {0, 0, 0}, 10, 10, 0, 0};
  const picture pictures[] = {
      {1, 1, nullptr, 0},         {37, 23, nullptr, 0},       {300, 200, nullptr, 1},
      {64, 65, &checkerboard, 1}, {64, 65, &checkerboard, 0}, {2048, 3, &white, 1},
  };
  uint32_t seed = 1;
  for (const picture& p : pictures) {
    SCOPED_TRACE(std::to_string(p.width) + "x" + std::to_string(p.height));
    const std::vector<uint8_t> pixels = random_rgba(uint32_t(p.width * p.height), seed++);
    const bmp_handle bitmap = rgba_of(p.width, p.height, pixels);
    ASSERT_EQ(makepng_mstream_from_bmp_rgba(stream_, bitmap, p.pattern, p.opaque), 1);
    const bytes file = stream_bytes(stream_);

    // What the file should hold: the bitmap itself, or its flattened form, opaque.
    std::vector<uint8_t> expected = pixels;
    if (p.pattern != nullptr) {
      const bmp_handle flat = bmp_rgb_object_create();
      const bmp_size size{p.width, p.height};
      const bmp_position origin{0, 0};
      ASSERT_EQ(bmp_rgb_init(flat, &size, 0, nullptr), 1);
      ASSERT_EQ(bmp_rgb_fill_pattern(flat, p.pattern), 1);
      ASSERT_EQ(bmp_rgb_insert_rgba(flat, bitmap, &origin, bmp_anchor_left_top), 1);
      uint8_t* q[3] = {};
      bmp_rgb_get_data(flat, nullptr, nullptr, &q[0], &q[1], &q[2]);
      for (size_t i = 0; i < pixels.size() / 4; ++i) {
        for (int k = 0; k < 3; ++k) expected[4 * i + k] = q[k][i];
        expected[4 * i + 3] = 255;
      }
      bmp_rgb_object_destroy(flat);
    }

    bmp_size size{};
    EXPECT_EQ(decoded_by_decpng(stream_, &size), expected);
    EXPECT_EQ(size.width, p.width);
    EXPECT_EQ(size.height, p.height);
    EXPECT_EQ(decoded_by_libpng(file, &size), expected);
    EXPECT_EQ(size.width, p.width);
    EXPECT_EQ(size.height, p.height);
    const verdict v = pngcheck(file);
    EXPECT_EQ(v.status, 0) << v.output;
    EXPECT_NE(v.output.find("No errors detected"), std::string::npos) << v.output;
    bmp_rgba_object_destroy(bitmap);
  }
}

// ---- Limits and refusals ------------------------------------------------------------------------

// With alpha the raw data of a 2048 x 2048 picture (2048 + 16777216 bytes) passes the stream limit;
// flattened and opaque it is 12584960 bytes and fits.
TEST_F(PngWriter, LargestPictureOnlyWithoutAlpha) {
  const bmp_handle bitmap = bmp_rgba_object_create();
  const bmp_size size{2048, 2048};
  const bmp_color colour{10, 200, 30};
  ASSERT_EQ(bmp_rgba_init(bitmap, &size, 1, &colour, 128), 1);
  EXPECT_EQ(makepng_mstream_from_bmp_rgba(stream_, bitmap, nullptr, 1), 0);
  EXPECT_EQ(makepng_mstream_from_bmp_rgba(stream_, bitmap, &white, 0), 0);
  ASSERT_EQ(makepng_mstream_from_bmp_rgba(stream_, bitmap, &white, 1), 1);
  const png_parts parts = parts_of(stream_bytes(stream_));
  EXPECT_EQ(parts.ihdr, (bytes{0, 0, 8, 0, 0, 0, 8, 0, 8, 2, 0, 0, 0}));
  ASSERT_EQ(parts.raw.size(), 12584960u);
  // round255(10 * 128 + 255 * 127) and so on: the blend onto white.
  EXPECT_EQ(bytes(parts.raw.begin(), parts.raw.begin() + 4), (bytes{0, 132, 227, 142}));
  bmp_rgba_object_destroy(bitmap);
}

// Each allocation of a call failing in turn (the bitmaps', the work streams', zlib's): the call
// fails and every temporary block is given back.
TEST_F(PngWriter, FailedAllocationsLeaveNothingBehind) {
  const bmp_handle bitmap = rgba_of(40, 30, random_rgba(40 * 30, 5));
  for (const bmp_rgb_pattern* pattern : {static_cast<const bmp_rgb_pattern*>(nullptr), &white}) {
    const uint32_t n = fail_each_allocation_of_write(stream_, 256, [&] {
      return makepng_mstream_from_bmp_rgba(stream_, bitmap, pattern, 1);
    });
    EXPECT_GT(n, 3u);
    EXPECT_LT(n, 256u);
  }
  bmp_rgba_object_destroy(bitmap);
}

TEST_F(PngWriter, RefusedArguments) {
  const bmp_handle rgba = rgba_of(2, 2, random_rgba(4, 9));
  const bmp_handle blank = bmp_rgba_object_create();
  const bmp_handle a = bmp_a_object_create();
  const bmp_handle m = bmp_m_object_create();
  const bmp_handle rgb = bmp_rgb_object_create();
  const bmp_rgb_pattern bad{3, {255, 255, 255}, {0, 0, 0}, 0, 0, 0, 0};
  EXPECT_EQ(makepng_mstream_from_bmp_rgba(0, rgba, nullptr, 0), 0);
  EXPECT_EQ(makepng_mstream_from_bmp_rgba(stream_, 0, nullptr, 0), 0);
  EXPECT_EQ(makepng_mstream_from_bmp_rgba(stream_, blank, nullptr, 0), 0);
  EXPECT_EQ(makepng_mstream_from_bmp_rgba(stream_, a, nullptr, 0), 0);
  EXPECT_EQ(makepng_mstream_from_bmp_rgba(stream_, rgba, &bad, 1), 0);
  EXPECT_EQ(makepng_mstream_from_bmp_a(stream_, a, 0), 0);
  EXPECT_EQ(makepng_mstream_from_bmp_a(stream_, rgba, 0), 0);
  EXPECT_EQ(makepng_mstream_from_bmp_m(stream_, m, 0), 0);
  EXPECT_EQ(makepng_mstream_from_bmp_m(stream_, rgba, 0), 0);
  EXPECT_EQ(makepng_mstream_from_bmp_rgb(stream_, rgb, 0), 0);
  EXPECT_EQ(makepng_mstream_from_bmp_rgb(stream_, rgba, 0), 0);
  for (bmp_handle h : {rgba, blank}) bmp_rgba_object_destroy(h);
  bmp_a_object_destroy(a);
  bmp_m_object_destroy(m);
  bmp_rgb_object_destroy(rgb);
}

}  // namespace
