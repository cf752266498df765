// The image resource element: its values and defaults, bounds and origin, and the aspect rules.
#include <gtest/gtest.h>

#include "ksdlelem/validate_fixture.h"

namespace {

using ImageResource = Validation;

// A document with a file f and one resimage of the given attributes after resid, size and fileref.
std::string with_image(const std::string& attributes) {
  return "<kestrin-ksdl version=\"3.0\"><file fileid=\"f\" nature=\"static\" name=\"/a.png\"/>\n"
         "<resimage resid=\"r\" size=\"640,480\" fileref=\"f\" " +
         attributes + "/></kestrin-ksdl>";
}

// Reads one image three times over with different attributes: first the defaults, then given
// values, then a zoom with an adjust.
TEST_F(ImageResource, GettersGiveValuesAndDefaults) {
  ASSERT_EQ(validate(with_image("")).ok, 1);
  const uint32_t image = ksdlelem_kestrin_ksdl_get_child(ksdlelem_tree_explore_root(tree_), 1);
  ASSERT_EQ(ksdlelem_get_type(image), ksdlelem_type_resimage);
  ksdlelem_resimage_data data{};
  // The getter copies text into strings the caller supplies and skips those left at 0, so both are
  // created before the call.
  data.resid = text("");
  data.fileref = text("");
  ASSERT_EQ(ksdlelem_resimage_get_data(image, &data), 1);
  EXPECT_EQ(ascii_of(data.resid), "r");
  EXPECT_EQ(data.width, 640);
  EXPECT_EQ(data.height, 480);
  EXPECT_EQ(ascii_of(data.fileref), "f");
  EXPECT_EQ(data.selection, ksdlelem_selection_entire);
  EXPECT_EQ(data.aspect, ksdlelem_aspect_base);
  EXPECT_EQ(data.adjust, 0);
  EXPECT_EQ(data.origin_x, 0);
  EXPECT_EQ(data.origin_y, 0);
  EXPECT_EQ(ascii_of(ksdlelem_resimage_get_att_resid_ref(image)), "r");
  EXPECT_EQ(ascii_of(ksdlelem_resimage_get_att_fileref_ref(image)), "f");
  const auto* record = static_cast<const ksdlelem_resimage_element*>(
      ksdlelem_element_find(image, ksdlelem_type_resimage));
  // The getter gives a default for each of these three, but the record keeps selection and aspect
  // as absent and origin as present, so presence is no proof that the document had the attribute.
  EXPECT_EQ(record->att[ksdlelem_resimage_att_selection].presence, ksdlelem_att_absent);
  EXPECT_EQ(record->att[ksdlelem_resimage_att_aspect].presence, ksdlelem_att_absent);
  EXPECT_EQ(record->att[ksdlelem_resimage_att_origin].presence, ksdlelem_att_present)
      << "the origin reads as given";
  EXPECT_EQ(record->header.parent, ksdlelem_tree_explore_root(tree_));
  EXPECT_EQ(record->header.start_line, 2);

  ASSERT_EQ(validate(with_image("selection=\"extract\" bounds=\"1,2,30,40\" aspect=\"tile\" "
                                "origin=\"7,9\""))
                .ok,
            1);
  const uint32_t tiled = ksdlelem_kestrin_ksdl_get_child(ksdlelem_tree_explore_root(tree_), 1);
  // The struct and its strings are used again, so each copy has to overwrite what the earlier one
  // left.
  ASSERT_EQ(ksdlelem_resimage_get_data(tiled, &data), 1);
  EXPECT_EQ(data.selection, ksdlelem_selection_extract);
  EXPECT_EQ(data.bounds[0], 1);
  EXPECT_EQ(data.bounds[1], 2);
  EXPECT_EQ(data.bounds[2], 30);
  EXPECT_EQ(data.bounds[3], 40);
  EXPECT_EQ(data.aspect, ksdlelem_aspect_tile);
  EXPECT_EQ(data.origin_x, 7);
  EXPECT_EQ(data.origin_y, 9);

  // A negative adjust at the lower limit must come through with its sign.
  ASSERT_EQ(validate(with_image("aspect=\"zoom\" adjust=\"-100\"")).ok, 1);
  ASSERT_EQ(ksdlelem_resimage_get_data(
                ksdlelem_kestrin_ksdl_get_child(ksdlelem_tree_explore_root(tree_), 1), &data),
            1);
  EXPECT_EQ(data.adjust, -100);
  EXPECT_EQ(data.aspect, ksdlelem_aspect_zoom);
}

TEST_F(ImageResource, ValuesAndRulesGiveTheirCodes) {
  // The numbers of bounds are judged from left to right and the first fault decides. In -1,0,x,10
  // the -1 is reported before the x is reached, and in 0,0,1025,x the 1025 is. The third number
  // must be greater than the first and the fourth greater than the second, so 5,0,5,10 is refused.
  // The very long number is refused for its form, unless an out-of-range number stands before it.
  const struct {
    const char* attributes;
    int32_t code;
    const char* attribute;
    const char* related;
    const char* related_value;
  } cases[] = {
      {"selection=\"extract\" bounds=\"0,0,1024,1024\"", ksdlerr_code_none, "", "", ""},
      {"selection=\"extract\" bounds=\"5,0,5,10\"", 115, "bounds", "", ""},
      {"selection=\"extract\" bounds=\"0,5,10,5\"", 115, "bounds", "", ""},
      {"selection=\"extract\" bounds=\"0,0,10\"", 102, "bounds", "", ""},
      {"selection=\"extract\" bounds=\"0,0,10,10,\"", 102, "bounds", "", ""},
      {"selection=\"extract\" bounds=\"1024,0,1025,10\"", 116, "bounds", "", ""},
      {"selection=\"extract\" bounds=\"-1,0,x,10\"", 115, "bounds", "", ""},
      {"selection=\"extract\" bounds=\"0,0,1025,x\"", 116, "bounds", "", ""},
      {"selection=\"extract\" bounds=\"0,,1,1\"", 102, "bounds", "", ""},
      {"selection=\"extract\" bounds=\"00,0,1,1\"", 102, "bounds", "", ""},
      {"selection=\"extract\" bounds=\"\"", 101, "bounds", "", ""},
      {"selection=\"extract\" bounds=\",0,1,1\"", 102, "bounds", "", ""},
      {"selection=\"extract\" bounds=\"0,0,1,-0\"", 102, "bounds", "", ""},
      // Longer than 64 characters.
      {"selection=\"extract\" bounds=\"0,0,1025,"
       "1000000000000000000000000000000000000000000000000000000000000000\"",
       116, "bounds", "", ""},
      {"selection=\"extract\" bounds=\"0,0,10,"
       "1000000000000000000000000000000000000000000000000000000000000000\"",
       102, "bounds", "", ""},
      {"selection=\"extract\"", 30018, "bounds", "selection", "extract"},
      {"bounds=\"0,0,1,1\"", 30019, "bounds", "selection", "entire"},
      {"selection=\"Entire\"", 117, "selection", "", ""},
      {"selection=\"\"", 101, "selection", "", ""},
      {"aspect=\"tile\" origin=\"1023,1023\"", ksdlerr_code_none, "", "", ""},
      {"aspect=\"tile\" origin=\"1024,0\"", 116, "origin", "", ""},
      {"aspect=\"tile\" origin=\"0,-1\"", 115, "origin", "", ""},
      {"aspect=\"tile\" origin=\"0\"", 102, "origin", "", ""},
      {"aspect=\"tile\" origin=\"0,1,2\"", 102, "origin", "", ""},
      {"aspect=\"zoom\" origin=\"0,0\"", 30019, "origin", "aspect", "zoom"},
      {"origin=\"0,0\"", 30019, "origin", "aspect", "base"},
      {"aspect=\"spread\" adjust=\"-100\"", 30019, "adjust", "aspect", "spread"},
      {"aspect=\"tile\" adjust=\"1\"", 30019, "adjust", "aspect", "tile"},
      {"adjust=\"-100\"", ksdlerr_code_none, "", "", ""},
      {"aspect=\"echo\" adjust=\"100\"", ksdlerr_code_none, "", "", ""},
      {"adjust=\"101\"", 116, "adjust", "", ""},
      {"aspect=\"Zoom\"", 117, "aspect", "", ""},
  };
  for (const auto& c : cases) {
    const outcome o = validate(with_image(c.attributes));
    EXPECT_EQ(o.code, c.code) << c.attributes;
    EXPECT_EQ(o.attribute, c.attribute) << c.attributes;
    // When one attribute forbids or demands another, the related pair names the cause. It is
    // filled in even if the document leaves that attribute out: origin alone is refused with
    // aspect and its default, base.
    EXPECT_EQ(o.related_attribute, c.related) << c.attributes;
    EXPECT_EQ(o.related_value, c.related_value) << c.attributes;
    if (o.code == 30019) {
      // At the refused attribute's name, start only.
      const std::string doc = with_image(c.attributes);
      const size_t at = doc.find(std::string(c.attribute) + "=");
      // One past the line break is the first character of the line, and columns count from 1,
      // hence the + 1 in the comparison below.
      const size_t line_start = doc.rfind('\n', at) + 1;
      EXPECT_EQ(o.start_line, 2);
      EXPECT_EQ(o.start_column, static_cast<int32_t>(at - line_start + 1)) << c.attributes;
      EXPECT_EQ(o.end_line, 0);
    } else if (o.code == 30018) {
      // A missing attribute has no position of its own, so the error points to the start of the
      // element.
      EXPECT_EQ(o.start_line, 2);
      EXPECT_EQ(o.start_column, 1);
    }
  }
}

// When several required attributes are missing, the one reported follows a fixed order, resid,
// size, fileref, and not the order in the document. The second case has fileref and size the other
// way round and still reports resid.
TEST_F(ImageResource, RequiredAttributesInTheirOrder) {
  // The file that fileref names is present, so the missing attribute is the fault to be found in
  // each case.
  const std::string file = "<file fileid=\"f\" nature=\"static\" name=\"/a\"/>";
  const struct {
    const char* element;
    const char* missing;
  } cases[] = {
      {"<resimage/>", "resid"},
      {"<resimage fileref=\"f\" size=\"1,1\"/>", "resid"},
      {"<resimage resid=\"r\" fileref=\"f\"/>", "size"},
      {"<resimage resid=\"r\" size=\"1,1\"/>", "fileref"},
  };
  for (const auto& c : cases) {
    const outcome o =
        validate("<kestrin-ksdl version=\"3.0\">" + file + c.element + "</kestrin-ksdl>");
    EXPECT_EQ(o.code, 30017) << c.element;
    EXPECT_EQ(o.attribute, c.missing) << c.element;
    EXPECT_EQ(o.element, "resimage");
  }
}

}  // namespace
