// Font sets and fonts: script lists with their error index, scripts across the fonts of a set,
// font values and defaults, and the limits on fonts per set and sets per document.
#include <gtest/gtest.h>

#include "ksdlelem/validate_fixture.h"

namespace {

// Checks font sets through documents put together by three helpers, font, set and in_doc, each
// wrapping the text of the one before. font supplies good values for all required attributes
// except scripts, so a test can vary the script list alone. Script errors also carry a position
// within the list, which error_index reads from the error record and which therefore has to be
// asked for before the next validation. Valid documents are read back through the tree to see the
// stored values and defaults.
class FontSet : public Validation {
 protected:
  // The index that the error record holds.
  int32_t error_index() {
    int32_t index = 0;
    ksdlerr_get_error_info(error_, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 0, 0, 0, 0,
                           0, 0, 0, nullptr, nullptr, &index);
    return index;
  }
};

// The text in more is added behind fixed attributes, so it must not name scripts, pfont or height
// again: an element may not carry an attribute twice.
std::string font(const std::string& scripts, const std::string& more = "") {
  return "<font scripts=\"" + scripts + "\" pfont=\"101-1-serif-r\" height=\"12\"" + more + "/>";
}
// Identifiers are unique in a document, so a test that puts several sets together has to pass its
// own fontid for each.
std::string set(const std::string& fonts, const char* fontid = "s") {
  return std::string("<setfont fontid=\"") + fontid + "\">" + fonts + "</setfont>";
}
std::string in_doc(const std::string& children) {
  return "<kestrin-ksdl version=\"3.0\">" + children + "</kestrin-ksdl>";
}

TEST_F(FontSet, ScriptListsOfOneFont) {
  // The first font of a set must be for "default" alone: another script after it gives 119, and a
  // list without it gives 226. A trailing comma does no harm, while a list that starts with a
  // comma counts as empty.
  const struct {
    const char* scripts;
    int32_t code;
    int32_t index;
  } cases[] = {
      {"default", ksdlerr_code_none, 0},
      {"default,", ksdlerr_code_none, 0},
      {"default,Latin", 119, 13},
      {",Latin", 101, 0},
      {"", 101, 0},
      {"Latin", 226, 0},
  };
  for (const auto& c : cases) {
    const outcome o = validate(in_doc(set(font(c.scripts))));
    EXPECT_EQ(o.code, c.code) << c.scripts;
    // The index is compared only where a row gives one; a row with 0 makes no claim about it.
    if (c.code != ksdlerr_code_none && c.index != 0) {
      EXPECT_EQ(error_index(), c.index) << c.scripts;
    }
  }
  // A later font of the set.
  const struct {
    const char* scripts;
    int32_t code;
    // Counted from 1, the index is where the failing name ends: its comma, or the last character
    // of the list. In "Cyrillic,Latin,Xx,Greek" the comma after Xx is character 18, and in
    // "Latin,Latin" the list ends at 11. Two forms of one script, such as Han:Japanese and
    // Han:Korean, count as a repetition. Sixteen scripts are accepted and the seventeenth gives
    // 121.
    int32_t index;
  } later[] = {
      {"Latin,Greek", ksdlerr_code_none, 0},
      {"Latin,,Greek", ksdlerr_code_none, 0},
      {"Latin, Greek", 117, 12},
      {"Cyrillic,Latin,Xx,Greek", 117, 18},
      {"Latin,Latin", 120, 11},
      {"Latin,default", 119, 13},
      {"Han:Japanese,Han:Korean", 120, 23},
      {"Arabic:Urdu,Latin,Arabic", 120, 24},
      {"latin", 117, 5},
      {"Latin,Greek,Cyrillic,Armenian,Hebrew,Arabic,Syriac,Thaana,Devanagari,Bengali,Gurmukhi,"
       "Gujarati,Oriya,Tamil,Telugu,Kannada",
       ksdlerr_code_none, 0},
      {"Latin,Greek,Cyrillic,Armenian,Hebrew,Arabic,Syriac,Thaana,Devanagari,Bengali,Gurmukhi,"
       "Gujarati,Oriya,Tamil,Telugu,Kannada,Nko",
       121, 125},
  };
  for (const auto& c : later) {
    // The default font goes first to meet the rule for first fonts, so the list under test is
    // judged as a later one.
    const outcome o = validate(in_doc(set(font("default") + font(c.scripts))));
    EXPECT_EQ(o.code, c.code) << c.scripts;
    if (c.code != ksdlerr_code_none) {
      EXPECT_EQ(error_index(), c.index) << c.scripts;
      EXPECT_EQ(o.attribute, "scripts");
      EXPECT_EQ(o.element, "font");
    }
  }
  // "Latin,,Greek" reads Latin alone: Greek stays free for a later font.
  EXPECT_EQ(validate(in_doc(set(font("default") + font("Latin,,Greek") + font("Greek")))), valid());
}

TEST_F(FontSet, ScriptsAcrossTheFontsOfASet) {
  // The third font's scripts value (its opening quote) at line 2, column 15.
  const std::string first = "<kestrin-ksdl version=\"3.0\"><setfont fontid=\"s\">" +
                            font("default") + font("Latin,Greek") + "\n";
  // Unlike other value errors this one names no element, marks only the opening quote, and gives
  // the script that clashes as the related value, without the rest of the list.
  EXPECT_EQ(validate(first + font("Greek") + "</setfont></kestrin-ksdl>"),
            error(227, 2, 15, 2, 15, "", "", "", "scripts", "Greek"));
  EXPECT_EQ(
      validate(first + font("Cyrillic") + font("Cyrillic:Serbian") + "</setfont></kestrin-ksdl>")
          .code,
      227);
  EXPECT_EQ(validate("<kestrin-ksdl version=\"3.0\"><setfont fontid=\"s\">\n" + font("Latin") +
                     "</setfont></kestrin-ksdl>"),
            error(226, 2, 15, 2, 15, "", "", "", "scripts", "Latin"));
}

TEST_F(FontSet, FontValuesAndDefaults) {
  ASSERT_EQ(validate(in_doc(set(font("default") + font("Latin,Han:Korean", " pfont2=\"x\"")))).code,
            9996);
  // Several values lie on the ends of their ranges: the table below refuses a height of 72.1,
  // while 72.0 is accepted here.
  ASSERT_EQ(validate(in_doc(set(font("default") +
                                "<font scripts=\"Latin,Han:Korean\" pfont=\"128-4-serif-r\" "
                                "height=\"72.0\" spacing=\"-100\" stretching=\"100\" xbold=\"3\" "
                                "xitalic=\"-4\" underline=\"on\" strikeout=\"on\" opacity=\"50\" "
                                "color=\"#010203\"/>"))),
            valid());
  const uint32_t setfont = ksdlelem_kestrin_ksdl_get_child(ksdlelem_tree_explore_root(tree_), 0);
  ASSERT_EQ(ksdlelem_setfont_get_child_count(setfont), 2);
  ksdlelem_font_data data{};
  ASSERT_EQ(ksdlelem_font_get_data(ksdlelem_setfont_get_child(setfont, 0), &data), 1);
  EXPECT_EQ(data.scripts[0], ksdlelem_script_default);
  // A zero closes the script list, so a reader can stop there without a separate count.
  EXPECT_EQ(data.scripts[1], 0);
  EXPECT_EQ(data.pfont, 1400);
  EXPECT_EQ(data.height, 12.0);
  EXPECT_EQ(data.opacity, 100);
  EXPECT_EQ(data.underline, 0);
  EXPECT_EQ(data.color.blue, 255);
  ASSERT_EQ(ksdlelem_font_get_data(ksdlelem_setfont_get_child(setfont, 1), &data), 1);
  EXPECT_EQ(data.scripts[0], 3);
  // Han:Korean has a code of its own, although for repetitions it counts as Han.
  EXPECT_EQ(data.scripts[1], 44);
  EXPECT_EQ(data.scripts[2], 0);
  EXPECT_EQ(data.pfont, 1490);
  EXPECT_EQ(data.height, 72.0);
  EXPECT_EQ(data.spacing, -100);
  EXPECT_EQ(data.stretching, 100);
  EXPECT_EQ(data.xbold, 3);
  // xitalic may be negative, whereas the table below refuses -1 for xbold.
  EXPECT_EQ(data.xitalic, -4);
  EXPECT_EQ(data.underline, 1);
  EXPECT_EQ(data.strikeout, 1);
  EXPECT_EQ(data.opacity, 50);
  EXPECT_EQ(data.color.green, 2);

  const struct {
    const char* more;
    int32_t code;
    const char* attribute;
  } cases[] = {
      {" height=\"8\"", ksdlerr_code_none, ""},
      {" height=\"7.9\"", 115, "height"},
      {" height=\"72.1\"", 116, "height"},
      {" height=\"12.25\"", 102, "height"},
      {" height=\" \"", 101, "height"},
      {" pfont=\"101-1-Serif-r\"", 117, "pfont"},
      {" pfont=\"\"", 101, "pfont"},
      {" xbold=\"-1\"", 115, "xbold"},
      {" spacing=\"\"", 101, "spacing"},
      {" underline=\"On\"", 117, "underline"},
      {" opacity=\"101\"", 116, "opacity"},
      {" height=\"12\"", 30017, "scripts"},
  };
  for (const auto& c : cases) {
    std::string attributes = c.more;
    // Adds the required attributes that a row does not set itself, so that none is missing and
    // none is written twice. The 30017 row is left as it is: it lacks both scripts and pfont, and
    // scripts is the one reported.
    if (c.code != 30017) {
      if (attributes.find("pfont") == std::string::npos)
        attributes = " pfont=\"101-1-serif-r\"" + attributes;
      if (attributes.find("height") == std::string::npos) attributes += " height=\"12\"";
      attributes = " scripts=\"default\"" + attributes;
    }
    const outcome o = validate(in_doc(set("<font" + attributes + "/>")));
    EXPECT_EQ(o.code, c.code) << c.more;
    EXPECT_EQ(o.attribute, c.attribute) << c.more;
  }
}

TEST_F(FontSet, FontCountsAndSetCounts) {
  std::string seventeen = font("default");
  // The names are taken from index 3 on, one for each of the 16 added fonts. All must differ,
  // because a script used twice in a set would be reported before the count.
  for (int i = 1; i < 17; ++i) seventeen += font(ksdlelem_script_names[i + 2]);
  outcome o = validate(in_doc(set(seventeen)));
  EXPECT_EQ(o.code, 9992);
  EXPECT_EQ(o.element, "setfont");
  EXPECT_EQ(o.child, "font");
  EXPECT_EQ(o.count, 17);
  EXPECT_EQ(o.limit, 16);
  // Every font is validated before the count is tested.
  o = validate(in_doc(set(seventeen + font("default", " color=\"red\""))));
  // The bad color is in the eighteenth font, beyond the limit, and still wins over 9992.
  EXPECT_EQ(o.code, 102);
  EXPECT_EQ(o.element, "font");
  o = validate(in_doc(set(" <!-- no font --> ")));
  EXPECT_EQ(o.code, 9993);
  EXPECT_EQ(o.count, 0);
  EXPECT_EQ(o.limit, 1);
  EXPECT_EQ(validate(in_doc(set("<fonts/>"))).child, "fonts");
  EXPECT_EQ(validate(in_doc(set("x" + font("default")))).code, 204);
  // The font inside is good, so only the missing fontid can be the cause.
  EXPECT_EQ(validate(in_doc("<setfont>" + font("default") + "</setfont>")).code, 30017);

  std::string sets;
  // The identifiers run from s0 to s32, which makes 33 sets, one more than the limit.
  for (int i = 0; i < 33; ++i) sets += set(font("default"), ("s" + std::to_string(i)).c_str());
  o = validate(in_doc(sets));
  EXPECT_EQ(o.code, 9992);
  // The root is reported with an underscore, although the markup writes its name with a hyphen.
  EXPECT_EQ(o.element, "kestrin_ksdl");
  EXPECT_EQ(o.child, "setfont");
  EXPECT_EQ(o.count, 33);
  EXPECT_EQ(o.limit, 32);

  // A resdraw needs no file, which makes it the shortest way to occupy the identifier "a".
  o = validate(in_doc("<resdraw resid=\"a\" size=\"1,1\" figure=\"rect\" stroke=\"on\"/>" +
                      set(font("default"), "a")));
  EXPECT_EQ(o.code, 30014);
  EXPECT_EQ(o.attribute, "fontid");
}

}  // namespace
