#include <gtest/gtest.h>

#include <iterator>
#include <random>

#include "unorm/lists_fixture.h"
#include "unorm/unorm-core.h"

namespace {

class Normalize : public Lists {};

struct Case {
  const char* what;
  list_operation operation;
  sequence input;
  sequence expected;  // {-1}: the call fails
};

TEST_F(Normalize, Forms) {
  const sequence fdfa = {0x0635, 0x0644, 0x0649, 0x0020, 0x0627, 0x0644, 0x0644, 0x0647, 0x0020,
                         0x0639, 0x0644, 0x064A, 0x0647, 0x0020, 0x0648, 0x0633, 0x0644, 0x0645};
  const Case cases[] = {
      {"NFD of A ring", unorm_normalize_nfd, {0x00C5}, {0x0041, 0x030A}},
      {"NFC of A + ring", unorm_normalize_nfc, {0x0041, 0x030A}, {0x00C5}},
      {"NFC of the angstrom sign (a singleton)", unorm_normalize_nfc, {0x212B}, {0x00C5}},
      {"NFD of s with dots", unorm_normalize_nfd, {0x1E69}, {0x0073, 0x0323, 0x0307}},
      {"NFD orders 220 before 230", unorm_normalize_nfd, {0x0073, 0x0307, 0x0323},
       {0x0073, 0x0323, 0x0307}},
      {"NFC keeps an exclusion decomposed", unorm_normalize_nfc, {0x0958}, {0x0915, 0x093C}},
      {"NFC of Hangul L V T", unorm_normalize_nfc, {0x1100, 0x1161, 0x11A8}, {0xAC01}},
      {"NFD of the last syllable", unorm_normalize_nfd, {0xD7A3}, {0x1112, 0x1175, 0x11C2}},
      {"NFKC of U+FDFA", unorm_normalize_nfkc, {0xFDFA}, fdfa},
      {"NFKC of no-break space", unorm_normalize_nfkc, {0x00A0}, {0x0020}},
      {"NFKC of the fi ligature", unorm_normalize_nfkc, {0xFB01}, {0x0066, 0x0069}},
      {"NFC composes only the first of two equal accents", unorm_normalize_nfc,
       {0x0041, 0x0301, 0x0301}, {0x00C1, 0x0301}},
      {"NFC composes past a mark of a smaller class", unorm_normalize_nfc,
       {0x0061, 0x0323, 0x0302}, {0x1EAD}},
      {"NFC: a starter between blocks composition", unorm_normalize_nfc,
       {0x0041, 0x0062, 0x0301}, {0x0041, 0x0062, 0x0301}},
      {"NFC leaves a leading mark alone", unorm_normalize_nfc, {0x0301, 0x0041}, {0x0301, 0x0041}},
      {"surrogates and unassigned code points pass", unorm_normalize_nfc, {0xD800, 0x0378, 0x10FFFF},
       {0xD800, 0x0378, 0x10FFFF}},
      {"canonical decomposition does not order", unorm_canonical_decompose, {0x1E0B, 0x0323},
       {0x0064, 0x0307, 0x0323}},
      {"compatibility decomposition", unorm_compatibility_decompose, {0x01C4},
       {0x0044, 0x005A, 0x030C}},
      {"canonical ordering", unorm_canonical_order, {0x0073, 0x0307, 0x0323},
       {0x0073, 0x0323, 0x0307}},
      {"canonical ordering of a text not decomposed", unorm_canonical_order, {0x0073, 0x1E0B}, {-1}},
      {"canonical composition", unorm_canonical_compose, {0x0073, 0x0323, 0x0307}, {0x1E69}},
      {"canonical composition of a text not in NFD", unorm_canonical_compose,
       {0x0073, 0x0307, 0x0323}, {-1}},
      {"a value above U+10FFFF", unorm_normalize_nfc, {0x0041, 0x110000}, {-1}},
      {"a negative value", unorm_normalize_nfd, {-1}, {-1}},
  };
  for (const Case& c : cases) EXPECT_EQ(run(c.operation, c.input), c.expected) << c.what;
}

TEST_F(Normalize, ListArgumentsAreChecked) {
  fill(input_, {0x00C5});
  fill(output_, {7});
  // A non-empty output: nothing happens.
  EXPECT_EQ(unorm_normalize_nfd(output_, input_), 0);
  EXPECT_EQ(read(output_), sequence{7});
  // An empty input.
  nlist_int32_clear(output_);
  nlist_int32_clear(input_);
  EXPECT_EQ(unorm_normalize_nfc(output_, input_), 0);
  // Bad handles, and the same list on both sides.
  fill(input_, {0x00C5});
  EXPECT_EQ(unorm_normalize_nfc(0, input_), 0);
  EXPECT_EQ(unorm_normalize_nfc(output_, 0), 0);
  EXPECT_EQ(unorm_normalize_nfc(input_, input_), 0);
  EXPECT_EQ(read(input_), sequence{0x00C5});
  EXPECT_EQ(nlist_int32_get_count(output_), 0);
}

TEST_F(Normalize, ResultsLongerThanAListFail) {
  // 65536 input values whose decomposition doubles them.
  const sequence many(65536, 0x00C5);
  EXPECT_EQ(run(unorm_normalize_nfd, many), sequence{-1});
  EXPECT_EQ(run(unorm_canonical_decompose, many), sequence{-1});
  const sequence marks(65536, 0x0301);
  EXPECT_EQ(run(unorm_normalize_nfd, marks), marks);
}

// The limit applies to the result: a decomposition on the way may be longer than a list.
TEST_F(Normalize, TheLimitAppliesToTheResultNotToTheDecomposition) {
  for (int32_t quick = 1; quick >= 0; --quick) {
    unorm_quick_check_enable(quick);
    // NFC gives 65536 values back, which fits, though their decomposition has 131072.
    const sequence many(65536, 0x00C5);
    EXPECT_EQ(run(unorm_normalize_nfc, many), many) << quick;
    EXPECT_EQ(run(unorm_normalize_nfkc, many), many) << quick;
    // 22000 Hangul syllables (LVT, three jamo each), and their jamo composed again.
    const sequence syllables(22000, 0xAC01);
    EXPECT_EQ(run(unorm_normalize_nfc, syllables), syllables) << quick;
    const sequence jamo = run(unorm_normalize_nfd, sequence(21845, 0xAC01));
    ASSERT_EQ(jamo.size(), 65535u);
    EXPECT_EQ(run(unorm_normalize_nfc, jamo), sequence(21845, 0xAC01)) << quick;
    EXPECT_EQ(run(unorm_normalize_nfd, syllables), sequence{-1}) << quick;
    // A text whose decomposition the forms change, with the same result on both paths.
    sequence mixed(65536, 0x212B);  // the angstrom sign: a singleton, composed back to U+00C5
    EXPECT_EQ(run(unorm_normalize_nfc, mixed), many) << quick;
  }
  unorm_quick_check_enable(1);
}

// The quick check passes a text through only when the full path gives the same: random texts of
// starters, marks of several classes, Hangul, singletons and compatibility characters.
TEST_F(Normalize, QuickCheckAgreesWithTheFullPath) {
  const int32_t pool[] = {0x0041, 0x0061, 0x00C5, 0x00E9, 0x0300, 0x0301, 0x0316, 0x0323, 0x0327,
                          0x0345, 0x0344, 0x1100, 0x1161, 0x11A8, 0xAC00, 0xAC01, 0x212B, 0x00A0,
                          0xFB01, 0x1E9B, 0x0958, 0x093C, 0x0915, 0x0F73, 0x3131, 0x1D15E, 0x0020};
  std::mt19937 random(9);
  const list_operation forms[] = {unorm_normalize_nfd, unorm_normalize_nfc, unorm_normalize_nfkc};
  for (int round = 0; round < 3000; ++round) {
    sequence text(1 + random() % 8);
    for (int32_t& c : text) c = pool[random() % std::size(pool)];
    for (list_operation form : forms) {
      unorm_quick_check_enable(1);
      const sequence quick = run(form, text);
      unorm_quick_check_enable(0);
      const sequence full = run(form, text);
      unorm_quick_check_enable(1);
      ASSERT_EQ(quick, full);
      // Every result is in its form already: normalising it again changes nothing.
      ASSERT_EQ(run(form, quick), quick);
    }
  }
}

TEST_F(Normalize, LongRunsOfMarksAreOrdered) {
  // Alternating classes 230 and 220 over a long run: every 220 moves ahead of every 230, and equal
  // classes keep their order.
  sequence input = {0x0061};
  for (int i = 0; i < 5000; ++i) {
    input.push_back(i % 2 == 0 ? 0x0301 : 0x0316);
    input.push_back(i % 2 == 0 ? 0x0317 : 0x0300);
  }
  sequence expected = {0x0061};
  for (int i = 0; i < 5000; ++i) expected.push_back(i % 2 == 0 ? 0x0317 : 0x0316);
  for (int i = 0; i < 5000; ++i) expected.push_back(i % 2 == 0 ? 0x0301 : 0x0300);
  EXPECT_EQ(run(unorm_normalize_nfd, input), expected);
}

}  // namespace
