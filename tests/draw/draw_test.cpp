// Shape drawing into alpha bitmaps: rectangles, ellipses and rounded rectangles, filled or outlined.
#include "draw/draw.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "support/rgba_pictures.h"
#include "support/units_fixture.h"

namespace {

struct alpha_picture {
  int32_t width = 0;
  int32_t height = 0;
  std::vector<uint8_t> values;
  uint8_t at(int32_t x, int32_t y) const { return values[static_cast<size_t>(y * width + x)]; }
  bool operator==(const alpha_picture&) const = default;
};

alpha_picture read(bmp_handle a) {
  alpha_picture p;
  bmp_size size{};
  p.values = read_alpha(a, &size);
  p.width = size.width;
  p.height = size.height;
  return p;
}

uint64_t fingerprint(const alpha_picture& p) {
  uint64_t h = 14695981039346656037ull;
  const auto add = [&h](uint8_t byte) {
    h ^= byte;
    h *= 1099511628211ull;
  };
  for (int32_t v : {p.width, p.height}) {
    for (int i = 0; i < 4; ++i) add(static_cast<uint8_t>(static_cast<uint32_t>(v) >> (8 * i)));
  }
  for (uint8_t b : p.values) add(b);
  return h;
}

// With KPRT_GOLDEN_DIR set, writes the picture there as <name>-WxH.a to be looked at.
void write_for_review(const std::string& name, const alpha_picture& p) {
  const char* dir = std::getenv("KPRT_GOLDEN_DIR");
  if (dir == nullptr) return;
  std::ofstream out(std::string(dir) + "/" + name + "-" + std::to_string(p.width) + "x" +
                        std::to_string(p.height) + ".a",
                    std::ios::binary);
  out.write(reinterpret_cast<const char*>(p.values.data()), static_cast<std::streamsize>(p.values.size()));
}

bool symmetric(const alpha_picture& p) {
  for (int32_t y = 0; y < p.height; ++y) {
    for (int32_t x = 0; x < p.width; ++x) {
      if (p.at(x, y) != p.at(p.width - 1 - x, y) || p.at(x, y) != p.at(x, p.height - 1 - y)) return false;
    }
  }
  return true;
}

class Draw : public UnitsUpTo<unit_index_draw> {
 protected:
  void TearDown() override {
    for (bmp_handle h : made_) bmp_a_object_destroy(h);
    made_.clear();
    UnitsUpTo<unit_index_draw>::TearDown();
  }

  // A W x H alpha bitmap filled with the value.
  bmp_handle target(int32_t w, int32_t h, uint8_t value = 77) {
    const bmp_handle a = bmp_a_object_create();
    EXPECT_NE(a, 0u);
    made_.push_back(a);
    const bmp_size size{w, h};
    EXPECT_EQ(bmp_a_init(a, &size, 1, value), 1);
    return a;
  }

  alpha_picture drawn(int32_t w, int32_t h, const std::function<int32_t(bmp_handle)>& draw) {
    const bmp_handle a = target(w, h);
    EXPECT_EQ(draw(a), 1);
    return read(a);
  }

 private:
  std::vector<bmp_handle> made_;
};

TEST_F(Draw, RectangleFrameOfThicknessTwo) {
  const alpha_picture p = drawn(10, 6, [](bmp_handle a) { return draw_rect_perimeter_bmp_a(a, 2); });
  for (int32_t y = 0; y < 6; ++y) {
    for (int32_t x = 0; x < 10; ++x) {
      const bool band = y < 2 || y >= 4 || x < 2 || x >= 8;
      EXPECT_EQ(p.at(x, y), band ? 255 : 0) << x << "," << y;
    }
  }
}

TEST_F(Draw, ThickFramesFillAndThinBitmapsAreFull) {
  const std::vector<uint8_t> full(7 * 5, 255);
  EXPECT_EQ(drawn(7, 5, [](bmp_handle a) { return draw_rect_perimeter_bmp_a(a, 3); }).values, full);
  EXPECT_EQ(drawn(1, 6, [](bmp_handle a) { return draw_rect_perimeter_bmp_a(a, 1); }).values,
            std::vector<uint8_t>(6, 255));
  EXPECT_EQ(drawn(7, 5, [](bmp_handle a) { return draw_rect_area_bmp_a(a); }).values, full);
}

TEST_F(Draw, ThicknessZeroOrBelowClears) {
  const draw_corner_size corner{4, 4};
  const std::function<int32_t(bmp_handle, int32_t)> outlines[] = {
      [](bmp_handle a, int32_t t) { return draw_rect_perimeter_bmp_a(a, t); },
      [](bmp_handle a, int32_t t) { return draw_elli_perimeter_bmp_a(a, t); },
      [&corner](bmp_handle a, int32_t t) { return draw_rrec_perimeter_bmp_a(a, &corner, t); },
  };
  for (const auto& outline : outlines) {
    for (int32_t t : {0, -3}) {
      EXPECT_EQ(drawn(6, 4, [&](bmp_handle a) { return outline(a, t); }).values, std::vector<uint8_t>(24, 0));
    }
  }
  // The corner size is still required.
  EXPECT_EQ(draw_rrec_perimeter_bmp_a(target(3, 3), nullptr, 0), 0);
}

TEST_F(Draw, SmallEllipses) {
  EXPECT_EQ(drawn(1, 1, draw_elli_area_bmp_a).values, std::vector<uint8_t>{255});
  EXPECT_EQ(drawn(2, 2, draw_elli_area_bmp_a).values, std::vector<uint8_t>(4, 255));
}

// An odd size takes its centre row and column from the quarter's first row and column.
TEST_F(Draw, OddEllipsesAreSymmetric) {
  for (const bmp_size size : {bmp_size{5, 3}, bmp_size{9, 7}, bmp_size{31, 12}, bmp_size{1, 9}}) {
    const alpha_picture p = drawn(size.width, size.height, draw_elli_area_bmp_a);
    EXPECT_TRUE(symmetric(p)) << size.width << "x" << size.height;
    // The outline touches the middle of every side.
    EXPECT_EQ(p.at(size.width / 2, 0) > 0, true);
    EXPECT_EQ(p.at(0, size.height / 2) > 0, true);
  }
  const alpha_picture p = drawn(5, 3, draw_elli_area_bmp_a);
  // Quarter 3 x 2, f = round(4 / sqrt(13)) = 1: its row 0 (h = 3) is full; below it column 0
  // (v = 2) is full, columns 1 and 2 get trunc(0.8856 x 255) and trunc(0.4907 x 255).
  EXPECT_EQ(p.values, (std::vector<uint8_t>{125, 225, 255, 225, 125,  //
                                            255, 255, 255, 255, 255,  //
                                            125, 225, 255, 225, 125}));
}

TEST_F(Draw, RoundedRectangles) {
  // A corner with no height is a plain rectangle, filled and outlined.
  const draw_corner_size flat{0, 10};
  EXPECT_EQ(drawn(8, 6, [&](bmp_handle a) { return draw_rrec_area_bmp_a(a, &flat); }).values,
            std::vector<uint8_t>(48, 255));
  EXPECT_EQ(drawn(10, 6, [&](bmp_handle a) { return draw_rrec_perimeter_bmp_a(a, &flat, 2); }),
            drawn(10, 6, [](bmp_handle a) { return draw_rect_perimeter_bmp_a(a, 2); }));
  // A corner larger than the bitmap is limited to it: the filled form is the ellipse.
  const draw_corner_size huge{100, 100};
  EXPECT_EQ(drawn(13, 8, [&](bmp_handle a) { return draw_rrec_area_bmp_a(a, &huge); }),
            drawn(13, 8, draw_elli_area_bmp_a));
  EXPECT_EQ(drawn(13, 8, [&](bmp_handle a) { return draw_rrec_perimeter_bmp_a(a, &huge, 2); }),
            drawn(13, 8, [](bmp_handle a) { return draw_elli_perimeter_bmp_a(a, 2); }));
  // Straight edges between the corners.
  const draw_corner_size corner{6, 4};
  const alpha_picture p = drawn(20, 12, [&](bmp_handle a) { return draw_rrec_area_bmp_a(a, &corner); });
  EXPECT_TRUE(symmetric(p));
  EXPECT_EQ(p.at(10, 0), 255);
  EXPECT_EQ(p.at(0, 6), 255);
  EXPECT_LT(p.at(0, 0), 255);
  EXPECT_EQ(draw_rrec_area_bmp_a(target(3, 3), nullptr), 0);
}

TEST_F(Draw, EllipseRingHasAHole) {
  const alpha_picture ring = drawn(21, 15, [](bmp_handle a) { return draw_elli_perimeter_bmp_a(a, 1); });
  EXPECT_TRUE(symmetric(ring));
  EXPECT_EQ(ring.at(10, 7), 0);
  EXPECT_EQ(ring.at(10, 0), 255);
  EXPECT_EQ(ring.at(0, 7), 255);
  // A ring as thick as the smaller half is the filled ellipse.
  EXPECT_EQ(drawn(21, 15, [](bmp_handle a) { return draw_elli_perimeter_bmp_a(a, 8); }),
            drawn(21, 15, draw_elli_area_bmp_a));
}

TEST_F(Draw, RefusesBitmapsWithoutPixels) {
  const bmp_handle a = bmp_a_object_create();
  const draw_corner_size corner{2, 2};
  EXPECT_EQ(draw_rect_area_bmp_a(a), 0);
  EXPECT_EQ(draw_rect_perimeter_bmp_a(a, 1), 0);
  EXPECT_EQ(draw_elli_area_bmp_a(a), 0);
  EXPECT_EQ(draw_elli_perimeter_bmp_a(a, 1), 0);
  EXPECT_EQ(draw_rrec_area_bmp_a(a, &corner), 0);
  EXPECT_EQ(draw_rrec_perimeter_bmp_a(a, &corner, 1), 0);
  EXPECT_EQ(draw_rect_area_bmp_a(0), 0);
  bmp_a_object_destroy(a);
}

// Fingerprints of shapes that were looked at once as images (KPRT_GOLDEN_DIR writes them).
TEST_F(Draw, GoldenShapes) {
  const draw_corner_size corner{24, 16};
  struct golden {
    const char* name;
    alpha_picture shape;
    uint64_t hash;
  };
  const golden goldens[] = {
      {"ellipse-area", drawn(61, 40, draw_elli_area_bmp_a), 0x772d1e65e1caf008ull},
      {"ellipse-ring-3", drawn(50, 33, [](bmp_handle a) { return draw_elli_perimeter_bmp_a(a, 3); }), 0x805c3c67d7a8e428ull},
      {"rounded-frame-2", drawn(64, 41, [&](bmp_handle a) { return draw_rrec_perimeter_bmp_a(a, &corner, 2); }), 0x549c5636581463f4ull},
  };
  for (const golden& g : goldens) {
    write_for_review(g.name, g.shape);
    EXPECT_EQ(fingerprint(g.shape), g.hash) << g.name << std::hex << " 0x" << fingerprint(g.shape);
  }
}

}  // namespace
