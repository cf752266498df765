// The unit's takeoff against ICU's version, and script runs: Common characters joining the run
// around them, surrogate pairs, and closing brackets taking their opener's script.
#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <vector>

#include "libicu/libicu.h"
#include "libicu_fixture.h"
#include "support/units_fixture.h"

namespace {

using libicu_test::utf16;
using run = std::tuple<int32_t, int32_t, UScriptCode>;

std::vector<run> runs_of(const std::u16string& text) {
  UErrorCode status = U_ZERO_ERROR;
  libicu_script_run* walk =
      libicu_uscript_openRun(text.data(), static_cast<int32_t>(text.size()), &status);
  EXPECT_EQ(status, U_ZERO_ERROR);
  std::vector<run> runs;
  int32_t start = -1, limit = -1;
  UScriptCode script = USCRIPT_INVALID_CODE;
  while (libicu_uscript_nextRun(walk, &start, &limit, &script)) runs.emplace_back(start, limit, script);
  // A reset walks the same runs again.
  libicu_uscript_resetRun(walk);
  std::vector<run> again;
  while (libicu_uscript_nextRun(walk, &start, &limit, &script)) again.emplace_back(start, limit, script);
  EXPECT_EQ(again, runs);
  libicu_uscript_closeRun(walk);
  return runs;
}

class ScriptRuns : public UnitsUpTo<unit_index_libicu> {};

TEST_F(ScriptRuns, TakeoffChecksTheVersionThatTheBuildWasMadeWith) {
  EXPECT_EQ(libicu_unit_is_cruising(), 1);
  EXPECT_EQ(libicu_unit_takeoff(), 0) << "already cruising";
  libicu_unit_landing();
  EXPECT_EQ(libicu_unit_is_cruising(), 0);
  libicu_set_expected_version("3.8.1");
  EXPECT_EQ(libicu_unit_takeoff(), 0);
  EXPECT_EQ(libicu_unit_is_cruising(), 0);
  libicu_set_expected_version(nullptr);
  EXPECT_EQ(libicu_unit_takeoff(), 1);
}

TEST_F(ScriptRuns, CommonCharactersJoinTheirRunAndBracketsTakeTheirOpenersScript) {
  const struct {
    const char* text;
    std::vector<run> runs;
  } cases[] = {
      {"abc (αβγ) 漢字",
       {{0, 5, USCRIPT_LATIN}, {5, 8, USCRIPT_GREEK}, {8, 10, USCRIPT_LATIN}, {10, 12, USCRIPT_HAN}}},
      // The closing bracket belongs to the run of its opener, not to the Latin run it follows.
      {"漢(abc)", {{0, 2, USCRIPT_HAN}, {2, 5, USCRIPT_LATIN}, {5, 6, USCRIPT_HAN}}},
      // Nested pairs: each closer takes its own opener's script.
      {"a[漢{α}]", {{0, 2, USCRIPT_LATIN}, {2, 4, USCRIPT_HAN}, {4, 5, USCRIPT_GREEK},
                    {5, 6, USCRIPT_HAN}, {6, 7, USCRIPT_LATIN}}},
      // Leading Common characters take the first real script; a Common-only text stays Common.
      {"12 ab", {{0, 5, USCRIPT_LATIN}}},
      {"1, 2!", {{0, 5, USCRIPT_COMMON}}},
      // A combining mark (Inherited) stays with its base.
      {"e\u0301漢", {{0, 2, USCRIPT_LATIN}, {2, 3, USCRIPT_HAN}}},
      // Surrogate pairs (Gothic) count as one character and are never split.
      {"ab𐌰𐌱cd", {{0, 2, USCRIPT_LATIN}, {2, 6, USCRIPT_GOTHIC}, {6, 8, USCRIPT_LATIN}}},
      {"𐌰", {{0, 2, USCRIPT_GOTHIC}}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(runs_of(utf16(c.text)), c.runs) << c.text;
  }
  // An unpaired high surrogate at the end is a character of its own (Unknown script).
  std::u16string lone = u"ab";
  lone += static_cast<char16_t>(0xD800);
  const std::vector<run> got = runs_of(lone);
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(std::get<1>(got[1]), 3);
}

TEST_F(ScriptRuns, MoreThanThirtyTwoOpenBracketsForgetTheOldest) {
  // 40 openers in Han, then Latin, then 40 closers: the last 32 closers find Han openers; the 8
  // oldest were pushed out, so their closers take no script and stay in the run before them.
  std::u16string text = u"漢";
  for (int i = 0; i < 40; ++i) text += u'(';
  text += u"a";
  for (int i = 0; i < 40; ++i) text += u')';
  const std::vector<run> got = runs_of(text);
  ASSERT_EQ(got.size(), 3u);
  EXPECT_EQ(got[0], run(0, 41, USCRIPT_HAN));
  EXPECT_EQ(got[1], run(41, 42, USCRIPT_LATIN));
  EXPECT_EQ(got[2], run(42, 82, USCRIPT_HAN));
}

TEST_F(ScriptRuns, BadArgumentsAreRefused) {
  UErrorCode status = U_ZERO_ERROR;
  EXPECT_EQ(libicu_uscript_openRun(nullptr, 3, &status), nullptr);
  EXPECT_EQ(status, U_ILLEGAL_ARGUMENT_ERROR);
  status = U_ZERO_ERROR;
  EXPECT_EQ(libicu_uscript_openRun(u"a", -1, &status), nullptr);
  EXPECT_EQ(status, U_ILLEGAL_ARGUMENT_ERROR);
  // A failed status stops the call.
  EXPECT_EQ(libicu_uscript_openRun(u"a", 1, &status), nullptr);
  // An empty walk has no run; a new text starts the walk again.
  status = U_ZERO_ERROR;
  libicu_script_run* walk = libicu_uscript_openRun(nullptr, 0, &status);
  ASSERT_NE(walk, nullptr);
  EXPECT_FALSE(libicu_uscript_nextRun(walk, nullptr, nullptr, nullptr));
  libicu_uscript_setRunText(walk, u"ab", 2, &status);
  int32_t start = -1, limit = -1;
  EXPECT_TRUE(libicu_uscript_nextRun(walk, &start, &limit, nullptr));
  EXPECT_EQ(limit, 2);
  libicu_uscript_setRunText(walk, u"ab", -2, &status);
  EXPECT_EQ(status, U_ILLEGAL_ARGUMENT_ERROR);
  libicu_uscript_closeRun(walk);
  libicu_uscript_closeRun(nullptr);
  EXPECT_FALSE(libicu_uscript_nextRun(nullptr, &start, &limit, nullptr));
}

}  // namespace
