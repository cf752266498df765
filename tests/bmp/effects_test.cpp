// The effects on RGBA bitmaps: box blur, flips, rotation and its geometry, convolution.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "bmp/bmp.h"
#include "support/allocation_failure.h"
#include "support/units_fixture.h"

namespace {

// A picture as four planes R, G, B, A.
struct picture {
  // Each plane holds width * height bytes in row order, so pixel (x, y) is at index y * width + x
  // in all four. A default picture is 0 x 0 with empty planes.
  int32_t width = 0;
  int32_t height = 0;
  std::vector<uint8_t> plane[4];

  // Compares the size and all four planes byte for byte, including the colours hidden under pixels
  // of alpha 0. Tests that expect those colours to become black must say so in the expected
  // picture.
  bool operator==(const picture&) const = default;
  // There is no range check: x and y must lie inside the picture, and the plane must already have
  // its full size.
  uint8_t& at(int k, int32_t x, int32_t y) { return plane[k][static_cast<size_t>(y * width + x)]; }
  uint8_t at(int k, int32_t x, int32_t y) const { return plane[k][static_cast<size_t>(y * width + x)]; }
};

// Copies the bitmap out, so the result stays valid when the bitmap is later overwritten or
// destroyed. If the planes can't be had, it returns the default 0 x 0 picture, which then fails a
// comparison with any real one.
picture read(bmp_handle x) {
  picture p;
  bmp_size size{};
  uint32_t n = 0;
  uint8_t* planes[4] = {};
  if (bmp_rgba_get_data(x, &size, &n, &planes[0], &planes[1], &planes[2], &planes[3]) == 0) return p;
  p.width = size.width;
  p.height = size.height;
  // n is the number of bytes in one plane, not in all four together.
  for (int k = 0; k < 4; ++k) p.plane[k].assign(planes[k], planes[k] + n);
  return p;
}

// Packs the size and the raw planes into one string, so that a single comparison shows whether a
// refused or failed call touched its target. The bytes may include zeros, which std::string holds
// without trouble.
std::string state(bmp_handle x) {
  const picture p = read(x);
  std::string s = std::to_string(p.width) + "x" + std::to_string(p.height) + ":";
  for (const auto& plane : p.plane) s.append(plane.begin(), plane.end());
  return s;
}

// A deterministic W x H picture with every alpha from 0 to 255 and varied colours.
picture pattern(int32_t w, int32_t h, uint32_t seed) {
  picture p;
  p.width = w;
  p.height = h;
  // Unsigned arithmetic wraps, so one seed gives the same bytes on every platform.
  uint32_t v = seed * 2654435761u + 12345;
  for (auto& plane : p.plane) plane.resize(static_cast<size_t>(w * h));
  for (int32_t i = 0; i < w * h; ++i) {
    for (int k = 0; k < 4; ++k) {
      v = v * 1664525u + 1013904223u;
      // Takes the top byte of the generator's state, because the low bits of a generator modulo a
      // power of two repeat after short periods.
      p.plane[k][static_cast<size_t>(i)] = static_cast<uint8_t>(v >> 24);
    }
    // A third of the pixels opaque and a tenth transparent, as in real pictures.
    if (i % 3 == 0) p.plane[3][static_cast<size_t>(i)] = 255;
    // This comes after the opaque rule and wins where both apply: pixel 21 is a multiple of 3 and
    // also ends in 1, so it ends up transparent. Pixel 1 is transparent too, so a picture of two
    // pixels already has one of each kind.
    if (i % 10 == 1) p.plane[3][static_cast<size_t>(i)] = 0;
  }
  return p;
}

picture solid(int32_t w, int32_t h, bmp_color c, uint8_t a) {
  picture p;
  p.width = w;
  p.height = h;
  const uint8_t values[4] = {c.r, c.g, c.b, a};
  for (int k = 0; k < 4; ++k) p.plane[k].assign(static_cast<size_t>(w * h), values[k]);
  return p;
}

// 64-bit FNV-1a over the size and the four planes.
uint64_t fingerprint(const picture& p) {
  // The hash starts from the FNV offset basis. Each byte is XORed in before the multiplication,
  // the order that makes it FNV-1a; swapping the two steps would change every stored fingerprint.
  uint64_t h = 14695981039346656037ull;
  const auto add = [&h](uint8_t byte) {
    h ^= byte;
    h *= 1099511628211ull;
  };
  for (int32_t v : {p.width, p.height}) {
    // Feeds the size in low byte first by shifting, so the hash doesn't depend on the byte order
    // of the machine: 60 goes in as 60, 0, 0, 0. With the size included, a 2 x 3 and a 3 x 2
    // picture with equal planes differ.
    for (int i = 0; i < 4; ++i) add(static_cast<uint8_t>(static_cast<uint32_t>(v) >> (8 * i)));
  }
  for (const auto& plane : p.plane) {
    for (uint8_t b : plane) add(b);
  }
  return h;
}

// With KPRT_GOLDEN_DIR set, writes the picture there as <name>-WxH.rgba (planes one after the
// other) so that it can be turned into an image and looked at.
void write_for_review(const std::string& name, const picture& p) {
  const char* dir = std::getenv("KPRT_GOLDEN_DIR");
  if (dir == nullptr) return;
  // Binary mode keeps bytes of value 10 as they are on platforms that translate line ends. The
  // size goes into the file name because the data itself has no header.
  std::ofstream out(std::string(dir) + "/" + name + "-" + std::to_string(p.width) + "x" +
                        std::to_string(p.height) + ".rgba",
                    std::ios::binary);
  for (const auto& plane : p.plane) out.write(reinterpret_cast<const char*>(plane.data()), static_cast<std::streamsize>(plane.size()));
}

// ---- A plain model of the blur: every pass sums its window with clamped indexes -----------------

std::vector<uint32_t> box_line(const std::vector<uint32_t>& v, int32_t r) {
  const int32_t n = static_cast<int32_t>(v.size());
  // The reciprocal of the window length in 16.16 fixed point, truncated: radius 1 gives 65536 / 3
  // = 21845.
  const uint32_t c = 65536u / static_cast<uint32_t>(2 * r + 1);
  std::vector<uint32_t> out(v.size());
  for (int32_t i = 0; i < n; ++i) {
    uint32_t s = 0;
    // Taps beyond either end read the end value again, so each window has 2 * r + 1 taps even on a
    // line of one element.
    for (int32_t j = -r; j <= r; ++j) s += v[static_cast<size_t>(std::clamp(i + j, 0, n - 1))];
    // Adding 32768 rounds to nearest and makes up for the truncated reciprocal: three taps of 255
    // give 21845 x 765 + 32768 = 16744193, and the shift returns 255. The sum fits 32 bits for
    // premultiplied values, since 65536 x 65025 + 32768 is still below 2^32.
    out[static_cast<size_t>(i)] = (c * s + 32768) >> 16;
  }
  return out;
}

// Computes the expected blur slowly but plainly: premultiply into a grown or same-sized field, run
// three passes per axis, then divide the colours by the alpha. It shares bmp_blur_table with the
// tested code, so wrong radii or margins in the table would not show up as a difference here.
picture model_blur(const picture& source, bmp_blur_levels levels, bool keep_size) {
  const bmp_blur_level_row& lx = bmp_blur_table[levels.x_level];
  const bmp_blur_level_row& ly = bmp_blur_table[levels.y_level];
  // Kept size means no margin, so a window at the border repeats picture pixels. In the grown
  // field the border is mostly padding, which starts as transparent zeros.
  const int32_t mx = keep_size ? 0 : lx.margin;
  const int32_t my = keep_size ? 0 : ly.margin;
  const int32_t w = source.width + 2 * mx;
  const int32_t h = source.height + 2 * my;
  // Planes: alpha, then the premultiplied colours.
  std::vector<std::vector<uint32_t>> planes(4, std::vector<uint32_t>(static_cast<size_t>(w * h)));
  for (int32_t y = 0; y < source.height; ++y) {
    for (int32_t x = 0; x < source.width; ++x) {
      const size_t from = static_cast<size_t>(y * source.width + x);
      const size_t to = static_cast<size_t>((y + my) * w + x + mx);
      planes[0][to] = source.plane[3][from];
      // Colours are weighted by alpha before blurring, so hidden colours of transparent pixels
      // don't bleed into their neighbours. The largest product is 255 x 255 = 65025.
      for (int k = 0; k < 3; ++k) planes[k + 1][to] = source.plane[3][from] * source.plane[k][from];
    }
  }
  const auto pass = [&](int32_t r, bool horizontal) {
    // Only saves work: with radius 0 the factor is 65536, and box_line would return each value
    // unchanged.
    if (r == 0) return;
    for (auto& plane : planes) {
      const int32_t lines = horizontal ? h : w;
      const int32_t length = horizontal ? w : h;
      for (int32_t line = 0; line < lines; ++line) {
        std::vector<uint32_t> v(static_cast<size_t>(length));
        // The line is copied out first, so every window of a pass sees the values from before that
        // pass. Rows step by 1 through the plane, columns by w.
        for (int32_t i = 0; i < length; ++i) v[static_cast<size_t>(i)] = plane[static_cast<size_t>(horizontal ? line * w + i : i * w + line)];
        v = box_line(v, r);
        for (int32_t i = 0; i < length; ++i) plane[static_cast<size_t>(horizontal ? line * w + i : i * w + line)] = v[static_cast<size_t>(i)];
      }
    }
  };
  // The axes alternate, with radius_a once and radius_b twice. Each pass rounds to whole numbers,
  // so another order could change the last unit and break the exact comparison.
  pass(lx.radius_a, true);
  pass(ly.radius_a, false);
  pass(lx.radius_b, true);
  pass(ly.radius_b, false);
  pass(lx.radius_b, true);
  pass(ly.radius_b, false);
  picture out;
  out.width = w;
  out.height = h;
  for (auto& plane : out.plane) plane.resize(static_cast<size_t>(w * h));
  for (size_t i = 0; i < static_cast<size_t>(w * h); ++i) {
    const uint32_t a = planes[0][i];
    out.plane[3][i] = static_cast<uint8_t>(a);
    // Alpha and colour are rounded separately, so the quotient can pass 255 and has to be limited
    // before the narrowing cast. Alpha 0 gives black and avoids a division by zero.
    for (int k = 0; k < 3; ++k) out.plane[k][i] = a == 0 ? 0 : static_cast<uint8_t>(std::min(planes[k + 1][i] / a, 255u));
  }
  return out;
}

// Fixture that owns every bitmap the tests create. The helpers register their handles in made_, so
// a test can use them inline, as in make(pattern(...)), without releasing them itself.
class Effects : public UnitsUpTo<unit_index_bmp> {
 protected:
  void TearDown() override {
    for (bmp_handle h : made_) bmp_rgba_object_destroy(h);
    made_.clear();
    // The base class tears down last, after the bitmaps are released.
    UnitsUpTo<unit_index_bmp>::TearDown();
  }

  bmp_handle make(const picture& p) {
    const bmp_handle x = empty();
    const bmp_size size{p.width, p.height};
    // EXPECT is used here because gtest's ASSERT macros return from the function without a value
    // and so don't compile in one that returns a handle.
    EXPECT_EQ(bmp_rgba_init(x, &size, 0, nullptr, 0), 1);
    uint8_t* planes[4] = {};
    bmp_rgba_get_data(x, nullptr, nullptr, &planes[0], &planes[1], &planes[2], &planes[3]);
    // The pixels are written straight through the plane pointers the bitmap hands out, so the
    // bitmap must have been given its size first.
    for (int k = 0; k < 4; ++k) std::copy(p.plane[k].begin(), p.plane[k].end(), planes[k]);
    return x;
  }

  // Creates an object without giving it a size or pixels. It serves both as a fresh target and as
  // the source that the refusal tests expect to be turned down.
  bmp_handle empty() {
    const bmp_handle x = bmp_rgba_object_create();
    EXPECT_NE(x, 0u);
    made_.push_back(x);
    return x;
  }

  // Blurs into a fresh target and returns a copy of the result, without asking for the margins;
  // tests that need those call bmp_rgba_box_blur directly.
  picture blur(const picture& p, bmp_blur_levels levels, int32_t alpha_only, int32_t keep_size) {
    const bmp_handle t = empty();
    EXPECT_EQ(bmp_rgba_box_blur(t, make(p), &levels, alpha_only, keep_size, nullptr, nullptr), 1);
    return read(t);
  }

  picture rotate(const picture& p, int32_t angle, bmp_anchor anchor, bmp_position* out = nullptr) {
    const bmp_handle t = empty();
    EXPECT_EQ(bmp_rgba_rotate(t, make(p), angle, anchor, out), 1) << angle;
    return read(t);
  }

 private:
  std::vector<bmp_handle> made_;
};

// ---- Box blur -----------------------------------------------------------------------------------

TEST_F(Effects, BlurAtLevelsZeroIsACopyWithZeroMargins) {
  const picture p = pattern(7, 5, 1);
  const bmp_handle t = empty();
  const bmp_blur_levels zero{0, 0};
  // Starting at -1 shows that the call really writes the zeros.
  int32_t mx = -1, my = -1;
  ASSERT_EQ(bmp_rgba_box_blur(t, make(p), &zero, 0, 0, &mx, &my), 1);
  // Equality includes the colours under transparent pixels, so this path must copy them;
  // premultiplying and dividing back, as the model does, would turn them black.
  EXPECT_EQ(read(t), p);
  EXPECT_EQ(mx, 0);
  EXPECT_EQ(my, 0);
}

TEST_F(Effects, BlurOfOneWhitePixel) {
  const bmp_handle t = empty();
  const bmp_blur_levels levels{1, 0};
  int32_t mx = -1, my = -1;
  ASSERT_EQ(bmp_rgba_box_blur(t, make(solid(1, 1, {255, 255, 255}, 255)), &levels, 0, 0, &mx, &my), 1);
  EXPECT_EQ(mx, 2);
  EXPECT_EQ(my, 0);
  const picture out = read(t);
  ASSERT_EQ(out.width, 5);
  ASSERT_EQ(out.height, 1);
  // Three passes of radius 1 give these numbers: 255 becomes 0 85 85 85 0, then 28 57 85 57 28,
  // then 38 57 66 57 38. The end value is (28 + 28 + 57) / 3 = 37.7, because the tap outside the
  // line repeats the end.
  EXPECT_EQ(out.plane[3], (std::vector<uint8_t>{38, 57, 66, 57, 38}));
  // The premultiplied colours go through the same passes from 65025 and end at 9633, 14450 and
  // 16858. Divided by alphas 38, 57 and 66 and truncated, they give 253, 253 and 255.
  for (int k = 0; k < 3; ++k) EXPECT_EQ(out.plane[k], (std::vector<uint8_t>{253, 253, 255, 253, 253}));
}

TEST_F(Effects, BlurGrowsByTheMarginsOfTheLevels) {
  const picture p = pattern(6, 4, 2);
  const bmp_handle t = empty();
  const bmp_blur_levels levels{0, 3};
  int32_t mx = -1, my = -1;
  ASSERT_EQ(bmp_rgba_box_blur(t, make(p), &levels, 0, 0, &mx, &my), 1);
  EXPECT_EQ(mx, 0);
  EXPECT_EQ(my, 8);
  const picture out = read(t);
  EXPECT_EQ(out.width, 6);
  // The margin of 8 is added above and below.
  EXPECT_EQ(out.height, 4 + 16);
  // Keep size still reports the margins, and keeps the size.
  ASSERT_EQ(bmp_rgba_box_blur(t, make(p), &levels, 0, 1, &mx, &my), 1);
  EXPECT_EQ(my, 8);
  EXPECT_EQ(read(t).height, 4);
}

// The running sums against a model that sums every window with clamped indexes, for level pairs
// that skip passes, mix radii and reach the largest level, grown and kept.
TEST_F(Effects, BlurMatchesTheWindowSums) {
  const picture p = pattern(23, 17, 3);
  const bmp_blur_levels cases[] = {{1, 0}, {0, 3}, {2, 5}, {7, 1}, {16, 16}, {32, 2}};
  for (const bmp_blur_levels levels : cases) {
    for (int32_t keep : {0, 1}) {
      EXPECT_EQ(blur(p, levels, 0, keep), model_blur(p, levels, keep != 0))
          << levels.x_level << "," << levels.y_level << " keep " << keep;
    }
  }
}

// A kept-size line shorter than the window clamps every tap to the line (checked under ASan).
TEST_F(Effects, KeptSizeBlurOfLinesShorterThanTheWindowStaysInside) {
  // In the 2 x 1 and 1 x 2 patterns the first pixel is opaque and the second transparent, so the
  // clamped taps mix both kinds.
  for (const picture& p : {pattern(1, 1, 4), pattern(2, 1, 5), pattern(1, 2, 6), solid(2, 1, {10, 20, 30}, 200)}) {
    for (uint32_t level : {1u, 5u, 32u}) {
      const bmp_blur_levels levels{level, level};
      EXPECT_EQ(blur(p, levels, 0, 1), model_blur(p, levels, true)) << p.width << "x" << p.height << " level " << level;
    }
  }
  // A single pixel keeps its value: every tap of every window is the pixel itself.
  const picture one = solid(1, 1, {255, 255, 255}, 255);
  const picture out = blur(one, {32, 32}, 0, 1);
  EXPECT_EQ(out.plane[3][0], 255);
}

TEST_F(Effects, BlurRefusals) {
  const bmp_handle t = make(solid(2, 2, {1, 2, 3}, 4));
  const std::string before = state(t);
  const bmp_handle s = make(pattern(2000, 10, 7));
  // The sum matters because a width of 2048 is accepted elsewhere in these tests while 2196 must
  // be refused.
  const bmp_blur_levels wide{32, 0};  // 2000 + 2 x 98 = 2196 columns
  EXPECT_EQ(bmp_rgba_box_blur(t, s, &wide, 0, 0, nullptr, nullptr), 0);
  EXPECT_EQ(bmp_rgba_box_blur(t, s, &wide, 0, 1, nullptr, nullptr), 1);  // kept size fits
  // The kept-size call above succeeded and overwrote t, so the remaining refusals need a new
  // target. It is filled with the same picture, which is why the state saved from t still serves
  // for comparison.
  const bmp_handle t2 = make(solid(2, 2, {1, 2, 3}, 4));
  const bmp_handle small = make(pattern(3, 3, 8));
  // 32 is the highest level used successfully, so 33 checks the first value past the end, once per
  // axis.
  for (const bmp_blur_levels levels : {bmp_blur_levels{33, 0}, bmp_blur_levels{0, 33}}) {
    EXPECT_EQ(bmp_rgba_box_blur(t2, small, &levels, 0, 0, nullptr, nullptr), 0);
  }
  const bmp_blur_levels one{1, 1};
  // Source and target must be different bitmaps.
  EXPECT_EQ(bmp_rgba_box_blur(t2, t2, &one, 0, 0, nullptr, nullptr), 0);
  EXPECT_EQ(bmp_rgba_box_blur(t2, small, nullptr, 0, 0, nullptr, nullptr), 0);
  EXPECT_EQ(bmp_rgba_box_blur(t2, empty(), &one, 0, 0, nullptr, nullptr), 0);
  EXPECT_EQ(state(t2), before);
}

TEST_F(Effects, AlphaOnlyBlurGivesTheFullBlursAlpha) {
  const picture p = pattern(19, 11, 9);
  for (const bmp_blur_levels levels : {bmp_blur_levels{3, 3}, bmp_blur_levels{0, 9}, bmp_blur_levels{12, 2}}) {
    // Only the alpha planes are compared; the test makes no promise about the colours of an
    // alpha-only blur.
    EXPECT_EQ(blur(p, levels, 1, 0).plane[3], blur(p, levels, 0, 0).plane[3]);
  }
}

// Inside the margins an opaque solid picture stays opaque; the rounding of the passes may take one
// off a colour.
TEST_F(Effects, BlurOfASolidOpaquePictureKeepsItsAlpha) {
  const picture p = solid(40, 30, {255, 128, 7}, 255);
  for (const bmp_blur_levels levels : {bmp_blur_levels{1, 1}, bmp_blur_levels{4, 9}, bmp_blur_levels{32, 32}}) {
    // The size is kept so that windows at the border repeat opaque pixels; a grown blur would mix
    // in transparent padding and lower the alpha there.
    const picture out = blur(p, levels, 0, 1);
    EXPECT_EQ(out.plane[3], p.plane[3]);
    for (int k = 0; k < 3; ++k) {
      for (size_t i = 0; i < out.plane[k].size(); ++i) {
        ASSERT_LE(p.plane[k][i] - out.plane[k][i], 1);
        // The bytes are promoted to int before subtracting, so a colour that rose would give a
        // negative difference and fail. A drop of one comes from the final division: 128 x 255 =
        // 32640, and if the passes leave 32639, dividing by 255 gives 127.
        ASSERT_GE(p.plane[k][i] - out.plane[k][i], 0);
      }
    }
  }
}

// ---- Flips --------------------------------------------------------------------------------------

TEST_F(Effects, FlipsMirrorTheRowsAndColumns) {
  const picture p = pattern(3, 2, 10);
  const bmp_handle s = make(p);
  // The target starts larger than the source and is reused for all four combinations, so each flip
  // must replace its size and old pixels.
  const bmp_handle t = make(solid(9, 9, {0, 0, 0}, 0));
  for (int32_t fx : {0, 1}) {
    for (int32_t fy : {0, 1}) {
      ASSERT_EQ(bmp_rgba_flip(t, s, fx, fy), 1);
      picture out = read(t);
      ASSERT_EQ(out.width, 3);
      ASSERT_EQ(out.height, 2);
      picture q = p;
      for (int k = 0; k < 4; ++k) {
        for (int32_t y = 0; y < 2; ++y) {
          // With fx set, source column 0 lands in column 2; with fy set, row 0 lands in row 1.
          // With neither set, the flip has to be a plain copy.
          for (int32_t x = 0; x < 3; ++x) EXPECT_EQ(out.at(k, fx ? 2 - x : x, fy ? 1 - y : y), q.at(k, x, y));
        }
      }
    }
  }
  EXPECT_EQ(bmp_rgba_flip(s, s, 1, 0), 0);
  EXPECT_EQ(bmp_rgba_flip(t, empty(), 1, 0), 0);
}

// ---- Fixed-point cosine and sine ----------------------------------------------------------------

TEST_F(Effects, FixedPointCosineAndSine) {
  EXPECT_EQ(bmp_cos16(29), 57317);
  EXPECT_EQ(bmp_cos16(30), 56756);
  // The scale is 65536 for 1.0, so a sine of 0.5 is 32768.
  EXPECT_EQ(bmp_sin16(30), 32768);
  EXPECT_EQ(bmp_cos16(45), 46341);
  EXPECT_EQ(bmp_sin16(45), 46341);
  EXPECT_EQ(bmp_cos16(0), 65536);
  EXPECT_EQ(bmp_sin16(0), 0);
  EXPECT_EQ(bmp_cos16(90), 0);
  // Negative angles check the symmetry: the sine changes sign, while the cosine of -29 below
  // equals that of 29.
  EXPECT_EQ(bmp_sin16(-90), -65536);
  EXPECT_EQ(bmp_cos16(150), -56756);
  EXPECT_EQ(bmp_sin16(150), 32768);
  EXPECT_EQ(bmp_sin16(-150), -32768);
  EXPECT_EQ(bmp_cos16(-180), -65536);
  EXPECT_EQ(bmp_cos16(-29), 57317);
}

// ---- Rotation geometry --------------------------------------------------------------------------

TEST_F(Effects, RotationCentresOfTheAnchors) {
  struct row {
    bmp_size size;
    bmp_anchor anchor;
    // Coordinates in 16.16 fixed point, so 65536 is one pixel and 32768 half a pixel.
    int32_t cx, cy;
  };
  // Anchors run down the columns: 1 to 3 have x at the left edge, 4 to 6 in the middle, 7 to 9 at
  // the right edge. Half pixels appear only in the 5 x 5 row with anchor 5, where both centres are
  // 2.5. The 5 x 4 picture gets 2 instead of 2.5, and so does anchor 6 on 5 x 5.
  const row rows[] = {
      {{5, 4}, 5, 2 * 65536, 2 * 65536}, {{5, 4}, 4, 2 * 65536, 0},
      {{5, 5}, 5, 5 * 32768, 5 * 32768}, {{5, 4}, 1, 0, 0},
      {{5, 4}, 3, 0, 4 * 65536},         {{5, 4}, 9, 5 * 65536, 4 * 65536},
      {{5, 4}, 8, 5 * 65536, 2 * 65536}, {{5, 5}, 6, 2 * 65536, 5 * 65536},
  };
  for (const row& r : rows) {
    bmp_rotation_center c{-1, -1};
    ASSERT_EQ(bmp_rotate_get_source_rotation_center(&r.size, r.anchor, &c), 1);
    EXPECT_EQ(c.cx, r.cx) << r.anchor;
    EXPECT_EQ(c.cy, r.cy) << r.anchor;
  }
  const bmp_size size{5, 4};
  bmp_rotation_center c{};
  EXPECT_EQ(bmp_rotate_get_source_rotation_center(&size, 0, &c), 0);
  EXPECT_EQ(bmp_rotate_get_source_rotation_center(&size, 10, &c), 0);
  EXPECT_EQ(bmp_rotate_get_source_rotation_center(nullptr, 5, &c), 0);
  EXPECT_EQ(bmp_rotate_get_source_rotation_center(&size, 5, nullptr), 0);
}

TEST_F(Effects, RotatedBoundingBoxes) {
  struct row {
    bmp_size size;
    int32_t angle;
    bmp_size box;
    bmp_position center;
  };
  // For 10 x 10 at 45 degrees the half diagonal is 7.07, taken up to 8 on each side, hence 16 with
  // the centre at 8. For 2048 it is 1448.2, taken up to 1449, hence 2898. Odd sizes don't simply
  // double: 3 x 3 at 30 degrees gives 5 with the centre at 2.
  const row rows[] = {
      {{10, 10}, 45, {16, 16}, {8, 8}},
      {{2048, 2048}, 45, {2898, 2898}, {1449, 1449}},
      {{3, 3}, 30, {5, 5}, {2, 2}},
      {{10, 4}, 90, {4, 10}, {2, 5}},
      {{10, 4}, -90, {4, 10}, {2, 5}},
      {{10, 4}, 180, {10, 4}, {5, 2}},
  };
  for (const row& r : rows) {
    bmp_rotation_center c{};
    ASSERT_EQ(bmp_rotate_get_source_rotation_center(&r.size, 5, &c), 1);
    bmp_size box{};
    bmp_position offset{}, center{};
    ASSERT_EQ(bmp_rotate_get_target_dim(&r.size, &c, r.angle, &box, &offset, &center), 1);
    EXPECT_EQ(box.width, r.box.width) << r.size.width << " at " << r.angle;
    EXPECT_EQ(box.height, r.box.height) << r.size.width << " at " << r.angle;
    EXPECT_EQ(center.x, r.center.x) << r.size.width << " at " << r.angle;
    EXPECT_EQ(center.y, r.center.y) << r.size.width << " at " << r.angle;
    // The offset is in 16.16 fixed point too, and its x must be a whole number of pixels.
    EXPECT_EQ(offset.x % 65536, 0);
  }
  const bmp_size size{3, 3};
  const bmp_rotation_center c{0, 0};
  bmp_size box{};
  EXPECT_EQ(bmp_rotate_get_target_dim(&size, &c, 181, &box, nullptr, nullptr), 0);
  EXPECT_EQ(bmp_rotate_get_target_dim(&size, &c, -181, &box, nullptr, nullptr), 0);
  EXPECT_EQ(bmp_rotate_get_target_dim(&size, &c, 10, nullptr, nullptr, nullptr), 0);
  EXPECT_EQ(bmp_rotate_get_target_dim(nullptr, &c, 10, &box, nullptr, nullptr), 0);
  EXPECT_EQ(bmp_rotate_get_target_dim(&size, nullptr, 10, &box, nullptr, nullptr), 0);
  // Both ends of the range -180 to 180 are valid angles. The offset and centre outputs may be
  // null, unlike the size, the source centre and the box.
  EXPECT_EQ(bmp_rotate_get_target_dim(&size, &c, -180, &box, nullptr, nullptr), 1);
}

// ---- Rotation -----------------------------------------------------------------------------------

TEST_F(Effects, RotationSizesAndCentres) {
  bmp_position out{-1, -1};
  // The size and centre must agree with what RotatedBoundingBoxes expects from
  // bmp_rotate_get_target_dim for the same sizes and angles.
  picture r = rotate(pattern(10, 10, 11), 45, 5, &out);
  EXPECT_EQ(r.width, 16);
  EXPECT_EQ(r.height, 16);
  EXPECT_EQ(out.x, 8);
  EXPECT_EQ(out.y, 8);
  r = rotate(pattern(3, 3, 12), 30, 5, &out);
  EXPECT_EQ(r.width, 5);
  EXPECT_EQ(r.height, 5);
  EXPECT_EQ(out.x, 2);
  EXPECT_EQ(out.y, 2);
  r = rotate(pattern(10, 4, 13), 90, 5, &out);
  EXPECT_EQ(r.width, 4);
  EXPECT_EQ(r.height, 10);
  EXPECT_EQ(out.x, 2);
  EXPECT_EQ(out.y, 5);
}

TEST_F(Effects, QuarterAndHalfTurnsAndZeroAreExact) {
  const picture p = pattern(10, 4, 14);
  bmp_position out{};
  // The centre reported for anchor 9 is (10, 4), the outer corner of the picture, so it lies one
  // past the last pixel and can't be used as a pixel index.
  EXPECT_EQ(rotate(p, 0, 9, &out), p);
  EXPECT_EQ(out.x, 10);
  EXPECT_EQ(out.y, 4);
  const bmp_handle s = make(p);
  const bmp_handle expected = empty();
  // A last argument of 1 must match a rotation by 90 and 0 one by -90. Comparing whole pictures
  // demands an exact move of pixels, hidden colours included, with no interpolation.
  ASSERT_EQ(bmp_rgba_quarter_turn(expected, s, 1), 1);
  EXPECT_EQ(rotate(p, 90, 1), read(expected));
  ASSERT_EQ(bmp_rgba_quarter_turn(expected, s, 0), 1);
  EXPECT_EQ(rotate(p, -90, 1), read(expected));
  // A half turn in either direction is the same as mirroring both axes.
  ASSERT_EQ(bmp_rgba_flip(expected, s, 1, 1), 1);
  EXPECT_EQ(rotate(p, 180, 1), read(expected));
  EXPECT_EQ(rotate(p, -180, 1), read(expected));
  // A solid opaque picture comes back exactly.
  const picture q = solid(9, 5, {200, 100, 50}, 255);
  EXPECT_EQ(rotate(rotate(q, 90, 5), -90, 5), q);
  EXPECT_EQ(rotate(rotate(q, 180, 5), 180, 5), q);
}

// Inside, far from the edges, a solid opaque picture keeps its colour at any angle; the pixels of
// the box that no source pixel reaches stay transparent black.
TEST_F(Effects, RotationSamplesInsideAndFadesOutside) {
  const picture q = solid(40, 40, {200, 100, 50}, 255);
  bmp_position out{};
  const picture r = rotate(q, 17, 5, &out);
  // out is the rotation centre in the target, which for anchor 5 lies deep inside the square where
  // every sample is opaque.
  EXPECT_EQ(r.at(3, out.x, out.y), 255);
  EXPECT_EQ(r.at(0, out.x, out.y), 200);
  EXPECT_EQ(r.at(1, out.x, out.y), 100);
  EXPECT_EQ(r.at(2, out.x, out.y), 50);
  for (int k = 0; k < 4; ++k) EXPECT_EQ(r.at(k, 0, 0), 0);
  // Colours of partly covered pixels stay the picture's: alpha weighting ignores the ground.
  for (size_t i = 0; i < r.plane[3].size(); ++i) {
    // Pixels with alpha 0 are black by design and have no colour to compare.
    if (r.plane[3][i] == 0) continue;
    // An average not weighted by alpha would fail here: a pixel half covered by red 200 and half
    // by the black ground would come out near 100.
    ASSERT_NEAR(r.plane[0][i], 200, 1);
    ASSERT_NEAR(r.plane[1][i], 100, 1);
    ASSERT_NEAR(r.plane[2][i], 50, 1);
  }
}

TEST_F(Effects, RotationRefusals) {
  const bmp_handle t = make(solid(2, 2, {1, 2, 3}, 4));
  const std::string before = state(t);
  const bmp_handle s = make(pattern(4, 3, 15));
  EXPECT_EQ(bmp_rgba_rotate(t, s, 181, 5, nullptr), 0);
  EXPECT_EQ(bmp_rgba_rotate(t, s, -181, 5, nullptr), 0);
  EXPECT_EQ(bmp_rgba_rotate(t, s, 10, 0, nullptr), 0);
  EXPECT_EQ(bmp_rgba_rotate(t, s, 10, 10, nullptr), 0);
  EXPECT_EQ(bmp_rgba_rotate(t, t, 10, 5, nullptr), 0);
  EXPECT_EQ(bmp_rgba_rotate(t, empty(), 10, 5, nullptr), 0);
  // The box of a 2048 x 2048 picture at 45 degrees is 2898 pixels wide: no bitmap can hold it.
  EXPECT_EQ(bmp_rgba_rotate(t, make(solid(2048, 2048, {1, 1, 1}, 255)), 45, 5, nullptr), 0);
  // One comparison at the end is enough, since any refused call that changed the target would
  // leave a trace here.
  EXPECT_EQ(state(t), before);
}

// ---- Convolution --------------------------------------------------------------------------------

TEST_F(Effects, ConvolutionIdentityBlackensTransparentPixels) {
  const picture p = pattern(6, 5, 16);
  const bmp_handle x = make(p);
  const bmp_convolution_matrix identity{{0, 0, 0, 0, 1, 0, 0, 0, 0}};
  ASSERT_EQ(bmp_rgba_apply_convolution_matrix(x, &identity), 1);
  picture expected = p;
  for (size_t i = 0; i < p.plane[3].size(); ++i) {
    // A transparent pixel loses its hidden colour, while its alpha stays 0. Partly transparent
    // pixels must come back exactly, so the result isn't scaled by their alpha.
    if (p.plane[3][i] == 0) expected.plane[0][i] = expected.plane[1][i] = expected.plane[2][i] = 0;
  }
  EXPECT_EQ(read(x), expected);
}

TEST_F(Effects, ConvolutionSharpensAndLimits) {
  const bmp_convolution_matrix sharpen{{0, -1, 0, -1, 5, -1, 0, -1, 0}};
  const picture uniform = solid(5, 4, {90, 180, 250}, 255);
  const bmp_handle x = make(uniform);
  // The coefficients add up to 5 - 4 = 1, so a uniform area keeps its value, and clamping at the
  // border keeps it there as well.
  ASSERT_EQ(bmp_rgba_apply_convolution_matrix(x, &sharpen), 1);
  EXPECT_EQ(read(x), uniform);
  // One bright pixel in a dark field: 5 x 200 - 4 x 10 = 960 -> 255; its neighbours
  // (5 x 10 - 200 - 3 x 10) = -180 -> 0.
  picture spot = solid(3, 3, {10, 10, 10}, 255);
  for (int k = 0; k < 3; ++k) spot.at(k, 1, 1) = 200;
  const bmp_handle y = make(spot);
  ASSERT_EQ(bmp_rgba_apply_convolution_matrix(y, &sharpen), 1);
  const picture out = read(y);
  EXPECT_EQ(out.at(0, 1, 1), 255);
  EXPECT_EQ(out.at(0, 1, 0), 0);
  // A corner pixel stands in for its missing upper and left neighbours: 5 x 10 - 4 x 10 = 10.
  EXPECT_EQ(out.at(0, 0, 0), 10);
  // A transparent neighbour adds neither its coefficient nor its colour: the weight sum 5 - 3 = 2.
  picture edge = solid(3, 1, {100, 100, 100}, 255);
  // Only the alpha is cleared; the hidden colour stays 100. Were the weight sum not reduced along
  // with the dropped neighbour, the middle pixel would come out as 200 instead of 100.
  edge.at(3, 2, 0) = 0;
  const bmp_handle z = make(edge);
  ASSERT_EQ(bmp_rgba_apply_convolution_matrix(z, &sharpen), 1);
  // Middle pixel: up and down are itself (clamped), left is 100, right transparent:
  // (5 - 1 - 1 - 1) x 100 / 2 = 100.
  EXPECT_EQ(read(z).at(0, 1, 0), 100);
  // The transparent pixel itself turns black even though its neighbour is opaque.
  EXPECT_EQ(read(z).at(0, 2, 0), 0);
  EXPECT_EQ(bmp_rgba_apply_convolution_matrix(z, nullptr), 0);
  EXPECT_EQ(bmp_rgba_apply_convolution_matrix(empty(), &sharpen), 0);
}

// ---- Failures of the heap -----------------------------------------------------------------------

TEST_F(Effects, FailedAllocationsLeaveTheTargetUnchanged) {
  const picture source_picture = pattern(9, 7, 17);
  bmp_handle source = 0;
  // Makes a new source with each target, because destroy releases both. The other lambdas capture
  // source by reference, so they use the handle of the current run and not the 0 it starts with.
  const auto make_target = [&] {
    source = make(source_picture);
    return make(solid(3, 2, {1, 2, 3}, 4));
  };
  const auto destroy = [&](uint32_t target) {
    bmp_rgba_object_destroy(target);
    bmp_rgba_object_destroy(source);
  };
  const bmp_blur_levels levels{2, 3};
  const bmp_convolution_matrix sharpen{{0, -1, 0, -1, 5, -1, 0, -1, 0}};
  // Blur, flip and rotate write to a target of another size than the source, so the saved state
  // covers the old size as well as the pixels. The convolution works in place on the target and
  // leaves source unused.
  const allocation_failure_case cases[] = {
      {"blur", make_target, [&](uint32_t t) { return bmp_rgba_box_blur(t, source, &levels, 0, 0, nullptr, nullptr) == 1; }, state, destroy},
      {"flip", make_target, [&](uint32_t t) { return bmp_rgba_flip(t, source, 1, 0) == 1; }, state, destroy},
      {"rotate", make_target, [&](uint32_t t) { return bmp_rgba_rotate(t, source, 33, 5, nullptr) == 1; }, state, destroy},
      {"convolution", make_target, [&](uint32_t t) { return bmp_rgba_apply_convolution_matrix(t, &sharpen) == 1; }, state, destroy},
  };
  for (const auto& c : cases) EXPECT_GT(run_allocation_failure_case(c), 0u) << c.name;
}

// ---- Golden pictures of our own output ----------------------------------------------------------

// Fingerprints of pictures that were looked at once as images (KPRT_GOLDEN_DIR writes them).
TEST_F(Effects, GoldenRotationsAndBlurs) {
  // A disc of two colours on a transparent ground, with a soft edge, and a bar to show the turn.
  picture p = solid(60, 40, {0, 0, 0}, 0);
  for (int32_t y = 0; y < 40; ++y) {
    for (int32_t x = 0; x < 60; ++x) {
      const int32_t dx = x - 30, dy = y - 20;
      const int32_t d2 = dx * dx + dy * dy;
      if (d2 < 18 * 18) {
        // Colours change at x = 30 and y = 20, so the four quarters of the disc differ and a wrong
        // direction or a mirrored result alters the picture.
        p.at(0, x, y) = static_cast<uint8_t>(x < 30 ? 230 : 20);
        p.at(1, x, y) = static_cast<uint8_t>(120);
        p.at(2, x, y) = static_cast<uint8_t>(y < 20 ? 30 : 220);
        // Full alpha inside radius 15 and 160 out to radius 18 give the samplers a partly
        // transparent ring to work on.
        p.at(3, x, y) = static_cast<uint8_t>(d2 < 15 * 15 ? 255 : 160);
      }
      // The bar is drawn after the disc and replaces it where they meet, in rows 3 to 5.
      if (y >= 2 && y < 6) {
        p.at(0, x, y) = 250;
        p.at(1, x, y) = 250;
        p.at(2, x, y) = 0;
        p.at(3, x, y) = 255;
      }
    }
  }
  struct golden {
    const char* name;
    picture result;
    uint64_t hash;
  };
  const golden goldens[] = {
      {"rotate-17", rotate(p, 17, 5), 0xf6f1c5f16811e301ull},
      {"rotate-minus-60-anchor-1", rotate(p, -60, 1), 0x5dae78a95c84e684ull},
      {"rotate-135-anchor-9", rotate(p, 135, 9), 0xd3b6febb99921992ull},
      {"blur-4-4", blur(p, {4, 4}, 0, 0), 0x4199ce42be62f867ull},
      {"blur-12-2", blur(p, {12, 2}, 0, 0), 0xf2fba0e1276862c8ull},
  };
  for (const golden& g : goldens) {
    // Writing comes before the comparison, so a picture with a changed fingerprint can still be
    // looked at.
    write_for_review(g.name, g.result);
    // A mismatch prints the new fingerprint in hexadecimal, the form used in the table, and the
    // loop goes on to the other pictures.
    EXPECT_EQ(fingerprint(g.result), g.hash) << g.name << std::hex << " 0x" << fingerprint(g.result);
  }
}

}  // namespace
