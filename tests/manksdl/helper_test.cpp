// The slide information functions and the button list, over the order form and a few small slides.
#include <string>
#include <vector>

#include "blist/blist.h"
#include "entry/entry.h"
#include "setdata/setdata.h"
#include "manksdl_fixture.h"
#include "xbutton/xbutton.h"

namespace {

// Runs the functions that read facts from a parsed slide, and the one that fills a caller's list
// of buttons. Most tests parse the order form, a redirection or a slide with one embedded image,
// call a function on manager_, and compare the result, the code and the fields it wrote. Expected
// set handles come from the manager's own tables, through data_set and default_set. A test that
// moves to another document calls manksdl_clear first, because a manager that already holds one
// refuses a second parse. Buttons and lists made here are recorded and destroyed in TearDown.
class SlideInfo : public Manager {
 protected:
  // Runs before the base TearDown, which destroys the strings that a list may hold and then takes
  // the units down.
  void TearDown() override {
    for (uint32_t b : buttons_) xbutton_object_destroy(b);
    for (uint32_t l : lists_) blist_object_destroy(l);
    Manager::TearDown();
  }
  // Positions in a ustring run from 1 to its length. Each character is cut to one char, so the
  // result is faithful only for ASCII text, which is what the samples' identifiers and names hold.
  static std::string ascii(ustring s) {
    std::string out;
    for (int32_t i = 1; i <= ustring_length(s); ++i) out += static_cast<char>(ustring_char(s, i));
    return out;
  }
  // A list of count new buttons.
  uint32_t button_list(int32_t count) {
    // The list is recorded before anything can fail, so TearDown destroys it in any case. A count
    // of 0 gives an empty list, which some tests need.
    const uint32_t list = blist_object_create();
    lists_.push_back(list);
    for (int32_t i = 0; i < count; ++i) {
      buttons_.push_back(xbutton_object_create());
      // blist_add answers with the index of the new item, so the first button gives 0 and the
      // third gives 2.
      EXPECT_EQ(blist_add(list, buttons_.back()), i);
    }
    return list;
  }
  // The set the parse made for the data set declared under this identifier.
  uint32_t data_set(const char* id) {
    // A negative index means that no data set has this identifier. The 0 returned then does not
    // match a real handle, so the comparison in the test fails instead of reading outside the
    // table.
    const int32_t i = manksdl_find_data_set(record(), text(id));
    return i < 0 ? 0 : tables()->data_sets[i].set;
  }
  // The first row of the data set table is the default set, which the functions give where the
  // document names no set.
  uint32_t default_set() { return tables()->data_sets[0].set; }
  std::vector<uint32_t> buttons_;
  std::vector<uint32_t> lists_;
};

// A redirection whose target file is dynamic and bound to the data set d, with no session element.
// The tests use it both for what a redirection gives and for the codes of functions that need an
// ordinary slide.
const std::string redirection = Manager::document(
    "<setdata dataid=\"d\"><data key=\"k\">v</data></setdata>\n"
    "<file fileid=\"f\" nature=\"dynamic\" name=\"/b.ksdl\" dataref=\"d\"/>\n"
    "<redirect fileref=\"f\"/>\n");

// One embedded image and no session, next or buttons.
const std::string embedded_only = Manager::document(
    "<file fileid=\"inline\" nature=\"embedded\">iVBORw0KGgo=</file>\n"
    "<resimage resid=\"c\" size=\"10,10\" fileref=\"inline\"/>\n"
    "<layer layerid=\"lc\" leapout=\"all\" resref=\"c\" pos=\"0,0\" combine=\"add\"/>\n");

TEST_F(SlideInfo, DocumentInformation) {
  ASSERT_EQ(parse(sample("order-form.ksdl")), 0);
  manksdl_document_info info{};
  int32_t code = 0;
  ASSERT_EQ(manksdl_helper_get_document_info(manager_, &info, &code), 1);
  EXPECT_EQ(info.slide_kind, manksdl_slide_ordinary);
  // The order form also declares the dynamic file "order", which the send button leads to. Only
  // "photo", whose content the slide itself needs, is counted.
  EXPECT_EQ(info.files_to_fetch, 1);
  EXPECT_EQ(info.resource_count, 2);
  EXPECT_EQ(info.layer_count, 6) << "the buttons' layers are in the layer table";
  EXPECT_EQ(info.button_count, 3);
  EXPECT_EQ(info.next_present, 1);
  EXPECT_EQ(info.session_present, 1);
  // Content held later does not change the count of files to fetch.
  ASSERT_EQ(manksdl_hold_auxiliary_file_content(manager_, text("photo"), stream("x"), &code), 1);
  ASSERT_EQ(manksdl_helper_get_document_info(manager_, &info, &code), 1);
  EXPECT_EQ(info.files_to_fetch, 1);
}

TEST_F(SlideInfo, ARedirectionSlideGivesOnlyItsKindAndSessionFlag) {
  ASSERT_EQ(parse(redirection), 0);
  // Every field starts at -7, a value that is neither a count nor a flag, so the checks below can
  // tell a field left alone from one set to 0.
  manksdl_document_info info{-7, -7, -7, -7, -7, -7, -7};
  int32_t code = 0;
  ASSERT_EQ(manksdl_helper_get_document_info(manager_, &info, &code), 1);
  EXPECT_EQ(info.slide_kind, manksdl_slide_redirection);
  EXPECT_EQ(info.session_present, 0);
  EXPECT_EQ(info.files_to_fetch, -7);
  EXPECT_EQ(info.resource_count, -7);
  EXPECT_EQ(info.layer_count, -7);
  EXPECT_EQ(info.button_count, -7);
  EXPECT_EQ(info.next_present, -7);
}

TEST_F(SlideInfo, AuxiliaryFilesToFetch) {
  ustring id = 0;
  int32_t code = 0;
  ASSERT_EQ(parse(sample("order-form.ksdl")), 0);
  ASSERT_EQ(manksdl_helper_get_auxiliary_file_identifier(manager_, 0, &id, &code), 1);
  EXPECT_EQ(ascii(id), "photo");
  // There is one file to fetch, so index 1 is just past the end and gives the index code of this
  // group, 104100 + 6.
  EXPECT_EQ(manksdl_helper_get_auxiliary_file_identifier(manager_, 1, &id, &code), 0);
  EXPECT_EQ(code, 104106);
  EXPECT_EQ(manksdl_clear(manager_), 1);
  ASSERT_EQ(parse(embedded_only), 0);
  manksdl_document_info info{};
  ASSERT_EQ(manksdl_helper_get_document_info(manager_, &info, &code), 1);
  EXPECT_EQ(info.files_to_fetch, 0);
  // With nothing to fetch at all, even index 0 is refused, and with a code of its own, 104140,
  // instead of the index code 104106.
  EXPECT_EQ(manksdl_helper_get_auxiliary_file_identifier(manager_, 0, &id, &code), 0);
  EXPECT_EQ(code, 104140);
}

TEST_F(SlideInfo, IdentifiersByIndex) {
  using getter = int32_t (*)(uint32_t, int32_t, ustring*, int32_t*);
  // The four functions share one signature and number their codes alike, so one table drives them
  // all. The code is base plus 1 for no manager, 2 for no place for the identifier, 5 for a
  // redirection slide and 6 for an index out of range.
  struct Case {
    getter get;
    int32_t base;
    std::vector<std::string> ids;
  };
  const Case cases[] = {
      {manksdl_helper_get_resource_identifier, 104110, {"front", "framed"}},
      {manksdl_helper_get_layer_identifier,
       104120,
       {"backdrop", "thumb", "send_up", "send_down", "away", "mail_icon"}},
      {manksdl_helper_get_button_identifier, 104130, {"send", "elsewhere", "mail"}},
      {manksdl_helper_get_auxiliary_file_identifier, 104100, {"photo"}},
  };
  ASSERT_EQ(parse(sample("order-form.ksdl")), 0);
  for (const Case& c : cases) {
    const int32_t count = static_cast<int32_t>(c.ids.size());
    for (int32_t i = 0; i < count; ++i) {
      ustring id = 0;
      int32_t code = 0;
      ASSERT_EQ(c.get(manager_, i, &id, &code), 1) << c.base << " " << i;
      EXPECT_EQ(ascii(id), c.ids[static_cast<size_t>(i)]);
    }
    // These are the nearest indexes outside the range on both sides. For the six layers they are
    // -1 and 6, and both give 104126 and leave id at 0.
    for (int32_t i : {-1, count}) {
      ustring id = 0;
      int32_t code = 0;
      EXPECT_EQ(c.get(manager_, i, &id, &code), 0);
      EXPECT_EQ(code, c.base + 6) << i;
      EXPECT_EQ(id, 0u);
    }
    int32_t code = 0;
    EXPECT_EQ(c.get(manager_, 0, nullptr, &code), 0);
    EXPECT_EQ(code, c.base + 2);
    // Manager and identifier pointer are both missing here, and the answer is base + 1, which
    // shows that the manager is checked first.
    EXPECT_EQ(c.get(0, 0, nullptr, &code), 0);
    EXPECT_EQ(code, c.base + 1);
    // Without a place for the code the call can only return 0.
    EXPECT_EQ(c.get(manager_, 0, nullptr, nullptr), 0);
  }
  EXPECT_EQ(manksdl_clear(manager_), 1);
  ASSERT_EQ(parse(redirection), 0);
  // The function for files to fetch is among these too: on a redirection it gives 104105, not the
  // 104140 of an ordinary slide with no such files.
  for (const Case& c : cases) {
    ustring id = 0;
    int32_t code = 0;
    EXPECT_EQ(c.get(manager_, 0, &id, &code), 0);
    EXPECT_EQ(code, c.base + 5);
  }
}

TEST_F(SlideInfo, FileInformationWithAndWithoutItsDataSet) {
  ASSERT_EQ(parse(sample("order-form.ksdl")), 0);
  manksdl_file_info info{};
  int32_t code = 0;
  ASSERT_EQ(manksdl_helper_get_file_info(manager_, text("order"), &info, &code), 1);
  EXPECT_EQ(ascii(info.name), "/order.ksdl");
  EXPECT_EQ(info.nature, manksdl_nature_dynamic);
  EXPECT_EQ(info.cache, 0);
  // The handle must be the very set that the parse made for "shop", not a copy of it.
  EXPECT_EQ(info.data_set, data_set("shop"));
  ASSERT_EQ(manksdl_helper_get_file_info(manager_, text("photo"), &info, &code), 1);
  EXPECT_EQ(ascii(info.name), "/pictures/front.jpg");
  EXPECT_EQ(info.nature, manksdl_nature_static);
  EXPECT_EQ(info.cache, 1);
  EXPECT_EQ(info.data_set, default_set());
  // Identifiers are compared exactly.
  EXPECT_EQ(manksdl_helper_get_file_info(manager_, text("Photo"), &info, &code), 0);
  EXPECT_EQ(code, 104216);
  // A handle of 0 for the identifier has its own code, apart from that of an identifier that is
  // not found.
  EXPECT_EQ(manksdl_helper_get_file_info(manager_, 0, &info, &code), 0);
  EXPECT_EQ(code, 104211);
  // A redirection slide's files can be read too.
  EXPECT_EQ(manksdl_clear(manager_), 1);
  ASSERT_EQ(parse(redirection), 0);
  ASSERT_EQ(manksdl_helper_get_file_info(manager_, text("f"), &info, &code), 1);
  EXPECT_EQ(info.nature, manksdl_nature_dynamic);
  EXPECT_EQ(info.data_set, data_set("d"));
}

TEST_F(SlideInfo, ButtonInformationPerKind) {
  ASSERT_EQ(parse(sample("order-form.ksdl")), 0);
  int32_t code = 0;
  const ustring untouched = text("untouched");
  // The starting values differ from field to field: 77 for the data set, 78 for the entry, 79 for
  // the address. A field that the function should leave alone must still hold its own value
  // afterwards, and a value written to the wrong field shows up.
  const manksdl_button_info blank{-1, untouched, -1, -1, 77, 78, 79, untouched, -1};

  manksdl_button_info send = blank;
  ASSERT_EQ(manksdl_helper_get_button_info(manager_, text("send"), &send, &code), 1);
  EXPECT_EQ(send.kind, manksdl_button_slide);
  EXPECT_EQ(ascii(send.file_name), "/order.ksdl");
  EXPECT_EQ(send.nature, manksdl_nature_dynamic);
  EXPECT_EQ(send.cache, 0);
  EXPECT_EQ(send.data_set, data_set("shop"));
  // The index goes straight into the table, so this line relies on the order form declaring an
  // entry with the identifier "name".
  EXPECT_EQ(send.entry, tables()->entries[manksdl_find_entry(record(), text("name"))].entry);
  EXPECT_EQ(send.address, 79u);
  EXPECT_EQ(send.uri, untouched);
  EXPECT_EQ(send.scheme, -1);

  // A site button fills the address; the file, nature and data set fields keep their starting
  // values.
  manksdl_button_info site = blank;
  ASSERT_EQ(manksdl_helper_get_button_info(manager_, text("elsewhere"), &site, &code), 1);
  EXPECT_EQ(site.kind, manksdl_button_site);
  EXPECT_NE(site.address, 0u);
  EXPECT_EQ(site.file_name, untouched);
  EXPECT_EQ(site.nature, -1);
  EXPECT_EQ(site.data_set, 77u);

  // A way-out button fills the uri and its scheme, and leaves the entry at 78.
  manksdl_button_info mail = blank;
  ASSERT_EQ(manksdl_helper_get_button_info(manager_, text("mail"), &mail, &code), 1);
  EXPECT_EQ(mail.kind, manksdl_button_way_out);
  EXPECT_EQ(ascii(mail.uri), "mailto:orders@shop.example");
  EXPECT_EQ(mail.scheme, manksdl_scheme_mailto);
  EXPECT_EQ(mail.entry, 78u);

  manksdl_button_info none = blank;
  // The identifier differs from "send" only in case. It is not found, and the refused call writes
  // nothing into kind.
  EXPECT_EQ(manksdl_helper_get_button_info(manager_, text("Send"), &none, &code), 0);
  EXPECT_EQ(code, 104226);
  EXPECT_EQ(none.kind, -1);
}

TEST_F(SlideInfo, NextInformation) {
  ASSERT_EQ(parse(sample("order-form.ksdl")), 0);
  manksdl_next_info next{};
  int32_t code = 0;
  ASSERT_EQ(manksdl_helper_get_next_info(manager_, &next, &code), 1);
  EXPECT_EQ(next.present, 1);
  EXPECT_EQ(next.delay, 600);
  EXPECT_EQ(ascii(next.file_name), "/thanks.ksdl");
  EXPECT_EQ(next.nature, manksdl_nature_static);
  EXPECT_EQ(next.data_set, default_set());

  EXPECT_EQ(manksdl_clear(manager_), 1);
  ASSERT_EQ(parse(embedded_only), 0);
  // A slide without a next element is a success, not a refusal: present becomes 0 and delay keeps
  // its 9. A caller must therefore look at present before it reads the other fields.
  manksdl_next_info absent{9, 9, 9, 9, 9, 9};
  ASSERT_EQ(manksdl_helper_get_next_info(manager_, &absent, &code), 1);
  EXPECT_EQ(absent.present, 0);
  EXPECT_EQ(absent.delay, 9);

  EXPECT_EQ(manksdl_clear(manager_), 1);
  ASSERT_EQ(parse(redirection), 0);
  // A redirection slide is refused here, unlike the ordinary slide above that merely has no next
  // element.
  EXPECT_EQ(manksdl_helper_get_next_info(manager_, &next, &code), 0);
  EXPECT_EQ(code, 104235);
}

TEST_F(SlideInfo, SessionInformation) {
  ASSERT_EQ(parse(sample("order-form.ksdl")), 0);
  manksdl_session_info session{};
  int32_t code = 0;
  ASSERT_EQ(manksdl_helper_get_session_info(manager_, &session, &code), 1);
  EXPECT_EQ(session.present, 1);
  EXPECT_EQ(session.data_set, data_set("shop"));
  EXPECT_EQ(session.remember, 1);
  // Without a session element: the default data set, and success.
  for (const std::string& doc : {embedded_only, redirection}) {
    EXPECT_EQ(manksdl_clear(manager_), 1);
    ASSERT_EQ(parse(doc), 0);
    // All three fields start at 5 and all three must be overwritten. An absent session differs in
    // this from an absent next, which leaves its delay alone.
    session = manksdl_session_info{5, 5, 5};
    ASSERT_EQ(manksdl_helper_get_session_info(manager_, &session, &code), 1);
    EXPECT_EQ(session.present, 0);
    EXPECT_EQ(session.data_set, default_set());
    EXPECT_NE(session.data_set, 0u);
    EXPECT_EQ(session.remember, 0);
  }
}

TEST_F(SlideInfo, RedirectInformation) {
  ASSERT_EQ(parse(redirection), 0);
  manksdl_redirect_info info{};
  int32_t code = 0;
  ASSERT_EQ(manksdl_helper_get_redirect_info(manager_, &info, &code), 1);
  EXPECT_EQ(ascii(info.file_name), "/b.ksdl");
  EXPECT_EQ(info.nature, manksdl_nature_dynamic);
  EXPECT_EQ(info.data_set, data_set("d"));
  EXPECT_EQ(manksdl_clear(manager_), 1);
  ASSERT_EQ(parse(sample("order-form.ksdl")), 0);
  // The refusal works the other way round here: an ordinary slide has no redirect information.
  EXPECT_EQ(manksdl_helper_get_redirect_info(manager_, &info, &code), 0);
  EXPECT_EQ(code, 104265);
}

TEST_F(SlideInfo, ButtonListInDocumentOrder) {
  ASSERT_EQ(parse(sample("order-form.ksdl")), 0);
  // The caller makes the buttons and the function fills them, so the list must hold one button for
  // each of the slide's three before the call.
  const uint32_t list = button_list(3);
  int32_t code = 0;
  ASSERT_EQ(manksdl_helper_get_button_list(manager_, list, &code), 1);
  xbutton_data send{};
  xbutton_data site{};
  xbutton_data mail{};
  ASSERT_EQ(xbutton_get_data(blist_get_item(list, 0), &send), 1);
  ASSERT_EQ(xbutton_get_data(blist_get_item(list, 1), &site), 1);
  ASSERT_EQ(xbutton_get_data(blist_get_item(list, 2), &mail), 1);
  EXPECT_EQ(send.kind, xbutton_kind_slide);
  EXPECT_EQ(ascii(send.file_name), "/order.ksdl");
  EXPECT_EQ(send.nature, xbutton_nature_dynamic);
  EXPECT_EQ(setdata_get_count(send.file_fields), 3);
  EXPECT_EQ(ascii(entry_get_common_data_key_ref(send.entry)), "customer-name");
  // A field that does not belong to the button's kind is set to its "none" value, as are the
  // scheme here and the site button's nature below.
  EXPECT_EQ(send.scheme, xbutton_scheme_none);
  EXPECT_EQ(site.kind, xbutton_kind_site);
  EXPECT_NE(site.address, 0u);
  EXPECT_EQ(site.nature, xbutton_nature_none);
  EXPECT_EQ(mail.kind, xbutton_kind_way_out);
  EXPECT_EQ(mail.scheme, xbutton_scheme_mailto);
  EXPECT_EQ(ascii(mail.uri), "mailto:orders@shop.example");
}

// A list that does not match the buttons sets no item.
TEST_F(SlideInfo, AButtonListThatDoesNotMatchIsRefused) {
  ASSERT_EQ(parse(sample("order-form.ksdl")), 0);
  int32_t code = 0;
  const uint32_t too_long = button_list(4);
  EXPECT_EQ(manksdl_helper_get_button_list(manager_, too_long, &code), 0);
  EXPECT_EQ(code, 104305);
  const uint32_t foreign = button_list(2);
  // Two buttons and a string make three items, the right count for the order form, so this list
  // can be refused only for what its third item is.
  EXPECT_EQ(blist_add(foreign, text("not a button")), 2);
  EXPECT_EQ(manksdl_helper_get_button_list(manager_, foreign, &code), 0);
  EXPECT_EQ(code, 104305);
  // Six buttons were made, four in the long list and two in the foreign one. None has been given a
  // kind, so a list is checked as a whole before its first item is set.
  for (uint32_t b : buttons_) {
    xbutton_data d{};
    ASSERT_EQ(xbutton_get_data(b, &d), 1);
    EXPECT_EQ(d.kind, xbutton_kind_none);
  }
  EXPECT_EQ(manksdl_helper_get_button_list(manager_, text("x"), &code), 0);
  EXPECT_EQ(code, 104301);
  EXPECT_EQ(manksdl_clear(manager_), 1);
  ASSERT_EQ(parse(embedded_only), 0);
  // A slide without buttons accepts an empty list, since the counts agree. The same empty list is
  // refused for a redirection below.
  EXPECT_EQ(manksdl_helper_get_button_list(manager_, button_list(0), &code), 1);
  EXPECT_EQ(manksdl_clear(manager_), 1);
  ASSERT_EQ(parse(redirection), 0);
  EXPECT_EQ(manksdl_helper_get_button_list(manager_, button_list(0), &code), 0);
  EXPECT_EQ(code, 104304);
}

// States 100 and 111 are refused by every function, with the third and fourth code of its group.
TEST_F(SlideInfo, EmptyAndFailedManagersAreRefused) {
  manksdl_document_info info{};
  manksdl_file_info file{};
  manksdl_button_info button{};
  manksdl_next_info next{};
  manksdl_session_info session{};
  manksdl_redirect_info redirect{};
  ustring id = 0;
  const ustring name = text("send");
  const uint32_t list = button_list(0);
  // The first pass uses the manager as SetUp left it, the second after a parse that fails. No
  // clear is needed between them, because the refused calls of the first pass leave the manager
  // empty.
  for (int32_t failed = 0; failed < 2; ++failed) {
    if (failed == 1) {
      ASSERT_NE(parse(document("<nonsense/>")), 0);
    }
    // The code for a failed manager is one above the code for an empty one, so 104003 becomes
    // 104004 in the second pass. The button list's pair starts at 104302.
    const int32_t step = failed;
    int32_t code = 0;
    struct Case {
      int32_t result;
      int32_t code;
      int32_t expected;
    };
    std::vector<Case> cases;
    // The function call in the argument finishes before the body of run reads code through its
    // reference, so each row keeps the code of its own call although all of them share one
    // variable.
    auto run = [&](int32_t result, int32_t expected) { cases.push_back({result, code, expected + step}); };
    run(manksdl_helper_get_document_info(manager_, &info, &code), 104003);
    run(manksdl_helper_get_auxiliary_file_identifier(manager_, 0, &id, &code), 104103);
    run(manksdl_helper_get_resource_identifier(manager_, 0, &id, &code), 104113);
    run(manksdl_helper_get_layer_identifier(manager_, 0, &id, &code), 104123);
    run(manksdl_helper_get_button_identifier(manager_, 0, &id, &code), 104133);
    run(manksdl_helper_get_file_info(manager_, name, &file, &code), 104213);
    run(manksdl_helper_get_button_info(manager_, name, &button, &code), 104223);
    run(manksdl_helper_get_next_info(manager_, &next, &code), 104233);
    run(manksdl_helper_get_session_info(manager_, &session, &code), 104253);
    run(manksdl_helper_get_redirect_info(manager_, &redirect, &code), 104263);
    run(manksdl_helper_get_button_list(manager_, list, &code), 104302);
    for (const Case& c : cases) {
      EXPECT_EQ(c.result, 0) << c.expected;
      EXPECT_EQ(c.code, c.expected);
    }
  }
}

}  // namespace
