// The button: its three actions and the attributes each takes, the file and entry it sends to, the
// Kestrin address, the way-out URI with the position of its fault, and its layers.
#include <gtest/gtest.h>

#include "ksdlelem/structure_fixture.h"

namespace {

// Files of each kind, an image, and an entry, all on line 1.
const std::string before =
    "<file fileid=\"s\" nature=\"static\" name=\"/s.ksdl\"/>"
    "<file fileid=\"c\" nature=\"static\" name=\"/c.ksdl\" cache=\"on\"/>"
    "<file fileid=\"d\" nature=\"dynamic\" name=\"/d.ksdl\"/>"
    "<file fileid=\"e\" nature=\"embedded\">QQ==</file>"
    "<file fileid=\"p\" nature=\"static\" name=\"/a.png\"/>"
    "<resimage resid=\"r\" size=\"10,10\" fileref=\"p\"/>"
    "<entry entryid=\"n\" key=\"name\" input=\"text\" max=\"8\"/>";
// The string above holds five files, one image and one entry, which take places 0 to 6. Adding an
// element to it moves the button and means changing this number.
constexpr uint32_t button_index = 7;  // the button's place among the root's children

// The "#" is where numbered() puts the running number, counting from 0, so that repeated layers
// get the ids l0, l1 and so on.
const std::string layer =
    "<layer layerid=\"l#\" leapout=\"lead\" resref=\"r\" pos=\"0,0\""
    " combine=\"add\" visible=\"always\"/>";

class ButtonElement : public Structure {
 protected:
  // The button alone on line 2, with one layer.
  outcome validate_button(const attributes& list, const std::string& layers = "") {
    // The button's text is kept because the expected columns are worked out from it. An empty
    // layers string is replaced by one valid layer, so a test that wants a button without layers
    // must pass something else, such as a comment.
    last_ = element("button", list, layers.empty() ? numbered(layer, 1) : layers);
    return validate(in_root(before + "\n" + last_));
  }
  // Looks in the tree of the latest validation, so call it only after validate_button() has
  // succeeded.
  uint32_t button() {
    return ksdlelem_kestrin_ksdl_get_child(ksdlelem_tree_explore_root(tree_), button_index);
  }
  int32_t error_index() {
    int32_t index = -1;
    ksdlerr_get_error_info(error_, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 0, 0, 0, 0,
                           0, 0, 0, nullptr, nullptr, &index);
    return index;
  }
  std::string last_;
};

// The smallest valid attribute list for a slide button; the tests below derive theirs from it by
// changing or dropping one attribute at a time.
const attributes to_slide = {{"buttonid", "b"}, {"goto", "slide"}, {"fileref", "s"}};

TEST_F(ButtonElement, ASlideButtonReadsBack) {
  ASSERT_EQ(validate_button(to_slide, numbered(layer, 2)), valid());
  // The strings in this record are made by the caller, and the call below writes its text into
  // them.
  ksdlelem_button_data d{text(""), 0, text(""), text("x"), 0, text(""), 0, 0};
  ASSERT_EQ(ksdlelem_button_get_data(button(), &d), 1);
  EXPECT_EQ(d.goto_code, ksdlelem_goto_slide);
  EXPECT_EQ(ascii_of(d.fileref), "s");
  EXPECT_EQ(ascii_of(d.entryref), "");
  EXPECT_EQ(d.uri_kind, ksdlelem_uri_none);
  EXPECT_EQ(d.layer_count, 2);
  // With an entry, the file must be dynamic.
  EXPECT_EQ(validate_button(with(with(to_slide, "fileref", "d"), "entryref", "n")), valid());
  // File "s" is static, so the entry makes the button fail. The error covers the whole element: it
  // is on one line and starts at column 1, so its last column equals its length.
  EXPECT_EQ(validate_button(with(to_slide, "entryref", "n")),
            error(225, 2, 1, 2, static_cast<int32_t>(last_.size()), "button"));
}

// Three codes are told apart: 30017 for an attribute that every button needs, 30018 for one that
// the chosen goto needs and lacks, and 30019 for one that the chosen goto does not allow. The row
// with both entryref and uri on a kestrin-site button has two faults, and its expected name fixes
// which is found first.
TEST_F(ButtonElement, GotoPresenceRulesInTheirOrder) {
  const attributes site = {{"buttonid", "b"}, {"goto", "kestrin-site"}, {"address", "a*b"}};
  const attributes way_out = {
      {"buttonid", "b"}, {"goto", "way-out"}, {"uri", "https://a.example/"}};
  EXPECT_EQ(validate_button(site), valid());
  EXPECT_EQ(validate_button(way_out), valid());
  struct expectation {
    int32_t code;
    const char* attribute;
  };
  const struct {
    attributes list;
    expectation expected;
  } cases[] = {
      {without(to_slide, "buttonid"), {30017, "buttonid"}},
      {without(to_slide, "goto"), {30017, "goto"}},
      // entryref without fileref on another action: entryref is named first.
      {with(with(site, "entryref", "n"), "uri", "http://a.example/"), {30019, "entryref"}},
      {without(to_slide, "fileref"), {30018, "fileref"}},
      {with(site, "fileref", "s"), {30019, "fileref"}},
      {with(to_slide, "address", "a*b"), {30019, "address"}},
      {without(site, "address"), {30018, "address"}},
      {with(to_slide, "uri", "http://a.example/"), {30019, "uri"}},
      {without(way_out, "uri"), {30018, "uri"}},
  };
  for (const auto& c : cases) {
    const outcome o = validate_button(c.list);
    EXPECT_EQ(o.code, c.expected.code) << c.expected.attribute;
    EXPECT_EQ(o.attribute, c.expected.attribute);
    // The other two codes depend on the action, so they point to goto as the reason. 30017 does
    // not, and goto may be the very attribute that is absent.
    if (o.code != 30017) {
      EXPECT_EQ(o.related_attribute, "goto");
    }
  }
  // 30019 stands at the attribute's name with its value.
  const outcome o = validate_button(with(site, "fileref", "s"));
  // The position is that of the attribute's name, and the zeros take the place of the end line and
  // column that an error on a whole element has.
  EXPECT_EQ(o, error(30019, 2, name_column(last_, "fileref"), 0, 0, "button", "fileref", "s",
                     "goto", "kestrin-site"));
}

// The form of a reference is judged before it is looked up: "a-b" gives 103, while the well-formed
// "x" gives 9986 because no such file exists. An empty entryref counts as not given and passes,
// but a single space is looked up like a name and is not found.
TEST_F(ButtonElement, FilesAndEntriesItNames) {
  const struct {
    const char* name;
    const char* value;
    int32_t code;
    const char* related;
  } cases[] = {
      {"fileref", "e", 218, "nature"},
      {"fileref", "c", 218, "cache"},
      {"fileref", "x", 9986, ""},
      {"fileref", "a-b", 103, ""},
      {"entryref", "x", 9986, ""},
      {"entryref", " ", 9986, ""},
      {"entryref", "", ksdlerr_code_none, ""},
      {"goto", "Slide", 117, ""},
      {"buttonid", "", 101, ""},
      {"colour", "x", 9996, ""},
  };
  for (const auto& c : cases) {
    // The dynamic file "d" is the base here, so that rows about entryref aren't stopped by the
    // rule that an entry needs a dynamic file. Rows about fileref replace it.
    const outcome o = validate_button(with(with(to_slide, "fileref", "d"), c.name, c.value));
    EXPECT_EQ(o.code, c.code) << c.name << "=" << c.value;
    if (c.code == ksdlerr_code_none) continue;
    EXPECT_EQ(o.attribute, c.name);
    EXPECT_EQ(o.related_attribute, c.related);
    // The nature and cache named by this code are attributes of the file and not of the button, so
    // the error has to name that element as well.
    if (c.code == 218) {
      EXPECT_EQ(related_element(), "file");
    }
  }
}

TEST_F(ButtonElement, AddressesAreParsed) {
  const attributes site = {{"buttonid", "b"}, {"goto", "kestrin-site"}};
  ASSERT_EQ(validate_button(with(site, "address", "Shop*Example")), valid());
  // A successful validation keeps the parsed address with the button, and a reference of 0 would
  // mean there is none.
  EXPECT_NE(ksdlelem_button_get_att_address_ref(button()), 0u);
  for (const char* bad : {"", " ", "no star", "*", "a b*c"}) {
    const attributes list = with(site, "address", bad);
    const outcome o = validate_button(list);
    // An empty or blank address has no character other than a space and counts as missing content
    // (101); anything else that is malformed, including a lone star, gives 122.
    EXPECT_EQ(o.code, std::string(bad).find_first_not_of(' ') == std::string::npos ? 101 : 122)
        << "'" << bad << "'";
    EXPECT_EQ(o.attribute, "address");
  }
}

TEST_F(ButtonElement, UriFaultsGiveCodesAndPositions) {
  const attributes way_out = {{"buttonid", "b"}, {"goto", "way-out"}};
  const std::string long_uri = "http://a.example/" + std::string(2049 - 17, 'a');
  const struct {
    std::string uri;
    int32_t code;
    int32_t index;
    int32_t kind;
  } cases[] = {
      {"http://a.example/", 0, 0, ksdlelem_uri_http},
      {"https://a.example/p?q=1#f", 0, 0, ksdlelem_uri_https},
      {"mailto:me@a.example", 0, 0, ksdlelem_uri_mailto},
      {"", 101, -2, 0},
      {long_uri, 108, -2, 0},
      {"http://a.exa mple/", 127, 12, 0},
      {"ftp://a.example/", 129, -2, 0},
      {"a.example", 123, -2, 0},
  };
  for (const auto& c : cases) {
    const outcome o = validate_button(with(way_out, "uri", c.uri));
    if (c.code == 0) {
      ASSERT_EQ(o, valid()) << c.uri;
      int32_t kind = 0;
      ASSERT_NE(ksdlelem_button_get_att_uri_ref(button(), &kind), 0u);
      EXPECT_EQ(kind, c.kind) << c.uri;
      continue;
    }
    EXPECT_EQ(o, at_value(c.code, last_, "button", "uri", c.uri)) << c.uri;
    // The index is checked only where a single character is at fault; a missing scheme or an
    // excessive length has no such place.
    if (c.index >= 0) {
      EXPECT_EQ(error_index(), c.index) << c.uri;
    }
  }
}

TEST_F(ButtonElement, LayersInAButton) {
  // One to sixteen layers.
  const struct {
    // The limit expected with a failure is the bound that was broken: 1 for a button with no
    // layers, 16 for one with 17.
    int count;
    int32_t code;
    int32_t limit;
  } counts[] = {{0, 9993, 1}, {16, 0, 0}, {17, 9992, 16}};
  for (const auto& c : counts) {
    // The comment keeps the body from being empty when the count is 0, as validate_button() would
    // otherwise put in a layer of its own. It also shows that comments are not counted as layers.
    const std::string body = "<!-- c -->" + numbered(layer, c.count);
    const outcome o = validate_button(to_slide, body);
    if (c.code == 0) {
      EXPECT_EQ(o, valid());
      continue;
    }
    outcome expected = error(c.code, 2, 1, 2, static_cast<int32_t>(last_.size()), "button", "", "",
                             "", "", "layer");
    expected.count = c.count;
    expected.limit = c.limit;
    EXPECT_EQ(o, expected) << c.count;
  }
  // An unfinished tag, to which each row adds its combine and visible attributes. With visible set
  // to "selected" or "not-selected" the rows with "add" and "inter" give 222 and the one with
  // "clip" passes, whereas "add" is fine with "always", as in the layer used above.
  const std::string state = "<layer layerid=\"l\" leapout=\"lead\" resref=\"r\" pos=\"0,0\"";
  const struct {
    std::string layer;
    int32_t code;
    const char* attribute;
  } cases[] = {
      {"<layer layerid=\"l\" leapout=\"all\" resref=\"r\" pos=\"0,0\" combine=\"add\""
       " visible=\"always\"/>",
       118, "leapout"},
      {state + " combine=\"add\"/>", 9988, "visible"},
      {state + " combine=\"add\" visible=\"selected\"/>", 222, "combine"},
      {state + " combine=\"inter\" visible=\"not-selected\"/>", 222, "combine"},
      {state + " combine=\"clip\" visible=\"selected\"/>", ksdlerr_code_none, ""},
      {"<text/>", 9983, ""},
  };
  for (const auto& c : cases) {
    const outcome o = validate_button(to_slide, c.layer);
    EXPECT_EQ(o.code, c.code) << c.layer;
    EXPECT_EQ(o.attribute, c.attribute) << c.layer;
  }
  EXPECT_EQ(validate_button(to_slide, "<text/>").child, "text");
  // Button layers count toward the document's 128 layers.
  const std::string buttons = numbered(
      "<button buttonid=\"b#\" goto=\"slide\" fileref=\"s\">" + numbered(layer, 16) + "</button>",
      8);
  // Eight buttons of 16 layers make exactly the 128 allowed. The layers were numbered before the
  // buttons, so all eight buttons start with the same ids, l0 to l15, and the loops below make
  // them distinct.
  std::string doc = before + buttons;
  for (int i = 0; i < 8; ++i) {
    const std::string id = "b" + std::to_string(i);
    for (int l = 0; l < 16; ++l) {
      const std::string from = "layerid=\"l" + std::to_string(l) + "\"";
      // find() returns the first match, and a renamed id no longer matches, so each round of i
      // reaches the next button: the first l0 becomes b0l0, the second b1l0. The closing quote in
      // the pattern keeps l1 from matching l10.
      doc.replace(doc.find(from), from.size(), "layerid=\"" + id + "l" + std::to_string(l) + "\"");
    }
  }
  EXPECT_EQ(validate(in_root(doc)), valid());
  // One layer directly under the root is the 129th, which shows that both kinds share a single
  // count.
  const outcome o = validate(in_root(doc + "<layer layerid=\"x\" leapout=\"all\" resref=\"r\""
                                           " pos=\"0,0\" combine=\"add\"/>"));
  EXPECT_EQ(o.code, 217);
}

}  // namespace
