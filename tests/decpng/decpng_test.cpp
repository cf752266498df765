/*
 * Checks a PNG decoder against PngSuite's reference pixels and against small PNG files built byte
 * by byte in memory. Helper functions assemble signature, chunks and zlib data into a string; the
 * fixture's decode() puts that string into a memory stream, runs the decoder into a bitmap and
 * returns the status code, after which pixels() reads the result. The fixture holds one bitmap and
 * one stream per test, so pixels() and size() speak of the latest decode. Several tests repeat the
 * work with different CPU feature masks and expect the same pixels from every path.
 */
#include "decpng/decpng.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "bmp/bmp.h"
#include "mstream/mstream.h"
#include "support/extensions_setting.h"
#include "units/units.h"

namespace {

// The units up to the decoder.
class PngDecoder : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(units_start_up(units_table(), units_up_to(unit_index_decpng)), 1);
    bitmap_ = bmp_rgba_object_create();
    stream_ = mstream_object_create();
    ASSERT_NE(bitmap_, 0u);
    ASSERT_NE(stream_, 0u);
  }
  void TearDown() override {
    bmp_rgba_object_destroy(bitmap_);
    mstream_object_destroy(stream_);
    units_shut_down(units_table(), units_up_to(unit_index_decpng));
  }

  // Decodes the bytes with the given maximum; the status code.
  int32_t decode(const std::string& bytes, int32_t maximum = 2048) {
    // The stream is reused between calls, so it is emptied first; otherwise a test that decodes
    // many files would feed the decoder the remains of the previous one.
    mstream_clear(stream_);
    const buffer_record buffer{static_cast<uint32_t>(bytes.size()), const_cast<char*>(bytes.data())};
    EXPECT_EQ(mstream_write_from_buffer(stream_, &buffer), 1);
    const bmp_size limit{maximum, maximum};
    // Starts at a value that no test expects, so a decoder that returns without writing a status
    // cannot pass for one that reported a result.
    int32_t status = -1;
    const int32_t result = decpng_to_rgba(bitmap_, stream_, &limit, &status);
    // Ties the two results together for every file the tests decode: the return value is 1 exactly
    // when the status says decoded, and 0 with any other status.
    EXPECT_EQ(result, status == decpng_status_decoded ? 1 : 0);
    return status;
  }

  // The decoded pixels, R, G, B, A interleaved.
  std::vector<int> pixels() const {
    bmp_size size{};
    uint32_t n = 0;
    uint8_t* p[4] = {};
    // The bitmap keeps its four channels in separate planes, which the loop below interleaves. If
    // the bitmap gives no data the result is an empty vector, so a comparison with expected pixels
    // fails instead of reading null planes.
    if (bmp_rgba_get_data(bitmap_, &size, &n, &p[0], &p[1], &p[2], &p[3]) == 0) return {};
    std::vector<int> out;
    for (uint32_t i = 0; i < n; ++i) {
      for (int k = 0; k < 4; ++k) out.push_back(p[k][i]);
    }
    return out;
  }

  // Asks for the size alone by passing null for the count and the planes. It also serves after a
  // failed decode, to see whether the decoder had already resized the bitmap.
  bmp_size size() const {
    bmp_size s{};
    bmp_rgba_get_data(bitmap_, &s, nullptr, nullptr, nullptr, nullptr, nullptr);
    return s;
  }

  // Every file of the suite decodes to its reference pixels, or fails with its code.
  void check_png_suite();

  bmp_handle bitmap_ = 0;
  mstream_handle stream_ = 0;
};

// ---- Building small PNG files -------------------------------------------------------------------

std::string be32(uint32_t v) {
  // PNG stores its integers with the highest byte first. For example 45455 is 0xB18F and becomes
  // the bytes 00 00 B1 8F.
  return {static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8),
          static_cast<char>(v)};
}

// The CRC covers the type and the data but not the length field, so body is built first and used
// for both the CRC and the output. A chunk with no data is 12 bytes long: length, type and CRC.
std::string chunk(const std::string& type, const std::string& data) {
  const std::string body = type + data;
  const auto crc = static_cast<uint32_t>(
      crc32(0, reinterpret_cast<const Bytef*>(body.data()), static_cast<uInt>(body.size())));
  return be32(static_cast<uint32_t>(data.size())) + body + be32(crc);
}

// The data is 13 bytes: two 4-byte sizes and five single bytes. The two fixed zeros are the
// compression and filter methods. Nothing is validated here, so tests can ask for headers that the
// decoder must refuse.
std::string ihdr(uint32_t width, uint32_t height, int depth, int colour, int interlace = 0) {
  return chunk("IHDR", be32(width) + be32(height) + std::string{static_cast<char>(depth), static_cast<char>(colour), 0, 0,
                                                                  static_cast<char>(interlace)});
}

// With these 8 bytes in front, the first chunk of a file starts at offset 8, which is where the
// chunk walks further down begin.
const std::string signature("\x89PNG\r\n\x1a\n", 8);

// zlib data of the raw rows (each with its filter byte).
std::string deflated(const std::string& raw) {
  // size goes in as the room available, the worst case for this input, and comes out of compress2
  // as the bytes really written; the resize then drops the unused tail, which would otherwise end
  // up in the IDAT data.
  uLongf size = compressBound(static_cast<uLong>(raw.size()));
  std::string out(size, '\0');
  compress2(reinterpret_cast<Bytef*>(out.data()), &size, reinterpret_cast<const Bytef*>(raw.data()),
            static_cast<uLong>(raw.size()), 9);
  out.resize(size);
  return out;
}

std::string idat(const std::string& raw) { return chunk("IDAT", deflated(raw)); }
std::string iend() { return chunk("IEND", ""); }

// A W x 1 grey 8-bit image of the given samples, with an optional gAMA.
std::string grey_row(const std::string& samples, const std::string& before_idat = "") {
  // The width follows from the number of samples, and a zero byte (filter type none) precedes the
  // row. before_idat lands between IHDR and IDAT, the only place where a gAMA chunk is accepted.
  return signature + ihdr(static_cast<uint32_t>(samples.size()), 1, 8, 0) + before_idat +
         idat(std::string(1, '\0') + samples) + iend();
}

// ---- PngSuite -----------------------------------------------------------------------------------

struct suite_file {
  const char* name;
  int32_t status;
};

// Every file of the suite: the valid ones decode (100), each x file fails with its fault's code.
const suite_file suite[] = {
    {"basi0g01", 100}, {"basi0g02", 100}, {"basi0g04", 100}, {"basi0g08", 100}, {"basi0g16", 100},
    {"basi2c08", 100}, {"basi2c16", 100}, {"basi3p01", 100}, {"basi3p02", 100}, {"basi3p04", 100},
    {"basi3p08", 100}, {"basi4a08", 100}, {"basi4a16", 100}, {"basi6a08", 100}, {"basi6a16", 100},
    {"basn0g01", 100}, {"basn0g02", 100}, {"basn0g04", 100}, {"basn0g08", 100}, {"basn0g16", 100},
    {"basn2c08", 100}, {"basn2c16", 100}, {"basn3p01", 100}, {"basn3p02", 100}, {"basn3p04", 100},
    {"basn3p08", 100}, {"basn4a08", 100}, {"basn4a16", 100}, {"basn6a08", 100}, {"basn6a16", 100},
    {"bgai4a08", 100}, {"bgai4a16", 100}, {"bgan6a08", 100}, {"bgan6a16", 100}, {"bgbn4a08", 100},
    {"bggn4a16", 100}, {"bgwn6a08", 100}, {"bgyn6a16", 100}, {"ccwn2c08", 100}, {"ccwn3p08", 100},
    {"cdfn2c08", 100}, {"cdhn2c08", 100}, {"cdsn2c08", 100}, {"cdun2c08", 100}, {"ch1n3p04", 100},
    {"ch2n3p08", 100}, {"cm0n0g04", 100}, {"cm7n0g04", 100}, {"cm9n0g04", 100}, {"cs3n2c16", 100},
    {"cs3n3p08", 100}, {"cs5n2c08", 100}, {"cs5n3p08", 100}, {"cs8n2c08", 100}, {"cs8n3p08", 100},
    {"ct0n0g04", 100}, {"ct1n0g04", 100}, {"cten0g04", 100}, {"ctfn0g04", 100}, {"ctgn0g04", 100},
    {"cthn0g04", 100}, {"ctjn0g04", 100}, {"ctzn0g04", 100}, {"exif2c08", 100}, {"f00n0g08", 100},
    {"f00n2c08", 100}, {"f01n0g08", 100}, {"f01n2c08", 100}, {"f02n0g08", 100}, {"f02n2c08", 100},
    {"f03n0g08", 100}, {"f03n2c08", 100}, {"f04n0g08", 100}, {"f04n2c08", 100}, {"f99n0g04", 100},
    {"g03n0g16", 100}, {"g03n2c08", 100}, {"g03n3p04", 100}, {"g04n0g16", 100}, {"g04n2c08", 100},
    {"g04n3p04", 100}, {"g05n0g16", 100}, {"g05n2c08", 100}, {"g05n3p04", 100}, {"g07n0g16", 100},
    {"g07n2c08", 100}, {"g07n3p04", 100}, {"g10n0g16", 100}, {"g10n2c08", 100}, {"g10n3p04", 100},
    {"g25n0g16", 100}, {"g25n2c08", 100}, {"g25n3p04", 100}, {"oi1n0g16", 100}, {"oi1n2c16", 100},
    {"oi2n0g16", 100}, {"oi2n2c16", 100}, {"oi4n0g16", 100}, {"oi4n2c16", 100}, {"oi9n0g16", 100},
    {"oi9n2c16", 100}, {"pp0n2c16", 100}, {"pp0n6a08", 100}, {"ps1n0g08", 100}, {"ps1n2c16", 100},
    {"ps2n0g08", 100}, {"ps2n2c16", 100}, {"s01i3p01", 100}, {"s01n3p01", 100}, {"s02i3p01", 100},
    {"s02n3p01", 100}, {"s03i3p01", 100}, {"s03n3p01", 100}, {"s04i3p01", 100}, {"s04n3p01", 100},
    {"s05i3p02", 100}, {"s05n3p02", 100}, {"s06i3p02", 100}, {"s06n3p02", 100}, {"s07i3p02", 100},
    {"s07n3p02", 100}, {"s08i3p02", 100}, {"s08n3p02", 100}, {"s09i3p02", 100}, {"s09n3p02", 100},
    {"s32i3p04", 100}, {"s32n3p04", 100}, {"s33i3p04", 100}, {"s33n3p04", 100}, {"s34i3p04", 100},
    {"s34n3p04", 100}, {"s35i3p04", 100}, {"s35n3p04", 100}, {"s36i3p04", 100}, {"s36n3p04", 100},
    {"s37i3p04", 100}, {"s37n3p04", 100}, {"s38i3p04", 100}, {"s38n3p04", 100}, {"s39i3p04", 100},
    {"s39n3p04", 100}, {"s40i3p04", 100}, {"s40n3p04", 100}, {"tbbn0g04", 100}, {"tbbn2c16", 100},
    {"tbbn3p08", 100}, {"tbgn2c16", 100}, {"tbgn3p08", 100}, {"tbrn2c08", 100}, {"tbwn0g16", 100},
    {"tbwn3p08", 100}, {"tbyn3p08", 100}, {"tm3n3p02", 100}, {"tp0n0g08", 100}, {"tp0n2c08", 100},
    {"tp0n3p08", 100}, {"tp1n3p08", 100}, {"xc1n0g08", 2006}, {"xc9n2c08", 2006},
    {"xcrn0g04", 2000}, {"xcsn0g01", 4000}, {"xd0n2c08", 2005}, {"xd3n2c08", 2005},
    {"xd9n2c08", 2005}, {"xdtn0g01", 4009}, {"xhdn0g08", 2004}, {"xlfn0g04", 2000},
    {"xs1n0g01", 2000}, {"xs2n0g01", 2000}, {"xs4n0g01", 2000}, {"xs7n0g01", 2000},
    {"z00n2c08", 100}, {"z03n2c08", 100}, {"z06n2c08", 100}, {"z09n2c08", 100},
};

// A file that cannot be opened gives an empty string rather than an error, so callers have to
// check: an empty PNG is asserted against, and an empty JSON file shows up as a wrong pixel count.
std::string read_file(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

// Collects the runs of digits and treats every other character as a separator, so nesting is
// flattened: "[[1, 20], [255]]" gives 1, 20, 255. Signs and decimal points are not understood,
// which is enough for lists of non-negative integers.
std::vector<int> json_numbers(const std::string& text) {
  std::vector<int> values;
  int value = 0;
  bool in_number = false;
  for (char c : text) {
    if (c >= '0' && c <= '9') {
      value = value * 10 + (c - '0');
      in_number = true;
    } else if (in_number) {
      values.push_back(value);
      value = 0;
      in_number = false;
    }
  }
  // A number that ends with the text has no separator after it to trigger the push in the loop.
  if (in_number) values.push_back(value);
  return values;
}

// The gamma table of the decoder's formula for gamma g x 100,000 and a display gamma of 2.2.
std::vector<int> gamma_table(uint32_t g) {
  // Limits g to gammas from 0.1 to 10. A stored value of 0 would otherwise divide by zero in the
  // exponent.
  g = std::min<uint32_t>(std::max<uint32_t>(g, 10000), 1000000);
  std::vector<int> table(256);
  for (int i = 0; i < 256; ++i) {
    // Adding 0.5 before floor rounds to nearest. With g = 100000 the exponent is 1 / 2.2, so i =
    // 64 gives 0.251 ^ 0.4545 = 0.5335, times 255 is 136.03, and the entry is 136. With g = 45455
    // the exponent is almost exactly 1 and the table maps each value to itself.
    table[i] = static_cast<int>(std::floor(std::pow(i / 255.0, 1.0 / ((g / 100000.0) * 2.2)) * 255.0 + 0.5));
  }
  return table;
}

// The bit depth and, when the file has one, the gAMA value, read from the file's chunks.
void file_facts(const std::string& png, int* depth, bool* has_gamma, uint32_t* gamma) {
  // Each char goes through uint8_t first, because a signed char of 0x80 or more would otherwise
  // spread its sign bit over the higher bytes.
  const auto u32 = [&](size_t at) {
    return (uint32_t{static_cast<uint8_t>(png[at])} << 24) | (uint32_t{static_cast<uint8_t>(png[at + 1])} << 16) |
           (uint32_t{static_cast<uint8_t>(png[at + 2])} << 8) | static_cast<uint8_t>(png[at + 3]);
  };
  *depth = static_cast<uint8_t>(png[24]);
  *has_gamma = false;
  // Walks from chunk to chunk starting after the signature, and needs 8 readable bytes for the
  // length and type. The lengths are taken from the file as they are, so this is meant for files
  // that are expected to decode.
  for (size_t at = 8; at + 8 <= png.size();) {
    const uint32_t length = u32(at);
    if (png.compare(at + 4, 4, "gAMA") == 0) {
      *has_gamma = true;
      *gamma = u32(at + 8);
    }
    // The 12 bytes beyond the data are the length, type and CRC fields, 4 bytes each.
    at += 12 + length;
  }
}

using features_setting = extensions_setting<decpng_use_cpu_extensions>;

// Every path: AVX2 and SSE4.1 vectors, SSE4.1 alone, portable.
constexpr int32_t every_path[] = {decpng_cpu_sse41 | decpng_cpu_avx2, decpng_cpu_sse41, 0};

TEST_F(PngDecoder, PngSuite) {
  for (const int32_t features : every_path) {
    SCOPED_TRACE("features " + std::to_string(features));
    // The setting object lives for one turn of the loop, so it is in place for the whole suite run
    // below and is gone before the next mask is set.
    const features_setting setting(features);
    check_png_suite();
  }
}

// Compares the table with the folder, then decodes each file and brings its reference pixels into
// the decoder's output form before comparing. An ASSERT that fails here leaves only this function,
// so PngSuite still goes on to the next feature mask.
void PngDecoder::check_png_suite() {
  const std::string folder = std::string(KPRT_SHARED_DIR) + "/data/pngsuite/";
  std::set<std::string> listed;
  for (const suite_file& f : suite) listed.insert(std::string(f.name) + ".png");
  std::set<std::string> present;
  for (const auto& entry : std::filesystem::directory_iterator(folder + "png")) {
    present.insert(entry.path().filename().string());
  }
  // Sets make the directory's listing order irrelevant, and equality catches both a file missing
  // from the table and a table entry without a file.
  EXPECT_EQ(listed, present) << "the table must name every file of the suite";

  int with_gamma = 0;
  int valid = 0;
  for (const suite_file& f : suite) {
    const std::string png = read_file(folder + "png/" + f.name + ".png");
    ASSERT_FALSE(png.empty()) << f.name;
    EXPECT_EQ(decode(png), f.status) << f.name;
    if (f.status != decpng_status_decoded) continue;
    ++valid;
    int depth = 0;
    bool has_gamma = false;
    uint32_t gamma = 0;
    file_facts(png, &depth, &has_gamma, &gamma);
    with_gamma += has_gamma ? 1 : 0;
    std::vector<int> table(256);
    // Without a gAMA chunk the colours pass unchanged, which the identity table expresses, so the
    // pixel loop needs no separate case.
    for (int i = 0; i < 256; ++i) table[i] = i;
    if (has_gamma) table = gamma_table(gamma);
    std::vector<int> expected = json_numbers(read_file(folder + "json/" + f.name + ".json"));
    for (size_t i = 0; i + 3 < expected.size(); i += 4) {
      int* p = &expected[i];
      // The bitmap has 8 bits per channel, so 16-bit references keep their high byte: 0x1234
      // becomes 0x12. This has to come before the table lookup, because the table has only 256
      // entries. It also comes before the alpha test, so a 16-bit alpha of 0x00FF counts as 0.
      if (depth == 16) {
        for (int k = 0; k < 4; ++k) p[k] >>= 8;
      }
      // Fully transparent pixels are expected with their colour cleared, whatever the file stores
      // there.
      if (p[3] == 0) {
        p[0] = p[1] = p[2] = 0;
      } else {
        // Gamma applies to the three colour channels only; alpha stays as it is.
        for (int k = 0; k < 3; ++k) p[k] = table[p[k]];
      }
    }
    const std::vector<int> got = pixels();
    // Has to be fatal, because the loop below reads both vectors with the same index.
    ASSERT_EQ(got.size(), expected.size()) << f.name;
    // The size itself stands for "no difference", which also serves as the loop's stop condition
    // and lets the final check report a position instead of printing two long vectors.
    size_t first_difference = got.size();
    for (size_t i = 0; i < got.size() && first_difference == got.size(); ++i) {
      if (got[i] != expected[i]) first_difference = i;
    }
    EXPECT_EQ(first_difference, got.size()) << f.name << ": first difference at pixel " << first_difference / 4;
  }
  // The two totals guard the loop itself: if files were skipped, or file_facts stopped finding
  // gAMA chunks, the comparisons above could check less without failing.
  EXPECT_EQ(valid, 161);
  EXPECT_EQ(with_gamma, 144);
}

// ---- The decoder's rules ------------------------------------------------------------------------

TEST_F(PngDecoder, Arguments) {
  const std::string png = grey_row("\x01\x02");
  const bmp_size limit{2048, 2048};
  const bmp_size zero{0, 2048};
  const bmp_size above{2048, 2049};
  int32_t status = 0;
  const buffer_record buffer{static_cast<uint32_t>(png.size()), const_cast<char*>(png.data())};
  // The stream is filled once and not through decode(), so the successful call at the end reads
  // the same stream that all the refused calls were given.
  ASSERT_EQ(mstream_write_from_buffer(stream_, &buffer), 1);
  // With no place to store a status, the return value is the only sign of the refusal.
  EXPECT_EQ(decpng_to_rgba(bitmap_, stream_, &limit, nullptr), 0);
  EXPECT_EQ(decpng_to_rgba(0, stream_, &limit, &status), 0);
  EXPECT_EQ(status, decpng_status_bad_arguments);
  // A stream handle in the place of the bitmap: a live handle of the wrong kind is refused just
  // like handle 0.
  EXPECT_EQ(decpng_to_rgba(stream_, stream_, &limit, &status), 0);
  EXPECT_EQ(status, decpng_status_bad_arguments);
  EXPECT_EQ(decpng_to_rgba(bitmap_, stream_, &zero, &status), 0);
  EXPECT_EQ(status, decpng_status_bad_arguments);
  EXPECT_EQ(decpng_to_rgba(bitmap_, stream_, &above, &status), 0);
  EXPECT_EQ(status, decpng_status_bad_arguments);
  EXPECT_EQ(decpng_to_rgba(bitmap_, stream_, nullptr, &status), 0);
  EXPECT_EQ(status, decpng_status_bad_arguments);
  EXPECT_EQ(decpng_to_rgba(bitmap_, stream_, &limit, &status), 1);  // from any position
  EXPECT_EQ(status, decpng_status_decoded);
  // An empty stream counts as a bad argument, not as a bad signature, which would be 2000.
  EXPECT_EQ(decode(""), decpng_status_bad_arguments);
}

TEST_F(PngDecoder, ChunkRules) {
  const std::string palette = chunk("PLTE", std::string("\x10\x20\x30\x40\x50\x60", 6));
  // One filter byte and one pixel with index 0. The explicit length is needed because the literal
  // holds zero bytes, at which the string would otherwise end.
  const std::string one_index = idat(std::string("\0\0", 2));
  const std::string header_p = signature + ihdr(1, 1, 8, 3);
  const std::string header_rgb = signature + ihdr(1, 1, 8, 2);
  const std::string grey = signature + ihdr(1, 1, 8, 0);
  const std::string grey_idat = idat(std::string("\0\x7f", 2));
  const std::string text = chunk("tEXt", std::string("a\0b", 3));
  const std::string raw(1 + 3, '\0');
  struct rule {
    const char* what;
    std::string file;
    int32_t status;
  };
  // A complete zlib stream for one grey pixel. Its two parts form a valid image only when joined,
  // so they show whether consecutive IDAT chunks are read as one stream.
  const std::string split = deflated(std::string("\0\x7f", 2));
  const std::string first_half = chunk("IDAT", split.substr(0, 4));
  const std::string second_half = chunk("IDAT", split.substr(4));
  // In this table codes from 2000 concern the signature and IHDR, and codes from 4000 the chunks
  // after it. Some rows depend on small numbers: cutting 6 bytes removes the CRC and 2 data bytes,
  // so the stated length no longer fits; palette holds 2 entries, which depth 1 just allows, while
  // 9 bytes make 3; a grey key of 16 exceeds 15, the largest 4-bit sample. In "palette above the
  // depth" the first PLTE is valid, so the second is refused as a repeat.
  const std::vector<rule> rules = {
      {"tRNS before PLTE", header_p + chunk("tRNS", "\x80") + palette + one_index + iend(), 4002},
      {"PLTE after tRNS in RGB", header_rgb + chunk("tRNS", std::string(6, '\0')) + palette + idat(raw) + iend(), 4002},
      {"IDAT, tEXt, IDAT", grey + first_half + text + second_half + iend(), 4002},
      {"IDAT, IDAT", grey + first_half + second_half + iend(), 100},
      {"truncated after an IDAT", grey + grey_idat, 4010},
      {"truncated inside an IDAT", grey + grey_idat.substr(0, grey_idat.size() - 6), 4001},
      {"IEND after IHDR", grey + iend(), 4009},
      {"IEND after IHDR, palette image", header_p + iend(), 4006},
      {"filter type 5", grey + idat(std::string("\x05\x7f", 2)) + iend(), 4007},
      {"image data ending early", grey + idat(std::string(1, '\0')) + iend(), 4007},
      {"zlib data cut short", grey + chunk("IDAT", split.substr(0, 3)) + iend(), 4007},
      {"not zlib data", grey + chunk("IDAT", "nonsense") + iend(), 4007},
      {"bad CRC", grey + grey_idat.substr(0, grey_idat.size() - 1) + "X" + iend(), 4000},
      {"second IHDR", grey + ihdr(1, 1, 8, 0) + grey_idat + iend(), 4003},
      {"second gAMA", grey + chunk("gAMA", be32(45455)) + chunk("gAMA", be32(45455)) + grey_idat + iend(), 4003},
      {"gAMA after IDAT", grey + grey_idat + chunk("gAMA", be32(45455)) + iend(), 4002},
      {"short gAMA", grey + chunk("gAMA", "abc") + grey_idat + iend(), 4004},
      {"PLTE in a grey image", grey + palette + grey_idat + iend(), 4005},
      {"unknown critical chunk", grey + chunk("ABCD", "") + grey_idat + iend(), 4005},
      {"unknown ancillary chunk", grey + chunk("abCD", "x") + grey_idat + iend(), 100},
      {"IEND with data", grey + grey_idat + chunk("IEND", "x"), 4004},
      {"palette above the depth", signature + ihdr(1, 1, 1, 3) + palette + chunk("PLTE", std::string(9, 'x')), 4003},
      {"three entries for depth 1", signature + ihdr(1, 1, 1, 3) + chunk("PLTE", std::string(9, 'x')) + one_index + iend(), 4006},
      {"grey key above the depth", signature + ihdr(1, 1, 4, 0) + chunk("tRNS", std::string("\0\x10", 2)) + one_index + iend(), 4008},
      {"tRNS with alpha channel", signature + ihdr(1, 1, 8, 4) + chunk("tRNS", std::string(2, '\0')) + iend(), 4005},
      {"tRNS longer than the palette", header_p + palette + chunk("tRNS", "abc") + one_index + iend(), 4004},
      {"hIST before PLTE", header_p + chunk("hIST", "ab") + palette + one_index + iend(), 4002},
      {"bad signature", std::string("\x89PNG\r\n\x1a\r", 8) + ihdr(1, 1, 8, 0), 2000},
      {"signature only", signature, 2002},
      {"first chunk not IHDR", signature + chunk("IHDX", std::string(13, '\0')), 2001},
      {"first chunk length 12", signature + be32(12) + "IHDR", 2003},
      {"colour type 5", signature + ihdr(1, 1, 8, 5), 2006},
      {"depth 16 palette", signature + ihdr(1, 1, 16, 3), 2005},
      {"interlace 2", signature + ihdr(1, 1, 8, 0, 2), 2009},
      {"width 0", signature + ihdr(0, 1, 8, 0), 2010},
  };
  for (const rule& r : rules) EXPECT_EQ(decode(r.file), r.status) << r.what;
}

TEST_F(PngDecoder, SizeLimitsBeforeAnyPixelData) {
  // A known 3 x 3 size set beforehand shows whether a refused file has touched the bitmap.
  const bmp_size before{3, 3};
  ASSERT_EQ(bmp_rgba_init(bitmap_, &before, 0, nullptr, 0), 1);
  // These files end right after IHDR, so the size codes must come from the header alone: 3000 for
  // the width, 3001 for the height and 3002 for both.
  EXPECT_EQ(decode(signature + ihdr(2049, 5, 8, 0), 2048), 3000);
  EXPECT_EQ(size().width, 3);  // untouched
  EXPECT_EQ(decode(signature + ihdr(5, 2049, 8, 0), 2048), 3001);
  EXPECT_EQ(decode(signature + ihdr(2049, 2049, 8, 0), 2048), 3002);
  // Here 20 exceeds the caller's maximum of 16 while 10 does not, which shows that the limit
  // passed in counts and not a fixed 2048.
  EXPECT_EQ(decode(signature + ihdr(20, 10, 8, 0), 16), 3000);
  // The bitmap takes the image's size before the colour type is checked.
  EXPECT_EQ(decode(signature + ihdr(7, 4, 8, 7)), 2006);
  // A failed decode can therefore leave the bitmap with a new size, so callers cannot count on
  // their old picture after an error.
  EXPECT_EQ(size().width, 7);
  EXPECT_EQ(size().height, 4);
}

TEST_F(PngDecoder, GammaTable) {
  std::string all(256, '\0');
  // Every byte value occurs once and in order, so pixel i of the decoded row is entry i of the
  // decoder's gamma table.
  for (int i = 0; i < 256; ++i) all[static_cast<size_t>(i)] = static_cast<char>(i);
  // Takes the first of each four values, the red channel, which is enough because a grey image has
  // equal R, G and B.
  const auto greys = [&] {
    std::vector<int> out;
    const std::vector<int> p = pixels();
    for (size_t i = 0; i < p.size(); i += 4) out.push_back(p[i]);
    return out;
  };
  ASSERT_EQ(decode(grey_row(all, chunk("gAMA", be32(45455)))), 100);
  std::vector<int> identity(256);
  for (int i = 0; i < 256; ++i) identity[i] = i;
  EXPECT_EQ(greys(), identity);
  ASSERT_EQ(decode(grey_row(std::string("\x01\x40\x80", 3), chunk("gAMA", be32(100000)))), 100);
  EXPECT_EQ(greys(), (std::vector<int>{21, 136, 186}));
  // A stored 0 must act like the lower limit of 10000, and further down 2000000 like the upper
  // limit of 1000000.
  ASSERT_EQ(decode(grey_row(all, chunk("gAMA", be32(0)))), 100);
  const std::vector<int> lowest = greys();
  ASSERT_EQ(decode(grey_row(all, chunk("gAMA", be32(10000)))), 100);
  EXPECT_EQ(greys(), lowest);
  ASSERT_EQ(decode(grey_row(all, chunk("gAMA", be32(2000000)))), 100);
  const std::vector<int> highest = greys();
  ASSERT_EQ(decode(grey_row(all, chunk("gAMA", be32(1000000)))), 100);
  EXPECT_EQ(greys(), highest);
  // Without this, a decoder that ignored gAMA altogether would pass the two limit comparisons
  // above.
  EXPECT_NE(lowest, highest);
}

TEST_F(PngDecoder, PaletteAndTransparency) {
  // 16 entries; index 200 reads entry 0; tRNS of 3 bytes sets the alphas of entries 0..2 only.
  std::string entries;
  // Entry i is (i, 10 * i, 7), so a decoded colour tells which entry it came from: (5, 50, 7) is
  // entry 5.
  for (int i = 0; i < 16; ++i) entries += std::string{static_cast<char>(i), static_cast<char>(10 * i), 7};
  const std::string file = signature + ihdr(4, 1, 8, 3) + chunk("PLTE", entries) +
                           chunk("tRNS", std::string("\xff\x00\x80", 3)) +
                           idat(std::string("\0\xc8\x01\x02\x05", 5)) + iend();
  ASSERT_EQ(decode(file), 100);
  // The row holds indices 200, 1, 2 and 5. Index 200 gives entry 0 with alpha 255, index 1 has
  // alpha 0 and so loses its colour, index 2 has alpha 128, and index 5 lies beyond the tRNS data
  // and is opaque.
  EXPECT_EQ(pixels(), (std::vector<int>{0, 0, 7, 255, 0, 0, 0, 0, 2, 20, 7, 128, 5, 50, 7, 255}));
  // 16-bit RGB key: only whole 16-bit samples equal to it are transparent; colours from the high
  // bytes.
  const std::string key = std::string("\x01\x02\x03\x04\x05\x06", 6);
  // The second pixel differs from the key only in the low byte of blue, 0x0507 against 0x0506. A
  // comparison of the high bytes alone would make both pixels transparent.
  const std::string row = std::string(1, '\0') + key + std::string("\x01\x02\x03\x04\x05\x07", 6);
  ASSERT_EQ(decode(signature + ihdr(2, 1, 16, 2) + chunk("tRNS", key) + idat(row) + iend()), 100);
  EXPECT_EQ(pixels(), (std::vector<int>{0, 0, 0, 0, 1, 3, 5, 255}));
  // A 1 x 1 grey image of depth 1 with sample 1.
  ASSERT_EQ(decode(signature + ihdr(1, 1, 1, 0) + idat(std::string("\0\x80", 2)) + iend()), 100);
  // The single pixel is the top bit of 0x80 and the other seven bits are padding. The largest
  // sample of a depth scales to 255.
  EXPECT_EQ(pixels(), (std::vector<int>{255, 255, 255, 255}));
  // An interlaced 1 x 1 image holds only the first pass.
  ASSERT_EQ(decode(signature + ihdr(1, 1, 8, 0, 1) + idat(std::string("\0\x33", 2)) + iend()), 100);
  // Passes 2 to 7 have no pixels at this size and so no filter bytes either; the two bytes are the
  // whole image data.
  EXPECT_EQ(pixels(), (std::vector<int>{0x33, 0x33, 0x33, 255}));
}

// Damaged files, with their CRCs made right again so that the damage reaches the inflater, the
// filters and the chunk rules: every one gets a status code of its own family, without a crash or a
// hang (the sanitizers watch the memory).
TEST_F(PngDecoder, DamagedFilesGetAStatusCode) {
  const std::string folder = std::string(KPRT_SHARED_DIR) + "/data/pngsuite/png/";
  // The fixed seed gives the same damage on each run, so the name and trial number in a failure
  // message are enough to reproduce it.
  std::mt19937 random(122);
  const std::set<int32_t> allowed_families = {100, 2000, 3000, 4000};
  int decoded = 0;
  for (const char* name : {"basi0g01", "basn2c16", "basi3p04", "basn6a08", "f04n2c08", "s39i3p04",
                           "tbbn3p08", "oi9n2c16", "z09n2c08", "g05n3p04"}) {
    const std::string original = read_file(folder + name + ".png");
    ASSERT_FALSE(original.empty()) << name;
    for (int trial = 0; trial < 40; ++trial) {
      std::string png = original;
      // Damage a few bytes after the signature, then recompute every chunk's CRC.
      for (int k = 0; k < 1 + trial % 4; ++k) {
        png[8 + random() % (png.size() - 8)] = static_cast<char>(random());
      }
      for (size_t at = 8; at + 12 <= png.size();) {
        const uint32_t length = (uint32_t{static_cast<uint8_t>(png[at])} << 24) |
                                (uint32_t{static_cast<uint8_t>(png[at + 1])} << 16) |
                                (uint32_t{static_cast<uint8_t>(png[at + 2])} << 8) |
                                static_cast<uint8_t>(png[at + 3]);
        // The damage may have hit a length field. The subtraction cannot wrap because the loop
        // condition guarantees 12 bytes at this position, whereas adding the length to the offset
        // first would be harder to keep in range. Chunks after such a length keep their old CRCs.
        if (length > png.size() - at - 12) break;
        const auto crc = static_cast<uint32_t>(
            crc32(0, reinterpret_cast<const Bytef*>(png.data() + at + 4), length + 4));
        png.replace(at + 8 + length, 4, be32(crc));
        at += 12 + length;
      }
      // Every fifth trial also cuts the file at a random place. This comes after the CRC pass,
      // which needs the chunks in full.
      if (trial % 5 == 4) png.resize(8 + random() % (png.size() - 8));
      const int32_t status = decode(png);
      // The division turns a code into its family, for example 2005 into 2000. A status of 100
      // becomes 0 that way and needs its own test. The initial -1 also becomes 0 and fails, so a
      // missing status is noticed.
      EXPECT_TRUE(allowed_families.count(status / 1000 * 1000) == 1 || status == 100)
          << name << " trial " << trial << " gave " << status;
      decoded += status == 100 ? 1 : 0;
    }
  }
  // Ten files with 40 trials each make 400 decodes. At least one must fail, or the damage would
  // not be reaching any check.
  EXPECT_LT(decoded, 400);
}

// Random pictures of every colour type and depth, interlaced or not, with every filter type on
// random rows (the row data is random, so every filter's arithmetic wraps around), some with a
// tRNS key or palette alphas and a gAMA chunk: every path gives the pixels of the portable one.
TEST_F(PngDecoder, EveryPathGivesThePortablePixels) {
  struct kind {
    int colour;
    int depth;
  };
  const kind kinds[] = {{0, 1}, {0, 2}, {0, 4}, {0, 8}, {0, 16}, {2, 8}, {2, 16}, {3, 1},
                        {3, 2}, {3, 4}, {3, 8}, {4, 8}, {4, 16}, {6, 8}, {6, 16}};
  std::mt19937 random(2024);
  int decoded = 0;
  for (const kind& k : kinds) {
    for (int trial = 0; trial < 12; ++trial) {
      // The first six trials stay at 70 pixels or fewer and the others go up to 300, so both short
      // and long rows are covered.
      const uint32_t width = 1 + random() % (trial < 6 ? 70 : 300);
      const uint32_t height = 1 + random() % 40;
      const int interlace = trial % 3 == 0 ? 1 : 0;
      const int channels = k.colour == 2 ? 3 : k.colour == 4 ? 2 : k.colour == 6 ? 4 : 1;
      // The rows of each pass (or of the whole image), each starting with a filter type 0..4.
      std::string raw;
      const auto add_rows = [&](uint32_t pass_width, uint32_t pass_height) {
        // Rounds up to whole bytes: 13 pixels of one 2-bit channel are 26 bits, and (26 + 7) / 8
        // gives 4 bytes.
        const uint32_t row_bytes = (pass_width * channels * k.depth + 7) / 8;
        // A pass without columns adds nothing at all, not even filter bytes, as PNG lays it down.
        for (uint32_t y = 0; pass_width > 0 && y < pass_height; ++y) {
          raw += static_cast<char>(random() % 5);
          for (uint32_t i = 0; i < row_bytes; ++i) raw += static_cast<char>(random());
        }
      };
      if (interlace == 1) {
        // The seven Adam7 passes, each as first column, column step, first row, row step.
        const uint32_t passes[7][4] = {{0, 8, 0, 8}, {4, 8, 0, 8}, {0, 4, 4, 8}, {2, 4, 0, 4},
                                       {0, 2, 2, 4}, {1, 2, 0, 2}, {0, 1, 1, 2}};
        for (const auto& q : passes) {
          const auto count = [](uint32_t size, uint32_t first, uint32_t step) {
            // Counts the positions first, first + step and so on below size, rounding up. With
            // first 4 and step 8, a size of 5 gives (1 + 7) / 8 = 1. The comparison keeps the
            // unsigned subtraction from wrapping when the pass starts beyond the image.
            return size > first ? (size - first + step - 1) / step : 0;
          };
          add_rows(count(width, q[0], q[1]), count(height, q[2], q[3]));
        }
      } else {
        add_rows(width, height);
      }
      std::string before_idat;
      // Odd trials carry a gamma, alternating between 45455, which leaves the colours unchanged,
      // and 70000, which alters them. It goes in before PLTE, where PNG wants it.
      if (trial % 2 == 1) before_idat += chunk("gAMA", be32(trial % 4 == 1 ? 45455 : 70000));
      if (k.colour == 3) {
        const uint32_t entries = 1 + random() % (1u << k.depth);
        std::string colours;
        for (uint32_t i = 0; i < 3 * entries; ++i) colours += static_cast<char>(random());
        before_idat += chunk("PLTE", colours);
        // Takes no more alphas than there are palette entries, since a longer tRNS is refused with
        // 4004.
        before_idat += chunk("tRNS", std::string("\0\x80\xff", std::min<uint32_t>(entries, 3)));
      } else if (trial % 4 == 2 && (k.colour == 0 || k.colour == 2)) {
        before_idat += chunk("tRNS", std::string(k.colour == 0 ? 2 : 6, '\0'));
      }
      const std::string file = signature + ihdr(width, height, k.depth, k.colour, interlace) +
                               before_idat + idat(raw) + iend();
      std::vector<int> portable;
      int32_t portable_status = 0;
      // The mask 0 has to come first, because the other two turns compare with the status and
      // pixels stored by it.
      for (const int32_t features : {0, decpng_cpu_sse41, decpng_cpu_sse41 | decpng_cpu_avx2}) {
        const features_setting setting(features);
        const int32_t status = decode(file);
        if (features == 0) {
          portable_status = status;
          portable = pixels();
          decoded += status == decpng_status_decoded ? 1 : 0;
        } else {
          EXPECT_EQ(status, portable_status);
          // Compares inside EXPECT_TRUE so that a mismatch prints the short message below and not
          // thousands of pixel values.
          EXPECT_TRUE(pixels() == portable) << "colour " << k.colour << " depth " << k.depth
                                            << " trial " << trial << " features " << features;
        }
      }
    }
  }
  // All 15 kinds with 12 trials each must decode. Otherwise the paths could agree merely by
  // failing in the same way.
  EXPECT_EQ(decoded, 15 * 12);
}

// The image data as IDAT chunks of many sizes, some empty, on every path (zlib checks the Adler-32
// value on the portable one, the decoder on the others): the same pixels, the same failure when the
// check value is wrong, and the stream left after IEND.
TEST_F(PngDecoder, ImageDataSplitAnyWay) {
  std::mt19937 random(7);
  constexpr uint32_t width = 300;
  constexpr uint32_t height = 90;
  std::string raw;
  for (uint32_t y = 0; y < height; ++y) {
    // Going through the five filter types row by row makes sure that each one is used.
    raw += static_cast<char>(y % 5);
    for (uint32_t i = 0; i < 3 * width; ++i) raw += static_cast<char>(random());
  }
  std::string data = deflated(raw);
  // Random bytes hardly compress, so the 81,090 raw bytes stay above 64 KiB. The pieces of 65536
  // and 65537 bytes below need that to yield more than one chunk.
  ASSERT_GT(data.size(), 65536u);
  std::string broken = data;
  // The zlib stream ends with its Adler-32 value, so flipping the last bit spoils only the check
  // value; the pixel data itself still inflates correctly.
  broken.back() = static_cast<char>(broken.back() ^ 1);
  const auto split = [](const std::string& zlib, size_t piece) {
    std::string out = signature + ihdr(width, height, 8, 2);
    for (size_t at = 0; at < zlib.size(); at += piece) {
      out += chunk("IDAT", zlib.substr(at, piece));
      // Adds an empty IDAT after some pieces, always including the first one at offset 0. Empty
      // chunks are legal and must not be taken for the end of the data.
      if (at % 3 == 0) out += chunk("IDAT", "");
    }
    return out + iend();
  };
  ASSERT_EQ(decode(split(data, data.size())), decpng_status_decoded);
  const std::vector<int> whole = pixels();
  for (const int32_t features : every_path) {
    const features_setting setting(features);
    // The sizes lie at and on both sides of 64 KiB, and go down to 61 bytes, which spreads the
    // data over more than a thousand chunks.
    for (size_t piece : {size_t{1} << 16, size_t{65535}, size_t{65537}, size_t{8192}, size_t{1000}, size_t{61}}) {
      const std::string file = split(data, piece);
      EXPECT_EQ(decode(file), decpng_status_decoded) << piece << " features " << features;
      EXPECT_TRUE(pixels() == whole) << piece << " features " << features;
      // Must be read before the next decode() refills the stream. It shows that the decoder took
      // exactly the bytes up to the end of IEND.
      EXPECT_EQ(mstream_get_position(stream_), file.size()) << piece;
      EXPECT_EQ(decode(split(broken, piece)), decpng_status_image_data) << piece << " features " << features;
    }
  }
}

// A chunk length beyond the bytes left in the stream is refused with 4001 before anything is
// allocated for it (such a chunk could never be read in full).
using sanitizer_malloc_hook = void (*)(const volatile void*, size_t);
using sanitizer_free_hook = void (*)(const volatile void*);
// The weak declaration lets the program link without the sanitizer runtime. The function's address
// is then null, which the test checks before calling it.
extern "C" int __sanitizer_install_malloc_and_free_hooks(sanitizer_malloc_hook, sanitizer_free_hook)
    __attribute__((weak));
size_t largest_allocation = 0;
// Runs inside the allocator for each allocation in the process, so it must not allocate anything
// itself; it only keeps the largest size seen.
void note_allocation(const volatile void*, size_t size) { largest_allocation = std::max(largest_allocation, size); }
void ignore_free(const volatile void*) {}

TEST_F(PngDecoder, HugeChunkLengthIsRefusedWithoutAllocation) {
  ASSERT_NE(__sanitizer_install_malloc_and_free_hooks, nullptr);
  // The static makes the installation happen once per process, even if the test is repeated, since
  // the hooks stay in place afterwards.
  static const bool installed = __sanitizer_install_malloc_and_free_hooks(&note_allocation, &ignore_free) != 0;
  ASSERT_TRUE(installed);
  const std::string grey = signature + ihdr(1, 1, 8, 0);
  // 0xFFFFFFFF wraps in 32 bits as soon as the header size is added, 0x80000000 is negative as a
  // signed value, 0x7FFFFFFF is the largest length PNG allows, and 100 is a modest length that
  // still exceeds the 40 bytes present.
  for (uint32_t length : {0xFFFFFFFFu, 0x80000000u, 0x7FFFFFFFu, 100u}) {
    const std::string file = grey + be32(length) + "IDAT" + std::string(40, 'x');
    // Reset after the file string is built, so that the allocations made while preparing it do not
    // count against the decoder.
    largest_allocation = 0;
    EXPECT_EQ(decode(file), 4001) << length;
    // The bound of 1 MiB leaves room for ordinary small allocations while catching a buffer sized
    // from one of the huge lengths.
    EXPECT_LT(largest_allocation, size_t{1} << 20) << length;
  }
}

}  // namespace
