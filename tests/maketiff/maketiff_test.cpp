// TIFF writing: the header and directory byte for byte, the pixels of every bitmap kind, the
// stream cut to the file, the largest picture, and the files checked by tiffinfo and read back by
// Pillow.
#include "maketiff/maketiff.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "bmp/bmp.h"
#include "mstream/mstream.h"
#include "support/file_writer_fixture.h"

namespace {

// Runs the TIFF writer on small, random and maximum-size bitmaps and compares the bytes it leaves
// in the fixture's stream_. expected_head builds the 164 bytes before the pixels through le16 and
// le32, so a test can predict the whole file: that head, then R, G, B for each pixel.
// expect_readers_agree hands the same bytes to tiffinfo and Pillow, which catches a file that
// matches the prediction but that other readers reject. The last tests cover failing allocations
// and refused arguments.
class TiffWriter : public UnitsWithStream<unit_index_maketiff> {};

using bytes = std::vector<uint8_t>;

void le16(bytes* out, uint32_t v) {
  out->push_back(static_cast<uint8_t>(v));
  out->push_back(static_cast<uint8_t>(v >> 8));
}

// Low half first, and le16 drops what lies above bit 15: 0x12345678 goes out as 78 56 34 12.
// Swapped halves would turn the offset 8 into 524288.
void le32(bytes* out, uint32_t v) {
  le16(out, v);
  le16(out, v >> 16);
}

// The 164 bytes before the pixels of a W x H file, written out independently.
bytes expected_head(uint32_t width, uint32_t height) {
  // The 164 is 8 bytes of header, 2 for the entry count, 12 entries of 12 bytes (144), 4 for the
  // next-directory offset and 3 shorts (6). Adding an entry moves both offsets below, 158 and 164,
  // by 12 and changes the count as well.
  bytes out = {'I', 'I'};
  le16(&out, 42);
  le32(&out, 8);
  le16(&out, 12);
  const auto entry = [&](uint32_t tag, uint32_t type, uint32_t count, uint32_t value) {
    le16(&out, tag);
    le16(&out, type);
    le32(&out, count);
    le32(&out, value);  // a SHORT's value below 65536 fills the first two bytes, then two zeros
  };
  entry(254, 4, 1, 0);
  entry(256, 3, 1, width);
  entry(257, 3, 1, height);
  // Three 16-bit values need 6 bytes and do not fit the entry's 4-byte value field, so the entry
  // holds their offset, 8 + 2 + 144 + 4 = 158, where the loop at the end writes them.
  entry(258, 3, 3, 158);
  entry(259, 3, 1, 1);
  entry(262, 3, 1, 2);
  entry(273, 4, 1, 164);
  entry(277, 3, 1, 3);
  // The picture is one strip: rows per strip is the full height, and the next entry counts all the
  // pixel bytes, 12 for 2 x 2.
  entry(278, 4, 1, height);
  entry(279, 4, 1, 3 * width * height);
  entry(284, 3, 1, 1);
  entry(296, 3, 1, 2);
  le32(&out, 0);
  for (int k = 0; k < 3; ++k) le16(&out, 8);
  return out;
}

// The file checked by tiffinfo and read back by Pillow (Debian's python3-pil, hence the system's
// interpreter): width, height and the R, G, B bytes. Both tools are required; a missing one fails.
void expect_readers_agree(const bytes& file, uint32_t width, uint32_t height, const bytes& rgb) {
  const temporary_folder folder("maketiff");
  const std::string path = write_file_in(folder, "picture.tif", file);
  const tool_result info = run_tool("tiffinfo '" + path + "' 2>&1");
  EXPECT_EQ(info.status, 0) << info.output;
  EXPECT_NE(info.output.find("Image Width: " + std::to_string(width) +
                             " Image Length: " + std::to_string(height)),
            std::string::npos)
      << info.output;
  // Leaving out the first letter matches both "Warning" and "warning". A warning fails the test
  // even when tiffinfo exits with 0.
  EXPECT_EQ(info.output.find("arning"), std::string::npos) << info.output;
  EXPECT_EQ(info.output.find("rror"), std::string::npos) << info.output;

  // The script prints a text line with mode and size, then the raw pixels. The flush keeps that
  // order: the text layer has its own buffer, and bytes written straight to sys.stdout.buffer
  // could otherwise come out first.
  const tool_result pillow =
      run_tool("/usr/bin/python3 -c \"import sys; from PIL import Image; im = Image.open(sys.argv[1]); "
          "sys.stdout.write('%s %d %d\\n' % (im.mode, im.width, im.height)); sys.stdout.flush(); "
          "sys.stdout.buffer.write(im.tobytes())\" '" +
          path + "'");
  EXPECT_EQ(pillow.status, 0) << pillow.output.substr(0, 500);
  const std::string header = "RGB " + std::to_string(width) + " " + std::to_string(height) + "\n";
  EXPECT_EQ(pillow.output.substr(0, header.size()), header);
  // The size is tested first, so the iterator past the header is formed only when the output is
  // long enough. EXPECT_TRUE keeps a mismatch from printing thousands of bytes.
  EXPECT_TRUE(pillow.output.size() == header.size() + rgb.size() &&
              bytes(pillow.output.begin() + header.size(), pillow.output.end()) == rgb)
      << "Pillow reads other pixels";
}

// ---- The file byte for byte -------------------------------------------------------------------

TEST_F(TiffWriter, TwoByTwoAlphaBitmap) {
  const bmp_handle a = bmp_a_object_create();
  const bmp_size size{2, 2};
  ASSERT_EQ(bmp_a_init(a, &size, 0, 0), 1);
  uint8_t* alpha = nullptr;
  bmp_a_get_data(a, nullptr, nullptr, &alpha);
  const uint8_t values[4] = {0, 255, 128, 7};
  std::copy(values, values + 4, alpha);
  ASSERT_EQ(maketiff_mstream_from_bmp_a(stream_, a), 1);
  const bytes file = stream_bytes(stream_);
  ASSERT_EQ(file.size(), 176u);
  EXPECT_EQ(mstream_get_position(stream_), 176u);
  EXPECT_EQ(bytes(file.begin(), file.begin() + 164), expected_head(2, 2));
  EXPECT_EQ(bytes(file.end() - 12, file.end()),
            (bytes{0, 0, 0, 255, 255, 255, 128, 128, 128, 7, 7, 7}));
  expect_readers_agree(file, 2, 2, bytes(file.begin() + 164, file.end()));
  bmp_a_object_destroy(a);
}

TEST_F(TiffWriter, LongerStreamIsCutToTheFile) {
  // Longer than the 173-byte result and filled with a value the expected file does not contain, so
  // left-over bytes would show.
  const bytes junk(5000, 0xAB);
  const buffer_record buffer{static_cast<uint32_t>(junk.size()), const_cast<uint8_t*>(junk.data())};
  ASSERT_EQ(mstream_write_from_buffer(stream_, &buffer), 1);
  // Starts in the middle of the junk: the file must still begin at byte 0, and the position must
  // end up at 173.
  mstream_set_position(stream_, 1234);
  const bmp_handle rgb = bmp_rgb_object_create();
  const bmp_size size{3, 1};
  const bmp_color colour{1, 2, 3};
  ASSERT_EQ(bmp_rgb_init(rgb, &size, 1, &colour), 1);
  ASSERT_EQ(maketiff_mstream_from_bmp_rgb(stream_, rgb), 1);
  const bytes file = stream_bytes(stream_);
  ASSERT_EQ(file.size(), 164u + 9u);
  EXPECT_EQ(mstream_get_position(stream_), file.size());
  EXPECT_EQ(bytes(file.begin(), file.begin() + 164), expected_head(3, 1));
  EXPECT_EQ(bytes(file.begin() + 164, file.end()), (bytes{1, 2, 3, 1, 2, 3, 1, 2, 3}));
  bmp_rgb_object_destroy(rgb);
}

// ---- Every kind through tiffinfo and Pillow
// ------------------------------------------------------

TEST_F(TiffWriter, EveryKindReadBackByOtherReaders) {
  // 131 is no multiple of 8, so mask rows do not start on byte boundaries; neither side is a
  // multiple of 10, so the checkerboard ends in partial cells.
  const int32_t width = 131;
  const int32_t height = 47;
  const bmp_size size{width, height};
  const uint32_t n = width * height;
  std::mt19937 random(7);

  const bmp_handle m = bmp_m_object_create();
  ASSERT_EQ(bmp_m_init(m, &size, 0, 0), 1);
  uint8_t* bits = nullptr;
  uint32_t bit_bytes = 0;
  bmp_m_get_data(m, nullptr, &bit_bytes, &bits);
  for (uint32_t i = 0; i < bit_bytes; ++i) bits[i] = static_cast<uint8_t>(random());
  bytes m_rgb;
  for (uint32_t i = 0; i < n; ++i) {
    // Mask bits run on from row to row without padding, highest bit first. Pixel 131, the first of
    // row 1, is bit 7 - 3 = 4 of byte 16.
    const uint8_t v = (bits[i / 8] >> (7 - i % 8)) & 1 ? 255 : 0;
    m_rgb.insert(m_rgb.end(), {v, v, v});
  }

  const bmp_handle a = bmp_a_object_create();
  ASSERT_EQ(bmp_a_init(a, &size, 0, 0), 1);
  uint8_t* alpha = nullptr;
  bmp_a_get_data(a, nullptr, nullptr, &alpha);
  bytes a_rgb;
  for (uint32_t i = 0; i < n; ++i) {
    alpha[i] = static_cast<uint8_t>(random());
    a_rgb.insert(a_rgb.end(), {alpha[i], alpha[i], alpha[i]});
  }

  const bmp_handle rgb = bmp_rgb_object_create();
  ASSERT_EQ(bmp_rgb_init(rgb, &size, 0, nullptr), 1);
  uint8_t* p[3] = {};
  bmp_rgb_get_data(rgb, nullptr, nullptr, &p[0], &p[1], &p[2]);
  bytes rgb_rgb;
  for (uint32_t i = 0; i < n; ++i) {
    for (int k = 0; k < 3; ++k) {
      p[k][i] = static_cast<uint8_t>(random());
      rgb_rgb.push_back(p[k][i]);
    }
  }

  // RGBA flattened onto the checkerboard of 10 x 10 cells, white and black.
  const bmp_rgb_pattern checkerboard{2, {255, 255, 255}, {0, 0, 0}, 10, 10, 0, 0};
  const bmp_handle rgba = bmp_rgba_object_create();
  ASSERT_EQ(bmp_rgba_init(rgba, &size, 0, nullptr, 0), 1);
  uint8_t* q[4] = {};
  bmp_rgba_get_data(rgba, nullptr, nullptr, &q[0], &q[1], &q[2], &q[3]);
  for (uint32_t i = 0; i < n; ++i) {
    for (int k = 0; k < 4; ++k) q[k][i] = static_cast<uint8_t>(random());
  }
  // The reference for the RGBA case. The pattern must be filled in before the picture is inserted,
  // since the fill would cover the picture.
  const bmp_handle flat = bmp_rgb_object_create();
  const bmp_position origin{0, 0};
  ASSERT_EQ(bmp_rgb_init(flat, &size, 0, nullptr), 1);
  ASSERT_EQ(bmp_rgb_fill_pattern(flat, &checkerboard), 1);
  ASSERT_EQ(bmp_rgb_insert_rgba(flat, rgba, &origin, bmp_anchor_left_top), 1);
  bmp_rgb_get_data(flat, nullptr, nullptr, &p[0], &p[1], &p[2]);
  bytes rgba_rgb;
  for (uint32_t i = 0; i < n; ++i) rgba_rgb.insert(rgba_rgb.end(), {p[0][i], p[1][i], p[2][i]});

  struct kind {
    const char* name;
    std::function<int32_t()> write;
    const bytes* pixels;
  };
  const kind kinds[] = {
      {"mask", [&] { return maketiff_mstream_from_bmp_m(stream_, m); }, &m_rgb},
      {"alpha", [&] { return maketiff_mstream_from_bmp_a(stream_, a); }, &a_rgb},
      {"rgb", [&] { return maketiff_mstream_from_bmp_rgb(stream_, rgb); }, &rgb_rgb},
      {"rgba", [&] { return maketiff_mstream_from_bmp_rgba(stream_, rgba, &checkerboard); },
       &rgba_rgb},
  };
  // The kinds share one stream, and their files have the same length, 164 + 3 * 6157 = 18635
  // bytes, so the pixel comparison is what notices content left from the round before.
  for (const kind& k : kinds) {
    SCOPED_TRACE(k.name);
    const int32_t written = k.write();
    ASSERT_EQ(written, 1);
    const bytes file = stream_bytes(stream_);
    ASSERT_EQ(file.size(), 164u + 3u * n);
    EXPECT_EQ(bytes(file.begin(), file.begin() + 164), expected_head(width, height));
    // std::equal does not check the length of the second range; the ASSERT on the file size
    // guarantees it.
    EXPECT_TRUE(std::equal(k.pixels->begin(), k.pixels->end(), file.begin() + 164));
    expect_readers_agree(file, width, height, *k.pixels);
  }
  bmp_m_object_destroy(m);
  bmp_a_object_destroy(a);
  bmp_rgb_object_destroy(rgb);
  bmp_rgb_object_destroy(flat);
  bmp_rgba_object_destroy(rgba);
}

// ---- Limits and refusals ------------------------------------------------------------------------

TEST_F(TiffWriter, LargestPictureFitsAStream) {
  const bmp_handle rgba = bmp_rgba_object_create();
  const bmp_size size{2048, 2048};
  const bmp_color colour{10, 200, 30};
  // Alpha 255 hides the white pattern, so the last pixel must be the colour itself.
  ASSERT_EQ(bmp_rgba_init(rgba, &size, 1, &colour, 255), 1);
  const bmp_rgb_pattern white{1, {255, 255, 255}, {0, 0, 0}, 0, 0, 0, 0};
  ASSERT_EQ(maketiff_mstream_from_bmp_rgba(stream_, rgba, &white), 1);
  // 164 + 3 * 2048 * 2048 = 12583076.
  EXPECT_EQ(mstream_get_size(stream_), 12583076);
  const bytes file = stream_bytes(stream_);
  EXPECT_EQ(bytes(file.begin(), file.begin() + 164), expected_head(2048, 2048));
  EXPECT_EQ(bytes(file.end() - 3, file.end()), (bytes{10, 200, 30}));
  bmp_rgba_object_destroy(rgba);
}

// Each allocation of a call failing in turn (the flattened bitmap's, the stream's): the call fails
// and the temporary bitmap is given back.
TEST_F(TiffWriter, FailedAllocationsLeaveNothingBehind) {
  const bmp_size size{40, 30};
  const bmp_color colour{1, 2, 3};
  const bmp_handle rgba = bmp_rgba_object_create();
  ASSERT_EQ(bmp_rgba_init(rgba, &size, 1, &colour, 200), 1);
  const bmp_rgb_pattern checkerboard{2, {255, 255, 255}, {0, 0, 0}, 10, 10, 0, 0};
  const uint32_t n = fail_each_allocation_of_write(stream_, 64, [&] {
    return maketiff_mstream_from_bmp_rgba(stream_, rgba, &checkerboard);
  });
  // With no allocation made to fail the test would prove nothing. The upper bound is the 64 passed
  // to the helper, so the two change together.
  EXPECT_GT(n, 0u);
  EXPECT_LT(n, 64u);
  bmp_rgba_object_destroy(rgba);
}

TEST_F(TiffWriter, RefusedArguments) {
  const bmp_size size{2, 2};
  const bmp_color colour{1, 2, 3};
  const bmp_handle rgba = bmp_rgba_object_create();
  ASSERT_EQ(bmp_rgba_init(rgba, &size, 1, &colour, 200), 1);
  // This bitmap and the next three are created but never initialised, and the writers must refuse
  // them.
  const bmp_handle blank = bmp_rgba_object_create();
  const bmp_handle a = bmp_a_object_create();
  const bmp_handle m = bmp_m_object_create();
  const bmp_handle rgb = bmp_rgb_object_create();
  const bmp_rgb_pattern white{1, {255, 255, 255}, {0, 0, 0}, 0, 0, 0, 0};
  // One cell dimension is 0, where the valid checkerboard has 10 and 10.
  const bmp_rgb_pattern bad{2, {255, 255, 255}, {0, 0, 0}, 0, 10, 0, 0};
  EXPECT_EQ(maketiff_mstream_from_bmp_rgba(stream_, rgba, nullptr), 0);
  EXPECT_EQ(maketiff_mstream_from_bmp_rgba(stream_, rgba, &bad), 0);
  EXPECT_EQ(maketiff_mstream_from_bmp_rgba(0, rgba, &white), 0);
  EXPECT_EQ(maketiff_mstream_from_bmp_rgba(stream_, blank, &white), 0);
  EXPECT_EQ(maketiff_mstream_from_bmp_rgba(stream_, a, &white), 0);
  EXPECT_EQ(maketiff_mstream_from_bmp_a(stream_, a), 0);
  // rgba is initialised, so its kind is the reason for the refusal here and in the mask and RGB
  // calls below.
  EXPECT_EQ(maketiff_mstream_from_bmp_a(stream_, rgba), 0);
  EXPECT_EQ(maketiff_mstream_from_bmp_m(stream_, m), 0);
  EXPECT_EQ(maketiff_mstream_from_bmp_m(stream_, rgba), 0);
  EXPECT_EQ(maketiff_mstream_from_bmp_rgb(stream_, rgb), 0);
  EXPECT_EQ(maketiff_mstream_from_bmp_rgb(stream_, rgba), 0);
  EXPECT_EQ(mstream_get_size(stream_), 0);
  for (bmp_handle h : {rgba, blank}) bmp_rgba_object_destroy(h);
  bmp_a_object_destroy(a);
  bmp_m_object_destroy(m);
  bmp_rgb_object_destroy(rgb);
}

}  // namespace
