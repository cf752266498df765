/*
 * Checks the text string calls through their public interface, with code points given and read
 * back as std::u32string. Tests built on the Strings fixture get a running unit; make registers
 * each string for destruction at the end, and TearDown then compares the heap block count with the
 * one at the start. Most expectations sit in tables of cases, run in order and sometimes on one
 * shared string, so a row can depend on the one before it. Failing calls are followed by a look at
 * the string or the output, because a refusal has to leave a known state. Larger sweeps compare
 * the results with the Unicode data files, with std::u32string searches, or with a second call
 * that must end the same way.
 */
#include "ustring/ustring.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdio>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "support/shared_data.h"
#include "ustring_fixture.h"

namespace {

// Counted in code points, not bytes; an array of this length takes 4 MiB.
constexpr int32_t max_length = 1048576;

// ---- Life cycle ----

TEST_F(Strings, HandlesAndLifeCycle) {
  const ustring s = make(U"abc");
  EXPECT_EQ(ustring_object_is(s), 1);
  EXPECT_EQ(ustring_object_is(0), 0);
  EXPECT_EQ(ustring_object_is(s + 1), 0);
  EXPECT_EQ(ustring_length(s), 3);
  EXPECT_EQ(ustring_is_empty(s), 0);
  // A handle that names no string gives -1 as length but 0 from is_empty. A 0 from is_empty
  // therefore does not prove that there is content to read.
  EXPECT_EQ(ustring_length(0), -1);
  EXPECT_EQ(ustring_is_empty(0), 0);

  const ustring t = ustring_object_create();
  ASSERT_NE(t, 0u);
  EXPECT_EQ(ustring_is_empty(t), 1);
  EXPECT_EQ(ustring_length(t), 0);
  EXPECT_EQ(ustring_get_min_capacity(t), 0);
  EXPECT_EQ(ustring_object_destroy(t), 1);
  EXPECT_EQ(ustring_object_is(t), 0);
  // A second destroy reports 0 and does no harm, which TearDown relies on: it destroys every
  // string from make, even those a test has already destroyed.
  EXPECT_EQ(ustring_object_destroy(t), 0);
  EXPECT_EQ(ustring_length(t), -1);
}

// The code points read in place, for a short string kept in its record and a long one on the heap:
// the count and the very characters; an empty string gives none, a dead handle or a null pointer
// fails.
TEST_F(Strings, CodePointsAreReadInPlace) {
  for (const std::u32string& text : {std::u32string(U"ab\u00E9"), std::u32string(100, U'x')}) {
    const ustring s = make(text);
    const uint32_t* chars = nullptr;
    int32_t length = 0;
    ASSERT_EQ(ustring_get_characters(s, &chars, &length), 1);
    ASSERT_EQ(length, static_cast<int32_t>(text.size()));
    std::u32string got;
    // The characters are read by count, as no terminating zero is promised.
    for (size_t i = 0; i < text.size(); ++i) got += static_cast<char32_t>(chars[i]);
    EXPECT_EQ(got, text);
  }
  const uint32_t* chars = nullptr;
  // Starts at -1 so that the 0 expected below must have been written by the call.
  int32_t length = -1;
  EXPECT_EQ(ustring_get_characters(make(U""), &chars, &length), 1);
  EXPECT_EQ(length, 0);
  EXPECT_EQ(ustring_get_characters(0, &chars, &length), 0);
  EXPECT_EQ(ustring_get_characters(make(U"a"), nullptr, &length), 0);
  EXPECT_EQ(ustring_get_characters(make(U"a"), &chars, nullptr), 0);
}

// The inline read gives what the call gives, for a string kept in its record, one on the heap, an
// empty one, a destroyed one, none and a handle of another class.
TEST_F(Strings, InlineReadGivesWhatTheCallGives) {
  const ustring short_one = make(U"ab\u00E9");
  const ustring long_one = make(std::u32string(100, U'x'));
  const ustring empty = make(U"");
  const ustring dead = ustring_object_create();
  ASSERT_EQ(ustring_object_destroy(dead), 1);
  // Adding 1 << 22 to a live handle leaves its low 22 bits alone, so the slot still matches a live
  // string while the class does not. The read must reject it on the class part.
  const struct {
    ustring s;
    int32_t result;
  } cases[] = {{short_one, 1}, {long_one, 1}, {empty, 1},
               {dead, 0},      {0, 0},        {short_one + (uint32_t{1} << 22), 0}};
  for (const auto& c : cases) {
    const uint32_t* called = nullptr;
    // Both calls start from the same pointer and length, so the last two comparisons mean
    // something for refused handles too: the two must agree on what they leave in the outputs when
    // they fail.
    int32_t called_length = -7;
    const uint32_t* read = nullptr;
    int32_t read_length = -7;
    EXPECT_EQ(ustring_read_characters(c.s, &read, &read_length), c.result) << c.s;
    EXPECT_EQ(ustring_get_characters(c.s, &called, &called_length), c.result) << c.s;
    EXPECT_EQ(read, called) << c.s;
    EXPECT_EQ(read_length, called_length) << c.s;
  }
}

// The prefetch hint, alone and in a batch, changes no string and passes over handles that name
// none: a destroyed string, 0, a handle of another class and slots past any ever used.
TEST_F(Strings, PrefetchingChangesNothingAndSkipsHandlesOfNoString) {
  const ustring short_one = make(U"ab\u00E9");
  const ustring long_one = make(std::u32string(100, U'x'));
  const ustring dead = ustring_object_create();
  ASSERT_EQ(ustring_object_destroy(dead), 1);
  // With the slot bits cleared, any slot of the string class can be named by OR-ing in a number.
  // The list below uses 0x1000, the highest slot the mask allows, and slot 0.
  const uint32_t class_part = short_one & ~rootclass_slot_mask;
  const ustring handles[] = {short_one,
                             long_one,
                             dead,
                             0,
                             short_one + (uint32_t{1} << 22),
                             class_part | 0x1000,
                             class_part | rootclass_slot_mask,
                             class_part};
  // One batch value is taken before the loop and serves all the handles, live or not; the single
  // and the batched hint are both given for each handle.
  const ustring_prefetch_batch batch = ustring_prefetch_begin();
  for (const ustring s : handles) {
    ustring_prefetch_for_writing(s);
    ustring_prefetch_in_batch(batch, s);
  }
  // The hints return nothing to check, so the proof is in the strings: contents unchanged, and the
  // destroyed one not brought back to life.
  EXPECT_EQ(text_of(short_one), U"ab\u00E9");
  EXPECT_EQ(text_of(long_one), std::u32string(100, U'x'));
  EXPECT_EQ(ustring_object_is(dead), 0);
}

// Strings made and destroyed many at a time: each made one is a live empty string, and a destroy
// frees the arrays of the live ones (the fixture checks every heap block comes back) and skips the
// rest.
TEST_F(Strings, ManyAtOnce) {
  ustring made[3] = {};
  ASSERT_EQ(ustring_object_create_many(made, 3), 1);
  for (ustring s : made) {
    EXPECT_EQ(ustring_is_empty(s), 1);
    EXPECT_EQ(ustring_get_min_capacity(s), 0);
  }
  const std::u32string long_text(100, U'x');
  // The three strings now differ in what a destroy has to free: a short text, a reserve of 500
  // code points with no text, and nothing at all.
  ASSERT_EQ(ustring_from_string(made[0], "short", 0), 1);
  ASSERT_EQ(ustring_set_min_capacity(made[1], 500), 1);
  const ustring loose = make(long_text);
  // Seven entries but three destroys: made[0], the first made[1] and made[2] count. The 0, the
  // repeated made[1], the already destroyed loose and the handle after it are passed over. The
  // repeat shows that an entry must be checked when its turn comes, not once for the batch
  // beforehand.
  const ustring batch[] = {made[0], 0, made[1], made[1], made[2], loose, loose + 1};
  ASSERT_EQ(ustring_object_destroy(loose), 1);
  EXPECT_EQ(ustring_object_destroy_many(batch, 7), 3);
  for (ustring s : made) EXPECT_EQ(ustring_object_is(s), 0);
  // A null array with a nonzero count gives 0 from both calls.
  EXPECT_EQ(ustring_object_destroy_many(nullptr, 2), 0);
  EXPECT_EQ(ustring_object_create_many(nullptr, 2), 0);
}

TEST_F(Strings, TakeoffTwiceIsRefusedAndLandingWithLiveStringsFails) {
  // The fixture has already started the unit, so this second start is refused and must leave it
  // running.
  EXPECT_EQ(ustring_unit_takeoff(), 0);
  EXPECT_EQ(ustring_unit_is_cruising(), 1);
  const ustring s = ustring_object_create();
  ASSERT_NE(s, 0u);
  // The failed landing still takes the unit down. From here on s counts as dead and nothing can be
  // created. TearDown sees that the unit is not cruising, so it skips the destroys, the block
  // count and the landing; s itself was made without make and is not on the fixture's list.
  EXPECT_EQ(ustring_unit_landing(), 0);  // the class still has a live object
  EXPECT_EQ(ustring_unit_is_cruising(), 0);
  EXPECT_EQ(ustring_unit_landing(), 0);  // already down
  EXPECT_EQ(ustring_object_is(s), 0);
  const uint32_t* characters = nullptr;
  int32_t length = 0;
  EXPECT_EQ(ustring_read_characters(s, &characters, &length), 0);
  EXPECT_EQ(ustring_object_create(), 0u);
}

// ---- The valid character set ----

TEST_F(Strings, CharExtendAcceptsOnlyTheValidSet) {
  struct Case {
    uint32_t c;
    bool valid;
  };
  // The values sit on both sides of each edge of the valid set: the control characters around tab,
  // line feed and carriage return, the surrogates D800 to DFFF, the noncharacters FDD0 to FDEF,
  // and the last two code points of a plane. The two final rows lie beyond 10FFFF.
  const Case cases[] = {
      {0x0000, false},     {0x0008, false},   {0x0009, true},    {0x000A, true},
      {0x000B, false},     {0x000D, true},    {0x001F, false},   {0x0020, true},
      {0x007F, true},      {0xD7FF, true},    {0xD800, false},   {0xDFFF, false},
      {0xE000, true},      {0xFDCF, true},    {0xFDD0, false},   {0xFDEF, false},
      {0xFDF0, true},      {0xFFFD, true},    {0xFFFE, false},   {0xFFFF, false},
      {0x10000, true},     {0x1FFFE, false},  {0x1FFFF, false},  {0x20000, true},
      {0x10FFFD, true},    {0x10FFFE, false}, {0x10FFFF, false}, {0x110000, false},
      {0xFFFFFFFF, false},
  };
  const ustring s = make(U"x");
  for (const Case& c : cases) {
    EXPECT_EQ(ustring_is_unicode_char(c.c), c.valid ? 1 : 0) << std::hex << c.c;
    // One string runs through all the rows and grows with each valid one, so the expectation is
    // built from its text just before the call. A refused character must leave that text
    // untouched.
    const std::u32string before = text_of(s);
    EXPECT_EQ(ustring_char_extend(s, c.c), c.valid ? 1 : 0) << std::hex << c.c;
    if (c.valid) {
      EXPECT_EQ(text_of(s), before + static_cast<char32_t>(c.c));
    } else {
      EXPECT_EQ(text_of(s), before);
    }
  }
  EXPECT_EQ(ustring_char_extend(0, 'a'), 0);
}

// The valid set is XML 1.0's Char production less the Unicode noncharacters, and the private-use
// set is the Co ranges; both checked against the Unicode data files over every code point.
std::vector<std::pair<uint32_t, uint32_t>> ranges_from(const std::string& file,
                                                       const std::string& key) {
  // Collects inclusive ranges from the lines that contain the key, skipping comment lines. A file
  // that cannot be opened gives an empty list, which the caller has to catch by checking the size.
  std::vector<std::pair<uint32_t, uint32_t>> ranges;
  std::ifstream in(file);
  std::string line;
  while (std::getline(in, line)) {
    if (line.find(key) == std::string::npos || line.empty() || line[0] == '#') continue;
    unsigned first = 0;
    unsigned last = 0;
    // A line starting "FDD0..FDEF" fills both numbers and gives that range. One starting with a
    // lone code point stops after the first number, so the second scan records it as a range of
    // one.
    if (std::sscanf(line.c_str(), "%x..%x", &first, &last) == 2) {
      ranges.emplace_back(first, last);
    } else if (std::sscanf(line.c_str(), "%x", &first) == 1) {
      ranges.emplace_back(first, first);
    }
  }
  return ranges;
}

// Both ends belong to the range. The scan is linear, which is good enough for the few ranges used
// here.
bool in_ranges(const std::vector<std::pair<uint32_t, uint32_t>>& ranges, uint32_t c) {
  for (const auto& [first, last] : ranges) {
    if (c >= first && c <= last) return true;
  }
  return false;
}

TEST_F(Strings, CharacterSetsAgreeWithTheUnicodeData) {
  const std::string ucd = std::string(KPRT_SHARED_DIR) + "/data/ucd-7.0.0/";
  KPRT_REQUIRE_SHARED_FILE(ucd + "PropList.txt");
  const auto noncharacters = ranges_from(ucd + "PropList.txt", "; Noncharacter_Code_Point");
  // One range for FDD0 to FDEF and one for the last two code points of each of the 17 planes make
  // 18. The check also stops the test if the file could not be read or its format was not
  // understood, since an empty list would make the comparison below wrong.
  ASSERT_EQ(noncharacters.size(), 18u);
  // UnicodeData.txt gives each private-use block as a First and a Last line.
  std::vector<std::pair<uint32_t, uint32_t>> private_use;
  {
    std::ifstream in(ucd + "UnicodeData.txt");
    std::string line;
    uint32_t first = 0;
    while (std::getline(in, line)) {
      if (line.find(";Co;") == std::string::npos) continue;
      // stoul stops at the semicolon after the code point, so the whole line can be passed.
      const auto c = static_cast<uint32_t>(std::stoul(line, nullptr, 16));
      // A First line is remembered until its Last line closes the range; the pairing works because
      // the two follow each other in the file.
      if (line.find("First>") != std::string::npos) first = c;
      if (line.find("Last>") != std::string::npos) private_use.emplace_back(first, c);
    }
  }
  // The block in the basic plane and the two in planes 15 and 16.
  ASSERT_EQ(private_use.size(), 3u);
  // Runs 17 values past 10FFFF, where neither set has members. The checks inside are ASSERTs, so
  // one wrong boundary ends the test at the first code point instead of reporting over a million.
  for (uint32_t c = 0; c <= 0x110010; ++c) {
    const bool xml_char = c == 0x09 || c == 0x0A || c == 0x0D || (c >= 0x20 && c <= 0xD7FF) ||
                          (c >= 0xE000 && c <= 0xFFFD) || (c >= 0x10000 && c <= 0x10FFFF);
    const bool valid = xml_char && !in_ranges(noncharacters, c);
    ASSERT_EQ(ustring_is_unicode_char(c), valid ? 1 : 0) << std::hex << c;
    ASSERT_EQ(ustring_is_private_char(c), in_ranges(private_use, c) ? 1 : 0) << std::hex << c;
  }
}

TEST_F(Strings, MultiCharExtendTestsEveryCharacterFirst) {
  const ustring s = make(U"a");
  // The good 'b' comes before the bad character. A call that appended as it tested would leave
  // "ab", so the text compared below shows that nothing is stored until all the arguments have
  // passed.
  EXPECT_EQ(ustring_multi_char_extend2(s, 'b', 0xFFFE), 0);
  EXPECT_EQ(ustring_multi_char_extend3(s, 'b', 'c', 0xD800), 0);
  EXPECT_EQ(ustring_multi_char_extend3(s, 0x01, 'c', 'd'), 0);
  EXPECT_EQ(text_of(s), U"a");
  EXPECT_EQ(ustring_multi_char_extend2(s, 'b', 0x1F600), 1);
  EXPECT_EQ(ustring_multi_char_extend3(s, '\t', '\n', '\r'), 1);
  EXPECT_EQ(text_of(s), U"ab\U0001F600\t\n\r");
}

// ---- Length limit and capacity ----

TEST_F(Strings, TheLimitIsExactly1048576CodePoints) {
  // Full to the last place, so whatever adds even one code point has to be refused. The string
  // consists of one repeated letter, which makes every position a match for the replacement
  // further down.
  const std::u32string full(max_length, U'a');
  const ustring s = make(full);
  EXPECT_EQ(ustring_length(s), max_length);
  // Extending by 0 is allowed even when full, while a negative amount is refused rather than taken
  // as freeing room.
  EXPECT_EQ(ustring_can_extend(s, 0), 1);
  EXPECT_EQ(ustring_can_extend(s, 1), 0);
  EXPECT_EQ(ustring_can_extend(s, -1), 0);

  const ustring one = make(U"a");
  const ustring big = make(U"a");
  const char32_t b = U'b';
  buffer_record single{1, const_cast<char32_t*>(&b)};
  // Every way of adding one more code point is refused and leaves the string as it was.
  EXPECT_EQ(ustring_char_extend(s, 'b'), 0);
  EXPECT_EQ(ustring_multi_char_extend2(s, 'b', 'c'), 0);
  EXPECT_EQ(ustring_concat(s, one), 0);
  EXPECT_EQ(ustring_concat(s, s), 0);
  EXPECT_EQ(ustring_concat_copy(s, one, 1, 1), 0);
  EXPECT_EQ(ustring_load_from_buffer(s, &single, 1), 0);
  EXPECT_EQ(ustring_from_string(s, "b", 1), 0);
  EXPECT_EQ(ustring_from_int32(s, 7, 1), 0);
  EXPECT_EQ(ustring_from_uint32(s, 7, 1), 0);
  // Each "a" would become "aa", doubling the length, so the resulting size has to be worked out
  // before anything is replaced.
  EXPECT_EQ(ustring_find_and_replace(s, one, make(U"aa")), 0);
  // The ellipsis adds three points after the cut: 1048574 + 3 is one over the limit and is
  // refused. The later cut at 1048573 gives exactly 1048576 and works.
  EXPECT_EQ(ustring_trunc(s, max_length - 2, 1), 0);
  EXPECT_EQ(text_of(s), full);

  // Replacing content of the full length is fine; one more is not.
  EXPECT_EQ(ustring_full_copy(big, s), 1);
  EXPECT_EQ(ustring_length(big), max_length);
  EXPECT_EQ(ustring_trunc(big, max_length - 3, 1), 1);
  EXPECT_EQ(ustring_length(big), max_length);
  // Positions start at 1, so the last character sits at max_length itself.
  EXPECT_EQ(ustring_char(big, max_length), U'.');
  const std::u32string too_long(max_length + 1, U'a');
  buffer_record over{static_cast<uint32_t>(too_long.size()),
                     const_cast<char32_t*>(too_long.data())};
  EXPECT_EQ(ustring_load_from_buffer(one, &over, 0), 0);
  EXPECT_EQ(text_of(one), U"a");
  // The string holds one code point, so max_length - 1 more just fit and max_length do not. With
  // INT32_MAX the plain sum 1 + INT32_MAX overflows a signed 32-bit number, so the limit must be
  // tested without forming it.
  EXPECT_EQ(ustring_can_extend(one, max_length - 1), 1);
  EXPECT_EQ(ustring_can_extend(one, max_length), 0);
  EXPECT_EQ(ustring_can_extend(one, INT32_MAX), 0);
}

TEST_F(Strings, MinimumCapacityIsRoundedUpTo32) {
  const ustring s = make(U"abc");
  struct Case {
    uint32_t requested;
    int32_t ok;
    int32_t stored;
  };
  // The rows share one string, so a refused row expects the value stored by the row before it. 33
  // goes up to 64, and 1048545 is the smallest request that rounds to the full 1048576. Adding 31
  // to 0xFFFFFFFF in 32 bits wraps to 30, which would round down to 0 and look like a valid
  // request; it has to be refused.
  const Case cases[] = {{40, 1, 64},
                        {0, 1, 0},
                        {1, 1, 32},
                        {32, 1, 32},
                        {33, 1, 64},
                        {1048576, 1, 1048576},
                        {1048577, 0, 1048576},
                        {0xFFFFFFFF, 0, 1048576},
                        {1048545, 1, 1048576},
                        {100, 1, 128}};
  for (const Case& c : cases) {
    EXPECT_EQ(ustring_set_min_capacity(s, c.requested), c.ok) << c.requested;
    EXPECT_EQ(ustring_get_min_capacity(s), c.stored) << c.requested;
  }
  EXPECT_EQ(text_of(s), U"abc");
  // The two ways of emptying differ in the reserve: this one keeps the 128 that the request for
  // 100 became, while ustring_clear below drops it to 0. The character added between them gives
  // the second one something to empty.
  EXPECT_EQ(ustring_clear_keep_min_capacity(s), 1);
  EXPECT_EQ(ustring_length(s), 0);
  EXPECT_EQ(ustring_get_min_capacity(s), 128);
  EXPECT_EQ(ustring_char_extend(s, 'z'), 1);
  EXPECT_EQ(ustring_clear(s), 1);
  EXPECT_EQ(ustring_get_min_capacity(s), 0);
  EXPECT_EQ(ustring_is_empty(s), 1);
  EXPECT_EQ(ustring_get_min_capacity(0), -1);
  EXPECT_EQ(ustring_set_min_capacity(0, 32), 0);
  EXPECT_EQ(ustring_clear(0), 0);
  EXPECT_EQ(ustring_clear_keep_min_capacity(0), 0);
}

TEST_F(Strings, GrowingAndShrinkingKeepsTheContent) {
  // Appends across many growth steps, cuts and regrowth: the content must survive every resize.
  const ustring s = make();
  std::u32string expected;
  for (uint32_t i = 0; i < 5000; ++i) {
    // The letters repeat every 26 places, so a block lost or moved during a resize would usually
    // show up as a break in the sequence.
    const char32_t c = U'a' + static_cast<char32_t>(i % 26);
    ASSERT_EQ(ustring_char_extend(s, c), 1);
    expected += c;
  }
  EXPECT_EQ(text_of(s), expected);
  // Cutting 5000 code points to 40 leaves the content far smaller than the array that held it. The
  // concatenation that follows then reads from the very string it extends.
  ASSERT_EQ(ustring_trunc(s, 40, 0), 1);
  expected.resize(40);
  EXPECT_EQ(text_of(s), expected);
  ASSERT_EQ(ustring_concat(s, s), 1);
  expected += expected;
  EXPECT_EQ(text_of(s), expected);
  // Raises the room well above the 80 code points held and then gives the reserve up again;
  // neither step may touch the content.
  ASSERT_EQ(ustring_set_min_capacity(s, 3000), 1);
  ASSERT_EQ(ustring_set_min_capacity(s, 0), 1);
  EXPECT_EQ(text_of(s), expected);
}

// ---- Copy, compare, concatenate ----

TEST_F(Strings, CopySlices) {
  // Positions count from 1. A start past the end, or a count of 0 or less, is a successful copy of
  // nothing, whereas a position below 1 is an error that leaves the destination alone.
  struct Case {
    int32_t position;
    int32_t count;
    int32_t ok;
    std::u32string copy;    // destination after ustring_copy (from "old")
    std::u32string concat;  // destination after ustring_concat_copy (from "old")
  };
  // The count is clipped to what remains: position 5 with count 100 gives "ef". With position 1
  // and count INT32_MAX the end computed as position plus count overflows, so the clipping has to
  // compare the count with the rest of the string.
  const Case cases[] = {
      {1, 6, 1, U"abcdef", U"oldabcdef"},
      {2, 3, 1, U"bcd", U"oldbcd"},
      {5, 100, 1, U"ef", U"oldef"},  // clipped to the end
      {6, 1, 1, U"f", U"oldf"},
      {7, 1, 1, U"", U"old"},  // past the end
      {1000, 1, 1, U"", U"old"},
      {3, 0, 1, U"", U"old"},  // nothing to copy
      {3, -5, 1, U"", U"old"},
      {0, 2, 0, U"old", U"old"},  // position 0 fails
      {-1, 2, 0, U"old", U"old"},
      {1, INT32_MAX, 1, U"abcdef", U"oldabcdef"},
  };
  const ustring source = make(U"abcdef");
  for (const Case& c : cases) {
    const ustring d = make(U"old");
    EXPECT_EQ(ustring_copy(d, source, c.position, c.count), c.ok) << c.position << "," << c.count;
    EXPECT_EQ(text_of(d), c.copy) << c.position << "," << c.count;
    // The first call has changed the destination, so "old" is put back before the second is tried
    // on it.
    load(d, U"old");
    EXPECT_EQ(ustring_concat_copy(d, source, c.position, c.count), c.ok)
        << c.position << "," << c.count;
    EXPECT_EQ(text_of(d), c.concat) << c.position << "," << c.count;
  }
  const ustring empty = make();
  const ustring d = make(U"old");
  // Position 1 is already past the end of an empty source, so the copy succeeds and empties the
  // destination.
  EXPECT_EQ(ustring_copy(d, empty, 1, 3), 1);
  EXPECT_EQ(ustring_is_empty(d), 1);
  EXPECT_EQ(ustring_copy(d, 0, 1, 3), 0);
  EXPECT_EQ(ustring_concat_copy(0, source, 1, 3), 0);
}

TEST_F(Strings, SameHandleAsDestinationAndSource) {
  const ustring s = make(U"abcdef");
  EXPECT_EQ(ustring_copy(s, s, 3, 2), 1);
  EXPECT_EQ(text_of(s), U"cd");
  // The source is "cd", so from position 2 there is just "d", and the result is "cdd". The slice
  // has to be fixed from the length before the append; otherwise the count of 5 would go on
  // reading what was just added.
  EXPECT_EQ(ustring_concat_copy(s, s, 2, 5), 1);
  EXPECT_EQ(text_of(s), U"cdd");
  EXPECT_EQ(ustring_concat(s, s), 1);
  EXPECT_EQ(text_of(s), U"cddcdd");
  EXPECT_EQ(ustring_full_copy(s, s), 1);
  EXPECT_EQ(text_of(s), U"cddcdd");
  EXPECT_EQ(ustring_ucase(s, s), 1);
  EXPECT_EQ(text_of(s), U"CDDCDD");
  // The slice overwrites the string it comes from and shortens it to one character. The next call
  // asks for position 2 of that one-character string and so empties it.
  EXPECT_EQ(ustring_copy(s, s, 1, 1), 1);
  EXPECT_EQ(text_of(s), U"C");
  EXPECT_EQ(ustring_copy(s, s, 2, 1), 1);  // past the end empties it
  EXPECT_EQ(ustring_is_empty(s), 1);
}

TEST_F(Strings, FullCopyConcatAndCase) {
  const ustring a = make(U"Ab\u00C9z");
  const ustring b = make(U"xyz");
  const ustring empty = make();
  EXPECT_EQ(ustring_full_copy(b, a), 1);
  EXPECT_EQ(text_of(b), U"Ab\u00C9z");
  EXPECT_EQ(ustring_concat(b, empty), 1);
  EXPECT_EQ(ustring_concat(b, a), 1);
  EXPECT_EQ(text_of(b), U"Ab\u00C9zAb\u00C9z");
  EXPECT_EQ(ustring_full_copy(b, empty), 1);
  EXPECT_EQ(ustring_is_empty(b), 1);
  EXPECT_EQ(ustring_lcase(b, a), 1);
  EXPECT_EQ(text_of(b), U"ab\u00C9z");  // only A-Z are mapped
  EXPECT_EQ(ustring_ucase(b, a), 1);
  EXPECT_EQ(text_of(b), U"AB\u00C9Z");
  // A dead source or destination fails before anything is written, as the unchanged text of b
  // shows at the end.
  EXPECT_EQ(ustring_full_copy(b, 0), 0);
  EXPECT_EQ(ustring_concat(0, a), 0);
  EXPECT_EQ(ustring_lcase(b, 0), 0);
  EXPECT_EQ(text_of(b), U"AB\u00C9Z");
}

TEST_F(Strings, SameValue) {
  struct Case {
    std::u32string a;
    std::u32string b;
    int32_t same;
    int32_t same_lcase;
  };
  // The pairs "[" and "{", and "@" and "`", differ by 0x20 just as upper and lower case letters
  // do, and lie right beside the letters. They fail a comparison that flips that bit without
  // checking for A to Z.
  const Case cases[] = {
      {U"abc", U"abc", 1, 1}, {U"ABC", U"abc", 0, 1},  {U"\u00C9", U"\u00E9", 0, 0},
      {U"", U"", 1, 1},       {U"abc", U"abcd", 0, 0}, {U"[", U"{", 0, 0},
      {U"@", U"`", 0, 0},     {U"Z", U"z", 0, 1},
  };
  for (const Case& c : cases) {
    const ustring a = make(c.a);
    const ustring b = make(c.b);
    EXPECT_EQ(ustring_same_value(a, b), c.same) << show(c.a) << " " << show(c.b);
    EXPECT_EQ(ustring_same_value_lcase(a, b), c.same_lcase) << show(c.a) << " " << show(c.b);
    EXPECT_EQ(ustring_same_value(a, a), 1);
  }
  // A dead handle is equal to nothing, not even to another dead handle.
  EXPECT_EQ(ustring_same_value(make(), 0), 0);
  EXPECT_EQ(ustring_same_value_lcase(0, 0), 0);
}

// ---- Search and replace ----

TEST_F(Strings, PositionSearchesTakeTheNeedleFirst) {
  // Results are positions from 1, with 0 for not found and -1 for a dead handle. An empty needle
  // is never found, even in text that is not empty.
  struct Case {
    std::u32string needle;
    std::u32string haystack;
    int32_t first;
    int32_t last;
  };
  // Matches may overlap in the search for the last one: "aa" in "aaa" is found at 1 from the front
  // and at 2 from the back.
  const Case cases[] = {
      {U"b", U"abcb", 2, 4},   {U"abcb", U"abcb", 1, 1}, {U"aa", U"aaa", 1, 2},
      {U"x", U"abc", 0, 0},    {U"", U"abc", 0, 0},      {U"abc", U"", 0, 0},
      {U"abcd", U"abc", 0, 0}, {U"bc", U"abcabc", 2, 5}, {U"\U0001F600", U"a\U0001F600", 2, 2},
  };
  for (const Case& c : cases) {
    const ustring n = make(c.needle);
    const ustring h = make(c.haystack);
    EXPECT_EQ(ustring_pos(n, h), c.first) << show(c.needle) << " in " << show(c.haystack);
    EXPECT_EQ(ustring_pos_last(n, h), c.last) << show(c.needle) << " in " << show(c.haystack);
  }
  const ustring s = make(U"abcb");
  EXPECT_EQ(ustring_pos(s, s), 1);
  EXPECT_EQ(ustring_pos_last(s, s), 1);
  EXPECT_EQ(ustring_pos(0, s), -1);
  EXPECT_EQ(ustring_pos_last(s, 0), -1);
}

TEST_F(Strings, FindAndReplace) {
  // Occurrences are taken from left to right without overlap, and the text put in is not looked at
  // again: with "aa" to "b", "aaa" gives "ba". Finding nothing, or having an empty pattern, counts
  // as success with the text unchanged.
  struct Case {
    std::u32string s;
    std::u32string pattern;
    std::u32string replacement;
    std::u32string result;
  };
  const Case cases[] = {
      {U"aaa", U"a", U"aa", U"aaaaaa"},  // replacement text is not searched again
      {U"xabab", U"ab", U"", U"x"},
      {U"aaaa", U"aa", U"a", U"aa"},  // no overlap
      {U"aaa", U"aa", U"b", U"ba"},
      {U"abc", U"abc", U"", U""},
      {U"abc", U"x", U"y", U"abc"},  // no occurrence
      {U"abc", U"", U"y", U"abc"},   // empty pattern
      {U"", U"a", U"y", U""},        // empty string
      {U"a.b.c", U".", U"::", U"a::b::c"},
      {U"\u20AC1", U"\u20AC", U"EUR", U"EUR1"},
  };
  for (const Case& c : cases) {
    const ustring s = make(c.s);
    EXPECT_EQ(ustring_find_and_replace(s, make(c.pattern), make(c.replacement)), 1) << show(c.s);
    EXPECT_EQ(text_of(s), c.result)
        << show(c.s) << " " << show(c.pattern) << " " << show(c.replacement);
  }
  // The same handle in several roles.
  const ustring s = make(U"ab");
  // The string is its own replacement, so the original "ab" has to stay readable until the result
  // is finished: "a" followed by "ab" gives "aab". In the next call it is its own pattern and
  // matches as a whole.
  EXPECT_EQ(ustring_find_and_replace(s, make(U"b"), s), 1);
  EXPECT_EQ(text_of(s), U"aab");
  EXPECT_EQ(ustring_find_and_replace(s, s, make(U"xy")), 1);
  EXPECT_EQ(text_of(s), U"xy");
  // A bad handle fails and changes nothing; a bad replacement too once there is something to
  // replace.
  EXPECT_EQ(ustring_find_and_replace(s, 0, s), 0);
  EXPECT_EQ(ustring_find_and_replace(0, s, s), 0);
  // The string is "xy", so "x" does occur and the missing replacement matters.
  EXPECT_EQ(ustring_find_and_replace(s, make(U"x"), 0), 0);
  EXPECT_EQ(text_of(s), U"xy");
  // The reserve survives a replacement.
  ASSERT_EQ(ustring_set_min_capacity(s, 100), 1);
  EXPECT_EQ(ustring_find_and_replace(s, make(U"x"), make(U"zz")), 1);
  EXPECT_EQ(text_of(s), U"zzy");
  EXPECT_EQ(ustring_get_min_capacity(s), 128);
}

TEST_F(Strings, SingleCodePointSearchesTakeTheValueFirst) {
  const ustring s = make(U"abcab\uE000");
  EXPECT_EQ(ustring_char_pos('b', s), 2);
  EXPECT_EQ(ustring_char_pos_last('b', s), 5);
  EXPECT_EQ(ustring_char_count('b', s), 2);
  EXPECT_EQ(ustring_char_pos('z', s), 0);
  EXPECT_EQ(ustring_char_pos_last('z', s), 0);
  EXPECT_EQ(ustring_char_count('z', s), 0);
  EXPECT_EQ(ustring_private_char_count(s), 1);
  EXPECT_EQ(ustring_char_pos('a', 0), -1);
  EXPECT_EQ(ustring_char_pos_last('a', 0), -1);
  EXPECT_EQ(ustring_char_count('a', 0), -1);
  EXPECT_EQ(ustring_private_char_count(0), -1);

  EXPECT_EQ(ustring_char(s, 1), U'a');
  EXPECT_EQ(ustring_char(s, 6), 0xE000u);
  // 0 is the answer for a position outside the string and for a dead handle alike.
  EXPECT_EQ(ustring_char(s, 0), 0u);
  EXPECT_EQ(ustring_char(s, 7), 0u);
  EXPECT_EQ(ustring_char(0, 1), 0u);

  EXPECT_EQ(ustring_char_find_and_replace(s, 'a', 'x'), 1);
  EXPECT_EQ(text_of(s), U"xbcxb\uE000");
  EXPECT_EQ(ustring_char_find_and_replace(s, 'q', 'x'), 1);
  EXPECT_EQ(ustring_char_find_and_replace(s, 'b', 0), 1);  // stored without a test
  // Position 2 is inside the string, so this 0 is a stored character. Code that takes a 0 from
  // ustring_char to mean the end cannot tell the two apart once a replacement has stored zeros.
  EXPECT_EQ(ustring_char(s, 2), 0u);
  EXPECT_EQ(ustring_char_find_and_replace(0, 'a', 'b'), 0);
}

TEST_F(Strings, IsAscii) {
  int32_t index = -7;
  EXPECT_EQ(ustring_is_ascii(make(U"abc\x7F"), &index), 1);
  EXPECT_EQ(index, -7);
  EXPECT_EQ(ustring_is_ascii(make(), &index), 1);
  EXPECT_EQ(ustring_is_ascii(make(U"ab\u0080c\u00E9"), &index), 0);
  EXPECT_EQ(index, 2);
  EXPECT_EQ(ustring_is_ascii(make(U"\u00E9"), nullptr), 0);
  // A dead handle gives the same 0 as a string with other characters, so the result alone does not
  // tell them apart.
  EXPECT_EQ(ustring_is_ascii(0, &index), 0);
}

// ---- Buffers ----

TEST_F(Strings, SaveToBuffer) {
  struct Case {
    std::u32string text;
    uint32_t size;
    int32_t ok;
  };
  // The size counts code points and may be equal to the length. A buffer of size 0 is refused even
  // for an empty string, which succeeds as soon as there is room for one.
  const Case cases[] = {
      {U"abcd", 3, 0}, {U"abcd", 4, 1}, {U"abcd", 10, 1}, {U"", 1, 1}, {U"", 0, 0}, {U"a", 0, 0},
  };
  for (const Case& c : cases) {
    const ustring s = make(c.text);
    // Filled with a marker, and longer than the largest size in the table, so a write past the
    // text lands in memory the test can inspect.
    std::vector<uint32_t> storage(16, 0xDEAD);
    buffer_record buffer{c.size, storage.data()};
    uint32_t count = 99;
    EXPECT_EQ(ustring_save_to_buffer(s, &buffer, &count), c.ok) << show(c.text) << " " << c.size;
    EXPECT_EQ(count, c.ok != 0 ? c.text.size() : 99u);
    if (c.ok != 0) {
      EXPECT_EQ(std::u32string(storage.begin(), storage.begin() + static_cast<long>(count)),
                c.text);
    }
    // After a success the place just behind the text must still hold the marker; after a refusal
    // it is the first place, so a partial copy would be noticed.
    EXPECT_EQ(storage[c.ok != 0 ? c.text.size() : 0], 0xDEADu);  // nothing written beyond
  }
  const ustring s = make(U"ab");
  uint32_t storage[4];
  uint32_t count = 0;
  buffer_record null_pointer{4, nullptr};
  buffer_record fine{4, storage};
  EXPECT_EQ(ustring_save_to_buffer(s, &null_pointer, &count), 0);
  EXPECT_EQ(ustring_save_to_buffer(s, &fine, nullptr), 0);
  EXPECT_EQ(ustring_save_to_buffer(s, nullptr, &count), 0);
  EXPECT_EQ(ustring_save_to_buffer(0, &fine, &count), 0);
}

TEST_F(Strings, LoadFromBuffer) {
  const ustring s = make(U"ab");
  std::u32string more = U"cd\U0001F600";
  buffer_record buffer{static_cast<uint32_t>(more.size()), more.data()};
  // The last argument chooses between appending (1) and replacing (0).
  EXPECT_EQ(ustring_load_from_buffer(s, &buffer, 1), 1);
  EXPECT_EQ(text_of(s), U"abcd\U0001F600");
  EXPECT_EQ(ustring_load_from_buffer(s, &buffer, 0), 1);
  EXPECT_EQ(text_of(s), U"cd\U0001F600");

  std::u32string bad = U"xyz";
  // The bad value comes last on purpose: a load that stored while testing would already have taken
  // "xy". The unchanged text is checked at the end, after both the appending and the replacing
  // form.
  bad[2] = 0xDC00;  // a lone surrogate at the end: nothing may be taken
  buffer_record bad_buffer{3, bad.data()};
  EXPECT_EQ(ustring_load_from_buffer(s, &bad_buffer, 1), 0);
  EXPECT_EQ(ustring_load_from_buffer(s, &bad_buffer, 0), 0);
  // A size of 0 is an error here, not a way to empty the string; the fixture's make and load
  // therefore handle empty text separately.
  buffer_record empty{0, more.data()};
  buffer_record null_pointer{3, nullptr};
  EXPECT_EQ(ustring_load_from_buffer(s, &empty, 0), 0);
  EXPECT_EQ(ustring_load_from_buffer(s, &null_pointer, 0), 0);
  EXPECT_EQ(ustring_load_from_buffer(s, nullptr, 0), 0);
  EXPECT_EQ(ustring_load_from_buffer(0, &buffer, 0), 0);
  EXPECT_EQ(text_of(s), U"cd\U0001F600");
}

TEST_F(Strings, LoadTestedReplacesTheContent) {
  const ustring s = make(U"ab");
  const std::u32string longer(40, U'\u00E9');  // past the record's own array
  const auto* points = reinterpret_cast<const uint32_t*>(longer.data());
  EXPECT_EQ(ustring_load_tested(s, points, 40), 1);
  EXPECT_EQ(text_of(s), longer);
  EXPECT_EQ(ustring_load_tested(s, points, 3), 1);
  EXPECT_EQ(text_of(s), longer.substr(0, 3));
  EXPECT_EQ(ustring_load_tested(s, points, 0), 0);
  EXPECT_EQ(ustring_load_tested(s, nullptr, 3), 0);
  // The array has only 40 code points, so the length must be refused before anything is read from
  // it.
  EXPECT_EQ(ustring_load_tested(s, points, max_length + 1), 0);
  EXPECT_EQ(ustring_load_tested(0, points, 3), 0);
  EXPECT_EQ(text_of(s), longer.substr(0, 3));
}

// Short contents are copied in groups of four, the last group overlapping: every length up to and
// past the record's own array comes out whole, over a longer and a shorter content alike.
TEST_F(Strings, EveryShortLengthCopiesWhole) {
  // Forty different neighbouring code points, so a group of four copied to the wrong place cannot
  // go unnoticed.
  std::u32string source;
  for (char32_t c = 0; c < 40; ++c) source += static_cast<char32_t>(U'a' + c);
  const auto* points = reinterpret_cast<const uint32_t*>(source.data());
  const ustring s = make(U"");
  const ustring copy = make(U"");
  for (int32_t length = 1; length <= 40; ++length) {
    for (const int32_t before : {40, 1}) {
      // With 40 the whole source is loaded first, with 1 just its last character, so the tested
      // load once shortens the string and once, for lengths above 1, lengthens it.
      ASSERT_EQ(ustring_load_tested(s, points + 40 - before, before), 1);
      ASSERT_EQ(ustring_load_tested(s, points, length), 1);
      EXPECT_EQ(text_of(s), source.substr(0, length)) << length << " " << before;
      ASSERT_EQ(ustring_full_copy(copy, s), 1);
      EXPECT_EQ(text_of(copy), source.substr(0, length)) << length;
    }
  }
}

// ---- Character classes ----

TEST(StringCharacters, ClassesAndDigits) {
  // These functions work on plain values, so the test needs neither the fixture nor a running
  // unit. The range goes past 0xFF to show that larger code points are not cut down to a byte and
  // taken for a digit or letter.
  for (uint32_t c = 0; c < 0x200; ++c) {
    const bool decimal = c >= '0' && c <= '9';
    const bool upper_hex = c >= 'A' && c <= 'F';
    const bool lower_hex = c >= 'a' && c <= 'f';
    const bool alpha = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
    EXPECT_EQ(ustring_is_decimal_char(c), decimal ? 1 : 0) << c;
    EXPECT_EQ(ustring_is_hexadecimal_char(c), decimal || upper_hex || lower_hex ? 1 : 0) << c;
    EXPECT_EQ(ustring_is_alpha_char(c), alpha ? 1 : 0) << c;
    EXPECT_EQ(ustring_is_line_feed_char(c), c == 0x0A ? 1 : 0) << c;
    // Anything that is not a digit converts to 0, the same as '0' itself, so a caller has to test
    // the class first.
    EXPECT_EQ(ustring_decimal_char_to_int(c), decimal ? static_cast<int32_t>(c - '0') : 0) << c;
    const int32_t hex = decimal     ? static_cast<int32_t>(c - '0')
                        : upper_hex ? static_cast<int32_t>(c - 'A' + 10)
                        : lower_hex ? static_cast<int32_t>(c - 'a' + 10)
                                    : 0;
    EXPECT_EQ(ustring_hexadecimal_char_to_int(c), hex) << c;
  }
  EXPECT_EQ(ustring_decimal_char_to_int(0xFF10), 0);  // full-width digit zero is not a digit
  const char32_t hex_digits[] = U"0123456789ABCDEF";
  for (uint32_t v = 0; v < 16; ++v) {
    EXPECT_EQ(ustring_int_to_hexadecimal_char(v), static_cast<uint32_t>(hex_digits[v]));
    EXPECT_EQ(ustring_int_to_decimal_char(v), v < 10 ? '0' + v : uint32_t{'0'});
  }
  // Values out of range give '0' and no error, so the range is the caller's concern.
  EXPECT_EQ(ustring_int_to_hexadecimal_char(16), uint32_t{'0'});
  EXPECT_EQ(ustring_int_to_hexadecimal_char(0xFFFFFFFF), uint32_t{'0'});
  EXPECT_EQ(ustring_int_to_decimal_char(0xFFFFFFFF), uint32_t{'0'});
}

// ---- Zero-terminated texts ----

TEST_F(Strings, FromString) {
  const ustring s = make(U"ab");
  // The bad character follows a good one, and this call is a replacing one: "ab" must survive, so
  // the text is tested to its end before the old content goes. The two bytes of a UTF-8 letter are
  // refused as well, since the text is ASCII and not decoded.
  EXPECT_EQ(ustring_from_string(s, "x\x80", 0), 0);
  EXPECT_EQ(ustring_from_string(s, "\x01", 1), 0);
  EXPECT_EQ(ustring_from_string(s, "\xC3\xA9", 1), 0);
  EXPECT_EQ(ustring_from_string(s, nullptr, 1), 0);
  EXPECT_EQ(text_of(s), U"ab");
  EXPECT_EQ(ustring_from_string(s, "\t\n\r \x7F~", 1), 1);
  EXPECT_EQ(text_of(s), U"ab\t\n\r \x7F~");
  EXPECT_EQ(ustring_from_string(s, "", 1), 1);
  // 2 characters plus the 6 just added; appending an empty text succeeds and changes nothing.
  EXPECT_EQ(ustring_length(s), 8);
  EXPECT_EQ(ustring_from_string(s, "new", 0), 1);
  EXPECT_EQ(text_of(s), U"new");
  // An empty text with the replacing form empties the string, unlike a buffer of size 0, which is
  // refused.
  EXPECT_EQ(ustring_from_string(s, "", 0), 1);
  EXPECT_EQ(ustring_is_empty(s), 1);
  EXPECT_EQ(ustring_from_string(0, "a", 0), 0);
}

TEST_F(Strings, SameStringAndPosString) {
  struct Case {
    std::u32string s;
    const char* text;
    int32_t same;
    int32_t same_lcase;
    int32_t pos;  // of the text in the string
  };
  // A text with a character outside the accepted ASCII set is plainly unequal in the comparisons
  // but an error, -1, in the search, even when the string holds the same code point. An empty text
  // equals an empty string yet is found nowhere, giving 0.
  const Case cases[] = {
      {U"abc", "abc", 1, 1, 1},     {U"ABC", "abc", 0, 1, 0},   {U"abc", "ab", 0, 0, 1},
      {U"ab", "abc", 0, 0, 0},      {U"", "", 1, 1, 0},         {U"abc", "", 0, 0, 0},
      {U"", "a", 0, 0, 0},          {U"xabcab", "ab", 0, 0, 2}, {U"a\u00E9", "a\xE9", 0, 0, -1},
      {U"a\x7F", "a\x7F", 1, 1, 1}, {U"a", "a\x01", 0, 0, -1},  {U"a\tb", "\tb", 0, 0, 2},
  };
  for (const Case& c : cases) {
    const ustring s = make(c.s);
    EXPECT_EQ(ustring_same_string(s, c.text), c.same) << show(c.s) << " / " << c.text;
    EXPECT_EQ(ustring_same_string_lcase(s, c.text), c.same_lcase) << show(c.s) << " / " << c.text;
    EXPECT_EQ(ustring_pos_string(c.text, s), c.pos) << show(c.s) << " / " << c.text;
  }
  const ustring s = make(U"abc");
  EXPECT_EQ(ustring_same_string(s, nullptr), 0);
  EXPECT_EQ(ustring_same_string_lcase(0, "abc"), 0);
  EXPECT_EQ(ustring_pos_string(nullptr, s), -1);
  EXPECT_EQ(ustring_pos_string("a", 0), -1);
}

// ---- Numbers ----

TEST_F(Strings, NumbersToText) {
  struct Case {
    int32_t value;
    std::u32string text;
  };
  // INT32_MIN has no positive counterpart in 32 signed bits, so its digits cannot be had by simply
  // negating the value first.
  const Case signed_cases[] = {
      {0, U"0"},
      {7, U"7"},
      {-1, U"-1"},
      {10, U"10"},
      {INT32_MAX, U"2147483647"},
      {INT32_MIN, U"-2147483648"},
  };
  const ustring s = make(U"x=");
  for (const Case& c : signed_cases) {
    EXPECT_EQ(ustring_from_int32(s, c.value, 0), 1);
    EXPECT_EQ(text_of(s), c.text);
  }
  load(s, U"x=");
  EXPECT_EQ(ustring_from_int32(s, -42, 1), 1);
  EXPECT_EQ(ustring_from_uint32(s, 4294967295u, 1), 1);
  EXPECT_EQ(ustring_from_uint32(s, 0, 1), 1);
  // The three appended numbers stand side by side without a separator: -42, then 4294967295, then
  // 0.
  EXPECT_EQ(text_of(s), U"x=-4242949672950");
  EXPECT_EQ(ustring_from_uint32(s, 1000, 0), 1);
  EXPECT_EQ(text_of(s), U"1000");
  EXPECT_EQ(ustring_from_int32(0, 1, 0), 0);
  EXPECT_EQ(ustring_from_uint32(0, 1, 0), 0);
}

TEST_F(Strings, ToUint32) {
  struct Case {
    std::u32string text;
    int32_t ok;
    uint32_t value;
  };
  // Leading zeros do not count towards the size, so length alone cannot decide about overflow.
  // 10000000000 is the tricky one: in 32 bits, 1000000000 times 10 wraps to 1410065408, which is
  // larger than before, so a test for a shrinking value would miss it. An empty string is accepted
  // as 0.
  const Case cases[] = {
      {U"4294967295", 1, 4294967295u},
      {U"4294967296", 0, 0},
      {U"+1", 0, 0},
      {U" 1", 0, 0},
      {U"1 ", 0, 0},
      {U"-0", 0, 0},
      {U"", 1, 0},
      {U"0", 1, 0},
      {U"007", 1, 7},
      {U"00000000004294967295", 1, 4294967295u},
      {U"99999999999999999999", 0, 0},
      {U"12a", 0, 0},
      {U"\uFF11", 0, 0},
      {U"10000000000", 0, 0},
  };
  for (const Case& c : cases) {
    // A value no row produces, so that a refused text can be seen to leave the output unwritten.
    uint32_t out = 12345;
    EXPECT_EQ(ustring_to_uint32(make(c.text), &out), c.ok) << show(c.text);
    EXPECT_EQ(out, c.ok != 0 ? c.value : 12345u) << show(c.text);
  }
  EXPECT_EQ(ustring_to_uint32(make(U"1"), nullptr), 0);
  uint32_t out = 0;
  EXPECT_EQ(ustring_to_uint32(0, &out), 0);
}


// The position searches and find-and-replace against plain reference searches on random texts over
// small alphabets (with a code point above U+FFFF), and the worst case of a plain scan.
TEST_F(Strings, SearchesAgreeWithPlainSearches) {
  // The fixed seed gives the same sequence on each run, so a failing round can be repeated.
  std::mt19937 random(3);
  const char32_t alphabet[] = {U'a', U'\U0001F600', U'b'};
  const ustring haystack = make();
  const ustring needle = make();
  const ustring replacement = make(U"<>");
  for (int round = 0; round < 400; ++round) {
    // Cycles through alphabets of one, two and three characters. Few letters make for many partial
    // and overlapping matches, and with a single letter every position fits.
    const uint32_t letters = 1 + round % 3;
    std::u32string h(1 + random() % 120, U'a');
    for (char32_t& c : h) c = alphabet[random() % letters];
    std::u32string n(1 + random() % 6, U'a');
    for (char32_t& c : n) c = alphabet[random() % letters];
    load(haystack, h);
    load(needle, n);
    const auto first = h.find(n);
    const auto last = h.rfind(n);
    ASSERT_EQ(ustring_pos(needle, haystack), first == h.npos ? 0 : int32_t(first) + 1) << show(n) << " in " << show(h);
    ASSERT_EQ(ustring_pos_last(needle, haystack), last == h.npos ? 0 : int32_t(last) + 1) << show(n) << " in " << show(h);
    std::u32string replaced;
    size_t rest = 0;
    // The reference goes on behind each match and never searches the inserted text. For "aaa" and
    // "aa" it finds 0, sets rest to 2, finds no more and adds the remaining "a", giving "<>a".
    for (size_t at = h.find(n); at != h.npos; at = h.find(n, rest)) {
      replaced += h.substr(rest, at - rest) + U"<>";
      rest = at + n.size();
    }
    replaced += h.substr(rest);
    ASSERT_EQ(ustring_find_and_replace(haystack, needle, replacement), 1);
    ASSERT_EQ(text_of(haystack), replaced) << show(n) << " in " << show(h);
  }
  // The needle fails at its last character at each start. A plain scan from the front would make
  // 130049 starts of 1024 comparisons each, about 133 million, so a search that falls back to that
  // shows up as a slow test.
  load(haystack, std::u32string(1 << 17, U'a'));
  load(needle, std::u32string(1023, U'a') + U"b");
  EXPECT_EQ(ustring_pos(needle, haystack), 0);
  EXPECT_EQ(ustring_pos_string("aaaaab", haystack), 0);
  EXPECT_EQ(ustring_char_extend(haystack, U'b'), 1);
  // With the added "b" the string has 131073 code points and the needle of 1024 fits just at the
  // end, starting at 131073 - 1024 + 1 = 130050. There is one match, so the search from the back
  // gives the same position.
  EXPECT_EQ(ustring_pos(needle, haystack), (1 << 17) - 1023 + 1);
  EXPECT_EQ(ustring_pos_last(needle, haystack), (1 << 17) - 1023 + 1);
  EXPECT_EQ(ustring_pos_string("aaaaab", haystack), (1 << 17) - 5 + 1);
  EXPECT_EQ(ustring_find_and_replace(haystack, needle, replacement), 1);
  // The 1024 matched code points make way for the two of "<>": 131073 - 1024 + 2 = 130051.
  EXPECT_EQ(ustring_length(haystack), (1 << 17) - 1023 + 2);
}

}  // namespace

namespace {

// A decoder writes straight into the storage: the string takes what was written once every code
// point passed its test, and is left empty otherwise. The characters read back where they lie.
TEST_F(Strings, WritingStraightIntoTheStorage) {
  const ustring s = make(U"old content");
  // The number is the room wanted, not the length: fewer points may be written, and the length
  // given at the end decides. The old content is gone as soon as writing begins, so a failure
  // later cannot bring it back.
  uint32_t* out = ustring_begin_writing(s, 100);
  ASSERT_NE(out, nullptr);
  EXPECT_EQ(ustring_length(s), 0) << "emptied";
  const std::u32string written = U"x\ty\U0001F600";
  for (size_t i = 0; i < written.size(); ++i) out[i] = written[i];
  ASSERT_EQ(ustring_end_writing(s, static_cast<int32_t>(written.size())), 1);
  EXPECT_EQ(text_of(s), written);
  const uint32_t* characters = nullptr;
  int32_t length = 0;
  ASSERT_EQ(ustring_get_characters(s, &characters, &length), 1);
  ASSERT_EQ(length, 4);
  EXPECT_EQ(characters[3], 0x1F600u);

  // One value of each refused kind: zero, a surrogate, a noncharacter and a number past 10FFFF.
  // The good 'a' in front must not be kept either, since the string ends up empty as a whole.
  for (const uint32_t refused : {0x0u, 0xD800u, 0xFFFEu, 0x110000u}) {
    out = ustring_begin_writing(s, 3);
    ASSERT_NE(out, nullptr);
    out[0] = 'a';
    out[1] = refused;
    EXPECT_EQ(ustring_end_writing(s, 2), 0) << refused;
    EXPECT_EQ(ustring_length(s), 0) << refused;
  }
  ASSERT_NE(ustring_begin_writing(s, 3), nullptr);
  // The room can be larger than the 3 asked for, because capacities are rounded up; 4000 is far
  // enough beyond to be refused in any case.
  EXPECT_EQ(ustring_end_writing(s, 4000), 0) << "more than the room";
  EXPECT_EQ(ustring_end_writing(s, -1), 0);
  EXPECT_EQ(ustring_begin_writing(s, ustring_max_length + 1), nullptr);
  EXPECT_EQ(ustring_begin_writing(0, 3), nullptr);
  EXPECT_EQ(ustring_get_characters(s, &characters, &length), 1);
  EXPECT_EQ(length, 0);
  // An empty string gives a null pointer, replacing the address left from the earlier read, so the
  // length must be looked at before the characters.
  EXPECT_EQ(characters, nullptr);
  EXPECT_EQ(ustring_get_characters(0, &characters, &length), 0);
}

// A decoder that has tested what it wrote ends the writing without the string's own test: the
// string takes the code points as written, and a bad length still leaves it empty.
// Overwriting ends where loading or emptying would (content and reserve), and a shrink
// the heap refuses fails the call with the string as it was.
TEST_F(Strings, OverwritingEndsAsLoadingAndReportsARefusedShrink) {
  struct Case {
    int32_t before;     // code points held before
    uint32_t reserve;   // the minimum capacity
    int32_t after;      // code points written
  };
  // The rows grow, shrink a little, shrink a lot and empty the string, with and without a reserve.
  // Rows such as 33 to 31 and 64 to 16 stay close to multiples of 32, the unit in which capacity
  // is rounded.
  const Case cases[] = {{0, 0, 0},    {0, 0, 5},    {5, 0, 0},     {300, 0, 0},   {300, 0, 5},
                        {300, 0, 100}, {300, 0, 200}, {40, 0, 700}, {300, 64, 5}, {100, 320, 3},
                        {33, 0, 31},  {64, 0, 16},  {2000, 0, 1999}};
  const std::u32string source(2000, U'q');
  const auto* characters = reinterpret_cast<const uint32_t*>(source.data());
  for (const Case& c : cases) {
    const ustring loaded = make(std::u32string(static_cast<size_t>(c.before), U'p'));
    const ustring overwritten = make(std::u32string(static_cast<size_t>(c.before), U'p'));
    ASSERT_EQ(ustring_set_min_capacity(loaded, c.reserve), 1);
    ASSERT_EQ(ustring_set_min_capacity(overwritten, c.reserve), 1);
    // ustring_load_tested refuses a count of 0, so the reference string is emptied instead.
    // ustring_overwrite_tested takes 0 directly and must end in the same state, with the reserve
    // kept.
    ASSERT_EQ(c.after == 0 ? ustring_clear_keep_min_capacity(loaded)
                           : ustring_load_tested(loaded, characters, c.after),
              1);
    ASSERT_EQ(ustring_overwrite_tested(overwritten, characters, c.after), 1);
    EXPECT_EQ(text_of(overwritten), text_of(loaded)) << c.before << " " << c.after;
    EXPECT_EQ(ustring_get_min_capacity(overwritten), ustring_get_min_capacity(loaded));
  }
  const ustring s = make(std::u32string(300, U'p'));
  // Going from 300 code points to 5 asks the heap for a smaller block, and that request is made to
  // fail. The result and the count are stored and the failure is switched off before any check
  // runs, so the checks work with a normal heap. The count of 1 proves that the call really failed
  // because of the heap.
  callmem_fail_allocations(0, 1);
  const int32_t shrunk = ustring_overwrite_tested(s, characters, 5);
  const uint32_t refused = callmem_failed_allocations();
  callmem_fail_allocations_disarm();
  EXPECT_EQ(shrunk, 0);
  EXPECT_EQ(refused, 1u);
  EXPECT_EQ(text_of(s), std::u32string(300, U'p'));
  EXPECT_EQ(ustring_overwrite_tested(s, nullptr, 1), 0);
  EXPECT_EQ(ustring_overwrite_tested(s, characters, -1), 0);
  EXPECT_EQ(ustring_overwrite_tested(0, characters, 1), 0);
}

TEST_F(Strings, WritingTestedCodePointsStraightIntoTheStorage) {
  const ustring s = make(U"old content");
  uint32_t* out = ustring_begin_writing(s, 40);
  ASSERT_NE(out, nullptr);
  const std::u32string written = U"a\r\n\U0010FFFD";
  for (size_t i = 0; i < written.size(); ++i) out[i] = written[i];
  ASSERT_EQ(ustring_end_writing_tested(s, static_cast<int32_t>(written.size())), 1);
  EXPECT_EQ(text_of(s), written);
  // Skipping the character test does not skip the length test: a negative length or one beyond the
  // room fails and leaves the string empty.
  for (const int32_t bad : {-1, 4000}) {
    ASSERT_NE(ustring_begin_writing(s, 3), nullptr);
    EXPECT_EQ(ustring_end_writing_tested(s, bad), 0) << bad;
    EXPECT_EQ(ustring_length(s), 0) << bad;
  }
  ASSERT_NE(ustring_begin_writing(s, 3), nullptr);
  // Ending with 0 is a success that leaves an empty string, so a result of 1 does not mean that
  // there is content.
  EXPECT_EQ(ustring_end_writing_tested(s, 0), 1);
  EXPECT_EQ(ustring_length(s), 0);
  EXPECT_EQ(ustring_end_writing_tested(0, 0), 0);
}

// Every load takes the string's own code points as it would take a copy of them: from each offset
// of every length up to past the record's own array, and through a shrink of the array.
TEST_F(Strings, LoadingFromTheStringsOwnCodePointsGivesWhatACopyGives) {
  using own_load = int32_t (*)(ustring, const uint32_t*, int32_t);
  struct Load {
    const char* name;
    own_load load;
  };
  const Load loads[] = {
      {"load_from_buffer",
       [](ustring s, const uint32_t* characters, int32_t count) {
         // Brings the buffer call into the same shape as the other two loads, always replacing.
         // The cast is needed because the record holds a pointer to non-const data, here into the
         // string itself.
         buffer_record buffer{static_cast<uint32_t>(count), const_cast<uint32_t*>(characters)};
         return ustring_load_from_buffer(s, &buffer, 0);
       }},
      {"load_tested", ustring_load_tested},
      {"overwrite_tested", ustring_overwrite_tested},
  };
  std::u32string alphabet;
  for (int32_t i = 0; i < 300; ++i) alphabet += static_cast<char32_t>(U'a' + i % 26);
  for (const Load& l : loads) {
    for (int32_t length = 0; length <= 40; ++length) {
      // The offset stays below the length, so at least one code point is loaded; length 0 runs no
      // load at all, which suits the two calls that refuse a count of 0.
      for (int32_t offset = 0; offset <= 4 && offset < length; ++offset) {
        const std::u32string text = alphabet.substr(0, static_cast<size_t>(length));
        const ustring s = make(text);
        const uint32_t* characters = nullptr;
        int32_t held = 0;
        ASSERT_EQ(ustring_get_characters(s, &characters, &held), 1);
        // Source and destination overlap by all but the offset. With "abcde" and offset 1 the
        // result must be "bcde", so a copy in the wrong order, or one made after the old array was
        // freed, would give something else.
        EXPECT_EQ(l.load(s, characters + offset, length - offset), 1)
            << l.name << " " << length << " " << offset;
        EXPECT_EQ(text_of(s), text.substr(static_cast<size_t>(offset)))
            << l.name << " " << length << " " << offset;
      }
    }
    // A long string whose end is loaded: the array shrinks to a quarter of its size.
    const ustring s = make(alphabet);
    const uint32_t* characters = nullptr;
    int32_t held = 0;
    ASSERT_EQ(ustring_get_characters(s, &characters, &held), 1);
    // The last 50 of 300 code points are loaded. The smaller array must receive them before the
    // larger one that holds them is given back.
    EXPECT_EQ(l.load(s, characters + 250, 50), 1) << l.name;
    EXPECT_EQ(text_of(s), alphabet.substr(250)) << l.name;
  }
}

// An append of the string's own code points reads them after the array has grown.
TEST_F(Strings, AppendingTheStringsOwnCodePointsDoublesIt) {
  // 32, 64, 96 and 128 fill a capacity rounded to 32 completely, so doubling them cannot fit; the
  // others leave some space or cross from short to long.
  for (const int32_t length : {1, 16, 32, 33, 48, 64, 96, 100, 128, 200}) {
    std::u32string text;
    for (int32_t i = 0; i < length; ++i) text += static_cast<char32_t>(U'A' + i % 26);
    const ustring s = make(text);
    const uint32_t* characters = nullptr;
    int32_t held = 0;
    ASSERT_EQ(ustring_get_characters(s, &characters, &held), 1);
    // The record keeps the address and length from before the call. When the append moves the
    // array this address goes stale, so the load has to notice that the source is its own content.
    buffer_record own{static_cast<uint32_t>(held), const_cast<uint32_t*>(characters)};
    EXPECT_EQ(ustring_load_from_buffer(s, &own, 1), 1) << length;
    EXPECT_EQ(text_of(s), text + text) << length;
  }
}

// A zero-terminated text that lies in the string's own array is taken as a copy of it would be:
// appended where the array must grow, loaded over the code points that hold it. Each code point
// U+A6261 holds the text "ab\n" in its bytes (61 62 0A 00).
TEST_F(Strings, ATextInTheStringsOwnArrayIsTakenAsACopy) {
  struct Case {
    int32_t length;    // code points U+A6261 in the string
    int32_t index;     // of the code point where the text starts
    int32_t byte;      // of that code point
    int32_t append;
  };
  const Case cases[] = {
      {64, 0, 0, 1},  // the array moves
      {64, 63, 1, 1},
      {64, 0, 0, 0},  // the first code points written cover the text
      {64, 7, 1, 0},
      {3, 0, 0, 0},   // in the record's own array
      {3, 2, 2, 1},
      {31, 30, 0, 1},  // out of the record's own array
  };
  for (const Case& c : cases) {
    const std::u32string content(static_cast<size_t>(c.length), U'\U000A6261');
    const ustring s = make(content);
    const uint32_t* characters = nullptr;
    int32_t held = 0;
    ASSERT_EQ(ustring_get_characters(s, &characters, &held), 1);
    // The byte offset starts the text inside a code point: index 63 with byte 1 gives "b" and a
    // line feed, ended by the zero top byte of that same code point. This relies on little-endian
    // storage.
    const char* text = reinterpret_cast<const char*>(characters + c.index) + c.byte;
    const std::string bytes = std::string("ab\n").substr(static_cast<size_t>(c.byte));
    const std::u32string widened(bytes.begin(), bytes.end());
    EXPECT_EQ(ustring_from_string(s, text, c.append), 1) << c.length << " " << c.index;
    // Appending to 64 code points from byte 0 gives 67 and from byte 1 gives 66. When replacing,
    // the widened characters are four bytes each and land on the source: the first one written
    // already covers the whole text "ab\n" and its zero.
    EXPECT_EQ(text_of(s), c.append != 0 ? content + widened : widened)
        << c.length << " " << c.index << " " << c.append;
  }
}

}  // namespace
