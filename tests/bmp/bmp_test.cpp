/*
 * Exercises the four bitmap kinds (mask, alpha, RGB and RGBA) through their public handle
 * functions, and a few internal helpers directly. The fixture brings the lower units and then the
 * bitmap unit up before a test, and takes them down in reverse order afterwards. Tests build small
 * bitmaps, fetch raw plane pointers to plant or read bytes, call one operation and compare the
 * result with values worked out by hand, by a second formula or by a Python script. Handles go
 * through a shared list so that the landing finds no live bitmaps.
 */
#include "bmp/bmp.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <functional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "bmp/bmp-internal.h"
#include "rootclass/rootclass.h"
#include "support/temporary_folder.h"
#include "units/units.h"

namespace {

// Start-up and shut-down must get the same value, so that TearDown and the restart inside a test
// take down just what was brought up.
constexpr uint32_t units_below_bmp = units_up_to(unit_index_mstream);

// The units below the bitmap unit, then the bitmap unit itself.
class Bitmaps : public ::testing::Test {
 protected:
  // A failed ASSERT here skips the test body, but gtest still runs TearDown, which is why TearDown
  // asks whether the unit is up before it lands it.
  void SetUp() override {
    ASSERT_EQ(units_start_up(units_table(), units_below_bmp), 1);
    ASSERT_EQ(bmp_unit_takeoff(), 1);
  }
  void TearDown() override {
    // The list doesn't record the kind of a handle, so each one is offered to all four destroy
    // functions. A function refuses a handle of another kind or one that is already destroyed by
    // returning 0, so the surplus calls do nothing and their results are not checked.
    for (bmp_handle h : made_) {
      bmp_m_object_destroy(h);
      bmp_a_object_destroy(h);
      bmp_rgb_object_destroy(h);
      bmp_rgba_object_destroy(h);
    }
    // Some tests land the unit themselves. A landing reports 1 only when no bitmap is alive, so a
    // test that creates a bitmap without keep() and forgets to destroy it fails here.
    if (bmp_unit_is_cruising() != 0) {
      EXPECT_EQ(bmp_unit_landing(), 1);
    }
    units_shut_down(units_table(), units_below_bmp);
  }

  // Returns its argument, so it can wrap a create call directly. A test may still destroy a kept
  // handle itself; the second destroy in TearDown is then refused.
  bmp_handle keep(bmp_handle h) {
    EXPECT_NE(h, 0u);
    made_.push_back(h);
    return h;
  }

  // A W x H alpha bitmap holding the given values (row by row), or filled with one value.
  bmp_handle alpha(int32_t w, int32_t h, std::vector<uint8_t> values) {
    // The vector needs either one entry or w * h entries, since any other length would be read
    // past its end. The bitmap is created with fill 0 and its bytes are then written through the
    // plane pointer, which leaves the fill rules of bmp_a_init out of the picture.
    const bmp_handle a = keep(bmp_a_object_create());
    const bmp_size size{w, h};
    EXPECT_EQ(bmp_a_init(a, &size, 0, 0), 1);
    uint8_t* plane = nullptr;
    bmp_a_get_data(a, nullptr, nullptr, &plane);
    for (size_t i = 0; i < static_cast<size_t>(w * h); ++i) plane[i] = values.size() == 1 ? values[0] : values[i];
    return a;
  }

  // Fill 1 stores the colour as given even when the alpha is 0, so tests can start from
  // transparent pixels that still carry a colour.
  bmp_handle rgba(int32_t w, int32_t h, bmp_color c, int32_t a) {
    const bmp_handle x = keep(bmp_rgba_object_create());
    const bmp_size size{w, h};
    EXPECT_EQ(bmp_rgba_init(x, &size, 1, &c, a), 1);
    return x;
  }

  bmp_handle rgb(int32_t w, int32_t h, bmp_color c) {
    const bmp_handle x = keep(bmp_rgb_object_create());
    const bmp_size size{w, h};
    EXPECT_EQ(bmp_rgb_init(x, &size, 1, &c), 1);
    return x;
  }

  // With value 1 the unused bits of the last byte are set as well, so compare single pixels with
  // bit_of() rather than whole bytes.
  bmp_handle mask(int32_t w, int32_t h, int32_t value) {
    const bmp_handle m = keep(bmp_m_object_create());
    const bmp_size size{w, h};
    EXPECT_EQ(bmp_m_init(m, &size, 1, value), 1);
    return m;
  }

  // An uninitialised bitmap or a refused handle gives an empty vector, so a comparison with
  // expected values fails cleanly instead of reading through a null plane.
  static std::vector<uint8_t> alpha_of(bmp_handle a) {
    bmp_size size{};
    uint32_t n = 0;
    uint8_t* plane = nullptr;
    if (bmp_a_get_data(a, &size, &n, &plane) == 0) return {};
    return std::vector<uint8_t>(plane, plane + n);
  }

  // The four bytes of pixel i of an RGBA bitmap.
  static std::vector<int> pixel(bmp_handle x, uint32_t i) {
    // Pixels are stored as separate planes, one per channel, and i counts row by row: pixel (x, y)
    // has the index y * width + x. The index is not checked against the pixel count.
    uint8_t* p[4] = {};
    EXPECT_EQ(bmp_rgba_get_data(x, nullptr, nullptr, &p[0], &p[1], &p[2], &p[3]), 1);
    return {p[0][i], p[1][i], p[2][i], p[3][i]};
  }

  static std::vector<int> rgb_pixel(bmp_handle x, uint32_t i) {
    uint8_t* p[3] = {};
    EXPECT_EQ(bmp_rgb_get_data(x, nullptr, nullptr, &p[0], &p[1], &p[2]), 1);
    return {p[0][i], p[1][i], p[2][i]};
  }

  // Pixels are packed eight to a byte with the first in the most significant bit, and rows follow
  // one another without padding: in a 3 x 3 mask pixel (1, 1) is bit 4 of byte 0, and pixel 8 is
  // the top bit of byte 1.
  static bool bit_of(bmp_handle m, uint32_t i) {
    uint8_t* bits = nullptr;
    EXPECT_EQ(bmp_m_get_data(m, nullptr, nullptr, &bits), 1);
    return bmp_internal::bit(bits, i);
  }

 private:
  // Handles of all kinds in order of creation, including those a test has destroyed since.
  std::vector<bmp_handle> made_;
};

// ---- Unit life cycle ----------------------------------------------------------------------------

TEST_F(Bitmaps, TakeoffAndLanding) {
  // SetUp has already started the unit, so a second takeoff must report 0 and leave it running.
  EXPECT_EQ(bmp_unit_is_cruising(), 1);
  EXPECT_EQ(bmp_unit_takeoff(), 0);
  // These four bypass keep() on purpose: the landing below has to find them alive, and the unit is
  // down by the time TearDown would destroy them.
  const bmp_handle m = bmp_m_object_create();
  const bmp_handle a = bmp_a_object_create();
  const bmp_handle c = bmp_rgb_object_create();
  const bmp_handle x = bmp_rgba_object_create();
  // The sum reaches 4 only if each of the four checks gives 1.
  EXPECT_EQ(bmp_m_object_is(m) + bmp_a_object_is(a) + bmp_rgb_object_is(c) + bmp_rgba_object_is(x), 4);
  EXPECT_EQ(bmp_a_object_is(m), 0);  // a handle of another kind is refused
  // The class of each kind sits in the top bits: registered in the order m, a, rgb, rgba.
  EXPECT_LT(m >> 22, a >> 22);
  EXPECT_LT(a >> 22, c >> 22);
  EXPECT_LT(c >> 22, x >> 22);
  // A live bitmap makes the landing report 0; the unit is down all the same.
  EXPECT_EQ(bmp_unit_landing(), 0);
  EXPECT_EQ(bmp_unit_is_cruising(), 0);
  // A landing while the unit is down reports 0 too, so the return value alone does not tell this
  // case from a landing with live bitmaps.
  EXPECT_EQ(bmp_unit_landing(), 0);
  EXPECT_EQ(bmp_rgba_object_create(), 0u);
}

// Takeoff registers four classes one after another. Taking the fourth name beforehand makes it
// fail at the last step, when three registrations already have to be undone.
TEST_F(Bitmaps, FailedRegistrationUndoesTheEarlierOnes) {
  ASSERT_EQ(bmp_unit_landing(), 1);
  // SetUp's takeoff has used up the four names, and landing does not hand them back. Restarting
  // the lower units gives a registry where "bmp-rgba" is free, which the ASSERT_NE below relies
  // on.
  units_shut_down(units_table(), units_below_bmp);
  ASSERT_EQ(units_start_up(units_table(), units_below_bmp), 1);
  // The last of the four names is already taken.
  const rootclass_classid taken = rootclass_classid_register("bmp-rgba", 1, 8);
  ASSERT_NE(taken, 0u);
  // A failed takeoff leaves the unit down, so creation gives the null handle and TearDown skips
  // its landing.
  EXPECT_EQ(bmp_unit_takeoff(), 0);
  EXPECT_EQ(bmp_unit_is_cruising(), 0);
  EXPECT_EQ(bmp_m_object_create(), 0u);
  // The three classes registered after it are gone again; their names stay taken.
  for (uint32_t k = 1; k <= 3; ++k) {
    // The class number starts at bit 22, so adding k << 22 to the first id gives the id of the
    // k-th class registered after it. A count of -1 means that no such class is registered.
    EXPECT_EQ(rootclass_get_instance_count(taken + (k << 22)), -1) << k;
  }
  // The class registered by the test itself must survive the undo: it is still known and has 0
  // instances.
  EXPECT_EQ(rootclass_get_instance_count(taken), 0);
  EXPECT_EQ(rootclass_classid_register("bmp-m", 1, 8), 0u);
  EXPECT_EQ(rootclass_classid_register("bmp-rgb", 1, 8), 0u);
}

// ---- Initialisation and conversions -------------------------------------------------------------

TEST_F(Bitmaps, InitAndConversionRules) {
  // The rows of the table below share these bitmaps and run in order, so some depend on what an
  // earlier row left behind. Reordering or removing rows can break the checks of later ones.
  const bmp_color colour{10, 20, 30};
  const bmp_size size3{3, 3};
  const bmp_size size0{0, 3};
  const bmp_size size2049{2049, 1};
  // A side of 2048 is within the limit, so the row that uses it fails because of its value 1 with
  // fill 0 and not because of its size.
  const bmp_size size2048{2048, 1};
  const bmp_handle m = keep(bmp_m_object_create());
  const bmp_handle a = keep(bmp_a_object_create());
  const bmp_handle c = keep(bmp_rgb_object_create());
  const bmp_handle x = keep(bmp_rgba_object_create());
  // Alphas around the threshold 128, in one row.
  const bmp_handle levels = alpha(5, 1, {0, 127, 128, 129, 255});
  // Starts with alpha 0 throughout and then takes over the five alphas of levels, so the
  // mask-from-RGBA rows expect the same bytes as the mask-from-alpha rows.
  const bmp_handle levels_rgba = rgba(5, 1, colour, 0);
  bmp_rgba_set_from_a(levels_rgba, levels);
  const bmp_handle out = keep(bmp_m_object_create());
  // Five pixels fill the top five bits, and 0xF8 drops the three unused ones, whose value is not
  // part of the check. With threshold 128, mode 1 passes 128, 129 and 255, giving 00111000 = 0x38;
  // mode 2 passes only 129 and 255, giving 00011000 = 0x18.
  const auto mask_byte = [&] {
    uint8_t* bits = nullptr;
    bmp_m_get_data(out, nullptr, nullptr, &bits);
    return bits[0] & 0xF8;
  };

  // One row of the table: a deferred call, the return value it must give, and an optional look at
  // the bitmap afterwards. Deferring the call lets the loop run call and check in pairs.
  struct rule {
    const char* what;
    std::function<int32_t()> call;
    int32_t result;
    std::function<int32_t()> check;  // must give 1 afterwards, when present
  };
  // Three patterns recur. Fill 0 accepts no colour and no value or alpha other than 0. Alphas and
  // thresholds count by their low byte only: 0x100 is 0, 0x1A7 is 0xA7 and 0x380 is 128. A refused
  // call must leave the earlier content in place.
  const std::vector<rule> rules = {
      {"m fill 0 value 0", [&] { return bmp_m_init(m, &size3, 0, 0); }, 1, nullptr},
      {"m fill 0 value 1 keeps the bitmap", [&] { return bmp_m_init(m, &size2048, 0, 1); }, 0,
       [&] {
         // A width of 3 comes from the first row, so the refused call has not reshaped the bitmap
         // to 2048 x 1.
         bmp_size s{};
         return bmp_m_get_data(m, &s, nullptr, nullptr) == 1 && s.width == 3 ? 1 : 0;
       }},
      {"m 3x3 filled with 1: two 0xFF bytes", [&] { return bmp_m_init(m, &size3, 1, 1); }, 1,
       [&] {
         // Nine pixels take two bytes. The second holds just one pixel, yet it must read 0xFF,
         // because a fill with 1 also sets the seven unused bits.
         uint32_t count = 0;
         uint8_t* bits = nullptr;
         bmp_m_get_data(m, nullptr, &count, &bits);
         return count == 2 && bits[0] == 0xFF && bits[1] == 0xFF ? 1 : 0;
       }},
      {"m size 0", [&] { return bmp_m_init(m, &size0, 1, 1); }, 0, nullptr},
      {"m size 2049", [&] { return bmp_m_init(m, &size2049, 1, 1); }, 0, nullptr},
      {"m no size", [&] { return bmp_m_init(m, nullptr, 1, 1); }, 0, nullptr},
      {"a fill 0, alpha low byte 0", [&] { return bmp_a_init(a, &size3, 0, 0x100); }, 1, nullptr},
      {"a fill 0, alpha 5", [&] { return bmp_a_init(a, &size3, 0, 5); }, 0, nullptr},
      {"a fill with low byte", [&] { return bmp_a_init(a, &size3, 1, 0x1A7); }, 1,
       [&] { return alpha_of(a) == std::vector<uint8_t>(9, 0xA7) ? 1 : 0; }},
      {"a size 2049", [&] { return bmp_a_init(a, &size2049, 1, 0); }, 0, nullptr},
      {"rgb fill 0 with a colour", [&] { return bmp_rgb_init(c, &size3, 0, &colour); }, 0, nullptr},
      {"rgb fill 1 without a colour", [&] { return bmp_rgb_init(c, &size3, 1, nullptr); }, 0, nullptr},
      {"rgb fill 0, none", [&] { return bmp_rgb_init(c, &size3, 0, nullptr); }, 1, nullptr},
      {"rgb size 0", [&] { return bmp_rgb_init(c, &size0, 1, &colour); }, 0, nullptr},
      {"rgba fill 0 with a colour", [&] { return bmp_rgba_init(x, &size3, 0, &colour, 0); }, 0, nullptr},
      {"rgba fill 0 with alpha 7", [&] { return bmp_rgba_init(x, &size3, 0, nullptr, 7); }, 0, nullptr},
      {"rgba fill 0, alpha low byte 0", [&] { return bmp_rgba_init(x, &size3, 0, nullptr, 0x200); }, 1,
       nullptr},
      {"rgba fill 1 without a colour", [&] { return bmp_rgba_init(x, &size3, 1, nullptr, 9); }, 0, nullptr},
      {"rgba fill 1 alpha 0 keeps the colour", [&] { return bmp_rgba_init(x, &size3, 1, &colour, 0); },
       1, [&] { return pixel(x, 8) == std::vector<int>{10, 20, 30, 0} ? 1 : 0; }},
      {"rgba size 2049", [&] { return bmp_rgba_init(x, &size2049, 1, &colour, 0); }, 0, nullptr},
      {"mask from alpha, mode 1 (>=)", [&] { return bmp_m_fill_from_a(out, levels, 128, 1); }, 1,
       [&] { return mask_byte() == 0x38 ? 1 : 0; }},
      {"mask from alpha, mode 2 (>)", [&] { return bmp_m_init_from_a(out, levels, 0x380, 2); }, 1,
       [&] { return mask_byte() == 0x18 ? 1 : 0; }},
      {"mask from alpha, mode 3 keeps the target", [&] { return bmp_m_fill_from_a(out, levels, 0, 3); },
       0, [&] { return mask_byte() == 0x18 ? 1 : 0; }},
      {"mask from rgba, mode 1", [&] { return bmp_m_init_from_rgba(out, levels_rgba, 128, 1); }, 1,
       [&] { return mask_byte() == 0x38 ? 1 : 0; }},
      {"mask from rgba, mode 2", [&] { return bmp_m_fill_from_rgba(out, levels_rgba, 128, 2); }, 1,
       [&] { return mask_byte() == 0x18 ? 1 : 0; }},
  };
  for (const rule& r : rules) {
    EXPECT_EQ(r.call(), r.result) << r.what;
    // A row with nullptr holds an empty std::function, which tests as false; calling it would
    // throw.
    if (r.check) {
      EXPECT_EQ(r.check(), 1) << r.what;
    }
  }
}

TEST_F(Bitmaps, ConversionsBlackenTransparentPixels) {
  // Two strong colours make it visible which source a pixel came from, and a black pixel can then
  // only come from the rule for alpha 0.
  const bmp_color red{200, 0, 0};
  const bmp_color blue{0, 0, 200};
  const bmp_handle levels = alpha(3, 1, {0, 128, 255});
  // RGBA from alpha: the colour, black under alpha 0.
  const bmp_handle x = keep(bmp_rgba_object_create());
  // The result takes its size from levels. Pixel 0 has alpha 0 and loses its red; pixel 1 keeps it
  // with alpha 128.
  ASSERT_EQ(bmp_rgba_init_from_a(x, levels, &red), 1);
  EXPECT_EQ(pixel(x, 0), (std::vector<int>{0, 0, 0, 0}));
  EXPECT_EQ(pixel(x, 1), (std::vector<int>{200, 0, 0, 128}));
  // RGB from RGBA: black where the source alpha is 0.
  const bmp_handle c = keep(bmp_rgb_object_create());
  // Blue under alpha 0 is stored as given here; it is the next call that gives the pixels the
  // alphas 0, 128 and 255 and clears the colour of the first.
  const bmp_handle pale = rgba(3, 1, blue, 0);
  ASSERT_EQ(bmp_rgba_set_from_a(pale, levels), 1);  // blackens pixel 0
  ASSERT_EQ(bmp_rgb_fill_from_rgba(c, pale), 1);
  EXPECT_EQ(rgb_pixel(c, 0), (std::vector<int>{0, 0, 0}));
  EXPECT_EQ(rgb_pixel(c, 2), (std::vector<int>{0, 0, 200}));
  // RGBA from a mask: colour 2 under alpha 0 becomes black.
  const bmp_handle m = mask(9, 1, 0);
  // The mask is edited in place through its data pointer, since the fill can only give the pixels
  // one common value.
  uint8_t* bits = nullptr;
  bmp_m_get_data(m, nullptr, nullptr, &bits);
  bits[0] = 0x80;  // pixel 0 set
  // Again only the low bytes of the alphas count: 0x1FF gives 255 to set pixels, and 0x100 gives 0
  // to clear ones, so blue is blackened. The target was 3 x 1 and takes the mask's size of 9 x 1.
  ASSERT_EQ(bmp_rgba_fill_from_m(x, m, &red, 0x1FF, &blue, 0x100), 1);
  EXPECT_EQ(pixel(x, 0), (std::vector<int>{200, 0, 0, 255}));
  EXPECT_EQ(pixel(x, 1), (std::vector<int>{0, 0, 0, 0}));
  // Both colours are required, even though the second would be painted with alpha 0.
  EXPECT_EQ(bmp_rgba_fill_from_m(x, m, &red, 255, nullptr, 0), 0);
  // Alpha from a mask, and back.
  const bmp_handle a = keep(bmp_a_object_create());
  // A set bit becomes alpha 255 and a clear bit 0.
  ASSERT_EQ(bmp_a_fill_from_m(a, m), 1);
  EXPECT_EQ(alpha_of(a), (std::vector<uint8_t>{255, 0, 0, 0, 0, 0, 0, 0, 0}));
  // Same-size rules: a different size fails and changes nothing.
  const bmp_handle other = alpha(2, 1, {7});
  const bmp_handle keepers = rgba(3, 1, red, 255);
  // The "set" functions write into the target's existing pixels, so the sizes must match, unlike
  // the "init" and "fill" calls above, which reshape the target.
  EXPECT_EQ(bmp_rgba_set_from_a(keepers, other), 0);
  EXPECT_EQ(pixel(keepers, 0), (std::vector<int>{200, 0, 0, 255}));
  const bmp_handle green = rgb(3, 1, bmp_color{0, 99, 0});
  // Only the colour planes change. The alphas of pale are still 0, 128 and 255, and the rule for
  // alpha 0 is applied again to the new colour.
  ASSERT_EQ(bmp_rgba_set_from_rgb(pale, green), 1);
  EXPECT_EQ(pixel(pale, 0), (std::vector<int>{0, 0, 0, 0}));  // alpha 0 stays black
  EXPECT_EQ(pixel(pale, 1), (std::vector<int>{0, 99, 0, 128}));
  EXPECT_EQ(bmp_rgba_set_from_rgb(pale, rgb(3, 2, bmp_color{1, 1, 1})), 0);
}

// Equality goes by the number of pixels and their bytes, not by the shape: 3 x 2 and 2 x 3 both
// have six pixels, so two uniform bitmaps of these sizes count as the same.
TEST_F(Bitmaps, SameContentComparesPixelCountsAndPlanes) {
  const bmp_color colour{1, 2, 3};
  const bmp_handle wide = rgba(3, 2, colour, 40);
  const bmp_handle tall = rgba(2, 3, colour, 40);
  EXPECT_EQ(bmp_rgba_same_content(wide, tall), 1);
  const bmp_handle copy = keep(bmp_rgba_object_create());
  ASSERT_EQ(bmp_rgba_full_copy(copy, wide), 1);
  EXPECT_EQ(bmp_rgba_same_content(copy, wide), 1);
  uint8_t* a = nullptr;
  bmp_rgba_get_data(copy, nullptr, nullptr, nullptr, nullptr, nullptr, &a);
  // Index 5 is the last of the six pixels and alpha is the last plane, so a comparison that
  // stopped early would miss the change.
  a[5] = 41;
  EXPECT_EQ(bmp_rgba_same_content(copy, wide), 0);
  EXPECT_EQ(bmp_rgba_same_content(wide, rgba(3, 3, colour, 40)), 0);
  // An initialised and an uninitialised bitmap never count as the same content.
  EXPECT_EQ(bmp_rgba_same_content(wide, keep(bmp_rgba_object_create())), 0);
}

// A full copy of a bitmap onto itself succeeds and keeps its pixels (colour bitmaps and masks); an
// uninitialised one fails.
TEST_F(Bitmaps, FullCopyOntoItselfKeepsThePixels) {
  const bmp_handle x = rgba(4, 4, bmp_color{9, 8, 7}, 6);
  const bmp_handle reference = keep(bmp_rgba_object_create());
  // The reference has to be taken before the self-copy, since afterwards there is nothing left to
  // compare the pixels with.
  ASSERT_EQ(bmp_rgba_full_copy(reference, x), 1);
  EXPECT_EQ(bmp_rgba_full_copy(x, x), 1);
  EXPECT_EQ(bmp_rgba_is_initialized(x), 1);
  EXPECT_EQ(bmp_rgba_same_content(x, reference), 1);
  const bmp_handle m = mask(3, 3, 1);
  EXPECT_EQ(bmp_m_full_copy(m, m), 1);
  // Pixel 8 lies in the second byte, so this also notices a mask that lost its tail.
  EXPECT_TRUE(bit_of(m, 8));
  const bmp_handle empty = keep(bmp_a_object_create());
  EXPECT_EQ(bmp_a_full_copy(empty, empty), 0);  // an uninitialised source still fails
}

TEST_F(Bitmaps, MoveHandsThePixelsOnAndEmptiesTheSource) {
  const bmp_handle source = rgba(3, 2, bmp_color{9, 8, 7}, 6);
  const bmp_handle reference = keep(bmp_rgba_object_create());
  ASSERT_EQ(bmp_rgba_full_copy(reference, source), 1);
  // The address of the red plane is kept for a comparison of pointers only: equal addresses prove
  // that the storage itself changed hands and was not copied.
  uint8_t* before = nullptr;
  bmp_rgba_get_data(source, nullptr, nullptr, &before, nullptr, nullptr, nullptr);
  // A target of another size takes the source's size and its very pixels.
  const bmp_handle target = rgba(5, 5, bmp_color{1, 1, 1}, 1);
  ASSERT_EQ(bmp_rgba_move(target, source), 1);
  bmp_size size{};
  uint8_t* after = nullptr;
  ASSERT_EQ(bmp_rgba_get_data(target, &size, nullptr, &after, nullptr, nullptr, nullptr), 1);
  EXPECT_EQ(size.width, 3);
  EXPECT_EQ(size.height, 2);
  EXPECT_EQ(after, before);
  EXPECT_EQ(bmp_rgba_same_content(target, reference), 1);
  // Moving empties the source but does not destroy it: its handle stays valid and it can be
  // initialised again.
  EXPECT_EQ(bmp_rgba_is_initialized(source), 0);
  EXPECT_EQ(bmp_rgba_object_is(source), 1);
  // An empty source, a dead target and a move onto itself.
  EXPECT_EQ(bmp_rgba_move(target, source), 0);
  EXPECT_EQ(bmp_rgba_is_initialized(target), 1);
  // Created without keep() because it is destroyed at once; only the stale handle is needed.
  const bmp_handle dead = bmp_rgba_object_create();
  bmp_rgba_object_destroy(dead);
  // The source must keep its pixels when the target is refused, so the target has to be checked
  // before anything is taken out of the source.
  EXPECT_EQ(bmp_rgba_move(dead, target), 0);
  EXPECT_EQ(bmp_rgba_is_initialized(target), 1);
  // A self-move must not empty the bitmap as an ordinary move empties its source.
  EXPECT_EQ(bmp_rgba_move(target, target), 1);
  EXPECT_EQ(bmp_rgba_same_content(target, reference), 1);
}

// Masks from alpha planes of every length up to a few blocks of thirty-two, at the thresholds'
// edges, in both modes: bit i (first pixel in the most significant bit) set where alpha i passes.
TEST_F(Bitmaps, MaskFromAlphaSetsEachPassingBit) {
  for (int32_t width = 1; width <= 100; ++width) {
    std::vector<uint8_t> values;
    // The step 37 has no common factor with 256, so the values of a row differ from each other
    // before the ends are overwritten, and the term with width shifts the pattern from row to row.
    for (int32_t i = 0; i < width; ++i) values.push_back(static_cast<uint8_t>((i * 37 + width * 11) % 256));
    // The first pixel is the largest alpha and the last the smallest. For width 1 both writes hit
    // the same pixel and the second wins, leaving 0.
    values[0] = 255;
    values[static_cast<size_t>(width - 1)] = 0;
    const bmp_handle a = alpha(width, 1, values);
    // With threshold 0 mode 1 passes every alpha, and with 255 mode 2 passes none. The pair 127
    // and 128 lies where a byte read as signed would turn negative and compare the wrong way
    // round.
    for (const int32_t threshold : {0, 1, 127, 128, 254, 255}) {
      for (const int32_t mode : {1, 2}) {
        // A fresh mask for each combination starts without old bits that could hide a missing
        // write. They stay alive until TearDown: 100 widths x 6 thresholds x 2 modes = 1200 masks.
        const bmp_handle m = keep(bmp_m_object_create());
        ASSERT_EQ(bmp_m_init_from_a(m, a, threshold, mode), 1);
        for (int32_t i = 0; i < width; ++i) {
          // The expected bit comes from a plain comparison of ints, the alpha being promoted from
          // uint8_t, so nothing here depends on the packed layout.
          const bool passes = mode == 2 ? values[static_cast<size_t>(i)] > threshold
                                        : values[static_cast<size_t>(i)] >= threshold;
          ASSERT_EQ(bit_of(m, static_cast<uint32_t>(i)), passes)
              << "width " << width << " threshold " << threshold << " mode " << mode << " pixel " << i;
        }
      }
    }
  }
}

// Destroying ends the handle, while clearing only drops the pixels: after bmp_a_clear the bitmap
// counts as uninitialised and asking for its data gives 0, even with no output requested.
TEST_F(Bitmaps, DestroyFreesTheObject) {
  const bmp_handle x = rgba(8, 8, bmp_color{0, 0, 0}, 0);
  EXPECT_EQ(bmp_rgba_object_destroy(x), 1);
  EXPECT_EQ(bmp_rgba_object_is(x), 0);
  EXPECT_EQ(bmp_rgba_object_destroy(x), 0);
  const bmp_handle a = alpha(2, 2, {1});
  EXPECT_EQ(bmp_a_clear(a), 1);
  EXPECT_EQ(bmp_a_is_initialized(a), 0);
  EXPECT_EQ(bmp_a_get_data(a, nullptr, nullptr, nullptr), 0);
}

// ---- Arithmetic ---------------------------------------------------------------------------------

TEST_F(Bitmaps, DivisionThroughReciprocalsIsExact) {
  // Starts at 1, as there is no quotient for a divisor of 0. The upper limit 65025 is 255 * 255,
  // the largest product of two bytes, and it still fits in 16 bits.
  for (uint32_t d = 1; d < 256; ++d) {
    const uint16_t r = bmp_internal::alpha_reciprocals.r[d];
    for (uint32_t n = 0; n <= 65025; ++n) {
      const uint16_t q = bmp_internal::divide_by_alpha(static_cast<uint16_t>(n), static_cast<uint16_t>(d), r);
      // A plain comparison, as this runs 255 * 65026, about 16.6 million times. FAIL() leaves the
      // test at the first wrong quotient.
      if (q != n / d) FAIL() << n << " / " << d << " gave " << q;
    }
  }
}

// The resulting alpha is 128 + 128 - 64 = 192, where 64 is 128 * 128 / 255 rounded. The source's
// share of the colour is 128 / 192, so red rises to 200 * 128 / 192 = 133, and blue falls by as
// much, to 200 - 133 = 67.
TEST_F(Bitmaps, OverRuleExample) {
  const bmp_handle target = rgba(1, 1, bmp_color{0, 0, 200}, 128);
  const bmp_handle source = rgba(1, 1, bmp_color{200, 0, 0}, 128);
  const bmp_position origin{0, 0};
  ASSERT_EQ(bmp_rgba_insert_rgba(target, source, &origin, 1, 0), 1);
  EXPECT_EQ(pixel(target, 0), (std::vector<int>{133, 0, 67, 192}));
  // Replace copies all four bytes, alpha 0 included.
  const bmp_handle clear = rgba(1, 1, bmp_color{5, 6, 7}, 0);
  // The last argument chooses the rule: 0 blends with the over rule, 1 replaces.
  ASSERT_EQ(bmp_rgba_insert_rgba(target, clear, &origin, 1, 1), 1);
  EXPECT_EQ(pixel(target, 0), (std::vector<int>{5, 6, 7, 0}));
}

TEST_F(Bitmaps, ComposeKeepsTheLargerAlphaOnEqualColour) {
  const bmp_color colour{10, 20, 30};
  const bmp_position origin{0, 0};
  const bmp_size one{1, 1};
  const bmp_handle target = rgba(2, 1, colour, 60);
  // The alpha 0x164 counts by its low byte, 0x64 = 100. The 1 x 1 rectangle reaches only pixel 0,
  // which goes from 60 to 100, while pixel 1 stays at 60.
  ASSERT_EQ(bmp_rgba_insert_alpha_and_color_compose(target, &one, 0x164, &colour, &origin, 1), 1);
  EXPECT_EQ(pixel(target, 0), (std::vector<int>{10, 20, 30, 100}));
  const bmp_handle coverage = alpha(2, 1, {40, 100});
  // Pixel 0 already has 100 and ignores the weaker 40; pixel 1 goes from 60 up to 100.
  ASSERT_EQ(bmp_rgba_insert_a_and_color_compose(target, coverage, &colour, &origin, 1), 1);
  EXPECT_EQ(pixel(target, 0), (std::vector<int>{10, 20, 30, 100}));
  EXPECT_EQ(pixel(target, 1), (std::vector<int>{10, 20, 30, 100}));
  // The over rule adds coverage up where compose does not.
  const bmp_handle over = rgba(1, 1, colour, 60);
  ASSERT_EQ(bmp_rgba_insert_a_and_color(over, alpha(1, 1, {40}), &colour, &origin, 1), 1);
  // The 9 is 60 * 40 / 255 = 9.4 rounded, so the over rule gives 91 where compose would have kept
  // 60.
  EXPECT_EQ(pixel(over, 0), (std::vector<int>{10, 20, 30, 60 + 40 - 9}));
}

// The over, compose and opaque-blend rules against a separate rendering of their formulas in
// Python (compose_reference.py beside this file) on 10,000 random pixel pairs.
TEST_F(Bitmaps, PixelRulesAgreeWithTheReferenceRendering) {
  constexpr int32_t side = 100;
  constexpr uint32_t n = side * side;
  // The fixed seed yields the same pairs in each run, so a reported pair number can be looked up
  // again.
  std::mt19937 random(20261214);
  // Eight numbers per pair: entries 0 to 3 are the source's R, G, B and A, entries 4 to 7 the
  // target's. The input file for the script has the same order.
  std::vector<int> values(n * 8);
  for (uint32_t i = 0; i < n; ++i) {
    for (int k = 0; k < 8; ++k) values[i * 8 + k] = static_cast<int>(random() & 0xFF);
    // Edge cases in fair numbers: alphas 0 and 255, and a source colour equal to the target's.
    const uint32_t pick = random() % 8;
    if (pick == 0) values[i * 8 + 3] = 0;
    if (pick == 1) values[i * 8 + 7] = 0;
    if (pick == 2) values[i * 8 + 3] = 255;
    if (pick == 3) values[i * 8 + 7] = 255;
    if (pick == 4) {
      for (int k = 0; k < 3; ++k) values[i * 8 + k] = values[i * 8 + 4 + k];
    }
  }
  const bmp_size size{side, side};
  // Builds a 100 x 100 bitmap from four of the eight numbers, starting at first: 0 gives the
  // sources, 4 the targets. The bytes are written straight into the planes, so colours under alpha
  // 0 survive and the rules under test get to see them.
  const auto make = [&](int first) {
    const bmp_handle x = keep(bmp_rgba_object_create());
    EXPECT_EQ(bmp_rgba_init(x, &size, 0, nullptr, 0), 1);
    uint8_t* p[4] = {};
    bmp_rgba_get_data(x, nullptr, nullptr, &p[0], &p[1], &p[2], &p[3]);
    for (uint32_t i = 0; i < n; ++i) {
      for (int k = 0; k < 4; ++k) p[k][i] = static_cast<uint8_t>(values[i * 8 + first + k]);
    }
    return x;
  };
  const bmp_handle source = make(0);
  // Each rule changes its target in place, so each needs a target of its own made from the same
  // numbers.
  const bmp_handle over = make(4);
  const bmp_handle composed = make(4);
  const bmp_position origin{0, 0};
  ASSERT_EQ(bmp_rgba_insert_rgba(over, source, &origin, 1, 0), 1);
  // Compose paints one colour per call: run it pixel by pixel through 1 x 1 rectangles.
  for (uint32_t i = 0; i < n; ++i) {
    const bmp_color colour{static_cast<uint8_t>(values[i * 8]), static_cast<uint8_t>(values[i * 8 + 1]),
                           static_cast<uint8_t>(values[i * 8 + 2])};
    // Pixel i of a bitmap 100 wide lies at column i % 100 and row i / 100; pair 250, for example,
    // is at (50, 2).
    const bmp_position at{static_cast<int32_t>(i % side), static_cast<int32_t>(i / side)};
    const bmp_size one{1, 1};
    ASSERT_EQ(bmp_rgba_insert_alpha_and_color_compose(composed, &one, static_cast<uint32_t>(values[i * 8 + 3]),
                                                      &colour, &at, 1),
              1);
  }
  const bmp_handle blended = keep(bmp_rgb_object_create());
  // The RGB bitmap is initialised from an RGBA one only to get its size and planes; the colours
  // are overwritten below.
  ASSERT_EQ(bmp_rgb_init_from_rgba(blended, make(4)), 1);
  uint8_t* target_colour[3] = {};
  bmp_rgb_get_data(blended, nullptr, nullptr, &target_colour[0], &target_colour[1], &target_colour[2]);
  for (uint32_t i = 0; i < n; ++i) {  // undo the blackening under alpha 0: the target is opaque
    for (int k = 0; k < 3; ++k) target_colour[k][i] = static_cast<uint8_t>(values[i * 8 + 4 + k]);
  }
  // The target has no alpha plane, so entry 7 of a pair plays no part in this rule.
  ASSERT_EQ(bmp_rgb_insert_rgba(blended, source, &origin, 1), 1);

  const temporary_folder folder("bmp-compose");
  const std::string input = folder.file("input.txt");
  const std::string output = folder.file("output.txt");
  {
    // The inner block closes the stream before the script starts; otherwise the last lines could
    // still sit in the buffer and the script would read a short file.
    std::ofstream file(input);
    for (uint32_t i = 0; i < n; ++i) {
      for (int k = 0; k < 8; ++k) file << values[i * 8 + k] << (k < 7 ? ' ' : '\n');
    }
  }
  // std::system hands the string to a shell, so the paths go through shell_word first. The pairs
  // reach the script on standard input and the results come back on standard output.
  const std::string command =
      "python3 " + shell_word(std::string(KPRT_SOURCE_DIR) + "/tests/bmp/compose_reference.py") +
      " < " + shell_word(input) + " > " + shell_word(output);
  // Needs python3 on the path. If the script or the shell reports an error the test stops here
  // instead of comparing against an empty file.
  ASSERT_EQ(std::system(command.c_str()), 0) << command;
  std::ifstream file(output);
  uint32_t mismatches = 0;
  for (uint32_t i = 0; i < n; ++i) {
    // Eleven numbers per pair: four for over, four for compose and three for the opaque blend. The
    // values in got are appended in the same order.
    std::vector<int> expected(11);
    // Extraction fails at the end of the file, so output that is too short is reported with its
    // line instead of being compared.
    for (int& v : expected) ASSERT_TRUE(file >> v) << "line " << i;
    std::vector<int> got = pixel(over, i);
    const std::vector<int> c = pixel(composed, i);
    got.insert(got.end(), c.begin(), c.end());
    const std::vector<int> b = rgb_pixel(blended, i);
    got.insert(got.end(), b.begin(), b.end());
    // The && matters: the counter rises only for differing pairs, and it goes on counting after
    // the fifth message, so the final check still shows the full number.
    if (got != expected && ++mismatches <= 5) {
      ADD_FAILURE() << "pair " << i << " differs from the reference rendering";
    }
  }
  EXPECT_EQ(mismatches, 0u);
}

// The bitmap target carries its result from one step to the next, so each expected row below
// builds on the one before.
TEST_F(Bitmaps, AlphaOperations) {
  const bmp_position origin{0, 0};
  const bmp_handle target = alpha(3, 1, {200, 200, 200});
  // Diff takes away the covered share: 200 - 200 = 0, 200 - 0 = 200, and 200 - 78 = 122, where 78
  // is 200 * 100 / 255 rounded.
  ASSERT_EQ(bmp_a_insert_a_diff(target, alpha(3, 1, {255, 0, 100}), &origin, 1), 1);
  EXPECT_EQ(alpha_of(target), (std::vector<uint8_t>{0, 200, 122}));
  // Or adds both and takes off their product: 100 * 122 / 255 = 47.8 rounds to 48, so the third
  // pixel becomes 174. An alpha of 255 stays 255 whatever it meets.
  ASSERT_EQ(bmp_a_insert_a_or(target, alpha(3, 1, {0, 255, 100}), &origin, 1), 1);
  EXPECT_EQ(alpha_of(target), (std::vector<uint8_t>{0, 255, 100 + 122 - 48}));
  // Sup keeps the larger alpha of each pair: 9 over 0, 255 over 9, 250 over 174.
  ASSERT_EQ(bmp_a_insert_a_sup(target, alpha(3, 1, {9, 9, 250}), &origin, 1), 1);
  EXPECT_EQ(alpha_of(target), (std::vector<uint8_t>{9, 255, 250}));
  // The opacity is a percentage, and halves are dropped: 9 gives 4, 255 gives 127 and 250 gives
  // 125.
  ASSERT_EQ(bmp_a_adjust_opacity(target, 50), 1);
  EXPECT_EQ(alpha_of(target), (std::vector<uint8_t>{4, 127, 125}));
  const bmp_handle ones = alpha(2, 1, {255, 1});
  ASSERT_EQ(bmp_a_adjust_opacity(ones, 50), 1);
  EXPECT_EQ(alpha_of(ones), (std::vector<uint8_t>{127, 0}));
  // Reversal is 255 minus the alpha: 127 becomes 128 and 0 becomes 255.
  ASSERT_EQ(bmp_a_reverse_opacity(ones), 1);
  EXPECT_EQ(alpha_of(ones), (std::vector<uint8_t>{128, 255}));
  ASSERT_EQ(bmp_a_adjust_opacity(ones, 100), 1);
  EXPECT_EQ(alpha_of(ones), (std::vector<uint8_t>{128, 255}));
  // A negative opacity is accepted here and acts like 0, whereas bmp_opacity_to_alpha below
  // refuses a value beyond 100.
  ASSERT_EQ(bmp_a_adjust_opacity(ones, -3), 1);
  EXPECT_EQ(alpha_of(ones), (std::vector<uint8_t>{0, 0}));
  EXPECT_EQ(bmp_a_adjust_opacity(keep(bmp_a_object_create()), 50), 0);
  uint8_t out = 1;
  // 50 per cent of 255 is 127.5, which becomes 127, in line with what bmp_a_adjust_opacity did to
  // an alpha of 255.
  EXPECT_EQ(bmp_opacity_to_alpha(50, &out), 1);
  EXPECT_EQ(out, 127);
  EXPECT_EQ(bmp_opacity_to_alpha(101, &out), 0);
  EXPECT_EQ(bmp_opacity_to_alpha(100, nullptr), 0);
}

// ---- Placement ----------------------------------------------------------------------------------

TEST_F(Bitmaps, NineAnchorsWithOddAndEvenSources) {
  // The anchor says which point of the source lands on the position. Anchors 1 to 3 use its left
  // column from top to bottom, 4 to 6 the middle and 7 to 9 the right. A middle anchor subtracts
  // side / 2 and a far one side - 1: for side 4 at 5 that gives 3 and 2, for side 5 it gives 3 and
  // 1. x0 and y0 are the resulting top left corner.
  struct expectation {
    int32_t side;
    bmp_anchor anchor;
    int32_t x0;
    int32_t y0;
  };
  // Position (5, 5); W / 2 rounds down.
  const std::vector<expectation> cases = {
      {5, 1, 5, 5}, {5, 2, 5, 3}, {5, 3, 5, 1}, {5, 4, 3, 5}, {5, 5, 3, 3},
      {5, 6, 3, 1}, {5, 7, 1, 5}, {5, 8, 1, 3}, {5, 9, 1, 1}, {4, 1, 5, 5},
      {4, 2, 5, 3}, {4, 3, 5, 2}, {4, 4, 3, 5}, {4, 5, 3, 3}, {4, 6, 3, 2},
      {4, 7, 2, 5}, {4, 8, 2, 3}, {4, 9, 2, 2},
  };
  // With this position the squares stay between 1 and 9, inside the 12 x 12 target, so no clipping
  // interferes.
  const bmp_position at{5, 5};
  for (const expectation& e : cases) {
    const bmp_handle target = alpha(12, 12, {0});
    ASSERT_EQ(bmp_a_insert_a_copy(target, alpha(e.side, e.side, {255}), &at, e.anchor), 1);
    // The same square is painted twice, once from a source bitmap and once as a plain rectangle,
    // because both ways of inserting must treat the anchor alike.
    const bmp_handle direct = alpha(12, 12, {0});
    const bmp_size size{e.side, e.side};
    ASSERT_EQ(bmp_a_insert_alpha(direct, &size, 255, &at, e.anchor), 1);
    std::vector<uint8_t> expected(144, 0);
    for (int32_t y = e.y0; y < e.y0 + e.side; ++y) {
      for (int32_t x = e.x0; x < e.x0 + e.side; ++x) expected[static_cast<size_t>(y * 12 + x)] = 255;
    }
    EXPECT_EQ(alpha_of(target), expected) << "side " << e.side << " anchor " << e.anchor;
    EXPECT_EQ(alpha_of(direct), expected) << "side " << e.side << " anchor " << e.anchor;
  }
  // Anchor 9 at (9, 9) puts a 10 x 10 source exactly on a 10 x 10 target.
  const bmp_handle target = alpha(10, 10, {0});
  // The far anchor subtracts 10 - 1 = 9 from both coordinates, which gives (0, 0).
  const bmp_position corner{9, 9};
  ASSERT_EQ(bmp_a_insert_a_copy(target, alpha(10, 10, {7}), &corner, 9), 1);
  EXPECT_EQ(alpha_of(target), std::vector<uint8_t>(100, 7));
}

TEST_F(Bitmaps, ClippingAtTheLeftEdge) {
  const bmp_handle source = alpha(3, 1, {1, 2, 3});
  const bmp_handle target = alpha(4, 1, {0});
  // The source covers the columns -3 to -1 and misses the target entirely. That still counts as
  // success and leaves the target as it was.
  const bmp_position outside{-3, 0};
  EXPECT_EQ(bmp_a_insert_a_copy(target, source, &outside, 1), 1);
  EXPECT_EQ(alpha_of(target), (std::vector<uint8_t>{0, 0, 0, 0}));
  // Columns -2 to 0: only the last source pixel, value 3, reaches the target, so clipping must
  // also skip the first two source pixels.
  const bmp_position last_column{-2, 0};
  EXPECT_EQ(bmp_a_insert_a_copy(target, source, &last_column, 1), 1);
  EXPECT_EQ(alpha_of(target), (std::vector<uint8_t>{3, 0, 0, 0}));
  // Clipping at the other end: just the first source pixel fits, in column 3.
  const bmp_position right{3, 0};
  EXPECT_EQ(bmp_a_insert_a_copy(target, source, &right, 1), 1);
  EXPECT_EQ(alpha_of(target), (std::vector<uint8_t>{3, 0, 0, 1}));
  // Far outside: no overflow in the anchor arithmetic.
  const bmp_position far{INT32_MIN, INT32_MAX};
  // Anchor 9 subtracts 3 - 1 = 2 from x, which would go below INT32_MIN in 32-bit arithmetic. The
  // source lies outside, so the target keeps its values from the step before.
  EXPECT_EQ(bmp_a_insert_a_copy(target, source, &far, 9), 1);
  EXPECT_EQ(alpha_of(target), (std::vector<uint8_t>{3, 0, 0, 1}));
}

// For alpha bitmaps, the part of the target that the source does not cover is treated as if the
// source were 0 there, so a source that misses the target clears it completely.
TEST_F(Bitmaps, AndClearsOutsideTheOverlap) {
  const bmp_handle target = alpha(3, 3, {200});
  const bmp_position outside{10, 10};
  EXPECT_EQ(bmp_a_insert_a_and(target, alpha(2, 2, {255}), &outside, 1), 1);
  EXPECT_EQ(alpha_of(target), std::vector<uint8_t>(9, 0));
  const bmp_handle partly = alpha(3, 3, {200});
  const bmp_position middle{1, 1};
  // Only the centre pixel is covered: 200 * 128 / 255 = 100.4 gives 100, and the other eight
  // become 0.
  EXPECT_EQ(bmp_a_insert_a_and(partly, alpha(1, 1, {128}), &middle, 1), 1);
  EXPECT_EQ(alpha_of(partly), (std::vector<uint8_t>{0, 0, 0, 0, 100, 0, 0, 0, 0}));
  // Masks: AND keeps the bits outside the overlap, and a source wholly outside changes nothing.
  const bmp_handle m = mask(3, 3, 1);
  EXPECT_EQ(bmp_m_insert_m_and(m, mask(2, 2, 0), &outside, 1), 1);
  for (uint32_t i = 0; i < 9; ++i) EXPECT_TRUE(bit_of(m, i)) << i;
  EXPECT_EQ(bmp_m_insert_m_and(m, mask(1, 1, 0), &middle, 1), 1);
  // Position (1, 1) in a mask 3 wide is pixel 1 * 3 + 1 = 4, the only one that the zero source
  // clears.
  for (uint32_t i = 0; i < 9; ++i) EXPECT_EQ(bit_of(m, i), i != 4) << i;
  // Diff clears the target where the source is set, here pixels 4 and 5. Pixel 3, to the left of
  // the source in the same row, must stay set.
  EXPECT_EQ(bmp_m_insert_m_diff(m, mask(2, 1, 1), &middle, 1), 1);
  EXPECT_FALSE(bit_of(m, 5));
  EXPECT_TRUE(bit_of(m, 3));
  EXPECT_EQ(bmp_m_insert_m_or(m, mask(1, 1, 1), &middle, 1), 1);
  EXPECT_TRUE(bit_of(m, 4));
}

TEST_F(Bitmaps, EarlyAndLateArgumentChecks) {
  // The order of the argument checks is visible to callers through the return value, and it
  // differs between functions, so moving a check inside one of them can change the results below.
  const bmp_color colour{1, 2, 3};
  const bmp_position origin{0, 0};
  const bmp_handle target_rgba = rgba(4, 4, colour, 0);
  const bmp_handle target_rgb = rgb(4, 4, colour);
  const bmp_handle blank_a = keep(bmp_a_object_create());
  const bmp_handle blank_rgba = keep(bmp_rgba_object_create());
  // Late: an uninitialised source succeeds before the position and anchor are looked at, but not
  // before a missing colour.
  EXPECT_EQ(bmp_rgba_insert_a_and_color(target_rgba, blank_a, &colour, nullptr, 0), 1);
  EXPECT_EQ(bmp_rgba_insert_a_and_color(target_rgba, blank_a, nullptr, &origin, 1), 0);
  EXPECT_EQ(bmp_rgba_insert_a(target_rgba, blank_a, nullptr, 99), 1);
  // An uninitialised target fails, while an uninitialised source above counts as nothing to do.
  EXPECT_EQ(bmp_rgba_insert_a(blank_rgba, alpha(1, 1, {1}), &origin, 1), 0);
  EXPECT_EQ(bmp_rgba_insert_a(target_rgba, alpha(1, 1, {1}), nullptr, 1), 0);
  // Anchors run from 1 to 9, so 10 is refused, and so is 0 further down.
  EXPECT_EQ(bmp_rgba_insert_a(target_rgba, alpha(1, 1, {1}), &origin, 10), 0);
  // Early: position and anchor come first; then an uninitialised source succeeds, except for the
  // alpha-and-colour blend into RGB, which fails.
  EXPECT_EQ(bmp_rgba_insert_rgba(target_rgba, blank_rgba, nullptr, 1, 0), 0);
  EXPECT_EQ(bmp_rgba_insert_rgba(target_rgba, blank_rgba, &origin, 0, 0), 0);
  EXPECT_EQ(bmp_rgba_insert_rgba(target_rgba, blank_rgba, &origin, 1, 0), 1);
  EXPECT_EQ(bmp_rgb_insert_rgba(target_rgb, blank_rgba, &origin, 1), 1);
  EXPECT_EQ(bmp_rgb_insert_a_and_color(target_rgb, blank_a, &colour, &origin, 1), 0);
  EXPECT_EQ(bmp_rgb_insert_a_and_color(target_rgb, alpha(1, 1, {255}), &colour, &origin, 1), 1);
  EXPECT_EQ(rgb_pixel(target_rgb, 0), (std::vector<int>{1, 2, 3}));
  // Sizes.
  const bmp_size too_wide{2049, 1};
  const bmp_size fine{2, 2};
  EXPECT_EQ(bmp_a_insert_alpha(alpha(2, 2, {0}), &too_wide, 1, &origin, 1), 0);
  EXPECT_EQ(bmp_rgb_insert_color(target_rgb, &too_wide, &colour, &origin, 1), 0);
  EXPECT_EQ(bmp_rgb_insert_color(target_rgb, &fine, nullptr, &origin, 1), 0);
  EXPECT_EQ(bmp_rgba_insert_alpha_and_color_compose(blank_rgba, &fine, 1, &colour, &origin, 1), 0);
  // The middle anchor puts the 2 x 2 rectangle at (-1, -1), so most of it is clipped and the call
  // still succeeds.
  EXPECT_EQ(bmp_rgb_insert_color(target_rgb, &fine, &colour, &origin, 5), 1);
}

TEST_F(Bitmaps, RgbBlendAndFills) {
  const bmp_handle target = rgb(3, 1, bmp_color{100, 100, 100});
  // The colour is stored under alpha 0 and the alphas are then raised one by one, which gives a
  // transparent, an opaque and a half covered pixel.
  const bmp_handle source = rgba(3, 1, bmp_color{200, 0, 50}, 0);
  uint8_t* a = nullptr;
  bmp_rgba_get_data(source, nullptr, nullptr, nullptr, nullptr, nullptr, &a);
  a[1] = 255;
  a[2] = 128;
  const bmp_position origin{0, 0};
  ASSERT_EQ(bmp_rgb_insert_rgba(target, source, &origin, 1), 1);
  EXPECT_EQ(rgb_pixel(target, 0), (std::vector<int>{100, 100, 100}));
  EXPECT_EQ(rgb_pixel(target, 1), (std::vector<int>{200, 0, 50}));
  // Each channel moves by 128 / 255 of its distance to the source, rounded: 100 + 50 = 150, 100 -
  // 50 = 50 and 100 - 25 = 75.
  EXPECT_EQ(rgb_pixel(target, 2), (std::vector<int>{150, 50, 75}));
  // RGBA insert of an alpha bitmap: R, G, B become 0 where the alpha is 0.
  const bmp_handle x = rgba(2, 1, bmp_color{9, 9, 9}, 200);
  ASSERT_EQ(bmp_rgba_insert_a(x, alpha(2, 1, {0, 30}), &origin, 1), 1);
  EXPECT_EQ(pixel(x, 0), (std::vector<int>{0, 0, 0, 0}));
  // The alpha is replaced and not blended, 200 becoming 30, while the colour stays as it was.
  EXPECT_EQ(pixel(x, 1), (std::vector<int>{9, 9, 9, 30}));
}

// Source and target overlap with a shift of one pixel. Reading pixels that were just written would
// smear the first one over the row; the right result for the red values 10, 20, 30, 40 is 10, 10,
// 20, 30.
TEST_F(Bitmaps, PlacingABitmapIntoItselfWorksFromACopy) {
  const bmp_handle x = rgba(4, 1, bmp_color{0, 0, 0}, 255);
  uint8_t* r = nullptr;
  bmp_rgba_get_data(x, nullptr, nullptr, &r, nullptr, nullptr, nullptr);
  for (int i = 0; i < 4; ++i) r[i] = static_cast<uint8_t>(10 * (i + 1));
  const bmp_handle copy = keep(bmp_rgba_object_create());
  ASSERT_EQ(bmp_rgba_full_copy(copy, x), 1);
  const bmp_handle expected = keep(bmp_rgba_object_create());
  ASSERT_EQ(bmp_rgba_full_copy(expected, x), 1);
  const bmp_position shifted{1, 0};
  // The expected result comes from the same insert with two separate bitmaps, where no overlap can
  // occur.
  ASSERT_EQ(bmp_rgba_insert_rgba(expected, copy, &shifted, 1, 1), 1);
  ASSERT_EQ(bmp_rgba_insert_rgba(x, x, &shifted, 1, 1), 1);
  EXPECT_EQ(bmp_rgba_same_content(x, expected), 1);
  EXPECT_EQ(pixel(x, 3), (std::vector<int>{30, 0, 0, 255}));
  const bmp_handle a = alpha(4, 1, {1, 2, 3, 4});
  ASSERT_EQ(bmp_a_insert_a_copy(a, a, &shifted, 1), 1);
  EXPECT_EQ(alpha_of(a), (std::vector<uint8_t>{1, 1, 2, 3}));
}

// ---- Rectangle copies, inversion, quarter turns -------------------------------------------------

TEST_F(Bitmaps, AreaCopies) {
  const bmp_handle source = alpha(3, 2, {1, 2, 3, 4, 5, 6});
  const bmp_handle target = alpha(1, 1, {77});
  const bmp_rectangle backwards{5, 0, 3, 2};
  // A refused rectangle must leave the target's size and pixels alone.
  EXPECT_EQ(bmp_a_area_copy(target, source, &backwards), 0);
  EXPECT_EQ(alpha_of(target), (std::vector<uint8_t>{77}));
  const bmp_rectangle clipped{1, -4, 9, 9};
  // The rectangle reaches beyond the source and is cut down to columns 1 and 2 of both rows. The
  // target, 1 x 1 before, takes the size of what is left, 2 x 2.
  ASSERT_EQ(bmp_a_area_copy(target, source, &clipped), 1);
  EXPECT_EQ(alpha_of(target), (std::vector<uint8_t>{2, 3, 5, 6}));
  // Here the result is smaller than the bitmap it is read from, so the source pixels must not be
  // released before they are copied.
  ASSERT_EQ(bmp_a_area_copy(source, source, &clipped), 1);  // onto itself
  EXPECT_EQ(alpha_of(source), (std::vector<uint8_t>{2, 3, 5, 6}));
  const bmp_handle m = mask(3, 3, 0);
  uint8_t* bits = nullptr;
  bmp_m_get_data(m, nullptr, nullptr, &bits);
  bits[0] = 0x88;  // pixels 0 and 4
  const bmp_handle small = mask(1, 1, 1);
  EXPECT_EQ(bmp_m_area_copy(small, m, &backwards), 0);
  EXPECT_TRUE(bit_of(small, 0));
  const bmp_rectangle corner{0, 0, 2, 2};
  // Bits have to be repacked, as the rows become shorter: source pixels 0, 1, 3 and 4 move to bits
  // 0 to 3, so the set pixel 4 ends up in bit 3.
  ASSERT_EQ(bmp_m_area_copy(small, m, &corner), 1);
  EXPECT_TRUE(bit_of(small, 0));
  EXPECT_FALSE(bit_of(small, 1));
  EXPECT_FALSE(bit_of(small, 2));
  EXPECT_TRUE(bit_of(small, 3));
  const bmp_handle inverted = keep(bmp_m_object_create());
  ASSERT_EQ(bmp_m_invert_m(inverted, small), 1);
  EXPECT_FALSE(bit_of(inverted, 0));
  EXPECT_TRUE(bit_of(inverted, 1));
}

TEST_F(Bitmaps, QuarterTurnsOfThreeByTwo) {
  const bmp_handle source = alpha(3, 2, {0, 1, 2, 3, 4, 5});  // value = x + 3 y
  const bmp_handle target = alpha(2, 3, {0});
  ASSERT_EQ(bmp_a_quarter_turn(target, source, 1), 1);
  // Clockwise: (x, y) goes to (H - 1 - y, x) of the 2 x 3 result.
  EXPECT_EQ(alpha_of(target), (std::vector<uint8_t>{3, 0, 4, 1, 5, 2}));
  ASSERT_EQ(bmp_a_quarter_turn(target, source, 0), 1);
  // Counterclockwise: (x, y) goes to (y, W - 1 - x).
  EXPECT_EQ(alpha_of(target), (std::vector<uint8_t>{2, 5, 1, 4, 0, 3}));
  // For alpha bitmaps the target must already have the swapped size, 2 x 3 here. The RGBA turn
  // below shapes its target itself and so accepts an uninitialised one.
  EXPECT_EQ(bmp_a_quarter_turn(alpha(3, 2, {0}), source, 1), 0);
  const bmp_handle x = rgba(3, 2, bmp_color{0, 0, 0}, 0);
  uint8_t* r = nullptr;
  bmp_rgba_get_data(x, nullptr, nullptr, &r, nullptr, nullptr, nullptr);
  for (int i = 0; i < 6; ++i) r[i] = static_cast<uint8_t>(i);
  const bmp_handle turned = keep(bmp_rgba_object_create());
  ASSERT_EQ(bmp_rgba_quarter_turn(turned, x, 1), 1);
  bmp_size size{};
  // The variable r now points into the turned bitmap, so the checks below read the result and not
  // the source.
  bmp_rgba_get_data(turned, &size, nullptr, &r, nullptr, nullptr, nullptr);
  EXPECT_EQ(size.width, 2);
  EXPECT_EQ(size.height, 3);
  EXPECT_EQ(r[1], 0);      // source (0, 0) at (1, 0)
  EXPECT_EQ(r[2 * 2], 5);  // source (2, 1) at (0, 2)
  ASSERT_EQ(bmp_rgba_quarter_turn(x, x, 0), 1);  // onto itself
  // The turn onto itself has changed the size, so the plane pointer has to be fetched again before
  // it is used.
  bmp_rgba_get_data(x, &size, nullptr, &r, nullptr, nullptr, nullptr);
  EXPECT_EQ(size.width, 2);
  EXPECT_EQ(std::vector<uint8_t>(r, r + 6), (std::vector<uint8_t>{2, 5, 1, 4, 0, 3}));
}

// ---- Background fills ---------------------------------------------------------------------------

// The checkerboard's own formula: colour 2 where the cell numbers add up to an odd number.
bool is_colour2(int64_t x, int64_t y, const bmp_rgb_pattern& p) {
  // Integer division in C++ rounds towards zero, which would merge the cells on both sides of the
  // offset into one. Going down by one for a negative n with a remainder keeps them apart: -5 / 10
  // is 0 but must be -1. This needs a positive d.
  const auto floor_div = [](int64_t n, int64_t d) { return n / d - ((n % d != 0 && n < 0) ? 1 : 0); };
  // A negative sum works as well, since -1 & 1 is 1.
  return ((floor_div(x - p.offset_x, p.cell_width) + floor_div(y - p.offset_y, p.cell_height)) & 1) != 0;
}

TEST_F(Bitmaps, CheckerboardOffsets) {
  const bmp_color one{255, 255, 255};
  const bmp_color two{10, 20, 30};
  const bmp_handle c = rgb(25, 25, bmp_color{0, 0, 0});
  bmp_rgb_pattern p{2, one, two, 10, 10, 0, 0};
  ASSERT_EQ(bmp_rgb_fill_pattern(c, &p), 1);
  EXPECT_EQ(rgb_pixel(c, 0), (std::vector<int>{255, 255, 255}));
  EXPECT_EQ(rgb_pixel(c, 10), (std::vector<int>{10, 20, 30}));
  // Pixel (10, 10) lies in cell 1 both across and down; the sum 2 is even, so it has colour 1
  // again.
  EXPECT_EQ(rgb_pixel(c, 10 * 25 + 10), (std::vector<int>{255, 255, 255}));
  p.offset_x = 5;
  ASSERT_EQ(bmp_rgb_fill_pattern(c, &p), 1);
  // With the offset 5, pixel 0 lies at -5, in cell -1, which is odd and so has colour 2.
  EXPECT_EQ(rgb_pixel(c, 0), (std::vector<int>{10, 20, 30}));
  // Every pixel, for a few shapes, offsets of both signs and cells up to 2048.
  const std::vector<bmp_rgb_pattern> patterns = {
      {2, one, two, 3, 7, -4, 11}, {2, one, two, 1, 1, 0, 0}, {2, one, two, 2048, 5, 2040, -3},
      {2, one, two, 6, 2048, -13, 2047}};
  // The same bitmap is filled again for each pattern, so a pixel that a fill left out would show
  // the colour of the pattern before.
  for (const bmp_rgb_pattern& q : patterns) {
    ASSERT_EQ(bmp_rgb_fill_pattern(c, &q), 1);
    for (int32_t y = 0; y < 25; ++y) {
      for (int32_t x = 0; x < 25; ++x) {
        const std::vector<int> want =
            is_colour2(x, y, q) ? std::vector<int>{10, 20, 30} : std::vector<int>{255, 255, 255};
        ASSERT_EQ(rgb_pixel(c, static_cast<uint32_t>(y * 25 + x)), want) << x << "," << y;
      }
    }
  }
}

// Cells wider or taller than 2048 are clipped to the bitmap and alternate like smaller cells: the
// checkerboard does not collapse into colour 1.
TEST_F(Bitmaps, CheckerboardCellsAboveTheMaximumSide) {
  const bmp_color one{1, 1, 1};
  const bmp_color two{2, 2, 2};
  const bmp_handle c = rgb(20, 20, bmp_color{0, 0, 0});
  // Column x lies x + 4090 into the pattern, so the first cell ends between column 5 (4095) and
  // column 6 (4096). The height of 3000 covers all 20 rows, so colour 2 must reach down to the
  // last one.
  const bmp_rgb_pattern p{2, one, two, 4096, 3000, -4090, 0};
  ASSERT_EQ(bmp_rgb_fill_pattern(c, &p), 1);
  EXPECT_EQ(rgb_pixel(c, 5), (std::vector<int>{1, 1, 1}));  // x + 4090 < 4096
  EXPECT_EQ(rgb_pixel(c, 6), (std::vector<int>{2, 2, 2}));
  EXPECT_EQ(rgb_pixel(c, 19 * 20 + 6), (std::vector<int>{2, 2, 2}));
}

TEST_F(Bitmaps, PatternKindRules) {
  const bmp_handle c = rgb(2, 2, bmp_color{7, 7, 7});
  // Kind 1 is a plain fill with the first colour. It demands a black second colour, so even a
  // single 1 in blue is refused, while cell sizes of 0 are accepted.
  const bmp_rgb_pattern grey{1, bmp_color{0, 0, 0}, bmp_color{0, 0, 1}, 0, 0, 0, 0};
  EXPECT_EQ(bmp_rgb_fill_pattern(c, &grey), 0);
  EXPECT_EQ(rgb_pixel(c, 0), (std::vector<int>{7, 7, 7}));
  const bmp_rgb_pattern plain{1, bmp_color{4, 5, 6}, bmp_color{0, 0, 0}, 0, 0, 0, 0};
  EXPECT_EQ(bmp_rgb_fill_pattern(c, &plain), 1);
  EXPECT_EQ(rgb_pixel(c, 3), (std::vector<int>{4, 5, 6}));
  // Kind 2 has to divide by the cell sizes, so one of them being 0 is enough to refuse the
  // pattern.
  const bmp_rgb_pattern no_cells{2, bmp_color{4, 5, 6}, bmp_color{0, 0, 0}, 0, 3, 0, 0};
  EXPECT_EQ(bmp_rgb_fill_pattern(c, &no_cells), 0);
  const bmp_rgb_pattern other{3, bmp_color{4, 5, 6}, bmp_color{0, 0, 0}, 0, 0, 0, 0};
  EXPECT_EQ(bmp_rgb_fill_pattern(c, &other), 0);
}

}  // namespace
