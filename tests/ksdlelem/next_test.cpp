// The next and redirect elements: the delay, the file of the slide they lead to, their limits of
// one per document, and a redirect that the document holds with nothing but files, data and the
// session.
#include <gtest/gtest.h>

#include "ksdlelem/structure_fixture.h"

namespace {

// One file of each kind: static, static and cached, dynamic, embedded.
const std::string files =
    "<file fileid=\"s\" nature=\"static\" name=\"/s.ksdl\"/>"
    "<file fileid=\"c\" nature=\"static\" name=\"/c.ksdl\" cache=\"on\"/>"
    "<file fileid=\"o\" nature=\"static\" name=\"/o.ksdl\" cache=\"off\"/>"
    "<file fileid=\"d\" nature=\"dynamic\" name=\"/d.ksdl\"/>"
    "<file fileid=\"e\" nature=\"embedded\">QQ==</file>";

class NextElement : public Structure {
 protected:
  // The files on line 1, the element alone on line 2.
  outcome validate_element(const std::string& text) {
    // The files have to come first, since a fileref finds just what is declared before it.
    return validate(in_root(files + "\n" + text));
  }
};

TEST_F(NextElement, DelaysGiveTheirCodes) {
  // The delay runs from 5 to 86400, with 115 below and 116 above. A number beyond 32 bits,
  // 2147483648, is malformed (102) and not too large. So are a leading zero, a plus sign and a
  // leading blank, while a value that is blank throughout counts as empty, 101.
  const struct {
    const char* delay;
    int32_t code;
  } cases[] = {
      {"5", ksdlerr_code_none},
      {"86400", ksdlerr_code_none},
      {"4", 115},
      {"-5", 115},
      {"86401", 116},
      {"2147483648", 102},
      {"05", 102},
      {"+5", 102},
      {"5.0", 102},
      {" 5", 102},
      {" ", 101},
      {"", 101},
  };
  for (const auto& c : cases) {
    const std::string next = element("next", {{"delay", c.delay}, {"fileref", "s"}});
    const outcome o = validate_element(next);
    if (c.code == ksdlerr_code_none) {
      EXPECT_EQ(o, valid()) << c.delay;
    } else {
      EXPECT_EQ(o, at_value(c.code, next, "next", "delay", c.delay)) << "'" << c.delay << "'";
    }
  }
  // The value reads back.
  ASSERT_EQ(validate_element(element("next", {{"fileref", "d"}, {"delay", "60"}})), valid());
  const uint32_t root = ksdlelem_tree_explore_root(tree_);
  // The five files are children 0 to 4 of the root, so the element after them is child 5.
  const uint32_t next = ksdlelem_kestrin_ksdl_get_child(root, 5);
  ksdlelem_next_data d{0, text("")};
  ASSERT_EQ(ksdlelem_next_get_data(next, &d), 1);
  EXPECT_EQ(d.delay, 60);
  EXPECT_EQ(ascii_of(d.fileref), "d");
  EXPECT_EQ(ascii_of(ksdlelem_next_get_att_fileref_ref(next)), "d");
}

// Both elements follow the same rules for their file, so one loop runs each case for both. Code
// 218 stands for a file that exists but cannot serve, 9986 for one that is not found.
TEST_F(NextElement, TheSlideFileIsFetchedEachTime) {
  for (const char* tag : {"next", "redirect"}) {
    const auto make = [tag](const char* file) {
      attributes list = {{"fileref", file}};
      // A next element needs a delay and a redirect refuses one. It goes in first with a value
      // within range, so that the fileref is the one thing a case can fail on.
      if (std::string(tag) == "next") list.insert(list.begin(), {"delay", "10"});
      return element(tag, list);
    };
    // A static file passes with no cache attribute as well as with cache off; the dynamic one
    // passes too.
    for (const char* file : {"s", "o", "d"}) EXPECT_EQ(validate_element(make(file)), valid());
    // Carried in the document: the nature is reported.
    std::string text = make("e");
    outcome expected = at_value(218, text, tag, "fileref", "e");
    // The error points at the fileref, and the related fields tell which attribute of the file is
    // the cause. For a cached file they change to cache and on.
    expected.related_attribute = "nature";
    expected.related_value = "embedded";
    EXPECT_EQ(validate_element(text), expected) << tag;
    EXPECT_EQ(related_element(), "file");
    // Kept in the cache: the cache is reported.
    text = make("c");
    expected = at_value(218, text, tag, "fileref", "c");
    expected.related_attribute = "cache";
    expected.related_value = "on";
    EXPECT_EQ(validate_element(text), expected) << tag;
    EXPECT_EQ(related_element(), "file");
    // Unknown, or declared later, or not an identifier.
    text = make("x");
    EXPECT_EQ(validate_element(text), at_value(9986, text, tag, "fileref", "x")) << tag;
    text = make("s");
    EXPECT_EQ(validate(in_root("\n" + text + files)), at_value(9986, text, tag, "fileref", "s"));
    text = make("");
    EXPECT_EQ(validate_element(text), at_value(101, text, tag, "fileref", "")) << tag;
    text = make(" ");
    // A blank gives 103, where an empty value gives 101: here it is a malformed identifier and not
    // an empty one.
    EXPECT_EQ(validate_element(text), at_value(103, text, tag, "fileref", " ")) << tag;
    // An identifier of another kind is no file.
    text = make("r");
    EXPECT_EQ(
        validate(in_root(files + "<resimage resid=\"r\" size=\"1,1\" fileref=\"s\"/>\n" + text)),
        at_value(9986, text, tag, "fileref", "r"))
        << tag;
  }
}

TEST_F(NextElement, RequiredAttributesContentAndOthers) {
  std::string text = element("next", {{"fileref", "s"}});
  EXPECT_EQ(validate_element(text), missing(text, "next", "delay"));
  text = "<next/>";
  // With both attributes missing the delay is named, so it is checked before the fileref.
  EXPECT_EQ(validate_element(text), missing(text, "next", "delay"));
  text = element("next", {{"delay", "5"}});
  EXPECT_EQ(validate_element(text), missing(text, "next", "fileref"));
  text = "<redirect/>";
  EXPECT_EQ(validate_element(text), missing(text, "redirect", "fileref"));
  // Nothing is missing from either of the next two elements; an attribute that does not belong is
  // enough to refuse them.
  text = element("redirect", {{"fileref", "s"}, {"delay", "5"}});
  EXPECT_EQ(validate_element(text), at_value(9996, text, "redirect", "delay", "5"));
  text = element("next", {{"delay", "5"}, {"fileref", "s"}, {"file", "s"}});
  EXPECT_EQ(validate_element(text), at_value(9996, text, "next", "file", "s"));
  // A child element, text, blank text.
  const std::string open = "<redirect fileref=\"s\">";
  // The opening tag starts at column 1, so its content starts one column after its length.
  const int32_t after = static_cast<int32_t>(open.size()) + 1;
  EXPECT_EQ(validate_element(open + "<file/></redirect>"),
            error(9983, 2, after, 2, after + 6, "redirect", "", "", "", "", "file"));
  EXPECT_EQ(validate_element(open + "go</redirect>"),
            error(204, 2, after, 2, after + 1, "redirect", "", "", "", "", "Text"));
  EXPECT_EQ(validate_element(open + "\n <!-- c --> </redirect>"), valid());
  // Even an empty section is refused, unlike blank text or a comment.
  EXPECT_EQ(validate_element("<next delay=\"5\" fileref=\"s\"><![CDATA[]]></next>").child,
            "CDATA section");
}

TEST_F(NextElement, OneOfEachPerDocument) {
  const std::string next = element("next", {{"delay", "5"}, {"fileref", "s"}});
  const std::string document = in_root(files + next + next);
  outcome expected = error(9992, 1, 1, 1, static_cast<int32_t>(document.size()), "kestrin_ksdl", "",
                           "", "", "", "next");
  expected.count = 2;
  expected.limit = 1;
  EXPECT_EQ(validate(document), expected);
  const std::string redirect = element("redirect", {{"fileref", "s"}});
  const std::string twice = in_root(files + redirect + redirect);
  expected = error(9992, 1, 1, 1, static_cast<int32_t>(twice.size()), "kestrin_ksdl", "", "", "",
                   "", "redirect");
  expected.count = 2;
  expected.limit = 1;
  EXPECT_EQ(validate(twice), expected);
  // One of each is counted at the root.
  ASSERT_EQ(validate(in_root(files + next)), valid());
  ksdlelem_kestrin_ksdl_data counts{0, {}};
  ASSERT_EQ(ksdlelem_kestrin_ksdl_get_data(ksdlelem_tree_explore_root(tree_), &counts), 1);
  EXPECT_EQ(counts.counts[ksdlelem_root_count_next], 1);
}

TEST_F(NextElement, ARedirectStandsWithFilesOnly) {
  const std::string redirect = element("redirect", {{"fileref", "d"}});
  ASSERT_EQ(validate(in_root(files + redirect)), valid());
  const uint32_t root = ksdlelem_tree_explore_root(tree_);
  const uint32_t r = ksdlelem_kestrin_ksdl_get_child(root, 5);
  ksdlelem_redirect_data d{text("")};
  ASSERT_EQ(ksdlelem_redirect_get_data(r, &d), 1);
  EXPECT_EQ(ascii_of(d.fileref), "d");
  EXPECT_EQ(ascii_of(ksdlelem_redirect_get_att_fileref_ref(r)), "d");

  // The layer and the merge below refer to r, so this image has to come before them in their
  // cases.
  const std::string image = "<resimage resid=\"r\" size=\"1,1\" fileref=\"s\"/>";
  const std::string layer =
      "<layer layerid=\"l\" leapout=\"all\" resref=\"r\" pos=\"0,0\" combine=\"add\"/>";
  const std::string merge =
      "<resmerge resid=\"m\" size=\"1,1\"><merge resref=\"r\" pos=\"0,0\" combine=\"add\"/>"
      "</resmerge>";
  const std::string next = element("next", {{"delay", "5"}, {"fileref", "s"}});
  // Each case is valid but for the redirect. The image stands both before and after it, as the
  // rule does not depend on order.
  const struct {
    const char* name;
    std::string children;
  } cases[] = {
      {"an image", image + redirect},        {"an image after it", redirect + image},
      {"a layer", image + layer + redirect}, {"a merge resource", image + merge + redirect},
      {"a next slide", next + redirect},
  };
  for (const auto& c : cases) {
    // The rule is tested once all children are known, and the error carries its code alone.
    EXPECT_EQ(validate(in_root(files + c.children)), error(221, 0, 0, 0, 0, "")) << c.name;
  }
  // The limits of one per document come first.
  EXPECT_EQ(validate(in_root(files + next + next + redirect)).code, 9992);
}

}  // namespace
