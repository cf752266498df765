// Error slides rendered like any slide, with the font pack the build made: every code's two
// documents reach state 120 in the enforcing mode, the buttons come in rollover order, and one
// code's pictures stay the same from build to build.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "blist/blist.h"
#include "errslide/errslide.h"
#include "kpuit/kpuit.h"
#include "libftext/libftext.h"
#include "libftext/libftext_fixture.h"
#include "manksdl/manksdl.h"
#include "packfile/packfile.h"
#include "path/path.h"
#include "srvrootpaths/srvrootpaths.h"
#include "support/units_fixture.h"
#include "xbutton/xbutton.h"
#include "xrepresentation/xrepresentation.h"

namespace {

class ErrorSlideRender : public UnitsUpTo<unit_index_errslide> {
 protected:
  void SetUp() override {
    UnitsUpTo<unit_index_errslide>::SetUp();
    folder_ = libftext_test::binaries_folder().string();
    srvrootpaths_paths paths = {};
    paths.path[0] = folder_.c_str();
    ASSERT_EQ(srvrootpaths_setup(&paths), 1);
    uit_ = kpuit_object_create();
    ASSERT_EQ(kpuit_init(uit_, 1), 1);
    manager_ = manksdl_object_create();
    ASSERT_NE(manager_, 0u);
    settings_ = errslide_settings{errslide_encoding_utf8, 0, 1, 3, text("Shop*Example"),
                                  text("Example"), text("Shop"), text("/index.ksdl"),
                                  text("/pictures/front.png"), uit_, 0};
  }
  void TearDown() override {
    EXPECT_EQ(manksdl_object_destroy(manager_), 1);
    for (uint32_t b : buttons_) xbutton_object_destroy(b);
    for (uint32_t l : lists_) blist_object_destroy(l);
    for (ustring s : strings_) ustring_object_destroy(s);
    for (mstring_handle m : bytes_) mstring_object_destroy(m);
    kpuit_object_destroy(uit_);
    libftext_empty_table_cache();
    path_release_idle_libraries();
    srvrootpaths_clear();
    packfile_unit_landing();
    EXPECT_EQ(packfile_unit_takeoff(), 1);
    UnitsUpTo<unit_index_errslide>::TearDown();
  }
  ustring text(const char* value) {
    const ustring s = ustring_object_create();
    ustring_from_string(s, value, 0);
    strings_.push_back(s);
    return s;
  }
  mstring_handle document() {
    bytes_.push_back(mstring_object_create());
    return bytes_.back();
  }
  // Both documents of the code, with the builder of its range.
  bool build(int32_t error_code, mstring_handle message, mstring_handle details) {
    int32_t code = 0;
    const errslide_ucsr_issue issue{text("IP_DNS_TCP_HTTP"), 3, 2, 3};
    ustring failure = text("Line 3, character 7: <b> & more");
    const int32_t done =
        error_code < 2000   ? errslide_build_from_genksdl(message, details, error_code, &settings_, &code)
        : error_code < 3000 ? errslide_build_from_manksdl(message, details, error_code, &settings_,
                                                          &failure, &code)
                            : errslide_build_from_manucsr(message, details, error_code, &settings_,
                                                          &issue, &code);
    EXPECT_EQ(done, 1) << error_code << " " << code;
    return done == 1;
  }
  // Parses (kind 1) and renders (mode 1) a document into the manager; the failing code, or 0.
  int32_t show(mstring_handle document) {
    int32_t code = 0;
    EXPECT_EQ(manksdl_clear(manager_), 1);
    const int32_t encoding =
        settings_.encoding == errslide_encoding_utf8 ? manksdl_encoding_utf8 : manksdl_encoding_utf16;
    if (manksdl_parse_perform(manager_, encoding, manksdl_version_3_0, manksdl_kind_enforce_rules,
                              document, &code) != 1) {
      return code;
    }
    return manksdl_render_perform(manager_, manksdl_render_release_enforce, &code) == 1 ? 0 : code;
  }
  // A digest (FNV-1a, 64 bits) of a representation's picture: size and the four planes.
  static uint64_t digest(uint32_t representation) {
    xrepresentation_raw_data raw{};
    EXPECT_EQ(xrepresentation_get_raw_data(representation, &raw), 1);
    bmp_size size{};
    uint32_t n = 0;
    uint8_t* planes[4] = {};
    EXPECT_EQ(bmp_rgba_get_data(raw.picture, &size, &n, &planes[0], &planes[1], &planes[2],
                                &planes[3]),
              1);
    uint64_t h = 1469598103934665603ull;
    const auto mix = [&h](uint8_t byte) { h = (h ^ byte) * 1099511628211ull; };
    for (int32_t v : {size.width, size.height}) {
      for (int k = 0; k < 4; ++k) mix(static_cast<uint8_t>(v >> (8 * k)));
    }
    for (uint8_t* plane : planes) {
      for (uint32_t i = 0; i < n; ++i) mix(plane[i]);
    }
    return h;
  }

  std::string folder_;
  kpuit uit_ = 0;
  uint32_t manager_ = 0;
  errslide_settings settings_{};
  std::vector<ustring> strings_;
  std::vector<mstring_handle> bytes_;
  std::vector<uint32_t> buttons_;
  std::vector<uint32_t> lists_;
};

class EveryCode : public ErrorSlideRender, public ::testing::WithParamInterface<int32_t> {};

TEST_P(EveryCode, RendersInTheEnforcingMode) {
  std::vector<int32_t> codes;
  for (int32_t c = 1001; c <= 1007; ++c) codes.push_back(c);
  for (int32_t c = 2001; c <= 2009; ++c) codes.push_back(c);
  for (int32_t c = 3001; c <= 3007; ++c) codes.push_back(c);
  {
    const int32_t go_back = GetParam();
    settings_.go_back = go_back;
    for (int32_t code : codes) {
      // A few in UTF-16 and in other scripts: the same slide in other bytes and fonts.
      settings_.encoding = code % 5 == 0 ? errslide_encoding_utf16 : errslide_encoding_utf8;
      settings_.script_kind = code % 4 == 0 ? 7 : 3;
      const mstring_handle message = document();
      const mstring_handle details = document();
      ASSERT_TRUE(build(code, message, details));
      EXPECT_EQ(show(message), 0) << code << " go back " << go_back;
      EXPECT_EQ(show(details), 0) << code << " go back " << go_back;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(WithAndWithoutGoingBack, EveryCode, ::testing::Values(0, 1));

// Failure messages that look like placeholders, need escaping or are far too long still give a
// details slide that renders.
TEST_F(ErrorSlideRender, AwkwardMessagesStillRender) {
  const std::string awkward[] = {"@KSDL_DOCUMENT@", "@TEXT@", "{%ksdl_document%}", "&<",
                                 std::string(5000, 'w')};
  settings_.ksdl_document = text("/a&b<c.ksdl");
  for (const std::string& m : awkward) {
    ustring failure = text(m.c_str());
    const mstring_handle message = document();
    const mstring_handle details = document();
    int32_t code = 0;
    ASSERT_EQ(errslide_build_from_manksdl(message, details, 2006, &settings_, &failure, &code), 1);
    EXPECT_EQ(show(details), 0) << m.substr(0, 20);
  }
}

// The button list follows the document, which is the order of the lead picture's rollovers:
// try again (bottom right), go back (bottom left), then the switch (top right).
TEST_F(ErrorSlideRender, TheButtonListIsInRolloverOrder) {
  settings_.go_back = 1;
  const mstring_handle message = document();
  ASSERT_TRUE(build(1002, message, document()));
  ASSERT_EQ(show(message), 0);
  const uint32_t list = blist_object_create();
  lists_.push_back(list);
  for (int i = 0; i < 3; ++i) {
    buttons_.push_back(xbutton_object_create());
    blist_add(list, buttons_.back());
  }
  int32_t code = 0;
  ASSERT_EQ(manksdl_helper_get_button_list(manager_, list, &code), 1) << code;
  uint32_t lead = 0;
  ASSERT_EQ(manksdl_render_get_lead_representation(manager_, &lead, &code), 1);
  ASSERT_EQ(xrepresentation_get_rollover_count(lead), 3);
  const char* names[] = {"/try_again", "/go_back", "/details"};
  xrepresentation_rollover_data r[3] = {};
  for (int32_t i = 0; i < 3; ++i) {
    xbutton_data d{};
    ASSERT_EQ(xbutton_get_data(buttons_[static_cast<size_t>(i)], &d), 1);
    EXPECT_EQ(ustring_same_string(d.file_name, names[i]), 1) << i;
    EXPECT_EQ(d.nature, xbutton_nature_static);
    ASSERT_EQ(xrepresentation_get_rollover_data(lead, i, &r[i]), 1);
  }
  // The text layers are wider than the buttons and the rectangles are cut to the picture's content:
  // the centres still tell the buttons apart.
  const auto centre_x = [](const xrepresentation_rollover_data& d) { return d.left + d.width / 2; };
  EXPECT_GT(centre_x(r[0]), centre_x(r[1]) + 150) << "try again stands right of go back";
  EXPECT_EQ(r[0].top, r[1].top);
  EXPECT_LT(r[2].top, r[0].top) << "the switch stands above";
}

// The pictures of code 1002's two slides, with the go-back button, in UTF-8 and Cyrillic fonts.
TEST_F(ErrorSlideRender, GoldenPicturesOfOneCode) {
  settings_.go_back = 1;
  const mstring_handle message = document();
  const mstring_handle details = document();
  ASSERT_TRUE(build(1002, message, details));
  uint64_t digests[4] = {};
  for (int i = 0; i < 2; ++i) {
    ASSERT_EQ(show(i == 0 ? message : details), 0);
    uint32_t lead = 0;
    uint32_t vignette = 0;
    int32_t code = 0;
    ASSERT_EQ(manksdl_render_get_rendered_slide(manager_, &lead, &vignette, &code), 1);
    digests[2 * i] = digest(lead);
    digests[2 * i + 1] = digest(vignette);
  }
  EXPECT_NE(digests[0], digests[2]) << "the lead messages differ";
  EXPECT_EQ(digests[1], digests[3]) << "the vignettes are alike";
  const uint64_t golden[4] = {14532760675801690134ull, 10187787333625673753ull,
                              12201496562288188713ull, 10187787333625673753ull};
  for (int i = 0; i < 4; ++i) EXPECT_EQ(digests[i], golden[i]) << i;
}

}  // namespace
