// Rendering parsed slides: the shared fixture slide in every mode, the getters, the byte budget,
// the pre-authored image rules, resolution by exact identifier and the cleanup after a failure.
#include <set>

#include "ksdlelem/ksdlelem.h"
#include "manksdl/manksdl-render.h"
#include "render_fixture.h"

namespace {

TEST_F(Render, FixtureSlideInModeOne) {
  ASSERT_EQ(parse(document(fixture_slide_children)), 0);
  ASSERT_EQ(render(), 0);
  EXPECT_EQ(record()->state, manksdl_state_rendered);
  const xrepresentation_raw_data l = raw(lead());
  EXPECT_EQ((std::array{l.content_left, l.content_top, l.content_width, l.content_height}),
            (std::array{20, 20, 600, 440}));
  // The centre follows from the content box: 20 + 600 / 2 = 320 across and 20 + 440 / 2 = 240
  // down.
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
  // The order of the pieces is part of what is checked: kind 102 comes at index 0 and kind 101 at
  // index 1.
  EXPECT_EQ(pieces[0].kind, 102);
  EXPECT_EQ(pieces[1].kind, 101);
  const pixel lit = pixel_at(pieces[1].picture, pieces[1].width / 2, pieces[1].height / 2);
  EXPECT_EQ((std::array{lit.r, lit.g, lit.b}), (std::array<uint8_t, 3>{255, 191, 0}));
  // The vignette has no rollover. A zero count and a negative result both pass.
  EXPECT_LE(xrepresentation_get_rollover_count(vignette()), 0);
  EXPECT_EQ(pixel_at(l.picture, 320, 240), (pixel{240, 245, 245, 255}));
  EXPECT_EQ(pixel_at(l.picture, 60, 60), (pixel{255, 0, 0, 255}));
  // This is the middle of the rollover box, 385 + 75 and 393 + 22. The lead's own picture is dark
  // blue there, while the middle of the piece of kind 101 is amber.
  EXPECT_EQ(pixel_at(l.picture, 460, 415), (pixel{0, 28, 70, 255}));
  // The title's ink lies in the title's box and nowhere in the vignette's corner.
  const xrepresentation_raw_data v = raw(vignette());
  EXPECT_EQ(pixel_at(v.picture, 60, 60), (pixel{240, 245, 245, 255}));

  // A second render gives the same pictures.
  const std::string lead_planes = planes_of(l.picture);
  const std::string vignette_planes = planes_of(v.picture);
  const std::string piece_planes = planes_of(pieces[1].picture);
  // The planes were copied into strings before this call, and the handles are fetched anew after
  // it, so the comparison does not use a handle from the first render.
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
  // The codes start at 0, which is also the success code, so a getter that wrote nothing would
  // read as a success. The return values are dropped, and a, b and picture only give the getters
  // somewhere to write.
  std::array<int32_t, 6> codes{};
  uint32_t a = 0;
  uint32_t b = 0;
  manksdl_prepared_resource picture{};
  manksdl_render_get_rendered_slide(manager, &a, &b, &codes[0]);
  manksdl_render_get_lead_representation(manager, &a, &codes[1]);
  manksdl_render_get_vignette_representation(manager, &a, &codes[2]);
  manksdl_render_get_prepared_resource(manager, id, &picture, &codes[3]);
  manksdl_render_get_layer(manager, id, &a, &codes[4]);
  // A message of 0 and a null info are passed on purpose: the getter still gets as far as judging
  // the state, as the codes 103106 and 103107 in GetterCodesByState show.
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
  // For the first three states the six codes of a row end in the same digit. A parsed slide
  // differs in the last column, 103107. Modes 1 and 2 keep neither prepared pictures nor layers,
  // hence 103307 and 103407. Modes 3 and 4 find the resource grid, but no layer has that
  // identifier, hence 103408.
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
    // The result is not checked here, because one row holds a document that must fail to parse;
    // the codes below show which state was reached.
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
  // An identifier handle of 0 gives the same code as a bad manager handle, 103401.
  EXPECT_EQ(manksdl_render_get_layer(manager_, 0, nullptr, &code), 0);
  EXPECT_EQ(code, 103401);
  // A message handle that is neither 0 nor a live string is refused with 103102, although a
  // message of 0 was let through in getter_codes.
  EXPECT_EQ(manksdl_render_get_pre_authored_images_error_info(manager_, id + 0x10000, nullptr,
                                                              &code),
            0);
  EXPECT_EQ(code, 103102);
  // The manager still holds the fixture slide from the last row and mode 1 is valid, so the null
  // code pointer alone makes this call return 0.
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
  // The modes on either side of the range 1 to 4 are tried on a slide that could be rendered, and
  // the three slides that cannot be rendered are tried in the valid mode 1, so each row has one
  // cause. The last column is the state that the clear or the parse left behind.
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
  // The slide is parsed once. The second pass renders over the result of the first without a
  // clear.
  for (const int32_t mode : {3, 4}) {
    ASSERT_EQ(render(mode), 0) << mode;
    const bmp_handle grid = prepared("grid");
    EXPECT_EQ(pixel_at(grid, 0, 0), (pixel{255, 0, 0, 255}));
    EXPECT_EQ(pixel_at(grid, 63, 63), (pixel{255, 255, 255, 255}));
    // Every resource stays, the last-used ones too.
    EXPECT_NE(prepared("idle"), 0u);
    xlayer_raw_data lit{};
    ASSERT_EQ(xlayer_get_raw_data(layer_copy("go_lit"), &lit), 1);
    // The layer copy has the same box as the rollover that FixtureSlideInModeOne reads from the
    // lead.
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
  // The square has 10,000 pixels, and a quarter of 640 x 480 is 76,800. Modes 1 and 3 enforce the
  // rule: the render fails and the rules getter then succeeds. Modes 2 and 4 render all the same,
  // and the rules getter answers 103206. The rows share one parsed slide, so modes 2 and 4 also
  // show that a render can follow a failed one without a new parse.
  for (const row& r : {row{1, 103008, 121, 0}, row{2, 0, 120, 103206}, row{3, 103008, 121, 0},
                       row{4, 0, 120, 103206}}) {
    EXPECT_EQ(render(r.mode), r.code) << r.mode;
    EXPECT_EQ(record()->state, r.state) << r.mode;
    int32_t code = 0;
    manksdl_render_get_on_screen_usability_rules_error_info(manager_, 0, nullptr, &code);
    EXPECT_EQ(code, r.getter_code) << r.mode;
    uint32_t any = 0;
    // The lead can be fetched exactly when the render gave code 0.
    EXPECT_EQ(manksdl_render_get_lead_representation(manager_, &any, &code), r.code == 0 ? 1 : 0);
  }
}

}  // namespace

namespace {

// A slide of image resources, one per file reference, each shown by a layer; files declared
// static, their bytes held afterwards.
std::string image_slide(const std::vector<std::string>& files, const std::vector<std::string>& refs) {
  std::string children;
  for (size_t i = 0; i < files.size(); ++i) {
    children += "<file fileid=\"" + files[i] + "\" nature=\"static\" name=\"/file" +
                std::to_string(i) + ".png\"/>\n";
  }
  for (size_t i = 0; i < refs.size(); ++i) {
    // Resource i is named image0, image1 and so on, and its layer stands at x = 64 * i, so the 64
    // pixel wide layers touch without overlapping. A file named twice in refs becomes two
    // resources on one file. The names go into the markup unescaped, so callers must pass plain
    // ones.
    const std::string id = "image" + std::to_string(i);
    children += "<resimage resid=\"" + id + "\" size=\"64,64\" fileref=\"" + refs[i] +
                "\" aspect=\"spread\"/>\n<layer layerid=\"show" + id + "\" leapout=\"all\" resref=\"" +
                id + "\" pos=\"" + std::to_string(64 * i) +
                ",0\" align=\"left-top\" combine=\"add\"/>\n";
  }
  return Manager::document(children);
}

std::string name_of(ustring s) {
  std::string out;
  // Characters are counted from 1 up to and including the length. Each one is cut to a single
  // byte, so only ASCII text comes back unchanged.
  for (int32_t i = 1; i <= ustring_length(s); ++i) out += static_cast<char>(ustring_char(s, i));
  return out;
}

TEST_F(Render, ByteBudget) {
  const std::string slide = image_slide({"photo"}, {"photo"});
  // The document's own bytes count towards the budget together with the held files. What is left
  // after the slide is therefore the largest photo that still fits.
  const auto budget_left = static_cast<size_t>(manksdl_render_byte_budget) - slide.size();
  // At the budget the render goes on (and finds no image in the bytes).
  ASSERT_EQ(parse(slide), 0);
  hold("photo", std::string(budget_left, 'x'));
  // The x bytes are no image, so this code shows that the budget check let them pass and decoding
  // was tried. One byte more gives the budget's code for the same kind of bytes, so the budget is
  // checked first.
  EXPECT_EQ(render(2), manksdl_render_images_rule_broken);
  // One byte more: refused before anything changes.
  ASSERT_EQ(manksdl_clear(manager_), 1);
  ASSERT_EQ(parse(slide), 0);
  hold("photo", std::string(budget_left + 1, 'x'));
  EXPECT_EQ(render(2), manksdl_render_too_many_bytes);
  EXPECT_EQ(record()->state, manksdl_state_parsed);
  // An image name of 0 shows that the image rules had not yet recorded a fault.
  EXPECT_EQ(record()->images.image_name, 0u);
}

TEST_F(Render, PreAuthoredImageFaults) {
  // One pixel wider than the limit of 1,024, but only 10,250 pixels in all, so just the dimension
  // rule can break.
  const std::string wide = png(1025, 10, {10, 20, 30, 255});
  // Each tall image has 1,024 x 1,000 = 1,024,000 pixels. Three of them reach the total of
  // 3,072,000 exactly, and the dot takes it to 3,072,001.
  const std::string tall = png(1024, 1000, {10, 20, 30, 255});
  const std::string dot = png(1, 1, {10, 20, 30, 255});
  struct row {
    const char* name;
    std::vector<std::string> files;
    std::vector<std::string> refs;
    std::vector<std::string> bytes;
    uint32_t fault;
    const char* image_name;
    // 0 means that the row does not check the total.
    uint32_t total;
  };
  const row rows[] = {
      {"too wide", {"Wide"}, {"Wide"}, {wide}, 1, "Wide", 0},
      {"not an image", {"junk"}, {"junk"}, {"plain text, no picture"}, 2, "junk", 0},
      {"a fourth image", {"a", "b", "c", "d"}, {"a", "b", "c", "d"}, {tall, tall, tall, dot}, 3,
       "d", 3072001},
  };
  for (const row& r : rows) {
    ASSERT_EQ(manksdl_clear(manager_), 1);
    ASSERT_EQ(parse(image_slide(r.files, r.refs)), 0) << r.name;
    for (size_t i = 0; i < r.files.size(); ++i) hold(r.files[i].c_str(), r.bytes[i]);
    // Mode 2 lets a broken on-screen rule pass, but not a broken image rule.
    EXPECT_EQ(render(2), manksdl_render_images_rule_broken) << r.name;
    EXPECT_EQ(record()->state, manksdl_state_render_failed);
    manksdl_pre_authored_images_info info{};
    // The getter writes its text into this string, so it needs a live handle, unlike the calls
    // that pass 0 and only want the code.
    const ustring message = text("");
    int32_t code = 0;
    ASSERT_EQ(manksdl_render_get_pre_authored_images_error_info(manager_, message, &info, &code), 1)
        << r.name << " " << code;
    EXPECT_EQ(info.fault, r.fault) << r.name;
    EXPECT_EQ(name_of(info.image_name), r.image_name) << r.name;
    EXPECT_EQ(info.max_dimension, 1024u);
    EXPECT_EQ(info.max_total_surface, 3072000u);
    EXPECT_EQ(info.reserved, 0u);
    if (r.total != 0) {
      EXPECT_EQ(info.total_surface, r.total) << r.name;
    }
    EXPECT_NE(name_of(message).find(r.image_name), std::string::npos) << name_of(message);
    uint32_t any = 0;
    EXPECT_EQ(manksdl_render_get_lead_representation(manager_, &any, &code), 0);
  }
}

TEST_F(Render, ImagesUpToTheTotalSurfaceDecodeEachFileOnce) {
  const std::string tall = png(1024, 1000, {200, 100, 50, 255});
  // Three files of 1,024 x 1,000, the first shown by two resources: 3,072,000 pixels, once each.
  ASSERT_EQ(parse(image_slide({"a", "b", "c"}, {"a", "a", "b", "c"})), 0);
  for (const char* f : {"a", "b", "c"}) hold(f, tall);
  ASSERT_EQ(render(4), 0);
  EXPECT_EQ(record()->images.total_surface, 3072000u);
  // The decoded files are let go after the render even in mode 4, which keeps the pictures of the
  // resources made from them.
  for (int32_t i = 0; i < tables()->image_file_count; ++i) {
    EXPECT_EQ(tables()->image_files[i].picture, 0u) << "decoded picture " << i << " kept";
  }
  // The second resource on file a has its own picture. The source is one flat colour, so fitting
  // it into 64 x 64 leaves the value unchanged at this point.
  EXPECT_EQ(pixel_at(prepared("image1"), 10, 10), (pixel{200, 100, 50, 255}));
}

TEST_F(Render, IdentifiersDifferingInCaseKeepTheirOwnPictures) {
  // Each layer pairs a resource with the filter spelled in the other case. Were case ignored and
  // the first match taken, both layers would show the red Logo through Dim and come out black.
  ASSERT_EQ(parse(document(R"(
    <resdraw resid="Logo" size="100,100" figure="rect" stroke="off" color="#ff0000"/>
    <resdraw resid="logo" size="100,100" figure="rect" stroke="off" color="#0000ff"/>
    <setfilter filterid="Dim"><filter effect="light" level="-100"/></setfilter>
    <setfilter filterid="dim"><filter effect="light" level="0"/></setfilter>
    <layer layerid="Upper" leapout="all" resref="Logo" filterref="dim" pos="0,0" align="left-top" combine="add"/>
    <layer layerid="lower" leapout="all" resref="logo" filterref="Dim" pos="100,0" align="left-top" combine="add"/>)")),
            0);
  ASSERT_EQ(render(4), 0);
  const bmp_handle picture = raw(lead()).picture;
  // Red Logo passes through dim at level 0 and stays red. Blue logo passes through Dim at level
  // -100 and turns black.
  EXPECT_EQ(pixel_at(picture, 50, 50), (pixel{255, 0, 0, 255}));
  EXPECT_EQ(pixel_at(picture, 150, 50), (pixel{0, 0, 0, 255}));
  // The getters: the exact identifier first, then one that differs only in case.
  EXPECT_EQ(pixel_at(prepared("Logo"), 0, 0), (pixel{255, 0, 0, 255}));
  // The prepared picture is the resource before its layer's filter: blue here, although the layer
  // shows black.
  EXPECT_EQ(pixel_at(prepared("logo"), 0, 0), (pixel{0, 0, 255, 255}));
  // LOGO matches neither spelling exactly, and the resource declared first, Logo, is the one
  // found.
  EXPECT_EQ(pixel_at(prepared("LOGO"), 0, 0), (pixel{255, 0, 0, 255}));
  EXPECT_EQ(layer_copy("LOWER"), layer_copy("lower"));
  uint32_t any = 0;
  int32_t code = 0;
  EXPECT_EQ(manksdl_render_get_layer(manager_, text(""), &any, &code), 0);
  EXPECT_EQ(code, 103408);
}

}  // namespace

namespace {

// Every allocation of a render failing in turn: the render fails with a render code, leaves state
// 121 with no representation and no layer copy, and the next render works and gives the pictures
// of an undisturbed render. A failure inside the path resource gives the path's code.
TEST_F(Render, FailedAllocationsLeaveNothingHalfRendered) {
  // The slide mixes a drawn rectangle, a path and a blurred shadow, so that the failing allocation
  // falls into different renderers as n grows.
  ASSERT_EQ(parse(document(R"(
    <resdraw resid="plate" size="300,200" figure="rect" stroke="off" color="#808080"/>
    <respath resid="wedge" size="200,200" crop="none" stroke="off" spread="on" color="#204080">Ju:0,0;Li:200,0;Li:0,200</respath>
    <setshadow shadowid="soft"><shadow rpos="3,3" blur="2,2" opacity="50"/></setshadow>
    <layer layerid="below" leapout="all" resref="plate" pos="0,0" align="left-top" combine="add"/>
    <layer layerid="above" leapout="all" resref="wedge" shadowref="soft" pos="50,0" align="left-top" combine="add"/>)")),
            0);
  ASSERT_EQ(render(4), 0);
  const std::string expected = planes_of(raw(lead()).picture);
  // Counted with a finished render in place, so the figure includes what a rendered slide keeps.
  // Later counts compare only when a finished render is in place again.
  const uint64_t blocks = heap_blocks_in_use();
  std::set<int32_t> codes;
  int32_t n = 0;
  // Each pass lets a later allocation fail. The loop ends at the first n that the render no longer
  // reaches, which means every allocation before it has had its turn.
  for (; n < 4000; ++n) {
    callmem_fail_allocations(static_cast<uint32_t>(n), 0);
    const int32_t code = render(4);
    const bool failed_one = callmem_failed_allocations() != 0;
    // Disarmed before the checks, since the recovery render and the strings they build allocate
    // memory too.
    callmem_fail_allocations_disarm();
    if (!failed_one) {
      EXPECT_EQ(code, 0);
      break;
    }
    if (code == 0) {  // a failure that the units absorb
      EXPECT_EQ(heap_blocks_in_use(), blocks) << "blocks left by absorbed allocation " << n;
      continue;
    }
    codes.insert(code);
    EXPECT_EQ(record()->state, manksdl_state_render_failed) << n;
    EXPECT_EQ(record()->lead, 0u) << n;
    EXPECT_EQ(record()->vignette, 0u) << n;
    for (int32_t i = 0; i < tables()->layer_count; ++i) EXPECT_EQ(tables()->layers[i].xlayer, 0u);
    // This render proves the recovery and also brings back the state in which blocks was counted,
    // so the heap is compared after it and not straight after the failure.
    ASSERT_EQ(render(4), 0) << "after failing allocation " << n;
    EXPECT_EQ(planes_of(raw(lead()).picture), expected) << n;
    EXPECT_EQ(heap_blocks_in_use(), blocks) << "blocks left by failing allocation " << n;
  }
  // Reaching 4,000 would mean the loop ran out before the render did, leaving later allocations
  // untried.
  EXPECT_LT(n, 4000);
  // These two codes show that the failures reached both the path resource and the creation of
  // objects. If the slide were changed so that it no longer did, the loop alone would not notice.
  EXPECT_TRUE(codes.contains(manksdl_render_path_failed));
  EXPECT_TRUE(codes.contains(manksdl_render_no_object));
  for (const int32_t code : codes) {
    // A failed allocation must come out as one of these codes. One that surfaced as a broken rule,
    // such as 103008, would blame the slide for a lack of memory.
    EXPECT_TRUE(code == 103021 || code == 103026 || code == 103028 || code == 103030 ||
                code == 103034 || code == 103039 || (code >= 103044 && code <= 103047))
        << code;
  }
}

}  // namespace

namespace {

struct box {
  int32_t left = -1, top = -1, right = -1, bottom = -1;  // inclusive; -1 without ink
  // Both edges belong to the box, so left 3 and right 5 give 3. Without ink the same sum would
  // give -1 + 1 + 1 = 1, hence the test for a negative edge.
  int32_t width() const { return left < 0 ? 0 : right - left + 1; }
  int32_t height() const { return top < 0 ? 0 : bottom - top + 1; }
};

// Finds the smallest box around the pixels whose alpha is not 0. A picture that is fully
// transparent or cannot be read gives the empty box.
box ink_of(bmp_handle picture) {
  bmp_size size{};
  uint8_t* p[4] = {};
  box b;
  if (bmp_rgba_get_data(picture, &size, nullptr, &p[0], &p[1], &p[2], &p[3]) == 0) return b;
  for (int32_t y = 0; y < size.height; ++y) {
    for (int32_t x = 0; x < size.width; ++x) {
      if (p[3][x + y * size.width] == 0) continue;
      if (b.left < 0 || x < b.left) b.left = x;
      if (b.right < x) b.right = x;
      // Rows are visited from top to bottom, so the first one with ink is the top and the latest
      // one is the bottom. Columns start over in each row and need the comparisons above.
      if (b.top < 0) b.top = y;
      b.bottom = y;
    }
  }
  return b;
}

// Each translated attribute family, seen in what the renderers made of it.
TEST_F(Render, ElementValuesReachTheRenderers) {
  ASSERT_EQ(parse(document(R"(
    <resdraw resid="ground" size="640,480" figure="rect" stroke="off" color="#ffffff"/>
    <respixels resid="pair" size="2,1" columns="2" rows="1" pix="rgb">#ff0000;#0000ff</respixels>
    <respixels resid="greys" size="1,1" columns="1" rows="1" pix="ya">#80c0</respixels>
    <resdraw resid="square" size="10,10" figure="rect" stroke="off" color="#000000"/>
    <setfont fontid="sans"><font scripts="default" pfont="112-2-sans-r" height="20"/></setfont>
    <restext resid="upright" size="80,400" orientation="v-ltr-ttb" fontref="sans"><text>Welcome</text></restext>
    <restext resid="spaced" size="400,120" orientation="h-ttb-ltr" fontref="sans"><text>ab</text><text join="space">cd</text></restext>
    <restext resid="joined" size="400,120" orientation="h-ttb-ltr" fontref="sans"><text>ab</text><text join="nospace">cd</text></restext>
    <layer layerid="base" leapout="all" resref="ground" pos="0,0" align="left-top" combine="add"/>
    <layer layerid="flipped" leapout="all" resref="pair" flip="xdir" pos="0,0" align="left-top" combine="add"/>
    <layer layerid="anchored" leapout="all" resref="square" pos="100,100" align="right-bottom" combine="add"/>
    <layer layerid="hole" leapout="all" resref="square" pos="300,300" align="left-top" combine="cutout"/>
    <layer layerid="grey" leapout="all" resref="greys" pos="5,5" align="left-top" combine="add"/>
    <layer layerid="tall" leapout="vignette" resref="upright" pos="0,0" align="left-top" combine="add"/>
    <layer layerid="wide" leapout="vignette" resref="spaced" pos="0,0" align="left-top" combine="add"/>
    <layer layerid="narrow" leapout="vignette" resref="joined" pos="0,0" align="left-top" combine="add"/>
    <button buttonid="b" goto="way-out" uri="mailto:b@example.org">
      <layer layerid="b_up" leapout="lead" resref="square" pos="500,400" align="left-top" combine="clip" visible="always"/>
      <layer layerid="b_on" leapout="lead" resref="square" pos="500,400" align="left-top" combine="clip" visible="selected"/>
    </button>)")),
            0);
  ASSERT_EQ(render(4), 0);
  xlayer_raw_data d{};
  // The struct d is reused for several layers. The assertion on each fetch keeps a failed one from
  // being judged by the values of the layer before.
  ASSERT_EQ(xlayer_get_raw_data(layer_copy("flipped"), &d), 1);
  // The pair is red, then blue. Flipped in the x direction, blue comes first.
  EXPECT_EQ(pixel_at(d.picture, 0, 0), (pixel{0, 0, 255, 255}));
  ASSERT_EQ(xlayer_get_raw_data(layer_copy("anchored"), &d), 1);
  // With right-bottom alignment, pos names the far corner: 100 - 10 = 90 both ways.
  EXPECT_EQ((std::array{d.left, d.top}), (std::array{90, 90}));
  ASSERT_EQ(xlayer_get_raw_data(layer_copy("hole"), &d), 1);
  EXPECT_EQ(d.combine, xlayer_combine_cutout);
  // The hole covers 300 to 309 both ways. The white ground lies beneath it, so an alpha of 0 at
  // 305 can only come from the cutout.
  EXPECT_EQ(pixel_at(raw(lead()).picture, 305, 305).a, 0);
  // The value 80c0 is one grey byte and one alpha byte: 0x80 = 128 goes to red, green and blue,
  // and 0xc0 = 192 to alpha.
  EXPECT_EQ(pixel_at(prepared("greys"), 0, 0), (pixel{128, 128, 128, 192}));
  ASSERT_EQ(xlayer_get_raw_data(layer_copy("b_on"), &d), 1);
  EXPECT_EQ(d.visible, xlayer_visible_selected);
  ASSERT_EQ(xrepresentation_get_piece_count(lead(), 0), 2);
  xrepresentation_piece_data piece{};
  ASSERT_EQ(xrepresentation_get_piece_data(lead(), 0, 1, &piece), 1);
  EXPECT_EQ(piece.kind, 101);
  ASSERT_EQ(xrepresentation_get_piece_data(lead(), 0, 0, &piece), 1);
  // Index 0 holds kind 103 here, where the fixture slide has 102; kind 101 is at index 1 in both.
  EXPECT_EQ(piece.kind, 103);
  // Vertical text runs down its picture; joined with a space a text is wider than without.
  const box tall = ink_of(prepared("upright"));
  // Set horizontally, the word would be wider than it is high, so this fails if the orientation is
  // lost on the way.
  EXPECT_GT(tall.height(), 2 * tall.width());
  EXPECT_GT(ink_of(prepared("spaced")).width(), ink_of(prepared("joined")).width());
}

TEST(RenderCodes, PhysicalFontsAndScripts) {
  // In these codes a 2 is followed by the first number of the font's name and the second as two
  // digits: 112-10 gives 2, 112, 10 and 128-4 gives 2, 128, 04. Offset 90 is the last font, and
  // the value after it gives 0.
  EXPECT_EQ(manksdl_physical_font(ksdlelem_pfont_first), 210101);       // 101-1-serif-r
  EXPECT_EQ(manksdl_physical_font(ksdlelem_pfont_first + 31), 211210);  // 112-10-serif-b
  EXPECT_EQ(manksdl_physical_font(ksdlelem_pfont_first + 90), 212804);  // 128-4-serif-r
  EXPECT_EQ(manksdl_physical_font(ksdlelem_pfont_first + 91), 0);
  EXPECT_EQ(manksdl_script_code(ksdlelem_script_default), 100001);
  EXPECT_EQ(manksdl_script_code(41), 100361);  // Han:Chinese_Simplified
  // Script values start at 1 and the count itself is still valid, so a loop over them must include
  // it. The value 0 is no script and gives 0.
  EXPECT_EQ(manksdl_script_code(ksdlelem_script_count), 100650);
  EXPECT_EQ(manksdl_script_code(0), 0);
}

}  // namespace
