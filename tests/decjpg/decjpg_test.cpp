/*
 * Checks decjpg_to_rgba against djpeg on files that cjpeg makes from generated pixels, so both
 * command-line tools must be on the path. netpbm writes the source picture, cjpeg and djpeg run
 * the tools in a temporary folder, and netpbm_rgba turns djpeg's output into RGBA for an exact
 * comparison. CMYK files, which are written through libjpeg directly, are checked against fixed
 * colours. The last test exercises the libjpg wrapper's error handling on its own.
 */
#include "decjpg/decjpg.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "libjpg/libjpg.h"
#include "support/decoder_fixture.h"
#include "support/extensions_setting.h"
#include "support/image_files.h"
#include "support/temporary_folder.h"

namespace {

using namespace image_files;

// Our own pixels as a binary PPM (3 channels) or PGM (1 channel).
std::string netpbm(uint32_t width, uint32_t height, int channels) {
  std::string s = (channels == 3 ? "P6\n" : "P5\n") + std::to_string(width) + " " +
                  std::to_string(height) + "\n255\n";
  for (uint32_t y = 0; y < height; ++y) {
    for (uint32_t x = 0; x < width; ++x) {
      for (int c = 0; c < channels; ++c) {
        // Gradients with a raised checkerboard of 7 x 5 tiles, which do not line up with JPEG's 8
        // x 8 blocks. For x = 7, y = 0, c = 1: 63 + 80 + 60 = 203; larger sums wrap at 256.
        s += static_cast<char>((x * 9 + y * 5 + c * 80 + ((x / 7 + y / 5) % 2) * 60) & 0xFF);
      }
    }
  }
  return s;
}

// The pixels of a binary PPM or PGM as RGBA (grey repeated, alpha 255).
std::vector<uint8_t> netpbm_rgba(const std::string& file) {
  int width = 0, height = 0, maximum = 0, consumed = 0;
  char kind[3] = {};
  // %n stores the offset after the maximum and is not counted, hence 4 and not 5. An empty or
  // foreign file gives an empty result.
  if (std::sscanf(file.c_str(), "%2s %d %d %d%n", kind, &width, &height, &maximum, &consumed) != 4) {
    return {};
  }
  const int channels = kind[1] == '6' ? 3 : 1;
  // One whitespace byte separates the header from the pixels. In "P6\n2 1\n255\n", consumed is 10
  // and the pixels start at 11.
  const auto* p = reinterpret_cast<const uint8_t*>(file.data()) + consumed + 1;
  std::vector<uint8_t> out;
  for (int i = 0; i < width * height; ++i, p += channels) {
    out.push_back(p[0]);
    out.push_back(p[channels == 3 ? 1 : 0]);
    out.push_back(p[channels == 3 ? 2 : 0]);
    out.push_back(255);
  }
  return out;
}

// The command goes through the shell, so callers quote paths with shell_word. A failing tool is
// recorded by EXPECT and the test continues.
std::string run(const std::string& command) {
  EXPECT_EQ(std::system(command.c_str()), 0) << command;
  return command;
}

// A JPEG file made by cjpeg from our pixels, with the given options.
std::string cjpeg(const temporary_folder& folder, uint32_t width, uint32_t height, int channels,
                  const std::string& options) {
  // The names are fixed, so another call with the same folder overwrites both files; the JPEG is
  // returned as bytes for that reason too.
  const std::string in = folder.file("in.pnm");
  const std::string out = folder.file("out.jpg");
  write_file(in, netpbm(width, height, channels));
  run("cjpeg " + options + " -outfile " + shell_word(out) + " " + shell_word(in));
  return read_file(out);
}

// djpeg's pixels for the file.
std::vector<uint8_t> djpeg(const temporary_folder& folder, const std::string& jpeg) {
  const std::string in = folder.file("ref.jpg");
  const std::string out = folder.file("ref.pnm");
  write_file(in, jpeg);
  run("djpeg -ppm -outfile " + shell_word(out) + " " + shell_word(in));
  return netpbm_rgba(read_file(out));
}

// A 16 x 16 CMYK JPEG of one colour, written through libjpeg at full quality.
std::string cmyk_jpeg(uint8_t c, uint8_t m, uint8_t y, uint8_t k) {
  jpeg_compress_struct info{};
  jpeg_error_mgr errors{};
  // Must be in place before jpeg_create_compress, which already reports its errors through it.
  info.err = jpeg_std_error(&errors);
  jpeg_create_compress(&info);
  unsigned char* buffer = nullptr;
  unsigned long size = 0;
  jpeg_mem_dest(&info, &buffer, &size);
  info.image_width = 16;
  info.image_height = 16;
  info.input_components = 4;
  info.in_color_space = JCS_CMYK;
  // The defaults depend on in_color_space, so that field has to be set first.
  jpeg_set_defaults(&info);
  // Storing CMYK as CMYK avoids a colour conversion. With quality 100 making the quantisers 1 and
  // each block flat, the samples come back exactly.
  jpeg_set_colorspace(&info, JCS_CMYK);
  jpeg_set_quality(&info, 100, TRUE);
  jpeg_start_compress(&info, TRUE);
  std::vector<uint8_t> row(16 * 4);
  for (int x = 0; x < 16; ++x) {
    row[4 * x] = c;
    row[4 * x + 1] = m;
    row[4 * x + 2] = y;
    row[4 * x + 3] = k;
  }
  JSAMPROW rows[1] = {row.data()};
  while (info.next_scanline < info.image_height) jpeg_write_scanlines(&info, rows, 1);
  jpeg_finish_compress(&info);
  jpeg_destroy_compress(&info);
  // libjpeg sets buffer and size when compression finishes. The buffer is not freed by
  // jpeg_destroy_compress, so it is copied here and then released by the caller's own free.
  std::string out(reinterpret_cast<char*>(buffer), size);
  std::free(buffer);
  return out;
}

class JpegDecoder : public DecoderFixture<unit_index_decjpg, decjpg_to_rgba> {};

using features_setting = extensions_setting<decjpg_use_cpu_extensions>;

// Every path: AVX2, SSSE3, portable.
constexpr int32_t every_path[] = {decjpg_cpu_ssse3 | decjpg_cpu_avx2, decjpg_cpu_ssse3, 0};

TEST_F(JpegDecoder, BaselineProgressiveAndGreyEqualDjpeg) {
  const temporary_folder folder("decjpg");
  const struct {
    const char* name;
    int channels;
    const char* options;
  } cases[] = {
      {"baseline", 3, "-quality 85"},
      {"progressive", 3, "-quality 90 -progressive"},
      {"grey", 1, "-quality 80"},
      {"restart intervals, 4:4:4", 3, "-sample 1x1 -restart 2"},
  };
  for (const auto& c : cases) {
    // 61 x 37 is a multiple of neither 8 nor 16, so the right and bottom blocks are partly filled
    // and rows end in the middle of a vector.
    const std::string jpeg = cjpeg(folder, 61, 37, c.channels, c.options);
    const std::vector<uint8_t> expected = djpeg(folder, jpeg);
    for (const int32_t features : every_path) {
      // Scoped to one round, so the setting object is destroyed before the next one is made.
      const features_setting setting(features);
      ASSERT_EQ(decode(jpeg), 0) << c.name;
      bmp_size size{};
      const auto pixels = rgba_of(bitmap_, &size);
      EXPECT_EQ(size.width, 61);
      EXPECT_EQ(size.height, 37);
      EXPECT_TRUE(pixels == expected) << c.name << " features " << features;
    }
  }
}

TEST_F(JpegDecoder, CmykSamplesAreMultipliedByBlack) {
  const struct {
    uint8_t c, m, y, k;
    uint8_t r, g, b;
  } cases[] = {{255, 0, 128, 255, 255, 0, 128}, {255, 0, 128, 0, 0, 0, 0}};
  for (const auto& c : cases) {
    ASSERT_EQ(decode(cmyk_jpeg(c.c, c.m, c.y, c.k)), 0);
    const auto pixels = rgba_of(bitmap_);
    ASSERT_EQ(pixels.size(), 16u * 16u * 4u);
    EXPECT_EQ(pixels[0], c.r);
    EXPECT_EQ(pixels[1], c.g);
    EXPECT_EQ(pixels[2], c.b);
    EXPECT_EQ(pixels[3], 255);
  }
}

TEST_F(JpegDecoder, FileCutInHalfStillDecodes) {
  const temporary_folder folder("decjpg");
  const std::string jpeg = cjpeg(folder, 64, 64, 3, "-quality 75");
  // libjpeg only warns when data runs out and fills in the rest, so the status is 0 and the size
  // is still the full one from the header.
  EXPECT_EQ(decode(jpeg.substr(0, jpeg.size() / 2)), 0);
  bmp_size size{};
  rgba_of(bitmap_, &size);
  EXPECT_EQ(size.width, 64);
}

TEST_F(JpegDecoder, OtherFilesAndSizes) {
  const temporary_folder folder("decjpg");
  EXPECT_EQ(decode(png_rgba(2, 2, std::vector<uint8_t>(16, 200))), decjpg_status_bad_header);
  EXPECT_EQ(decode("GIF89a\x01\x00\x01\x00\x00\x00\x00;"), decjpg_status_bad_header);
  const std::string wide = cjpeg(folder, 2049, 10, 3, "");
  EXPECT_EQ(decode(wide), decjpg_status_too_wide);
  // Both sides are over the limit here, 2049 against 2048 and 10 against 9, which has its own
  // status.
  EXPECT_EQ(decode(wide, {2048, 9}), decjpg_status_too_large);
  // The picture would fit, so it is the maximum of 2049 that is refused.
  EXPECT_EQ(decode(wide, {2049, 2048}), decjpg_status_bad_arguments);
  // A width equal to its limit is allowed; only the height, 30 against 29, is over.
  EXPECT_EQ(decode(cjpeg(folder, 10, 30, 1, ""), {10, 29}), decjpg_status_too_high);
  int32_t status = -1;
  const bmp_size maximum{16, 16};
  EXPECT_EQ(decjpg_to_rgba(0, stream_, &maximum, &status), 0);
  EXPECT_EQ(status, decjpg_status_bad_arguments);
  EXPECT_EQ(decjpg_to_rgba(bitmap_, stream_, &maximum, nullptr), 0);
}

// The progressive file with its last scan (from its SOS marker to the end of image) repeated.
std::string with_last_scan_repeated(const std::string& jpeg, int times) {
  // Inside compressed data an FF byte is followed by 00 or a restart marker, so the last FF DA
  // found is a real scan header. The file must end in the two-byte end marker.
  const size_t sos = jpeg.rfind("\xFF\xDA");
  const size_t eoi = jpeg.size() - 2;
  const std::string scan = jpeg.substr(sos, eoi - sos);
  // Already holds the last scan once, so the result has times scans more than the original. The
  // copies need no tables of their own, as those sent earlier stay in force.
  std::string out = jpeg.substr(0, eoi);
  for (int i = 0; i < times; ++i) out += scan;
  return out + "\xFF\xD9";
}

TEST_F(JpegDecoder, ScansBeyondTheLimitStopTheDecoding) {
  const temporary_folder folder("decjpg");
  const std::string jpeg = cjpeg(folder, 32, 32, 3, "-progressive");
  // About ten scans of its own: 900 more stay within the limit; 1,500 more do not.
  EXPECT_EQ(decode(with_last_scan_repeated(jpeg, 900)), 0);
  // Stopping at the scan limit is reported as an internal error.
  EXPECT_EQ(decode(with_last_scan_repeated(jpeg, 1500)), decjpg_status_internal);
}

TEST_F(JpegDecoder, OutOfMemoryFailsCleanly) {
  const temporary_folder folder("decjpg");
  load(stream_, cjpeg(folder, 20, 20, 3, ""));
  // Each round fails a later allocation, on the stream loaded once above, until a round without a
  // failure must succeed.
  for (uint32_t n = 0;; ++n) {
    ASSERT_LT(n, 64u);
    const bmp_size maximum{2048, 2048};
    int32_t status = -1;
    callmem_fail_allocations(n, 0);
    const int32_t result = decjpg_to_rgba(bitmap_, stream_, &maximum, &status);
    const bool failed = callmem_failed_allocations() != 0;
    callmem_fail_allocations_disarm();
    if (!failed) {
      EXPECT_EQ(result, 1);
      break;
    }
    EXPECT_EQ(result, 0);
    EXPECT_TRUE(status == decjpg_status_out_of_memory || status == decjpg_status_bitmap) << status;
  }
}

class JpegBinding : public UnitsUpTo<unit_index_libjpg> {};

TEST_F(JpegBinding, ErrorExitComesBackIntoTheWrapper) {
  libjpg_error_manager* manager = libjpg_error_manager_acquire();
  ASSERT_NE(manager, nullptr);
  EXPECT_EQ(libjpg_error_manager_is_raised(manager), 0);
  jpeg_decompress_struct info{};
  // Points libjpeg at the manager's embedded base, so an error raised inside the call can be
  // recorded in the manager.
  info.err = &manager->base;
  // A wrong structure size is refused through the error exit.
  libjpg_jpeg_CreateDecompress(&info, JPEG_LIB_VERSION, sizeof(info) + 1);
  EXPECT_EQ(libjpg_error_manager_is_raised(manager), 1);
  EXPECT_EQ(manager->in_call, 0);
  EXPECT_EQ(libjpg_error_manager_release(manager), 1);
  // The wrapper's functions accept null: release and is_raised return 0, and allocation returns
  // null.
  EXPECT_EQ(libjpg_error_manager_release(nullptr), 0);
  EXPECT_EQ(libjpg_error_manager_is_raised(nullptr), 0);
  EXPECT_EQ(libjpg_allocate_memory(nullptr, 16), nullptr);
}

}  // namespace
