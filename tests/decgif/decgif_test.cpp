/*
 * Builds GIF files in memory, decodes them with decgif_to_rgba and compares the pixels with
 * giflib's reading. palette and pattern supply colours and indexes, the image_files helpers wrap
 * them into a file, and expect_as_giflib runs both decoders on it. Refused files, size limits and
 * failing allocations are checked by status or result instead. The decoded picture stays in the
 * fixture's bitmap_, so a test reads it before decoding the next file.
 */
#include "decgif/decgif.h"

#include <gif_lib.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "support/decoder_fixture.h"
#include "support/image_files.h"

namespace {

using namespace image_files;

// giflib's reading of the same bytes: DGifSlurp, then the first image placed on the screen at its
// position with its colour table and transparency, (0, 0, 0, 0) where it does not reach.
std::vector<uint8_t> giflib_rgba(std::string bytes, bmp_size* size) {
  // giflib hands this cursor back through UserData. It lives on this stack frame, so the file must
  // be closed before the function returns.
  struct reader {
    const std::string* bytes;
    size_t at;
  } source{&bytes, 0};
  auto read = [](GifFileType* file, GifByteType* out, int n) -> int {
    auto* r = static_cast<reader*>(file->UserData);
    // A request past the end gets what is left: with 3 bytes remaining, a request for 10 returns
    // 3, which giflib treats as a read error.
    const size_t count = std::min<size_t>(static_cast<size_t>(n), r->bytes->size() - r->at);
    std::memcpy(out, r->bytes->data() + r->at, count);
    r->at += count;
    return static_cast<int>(count);
  };
  int error = 0;
  GifFileType* file = DGifOpen(&source, read, &error);
  if (file == nullptr) return {};
  std::vector<uint8_t> out;
  // On failure, or without an image, out stays empty and size is left untouched; the caller takes
  // an empty result as a refusal.
  if (DGifSlurp(file) == GIF_OK && file->ImageCount > 0) {
    const SavedImage& image = file->SavedImages[0];
    const ColorMapObject* map = image.ImageDesc.ColorMap != nullptr ? image.ImageDesc.ColorMap
                                                                    : file->SColorMap;
    GraphicsControlBlock control{};
    // Preset to a value that no index equals, because DGifSavedExtensionToGCB leaves control alone
    // when the image has no graphics control extension.
    control.TransparentColor = NO_TRANSPARENT_COLOR;
    DGifSavedExtensionToGCB(file, 0, &control);
    *size = bmp_size{file->SWidth, file->SHeight};
    out.assign(4 * size_t(file->SWidth) * file->SHeight, 0);
    for (int y = 0; y < image.ImageDesc.Height; ++y) {
      for (int x = 0; x < image.ImageDesc.Width; ++x) {
        const int sx = x + image.ImageDesc.Left;
        const int sy = y + image.ImageDesc.Top;
        // Left and Top are unsigned in the file, so only the right and bottom edges can be
        // crossed.
        if (sx >= file->SWidth || sy >= file->SHeight) continue;
        const int index = image.RasterBits[y * image.ImageDesc.Width + x];
        uint8_t* p = &out[4 * (size_t(sy) * file->SWidth + sx)];
        // Must come before the table lookup: a transparent index may lie beyond the table, where
        // Colors has no entry to read.
        if (index == control.TransparentColor) continue;
        p[0] = map->Colors[index].Red;
        p[1] = map->Colors[index].Green;
        p[2] = map->Colors[index].Blue;
        p[3] = 255;
      }
    }
  }
  // Frees the saved images and colour maps as well, so it has to follow the copying into out.
  DGifCloseFile(file, &error);
  return out;
}

// Entry i is (7i, 255 - i, 3i + 1), each cut to a byte, so entry 1 is (7, 254, 4). Green alone
// tells up to 256 entries apart.
std::string palette(uint32_t entries) {
  std::string s;
  for (uint32_t i = 0; i < entries; ++i) {
    s += static_cast<char>(i * 7);
    s += static_cast<char>(255 - i);
    s += static_cast<char>(i * 3 + 1);
  }
  return s;
}

// Each index is (5i + row) mod entries. With width 37 and 16 entries, i = 38 lies in row 1: 190 +
// 1 = 191, index 15. Width and entries must not be zero, and entries may be at most 256 for the
// index to fit a byte.
std::vector<uint8_t> pattern(uint32_t width, uint32_t height, uint32_t entries) {
  std::vector<uint8_t> v(size_t{width} * height);
  for (size_t i = 0; i < v.size(); ++i) v[i] = static_cast<uint8_t>((i * 5 + i / width) % entries);
  return v;
}

class GifDecoder : public DecoderFixture<unit_index_decgif, decgif_to_rgba> {
 protected:
  // Decodes the file and compares with giflib's reading of reference (the file itself by default).
  void expect_as_giflib(const std::string& bytes, std::string reference = "") {
    // A failed ASSERT leaves only this helper; the calling test goes on with its next line.
    ASSERT_EQ(decode(bytes), 0);
    bmp_size ours{};
    const std::vector<uint8_t> pixels = rgba_of(bitmap_, &ours);
    bmp_size theirs{};
    const std::vector<uint8_t> expected = giflib_rgba(reference.empty() ? bytes : reference, &theirs);
    ASSERT_FALSE(expected.empty()) << "giflib refused the file";
    EXPECT_EQ(ours.width, theirs.width);
    EXPECT_EQ(ours.height, theirs.height);
    EXPECT_TRUE(pixels == expected);
  }
};

TEST_F(GifDecoder, ScreenSizedImageEqualsGiflib) {
  const auto indexes = pattern(37, 23, 16);
  expect_as_giflib(gif_header(37, 23, palette(16)) +
                   gif_image(0, 0, 37, 23, false, 4, lzw_literals(indexes, 4)) + "\x3B");
}

TEST_F(GifDecoder, LowerCaseSignatureIsAccepted) {
  const auto indexes = pattern(9, 5, 4);
  // substr(6) drops the signature, so both files share one body. giflib accepts only upper-case
  // GIF, hence the separate reference.
  const std::string body =
      gif_header(9, 5, palette(4), "gif89a").substr(6) + gif_image(0, 0, 9, 5, false, 2, lzw_literals(indexes, 2)) + "\x3B";
  expect_as_giflib("gif89a" + body, "GIF89a" + body);
}

// The first interlace pass takes every eighth row, here 0 and 8 of 12, so the second row stored in
// the file belongs at row 8.
TEST_F(GifDecoder, InterlacedRowOneLandsOnRowEight) {
  std::vector<uint8_t> indexes(4 * 12, 0);
  for (uint32_t x = 0; x < 4; ++x) indexes[1 * 4 + x] = 1;  // the second decoded row
  const std::string file = gif_header(4, 12, palette(2)) +
                           gif_image(0, 0, 4, 12, true, 2, lzw_literals(indexes, 2)) + "\x3B";
  ASSERT_EQ(decode(file), 0);
  const auto pixels = rgba_of(bitmap_);
  for (uint32_t y = 0; y < 12; ++y) {
    // The first byte of a row is its red value: 7 for palette entry 1, 0 for entry 0.
    EXPECT_EQ(pixels[4 * (y * 4)], y == 8 ? 7 : 0) << "row " << y;
  }
  // The same picture written in interlaced order equals giflib's reading.
  const auto picture = pattern(13, 19, 8);
  expect_as_giflib(gif_header(13, 19, palette(8)) +
                   gif_image(0, 0, 13, 19, true, 3, lzw_literals(interlace_rows(picture, 13, 19), 3)) +
                   "\x3B");
}

// A minimum code size of 2 allows literals 0 to 3, so the data can name index 3 although the table
// holds only entries 0 and 1.
TEST_F(GifDecoder, TransparentIndexBeyondATwoEntryTable) {
  std::vector<uint8_t> indexes = {0, 1, 3, 3, 1, 0};
  const std::string file = gif_header(3, 2, palette(2)) + gif_transparency(3) +
                           gif_image(0, 0, 3, 2, false, 2, lzw_literals(indexes, 2)) + "\x3B";
  expect_as_giflib(file);
  const auto pixels = rgba_of(bitmap_);
  // Bytes 8 to 15 are pixels 2 and 3, the two with index 3: the end of row 0 and the start of row
  // 1. Their colour must be zero too, not just their alpha.
  EXPECT_EQ(std::vector<uint8_t>(pixels.begin() + 8, pixels.begin() + 16),
            std::vector<uint8_t>(8, 0));
  // Index 2 without transparency lies beyond the table.
  indexes[2] = 2;
  EXPECT_EQ(decode(gif_header(3, 2, palette(2)) +
                   gif_image(0, 0, 3, 2, false, 2, lzw_literals(indexes, 2)) + "\x3B"),
            decgif_status_bad_index);
}

TEST_F(GifDecoder, SmallerImageIsPlacedAndClipped) {
  // Inside the screen, and hanging over its right and bottom edges.
  const auto inner = pattern(5, 3, 4);
  expect_as_giflib(gif_header(12, 10, palette(4)) +
                   gif_image(4, 6, 5, 3, false, 2, lzw_literals(inner, 2)) + "\x3B");
  const auto over = pattern(8, 7, 4);
  // From (7, 5), only columns 7 to 11 and rows 5 to 9 land on the screen: 5 x 5 of the 8 x 7
  // pixels.
  expect_as_giflib(gif_header(12, 10, palette(4)) +
                   gif_image(7, 5, 8, 7, true, 2, lzw_literals(interlace_rows(over, 8, 7), 2)) + "\x3B");
  // Wholly outside: every pixel (0, 0, 0, 0).
  ASSERT_EQ(decode(gif_header(4, 4, palette(4)) +
                   gif_image(9, 9, 5, 3, false, 2, lzw_literals(inner, 2)) + "\x3B"),
            0);
  EXPECT_EQ(rgba_of(bitmap_), std::vector<uint8_t>(64, 0));
  // Right of the screen, on rows that the screen has.
  ASSERT_EQ(decode(gif_header(4, 4, palette(4)) +
                   gif_image(6, 1, 5, 3, false, 2, lzw_literals(inner, 2)) + "\x3B"),
            0);
  // Rows 1 to 3 are visible but columns 6 to 10 are not, so the clipping has to check columns even
  // on a visible row.
  EXPECT_EQ(rgba_of(bitmap_), std::vector<uint8_t>(64, 0));
}

// The first free code is 258 and each literal after the first adds an entry, so the 3839th literal
// fills entry 4095. The remaining 2161 must still be read at 12 bits, with nothing more added.
TEST_F(GifDecoder, FullTableWithoutClearCodeEqualsGiflib) {
  // 6000 codes of 8 bits fill the 4096-entry table long before the end; no clear code follows.
  const auto indexes = pattern(100, 60, 256);
  expect_as_giflib(gif_header(100, 60, palette(256)) +
                   gif_image(0, 0, 100, 60, false, 8, lzw_literals(indexes, 8)) + "\x3B");
}

TEST_F(GifDecoder, CompressedDataFromGiflibsEncoderDecodes) {
  // giflib's encoder builds real strings, clear codes included.
  const uint32_t w = 300, h = 200;
  std::vector<uint8_t> indexes(size_t{w} * h);
  // Runs of seven equal indexes give the encoder strings to reuse, and the second term shifts them
  // every three rows. For i = 2100: 300 + 2 = 302, index 102.
  for (size_t i = 0; i < indexes.size(); ++i) indexes[i] = static_cast<uint8_t>((i / 7 + i / w / 3) % 200);
  std::string out;
  auto write = [](GifFileType* file, const GifByteType* bytes, int n) -> int {
    static_cast<std::string*>(file->UserData)->append(reinterpret_cast<const char*>(bytes), n);
    return n;
  };
  int error = 0;
  GifFileType* file = EGifOpen(&out, write, &error);
  ASSERT_NE(file, nullptr);
  std::vector<GifColorType> colours(256);
  for (int i = 0; i < 256; ++i) colours[i] = {uint8_t(i), uint8_t(255 - i), uint8_t(i / 2)};
  ColorMapObject* map = GifMakeMapObject(256, colours.data());
  EGifPutScreenDesc(file, w, h, 8, 0, map);
  EGifPutImageDesc(file, 0, 0, w, h, false, nullptr);
  for (uint32_t y = 0; y < h; ++y) EGifPutLine(file, indexes.data() + size_t{y} * w, w);
  // Closing writes the trailer, so out is a complete file only after this call.
  EGifCloseFile(file, &error);
  GifFreeMapObject(map);
  expect_as_giflib(out);
}

TEST_F(GifDecoder, BrokenFilesEndWithTheirStatus) {
  const auto indexes = pattern(64, 64, 256);
  // Code 4095 sent again and again once the table is full: the entry it names must not name itself.
  std::string codes = lzw_literals(indexes, 8, true, false);
  {
    // Append raw 12-bit codes 4095 after the literals (the table is full, codes are 12 bits).
    std::vector<uint8_t> extra(3000, 0);
    std::string tail;
    uint64_t bits = 0;
    uint32_t held = 0;
    // Packs the low bits first, as GIF does. Two codes fill three bytes, so the even count of 3000
    // leaves no bits held and gives 4500 bytes.
    for (size_t i = 0; i < extra.size(); ++i) {
      bits |= uint64_t{4095} << held;
      held += 12;
      while (held >= 8) {
        tail += static_cast<char>(bits & 0xFF);
        bits >>= 8;
        held -= 8;
      }
    }
    codes += tail;
  }
  // The literals cover 4096 of the 12800 pixels, so the repeated codes are reached before the
  // picture is full. Entry 4095 stands for two indexes, which adds about 6000; the data then ends
  // early and the status is still 0.
  const int32_t self = decode(gif_header(64, 200, palette(256)) +
                              gif_image(0, 0, 64, 200, false, 8, codes) + "\x3B");
  EXPECT_EQ(self, 0);

  // The PNG row is 13 bytes, as long as a GIF header, so it fails on its signature and not on its
  // length. The short table keeps 7 of its 12 bytes, and the comment announces 16 bytes but has 2.
  const struct {
    const char* name;
    std::string file;
    int32_t status;
  } cases[] = {
      {"code size 12", gif_header(4, 4, palette(4)) + gif_image(0, 0, 4, 4, false, 12, "\x01\x02") + "\x3B",
       decgif_status_bad_code_size},
      {"code size 13", gif_header(4, 4, palette(4)) + gif_image(0, 0, 4, 4, false, 13, "\x01\x02") + "\x3B",
       decgif_status_bad_code_size},
      {"trailer first", gif_header(4, 4, palette(4)) + gif_transparency(1) + "\x3B",
       decgif_status_no_image},
      {"no image data", gif_header(4, 4, palette(4)) + gif_image(0, 0, 4, 4, false, 2, "") + "\x3B",
       decgif_status_no_image_data},
      {"short header", std::string("GIF89a\x04", 7), decgif_status_short_header},
      {"not a GIF", std::string("\x89PNG\r\n\x1a\n....."), decgif_status_bad_signature},
      {"empty screen", gif_header(0, 4, palette(4)), decgif_status_empty_screen},
      {"short table", gif_header(4, 4, palette(4)).substr(0, 20), decgif_status_short_table},
      {"ends in a comment", gif_header(4, 4, palette(4)) + "\x21\xFE\x10zz", decgif_status_bad_block},
  };
  for (const auto& c : cases) EXPECT_EQ(decode(c.file), c.status) << c.name;
}

TEST_F(GifDecoder, ImageFarLargerThanTheScreenStopsAfterItsLastVisibleRow) {
  // A 65535 x 65535 image of zeros on a 100 x 100 screen: each code names the entry being made until
  // the table is full, then the longest entry again and again, billions of indexes in all. Only the
  // rows that land on the screen are decoded, the strings that fall beside it are skipped.
  std::string codes;
  uint64_t bits = 0;
  uint32_t held = 0;
  uint32_t size = 9;
  auto put = [&](uint32_t code) {
    bits |= uint64_t{code} << held;
    held += size;
    while (held >= 8) {
      codes += static_cast<char>(bits & 0xFF);
      bits >>= 8;
      held -= 8;
    }
  };
  put(256);
  put(0);
  // Each code names the entry the decoder is just making, the previous string plus its own first
  // index. Entry n is thus n - 256 zeros long: 2 for 258, 3839 for 4095.
  for (uint32_t next = 258; next < 4096; ++next) {
    put(next);
    // The width grows once the last code that fits has been sent: 511 goes out in 9 bits, 512 in
    // 10. It stops at 12, the GIF maximum.
    if (next == (1u << size) - 1 && size < 12) ++size;
  }
  // Enough for the interlaced case, where row 99 comes 50 rows into the last pass, after 32768
  // others: 32818 x 65535 is about 2.15 billion indexes, and 600000 x 3839 gives about 2.30
  // billion.
  for (int i = 0; i < 600000; ++i) put(4095);
  for (const bool interlaced : {false, true}) {
    EXPECT_EQ(decode(gif_header(100, 100, palette(256)) +
                     gif_image(0, 0, 65535, 65535, interlaced, 8, codes) + "\x3B"),
              0);
    const auto pixels = rgba_of(bitmap_);
    // Pixel 9999 is the bottom-right one, so alpha 255 there shows that row 99 was reached.
    EXPECT_EQ(pixels[4 * 9999 + 3], 255);
  }
}

TEST_F(GifDecoder, ScreenAboveTheMaximum) {
  // A header alone is enough here: the limits are applied before an image is looked for. One side
  // over its limit has its own status, both sides over give too_large.
  const std::string file = gif_header(640, 480, palette(2));
  EXPECT_EQ(decode(file, {320, 480}), decgif_status_too_wide);
  EXPECT_EQ(decode(file, {640, 479}), decgif_status_too_high);
  EXPECT_EQ(decode(file, {639, 479}), decgif_status_too_large);
  EXPECT_EQ(decode(file, {0, 480}), decgif_status_bad_arguments);
}

TEST_F(GifDecoder, OutOfMemoryGivesStatus5000AndFreesEverything) {
  const auto indexes = pattern(20, 20, 16);
  const std::string file = gif_header(20, 20, palette(16)) +
                           gif_image(0, 0, 20, 20, false, 4, lzw_literals(indexes, 4)) + "\x3B";
  // Loaded once, before any failure is armed. The final round must succeed on this same stream, so
  // the failed rounds may not spoil it.
  load(stream_, file);
  // Raising n moves the failure to a later allocation until a round passes with none failed. The
  // bound of 64 keeps the loop from running on for ever.
  for (uint32_t n = 0;; ++n) {
    ASSERT_LT(n, 64u);
    const bmp_size maximum{2048, 2048};
    int32_t status = -1;
    callmem_fail_allocations(n, 0);
    const int32_t result = decgif_to_rgba(bitmap_, stream_, &maximum, &status);
    const bool failed = callmem_failed_allocations() != 0;
    callmem_fail_allocations_disarm();
    if (!failed) {
      EXPECT_EQ(result, 1);
      break;
    }
    EXPECT_EQ(result, 0);
    EXPECT_TRUE(status == decgif_status_out_of_memory || status == decgif_status_bitmap) << status;
  }
}

}  // namespace
