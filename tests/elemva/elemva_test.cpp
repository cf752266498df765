/*
 * Runs the elemva value checks over literal strings and compares the returned verdict, the
 * converted result and the position at which a refused value goes wrong. Positions count code
 * points from zero. The fixture turns literals into ustring handles and keeps them until teardown,
 * so a test can pass a fresh handle straight into a call. The table-driven tests reset their
 * outputs before each call, which separates an output the call wrote from one it left alone. The
 * last two tests cover appending text without its white space and turning a text index into a line
 * and column.
 */
#include "elemva/elemva.h"

#include <gtest/gtest.h>

#include <string>

#include "support/units_fixture.h"

namespace {

class ValueChecks : public UnitsUpTo<unit_index_elemva> {
 protected:
  // The strings go before the base class tears down, so that ustring_object_destroy still runs
  // with the units up.
  void TearDown() override {
    for (ustring s : made_) ustring_object_destroy(s);
    UnitsUpTo<unit_index_elemva>::TearDown();
  }

  ustring make(const std::u32string& text) {
    const ustring s = ustring_object_create();
    // Recorded before the load, so the handle is destroyed in TearDown even when the load
    // expectation fails.
    made_.push_back(s);
    // An empty text skips the load and leaves the string as it was created.
    if (!text.empty()) {
      // The size counts char32_t units, not bytes. The cast is there because buffer_record holds a
      // non-const pointer.
      buffer_record buffer{static_cast<uint32_t>(text.size()), const_cast<char32_t*>(text.data())};
      EXPECT_EQ(ustring_load_from_buffer(s, &buffer, 0), 1);
    }
    return s;
  }
  // Widens each char to one code point, which is right for ASCII only; a UTF-8 sequence would
  // become several wrong code points.
  ustring make(const std::string& ascii) { return make(std::u32string(ascii.begin(), ascii.end())); }

  std::u32string text_of(ustring s) {
    // Sized from the string's own length, so the save has room for every code point; an empty
    // string skips the save.
    std::u32string text(static_cast<size_t>(ustring_length(s)), U'\0');
    buffer_record buffer{static_cast<uint32_t>(text.size()), text.data()};
    uint32_t count = 0;
    if (!text.empty()) ustring_save_to_buffer(s, &buffer, &count);
    return text;
  }

 private:
  std::vector<ustring> made_;
};

// Negative, and no expected result in the tables, so it cannot be mistaken for a position or a
// value that a check wrote.
constexpr int32_t untouched = -99;

TEST_F(ValueChecks, DecimalIntegers) {
  struct Case {
    const char* value;
    int32_t passes;
    // Holds the converted number when passes is 1 and the position of the fault when it is 0.
    int32_t result_or_pos;
  };
  // Overflow is reported at the digit that leaves the int32_t range: in "99999999999" that is the
  // tenth digit, index 9. "123456789012" is out of range from index 10 on but is refused at 11,
  // its twelfth character; the longest passing row, "-2147483647", has eleven. A leading zero is
  // refused at the zero itself, so "007" gives 0 and "-05" gives 1.
  const Case cases[] = {
      {"0", 1, 0},          {"-5", 1, -5},        {"007", 0, 0},         {"-0", 0, 1},
      {"-", 0, 0},          {"1-2", 0, 1},        {"2147483647", 1, 2147483647},
      {"2147483648", 0, 9}, {"-2147483647", 1, -2147483647},          {"123456789012", 0, 11},
      {"12a", 0, 2},        {"-05", 0, 1},        {"99999999999", 0, 9},
  };
  for (const Case& c : cases) {
    int32_t result = untouched;
    int32_t pos = untouched;
    EXPECT_EQ(elemva_value_is_num(make(std::string(c.value)), &result, &pos), c.passes) << c.value;
    EXPECT_EQ(c.passes == 1 ? result : pos, c.result_or_pos) << c.value;
  }
  int32_t result = untouched;
  int32_t pos = untouched;
  EXPECT_EQ(elemva_value_is_num(make(std::string()), &result, &pos), 0);
  EXPECT_EQ(pos, untouched);  // an empty value writes no position
  // A null result pointer fails even though the value is a good number, and so does the handle 0
  // below.
  EXPECT_EQ(elemva_value_is_num(make(std::string("1")), nullptr, &pos), 0);
  EXPECT_EQ(elemva_value_is_num(0, &result, &pos), 0);
}

TEST_F(ValueChecks, DecimalNumbers) {
  struct Case {
    const char* value;
    uint32_t decimals;
    int32_t passes;
    double result;
    int32_t pos;
  };
  // An empty value passes as 0.0 here, unlike in the integer check. Too many decimals are refused
  // at the first one in excess, so "12.25" with one decimal gives 4, and with none allowed the
  // point itself is refused. A zero before the point is refused too: "0.5" at 0, "-0.5" at 1. The
  // digits of "21474836.48" without the point make 2147483648, one past the int32_t maximum, and
  // the last of them has index 10.
  const Case cases[] = {
      {"12.5", 1, 1, 12.5, 0},    {"12", 1, 1, 12.0, 0},     {"12.25", 1, 0, 0, 4},
      {".5", 1, 0, 0, 0},         {"12.", 1, 0, 0, 2},       {"-.5", 1, 0, 0, 1},
      {"0.5", 1, 0, 0, 0},        {"-12.75", 2, 1, -12.75, 0}, {"", 1, 1, 0.0, 0},
      {"0", 1, 1, 0.0, 0},        {"3.5", 0, 0, 0, 1},       {"1x", 1, 0, 0, 1},
      {"-0.5", 2, 0, 0, 1},       {"21474836.48", 2, 0, 0, 10},
      // A second point is refused at its position.
      {"1.2.3", 2, 0, 0, 3},      {"10..5", 2, 0, 0, 3},
  };
  for (const Case& c : cases) {
    // No row expects -1, so a passing call that wrote no result would show.
    double result = -1;
    int32_t pos = untouched;
    EXPECT_EQ(elemva_value_is_float(make(std::string(c.value)), c.decimals, &result, &pos), c.passes)
        << c.value;
    if (c.passes == 1) {
      EXPECT_DOUBLE_EQ(result, c.result) << c.value;
    } else {
      EXPECT_EQ(pos, c.pos) << c.value;
    }
  }
  double result = 0;
  int32_t pos = 0;
  EXPECT_EQ(elemva_value_is_float(make(std::string(26, '1')), 2, &result, &pos), 0);
  // Index 25 is the twenty-sixth character: the length is what gets reported, not the overflow,
  // which these digits reach much earlier.
  EXPECT_EQ(pos, 25);
}

TEST_F(ValueChecks, HexadecimalNumbers) {
  uint32_t result = 7;
  int32_t pos = untouched;
  EXPECT_EQ(elemva_value_is_hexanum(make(std::string("ff")), &result, &pos), 1);
  EXPECT_EQ(result, 255u);
  // An empty value passes and writes 0 over the 255 left by the call before.
  EXPECT_EQ(elemva_value_is_hexanum(make(std::string("")), &result, &pos), 1);
  EXPECT_EQ(result, 0u);
  EXPECT_EQ(elemva_value_is_hexanum(make(std::string("FFFFFFFF")), &result, &pos), 1);
  EXPECT_EQ(result, 4294967295u);
  EXPECT_EQ(elemva_value_is_hexanum(make(std::string("123456789")), &result, &pos), 0);
  // Eight digits fill a uint32_t, so the ninth, at index 8, is the one refused.
  EXPECT_EQ(pos, 8);
  EXPECT_EQ(elemva_value_is_hexanum(make(std::string("0g")), &result, &pos), 0);
  EXPECT_EQ(pos, 1);
}

TEST_F(ValueChecks, CharacterClassesAndLength) {
  int32_t pos = untouched;
  EXPECT_EQ(elemva_value_is_ascii(make(U"ab\u00e9"), &pos), 0);
  EXPECT_EQ(pos, 2);
  EXPECT_EQ(elemva_value_is_ascii(make(U""), &pos), 1);
  EXPECT_EQ(elemva_value_is_alpha(make(U"abZ1"), &pos), 0);
  EXPECT_EQ(pos, 3);
  EXPECT_EQ(elemva_value_is_alpha_num(make(U"ab-1"), &pos), 0);
  EXPECT_EQ(pos, 2);
  EXPECT_EQ(elemva_value_is_alpha_num(make(U"abZ19"), &pos), 1);
  // Both bounds belong to the range: "b" at index 1 passes and "c" at index 2 is refused.
  EXPECT_EQ(elemva_value_is_in_range(make(U"abc"), 'a', 'b', &pos), 0);
  EXPECT_EQ(pos, 2);
  EXPECT_EQ(elemva_value_is_empty(make(U" \t\r\n")), 1);
  // The no-break space U+00A0 does not count as white space, so this value is not empty.
  EXPECT_EQ(elemva_value_is_empty(make(U" \u00a0")), 0);
  EXPECT_EQ(elemva_value_check_length(make(U"abc"), 3, 3), 1);
  EXPECT_EQ(elemva_value_check_length(make(U"abc"), 4, 9), 0);
  // The handle 0 fails although a length of 0 would lie within 0 to 9.
  EXPECT_EQ(elemva_value_check_length(0, 0, 9), 0);
}

TEST_F(ValueChecks, UriSuccesses) {
  struct Case {
    const char32_t* value;
    int32_t scheme;
  };
  // Code points beyond ASCII pass in host, path and query. A "?" after "#" belongs to the
  // fragment, and both query and fragment may be empty. A host label may start with a digit as
  // long as it is not the last one.
  const Case cases[] = {
      {U"http://example.org", 401},
      {U"https://www.example.org:8443/a/b?x=1&y=%20#top", 402},
      {U"https://h\u00e9.example/\u00e9t\u00e9//x?q=\ue000", 402},
      {U"http://a.b/?#", 401},
      {U"http://a.b#frag?x", 401},
      {U"http://1a.b-c.d:65535", 401},
      {U"mailto:ab@cd.ef", 403},
      {U"mailto:jo.doe@example.org?subject=hello%20there", 403},
  };
  for (const Case& c : cases) {
    int32_t scheme = 0;
    int32_t cause = 0;
    int32_t pos = untouched;
    EXPECT_EQ(elemva_value_is_uri(make(std::u32string(c.value)), &scheme, &cause, &pos), 1)
        << "cause " << cause << " at " << pos;
    EXPECT_EQ(scheme, c.scheme);
  }
}

TEST_F(ValueChecks, UriFaultsWithTheirCauseAndPosition) {
  struct Case {
    std::u32string value;
    int32_t cause;
    int32_t pos;
  };
  const Case cases[] = {
      {U"", 510, 0},
      {U"http://a.b/" + std::u32string(2038, U'x'), 511, 0},
      {U"httpexample", 512, 0},
      {U":x", 513, 0},
      {U"1ttp://a.b", 514, 0},
      {U"ht_p://a.b", 514, 2},
      {U"http:", 515, 4},
      {U"http://a.b/c d", 516, 12},
      {U"http://a.b/%4g", 517, 11},
      {U"http://a.b/%4", 517, 11},
      {U"abcdefghijklmnopqrstuvwxy://a", 518, 0},
      {U"HTTP://a.b", 518, 0},
      {U"ftp://a.b", 518, 0},
      {U"http:?x", 519, 5},
      {U"http:a.b", 520, 5},
      {U"http:/a.b", 520, 6},
      {U"http:///x", 521, 7},
      {U"http://:80", 522, 7},
      {U"http://a.1b", 523, 9},
      {U"http://192.168.0.1", 523, 17},
      {U"http://a..b", 523, 9},
      {U"http://a.", 523, 9},
      {U"http://-a.b", 523, 7},
      {U"http://a-.b", 523, 8},
      {U"http://a_b.c", 523, 8},
      {U"http://a.b:", 524, 10},
      {U"http://a.b:080", 525, 11},
      {U"http://a.b:8x", 525, 11},
      {U"http://a.b:0", 526, 11},
      {U"http://a.b:65536", 527, 11},
      {U"http://a.b:99999999999999", 527, 11},
      {U"http://a.b/./c", 528, 11},
      {U"http://a.b/x/..", 528, 13},
      {U"http://a.b/x<y", 528, 12},
      {U"http://a.b/?x<y", 529, 13},
      {U"http://a.b/#x#y", 530, 13},
      {U"http://a.b/#x\ue000", 530, 13},
      {U"mailto:", 515, 6},
      {U"mailto:?subject=x", 534, 7},  // without "@" the whole rest is the address
      {U"mailto:a@b.c", 532, 7},
      {U"mailto:" + std::u32string(120, U'a') + U"@example.org", 533, 7},
      {U"mailto:abcdefgh", 534, 7},
      {U"mailto:@abcdef", 535, 7},
      {U"mailto:.ab@cd.ef", 536, 7},
      {U"mailto:a..b@cd.ef", 536, 9},
      {U"mailto:ab.@cd.ef", 536, 9},
      {U"mailto:a(b@cd.ef", 536, 8},
      {U"mailto:abcdef@", 537, 13},
      {U"mailto:abc@d.4e", 538, 13},
      {U"mailto:abc@de.fg?", 539, 16},
      {U"mailto:abc@de.fg?subject", 540, 16},
      {U"mailto:abc@de.fg?Subject=x", 541, 17},
      {U"mailto:abc@de.fg?subject=", 542, 24},
      {U"mailto:abc@de.fg?subject=" + std::u32string(79, U'a'), 543, 25},
      {U"mailto:abc@de.fg?subject=a&b", 544, 26},
  };
  for (const Case& c : cases) {
    int32_t scheme = untouched;
    int32_t cause = 0;
    int32_t pos = untouched;
    EXPECT_EQ(elemva_value_is_uri(make(c.value), &scheme, &cause, &pos), 0)
        << std::string(c.value.begin(), c.value.end());
    EXPECT_EQ(cause, c.cause) << std::string(c.value.begin(), c.value.end());
    EXPECT_EQ(pos, c.pos) << std::string(c.value.begin(), c.value.end());
    // A refused value leaves the scheme unwritten, even when the scheme itself was recognised.
    EXPECT_EQ(scheme, untouched);
  }
}

TEST_F(ValueChecks, TrimConcatAppendsAllButWhiteSpace) {
  const ustring target = make(U"x");
  EXPECT_EQ(elemva_value_trim_concat(target, make(U" a b\tc ")), 1);
  EXPECT_EQ(text_of(target), U"xabc");
  // A source of white space only still succeeds and appends nothing.
  EXPECT_EQ(elemva_value_trim_concat(target, make(U" \n ")), 1);
  EXPECT_EQ(text_of(target), U"xabc");
  // A string cannot be appended to itself; the call refuses this and the handle 0.
  EXPECT_EQ(elemva_value_trim_concat(target, target), 0);
  EXPECT_EQ(elemva_value_trim_concat(0, target), 0);
}

TEST_F(ValueChecks, FreeTextPositions) {
  const ustring content = make(U"ab\ncd\nef");
  // Each segment starts with a text index and the line and column where that index stands. The
  // newlines in the text are at 2 and 5, so the second segment begins at the "e", index 6.
  const ksdlelem_freetext_segment segments[] = {{0, 4, 10, 0, 0}, {6, 9, 3, 0, 0}};
  struct Case {
    uint32_t index;
    uint32_t count;
    int32_t line;
    int32_t column;
  };
  const Case cases[] = {{0, 2, 4, 10}, {1, 2, 4, 11}, {3, 2, 5, 1}, {4, 2, 5, 2},
                        {6, 2, 9, 3},  {7, 2, 9, 4},  {7, 1, 6, 2}};
  for (const Case& c : cases) {
    int32_t out[2] = {};
    ASSERT_EQ(elemva_get_freetext_content_pos_from_index(content, segments, c.count, c.index, out),
              1);
    EXPECT_EQ(out[0], c.line) << c.index;
    EXPECT_EQ(out[1], c.column) << c.index;
  }
  int32_t out[2] = {};
  // The text has eight code points, so index 8 is the first one outside it.
  EXPECT_EQ(elemva_get_freetext_content_pos_from_index(content, segments, 2, 8, out), 0);
  EXPECT_EQ(elemva_get_freetext_content_pos_from_index(content, segments, 0, 1, out), 0);
  EXPECT_EQ(elemva_get_freetext_content_pos_from_index(content, nullptr, 2, 1, out), 0);
}

}  // namespace
