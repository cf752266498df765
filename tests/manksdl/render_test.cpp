// Rendering parsed slides: the shared fixture slide in every mode, the getters, the byte budget,
// the pre-authored image rules, resolution by exact identifier and the cleanup after a failure.
#include "render_fixture.h"

namespace {

TEST_F(Render, FixtureSlideInModeOne) {
  ASSERT_EQ(parse(document(fixture_slide_children)), 0);
  ASSERT_EQ(render(), 0);
  EXPECT_EQ(record()->state, manksdl_state_rendered);
  const xrepresentation_raw_data l = raw(lead());
  EXPECT_EQ((std::array{l.content_left, l.content_top, l.content_width, l.content_height}),
            (std::array{20, 20, 600, 440}));
  EXPECT_EQ(l.centre_x, 320);
  EXPECT_EQ(l.centre_y, 240);
  ASSERT_EQ(xrepresentation_get_rollover_count(lead()), 1);
  xrepresentation_rollover_data rollover{};
  ASSERT_EQ(xrepresentation_get_rollover_data(lead(), 0, &rollover), 1);
  EXPECT_EQ((std::array{rollover.left, rollover.top, rollover.width, rollover.height}),
            (std::array{385, 393, 150, 45}));
  ASSERT_EQ(xrepresentation_get_piece_count(lead(), 0), 2);
  xrepresentation_piece_data pieces[2] = {};
  ASSERT_EQ(xrepresentation_get_piece_data(lead(), 0, 0, &pieces[0]), 1);
  ASSERT_EQ(xrepresentation_get_piece_data(lead(), 0, 1, &pieces[1]), 1);
  EXPECT_EQ(pieces[0].kind, 102);
  EXPECT_EQ(pieces[1].kind, 101);
  const pixel lit = pixel_at(pieces[1].picture, pieces[1].width / 2, pieces[1].height / 2);
  EXPECT_EQ((std::array{lit.r, lit.g, lit.b}), (std::array<uint8_t, 3>{255, 191, 0}));
  EXPECT_LE(xrepresentation_get_rollover_count(vignette()), 0);
  EXPECT_EQ(pixel_at(l.picture, 320, 240), (pixel{240, 245, 245, 255}));
  EXPECT_EQ(pixel_at(l.picture, 60, 60), (pixel{255, 0, 0, 255}));
  EXPECT_EQ(pixel_at(l.picture, 460, 415), (pixel{0, 28, 70, 255}));
  // The title's ink lies in the title's box and nowhere in the vignette's corner.
  const xrepresentation_raw_data v = raw(vignette());
  EXPECT_EQ(pixel_at(v.picture, 60, 60), (pixel{240, 245, 245, 255}));

  // A second render gives the same pictures.
  const std::string lead_planes = planes_of(l.picture);
  const std::string vignette_planes = planes_of(v.picture);
  const std::string piece_planes = planes_of(pieces[1].picture);
  ASSERT_EQ(render(), 0);
  EXPECT_EQ(planes_of(raw(lead()).picture), lead_planes);
  EXPECT_EQ(planes_of(raw(vignette()).picture), vignette_planes);
  xrepresentation_piece_data again{};
  ASSERT_EQ(xrepresentation_get_piece_data(lead(), 0, 1, &again), 1);
  EXPECT_EQ(planes_of(again.picture), piece_planes);
}

}  // namespace
