// On-screen usability rules, checked on hand-made representations through the rules check, and
// what the usability getter reports.
#include <cstdlib>
#include <random>

#include "manksdl_fixture.h"
#include "support/allocation_failure.h"
#include "support/temporary_folder.h"
#include "xrepresentation/xrepresentation.h"

namespace {

// One row for each colour cell, with 16 steps per channel: 16 * 16 * 16 = 4096 rows. The red step
// is in the highest four bits of the index and the blue step in the lowest. The three values are
// signed and must stay within -128 to 127.
constexpr int8_t colour_classes[4096][3] = {
#include "manksdl/manksdl-colour-classes.inc"
};

struct rgba {
  uint8_t r, g, b, a;
};

constexpr rgba grey{128, 128, 128, 255};
constexpr rgba red{255, 0, 0, 255};

// One piece of a button, placed in the coordinates of the lead picture. Kind 101 is shown when the
// button is selected, 102 when it is not selected, and 103 in both cases.
struct piece_case {
  int32_t kind;
  int32_t left, top, width, height;
  rgba colour;
  // A clear rectangle of the mask, relative to the piece (none when its width is 0).
  int32_t hole_left = 0, hole_top = 0, hole_width = 0, hole_height = 0;
};

// A button's rectangle with its pieces, which are handed to the representation in the order of the
// vector.
struct rollover_case {
  xrepresentation_rollover_data rectangle;
  std::vector<piece_case> pieces;
};

// Builds representations by hand and runs the rules check on them directly, without a render. The
// helpers register the handles they create, so a test can drop a handle and leave its release to
// the teardown.
class Usability : public Manager {
 protected:
  // Representations go first because they were given the picture and mask handles; the base
  // fixture is torn down last.
  void TearDown() override {
    for (uint32_t r : representations_) xrepresentation_object_destroy(r);
    for (bmp_handle b : pictures_) bmp_rgba_object_destroy(b);
    for (bmp_handle m : masks_) bmp_m_object_destroy(m);
    Manager::TearDown();
  }
  // Makes a picture of a single colour. The colour type carries no alpha, which is passed
  // separately. The handle is registered even when the initialization check fails, so it is still
  // destroyed.
  bmp_handle picture(int32_t w, int32_t h, rgba c) {
    const bmp_handle p = bmp_rgba_object_create();
    const bmp_size size{w, h};
    const bmp_color colour{c.r, c.g, c.b};
    EXPECT_EQ(bmp_rgba_init(p, &size, 1, &colour, c.a), 1);
    pictures_.push_back(p);
    return p;
  }
  // Paints a rectangle of the picture.
  static void paint(bmp_handle p, int32_t left, int32_t top, int32_t w, int32_t h, rgba c) {
    bmp_size size{};
    uint8_t* planes[4] = {};
    // A failed assertion here leaves only this helper, and the calling test goes on.
    ASSERT_EQ(bmp_rgba_get_data(p, &size, nullptr, &planes[0], &planes[1], &planes[2], &planes[3]),
              1);
    // Nothing is clipped: the rectangle must lie inside the picture, or the writes go outside the
    // planes.
    for (int32_t y = top; y < top + h; ++y) {
      for (int32_t x = left; x < left + w; ++x) {
        // The four planes have the same layout, row after row without padding, so one index serves
        // them all.
        const int32_t i = x + y * size.width;
        planes[0][i] = c.r;
        planes[1][i] = c.g;
        planes[2][i] = c.b;
        planes[3][i] = c.a;
      }
    }
  }
  // Every column x with x % period == period - 1 made transparent (no stripes for period 0).
  bmp_handle striped(int32_t period) {
    const bmp_handle p = picture(640, 480, grey);
    // Period 0 must be kept out by the condition: x would start at -1 and never advance. With
    // period 40 the clear columns are 39, 79 and so on up to 639.
    for (int32_t x = period - 1; period > 0 && x < 640; x += period) {
      paint(p, x, 0, 1, 480, rgba{0, 0, 0, 0});
    }
    return p;
  }
  bmp_handle mask(const piece_case& s) {
    const bmp_handle m = bmp_m_object_create();
    const bmp_size size{s.width, s.height};
    // The mask starts with all bits set; the loop then clears the hole, and does nothing when the
    // hole's width or height is 0.
    EXPECT_EQ(bmp_m_init(m, &size, 1, 1), 1);
    uint8_t* bits = nullptr;
    bmp_m_get_data(m, nullptr, nullptr, &bits);
    for (int32_t y = s.hole_top; y < s.hole_top + s.hole_height; ++y) {
      for (int32_t x = s.hole_left; x < s.hole_left + s.hole_width; ++x) {
        const uint32_t i = static_cast<uint32_t>(x + y * s.width);
        // Bits run on from row to row without padding, the highest bit of a byte first. Bit 10,
        // for example, is in byte 1 under the value 0x80 >> 2 = 0x20.
        bits[i >> 3] &= static_cast<uint8_t>(~(0x80 >> (i & 7)));
      }
    }
    masks_.push_back(m);
    return m;
  }
  // Fills a representation in a fixed order: the raw picture, the number of rollovers, then for
  // each rollover its rectangle, its number of pieces and the pieces. Each extent is announced
  // before the data it covers.
  uint32_t representation(bmp_handle p, const std::vector<rollover_case>& rollovers = {}) {
    const uint32_t r = xrepresentation_object_create();
    // Registered before it is filled, so that the teardown destroys it whatever happens below.
    representations_.push_back(r);
    const xrepresentation_raw_data raw{640, 480, p, 0, 0, 640, 480, 320, 240};
    EXPECT_EQ(xrepresentation_set_raw_data(r, &raw), 1);
    EXPECT_EQ(xrepresentation_set_rollover_extent(r, static_cast<int32_t>(rollovers.size())), 1);
    for (size_t row = 0; row < rollovers.size(); ++row) {
      const rollover_case& o = rollovers[row];
      const int32_t n = static_cast<int32_t>(o.pieces.size());
      // This call takes no row number, while the piece calls below do, so rollovers must be added
      // in the order of their rows.
      EXPECT_EQ(xrepresentation_set_rollover_data(r, &o.rectangle), 1);
      EXPECT_EQ(xrepresentation_set_piece_extent(r, static_cast<int32_t>(row), n), 1);
      for (const piece_case& s : o.pieces) {
        // An always-visible piece has a mask but no picture, so the colour given in its case is
        // not used.
        const xrepresentation_piece_data piece{
            s.kind,   s.left,  s.top,
            s.width,  s.height, mask(s),
            s.kind == 103 ? 0 : picture(s.width, s.height, s.colour)};
        EXPECT_EQ(xrepresentation_set_piece_data(r, static_cast<int32_t>(row), &piece), 1);
      }
    }
    return r;
  }
  // All 640 * 480 = 307200 pixels are visible and there are no buttons. It serves as the partner
  // that breaks no rule, so that a fault comes from the other representation.
  uint32_t opaque() { return representation(picture(640, 480, grey)); }
  // With enforce 1 a broken rule makes the check return manksdl_rules_broken and marks the fault
  // as raised. With 0 the fault and the figures are still recorded, but the check returns 0 and
  // raises nothing.
  int32_t check(uint32_t lead, uint32_t vignette, int32_t enforce = 1) {
    return manksdl_rules_check(record(), lead, vignette, enforce);
  }
  const manksdl_usability_fields& usability() { return record()->usability; }
  // The manager as a render leaves it after the rules failed it.
  void failed_render() {
    record()->state = manksdl_state_render_failed;
    record()->slide_kind = manksdl_slide_ordinary;
  }
  static std::string plain(ustring s) {
    std::string out;
    // Characters of a ustring are counted from 1. The cast keeps one byte of each, which is enough
    // for the ASCII messages compared here.
    for (int32_t i = 1; i <= ustring_length(s); ++i) out += static_cast<char>(ustring_char(s, i));
    return out;
  }
  std::vector<uint32_t> representations_;
  std::vector<bmp_handle> pictures_;
  std::vector<bmp_handle> masks_;
};

// A changed block of side n inside a 20 x 20 rollover over an opaque grey lead.
rollover_case changed_block(int32_t n, rgba colour, int32_t kind = 101) {
  // The block sits in the top-left corner of the rollover, so n may be at most 20 to stay inside
  // it.
  return rollover_case{{100, 100, 20, 20}, {piece_case{kind, 100, 100, n, n, colour}}};
}

TEST_F(Usability, VisiblePixelsCountFromAlpha64) {
  struct row {
    int32_t lead_pixels_at_63;  // pixels of the 320 x 240 block of alpha 64 turned to 63
    int32_t vignette_width;     // of a 640-high fully opaque vignette block
    int32_t fault;
    uint32_t lead_visible;
    uint32_t vignette_visible;
  };
  const row rows[] = {
      {0, 640, 0, 76800, 307200},
      {1, 640, 1, 76799, 307200},
      {0, 120, 2, 76800, 57600},
      {1, 120, 1, 76799, 57600},  // both short: the lead's fault, both counts kept
  };
  for (const row& r : rows) {
    const bmp_handle lead = picture(640, 480, rgba{0, 0, 0, 0});
    paint(lead, 0, 0, 320, 240, rgba{10, 20, 30, 64});
    // Painted over the first row of the block. One pixel at alpha 63 leaves 320 * 240 - 1 = 76799
    // visible pixels, one below the minimum.
    paint(lead, 0, 0, r.lead_pixels_at_63, 1, rgba{10, 20, 30, 63});
    const bmp_handle vignette = picture(640, 480, rgba{0, 0, 0, 0});
    // The widths 640 and 120 give 640 * 480 = 307200 and 120 * 480 = 57600 visible pixels.
    paint(vignette, 0, 0, r.vignette_width, 480, grey);
    EXPECT_EQ(check(representation(lead), representation(vignette)),
              r.fault == 0 ? 0 : manksdl_rules_broken);
    EXPECT_EQ(usability().fault, r.fault);
    EXPECT_EQ(usability().info.lead_visible_pixels, r.lead_visible);
    EXPECT_EQ(usability().info.vignette_visible_pixels, r.vignette_visible);
    EXPECT_EQ(usability().respected, r.fault == 0 ? 1 : 0);
    EXPECT_EQ(usability().raised, r.fault == 0 ? 0 : 1);
  }
  // The last one through the getter: the lead's message with its count.
  failed_render();
  ustring message = text("");
  int32_t code = 0;
  ASSERT_EQ(manksdl_render_get_on_screen_usability_rules_error_info(manager_, message, nullptr,
                                                                    &code),
            1);
  EXPECT_EQ(plain(message),
            "[Usability rule] The lead representation of the Kestrin slide does not contain "
            "enough pixels that are sufficiently opaque (number of sufficiently opaque pixels = "
            "76799, minimum number = 76800).");
}

// The power of a rollover: every changed pixel counts its changed neighbours.
TEST_F(Usability, RolloverPower) {
  struct row {
    const char* what;
    rollover_case rollover;
    int32_t power;
    int32_t fault;  // 3 below the minimum power; 7 for a rollover without a grabbable area
  };
  // In a 3 x 3 block there are 6 horizontal, 6 vertical and 8 diagonal pairs of neighbours. Each
  // pair counts from both ends, which gives 2 * 20 = 40. A 20 x 20 block gives 2 * (380 + 380 +
  // 722) = 2964, exactly the minimum, so it goes on to fail rule 7. Grey 135 shares a colour cell
  // with grey 128 and so is no change, and an always-visible piece looks the same in both states.
  const row rows[] = {
      {"one pixel", changed_block(1, red), 0, 3},
      {"3 x 3", changed_block(3, red), 40, 3},
      {"3 x 3 in the same colour class", changed_block(3, rgba{135, 135, 135, 255}), 0, 3},
      {"3 x 3 not-selected", changed_block(3, red, 102), 40, 3},
      {"whole 20 x 20 rectangle: just enough", changed_block(20, red), 2964, 7},
      {"always-visible pieces only", changed_block(20, red, 103), 0, 3},
      {"no pieces", rollover_case{{100, 100, 20, 20}, {}}, 0, 3},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.what);
    const uint32_t lead = representation(picture(640, 480, grey), {r.rollover});
    // Enforcement is off, so the check returns 0 for every row and the fault has to be read from
    // the record.
    EXPECT_EQ(check(lead, opaque(), 0), 0);
    ASSERT_NE(usability().results, nullptr);
    EXPECT_EQ(usability().results[0].power, r.power);
    EXPECT_EQ(usability().results[0].passed, 0);
    EXPECT_EQ(usability().fault, r.fault);
    EXPECT_EQ(usability().raised, 0);  // computed only
  }
  // 55 x 55 changed pixels are enough (power 23,544), pieces written in their order; a lead below
  // alpha 64 under the same change counts nothing.
  const rollover_case big{{100, 100, 60, 60}, {piece_case{102, 100, 100, 60, 60, grey},
                                               piece_case{101, 100, 100, 55, 55, red}}};
  EXPECT_EQ(check(representation(picture(640, 480, grey), {big}), opaque()), 0);
  // The terms are the horizontal, vertical and two diagonal kinds of pairs: 2 * (2970 + 2970 +
  // 5832) = 23544.
  EXPECT_EQ(usability().results[0].power, 2 * (55 * 54 + 55 * 54 + 2 * 54 * 54));
  EXPECT_EQ(usability().results[0].passed, 1);
  EXPECT_EQ(usability().respected, 1);
  const bmp_handle lead = picture(640, 480, grey);
  // Only the lead under the button drops to alpha 63. The pieces stay as strong as before, yet no
  // pixel counts as changed.
  paint(lead, 100, 100, 60, 60, rgba{128, 128, 128, 63});
  EXPECT_EQ(check(representation(lead, {big}), opaque(), 0), 0);
  EXPECT_EQ(usability().results[0].power, 0);
}

// Move areas: the visible pixels outside the buttons must hold a 40 x 40 square on the lead, an
// 80 x 80 one on the vignette; without buttons the whole lead picture counts.
TEST_F(Usability, MoveAreas) {
  struct row {
    int32_t lead_period;
    int32_t vignette_period;
    int32_t fault;
  };
  // Stripes with period p leave visible runs of p - 1 columns: 40 leaves 39, too narrow for the
  // lead's square, and 41 leaves exactly 40. For the vignette 80 leaves 79 and 81 leaves 80. When
  // both fail, as in the last row, the lead's fault is the one kept.
  const row rows[] = {{0, 0, 0}, {40, 0, 5}, {41, 0, 0}, {0, 80, 6}, {0, 81, 0}, {40, 80, 5}};
  for (const row& r : rows) {
    SCOPED_TRACE(testing::Message() << r.lead_period << " " << r.vignette_period);
    EXPECT_EQ(check(representation(striped(r.lead_period)),
                    representation(striped(r.vignette_period)), 0),
              0);
    EXPECT_EQ(usability().fault, r.fault);
    EXPECT_EQ(usability().info.rollover_count, 0u);
    // Without rollovers there is no result array at all, so readers must look at the count before
    // indexing.
    EXPECT_EQ(usability().results, nullptr);
  }
}

// A button over the whole lead picture leaves a hole of its selected piece's mask as move area.
TEST_F(Usability, LeadMoveAreaOutsideTheButtons) {
  struct row {
    int32_t hole_width, hole_height;
    int32_t fault;
  };
  for (const row& r : {row{40, 40, 0}, row{40, 39, 5}, row{39, 40, 5}}) {
    // The selected piece covers the whole lead, so the hole is the only place left for a move
    // area. One pixel less in either direction breaks rule 5.
    piece_case selected{101, 0, 0, 640, 480, red, 300, 200, r.hole_width, r.hole_height};
    // Gives the button a grabbable area of at least 20 x 20, far from the hole, so that rule 7
    // holds and cannot hide the result of rule 5.
    piece_case not_selected{102, 0, 0, 30, 30, grey};
    const uint32_t lead = representation(picture(640, 480, grey),
                                         {rollover_case{{0, 0, 640, 480}, {selected, not_selected}}});
    EXPECT_EQ(check(lead, opaque()), r.fault == 0 ? 0 : manksdl_rules_broken);
    EXPECT_EQ(usability().fault, r.fault);
    // A missing move area is a fault of the slide, not of a button, so the rollover still counts
    // as passed.
    EXPECT_EQ(usability().results[0].passed, 1);
  }
}

// Rule 7 wants a 20 x 20 square of not-selected or always-visible mask over visible lead pixels;
// after an earlier fault a failing rollover only loses its passed flag.
TEST_F(Usability, RolloverAreas) {
  // Has a power of 23544, well above the minimum, so a rollover with this piece can fail only on
  // its area.
  const piece_case strong{101, 100, 100, 55, 55, red};
  const piece_case square{102, 100, 100, 20, 20, grey};
  const piece_case narrow{103, 100, 100, 20, 19, grey};
  // The opposite case: its 20 x 20 square can be grabbed, but an always-visible piece gives a
  // power of 0 and so breaks rule 3.
  const rollover_case weak_but_grabbable{{300, 100, 20, 20}, {piece_case{103, 300, 100, 20, 20, grey}}};
  struct row {
    const char* what;
    std::vector<rollover_case> rollovers;
    int32_t fault, first;
    int32_t passed0, passed1;
  };
  // The first failing rollover is 0 both when rollover 0 fails and when none does, so it means
  // something only together with a nonzero fault. In the last row the second rollover fails on its
  // area, but the fault stays 3 and the index stays 0.
  const row rows[] = {
      {"both pass", {{{100, 100, 55, 55}, {strong, square}}, {{100, 100, 55, 55}, {strong, square}}},
       0, 0, 1, 1},
      {"19 high", {{{100, 100, 55, 55}, {strong, square}}, {{100, 100, 55, 55}, {strong, narrow}}},
       7, 1, 1, 0},
      {"selected only", {{{100, 100, 55, 55}, {strong}}}, 7, 0, 0, -1},
      {"after rule 3", {weak_but_grabbable, {{100, 100, 55, 55}, {strong}}}, 3, 0, 0, 0},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.what);
    EXPECT_EQ(check(representation(picture(640, 480, grey), r.rollovers), opaque(), 0), 0);
    EXPECT_EQ(usability().fault, r.fault);
    EXPECT_EQ(usability().first_failing_rollover, r.first);
    EXPECT_EQ(usability().results[0].passed, r.passed0);
    // A value of -1 marks a row with a single rollover, whose results have no second element to
    // read.
    if (r.passed1 >= 0) {
      EXPECT_EQ(usability().results[1].passed, r.passed1);
    }
  }
  // Lead pixels below alpha 64 do not count towards the square.
  const bmp_handle lead = picture(640, 480, grey);
  // Row 110 cuts the square from 100 to 119 into parts 10 and 9 rows high. The 20 lost pixels
  // hardly lower the power, so rule 7 fails and not rule 3.
  paint(lead, 100, 110, 20, 1, rgba{128, 128, 128, 63});
  EXPECT_EQ(check(representation(lead, {{{100, 100, 55, 55}, {strong, square}}}), opaque(), 0), 0);
  EXPECT_EQ(usability().fault, 7);
}

TEST_F(Usability, GetterRefusals) {
  const uint32_t broken = representation(striped(40));  // no lead move area
  ustring message = text("");
  manksdl_rollover_result results[manksdl_max_rollover_results] = {};
  manksdl_on_screen_usability_error_info info{};
  // The caller supplies the array for the results; an info record whose pointer is null is
  // refused.
  info.results = results;
  manksdl_on_screen_usability_error_info no_results{};
  // A live handle of another kind of object, to show that the getter checks the type and not just
  // that the handle exists.
  const bmp_handle not_a_string = picture(1, 1, grey);
  struct row {
    const char* what;
    int32_t state, slide_kind, enforce;
    uint32_t manager;
    ustring message;
    manksdl_on_screen_usability_error_info* info;
    int32_t code;
  };
  // The codes follow the order of the conditions: handle, arguments, state, kind of slide, and
  // whether the rules raised a fault. The last row shows that both the message and the info may be
  // left out.
  const row rows[] = {
      {"bad handle", 121, 301, 1, 0, message, &info, 103201},
      {"message not a string", 121, 301, 1, manager_, not_a_string, &info, 103202},
      {"null results", 121, 301, 1, manager_, message, &no_results, 103202},
      {"state 100", 100, 300, 1, manager_, message, &info, 103203},
      {"state 111", 111, 300, 1, manager_, message, &info, 103204},
      {"redirection", 121, 302, 1, manager_, message, &info, 103205},
      {"state 120", 120, 301, 0, manager_, message, &info, 103206},
      {"not failed by the rules", 121, 301, 0, manager_, message, &info, 103207},
      {"state 110", 110, 301, 0, manager_, message, &info, 103207},
      {"failed by the rules", 121, 301, 1, manager_, 0, nullptr, 0},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.what);
    // Run again for each row because enforce decides whether the fault is raised. State and slide
    // kind are set afterwards, so the getter sees the values of the row.
    check(broken, opaque(), r.enforce);
    record()->state = r.state;
    record()->slide_kind = r.slide_kind;
    int32_t code = 0;
    EXPECT_EQ(manksdl_render_get_on_screen_usability_rules_error_info(r.manager, r.message,
                                                                      r.info, &code),
              r.code == 0 ? 1 : 0);
    EXPECT_EQ(code, r.code);
  }
  // The record is still in the accepted state of the last row, so the null code pointer alone
  // causes this refusal.
  EXPECT_EQ(manksdl_render_get_on_screen_usability_rules_error_info(manager_, 0, nullptr, nullptr),
            0);
  // Clearing the manager drops the outcome.
  ASSERT_EQ(manksdl_clear(manager_), 1);
  EXPECT_EQ(usability().fault, 0);
  int32_t code = 0;
  EXPECT_EQ(manksdl_render_get_on_screen_usability_rules_error_info(manager_, 0, nullptr, &code),
            0);
  EXPECT_EQ(code, 103203);
}

// The getter names the button of the first failing rollover in the message and the record.
TEST_F(Usability, GetterNamesTheFailingButton) {
  // The check knows rollovers only by index, so two buttons are parsed to give the getter names:
  // index 1 must lead to "second".
  std::string buttons = "<resdraw resid=\"r\" size=\"40,40\" figure=\"rect\" stroke=\"off\"/>\n"
                        "<file fileid=\"f\" nature=\"static\" name=\"/n.ksdl\"/>\n";
  for (const char* id : {"first", "second"}) {
    buttons += std::string("<button buttonid=\"") + id + "\" goto=\"slide\" fileref=\"f\">" +
               "<layer layerid=\"l_" + id + "\" leapout=\"lead\" resref=\"r\" pos=\"0,0\" " +
               "align=\"left-top\" combine=\"clip\" visible=\"not-selected\"/></button>\n";
  }
  ASSERT_EQ(parse(Manager::document(buttons)), 0);
  const rollover_case good{{100, 100, 55, 55},
                           {piece_case{102, 100, 100, 55, 55, grey},
                            piece_case{101, 100, 100, 55, 55, red}}};
  struct row {
    rollover_case second;
    int32_t fault;
    int32_t power;
    const char* message;
  };
  // The 3 x 3 block is also too small to grab, but its power is judged first and gives fault 3.
  // The other rollover has power enough and no not-selected or always-visible piece, which gives
  // fault 7.
  const row rows[] = {
      {changed_block(3, red, 102), 3, 40,
       "[Provisional Message: Usability rule] The selection effect of the button \"second\" is "
       "not visible enough. Try increasing the number of pixels that change. Current selection "
       "effect score = 40, minimum selection effect score = 2964."},
      {rollover_case{{300, 100, 55, 55}, {piece_case{101, 300, 100, 55, 55, red}}}, 7, 23544,
       "[Usability rule] The button \"second\" does not contain an area large enough to be able "
       "to easily select the button: this selection area must contain at least one square whose "
       "side is 20 pixels."},
  };
  for (const row& r : rows) {
    // Undoes the failed state that the previous round left in the record.
    record()->state = manksdl_state_parsed;
    ASSERT_EQ(check(representation(picture(640, 480, grey), {good, r.second}), opaque()),
              manksdl_rules_broken);
    failed_render();
    ustring message = text("");
    manksdl_rollover_result results[manksdl_max_rollover_results] = {};
    manksdl_on_screen_usability_error_info info{};
    info.results = results;
    int32_t code = 0;
    ASSERT_EQ(manksdl_render_get_on_screen_usability_rules_error_info(manager_, message, &info,
                                                                      &code),
              1);
    EXPECT_EQ(plain(message), r.message);
    EXPECT_EQ(info.fault, r.fault);
    EXPECT_EQ(info.first_failing_rollover, 1);
    EXPECT_EQ(plain(info.first_failing_button), "second");
    EXPECT_EQ(info.respected, 0);
    EXPECT_EQ(info.rules.rollover_count, 2u);
    EXPECT_EQ(info.rules.lead_visible_pixels, 307200u);
    EXPECT_EQ(info.rules.minimum_rollover_power, 2964u);
    EXPECT_EQ(info.rules.lead_move_area_edge, 40u);
    EXPECT_EQ(info.rules.vignette_move_area_edge, 80u);
    // The getter fills the caller's array for all rollovers, including the one that passed.
    EXPECT_EQ(results[0].power, 23544);
    EXPECT_EQ(results[0].passed, 1);
    EXPECT_EQ(results[1].power, r.power);
    EXPECT_EQ(results[1].passed, 0);
  }
}

// Every allocation of the check failed in turn: a measuring code, no fault recorded as raised,
// and nothing left behind once the outcome is released.
TEST_F(Usability, FailedAllocations) {
  const rollover_case good{{100, 100, 55, 55},
                           {piece_case{102, 100, 100, 55, 55, grey},
                            piece_case{101, 100, 100, 55, 55, red}}};
  const rollover_case selected_only{{300, 100, 55, 55}, {piece_case{101, 300, 100, 55, 55, red}}};
  // Built before the blocks are counted. The second button breaks rule 7, so an undisturbed check
  // runs through the measurements and ends with a broken rule.
  const uint32_t lead = representation(picture(640, 480, grey), {good, selected_only});
  const uint32_t vignette = opaque();
  for (uint32_t n = 0;; ++n) {
    // The loop ends at the first n beyond the allocations of a check; this bound stops it if that
    // never happens.
    ASSERT_LT(n, 256u);
    const uint64_t blocks = heap_blocks_in_use();
    // The second argument 0 fails allocation n alone and lets later ones succeed.
    callmem_fail_allocations(n, 0);
    const int32_t code = check(lead, vignette);
    // Read before disarming, and disarmed before the expectations, so that the test's own
    // allocations cannot fail.
    const bool failed = callmem_failed_allocations() != 0;
    callmem_fail_allocations_disarm();
    // The record owns the outcome, so it is released before the blocks are compared; otherwise the
    // results would look like a leak.
    manksdl_rules_release(record());
    EXPECT_EQ(heap_blocks_in_use(), blocks) << n;
    if (!failed) {
      EXPECT_EQ(code, manksdl_rules_broken);
      break;
    }
    EXPECT_TRUE(code >= manksdl_rules_power_failed && code <= manksdl_rules_rollover_area_failed)
        << n << ": " << code;
  }
}

// The square search on a mask of the bits (width x height, row by row) gives the answer of trying
// every top-left position in turn; whether the bits hold the square.
bool square_search_agrees(bmp_handle m, const bmp_size& size, const std::vector<bool>& set, int32_t edge) {
  // Starts with all bits clear and gives the mask its new size, which lets callers reuse one
  // handle for all trials.
  EXPECT_EQ(bmp_m_init(m, &size, 1, 0), 1);
  uint8_t* bits = nullptr;
  bmp_m_get_data(m, nullptr, nullptr, &bits);
  for (size_t i = 0; i < set.size(); ++i) {
    if (set[i]) bits[i >> 3] |= static_cast<uint8_t>(0x80 >> (i & 7));
  }
  bool expected = false;
  // When the edge is longer than a side of the mask the loops do not run, and the expected answer
  // is that no square fits.
  for (int32_t y = 0; y + edge <= size.height && !expected; ++y) {
    for (int32_t x = 0; x + edge <= size.width && !expected; ++x) {
      bool full = true;
      for (int32_t i = 0; i < edge * edge && full; ++i) {
        // The counter i walks the square row by row: for edge 3, i = 5 is column 2 of row 1.
        full = set[static_cast<size_t>(x + i % edge + (y + i / edge) * size.width)];
      }
      expected = full;
    }
  }
  // Starts at -1, so a search that reports success without writing its answer is noticed.
  int32_t found = -1;
  EXPECT_EQ(manksdl_rules_mask_holds_square(m, edge, &found), 1);
  EXPECT_EQ(found, expected ? 1 : 0) << size.width << " x " << size.height << ", edge " << edge;
  return expected;
}

// The one-pass square search gives the answer of trying every top-left position in turn.
TEST_F(Usability, SquareSearchAgreesWithTryingEveryPosition) {
  // The fixed seed and the plain remainders repeat the same trials on every run and platform.
  std::mt19937 random(7);
  const bmp_handle m = bmp_m_object_create();
  masks_.push_back(m);
  int holding = 0;
  for (int trial = 0; trial < 400; ++trial) {
    const bmp_size size{1 + static_cast<int32_t>(random() % 24),
                        1 + static_cast<int32_t>(random() % 24)};
    const uint32_t density = 50 + random() % 50;  // percent of set bits
    std::vector<bool> set(static_cast<size_t>(size.width * size.height));
    for (size_t i = 0; i < set.size(); ++i) set[i] = random() % 100 < density;
    // Edges reach 8 while sides can be as short as 1, so squares that cannot fit are tried as
    // well.
    const int32_t edge = 1 + static_cast<int32_t>(random() % 8);
    holding += square_search_agrees(m, size, set, edge) ? 1 : 0;
  }
  EXPECT_GT(holding, 100);  // both answers are well represented
  EXPECT_LT(holding, 300);
}

// Masks of set and clear rectangles, wide enough for whole bytes of set or clear bits, on rows
// that start at any bit of a byte: the square search agrees with trying every position.
TEST_F(Usability, SquareSearchOverWholeBytesAgreesWithTryingEveryPosition) {
  std::mt19937 random(11);
  const bmp_handle m = bmp_m_object_create();
  masks_.push_back(m);
  int holding = 0;
  for (int trial = 0; trial < 300; ++trial) {
    const bmp_size size{8 + static_cast<int32_t>(random() % 64), 8 + static_cast<int32_t>(random() % 40)};
    const bool background = random() % 2 == 0;
    std::vector<bool> set(static_cast<size_t>(size.width * size.height), background);
    // Draws 0 to 5 rectangles, later ones over earlier ones; about two in three set their bits and
    // the others clear them.
    for (uint32_t r = random() % 6; r > 0; --r) {
      const int32_t left = static_cast<int32_t>(random() % static_cast<uint32_t>(size.width));
      const int32_t top = static_cast<int32_t>(random() % static_cast<uint32_t>(size.height));
      const int32_t w = 1 + static_cast<int32_t>(random() % 40);
      const int32_t h = 1 + static_cast<int32_t>(random() % 30);
      const bool value = random() % 3 != 0;
      // The corner lies inside the mask but the rectangle may stick out, so it is cut off at the
      // right and bottom edges.
      for (int32_t y = top; y < std::min(size.height, top + h); ++y) {
        for (int32_t x = left; x < std::min(size.width, left + w); ++x) {
          set[static_cast<size_t>(x + y * size.width)] = value;
        }
      }
    }
    const int32_t edge = 1 + static_cast<int32_t>(random() % 24);
    holding += square_search_agrees(m, size, set, edge) ? 1 : 0;
  }
  EXPECT_GT(holding, 60);  // both answers are well represented
  EXPECT_LT(holding, 240);
}

// A getter that cannot make its string or its message says which: the heap runs dry after a few
// allocations, at the string, the UI-text object or its labels.
TEST_F(Usability, GetterWithoutMemory) {
  ASSERT_EQ(check(representation(striped(40)), opaque()), manksdl_rules_broken);
  failed_render();
  ustring message = text("");
  bool seen[2] = {false, false};
  for (uint32_t n = 0; n < 6; ++n) {
    int32_t code = 0;
    // The second argument 1 fails allocation n and all after it. Each of the six values must make
    // the getter fail, so it needs at least six allocations.
    callmem_fail_allocations(n, 1);
    const int32_t ok =
        manksdl_render_get_on_screen_usability_rules_error_info(manager_, message, nullptr, &code);
    callmem_fail_allocations_disarm();
    EXPECT_EQ(ok, 0);
    ASSERT_TRUE(code == 103211 || code == 103228) << n << ": " << code;
    // Notes which of the two codes came up; over the loop both must appear.
    seen[code == 103228 ? 1 : 0] = true;
  }
  EXPECT_TRUE(seen[0]);
  EXPECT_TRUE(seen[1]);
  int32_t code = 0;
  // With memory back the same call succeeds, so the failed attempts have not used up the recorded
  // outcome.
  EXPECT_EQ(
      manksdl_render_get_on_screen_usability_rules_error_info(manager_, message, nullptr, &code),
      1);
  EXPECT_EQ(plain(message).substr(0, 16), "[Usability rule]");
}

TEST_F(Usability, UnreadableRepresentations) {
  // Created but given no raw data. It is tried on both sides, and a zero handle is tried as the
  // vignette; each makes the check stop before any rule is judged.
  const uint32_t empty = xrepresentation_object_create();
  representations_.push_back(empty);
  EXPECT_EQ(check(empty, opaque()), manksdl_rules_unreadable);
  EXPECT_EQ(check(opaque(), empty), manksdl_rules_unreadable);
  EXPECT_EQ(check(opaque(), 0), manksdl_rules_unreadable);
  EXPECT_EQ(usability().raised, 0);
}

TEST_F(Usability, ColourClasses) {
  struct row {
    int cell[3];
    int lab[3];
  };
  // Greys have 0 for the second and third values. Black and white give 2 and 97, so a cell does
  // not stand for its most extreme colour.
  const row rows[] = {
      {{0, 0, 0}, {2, 0, 0}},       {{8, 8, 8}, {56, 0, 0}},       {{15, 15, 15}, {97, 0, 0}},
      {{15, 0, 0}, {52, 78, 64}},   {{0, 15, 0}, {85, -84, 81}},   {{0, 0, 15}, {32, 76, -104}},
  };
  for (const row& r : rows) {
    // The same index layout as the table: cell {8, 8, 8} is row 0x888 = 2184.
    const int8_t* got = colour_classes[(r.cell[0] << 8) | (r.cell[1] << 4) | r.cell[2]];
    EXPECT_EQ(got[0], r.lab[0]);
    EXPECT_EQ(got[1], r.lab[1]);
    EXPECT_EQ(got[2], r.lab[2]);
  }
}

// Reads in binary so that line ends are compared as they are. A file that cannot be opened gives
// an empty string and no error.
std::string file_text(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

TEST(UsabilityTable, CommittedColourClassesMatchTheGenerator) {
  const std::string source = KPRT_SOURCE_DIR;
  const std::string relative = "core/manksdl/manksdl-colour-classes.inc";
  const temporary_folder out("colour-classes-regenerated");
  // Runs from the source folder because the script path is relative, and needs python3 on the
  // path. The quotes allow spaces in the folder names.
  const std::string run = "cd '" + source + "' && python3 tools/gen_colour_classes.py --out '" +
                          out.path().string() + "'";
  ASSERT_EQ(std::system(run.c_str()), 0) << run;
  const std::string fresh = file_text(out.file(relative));
  // Two files that cannot be read would both give an empty text and compare equal, so this has to
  // be ruled out first.
  EXPECT_FALSE(fresh.empty());
  // Compared inside EXPECT_TRUE, a difference is reported without printing both whole files.
  EXPECT_TRUE(fresh == file_text(source + "/" + relative));
}

}  // namespace
