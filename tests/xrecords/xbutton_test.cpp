// Button records: the data each kind may hold, and deep copies.
#include "xbutton/xbutton.h"

#include <gtest/gtest.h>

#include "entry/entry.h"
#include "manikap/manikap.h"
#include "setdata/setdata.h"
#include "support/units_fixture.h"

namespace {

// Builds one set of source objects per test and offers three valid data records made from them,
// one for each kind of button that holds data. Tests alter a single field of such a record or pass
// it on unchanged, then read the button back to see what it kept. The source objects stay owned by
// the fixture, while buttons come from make and are destroyed at tear-down.
class Button : public UnitsUpTo<unit_index_xbutton> {
 protected:
  void SetUp() override {
    // The base fixture starts the units first, since the object creation below depends on them.
    UnitsUpTo<unit_index_xbutton>::SetUp();
    name_ = ustring_object_create();
    ustring_from_string(name_, "/next.ksdl", 0);
    uri_ = ustring_object_create();
    ustring_from_string(uri_, "https://example.org/", 0);
    fields_ = setdata_object_create();
    key_ = ustring_object_create();
    ustring_from_string(key_, "k", 0);
    setdata_init(fields_, 1);
    setdata_add_data(fields_, key_, uri_);
    entry_ = entry_object_create();
    entry_init_concealed_text(entry_, key_, 8);
    address_ = manikap_kestrin_address_object_create();
  }
  void TearDown() override {
    for (uint32_t h : buttons_) xbutton_object_destroy(h);
    ustring_object_destroy(name_);
    ustring_object_destroy(uri_);
    ustring_object_destroy(key_);
    setdata_object_destroy(fields_);
    entry_object_destroy(entry_);
    manikap_kestrin_address_object_destroy(address_);
    // The base goes last because the destroy calls above still need the running units.
    UnitsUpTo<unit_index_xbutton>::TearDown();
  }
  uint32_t make() {
    const uint32_t h = xbutton_object_create();
    EXPECT_NE(h, 0u);
    buttons_.push_back(h);
    return h;
  }
  // Kind 101 needs a file name and a nature other than 200; the data set and the entry are
  // optional. Address and uri stay 0 and the scheme stays at 300, its value for none.
  xbutton_data slide() const { return {101, name_, 202, 7, fields_, entry_, 0, 0, 300}; }
  xbutton_data site() const { return {102, 0, 200, 0, 0, 0, address_, 0, 300}; }
  // Kind 103 needs a scheme other than 300 along with its uri.
  xbutton_data way_out() const { return {103, 0, 200, 0, 0, 0, 0, uri_, 302}; }
  // A test that destroys a button itself must remove it from here, or tear-down destroys it again.
  std::vector<uint32_t> buttons_;
  ustring name_ = 0, uri_ = 0, key_ = 0;
  uint32_t fields_ = 0, entry_ = 0, address_ = 0;
};

TEST_F(Button, KindRules) {
  struct Case {
    const char* what;
    xbutton_data data;
    int32_t accepted;
  };
  xbutton_data slide_without_name = slide();
  slide_without_name.file_name = 0;
  xbutton_data slide_nature_none = slide();
  slide_nature_none.nature = 200;
  xbutton_data slide_with_uri = slide();
  slide_with_uri.uri = uri_;
  xbutton_data slide_bare = slide();
  slide_bare.file_fields = 0;
  slide_bare.entry = 0;
  xbutton_data site_with_name = site();
  site_with_name.file_name = name_;
  xbutton_data site_without_address = site();
  site_without_address.address = 0;
  xbutton_data way_out_scheme_none = way_out();
  way_out_scheme_none.scheme = 300;
  xbutton_data way_out_with_entry = way_out();
  way_out_with_entry.entry = entry_;
  xbutton_data kind_none = {100, 0, 200, 0, 0, 0, 0, 0, 300};
  const Case cases[] = {
      {"slide", slide(), 1},
      {"slide without data set or entry", slide_bare, 1},
      {"slide without a file name", slide_without_name, 0},
      {"slide of nature none", slide_nature_none, 0},
      {"slide with a uri", slide_with_uri, 0},
      {"site", site(), 1},
      {"site with a file name", site_with_name, 0},
      {"site without an address", site_without_address, 0},
      {"way-out link", way_out(), 1},
      {"way-out link with scheme none", way_out_scheme_none, 0},
      {"way-out link with an entry", way_out_with_entry, 0},
      {"kind none", kind_none, 0},
  };
  for (const Case& c : cases) {
    // Each case needs a fresh button, because one that already holds data refuses more.
    const uint32_t b = make();
    EXPECT_EQ(xbutton_set_data(b, &c.data), c.accepted) << c.what;
    xbutton_data out{};
    ASSERT_EQ(xbutton_get_data(b, &out), 1);
    // Refused data must leave no trace: the site with a file name passes in kind 102, yet the
    // button still reads 100.
    EXPECT_EQ(out.kind, c.accepted != 0 ? c.data.kind : 100) << c.what;
  }
}

TEST_F(Button, OnlyAnEmptyButtonTakesData) {
  const uint32_t b = make();
  const xbutton_data d = way_out();
  ASSERT_EQ(xbutton_set_data(b, &d), 1);
  const xbutton_data s = site();
  // The refusal comes from the button being filled, not from the record: the same record is
  // accepted after the clear.
  EXPECT_EQ(xbutton_set_data(b, &s), 0);
  ASSERT_EQ(xbutton_clear(b), 1);
  EXPECT_EQ(xbutton_set_data(b, &s), 1);
}

TEST_F(Button, CopiesAreDeepAndSurviveTheSource) {
  const uint32_t source = make();
  const xbutton_data d = slide();
  ASSERT_EQ(xbutton_set_data(source, &d), 1);
  xbutton_data held{};
  xbutton_get_data(source, &held);
  EXPECT_NE(held.file_name, name_);
  EXPECT_NE(held.entry, entry_);
  const uint32_t target = make();
  ASSERT_EQ(xbutton_full_copy(target, source), 1);
  // Copying a button onto itself must keep its data; clearing the target before reading the source
  // would empty it and fail the checks below.
  ASSERT_EQ(xbutton_full_copy(target, target), 1);
  xbutton_object_destroy(source);
  // The source was made first, so its handle is the first in the list.
  buttons_.erase(buttons_.begin());
  xbutton_data out{};
  ASSERT_EQ(xbutton_get_data(target, &out), 1);
  EXPECT_EQ(out.kind, 101);
  EXPECT_EQ(out.nature, 202);
  EXPECT_EQ(out.cache, 7);
  EXPECT_EQ(ustring_same_value(out.file_name, name_), 1);
  EXPECT_EQ(setdata_get_count(out.file_fields), 1);
  EXPECT_EQ(entry_is_initialized(out.entry), 1);
  // An absent part is copied as 0, not as an empty object.
  EXPECT_EQ(out.address, 0u);
}

}  // namespace
