/*
 * Checks conversions of texts of code points to and from byte strings, streams and lists of 32-bit
 * values, in UTF-8, UTF-16, ASCII, base36 and base64. The fixture starts the units these need and
 * makes one object of each kind; a test loads one through the helpers, converts it and reads the
 * target back. Targets often hold old content first, because what a failure does to it (empties
 * it, keeps it or leaves a part) differs between conversions. Two tests take the lenient list
 * decoder plus the character test as reference for the strict decoders. The unit's own life cycle
 * is tested outside the fixture, which would already have started it.
 */
#include "stringconv/stringconv.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "callmem/callmem.h"
#include "libmm/libmm.h"
#include "nlist/nlist.h"
#include "rootclass/rootclass.h"

namespace {

using bytes = std::vector<uint8_t>;
using sequence = std::vector<int32_t>;

// Gives a test four new objects on freshly started units, and takes both down again in reverse
// order. No content passes from one test to the next.
class Conversions : public ::testing::Test {
 protected:
  void SetUp() override {
    // The expected 1 also says that the unit was down: a takeoff of a unit that is up gives 0. A
    // unit left up by an earlier test is therefore reported here.
    ASSERT_EQ(libmm_unit_takeoff(), 1);
    ASSERT_EQ(callmem_unit_takeoff(), 1);
    ASSERT_EQ(rootclass_unit_takeoff(), 1);
    ASSERT_EQ(nlist_unit_takeoff(), 1);
    ASSERT_EQ(mstring_unit_takeoff(), 1);
    ASSERT_EQ(mstream_unit_takeoff(), 1);
    ASSERT_EQ(ustring_unit_takeoff(), 1);
    ASSERT_EQ(stringconv_unit_takeoff(), 1);
    text_ = ustring_object_create();
    string_ = mstring_object_create();
    stream_ = mstream_object_create();
    list_ = nlist_int32_object_create();
  }
  void TearDown() override {
    // The objects go before the units land, since the landings below count on no object being
    // left. A handle that a test creates itself must be destroyed in that test for the same
    // reason.
    ustring_object_destroy(text_);
    mstring_object_destroy(string_);
    mstream_object_destroy(stream_);
    nlist_int32_object_destroy(list_);
    EXPECT_EQ(stringconv_unit_landing(), 1);
    // Every temporary object was destroyed.
    EXPECT_EQ(ustring_unit_landing(), 1);
    EXPECT_EQ(mstream_unit_landing(), 1);
    EXPECT_EQ(mstring_unit_landing(), 1);
    EXPECT_EQ(nlist_unit_landing(), 1);
    rootclass_unit_landing();
    callmem_unit_landing();
    libmm_unit_landing();
  }

  // Replaces the whole text. An empty value is done after the clear, so no record of length 0
  // reaches the load. A failed ASSERT here leaves only this helper; the test that called it goes
  // on.
  static void set_text(ustring s, const std::u32string& value) {
    ustring_clear(s);
    if (value.empty()) return;
    const buffer_record buffer{static_cast<uint32_t>(value.size()), const_cast<char32_t*>(value.data())};
    ASSERT_EQ(ustring_load_from_buffer(s, &buffer, 0), 1);
  }
  // Sizes the result by the current length and has the whole text copied into it. An empty text
  // returns early, before a record of length 0 is built.
  static std::u32string text_of(ustring s) {
    std::u32string out(static_cast<size_t>(ustring_length(s)), U'\0');
    if (out.empty()) return out;
    buffer_record buffer{static_cast<uint32_t>(out.size()), out.data()};
    uint32_t count = 0;
    EXPECT_EQ(ustring_save_to_buffer(s, &buffer, &count), 1);
    return out;
  }
  // There is no clear here: callers count on the load replacing the old bytes. An empty value goes
  // through as a record of length 0, whose pointer may be null, and must still load with 1.
  static void set_bytes(mstring_handle s, const bytes& value) {
    const buffer_record buffer{static_cast<uint32_t>(value.size()), const_cast<uint8_t*>(value.data())};
    ASSERT_EQ(mstring_load_from_buffer(s, &buffer), 1);
  }
  static bytes bytes_of(mstring_handle s) {
    bytes out(static_cast<size_t>(mstring_length(s)));
    if (out.empty()) return out;
    const buffer_record buffer{static_cast<uint32_t>(out.size()), out.data()};
    uint32_t count = 0;
    EXPECT_EQ(mstring_save_to_buffer(&buffer, s, &count), 1);
    return out;
  }
  // Reads the stream by way of a temporary byte string, which is destroyed before the return so
  // that the byte string unit can land in TearDown.
  static bytes stream_bytes(mstream_handle stream) {
    const mstring_handle s = mstring_object_create();
    mstream_save_to_mstring(s, 0, stream);
    bytes out = bytes_of(s);
    mstring_object_destroy(s);
    return out;
  }
  static sequence items_of(uint32_t list) {
    sequence out(static_cast<size_t>(nlist_int32_get_count(list)));
    for (size_t i = 0; i < out.size(); ++i) nlist_int32_get_item(list, static_cast<uint32_t>(i), &out[i]);
    return out;
  }
  // Widens char by char, which is right for characters below 0x80; where char is signed, a higher
  // one would turn into a huge code point.
  static std::u32string ascii(const char* s) { return std::u32string(s, s + std::char_traits<char>::length(s)); }

  // Decodes the bytes; the text before the call holds "old". {U"FAILED"} marks a failure, after
  // which the text must be empty.
  std::u32string decode(int32_t (*decoder)(ustring, mstring_handle), const bytes& input) {
    // The old text makes the outcome visible: a success must replace it and a failure must clear
    // it. A result of "old" therefore means that the decoder reported success without touching the
    // text.
    set_text(text_, U"old");
    set_bytes(string_, input);
    if (decoder(text_, string_) != 1) {
      EXPECT_EQ(ustring_length(text_), 0);
      return U"FAILED";
    }
    return text_of(text_);
  }

  // Zero until SetUp creates the objects. Google Test runs TearDown even when an assertion in
  // SetUp failed, and the destroy calls then get these zeros.
  ustring text_ = 0;
  mstring_handle string_ = 0;
  mstream_handle stream_ = 0;
  uint32_t list_ = 0;
};

TEST_F(Conversions, Utf8Decoding) {
  struct Case {
    bytes input;
    std::u32string strict;
    // What the protected decoder gives: bytes that form no valid character become "%" and two
    // upper-case hex digits each, and the rest decodes as usual. In E2 41 82 AC the first byte
    // lacks its continuation and gives %E2, 41 is read afresh as "A", and the two stray
    // continuation bytes give %82%AC.
    std::u32string protected_text;
  };
  // The surrogate case ED A0 80 would be 0xD800, and F4 90 80 80 would be 0x110000, one past the
  // last code point. The final case joins the lowest and highest values of the form lengths; it
  // ends at U+10FFFD because the two code points after that are noncharacters.
  const Case cases[] = {
      {{0xC0, 0x80}, U"FAILED", U"%C0%80"},  // overlong forms
      {{0xE0, 0x80, 0x80}, U"FAILED", U"%E0%80%80"},
      {{0xF0, 0x80, 0x80, 0x80}, U"FAILED", U"%F0%80%80%80"},
      {{0xED, 0xA0, 0x80}, U"FAILED", U"%ED%A0%80"},  // a surrogate
      {{0xF4, 0x90, 0x80, 0x80}, U"FAILED", U"%F4%90%80%80"},  // above U+10FFFF
      {{0xEF, 0xBF, 0xBE}, U"FAILED", U"%EF%BF%BE"},  // U+FFFE, no character
      {{0x41, 0x01}, U"FAILED", U"A%01"},  // a control character
      {{0xEF, 0xBB, 0xBF, 0x41}, U"A", U"A"},  // the mark at offset 0 is skipped
      {{0x41, 0xEF, 0xBB, 0xBF}, U"A\uFEFF", U"A\uFEFF"},  // and is a character elsewhere
      {{0xE2, 0x82}, U"FAILED", U"%E2%82"},  // cut short at the end
      {{0xE2, 0x41, 0x82, 0xAC}, U"FAILED", U"%E2A%82%AC"},
      {{0xF8, 0x88, 0x80, 0x80, 0x80}, U"FAILED", U"%F8%88%80%80%80"},  // no 5-byte forms
      {{0x7F, 0xC2, 0x80, 0xDF, 0xBF, 0xE0, 0xA0, 0x80, 0xF0, 0x90, 0x80, 0x80, 0xF4, 0x8F, 0xBF, 0xBD},
       U"\x7F\u0080\u07FF\u0800\U00010000\U0010FFFD", U"\x7F\u0080\u07FF\u0800\U00010000\U0010FFFD"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(decode(stringconv_ustring_from_mstring_utf8, c.input), c.strict);
    EXPECT_EQ(decode(stringconv_ustring_from_mstring_utf8_protected, c.input), c.protected_text);
  }
  // An empty byte string leaves the text as it was.
  EXPECT_EQ(decode(stringconv_ustring_from_mstring_utf8, {}), U"old");
  EXPECT_EQ(decode(stringconv_ustring_from_mstring_utf16_protected, {}), U"old");
  // The reserve is dropped afterwards.
  EXPECT_EQ(ustring_get_min_capacity(text_), 0);
}

TEST_F(Conversions, Utf16Decoding) {
  struct Case {
    bytes input;
    std::u32string strict;
    std::u32string protected_text;
  };
  // Without a mark the bytes are read low byte first; FE FF at the start switches to high byte
  // first. 3D D8 00 DE gives the units D83D and DE00, so 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
  // A bad unit is escaped in input order, and after a lone high surrogate the next unit is read
  // afresh: 3D D8 41 00 becomes %3D%D8A.
  const Case cases[] = {
      {{0xFE, 0xFF, 0x00, 0x41}, U"A", U"A"},
      {{0xFF, 0xFE, 0x41, 0x00}, U"A", U"A"},
      {{0x41, 0x00}, U"A", U"A"},
      {{0x41, 0x00, 0xFE, 0xFF}, U"FAILED", U"A%FE%FF"},  // U+FFFE: no character
      {{0x41, 0x00, 0xFF, 0xFE}, U"A\uFEFF", U"A\uFEFF"},  // a mark past offset 0 is a character
      {{0x3D, 0xD8, 0x00, 0xDE}, U"\U0001F600", U"\U0001F600"},
      {{0xFE, 0xFF, 0xD8, 0x3D, 0xDE, 0x00}, U"\U0001F600", U"\U0001F600"},
      {{0x00, 0xDC}, U"FAILED", U"%00%DC"},  // a lone low surrogate
      {{0x3D, 0xD8, 0x41, 0x00}, U"FAILED", U"%3D%D8A"},  // a high one without its low one
      {{0x3D, 0xD8}, U"FAILED", U"%3D%D8"},
      {{0x41, 0x00, 0x42}, U"FAILED", U"A%42"},  // a single last byte
      {{0x42}, U"FAILED", U"%42"},
      {{0x3F, 0xD8, 0xFF, 0xDF}, U"FAILED", U"%3F%D8%FF%DF"},  // U+1FFFF, no character
  };
  for (const Case& c : cases) {
    EXPECT_EQ(decode(stringconv_ustring_from_mstring_utf16, c.input), c.strict);
    EXPECT_EQ(decode(stringconv_ustring_from_mstring_utf16_protected, c.input), c.protected_text);
  }
}

TEST_F(Conversions, AsciiBothWays) {
  EXPECT_EQ(decode(stringconv_ustring_from_mstring_ascii, {0x41, 0x09, 0x0A, 0x0D, 0x7F}), U"A\t\n\r\x7F");
  EXPECT_EQ(decode(stringconv_ustring_from_mstring_ascii, {0x41, 0x80}), U"FAILED");
  // Zero lies within ASCII but is a control character that the decoder refuses, while tab, line
  // feed, carriage return and 0x7F pass above.
  EXPECT_EQ(decode(stringconv_ustring_from_mstring_ascii, {0x41, 0x00}), U"FAILED");
  EXPECT_EQ(decode(stringconv_ustring_from_mstring_ascii, {}), U"");  // empties the text

  set_text(text_, U"Ab~");
  ASSERT_EQ(stringconv_mstring_ascii_from_ustring(string_, text_), 1);
  EXPECT_EQ(bytes_of(string_), (bytes{'A', 'b', '~'}));
  set_text(text_, U"caf\u00E9");
  EXPECT_EQ(stringconv_mstring_ascii_from_ustring(string_, text_), 0);
  EXPECT_EQ(mstring_length(string_), 0);
  set_text(text_, U"");
  // The two old bytes show that encoding an empty text succeeds by emptying the byte string, not
  // by leaving it alone.
  set_bytes(string_, {1, 2});
  EXPECT_EQ(stringconv_mstring_ascii_from_ustring(string_, text_), 1);
  EXPECT_EQ(mstring_length(string_), 0);
}

TEST_F(Conversions, Encoding) {
  set_text(text_, U"\U0001F600");
  // The last argument asks for the mark EF BB BF. U+1F600 then splits into the bits 000, 011111,
  // 011000 and 000000, which give F0 9F 98 80.
  ASSERT_EQ(stringconv_mstring_utf8_from_ustring(string_, text_, 1), 1);
  EXPECT_EQ(bytes_of(string_), (bytes{0xEF, 0xBB, 0xBF, 0xF0, 0x9F, 0x98, 0x80}));
  // The third argument chooses high byte first, the fourth the mark. 0x1F600 - 0x10000 = 0xF600;
  // its upper ten bits are 0x3D and its lower ten 0x200, hence the units D83D and DE00. The next
  // call swaps the bytes of the mark and of both units.
  ASSERT_EQ(stringconv_mstring_utf16_from_ustring(string_, text_, 1, 1), 1);
  EXPECT_EQ(bytes_of(string_), (bytes{0xFE, 0xFF, 0xD8, 0x3D, 0xDE, 0x00}));
  ASSERT_EQ(stringconv_mstring_utf16_from_ustring(string_, text_, 0, 1), 1);
  EXPECT_EQ(bytes_of(string_), (bytes{0xFF, 0xFE, 0x3D, 0xD8, 0x00, 0xDE}));
  set_text(text_, U"A\u00E9\u20AC");
  ASSERT_EQ(stringconv_mstring_utf8_from_ustring(string_, text_, 0), 1);
  EXPECT_EQ(bytes_of(string_), (bytes{0x41, 0xC3, 0xA9, 0xE2, 0x82, 0xAC}));
  // Room reserved for the encoding must not stay behind as a minimum capacity of the byte string.
  EXPECT_EQ(mstring_get_min_capacity(string_), 0);
  ASSERT_EQ(stringconv_mstring_utf16_from_ustring(string_, text_, 0, 0), 1);
  EXPECT_EQ(bytes_of(string_), (bytes{0x41, 0x00, 0xE9, 0x00, 0xAC, 0x20}));
  // An empty text gives the mark alone, or nothing.
  set_text(text_, U"");
  ASSERT_EQ(stringconv_mstring_utf8_from_ustring(string_, text_, 1), 1);
  EXPECT_EQ(bytes_of(string_), (bytes{0xEF, 0xBB, 0xBF}));
  ASSERT_EQ(stringconv_mstring_utf16_from_ustring(string_, text_, 1, 0), 1);
  EXPECT_EQ(bytes_of(string_), bytes{});
  // Bad handles: a dead string fails; a text handle that is 0 or destroyed fails like any other
  // failure and empties the byte string, in every encoder.
  EXPECT_EQ(stringconv_mstring_utf8_from_ustring(0, text_, 0), 0);
  // Destroyed at once but kept as a number: a handle that is not zero and yet names no live text,
  // beside the plain 0 in the loop.
  const ustring destroyed = ustring_object_create();
  ASSERT_EQ(ustring_object_destroy(destroyed), 1);
  for (const ustring dead : {ustring{0}, destroyed}) {
    using encoder = int32_t (*)(mstring_handle, ustring);
    // The encoders take different numbers of arguments. These lambdas capture nothing, so they
    // convert to one common function pointer type, with the marks switched on where there is a
    // choice.
    const encoder encoders[] = {
        [](mstring_handle s, ustring t) { return stringconv_mstring_ascii_from_ustring(s, t); },
        [](mstring_handle s, ustring t) { return stringconv_mstring_utf8_from_ustring(s, t, 1); },
        [](mstring_handle s, ustring t) { return stringconv_mstring_utf16_from_ustring(s, t, 1, 1); },
    };
    for (encoder encode : encoders) {
      // One old byte each time, so that the emptying by the failed call can be seen.
      set_bytes(string_, {7});
      EXPECT_EQ(encode(string_, dead), 0);
      EXPECT_EQ(bytes_of(string_), bytes{});
    }
  }
}

TEST_F(Conversions, StreamEncoding) {
  set_bytes(string_, {1, 2, 3, 4, 5, 6, 7, 8});
  ASSERT_EQ(mstream_load_from_mstring(stream_, 0, string_), 1);
  // Position 2 within eight old bytes shows that the encoder replaces the whole stream: neither
  // the bytes before the position nor a tail of the old ones may remain. The position ends after
  // the last new byte, at 3 + 2 = 5, and at 2 after the shorter UTF-16 form.
  ASSERT_EQ(mstream_set_position(stream_, 2), 1);
  set_text(text_, U"\u00E9");
  ASSERT_EQ(stringconv_mstream_utf8_from_ustring(stream_, text_, 1), 1);
  EXPECT_EQ(stream_bytes(stream_), (bytes{0xEF, 0xBB, 0xBF, 0xC3, 0xA9}));
  EXPECT_EQ(mstream_get_position(stream_), 5u);
  ASSERT_EQ(stringconv_mstream_utf16_from_ustring(stream_, text_, 1, 0), 1);
  EXPECT_EQ(stream_bytes(stream_), (bytes{0x00, 0xE9}));
  EXPECT_EQ(mstream_get_position(stream_), 2u);
  EXPECT_EQ(stringconv_mstream_utf8_from_ustring(0, text_, 1), 0);
  // With a dead text handle the stream keeps its bytes, whereas the byte string encoders empty
  // their target in that case.
  EXPECT_EQ(stringconv_mstream_utf8_from_ustring(stream_, 0, 1), 0);
  EXPECT_EQ(stream_bytes(stream_), (bytes{0x00, 0xE9}));
}

TEST_F(Conversions, RoundTripsOverTheWholeCharacterSet) {
  std::u32string all;
  // Takes each code point below 0x3000 and every seventh from there on, which keeps the text well
  // below its greatest length. Surrogates, noncharacters and refused control characters are left
  // out, as the strict decoders would fail on them.
  for (char32_t c = 0; c <= 0x10FFFF; c += (c < 0x3000 ? 1 : 7)) {
    if (ustring_is_unicode_char(c) == 1) all.push_back(c);
  }
  set_text(text_, all);
  const ustring back = ustring_object_create();
  // UTF-8, then UTF-16 with the low byte first, then with the high byte first, each with a mark.
  // The decoder must use up the mark, or the text would come back one character longer. The result
  // text is not cleared between the rounds, so a decoder that appended would show as well.
  for (int form = 0; form < 3; ++form) {
    const int32_t encoded = form == 0   ? stringconv_mstring_utf8_from_ustring(string_, text_, 1)
                            : form == 1 ? stringconv_mstring_utf16_from_ustring(string_, text_, 0, 1)
                                        : stringconv_mstring_utf16_from_ustring(string_, text_, 1, 1);
    ASSERT_EQ(encoded, 1);
    const int32_t decoded = form == 0 ? stringconv_ustring_from_mstring_utf8(back, string_)
                                      : stringconv_ustring_from_mstring_utf16(back, string_);
    ASSERT_EQ(decoded, 1) << form;
    EXPECT_EQ(ustring_same_value(back, text_), 1) << form;
  }
  ustring_object_destroy(back);
}

TEST_F(Conversions, Limits) {
  // The greatest text goes into UTF-8 without a mark only; never into UTF-16.
  const std::u32string longest(1048576, U'a');
  set_text(text_, longest);
  // One byte per character gives exactly 1048576 bytes. The mark would make it 1048579, and UTF-16
  // would need 2097152, so those calls fail and empty the byte string.
  EXPECT_EQ(stringconv_mstring_utf8_from_ustring(string_, text_, 0), 1);
  EXPECT_EQ(mstring_length(string_), 1048576);
  EXPECT_EQ(stringconv_mstring_utf8_from_ustring(string_, text_, 1), 0);
  EXPECT_EQ(mstring_length(string_), 0);
  set_bytes(string_, {1});
  EXPECT_EQ(stringconv_mstring_utf16_from_ustring(string_, text_, 0, 0), 0);
  EXPECT_EQ(mstring_length(string_), 0);

  // Inputs too long for a text fail at once and leave it as it was.
  set_bytes(string_, bytes(1048577, 'a'));
  set_text(text_, U"kept");
  EXPECT_EQ(stringconv_ustring_from_mstring_utf8_protected(text_, string_), 0);
  EXPECT_EQ(text_of(text_), U"kept");
  // 2097154 bytes are 1048577 units, one too many for a text when none of them pairs up.
  set_bytes(string_, bytes(2097154, 'a'));
  EXPECT_EQ(stringconv_ustring_from_mstring_utf16(text_, string_), 0);
  EXPECT_EQ(text_of(text_), U"kept");
  // Room for the decoded text that the heap refuses leaves it as it was.
  set_bytes(string_, bytes(200, 'a'));
  // Armed after the input is loaded and disarmed right after the call, so that the refusal meets
  // the decoder's own request for room and not the helpers.
  callmem_fail_allocations(0, 0);
  EXPECT_EQ(stringconv_ustring_from_mstring_utf8(text_, string_), 0);
  callmem_fail_allocations_disarm();
  EXPECT_EQ(text_of(text_), U"kept");
  // 2097153 bytes fit the reserve; the last byte alone does not decode.
  set_bytes(string_, bytes(2097153, 'a'));
  EXPECT_EQ(stringconv_ustring_from_mstring_utf16(text_, string_), 0);
  EXPECT_EQ(ustring_length(text_), 0);
  // Escapes that would pass the greatest length fail and empty the text.
  set_text(text_, U"kept");
  // The input is short enough to be accepted, but each byte becomes three characters: 400000 * 3 =
  // 1200000, more than 1048576.
  set_bytes(string_, bytes(400000, 0xFF));
  EXPECT_EQ(stringconv_ustring_from_mstring_utf8_protected(text_, string_), 0);
  EXPECT_EQ(ustring_length(text_), 0);
}

TEST_F(Conversions, CodePointLists) {
  // Clears the list first, because the list decoders refuse a list that holds items.
  const auto from_utf8 = [&](const bytes& input) {
    nlist_int32_clear(list_);
    const buffer_record buffer{static_cast<uint32_t>(input.size()), const_cast<uint8_t*>(input.data())};
    return stringconv_nlist_from_buffer_utf8(list_, &buffer);
  };
  EXPECT_EQ(from_utf8({0xF4, 0x90, 0x80, 0x80}), 1);  // no validity test
  EXPECT_EQ(items_of(list_), sequence{0x110000});
  // F7 BF BF BF is the highest value that four bytes can carry, 0x1FFFFF; it and the surrogate
  // 0xD800 both pass into the list.
  EXPECT_EQ(from_utf8({0xF7, 0xBF, 0xBF, 0xBF, 0xED, 0xA0, 0x80}), 1);
  EXPECT_EQ(items_of(list_), (sequence{0x1FFFFF, 0xD800}));
  EXPECT_EQ(from_utf8({0x41, 0xC3}), 0);  // the values before the fault stay
  EXPECT_EQ(items_of(list_), sequence{0x41});
  EXPECT_EQ(from_utf8({0xEF, 0xBB, 0xBF, 0x41}), 1);
  EXPECT_EQ(items_of(list_), sequence{0x41});
  // An empty buffer is a failure here, while the decoders into texts report success for an empty
  // byte string.
  EXPECT_EQ(from_utf8({}), 0);

  nlist_int32_clear(list_);
  // After the mark for high byte first come a lone low surrogate, which is taken as it is, a pair
  // that joins to 0x1F600, and a high surrogate with nothing behind it. That last one makes the
  // call fail, with the two earlier values still in the list.
  const uint8_t utf16[] = {0xFE, 0xFF, 0xDC, 0x00, 0xD8, 0x3D, 0xDE, 0x00, 0xD8, 0x00};
  const buffer_record buffer{sizeof(utf16), const_cast<uint8_t*>(utf16)};
  EXPECT_EQ(stringconv_nlist_from_buffer_utf16(list_, &buffer), 0);
  EXPECT_EQ(items_of(list_), (sequence{0xDC00, 0x1F600}));
  EXPECT_EQ(stringconv_nlist_from_buffer_utf16(list_, &buffer), 0);  // the list must be empty
  EXPECT_EQ(stringconv_nlist_from_buffer_utf16(list_, nullptr), 0);

  // Lists and texts.
  nlist_int32_clear(list_);
  // 0xD800 is no valid character and stops the conversion, so 0x42 is not reached and the text
  // keeps the two characters before it.
  for (int32_t v : {0x41, 0x1F600, 0xD800, 0x42}) nlist_int32_add(list_, v);
  set_text(text_, U"");
  EXPECT_EQ(stringconv_ustring_from_nlist(text_, list_), 0);
  EXPECT_EQ(text_of(text_), U"A\U0001F600");
  EXPECT_EQ(stringconv_ustring_from_nlist(text_, list_), 0);  // the text must be empty
  EXPECT_EQ(text_of(text_), U"A\U0001F600");

  nlist_int32_clear(list_);
  ASSERT_EQ(stringconv_nlist_from_ustring(list_, text_), 1);
  EXPECT_EQ(items_of(list_), (sequence{0x41, 0x1F600}));
  EXPECT_EQ(stringconv_nlist_from_ustring(list_, text_), 0);  // the list must be empty
  nlist_int32_clear(list_);
  // One character more than the 65536 items that the list ends up with: the call fails but leaves
  // the list filled, not emptied.
  set_text(text_, std::u32string(65537, U'x'));
  EXPECT_EQ(stringconv_nlist_from_ustring(list_, text_), 0);
  EXPECT_EQ(nlist_int32_get_count(list_), 65536);
}

TEST_F(Conversions, Base36) {
  for (int32_t v : {0, 65, 0x10FFFF}) nlist_int32_add(list_, v);
  ASSERT_EQ(stringconv_mstring_base36_from_codepoints(string_, list_), 1);
  // Four lower-case digits per code point, zeros in front. 65 = 1 * 36 + 29 gives "001t", and
  // 0x10FFFF = 1114111 = 23 * 46656 + 31 * 1296 + 23 * 36 + 19 gives "nvnj". Four digits reach
  // 1679615, so every code point fits.
  const std::string expected = "0000001tnvnj";
  EXPECT_EQ(bytes_of(string_), bytes(expected.begin(), expected.end()));
  // One past the last code point. Unlike the UTF encoders, a failure here keeps the old bytes.
  nlist_int32_add(list_, 0x110000);
  EXPECT_EQ(stringconv_mstring_base36_from_codepoints(string_, list_), 0);
  EXPECT_EQ(bytes_of(string_), bytes(expected.begin(), expected.end()));
  nlist_int32_clear(list_);
  nlist_int32_add(list_, -1);
  EXPECT_EQ(stringconv_mstring_base36_from_codepoints(string_, list_), 0);
  nlist_int32_clear(list_);
  EXPECT_EQ(stringconv_mstring_base36_from_codepoints(string_, list_), 1);
  EXPECT_EQ(mstring_length(string_), 0);
}

TEST_F(Conversions, Base64) {
  struct Case {
    const char* text;
    const char* bytes;  // nullptr: fails
  };
  // The bits that padding leaves over must be zero. In "YQ==" the Q is 16, binary 010000, whose
  // last four bits are unused and zero; R is 17 and W is 22, so "YR==" and "YW==" fail. Blanks,
  // padding before the end and lengths that are no multiple of four fail too.
  const Case cases[] = {
      {"YWJj", "abc"}, {"YWI=", "ab"},  {"YQ==", "a"},    {"", ""},          {"YR==", nullptr},
      {"YQ=", nullptr}, {"Y=Q=", nullptr}, {"YWJj YWJj", nullptr}, {"YW==", nullptr}, {"YWI", nullptr},
      {"YQ==YWJj", nullptr}, {"Y===", nullptr}, {"YWJjZA==", "abcd"}, {"+/+/", "\xfb\xff\xbf"},
  };
  for (const Case& c : cases) {
    set_text(text_, ascii(c.text));
    mstring_clear(string_);
    const int32_t result = stringconv_mstring_from_ustring_base64(string_, text_);
    EXPECT_EQ(result, c.bytes != nullptr ? 1 : 0) << c.text;
    // The expected bytes end at the first zero byte of the literal, so a case cannot expect one.
    // For a failing case the byte string must still be empty.
    const bytes want = c.bytes != nullptr ? bytes(c.bytes, c.bytes + std::char_traits<char>::length(c.bytes)) : bytes{};
    EXPECT_EQ(bytes_of(string_), want) << c.text;
  }
  set_text(text_, U"YWJj");
  set_bytes(string_, {1});
  EXPECT_EQ(stringconv_mstring_from_ustring_base64(string_, text_), 0);  // must be empty
  EXPECT_EQ(bytes_of(string_), bytes{1});

  // Into a stream: appended after the last byte, whatever the position.
  set_bytes(string_, {1, 2});
  ASSERT_EQ(mstream_load_from_mstring(stream_, 0, string_), 1);
  ASSERT_EQ(mstream_set_position(stream_, 0), 1);
  ASSERT_EQ(stringconv_mstream_from_ustring_base64(stream_, text_), 1);
  EXPECT_EQ(stream_bytes(stream_), (bytes{1, 2, 'a', 'b', 'c'}));
  EXPECT_EQ(mstream_get_position(stream_), 5u);
  set_text(text_, U"YR==");
  EXPECT_EQ(stringconv_mstream_from_ustring_base64(stream_, text_), 0);
  EXPECT_EQ(stream_bytes(stream_), (bytes{1, 2, 'a', 'b', 'c'}));
  set_text(text_, U"");
  EXPECT_EQ(stringconv_mstream_from_ustring_base64(stream_, text_), 1);
  EXPECT_EQ(mstream_get_size(stream_), 5);
}

// Stands outside the fixture because it must find the unit down. A landing while down and a second
// takeoff both give 0 and change nothing. None of the other units is started here.
TEST(StringconvUnit, LifeCycle) {
  EXPECT_EQ(stringconv_unit_is_cruising(), 0);
  EXPECT_EQ(stringconv_unit_landing(), 0);
  EXPECT_EQ(stringconv_unit_takeoff(), 1);
  EXPECT_EQ(stringconv_unit_takeoff(), 0);
  EXPECT_EQ(stringconv_unit_landing(), 1);
  EXPECT_EQ(stringconv_unit_is_cruising(), 0);
}

// The strict decoders' fast paths (eight ASCII bytes at a time, UTF-16 units outside the
// surrogates) against the general decoding into lists plus the validity test, on random mixes of
// ASCII (control characters included), multi-byte forms, marks, surrogates and broken sequences
// at every alignment.
TEST_F(Conversions, FastPathsFollowTheGeneralRules) {
  const bytes pieces[] = {{0x41},       {0x7A},       {0x20},       {0x01},       {0x09},
                          {0xC3, 0xA9}, {0xE2, 0x82, 0xAC},         {0xF0, 0x9F, 0x98, 0x80},
                          {0xED, 0xA0, 0x80},         {0xC3},       {0x80},       {0xEF, 0xBB, 0xBF},
                          {0x00, 0xD8}, {0x00, 0xDC}, {0xFE, 0xFF}, {0xFF, 0xFE}};
  // The fixed seed gives the same inputs on each run, so the round number in a failure message is
  // enough to find the input again.
  std::mt19937 random(17);
  for (int round = 0; round < 4000; ++round) {
    bytes input;
    // At least one piece: an empty input would leave "old" in the text while the list decoder
    // fails, and the two sides could not be compared.
    const int count = 1 + static_cast<int>(random() % 24);
    for (int k = 0; k < count; ++k) {
      // Mostly ASCII letters, so that long ASCII runs meet the rare other pieces.
      const bytes& piece = random() % 3 != 0 ? pieces[random() % 3] : pieces[random() % std::size(pieces)];
      input.insert(input.end(), piece.begin(), piece.end());
    }
    const bool utf16 = round % 2 == 1;
    nlist_int32_clear(list_);
    const buffer_record buffer{static_cast<uint32_t>(input.size()), input.data()};
    const int32_t listed = utf16 ? stringconv_nlist_from_buffer_utf16(list_, &buffer)
                                 : stringconv_nlist_from_buffer_utf8(list_, &buffer);
    std::u32string expected;
    // The list decoder passes surrogates, control characters and values that are too high, so the
    // character test has to be added to match what the strict decoders accept.
    bool valid = listed == 1;
    for (int32_t v : items_of(list_)) {
      valid = valid && ustring_is_unicode_char(static_cast<uint32_t>(v)) == 1;
      expected += static_cast<char32_t>(v);
    }
    const std::u32string got = decode(utf16 ? stringconv_ustring_from_mstring_utf16
                                            : stringconv_ustring_from_mstring_utf8,
                                      input);
    ASSERT_EQ(got, valid ? (expected.empty() ? U"" : expected) : U"FAILED") << round;
  }
  // Long inputs are decoded a part at a time: a form across a part's end, and a fault past it.
  for (size_t lead = 16380; lead <= 16386; ++lead) {
    bytes input(lead, 0x61);
    const bytes emoji = {0xF0, 0x9F, 0x98, 0x80};
    input.insert(input.end(), emoji.begin(), emoji.end());
    input.insert(input.end(), 40, 0x62);
    std::u32string expected(lead, U'a');
    expected += U'\U0001F600';
    expected += std::u32string(40, U'b');
    EXPECT_EQ(decode(stringconv_ustring_from_mstring_utf8, input), expected) << lead;
    // A stray continuation byte at the very end: the long stretch already decoded must be dropped
    // again, since the decode helper checks that a failure leaves an empty text.
    input.push_back(0x80);
    EXPECT_EQ(decode(stringconv_ustring_from_mstring_utf8, input), U"FAILED") << lead;
    bytes utf16;
    for (char32_t c : expected) {
      // Below 0x10000 only the first unit is used; the second is then computed from a wrapped
      // unsigned difference and ignored. The low byte is pushed first, the order the decoder
      // assumes without a mark.
      const char32_t units[2] = {c < 0x10000 ? c : 0xD800 + ((c - 0x10000) >> 10), 0xDC00 + ((c - 0x10000) & 0x3FF)};
      for (int k = 0; k < (c < 0x10000 ? 1 : 2); ++k) {
        utf16.push_back(static_cast<uint8_t>(units[k]));
        utf16.push_back(static_cast<uint8_t>(units[k] >> 8));
      }
    }
    EXPECT_EQ(decode(stringconv_ustring_from_mstring_utf16, utf16), expected) << lead;
    utf16.push_back(0x41);
    EXPECT_EQ(decode(stringconv_ustring_from_mstring_utf16, utf16), U"FAILED") << lead;
  }
}

// The strict UTF-8 and ASCII decoders test each code point as they decode it: every piece that
// decodes to no valid character (control characters, surrogates, noncharacters, values beyond
// U+10FFFF), or does not decode, at every place in and around the blocks of sixteen bytes that
// they widen at once, fails as the general decoding into lists plus the validity test says.
TEST_F(Conversions, StrictDecodingTestsEachCodePointWhereverItStands) {
  // Mostly the two sides of each border: U+D7FF, U+D800 and U+E000 around the surrogates, U+FDCF,
  // U+FDD0, U+FDEF and U+FDF0 around a block of noncharacters, and U+10FFFD against 0x110000. The
  // last three are an overlong form, a form cut short by the letter behind it and a stray
  // continuation byte.
  const bytes pieces[] = {{0x00},       {0x08},       {0x0B},       {0x1F},
                          {0x7F},       {0x09},       {0x0A},       {0x0D},
                          {0xC2, 0x80}, {0xDF, 0xBF}, {0xE0, 0xA0, 0x80},
                          {0xED, 0x9F, 0xBF},         {0xED, 0xA0, 0x80},         {0xEE, 0x80, 0x80},
                          {0xEF, 0xB7, 0x8F},         {0xEF, 0xB7, 0x90},         {0xEF, 0xB7, 0xAF},
                          {0xEF, 0xB7, 0xB0},         {0xEF, 0xBF, 0xBD},         {0xEF, 0xBF, 0xBE},
                          {0xEF, 0xBF, 0xBF},         {0xF0, 0x9F, 0xBF, 0xBE},   {0xF4, 0x8F, 0xBF, 0xBD},
                          {0xF4, 0x90, 0x80, 0x80},   {0xC0, 0xAF}, {0xE2, 0x82}, {0x80}};
  for (const bytes& piece : pieces) {
    // Moves the piece through every place of two sixteen-byte blocks and just into a third; the 20
    // letters behind it leave room for another whole block.
    for (size_t lead = 0; lead <= 34; ++lead) {
      bytes input(lead, 0x61);
      input.insert(input.end(), piece.begin(), piece.end());
      input.insert(input.end(), 20, 0x62);
      nlist_int32_clear(list_);
      const buffer_record buffer{static_cast<uint32_t>(input.size()), input.data()};
      std::u32string expected;
      bool valid = stringconv_nlist_from_buffer_utf8(list_, &buffer) == 1;
      for (int32_t v : items_of(list_)) {
        valid = valid && ustring_is_unicode_char(static_cast<uint32_t>(v)) == 1;
        expected += static_cast<char32_t>(v);
      }
      ASSERT_EQ(decode(stringconv_ustring_from_mstring_utf8, input), valid ? expected : U"FAILED")
          << lead << " " << static_cast<int>(piece[0]);
      // A single byte below 0x80 means the same in ASCII and UTF-8, so the expected text serves
      // both decoders. The other pieces hold a byte of 0x80 or more, which ASCII must refuse.
      const bool ascii = piece.size() == 1 && piece[0] < 0x80;
      ASSERT_EQ(decode(stringconv_ustring_from_mstring_ascii, input),
                ascii && valid ? expected : U"FAILED")
          << lead << " " << static_cast<int>(piece[0]);
    }
  }
}

}  // namespace

TEST_F(Conversions, Base64RefusesCodePointsBeyondAsciiAndDecodesLongTexts) {
  // Code points whose low byte is a base64 character or "=", in a middle group and in the last.
  for (const char32_t* text : {U"YWJjYW\u014Aj", U"YWJ\u0141", U"YW\u013D=", U"\U00010059WJjYWJj"}) {
    set_text(text_, text);
    mstring_clear(string_);
    EXPECT_EQ(stringconv_mstring_from_ustring_base64(string_, text_), 0);
    EXPECT_EQ(mstring_length(string_), 0);
  }
  std::u32string text;
  bytes expected;
  // 3000 full groups give 9000 bytes, and the padded group after them adds one, so the end of a
  // long run is checked as well.
  for (int i = 0; i < 3000; ++i) {
    text += U"YWJj";
    expected.insert(expected.end(), {'a', 'b', 'c'});
  }
  text += U"YQ==";
  expected.push_back('a');
  set_text(text_, text);
  mstring_clear(string_);
  ASSERT_EQ(stringconv_mstring_from_ustring_base64(string_, text_), 1);
  EXPECT_EQ(bytes_of(string_), expected);
}
