// Text resources and texts: values a text takes from its resource, the vertical style rule, the
// character limit counted after comments are removed, and the text counts.
#include <gtest/gtest.h>

#include "ksdlelem/validate_fixture.h"

namespace {

// Each test builds a document with resource(), validates it into tree_, then looks at the tree or
// at the error record. Both are reused by the next validate() in the same test, so results are
// read before that call.
class TextResource : public Validation {
 protected:
  // Asks for the sixth of the seven strings, which validate_xml() fetches but does not copy into
  // the outcome; null and 0 stand for the outputs not wanted. Call it after a refused validate()
  // and before the next one, which clears the record.
  std::string relative_element() {
    const ustring name = text("");
    ksdlerr_get_error_info(error_, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 0, 0, 0, 0,
                           0, name, 0, nullptr, nullptr, nullptr);
    return ascii_of(name);
  }
};

const char* fonts =
    "<setfont fontid=\"f\"><font scripts=\"default\" pfont=\"101-1-serif-r\" height=\"12\"/>"
    "</setfont><setfont fontid=\"g\"><font scripts=\"default\" pfont=\"101-1-serif-r\" "
    "height=\"12\"/></setfont>\n";

// A document with the font sets f and g on line 1 and one restext on line 2.
std::string resource(const std::string& attributes, const std::string& texts) {
  // The fixed start of the restext tag fills 34 columns, so the attributes begin at column 35.
  // With the 35 characters of horizontal, the tag closes at column 70 and the first text starts at
  // 71.
  return std::string("<kestrin-ksdl version=\"3.0\">") + fonts +
         "<restext resid=\"t\" size=\"100,100\" " + attributes + ">" + texts +
         "</restext></kestrin-ksdl>";
}
const char* horizontal = "orientation=\"h-ttb-ltr\" fontref=\"f\"";

TEST_F(TextResource, TextsTakeTheValuesTheyLackFromTheResource) {
  ASSERT_EQ(validate(resource(horizontal, "<text/>")), valid());
  // Children 0 and 1 are the font sets f and g, so the restext is child 2.
  uint32_t restext = ksdlelem_kestrin_ksdl_get_child(ksdlelem_tree_explore_root(tree_), 2);
  ASSERT_EQ(ksdlelem_restext_get_child_count(restext), 1);
  uint32_t element = ksdlelem_restext_get_child(restext, 0);
  ksdlelem_text_data data{};
  data.fontref = text("");
  data.content = text("");
  ASSERT_EQ(ksdlelem_text_get_data(element, &data), 1);
  EXPECT_EQ(ascii_of(data.fontref), "f");
  EXPECT_EQ(data.talign, ksdlelem_talign_begin);
  EXPECT_EQ(data.linespace, 0);
  EXPECT_EQ(data.vstyle, ksdlelem_vstyle_natural);
  EXPECT_EQ(data.join, ksdlelem_join_none);
  EXPECT_EQ(ascii_of(data.content), "");
  const auto* record =
      static_cast<const ksdlelem_text_element*>(ksdlelem_element_find(element, ksdlelem_type_text));
  // The record keeps the element as it was written, with no attribute present: the values checked
  // above were supplied when ksdlelem_text_get_data() read it.
  for (uint32_t slot = 0; slot < ksdlelem_text_att_count; ++slot)
    EXPECT_EQ(record->att[slot].presence, ksdlelem_att_absent) << slot;
  EXPECT_EQ(record->freetext.state, ksdlelem_content_none);

  ASSERT_EQ(validate(resource("orientation=\"v-rtl-btt\" fontref=\"f\" talign=\"center\" "
                              "linespace=\"-7\" vstyle=\"upright\"",
                              "<text talign=\"justify\" fontref=\"g\" join=\"space\">a</text>\n"
                              "<text>b<!-- c -->c</text>")),
            valid());
  restext = ksdlelem_kestrin_ksdl_get_child(ksdlelem_tree_explore_root(tree_), 2);
  ASSERT_EQ(ksdlelem_restext_get_child_count(restext), 2);
  ASSERT_EQ(ksdlelem_text_get_data(ksdlelem_restext_get_child(restext, 0), &data), 1);
  // The text's own fontref and talign win over the resource's f and center, while linespace and
  // vstyle, which it lacks, come from the restext.
  EXPECT_EQ(ascii_of(data.fontref), "g");
  EXPECT_EQ(data.talign, ksdlelem_talign_justify);
  EXPECT_EQ(data.linespace, -7);
  EXPECT_EQ(data.vstyle, ksdlelem_vstyle_upright);
  EXPECT_EQ(data.join, ksdlelem_join_space);
  // The same data is filled again, so a value left from the first text, such as g or justify,
  // would show here.
  ASSERT_EQ(ksdlelem_text_get_data(ksdlelem_restext_get_child(restext, 1), &data), 1);
  EXPECT_EQ(ascii_of(data.fontref), "f");
  EXPECT_EQ(data.talign, ksdlelem_talign_center);
  // The comment splits the content into b and c, which are read back as one string.
  EXPECT_EQ(ascii_of(data.content), "bc");
  ksdlelem_restext_data resource_data{};
  ASSERT_EQ(ksdlelem_restext_get_data(restext, &resource_data), 1);
  EXPECT_EQ(resource_data.orientation, ksdlelem_orientation_v_rtl_btt);
  EXPECT_EQ(resource_data.text_count, 2);
}

TEST_F(TextResource, VerticalStyleNeedsAVerticalOrientation) {
  // The error points at the name vstyle: 35 for the first attribute, plus 23 for orientation, 11
  // for fontref and two spaces, is 71. It has no end position, hence 0, 0.
  EXPECT_EQ(
      validate(resource("orientation=\"h-btt-rtl\" fontref=\"f\" vstyle=\"upright\"", "<text/>")),
      error(30019, 2, 71, 0, 0, "restext", "vstyle", "upright", "orientation", "h-btt-rtl"));
  // The text has no orientation itself, so its vstyle is paired with the one on the restext, and
  // relative_element() tells which element that is. Column 77 is the text's 71 plus the six
  // characters before vstyle.
  EXPECT_EQ(
      validate(resource("orientation=\"h-btt-rtl\" fontref=\"f\"", "<text vstyle=\"opposite\"/>")),
      error(30019, 2, 77, 0, 0, "text", "vstyle", "opposite", "orientation", "h-btt-rtl"));
  EXPECT_EQ(relative_element(), "restext");
  EXPECT_EQ(
      validate(resource("orientation=\"v-ltr-ttb\" fontref=\"f\"", "<text vstyle=\"opposite\"/>")),
      valid());
}

TEST_F(TextResource, AtMost768CharactersAfterCommentsAreRemoved) {
  const std::string half(384, 'x');
  EXPECT_EQ(
      validate(resource(horizontal, "<text>" + half + "<!-- not counted -->" + half + "</text>")),
      valid());
  // The halves make exactly 768 characters and the y is number 769. The error is placed at the
  // start of the text tag, not at the extra character.
  const outcome o =
      validate(resource(horizontal, "<text>" + half + "<!-- not counted -->" + half + "y</text>"));
  EXPECT_EQ(o.code, 207);
  EXPECT_EQ(o.element, "text");
  EXPECT_EQ(o.start_line, 2);
  EXPECT_EQ(o.start_column, 71);
}

TEST_F(TextResource, ChildrenAndCounts) {
  std::string seventeen;
  for (int i = 0; i < 17; ++i) seventeen += "<text>t</text>";
  outcome o = validate(resource(horizontal, seventeen));
  EXPECT_EQ(o.code, 9992);
  EXPECT_EQ(o.element, "restext");
  EXPECT_EQ(o.child, "text");
  EXPECT_EQ(o.count, 17);
  EXPECT_EQ(o.limit, 16);
  // The comment and the space count as no child, so the count is 0 against a minimum of 1. A
  // letter in the same place is refused with 204 below.
  o = validate(resource(horizontal, "<!-- only --> "));
  EXPECT_EQ(o.code, 9993);
  EXPECT_EQ(o.count, 0);
  EXPECT_EQ(o.limit, 1);
  // The child's range is inclusive: the four characters of the empty b element fill columns 77 to
  // 80.
  EXPECT_EQ(validate(resource(horizontal, "<text><b/></text>")),
            error(9983, 2, 77, 2, 80, "text", "", "", "", "", "b"));
  EXPECT_EQ(validate(resource(horizontal, "<text><![CDATA[x]]></text>")).child, "CDATA section");
  EXPECT_EQ(validate(resource(horizontal, "<texts/>")).child, "texts");
  EXPECT_EQ(validate(resource(horizontal, "x<text/>")).code, 204);
  // No font set has this id. The same code comes back for a reference on the restext and, below,
  // on a text.
  o = validate(resource("orientation=\"h-ttb-ltr\" fontref=\"later\"", "<text/>"));
  EXPECT_EQ(o.code, 9986);
  EXPECT_EQ(o.attribute, "fontref");
  o = validate(resource(horizontal, "<text fontref=\"nope\"/>"));
  EXPECT_EQ(o.code, 9986);
  EXPECT_EQ(o.element, "text");
  const struct {
    const char* attributes;
    int32_t code;
    const char* attribute;
  } cases[] = {
      {"orientation=\"h-ttb-ltr\"", 30017, "fontref"},
      {"fontref=\"f\"", 30017, "orientation"},
      {"orientation=\"H-ttb-ltr\" fontref=\"f\"", 117, "orientation"},
      {"orientation=\"h-ttb-ltr\" fontref=\"f\" linespace=\"101\"", 116, "linespace"},
      {"orientation=\"h-ttb-ltr\" fontref=\"f\" talign=\"left\"", 117, "talign"},
  };
  // Only the code and the attribute are compared, so these rows do not depend on columns. The
  // first two leave out a required attribute; the others give one a value that is refused, such as
  // an orientation with a capital H.
  for (const auto& c : cases) {
    o = validate(resource(c.attributes, "<text/>"));
    EXPECT_EQ(o.code, c.code) << c.attributes;
    EXPECT_EQ(o.attribute, c.attribute) << c.attributes;
  }
  EXPECT_EQ(validate(resource(horizontal, "<text join=\"\"/>")).code, 101);
}

}  // namespace
