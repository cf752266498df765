// The data set with its data children, and the data-entry field: keys, texts kept as written,
// counts, duplicate keys, and the entry's input, max and preset.
#include <gtest/gtest.h>

#include "ksdlelem/structure_fixture.h"

namespace {

class DataElements : public Structure {
 protected:
  // The handle is usable only after a document has validated; after a failed one the tree gives 0
  // here.
  uint32_t root() { return ksdlelem_tree_explore_root(tree_); }
  // The set opens on line 1, its one data child stands alone on line 2.
  outcome validate_data(const std::string& data) {
    return validate(in_root("<setdata dataid=\"d\">\n" + data + "\n</setdata>"));
  }
};

TEST_F(DataElements, DataTextIsKeptAsWritten) {
  const struct {
    const char* content;
    // A comment drops out and the text on both sides of it joins, so "a<!-- c -->b" reads back as
    // "ab". Blanks and line breaks stay, even when they are the whole content.
    const char* expected;
  } cases[] = {{"abc", "abc"}, {"\n  ", "\n  "}, {" a b ", " a b "}, {"a<!-- c -->b", "ab"}};
  for (const auto& c : cases) {
    // This asserts instead of expecting because the reads below need a validated tree.
    ASSERT_EQ(validate_data(element("data", {{"key", "k-1_Z"}}, c.content)), valid()) << c.content;
    const uint32_t set = ksdlelem_kestrin_ksdl_get_child(root(), 0);
    ASSERT_EQ(ksdlelem_setdata_get_child_count(set), 1);
    ksdlelem_data_data d{text(""), text("")};
    ASSERT_EQ(ksdlelem_data_get_data(ksdlelem_setdata_get_child(set, 0), &d), 1);
    EXPECT_EQ(ascii_of(d.key), "k-1_Z");
    EXPECT_EQ(ascii_of(d.content), c.expected);
  }
}

TEST_F(DataElements, DataGivesItsCodes) {
  const std::string long_key(25, 'k');
  const std::string text_256(256, 't');
  EXPECT_EQ(validate_data(element("data", {{"key", "k"}}, text_256)), valid());
  const struct {
    const char* name;
    std::string value;
    // The "name" case has no key either, yet gives 9996: an unknown attribute is reported ahead of
    // a missing one.
    int32_t code;
  } keys[] = {{"key", "a.b", 103}, {"key", long_key, 108}, {"key", "", 101}, {"name", "x", 9996}};
  for (const auto& c : keys) {
    const std::string data = element("data", {{c.name, c.value}}, "v");
    EXPECT_EQ(validate_data(data), at_value(c.code, data, "data", c.name, c.value)) << c.value;
  }
  // Content: none at all, 257 characters, a child element; the key missing.
  const std::string empty = element("data", {{"key", "k"}});
  EXPECT_EQ(validate_data(empty), error(200, 2, 1, 2, static_cast<int32_t>(empty.size()), "data"));
  const std::string too_long = element("data", {{"key", "k"}}, text_256 + "t");
  EXPECT_EQ(validate_data(too_long),
            error(207, 2, 1, 2, static_cast<int32_t>(too_long.size()), "data"));
  EXPECT_EQ(validate_data("<data key=\"k\"><b/></data>").code, 9983);
  const std::string no_key = element("data", {}, "v");
  EXPECT_EQ(validate_data(no_key), missing(no_key, "data", "key"));
}

TEST_F(DataElements, KeysOfASetDiffer) {
  // "Key" and "key" differ; the later of two equal keys is named, at its value.
  EXPECT_EQ(validate(in_root("<setdata dataid=\"d\"><data key=\"Key\">1</data>"
                             "<data key=\"key\">2</data></setdata>")),
            valid());
  const std::string line2 = "<data key=\"b\">2</data><data key=\"a\">3</data>";
  const outcome o =
      validate(in_root("<setdata dataid=\"d\"><data key=\"a\">1</data>\n" + line2 + "</setdata>"));
  // The columns of the quotes around the value.
  const auto quote = static_cast<int32_t>(line2.find("key=\"a\"") + 5);
  // The set is the element named, not the data child, and the repeated key goes in the last pair
  // of fields, while the attribute and its value stay empty.
  EXPECT_EQ(o, error(230, 2, quote, 2, quote + 2, "setdata", "", "", "key", "a"));
}

TEST_F(DataElements, SetsHoldOneToSixteenData) {
  const struct {
    int count;
    int32_t code;
    // The bound that was broken: the minimum 1 for an empty set, the maximum 16 for one of 17.
    int32_t limit;
  } cases[] = {{0, 9993, 1}, {1, 0, 0}, {16, 0, 0}, {17, 9992, 16}};
  for (const auto& c : cases) {
    // The comment must not count as a child: with no data the set still gives 9993, and with 16 it
    // is still valid. The numbered keys keep code 230 for equal keys out of this test.
    const std::string set = element("setdata", {{"dataid", "d"}},
                                    "<!-- c -->" + numbered("<data key=\"k#\">v</data>", c.count));
    const outcome o = validate(in_root(set));
    if (c.code == 0) {
      EXPECT_EQ(o, valid()) << c.count;
      EXPECT_EQ(ksdlelem_setdata_get_child_count(ksdlelem_kestrin_ksdl_get_child(root(), 0)),
                c.count);
      continue;
    }
    // The set starts at column 29, right after the root's start tag, so its last column is 29 +
    // size - 1.
    outcome expected = error(c.code, 1, 29, 1, 28 + static_cast<int32_t>(set.size()), "setdata", "",
                             "", "", "", "data");
    // The count is the full number found, so 17 data give 17 and not the limit.
    expected.count = c.count;
    expected.limit = c.limit;
    EXPECT_EQ(o, expected) << c.count;
  }
  EXPECT_EQ(validate(in_root("<setdata dataid=\"d\">x<data key=\"k\">v</data></setdata>")).code,
            204);
  EXPECT_EQ(validate(in_root("<setdata><data key=\"k\">v</data></setdata>")).code, 30017);
}

// A redirect may stand with files, data sets and the session.
TEST_F(DataElements, ARedirectStandsWithDataAndTheSession) {
  // The set and the file are declared ahead of the elements that refer to them by dataref and
  // fileref.
  EXPECT_EQ(validate(in_root("<setdata dataid=\"d\"><data key=\"k\">v</data></setdata>"
                             "<file fileid=\"f\" nature=\"dynamic\" name=\"/n.ksdl\""
                             " dataref=\"d\"/>"
                             "<session dataref=\"d\" remember=\"on\"/>"
                             "<redirect fileref=\"f\"/>")),
            valid());
  // The entry is what breaks the rule, since the document above has a file next to its redirect
  // and validates.
  EXPECT_EQ(validate(in_root("<file fileid=\"f\" nature=\"dynamic\" name=\"/n.ksdl\"/>"
                             "<redirect fileref=\"f\"/>"
                             "<entry entryid=\"e\" key=\"k\" input=\"text\" max=\"4\"/>"))
                .code,
            ksdlelem_code_redirect_not_alone);
}

// A valid entry from which each case changes or removes one attribute or a few, so that the code
// can be traced to that change.
const attributes entry_minimal = {{"entryid", "e"}, {"key", "k"}, {"input", "text"}, {"max", "8"}};

TEST_F(DataElements, EntryValuesGiveTheirCodes) {
  // With max at 8 this preset is also longer than max, but the value's own length check answers
  // first, with 108 and not 229.
  const std::string preset_257(257, 'p');
  const struct {
    const char* name;
    std::string value;
    // Zero means the entry validates. For max the range is 1 to 256 with no leading zero, and a
    // lone blank gives 101 as an empty input does. An empty or blank preset is allowed.
    int32_t code;
  } cases[] = {
      {"max", "1", 0},         {"max", "256", 0},           {"max", "0", 115},
      {"max", "257", 116},     {"max", "08", 102},          {"max", " ", 101},
      {"input", "Text", 117},  {"input", "", 101},          {"preset", "", 0},
      {"preset", " ", 0},      {"preset", preset_257, 108}, {"key", "a b", 103},
      {"entryid", "a-b", 103}, {"size", "1", 9996},
  };
  for (const auto& c : cases) {
    const std::string entry = element("entry", with(entry_minimal, c.name, c.value));
    const outcome o = validate(in_root("\n" + entry));
    if (c.code == 0) {
      EXPECT_EQ(o, valid()) << c.name << "=" << c.value;
    } else {
      EXPECT_EQ(o, at_value(c.code, entry, "entry", c.name, c.value)) << c.name << "=" << c.value;
    }
  }
}

TEST_F(DataElements, EntryPresenceRulesAndPreset) {
  // max is not in this list because its absence has another code, 30018 below, which also names
  // the input that requires it.
  for (const char* name : {"entryid", "key", "input"}) {
    const std::string entry = element("entry", without(entry_minimal, name));
    EXPECT_EQ(validate(in_root("\n" + entry)), missing(entry, "entry", name)) << name;
  }
  // Both inputs require max.
  for (const char* input : {"text", "concealed-text"}) {
    const std::string entry = element("entry", with(without(entry_minimal, "max"), "input", input));
    EXPECT_EQ(validate(in_root("\n" + entry)),
              error(30018, 2, 1, 2, static_cast<int32_t>(entry.size()), "entry", "max", "", "input",
                    input));
  }
  // A preset only with plain text.
  std::string entry =
      element("entry", with(with(entry_minimal, "input", "concealed-text"), "preset", "abc"));
  // The error points at the attribute's name and has no end, hence the two zeros. "abc" fits in
  // max 8, so only the input is at odds with the preset.
  EXPECT_EQ(validate(in_root("\n" + entry)),
            error(30019, 2, name_column(entry, "preset"), 0, 0, "entry", "preset", "abc", "input",
                  "concealed-text"));
  // A preset longer than max, after the link.
  entry = element("entry", with(entry_minimal, "preset", "0123456789"));
  // Ten characters against the max of 8 in the minimal entry.
  const columns c = value_columns(entry, "preset");
  EXPECT_EQ(validate(in_root("\n" + entry)),
            error(229, 2, c.start, 2, c.end, "entry", "", "", "preset", "0123456789"));
  // A preset exactly as long as max is accepted, 10 against 10.
  entry = element("entry", with(with(entry_minimal, "preset", "0123456789"), "max", "10"));
  EXPECT_EQ(validate(in_root("\n" + entry)), valid());
  // A concealed entry without preset reads back "".
  ASSERT_EQ(validate(in_root(element("entry", with(entry_minimal, "input", "concealed-text")))),
            valid());
  // The preset starts as "x" so that reading "" proves the getter wrote it and did not leave the
  // field alone.
  ksdlelem_entry_data d{text(""), text(""), 0, 0, text("x")};
  ASSERT_EQ(ksdlelem_entry_get_data(ksdlelem_kestrin_ksdl_get_child(root(), 0), &d), 1);
  EXPECT_EQ(d.input, ksdlelem_input_concealed_text);
  EXPECT_EQ(d.max, 8);
  EXPECT_EQ(ascii_of(d.preset), "");
  EXPECT_EQ(
      validate(in_root("<entry entryid=\"e\" key=\"k\" input=\"text\" max=\"8\">x</entry>")).code,
      204);
}

}  // namespace
