// The models of the entry window, the source viewer and the external link on their own: creation
// and defaults, labels, range checks and copies, and what a dead handle reads.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "entry/entry.h"
#include "setdata/setdata.h"
#include "support/units_fixture.h"
#include "vacextlink/vacextlink.h"
#include "vuientry/vuientry.h"
#include "vuiviewsource/vuiviewsource.h"

namespace {

// Runs three handle-based models through their C-style functions and compares return codes and
// stored values. Each test creates its own model, reads it fresh, feeds it accepted and refused
// input, then clears and destroys it. The entry and viewer models also need an init with a kpuit
// before their labels exist, so their first reads come before that call. The fixture owns what the
// tests share: the strings made by text() and one kpuit built on demand. Both outlive the test
// body and are released in TearDown.
class Forms : public UnitsUpTo<unit_index_vacextlink> {
 protected:
  // Runs even when an ASSERT ends a test early, so strings and the kpuit are released on that path
  // too. The base teardown stays last, after the handles made here are gone.
  void TearDown() override {
    for (ustring s : texts_) ustring_object_destroy(s);
    if (uit_ != 0) kpuit_object_destroy(uit_);
    UnitsUpTo::TearDown();
  }
  // The fixture keeps ownership of the returned string. A test must not destroy it, or TearDown
  // would destroy the same handle a second time.
  ustring text(const char* ascii) {
    const ustring s = ustring_object_create();
    ustring_from_string(s, ascii, 0);
    texts_.push_back(s);
    return s;
  }
  // Created at first use, so a test that never asks for it builds none. EXPECT is used because the
  // fatal ASSERT macros only work in functions returning void.
  kpuit uit() {
    if (uit_ == 0) {
      uit_ = kpuit_object_create();
      EXPECT_EQ(kpuit_init(uit_, kpuit_language_first), 1);
    }
    return uit_;
  }
  static std::string ascii(ustring s) {
    if (ustring_object_is(s) == 0) return "<none>";
    std::string out;
    // Character positions start at 1 and include the length: "Next" is read at 1 to 4.
    for (int32_t i = 1; i <= ustring_length(s); ++i) out += static_cast<char>(ustring_char(s, i));
    return out;
  }

  std::vector<ustring> texts_;
  // 0 means not created yet; uit() and TearDown both test for it.
  kpuit uit_ = 0;
};

// ---- External link --------------------------------------------------------------------------------

TEST_F(Forms, WayOutsTheModelRefusesKeepThePreviousOne) {
  const vacextlink model = vacextlink_object_create();
  ASSERT_NE(model, 0u);
  EXPECT_EQ(vacextlink_get_uri_scheme(model), vacextlink_scheme_none);
  EXPECT_EQ(ustring_is_empty(vacextlink_get_uri(model)), 1);
  // This accepted link is the value every refused row below must leave in place, so the test stops
  // here if it cannot be set.
  ASSERT_EQ(vacextlink_set_way_out(model, text("https://a.example/x"), vacextlink_scheme_https), 1);
  struct refused {
    const char* uri;
    // A plain integer, so that the table can hold values such as 304 that have no constant.
    int32_t scheme;
  };
  const refused cases[] = {
      {"", vacextlink_scheme_http},                        // empty
      {"http://b.example/", vacextlink_scheme_none},       // scheme 300
      {"http://b.example/", 304},                          // no scheme of the model
      {"https://b.example/", vacextlink_scheme_http},      // declared http, names https
      {"http://b.example/", vacextlink_scheme_https},      // declared https, names http
      {"javascript:alert(1)", vacextlink_scheme_mailto},   // declared mailto, names another
      {"mailto", vacextlink_scheme_mailto},                // shorter than the prefix
  };
  // The model is not reset between rows, so a row that wrongly got through would make the later
  // rows fail as well.
  for (const refused& c : cases) {
    EXPECT_EQ(vacextlink_set_way_out(model, text(c.uri), c.scheme), 0) << c.uri << " " << c.scheme;
    EXPECT_EQ(ascii(vacextlink_get_uri(model)), "https://a.example/x") << c.uri;
    EXPECT_EQ(vacextlink_get_uri_scheme(model), vacextlink_scheme_https) << c.uri;
  }
  EXPECT_EQ(vacextlink_set_way_out(model, 0, vacextlink_scheme_http), 0);
  // The text is kept as given; the scheme's letters may come in any case.
  EXPECT_EQ(vacextlink_set_way_out(model, text("MailTo:x@example.org"), vacextlink_scheme_mailto), 1);
  EXPECT_EQ(ascii(vacextlink_get_uri(model)), "MailTo:x@example.org");
  EXPECT_EQ(vacextlink_clear(model), 1);
  EXPECT_EQ(vacextlink_get_uri_scheme(model), vacextlink_scheme_none);
  EXPECT_EQ(ustring_is_empty(vacextlink_get_uri(model)), 1);
  EXPECT_EQ(vacextlink_object_destroy(model), 1);
  // A destroyed handle gives 0 here, whereas the cleared but live model above still gave an empty
  // string.
  EXPECT_EQ(vacextlink_get_uri(model), 0u);
  EXPECT_EQ(vacextlink_get_uri_scheme(model), vacextlink_scheme_none);
}

// ---- Entry window ----------------------------------------------------------------------------------------

TEST_F(Forms, EntryModelLabelsFileInformationAndReset) {
  const vuientry model = vuientry_object_create();
  ASSERT_NE(model, 0u);
  // Not initialised: every getter gives its default.
  EXPECT_EQ(vuientry_get_previous_label(model), 0u);
  EXPECT_EQ(vuientry_get_entry_read_write(model), 0u);
  EXPECT_EQ(vuientry_set_visibility(model, 1), 0);
  EXPECT_EQ(vuientry_is_visible(model), 0);
  // A refused init must leave the model usable, since the next line initialises the same handle.
  EXPECT_EQ(vuientry_init(model, 0), 0);
  ASSERT_EQ(vuientry_init(model, uit()), 1);
  // The order here must match the expected list below, as the two vectors are compared position by
  // position.
  const std::vector<std::string> labels = {
      ascii(vuientry_get_previous_label(model)),        ascii(vuientry_get_next_label(model)),
      ascii(vuientry_get_reset_label(model)),           ascii(vuientry_get_continue_label(model)),
      ascii(vuientry_get_submit_button_label(model)),   ascii(vuientry_get_cancel_button_label(model)),
      ascii(vuientry_get_notice_mandatory_label(model)), ascii(vuientry_get_notice_optional_label(model)),
      ascii(vuientry_get_notice_none_label(model))};
  EXPECT_EQ(labels, (std::vector<std::string>{"Prev", "Next", "Reset", "Continue", "Submit", "Cancel",
                                              "Mandatory", "Optional", "None"}));
  EXPECT_EQ(vuientry_set_title(model, text("")), 0);
  // Also gives the reset further down a title to empty.
  EXPECT_EQ(vuientry_set_title(model, text("a*b")), 1);

  const uint32_t set = setdata_object_create();
  ASSERT_EQ(setdata_init(set, 1), 1);
  ASSERT_EQ(setdata_add_data(set, text("k"), text("v")), 1);
  // Only the name is wrong at first, then only the data set, so each refusal has a single cause.
  vuientry_file_info info{text(""), vuientry_nature_static, 3, set};
  EXPECT_EQ(vuientry_set_file_info(model, &info), 0);  // empty name
  info.file_name = text("page.ksdl");
  info.data_set = 0;
  EXPECT_EQ(vuientry_set_file_info(model, &info), 0);  // no data set
  info.data_set = set;
  EXPECT_EQ(vuientry_set_file_info(model, &info), 1);
  vuientry_file_info out{};
  ASSERT_EQ(vuientry_get_file_info(model, &out), 1);
  EXPECT_EQ(ascii(out.file_name), "page.ksdl");
  EXPECT_EQ(out.nature, vuientry_nature_static);
  EXPECT_EQ(out.cache, 3);
  EXPECT_NE(out.data_set, set);  // a copy, owned by the model
  EXPECT_EQ(setdata_get_count(out.data_set), 1);
  // The test made this set and has to destroy it itself; the fixture tracks only strings and the
  // kpuit.
  setdata_object_destroy(set);

  EXPECT_EQ(vuientry_reset_entry_value(model), 1);
  // The structure is filled again because the earlier values were read before the reset. The call
  // still succeeds, now with blank values.
  ASSERT_EQ(vuientry_get_file_info(model, &out), 1);
  EXPECT_EQ(ustring_is_empty(out.file_name), 1);
  EXPECT_EQ(out.nature, vuientry_nature_none);
  EXPECT_EQ(out.cache, 0);
  EXPECT_EQ(setdata_is_initialized(out.data_set), 0);
  EXPECT_EQ(ustring_is_empty(vuientry_get_title(model)), 1);
  // The labels survive the reset; a clear empties them and makes the model uninitialised.
  EXPECT_EQ(ascii(vuientry_get_next_label(model)), "Next");
  EXPECT_EQ(vuientry_clear(model), 1);
  // Reads 0 as before init, although the handle itself lives until the destroy below.
  EXPECT_EQ(vuientry_get_next_label(model), 0u);
  EXPECT_EQ(vuientry_object_destroy(model), 1);
  EXPECT_EQ(vuientry_object_is(model), 0);
}

// ---- Source viewer --------------------------------------------------------------------------------------

TEST_F(Forms, ViewerModelDefaultsStatusRangeAndCopies) {
  const vuiviewsource model = vuiviewsource_object_create();
  ASSERT_NE(model, 0u);
  // Before init the numbers read -1; init then moves the line to 0 and the status to its none
  // value.
  EXPECT_EQ(vuiviewsource_get_line_value(model), -1);
  EXPECT_EQ(vuiviewsource_get_column_value(model), -1);
  EXPECT_EQ(vuiviewsource_get_status_code(model), -1);
  EXPECT_EQ(vuiviewsource_get_title_label(model), 0u);
  ASSERT_EQ(vuiviewsource_init(model, uit()), 1);
  EXPECT_EQ(vuiviewsource_get_status_code(model), vuiviewsource_status_none);
  EXPECT_EQ(vuiviewsource_get_line_value(model), 0);
  const std::vector<std::string> labels = {ascii(vuiviewsource_get_title_label(model)),
                                           ascii(vuiviewsource_get_kestrin_address_label(model)),
                                           ascii(vuiviewsource_get_source_filename_label(model)),
                                           ascii(vuiviewsource_get_line_label(model)),
                                           ascii(vuiviewsource_get_column_label(model)),
                                           ascii(vuiviewsource_get_close_button_label(model))};
  EXPECT_EQ(labels, (std::vector<std::string>{"View source", "Kestrin address", "Source KSDL document",
                                              "Line", "Character", "Close"}));
  // Accepted codes run from 101 to 106, so 100 and 107 test the values just outside each end.
  for (int32_t code : {100, 107, 0, -1}) EXPECT_EQ(vuiviewsource_set_status_code(model, code), 0) << code;
  EXPECT_EQ(vuiviewsource_set_status_code(model, 101), 1);
  EXPECT_EQ(vuiviewsource_set_status_code(model, 106), 1);
  EXPECT_EQ(vuiviewsource_get_status_code(model), 106);
  // Unlike the status code, a negative line is accepted and comes back unchanged.
  EXPECT_EQ(vuiviewsource_set_line_col_values(model, -4, 9), 1);
  EXPECT_EQ(vuiviewsource_get_line_value(model), -4);
  EXPECT_EQ(vuiviewsource_get_column_value(model), 9);
  const ustring content = text("<kestrin-ksdl/>");
  EXPECT_EQ(vuiviewsource_set_source_content(model, content), 1);
  // A different handle with equal text shows that the model holds its own copy, apart from the
  // string the fixture will destroy.
  EXPECT_NE(vuiviewsource_get_source_content(model), content);
  EXPECT_EQ(ascii(vuiviewsource_get_source_content(model)), "<kestrin-ksdl/>");
  EXPECT_EQ(vuiviewsource_set_kestrin_address_value(model, 0), 0);
  EXPECT_EQ(vuiviewsource_clear(model), 1);
  // Clearing goes back to the reading before init, so 106 becomes -1 and not the none status.
  EXPECT_EQ(vuiviewsource_get_status_code(model), -1);
  EXPECT_EQ(vuiviewsource_object_destroy(model), 1);
}

}  // namespace
