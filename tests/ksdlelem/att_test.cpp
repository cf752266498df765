// Attribute-value parsers and the empty-content and font-script checks.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "blist/blist.h"
#include "callmem/callmem.h"
#include "ksdlelem/ksdlelem_fixture.h"
#include "xmlerr/xmlerr.h"
#include "xmlpa/xmlpa.h"
#include "xmltree/xmltree.h"

namespace {

using Parsers = Elements;

using single_parser = int32_t (*)(int32_t*, ustring, ksdlerr);
using pair_parser = int32_t (*)(int32_t*, int32_t*, ustring, ksdlerr);
using copy_parser = int32_t (*)(ustring, ustring, ksdlerr);

// ok: the value written; otherwise the code set (and the output left as it was).
struct single_case {
  single_parser parse;
  const char* value;
  int32_t ok;
  int32_t result;
};

// Keywords match exactly: "On", "Center" and "natural " (with its trailing space) all give 117,
// since neither case nor spaces are forgiven. Empty input gives 101 for keywords and integers
// alike, but a blank one differs: " " is an unknown keyword (117) for talign, while "  " counts as
// empty (101) for adjust. For integers the form is judged before the range, so "007" and "-0" give
// 102 although their values would be within limits, while "101" and "-101" are well formed and
// give 116 (too high) and 115 (too low).
TEST_F(Parsers, KeywordsAndIntegers) {
  const single_case cases[] = {
      {ksdlelem_att_parse_onoff, "on", 1, 1},
      {ksdlelem_att_parse_onoff, "off", 1, 0},
      {ksdlelem_att_parse_onoff, "On", 0, 117},
      {ksdlelem_att_parse_onoff, "", 0, 101},
      {ksdlelem_att_parse_talign, "center", 1, 1802},
      {ksdlelem_att_parse_talign, "justify", 1, 1803},
      {ksdlelem_att_parse_talign, "Center", 0, 117},
      {ksdlelem_att_parse_talign, " ", 0, 117},
      {ksdlelem_att_parse_talign, "", 0, 101},
      {ksdlelem_att_parse_vstyle, "upright", 1, 2102},
      {ksdlelem_att_parse_vstyle, "natural ", 0, 117},
      {ksdlelem_att_parse_flip, "xydir", 1, 803},
      {ksdlelem_att_parse_flip, "none", 1, 800},
      {ksdlelem_att_parse_flip, "", 0, 101},
      {ksdlelem_att_parse_align, "left-top", 1, 100},
      {ksdlelem_att_parse_align, "right-bottom", 1, 108},
      {ksdlelem_att_parse_align, "center", 0, 117},
      {ksdlelem_att_parse_combine, "cutout", 1, 302},
      {ksdlelem_att_parse_combine, "Add", 0, 117},
      {ksdlelem_att_parse_combine, "", 0, 101},
      {ksdlelem_att_parse_adjust, "-100", 1, -100},
      {ksdlelem_att_parse_adjust, "0", 1, 0},
      {ksdlelem_att_parse_adjust, "-0", 0, 102},
      {ksdlelem_att_parse_adjust, "007", 0, 102},
      {ksdlelem_att_parse_adjust, "101", 0, 116},
      {ksdlelem_att_parse_adjust, "-101", 0, 115},
      {ksdlelem_att_parse_adjust, "", 0, 101},
      {ksdlelem_att_parse_adjust, "  ", 0, 101},
      {ksdlelem_att_parse_adjust, " 1", 0, 102},
      {ksdlelem_att_parse_adjust, "99999999999", 0, 102},
      {ksdlelem_att_parse_thick, "0", 0, 115},
      {ksdlelem_att_parse_thick, "64", 1, 64},
      {ksdlelem_att_parse_thick, "65", 0, 116},
      {ksdlelem_att_parse_opacity, "100", 1, 100},
      {ksdlelem_att_parse_opacity, "-1", 0, 115},
      {ksdlelem_att_parse_linespace, "-100", 1, -100},
      {ksdlelem_att_parse_angle, "-180", 1, -180},
      {ksdlelem_att_parse_angle, "181", 0, 116},
      {ksdlelem_att_parse_sharpness, "8", 1, 8},
      {ksdlelem_att_parse_sharpness, "9", 0, 116},
  };
  // The table is walked in one test, so the trace with the value is what tells a failing row from
  // the others.
  for (const single_case& c : cases) {
    SCOPED_TRACE(c.value);
    // The code of the row before has to go first, or a successful parse would still find it in the
    // check for no code. ASSERT rather than EXPECT, because later rows mean nothing if the
    // clearing fails.
    ASSERT_EQ(ksdlerr_clear(error_), 1);
    // No row expects this number, so finding it afterwards shows that a failing parser did not
    // touch its output.
    int32_t out = -12345;
    EXPECT_EQ(c.parse(&out, text(c.value), error_), c.ok);
    if (c.ok == 1) {
      EXPECT_EQ(out, c.result);
      EXPECT_EQ(error_code(), ksdlerr_code_none);
    } else {
      EXPECT_EQ(out, -12345);
      EXPECT_EQ(error_code(), c.result);
    }
    // A parser only sets the code and leaves raising the error to its caller, so this must hold
    // for failures as well as successes.
    EXPECT_EQ(error_raised(), 0);
  }
}

struct pair_case {
  pair_parser parse;
  const char* value;
  int32_t ok;
  int32_t first;  // x, or the code
  // Read for successful rows only; failing rows carry a 0 here that is not compared.
  int32_t second;
};

// Each half follows the integer rules and the comma must stand directly between them, so "5, 6"
// and "5,6 " give 102. The size of a number decides which code it gets: 2147483648 does not fit 32
// bits and is malformed (102), while -2147483647 fits and is merely below the lowest position
// (115). The last two rows repeat the rules for long values: the first has a good X and a
// zero-padded Y (102), the second fails on X = 1281 (116) before its Y of letters is looked at.
TEST_F(Parsers, Pairs) {
  const pair_case cases[] = {
      {ksdlelem_att_parse_size, "640,480", 1, 640, 480},
      {ksdlelem_att_parse_size, "1,1", 1, 1, 1},
      {ksdlelem_att_parse_size, "641,1", 0, 116, 0},
      {ksdlelem_att_parse_size, "0,5", 0, 115, 0},
      {ksdlelem_att_parse_size, "5,0", 0, 115, 0},
      {ksdlelem_att_parse_size, "5,481", 0, 116, 0},
      {ksdlelem_att_parse_size, ",5", 0, 102, 0},
      {ksdlelem_att_parse_size, "5,", 0, 102, 0},
      {ksdlelem_att_parse_size, "5,6,7", 0, 102, 0},
      {ksdlelem_att_parse_size, "a,5", 0, 102, 0},
      {ksdlelem_att_parse_size, "5, 6", 0, 102, 0},
      {ksdlelem_att_parse_size, "56", 0, 102, 0},
      {ksdlelem_att_parse_size, "", 0, 101, 0},
      {ksdlelem_att_parse_size, " ", 0, 102, 0},
      {ksdlelem_att_parse_size, "641,x", 0, 116, 0},  // X is judged before Y is read
      {ksdlelem_att_parse_pos, "-640,960", 1, -640, 960},
      {ksdlelem_att_parse_pos, "1281,0", 0, 116, 0},
      {ksdlelem_att_parse_pos, "0,-481", 0, 115, 0},
      {ksdlelem_att_parse_rpos, "-64,64", 1, -64, 64},
      {ksdlelem_att_parse_rpos, "-65,0", 0, 115, 0},
      {ksdlelem_att_parse_blur, "0,32", 1, 0, 32},
      {ksdlelem_att_parse_blur, "0,33", 0, 116, 0},
      {ksdlelem_att_parse_size, "01,5", 0, 102, 0},
      {ksdlelem_att_parse_pos, "-0,5", 0, 102, 0},
      {ksdlelem_att_parse_pos, "5,-0", 0, 102, 0},
      {ksdlelem_att_parse_pos, "-,5", 0, 102, 0},
      {ksdlelem_att_parse_pos, "5,--1", 0, 102, 0},
      {ksdlelem_att_parse_pos, "5,6 ", 0, 102, 0},
      {ksdlelem_att_parse_pos, "2147483648,1", 0, 102, 0},
      {ksdlelem_att_parse_pos, "99999999999,1", 0, 102, 0},
      {ksdlelem_att_parse_pos, "-2147483647,1", 0, 115, 0},
      // Values longer than 64 characters, read through working strings.
      {ksdlelem_att_parse_pos,
       "1,000000000000000000000000000000000000000000000000000000000000000000", 0, 102, 0},
      {ksdlelem_att_parse_pos,
       "1281,xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx", 0, 116, 0},
  };
  for (const pair_case& c : cases) {
    SCOPED_TRACE(c.value);
    ASSERT_EQ(ksdlerr_clear(error_), 1);
    // Both outputs start from the sentinel because a pair is written whole or not at all: in
    // "5,481" the X is good, yet x must stay as it was when Y fails.
    int32_t x = -12345;
    int32_t y = -12345;
    EXPECT_EQ(c.parse(&x, &y, text(c.value), error_), c.ok);
    if (c.ok == 1) {
      EXPECT_EQ(x, c.first);
      EXPECT_EQ(y, c.second);
    } else {
      EXPECT_EQ(x, -12345);
      EXPECT_EQ(y, -12345);
      EXPECT_EQ(error_code(), c.first);
    }
  }
}

TEST_F(Parsers, PairWithoutItsWorkingStrings) {
  int32_t x = 0;
  int32_t y = 0;
  // A short pair is read without any string made; a long one needs its working strings.
  const ustring short_value = text("1,1");
  // Three characters and 70 spaces make 73, past the 64 up to which a pair is read without working
  // strings. Both values are created before the failures are armed, since making a string may
  // itself need memory.
  const ustring long_value = text(("1,1" + std::string(70, ' ')).c_str());
  callmem_fail_allocations(0, 1);
  // This call succeeds with the failures armed, which is what shows that the short path allocates
  // nothing. It has to come before the long call so that x and y get their values from it.
  EXPECT_EQ(ksdlelem_att_parse_size(&x, &y, short_value, error_), 1);
  EXPECT_EQ(ksdlelem_att_parse_size(&x, &y, long_value, error_), 0);
  // Disarmed before the expectations, so that reading the results and the fixture's tear-down run
  // with memory available again.
  callmem_fail_allocations_disarm();
  EXPECT_EQ(x, 1);
  EXPECT_EQ(y, 1);
  // With memory at hand the trailing spaces would be a malformed pair (102). The internal code
  // shows that the missing working strings stopped the call before the value was judged.
  EXPECT_EQ(error_code(), 220050);
}

struct copy_case {
  copy_parser copy;
  const char* value;
  int32_t code;  // 0: copied
};

// The rows mark where the copiers differ. Length ends at 24 characters, and 25 give 108. A hyphen
// is refused with 103 in a resid or shadowref but accepted in a key, which still refuses a dot.
// Empty input gives 101 for most of them and 109 for filterref, reliefref and dataref, so the
// copiers can't be swapped for one another even where they accept the same letters.
TEST_F(Parsers, IdentifiersAndReferences) {
  const char* letters24 = "abcdefghijklmnopqrstuvwx";
  const char* letters25 = "abcdefghijklmnopqrstuvwxy";
  const copy_case cases[] = {
      {ksdlelem_att_copy_resid, letters24, 0},    {ksdlelem_att_copy_resid, "Res_01", 0},
      {ksdlelem_att_copy_resid, letters25, 108},  {ksdlelem_att_copy_resid, "a b", 103},
      {ksdlelem_att_copy_resid, "a-b", 103},      {ksdlelem_att_copy_resid, "ab!", 103},
      {ksdlelem_att_copy_resid, "", 101},         {ksdlelem_att_copy_fileref, "", 101},
      {ksdlelem_att_copy_fontref, "", 101},       {ksdlelem_att_copy_resref, "", 101},
      {ksdlelem_att_copy_filterref, "", 109},     {ksdlelem_att_copy_reliefref, "", 109},
      {ksdlelem_att_copy_dataref, "", 109},       {ksdlelem_att_copy_dataref, letters25, 108},
      {ksdlelem_att_copy_key, "a-b", 0},          {ksdlelem_att_copy_key, "a.b", 103},
      {ksdlelem_att_copy_key, "", 101},           {ksdlelem_att_parse_shadowref, "sh_1", 0},
      {ksdlelem_att_parse_shadowref, "a-b", 103}, {ksdlelem_att_parse_shadowref, letters25, 108},
  };
  for (const copy_case& c : cases) {
    SCOPED_TRACE(c.value);
    ASSERT_EQ(ksdlerr_clear(error_), 1);
    // A fresh destination with known content for each row: a refused value must leave "before" in
    // place, not an empty or half-copied string.
    const ustring destination = text("before");
    EXPECT_EQ(c.copy(destination, text(c.value), error_), c.code == 0 ? 1 : 0);
    if (c.code == 0) {
      EXPECT_EQ(ascii_of(destination), c.value);
    } else {
      EXPECT_EQ(ascii_of(destination), "before");
      EXPECT_EQ(error_code(), c.code);
    }
    EXPECT_EQ(error_raised(), 0);
  }
}

// A return of 1 from this parser does not mean that the destination was written: blank input
// succeeds and leaves the old content. A caller that wants an empty result must therefore start
// with an empty string.
TEST_F(Parsers, ABlankShadowrefStoresNothing) {
  for (const char* blank : {"", " ", "\t\n"}) {
    const ustring destination = text("before");
    EXPECT_EQ(ksdlelem_att_parse_shadowref(destination, text(blank), error_), 1);
    EXPECT_EQ(ascii_of(destination), "before");
  }
  // One check after the loop is enough, as nothing clears the error between the rounds and a code
  // set by one of them would still be here.
  EXPECT_EQ(error_code(), ksdlerr_code_none);
}

// An identifier fits in its string's own record, so that copying it needs no memory; a copy that
// fails all the same (here into a destination that is no string) is an internal fault, not the
// document's.
TEST_F(Parsers, AFailedCopyIsInternal) {
  const ustring destination = text("");
  const ustring value = text("abc");
  // Armed only after both strings exist, so that the failures can touch nothing but the copying.
  callmem_fail_allocations(0, 1);
  EXPECT_EQ(ksdlelem_att_copy_resid(destination, value, error_), 1);
  EXPECT_EQ(ascii_of(destination), "abc");
  EXPECT_EQ(ksdlelem_att_copy_resid(0, value, error_), 0);
  callmem_fail_allocations_disarm();
  // The first copy succeeded, so this code comes from the second. It is not one of the codes for a
  // bad identifier, such as 103 or 108, because "abc" itself is valid.
  EXPECT_EQ(error_code(), 220051);
}

// A colour is "#" and exactly six hexadecimal digits in either case, two for each part: "#00ff7F"
// gives 0x00 = 0, 0xff = 255 and 0x7F = 127. Several bad rows have the right length of seven and
// fail for one character only: a missing "#", a letter past F, a minus sign or a space. The last
// two matter because common number conversions such as strtol accept a sign or stop quietly at a
// space.
TEST_F(Parsers, Colours) {
  struct colour_case {
    const char* value;
    int32_t code;  // 0: parsed
    ksdlelem_color colour;
  };
  const colour_case cases[] = {
      {"#00ff7F", 0, {0, 255, 127, 0}},
      {"#FFFFFF", 0, {255, 255, 255, 0}},
      {"#00FF7", 102, {}},
      {"00FF7F0", 102, {}},
      {"#00FF7F0", 102, {}},
      {"#00GG00", 102, {}},
      {"#-1FFFF", 102, {}},
      {"#0a0B0c", 0, {10, 11, 12, 0}},
      {"#0 FF00", 102, {}},
      {"x00FF00", 102, {}},
      {"", 101, {}},
  };
  for (const colour_case& c : cases) {
    SCOPED_TRACE(c.value);
    ASSERT_EQ(ksdlerr_clear(error_), 1);
    // The parts start with different values, so that an untouched colour can be told from one that
    // was cleared or partly written.
    ksdlelem_color out{1, 2, 3, 4};
    EXPECT_EQ(ksdlelem_att_parse_color(&out, text(c.value), error_), c.code == 0 ? 1 : 0);
    if (c.code == 0) {
      EXPECT_EQ(out.red, c.colour.red);
      EXPECT_EQ(out.green, c.colour.green);
      EXPECT_EQ(out.blue, c.colour.blue);
    } else {
      EXPECT_EQ(out.red, 1);
      EXPECT_EQ(out.blue, 3);
      EXPECT_EQ(error_code(), c.code);
    }
  }
}

// Runs the check on real parsed nodes: parse() turns a document into a tree and hands over its
// root, the check gets that node with a header filled in by hand, and read_error() fetches what
// was reported.
class EmptyContent : public Elements {
 protected:
  void SetUp() override {
    // The base is set up first and torn down last, so its strings and error object are there for
    // as long as the parser, tree and error list made here.
    Elements::SetUp();
    parser_ = xmlpa_object_create();
    tree_ = xmltree_object_create();
    err_ = xmlerr_object_create();
    // The check takes the element's name and position from this record, which no loader has filled
    // here; the name must agree with the root element of the test documents.
    header_.element_name = text("filter");
    header_.start_line = 1;
    header_.start_column = 1;
    child_name_ = text("");
    elem_name_ = text("");
  }
  void TearDown() override {
    xmlpa_object_destroy(parser_);
    xmltree_object_destroy(tree_);
    xmlerr_object_destroy(err_);
    Elements::TearDown();
  }
  // The root element of the document.
  xmlnode parse(const char* document) {
    // Both objects are initialised again for each document, since tests call this several times on
    // the same fixture. EXPECT is used because the ASSERT macros return without a value and so
    // can't stand in a function that returns one.
    EXPECT_EQ(xmlpa_init(parser_, 0), 1);
    EXPECT_EQ(xmltree_init(tree_, 1024, 32, 0), 1);
    EXPECT_EQ(xmlpa_parse(parser_, text(document), 2, 8, tree_, err_), 1);
    // The node belongs to tree_, which the next call initialises anew, so use it before parsing
    // another document.
    return xmltree_explore_root(tree_);
  }
  void read_error(int32_t* code, int32_t* line, int32_t* column) {
    // The two names are written into the strings made in SetUp. The nullptr and 0 arguments are
    // for details these tests don't ask for.
    ksdlerr_get_error_info(error_, nullptr, code, line, column, nullptr, nullptr, 0, 0, 0, 0,
                           elem_name_, 0, child_name_, nullptr, nullptr, nullptr);
  }

  xmlpa parser_ = 0;
  xmltree tree_ = 0;
  xmlerr err_ = 0;
  ksdlelem_record_header header_{};
  ustring child_name_ = 0;
  ustring elem_name_ = 0;
};

// Comments and whitespace count as empty, also when they are mixed, and so does an element with no
// children at all.
TEST_F(EmptyContent, CommentsAndBlankTextPass) {
  EXPECT_EQ(
      ksdlelem_check_empty_content(parse("<filter><!-- note -->\n  </filter>"), &header_, error_),
      1);
  EXPECT_EQ(ksdlelem_check_empty_content(parse("<filter/>"), &header_, error_), 1);
  EXPECT_EQ(error_raised(), 0);
}

TEST_F(EmptyContent, OtherChildrenRaiseWithTheirNameAndPosition) {
  struct content_case {
    const char* document;
    int32_t code;
    const char* child;
    int32_t line;
    int32_t column;
  };
  const content_case cases[] = {
      {"<filter>\n x</filter>", 204, "Text", 1, 9},
      {"<filter>\n<blur/></filter>", 9983, "blur", 2, 1},
      {"<filter><![CDATA[x]]></filter>", 9984, "CDATA section", 1, 9},
      {"<filter><?go x?></filter>", 9984, "Processing instruction", 1, 9},
  };
  for (const content_case& c : cases) {
    SCOPED_TRACE(c.document);
    ASSERT_EQ(ksdlerr_clear(error_), 1);
    EXPECT_EQ(ksdlelem_check_empty_content(parse(c.document), &header_, error_), 0);
    // Unlike the attribute parsers, this check raises the error itself, so a caller must not raise
    // it a second time.
    EXPECT_EQ(error_raised(), 1);
    int32_t code = 0;
    int32_t line = 0;
    int32_t column = 0;
    read_error(&code, &line, &column);
    EXPECT_EQ(code, c.code);
    EXPECT_EQ(ascii_of(child_name_), c.child);
    EXPECT_EQ(ascii_of(elem_name_), "filter");
    EXPECT_EQ(line, c.line);
    EXPECT_EQ(column, c.column);
  }
}

class FontScripts : public Elements {
 protected:
  void TearDown() override {
    TearDownFonts();
    Elements::TearDown();
  }
  // Apart from TearDown so that a test can drop one set of fonts and build another. Emptying
  // fonts_ and setting list_ to 0 makes a second call harmless, which happens whenever a test has
  // called it already.
  void TearDownFonts() {
    // The fonts are destroyed from this record and not from the list, which may also hold a handle
    // that is no font, as in the last test.
    for (uint32_t font : fonts_) ksdlelem_font_object_destroy(font);
    fonts_.clear();
    if (list_ != 0) blist_object_destroy(list_);
    list_ = 0;
  }
  // A setfont's child list of fonts with these script codes (0 ends each).
  void fonts(std::initializer_list<std::initializer_list<int32_t>> scripts) {
    // This replaces list_ without destroying the old one, so call TearDownFonts() before building
    // a second set in the same test.
    list_ = blist_object_create();
    int32_t line = 1;
    for (const auto& codes : scripts) {
      const uint32_t font = ksdlelem_element_create(ksdlelem_type_font);
      auto* r =
          static_cast<ksdlelem_font_element*>(ksdlelem_element_find(font, ksdlelem_type_font));
      uint32_t i = 0;
      // No terminator is written and no bound is checked: the codes must leave room in the array,
      // and the zero that ends them is the one already in the new record.
      for (int32_t code : codes) r->scripts[i++] = code;
      r->att[ksdlelem_font_att_scripts].name = "scripts";
      r->att[ksdlelem_font_att_scripts].value_text = ustring_object_create();
      ustring_from_string(r->att[ksdlelem_font_att_scripts].value_text, "Latin", 0);
      r->att[ksdlelem_font_att_scripts].value_start_line = line;
      r->att[ksdlelem_font_att_scripts].value_start_column = 20;
      // These fonts are built by hand and pass through no validator, so their state is set here
      // directly.
      r->header.state = ksdlelem_state_validated;
      blist_add(list_, font);
      fonts_.push_back(font);
      ++line;
    }
  }
  // A negative count stands for the list's real length. A test can pass a larger one to make the
  // check ask for a font that the list doesn't have.
  int32_t check(int32_t count = -1) {
    return ksdlelem_att_check_font_scripts(list_, count < 0 ? blist_get_count(list_) : count,
                                           error_);
  }

  uint32_t list_ = 0;
  std::vector<uint32_t> fonts_;
};

TEST_F(FontScripts, DistinctScriptsPass) {
  fonts({{1, 3}, {10, 5}, {41, 4}});
  EXPECT_EQ(check(), 1);
  EXPECT_EQ(error_code(), ksdlerr_code_none);
}

// Code 1 is present but second, so the order within the first font matters and not just that the
// code occurs somewhere.
TEST_F(FontScripts, TheFirstFontMustStartWithDefault) {
  fonts({{3, 1}});
  EXPECT_EQ(check(), 0);
  int32_t code = 0;
  int32_t line[2] = {};
  int32_t column[2] = {};
  const ustring name = text("");
  const ustring value = text("");
  ksdlerr_get_error_info(error_, nullptr, &code, &line[0], &column[0], &line[1], &column[1], 0, 0,
                         name, value, 0, 0, 0, nullptr, nullptr, nullptr);
  EXPECT_EQ(code, 226);
  EXPECT_EQ(ascii_of(name), "scripts");
  EXPECT_EQ(ascii_of(value), "Latin");
  EXPECT_EQ(line[0], 1);
  EXPECT_EQ(line[1], 1);
  EXPECT_EQ(column[0], 20);
  EXPECT_EQ(column[1], 20);
  EXPECT_EQ(error_raised(), 0);  // the setfont's validator raises it
}

// A clash counts between fonts and within one: {1, 3} and {3} repeat a code, {1, 43} and {44}
// clash without any code in common, and {1, 5, 7} fails with a single font. Code 1 is no
// exception, as two fonts of {1} fail too.
TEST_F(FontScripts, RepeatsAndVariantsOfOneGroupFail) {
  const std::initializer_list<std::initializer_list<int32_t>> failing[] = {
      {{1, 3}, {3}}, {{1, 43}, {44}}, {{1, 5, 7}}, {{1, 10}, {2, 13}}, {{1}, {1}},
  };
  for (const auto& scripts : failing) {
    ASSERT_EQ(ksdlerr_clear(error_), 1);
    fonts(scripts);
    EXPECT_EQ(check(), 0);
    EXPECT_EQ(error_code(), 227);
    // Needed before the next round, because fonts() would otherwise overwrite the handle of this
    // list.
    TearDownFonts();
  }
}

TEST_F(FontScripts, FontsThatCannotBeHad) {
  fonts({{1}});
  // The list holds one font but two are claimed, so fetching the second from the list fails.
  EXPECT_EQ(check(2), 0);
  EXPECT_EQ(error_code(), 220102);
  ASSERT_EQ(ksdlerr_clear(error_), 1);
  // Now the second place exists but holds a number that no create call returned, so the fetch
  // succeeds and finding the font behind it fails, with a code of its own.
  blist_add(list_, 12345);
  EXPECT_EQ(check(2), 0);
  EXPECT_EQ(error_code(), 220103);
}

}  // namespace
