/*
 * Checks byte streams through their handle functions: writing, seeking, searching, copying between
 * streams and exchanging bytes with byte strings, up to the size limit. The fixture starts the
 * units in order of dependence, keeps the handles made by its helpers, and destroys them before it
 * lands the units in reverse. A stream has one position shared by reads and writes, so the tests
 * check it along with the bytes, after refused calls too. The last two tests look at the cost of
 * growing and compare the search with std::string::find.
 */
#include "mstream/mstream.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "callmem/callmem.h"
#include "libmm/libmm.h"
#include "mstring/mstring.h"
#include "rootclass/rootclass.h"
#include "support/heap_hooks.h"

namespace {

// The largest size a stream accepts, 2 to the power of 24 bytes; SizeLimit checks that this size
// passes and one byte more is refused.
constexpr uint32_t limit = 16777216;

class ByteStream : public ::testing::Test {
 protected:
  // The order matters: the streams and byte strings come last because they build on the units
  // before them, and TearDown goes the other way.
  void SetUp() override {
    ASSERT_EQ(libmm_unit_takeoff(), 1);
    ASSERT_EQ(callmem_unit_takeoff(), 1);
    ASSERT_EQ(rootclass_unit_takeoff(), 1);
    ASSERT_EQ(mstring_unit_takeoff(), 1);
    ASSERT_EQ(mstream_unit_takeoff(), 1);
  }
  void TearDown() override {
    // Objects go before their units, since a landing with a live stream reports 0.
    for (mstream_handle h : streams_) mstream_object_destroy(h);
    for (mstring_handle h : strings_) mstring_object_destroy(h);
    // LifeCycle lands the stream unit itself, and a second landing would report 0.
    if (mstream_unit_is_cruising() != 0) {
      EXPECT_EQ(mstream_unit_landing(), 1);
    }
    EXPECT_EQ(mstring_unit_landing(), 1);
    rootclass_unit_landing();
    callmem_unit_landing();
    libmm_unit_landing();
  }

  // A stream holding the bytes, positioned at its end.
  mstream_handle make(const std::string& bytes = "") {
    // Checks with EXPECT because ASSERT cannot be used in a function that returns a value. The
    // handle is recorded at once, so TearDown destroys it even if a later check fails.
    const mstream_handle h = mstream_object_create();
    EXPECT_NE(h, 0u);
    streams_.push_back(h);
    EXPECT_EQ(write(h, bytes), 1);
    return h;
  }

  mstring_handle make_string(const std::string& bytes) {
    const mstring_handle h = mstring_object_create();
    EXPECT_NE(h, 0u);
    strings_.push_back(h);
    buffer_record b{static_cast<uint32_t>(bytes.size()), const_cast<char*>(bytes.data())};
    EXPECT_EQ(mstring_load_from_buffer(h, &b), 1);
    return h;
  }

  // Writes at the current position and overwrites what is there. The length comes from the
  // string's size, so zero bytes are written like others.
  static int32_t write(mstream_handle h, const std::string& bytes) {
    buffer_record b{static_cast<uint32_t>(bytes.size()), const_cast<char*>(bytes.data())};
    return mstream_write_from_buffer(h, &b);
  }

  // All bytes, whatever the position, which is left as it was.
  static std::string content(mstream_handle h) {
    const uint32_t position = mstream_get_position(h);
    std::string out(static_cast<size_t>(mstream_get_size(h)), '\0');
    buffer_record b{static_cast<uint32_t>(out.size()), out.data()};
    uint32_t count = 0;
    EXPECT_EQ(mstream_set_position(h, 0), 1);
    // An empty stream skips the read, and count keeps its 0, which still matches the size.
    if (!out.empty()) {
      EXPECT_EQ(mstream_read_to_buffer(h, &b, &count), 1);
    }
    EXPECT_EQ(count, out.size());
    EXPECT_EQ(mstream_set_position(h, position), 1);
    return out;
  }

  static std::string string_bytes(mstring_handle h) {
    std::string out(static_cast<size_t>(mstring_length(h)), '\0');
    // The buffer is given as one byte longer than the string; std::string keeps a terminating zero
    // at that place, so the room exists, even for an empty string.
    buffer_record b{static_cast<uint32_t>(out.size() + 1), out.data()};
    uint32_t count = 0;
    EXPECT_EQ(mstring_save_to_buffer(&b, h, &count), 1);
    return out;
  }

 private:
  // Handles to destroy in TearDown; tests that use the helpers do not destroy them themselves.
  std::vector<mstream_handle> streams_;
  std::vector<mstring_handle> strings_;
};

TEST_F(ByteStream, LifeCycle) {
  EXPECT_EQ(mstream_unit_is_cruising(), 1);
  EXPECT_EQ(mstream_unit_takeoff(), 0);
  // Created without make, so the handle is not in streams_ when the landing has already taken the
  // stream away.
  const mstream_handle h = mstream_object_create();
  ASSERT_NE(h, 0u);
  EXPECT_EQ(mstream_object_is(h), 1);
  EXPECT_EQ(mstream_get_size(h), 0);
  EXPECT_EQ(mstream_get_position(h), 0u);
  EXPECT_EQ(mstream_unit_landing(), 0);  // a stream is alive
  // The landing reported 0 and still brought the unit down, after which the handle is no longer
  // valid.
  EXPECT_EQ(mstream_unit_is_cruising(), 0);
  EXPECT_EQ(mstream_unit_landing(), 0);
  EXPECT_EQ(mstream_object_is(h), 0);
}

TEST_F(ByteStream, BadHandles) {
  const mstream_handle good = make("ab");
  const mstream_handle bad = good + 1;
  char storage[4];
  buffer_record b{4, storage};
  // A value that no call here would set: it must still be 7 after the refused reads.
  uint32_t count = 7;
  EXPECT_EQ(mstream_get_size(bad), -1);
  EXPECT_EQ(mstream_get_position(bad), 0xFFFFFFFFu);
  EXPECT_EQ(mstream_get_remaining_size(bad), -1);
  EXPECT_EQ(mstream_set_size(bad, 1), 0);
  EXPECT_EQ(mstream_set_position(bad, 0), 0);
  EXPECT_EQ(mstream_seek_from_current(bad, 0), 0);
  EXPECT_EQ(mstream_can_extend(bad, 0), 0);
  EXPECT_EQ(mstream_clear(bad), 0);
  EXPECT_EQ(mstream_object_destroy(bad), 0);
  EXPECT_EQ(mstream_read_to_buffer(bad, &b, &count), 0);
  EXPECT_EQ(mstream_write_from_buffer(bad, &b), 0);
  EXPECT_EQ(mstream_extend_byte(bad, 1), 0);
  EXPECT_EQ(mstream_extend(good, bad), 0);
  EXPECT_EQ(mstream_full_copy(bad, good), 0);
  EXPECT_EQ(mstream_same_value(good, bad), 0);
  // The byte string is valid here, so the refusal must come from the bad stream.
  EXPECT_EQ(mstream_save_to_mstring(make_string("x"), 0, bad), 0);
  EXPECT_EQ(mstream_load_from_mstring(good, 0, 0), 0);
  EXPECT_EQ(mstream_read_to_buffer(good, nullptr, &count), 0);
  EXPECT_EQ(mstream_read_to_buffer(good, &b, nullptr), 0);
  EXPECT_EQ(mstream_write_from_buffer(good, nullptr), 0);
  EXPECT_EQ(count, 7u);
  EXPECT_EQ(content(good), "ab");
}

// The rows run on one stream, each from the state the row before left, so inserting or moving a
// row changes what the later ones must expect. "write 5 over the end" starts at position 1: 1 + 5
// gives size and position 6, and "a" is all that stays of "abc".
TEST_F(ByteStream, WriteSeekAndPosition) {
  enum class op { write, set_position, set_size, seek, read };
  struct Step {
    const char* what;
    op action;
    int64_t argument;   // a position, a size, an offset or the bytes to read
    const char* bytes;  // to write
    // What the call returned, except for a read, where it is the number of bytes read.
    int32_t result;
    int32_t size;
    uint32_t position;
    // A null pointer skips the check of the bytes. It is needed after "grow", where bytes 2 to 5
    // have no expected value until "WXYZ" overwrites them.
    const char* content;
  };
  const Step steps[] = {
      {"write 3 into an empty stream", op::write, 0, "abc", 1, 3, 3, "abc"},
      {"back to 1", op::set_position, 1, nullptr, 1, 3, 1, "abc"},
      {"write 5 over the end", op::write, 0, "vwxyz", 1, 6, 6, "avwxyz"},
      {"shrink below the position", op::set_size, 2, nullptr, 1, 2, 2, "av"},
      {"seek -3 at 2 fails", op::seek, -3, nullptr, 0, 2, 2, "av"},
      {"grow", op::set_size, 6, nullptr, 1, 6, 2, nullptr},
      {"seek +4 at 2 reaches the end", op::seek, 4, nullptr, 1, 6, 6, nullptr},
      {"seek +1 at the end fails", op::seek, 1, nullptr, 0, 6, 6, nullptr},
      {"seek 0", op::seek, 0, nullptr, 1, 6, 6, nullptr},
      {"seek -4", op::seek, -4, nullptr, 1, 6, 2, nullptr},
      {"seek +5 at 2 fails", op::seek, 5, nullptr, 0, 6, 2, nullptr},
      {"overwrite the grown bytes", op::write, 0, "WXYZ", 1, 6, 6, "avWXYZ"},
      {"position past the end is clipped", op::set_position, 99, nullptr, 1, 6, 6, nullptr},
      {"read at the end", op::read, 4, nullptr, 0, 6, 6, nullptr},
      {"to 0", op::set_position, 0, nullptr, 1, 6, 0, nullptr},
      {"overwrite inside", op::write, 0, "AV", 1, 6, 2, "AVWXYZ"},
      {"read 3", op::read, 3, nullptr, 3, 6, 5, nullptr},
      {"read past the end", op::read, 3, nullptr, 1, 6, 6, nullptr},
      {"same size", op::set_size, 6, nullptr, 1, 6, 6, "AVWXYZ"},
      {"size above the limit", op::set_size, limit + 1, nullptr, 0, 6, 6, "AVWXYZ"},
      {"empty", op::set_size, 0, nullptr, 1, 0, 0, ""},
  };
  const mstream_handle h = make();
  for (const Step& s : steps) {
    int32_t result = 0;
    switch (s.action) {
      case op::write:
        result = write(h, s.bytes);
        break;
      case op::set_position:
        // A position past the end is clipped to the size, 99 to 6, and reported as success; a seek
        // that would leave the stream fails and moves nothing.
        result = mstream_set_position(h, static_cast<uint32_t>(s.argument));
        break;
      case op::set_size:
        result = mstream_set_size(h, static_cast<uint32_t>(s.argument));
        break;
      case op::seek:
        result = mstream_seek_from_current(h, static_cast<int32_t>(s.argument));
        break;
      case op::read: {
        char storage[8];
        buffer_record b{static_cast<uint32_t>(s.argument), storage};
        // Starts at 99 so that a read at the end must set it to 0. Such a read still returns 1, so
        // the count alone tells how much came: at position 5 of 6, a request for 3 gives 1.
        uint32_t count = 99;
        EXPECT_EQ(mstream_read_to_buffer(h, &b, &count), 1) << s.what;
        result = static_cast<int32_t>(count);
        break;
      }
    }
    EXPECT_EQ(result, s.result) << s.what;
    EXPECT_EQ(mstream_get_size(h), s.size) << s.what;
    EXPECT_EQ(mstream_get_position(h), s.position) << s.what;
    EXPECT_EQ(mstream_get_remaining_size(h), s.size - static_cast<int32_t>(s.position)) << s.what;
    if (s.content != nullptr) {
      // Safe to call between the steps because content puts the position back.
      EXPECT_EQ(content(h), s.content) << s.what;
    }
  }

  // Writing nothing changes nothing; one byte is written at the position.
  const mstream_handle g = make("xyz");
  // A null pointer counts as nothing to write, even with a length of 3, and is no error.
  buffer_record no_pointer{3, nullptr};
  EXPECT_EQ(mstream_write_from_buffer(g, &no_pointer), 1);
  EXPECT_EQ(write(g, ""), 1);
  EXPECT_EQ(mstream_set_position(g, 1), 1);
  EXPECT_EQ(mstream_extend_byte(g, 'Y'), 1);
  EXPECT_EQ(mstream_get_position(g), 2u);
  EXPECT_EQ(content(g), "xYz");
  EXPECT_EQ(mstream_clear(g), 1);
  EXPECT_EQ(mstream_get_size(g), 0);
  EXPECT_EQ(mstream_get_position(g), 0u);
}

TEST_F(ByteStream, PatternSearch) {
  const mstream_handle h = make("ab\r\ncd\r\n");
  char crlf_bytes[] = "\r\n";
  char cd_bytes[] = "cd";
  char long_bytes[] = "ab\r\ncd\r\nX";
  buffer_record crlf{2, crlf_bytes};
  buffer_record cd{2, cd_bytes};
  buffer_record too_long{9, long_bytes};
  buffer_record empty{0, crlf_bytes};
  buffer_record no_pointer{2, nullptr};
  struct Case {
    const buffer_record* pattern;
    int64_t start;  // -1: search from the beginning with mstream_buffer_pos
    // The distance from the start of the search, not from the beginning of the stream: the second
    // line end is at 6, so a search from 3 gives 3 and one from 4 gives 2. No match gives -1, also
    // for a start past the end; a bad handle or an unusable pattern gives -2.
    int32_t expected;
  };
  const Case cases[] = {
      {&crlf, -1, 2},      {&crlf, 0, 2},    {&crlf, 3, 3},        {&crlf, 4, 2},     {&crlf, 6, 0},
      {&crlf, 7, -1},      {&crlf, 8, -1},   {&crlf, 9, -1},       {&cd, 4, 0},       {&cd, 5, -1},
      {&too_long, -1, -1}, {&empty, -1, -2}, {&no_pointer, 0, -2}, {nullptr, -1, -2},
  };
  for (const Case& c : cases) {
    const int32_t found =
        c.start < 0 ? mstream_buffer_pos(h, c.pattern)
                    : mstream_buffer_pos_from(h, c.pattern, static_cast<uint32_t>(c.start));
    EXPECT_EQ(found, c.expected) << "start " << c.start;
  }
  EXPECT_EQ(mstream_buffer_pos(0, &crlf), -2);
  EXPECT_EQ(mstream_buffer_pos_from(0, &crlf, 0), -2);
  EXPECT_EQ(mstream_get_position(h), 8u);  // searches ignore and keep the position
}

TEST_F(ByteStream, ExtendAndCopy) {
  const mstream_handle source = make("0123456");
  const mstream_handle destination = make("abcdef");
  // A stream cannot be appended to itself; the call is refused and the position stays.
  EXPECT_EQ(mstream_extend(source, source), 0);
  EXPECT_EQ(mstream_get_position(source), 7u);

  ASSERT_EQ(mstream_set_position(source, 4), 1);
  ASSERT_EQ(mstream_set_position(destination, 2), 1);
  // Copies the unread part of the source, "456", to the destination's position 2. It replaces
  // "cde" and keeps the "f", and both positions move on by 3.
  EXPECT_EQ(mstream_extend(destination, source), 1);
  EXPECT_EQ(content(destination), "ab456f");
  EXPECT_EQ(mstream_get_position(destination), 5u);
  EXPECT_EQ(mstream_get_position(source), 7u);
  EXPECT_EQ(mstream_extend(destination, source), 1);  // nothing unread
  EXPECT_EQ(content(destination), "ab456f");

  ASSERT_EQ(mstream_set_position(source, 1), 1);
  ASSERT_EQ(mstream_set_position(destination, 0), 1);
  // Copies all seven bytes although the source stands at 1, and leaves both streams at their ends.
  EXPECT_EQ(mstream_full_copy(destination, source), 1);
  EXPECT_EQ(mstream_get_remaining_size(destination), 0);
  EXPECT_EQ(mstream_get_remaining_size(source), 0);
  EXPECT_EQ(mstream_same_value(destination, source), 1);
  EXPECT_EQ(content(destination), "0123456");

  ASSERT_EQ(mstream_set_position(source, 3), 1);
  // Copying a stream onto itself succeeds and, unlike a real copy, leaves the position at 3.
  EXPECT_EQ(mstream_full_copy(source, source), 1);
  EXPECT_EQ(mstream_get_position(source), 3u);

  EXPECT_EQ(mstream_full_copy(destination, make()), 1);
  EXPECT_EQ(mstream_get_size(destination), 0);
  EXPECT_EQ(mstream_same_value(destination, make()), 1);
  EXPECT_EQ(mstream_same_value(source, make("0123457")), 0);
  // A stream that is just the beginning of the other is not equal to it.
  EXPECT_EQ(mstream_same_value(source, make("012345")), 0);
  EXPECT_EQ(mstream_same_value(source, source), 1);
}

TEST_F(ByteStream, ExtendRange) {
  const mstream_handle source = make("0123456");
  // Any position but the ends would do: the range is counted from the source's beginning, and the
  // position must still be 5 after each call.
  ASSERT_EQ(mstream_set_position(source, 5), 1);
  const mstream_handle destination = make("abcdef");
  ASSERT_EQ(mstream_set_position(destination, 4), 1);
  const struct {
    uint32_t offset;
    uint32_t count;
    int32_t result;
    const char* content;
    uint32_t position;
  } cases[] = {
      {1, 3, 1, "abcd123", 7},     // overwrites, then grows past the end
      {7, 0, 1, "abcd123", 7},     // empty at the source's end
      {0, 7, 1, "abcd1230123456", 14},
      {5, 3, 0, "abcd1230123456", 14},  // past the source's size
      {8, 0, 0, "abcd1230123456", 14},
      {1, 0xFFFFFFFFu, 0, "abcd1230123456", 14},
  };
  // The rows build on each other. The first writes "123" at position 4, over "ef" and one byte
  // past the end, giving size 7; the third adds seven bytes, giving 14. In the last row offset
  // plus count would wrap to 0 in 32 bits, so it must be refused without trusting that sum.
  for (const auto& c : cases) {
    EXPECT_EQ(mstream_extend_range(destination, source, c.offset, c.count), c.result) << c.offset;
    EXPECT_EQ(content(destination), c.content) << c.offset;
    EXPECT_EQ(mstream_get_position(destination), c.position) << c.offset;
    EXPECT_EQ(mstream_get_position(source), 5u);
  }
  EXPECT_EQ(mstream_extend_range(source, source, 0, 1), 0);
  EXPECT_EQ(mstream_extend_range(0, source, 0, 1), 0);
  // Even an empty range needs a valid source.
  EXPECT_EQ(mstream_extend_range(destination, 0, 0, 0), 0);
  EXPECT_EQ(content(source), "0123456");

  const mstream_handle empty = make();
  EXPECT_EQ(mstream_extend_range(empty, make(), 0, 0), 1);
  EXPECT_EQ(mstream_get_size(empty), 0);
}

TEST_F(ByteStream, VisitRange) {
  const mstream_handle stream = make("0123456");
  ASSERT_EQ(mstream_set_position(stream, 2), 1);
  std::string seen;
  // Returns 7 so that the visitor's own result can be told from the 0 of a refused range.
  const auto visitor = [](const uint8_t* bytes, uint32_t count, void* context) -> int32_t {
    auto* out = static_cast<std::string*>(context);
    *out = bytes == nullptr ? std::string("null") : std::string(reinterpret_cast<const char*>(bytes), count);
    return 7;
  };
  EXPECT_EQ(mstream_visit_range(stream, 3, 4, visitor, &seen), 7);
  EXPECT_EQ(seen, "3456");
  // An empty range is visited all the same, with a null pointer, and so is the one of an empty
  // stream below.
  EXPECT_EQ(mstream_visit_range(stream, 7, 0, visitor, &seen), 7);
  EXPECT_EQ(seen, "null");
  // Cleared so that the check after the refused calls shows whether the visitor ran: it would have
  // written something.
  seen.clear();
  EXPECT_EQ(mstream_visit_range(stream, 3, 5, visitor, &seen), 0);
  EXPECT_EQ(mstream_visit_range(stream, 8, 0, visitor, &seen), 0);
  EXPECT_EQ(mstream_visit_range(stream, 1, 0xFFFFFFFFu, visitor, &seen), 0);
  EXPECT_EQ(mstream_visit_range(0, 0, 0, visitor, &seen), 0);
  EXPECT_EQ(mstream_visit_range(stream, 0, 1, nullptr, &seen), 0);
  EXPECT_EQ(seen, "");
  EXPECT_EQ(mstream_get_position(stream), 2u);
  EXPECT_EQ(mstream_visit_range(make(), 0, 0, visitor, &seen), 7);
  EXPECT_EQ(seen, "null");
}

TEST_F(ByteStream, FillRange) {
  const mstream_handle stream = make("0123456");
  ASSERT_EQ(mstream_set_position(stream, 2), 1);
  // Writes its letter over the range, or nothing when given a null pointer, and gives 0 for 'x'.
  const auto filler = [](uint8_t* bytes, uint32_t count, void* context) -> int32_t {
    const char letter = *static_cast<const char*>(context);
    if (bytes != nullptr) std::fill(bytes, bytes + count, static_cast<uint8_t>(letter));
    return letter == 'x' ? 0 : 7;
  };
  char letter = 'a';
  // Bytes 3 to 6 become 'a', giving "012aaaa".
  EXPECT_EQ(mstream_fill_range(stream, 3, 4, filler, &letter), 7);
  EXPECT_EQ(mstream_fill_range(stream, 7, 0, filler, &letter), 7);
  // With 'x' the filler writes byte 0 and then reports 0. The stream does not undo the write, so
  // the final content is "x12aaaa".
  letter = 'x';  // what a failing filler wrote stays
  EXPECT_EQ(mstream_fill_range(stream, 0, 1, filler, &letter), 0);
  // A letter of its own for the refused calls, so that a stray write would show up in the final
  // content.
  letter = 'b';
  for (const auto& [offset, count] : {std::pair<uint32_t, uint32_t>{3, 5}, {8, 0}, {1, 0xFFFFFFFFu}}) {
    EXPECT_EQ(mstream_fill_range(stream, offset, count, filler, &letter), 0) << offset;
  }
  EXPECT_EQ(mstream_fill_range(0, 0, 0, filler, &letter), 0);
  EXPECT_EQ(mstream_fill_range(stream, 0, 1, nullptr, &letter), 0);
  // Filling works on bytes that exist and does not change the size.
  EXPECT_EQ(mstream_get_size(stream), 7);
  EXPECT_EQ(content(stream), "x12aaaa");
  EXPECT_EQ(mstream_get_position(stream), 2u);
}

TEST_F(ByteStream, ByteStringsInAndOut) {
  // The stream first when loading.
  const mstream_handle h = make("abcd");
  ASSERT_EQ(mstream_set_position(h, 0), 1);
  // With 1 the bytes go to the end of the stream, not to its position, which was 0; the position
  // then follows to the new end.
  EXPECT_EQ(mstream_load_from_mstring(h, 1, make_string("ef")), 1);
  EXPECT_EQ(content(h), "abcdef");
  EXPECT_EQ(mstream_get_position(h), 6u);
  EXPECT_EQ(mstream_set_position(h, 2), 1);
  // Appending an empty byte string leaves even the position alone.
  EXPECT_EQ(mstream_load_from_mstring(h, 1, make_string("")), 1);
  EXPECT_EQ(mstream_get_position(h), 2u);
  // With 0 the bytes replace the content, so an empty byte string empties the stream.
  EXPECT_EQ(mstream_load_from_mstring(h, 0, make_string("xyz")), 1);
  EXPECT_EQ(content(h), "xyz");
  EXPECT_EQ(mstream_get_position(h), 3u);
  EXPECT_EQ(mstream_load_from_mstring(h, 0, make_string("")), 1);
  EXPECT_EQ(mstream_get_size(h), 0);

  // The byte string first when saving; the stream keeps its position.
  const mstream_handle s = make("12345");
  ASSERT_EQ(mstream_set_position(s, 2), 1);
  const mstring_handle text = make_string("old");
  // Saves the whole stream, not just what is unread: the position is 2, yet "12345" is appended.
  EXPECT_EQ(mstream_save_to_mstring(text, 1, s), 1);
  EXPECT_EQ(string_bytes(text), "old12345");
  EXPECT_EQ(mstream_save_to_mstring(text, 0, s), 1);
  EXPECT_EQ(string_bytes(text), "12345");
  EXPECT_EQ(mstream_save_to_mstring(text, 1, make()), 1);
  EXPECT_EQ(string_bytes(text), "12345");
  EXPECT_EQ(mstream_save_to_mstring(text, 0, make()), 1);
  EXPECT_EQ(mstring_is_empty(text), 1);
  EXPECT_EQ(mstream_get_position(s), 2u);
  EXPECT_EQ(mstream_save_to_mstring(0, 0, s), 0);

  // The byte string's own limit applies.
  const mstream_handle big = make();
  // One byte more than a byte string can hold, which a stream still accepts.
  ASSERT_EQ(mstream_set_size(big, static_cast<uint32_t>(mstring_max_length) + 1), 1);
  EXPECT_EQ(mstream_save_to_mstring(text, 0, big), 0);
  ASSERT_EQ(mstream_set_size(big, static_cast<uint32_t>(mstring_max_length)), 1);
  EXPECT_EQ(mstream_save_to_mstring(text, 0, big), 1);
  EXPECT_EQ(mstring_length(text), mstring_max_length);
}

TEST_F(ByteStream, SizeLimit) {
  const mstream_handle h = make();
  EXPECT_EQ(mstream_set_size(h, limit + 1), 0);
  EXPECT_EQ(mstream_get_size(h), 0);
  ASSERT_EQ(mstream_set_size(h, limit), 1);
  EXPECT_EQ(mstream_can_extend(h, 0), 1);
  // Room is counted from the size, not from the position: the position is still 0 here, and yet
  // not one byte can be added.
  EXPECT_EQ(mstream_can_extend(h, 1), 0);
  ASSERT_EQ(mstream_set_position(h, limit), 1);
  EXPECT_EQ(mstream_extend_byte(h, 'x'), 0);
  ASSERT_EQ(mstream_set_position(h, limit - 1), 1);
  // Two bytes at limit - 1 would end at limit + 1. The write is refused as a whole, and the
  // position shows that not even the first byte was taken.
  EXPECT_EQ(write(h, "xy"), 0);
  EXPECT_EQ(mstream_get_position(h), limit - 1);
  // At this place the byte replaces the last one, so a full stream still accepts it.
  EXPECT_EQ(mstream_extend_byte(h, 'x'), 1);
  EXPECT_EQ(mstream_get_size(h), static_cast<int32_t>(limit));
  EXPECT_EQ(mstream_load_from_mstring(h, 1, make_string("z")), 0);
  EXPECT_EQ(mstream_get_size(h), static_cast<int32_t>(limit));

  const mstream_handle tail = make("ab");
  ASSERT_EQ(mstream_set_position(tail, 0), 1);
  ASSERT_EQ(mstream_set_position(h, limit - 1), 1);
  // Needs two bytes where one is left. The refusal must leave the source's position alone too, so
  // that its bytes stay unread; with one unread byte the call below fits exactly.
  EXPECT_EQ(mstream_extend(h, tail), 0);
  EXPECT_EQ(mstream_get_position(tail), 0u);
  ASSERT_EQ(mstream_set_position(tail, 1), 1);
  EXPECT_EQ(mstream_extend(h, tail), 1);
  EXPECT_EQ(mstream_get_position(h), limit);
}

TEST_F(ByteStream, WritesGrowTheArrayGeometrically) {
  ASSERT_TRUE(heap_hooks::install());
  const mstream_handle h = make();
  // Taken after the stream exists, so that just the growth of its array is counted.
  const uint64_t before = heap_hooks::allocations;
  for (uint32_t i = 0; i < (1u << 22); ++i) {
    ASSERT_EQ(mstream_extend_byte(h, static_cast<uint8_t>(i)), 1);
  }
  // Steps of 128 bytes would take 32768 allocations.
  EXPECT_LT(heap_hooks::allocations - before, 50u);
  EXPECT_EQ(mstream_get_size(h), 1 << 22);
}

// The pattern search against a plain reference search on random contents over small alphabets,
// from every start, and the worst case of a plain scan.
TEST_F(ByteStream, PatternSearchAgreesWithPlainSearch) {
  // A fixed seed, so that a failing round can be repeated.
  std::mt19937 random(5);
  for (int round = 0; round < 200; ++round) {
    // One to three letters give many partial matches, where a search that skips too far would go
    // wrong.
    const int letters = 1 + round % 3;
    std::string h(1 + random() % 60, 'a');
    for (char& c : h) c = static_cast<char>('a' + random() % letters);
    std::string n(1 + random() % 5, 'a');
    for (char& c : n) c = static_cast<char>('a' + random() % letters);
    const mstream_handle stream = make(h);
    const buffer_record pattern{static_cast<uint32_t>(n.size()), n.data()};
    // Goes one past the size, to include a start outside the stream, which must give -1.
    for (uint32_t start = 0; start <= h.size() + 1; ++start) {
      const auto at = start <= h.size() ? h.find(n, start) : std::string::npos;
      // find gives a place counted from the beginning, the stream one counted from start, hence
      // the subtraction.
      ASSERT_EQ(mstream_buffer_pos_from(stream, &pattern, start),
                at == std::string::npos ? -1 : static_cast<int32_t>(at - start))
          << n << " in " << h << " from " << start;
    }
    ASSERT_EQ(mstream_buffer_pos(stream, &pattern),
              h.find(n) == std::string::npos ? -1 : static_cast<int32_t>(h.find(n)));
    // The streams live until TearDown, so their bytes are dropped here.
    mstream_clear(stream);
  }
  // Each place but the last matches nearly the whole pattern before failing, so a plain scan would
  // compare about 4 billion bytes. The one match ends with the final 'b' and so begins at 1048576
  // - 4095 = 1044481.
  const mstream_handle stream = make(std::string(1 << 20, 'a') + "b");
  std::string n = std::string(4095, 'a') + "b";
  const buffer_record pattern{static_cast<uint32_t>(n.size()), n.data()};
  EXPECT_EQ(mstream_buffer_pos(stream, &pattern), (1 << 20) - 4095);
}

}  // namespace
