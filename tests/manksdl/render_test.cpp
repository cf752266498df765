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

namespace {

// The codes of the six render getters, in the order: rendered slide, lead, vignette, prepared
// resource, layer, pre-authored images information.
std::array<int32_t, 6> getter_codes(uint32_t manager, ustring id) {
  std::array<int32_t, 6> codes{};
  uint32_t a = 0;
  uint32_t b = 0;
  manksdl_prepared_resource picture{};
  manksdl_render_get_rendered_slide(manager, &a, &b, &codes[0]);
  manksdl_render_get_lead_representation(manager, &a, &codes[1]);
  manksdl_render_get_vignette_representation(manager, &a, &codes[2]);
  manksdl_render_get_prepared_resource(manager, id, &picture, &codes[3]);
  manksdl_render_get_layer(manager, id, &a, &codes[4]);
  manksdl_render_get_pre_authored_images_error_info(manager, 0, nullptr, &codes[5]);
  return codes;
}

TEST_F(Render, GetterCodesByState) {
  const ustring id = text("grid");
  struct row {
    const char* name;
    std::string document;  // empty: nothing parsed
    int32_t mode;          // 0: not rendered
    std::array<int32_t, 6> codes;
  };
  const std::string fixture = document(fixture_slide_children);
  const std::string redirection = document(
      "<file fileid=\"a\" nature=\"static\" name=\"/a.ksdl\"/><redirect fileref=\"a\"/>");
  const row rows[] = {
      {"empty", "", 0, {103703, 103503, 103603, 103303, 103403, 103103}},
      {"parse failed", document("<bogus/>"), 0, {103704, 103504, 103604, 103304, 103404, 103104}},
      {"redirection", redirection, 0, {103705, 103505, 103605, 103305, 103405, 103105}},
      {"parsed", fixture, 0, {103706, 103506, 103606, 103306, 103406, 103107}},
      {"mode 1", fixture, 1, {0, 0, 0, 103307, 103407, 103106}},
      {"mode 2", fixture, 2, {0, 0, 0, 103307, 103407, 103106}},
      {"mode 3", fixture, 3, {0, 0, 0, 0, 103408, 103106}},
      {"mode 4", fixture, 4, {0, 0, 0, 0, 103408, 103106}},
  };
  for (const row& r : rows) {
    ASSERT_EQ(manksdl_clear(manager_), 1);
    if (!r.document.empty()) parse(r.document);
    if (r.mode != 0) {
      ASSERT_EQ(render(r.mode), 0) << r.name;
    }
    EXPECT_EQ(getter_codes(manager_, id), r.codes) << r.name;
  }
  // Bad handles and arguments, and a null out.
  EXPECT_EQ(getter_codes(0, id), (std::array{103701, 103501, 103601, 103301, 103401, 103101}));
  int32_t code = 0;
  EXPECT_EQ(manksdl_render_get_rendered_slide(manager_, nullptr, nullptr, &code), 0);
  EXPECT_EQ(code, 103702);
  EXPECT_EQ(manksdl_render_get_layer(manager_, 0, nullptr, &code), 0);
  EXPECT_EQ(code, 103401);
  EXPECT_EQ(manksdl_render_get_pre_authored_images_error_info(manager_, id + 0x10000, nullptr,
                                                              &code),
            0);
  EXPECT_EQ(code, 103102);
  EXPECT_EQ(manksdl_render_perform(manager_, 1, nullptr), 0);
}

TEST_F(Render, PerformRefusalsChangeNothing) {
  struct row {
    const char* name;
    std::string document;
    int32_t mode;
    int32_t code;
    int32_t state;
  };
  const std::string redirection = document(
      "<file fileid=\"a\" nature=\"static\" name=\"/a.ksdl\"/><redirect fileref=\"a\"/>");
  const row rows[] = {
      {"mode 0", document(fixture_slide_children), 0, 103002, 110},
      {"mode 5", document(fixture_slide_children), 5, 103002, 110},
      {"empty", "", 1, 103003, 100},
      {"parse failed", document("<bogus/>"), 1, 103004, 111},
      {"redirection", redirection, 1, 103006, 110},
  };
  for (const row& r : rows) {
    ASSERT_EQ(manksdl_clear(manager_), 1);
    if (!r.document.empty()) parse(r.document);
    EXPECT_EQ(render(r.mode), r.code) << r.name;
    EXPECT_EQ(record()->state, r.state) << r.name;
  }
  int32_t code = 0;
  EXPECT_EQ(manksdl_render_perform(0, 1, &code), 0);
  EXPECT_EQ(code, 103001);
}

TEST_F(Render, KeepingModesHandOutPicturesAndLayerCopies) {
  ASSERT_EQ(parse(document(fixture_slide_children)), 0);
  for (const int32_t mode : {3, 4}) {
    ASSERT_EQ(render(mode), 0) << mode;
    const bmp_handle grid = prepared("grid");
    EXPECT_EQ(pixel_at(grid, 0, 0), (pixel{255, 0, 0, 255}));
    EXPECT_EQ(pixel_at(grid, 63, 63), (pixel{255, 255, 255, 255}));
    // Every resource stays, the last-used ones too.
    EXPECT_NE(prepared("idle"), 0u);
    xlayer_raw_data lit{};
    ASSERT_EQ(xlayer_get_raw_data(layer_copy("go_lit"), &lit), 1);
    EXPECT_EQ((std::array{lit.left, lit.top, lit.width, lit.height}),
              (std::array{385, 393, 150, 45}));
    EXPECT_EQ(lit.combine, xlayer_combine_clip);
    EXPECT_EQ(lit.visible, xlayer_visible_selected);
    xlayer_raw_data back{};
    ASSERT_EQ(xlayer_get_raw_data(layer_copy("back"), &back), 1);
    EXPECT_EQ(back.combine, xlayer_combine_add);
    EXPECT_EQ(pixel_at(back.picture, 300, 220), (pixel{240, 245, 245, 255}));
  }
}

TEST_F(Render, BrokenRuleFailsOnlyTheEnforcingModes) {
  // A lone 100 x 100 square: far fewer visible pixels than a quarter of the screen.
  const std::string small = document(
      R"(<resdraw resid="square" size="100,100" figure="rect" stroke="off" color="#336699"/>
         <layer layerid="one" leapout="all" resref="square" pos="0,0" align="left-top" combine="add"/>)");
  ASSERT_EQ(parse(small), 0);
  struct row {
    int32_t mode;
    int32_t code;
    int32_t state;
    int32_t getter_code;
  };
  for (const row& r : {row{1, 103008, 121, 0}, row{2, 0, 120, 103206}, row{3, 103008, 121, 0},
                       row{4, 0, 120, 103206}}) {
    EXPECT_EQ(render(r.mode), r.code) << r.mode;
    EXPECT_EQ(record()->state, r.state) << r.mode;
    int32_t code = 0;
    manksdl_render_get_on_screen_usability_rules_error_info(manager_, 0, nullptr, &code);
    EXPECT_EQ(code, r.getter_code) << r.mode;
    uint32_t any = 0;
    EXPECT_EQ(manksdl_render_get_lead_representation(manager_, &any, &code), r.code == 0 ? 1 : 0);
  }
}

}  // namespace
