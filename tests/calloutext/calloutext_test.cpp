/*
 * Tests the calloutext functions, which write dates, strings and streams to the trace as readable
 * text. The fixture brings up the units in order, starts a capture, and undoes it all in reverse.
 * Each test then builds an object, writes it, and compares the captured text, with "|" for a line
 * end. Bad input is treated differently by type: dates and Unicode strings leave an error text in
 * the trace, while byte strings and streams leave nothing.
 */
#include "calloutext/calloutext.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "callmem/callmem.h"
#include "callthrd/callthrd.h"
#include "callout/callout.h"
#include "libmm/libmm.h"
#include "rootclass/rootclass.h"

#include "callout/trace_capture.h"

namespace {

// Objects in these tests come from several units, so all of them have to be up before the first
// create call. The capture starts last and stops first, so it sees nothing from takeoff or
// landing.
class TraceText : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(libmm_unit_takeoff(), 1);
    ASSERT_EQ(callmem_unit_takeoff(), 1);
    ASSERT_EQ(callthrd_unit_takeoff(), 1);
    ASSERT_EQ(callout_unit_takeoff(), 1);
    ASSERT_EQ(calltime_unit_takeoff(), 1);
    ASSERT_EQ(rootclass_unit_takeoff(), 1);
    ASSERT_EQ(mstring_unit_takeoff(), 1);
    ASSERT_EQ(mstream_unit_takeoff(), 1);
    ASSERT_EQ(ustring_unit_takeoff(), 1);
    ASSERT_EQ(calloutext_unit_takeoff(), 1);
    capture_.start();
  }
  void TearDown() override {
    capture_.stop();
    calloutext_unit_landing();
    ustring_unit_landing();
    mstream_unit_landing();
    mstring_unit_landing();
    rootclass_unit_landing();
    calltime_unit_landing();
    callout_unit_landing();
    callthrd_unit_landing();
    callmem_unit_landing();
    libmm_unit_landing();
  }
  std::string taken() { return capture_.taken(); }
  trace_capture capture_;
};

// Fills in the weekday from the date, because a date whose weekday does not match is rejected as
// invalid.
calltime_datetime make(uint16_t year, uint16_t month, uint16_t day, uint16_t hour, uint16_t minute,
                       uint16_t second) {
  return calltime_datetime{year, month, day,
                           static_cast<uint16_t>(calltime_day_of_week(day, month, year)),
                           hour, minute, second};
}

TEST_F(TraceText, DateTime) {
  const calltime_datetime value = make(2024, 1, 5, 13, 7, 9);
  calloutext_datetime(&value, 1, 0);
  EXPECT_EQ(taken(), "05-Jan-2024 13:07:09 (UTC)");
  calloutext_datetime(&value, 0, 1);
  EXPECT_EQ(taken(), "05-Jan-2024 13:07:09 (Local)|");
  const calltime_datetime first = make(1970, 1, 1, 0, 0, 0);
  calloutext_datetime(&first, 1, 0);
  EXPECT_EQ(taken(), "01-Jan-1970 00:00:00 (UTC)");
  const calltime_datetime last = make(9999, 12, 31, 23, 59, 59);
  // The flag is tested for being nonzero: 5 gives UTC just as 1 does.
  calloutext_datetime(&last, 5, 1);
  EXPECT_EQ(taken(), "31-Dec-9999 23:59:59 (UTC)|");
  const char* months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                          "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  for (uint16_t month = 1; month <= 12; ++month) {
    const calltime_datetime in_month = make(2001, month, 10, 10, 10, 10);
    calloutext_datetime(&in_month, 1, 0);
    EXPECT_EQ(taken(), std::string("10-") + months[month - 1] + "-2001 10:10:10 (UTC)");
  }
}

TEST_F(TraceText, InvalidDateTimeIsAnInputError) {
  calltime_datetime wrong_weekday = make(2024, 1, 5, 13, 7, 9);
  // Picks the following weekday, wrapping within 0 to 6, so the value is wrong only in not
  // matching the date.
  wrong_weekday.day_of_week = static_cast<uint16_t>((wrong_weekday.day_of_week + 1) % 7);
  // The error text honours the end-of-line flag as well; the next two calls pass 0 and get no "|".
  calloutext_datetime(&wrong_weekday, 1, 1);
  EXPECT_EQ(taken(), "[calloutext: input error]|");
  calloutext_datetime(nullptr, 1, 0);
  EXPECT_EQ(taken(), "[calloutext: input error]");
  // Made as a valid date first and then spoiled, so that the weekday calculation is not handed
  // month 13.
  calltime_datetime bad_month = make(2024, 1, 5, 13, 7, 9);
  bad_month.month = 13;
  calloutext_datetime(&bad_month, 1, 0);
  EXPECT_EQ(taken(), "[calloutext: input error]");
}

TEST_F(TraceText, UnicodeString) {
  const ustring string = ustring_object_create();
  ASSERT_NE(string, 0u);
  // An empty string with the end-of-line flag gives only a line end; without it, nothing.
  calloutext_ustring(string, 1);
  EXPECT_EQ(taken(), "|");
  calloutext_ustring(string, 0);
  EXPECT_TRUE(capture_.lines.empty());
  ASSERT_EQ(ustring_from_string(string, "caf", 0), 1);
  // Appends one character outside ASCII, which the trace shows by its hexadecimal code between
  // quotes: "caf" and 0xE9 become caf'U+E9'.
  ASSERT_EQ(ustring_char_extend(string, 0xE9), 1);
  calloutext_ustring(string, 1);
  EXPECT_EQ(taken(), "caf'U+E9'|");
  // One past a valid handle is no handle, and is reported in the trace like the wrong type below.
  calloutext_ustring(string + 1, 0);
  EXPECT_EQ(taken(), "[calloutext: input error]");
  const mstring_handle bytes = mstring_object_create();
  calloutext_ustring(bytes, 0);  // a handle of another type
  EXPECT_EQ(taken(), "[calloutext: input error]");
  EXPECT_EQ(mstring_object_destroy(bytes), 1);
  EXPECT_EQ(ustring_object_destroy(string), 1);
}

TEST_F(TraceText, ByteStrings) {
  const mstring_handle string = mstring_object_create();
  ASSERT_NE(string, 0u);
  ASSERT_EQ(mstring_from_string(string, "A\r", 0), 1);
  // The same two bytes, 0x41 and 0x0D, are shown in two ways: as text with the control character
  // spelled out, and as plain hexadecimal digits.
  calloutext_mstring_ascii_text(string, 0);
  EXPECT_EQ(taken(), "A'0x0D'");
  calloutext_mstring_bit_str(string, 1);
  EXPECT_EQ(taken(), "410D|");
  // The string still holds "A\r", whose carriage return is no hexadecimal digit, so it is refused
  // as a whole; not even the leading "A" is written.
  calloutext_mstring_hex_str(string, 0);  // not a hexadecimal string
  EXPECT_TRUE(capture_.lines.empty());
  // A valid hexadecimal string is passed through as it is, with its mixed case kept.
  ASSERT_EQ(mstring_from_string(string, "aF09", 0), 1);
  calloutext_mstring_hex_str(string, 1);
  EXPECT_EQ(taken(), "aF09|");
  // A handle that is no byte string writes nothing at all.
  const ustring other = ustring_object_create();
  // The flag is set on all three calls, so an empty capture shows that the line end is dropped
  // along with the text.
  calloutext_mstring_ascii_text(other, 1);
  calloutext_mstring_bit_str(other, 1);
  calloutext_mstring_hex_str(other, 1);
  EXPECT_TRUE(capture_.lines.empty());
  EXPECT_EQ(ustring_object_destroy(other), 1);
  EXPECT_EQ(mstring_object_destroy(string), 1);
}

TEST_F(TraceText, StreamKeepsItsPosition) {
  const mstream_handle stream = mstream_object_create();
  ASSERT_NE(stream, 0u);
  const char content[] = "line one\nline two";
  // The size leaves out the terminating zero: 8 + 1 + 8 = 17 bytes.
  const buffer_record buffer{sizeof content - 1, const_cast<char*>(content)};
  ASSERT_EQ(mstream_write_from_buffer(stream, &buffer), 1);
  // A position in the middle of the first line. The text has to come out from its beginning all
  // the same, and the position has to be 7 again afterwards.
  ASSERT_EQ(mstream_set_position(stream, 7), 1);
  EXPECT_EQ(calloutext_mstream_ascii_text(stream, 1), 1);
  EXPECT_EQ(taken(), "line one\nline two|");
  EXPECT_EQ(mstream_get_position(stream), 7u);
  // Unlike the string functions, this one returns a result, so a bad handle shows up as 0 while
  // the trace stays empty.
  EXPECT_EQ(calloutext_mstream_ascii_text(stream + 1, 1), 0);
  const mstring_handle string = mstring_object_create();
  EXPECT_EQ(calloutext_mstream_ascii_text(string, 1), 0);
  EXPECT_TRUE(capture_.lines.empty());
  EXPECT_EQ(mstring_object_destroy(string), 1);
  EXPECT_EQ(mstream_object_destroy(stream), 1);
}

TEST_F(TraceText, WithoutACaptureNothingIsWritten) {
  // Takes away the capture that SetUp installed; the calls below have to cope without a receiver,
  // and the list has to stay empty.
  callout_set_capture(nullptr, nullptr);
  const calltime_datetime value = make(2024, 1, 5, 13, 7, 9);
  calloutext_datetime(&value, 1, 1);
  callout_string("text", 1);
  callout_eol();
  EXPECT_TRUE(capture_.lines.empty());
}

}  // namespace
