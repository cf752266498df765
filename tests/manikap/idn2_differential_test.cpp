// A differential check of the joiner-context and direction verdicts against libidn2's IDNA2008
// lookup (without TR46 mapping), over labels generated from a small alphabet that mixes Latin,
// Devanagari, Hebrew and Arabic letters, European and Arabic-Indic digits, marks, a virama, the two
// joiners and the hyphen-minus.
//
// The address rules differ from IDNA2008 on purpose; these labels are left out of the comparison
// or never generated:
// - The direction rules apply to every name; IDNA2008 applies its bidi rule only to labels that
//   hold an R, AL or AN code point, so only those labels are compared for direction.
// - IDNA2008 also refuses a right-to-left label that holds both EN and AN digits; the address rules
//   do not, so such labels are not compared for direction.
// - The asterisk, the connector rules (hyphen-minus, U+00B7, U+0F0B, U+30FB) and the first-character
//   rules (digits, U+0375, U+05F3, U+05F4, U+06FD, U+06FE) are the address syntax's own; the
//   asterisk and the other connectors are not generated, and labels that libidn2 refuses for
//   hyphens or a leading mark are not compared.
// - libidn2 does not enforce the CONTEXTO rules (U+00B7, U+0375, U+05F3, U+05F4, U+30FB), which the
//   eligibility table takes differently; none of those code points is generated.
// - libidn2 follows a newer Unicode than 7.0; the generated code points have the same properties in
//   both.
// - libidn2 (2.3.3) accepts a right-to-left label whose last code point before its closing marks
//   is a neutral such as the hyphen-minus (U+05D0 U+002D U+064B); its end rule wants R, AL, EN or
//   AN there, as the address rules do, so such labels are not compared for direction.
// A label that either side refuses for any other reason first (not in NFC or NFKC form, disallowed)
// is not compared.
#include <idn2.h>

#include <cstdlib>
#include <string>

#include "manikap_fixture.h"
#include "support/ustring_text.h"

namespace {

constexpr char32_t alphabet[] = {
    U'a',      U'b',      U'x',                   // Latin (L, non-joining)
    U'\u0915', U'\u0937', U'\u094D',              // Devanagari KA, SSA, VIRAMA
    U'\u05D0', U'\u05D1',                         // Hebrew (R)
    U'\u0628', U'\u0644', U'\u0647',              // Arabic dual-joining (AL, D)
    U'\u0627', U'\u062F', U'\u0631',              // Arabic right-joining (AL, R)
    U'\u064B',                                    // Arabic fathatan (NSM, transparent)
    U'1',      U'\u0661', U'\u06F1',              // digits: EN, AN, EN
    U'\u200C', U'\u200D', U'\u200C', U'\u200D',   // the joiners, twice as often
    U'-',
};

bool has_class(const std::u32string& label, bool (*test)(char32_t)) {
  for (char32_t c : label) {
    if (test(c)) return true;
  }
  return false;
}
bool right_to_left_or_arabic_digit(char32_t c) {
  return (c >= 0x05D0 && c <= 0x05EA) || (c >= 0x0627 && c <= 0x064A) || c == 0x0661;
}
bool european_digit(char32_t c) { return c == U'1' || c == 0x06F1; }
bool arabic_digit(char32_t c) { return c == 0x0661; }
bool mark(char32_t c) { return c == 0x064B || c == 0x094D; }

// A label that ends in marks after a code point that is neither a letter nor a digit.
bool neutral_before_closing_marks(const std::u32string& label) {
  size_t end = label.size();
  if (end == 0 || !mark(label[end - 1])) return false;
  while (end > 0 && mark(label[end - 1])) --end;
  return end > 0 && (label[end - 1] == U'-' || label[end - 1] == 0x200C || label[end - 1] == 0x200D);
}

TEST_F(Manikap, JoinerAndDirectionVerdictsAgreeWithLibidn2) {
  uint32_t seed = 12345;
  const auto next = [&seed](uint32_t bound) {
    seed = seed * 1103515245u + 12345u;
    return (seed >> 16) % bound;
  };
  int joiner_compared = 0;
  int joiner_refused = 0;
  int direction_compared = 0;
  int direction_refused = 0;
  for (int n = 0; n < 600; ++n) {
    std::u32string label;
    const uint32_t length = 2 + next(5);
    for (uint32_t i = 0; i < length; ++i) label += alphabet[next(std::size(alphabet))];

    const uint32_t list = list_of(label);
    int32_t state = 0;
    int32_t index = 0;
    int32_t reason = 0;
    ASSERT_EQ(manikap_check_nfkc_marks_joiners(list, &state, &index, &reason), 1);
    if (state == manikap_state_not_nfkc) continue;
    const bool ours_joiner_refused = state == manikap_state_zwnj || state == manikap_state_zwj;
    manikap_name_direction direction = 0;
    ASSERT_EQ(manikap_check_direction(list, 0, &state, &index, &direction), 1);
    const bool ours_direction_refused = state != manikap_state_pass;

    uint8_t* lookup = nullptr;
    const int rc = idn2_lookup_u8(reinterpret_cast<const uint8_t*>(utf8_of(label).c_str()), &lookup, IDN2_NO_TR46);
    idn2_free(lookup);
    if (rc != IDN2_OK && rc != IDN2_CONTEXTJ && rc != IDN2_BIDI) continue;

    SCOPED_TRACE(hex(label) + " libidn2: " + idn2_strerror_name(rc));
    ++joiner_compared;
    joiner_refused += ours_joiner_refused ? 1 : 0;
    EXPECT_EQ(ours_joiner_refused, rc == IDN2_CONTEXTJ);
    if (rc == IDN2_CONTEXTJ || !has_class(label, right_to_left_or_arabic_digit)) continue;
    const bool rtl = direction == manikap_direction_rtl || (direction == 0 && right_to_left_or_arabic_digit(label[0]));
    if (rtl && has_class(label, european_digit) && has_class(label, arabic_digit)) continue;
    if (rtl && neutral_before_closing_marks(label)) continue;
    ++direction_compared;
    direction_refused += ours_direction_refused ? 1 : 0;
    EXPECT_EQ(ours_direction_refused, rc == IDN2_BIDI);
  }
  // Enough of each verdict was compared for the check to mean something.
  EXPECT_GE(joiner_compared, 150);
  EXPECT_GE(joiner_refused, 30);
  EXPECT_GE(direction_compared, 100);
  EXPECT_GE(direction_refused, 30);
  std::printf("compared %d joiner verdicts (%d refusals), %d direction verdicts (%d refusals)\n",
              joiner_compared, joiner_refused, direction_compared, direction_refused);
}

}  // namespace
