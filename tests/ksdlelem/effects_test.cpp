// The effect sets: which attributes each filter effect takes, the values of filter, relief and
// shadow, the defaults of relief and shadow, the operation counts, and references from layers.
#include <gtest/gtest.h>

#include "ksdlelem/structure_fixture.h"

namespace {

// Checks how validation treats the setfilter, setrelief and setshadow elements and the references
// made to them. A test builds markup as strings, wraps it in a root element, calls validate and
// compares the returned outcome, which holds the code, position and names of the error. Expected
// positions are worked out from the same strings, so the line breaks and the order of the pieces
// matter. After a valid document some tests walk the element tree from its root, and that reading
// has to follow the validate call whose result it looks at.
class EffectSets : public Structure {
 protected:
  // The filter alone on line 2 inside its set, which opens on line 1.
  outcome validate_filter(const std::string& filter) {
    return validate(in_root("<setfilter filterid=\"s\">\n" + filter + "\n</setfilter>"));
  }
  uint32_t root() { return ksdlelem_tree_explore_root(tree_); }
};

// The attributes that each effect takes (R) and refuses (-), in the order level, angle,
// tolerance, color.
TEST_F(EffectSets, EachEffectTakesExactlyItsAttributes) {
  // The row order is part of the test, since the expected effect code is 500 plus the row index. A
  // new effect placed in the middle would shift the codes expected for all the rows after it.
  const struct {
    const char* effect;
    const char* takes;
  } table[] = {{"light", "R---"},     {"contrast", "R---"},    {"saturation", "R---"},
               {"hue", "-R--"},       {"solarize", "R---"},    {"addcolor", "R--R"},
               {"mixcolor", "R--R"},  {"negative", "----"},    {"lumakey", "--RR"},
               {"chromakey", "--RR"}, {"lumatoalpha", "----"}, {"alphatoluma", "----"}};
  // Listed in the same order as the letters of takes, since one index a serves both. The three
  // numbers lie on their range ends: FilterValuesGiveTheirCodes sees -101, 181 and 101 refused.
  // The color mixes upper and lower case to show that both are read.
  const attribute values[] = {
      {"level", "-100"}, {"angle", "180"}, {"tolerance", "100"}, {"color", "#0aF0a0"}};
  // The bound is the number of rows written out, so a row added to the table is not run until this
  // number grows too.
  for (size_t row = 0; row < 12; ++row) {
    const char* effect = table[row].effect;
    // Holds the effect and exactly the attributes it takes. The second loop removes one from this
    // list or adds one to it, so each document there has a single fault.
    attributes full = {{"effect", effect}};
    for (size_t a = 0; a < 4; ++a) {
      if (table[row].takes[a] == 'R') full.push_back(values[a]);
    }
    // The complete filter must pass first; the calls below read the element that this validation
    // built.
    EXPECT_EQ(validate_filter(element("filter", full)), valid()) << effect;
    // The effect code reads back.
    const uint32_t set = ksdlelem_kestrin_ksdl_get_child(root(), 0);
    ksdlelem_filter_data d{};
    // Child 0 is the filter although a line break stands before it in the set, so the index counts
    // elements and not text.
    ASSERT_EQ(ksdlelem_filter_get_data(ksdlelem_setfilter_get_child(set, 0), &d), 1);
    // For example hue is row 3 and reads back as 503, and chromakey is row 9 and reads back as
    // 509.
    EXPECT_EQ(d.effect, 500 + static_cast<int32_t>(row));
    // Turns each attribute around once: a taken one is left out, a refused one is put in. With 12
    // effects and 4 attributes this makes 48 faulty documents.
    for (size_t a = 0; a < 4; ++a) {
      const std::string& name = values[a].name;
      if (table[row].takes[a] == 'R') {
        // A required attribute missing: 30018 at the element, with the effect beside it.
        const std::string filter = element("filter", without(full, name));
        // An attribute that is absent has no place of its own, so the span covers the whole
        // element, from column 1 to its last character.
        EXPECT_EQ(validate_filter(filter),
                  error(30018, 2, 1, 2, static_cast<int32_t>(filter.size()), "filter", name.c_str(),
                        "", "effect", effect))
            << effect << " " << name;
      } else {
        // A refused attribute present: 30019 at its name, with its value.
        const std::string filter = element("filter", with(full, name, values[a].value));
        // Here the attribute exists, so the error points at the first column of its name. The end
        // is 0, 0 because only a point is given and no span.
        EXPECT_EQ(validate_filter(filter),
                  error(30019, 2, name_column(filter, name), 0, 0, "filter", name.c_str(),
                        values[a].value.c_str(), "effect", effect))
            << effect << " " << name;
      }
    }
  }
}

TEST_F(EffectSets, PresenceIsCheckedInItsOrder) {
  // level comes before the other attributes; the effect before everything.
  std::string filter =
      element("filter", {{"effect", "negative"}, {"color", "#000000"}, {"level", "1"}});
  // negative takes neither attribute, and color is written first, yet level is reported. The
  // checks run in a fixed order and not in the order of the markup.
  EXPECT_EQ(validate_filter(filter).attribute, "level");
  filter = element("filter", {{"effect", "lumakey"}, {"tolerance", "5"}});
  // tolerance is there and passes, so the missing color is the next thing to be found.
  EXPECT_EQ(validate_filter(filter).attribute, "color");
  filter = element("filter", {{"level", "1"}});
  // Without an effect nothing can tell whether level is wanted or refused, so the missing effect
  // is reported and level is not mentioned.
  EXPECT_EQ(validate_filter(filter),
            error(30017, 2, 1, 2, static_cast<int32_t>(filter.size()), "filter", "effect"));
}

TEST_F(EffectSets, FilterValuesGiveTheirCodes) {
  // The codes separate the kinds of bad value: 101 for empty or blank, 102 for a wrong form such
  // as "01" or "+1", 115 below the range, 116 above it, 117 for an unknown keyword and 9996 for an
  // unknown attribute. A keyword is compared exactly, so " light" and "Light" both fail.
  const struct {
    const char* effect;
    const char* name;
    const char* value;
    int32_t code;
  } cases[] = {
      {"light", "effect", "", 101},         {"light", "effect", " light", 117},
      {"light", "effect", "Light", 117},    {"light", "level", " ", 101},
      {"light", "level", "", 101},          {"light", "level", "+1", 102},
      {"light", "level", "01", 102},        {"light", "level", "-101", 115},
      {"light", "level", "101", 116},       {"hue", "angle", "181", 116},
      {"hue", "angle", "-181", 115},        {"lumakey", "tolerance", "-1", 115},
      {"lumakey", "tolerance", "101", 116}, {"lumakey", "tolerance", " ", 101},
      {"lumakey", "color", "", 101},        {"lumakey", "color", "#12345", 102},
      {"lumakey", "color", "123456", 102},  {"light", "shade", "1", 9996},
  };
  for (const auto& c : cases) {
    // Each effect gets its required attributes with good values, so that the value under test is
    // the only fault and no missing attribute is reported in its place.
    attributes list = {{"effect", c.effect}};
    if (std::string(c.effect) == "light") list.push_back({"level", "1"});
    if (std::string(c.effect) == "hue") list.push_back({"angle", "1"});
    if (std::string(c.effect) == "lumakey") {
      list.push_back({"tolerance", "1"});
      list.push_back({"color", "#000000"});
    }
    // Relies on with() putting the tested value in place of one already listed, since an element
    // may not carry the same attribute twice.
    const std::string filter = element("filter", with(list, c.name, c.value));
    EXPECT_EQ(validate_filter(filter), at_value(c.code, filter, "filter", c.name, c.value))
        << c.name << "='" << c.value << "'";
  }
  // Text inside a filter.
  const outcome o = validate_filter("<filter effect=\"negative\">x</filter>");
  EXPECT_EQ(o.code, 204);
  EXPECT_EQ(o.child, "Text");
}

TEST_F(EffectSets, OperationCountsAreBounded) {
  const std::string filter = "<filter effect=\"negative\"/>";
  const std::string relief = "<relief rpos=\"1,1\"/>";
  // The rows sit on both sides of a limit: 8 filters pass and 9 fail, 4 reliefs pass and 5 fail.
  // The row with count 0 tests the lower limit of 1.
  const struct {
    const char* set;
    const char* id;
    std::string operation;
    const char* name;
    int count;
    int32_t code;
    int32_t limit;
  } cases[] = {
      {"setfilter", "filterid", filter, "filter", 0, 9993, 1},
      {"setfilter", "filterid", filter, "filter", 8, 0, 0},
      {"setfilter", "filterid", filter, "filter", 9, 9992, 8},
      {"setrelief", "reliefid", relief, "relief", 4, 0, 0},
      {"setrelief", "reliefid", relief, "relief", 5, 9992, 4},
      {"setshadow", "shadowid", "<shadow rpos=\"1,1\"/>", "shadow", 5, 9992, 4},
  };
  for (const auto& c : cases) {
    // The comment gives the set some content even when count is 0, which shows that only
    // operations are counted.
    std::string body = "<!-- none -->";
    for (int i = 0; i < c.count; ++i) body += c.operation;
    const std::string set = element(c.set, {{c.id, "s"}}, body);
    const outcome o = validate(in_root(set));
    if (c.code == 0) {
      EXPECT_EQ(o, valid()) << c.set << " " << c.count;
      continue;
    }
    outcome expected = error(c.code, 1, 29, 1, 28 + static_cast<int32_t>(set.size()), c.set, "", "",
                             "", "", c.name);
    // count is the number found and limit is the bound that was broken, which is the minimum 1 for
    // 9993 and the maximum for 9992.
    expected.count = c.count;
    expected.limit = c.limit;
    EXPECT_EQ(o, expected) << c.set << " " << c.count;
  }
  // Other children.
  EXPECT_EQ(validate(in_root("<setrelief reliefid=\"s\"><shadow rpos=\"1,1\"/></setrelief>")).code,
            9983);
  // This set lacks both its identifier and its operations; the identifier is reported, so
  // attributes are checked before the count.
  EXPECT_EQ(validate(in_root("<setshadow/>")).code, 30017);
  EXPECT_EQ(validate(in_root("<setshadow shadowid=\"s\" x=\"1\"/>")).code, 9996);
}

TEST_F(EffectSets, ReliefAndShadowDefaultsReadBack) {
  // The set numbers in the table below follow this order: the relief set is child 0 of the root
  // and the shadow set child 1.
  ASSERT_EQ(validate(in_root("<setrelief reliefid=\"r\"><relief rpos=\"-64,64\"/></setrelief>"
                             "<setshadow shadowid=\"s\"><shadow rpos=\"2,3\"/>"
                             "<shadow rpos=\"0,0\" color=\"#102030\" blur=\"32,1\" opacity=\"7\"/>"
                             "</setshadow>")),
            valid());
  // The two kinds differ in their default color, white for relief and black for shadow. Both
  // default to a blur of 0,0 and an opacity of 100.
  const struct {
    uint32_t set;
    uint32_t index;
    int32_t type;
    ksdlelem_effect_data expected;
    int32_t opacity_presence;
  } cases[] = {
      {0, 0, ksdlelem_type_relief, {-64, 64, {255, 255, 255, 0}, 0, 0, 100}, 200},
      {1, 0, ksdlelem_type_shadow, {2, 3, {0, 0, 0, 0}, 0, 0, 100}, 200},
      {1, 1, ksdlelem_type_shadow, {0, 0, {0x10, 0x20, 0x30, 0}, 32, 1, 7}, 201},
  };
  for (const auto& c : cases) {
    const uint32_t set = ksdlelem_kestrin_ksdl_get_child(root(), c.set);
    const uint32_t op = c.type == ksdlelem_type_relief ? ksdlelem_setrelief_get_child(set, c.index)
                                                       : ksdlelem_setshadow_get_child(set, c.index);
    ksdlelem_effect_data d{};
    ASSERT_EQ(c.type == ksdlelem_type_relief ? ksdlelem_relief_get_data(op, &d)
                                             : ksdlelem_shadow_get_data(op, &d),
              1);
    EXPECT_EQ(d.rpos_x, c.expected.rpos_x);
    EXPECT_EQ(d.rpos_y, c.expected.rpos_y);
    EXPECT_EQ(d.color.red, c.expected.color.red);
    EXPECT_EQ(d.color.green, c.expected.color.green);
    EXPECT_EQ(d.color.blue, c.expected.color.blue);
    EXPECT_EQ(d.blur_x, c.expected.blur_x);
    EXPECT_EQ(d.blur_y, c.expected.blur_y);
    EXPECT_EQ(d.opacity, c.expected.opacity);
    // The data getter returns the same 100 whether opacity was written or filled in, so the
    // presence marks have to be read from the element's record.
    const auto* record =
        static_cast<const ksdlelem_effect_element*>(ksdlelem_element_find(op, c.type));
    ASSERT_NE(record, nullptr);
    // Color and blur are marked 201 even where the markup leaves them out. Only opacity keeps the
    // difference, with 200 when absent and 201 when written.
    EXPECT_EQ(record->att[ksdlelem_effect_att_color].presence, 201);
    EXPECT_EQ(record->att[ksdlelem_effect_att_blur].presence, 201);
    EXPECT_EQ(record->att[ksdlelem_effect_att_opacity].presence, c.opacity_presence);
  }
}

TEST_F(EffectSets, ReliefValuesGiveTheirCodes) {
  // Of the pair values, one half is out of range while the other is good, so both X and Y are seen
  // to be tested.
  const struct {
    const char* name;
    const char* value;
    int32_t code;
  } cases[] = {
      {"rpos", "65,0", 116},   {"rpos", "0,-65", 115},    {"rpos", "1,2,3", 102},
      {"rpos", "", 101},       {"blur", "33,0", 116},     {"blur", "0,-1", 115},
      {"opacity", "101", 116}, {"color", "#GG0000", 102}, {"depth", "1", 9996},
  };
  for (const auto& c : cases) {
    const std::string relief = element("relief", with({{"rpos", "1,1"}}, c.name, c.value));
    const outcome o = validate(in_root("<setrelief reliefid=\"s\">\n" + relief + "\n</setrelief>"));
    EXPECT_EQ(o, at_value(c.code, relief, "relief", c.name, c.value)) << c.name << "=" << c.value;
  }
  // A shadow with only a color fails, as rpos is the one attribute here that has no default.
  const std::string shadow = "<shadow color=\"#000000\"/>";
  EXPECT_EQ(validate(in_root("<setshadow shadowid=\"s\">\n" + shadow + "\n</setshadow>")),
            missing(shadow, "shadow", "rpos"));
}

TEST_F(EffectSets, IdentifiersAreSharedWithEveryOtherKind) {
  // The file comes first because the resimage needs its fileref to resolve; otherwise that error
  // would hide the repeated identifier.
  const std::string file = "<file fileid=\"f\" nature=\"static\" name=\"/a.png\"/>";
  EXPECT_EQ(validate(in_root(file + "<resimage resid=\"x\" size=\"1,1\" fileref=\"f\"/>"
                                    "<setshadow shadowid=\"x\"><shadow rpos=\"0,0\"/></setshadow>"))
                .code,
            30014);
  EXPECT_EQ(validate(in_root("<setfilter filterid=\"x\"><filter effect=\"negative\"/></setfilter>"
                             "<setfilter filterid=\"x\"><filter effect=\"negative\"/></setfilter>"))
                .code,
            30014);
  // The set is also empty, yet the bad character in its identifier is what gets reported.
  EXPECT_EQ(validate(in_root("<setfilter filterid=\"a-b\"/>")).code, 103);
}

// Layers and merges name the sets declared before them.
TEST_F(EffectSets, LayersAndMergesResolveTheirSets) {
  // The order is needed: the file before the resimage that names it, and all of them before the
  // layer and the merge, since references look only at earlier elements.
  const std::string sets =
      "<file fileid=\"f\" nature=\"static\" name=\"/a.png\"/>"
      "<resimage resid=\"r\" size=\"10,10\" fileref=\"f\"/>"
      "<setfilter filterid=\"fi\"><filter effect=\"negative\"/></setfilter>"
      "<setrelief reliefid=\"re\"><relief rpos=\"1,1\"/></setrelief>"
      "<setshadow shadowid=\"sh\"><shadow rpos=\"1,1\"/></setshadow>";
  const std::string refs = " filterref=\"fi\" reliefref=\"re\" shadowref=\"sh\"";
  EXPECT_EQ(validate(in_root(sets +
                             "<layer layerid=\"l\" leapout=\"all\" resref=\"r\" pos=\"0,0\""
                             " combine=\"add\"" +
                             refs +
                             "/>"
                             "<resmerge resid=\"m\" size=\"4,4\"><merge resref=\"r\""
                             " pos=\"0,0\" combine=\"add\"" +
                             refs + "/></resmerge>")),
            valid());
  // A set of another kind does not answer.
  EXPECT_EQ(validate(in_root(sets + "<layer layerid=\"l\" leapout=\"all\" resref=\"r\" pos=\"0,0\""
                                    " combine=\"add\" filterref=\"re\"/>"))
                .code,
            9986);
}

}  // namespace
