// A complete sample slide kept with the tests: every element kind that it holds validates, and the
// tree holds what the document says.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "ksdlelem/structure_fixture.h"

namespace {

// Binary mode keeps the line ends as they are in the file. A file that can't be opened gives an
// empty string, so callers check for that first. KPRT_SOURCE_DIR is joined to the path by the
// compiler and has to be a string literal.
std::string sample(const char* name) {
  std::ifstream in(std::string(KPRT_SOURCE_DIR "/tests/ksdlelem/samples/") + name,
                   std::ios::binary);
  std::stringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

TEST_F(Structure, TheOrderFormSampleValidates) {
  const std::string document = sample("order-form.ksdl");
  ASSERT_FALSE(document.empty());
  // A whole document, with its XML declaration.
  ASSERT_EQ(xmlpa_init(parser_, 0), 1);
  // Parser and tree are both set up before the parse, and validate_xml then works on the parsed
  // tree.
  ASSERT_EQ(xmltree_init(xml_, 32768, 32, 1), 1);
  ustring_from_string(document_, document.c_str(), 0);
  ASSERT_EQ(xmlpa_parse(parser_, document_, 2, 8, xml_, xml_error_), 1);
  ASSERT_EQ(validate_xml(xml_), valid());
  const uint32_t root = ksdlelem_tree_explore_root(tree_);
  // Thirteen of the root's 18 children are checked; indexes 3, 4, 11, 13 and 15 are left out.
  const struct {
    uint32_t index;
    int32_t type;
    int32_t children;  // -1 where the kind has none
  } expected[] = {
      {0, ksdlelem_type_setdata, 3},    {1, ksdlelem_type_session, -1},
      {2, ksdlelem_type_file, -1},      {5, ksdlelem_type_resimage, -1},
      {6, ksdlelem_type_setfilter, 5},  {7, ksdlelem_type_setrelief, 2},
      {8, ksdlelem_type_setshadow, 1},  {9, ksdlelem_type_resmerge, 1},
      {10, ksdlelem_type_layer, -1},    {12, ksdlelem_type_entry, -1},
      {14, ksdlelem_type_button, 2},    {16, ksdlelem_type_button, 1},
      {17, ksdlelem_type_next, -1},
  };
  EXPECT_EQ(ksdlelem_kestrin_ksdl_get_child_count(root), 18);
  for (const auto& e : expected) {
    const uint32_t child = ksdlelem_kestrin_ksdl_get_child(root, e.index);
    EXPECT_EQ(ksdlelem_get_type(child), e.type) << e.index;
    // Each kind with children has its own count function. Other kinds fall through to -1 and match
    // the -1 in the table, so for them only the type is really tested. A new kind with children
    // needs a branch here as well as a row above.
    const int32_t children =
        e.type == ksdlelem_type_setdata     ? ksdlelem_setdata_get_child_count(child)
        : e.type == ksdlelem_type_setfilter ? ksdlelem_setfilter_get_child_count(child)
        : e.type == ksdlelem_type_setrelief ? ksdlelem_setrelief_get_child_count(child)
        : e.type == ksdlelem_type_setshadow ? ksdlelem_setshadow_get_child_count(child)
        : e.type == ksdlelem_type_resmerge  ? ksdlelem_resmerge_get_child_count(child)
        : e.type == ksdlelem_type_button    ? ksdlelem_button_get_child_count(child)
                                            : -1;
    EXPECT_EQ(children, e.children) << e.index;
  }
  // The mail button's link and the blank data text as written.
  int32_t kind = 0;
  // The call returns the link's text and sets kind through its second argument, so kind is checked
  // only afterwards.
  EXPECT_EQ(ascii_of(ksdlelem_button_get_att_uri_ref(ksdlelem_kestrin_ksdl_get_child(root, 16),
                                                      &kind)),
            "mailto:orders@shop.example");
  EXPECT_EQ(kind, ksdlelem_uri_mailto);
  // The third data of the first child holds nothing but a line break and four spaces, which must
  // be neither trimmed nor dropped.
  const uint32_t blank = ksdlelem_setdata_get_child(ksdlelem_kestrin_ksdl_get_child(root, 0), 2);
  EXPECT_EQ(ascii_of(ksdlelem_data_get_freetext_content_ref(blank)), "\n    ");
}

// n copies of the pattern with every "#" replaced by the copy's number.
std::string copies(const std::string& pattern, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) {
    std::string item = pattern;
    // The search starts again after each replacement until no # is left; it ends because a number
    // never brings in a new one. Two copies of "d#" give "d0d1".
    for (size_t at = item.find('#'); at != std::string::npos; at = item.find('#'))
      item.replace(at, 1, std::to_string(i));
    out += item;
  }
  return out;
}

// The counts of the interactive kinds and effect sets per document, tested once every child is
// known.
TEST_F(Structure, DocumentLimitsOfTheInteractiveKinds) {
  // The button cases refer to the file s and the resource r, so both must exist. The other cases
  // don't need them, but neither is of a kind counted here.
  const std::string base =
      "<file fileid=\"s\" nature=\"static\" name=\"/s.ksdl\"/>"
      "<resimage resid=\"r\" size=\"1,1\" fileref=\"s\"/>";
  // The # in each identifier keeps the copies distinct, so that a repeated identifier can't fail
  // before the limit does.
  const struct {
    const char* name;
    std::string pattern;
    int most;
  } cases[] = {
      {"entry", "<entry entryid=\"e#\" key=\"k\" input=\"text\" max=\"1\"/>", 16},
      {"setdata", "<setdata dataid=\"d#\"><data key=\"k\">v</data></setdata>", 32},
      {"button",
       "<button buttonid=\"b#\" goto=\"slide\" fileref=\"s\"><layer layerid=\"l#\" "
       "leapout=\"lead\" resref=\"r\" pos=\"0,0\" combine=\"add\" visible=\"always\"/></button>",
       32},
      {"setfilter", "<setfilter filterid=\"f#\"><filter effect=\"negative\"/></setfilter>", 32},
      {"setrelief", "<setrelief reliefid=\"f#\"><relief rpos=\"0,0\"/></setrelief>", 32},
      {"setshadow", "<setshadow shadowid=\"f#\"><shadow rpos=\"0,0\"/></setshadow>", 32},
  };
  for (const auto& c : cases) {
    // The limit itself is still valid and one more is not: 16 entries pass, and 17 give 9992 with
    // a count of 17 and a limit of 16. In the button case each copy also brings a layer, yet the
    // error must name the button.
    EXPECT_EQ(validate(in_root(base + copies(c.pattern, c.most))), valid()) << c.name;
    const outcome o = validate(in_root(base + copies(c.pattern, c.most + 1)));
    EXPECT_EQ(o.code, 9992) << c.name;
    EXPECT_EQ(o.child, c.name);
    EXPECT_EQ(o.count, c.most + 1);
    EXPECT_EQ(o.limit, c.most);
  }
}

}  // namespace
