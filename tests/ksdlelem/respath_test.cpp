// The path resource element: path text and its error positions, segments as stored, the limits of
// 2 and 512 segments, crop and corners and the stroke, fill and spread rules.
#include <gtest/gtest.h>

#include "ksdlelem/validate_fixture.h"

namespace {

using PathResource = Validation;

// Crop, stroke and spread are all required: AttributeRules gets 30017 when one of them is missing.
// With all three given and valid, an error in the tests that use this string can only come from
// the path text.
const char* stroked = "crop=\"none\" stroke=\"on\" spread=\"on\"";

// One respath of the given attributes after resid and size, its text starting on line 2.
std::string path(const std::string& attributes, const std::string& text) {
  return "<kestrin-ksdl version=\"3.0\"><respath resid=\"q\" size=\"10,10\" " + attributes + ">\n" +
         text + "</respath></kestrin-ksdl>";
}

// count segments: a jump and then lines.
std::string segments(int count) {
  // The leading jump counts as one of the segments, so segments(3) gives "Ju:0,0;Li:1,1;Li:2,1"
  // and any count below 2 gives the jump alone.
  std::string text = "Ju:0,0";
  // The remainder keeps the first coordinate within 0 to 2048, the largest value accepted; 2049
  // would fail with 212 before a segment limit could be tested.
  for (int i = 1; i < count; ++i) text += ";Li:" + std::to_string(i % 2049) + ",1";
  return text;
}

TEST_F(PathResource, PathTextErrorsAtTheirCharacter) {
  // A wrong character is reported where it stands: in "Ju:0,0;Li:01,0" that is the 1 after the
  // leading zero, column 12. A number out of range is reported at its last digit, so 2049 starting
  // at column 11 gives column 14. Text that ends too early is reported one past its end: "Ju:0,0"
  // has six characters and gives column 7. Comments count towards the column, as it is a position
  // in the document.
  const struct {
    const char* text;
    int32_t code;
    int32_t line, column;
  } cases[] = {
      {"Ju:0,0;Li:2048,0;Li:2048,2048", ksdlerr_code_none, 0, 0},
      {"  Ju:0,0;Li:1,1 ; Co:1,2,3,4\n", ksdlerr_code_none, 0, 0},
      {"Ju:0,0;Li:1,1;Cu:1,2,3,4,5,6", ksdlerr_code_none, 0, 0},
      {"Li:0,0;Ju:1,1", 203, 2, 1},
      {"Ju:0,0;Ju:5,5;Li:1,1", 203, 2, 8},
      {"Ju:0,0;Li:1,1;", 202, 2, 14},
      {"Ju:0,0;Li:1,1;Ju:3,3", 203, 2, 21},
      {"Ju:0,0", 203, 2, 7},
      {"Ju:0,0;Li: 1,1", 202, 2, 11},
      {"Ju:0,0;Li:1, 1", 202, 2, 13},
      {"Ju:0,0;Li:2049,0", 212, 2, 14},
      {"Ju:0,0;Li:01,0", 202, 2, 12},
      {"Ju:0,0;Xx:1,1", 203, 2, 8},
      {"Ju:0,0;Li:10,", 202, 2, 14},
      {"Ju:0,0;Li:", 202, 2, 11},
      {"Ju:0,0;Li:1,1,1", 202, 2, 14},
      {"Ju:0,0;Li:1,2 3", 202, 2, 15},
      {"Ju:0,0;Li:1,2 ;Li:1", 202, 2, 20},
      {"Ju:0,0 Li:1,1", 202, 2, 8},
      {"Ju:0,0;Co:1,2,3;Li:1,1", 202, 2, 16},
      {"  \n ", 213, 3, 2},
      {"Ju:0,0;<!-- c -->Li:1,1;", 202, 2, 24},
  };
  for (const auto& c : cases) {
    const outcome o = validate(path(stroked, c.text));
    if (c.code == ksdlerr_code_none) {
      EXPECT_EQ(o, valid()) << c.text;
    } else {
      // The error covers a single character, so its start and end are the same position.
      EXPECT_EQ(o, error(c.code, c.line, c.column, c.line, c.column, "respath")) << c.text;
    }
  }
}

TEST_F(PathResource, SegmentsAsStored) {
  ASSERT_EQ(validate(path(stroked, "Ju:1,2;Li:3,4;Co:5,6,7,8;Cu:9,10,11,12,13,2048")), valid());
  const uint32_t element = ksdlelem_kestrin_ksdl_get_child(ksdlelem_tree_explore_root(tree_), 0);
  ksdlelem_respath_data data{};
  ASSERT_EQ(ksdlelem_respath_get_data(element, &data), 1);
  ASSERT_EQ(data.segment_count, 4u);
  // The capacity is the limit of 512 segments, not the four in use.
  EXPECT_EQ(data.segment_capacity, 512u);
  // The kinds 1 to 4 stand for Ju, Li, Co and Cu and tell which of jump, line, conic and cubic
  // holds the coordinates: two, two, four and six of them.
  EXPECT_EQ(data.segments[0].kind, 1);
  EXPECT_EQ(data.segments[0].jump[0], 1);
  EXPECT_EQ(data.segments[0].jump[1], 2);
  EXPECT_EQ(data.segments[1].kind, 2);
  EXPECT_EQ(data.segments[1].line[1], 4);
  EXPECT_EQ(data.segments[2].kind, 3);
  EXPECT_EQ(data.segments[2].conic[3], 8);
  EXPECT_EQ(data.segments[3].kind, 4);
  EXPECT_EQ(data.segments[3].cubic[0], 9);
  EXPECT_EQ(data.segments[3].cubic[5], 2048);
  // Defaults.
  EXPECT_EQ(data.crop, ksdlelem_crop_none);
  EXPECT_EQ(data.stroke, ksdlelem_on);
  // The attributes gave crop, stroke and spread; thick, close, fill, adjust and color were left
  // out and read their defaults. Fill has a default here even though the attribute itself is
  // refused while stroke is on.
  EXPECT_EQ(data.thick, 8);
  EXPECT_EQ(data.close, ksdlelem_off);
  EXPECT_EQ(data.fill, ksdlelem_fill_non_zero);
  EXPECT_EQ(data.spread, ksdlelem_on);
  EXPECT_EQ(data.adjust, 0);
  EXPECT_EQ(data.color.blue, 255);

  // Each switch is set to the value that permits its dependent attribute: custom crop for corners,
  // stroke off for fill, spread off for adjust.
  ASSERT_EQ(validate(path("crop=\"custom\" corners=\"1,2,30,40\" stroke=\"off\" fill=\"even-odd\" "
                          "spread=\"off\" adjust=\"-5\"",
                          "Ju:0,0;Li:1,1")),
            valid());
  ASSERT_EQ(ksdlelem_respath_get_data(
                ksdlelem_kestrin_ksdl_get_child(ksdlelem_tree_explore_root(tree_), 0), &data),
            1);
  EXPECT_EQ(data.corners[0], 1);
  EXPECT_EQ(data.corners[1], 2);
  EXPECT_EQ(data.corners[2], 30);
  EXPECT_EQ(data.corners[3], 40);
  EXPECT_EQ(data.fill, ksdlelem_fill_even_odd);
  EXPECT_EQ(data.adjust, -5);
}

TEST_F(PathResource, AtMost512Segments) {
  // The limit is inclusive and counts the jump: 512 segments are one jump and 511 lines.
  EXPECT_EQ(validate(path(stroked, segments(512))), valid());
  const std::string text = segments(513);
  // The 513th segment: at the last character it read, the last of the text (line 2).
  const outcome o = validate(path(stroked, text));
  EXPECT_EQ(o, error(214, 2, static_cast<int32_t>(text.size()), 2,
                     static_cast<int32_t>(text.size()), "respath"));
}

TEST_F(PathResource, AttributeRules) {
  // 30017 is a required attribute left out, 30018 one that another attribute's value demands, and
  // 30019 one that another's value rules out; the last two name that other attribute and its
  // value. Corners must span a width and a height, so "5,0,5,10" gives 115. A first corner of 2048
  // gives 116, although it is also greater than the third.
  const struct {
    const char* attributes;
    int32_t code;
    const char* attribute;
    const char* related;
    const char* related_value;
  } cases[] = {
      {"crop=\"none\" stroke=\"on\" fill=\"non-zero\" spread=\"on\"", 30019, "fill", "stroke",
       "on"},
      {"crop=\"none\" stroke=\"off\" thick=\"3\" spread=\"on\"", 30019, "thick", "stroke", "off"},
      {"crop=\"none\" stroke=\"off\" close=\"on\" spread=\"on\"", 30019, "close", "stroke", "off"},
      {"crop=\"none\" stroke=\"on\" spread=\"on\" adjust=\"5\"", 30019, "adjust", "spread", "on"},
      {"crop=\"auto\" corners=\"0,0,2048,2048\" stroke=\"on\" spread=\"on\"", 30019, "corners",
       "crop", "auto"},
      {"crop=\"custom\" stroke=\"on\" spread=\"on\"", 30018, "corners", "crop", "custom"},
      {"crop=\"custom\" corners=\"0,0,2049,10\" stroke=\"on\" spread=\"on\"", 116, "corners", "",
       ""},
      {"crop=\"custom\" corners=\"5,0,5,10\" stroke=\"on\" spread=\"on\"", 115, "corners", "", ""},
      {"crop=\"custom\" corners=\"0,9,5,9\" stroke=\"on\" spread=\"on\"", 115, "corners", "", ""},
      {"crop=\"custom\" corners=\"2048,0,5,9\" stroke=\"on\" spread=\"on\"", 116, "corners", "",
       ""},
      {"crop=\"custom\" corners=\"0,0,5\" stroke=\"on\" spread=\"on\"", 102, "corners", "", ""},
      {"crop=\"custom\" corners=\"\" stroke=\"on\" spread=\"on\"", 101, "corners", "", ""},
      {"crop=\"none\" stroke=\"on\"", 30017, "spread", "", ""},
      {"crop=\"none\" spread=\"on\"", 30017, "stroke", "", ""},
      {"stroke=\"on\" spread=\"on\"", 30017, "crop", "", ""},
      {"crop=\"none\" stroke=\"on\" spread=\"yes\"", 117, "spread", "", ""},
  };
  for (const auto& c : cases) {
    // The path text is valid, so the code comes from the attributes.
    const outcome o = validate(path(c.attributes, "Ju:0,0;Li:1,1"));
    EXPECT_EQ(o.code, c.code) << c.attributes;
    EXPECT_EQ(o.attribute, c.attribute) << c.attributes;
    EXPECT_EQ(o.related_attribute, c.related) << c.attributes;
    EXPECT_EQ(o.related_value, c.related_value) << c.attributes;
    EXPECT_EQ(o.element, "respath") << c.attributes;
  }
  // An element closed in its own tag has no text at all, which is 200 and not the 213 of blank
  // text.
  const std::string no_text = "<kestrin-ksdl version=\"3.0\"><respath resid=\"q\" size=\"1,1\" " +
                              std::string(stroked) + "/></kestrin-ksdl>";
  EXPECT_EQ(validate(no_text).code, 200);
}

}  // namespace
