// The byte-wise mask operations, the vectorised blends and the spans of the over rule that need no
// arithmetic, checked pixel by pixel against the rules written out plainly, on random bitmaps
// placed at every bit offset and over targets with transparent, opaque and mixed runs; the vector
// and portable paths of the over rule against each other.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

#include "bmp/bmp-internal.h"
#include "bmp/bmp.h"
#include "support/units_fixture.h"

namespace {

// Each helper enters its new handle in a list before it fills the bitmap, so a test that stops at
// a failed ASSERT still has its bitmaps destroyed in TearDown. A test that creates a bitmap itself
// must add the handle to the matching list. The handles are destroyed before the base class tears
// its units down.
class FastPaths : public UnitsUpTo<unit_index_bmp> {
 protected:
  void TearDown() override {
    for (const bmp_handle h : masks_) bmp_m_object_destroy(h);
    for (const bmp_handle h : alphas_) bmp_a_object_destroy(h);
    for (const bmp_handle h : rgbas_) bmp_rgba_object_destroy(h);
    for (const bmp_handle h : rgbs_) bmp_rgb_object_destroy(h);
    UnitsUpTo<unit_index_bmp>::TearDown();
  }
  // The whole buffer is filled, so the unused bits after the last pixel are random too: 53 by 7
  // pixels take 371 bits of 47 bytes and leave 5 spare.
  bmp_handle random_mask(int32_t w, int32_t h) {
    const bmp_handle m = bmp_m_object_create();
    masks_.push_back(m);
    const bmp_size size{w, h};
    bmp_m_init(m, &size, 1, 0);
    uint8_t* bits = nullptr;
    uint32_t n = 0;
    bmp_m_get_data(m, nullptr, &n, &bits);
    for (uint32_t i = 0; i < n; ++i) bits[i] = static_cast<uint8_t>(random_());
    return m;
  }
  // Unpacks a mask into one bool per pixel, row after row. Rows follow each other without padding
  // and the first pixel of a byte is its top bit: in a mask 53 wide, pixel (0, 1) is bit 53, found
  // in byte 6 at shift 2.
  std::vector<bool> bits_of(bmp_handle m) {
    bmp_size size{};
    uint8_t* bits = nullptr;
    bmp_m_get_data(m, &size, nullptr, &bits);
    std::vector<bool> out;
    for (int32_t i = 0; i < size.width * size.height; ++i) out.push_back(((bits[i >> 3] >> (7 - (i & 7))) & 1) != 0);
    return out;
  }
  // Planes with runs: some spans all transparent, all opaque or mixed.
  void fill_runs(uint8_t* plane, uint32_t n, bool alpha) {
    for (uint32_t i = 0; i < n; ++i) {
      if (!alpha) {
        plane[i] = static_cast<uint8_t>(random_());
        continue;
      }
      // The kind of run changes every 64 pixels: 0 is transparent, 1 opaque, 2 random but not
      // zero, 3 fully random. With random_seed_ at 1, pixels 0 to 63 are opaque and 64 to 127 are
      // random from 1 to 255.
      const uint32_t run = (i / 64 + random_seed_) % 4;
      plane[i] = static_cast<uint8_t>(run == 0 ? 0 : run == 1 ? 255 : run == 2 ? 1 + random_() % 255 : random_() % 256);
    }
  }
  // Only plane 3, the alpha, gets runs; the colours are random throughout, also under transparent
  // pixels. The step of random_seed_ at the end makes the next bitmap start on another kind of
  // run, so that different kinds meet when one is placed on the other.
  bmp_handle random_rgba(int32_t w, int32_t h) {
    const bmp_handle b = bmp_rgba_object_create();
    rgbas_.push_back(b);
    const bmp_size size{w, h};
    bmp_rgba_init(b, &size, 0, nullptr, 0);
    uint8_t* q[4];
    uint32_t n = 0;
    bmp_rgba_get_data(b, nullptr, &n, &q[0], &q[1], &q[2], &q[3]);
    for (int k = 0; k < 4; ++k) fill_runs(q[k], n, k == 3);
    ++random_seed_;
    return b;
  }
  bmp_handle random_alpha(int32_t w, int32_t h) {
    const bmp_handle a = bmp_a_object_create();
    alphas_.push_back(a);
    const bmp_size size{w, h};
    bmp_a_init(a, &size, 0, 0);
    uint8_t* p = nullptr;
    uint32_t n = 0;
    bmp_a_get_data(a, nullptr, &n, &p);
    fill_runs(p, n, true);
    ++random_seed_;
    return a;
  }

  // The fixed seed makes the pixels of a test the same in each run, so a reported failure can be
  // repeated.
  std::mt19937 random_{7};
  uint32_t random_seed_ = 0;
  std::vector<bmp_handle> masks_, alphas_, rgbas_, rgbs_;
};

// Divides by 255 and rounds to nearest, for products up to 255 x 255 = 65025. For 200 x 128 =
// 25600 the sum with 128 is 25728, its high byte 100 is added, and 25828 >> 8 gives 100, where
// 25600 / 255 is 100.39.
int32_t round255(int32_t v) { return (v + 128 + ((v + 128) >> 8)) >> 8; }

// The over rule for one channel as its definition reads.
void over(uint8_t* d, uint8_t* a, const uint8_t s[3], uint8_t w) {
  if (w == 0) return;
  // A transparent target has no colour worth mixing, so the source colour is taken whole along
  // with its weight.
  if (*a == 0) {
    for (int k = 0; k < 3; ++k) d[k] = s[k];
    *a = w;
    return;
  }
  // The union of the two alphas. It is at least as large as either of them, so the division below
  // has no zero divisor here. An opaque source makes it 255, and the colour then becomes exactly
  // that of the source.
  const int32_t blended = w + *a - round255(*a * w);
  // The division truncates toward zero, so a falling channel stops nearer its old value. With d
  // 200, s 100 and both alphas 128, blended is 192 and 128 * -100 / 192 is -66, which gives 134;
  // rounding down would give 133.
  for (int k = 0; k < 3; ++k) d[k] = static_cast<uint8_t>(d[k] + w * (s[k] - d[k]) / blended);
  *a = static_cast<uint8_t>(blended);
}

TEST_F(FastPaths, MaskOperationsAtEveryOffset) {
  // The source lands at columns 2 to 20, which passes through all eight bit offsets. From column
  // 17 on, its 37 columns run over the right edge of the 53, so clipping is covered as well.
  for (int32_t x = -9; x <= 9; ++x) {
    for (int op = 0; op < 3; ++op) {
      const bmp_handle target = random_mask(53, 7);
      const bmp_handle source = random_mask(37, 5);
      const std::vector<bool> before = bits_of(target);
      const std::vector<bool> src = bits_of(source);
      const bmp_position at{x + 11, 1};
      const int32_t done = op == 0   ? bmp_m_insert_m_or(target, source, &at, 1)
                           : op == 1 ? bmp_m_insert_m_and(target, source, &at, 1)
                                     : bmp_m_insert_m_diff(target, source, &at, 1);
      ASSERT_EQ(done, 1);
      const std::vector<bool> after = bits_of(target);
      for (int32_t ty = 0; ty < 7; ++ty) {
        for (int32_t tx = 0; tx < 53; ++tx) {
          const int32_t sx = tx - at.x;
          const int32_t sy = ty - at.y;
          // Pixels outside the source must keep their old value. That includes rows 0 and 6 and
          // the neighbours that share a byte with the edge of the source.
          bool expected = before[ty * 53 + tx];
          if (sx >= 0 && sx < 37 && sy >= 0 && sy < 5) {
            const bool s = src[sy * 37 + sx];
            expected = op == 0 ? expected || s : op == 1 ? expected && s : expected && !s;
          }
          ASSERT_EQ(after[ty * 53 + tx], expected) << "op " << op << " x " << x << " at " << tx << "," << ty;
        }
      }
    }
  }
}

TEST_F(FastPaths, MaskAreaCopyAtEveryOffset) {
  const bmp_handle source = random_mask(45, 6);
  const std::vector<bool> src = bits_of(source);
  // Ten left edges cover each bit offset within a byte, and the source rows of 45 bits shift the
  // offset again from row to row. The copied area ends at column 38 at most, inside the source.
  for (int32_t left = 0; left < 10; ++left) {
    const bmp_handle target = random_mask(1, 1);
    // Right and bottom are exclusive, so the area is 29 by 4. The target starts as a single pixel
    // and must take the size of the area.
    const bmp_rectangle r{left, 1, left + 29, 5};
    ASSERT_EQ(bmp_m_area_copy(target, source, &r), 1);
    const std::vector<bool> out = bits_of(target);
    ASSERT_EQ(out.size(), 29u * 4u);
    for (int32_t y = 0; y < 4; ++y) {
      for (int32_t x = 0; x < 29; ++x) ASSERT_EQ(out[y * 29 + x], src[(y + 1) * 45 + left + x]);
    }
  }
}

// Runs four operations over the same geometry: over and blend, each with a picture and with one
// colour under a coverage plane. The picture is 290 wide in a target of 300, so columns on its
// sides must stay as they were.
TEST_F(FastPaths, OverAndBlendFollowTheirRules) {
  for (int32_t offset = 0; offset < 3; ++offset) {
    const bmp_handle target = random_rgba(300, 3);
    const bmp_handle target_colour = random_rgba(300, 3);
    const bmp_handle picture = random_rgba(290, 3);
    const bmp_handle coverage = random_alpha(290, 3);
    const bmp_handle rgb = bmp_rgb_object_create();
    rgbs_.push_back(rgb);
    const bmp_handle rgb_colour = bmp_rgb_object_create();
    rgbs_.push_back(rgb_colour);
    // Both RGB targets start from the same RGBA bitmap. Their expected pixels are computed from
    // the planes as read back, so nothing is assumed about how the conversion treats transparent
    // pixels.
    ASSERT_EQ(bmp_rgb_init_from_rgba(rgb, target), 1);
    ASSERT_EQ(bmp_rgb_init_from_rgba(rgb_colour, target), 1);
    uint8_t* t[4];
    uint8_t* tc[4];
    uint8_t* p[4];
    uint8_t* c = nullptr;
    uint8_t* r[3];
    uint8_t* rc[3];
    // These pointers serve twice, for the old pixels now and for the results after the operations,
    // so the check counts on the operations writing in place.
    bmp_rgba_get_data(target, nullptr, nullptr, &t[0], &t[1], &t[2], &t[3]);
    bmp_rgba_get_data(target_colour, nullptr, nullptr, &tc[0], &tc[1], &tc[2], &tc[3]);
    bmp_rgba_get_data(picture, nullptr, nullptr, &p[0], &p[1], &p[2], &p[3]);
    bmp_a_get_data(coverage, nullptr, nullptr, &c);
    bmp_rgb_get_data(rgb, nullptr, nullptr, &r[0], &r[1], &r[2]);
    bmp_rgb_get_data(rgb_colour, nullptr, nullptr, &rc[0], &rc[1], &rc[2]);
    // Expected pixels, computed before the operations run.
    const bmp_color colour{200, 17, 90};
    const uint8_t cc[3] = {colour.r, colour.g, colour.b};
    // The expected planes lie one after another, 900 pixels each: channel k of pixel i is at k *
    // 900 + i.
    std::vector<uint8_t> over_rgba(300 * 3 * 4), over_colour(300 * 3 * 4), blend(300 * 3 * 3),
        blend_colour(300 * 3 * 3);
    for (int32_t y = 0; y < 3; ++y) {
      for (int32_t x = 0; x < 300; ++x) {
        const int32_t i = y * 300 + x;
        uint8_t d[3] = {t[0][i], t[1][i], t[2][i]};
        uint8_t a = t[3][i];
        uint8_t dc[3] = {tc[0][i], tc[1][i], tc[2][i]};
        uint8_t ac = tc[3][i];
        uint8_t b[3] = {r[0][i], r[1][i], r[2][i]};
        uint8_t bc[3] = {rc[0][i], rc[1][i], rc[2][i]};
        const int32_t sx = x - offset;
        if (sx >= 0 && sx < 290) {
          const int32_t j = y * 290 + sx;
          const uint8_t s[3] = {p[0][j], p[1][j], p[2][j]};
          over(d, &a, s, p[3][j]);
          over(dc, &ac, cc, c[j]);
          for (int k = 0; k < 3; ++k) {
            // Both products are summed before the single rounding; rounding each one apart could
            // be off by one. For s 200, alpha 128 and b 50 the sum is 25600 + 6350 = 31950, which
            // gives 125.
            b[k] = static_cast<uint8_t>(round255(s[k] * p[3][j] + b[k] * (255 - p[3][j])));
            bc[k] = static_cast<uint8_t>(round255(cc[k] * c[j] + bc[k] * (255 - c[j])));
          }
        }
        for (int k = 0; k < 3; ++k) {
          over_rgba[k * 900 + i] = d[k];
          over_colour[k * 900 + i] = dc[k];
          blend[k * 900 + i] = b[k];
          blend_colour[k * 900 + i] = bc[k];
        }
        over_rgba[3 * 900 + i] = a;
        over_colour[3 * 900 + i] = ac;
      }
    }
    const bmp_position at{offset, 0};
    ASSERT_EQ(bmp_rgba_insert_rgba(target, picture, &at, 1, 0), 1);
    ASSERT_EQ(bmp_rgba_insert_a_and_color(target_colour, coverage, &colour, &at, 1), 1);
    ASSERT_EQ(bmp_rgb_insert_rgba(rgb, picture, &at, 1), 1);
    ASSERT_EQ(bmp_rgb_insert_a_and_color(rgb_colour, coverage, &colour, &at, 1), 1);
    for (int32_t i = 0; i < 900; ++i) {
      for (int k = 0; k < 4; ++k) {
        ASSERT_EQ(t[k][i], over_rgba[k * 900 + i]) << "over, plane " << k << " pixel " << i;
        ASSERT_EQ(tc[k][i], over_colour[k * 900 + i]) << "over of a colour, plane " << k << " pixel " << i;
      }
      for (int k = 0; k < 3; ++k) {
        ASSERT_EQ(r[k][i], blend[k * 900 + i]) << "blend, plane " << k << " pixel " << i;
        ASSERT_EQ(rc[k][i], blend_colour[k * 900 + i]) << "blend of a colour, plane " << k << " pixel " << i;
      }
    }
  }
}

// Blending into an RGBA target in place gives the pixels of the round trip through an RGB copy of
// the overlap: copy the area, take its colour (black where transparent), blend into it, set the
// colour back and replace the area; placed inside, across every edge and wholly outside.
TEST_F(FastPaths, BlendIntoRgbaMatchesTheRoundTripThroughRgb) {
  const bmp_color colour{31, 240, 128};
  // The picture is 75 by 6 in a target of 90 by 7. The first place fits, the next three are cut at
  // the top left, bottom right and bottom left, and the last two miss the target.
  const bmp_position places[] = {{5, 1}, {-7, -2}, {60, 3}, {-3, 4}, {200, 0}, {0, -40}};
  for (const bmp_position at : places) {
    for (int with_colour = 0; with_colour < 2; ++with_colour) {
      const bmp_handle target = random_rgba(90, 7);
      const bmp_handle expected = bmp_rgba_object_create();
      rgbas_.push_back(expected);
      ASSERT_EQ(bmp_rgba_full_copy(expected, target), 1);
      const bmp_handle picture = random_rgba(75, 6);
      const bmp_handle coverage = random_alpha(75, 6);
      const bmp_rectangle area{std::max(at.x, 0), std::max(at.y, 0), std::min(at.x + 75, 90),
                               std::min(at.y + 6, 7)};
      // With no overlap the round trip is skipped and expected stays the plain copy, so the blend
      // must succeed and change nothing.
      if (area.left < area.right && area.top < area.bottom) {
        const bmp_handle part = bmp_rgba_object_create();
        rgbas_.push_back(part);
        const bmp_handle rgb = bmp_rgb_object_create();
        rgbs_.push_back(rgb);
        // The picture's place within the cut-out part, zero or negative on each axis. At (-7, -2)
        // the part starts at the target's corner and the picture keeps (-7, -2); at (60, 3) it
        // becomes (0, 0).
        const bmp_position inside{at.x - area.left, at.y - area.top};
        const bmp_position corner{area.left, area.top};
        ASSERT_EQ(bmp_rgba_area_copy(part, expected, &area), 1);
        ASSERT_EQ(bmp_rgb_init_from_rgba(rgb, part), 1);
        ASSERT_EQ(with_colour != 0 ? bmp_rgb_insert_a_and_color(rgb, coverage, &colour, &inside, 1)
                                   : bmp_rgb_insert_rgba(rgb, picture, &inside, 1),
                  1);
        ASSERT_EQ(bmp_rgba_set_from_rgb(part, rgb), 1);
        ASSERT_EQ(bmp_rgba_insert_rgba(expected, part, &corner, 1, 1), 1);
      }
      ASSERT_EQ(with_colour != 0 ? bmp_rgba_blend_a_and_color(target, coverage, &colour, &at, 1)
                                 : bmp_rgba_blend_rgba(target, picture, &at, 1),
                1);
      ASSERT_EQ(bmp_rgba_same_content(target, expected), 1) << "at " << at.x << "," << at.y << " colour " << with_colour;
    }
  }
}

// The checks of the blends into an RGBA target: an uninitialised picture leaves the target, an
// uninitialised coverage or a missing colour fails, an uninitialised target fails.
TEST_F(FastPaths, BlendIntoRgbaChecks) {
  const bmp_handle target = random_rgba(8, 8);
  const bmp_handle expected = bmp_rgba_object_create();
  rgbas_.push_back(expected);
  ASSERT_EQ(bmp_rgba_full_copy(expected, target), 1);
  const bmp_handle empty_picture = bmp_rgba_object_create();
  rgbas_.push_back(empty_picture);
  const bmp_handle empty_alpha = bmp_a_object_create();
  alphas_.push_back(empty_alpha);
  const bmp_handle coverage = random_alpha(4, 4);
  const bmp_color colour{1, 2, 3};
  const bmp_position at{1, 1};
  EXPECT_EQ(bmp_rgba_blend_rgba(target, empty_picture, &at, 1), 1);
  EXPECT_EQ(bmp_rgba_blend_a_and_color(target, empty_alpha, &colour, &at, 1), 0);
  EXPECT_EQ(bmp_rgba_blend_a_and_color(target, coverage, nullptr, &at, 1), 0);
  // All other arguments are valid here, so the failure comes from the last argument being 0.
  EXPECT_EQ(bmp_rgba_blend_a_and_color(target, coverage, &colour, &at, 0), 0);
  EXPECT_EQ(bmp_rgba_blend_rgba(empty_picture, target, &at, 1), 0);
  // Neither the accepted call with an empty picture nor the refused ones may have touched a pixel.
  EXPECT_EQ(bmp_rgba_same_content(target, expected), 1);
}

// The vector path's division with the reciprocals worked out in registers, over its whole input
// domain: every numerator 0..65025 by every divisor 1..255.
TEST(OverPaths, DivisionInRegistersIsExactEverywhere) {
  // The function uses AVX2 instructions, which a processor without them cannot execute.
  if (!bmp_internal::avx2_present()) GTEST_SKIP() << "no AVX2";
  constexpr uint32_t count = 65040;  // 0..65025 and a whole group of sixteen
  std::vector<uint16_t> n(count);
  std::vector<uint16_t> d(count);
  std::vector<uint16_t> q(count);
  // 65025 is 255 x 255, the largest size of w * (s - d) in the over rule. The 14 places after it
  // repeat that numerator to fill the last group.
  for (uint32_t i = 0; i < count; ++i) n[i] = static_cast<uint16_t>(std::min<uint32_t>(i, 65025));
  for (uint16_t divisor = 1; divisor < 256; ++divisor) {
    std::fill(d.begin(), d.end(), divisor);
    bmp_internal::divide_by_alphas_avx2(n.data(), d.data(), q.data(), count);
    for (uint32_t i = 0; i < count; ++i) {
      // Stops at the first wrong quotient, since one broken divisor could otherwise report
      // thousands.
      if (q[i] != n[i] / divisor) FAIL() << n[i] << " / " << divisor << " gave " << q[i];
    }
  }
}

// Target and source planes of count pixels for the over paths.
struct over_planes {
  explicit over_planes(uint32_t count) {
    for (auto& plane : target) plane.resize(count);
    for (auto& plane : source) plane.resize(count);
  }
  std::vector<uint8_t> target[4];
  std::vector<uint8_t> source[4];
};

// Runs the over rule (one colour when colour is given) on a copy of the planes by one path.
std::vector<uint8_t> over_by(const over_planes& p, bool vector, const uint8_t* colour) {
  // Works on copies, so both paths start from the same target pixels. The four result planes are
  // returned joined, which lets one comparison cover colours and alpha.
  std::vector<uint8_t> t[4] = {p.target[0], p.target[1], p.target[2], p.target[3]};
  uint8_t* const d[4] = {t[0].data(), t[1].data(), t[2].data(), t[3].data()};
  const uint8_t* const s[4] = {p.source[0].data(), p.source[1].data(), p.source[2].data(), p.source[3].data()};
  const auto count = static_cast<int32_t>(p.target[0].size());
  // In the colour form only source plane 3 is used, as the coverage.
  if (colour != nullptr) {
    (vector ? bmp_internal::over_color_span_avx2 : bmp_internal::over_color_span_portable)(d, colour, s[3], count);
  } else {
    (vector ? bmp_internal::over_span_avx2 : bmp_internal::over_span_portable)(d, s, count);
  }
  std::vector<uint8_t> out;
  for (const auto& plane : t) out.insert(out.end(), plane.begin(), plane.end());
  return out;
}

// Both paths on the same pixels: every pair of source and target alphas under colour pairs at the
// ends and the middle of the range, then random runs of every kind of alpha at lengths around the
// vector groups.
TEST(OverPaths, VectorAndPortablePathsGiveTheSamePixels) {
  if (!bmp_internal::avx2_present()) GTEST_SKIP() << "no AVX2";
  const uint8_t levels[] = {0, 1, 2, 127, 128, 200, 254, 255};
  over_planes every(65536 * 4);
  // The low 16 bits of i hold the alpha pair, and the four rounds repeat all pairs under other
  // colours. For i = 65836 the pair is 300, so source alpha is 44 and target alpha 1; colours is 1
  // + 7 * 6 = 43, which gives source colours 127, 254, 1 and target colours 200, 2, 255.
  for (uint32_t i = 0; i < 65536 * 4; ++i) {
    const uint32_t pair = i % 65536;
    const uint32_t colours = i / 65536 + 7 * (pair % 7);
    every.source[3][i] = static_cast<uint8_t>(pair & 255);
    every.target[3][i] = static_cast<uint8_t>(pair >> 8);
    for (int k = 0; k < 3; ++k) {
      every.source[k][i] = levels[(colours + 3 * k) % 8];
      every.target[k][i] = levels[(colours / 2 + 5 * k) % 8];
    }
  }
  const uint8_t colour[3] = {255, 0, 77};
  ASSERT_EQ(over_by(every, true, nullptr), over_by(every, false, nullptr));
  ASSERT_EQ(over_by(every, true, colour), over_by(every, false, colour));
  std::mt19937 random(11);
  // Lengths just below, at and just above 16, 32 and 64 exercise the pixels left over after whole
  // groups.
  for (uint32_t count : {1u, 15u, 16u, 31u, 32u, 33u, 63u, 64u, 65u, 1000u}) {
    for (int kind = 0; kind < 4; ++kind) {
      over_planes p(count);
      for (uint32_t i = 0; i < count; ++i) {
        for (int k = 0; k < 4; ++k) {
          p.target[k][i] = static_cast<uint8_t>(random());
          p.source[k][i] = static_cast<uint8_t>(random());
        }
        // Runs of 32 with clear or opaque sources, or clear targets, among random ones.
        const uint32_t run = (i / 32 + kind) % 4;
        // Up to 32 pixels there is one run, chosen by kind alone: clear sources for kind 1, clear
        // targets for kind 2, random for 0 and 3. Opaque sources first appear at 33 pixels with
        // kind 0.
        if (run == 1) p.source[3][i] = kind == 1 ? 0 : 255;
        if (run == 2) p.target[3][i] = 0;
      }
      const uint8_t c[3] = {static_cast<uint8_t>(random()), static_cast<uint8_t>(random()), static_cast<uint8_t>(random())};
      ASSERT_EQ(over_by(p, true, nullptr), over_by(p, false, nullptr)) << count << " pixels, kind " << kind;
      ASSERT_EQ(over_by(p, true, c), over_by(p, false, c)) << count << " pixels, kind " << kind;
    }
  }
}

}  // namespace
