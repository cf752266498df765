// Failed heap allocations while a font opens and while a glyph is drawn: the call fails and gives
// back every block it took.
#include <string>

#include "libftext_fixture.h"
#include "support/allocation_failure.h"

namespace {

using namespace libftext_test;

class FontAllocations : public FontFaces {
 protected:
  void SetUp() override {
    FontFaces::SetUp();
    // The pack remembers its resource folder at the first open: take that block before counting.
    open(dejavu_sans, properties());
  }
};

TEST_F(FontAllocations, OpeningAFontFailsCleanly) {
  const allocation_failure_case c = {
      "libftext_init",
      [] { return libftext_object_create(); },
      [this](uint32_t f) {
        const libftext_font_properties p = properties();
        return libftext_init(f, context_, dejavu_sans, &p, 1) == 1;
      },
      [](uint32_t f) { return std::to_string(libftext_get_ascent(f)); },
      [](uint32_t f) { libftext_object_destroy(f); },
  };
  EXPECT_GT(run_allocation_failure_case(c), 0u);
}

// A large CFF collection (Noto Sans CJK, face 0): every allocation of the open fails in turn. The open
// never crashes and gives every block back; when it fails the record is closed. FreeType passes over
// some failed allocations of optional face data, so an open may still succeed: its font then answers
// glyph calls without crashing.
TEST_F(FontAllocations, OpeningALargeCffFaceFailsCleanly) {
  constexpr libftext_physical_font_id noto_sans_cjk = 1220006;  // 122-6c-sans-r, face 0
  const libftext_font_properties p = properties();
  bool ran_through = false;
  uint32_t failed_opens = 0;
  for (uint32_t n = 0; n < 1000 && !ran_through; ++n) {
    const uint64_t blocks = heap_blocks_in_use();
    const uint32_t f = libftext_object_create();
    ASSERT_NE(f, 0u);
    callmem_fail_allocations(n, 0);
    const int32_t opened = libftext_init(f, context_, noto_sans_cjk, &p, 0);
    ran_through = callmem_failed_allocations() == 0;
    callmem_fail_allocations_disarm();
    if (ran_through) {
      EXPECT_EQ(opened, 1);
    }
    if (opened == 1) {
      int32_t width = 0, height = 0, left = 0, top = 0;
      for (uint32_t glyph : {0u, 3u, 36u, 20000u}) {
        libftext_find_glyph_box(f, &width, &height, &left, &top, glyph);
      }
      if (ran_through) {
        EXPECT_EQ(libftext_find_glyph_box(f, &width, &height, &left, &top, 36), 1);
        EXPECT_GT(width, 0);
      }
    } else {
      ++failed_opens;
      EXPECT_EQ(libftext_get_ascent(f), 0) << "allocation " << n;
    }
    libftext_object_destroy(f);
    EXPECT_EQ(heap_blocks_in_use(), blocks) << "allocation " << n;
  }
  EXPECT_TRUE(ran_through);
  EXPECT_GT(failed_opens, 0u);
}

// FreeType keeps the last rendered bitmap in the face's glyph slot, so the heap is counted after a
// successful drawing of the same glyph each time.
TEST_F(FontAllocations, DrawingAGlyphFailsCleanly) {
  libftext_font_properties p = properties();
  p.opacity = 60;
  p.xbold = 50;
  const uint32_t f = open(dejavu_sans, p);
  const bmp_handle target = bmp_a_object_create();
  const bmp_size size = {64, 64};
  ASSERT_EQ(bmp_a_init(target, &size, 1, 0), 1);
  const bmp_position pen = {10, 50};
  auto target_bytes = [&] {
    uint8_t* alpha = nullptr;
    bmp_a_get_data(target, nullptr, nullptr, &alpha);
    return std::string(reinterpret_cast<const char*>(alpha), 64 * 64);
  };
  for (uint32_t glyph : {0u, 36u}) {
    for (auto draw : {&libftext_rasterize_glyph_a, &libftext_rasterize_glyph_rgba}) {
      const bool rgba = draw == &libftext_rasterize_glyph_rgba;
      const bmp_handle picture = rgba ? bmp_rgba_object_create() : target;
      if (rgba) {
        const bmp_color white = {255, 255, 255};
        ASSERT_EQ(bmp_rgba_init(picture, &size, 1, &white, 0), 1);
      }
      ASSERT_EQ(draw(f, picture, &pen, glyph), 1);
      const uint64_t blocks = heap_blocks_in_use();
      bool ran_through = false;
      for (uint32_t n = 0; n < 64 && !ran_through; ++n) {
        bmp_a_init(target, &size, 1, 0);
        const std::string before = target_bytes();
        callmem_fail_allocations(n, 0);
        const int32_t drawn = draw(f, picture, &pen, glyph);
        ran_through = callmem_failed_allocations() == 0;
        callmem_fail_allocations_disarm();
        if (ran_through) {
          EXPECT_EQ(drawn, 1);
        } else if (drawn == 0 && !rgba) {
          EXPECT_EQ(target_bytes(), before) << "glyph " << glyph << ", allocation " << n;
        }
        ASSERT_EQ(draw(f, picture, &pen, glyph), 1);
        EXPECT_EQ(heap_blocks_in_use(), blocks) << "glyph " << glyph << ", allocation " << n;
      }
      EXPECT_TRUE(ran_through);
      if (rgba) bmp_rgba_object_destroy(picture);
    }
  }
  bmp_a_object_destroy(target);
}

}  // namespace
