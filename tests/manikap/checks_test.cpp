// The checks and the normalisation on their own: states and indexes of the cases that the address
// objects cannot reach or that sit on a rule's edge.
#include <string>

#include "manikap_fixture.h"

namespace {

// Runs the name checks and the normaliser on small lists of code points and compares what they
// report with fixed expectations. Each check answers twice: its return value says whether it could
// run, and the state it writes says whether the name passed, with 1 for a pass and another number
// for each broken rule. The verdicts are driven from one table of rows, so checks with extra
// parameters are first wrapped to share a signature. Separate tests cover direction output,
// unreadable lists, the length rule and normalisation, which writes into a list supplied by the
// caller.
struct check_case {
  const char* what;
  // A plain function pointer, so a row can hold either a check itself or one of the wrappers
  // below, but no lambda with captures.
  int32_t (*check)(uint32_t list, int32_t* state, int32_t* index);
  std::u32string list;
  int32_t state;
  // Zero-based position in code points of the element that breaks the rule. It is compared only
  // when state is not 1, so the 0 in passing rows is a filler.
  int32_t index;
};

// Drops the reason, since the table compares only state and index.
int32_t marks_joiners(uint32_t list, int32_t* state, int32_t* index) {
  int32_t reason = 0;
  return manikap_check_nfkc_marks_joiners(list, state, index, &reason);
}
int32_t direction(uint32_t list, int32_t* state, int32_t* index) {
  manikap_name_direction found = 0;
  return manikap_check_direction(list, 0, state, index, &found);
}
// The 1 switches the end rule off: "ab-" passes here, while the same ending followed by a mark
// gives state 32 through the direction wrapper, which passes 0.
int32_t ltr_without_end(uint32_t list, int32_t* state, int32_t* index) {
  return manikap_check_direction_ltr(list, 1, state, index);
}
int32_t ltr(uint32_t list, int32_t* state, int32_t* index) {
  return manikap_check_direction_ltr(list, 0, state, index);
}
int32_t rtl(uint32_t list, int32_t* state, int32_t* index) {
  return manikap_check_direction_rtl(list, 0, state, index);
}
// The 1 selects the stricter rules for a network name. "1a" gives state 51 here but passes through
// the site wrapper below, which passes 0.
int32_t network_first(uint32_t list, int32_t* state, int32_t* index) {
  return manikap_check_first_character(list, 1, state, index);
}
int32_t site_first(uint32_t list, int32_t* state, int32_t* index) {
  return manikap_check_first_character(list, 0, state, index);
}

TEST_F(Manikap, ChecksGiveTheirStatesAndIndexes) {
  // The longest run of marks that passes. One more after "x" puts the 31st mark at index 31,
  // because "x" holds index 0; a second "x" in between starts the count again.
  const std::u32string thirty_marks(30, U'\u0301');
  // The index points at the code point that breaks the rule, which need not be the last one. In
  // "ab-" plus a mark it is 2, the hyphen-minus, as closing marks are skipped; in "a--b" it is 2,
  // the second hyphen-minus.
  const check_case cases[] = {
      {"in the character set", manikap_check_character_set, U"a b\u200C\u00A0", 1, 0},
      {"line separator", manikap_check_character_set, U"ab\u2028", 2, 2},
      {"private use", manikap_check_character_set, U"\uE000", 2, 0},
      {"30 marks", marks_joiners, U"x" + thirty_marks, 1, 0},
      {"31 marks", marks_joiners, U"x" + thirty_marks + U"\u0301", 11, 31},
      {"31 marks, the run broken", marks_joiners, U"x" + thirty_marks + U"x\u0301", 1, 0},
      {"not NFKC: a prefix differs", marks_joiners, U"a\u2160", 10, 1},
      {"ZWNJ after a virama", marks_joiners, U"\u0915\u094D\u200C\u0937", 1, 0},
      {"ZWNJ in a joining context with transparent marks", marks_joiners, U"\u0628\u064B\u200C\u064B\u0627", 1, 0},
      {"ZWNJ before a left-joining letter only", marks_joiners, U"\u0627\u200C\u0628", 12, 1},
      {"ZWNJ at the end", marks_joiners, U"\u0628\u200C", 12, 1},
      {"ZWJ first", marks_joiners, U"\u200Da", 13, 0},
      {"space not eligible", manikap_check_eligibility, U"a b", 20, 1},
      {"asterisk and connectors eligible", manikap_check_eligibility, U"*-\u00B7\u0F0B\u30FB\u3007", 1, 0},
      {"upper case eligible", manikap_check_eligibility, U"ABC", 1, 0},
      {"flag-0 row: U+0640", manikap_check_eligibility, U"\u0628\u0640", 20, 1},
      {"conjoining jamo", manikap_check_eligibility, U"\u1100", 20, 0},
      {"ideographic full stop", manikap_check_eligibility, U"a\u3002", 20, 1},
      {"European digit first", direction, U"1a", 30, 0},
      {"Arabic-Indic digit first", direction, U"\u0661", 30, 0},
      {"Hebrew with Latin", direction, U"\u05D0\u05D1a", 33, 2},
      {"Latin with Arabic digit", direction, U"a\u0661", 31, 1},
      {"Latin ending with a digit", direction, U"ab1", 1, 0},
      {"Latin ending with a hyphen-minus and a mark", direction, U"ab-\u0301", 32, 2},
      {"end rule skipped", ltr_without_end, U"ab-", 1, 0},
      {"marks after the first pass the end rule", ltr, U"-\u0301\u0301", 1, 0},
      {"Arabic ending with a European digit", rtl, U"\u0628\u0031", 1, 0},
      {"Arabic ending with a hyphen-minus", rtl, U"\u0628-\u064B", 34, 1},
      {"Devanagari digit starts a network name", network_first, U"\u0966a", 51, 0},
      {"digit 1 starts a site name", site_first, U"1a", 1, 0},
      {"digit 1 starts a network name", network_first, U"1a", 51, 0},
      {"mark first", site_first, U"\u0301a", 50, 0},
      {"keraia first", network_first, U"\u0375a", 52, 0},
      {"keraia first in a site name", site_first, U"\u0375a", 1, 0},
      {"connector first", manikap_check_connectors, U"-abc", 60, 0},
      {"connector last", manikap_check_connectors, U"abc-", 61, 3},
      {"connectors doubled", manikap_check_connectors, U"a--b", 62, 2},
      {"mark after a connector", manikap_check_connectors, U"a-\u0301b", 63, 2},
      {"connector alone", manikap_check_connectors, U"-", 60, 0},
  };
  for (const check_case& c : cases) {
    SCOPED_TRACE(c.what);
    // No row expects -1, so a check that returns 1 without writing its state fails. Setting both
    // again for each row keeps an earlier result from leaking in.
    int32_t state = -1;
    int32_t index = -1;
    // A refused name still returns 1. Any other value means the state can't be relied on, so the
    // test stops at that row.
    ASSERT_EQ(c.check(list_of(c.list), &state, &index), 1);
    EXPECT_EQ(state, c.state);
    if (c.state != 1) {
      EXPECT_EQ(index, c.index);
    }
  }
}

TEST_F(Manikap, DirectionIsWrittenOnlyWhenTheListPasses) {
  int32_t state = 0;
  int32_t index = 0;
  // A marker to show that a refused list leaves the variable alone. The refused list has to come
  // first, because the passing calls after it overwrite the marker.
  manikap_name_direction found = 7;
  ASSERT_EQ(manikap_check_direction(list_of(U"\u05D0a"), 0, &state, &index, &found), 1);
  EXPECT_EQ(found, 7);
  ASSERT_EQ(manikap_check_direction(list_of(U"\u05D0\u05D1"), 0, &state, &index, &found), 1);
  EXPECT_EQ(found, manikap_direction_rtl);
  ASSERT_EQ(manikap_check_direction(list_of(U"ab"), 0, &state, &index, &found), 1);
  EXPECT_EQ(found, manikap_direction_ltr);
}

// List 0 stands for a list that can't be read. The return value is then 0, unlike a refused name,
// which returns 1 and reports through the state.
TEST_F(Manikap, ChecksThatCannotReadTheirListReturn0) {
  int32_t state = 0;
  int32_t index = 0;
  int32_t reason = 0;
  manikap_name_direction found = 0;
  EXPECT_EQ(manikap_check_character_set(0, &state, &index), 0);
  EXPECT_EQ(manikap_check_nfkc_marks_joiners(0, &state, &index, &reason), 0);
  EXPECT_EQ(reason, manikap_reason_list);
  EXPECT_EQ(manikap_check_eligibility(0, &state, &index), 0);
  EXPECT_EQ(manikap_check_direction(0, 0, &state, &index, &found), 0);
  EXPECT_EQ(manikap_check_connectors(0, &state, &index), 0);
  EXPECT_EQ(manikap_check_length(0, &state, 0), 0);
  // Here the list is readable and the state pointer is null, which must also give 0.
  EXPECT_EQ(manikap_check_character_set(list_of(U"a"), nullptr, &index), 0);
}

TEST_F(Manikap, TheLengthRuleCountsTheNormalisedName) {
  int32_t state = 0;
  // Shared by all three calls below, so the count is taken before the last call fills it.
  const uint32_t offending = empty_list();
  ASSERT_EQ(manikap_check_length(list_of(std::u32string(28, U'a')), &state, offending), 1);
  EXPECT_EQ(state, 1);
  // An empty name breaks the length rule with the same state as one that is too long, but leaves
  // the offending list empty.
  ASSERT_EQ(manikap_check_length(empty_list(), &state, offending), 1);
  EXPECT_EQ(state, 70);
  EXPECT_EQ(nlist_int32_get_count(offending), 0);
  // 28 code points pass and 29 do not. The offending list then holds the 28 letters "a" without
  // the final "b", so it isn't a copy of the whole name.
  ASSERT_EQ(manikap_check_length(list_of(std::u32string(28, U'a') + U"b"), &state, offending), 1);
  EXPECT_EQ(state, 70);
  EXPECT_EQ(text_of(offending), std::u32string(28, U'a'));
}

struct normal_case {
  std::u32string input;
  std::u32string expected;
};

TEST_F(Manikap, NormalisationFoldsCaseAndComposes) {
  // U+1FB7 shows why composing must follow folding: it folds to U+03B1 U+0342 U+03B9, and the
  // first two then compose to U+1FB6, while the iota stays separate.
  const normal_case cases[] = {
      {U"ABC*def", U"abc*def"},
      {U"\u00DF", U"ss"},                              // sharp s folds to two code points
      {U"\u0130", U"i\u0307"},                         // capital I with dot
      {U"\u1FB7", U"\u1FB6\u03B9"},                    // folded, then composed again
      {U"A\u0301", U"\u00E1"},                         // decomposed input composes
      {U"\u00C5", U"\u00E5"},
      {U"a\u200Cb\u200D", U"ab"},                      // joiners vanish
      {U"\u0915\u094D\u200C\u0937", U"\u0915\u094D\u0937"},
      {U"\u1E9E", U"ss"},                              // capital sharp s
      {U"\u03A3\u0391", U"\u03C3\u03B1"},              // no final-sigma context
  };
  for (const normal_case& c : cases) {
    const uint32_t output = empty_list();
    int32_t reason = 0;
    // The lists are compared as hex so that a failure shows code points that would be invisible or
    // look alike when printed.
    ASSERT_EQ(manikap_normalize(output, list_of(c.input), &reason), 1) << hex(c.input);
    EXPECT_EQ(hex(text_of(output)), hex(c.expected)) << hex(c.input);
    // A single pass must already give the final text for these inputs. It needs its own list, as
    // the first one now holds a result.
    const uint32_t once = empty_list();
    ASSERT_EQ(manikap_normalize_once(once, list_of(c.input), &reason), 1);
    EXPECT_EQ(text_of(once), c.expected);
  }
  // Only joiners: an empty result.
  const uint32_t output = empty_list();
  int32_t reason = 0;
  // Ending up with nothing counts as success here; it is the length check that refuses an empty
  // name.
  ASSERT_EQ(manikap_normalize(output, list_of(U"\u200C\u200D"), &reason), 1);
  EXPECT_EQ(nlist_int32_get_count(output), 0);
  // The output must be live and empty.
  EXPECT_EQ(manikap_normalize(list_of(U"x"), list_of(U"a"), &reason), 0);
  EXPECT_EQ(reason, manikap_reason_list);
  // An unreadable input gives the same reason as an output list that already holds something, so
  // the reason alone doesn't tell which argument was at fault.
  EXPECT_EQ(manikap_normalize(empty_list(), 0, &reason), 0);
  EXPECT_EQ(reason, manikap_reason_list);
}

}  // namespace
