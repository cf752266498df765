// Address, network-name and site-name objects: the compliance code and index of every rule, in the
// order the parse runs them; argument errors; the stored forms, comparison and copies.
#include <string>

#include "manikap_fixture.h"
#include "mstring/mstring.h"
#include "ustring/ustring.h"

namespace {

// Feeds code point lists to the address, network-name and site-name parsers and checks what their
// getters then report. A parse returns 1 for compliant text; for a broken rule it returns 0 with
// an error ending in 104, and the rule's own code and index have to be fetched with the compliance
// getter. The data getter gives the stored forms of a compliant object. Two families of numbers
// must be kept apart: 11, 12 and 13xxxx are errors of a call, 21, 22 and 23xxxx are broken rules.
// Objects are reused between parses, so the tests also show what a new result replaces.
std::u32string repeated(char32_t c, size_t count) { return std::u32string(count, c); }

// The index counts code points from 0 over the whole address, the network name and the asterisk
// included: in "ab*-c" the hyphen-minus is 3. It is not compared when code is 0.
struct address_case {
  const char* what;
  std::u32string address;
  int32_t code;  // 0: compliant
  int32_t index;
};

TEST_F(Manikap, EveryAddressRuleGivesItsCodeAndIndex) {
  // An input may break several rules, and the row expects the first one the parse meets: "*" alone
  // gives 210030, the rule for the first character. In the row of 31 marks, x is at 0 and the
  // marks at 1 to 31, so index 31 is the last mark. Lengths are measured after folding: 27 letters
  // and a sharp s become 29 code points and fail. Both length rules report index 0, even for a
  // site name that begins at 2.
  const address_case cases[] = {
      {"plain", U"ABC*def", 0, 0},
      {"control character", U"a\u0001b*c", 210001, 1},
      {"not NFKC (ligature)", U"\uFB01x*c", 210010, 0},
      {"not NFKC (fraction)", U"ab\u00BD*c", 210010, 2},
      {"31 successive marks", U"x" + repeated(U'\u0301', 31) + U"*b", 210011, 31},
      {"ZWNJ between Latin letters", U"a\u200Cb*c", 210012, 1},
      {"ZWNJ first", U"\u200Cab*c", 210012, 0},
      {"ZWNJ after a virama", U"\u0915\u094D\u200C\u0937*c", 0, 0},
      {"ZWNJ between dual- and right-joining Arabic", U"\u0628\u200C\u0627*\u062F", 0, 0},
      {"ZWJ between Latin letters", U"a\u200Db*c", 210013, 1},
      {"ZWJ after a virama", U"\u0915\u094D\u200D\u0937*c", 0, 0},
      {"space", U"a b*c", 210020, 1},
      {"leading European digit", U"1abc*d", 210030, 0},
      {"leading asterisk", U"*abc", 210030, 0},
      {"asterisk alone", U"*", 210030, 0},
      {"leading hyphen-minus", U"-abc*d", 210030, 0},
      {"Hebrew in a Latin address", U"a\u05D0*b", 210031, 1},
      {"trailing asterisk", U"abc*", 210032, 3},
      {"Latin in a Hebrew address", U"\u05D0b*c", 210033, 1},
      {"Hebrew address ending in a hyphen-minus", U"\u05D0*\u05D1-", 210034, 3},
      {"no asterisk", U"abcde", 210040, 4},
      {"two asterisks", U"a*b*c", 210041, 3},
      {"network name starting with a Devanagari digit", U"\u0966a*b", 210051, 0},
      {"network name starting with a geresh", U"\u05F3\u05D0*\u05D1", 210052, 0},
      {"site name starting with a mark", U"ab*\u0301c", 210053, 3},
      {"network name starting with a tsheg", U"\u0F0Babc*x", 210060, 0},
      {"network name ending with a connector", U"abc-*x", 210061, 3},
      {"doubled connector in the network name", U"a--b*x", 210062, 2},
      {"mark after a connector in the network name", U"a-\u0301b*x", 210063, 2},
      {"site name starting with a connector", U"ab*-c", 210064, 3},
      {"site name ending with a tsheg", U"ab*c\u0F0B", 210065, 4},
      {"doubled connector in the site name", U"ab*c--d", 210066, 5},
      {"mark after a connector in the site name", U"ab*c-\u0301d", 210067, 5},
      {"network name of 28", repeated(U'a', 28) + U"*b", 0, 0},
      {"network name of 29", repeated(U'a', 29) + U"*b", 210070, 0},
      {"site name of 29", U"b*" + repeated(U'a', 29), 210071, 0},
      {"network name of 28 that folds to 29", repeated(U'a', 27) + U"\u00DF*b", 210070, 0},
      {"site name ending in a joiner after a virama", U"\u0915*\u0915\u094D\u200D", 210032, 4},
  };
  // One object serves all the rows, so a compliant row after a failing one also shows that the old
  // compliance error is gone.
  const uint32_t address = manikap_kestrin_address_object_create();
  ASSERT_NE(address, 0u);
  for (const address_case& c : cases) {
    SCOPED_TRACE(c.what);
    int32_t error = 0;
    const int32_t parsed = manikap_kestrin_address_parse(address, list_of(c.address), &error);
    // The third field is a list handle for the offending code points; 0 asks for none.
    manikap_kestrin_address_compliance_error record{0, 0, 0};
    if (c.code == 0) {
      EXPECT_EQ(parsed, 1);
      EXPECT_EQ(error, 0);
      // A compliant address has no compliance error to give, so the getter itself fails, with
      // 110204.
      EXPECT_EQ(manikap_kestrin_address_get_compliance_error(address, &record, &error), 0);
      EXPECT_EQ(error, 110204);
    } else {
      EXPECT_EQ(parsed, 0);
      EXPECT_EQ(error, 110104);
      error = 0;
      // ASSERT, because the record would still hold its zeros if the getter failed and the
      // comparisons below would mislead.
      ASSERT_EQ(manikap_kestrin_address_get_compliance_error(address, &record, &error), 1);
      EXPECT_EQ(record.code, c.code);
      EXPECT_EQ(record.index, c.index);
    }
    error = 0;
  }
  EXPECT_EQ(manikap_kestrin_address_object_destroy(address), 1);
}

TEST_F(Manikap, TheLengthRuleKeepsTheFirst28NormalisedCodePoints) {
  const uint32_t address = manikap_kestrin_address_object_create();
  int32_t error = 0;
  // Upper-case input: the offending code points are the normalised (folded) ones.
  ASSERT_EQ(manikap_kestrin_address_parse(address, list_of(repeated(U'A', 29) + U"*b"), &error), 0);
  // The caller supplies the list that the getter fills. The network name has 29 letters, and the
  // first 28 are reported, in lower case.
  const uint32_t offending = empty_list();
  manikap_kestrin_address_compliance_error record{0, 0, offending};
  ASSERT_EQ(manikap_kestrin_address_get_compliance_error(address, &record, &error), 1);
  EXPECT_EQ(record.code, 210070);
  EXPECT_EQ(record.index, 0);
  EXPECT_EQ(text_of(offending), repeated(U'a', 28));
  // Other rules leave no offending code points.
  ASSERT_EQ(manikap_kestrin_address_parse(address, list_of(U"a b*c"), &error), 0);
  ASSERT_EQ(manikap_kestrin_address_get_compliance_error(address, &record, &error), 1);
  // The same list held 28 letters after the first call, so the getter must empty it when the rule
  // has nothing to report.
  EXPECT_EQ(text_of(offending), U"");
  manikap_kestrin_address_object_destroy(address);
}

TEST_F(Manikap, ACompliantAddressKeepsEveryForm) {
  const uint32_t address = manikap_kestrin_address_object_create();
  int32_t error = 0;
  ASSERT_EQ(manikap_kestrin_address_parse(address, list_of(U"Stra\u00DFe*AB"), &error), 1);
  // The caller creates a list or string for each form it wants, and get_data fills it. The sharp s
  // folds to two letters, so 9 code points entered become 7 + 1 + 2 = 10 normalised ones.
  manikap_kestrin_address_data data{};
  data.address = empty_list();
  data.normalized_address = empty_list();
  data.network_name = empty_list();
  data.normalized_network_name = empty_list();
  data.site_name = empty_list();
  data.normalized_site_name = empty_list();
  data.address_base36 = mstring_object_create();
  data.network_name_base36 = mstring_object_create();
  data.site_name_base36 = mstring_object_create();
  ASSERT_EQ(manikap_kestrin_address_get_data(address, &data, &error), 1);
  EXPECT_EQ(text_of(data.address), U"Stra\u00DFe*AB");
  EXPECT_EQ(text_of(data.normalized_address), U"strasse*ab");
  EXPECT_EQ(data.normalized_address_length, 10);
  EXPECT_EQ(text_of(data.network_name), U"Stra\u00DFe");
  EXPECT_EQ(text_of(data.normalized_network_name), U"strasse");
  EXPECT_EQ(data.normalized_network_name_length, 7);
  EXPECT_EQ(text_of(data.site_name), U"AB");
  EXPECT_EQ(text_of(data.normalized_site_name), U"ab");
  EXPECT_EQ(data.normalized_site_name_length, 2);
  EXPECT_EQ(data.direction, manikap_direction_ltr);
  char bytes[64] = {};
  uint32_t count = 0;
  buffer_record buffer{sizeof bytes, bytes};
  ASSERT_EQ(mstring_save_to_buffer(&buffer, data.site_name_base36, &count), 1);
  // Each normalised code point takes four base-36 digits, padded with zeros. The letter a is 97 =
  // 2 * 36 + 25, and digit 25 is p, giving 002p; b gives 002q.
  EXPECT_EQ(std::string(bytes, count), "002p002q");  // "ab"
  ASSERT_EQ(mstring_save_to_buffer(&buffer, data.address_base36, &count), 1);
  // 10 normalised code points of four digits each.
  EXPECT_EQ(count, 40u);
  for (mstring_handle s : {data.address_base36, data.network_name_base36, data.site_name_base36}) {
    mstring_object_destroy(s);
  }

  // Every handle 0: only the direction and the three lengths are written.
  manikap_kestrin_address_data bare{};
  // A value that is no direction, so the 1 checked below must have been written by the call.
  bare.direction = -5;
  ASSERT_EQ(manikap_kestrin_address_get_data(address, &bare, &error), 1);
  EXPECT_EQ(bare.direction, 1);
  EXPECT_EQ(bare.normalized_address_length, 10);
  EXPECT_EQ(bare.normalized_network_name_length, 7);
  EXPECT_EQ(bare.normalized_site_name_length, 2);

  // The parts as entered, into Unicode strings.
  const ustring network = ustring_object_create();
  const ustring site = ustring_object_create();
  ASSERT_EQ(manikap_get_network_name(network, address), 1);
  ASSERT_EQ(manikap_get_site_name(site, address), 1);
  // 6 is the length as entered; the normalised network name would have 7.
  EXPECT_EQ(ustring_length(network), 6);
  EXPECT_EQ(ustring_length(site), 2);
  EXPECT_EQ(manikap_get_site_name(site, address), 0);  // the text must be empty
  ustring_object_destroy(network);
  ustring_object_destroy(site);
  manikap_kestrin_address_object_destroy(address);
}

TEST_F(Manikap, TheNormalisedAddressIsTheWholeAddressNormalised) {
  // The samples contain characters that grow, shrink, compose or vanish when normalised, on one or
  // both sides of the asterisk, where joining the parts could differ from normalising the whole.
  const std::u32string addresses[] = {
      U"ABC*def",
      U"Stra\u00DFe*\u00C9cole",
      U"\u1F8C*\u03A3\u0391",                          // Greek with iota subscript
      U"\uAC00\uAC01*\u1E9E",                         // Hangul syllables; capital sharp s
      U"\u0130x*i\u0307",                              // dotted capital I
      U"\u0628\u200C\u0627*\u062F",                   // the joiner vanishes
      U"\u041C\u043E\u0441\u043A\u0432\u0430*\u0414\u043E\u043C",
      U"x\u0327\u0301*Y\u0327",
  };
  const uint32_t address = manikap_kestrin_address_object_create();
  for (const std::u32string& text : addresses) {
    int32_t error = 0;
    const uint32_t list = list_of(text);
    ASSERT_EQ(manikap_kestrin_address_parse(address, list, &error), 1) << hex(text) << " " << error;
    manikap_kestrin_address_data data{};
    data.normalized_address = empty_list();
    ASSERT_EQ(manikap_kestrin_address_get_data(address, &data, &error), 1);
    const uint32_t expected = empty_list();
    int32_t reason = 0;
    ASSERT_EQ(manikap_normalize(expected, list, &reason), 1);
    // Compared as hex so that a failure shows combining marks and joiners, which are hard to see
    // as text.
    EXPECT_EQ(hex(text_of(data.normalized_address)), hex(text_of(expected))) << hex(text);
  }
  manikap_kestrin_address_object_destroy(address);
}

TEST_F(Manikap, RightToLeftAddressesAndTheirDirection) {
  const uint32_t address = manikap_kestrin_address_object_create();
  int32_t error = 0;
  // The site name ends in a Hebrew vowel point, a mark, and still passes the rule for the end,
  // unlike the hyphen-minus in the table of the first test.
  ASSERT_EQ(manikap_kestrin_address_parse(address, list_of(U"\u05D0\u05D1*\u05D2\u05B0"), &error), 1);
  manikap_kestrin_address_data data{};
  ASSERT_EQ(manikap_kestrin_address_get_data(address, &data, &error), 1);
  EXPECT_EQ(data.direction, manikap_direction_rtl);
  manikap_kestrin_address_object_destroy(address);
}

TEST_F(Manikap, ArgumentErrorsLeaveTheObjectUntouched) {
  const uint32_t address = manikap_kestrin_address_object_create();
  int32_t error = 0;
  // Leaves a known failure, 210020 at index 1, in the object. The refused calls below are checked
  // against it.
  ASSERT_EQ(manikap_kestrin_address_parse(address, list_of(U"a b*c"), &error), 0);
  const uint32_t bad_list = address;  // a handle of another class
  struct refusal {
    uint32_t object;
    uint32_t list;
    int32_t error;
  };
  // The last row has 64 + 1 + 64 = 129 code points, one more than the parse accepts. It is refused
  // as an argument and not as a broken length rule, so no compliance error replaces the old one.
  const refusal refusals[] = {
      {0, list_of(U"a*b"), 110101},
      {address, bad_list, 110101},
      {address, empty_list(), 110102},
      {address, list_of(repeated(U'a', 64) + U"*" + repeated(U'b', 64)), 110103},
  };
  for (const refusal& r : refusals) {
    error = 0;
    EXPECT_EQ(manikap_kestrin_address_parse(r.object, r.list, &error), 0);
    EXPECT_EQ(error, r.error);
    manikap_kestrin_address_compliance_error record{0, 0, 0};
    // Asks address and not r.object, which is 0 in the first row.
    ASSERT_EQ(manikap_kestrin_address_get_compliance_error(address, &record, &error), 1);
    EXPECT_EQ(record.code, 210020);  // the former result stays
    EXPECT_EQ(record.index, 1);
  }
  // A null error pointer: nothing is done.
  EXPECT_EQ(manikap_kestrin_address_parse(address, list_of(U"a*b"), nullptr), 0);
  manikap_kestrin_address_compliance_error record{0, 0, 0};
  // "a*b" is compliant, so if the call with the null pointer had parsed it, this getter would fail
  // with 110204.
  ASSERT_EQ(manikap_kestrin_address_get_compliance_error(address, &record, &error), 1);
  EXPECT_EQ(record.code, 210020);

  // 128 code points are parsed (the network name then fails the length rule).
  EXPECT_EQ(manikap_kestrin_address_parse(address, list_of(repeated(U'a', 63) + U"*" + repeated(U'b', 64)), &error), 0);
  EXPECT_EQ(error, 110104);
  ASSERT_EQ(manikap_kestrin_address_get_compliance_error(address, &record, &error), 1);
  // 63 + 1 + 64 = 128 passes the argument check. Both names are too long, and the network name's
  // rule is the one reported.
  EXPECT_EQ(record.code, 210070);

  // A compliant object refused by the argument checks stays compliant.
  ASSERT_EQ(manikap_kestrin_address_parse(address, list_of(U"a*b"), &error), 1);
  EXPECT_EQ(manikap_kestrin_address_parse(address, empty_list(), &error), 0);
  manikap_kestrin_address_data data{};
  EXPECT_EQ(manikap_kestrin_address_get_data(address, &data, &error), 1);
  // The three code points of "a*b", from the parse before the refused one.
  EXPECT_EQ(data.normalized_address_length, 3);

  // A rule failing later leaves it parsed and not compliant, with the rule's code and no forms.
  EXPECT_EQ(manikap_kestrin_address_parse(address, list_of(U"ab*-c"), &error), 0);
  EXPECT_EQ(error, 110104);
  // The forms of "a*b" are no longer available: a broken rule discards the former result, while a
  // refused argument keeps it.
  EXPECT_EQ(manikap_kestrin_address_get_data(address, &data, &error), 0);
  EXPECT_EQ(error, 110304);
  ASSERT_EQ(manikap_kestrin_address_get_compliance_error(address, &record, &error), 1);
  EXPECT_EQ(record.code, 210064);
  EXPECT_EQ(record.index, 3);
  const ustring network = ustring_object_create();
  // Returns 1 even though the address is not compliant, and leaves the text empty. The return
  // value alone does not tell a caller that there is a name.
  EXPECT_EQ(manikap_get_network_name(network, address), 1);
  EXPECT_EQ(ustring_length(network), 0);
  ustring_object_destroy(network);
  manikap_kestrin_address_object_destroy(address);
}

TEST_F(Manikap, GettersRefuseInTheirOrder) {
  const uint32_t address = manikap_kestrin_address_object_create();
  int32_t error = 0;
  manikap_kestrin_address_compliance_error record{};
  manikap_kestrin_address_data data{};
  EXPECT_EQ(manikap_kestrin_address_get_compliance_error(address, &record, nullptr), 0);
  EXPECT_EQ(manikap_kestrin_address_get_compliance_error(0, &record, &error), 0);
  EXPECT_EQ(error, 110201);
  // The object has not been parsed either, which would give 110203, so this shows that the null
  // record is checked before the state. The data getter below follows the same order.
  EXPECT_EQ(manikap_kestrin_address_get_compliance_error(address, nullptr, &error), 0);
  EXPECT_EQ(error, 110202);
  EXPECT_EQ(manikap_kestrin_address_get_compliance_error(address, &record, &error), 0);
  EXPECT_EQ(error, 110203);
  EXPECT_EQ(manikap_kestrin_address_get_data(0, &data, &error), 0);
  EXPECT_EQ(error, 110301);
  EXPECT_EQ(manikap_kestrin_address_get_data(address, nullptr, &error), 0);
  EXPECT_EQ(error, 110302);
  EXPECT_EQ(manikap_kestrin_address_get_data(address, &data, &error), 0);
  EXPECT_EQ(error, 110303);
  ASSERT_EQ(manikap_kestrin_address_parse(address, list_of(U"a b*c"), &error), 0);
  // Parsed but not compliant gives 110304, while the object that was never parsed gave 110303 just
  // above.
  EXPECT_EQ(manikap_kestrin_address_get_data(address, &data, &error), 0);
  EXPECT_EQ(error, 110304);
  // Clear returns to the reset state.
  ASSERT_EQ(manikap_kestrin_address_clear(address), 1);
  // 110203 and not 110204: after the clear the object counts as never parsed, not as compliant.
  EXPECT_EQ(manikap_kestrin_address_get_compliance_error(address, &record, &error), 0);
  EXPECT_EQ(error, 110203);
  manikap_kestrin_address_object_destroy(address);
  EXPECT_EQ(manikap_kestrin_address_object_is(address), 0);
}

TEST_F(Manikap, CheckIdenticalComparesNormalisedThenEnteredForms) {
  uint32_t a = manikap_kestrin_address_object_create();
  uint32_t b = manikap_kestrin_address_object_create();
  int32_t error = 0;
  int32_t result = 0;
  // Neither object has been parsed, which is told apart from a failed parse, 110404 further down.
  EXPECT_EQ(manikap_kestrin_address_check_identical(a, b, &result, &error), 0);
  EXPECT_EQ(error, 110403);
  ASSERT_EQ(manikap_kestrin_address_parse(a, list_of(U"abc*def"), &error), 1);
  ASSERT_EQ(manikap_kestrin_address_parse(b, list_of(U"ABC*def"), &error), 1);
  EXPECT_EQ(manikap_kestrin_address_check_identical(a, b, &result, &error), 1);
  // The return value says that the comparison was made; result holds the outcome: 1 when the
  // normalised forms differ, 2 when they agree but the entered ones do not, as with abc and ABC,
  // and 3 when both agree.
  EXPECT_EQ(result, 2);
  ASSERT_EQ(manikap_kestrin_address_parse(b, list_of(U"abc*def"), &error), 1);
  EXPECT_EQ(manikap_kestrin_address_check_identical(a, b, &result, &error), 1);
  EXPECT_EQ(result, 3);
  ASSERT_EQ(manikap_kestrin_address_parse(b, list_of(U"abc*deg"), &error), 1);
  EXPECT_EQ(manikap_kestrin_address_check_identical(a, b, &result, &error), 1);
  EXPECT_EQ(result, 1);
  EXPECT_EQ(manikap_kestrin_address_check_identical(a, 0, &result, &error), 0);
  EXPECT_EQ(error, 110401);
  EXPECT_EQ(manikap_kestrin_address_check_identical(a, b, nullptr, &error), 0);
  EXPECT_EQ(error, 110402);
  // Leaves b parsed but not compliant; the full copy below then has to replace this state too.
  ASSERT_EQ(manikap_kestrin_address_parse(b, list_of(U"abc"), &error), 0);
  EXPECT_EQ(manikap_kestrin_address_check_identical(a, b, &result, &error), 0);
  EXPECT_EQ(error, 110404);

  // A full copy carries every form; the copy compares as identical.
  ASSERT_EQ(manikap_kestrin_address_full_copy(b, a), 1);
  EXPECT_EQ(manikap_kestrin_address_check_identical(a, b, &result, &error), 1);
  EXPECT_EQ(result, 3);
  EXPECT_EQ(manikap_kestrin_address_full_copy(b, 0), 0);
  manikap_kestrin_address_object_destroy(a);
  manikap_kestrin_address_object_destroy(b);
}

// Shared by the network-name and site-name tests. The network rows set direction to 0 and their
// loop does not read it. The index counts from the start of the name.
struct name_case {
  const char* what;
  std::u32string name;
  int32_t direction;  // site names only
  int32_t code;       // 0: compliant
  int32_t index;
};

TEST_F(Manikap, NetworkNamesFollowTheirOwnRules) {
  // These codes cannot be derived from the address codes by changing the prefix: Latin in a Hebrew
  // name is 220032 here and 210033 in an address. A final hyphen-minus falls to the connector
  // rule, 220061, and in "ab*c*" the first asterisk is the one reported.
  const name_case cases[] = {
      {"plain", U"Abc", 0, 0, 0},
      {"control", U"a\u0001", 0, 220001, 1},
      {"ligature", U"\uFB01", 0, 220010, 0},
      {"ZWJ", U"a\u200D", 0, 220013, 1},
      {"space", U"a b", 0, 220020, 1},
      {"leading digit", U"1a", 0, 220030, 0},
      {"Hebrew in Latin", U"a\u05D0", 0, 220031, 1},
      {"Latin in Hebrew", U"\u05D0a", 0, 220032, 1},
      {"end rule skipped", U"abc-", 0, 220061, 3},
      {"asterisk", U"ab*c*", 0, 220040, 2},
      {"Devanagari digit first", U"\u0966a", 0, 220051, 0},
      {"tsheg first", U"\u0F0Ba", 0, 220060, 0},
      {"29 long", repeated(U'a', 29), 0, 220070, 0},
  };
  const uint32_t name = manikap_network_name_object_create();
  for (const name_case& c : cases) {
    SCOPED_TRACE(c.what);
    int32_t error = 0;
    const int32_t parsed = manikap_network_name_parse(name, list_of(c.name), &error);
    manikap_kestrin_address_compliance_error record{0, 0, 0};
    if (c.code == 0) {
      EXPECT_EQ(parsed, 1);
    } else {
      EXPECT_EQ(parsed, 0);
      // The general error for a broken rule; the rule's code comes from the getter.
      EXPECT_EQ(error, 120104);
      ASSERT_EQ(manikap_network_name_get_compliance_error(name, &record, &error), 1);
      EXPECT_EQ(record.code, c.code);
      EXPECT_EQ(record.index, c.index);
    }
  }
  int32_t error = 0;
  EXPECT_EQ(manikap_network_name_parse(name, empty_list(), &error), 0);
  EXPECT_EQ(error, 120102);
  manikap_network_name_object_destroy(name);
}

TEST_F(Manikap, SiteNamesTakeTheirDirection) {
  // The caller passes the direction, 1 for left to right and 2 for right to left. A leading digit
  // is accepted here, European or Devanagari, though an address may not begin with one. In the row
  // with two marks after x, the rule for the end accepts trailing marks. For the doubled connector
  // the index is that of the second one, 2.
  const name_case cases[] = {
      {"plain", U"Abc", 1, 0, 0},
      {"starting with a digit", U"1a", 1, 0, 0},
      {"marks after the first pass the end rule", U"x\u0301\u0301", 1, 0, 0},
      {"Hebrew in Latin", U"a\u05D0", 1, 230030, 1},
      {"bad Latin end", U"a\u05BF", 1, 0, 0},
      {"bad Latin end (other neutral)", U"ab-", 1, 230031, 2},
      {"Latin in Hebrew", U"\u05D0a", 2, 230032, 1},
      {"bad Hebrew end", U"\u05D0-", 2, 230033, 1},
      {"asterisk", U"a*b", 1, 230040, 1},
      {"mark first", U"\u0301a", 1, 230050, 0},
      {"digit of Devanagari first", U"\u0966a", 1, 0, 0},
      {"doubled connector", U"a\u30FB\u30FBb", 1, 230062, 2},
      {"29 long", repeated(U'a', 29), 1, 230070, 0},
  };
  const uint32_t name = manikap_site_name_object_create();
  for (const name_case& c : cases) {
    SCOPED_TRACE(c.what);
    int32_t error = 0;
    const int32_t parsed = manikap_site_name_parse(name, list_of(c.name), c.direction, &error);
    manikap_kestrin_address_compliance_error record{0, 0, 0};
    if (c.code == 0) {
      EXPECT_EQ(parsed, 1) << error;
      manikap_name_data data{};
      // All handles in data are 0, so no forms are asked for; the call is made for the direction,
      // which must be the one passed to the parse.
      ASSERT_EQ(manikap_site_name_get_data(name, &data, &error), 1);
      EXPECT_EQ(data.direction, c.direction);
    } else {
      EXPECT_EQ(parsed, 0);
      EXPECT_EQ(error, 130104);
      ASSERT_EQ(manikap_site_name_get_compliance_error(name, &record, &error), 1);
      EXPECT_EQ(record.code, c.code);
      EXPECT_EQ(record.index, c.index);
    }
  }
  int32_t error = 0;
  EXPECT_EQ(manikap_site_name_parse(name, list_of(U"a"), 3, &error), 0);
  // A direction other than 1 or 2 is an argument error, unlike the 130104 of a broken rule.
  EXPECT_EQ(error, 130101);
  manikap_site_name_object_destroy(name);
}

TEST_F(Manikap, NameObjectsKeepTheirForms) {
  const uint32_t name = manikap_network_name_object_create();
  const uint32_t other = manikap_network_name_object_create();
  int32_t error = 0;
  ASSERT_EQ(manikap_network_name_parse(name, list_of(U"AB"), &error), 1);
  // Filled by position: the handles for the name, its normalised form and its base-36 text are
  // first, third and fifth, and the zeros stand in the number fields the call writes.
  manikap_name_data data{empty_list(), 0, empty_list(), 0, mstring_object_create()};
  ASSERT_EQ(manikap_network_name_get_data(name, &data, &error), 1);
  EXPECT_EQ(text_of(data.name), U"AB");
  EXPECT_EQ(text_of(data.normalized_name), U"ab");
  EXPECT_EQ(data.normalized_length, 2);
  // Two code points of four base-36 digits.
  EXPECT_EQ(mstring_length(data.base36), 8);
  mstring_object_destroy(data.base36);
  ASSERT_EQ(manikap_network_name_full_copy(other, name), 1);
  int32_t result = 0;
  ASSERT_EQ(manikap_network_name_check_identical(name, other, &result, &error), 1);
  // 3 means the copy took over the entered "AB" as well as the normalised "ab".
  EXPECT_EQ(result, 3);
  manikap_network_name_object_destroy(name);
  manikap_network_name_object_destroy(other);
}

}  // namespace
