// The figure resource: the colour everywhere with the figure's coverage as alpha, for every figure,
// filled and outlined, and the values init refuses.
#include "resdraw/resdraw.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <vector>

#include "support/units_fixture.h"

namespace {

// The three channels have different values, so a picture with two colour planes swapped fails the
// per-channel checks below.
constexpr bmp_color amber{255, 191, 0};

class ResdrawTest : public UnitsUpTo<unit_index_resdraw> {};

TEST_F(ResdrawTest, ColourEverywhereWithTheFiguresAlpha) {
  const bmp_size size{37, 22};
  const draw_corner_size corner{12, 8};
  // `draw` puts the expected coverage straight into an alpha bitmap. The 3 written in the outline
  // lambdas has to equal the thickness passed to resdraw_init below, and both paths share one
  // corner; changing one side alone breaks the comparison.
  struct figure_case {
    int32_t figure;
    int32_t outline;
    std::function<int32_t(bmp_handle)> draw;
  };
  const figure_case cases[] = {
      {resdraw_figure_rect, 0, [](bmp_handle a) { return draw_rect_area_bmp_a(a); }},
      {resdraw_figure_rect, 1, [](bmp_handle a) { return draw_rect_perimeter_bmp_a(a, 3); }},
      {resdraw_figure_roundrect, 0, [&](bmp_handle a) { return draw_rrec_area_bmp_a(a, &corner); }},
      {resdraw_figure_roundrect, 1,
       [&](bmp_handle a) { return draw_rrec_perimeter_bmp_a(a, &corner, 3); }},
      {resdraw_figure_ellipse, 0, [](bmp_handle a) { return draw_elli_area_bmp_a(a); }},
      {resdraw_figure_ellipse, 1, [](bmp_handle a) { return draw_elli_perimeter_bmp_a(a, 3); }},
  };
  const resdraw_handle object = resdraw_object_create();
  const bmp_handle target = bmp_rgba_object_create();
  const bmp_handle expected = bmp_a_object_create();
  for (const figure_case& c : cases) {
    // Thickness and corner are passed in each case, also where the matching draw takes neither,
    // such as the filled ellipse. Equal alpha then shows that they have no effect there.
    ASSERT_EQ(resdraw_init(object, &size, c.figure, c.outline, 3, &corner, &amber), 1);
    ASSERT_EQ(resdraw_render(object, target), 1);
    ASSERT_EQ(bmp_a_init(expected, &size, 0, 0), 1);
    ASSERT_EQ(c.draw(expected), 1);
    uint32_t n = 0;
    uint8_t *r = nullptr, *g = nullptr, *b = nullptr, *a = nullptr, *e = nullptr;
    ASSERT_EQ(bmp_rgba_get_data(target, nullptr, &n, &r, &g, &b, &a), 1);
    ASSERT_EQ(bmp_a_get_data(expected, nullptr, nullptr, &e), 1);
    ASSERT_EQ(n, 37u * 22u);
    // Equality alone would also accept two empty pictures; a count of fully covered pixels rules
    // that out.
    int32_t opaque = 0;
    for (uint32_t i = 0; i < n; ++i) {
      // Colour is checked where alpha is 0 as well: a pixel outside the figure must still hold
      // 255, 191, 0 and not black.
      ASSERT_EQ(r[i], amber.r) << i;
      ASSERT_EQ(g[i], amber.g) << i;
      ASSERT_EQ(b[i], amber.b) << i;
      ASSERT_EQ(a[i], e[i]) << c.figure << " " << c.outline << " at " << i;
      if (a[i] == 255) ++opaque;
    }
    EXPECT_GT(opaque, 0);
    // The filled rectangle may cover all 814 pixels, so it is exempt; the other cases must have at
    // least one pixel below 255.
    if (c.figure != resdraw_figure_rect || c.outline != 0) {
      EXPECT_LT(opaque, static_cast<int32_t>(n)) << "the figure leaves pixels transparent";
    }
  }
  bmp_a_object_destroy(expected);
  bmp_rgba_object_destroy(target);
  resdraw_object_destroy(object);
}

TEST_F(ResdrawTest, RefusedInitLeavesTheObjectCleared) {
  const bmp_size good{8, 8};
  const bmp_size zero{0, 8};
  const bmp_size too_wide{2049, 8};
  const draw_corner_size corner{4, 4};
  const draw_corner_size corner_too_wide{2049, 4};
  const draw_corner_size corner_negative{4, -1};
  struct init_case {
    const char* name;
    const bmp_size* size;
    int32_t figure, outline, thickness;
    const draw_corner_size* corner;
    const bmp_color* color;
    int32_t expected;
  };
  // Thickness 0 is accepted while outline is 0 and refused once outline is 1. A null corner passes
  // for figures 1 and 3 but not for 2, the rounded rectangle.
  const init_case cases[] = {
      {"good", &good, 1, 0, 0, nullptr, &amber, 1},
      {"no size", nullptr, 1, 0, 0, nullptr, &amber, 0},
      {"size 0", &zero, 1, 0, 0, nullptr, &amber, 0},
      {"size 2049", &too_wide, 1, 0, 0, nullptr, &amber, 0},
      {"figure 0", &good, 0, 0, 0, nullptr, &amber, 0},
      {"figure 4", &good, 4, 0, 0, nullptr, &amber, 0},
      {"outline thickness 0", &good, 3, 1, 0, nullptr, &amber, 0},
      {"outline", &good, 3, 1, 2, nullptr, &amber, 1},
      {"roundrect without corner", &good, 2, 0, 0, nullptr, &amber, 0},
      {"roundrect", &good, 2, 0, 0, &corner, &amber, 1},
      {"corner 2049", &good, 2, 0, 0, &corner_too_wide, &amber, 0},
      {"corner -1", &good, 2, 0, 0, &corner_negative, &amber, 0},
      {"no colour", &good, 1, 0, 0, nullptr, nullptr, 0},
  };
  const resdraw_handle object = resdraw_object_create();
  const bmp_handle target = bmp_rgba_object_create();
  for (const init_case& c : cases) {
    // A good init comes first, so that a render answering 0 afterwards proves the refused init
    // removed a working setup. `expected` therefore serves for both the init and the render.
    ASSERT_EQ(resdraw_init(object, &good, 1, 0, 0, nullptr, &amber), 1);
    EXPECT_EQ(resdraw_init(object, c.size, c.figure, c.outline, c.thickness, c.corner, c.color),
              c.expected)
        << c.name;
    EXPECT_EQ(resdraw_render(object, target), c.expected) << c.name;
  }
  // The last row was refused, so the object is already cleared here, and clearing it again still
  // answers 1.
  EXPECT_EQ(resdraw_clear(object), 1);
  EXPECT_EQ(resdraw_render(object, target), 0);
  EXPECT_EQ(resdraw_render(0, target), 0);
  bmp_rgba_object_destroy(target);
  EXPECT_EQ(resdraw_object_destroy(object), 1);
  EXPECT_EQ(resdraw_object_is(object), 0);
}

}  // namespace
