// The site window model: its initial values and defaults, range checks, copies into its own
// objects, the button list, the next-slide states, the go-back copies, the representations, the
// decoration pictures, and the site menu's texts.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "blist/blist.h"
#include "entry/entry.h"
#include "manikap/manikap.h"
#include "nlist/nlist.h"
#include "setdata/setdata.h"
#include "stringconv/stringconv.h"
#include "support/temporary_folder.h"
#include "support/units_fixture.h"
#include "vuiksite/vuiksite-pictures.h"
#include "vuiksite/vuiksite.h"
#include "xbutton/xbutton.h"
#include "xrepresentation/xrepresentation.h"

namespace {

// Each test gets one fresh site with the units up to the site's own running. Texts and sets made
// through text() and set() belong to the fixture, so a test can pass them inline and must not
// destroy them itself.
class Site : public UnitsUpTo<unit_index_vuiksite> {
 protected:
  // The units come up before the site is created. The assertion stops a test from running on a
  // handle of 0.
  void SetUp() override {
    UnitsUpTo::SetUp();
    site_ = vuiksite_object_create();
    ASSERT_NE(site_, 0u);
  }
  // Goes in reverse order: the site, then the texts and sets, then the units. Destroying the site
  // must give 1, so a test has to leave site_ alive.
  void TearDown() override {
    EXPECT_EQ(vuiksite_object_destroy(site_), 1);
    for (ustring s : texts_) ustring_object_destroy(s);
    for (uint32_t s : sets_) setdata_object_destroy(s);
    UnitsUpTo::TearDown();
  }
  ustring text(const char* ascii) {
    const ustring s = ustring_object_create();
    ustring_from_string(s, ascii, 0);
    texts_.push_back(s);
    return s;
  }
  // A complete set of one pair.
  uint32_t set(const char* key, const char* value) {
    // The set is given room for one pair first, and the one pair added then completes it.
    const uint32_t s = setdata_object_create();
    EXPECT_EQ(setdata_init(s, 1), 1);
    EXPECT_EQ(setdata_add_data(s, text(key), text(value)), 1);
    sets_.push_back(s);
    return s;
  }
  static std::string ascii(ustring s) {
    if (ustring_object_is(s) == 0) return "<none>";
    std::string out;
    for (int32_t i = 1; i <= ustring_length(s); ++i) out += static_cast<char>(ustring_char(s, i));
    return out;
  }
  // Pairs are numbered from 0, unlike the characters of a text. A set without pairs gives "", so a
  // lost value shows as a mismatch in the caller's comparison.
  static std::string first_value(uint32_t set) {
    return setdata_get_count(set) > 0 ? ascii(setdata_get_data_value_ref(set, 0)) : "";
  }

  vuiksite site_ = 0;
  std::vector<ustring> texts_;
  std::vector<uint32_t> sets_;
};

// Shared by the check of a new site and that of a cleared one, so both are held to the same
// values.
void expect_initial(vuiksite site) {
  EXPECT_EQ(vuiksite_get_technical_state(site), vuiksite_state_free);
  EXPECT_EQ(vuiksite_get_screen_id(site), -1);
  EXPECT_EQ(vuiksite_get_virtual_desktop_id(site), -1);
  EXPECT_EQ(vuiksite_get_window_pos_mode(site), vuiksite_position_none);
  EXPECT_EQ(vuiksite_get_lc(site), vuiksite_lc_none);
  EXPECT_EQ(vuiksite_get_kestrin_network_type(site), vuiksite_network_none);
  EXPECT_EQ(vuiksite_get_progression(site), -1);
  EXPECT_EQ(vuiksite_get_ksdl_version(site), vuiksite_ksdl_version_none);
  EXPECT_EQ(vuiksite_get_ksdl_encoding(site), vuiksite_encoding_none);
  EXPECT_EQ(vuiksite_is_visible(site), 0);
  EXPECT_EQ(vuiksite_get_user_size(site), 0);
  EXPECT_EQ(vuiksite_get_reload_navigation(site), 0);
  vuiksite_next next{};
  // An assertion that fails here leaves this helper, not the calling test, which goes on with its
  // next statement.
  ASSERT_EQ(vuiksite_get_next(site, &next), 1);
  EXPECT_EQ(next.state, 0);
  EXPECT_EQ(next.nature, vuiksite_nature_none);
  EXPECT_EQ(blist_get_count(vuiksite_get_button_list(site)), 0);
}

// Fields are moved off their initial values before the clear, so the second expect_initial shows
// that the clear reset them and not that they were untouched.
TEST_F(Site, InitialValuesAfterCreateAndClear) {
  expect_initial(site_);
  ASSERT_EQ(vuiksite_set_technical_state(site_, vuiksite_state_displayed), 1);
  ASSERT_EQ(vuiksite_set_screen_id(site_, 2), 1);
  ASSERT_EQ(vuiksite_set_window_pos_mode(site_, vuiksite_position_stored), 1);
  ASSERT_EQ(vuiksite_set_lc(site_, 205), 1);
  ASSERT_EQ(vuiksite_set_progression(site_, 40), 1);
  ASSERT_EQ(vuiksite_set_visibility(site_, 1), 1);
  ASSERT_EQ(vuiksite_set_address_ref_form(site_, text("a*b")), 1);
  ASSERT_EQ(vuiksite_set_reload_session(site_, set("s", "1")), 1);
  ASSERT_EQ(vuiksite_set_actual_session(site_, set("s", "2")), 1);
  ASSERT_EQ(vuiksite_clear(site_), 1);
  expect_initial(site_);
  // The reference form and the two sessions are checked apart because expect_initial does not look
  // at them. Cleared sets count as not initialised, which differs from holding no pairs.
  EXPECT_EQ(ustring_is_empty(vuiksite_get_address_ref_form(site_)), 1);
  EXPECT_EQ(setdata_is_initialized(vuiksite_get_reload_session(site_)), 0);
  EXPECT_EQ(setdata_is_initialized(vuiksite_get_actual_session(site_)), 0);
}

// A handle that was live and then destroyed is used, not 0. The 100, 200 and 300 expected below
// lie just under the ranges that the setters accept, so they cannot be mistaken for a value that
// was set.
TEST_F(Site, GettersOfADeadHandleGiveTheirDefaults) {
  const vuiksite dead = vuiksite_object_create();
  ASSERT_EQ(vuiksite_object_destroy(dead), 1);
  EXPECT_EQ(vuiksite_get_technical_state(dead), 100);
  EXPECT_EQ(vuiksite_get_screen_id(dead), -1);
  EXPECT_EQ(vuiksite_get_virtual_desktop_id(dead), -1);
  EXPECT_EQ(vuiksite_get_progression(dead), -1);
  EXPECT_EQ(vuiksite_get_window_pos_mode(dead), 300);
  EXPECT_EQ(vuiksite_get_kestrin_network_type(dead), 300);
  EXPECT_EQ(vuiksite_get_lc(dead), 200);
  EXPECT_EQ(vuiksite_get_ksdl_version(dead), 200);
  EXPECT_EQ(vuiksite_get_ksdl_encoding(dead), 100);
  EXPECT_EQ(vuiksite_is_visible(dead), 0);
  EXPECT_EQ(vuiksite_get_user_size(dead), 0);
  EXPECT_EQ(vuiksite_get_notification(dead), 0u);
  EXPECT_EQ(vuiksite_get_manucsr_ref(dead), 0u);
  EXPECT_EQ(vuiksite_get_button_list(dead), 0u);
  EXPECT_EQ(vuiksite_get_lead_representation(dead), 0u);
  // This getter gives a pointer to the colour bytes, not a handle, so its default is a null
  // pointer.
  EXPECT_EQ(vuiksite_get_address_background(dead), nullptr);
  EXPECT_EQ(vuiksite_set_visibility(dead, 1), 0);
}

// Each setter has to give 0 for a value outside its range and leave the field as it was. The table
// pairs each setter with its getter so that one loop can check both.
TEST_F(Site, RangeChecksRefuseAndKeepTheField) {
  struct range_case {
    const char* name;
    int32_t (*set)(vuiksite, int32_t);
    int32_t (*get)(vuiksite);
    std::vector<int32_t> refused;
    std::vector<int32_t> accepted;
  };
  // Refused values are the neighbours just outside a range, and accepted ones include its ends. An
  // initial value need not be settable: navigation starts at 0, yet its setter takes 1 to 4, while
  // progression starts at -1 and accepts -1 again.
  const std::vector<range_case> cases = {
      {"progression", vuiksite_set_progression, vuiksite_get_progression, {-2, 101}, {-1, 100, 0}},
      {"lc", vuiksite_set_lc, vuiksite_get_lc, {200, 211}, {201, 210}},
      {"network type", vuiksite_set_kestrin_network_type, vuiksite_get_kestrin_network_type, {300, 305}, {301, 302, 303, 304}},
      {"position mode", vuiksite_set_window_pos_mode, vuiksite_get_window_pos_mode, {300, 304}, {301, 303}},
      {"technical state", vuiksite_set_technical_state, vuiksite_get_technical_state, {100, 106}, {101, 105}},
      {"navigation", vuiksite_set_reload_navigation, vuiksite_get_reload_navigation, {0, 5}, {1, 4}},
      {"version", vuiksite_set_ksdl_version, vuiksite_get_ksdl_version, {200, 202}, {201}},
      {"encoding", vuiksite_set_ksdl_encoding, vuiksite_get_ksdl_encoding, {100, 103}, {101, 102}},
  };
  for (const range_case& c : cases) {
    for (int32_t value : c.accepted) {
      EXPECT_EQ(c.set(site_, value), 1) << c.name << " " << value;
      EXPECT_EQ(c.get(site_), value) << c.name;
    }
    // The last accepted value is still in the field here. For progression that is 0, so after -2
    // and 101 are refused the getter must still give 0.
    const int32_t kept = c.get(site_);
    for (int32_t value : c.refused) {
      EXPECT_EQ(c.set(site_, value), 0) << c.name << " " << value;
      EXPECT_EQ(c.get(site_), kept) << c.name;
    }
  }
}

// The count is stored beside the texts and does not limit the copying. A caller therefore has to
// pass an array of eight texts even when it announces fewer.
TEST_F(Site, PathsAreCopiedAllEightWhateverTheCount) {
  ustring given[vuiksite_path_count];
  for (uint32_t i = 0; i < vuiksite_path_count; ++i) given[i] = text(("path" + std::to_string(i)).c_str());
  // Starts at 99 so that the 0 read after the refused call must have been written by the getter.
  uint32_t count = 99;
  ustring held[vuiksite_path_count] = {};
  // Nine is one more than the array holds. The call is refused before anything is stored: the
  // count stays 0 and the first text stays empty.
  EXPECT_EQ(vuiksite_set_ucsr_path(site_, 9, given), 0);
  ASSERT_EQ(vuiksite_get_ucsr_path(site_, &count, held), 1);
  EXPECT_EQ(count, 0u);
  EXPECT_EQ(ustring_is_empty(held[0]), 1);
  ASSERT_EQ(vuiksite_set_ucsr_path(site_, 1, given), 1);
  ASSERT_EQ(vuiksite_get_ucsr_path(site_, &count, held), 1);
  EXPECT_EQ(count, 1u);
  for (uint32_t i = 0; i < vuiksite_path_count; ++i) {
    // Different handles with equal text mean that the site holds its own copies. With a count of
    // 1, "path7" must still arrive in the last place.
    EXPECT_NE(held[i], given[i]);
    EXPECT_EQ(ascii(held[i]), "path" + std::to_string(i));
  }
}

// The site keeps one list object of its own and adapts its buttons to each list given. The test
// follows the handles of those buttons to see which are reused and which are destroyed.
TEST_F(Site, AButtonListOfThreeReplacedByOneAndByNone) {
  // The fixture does not track these lists and buttons, so each list made here has to go through
  // drop_list at the end.
  auto make_list = [&](int n) {
    const uint32_t list = blist_object_create();
    for (int i = 0; i < n; ++i) {
      const uint32_t button = xbutton_object_create();
      const xbutton_data data{xbutton_kind_way_out, 0, xbutton_nature_none, 0, 0, 0, 0,
                              text(("http://x.example/" + std::to_string(i)).c_str()), xbutton_scheme_http};
      EXPECT_EQ(xbutton_set_data(button, &data), 1);
      blist_add(list, button);
    }
    return list;
  };
  // The buttons go first, while the list can still give their handles.
  auto drop_list = [](uint32_t list) {
    for (int32_t i = 0; i < blist_get_count(list); ++i) xbutton_object_destroy(blist_get_item(list, i));
    blist_object_destroy(list);
  };
  const uint32_t three = make_list(3);
  ASSERT_EQ(vuiksite_set_button_list(site_, three), 1);
  // Fetched once: the same list handle must show 3, then 1, then 0 buttons as the lists are
  // replaced.
  const uint32_t held = vuiksite_get_button_list(site_);
  ASSERT_EQ(blist_get_count(held), 3);
  // The handles are noted now because a button that has left the list can no longer be found
  // through it.
  const uint32_t held_buttons[3] = {blist_get_item(held, 0), blist_get_item(held, 1), blist_get_item(held, 2)};
  for (uint32_t b : held_buttons) EXPECT_EQ(blist_index_of(three, b), -1) << "deep copies, not the caller's";
  const uint32_t one = make_list(1);
  ASSERT_EQ(vuiksite_set_button_list(site_, one), 1);
  EXPECT_EQ(blist_get_count(held), 1);
  // Going from three buttons to one keeps the first button object and destroys the other two, so a
  // holder of the first handle still has a live button.
  EXPECT_EQ(xbutton_object_is(held_buttons[0]), 1);
  EXPECT_EQ(xbutton_object_is(held_buttons[1]), 0);
  EXPECT_EQ(xbutton_object_is(held_buttons[2]), 0);
  xbutton_data data{};
  ASSERT_EQ(xbutton_get_data(held_buttons[0], &data), 1);
  EXPECT_EQ(ascii(data.uri), "http://x.example/0");
  const uint32_t none = make_list(0);
  // An empty list is a valid replacement and destroys the last button. A list handle of 0 is
  // refused instead, so it cannot serve to empty the list.
  ASSERT_EQ(vuiksite_set_button_list(site_, none), 1);
  EXPECT_EQ(blist_get_count(held), 0);
  EXPECT_EQ(xbutton_object_is(held_buttons[0]), 0);
  EXPECT_EQ(vuiksite_set_button_list(site_, 0), 0);
  drop_list(three);
  drop_list(one);
  drop_list(none);
}

// Walks one site through its next-slide states: counting with nothing announced, announced,
// counting, and cancelled. Refused calls are placed between them, and the steps depend on the
// state left by those before.
TEST_F(Site, NextSlideStates) {
  vuiksite_next out{};
  // Counting down a site with no announced slide stores the delay and keeps state 0.
  vuiksite_next count{vuiksite_next_counting, 900, 0, 0, 0, 0};
  ASSERT_EQ(vuiksite_set_next(site_, &count), 1);
  ASSERT_EQ(vuiksite_get_next(site_, &out), 1);
  EXPECT_EQ(out.state, vuiksite_next_none);
  EXPECT_EQ(out.delay, 900);
  // An announcement needs a delay above zero and a file name that is not empty. The first try has
  // delay 0, the second has 5000 but an empty name, and the third has both and is accepted.
  vuiksite_next announce{vuiksite_next_announced, 0, text("n.ksdl"), 401, 2, 0};
  EXPECT_EQ(vuiksite_set_next(site_, &announce), 0);
  announce.delay = 5000;
  announce.file_name = text("");
  EXPECT_EQ(vuiksite_set_next(site_, &announce), 0);
  announce.file_name = text("n.ksdl");
  announce.fields = set("f", "v");
  ASSERT_EQ(vuiksite_set_next(site_, &announce), 1);
  ASSERT_EQ(vuiksite_get_next(site_, &out), 1);
  EXPECT_EQ(out.state, vuiksite_next_announced);
  EXPECT_EQ(out.delay, 5000);
  EXPECT_EQ(ascii(out.file_name), "n.ksdl");
  EXPECT_EQ(out.nature, 401);
  EXPECT_EQ(first_value(out.fields), "v");
  // After an announcement the same counting request moves the state on to counting. Before it, the
  // request left the state at none and stored just the delay.
  count.delay = 4000;
  ASSERT_EQ(vuiksite_set_next(site_, &count), 1);
  ASSERT_EQ(vuiksite_get_next(site_, &out), 1);
  EXPECT_EQ(out.state, vuiksite_next_counting);
  EXPECT_EQ(out.delay, 4000);
  // Counting needs a delay too, so 0 is refused. So is state 3, even with a delay of 10.
  count.delay = 0;
  EXPECT_EQ(vuiksite_set_next(site_, &count), 0);
  const vuiksite_next other{3, 10, 0, 0, 0, 0};
  EXPECT_EQ(vuiksite_set_next(site_, &other), 0);
  // Cancelling ignores the delay passed with it: 77 goes in and 0 comes out. The file name, nature
  // and fields of the announced slide are emptied as well.
  const vuiksite_next cancel{vuiksite_next_none, 77, 0, 0, 0, 0};
  ASSERT_EQ(vuiksite_set_next(site_, &cancel), 1);
  ASSERT_EQ(vuiksite_get_next(site_, &out), 1);
  EXPECT_EQ(out.state, 0);
  EXPECT_EQ(out.delay, 0);
  EXPECT_EQ(out.nature, vuiksite_nature_none);
  EXPECT_EQ(ustring_is_empty(out.file_name), 1);
  EXPECT_EQ(setdata_is_initialized(out.fields), 0);
}

// Fills the reload slide, saves it to the go-back copies, overwrites the reload slide, and loads
// the copies back. Navigation, file information, entry and session must each make the round trip.
TEST_F(Site, GoBackCopiesComeBackUnchanged) {
  ASSERT_EQ(vuiksite_set_reload_navigation(site_, 2), 1);
  const vuiksite_slide_file file{text("form.ksdl"), 402, 9, set("q", "1")};
  ASSERT_EQ(vuiksite_set_reload_ksdl_file_info(site_, &file), 1);
  const uint32_t entry = entry_object_create();
  ASSERT_EQ(entry_init_text(entry, text("name"), 20, text("Ada")), 1);
  // The entry starts with "Ada" and is then changed to "Grace", so the copy has to carry the
  // current value and not the starting one.
  ASSERT_EQ(entry_set_text_value(entry, text("Grace")), 1);
  ASSERT_EQ(vuiksite_set_reload_entry(site_, entry), 1);
  // The entry can be destroyed at once because the site took its own copy of it.
  entry_object_destroy(entry);
  ASSERT_EQ(vuiksite_set_reload_session(site_, set("sid", "42")), 1);
  ASSERT_EQ(vuiksite_save_reload_to_goback(site_), 1);

  // The reload slide changes (as an error slide would make it), then comes back.
  ASSERT_EQ(vuiksite_set_reload_navigation(site_, 1), 1);
  const vuiksite_slide_file error_file{text("error.ksdl"), 401, 0, 0};
  ASSERT_EQ(vuiksite_set_reload_ksdl_file_info(site_, &error_file), 1);
  // The getter gives the site's own entry, so clearing it changes the reload slide directly. The
  // go-back copy has to be a separate object to survive this.
  ASSERT_EQ(entry_clear(vuiksite_get_reload_entry(site_)), 1);
  // A session handle of 0 is accepted here, unlike a button list of 0, which its setter refuses.
  ASSERT_EQ(vuiksite_set_reload_session(site_, 0), 1);
  ASSERT_EQ(vuiksite_load_goback_to_reload(site_), 1);

  EXPECT_EQ(vuiksite_get_reload_navigation(site_), 2);
  vuiksite_slide_file out{};
  ASSERT_EQ(vuiksite_get_reload_ksdl_file_info(site_, &out), 1);
  EXPECT_EQ(ascii(out.name), "form.ksdl");
  EXPECT_EQ(out.nature, 402);
  EXPECT_EQ(out.cache, 9);
  EXPECT_EQ(first_value(out.fields), "1");
  EXPECT_EQ(ascii(entry_get_text_data_value_ref(vuiksite_get_reload_entry(site_))), "Grace");
  EXPECT_EQ(first_value(vuiksite_get_reload_session(site_)), "42");
}

// Which representation leads depends on two things: whether the slide is an error slide, and
// whether the details were chosen. The switch flips the choice, and the choice counts on an error
// slide.
TEST_F(Site, LeadRepresentationAndDetails) {
  const uint32_t lead = vuiksite_get_lead_representation(site_);
  ASSERT_NE(lead, 0u);
  ASSERT_EQ(vuiksite_switch_representations_error(site_), 1);
  // An ordinary slide shows the lead even while the details view was chosen.
  EXPECT_EQ(vuiksite_get_lead_representation(site_), lead);
  // The switch made earlier on the ordinary slide was remembered, so marking the slide as an error
  // brings up the details with no second switch.
  ASSERT_EQ(vuiksite_set_error_slide(site_, 1), 1);
  const uint32_t details = vuiksite_get_lead_representation(site_);
  EXPECT_NE(details, lead);
  ASSERT_EQ(vuiksite_switch_representations_error(site_), 1);
  EXPECT_EQ(vuiksite_get_lead_representation(site_), lead);
  EXPECT_EQ(vuiksite_set_lead_representation(site_, 0), 0);
}

// The taking setters leave the model's own representations in place, holding what the given ones
// held; the given ones end cleared.
TEST_F(Site, TakingSettersKeepTheModelsRepresentations) {
  using setter = int32_t (*)(vuiksite, uint32_t);
  // Both setters have to behave alike, so each is paired with its getter and run through the same
  // steps.
  const struct {
    setter take;
    uint32_t (*get)(vuiksite);
  } cases[] = {{vuiksite_set_lead_representation_taking, vuiksite_get_lead_representation},
               {vuiksite_set_vignette_representation_taking, vuiksite_get_vignette_representation}};
  for (const auto& c : cases) {
    const uint32_t held = c.get(site_);
    const uint32_t given = xrepresentation_object_create();
    // Room for two rows is made and one row is filled. The count of 1 expected later is thus the
    // number of rows stored, not the room.
    ASSERT_EQ(xrepresentation_set_rollover_extent(given, 2), 1);
    const xrepresentation_rollover_data row{1, 2, 3, 4};
    ASSERT_EQ(xrepresentation_set_rollover_data(given, &row), 1);
    ASSERT_EQ(c.take(site_, given), 1);
    EXPECT_EQ(c.get(site_), held);
    EXPECT_EQ(xrepresentation_get_rollover_count(held), 1);
    EXPECT_EQ(xrepresentation_get_rollover_count(given), 0);
    EXPECT_EQ(c.take(site_, 0), 0);
    // The caller still owns the given representation and destroys it. The row counted in the
    // site's own one afterwards must not depend on it.
    EXPECT_EQ(xrepresentation_object_destroy(given), 1);
    EXPECT_EQ(xrepresentation_get_rollover_count(held), 1);
  }
}

// The typed text is split at the star and keeps its capitals: "Kestrin*Home" gives "Kestrin" and
// "Home". It passes from UTF-8 bytes to a number list, then to a parsed address, then to the site.
TEST_F(Site, TheAddressGivesItsTwoPartsAsEntered) {
  const std::string typed = "Kestrin*Home";
  const uint32_t list = nlist_int32_object_create();
  // The record points into typed and copies nothing, so typed has to outlive the conversion. The
  // cast is there because the record's pointer is not const.
  const buffer_record buffer{static_cast<uint32_t>(typed.size()), const_cast<char*>(typed.data())};
  ASSERT_EQ(stringconv_nlist_from_buffer_utf8(list, &buffer), 1);
  const uint32_t address = manikap_kestrin_address_object_create();
  int32_t error = 0;
  ASSERT_EQ(manikap_kestrin_address_parse(address, list, &error), 1) << error;
  ASSERT_EQ(vuiksite_set_manikap_kestrin_address(site_, address), 1);
  EXPECT_NE(vuiksite_get_manikap_kestrin_address(site_), address);
  EXPECT_EQ(ascii(vuiksite_get_pref_form_nn(site_)), "Kestrin");
  EXPECT_EQ(ascii(vuiksite_get_pref_form_sn(site_)), "Home");
  // The parts are written only into empty texts, as on a free site.
  EXPECT_EQ(vuiksite_set_manikap_kestrin_address(site_, address), 0);
  // Clearing empties the two parts, which is what lets the same address be accepted again just
  // below.
  ASSERT_EQ(vuiksite_clear(site_), 1);
  EXPECT_EQ(ustring_is_empty(vuiksite_get_pref_form_nn(site_)), 1);
  EXPECT_EQ(vuiksite_set_manikap_kestrin_address(site_, address), 1);
  manikap_kestrin_address_object_destroy(address);
  nlist_int32_object_destroy(list);
}

// Reference form and network id refuse an empty text. The preferred form set here is read back
// whole, star included, through the getter for ka.
TEST_F(Site, AddressPartsAndTexts) {
  EXPECT_EQ(vuiksite_set_address_ref_form(site_, text("")), 0);
  EXPECT_EQ(vuiksite_set_network_id(site_, text("")), 0);
  ASSERT_EQ(vuiksite_set_address_pref_form(site_, text("Net*Site")), 1);
  EXPECT_EQ(ascii(vuiksite_get_pref_form_ka(site_)), "Net*Site");
  const uint8_t background[3] = {1, 2, 3}, foreground[3] = {4, 5, 6};
  // The two colours are set together or not at all, so a null foreground refuses the call even
  // with a valid background.
  EXPECT_EQ(vuiksite_set_address_colors(site_, background, nullptr), 0);
  ASSERT_EQ(vuiksite_set_address_colors(site_, background, foreground), 1);
  EXPECT_EQ(vuiksite_get_address_foreground(site_)[2], 6);
  // With status 6 the given message is not kept: "ignored" goes in and an empty text comes out,
  // while content, line and column are stored as given.
  vuiksite_viewsource source{text("<x/>"), 6, text("ignored"), 3, 4};
  ASSERT_EQ(vuiksite_set_viewsource(site_, &source), 1);
  vuiksite_viewsource out{};
  ASSERT_EQ(vuiksite_get_viewsource_ref(site_, &out), 1);
  EXPECT_EQ(ascii(out.content), "<x/>");
  EXPECT_EQ(out.status, 6);
  EXPECT_EQ(ascii(out.message), "");
  EXPECT_EQ(out.line, 3);
  EXPECT_EQ(out.column, 4);
}

// ---- Decoration pictures -----------------------------------------------------------------------------

class Pictures : public UnitsUpTo<unit_index_vuiksite> {};

// Listed in the order of the table's rows, since the test below compares by row number.
constexpr int32_t scales[] = {500, 625, 750, 1000, 1250, 1500, 2000};
// The picture's index picks its code, and the codes do not rise with it: index 7 is 108, index 8
// is 119 and index 16 is 111.
constexpr int32_t codes[18] = {101, 102, 103, 104, 105, 106, 107, 108, 119,
                               120, 113, 114, 115, 116, 117, 118, 111, 112};

// The null pointers stand for the bitmap data that is not wanted here.
bmp_size size_of(bmp_handle bitmap) {
  bmp_size size{};
  bmp_rgba_get_data(bitmap, &size, nullptr, nullptr, nullptr, nullptr, nullptr);
  return size;
}

// One bitmap receives each picture in turn, so every decode has to give it the new size in place
// of the last one.
TEST_F(Pictures, EveryPictureDecodesAtItsSizeWithItsCode) {
  const bmp_handle bitmap = bmp_rgba_object_create();
  for (uint32_t row = 0; row < vuiksite_picture_row_count; ++row) {
    const vuiksite_picture_row& r = vuiksite_picture_rows[row];
    EXPECT_EQ(r.scale, scales[row]);
    for (int32_t index = 0; index < 18; ++index) {
      vuiksite_resource_image out{};
      ASSERT_EQ(vuiksite_get_resource_image(index, r.scale, bitmap, &out), 1) << r.scale << " " << index;
      EXPECT_EQ(out.code, codes[index]);
      EXPECT_EQ(size_of(bitmap).width, r.pictures[index].width) << r.scale << " " << index;
      EXPECT_EQ(size_of(bitmap).height, r.pictures[index].height) << r.scale << " " << index;
    }
  }
  vuiksite_resource_image out{};
  // These sizes are written out and not taken from the table, so they do not follow a mistake in
  // it. Index 17 is 40 wide at this scale, where index 16 is 38.
  ASSERT_EQ(vuiksite_get_resource_image(16, 1250, bitmap, &out), 1);
  EXPECT_EQ(out.code, 111);
  EXPECT_EQ(size_of(bitmap).width, 38);
  EXPECT_EQ(size_of(bitmap).height, 38);
  ASSERT_EQ(vuiksite_get_resource_image(17, 1250, bitmap, &out), 1);
  EXPECT_EQ(out.code, 112);
  EXPECT_EQ(size_of(bitmap).width, 40);
  EXPECT_EQ(size_of(bitmap).height, 38);
  // Valid indexes run from 0 to 17. A scale must match a row exactly: 800 is refused and not moved
  // to 750 or 1000. The bitmap and the result are both required.
  EXPECT_EQ(vuiksite_get_resource_image(18, 1250, bitmap, &out), 0);
  EXPECT_EQ(vuiksite_get_resource_image(-1, 1250, bitmap, &out), 0);
  EXPECT_EQ(vuiksite_get_resource_image(0, 800, bitmap, &out), 0);
  EXPECT_EQ(vuiksite_get_resource_image(0, 1000, 0, &out), 0);
  EXPECT_EQ(vuiksite_get_resource_image(0, 1000, bitmap, nullptr), 0);
  bmp_rgba_object_destroy(bitmap);
}

// The table's sizes, as the site windows' layout needs them.
TEST(SitePictures, TheTableHasTheLayoutSizes) {
  struct expected {
    int32_t scale;
    int32_t sizes[7][2];  // bar, e-mail, other site, web, secure web, 111, 112
  };
  // The sizes are listed because they do not all follow from scale 1000 by multiplying: picture
  // 111 is 30 wide there, and 1.5 times that is 45, yet at 1500 it is 46 wide.
  const expected table[] = {
      {500, {{26, 6}, {54, 15}, {22, 15}, {44, 15}, {57, 15}, {15, 15}, {15, 15}}},
      {625, {{33, 8}, {68, 19}, {27, 19}, {56, 19}, {72, 19}, {19, 19}, {19, 19}}},
      {750, {{39, 9}, {79, 22}, {31, 22}, {65, 22}, {84, 22}, {23, 23}, {23, 23}}},
      {1000, {{52, 12}, {107, 30}, {42, 30}, {88, 30}, {114, 30}, {30, 30}, {30, 30}}},
      {1250, {{65, 15}, {134, 38}, {53, 38}, {110, 38}, {143, 38}, {38, 38}, {40, 38}}},
      {1500, {{78, 18}, {159, 45}, {63, 45}, {131, 45}, {170, 45}, {46, 45}, {46, 45}}},
      {2000, {{104, 24}, {212, 60}, {84, 60}, {175, 60}, {227, 60}, {62, 60}, {62, 60}}},
  };
  // Maps a picture's index to its column in sizes. Indexes 0 to 7 share the bar's size; index 9
  // falls in group 1, so at scale 1000 it has to be 107 by 30.
  const int group_of_index[18] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 2, 2, 3, 3, 4, 4, 5, 6};
  for (uint32_t row = 0; row < vuiksite_picture_row_count; ++row) {
    // A row with another scale would make the comparisons below meaningless, so the test stops
    // here.
    ASSERT_EQ(vuiksite_picture_rows[row].scale, table[row].scale);
    for (int index = 0; index < 18; ++index) {
      const vuiksite_picture& p = vuiksite_picture_rows[row].pictures[index];
      EXPECT_EQ(p.code, codes[index]);
      EXPECT_EQ(p.width, table[row].sizes[group_of_index[index]][0]) << table[row].scale << " " << index;
      EXPECT_EQ(p.height, table[row].sizes[group_of_index[index]][1]) << table[row].scale << " " << index;
    }
  }
}

// Writes the pictures out as files and hands them to pngcheck in one command. The tool has to be
// installed, because a shell that cannot find it also gives a result other than 0.
TEST(SitePictures, PngcheckAcceptsEveryPicture) {
  const temporary_folder folder("site-pictures");
  std::string command = "pngcheck -q";
  for (const vuiksite_picture_row& row : vuiksite_picture_rows) {
    for (const vuiksite_picture& p : row.pictures) {
      // Scale and code together make the name, as in "1250-111.png". Codes do not repeat within a
      // row, so no file overwrites another.
      const std::string path = folder.file(std::to_string(row.scale) + "-" + std::to_string(p.code) + ".png");
      // The stream is a temporary that closes at the end of the statement, so the file is complete
      // before pngcheck reads it.
      std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(p.png), p.length);
      command += " '" + path + "'";
    }
  }
  EXPECT_EQ(std::system((command + " >/dev/null 2>&1").c_str()), 0) << "pngcheck refuses a picture";
}

// Reads the bytes unchanged. A file that cannot be opened gives an empty string and no error, so
// callers notice it by comparing.
std::string file_text(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The first line of the committed table records the command that made it. The test runs that
// command again into a temporary folder and compares the results byte for byte.
TEST(SitePictures, CommittedTableMatchesTheGenerator) {
  const std::string source = KPRT_SOURCE_DIR;
  const std::string relative = "core/vuiksite/vuiksite-pictures.cpp";
  const std::string committed = file_text(source + "/" + relative);
  const std::string first_line = committed.substr(0, committed.find('\n'));
  const std::string prefix = "// Generated by: ";
  // Searching backwards from position 0 can match just at the start, so this tests for the prefix.
  // It must hold before the rest of the line is run as a command.
  ASSERT_EQ(first_line.rfind(prefix, 0), 0u) << first_line;
  const temporary_folder out("site-pictures-regenerated");
  // The command runs from the source folder, so relative paths in it resolve there, while the
  // added option sends its output to the temporary folder under the same relative path.
  const std::string run = "cd '" + source + "' && " + first_line.substr(prefix.size()) +
                          " --out '" + out.path().string() + "' 2>/dev/null";
  ASSERT_EQ(std::system(run.c_str()), 0) << run;
  // Compared inside EXPECT_TRUE so that a failure prints the short message and not both files.
  EXPECT_TRUE(file_text(out.file(relative)) == committed) << relative << " differs from its generator";
}

// ---- Site menu ---------------------------------------------------------------------------------------

class Menu : public UnitsUpTo<unit_index_vuiksite> {};

// Follows a menu from creation through init to clear. It has no labels before init or after clear,
// and between them slots 100 to 115 give its 16 labels.
TEST_F(Menu, SlotsAndTexts) {
  const kpuit uit = kpuit_object_create();
  ASSERT_EQ(kpuit_init(uit, kpuit_language_first), 1);
  const vuiksite_menu menu = vuiksite_menu_object_create();
  ASSERT_NE(menu, 0u);
  for (int32_t slot = 100; slot <= 115; ++slot) EXPECT_EQ(vuiksite_menu_get_label(menu, slot), 0u) << slot;
  // Before init there is no language to update from, so the call is refused. The same call
  // succeeds after init.
  EXPECT_EQ(vuiksite_menu_update_language(menu), 0);
  ASSERT_EQ(vuiksite_menu_init(menu, uit), 1);
  EXPECT_EQ(vuiksite_menu_get_label_count(menu), 16u);
  auto text_of = [&](int32_t slot) {
    const ustring s = vuiksite_menu_get_label(menu, slot);
    std::string out;
    for (int32_t i = 1; i <= ustring_length(s); ++i) out += static_cast<char>(ustring_char(s, i));
    return out;
  };
  EXPECT_EQ(text_of(115), "Close");
  EXPECT_EQ(text_of(100), "Small size");
  EXPECT_EQ(text_of(104), "Add to Favorites...");
  EXPECT_EQ(text_of(114), "Information");
  // 99 and 116 are the neighbours just outside the slots and give no text.
  EXPECT_EQ(vuiksite_menu_get_label(menu, 99), 0u);
  EXPECT_EQ(vuiksite_menu_get_label(menu, 116), 0u);
  EXPECT_EQ(vuiksite_menu_update_language(menu), 1);
  EXPECT_EQ(vuiksite_menu_clear(menu), 1);
  EXPECT_EQ(vuiksite_menu_get_label(menu, 115), 0u);
  // The menu goes before the kpuit object that it was initialised with.
  EXPECT_EQ(vuiksite_menu_object_destroy(menu), 1);
  kpuit_object_destroy(uit);
}

}  // namespace
