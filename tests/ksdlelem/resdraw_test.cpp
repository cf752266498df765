// The drawn-figure resource element: its defaults, the stroke and figure rules and round values.
#include <gtest/gtest.h>

#include "ksdlelem/validate_fixture.h"

namespace {

using FigureResource = Validation;

// Builds a one-line document with a single resdraw, closed at once when there is no content. The
// text before the attributes is 60 characters long, so they start at column 61; the columns
// expected below depend on that.
std::string figure(const std::string& attributes, const std::string& content = "") {
  return "<kestrin-ksdl version=\"3.0\"><resdraw resid=\"d\" size=\"10,10\" " + attributes +
         (content.empty() ? "/>" : ">" + content + "</resdraw>") + "</kestrin-ksdl>";
}

// Checks what the getter gives for attributes left out of the document, and what the record notes
// about their presence.
TEST_F(FigureResource, DefaultsAndTheirPresence) {
  ASSERT_EQ(validate(figure("figure=\"rect\" stroke=\"off\"")), valid());
  const uint32_t element = ksdlelem_kestrin_ksdl_get_child(ksdlelem_tree_explore_root(tree_), 0);
  ksdlelem_resdraw_data data{};
  ASSERT_EQ(ksdlelem_resdraw_get_data(element, &data), 1);
  EXPECT_EQ(data.figure, ksdlelem_figure_rect);
  EXPECT_EQ(data.stroke, ksdlelem_off);
  EXPECT_EQ(data.thick, 8);
  EXPECT_EQ(data.round_x, 16);
  EXPECT_EQ(data.round_y, 16);
  EXPECT_EQ(data.color.red, 0);
  EXPECT_EQ(data.color.green, 0);
  EXPECT_EQ(data.color.blue, 255);
  const auto* record = static_cast<const ksdlelem_resdraw_element*>(
      ksdlelem_element_find(element, ksdlelem_type_resdraw));
  // The value alone does not tell whether it was given. A missing thick is recorded as absent, but
  // a missing round or color is recorded as present although its default is used.
  EXPECT_EQ(record->att[ksdlelem_resdraw_att_thick].presence, ksdlelem_att_absent);
  EXPECT_EQ(record->att[ksdlelem_resdraw_att_round].presence, ksdlelem_att_present);
  EXPECT_EQ(record->att[ksdlelem_resdraw_att_color].presence, ksdlelem_att_present);

  // The content is a comment and a space, which the element accepts; other text and processing
  // instructions are refused in the next test.
  ASSERT_EQ(validate(figure("figure=\"roundrect\" stroke=\"on\" thick=\"4\" round=\"10,12\" "
                            "color=\"#102030\"",
                            "<!-- c --> ")),
            valid());
  ASSERT_EQ(ksdlelem_resdraw_get_data(
                ksdlelem_kestrin_ksdl_get_child(ksdlelem_tree_explore_root(tree_), 0), &data),
            1);
  EXPECT_EQ(data.thick, 4);
  EXPECT_EQ(data.round_x, 10);
  EXPECT_EQ(data.round_y, 12);
  EXPECT_EQ(data.color.red, 0x10);
}

TEST_F(FigureResource, ValuesAndRules) {
  // The position is that of the refused attribute's name: thick starts 27 characters after column
  // 61, which gives 88. The longer word ellipse moves round to column 90 in the next check.
  EXPECT_EQ(validate(figure("figure=\"rect\" stroke=\"off\" thick=\"4\"")),
            error(30019, 1, 88, 0, 0, "resdraw", "thick", "4", "stroke", "off"));
  EXPECT_EQ(validate(figure("figure=\"ellipse\" stroke=\"on\" round=\"10,10\"")),
            error(30019, 1, 90, 0, 0, "resdraw", "round", "10,10", "figure", "ellipse"));
  // Either number of a round pair can cause the refusal, and a wrong count of numbers has a
  // different code from a number out of range. With no attributes at all both figure and stroke
  // are missing, and figure is the one reported.
  const struct {
    const char* attributes;
    int32_t code;
    const char* attribute;
  } cases[] = {
      {"figure=\"roundrect\" stroke=\"on\" round=\"641,1\"", 116, "round"},
      {"figure=\"roundrect\" stroke=\"on\" round=\"1,481\"", 116, "round"},
      {"figure=\"roundrect\" stroke=\"on\" round=\"0,5\"", 115, "round"},
      {"figure=\"roundrect\" stroke=\"on\" round=\"5\"", 102, "round"},
      {"figure=\"roundrect\" stroke=\"on\" round=\",5\"", 102, "round"},
      {"figure=\"roundrect\" stroke=\"on\" round=\"5,5,5\"", 102, "round"},
      {"figure=\"roundrect\" stroke=\"on\" round=\"\"", 101, "round"},
      {"figure=\"rect\" stroke=\"ON\"", 117, "stroke"},
      {"figure=\"square\" stroke=\"on\"", 117, "figure"},
      {"figure=\"rect\" stroke=\"on\" thick=\"65\"", 116, "thick"},
      {"figure=\"rect\" stroke=\"on\" fill=\"on\"", 9996, "fill"},
      {"", 30017, "figure"},
      {"figure=\"rect\"", 30017, "stroke"},
  };
  for (const auto& c : cases) {
    const outcome o = validate(figure(c.attributes));
    EXPECT_EQ(o.code, c.code) << c.attributes;
    EXPECT_EQ(o.attribute, c.attribute) << c.attributes;
    EXPECT_EQ(o.element, "resdraw") << c.attributes;
  }
  // Content is refused even when the attributes are in order. For a processing instruction the
  // outcome's child names what was found.
  EXPECT_EQ(validate(figure("figure=\"rect\" stroke=\"on\"", "x")).code, 204);
  EXPECT_EQ(validate(figure("figure=\"rect\" stroke=\"on\"", "<?pi x?>")).child,
            "Processing instruction");
}

}  // namespace
