/*
 * Checks the byte string unit through its handle interface: contents, searches, conversions,
 * limits and use of the heap. The fixture brings up the units that strings depend on, hands out
 * strings that it destroys itself, and lands the units in reverse order. Tests mostly put bytes in
 * with make or set, run one operation and read the result back with get, so loading and saving
 * buffers underlie nearly all of them. Where the contents cannot show the effect, tests read the
 * storage record through layout_of or watch the heap through heap_hooks. Searches and base64
 * decoding are also compared with plain reference versions on pseudo-random input.
 */
#include "mstring/mstring.h"

#include <gtest/gtest.h>

#include <optional>
#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "callmem/callmem.h"
#include "libmm/libmm.h"
#include "rootclass/rootclass.h"
#include "support/heap_hooks.h"

namespace {

// The greatest length of a string, 4 * 1024 * 1024 bytes. Being a multiple of 4, it can be reached
// exactly by a base64 text.
constexpr int32_t limit = 4194304;

// Owns the strings that make returns. They must be gone before the unit lands, because a landing
// with a live string reports 0 and TearDown expects 1.
class ByteString : public ::testing::Test {
 protected:
  // ASSERT stops at the first unit that does not come up, so later ones are not started on top of
  // a missing one.
  void SetUp() override {
    ASSERT_EQ(libmm_unit_takeoff(), 1);
    ASSERT_EQ(callmem_unit_takeoff(), 1);
    ASSERT_EQ(rootclass_unit_takeoff(), 1);
    ASSERT_EQ(mstring_unit_takeoff(), 1);
  }
  void TearDown() override {
    for (mstring_handle h : made_) mstring_object_destroy(h);
    // LifeCycle lands the unit itself, and a second landing would report 0, so the result is
    // checked just while the unit is still up.
    if (mstring_unit_is_cruising() != 0) {
      EXPECT_EQ(mstring_unit_landing(), 1);
    }
    rootclass_unit_landing();
    callmem_unit_landing();
    libmm_unit_landing();
  }

  // The returned handle belongs to the fixture and must not be destroyed by the test. That is why
  // tests can call this right inside an argument list.
  mstring_handle make(const std::string& bytes = "") {
    const mstring_handle h = mstring_object_create();
    EXPECT_NE(h, 0u);
    // Registered before the bytes are loaded, so the string is destroyed in TearDown even if the
    // load fails.
    made_.push_back(h);
    set(h, bytes);
    return h;
  }

  // Replaces the whole content. A failing ASSERT leaves this helper but not the calling test,
  // which goes on with the old content.
  static void set(mstring_handle h, const std::string& bytes) {
    buffer_record b{static_cast<uint32_t>(bytes.size()), const_cast<char*>(bytes.data())};
    ASSERT_EQ(mstring_load_from_buffer(h, &b), 1);
  }

  static std::string get(mstring_handle h) {
    // The buffer is exactly as long as the string, so a save that needed room for a terminator
    // would fail. The handle must be live, since -1 would become a huge size.
    std::string out(static_cast<size_t>(mstring_length(h)), '\0');
    buffer_record b{static_cast<uint32_t>(out.size()), out.data()};
    // Starts at an unlikely value so that a save which forgets to write the count is noticed.
    uint32_t count = 99;
    EXPECT_EQ(mstring_save_to_buffer(&b, h, &count), 1);
    EXPECT_EQ(count, out.size());
    return out;
  }

 private:
  std::vector<mstring_handle> made_;
};

// The record as the unit lays it out, read by tests that look at the storage itself.
struct string_layout {
  // Order and types of these fields must follow the unit's own record, because layout_of casts raw
  // storage to this type.
  int32_t length;
  // Bytes allocated, which the tests find in steps of 128; 0 when there is no array.
  int32_t capacity;
  // The reserve, already rounded up to the capacity it asks for.
  int32_t min_capacity;
  // Null after a plain clear, and may change whenever the capacity does.
  uint8_t* bytes;
};

// The mask keeps the upper ten bits of the handle, which the registry takes as its first argument
// beside the full handle. The result points at the live record, so its fields show later changes.
const string_layout* layout_of(mstring_handle h) {
  return static_cast<const string_layout*>(rootclass_object_get_storage(h & 0xFFC00000u, h));
}

// The string is created directly and not with make, because it has to outlive the landing and
// TearDown must not count on destroying it.
TEST_F(ByteString, LifeCycle) {
  EXPECT_EQ(mstring_unit_is_cruising(), 1);
  // A takeoff while the unit is already up is refused and leaves it up.
  EXPECT_EQ(mstring_unit_takeoff(), 0);
  const mstring_handle h = mstring_object_create();
  ASSERT_NE(h, 0u);
  EXPECT_EQ(mstring_object_is(h), 1);
  EXPECT_EQ(mstring_object_is(0), 0);
  EXPECT_EQ(mstring_is_empty(h), 1);
  EXPECT_EQ(mstring_length(h), 0);
  // Landing while a string lives: reported 0, down anyway, class still registered.
  EXPECT_EQ(mstring_unit_landing(), 0);
  EXPECT_EQ(mstring_unit_is_cruising(), 0);
  // Landing a unit that is already down reports 0 too, so 0 alone does not tell whether the unit
  // was up.
  EXPECT_EQ(mstring_unit_landing(), 0);
  // The handle was valid a moment ago; with the unit down it is no longer recognised, and no new
  // string can be made.
  EXPECT_EQ(mstring_object_is(h), 0);
  EXPECT_EQ(mstring_object_create(), 0u);
  // The class name stays taken until the registry lands, so the unit cannot come up again.
  EXPECT_EQ(mstring_unit_takeoff(), 0);
  EXPECT_EQ(mstring_unit_is_cruising(), 0);
}

// The failure value follows the kind of answer: -1 for lengths, positions and counts, 0 for yes or
// no questions and for operations, and all bits set for the unsigned log size. Two-handle calls
// get the bad handle in either place.
TEST_F(ByteString, BadHandles) {
  const mstring_handle good = make("ab");
  // Differs from a live handle in its low bits, so it looks like a string handle but names no
  // string made here.
  const mstring_handle bad = good + 1;
  char storage[8];
  buffer_record b{8, storage};
  uint32_t count = 0;
  int32_t written = 0;
  EXPECT_EQ(mstring_length(bad), -1);
  EXPECT_EQ(mstring_get_min_capacity(bad), -1);
  EXPECT_EQ(mstring_is_empty(bad), 0);
  EXPECT_EQ(mstring_can_extend(bad, 0), 0);
  EXPECT_EQ(mstring_clear(bad), 0);
  EXPECT_EQ(mstring_clear_secure(bad), 0);
  EXPECT_EQ(mstring_object_destroy(bad), 0);
  EXPECT_EQ(mstring_same_value(good, bad), 0);
  EXPECT_EQ(mstring_full_copy(bad, good), 0);
  EXPECT_EQ(mstring_concat(good, bad), 0);
  EXPECT_EQ(mstring_pos(bad, good), -1);
  EXPECT_EQ(mstring_pos_last(good, bad), -1);
  // The same 0 is returned for a position outside a good string, so the result alone does not
  // reveal the bad handle.
  EXPECT_EQ(mstring_byte(bad, 1), 0);
  EXPECT_EQ(mstring_byte_pos('a', bad), -1);
  EXPECT_EQ(mstring_byte_pos_last('a', bad), -1);
  EXPECT_EQ(mstring_byte_count('a', bad), -1);
  EXPECT_EQ(mstring_is_ascii(bad), 0);
  EXPECT_EQ(mstring_is_hex_str(bad), 0);
  EXPECT_EQ(mstring_save_to_buffer(&b, bad, &count), 0);
  EXPECT_EQ(mstring_save_to_buffer_part(&b, bad, 0, &written), 0);
  EXPECT_EQ(mstring_base64_from_mstring(good, bad), 0);
  EXPECT_EQ(mstring_ascii_log_buffer_size(bad, 1), 0xFFFFFFFFu);
  EXPECT_EQ(mstring_ascii_log_save_to_buffer(&b, bad, 1, &written), 0);
  // A bad source handle is refused before the destination is touched. This differs from a base64
  // text that fails to decode, which empties the destination.
  EXPECT_EQ(get(good), "ab");
}

// Positions count from 1 and a count is clipped at the end of the source: position 4 with count 10
// in "hello" gives "lo". Position 0 is an error that leaves the destination alone, while a
// position past the end is a valid empty slice.
TEST_F(ByteString, CopiesAndSlices) {
  struct Case {
    const char* what;
    bool concat;
    // Source and destination are one string, so the expected text starts from "hello" and not from
    // "XY".
    bool same_handle;
    int32_t position;
    int32_t count;
    int32_t result;
    const char* expected;
  };
  // Destination "XY", source "hello" (or the destination itself, "hello").
  const Case cases[] = {
      {"slice", false, false, 2, 3, 1, "ell"},
      {"clipped to the end", false, false, 4, 10, 1, "lo"},
      {"position 0 fails", false, false, 0, 2, 0, "XY"},
      {"count 0 empties", false, false, 1, 0, 1, ""},
      {"past the end empties", false, false, 6, 1, 1, ""},
      {"same handle moves to the front", false, true, 3, 2, 1, "ll"},
      {"append slice", true, false, 2, 2, 1, "XYel"},
      {"append nothing", true, false, 9, 2, 1, "XY"},
      {"append position 0 fails", true, false, 0, 2, 0, "XY"},
      {"append own slice", true, true, 4, 5, 1, "hellolo"},
  };
  for (const Case& c : cases) {
    // Made anew for each case, because the cases with one handle change their source.
    const mstring_handle source = make("hello");
    const mstring_handle destination = c.same_handle ? source : make("XY");
    const int32_t result = c.concat ? mstring_concat_copy(destination, source, c.position, c.count)
                                    : mstring_copy(destination, source, c.position, c.count);
    EXPECT_EQ(result, c.result) << c.what;
    if (!c.same_handle) {
      EXPECT_EQ(get(source), "hello") << c.what;
    }
    if (c.same_handle && c.result == 0) continue;
    EXPECT_EQ(get(destination), c.expected) << c.what;
  }

  const mstring_handle a = make("abc");
  const mstring_handle b = make();
  EXPECT_EQ(mstring_full_copy(b, a), 1);
  EXPECT_EQ(mstring_same_value(a, b), 1);
  // Copying a string onto itself succeeds and must not clear the bytes before they are read; the
  // doubling below would show a loss.
  EXPECT_EQ(mstring_full_copy(a, a), 1);
  EXPECT_EQ(mstring_concat(a, a), 1);  // doubles
  EXPECT_EQ(get(a), "abcabc");
  // The copy still holds "abc" after its source was doubled, so the two do not share an array.
  EXPECT_EQ(mstring_same_value(a, b), 0);
  EXPECT_EQ(mstring_same_value(make(), make()), 1);
}

// Found positions count from 1, and 0 means not found, which keeps -1 free for bad handles.
TEST_F(ByteString, Searches) {
  const mstring_handle hay = make("abcb");
  const mstring_handle b = make("b");
  const mstring_handle none = make("x");
  const mstring_handle empty = make();
  EXPECT_EQ(mstring_pos(b, hay), 2);
  EXPECT_EQ(mstring_pos_last(b, hay), 4);
  EXPECT_EQ(mstring_pos(hay, hay), 1);
  // A needle as long as the haystack has one place to match, so the first and the last position
  // agree.
  EXPECT_EQ(mstring_pos_last(hay, hay), 1);
  EXPECT_EQ(mstring_pos(none, hay), 0);
  // An empty needle is never found, unlike with std::string::find, which would report a match at
  // the start.
  EXPECT_EQ(mstring_pos(empty, hay), 0);
  EXPECT_EQ(mstring_pos(b, empty), 0);
  EXPECT_EQ(mstring_pos(hay, b), 0);  // needle longer than the haystack

  EXPECT_EQ(mstring_byte(hay, 1), 'a');
  EXPECT_EQ(mstring_byte(hay, 4), 'b');
  // Positions 0 and 5 lie just outside the four bytes. The answer 0 looks the same as a stored
  // zero byte.
  EXPECT_EQ(mstring_byte(hay, 0), 0);
  EXPECT_EQ(mstring_byte(hay, 5), 0);
  EXPECT_EQ(mstring_byte_pos('b', hay), 2);
  EXPECT_EQ(mstring_byte_pos_last('b', hay), 4);
  EXPECT_EQ(mstring_byte_pos('z', hay), 0);
  EXPECT_EQ(mstring_byte_count('b', hay), 2);
  EXPECT_EQ(mstring_byte_find_and_replace(hay, 'b', 'B'), 1);
  EXPECT_EQ(get(hay), "aBcB");
  // Finding nothing to replace is still a success.
  EXPECT_EQ(mstring_byte_find_and_replace(hay, 'z', 'y'), 1);
}

// Both ends of the range are included and count from 1. In "banana" the letter sits at 2, 4 and 6,
// so 2..4 gives 2. A bound below 1 is an error, which is why 1..0 gives -1, whereas 4..2 is merely
// empty and gives 0. An end past the string is clipped.
TEST_F(ByteString, ByteCountRange) {
  const mstring_handle banana = make("banana");
  struct Case {
    int32_t from;
    int32_t to;
    int32_t expected;
  };
  const Case cases[] = {{2, 4, 2},   {7, 9, 0}, {0, 3, -1}, {1, 0, -1}, {-1, 3, -1},
                        {1, 100, 3}, {4, 2, 0}, {6, 6, 1},  {1, 1, 0}};
  for (const Case& c : cases) {
    EXPECT_EQ(mstring_byte_count_range('a', banana, c.from, c.to), c.expected)
        << c.from << ".." << c.to;
  }
  // A range beyond the end of an empty string counts nothing; it is the handle 0 on the next line
  // that makes an error.
  EXPECT_EQ(mstring_byte_count_range('a', make(), 1, 1), 0);
  EXPECT_EQ(mstring_byte_count_range('a', 0, 1, 1), -1);
}

// Matches are taken from left to right without overlap, and inserted text is not searched again:
// "aaa" with "a" to "aa" gives six letters and does not run on. An empty pattern matches nowhere.
TEST_F(ByteString, FindAndReplace) {
  struct Case {
    const char* string;
    const char* pattern;
    const char* replacement;
    const char* expected;
  };
  const Case cases[] = {
      {"aaa", "a", "aa", "aaaaaa"},    {"xabab", "ab", "", "x"}, {"aaaa", "aa", "b", "bb"},
      {"abc", "x", "y", "abc"},        {"", "a", "b", ""},       {"abc", "", "b", "abc"},
      {"a.b.c", ".", "--", "a--b--c"},
  };
  for (const Case& c : cases) {
    const mstring_handle s = make(c.string);
    EXPECT_EQ(mstring_find_and_replace(s, make(c.pattern), make(c.replacement)), 1) << c.string;
    EXPECT_EQ(get(s), c.expected) << c.string;
  }
  // The string as its own pattern and replacement.
  const mstring_handle self = make("ab");
  // Pattern and replacement have to be read before the string they live in is overwritten.
  EXPECT_EQ(mstring_find_and_replace(self, self, self), 1);
  EXPECT_EQ(get(self), "ab");
  const mstring_handle twice = make("abab");
  EXPECT_EQ(mstring_find_and_replace(twice, make("b"), twice), 1);
  // Each "b" is replaced by the string as it was before the call: "a" + "abab" + "a" + "abab".
  EXPECT_EQ(get(twice), "aababaabab");
  // A bad replacement fails only when there is something to replace.
  const mstring_handle s = make("abc");
  EXPECT_EQ(mstring_find_and_replace(s, make("b"), 0), 0);
  EXPECT_EQ(get(s), "abc");
  EXPECT_EQ(mstring_find_and_replace(s, make("x"), 0), 1);
  // A bad pattern handle fails in any case, since without it nothing can be searched.
  EXPECT_EQ(mstring_find_and_replace(s, 0, make("x")), 0);
}

// Hex text needs an even number of digits, in either case of letter: "aF09" passes and "abc" fails
// on its length alone. ASCII reaches up to 0x7F. An empty string passes both tests.
TEST_F(ByteString, CharacterTests) {
  struct Case {
    std::string bytes;
    int32_t hex;
    int32_t ascii;
  };
  const Case cases[] = {
      {"aF09", 1, 1}, {"abc", 0, 1},  {"", 1, 1},         {"0g", 0, 1},
      {"AB:", 0, 1},  {"\x7F", 0, 1}, {"\x80\x80", 0, 0}, {"ab\xFF", 0, 0},
  };
  for (const Case& c : cases) {
    const mstring_handle h = make(c.bytes);
    EXPECT_EQ(mstring_is_hex_str(h), c.hex) << c.bytes;
    EXPECT_EQ(mstring_is_ascii(h), c.ascii) << c.bytes;
  }
}

// The last argument chooses between replacing the content with 0 and appending with 1. A byte of
// 0x80 or above makes the whole text fail.
TEST_F(ByteString, ZeroTerminatedTexts) {
  const mstring_handle h = make("old");
  EXPECT_EQ(mstring_from_string(h, "\x01z", 0), 1);
  EXPECT_EQ(get(h), "\x01z");
  // The two good letters in front of the bad byte must not be appended either, as the check of the
  // content below shows.
  EXPECT_EQ(mstring_from_string(h, "ab\x80", 1), 0);
  EXPECT_EQ(mstring_from_string(h, "\x80", 0), 0);
  EXPECT_EQ(get(h), "\x01z");
  EXPECT_EQ(mstring_from_string(h, "\x7F", 1), 1);
  EXPECT_EQ(get(h), "\x01z\x7F");
  EXPECT_EQ(mstring_from_string(h, "", 1), 1);
  EXPECT_EQ(get(h), "\x01z\x7F");
  EXPECT_EQ(mstring_from_string(h, nullptr, 1), 0);
  // An empty text is valid: appended it changes nothing, as a replacement it empties the string.
  EXPECT_EQ(mstring_from_string(h, "", 0), 1);
  EXPECT_EQ(mstring_is_empty(h), 1);
}

TEST_F(ByteString, Buffers) {
  const mstring_handle h = make("hello");
  char storage[8] = {};
  uint32_t count = 99;
  int32_t part = 99;

  // A full save does not truncate. One byte short, it fails and leaves the count unwritten, hence
  // the 99 that must survive.
  buffer_record small{4, storage};
  EXPECT_EQ(mstring_save_to_buffer(&small, h, &count), 0);
  EXPECT_EQ(count, 99u);
  buffer_record exact{5, storage};
  EXPECT_EQ(mstring_save_to_buffer(&exact, h, &count), 1);
  EXPECT_EQ(count, 5u);
  EXPECT_EQ(std::string(storage, 5), "hello");
  EXPECT_EQ(mstring_save_to_buffer(&exact, h, nullptr), 0);
  // Bytes cannot be saved through a null pointer, but the same record used as a source further
  // down counts as holding no bytes.
  buffer_record no_pointer{5, nullptr};
  EXPECT_EQ(mstring_save_to_buffer(&no_pointer, h, &count), 0);
  EXPECT_EQ(mstring_save_to_buffer(nullptr, h, &count), 0);
  buffer_record none{0, storage};
  EXPECT_EQ(mstring_save_to_buffer(&none, make(), &count), 1);
  EXPECT_EQ(count, 0u);

  struct Case {
    uint32_t size;
    // Counts from 0, unlike the positions of the other calls.
    uint32_t offset;
    int32_t count;
    const char* bytes;
  };
  // A partial save writes what fits: offset 1 with room for 3 gives "ell". An offset at or past
  // the end is a success with nothing written.
  const Case cases[] = {{8, 0, 5, "hello"}, {3, 1, 3, "ell"}, {8, 3, 2, "lo"},
                        {8, 5, 0, ""},      {8, 9, 0, ""},    {0, 0, 0, ""}};
  for (const Case& c : cases) {
    buffer_record b{c.size, storage};
    EXPECT_EQ(mstring_save_to_buffer_part(&b, h, c.offset, &part), 1) << c.offset;
    EXPECT_EQ(part, c.count) << c.offset;
    EXPECT_EQ(std::string(storage, static_cast<size_t>(part)), c.bytes) << c.offset;
  }
  EXPECT_EQ(mstring_save_to_buffer_part(&no_pointer, h, 0, &part), 0);
  EXPECT_EQ(mstring_save_to_buffer_part(&exact, h, 0, nullptr), 0);

  char more[] = "!?";
  buffer_record extra{2, more};
  EXPECT_EQ(mstring_concat_buffer(h, &extra), 1);
  EXPECT_EQ(get(h), "hello!?");
  EXPECT_EQ(mstring_concat_buffer(h, &no_pointer), 1);
  EXPECT_EQ(mstring_concat_buffer(h, &none), 1);
  EXPECT_EQ(get(h), "hello!?");
  // A missing record is an error and keeps the content, while a record with a null data pointer
  // loads as empty.
  EXPECT_EQ(mstring_load_from_buffer(h, nullptr), 0);
  EXPECT_EQ(mstring_load_from_buffer(h, &no_pointer), 1);
  EXPECT_EQ(mstring_is_empty(h), 1);
}

// A byte string takes its own bytes as it would take a copy of them: appended where the array must
// grow, loaded from an offset, saved into a part of its own array.
TEST_F(ByteString, BytesOfTheStringsOwnArrayAreTakenAsACopy) {
  // The lengths sit on both sides of the 128-byte steps, so that the doubled string fits its array
  // in some cases and must move to a new one in others.
  for (const int32_t length : {1, 4, 5, 100, 127, 128, 129, 200, 256, 1000}) {
    std::string bytes;
    for (int32_t i = 0; i < length; ++i) bytes += static_cast<char>('a' + i % 26);
    const mstring_handle h = make(bytes);
    const uint8_t* own = nullptr;
    int32_t held = 0;
    ASSERT_EQ(mstring_get_bytes(h, &own, &held), 1);
    // The buffer points into the array that the append may have to replace. The old bytes must be
    // read before that array is released.
    buffer_record all{static_cast<uint32_t>(held), const_cast<uint8_t*>(own)};
    EXPECT_EQ(mstring_concat_buffer(h, &all), 1) << length;
    EXPECT_EQ(get(h), bytes + bytes) << length;

    set(h, bytes);
    // Fetched again after each change, because the append or the load may have moved the array and
    // left the old pointer dangling.
    ASSERT_EQ(mstring_get_bytes(h, &own, &held), 1);
    // The second half, rounded up. For length 5 this is 3 bytes from offset 2, which the load
    // moves to the front over their own old place.
    buffer_record tail{static_cast<uint32_t>(held - held / 2), const_cast<uint8_t*>(own + held / 2)};
    EXPECT_EQ(mstring_load_from_buffer(h, &tail), 1) << length;
    EXPECT_EQ(get(h), bytes.substr(static_cast<size_t>(length / 2))) << length;

    set(h, bytes);
    ASSERT_EQ(mstring_get_bytes(h, &own, &held), 1);
    // Source and target overlap by all but one byte, so the bytes must be moved as if through a
    // copy.
    buffer_record front{static_cast<uint32_t>(held), const_cast<uint8_t*>(own)};
    int32_t part = 0;
    EXPECT_EQ(mstring_save_to_buffer_part(&front, h, 1, &part), 1) << length;
    EXPECT_EQ(part, length - 1);
    // The save leaves the string's length alone, so its last byte is still there and has to be cut
    // off before comparing.
    EXPECT_EQ(get(h).substr(0, static_cast<size_t>(part)), bytes.substr(1)) << length;
  }
}

TEST_F(ByteString, Base64Vectors) {
  struct Case {
    const char* bytes;
    const char* base64;
  };
  // RFC 4648 section 10, and the three lengths of a last group.
  const Case cases[] = {{"", ""},
                        {"f", "Zg=="},
                        {"fo", "Zm8="},
                        {"foo", "Zm9v"},
                        {"foob", "Zm9vYg=="},
                        {"fooba", "Zm9vYmE="},
                        {"foobar", "Zm9vYmFy"},
                        {"abc", "YWJj"},
                        {"ab", "YWI="},
                        {"a", "YQ=="}};
  for (const Case& c : cases) {
    const mstring_handle bytes = make(c.bytes);
    // The old content shows that a conversion replaces the destination, even when the result is
    // empty.
    const mstring_handle text = make("junk");
    EXPECT_EQ(mstring_base64_from_mstring(text, bytes), 1) << c.bytes;
    EXPECT_EQ(get(text), c.base64);
    const mstring_handle back = make("junk");
    EXPECT_EQ(mstring_from_mstring_base64(back, text), 1) << c.base64;
    EXPECT_EQ(get(back), c.bytes);
    // In place, both ways.
    EXPECT_EQ(mstring_base64_from_mstring(bytes, bytes), 1);
    EXPECT_EQ(get(bytes), c.base64);
    EXPECT_EQ(mstring_from_mstring_base64(bytes, bytes), 1);
    EXPECT_EQ(get(bytes), c.bytes);
  }

  std::string all;
  for (int i = 0; i < 256; ++i) all += static_cast<char>(i);
  const mstring_handle bytes = make(all);
  const mstring_handle text = make();
  const mstring_handle back = make();
  ASSERT_EQ(mstring_base64_from_mstring(text, bytes), 1);
  // 256 bytes are 85 full groups of three and one byte over, so 86 groups of 4 characters.
  EXPECT_EQ(mstring_length(text), 344);
  ASSERT_EQ(mstring_from_mstring_base64(back, text), 1);
  EXPECT_EQ(mstring_same_value(back, bytes), 1);
}

TEST_F(ByteString, Base64RefusalsLeaveTheDestinationEmpty) {
  // Each text breaks one rule. In "YR==" the R is 17, binary 010001, and its low four bits belong
  // to no byte, so they must be zero; Q, which is 16, would pass. In "YWK=" the K is 10, binary
  // 001010, and its low two bits are left over.
  const char* const refused[] = {
      "YR==",       // bits left over in front of "=="
      "YWK=",       // bits left over in front of "="
      "Y",          // lengths not a multiple of 4
      "YQ",
      "YQ=",
      "YWJjY",
      "Y=Q=",       // "=" inside the group
      "YWJj YWJj",  // white space
      "YWJj\nYWJj",
      "YQ==YWJj",  // padding before the last group
      "====",
      "YWJ-",  // outside the alphabet
      "YWJ\x80",
  };
  for (const char* text : refused) {
    const mstring_handle source = make(text);
    const mstring_handle destination = make("junk");
    EXPECT_EQ(mstring_from_mstring_base64(destination, source), 0) << text;
    EXPECT_EQ(mstring_is_empty(destination), 1) << text;
    // Checked before the decoding in place, which empties this string.
    EXPECT_EQ(get(source), text);
    // Decoded in place, the source is the destination that is left empty.
    EXPECT_EQ(mstring_from_mstring_base64(source, source), 0) << text;
    EXPECT_EQ(mstring_is_empty(source), 1) << text;
  }
}

// Letters, digits and "-._~" stay as they are, a space becomes "+", and other bytes become "%"
// with two upper-case hex digits. A real plus sign therefore has to be written as %2B to stay
// distinct from a space.
TEST_F(ByteString, UrlEncoding) {
  struct Case {
    // A std::string with an explicit length can carry the zero byte of the fourth case, where a
    // plain literal would end early.
    std::string bytes;
    const char* encoded;
  };
  const Case cases[] = {
      {"a b/~", "a+b%2F~"},
      {"\xE9", "%E9"},
      {"AZaz09-._~", "AZaz09-._~"},
      {std::string("%\0\n+", 4), "%25%00%0A%2B"},
      {"", ""},
  };
  for (const Case& c : cases) {
    const mstring_handle source = make(c.bytes);
    const mstring_handle destination = make("junk");
    EXPECT_EQ(mstring_url_encoded_from_mstring(destination, source), 1) << c.encoded;
    EXPECT_EQ(get(destination), c.encoded);
    // In place the result can be up to three times as long as the bytes it is made from.
    EXPECT_EQ(mstring_url_encoded_from_mstring(source, source), 1);
    EXPECT_EQ(get(source), c.encoded);
  }
}

// With text 0 each byte becomes two upper-case hex digits. With text 1 printable characters, tab
// and newline stay, and other bytes take the six characters '0xNN', so "A" and a carriage return
// give seven characters.
TEST_F(ByteString, LogForms) {
  struct Case {
    std::string bytes;
    int32_t text;
    std::string form;
  };
  const Case cases[] = {
      {"A\r", 1, "A'0x0D'"},   {"A\r", 0, "410D"},
      {"\t\n ~", 1, "\t\n ~"}, {std::string("\x7F\0\xFF", 3), 1, "'0x7F''0x00''0xFF'"},
      {"\xab", 0, "AB"},       {"", 1, ""},
  };
  char storage[32];
  for (const Case& c : cases) {
    const mstring_handle h = make(c.bytes);
    // The size asked for in advance must match the form exactly, since callers size their buffer
    // by it.
    EXPECT_EQ(mstring_ascii_log_buffer_size(h, c.text), c.form.size()) << c.form;
    buffer_record whole{sizeof(storage), storage};
    int32_t written = -1;
    EXPECT_EQ(mstring_ascii_log_save_to_buffer(&whole, h, c.text, &written), 1);
    EXPECT_EQ(std::string(storage, static_cast<size_t>(written)), c.form);
    // Cut at the buffer's size, inside a byte's form if need be.
    for (uint32_t size = 0; size < c.form.size(); ++size) {
      // Unlike a full save of the bytes, a short buffer is no failure here: "A'0x0D'" cut at 3
      // gives "A'0".
      buffer_record cut{size, storage};
      EXPECT_EQ(mstring_ascii_log_save_to_buffer(&cut, h, c.text, &written), 1);
      EXPECT_EQ(std::string(storage, static_cast<size_t>(written)), c.form.substr(0, size));
    }
  }
  int32_t written = 0;
  buffer_record no_pointer{8, nullptr};
  EXPECT_EQ(mstring_ascii_log_save_to_buffer(&no_pointer, make("a"), 1, &written), 0);
  buffer_record b{8, storage};
  EXPECT_EQ(mstring_ascii_log_save_to_buffer(&b, make("a"), 1, nullptr), 0);
}

// A log form saved into the string's own array, from its start or from inside its bytes, whole or
// cut, is the form of the bytes as they were: no form overwrites a byte before it is read.
TEST_F(ByteString, LogFormSavedIntoTheStringsOwnArrayIsTheFormOfItsBytes) {
  struct Case {
    std::string bytes;
    int32_t text;
    uint32_t offset;  // of the buffer in the array
    uint32_t size;
    std::string form;
  };
  const Case cases[] = {
      {"hello", 0, 0, 64, "68656C6C6F"},
      {"hello", 0, 2, 64, "68656C6C6F"},
      {"hello", 0, 0, 7, "68656C6"},
      {"a\rb\x01", 1, 0, 64, "a'0x0D'b'0x01'"},
      {"a\rb\x01", 1, 1, 64, "a'0x0D'b'0x01'"},
      {"a\rb\x01", 1, 3, 10, "a'0x0D'b'0"},
      {"\xff\xfe", 1, 0, 3, "'0x"},
      {"plain text", 1, 0, 64, "plain text"},
  };
  for (const Case& c : cases) {
    const mstring_handle h = make(c.bytes);
    // The reserve makes the array larger than the bytes, so that a window of 64 from offset 2
    // still ends inside it.
    ASSERT_EQ(mstring_set_min_capacity(h, 128), 1);
    const uint8_t* own = nullptr;
    int32_t length = 0;
    ASSERT_EQ(mstring_get_bytes(h, &own, &length), 1);
    auto* array = const_cast<uint8_t*>(own);
    // Written front to back without care, the "68" for the first letter of "hello" would cover the
    // "e" before it was read.
    buffer_record inside{c.size, array + c.offset};
    int32_t written = -1;
    EXPECT_EQ(mstring_ascii_log_save_to_buffer(&inside, h, c.text, &written), 1) << c.form;
    // Read straight from the array because the form can be longer than the string: five bytes give
    // ten digits, and get would stop after five.
    EXPECT_EQ(std::string(reinterpret_cast<char*>(array + c.offset), static_cast<size_t>(written)),
              c.form);
  }
}

TEST_F(ByteString, MinimumCapacity) {
  const mstring_handle h = make("abc");
  EXPECT_EQ(mstring_get_min_capacity(h), 0);
  EXPECT_EQ(mstring_set_min_capacity(h, 200), 1);
  // The request is rounded up to a step of 128, so 200 becomes 256, and the rounded value is what
  // is reported.
  EXPECT_EQ(mstring_get_min_capacity(h), 256);
  EXPECT_EQ(layout_of(h)->capacity, 256);
  // Empties the string but keeps both reserve and array, in contrast to the plain clear below,
  // which gives up both.
  EXPECT_EQ(mstring_clear_keep_min_capacity(h), 1);
  EXPECT_EQ(mstring_is_empty(h), 1);
  EXPECT_EQ(mstring_get_min_capacity(h), 256);
  EXPECT_EQ(layout_of(h)->capacity, 256);
  // Built within the reserve, the string is never moved.
  const uint8_t* bytes = layout_of(h)->bytes;
  // 256 appends fill the reserve to its last byte, and one more would need a larger array.
  for (int i = 0; i < 256; ++i) ASSERT_EQ(mstring_byte_extend(h, 'x'), 1);
  EXPECT_EQ(layout_of(h)->bytes, bytes);
  // A refused request leaves the earlier reserve in force.
  EXPECT_EQ(mstring_set_min_capacity(h, limit + 1), 0);
  EXPECT_EQ(mstring_get_min_capacity(h), 256);
  EXPECT_EQ(mstring_clear(h), 1);
  EXPECT_EQ(mstring_get_min_capacity(h), 0);
  EXPECT_EQ(layout_of(h)->capacity, 0);
  EXPECT_EQ(layout_of(h)->bytes, nullptr);
  // A replaced content takes the capacity its length calls for, smaller as well as larger.
  set(h, std::string(300, 'y'));
  EXPECT_EQ(layout_of(h)->capacity, 384);
  set(h, "z");
  EXPECT_EQ(layout_of(h)->capacity, 128);
}

// The hook looks at the array at the moment it is freed, as its contents cannot be read
// afterwards. The plain clear serves as a counter-check that the hook can tell unwiped bytes from
// wiped ones.
TEST_F(ByteString, SecureClearWipesEveryAllocatedByte) {
  ASSERT_TRUE(heap_hooks::install());
  struct Case {
    const char* what;
    uint32_t reserve;
    // Wiping has to cover this many bytes and not just the 100 that are in use.
    int32_t capacity;
    bool secure;
    bool wiped;
  };
  const Case cases[] = {
      {"reserve 200", 200, 256, true, true},
      {"no reserve", 0, 128, true, true},  // was freed unwiped
      {"plain clear", 0, 128, false, false},
  };
  for (const Case& c : cases) {
    const mstring_handle h = make(std::string(100, 's'));
    ASSERT_EQ(mstring_set_min_capacity(h, c.reserve), 1);
    const string_layout* record = layout_of(h);
    ASSERT_EQ(record->capacity, c.capacity) << c.what;
    // Must come before the clear, which frees the array and resets the very fields read here.
    heap_hooks::watch(record->bytes, static_cast<uint32_t>(record->capacity));
    EXPECT_EQ(c.secure ? mstring_clear_secure(h) : mstring_clear(h), 1);
    EXPECT_EQ(heap_hooks::seen_free, 1) << c.what;
    EXPECT_EQ(heap_hooks::all_zero_at_free, c.wiped) << c.what;
    EXPECT_EQ(mstring_get_min_capacity(h), 0);
    EXPECT_EQ(mstring_is_empty(h), 1);
  }
}

TEST_F(ByteString, AppendsGrowTheArrayGeometrically) {
  ASSERT_TRUE(heap_hooks::install());
  const mstring_handle h = make();
  // Taken after the string exists, so its creation is not counted.
  const uint64_t before = heap_hooks::allocations;
  for (int i = 0; i < (1 << 20); ++i) ASSERT_EQ(mstring_byte_extend(h, static_cast<uint8_t>(i)), 1);
  // Steps of 128 bytes would take 8192 allocations.
  EXPECT_LT(heap_hooks::allocations - before, 40u);
  EXPECT_EQ(mstring_length(h), 1 << 20);
  // The last value appended is 2^20 - 1, whose low byte is 0xFF.
  EXPECT_EQ(mstring_byte(h, 1 << 20), 0xFF);
}

// The limit itself is allowed and one byte more is refused, for direct growth as well as for
// results computed by an encoding or a replacement.
TEST_F(ByteString, LengthLimit) {
  const mstring_handle full = make(std::string(limit, 'f'));
  EXPECT_EQ(mstring_length(full), limit);
  EXPECT_EQ(mstring_can_extend(full, 0), 1);
  EXPECT_EQ(mstring_can_extend(full, 1), 0);
  EXPECT_EQ(mstring_byte_extend(full, 'x'), 0);
  EXPECT_EQ(mstring_concat(full, make("x")), 0);
  // A string that is its own source meets the same limit.
  EXPECT_EQ(mstring_concat_copy(full, full, 1, 1), 0);
  EXPECT_EQ(mstring_from_string(full, "x", 1), 0);
  EXPECT_EQ(mstring_find_and_replace(full, make("f"), make("ff")), 0);
  EXPECT_EQ(mstring_set_min_capacity(full, limit), 1);
  EXPECT_EQ(mstring_length(full), limit);
  EXPECT_EQ(mstring_byte(full, limit), 'f');

  const mstring_handle almost = make(std::string(limit - 1, 'a'));
  EXPECT_EQ(mstring_can_extend(almost, 1), 1);
  EXPECT_EQ(mstring_can_extend(almost, -1), 0);
  // Just one byte is free. The pair is refused as a whole, and the single append that follows
  // still finds its place.
  EXPECT_EQ(mstring_multi_byte_extend2(almost, 'b', 'c'), 0);
  EXPECT_EQ(mstring_byte_extend(almost, 'b'), 1);
  // Both strings now have the greatest length, so the answer must come from their bytes.
  EXPECT_EQ(mstring_same_value(almost, full), 0);

  std::string over(limit + 1, 'o');
  buffer_record too_long{static_cast<uint32_t>(over.size()), over.data()};
  const mstring_handle h = make("kept");
  EXPECT_EQ(mstring_load_from_buffer(h, &too_long), 0);
  EXPECT_EQ(mstring_concat_buffer(h, &too_long), 0);
  EXPECT_EQ(get(h), "kept");

  // Encoded forms: 3145728 bytes give exactly 4194304 base64 characters, one more byte too many.
  const mstring_handle source = make(std::string(limit / 4 * 3, 'b'));
  const mstring_handle encoded = make("kept");
  EXPECT_EQ(mstring_base64_from_mstring(encoded, source), 1);
  EXPECT_EQ(mstring_length(encoded), limit);
  // One byte over a multiple of three starts a new group, which would make 4194308 characters.
  EXPECT_EQ(mstring_byte_extend(source, 'b'), 1);
  EXPECT_EQ(mstring_base64_from_mstring(encoded, source), 0);
  // The refusal for length leaves the destination as it was, unlike a failed decoding.
  EXPECT_EQ(mstring_length(encoded), limit);
  set(source, std::string(limit / 3, '/') + "a");
  // Each slash takes three characters: 1398101 of them make 4194303, and the plain "a" brings the
  // text to exactly the limit.
  EXPECT_EQ(mstring_url_encoded_from_mstring(encoded, source), 1);
  EXPECT_EQ(mstring_length(encoded), limit);
  // Turning the last letter into a slash adds two characters and goes past the limit.
  EXPECT_EQ(mstring_byte_find_and_replace(source, 'a', '/'), 1);
  set(encoded, "kept");
  EXPECT_EQ(mstring_url_encoded_from_mstring(encoded, source), 0);
  EXPECT_EQ(get(encoded), "kept");
}

// The searches against plain reference searches on random texts over small alphabets (periodic
// needles, overlaps, matches at both ends), and the worst case of a plain scan.
TEST_F(ByteString, SearchesAgreeWithPlainSearches) {
  // A fixed seed gives the same texts on every run, so a failure can be repeated.
  std::mt19937 random(11);
  const mstring_handle haystack = make();
  const mstring_handle needle = make();
  const mstring_handle replacement = make("<>");
  for (int round = 0; round < 400; ++round) {
    // One to three letters in turn. With a single letter the text is a plain run, so a needle that
    // fits matches at every place.
    const int letters = 1 + round % 3;
    std::string h(1 + random() % 120, 'a');
    for (char& c : h) c = static_cast<char>('a' + random() % letters);
    std::string n(1 + random() % 6, 'a');
    for (char& c : n) c = static_cast<char>('a' + random() % letters);
    set(haystack, h);
    set(needle, n);
    const auto first = h.find(n);
    const auto last = h.rfind(n);
    // The library counts from 0 and reports npos, the unit counts from 1 and reports 0.
    ASSERT_EQ(mstring_pos(needle, haystack), first == std::string::npos ? 0 : int32_t(first) + 1) << n << " in " << h;
    ASSERT_EQ(mstring_pos_last(needle, haystack), last == std::string::npos ? 0 : int32_t(last) + 1) << n << " in " << h;
    std::string replaced;
    size_t rest = 0;
    // Starting again behind the last match keeps matches from overlapping. What lies between rest
    // and the match is copied unchanged.
    for (size_t at = h.find(n); at != std::string::npos; at = h.find(n, rest)) {
      replaced += h.substr(rest, at - rest) + "<>";
      rest = at + n.size();
    }
    replaced += h.substr(rest);
    ASSERT_EQ(mstring_find_and_replace(haystack, needle, replacement), 1);
    ASSERT_EQ(get(haystack), replaced) << n << " in " << h;
  }
  // A scan that starts afresh at each place would compare about 4096 bytes at each of a million
  // places, some 2^32 steps, because the needle differs in its last byte.
  std::string h(1 << 20, 'a');
  set(haystack, h);
  set(needle, std::string(4095, 'a') + "b");
  EXPECT_EQ(mstring_pos(needle, haystack), 0);
  EXPECT_EQ(mstring_find_and_replace(haystack, needle, replacement), 1);
  EXPECT_EQ(mstring_byte_extend(haystack, 'b'), 1);
  // The added "b" completes one match, which ends at the last byte: 1048577 - 4096 + 1 = 1044482,
  // the same from either side.
  EXPECT_EQ(mstring_pos(needle, haystack), (1 << 20) - 4095 + 1);
  EXPECT_EQ(mstring_pos_last(needle, haystack), (1 << 20) - 4095 + 1);
}

}  // namespace

namespace {

// A strict base64 decoder written for clarity: the bytes, or nothing for a refused text.
std::optional<std::string> reference_base64_decode(const std::string& text) {
  // The index of a character in this text is its six-bit value.
  const std::string alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  if (text.size() % 4 != 0) return std::nullopt;
  std::string out;
  for (size_t g = 0; g < text.size(); g += 4) {
    const bool last = g + 4 == text.size();
    uint32_t bits = 0;
    int pads = 0;
    for (size_t k = 0; k < 4; ++k) {
      const char c = text[g + k];
      // Padding is accepted in the last group, at the fourth place or at the third if the fourth
      // is padding too. Any other "=" falls through to the lookup, which does not find it and
      // refuses the text.
      if (c == '=' && last && k >= 2 && (k == 3 || text[g + 3] == '=')) {
        ++pads;
        // Shifting for padding as well keeps the first byte in bits 16 to 23, however many
        // characters are missing.
        bits <<= 6;
        continue;
      }
      const size_t v = alphabet.find(c);
      if (v == std::string::npos || c == '\0') return std::nullopt;
      bits = bits << 6 | static_cast<uint32_t>(v);
    }
    // Bits below the bytes that are produced must be zero. "YR==" gives 0x611000, whose low 16
    // bits are 0x1000, so it is refused; "YQ==" gives 0x610000 and yields the letter a.
    if ((pads == 2 && (bits & 0xFFFF) != 0) || (pads == 1 && (bits & 0xFF) != 0)) {
      return std::nullopt;
    }
    // Takes bytes from the top down, at shifts 16, 8 and 0, and one fewer for each padding
    // character.
    for (int b = 0; b < 3 - pads; ++b) out += static_cast<char>(bits >> (16 - 8 * b));
  }
  return out;
}

}  // namespace

TEST_F(ByteString, Base64AgreesWithAPlainDecoderOnDamagedTexts) {
  // Encodings of random bytes, each damaged at one random place by a random byte, so that faults
  // fall in the middle, in the last group and in the padding.
  std::mt19937 random(5);
  const mstring_handle source = make();
  const mstring_handle destination = make();
  const mstring_handle raw = make();
  const mstring_handle damaged = make();
  const auto put = [](mstring_handle h, const std::string& bytes) {
    if (bytes.empty()) {
      mstring_clear(h);
    } else {
      set(h, bytes);
    }
  };
  for (int round = 0; round < 3000; ++round) {
    std::string bytes(random() % 40, '\0');
    for (char& b : bytes) b = static_cast<char>(random());
    put(raw, bytes);
    ASSERT_EQ(mstring_base64_from_mstring(source, raw), 1);
    std::string text = get(source);
    // Every fourth round stays undamaged so that acceptance is tested too. An empty text has no
    // place to damage, and the modulo by its size would divide by zero.
    if (!text.empty() && round % 4 != 0) {
      // Padding, three characters of the alphabet and four bytes outside it. A damaged text may
      // still be valid, so the expected answer comes from the reference decoder.
      const char damage[] = {'=', 'A', 'Q', '/', '-', ' ', '\x80', '\0'};
      text[random() % text.size()] = damage[random() % sizeof(damage)];
    }
    put(damaged, text);
    const std::optional<std::string> expected = reference_base64_decode(text);
    EXPECT_EQ(mstring_from_mstring_base64(destination, damaged), expected.has_value() ? 1 : 0)
        << text;
    // The destination is reused from round to round, so a refusal must also clear what the round
    // before left in it.
    EXPECT_EQ(get(destination), expected.value_or("")) << text;
  }
}
