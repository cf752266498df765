// Bilinear scaling along one axis, and the first target pixel that a source pixel reaches.
#include "bilinear/bilinear.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "bilinear/bilinear-paths.h"
#include "support/allocation_failure.h"
#include "support/units_fixture.h"

namespace {

// A picture as four planes R, G, B, A.
struct picture {
  int32_t width = 0;
  int32_t height = 0;
  std::vector<uint8_t> plane[4];
  bool operator==(const picture&) const = default;
};

picture read(bmp_handle x) {
  picture p;
  bmp_size size{};
  uint32_t n = 0;
  uint8_t* planes[4] = {};
  if (bmp_rgba_get_data(x, &size, &n, &planes[0], &planes[1], &planes[2], &planes[3]) == 0) return p;
  p.width = size.width;
  p.height = size.height;
  for (int k = 0; k < 4; ++k) p.plane[k].assign(planes[k], planes[k] + n);
  return p;
}

std::string state(bmp_handle x) {
  const picture p = read(x);
  std::string s = std::to_string(p.width) + "x" + std::to_string(p.height) + ":";
  for (const auto& plane : p.plane) s.append(plane.begin(), plane.end());
  return s;
}

class Bilinear : public UnitsUpTo<unit_index_bilinear> {
 protected:
  void TearDown() override {
    for (bmp_handle h : made_) bmp_rgba_object_destroy(h);
    made_.clear();
    UnitsUpTo<unit_index_bilinear>::TearDown();
  }

  bmp_handle empty() {
    const bmp_handle x = bmp_rgba_object_create();
    EXPECT_NE(x, 0u);
    made_.push_back(x);
    return x;
  }

  // A picture of the given planes (one value repeats over the plane).
  bmp_handle make(int32_t w, int32_t h, const std::vector<std::vector<uint8_t>>& planes) {
    const bmp_handle x = empty();
    const bmp_size size{w, h};
    EXPECT_EQ(bmp_rgba_init(x, &size, 0, nullptr, 0), 1);
    uint8_t* p[4] = {};
    bmp_rgba_get_data(x, nullptr, nullptr, &p[0], &p[1], &p[2], &p[3]);
    for (int k = 0; k < 4; ++k) {
      for (int32_t i = 0; i < w * h; ++i) p[k][i] = planes[k].size() == 1 ? planes[k][0] : planes[k][static_cast<size_t>(i)];
    }
    return x;
  }

  picture resize(bmp_handle source, bmp_size size, uint32_t direction) {
    const bmp_handle t = empty();
    EXPECT_EQ(bilinear_resize_rgba(t, source, &size, direction), 1);
    return read(t);
  }

 private:
  std::vector<bmp_handle> made_;
};

TEST_F(Bilinear, TheOtherSideOnlyTakesPartInTheChecks) {
  const bmp_handle s = make(10, 5, {{1}, {2}, {3}, {255}});
  const picture out = resize(s, {20, 7}, bilinear_direction_width);
  EXPECT_EQ(out.width, 20);
  EXPECT_EQ(out.height, 5);
  EXPECT_EQ(resize(s, {7, 9}, bilinear_direction_height).width, 10);
  EXPECT_EQ(resize(s, {7, 9}, bilinear_direction_height).height, 9);
}

TEST_F(Bilinear, RefusesFactorsBeyondHalfAndDouble) {
  const bmp_handle s = make(10, 5, {{1}, {2}, {3}, {255}});
  const bmp_handle t = make(2, 2, {{9}, {9}, {9}, {9}});
  const std::string before = state(t);
  const bmp_size refused[] = {{21, 5}, {4, 5}, {10, 11}, {10, 2}, {0, 5}, {10, 0}};
  for (const bmp_size size : refused) {
    EXPECT_EQ(bilinear_resize_rgba(t, s, &size, bilinear_direction_width), 0) << size.width << "x" << size.height;
  }
  const bmp_size fine{20, 5};
  EXPECT_EQ(bilinear_resize_rgba(t, s, &fine, 0), 0);
  EXPECT_EQ(bilinear_resize_rgba(t, s, &fine, 3), 0);
  EXPECT_EQ(bilinear_resize_rgba(t, s, nullptr, 1), 0);
  EXPECT_EQ(bilinear_resize_rgba(t, empty(), &fine, 1), 0);
  EXPECT_EQ(bilinear_resize_rgba(0, s, &fine, 1), 0);
  EXPECT_EQ(state(t), before);
}

TEST_F(Bilinear, DoublingAndHalvingALine) {
  picture out = resize(make(2, 1, {{0, 200}, {0}, {0}, {255}}), {4, 1}, bilinear_direction_width);
  EXPECT_EQ(out.plane[0], (std::vector<uint8_t>{0, 50, 150, 200}));
  EXPECT_EQ(out.plane[3], (std::vector<uint8_t>{255, 255, 255, 255}));
  out = resize(make(4, 1, {{10, 20, 30, 40}, {0}, {0}, {255}}), {2, 1}, bilinear_direction_width);
  EXPECT_EQ(out.plane[0], (std::vector<uint8_t>{15, 35}));
  // The same down a column.
  out = resize(make(1, 2, {{0, 200}, {0}, {0}, {255}}), {1, 4}, bilinear_direction_height);
  EXPECT_EQ(out.plane[0], (std::vector<uint8_t>{0, 50, 150, 200}));
}

TEST_F(Bilinear, TransparentNeighboursDoNotDarken) {
  // Transparent black, then opaque red, doubled: the red stays red and the alpha falls linearly.
  const picture out = resize(make(2, 1, {{0, 255}, {0}, {0}, {0, 255}}), {4, 1}, bilinear_direction_width);
  EXPECT_EQ(out.plane[3], (std::vector<uint8_t>{0, 63, 191, 255}));
  EXPECT_EQ(out.plane[0], (std::vector<uint8_t>{0, 255, 255, 255}));
  EXPECT_EQ(out.plane[1], (std::vector<uint8_t>{0, 0, 0, 0}));
}

TEST_F(Bilinear, ResizesOntoItself) {
  const bmp_handle s = make(4, 1, {{10, 20, 30, 40}, {0}, {0}, {255}});
  const bmp_size half{2, 1};
  ASSERT_EQ(bilinear_resize_rgba(s, s, &half, bilinear_direction_width), 1);
  const picture out = read(s);
  EXPECT_EQ(out.width, 2);
  EXPECT_EQ(out.plane[0], (std::vector<uint8_t>{15, 35}));
}

// Every weight pair adds up to 65536, so an opaque solid picture comes back exactly from any resize.
TEST_F(Bilinear, ASolidOpaquePictureKeepsItsValues) {
  const bmp_handle s = make(17, 13, {{201}, {7}, {99}, {255}});
  const bmp_size sizes[] = {{34, 13}, {9, 13}, {23, 13}, {17, 26}, {17, 7}, {17, 19}};
  for (const bmp_size size : sizes) {
    const uint32_t direction = size.height == 13 ? bilinear_direction_width : bilinear_direction_height;
    const picture out = resize(s, size, direction);
    ASSERT_EQ(out.width * out.height, size.width * size.height);
    for (int k = 0; k < 4; ++k) {
      const uint8_t value = k == 0 ? 201 : k == 1 ? 7 : k == 2 ? 99 : 255;
      EXPECT_EQ(out.plane[k], std::vector<uint8_t>(out.plane[k].size(), value)) << size.width << "x" << size.height;
    }
  }
}

// Every pixel against the rule worked out one pixel at a time, on pictures with every alpha: lines
// shorter than the vector blocks, lines of whole blocks and a tail, the last rows of a plane, and
// the factors one half and two.
TEST_F(Bilinear, MatchesTheRulePixelByPixel) {
  struct shape {
    int32_t w, h;
    std::vector<bmp_size> sizes;
  };
  const shape shapes[] = {
      {37, 23, {{74, 23}, {19, 23}, {50, 23}, {37, 46}, {37, 12}, {37, 31}}},
      {1, 1, {{2, 1}, {1, 2}}},
      {3, 2, {{6, 2}, {2, 2}, {3, 4}, {3, 1}}},
      {100, 3, {{200, 3}, {50, 3}, {173, 3}, {67, 3}, {100, 6}, {100, 2}}},
  };
  for (const shape& sh : shapes) {
    const int32_t w = sh.w, h = sh.h;
    std::vector<std::vector<uint8_t>> planes(4, std::vector<uint8_t>(static_cast<size_t>(w * h)));
    uint32_t v = 99;
    for (size_t i = 0; i < planes[0].size(); ++i) {
      for (auto& plane : planes) {
        v = v * 1664525u + 1013904223u;
        plane[i] = static_cast<uint8_t>(v >> 24);
      }
      if (i % 4 == 0) planes[3][i] = 255;
      if (i % 9 == 0) planes[3][i] = 0;
      // A wide picture is opaque on its left half, where whole blocks of pixels are opaque.
      if (w >= 64 && static_cast<int32_t>(i % static_cast<size_t>(w)) < w / 2) planes[3][i] = 255;
    }
    const bmp_handle s = make(w, h, planes);
    const auto rule = [](uint32_t t, uint32_t n, uint32_t m, uint32_t* p, uint32_t* q, uint32_t* wp, uint32_t* wq) {
      const uint32_t step = 65536u * n / m;
      const uint32_t r = (2 * t + 1) * step / 2;
      const uint32_t k = r >> 16, f = r & 0xFFFF;
      if (f == 32768) {
        *p = *q = k, *wp = 65536, *wq = 0;
      } else if (f > 32768) {
        *p = k, *q = k == n - 1 ? k : k + 1, *wp = 98304 - f, *wq = f - 32768;
      } else {
        *p = k == 0 ? 0 : k - 1, *q = k, *wp = 32768 - f, *wq = f + 32768;
      }
    };
    for (const bmp_size size : sh.sizes) {
      const bool across = size.height == h && size.width != w;
      const picture out = resize(s, size, across ? bilinear_direction_width : bilinear_direction_height);
      for (int32_t y = 0; y < out.height; ++y) {
        for (int32_t x = 0; x < out.width; ++x) {
          uint32_t p = 0, q = 0, wp = 0, wq = 0;
          rule(static_cast<uint32_t>(across ? x : y), static_cast<uint32_t>(across ? w : h),
               static_cast<uint32_t>(across ? size.width : size.height), &p, &q, &wp, &wq);
          const size_t ip = across ? static_cast<size_t>(y * w) + p : p * w + static_cast<size_t>(x);
          const size_t iq = across ? static_cast<size_t>(y * w) + q : q * w + static_cast<size_t>(x);
          const uint32_t e = planes[3][ip] * wp + planes[3][iq] * wq;
          const uint32_t alpha = e >> 16;
          const size_t at = static_cast<size_t>(y * out.width + x);
          ASSERT_EQ(out.plane[3][at], alpha);
          for (int k = 0; k < 3; ++k) {
            uint32_t c = 0;
            if (alpha == 255) {
              c = (planes[k][ip] * wp + planes[k][iq] * wq) >> 16;
            } else if (alpha != 0) {
              c = (planes[3][ip] * planes[k][ip] * wp + planes[3][iq] * planes[k][iq] * wq) / e;
            }
            ASSERT_EQ(out.plane[k][at], c) << w << "x" << h << " to " << size.width << "x" << size.height
                                           << " at " << x << "," << y;
          }
        }
      }
    }
  }
}

// The vector path against the portable one on the same pictures: every pair of neighbouring alphas
// with colours at the ends of the range, mixed under many weights (factors just above one half and
// just below two, and both in height), and pictures of random pixels whose alphas are all
// different, clear, opaque or equal in runs, at factors over the whole range.
TEST_F(Bilinear, VectorAndPortablePathsGiveTheSamePixels) {
  const auto both = [&](bmp_handle s, bmp_size size, uint32_t direction) {
    const bmp_handle vector = empty();
    const bmp_handle portable = empty();
    ASSERT_EQ(bilinear_resize_rgba(vector, s, &size, direction), 1);
    ASSERT_EQ(bilinear_resize_rgba_portable(portable, s, &size, direction), 1);
    ASSERT_TRUE(read(vector) == read(portable)) << size.width << "x" << size.height << " direction " << direction;
  };
  // Row y holds every alpha beside alpha y, the colours 0 and 255 swapping from pixel to pixel.
  std::vector<std::vector<uint8_t>> pairs(4, std::vector<uint8_t>(512 * 256));
  for (size_t i = 0; i < 512 * 256; ++i) {
    const size_t x = i % 512, y = i / 512;
    pairs[3][i] = static_cast<uint8_t>(x % 2 == 0 ? y : x / 2);
    for (int k = 0; k < 3; ++k) pairs[k][i] = static_cast<uint8_t>(((x + static_cast<size_t>(k)) % 2) * 255);
  }
  const bmp_handle pair_picture = make(512, 256, pairs);
  for (const int32_t w : {257, 300, 511, 513, 700, 1023}) both(pair_picture, {w, 256}, bilinear_direction_width);
  for (const int32_t h : {129, 255, 257, 511}) both(pair_picture, {512, h}, bilinear_direction_height);

  uint32_t v = 7;
  const auto next = [&v] {
    v = v * 1664525u + 1013904223u;
    return static_cast<uint8_t>(v >> 24);
  };
  for (const int32_t w : {5, 16, 33, 150}) {
    const int32_t h = 40;
    std::vector<std::vector<uint8_t>> planes(4, std::vector<uint8_t>(static_cast<size_t>(w * h)));
    for (size_t i = 0; i < planes[0].size(); ++i) {
      for (auto& plane : planes) plane[i] = next();
      const size_t run = (i / 20) % 4;
      if (run == 1) planes[3][i] = 0;
      if (run == 2) planes[3][i] = 255;
      if (run == 3) planes[3][i] = 90;
    }
    const bmp_handle s = make(w, h, planes);
    for (int32_t side = (w + 1) / 2; side <= 2 * w; side += std::max(1, w / 7)) both(s, {side, h}, bilinear_direction_width);
    for (int32_t side = 20; side <= 80; side += 7) both(s, {w, side}, bilinear_direction_height);
  }
}

TEST_F(Bilinear, ResizedPositions) {
  const bmp_size old_size{10, 3};
  const bmp_size new_size{20, 3};
  bmp_position out{-1, -1};
  ASSERT_EQ(bilinear_get_resized_pos(&out, {0, 2}, &new_size, &old_size, bilinear_direction_width), 1);
  EXPECT_EQ(out.x, 0);
  EXPECT_EQ(out.y, 2);
  ASSERT_EQ(bilinear_get_resized_pos(&out, {9, 1}, &new_size, &old_size, bilinear_direction_width), 1);
  EXPECT_EQ(out.x, 17);
  EXPECT_EQ(out.y, 1);
  // Down a column of 3 grown to 6.
  const bmp_size taller{10, 6};
  ASSERT_EQ(bilinear_get_resized_pos(&out, {4, 2}, &taller, &old_size, bilinear_direction_height), 1);
  EXPECT_EQ(out.x, 4);
  EXPECT_EQ(out.y, 3);  // target 3 mixes rows 1 and 2
  // Halving 4 to 2: pixel 1 is a sample of target 0 (weights 32768 each).
  const bmp_size four{4, 1}, two{2, 1};
  ASSERT_EQ(bilinear_get_resized_pos(&out, {1, 0}, &two, &four, bilinear_direction_width), 1);
  EXPECT_EQ(out.x, 0);
  ASSERT_EQ(bilinear_get_resized_pos(&out, {3, 0}, &two, &four, bilinear_direction_width), 1);
  EXPECT_EQ(out.x, 1);
  // Refusals: outside the old size, bad direction, sizes beyond the factors, missing pointers.
  EXPECT_EQ(bilinear_get_resized_pos(&out, {10, 0}, &new_size, &old_size, 1), 0);
  EXPECT_EQ(bilinear_get_resized_pos(&out, {-1, 0}, &new_size, &old_size, 1), 0);
  EXPECT_EQ(bilinear_get_resized_pos(&out, {0, 0}, &new_size, &old_size, 3), 0);
  const bmp_size too_wide{21, 3};
  EXPECT_EQ(bilinear_get_resized_pos(&out, {0, 0}, &too_wide, &old_size, 1), 0);
  EXPECT_EQ(bilinear_get_resized_pos(nullptr, {0, 0}, &new_size, &old_size, 1), 0);
  EXPECT_EQ(bilinear_get_resized_pos(&out, {0, 0}, nullptr, &old_size, 1), 0);
  EXPECT_EQ(bilinear_get_resized_pos(&out, {0, 0}, &new_size, nullptr, 1), 0);
}

// With the target a bitmap without pixels, any failed allocation leaves it so.
// Width then height in one sweep gives the pixels of the two resizes one after the other, for
// reductions, enlargements and both, on lines shorter and longer than a vector block, with pixels of
// every kind of alpha; it refuses what either resize refuses.
TEST_F(Bilinear, WidthThenHeightMatchesTwoResizes) {
  struct sweep_case {
    bmp_size from;
    bmp_size to;
  };
  const sweep_case cases[] = {
      {{1024, 48}, {640, 30}}, {{37, 41}, {70, 21}}, {{60, 9}, {31, 18}}, {{5, 3}, {10, 6}},
      {{1, 1}, {2, 2}},        {{2, 2}, {1, 1}},     {{33, 17}, {33, 17}}, {{100, 64}, {51, 127}},
  };
  for (const sweep_case& c : cases) {
    const int32_t n = c.from.width * c.from.height;
    std::vector<std::vector<uint8_t>> planes(4, std::vector<uint8_t>(static_cast<size_t>(n)));
    for (int32_t i = 0; i < n; ++i) {
      const uint32_t u = static_cast<uint32_t>(i) * 2654435761u;
      for (int k = 0; k < 3; ++k) planes[static_cast<size_t>(k)][static_cast<size_t>(i)] = static_cast<uint8_t>(u >> (8 * k));
      const uint32_t kind = (u >> 24) % 4;  // clear, opaque or partly covered
      planes[3][static_cast<size_t>(i)] = kind == 0 ? 0 : kind == 1 ? 255 : static_cast<uint8_t>(u >> 26);
    }
    const bmp_handle source = make(c.from.width, c.from.height, planes);
    const picture across = resize(source, {c.to.width, c.from.height}, bilinear_direction_width);
    const bmp_handle between = make(across.width, across.height,
                                    {across.plane[0], across.plane[1], across.plane[2], across.plane[3]});
    const picture expected = resize(between, c.to, bilinear_direction_height);
    const bmp_handle target = empty();
    ASSERT_EQ(bilinear_resize_rgba_width_then_height(target, source, &c.to), 1)
        << c.from.width << "x" << c.from.height;
    EXPECT_TRUE(read(target) == expected) << c.from.width << "x" << c.from.height;
  }

  const bmp_handle source = make(10, 10, {{1}, {2}, {3}, {200}});
  const bmp_handle target = make(3, 3, {{9}, {9}, {9}, {9}});
  const std::string before = state(target);
  const bmp_size refused[] = {{21, 10}, {4, 10}, {10, 21}, {10, 4}, {0, 10}, {10, 0}};
  for (const bmp_size& size : refused) {
    EXPECT_EQ(bilinear_resize_rgba_width_then_height(target, source, &size), 0) << size.width << "x" << size.height;
  }
  const bmp_size good{12, 8};
  EXPECT_EQ(bilinear_resize_rgba_width_then_height(source, source, &good), 0);
  EXPECT_EQ(bilinear_resize_rgba_width_then_height(target, source, nullptr), 0);
  EXPECT_EQ(bilinear_resize_rgba_width_then_height(target, empty(), &good), 0);
  EXPECT_EQ(state(target), before);
}

TEST_F(Bilinear, FailedAllocationsLeaveTheTargetUnchanged) {
  bmp_handle source = 0;
  const bmp_size size{13, 6};
  const allocation_failure_case c{
      "resize",
      [&] {
        source = make(9, 6, {{1}, {2}, {3}, {128}});
        return bmp_rgba_object_create();
      },
      [&](uint32_t t) { return bilinear_resize_rgba(t, source, &size, bilinear_direction_width) == 1; },
      state,
      [&](uint32_t t) {
        bmp_rgba_object_destroy(t);
        bmp_rgba_object_destroy(source);
      }};
  EXPECT_GT(run_allocation_failure_case(c), 0u);
  const bmp_size both{5, 11};
  const allocation_failure_case sweep{
      "width then height",
      [&] {
        source = make(9, 6, {{1}, {2}, {3}, {128}});
        return bmp_rgba_object_create();
      },
      [&](uint32_t t) { return bilinear_resize_rgba_width_then_height(t, source, &both) == 1; },
      state,
      [&](uint32_t t) {
        bmp_rgba_object_destroy(t);
        bmp_rgba_object_destroy(source);
      }};
  EXPECT_GT(run_allocation_failure_case(sweep), 0u);
}

}  // namespace
