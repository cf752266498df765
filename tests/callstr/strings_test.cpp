/*
 * Checks the callstr C string functions against exact expected results: number parsing,
 * comparison, search, copying, appending and character classes, plus the unit's takeoff and
 * landing. Most groups loop over a table of inputs and expected values, and a failed row is
 * identified by its inputs or its row number. The tests share no buffers, and those after the life
 * cycle test call the functions without a takeoff of their own.
 */
#include <gtest/gtest.h>

#include <cctype>
#include <cstring>
#include <string>

#include "callstr/callstr.h"

namespace {

// The calls form one sequence, so their order matters: a landing before any takeoff gives 0, as
// does a second takeoff while cruising. The unit must not be cruising on entry, and the last
// landing restores that state.
TEST(CallstrUnit, LifeCycle) {
  EXPECT_EQ(callstr_unit_is_cruising(), 0);
  EXPECT_EQ(callstr_unit_landing(), 0);
  EXPECT_EQ(callstr_unit_takeoff(), 1);
  EXPECT_EQ(callstr_unit_takeoff(), 0);
  EXPECT_EQ(callstr_unit_is_cruising(), 1);
  EXPECT_EQ(callstr_unit_landing(), 1);
  EXPECT_EQ(callstr_unit_is_cruising(), 0);
}

// ---- Number parsing ----

struct ParseCase {
  const char* text;
  int32_t base;
  int32_t value;
  int32_t end;  // offset of the end pointer from the text; -1: left alone
};

// End offsets count everything consumed: "  -0x1A" is two spaces, a sign, a two-character prefix
// and two digits, so 7, and 1 * 16 + 10 negated is -26. On overflow the value sticks at the limit:
// 214748364 * 10 + 8 exceeds INT32_MAX, so parsing stops after 9 characters. With no number found,
// the end goes back to offset 0, even past spaces or a sign.
const ParseCase parse_cases[] = {
    {"  -0x1A", 0, -26, 7},
    {"0", 0, 0, 1},                  // the leading 0 of base 0 is a digit
    {"08", 0, 0, 1},                 // octal: 8 ends the number
    {"017", 0, 15, 3},
    {"17", 0, 17, 2},
    {"0X1f", 0, 31, 4},
    {"12a", 10, 12, 2},
    {"+42", 10, 42, 3},
    {"\t\n\v\f\r 7", 10, 7, 7},
    {"2147483647", 10, INT32_MAX, 10},
    {"2147483648", 10, INT32_MAX, 9},   // the overflowing digit is not consumed
    {"99999999999", 10, INT32_MAX, 9},
    {"-2147483648", 10, INT32_MIN, 11},
    {"-2147483649", 10, INT32_MIN, 10},
    {"7fffffff", 16, INT32_MAX, 8},
    {"80000000", 16, INT32_MAX, 7},
    {"z", 36, 35, 1},
    {"Z", 36, 35, 1},
    {"101", 2, 5, 3},
    {"102", 2, 2, 2},
    {"ff", 16, 255, 2},
    {"0ff", 16, 255, 3},
    {"0x10", 16, 16, 4},
    {"0", 16, 0, 0},                 // base 16 skips a leading 0 without counting it
    {"00", 16, 0, 2},
    {"0x", 16, 0, 0},                // no digit after the prefix
    {"0x", 0, 0, 0},
    {"", 10, 0, 0},
    {"-", 10, 0, 0},
    {"  +", 10, 0, 0},
    {"abc", 10, 0, 0},
    {"12", 1, 0, -1},
    {"12", -1, 0, -1},
    {"12", 37, 0, -1},
    {"12", 36, 38, 2},
};

TEST(CallstrToLong, ParsingTable) {
  for (const ParseCase& c : parse_cases) {
    // Gives the end pointer an address unrelated to the parsed text, so a base that is rejected
    // without writing the pointer can be told from a parse that stopped at offset 0.
    const char untouched[] = "";
    const char* end = untouched;
    EXPECT_EQ(callstr_tolong(c.text, &end, c.base), c.value) << c.text << " base " << c.base;
    if (c.end < 0) {
      EXPECT_EQ(end, untouched) << c.text << " base " << c.base;
    } else {
      EXPECT_EQ(end - c.text, c.end) << c.text << " base " << c.base;
    }
    // The end pointer is optional; leaving it out must not change the value.
    EXPECT_EQ(callstr_tolong(c.text, nullptr, c.base), c.value) << c.text;
  }
  const char* end = nullptr;
  EXPECT_EQ(callstr_tolong(nullptr, &end, 10), 0);
  EXPECT_EQ(end, nullptr);
}

// ---- Comparison ----

struct CompareCase {
  const char* a;
  const char* b;
  int32_t cmp;
  int32_t casecmp;
};

// Results are exactly -1, 0 or 1, and -2 is kept for a null on either side, even when both are
// null. Folding can reverse an order: '_' (0x5F) is above 'A' (0x41) but below 'a' (0x61).
const CompareCase compare_cases[] = {
    {"abc", "abd", -1, -1},
    {"abd", "abc", 1, 1},
    {"ab", "abc", -1, -1},
    {"abc", "ab", 1, 1},
    {"", "", 0, 0},
    {"", "a", -1, -1},
    {"\xE9", "a", 1, 1},              // bytes compare unsigned
    {"ABC", "abc", -1, 0},
    {"abc", "ABD", 1, -1},
    {"_", "A", 1, -1},                // A-Z are compared as a-z, not the other way round
    {"same", "same", 0, 0},
    {nullptr, "a", -2, -2},
    {"a", nullptr, -2, -2},
    {nullptr, nullptr, -2, -2},
};

TEST(CallstrCompare, ComparisonTable) {
  for (const CompareCase& c : compare_cases) {
    // Nulls are replaced because building a std::string from a null pointer is undefined.
    const std::string label = std::string(c.a ? c.a : "(null)") + " / " + (c.b ? c.b : "(null)");
    EXPECT_EQ(callstr_cmp(c.a, c.b), c.cmp) << label;
    EXPECT_EQ(callstr_casecmp(c.a, c.b), c.casecmp) << label;
    // The limit of 100 is longer than any string in the table, so the bounded functions must stop
    // at the terminating zero and agree with the unbounded ones.
    EXPECT_EQ(callstr_ncmp(c.a, c.b, 100), c.cmp) << label;
    EXPECT_EQ(callstr_ncasecmp(c.a, c.b, 100), c.casecmp) << label;
  }
}

TEST(CallstrCompare, BoundedComparison) {
  struct Case {
    const char* a;
    const char* b;
    uint64_t n;
    int32_t ncmp;
    int32_t ncasecmp;
  };
  // The terminating zero takes part in the comparison: "ab" and "abc" are equal over 2 characters,
  // but at 3 the zero meets 'c' and gives -1. A null is reported even when the limit is 0.
  const Case cases[] = {
      {"abcX", "abcY", 3, 0, 0},
      {"abcX", "abcY", 4, -1, -1},
      {"abcX", "abcY", 0, 0, 0},
      {"ABcX", "abcY", 3, -1, 0},
      {"ab", "abc", 2, 0, 0},
      {"ab", "abc", 3, -1, -1},
      {nullptr, "a", 0, -2, -2},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(callstr_ncmp(c.a, c.b, c.n), c.ncmp) << c.n;
    EXPECT_EQ(callstr_ncasecmp(c.a, c.b, c.n), c.ncasecmp) << c.n;
  }
}

// ---- Search ----

TEST(CallstrSearch, SearchTable) {
  // Named arrays give each search and its offset calculation the same object; two equal literals
  // need not share an address.
  const char hello[] = "hello";
  const char accented[] = "caf\xE9";
  struct Case {
    const char* found;
    const char* text;
    int32_t offset;  // -1: null
  };
  // The searches run while this table is built. Rows that expect null never use their text
  // pointer, so it may be null too. An empty pattern matches at the start of "hello" but not in an
  // empty text.
  const Case cases[] = {
      {callstr_chr(hello, 'l'), hello, 2},
      {callstr_rchr(hello, 'l'), hello, 3},
      {callstr_chr(hello, 0), hello, 5},
      {callstr_rchr(hello, 0), hello, 5},
      {callstr_chr(hello, 'z'), hello, -1},
      {callstr_rchr(hello, 'z'), hello, -1},
      {callstr_chr(accented, 0xE9), accented, 3},
      {callstr_rchr(accented, 0xE9), accented, 3},
      {callstr_chr(nullptr, 'a'), nullptr, -1},
      {callstr_rchr(nullptr, 'a'), nullptr, -1},
      {callstr_str("abc", "cd"), nullptr, -1},
      {callstr_str(hello, ""), hello, 0},
      {callstr_str("", ""), nullptr, -1},
      {callstr_str("", "a"), nullptr, -1},
      {callstr_str(hello, "llo"), hello, 2},
      {callstr_str(hello, "hello!"), nullptr, -1},
      {callstr_str(accented, "f\xE9"), accented, 2},
      {callstr_str(nullptr, "a"), nullptr, -1},
      {callstr_str(hello, nullptr), nullptr, -1},
  };
  int row = 0;
  for (const Case& c : cases) {
    if (c.offset < 0) {
      EXPECT_EQ(c.found, nullptr) << "row " << row;
    } else {
      EXPECT_EQ(c.found - c.text, c.offset) << "row " << row;
    }
    ++row;
  }
  // "ab" occurs at offsets 1 and 3; the first one must be returned, after the partial match at
  // offset 0 fails.
  const char repeated[] = "aabab";
  EXPECT_EQ(callstr_str(repeated, "ab"), repeated + 1);
}

// ---- Copy and append ----

TEST(CallstrCopy, CopiesAndAppends) {
  // Each step builds on the text left by the one before. The longest result, "abcdefgxy", needs 10
  // bytes with its zero.
  char buffer[16];
  EXPECT_EQ(callstr_cpy(buffer, "abc"), buffer);
  EXPECT_STREQ(buffer, "abc");
  EXPECT_EQ(callstr_cat(buffer, "de"), buffer);
  EXPECT_STREQ(buffer, "abcde");
  EXPECT_EQ(callstr_ncat(buffer, "fghij", 2), buffer);
  EXPECT_STREQ(buffer, "abcdefg");
  EXPECT_EQ(callstr_ncat(buffer, "xy", 10), buffer);
  EXPECT_STREQ(buffer, "abcdefgxy");
  EXPECT_EQ(callstr_ncat(buffer, "z", 0), buffer);
  EXPECT_STREQ(buffer, "abcdefgxy");
  EXPECT_EQ(callstr_len(buffer), 9u);
  EXPECT_EQ(callstr_len(""), 0u);
  // A null gives 2^32 - 1, which keeps it distinct from the empty string's 0.
  EXPECT_EQ(callstr_len(nullptr), 4294967295u);
  EXPECT_EQ(callstr_cpy(nullptr, "a"), nullptr);
  EXPECT_EQ(callstr_cpy(buffer, nullptr), nullptr);
  EXPECT_EQ(callstr_cat(nullptr, "a"), nullptr);
  EXPECT_EQ(callstr_ncpy(nullptr, "a", 3), nullptr);
}

// An append whose source is the destination's own text, or a part of it, appends the text as it was
// before the append: the source is measured before its terminating zero is overwritten.
TEST(CallstrCopy, AppendingTheDestinationsOwnTextDoublesIt) {
  struct Case {
    uint64_t from;  // offset of the source in the destination
    int64_t n;      // -1 for callstr_cat
    const char* expected;
  };
  // From offset 1 the source is "bc", giving "abcbc"; from offset 3 it is just the terminating
  // zero, so nothing is added. The longest result takes 7 of the buffer's 8 bytes.
  const Case cases[] = {
      {0, -1, "abcabc"}, {1, -1, "abcbc"}, {3, -1, "abc"},     {0, 2, "abcab"},
      {0, 10, "abcabc"}, {2, 1, "abcc"},   {0, 0, "abc"},
  };
  for (const Case& c : cases) {
    char buffer[8] = "abc";
    char* result = c.n < 0 ? callstr_cat(buffer, buffer + c.from)
                           : callstr_ncat(buffer, buffer + c.from, static_cast<uint64_t>(c.n));
    EXPECT_EQ(result, buffer);
    EXPECT_STREQ(buffer, c.expected) << c.from << " " << c.n;
  }
}

TEST(CallstrCopy, NullArgumentLeavesTheDestinationAndGivesItBack) {
  char buffer[8] = "abc";
  EXPECT_EQ(callstr_ncpy(buffer, nullptr, 3), buffer);
  EXPECT_EQ(callstr_cat(buffer, nullptr), buffer);
  EXPECT_EQ(callstr_ncat(buffer, nullptr, 3), buffer);
  EXPECT_STREQ(buffer, "abc");
  EXPECT_EQ(callstr_ncat(nullptr, "a", 3), nullptr);
}

TEST(CallstrCopy, BoundedCopyNeitherPadsNorTerminatesALongerSource) {
  char buffer[8];
  // The X fill exposes every byte the copy leaves alone. Comparing all 8 bytes by length is needed
  // because a C string comparison would stop at the zero, or run on when none was written.
  std::memset(buffer, 'X', sizeof(buffer));
  EXPECT_EQ(callstr_ncpy(buffer, "ab", 6), buffer);
  EXPECT_EQ(std::string(buffer, 8), std::string("ab\0XXXXX", 8));
  std::memset(buffer, 'X', sizeof(buffer));
  EXPECT_EQ(callstr_ncpy(buffer, "abcdef", 3), buffer);
  EXPECT_EQ(std::string(buffer, 8), "abcXXXXX");
  std::memset(buffer, 'X', sizeof(buffer));
  EXPECT_EQ(callstr_ncpy(buffer, "abc", 0), buffer);
  EXPECT_EQ(std::string(buffer, 8), "XXXXXXXX");
}

// ---- Character classes ----

TEST(CallstrClasses, OnlyAsciiCounts) {
  // The range takes in negatives, bytes above ASCII and values wider than a byte, such as 0x141,
  // whose low byte is 'A' but which must not count as a letter.
  for (int32_t c = -2; c < 0x200; ++c) {
    // Also guards the std calls, which are undefined for negative values other than EOF and for
    // values above 255.
    const bool ascii = c >= 0 && c < 0x80;
    // The std functions may return any nonzero value for true, while callstr must return exactly
    // 1.
    EXPECT_EQ(callstr_isspace(c), ascii && std::isspace(c) ? 1 : 0) << c;
    EXPECT_EQ(callstr_isdigit(c), ascii && std::isdigit(c) ? 1 : 0) << c;
    EXPECT_EQ(callstr_isxdigit(c), ascii && std::isxdigit(c) ? 1 : 0) << c;
    EXPECT_EQ(callstr_isalpha(c), ascii && std::isalpha(c) ? 1 : 0) << c;
    EXPECT_EQ(callstr_isalnum(c), ascii && std::isalnum(c) ? 1 : 0) << c;
    EXPECT_EQ(callstr_isprint(c), ascii && std::isprint(c) ? 1 : 0) << c;
    EXPECT_EQ(callstr_isupper(c), ascii && std::isupper(c) ? 1 : 0) << c;
    EXPECT_EQ(callstr_tolower(c), ascii ? std::tolower(c) : c) << c;
  }
}

}  // namespace
