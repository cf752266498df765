// The literal-pixel resource element: pixel text and its error positions, the alpha and colour
// rules, and the pixels as stored.
#include <gtest/gtest.h>

#include "ksdlelem/validate_fixture.h"

namespace {

using PixelResource = Validation;

// One respixels of the given attributes after resid and size, its text starting on line 2.
std::string pixels(const std::string& attributes, const std::string& text) {
  // The size is fixed at 4,4 while the tests vary columns and rows; the number of pixels that the
  // text must hold follows from columns and rows alone.
  return "<kestrin-ksdl version=\"3.0\"><respixels resid=\"p\" size=\"4,4\" " + attributes + ">\n" +
         text + "</respixels></kestrin-ksdl>";
}
// Two columns by one row ask for exactly two pixels of six digits: one pixel gives 213 and a third
// gives 214.
const char* two_rgb = "columns=\"2\" rows=\"1\" pix=\"rgb\"";

TEST_F(PixelResource, PixelTextErrorsAtTheirCharacter) {
  // A stray character is reported where it stands, so a separator after the last pixel is the
  // error and not the end of the text. A pixel with too few digits is reported at its first digit:
  // in "#ff0000;#ff00" the second # is column 9 and the error column 10. A surplus pixel is also
  // reported at its first digit, column 18. Missing pixels are reported one past the end, so
  // "#000000" gives column 8.
  const struct {
    const char* text;
    int32_t code;
    int32_t line, column;
  } cases[] = {
      {"#ff0000; #00FF00", ksdlerr_code_none, 0, 0},
      {"  #ff0000\n ;\t#00ff00 \n", ksdlerr_code_none, 0, 0},
      {"#ff0000;#00ff00;", 202, 2, 16},
      {"#ff0000;#00ff00 ; ", 202, 2, 17},
      {"#ff0000 #00ff00", 202, 2, 9},
      {"# ff0000;#00ff00", 202, 2, 2},
      {";#ff0000;#00ff00", 202, 2, 1},
      {"#ff0000;;#00ff00", 202, 2, 9},
      {"#ff0000;#ff00", 210, 2, 10},
      {"#ff00zz;#000000", 211, 2, 6},
      {"#000000;#000000;#000000", 214, 2, 18},
      {"#000000", 213, 2, 8},
      {"   ", 213, 2, 4},
      {"#ff0000;\n#00ff00;", 202, 3, 8},
      {"#ff0000;<!-- a comment -->#00ff00;", 202, 2, 34},
      {"#ff0000;<!-- a comment -->#00ff0", 210, 2, 28},
  };
  for (const auto& c : cases) {
    const outcome o = validate(pixels(two_rgb, c.text));
    if (c.code == ksdlerr_code_none) {
      EXPECT_EQ(o, valid()) << c.text;
    } else {
      EXPECT_EQ(o, error(c.code, c.line, c.column, c.line, c.column, "respixels")) << c.text;
    }
  }
}

// Covers the five formats with one 2 by 2 element each, checking the first pixel in full.
TEST_F(PixelResource, PixelsHoldTheBytesOfTheirFormat) {
  const struct {
    const char* pix;
    const char* text;
    // Channels that the format does not write are expected as 0. The digits of ya hold grey before
    // alpha, the reverse of the field order here, so "#1234" gives alpha 0x34 and grey 0x12.
    ksdlelem_pixel first;
  } cases[] = {
      {"rgba", "#11223344;#0;#0;#0", {0x11, 0x22, 0x33, 0x44, 0}},
      {"rgb", "#AABBCC;#0;#0;#0", {0xAA, 0xBB, 0xCC, 0, 0}},
      {"a", "#7f;#0;#0;#0", {0, 0, 0, 0x7F, 0}},
      {"y", "#80;#0;#0;#0", {0, 0, 0, 0, 0x80}},
      {"ya", "#1234;#0;#0;#0", {0, 0, 0, 0x34, 0x12}},
  };
  for (const auto& c : cases) {
    // The other three pixels: "#0" padded to the format's digits.
    std::string text = c.text;
    // The separator's index less one for the # is the digit count: in "#11223344;#0;#0;#0" it
    // stands at 9, so there are 8 digits and the padded pixel is "#00000000".
    const size_t digits = std::string(c.text).find(';') - 1;
    std::string zero = "#" + std::string(digits, '0');
    // Only the first pixel is kept from the table. Its "#0" entries are placeholders, too short
    // for every format, and would fail if passed on as they are.
    text = text.substr(0, digits + 1) + ";" + zero + ";" + zero + ";" + zero;
    ASSERT_EQ(validate(pixels(std::string("columns=\"2\" rows=\"2\" pix=\"") + c.pix + "\"", text)),
              valid())
        << c.pix;
    const uint32_t element = ksdlelem_kestrin_ksdl_get_child(ksdlelem_tree_explore_root(tree_), 0);
    ksdlelem_respixels_data data{};
    ASSERT_EQ(ksdlelem_respixels_get_data(element, &data), 1);
    EXPECT_EQ(data.pixel_count, 4u);
    // The capacity is columns times rows, here 2 times 2, unlike the fixed capacity of a path's
    // segments.
    EXPECT_EQ(data.pixel_capacity, 4u);
    const ksdlelem_pixel& p = data.pixels[0];
    EXPECT_EQ(p.red, c.first.red) << c.pix;
    EXPECT_EQ(p.green, c.first.green) << c.pix;
    EXPECT_EQ(p.blue, c.first.blue) << c.pix;
    EXPECT_EQ(p.alpha, c.first.alpha) << c.pix;
    EXPECT_EQ(p.grey, c.first.grey) << c.pix;
  }
}

TEST_F(PixelResource, ValuesDefaultsAndPixelsOfAValidElement) {
  ASSERT_EQ(validate(pixels(two_rgb, "#ff0000; #00FF00")), valid());
  const uint32_t element = ksdlelem_kestrin_ksdl_get_child(ksdlelem_tree_explore_root(tree_), 0);
  ksdlelem_respixels_data data{};
  // The two text members get strings of their own before the call, as they are read back below.
  // The tests that read only numbers leave them at zero, and the call returns 1 there as well.
  data.resid = text("");
  data.content = text("");
  ASSERT_EQ(ksdlelem_respixels_get_data(element, &data), 1);
  EXPECT_EQ(ascii_of(data.resid), "p");
  EXPECT_EQ(data.columns, 2);
  EXPECT_EQ(data.rows, 1);
  EXPECT_EQ(data.pix, ksdlelem_pix_rgb);
  EXPECT_EQ(data.color.blue, 255);
  EXPECT_EQ(data.alpha, 255);
  // The content is the text as written, with the line break after the opening tag, the space and
  // the capitals of the second pixel, even though the pixels were read from it.
  EXPECT_EQ(ascii_of(data.content), "\n#ff0000; #00FF00");
  EXPECT_EQ(data.pixels[0].red, 255);
  EXPECT_EQ(data.pixels[0].green, 0);
  EXPECT_EQ(data.pixels[1].red, 0);
  EXPECT_EQ(data.pixels[1].green, 255);
  const auto* record = static_cast<const ksdlelem_respixels_element*>(
      ksdlelem_element_find(element, ksdlelem_type_respixels));
  EXPECT_EQ(record->att[ksdlelem_respixels_att_color].presence, ksdlelem_att_present);
  EXPECT_EQ(record->att[ksdlelem_respixels_att_alpha].presence, ksdlelem_att_absent);

  // Alpha is allowed with y and color with a, so each value can be set and read back here; rgba
  // rules out alpha and rgb rules out color.
  ASSERT_EQ(validate(pixels("columns=\"1\" rows=\"1\" pix=\"y\" alpha=\"#8f\"", "#10")), valid());
  ASSERT_EQ(ksdlelem_respixels_get_data(
                ksdlelem_kestrin_ksdl_get_child(ksdlelem_tree_explore_root(tree_), 0), &data),
            1);
  EXPECT_EQ(data.alpha, 0x8F);
  ASSERT_EQ(validate(pixels("columns=\"1\" rows=\"1\" pix=\"a\" color=\"#102030\"", "#10")),
            valid());
  ASSERT_EQ(ksdlelem_respixels_get_data(
                ksdlelem_kestrin_ksdl_get_child(ksdlelem_tree_explore_root(tree_), 0), &data),
            1);
  EXPECT_EQ(data.color.red, 0x10);
  EXPECT_EQ(data.color.blue, 0x30);
}

TEST_F(PixelResource, AttributeValuesAndRules) {
  // The length of alpha is judged before its characters: "80" lacks the # but gives 109 for being
  // too short, while "x80" has the right length and gives 103. Only then does a bad digit count,
  // as in "#8g" with 106. Columns run from 1 to 16, and a leading zero is a syntax error, 102, not
  // a small number.
  const struct {
    const char* attributes;
    int32_t code;
    const char* attribute;
    const char* value;
  } cases[] = {
      {"columns=\"1\" rows=\"1\" pix=\"rgb\" alpha=\"\"", 101, "alpha", ""},
      {"columns=\"1\" rows=\"1\" pix=\"rgb\" alpha=\"#800\"", 108, "alpha", "#800"},
      {"columns=\"1\" rows=\"1\" pix=\"rgb\" alpha=\"80\"", 109, "alpha", "80"},
      {"columns=\"1\" rows=\"1\" pix=\"rgb\" alpha=\"#8\"", 109, "alpha", "#8"},
      {"columns=\"1\" rows=\"1\" pix=\"rgb\" alpha=\"x80\"", 103, "alpha", "x80"},
      {"columns=\"1\" rows=\"1\" pix=\"rgb\" alpha=\"#8g\"", 106, "alpha", "#8g"},
      {"columns=\"0\" rows=\"1\" pix=\"rgb\"", 115, "columns", "0"},
      {"columns=\"17\" rows=\"1\" pix=\"rgb\"", 116, "columns", "17"},
      {"columns=\"08\" rows=\"1\" pix=\"rgb\"", 102, "columns", "08"},
      {"columns=\" \" rows=\"1\" pix=\"rgb\"", 101, "columns", " "},
      {"columns=\"1\" rows=\"16\" pix=\"RGB\"", 117, "pix", "RGB"},
      {"columns=\"1\" rows=\"1\" pix=\"\"", 101, "pix", ""},
  };
  for (const auto& c : cases) {
    // One pixel does not fill 17 columns, yet that case still reports the attribute, so attribute
    // errors win over those of the text.
    const outcome o = validate(pixels(c.attributes, "#000000"));
    EXPECT_EQ(o.code, c.code) << c.attributes;
    EXPECT_EQ(o.attribute, c.attribute) << c.attributes;
    EXPECT_EQ(o.value, c.value) << c.attributes;
    EXPECT_EQ(o.element, "respixels");
    EXPECT_EQ(o.start_line, 1);
  }
  // Inapplicable attributes: at the attribute's name, naming pix and its value.
  EXPECT_EQ(validate(pixels("columns=\"1\" rows=\"1\" pix=\"rgba\" alpha=\"#80\"", "#00000000")),
            error(30019, 1, 93, 0, 0, "respixels", "alpha", "#80", "pix", "rgba"));
  // The column is one less than for rgba above because the pix value is one character shorter and
  // the reported name follows it. The end position is 0,0 for this error.
  EXPECT_EQ(validate(pixels("columns=\"1\" rows=\"1\" pix=\"rgb\" color=\"#000000\"", "#000000")),
            error(30019, 1, 92, 0, 0, "respixels", "color", "#000000", "pix", "rgb"));
  EXPECT_EQ(validate(pixels("columns=\"1\" rows=\"1\"", "#000000")).attribute, "pix");
}

TEST_F(PixelResource, ContentWithoutTextOrWithChildren) {
  // Written out in full because pixels() puts a line break after the opening tag, which would
  // count as text.
  const std::string comment_only =
      "<kestrin-ksdl version=\"3.0\"><respixels resid=\"p\" size=\"4,4\" columns=\"1\" rows=\"1\" "
      "pix=\"a\"><!-- none --></respixels></kestrin-ksdl>";
  const outcome o = validate(comment_only);
  EXPECT_EQ(o.code, 200);
  EXPECT_EQ(o.element, "respixels");
  EXPECT_EQ(o.start_line, 1);
  // The root's opening tag takes 28 characters, so the element starts at column 29.
  EXPECT_EQ(o.start_column, 29);
  EXPECT_GT(o.end_column, o.start_column);
  // The child is refused although the pixel before it is complete. The error spans the child's
  // tag, columns 4 to 7, and names both the parent and the child.
  EXPECT_EQ(validate(pixels("columns=\"1\" rows=\"1\" pix=\"a\"", "#00<b/>")),
            error(9983, 2, 4, 2, 7, "respixels", "", "", "", "", "b"));
  // CDATA is refused even when it holds a valid pixel.
  EXPECT_EQ(validate(pixels("columns=\"1\" rows=\"1\" pix=\"a\"", "<![CDATA[#00]]>")).code, 9984);
}

}  // namespace
