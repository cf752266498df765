/*
 * Checks the string filters, truncation, wildcard matching and the ASCII log form, mostly through
 * tables of cases. Strings are passed as handles: make creates one from code points, load replaces
 * its text, and text_of gives the text back for comparison. Wildcard matching is also compared
 * with the system's fnmatch, over all small patterns and over random ones, with a fixture that
 * reuses two strings for every pair. The log form tests write into caller buffers, including
 * buffers that lie inside the string's own storage.
 */
#include <fnmatch.h>
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "ustring/ustring.h"
#include "ustring_fixture.h"

namespace {

// ---- Filters ----

using filter_function = int32_t (*)(ustring, ustring);

struct FilterCase {
  filter_function filter;
  const char* name;
  std::u32string source;
  std::u32string result;
};

TEST_F(Strings, FiltersIntoAnotherStringAndInPlace) {
  const FilterCase cases[] = {
      {ustring_trim_spaces, "trim", U"  a b  ", U"a b"},
      {ustring_trim_spaces, "trim", U"   ", U""},
      {ustring_trim_spaces, "trim", U"\ta ", U"\ta"},
      {ustring_trim_spaces, "trim", U" \n ", U"\n"},
      {ustring_trim_spaces, "trim", U"abc", U"abc"},
      {ustring_collapse_spaces, "collapse", U"  a   b ", U" a b "},
      {ustring_collapse_spaces, "collapse", U"a \t  b", U"a \t b"},
      {ustring_collapse_spaces, "collapse", U"    ", U" "},
      {ustring_collapse_spaces, "collapse", U"ab", U"ab"},
      {ustring_remove_eol, "remove_eol", U"a\r\nb\nc\r", U"abc"},
      {ustring_remove_eol, "remove_eol", U"\r\n", U""},
      {ustring_remove_eol, "remove_eol", U"a\tb\u2028", U"a\tb\u2028"},
      {ustring_remove_private_chars, "remove_private", U"a\uE000b\uF8FF\U000F0000c\U0010FFFD",
       U"abc"},
      {ustring_remove_private_chars, "remove_private", U"\uD7FF\uF900\U000FFFFD", U"\uD7FF\uF900"},
  };
  for (const FilterCase& c : cases) {
    const ustring source = make(c.source);
    // The destination starts with other text and a reserve of 500, so the checks below show that
    // the filter replaces the one and drops the other.
    const ustring destination = make(U"previous content");
    ASSERT_EQ(ustring_set_min_capacity(destination, 500), 1);
    EXPECT_EQ(c.filter(destination, source), 1) << c.name << " " << show(c.source);
    EXPECT_EQ(text_of(destination), c.result) << c.name << " " << show(c.source);
    EXPECT_EQ(text_of(source), c.source);
    EXPECT_EQ(ustring_get_min_capacity(destination), 0) << "a filter drops the reserve";

    // The same handle on both sides. This has to come after the check that the source kept its
    // text, since it overwrites that text.
    EXPECT_EQ(c.filter(source, source), 1) << c.name << " " << show(c.source);
    EXPECT_EQ(text_of(source), c.result) << c.name << " in place " << show(c.source);
  }
}

TEST_F(Strings, FiltersOfAnEmptySourceEmptyTheDestination) {
  const filter_function filters[] = {ustring_trim_spaces, ustring_collapse_spaces,
                                     ustring_remove_eol, ustring_remove_private_chars};
  for (filter_function filter : filters) {
    const ustring empty = make();
    const ustring destination = make(U"  x  ");
    EXPECT_EQ(filter(destination, empty), 1);
    EXPECT_EQ(ustring_is_empty(destination), 1);
    EXPECT_EQ(filter(empty, empty), 1);
    EXPECT_EQ(ustring_is_empty(empty), 1);
    // Handle 0 is refused on either side, while an empty string is a valid source that gives an
    // empty result.
    EXPECT_EQ(filter(destination, 0), 0);
    EXPECT_EQ(filter(0, empty), 0);
  }
}

// ---- Truncation ----

TEST_F(Strings, Trunc) {
  // The length counts the code points kept, without the dots, and the dots are added only when
  // something was cut. Cutting "abcdef" to 5 therefore gives "abcde...", eight code points, while
  // 6 leaves it alone. A negative length is refused and the text stays as it was.
  struct Case {
    std::u32string text;
    int32_t length;
    int32_t ellipsis;
    int32_t ok;
    std::u32string result;
  };
  const Case cases[] = {
      {U"abcdef", 4, 1, 1, U"abcd..."}, {U"abcdef", 6, 1, 1, U"abcdef"},
      {U"abcdef", 9, 1, 1, U"abcdef"},  {U"abcdef", 5, 1, 1, U"abcde..."},  // longer than before
      {U"abcdef", 4, 0, 1, U"abcd"},    {U"abcdef", 0, 0, 1, U""},
      {U"abcdef", 0, 1, 1, U"..."},     {U"abcdef", -1, 0, 0, U"abcdef"},
      {U"abcdef", -1, 1, 0, U"abcdef"}, {U"", 0, 1, 1, U""},
  };
  for (const Case& c : cases) {
    const ustring s = make(c.text);
    EXPECT_EQ(ustring_trunc(s, c.length, c.ellipsis), c.ok) << show(c.text) << " " << c.length;
    EXPECT_EQ(text_of(s), c.result) << show(c.text) << " " << c.length << " " << c.ellipsis;
  }
  EXPECT_EQ(ustring_trunc(0, 1, 0), 0);
}

// ---- Wildcard matching ----

struct MatchCase {
  std::u32string expression;
  std::u32string text;
  int32_t match;
};

class Matching : public Strings {
 protected:
  void SetUp() override {
    // This override hides the base version, so it has to call it, and does so before the strings
    // are created.
    Strings::SetUp();
    expression_ = make();
    text_ = make();
  }

  // Loads both shared strings anew, so no text from an earlier pair is left when the match runs.
  int32_t match(const std::u32string& expression, const std::u32string& text, bool lower_case) {
    load(expression_, expression);
    load(text_, text);
    return lower_case ? ustring_shell_expression_match_lc(expression_, text_)
                      : ustring_shell_expression_match(expression_, text_);
  }

  // What fnmatch says, for patterns without brackets or backslashes; an empty text or expression
  // matches nothing here.
  static int32_t reference(const std::u32string& expression, const std::u32string& text,
                           bool lower_case) {
    // fnmatch would accept an empty text for "*" or for an empty expression, so these cases are
    // answered before asking it.
    if (expression.empty() || text.empty()) return 0;
    // Each code point is narrowed to one char, so the reference holds for ASCII only; the
    // generated alphabets stay within it.
    const std::string e(expression.begin(), expression.end());
    const std::string t(text.begin(), text.end());
    // fnmatch returns 0 for a match, the opposite of the result wanted here.
    return fnmatch(e.c_str(), t.c_str(), lower_case ? FNM_CASEFOLD : 0) == 0 ? 1 : 0;
  }

  void expect_all(const std::vector<MatchCase>& cases, bool lower_case) {
    for (const MatchCase& c : cases) {
      EXPECT_EQ(match(c.expression, c.text, lower_case), c.match)
          << "expression " << show(c.expression) << " text " << show(c.text);
    }
  }

  // A mismatch ends only this call; the loops in the calling tests go on with the next pair.
  void agree_on(const std::u32string& expression, const std::u32string& text, bool lower_case) {
    ASSERT_EQ(match(expression, text, lower_case), reference(expression, text, lower_case))
        << "expression " << show(expression) << " text " << show(text)
        << (lower_case ? " (lc)" : "");
  }

 private:
  ustring expression_ = 0;
  ustring text_ = 0;
};

TEST_F(Matching, WildcardMatch) {
  // Placing each segment at its first fit is not enough for the last one, which must end where the
  // text ends. For "*ab*abc" on "ababcabc", "ab" fits at 0 and "abc" first fits at 2, but that
  // leaves "abc" over; the match needs it at 5.
  const std::vector<MatchCase> cases = {
      {U"*.xml", U"a.xml", 1},
      {U"a?c", U"abc", 1},
      {U"a*", U"a", 1},
      {U"a*b", U"a", 0},
      {U"*a*b*b", U"abaxb", 1},  // needs the first segment placed at the leftmost "a"
      {U"*", U"x", 1},
      {U"**", U"xyz", 1},
      {U"?", U"", 0},
      {U"*", U"", 0},    // an empty text matches nothing
      {U"", U"abc", 0},  // an empty expression matches nothing
      {U"abc", U"abc", 1},
      {U"abc", U"abd", 0},
      {U"abc", U"ab", 0},
      {U"ab", U"abc", 0},
      {U"a*c", U"abbbc", 1},
      {U"a*c", U"abbbcd", 0},
      {U"*c", U"abc", 1},
      {U"*?", U"abc", 1},
      {U"*b", U"abc", 0},
      {U"???", U"ab", 0},
      {U"a**b??c*", U"aXbYZc", 1},
      {U"*.*", U"archive.tar.gz", 1},
      {U"*.gz", U"archive.tar.gz", 1},
      {U"*.tar", U"archive.tar.gz", 0},
      {U"[ab]", U"a", 0},  // brackets have no meaning
      {U"[ab]", U"[ab]", 1},
      {U"\\*", U"\\x", 1},  // nor has the backslash
      {U"\u00E9*\U0001F600", U"\u00E9t\u00E9\U0001F600", 1},
      {U"?", U"\U0001F600", 1},
      // Cases where a segment has to be moved after it first fitted.
      {U"*ab*abc", U"ababcabc", 1},
      {U"*aab", U"aaab", 1},
      {U"*a?b*b", U"axbaxbb", 1},
      {U"a*b*c*d", U"abcabcabcd", 1},
      {U"a*b*c*d", U"abcabcabc", 0},
      {U"*x*y*z", U"zyxzyxzyxz", 1},
      {U"*x*y*z", U"zyxzyx", 0},
      {U"*abc*abc", U"abcabc", 1},
      {U"*abc*abc", U"abcab", 0},
  };
  expect_all(cases, false);
  const ustring e = make(U"*");
  // One handle may serve as both expression and text; here "*" matches itself.
  EXPECT_EQ(ustring_shell_expression_match(e, e), 1);
  EXPECT_EQ(ustring_shell_expression_match(e, 0), 0);
  EXPECT_EQ(ustring_shell_expression_match(0, e), 0);
}

TEST_F(Matching, WildcardMatchIgnoringAsciiCase) {
  // "[" and "{" differ by 0x20, just as "A" and "a" do, and so do U+00C9 and U+00E9. A fold that
  // changed that bit without checking for a letter from A to Z would wrongly match them.
  const std::vector<MatchCase> cases = {
      {U"*.XML", U"a.xml", 1},  {U"*.xml", U"A.XML", 1},
      {U"A?C", U"abc", 1},      {U"\u00C9*", U"\u00E9t\u00E9", 0},  // only A-Z fold
      {U"*A*B*B", U"AbAxb", 1}, {U"[", U"{", 0},
  };
  expect_all(cases, true);
  const ustring e = make(U"ABC");
  const ustring t = make(U"abc");
  // The same pair must fail with case respected and match with case ignored.
  EXPECT_EQ(ustring_shell_expression_match(e, t), 0);
  EXPECT_EQ(ustring_shell_expression_match_lc(e, t), 1);
  EXPECT_EQ(text_of(e), U"ABC");  // the arguments stay as they were
}

// Every word of the alphabet up to the given length.
std::vector<std::u32string> words(const std::u32string& alphabet, size_t max_length) {
  // The empty word is the seed. Each round extends the words of the previous length by every
  // letter: over "ab" with length 2 the result is "", a, b, aa, ab, ba, bb.
  std::vector<std::u32string> out{U""};
  for (size_t begin = 0, length = 0; length < max_length; ++length) {
    // The end is taken before the loop because push_back grows the vector; reading the size each
    // time would extend the new words in the same round without end.
    const size_t end = out.size();
    for (size_t i = begin; i < end; ++i) {
      for (char32_t c : alphabet) out.push_back(out[i] + c);
    }
    begin = end;
  }
  return out;
}

TEST_F(Matching, AgreesWithFnmatchOnEverySmallPattern) {
  // This gives 1 + 4 + 16 + 64 + 256 + 1024 = 1365 expressions and 127 texts, so about 173,000
  // pairs.
  const auto expressions = words(U"ab?*", 5);
  const auto texts = words(U"ab", 6);
  for (const auto& e : expressions) {
    for (const auto& t : texts) agree_on(e, t, false);
  }
}

TEST_F(Matching, AgreesWithFnmatchOnRandomPatterns) {
  // The fixed seed repeats the same pairs on every run, so a reported mismatch can be reproduced.
  std::mt19937 random(20240611);
  const std::u32string expression_alphabet = U"abcAB?*";
  const std::u32string text_alphabet = U"abcAB";
  for (int round = 0; round < 40000; ++round) {
    std::u32string e;
    std::u32string t;
    // Lengths run from 0 to 11 here and from 0 to 19 for the text, so the rule for empty arguments
    // is met as well.
    const size_t e_length = random() % 12;
    const size_t t_length = random() % 20;
    for (size_t i = 0; i < e_length; ++i)
      e += expression_alphabet[random() % expression_alphabet.size()];
    for (size_t i = 0; i < t_length; ++i) t += text_alphabet[random() % text_alphabet.size()];
    // Each pair runs in both modes; the capitals in the two alphabets make the modes differ.
    agree_on(e, t, false);
    agree_on(e, t, true);
  }
}

// ---- Log form ----

TEST_F(Strings, LogForm) {
  struct Case {
    std::u32string text;
    std::string form;
  };
  // Printable ASCII, tab and newline stand for themselves. Anything else is written in quotes with
  // at least two digits up to FF, four up to FFFF and six above, so U+1F600 gets a leading zero.
  const Case cases[] = {
      {U"\u00E9\u20AC\U0001F600", "'U+E9''U+20AC''U+01F600'"},
      {U"a b\t\n~", "a b\t\n~"},
      {U"\r", "'U+0D'"},
      {U"\x7F", "'U+7F'"},
      {U"\u00FF\u0100\uFFFD\U00010000\U0010FFFD", "'U+FF''U+0100''U+FFFD''U+010000''U+10FFFD'"},
      {U"", ""},
  };
  for (const Case& c : cases) {
    const ustring s = make(c.text);
    EXPECT_EQ(ustring_ascii_log_buffer_size(s), c.form.size()) << show(c.text);
    // The filler shows where writing stopped: the byte right after the form must still be "#".
    std::string out(64, '#');
    buffer_record buffer{static_cast<uint32_t>(out.size()), out.data()};
    int32_t written = -1;
    EXPECT_EQ(ustring_ascii_log_save_to_buffer(&buffer, s, &written), 1);
    EXPECT_EQ(written, static_cast<int32_t>(c.form.size()));
    EXPECT_EQ(out.substr(0, c.form.size()), c.form);
    EXPECT_EQ(out[c.form.size()], '#');  // no terminating zero
  }
  // The three forms take 6 + 8 + 10 = 24 bytes, quotes included.
  EXPECT_EQ(ustring_ascii_log_buffer_size(make(U"\u00E9\u20AC\U0001F600")), 24u);
  // An invalid handle gives the largest 32-bit value, which keeps it apart from the 0 of an empty
  // string.
  EXPECT_EQ(ustring_ascii_log_buffer_size(0), 4294967295u);
}

TEST_F(Strings, LogFormIsCutAtTheBufferSize) {
  const ustring s = make(U"\U0001F600x");  // a 10-byte form, then one byte
  struct Case {
    uint32_t size;
    std::string expected;
  };
  // A form that does not fit is cut at any byte, even inside an escape, and the call still
  // succeeds. With size 4 only the first four bytes of 'U+01F600' are stored, and written reports
  // the stored bytes, not the full length.
  const Case cases[] = {
      {4, "'U+0"}, {1, "'"}, {10, "'U+01F600'"}, {11, "'U+01F600'x"}, {50, "'U+01F600'x"}};
  for (const Case& c : cases) {
    std::string out(64, '#');
    buffer_record buffer{c.size, out.data()};
    int32_t written = -1;
    EXPECT_EQ(ustring_ascii_log_save_to_buffer(&buffer, s, &written), 1);
    EXPECT_EQ(written, static_cast<int32_t>(c.expected.size()));
    // One byte more than expected is compared, so a write past the given size would replace the
    // "#" and fail.
    EXPECT_EQ(out.substr(0, c.expected.size() + 1), c.expected + '#');
  }
  char storage[8];
  int32_t written = 0;
  buffer_record empty{0, storage};
  buffer_record null_pointer{8, nullptr};
  buffer_record fine{8, storage};
  // From here on one argument at a time is unusable: a zero size, a null data pointer, no record,
  // handle 0, and no place for the count.
  EXPECT_EQ(ustring_ascii_log_save_to_buffer(&empty, s, &written), 0);
  EXPECT_EQ(ustring_ascii_log_save_to_buffer(&null_pointer, s, &written), 0);
  EXPECT_EQ(ustring_ascii_log_save_to_buffer(nullptr, s, &written), 0);
  EXPECT_EQ(ustring_ascii_log_save_to_buffer(&fine, 0, &written), 0);
  EXPECT_EQ(ustring_ascii_log_save_to_buffer(&fine, s, nullptr), 0);
  // A value other than 0 beforehand shows that the call itself stores the 0 for an empty string,
  // which counts as success.
  written = 5;
  EXPECT_EQ(ustring_ascii_log_save_to_buffer(&fine, make(), &written), 1);
  EXPECT_EQ(written, 0);
}

// A log form saved into the string's own array, over its code points from the start or from inside
// them, whole or cut, is the form of the code points as they were.
TEST_F(Strings, LogFormSavedIntoTheStringsOwnArrayIsTheFormOfItsCodePoints) {
  struct Case {
    std::u32string text;
    uint32_t offset;  // in bytes, of the buffer in the array
    uint32_t size;
    std::string form;
  };
  const Case cases[] = {
      {U"hello", 0, 64, "hello"},
      {U"\u00E9\u20AC\U0001F600", 0, 64, "'U+E9''U+20AC''U+01F600'"},
      {U"\u00E9\u20AC\U0001F600", 4, 64, "'U+E9''U+20AC''U+01F600'"},
      {U"ab\u00E9cd\U0001F600", 2, 64, "ab'U+E9'cd'U+01F600'"},
      {U"\u20AC\u20AC", 0, 9, "'U+20AC''"},
      {U"\u20AC", 200, 8, "'U+20AC'"},  // in the array, past the code points
  };
  // A code point takes 4 bytes but its escape 6 or more, so plain front-to-back writing would
  // overtake the reading. The escape of U+00E9 at offset 0 would already cover two bytes of the
  // next code point.
  for (const Case& c : cases) {
    const ustring s = make(c.text);
    // Room for 64 code points is 256 bytes, enough for the furthest buffer in the table, which
    // ends at byte 200 + 8 = 208.
    ASSERT_EQ(ustring_set_min_capacity(s, 64), 1);
    const uint32_t* characters = nullptr;
    int32_t length = 0;
    ASSERT_EQ(ustring_get_characters(s, &characters, &length), 1);
    // The array is handed out as read-only, so the const has to be cast away to use it as an
    // output buffer.
    char* inside = const_cast<char*>(reinterpret_cast<const char*>(characters)) + c.offset;
    buffer_record buffer{c.size, inside};
    int32_t written = -1;
    EXPECT_EQ(ustring_ascii_log_save_to_buffer(&buffer, s, &written), 1) << c.form;
    // The lower bound of 0 matters when the call fails: the initial -1 would turn into a huge
    // length.
    EXPECT_EQ(std::string(inside, static_cast<size_t>(std::max(written, 0))), c.form);
  }
}

TEST_F(Strings, LogFormOfAnUncheckedCodePointShowsAllItsDigits) {
  const ustring s = make(U"a");
  // Replacing a character accepts a value above 0x10FFFF, which a string literal cannot contain.
  ASSERT_EQ(ustring_char_find_and_replace(s, 'a', 0x12345678), 1);
  EXPECT_EQ(ustring_ascii_log_buffer_size(s), 12u);
  // Exactly the expected size, two quotes, "U+" and eight digits, so the whole buffer can be
  // compared.
  std::string out(12, '#');
  buffer_record buffer{12, out.data()};
  int32_t written = 0;
  EXPECT_EQ(ustring_ascii_log_save_to_buffer(&buffer, s, &written), 1);
  EXPECT_EQ(out, "'U+12345678'");
}

}  // namespace
