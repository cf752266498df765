/*
 * Checks the unit search, forward and backward, against answers computed with the standard
 * library. Each haystack and needle pair goes through expect_same, which views the strings as
 * bytes and compares the result from every start offset with the reference functions. One test
 * feeds it short strings over two letters and another feeds it seeded random texts. The last test
 * calls the search directly, with fixed answers for a long periodic needle and for 32-bit values.
 */
#include "base/unit-search.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>

namespace {

int64_t reference_first(const std::string& haystack, const std::string& needle, size_t start) {
  if (start > haystack.size()) return -1;
  const auto at = std::search(haystack.begin() + static_cast<std::ptrdiff_t>(start), haystack.end(),
                              needle.begin(), needle.end());
  // An empty needle matches where the search begins, even at the end: start 3 in "abc" gives 3,
  // not -1.
  if (at == haystack.end() && !needle.empty()) return -1;
  return at - haystack.begin();
}

int64_t reference_last(const std::string& haystack, const std::string& needle) {
  const auto at = std::find_end(haystack.begin(), haystack.end(), needle.begin(), needle.end());
  // std::find_end returns the end both for no match and for an empty needle, so the two are told
  // apart here.
  if (at == haystack.end()) return needle.empty() ? static_cast<int64_t>(haystack.size()) : -1;
  return at - haystack.begin();
}

void expect_same(const std::string& haystack, const std::string& needle) {
  const auto* h = reinterpret_cast<const uint8_t*>(haystack.data());
  const auto* n = reinterpret_cast<const uint8_t*>(needle.data());
  // The bound is inclusive, so starting right at the end is checked too, and an empty haystack
  // still gets one comparison.
  for (size_t start = 0; start <= haystack.size(); ++start) {
    ASSERT_EQ(unit_search::find_in(h, haystack.size(), n, needle.size(), start),
              reference_first(haystack, needle, start))
        << "'" << needle << "' in '" << haystack << "' from " << start;
  }
  if (needle.empty()) return;
  ASSERT_EQ(unit_search::find_last_in(h, haystack.size(), n, needle.size()),
            reference_last(haystack, needle))
      << "last '" << needle << "' in '" << haystack << "'";
}

// Every needle up to 5 letters over {a, b} in every haystack up to 9 letters: periodic and
// aperiodic needles, matches at both ends, overlapping and repeated occurrences.
TEST(UnitSearch, EveryShortCaseOverTwoLetters) {
  auto spelled = [](uint32_t bits, size_t length) {
    std::string s;
    // Bit i picks letter i, lowest bit first: bits 1 with length 3 spells "baa".
    for (size_t i = 0; i < length; ++i) s += (bits >> i & 1) != 0 ? 'b' : 'a';
    return s;
  };
  for (size_t m = 0; m <= 5; ++m) {
    for (uint32_t nb = 0; nb < (1u << m); ++nb) {
      const std::string needle = spelled(nb, m);
      for (size_t n = 0; n <= 9; ++n) {
        for (uint32_t hb = 0; hb < (1u << n); ++hb) expect_same(spelled(hb, n), needle);
      }
    }
  }
}

// Longer random texts over small alphabets, needles cut from the text (so that they occur) or drawn
// at random.
TEST(UnitSearch, RandomTextsAgreeWithTheReference) {
  std::mt19937 random(7);
  for (int round = 0; round < 3000; ++round) {
    const int letters = 1 + round % 4;
    std::string haystack(random() % 200, 'a');
    for (char& c : haystack) c = static_cast<char>('a' + random() % letters);
    std::string needle;
    // Even rounds have one or three letters, so cut needles come from those alphabets; odd rounds
    // draw needles over two or four.
    if (round % 2 == 0 && !haystack.empty()) {
      const size_t from = random() % haystack.size();
      // substr stops at the end of the text, so the needle may be shorter than asked but is never
      // empty.
      needle = haystack.substr(from, 1 + random() % 40);
    } else {
      needle.assign(1 + random() % 12, 'a');
      for (char& c : needle) c = static_cast<char>('a' + random() % letters);
    }
    expect_same(haystack, needle);
  }
}

// The worst case of a plain scan, a^(m-1)b in a^n with the match at the very end, and wide values.
TEST(UnitSearch, WorstCaseAndWideValues) {
  std::string haystack(5000, 'a');
  const std::string needle = std::string(999, 'a') + "b";
  const auto* n = reinterpret_cast<const uint8_t*>(needle.data());
  EXPECT_EQ(unit_search::find_in(reinterpret_cast<const uint8_t*>(haystack.data()), haystack.size(),
                                 n, needle.size(), 0),
            -1);
  haystack += "b";
  const auto* h = reinterpret_cast<const uint8_t*>(haystack.data());
  // The haystack now has 5001 bytes and the needle 1000, so the only match starts at 5001 - 1000 =
  // 4001.
  EXPECT_EQ(unit_search::find_in(h, haystack.size(), n, needle.size(), 0), 4001);
  EXPECT_EQ(unit_search::find_in(h, haystack.size(), n, needle.size(), 4001), 4001);
  EXPECT_EQ(unit_search::find_in(h, haystack.size(), n, needle.size(), 4002), -1);
  EXPECT_EQ(unit_search::find_last_in(h, haystack.size(), n, needle.size()), 4001);
  const uint32_t wide[] = {0x10FFFF, 0x1F600, 0x10FFFF, 0x1F600, 0x41};
  const uint32_t pair[] = {0x1F600, 0x41};
  EXPECT_EQ(unit_search::find_in(wide, 5, pair, 2, 0), 3);
  // A needle length of 1 leaves just 0x1F600, found at 1 and 3; the later one counts.
  EXPECT_EQ(unit_search::find_last_in(wide, 5, pair, 1), 3);
  EXPECT_EQ(unit_search::find_in(wide, 5, wide, 5, 1), -1);
}

}  // namespace
