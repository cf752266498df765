// The pixel resource: what each kind stores, the grid scaled to the size, the adds a full or
// mismatched grid refuses, and the values init and render refuse.
#include "respixels/respixels.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "support/rgba_pictures.h"
#include "support/units_fixture.h"

namespace {

using pixel = rgba_pixel;
using picture = rgba_picture;

picture read(bmp_handle rgba) { return read_rgba(rgba); }

// Three different channel values, so that a swapped channel would show.
constexpr bmp_color plum{142, 69, 133};
// Neither these values nor the default alpha of 200 occur among the values that the kind test
// adds, so a default cannot be mistaken for a stored channel.
constexpr bmp_color default_color{10, 20, 30};
constexpr uint8_t default_alpha = 200;

class RespixelsTest : public UnitsUpTo<unit_index_respixels> {};

// Adds the n-th pixel (0-based) of the kind; the values differ from pixel to pixel.
int32_t add_pixel(respixels_handle object, int32_t kind, int32_t n) {
  // Pixel 0 starts at 5, pixel 3 at 125. The largest n in use is 5, giving 205 and an alpha of
  // 208; from n = 7 on the value would wrap at 256 and stop matching `stored`.
  const uint8_t v = static_cast<uint8_t>(40 * n + 5);
  const bmp_color c{v, static_cast<uint8_t>(v + 1), static_cast<uint8_t>(v + 2)};
  switch (kind) {
    case respixels_kind_rgba:
      return respixels_add_rgba(object, &c, static_cast<uint8_t>(v + 3));
    case respixels_kind_rgb:
      return respixels_add_rgb(object, &c);
    case respixels_kind_ya:
      return respixels_add_ya(object, v, static_cast<uint8_t>(v + 3));
    case respixels_kind_y:
      return respixels_add_y(object, v);
    default:
      // Kinds outside 1..5 end up here as well, so the test of bad kinds still makes a real add
      // call.
      return respixels_add_a(object, static_cast<uint8_t>(v + 3));
  }
}

// The counterpart of add_pixel: what the render should show for the n-th pixel. Grey is repeated
// in the three colour channels, and a channel that the kind lacks comes from the default colour or
// the default alpha.
pixel stored(int32_t kind, int32_t n) {
  const int32_t v = 40 * n + 5;
  switch (kind) {
    case respixels_kind_rgba:
      return {v, v + 1, v + 2, v + 3};
    case respixels_kind_rgb:
      return {v, v + 1, v + 2, default_alpha};
    case respixels_kind_ya:
      return {v, v, v, v + 3};
    case respixels_kind_y:
      return {v, v, v, default_alpha};
    default:
      return {default_color.r, default_color.g, default_color.b, v + 3};
  }
}

TEST_F(RespixelsTest, EachKindStoresItsPixel) {
  const respixels_handle object = respixels_object_create();
  const bmp_handle target = bmp_rgba_object_create();
  for (int32_t kind = 1; kind <= 5; ++kind) {
    // 2 x 2 into 2 x 2: the pixels are copied as stored.
    const bmp_size same{2, 2};
    // Needed from the second round on, as init refuses an object that is still initialised.
    ASSERT_EQ(respixels_clear(object), 1);
    ASSERT_EQ(respixels_init(object, &same, 2, 2, kind, &default_color, default_alpha), 1);
    // The wrong add tries the next kind, with 5 going back to 1. It comes before the right one, so
    // a pixel stored by mistake would shift the rest and make the fourth right add fail.
    for (int32_t n = 0; n < 4; ++n) {
      // Every other kind's add is refused.
      EXPECT_EQ(add_pixel(object, kind % 5 + 1, n), 0) << kind;
      if (n == 3) {
        EXPECT_EQ(respixels_render(object, target), 0) << "a render before the fourth add";
      }
      ASSERT_EQ(add_pixel(object, kind, n), 1) << kind;
    }
    EXPECT_EQ(add_pixel(object, kind, 4), 0) << "a fifth add";
    ASSERT_EQ(respixels_render(object, target), 1) << kind;
    const picture p = read(target);
    // The pixels fill the grid row by row: n = 2 is the first pixel of the second row, (0, 1).
    for (int32_t n = 0; n < 4; ++n) EXPECT_EQ(p.at(n % 2, n / 2), stored(kind, n)) << kind;
  }
  bmp_rgba_object_destroy(target);
  respixels_object_destroy(object);
}

TEST_F(RespixelsTest, GridIsScaledToTheSize) {
  const respixels_handle object = respixels_object_create();
  const bmp_size size{4, 4};
  ASSERT_EQ(respixels_init(object, &size, 2, 2, respixels_kind_rgb, nullptr, 255), 1);
  // All four pixels are equal, so the enlarged picture has one exact expected value however the
  // scaling mixes neighbours.
  for (int32_t n = 0; n < 4; ++n) ASSERT_EQ(respixels_add_rgb(object, &plum), 1);
  const bmp_handle target = bmp_rgba_object_create();
  ASSERT_EQ(respixels_render(object, target), 1);
  const picture p = read(target);
  ASSERT_EQ(p.width, 4);
  ASSERT_EQ(p.height, 4);
  for (const pixel& q : p.pixels) EXPECT_EQ(q, (pixel{plum.r, plum.g, plum.b, 255}));
  // A missing default colour is black.
  ASSERT_EQ(respixels_clear(object), 1);
  // A grid of one pixel spreads over the whole 4 x 4 picture, so the far corner (3, 3) must show
  // it. The default alpha 0 is not used, since this kind brings its own.
  ASSERT_EQ(respixels_init(object, &size, 1, 1, respixels_kind_a, nullptr, 0), 1);
  ASSERT_EQ(respixels_add_a(object, 77), 1);
  ASSERT_EQ(respixels_render(object, target), 1);
  EXPECT_EQ(read(target).at(3, 3), (pixel{0, 0, 0, 77}));
  bmp_rgba_object_destroy(target);
  respixels_object_destroy(object);
}

TEST_F(RespixelsTest, BadValues) {
  const bmp_size good{4, 4};
  const bmp_size zero{4, 0};
  const bmp_size too_wide{2049, 4};
  struct init_case {
    const char* name;
    const bmp_size* size;
    int32_t columns, rows, kind;
    int32_t expected_init;
    int32_t expected_render;  // after the grid is filled
  };
  // Missing or zero sizes, bad grid counts and bad kinds are refused by init. The limit that 2049
  // exceeds is applied at render, so those two rows are initialised and filled before the refusal
  // shows. 65536 x 65536 is 2^32 pixels, which is refused at init.
  const init_case cases[] = {
      {"good", &good, 2, 2, 1, 1, 1},
      {"no size", nullptr, 2, 2, 1, 0, 0},
      {"size 0", &zero, 2, 2, 1, 0, 0},
      {"columns 0", &good, 0, 2, 1, 0, 0},
      {"rows -1", &good, 2, -1, 1, 0, 0},
      {"kind 0", &good, 2, 2, 0, 0, 0},
      {"kind 6", &good, 2, 2, 6, 0, 0},
      {"size 2049 refused at render", &too_wide, 2, 2, 1, 1, 0},
      {"grid 2049 refused at render", &good, 2049, 1, 1, 1, 0},
      {"grid beyond one heap block", &good, 65536, 65536, 1, 0, 0},
  };
  const respixels_handle object = respixels_object_create();
  const bmp_handle target = bmp_rgba_object_create();
  for (const init_case& c : cases) {
    ASSERT_EQ(respixels_clear(object), 1);
    EXPECT_EQ(respixels_init(object, c.size, c.columns, c.rows, c.kind, nullptr, 9),
              c.expected_init)
        << c.name;
    // After a refused init the object takes no pixels. The `continue` also keeps the oversized
    // grid away from the product below, which would overflow an int32_t.
    if (c.expected_init == 0) {
      EXPECT_EQ(add_pixel(object, c.kind, 0), 0) << c.name;
      continue;
    }
    // The refused second init must leave the first grid as it was, because the adds below still
    // fill that one.
    EXPECT_EQ(respixels_init(object, &good, 2, 2, 1, nullptr, 9), 0) << "still initialised";
    for (int32_t n = 0; n < c.columns * c.rows; ++n) ASSERT_EQ(add_pixel(object, c.kind, n % 6), 1);
    EXPECT_EQ(respixels_render(object, target), c.expected_render) << c.name;
  }
  EXPECT_EQ(respixels_render(0, target), 0);
  bmp_rgba_object_destroy(target);
  EXPECT_EQ(respixels_object_destroy(object), 1);
  EXPECT_EQ(respixels_object_is(object), 0);
}

}  // namespace
