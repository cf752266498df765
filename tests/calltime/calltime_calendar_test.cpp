/*
 * Tests a calendar over the years 1970 to 9999: validity, weekdays, month lengths, comparison,
 * timestamp conversion, and stepping by years down to seconds. Expected values come from the C
 * library (gmtime_r, timegm) or from tables written out below. Records are built by make, which
 * fills in the matching weekday, and mostly compared as strings through text. The step functions
 * are reached through apply, so that tables and loops can name them as data. Two limit rules run
 * through the tests: a record step that would leave the range is refused and changes nothing,
 * while timestamp arithmetic stops at 0 or 2147483647 and still reports success. The tests share
 * no state and can run in any order.
 */
#include <gtest/gtest.h>

#include <ctime>
#include <string>

#include "calltime/calltime.h"

namespace {

// Builds a record whose weekday fits its date, because validity also depends on the weekday. The
// fourth initializer is the weekday, set to 0 until it is computed. For a date outside the
// calendar calltime_day_of_week gives -1, which is stored as 0 rather than wrapping to 65535 in
// the unsigned field. Tests that need a broken record therefore build a good one first and then
// change a field.
calltime_datetime make(uint16_t year, uint16_t month, uint16_t day, uint16_t hour = 0,
                       uint16_t minute = 0, uint16_t second = 0) {
  calltime_datetime value{year, month, day, 0, hour, minute, second};
  const int32_t weekday = calltime_day_of_week(day, month, year);
  value.day_of_week = static_cast<uint16_t>(weekday < 0 ? 0 : weekday);
  return value;
}

// Renders all seven fields, with the weekday last after a "w", so one string comparison covers the
// whole record and a failure shows every field. 2024-02-29 at midnight, a Thursday, becomes
// "2024-02-29 00:00:00 w4".
std::string text(const calltime_datetime& value) {
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%04u-%02u-%02u %02u:%02u:%02u w%u", value.year, value.month,
                value.day, value.hour, value.minute, value.second, value.day_of_week);
  return buffer;
}

// Walks every day from 1970-01-01 to 9999-12-31 with single-day steps and compares each record
// with the C library's calendar.
TEST(CalltimeCalendar, EveryDayAgreesWithTheSystemCalendar) {
  // The walk starts at noon and the step moves the date alone, so the time of day must still read
  // 12:00:00 in the last check after the loop.
  calltime_datetime walker = make(1970, 1, 1, 12, 0, 0);
  ASSERT_EQ(calltime_datetime_is_valid(&walker), 1);
  // Counts the steps taken so far, so 1970-01-01 is day 0 and the value also yields the matching
  // system time: day 1 is 86400 + 43200 = 129600 seconds.
  int64_t days = 0;
  for (;; ++days) {
    const time_t seconds = static_cast<time_t>(days * 86400 + 12 * 3600);
    std::tm expected{};
    ASSERT_NE(gmtime_r(&seconds, &expected), nullptr);
    // The C library counts years from 1900 and months from 0; both are shifted here to the
    // calendar's own numbering.
    const uint32_t year = static_cast<uint32_t>(expected.tm_year + 1900);
    const uint32_t month = static_cast<uint32_t>(expected.tm_mon + 1);
    const uint32_t day = static_cast<uint32_t>(expected.tm_mday);
    ASSERT_EQ(walker.year, year) << days;
    ASSERT_EQ(walker.month, month) << days;
    ASSERT_EQ(walker.day, day) << days;
    // Both sides count weekdays from Sunday as 0, so they compare without conversion. The walker's
    // weekday comes from repeated stepping, while the next check computes it directly from the
    // date.
    ASSERT_EQ(walker.day_of_week, expected.tm_wday) << days;
    ASSERT_EQ(calltime_day_of_week(day, month, year), expected.tm_wday) << days;
    ASSERT_EQ(calltime_datetime_is_valid(&walker), 1) << days;
    if (month == 12 && day == 31) {
      // The last day of the year is day 366 of a leap year.
      ASSERT_EQ(calltime_is_leap_year(year), expected.tm_yday == 365 ? 1 : 0) << year;
    }
    // A month or year outside the range has length 0, so the lower bound of 28 also catches a date
    // that is wrongly rejected.
    const int32_t length = calltime_max_days_of_month(month, year);
    ASSERT_GE(length, 28);
    // On the last day of each month the following day number must be refused. In February 2024 the
    // length is 29, so day 30 has to give -1.
    if (static_cast<int32_t>(day) == length) {
      ASSERT_EQ(calltime_day_of_week(day + 1, month, year), -1);
    }
    // timegm may rewrite the record it is given, so it gets a copy. Getting the same seconds back
    // shows that the expected fields and the system time name the same moment.
    std::tm back = expected;
    ASSERT_EQ(timegm(&back), seconds);
    // Leaves before the step, because the step from the last day is refused and would fail the
    // assertion below. The walker then still stands on 9999-12-31 for the checks after the loop.
    if (year == 9999 && month == 12 && day == 31) break;
    ASSERT_EQ(calltime_datetime_inc_day(&walker), 1) << text(walker);
  }
  // With day 0 at 1970-01-01, this is the distance to the last day, not the number of days
  // visited, which is one more. The arithmetic table below uses the same distance as its largest
  // accepted day count.
  EXPECT_EQ(days, 2932896);
  // The refused step must leave the record on the last day, which the string comparison that
  // follows confirms.
  EXPECT_EQ(calltime_datetime_inc_day(&walker), 0);
  EXPECT_EQ(text(walker), "9999-12-31 12:00:00 w5");
}

TEST(CalltimeCalendar, TimestampConversionsAgreeWithTheSystem) {
  // The samples sit on edges: the first minute and the first day change, 951782400 is the start of
  // 29 February 2000, 1709164799 is the last second of 28 February 2024, and 2147483647 is the cap
  // itself.
  const time_t samples[] = {0, 1, 59, 86399, 86400, 951782400, 1709164799, 2147483647};
  for (const time_t seconds : samples) {
    std::tm expected{};
    ASSERT_NE(gmtime_r(&seconds, &expected), nullptr);
    calltime_datetime value{};
    ASSERT_EQ(calltime_datetime_from_timestamp(&value, static_cast<calltime_timestamp>(seconds)), 1);
    EXPECT_EQ(value.year, expected.tm_year + 1900);
    EXPECT_EQ(value.month, expected.tm_mon + 1);
    EXPECT_EQ(value.day, expected.tm_mday);
    EXPECT_EQ(value.day_of_week, expected.tm_wday);
    EXPECT_EQ(value.hour, expected.tm_hour);
    EXPECT_EQ(value.minute, expected.tm_min);
    EXPECT_EQ(value.second, expected.tm_sec);
    // None of the samples is 7, so a conversion that reported success without writing its result
    // would be noticed.
    calltime_timestamp back = 7;
    ASSERT_EQ(calltime_timestamp_from_datetime(&back, &value), 1);
    EXPECT_EQ(back, static_cast<calltime_timestamp>(seconds));
  }
  // Timestamps above the cap are read as the cap; records after it convert to the cap.
  calltime_datetime capped{};
  // An input with all 64 bits set is still accepted: it is lowered to 2147483647 before
  // conversion, which gives 03:14:07 on 19 January 2038.
  ASSERT_EQ(calltime_datetime_from_timestamp(&capped, 0xFFFFFFFFFFFFFFFFull), 1);
  EXPECT_EQ(text(capped), "2038-01-19 03:14:07 w2");
  // The record range reaches far beyond the timestamp range, so a valid record can have no exact
  // timestamp. Such a conversion succeeds with the cap and is not refused.
  calltime_datetime late = make(9999, 12, 31, 23, 59, 59);
  calltime_timestamp result = 0;
  ASSERT_EQ(calltime_timestamp_from_datetime(&result, &late), 1);
  EXPECT_EQ(result, calltime_timestamp_max);
  // The day of week is ignored; fields out of range are refused.
  calltime_datetime any_weekday = make(2000, 1, 1);
  // 1 January 2000 was a Saturday, so 0 is wrong here, yet the conversion goes by date and time
  // alone. The result is 10957 days of 86400 seconds.
  any_weekday.day_of_week = 0;
  EXPECT_EQ(calltime_timestamp_from_datetime(&result, &any_weekday), 1);
  EXPECT_EQ(result, 946684800u);
  // Starts from 30 April and raises the day afterwards, so the record is broken in its day number
  // alone.
  calltime_datetime april_31 = make(2000, 4, 30);
  april_31.day = 31;
  // The value 5 marks the output, so the check after the refused conversion proves that nothing
  // was written to it.
  result = 5;
  EXPECT_EQ(calltime_timestamp_from_datetime(&result, &april_31), 0);
  EXPECT_EQ(result, 5u);
  EXPECT_EQ(calltime_timestamp_from_datetime(nullptr, &late), 0);
  EXPECT_EQ(calltime_timestamp_from_datetime(&result, nullptr), 0);
  EXPECT_EQ(calltime_datetime_from_timestamp(nullptr, 0), 0);
}

// Fixes the return conventions at the edges of the range: -1 for the weekday of an impossible
// date, and 0 for the length of a month that does not exist. The leap year check also gives 0
// outside 1970 to 9999, so 0 there does not prove a common year.
TEST(CalltimeCalendar, Checks) {
  EXPECT_EQ(calltime_day_of_week(1, 1, 1970), 4);
  // 2100 is divisible by 100 but not by 400, so it has no 29 February, while 2000 in the next
  // check has one.
  EXPECT_EQ(calltime_day_of_week(29, 2, 2100), -1);
  EXPECT_EQ(calltime_day_of_week(29, 2, 2000), 2);
  EXPECT_EQ(calltime_day_of_week(0, 1, 2000), -1);
  EXPECT_EQ(calltime_day_of_week(1, 13, 2000), -1);
  EXPECT_EQ(calltime_day_of_week(1, 1, 1969), -1);
  EXPECT_EQ(calltime_day_of_week(1, 1, 10000), -1);
  EXPECT_EQ(calltime_is_leap_year(2000), 1);
  EXPECT_EQ(calltime_is_leap_year(2100), 0);
  EXPECT_EQ(calltime_is_leap_year(2024), 1);
  EXPECT_EQ(calltime_is_leap_year(1968), 0);  // leap, but outside the range
  EXPECT_EQ(calltime_is_leap_year(10000), 0);
  EXPECT_EQ(calltime_max_days_of_month(2, 2024), 29);
  EXPECT_EQ(calltime_max_days_of_month(2, 2023), 28);
  EXPECT_EQ(calltime_max_days_of_month(0, 2023), 0);
  EXPECT_EQ(calltime_max_days_of_month(13, 2023), 0);
  EXPECT_EQ(calltime_max_days_of_month(1, 1969), 0);

  calltime_datetime value = make(2024, 1, 5, 13, 7, 9);
  EXPECT_EQ(calltime_datetime_is_valid(&value), 1);
  // 5 January 2024 was a Friday, so the weekday moves from 5 to 6. That is still a possible
  // weekday, but it no longer fits the date, and this alone makes the record invalid.
  value.day_of_week = static_cast<uint16_t>((value.day_of_week + 1) % 7);
  EXPECT_EQ(calltime_datetime_is_valid(&value), 0);
  EXPECT_EQ(calltime_datetime_is_valid(nullptr), 0);
  // Each row breaks one rule and keeps the other fields plausible, including the weekday where the
  // date has one: 31 December 1969 really was a Wednesday (3). The fourth number is the weekday,
  // so the row with 7 there tests its upper limit of 6.
  const calltime_datetime out_of_range[] = {
      {1969, 12, 31, 3, 0, 0, 0}, {2024, 0, 1, 0, 0, 0, 0},   {2024, 2, 30, 5, 0, 0, 0},
      {2024, 1, 5, 7, 0, 0, 0},   {2024, 1, 5, 5, 24, 0, 0},  {2024, 1, 5, 5, 0, 60, 0},
      {2024, 1, 5, 5, 0, 0, 60},  {10000, 1, 1, 6, 0, 0, 0},
  };
  for (const calltime_datetime& bad : out_of_range) {
    EXPECT_EQ(calltime_datetime_is_valid(&bad), 0) << text(bad);
  }
}

// The comparison gives -1, 0 or 1 for the order of two records and -2 when either is null, so
// callers must not treat every negative result as "earlier".
TEST(CalltimeCalendar, CompareValue) {
  const calltime_datetime base = make(2024, 5, 6, 7, 8, 9);
  EXPECT_EQ(calltime_datetime_compare_value(&base, &base), 0);
  EXPECT_EQ(calltime_datetime_compare_value(nullptr, &base), -2);
  EXPECT_EQ(calltime_datetime_compare_value(&base, nullptr), -2);
  // Each field in turn decides, the earlier ones first.
  for (int field = 0; field < 7; ++field) {
    // The loop raises one field at a time in the order year, month, day, weekday, hour, minute,
    // second. The weekday takes part in the comparison, which lets later tests use it to prove
    // that a record is entirely unchanged.
    calltime_datetime later = base;
    uint16_t* fields = &later.year;
    fields[field] = static_cast<uint16_t>(fields[field] + 1);
    EXPECT_EQ(calltime_datetime_compare_value(&later, &base), 1) << field;
    EXPECT_EQ(calltime_datetime_compare_value(&base, &later), -1) << field;
    // Every field of the base record is above 0, so clearing the next field really lowers it. With
    // the month raised from 5 to 6 and the day cleared to 0, the record must still compare as
    // later. The seconds have no following field, hence the bound.
    if (field < 6) {
      fields[field + 1] = 0;  // a later field cannot outweigh an earlier one
      EXPECT_EQ(calltime_datetime_compare_value(&later, &base), 1) << field;
    }
  }
}

TEST(CalltimeCalendar, TimestampArithmeticIsCapped) {
  struct Case {
    calltime_timestamp start;
    bool increase;
    uint32_t seconds;
    calltime_timestamp expected;
  };
  // The rows stand on both sides of each limit. 2147483000 + 647 reaches the cap exactly, 646
  // stays one below it, and 1000 would pass it. Downwards, 5 - 5 and 5 - 10 both end at 0. A start
  // above the cap is lowered to it first, so even taking away 0 seconds changes the value.
  const Case cases[] = {
      {2147483000, true, 1000, 2147483647},
      {2147483000, true, 647, 2147483647},
      {2147483000, true, 646, 2147483646},
      {0, true, 4294967295u, 2147483647},
      {0xFFFFFFFFFFFFFFFFull, true, 1, 2147483647},  // no wrap-around past 64 bits
      {5, false, 10, 0},
      {5, false, 5, 0},
      {10, false, 4, 6},
      {0, false, 0, 0},
      {0xFFFFFFFFFFFFFFFFull, false, 0, 2147483647},
  };
  for (const Case& c : cases) {
    calltime_timestamp value = c.start;
    // Reaching a limit still returns 1, so a caller cannot tell from the result that the time was
    // cut. Only a null pointer gives 0.
    EXPECT_EQ(c.increase ? calltime_timestamp_inc(&value, c.seconds)
                         : calltime_timestamp_dec(&value, c.seconds),
              1);
    EXPECT_EQ(value, c.expected) << c.start << (c.increase ? " + " : " - ") << c.seconds;
  }
  EXPECT_EQ(calltime_timestamp_inc(nullptr, 1), 0);
  EXPECT_EQ(calltime_timestamp_dec(nullptr, 1), 0);
}

// The order matters at the end of the list: the null and broken record test counts from 0 up to
// dec_seconds, so an operation added after it would be skipped there. Failure messages print these
// numbers instead of names.
enum class op {
  inc_year, dec_year, inc_years, dec_years, inc_month, dec_month, inc_months, dec_months,
  inc_day, dec_day, inc_days, dec_days, inc_hour, dec_hour, inc_hours, dec_hours,
  inc_minute, dec_minute, inc_minutes, dec_minutes, inc_second, dec_second, inc_seconds,
  dec_seconds
};

// Turns an operation value into the call it names, so one loop can drive all of them. The
// single-step calls take no count, so whatever is passed for them is ignored.
int32_t apply(op operation, calltime_datetime* value, uint32_t count) {
  switch (operation) {
    case op::inc_year: return calltime_datetime_inc_year(value);
    case op::dec_year: return calltime_datetime_dec_year(value);
    case op::inc_years: return calltime_datetime_inc_years(value, count);
    case op::dec_years: return calltime_datetime_dec_years(value, count);
    case op::inc_month: return calltime_datetime_inc_month(value);
    case op::dec_month: return calltime_datetime_dec_month(value);
    case op::inc_months: return calltime_datetime_inc_months(value, count);
    case op::dec_months: return calltime_datetime_dec_months(value, count);
    case op::inc_day: return calltime_datetime_inc_day(value);
    case op::dec_day: return calltime_datetime_dec_day(value);
    case op::inc_days: return calltime_datetime_inc_days(value, count);
    case op::dec_days: return calltime_datetime_dec_days(value, count);
    case op::inc_hour: return calltime_datetime_inc_hour(value);
    case op::dec_hour: return calltime_datetime_dec_hour(value);
    case op::inc_hours: return calltime_datetime_inc_hours(value, count);
    case op::dec_hours: return calltime_datetime_dec_hours(value, count);
    case op::inc_minute: return calltime_datetime_inc_minute(value);
    case op::dec_minute: return calltime_datetime_dec_minute(value);
    case op::inc_minutes: return calltime_datetime_inc_minutes(value, count);
    case op::dec_minutes: return calltime_datetime_dec_minutes(value, count);
    case op::inc_second: return calltime_datetime_inc_second(value);
    case op::dec_second: return calltime_datetime_dec_second(value);
    case op::inc_seconds: return calltime_datetime_inc_seconds(value, count);
    case op::dec_seconds: return calltime_datetime_dec_seconds(value, count);
  }
  // Differs from both 1 for success and 0 for a refusal, so an operation without a case above
  // fails the tests instead of passing as a refused step.
  return -1;
}

// One row of the table below: the operation is applied once to a copy of the start record, and the
// outcome is compared with the expected text.
struct ArithmeticCase {
  op operation;
  // Used by the plural operations; rows for single steps carry 0 here.
  uint32_t count;
  calltime_datetime start;
  const char* expected;  // null when the step is refused
};

TEST(CalltimeCalendar, DateTimeArithmetic) {
  // The limits follow from the range. 9999 - 1970 = 8029 years is the longest year step, and 8029
  // × 12 + 11 = 96359 is the longest month step, from January 1970 to December 9999; one more is
  // refused in both cases. Records are not held to the timestamp cap: 4294967295 seconds after the
  // start lands in 2106. The same number of years, months, days or hours must be refused and not
  // wrap back into the range.
  const ArithmeticCase cases[] = {
      // Years: 29 February becomes 28 February in a common year; the range is kept.
      {op::inc_year, 0, make(2024, 2, 29, 10, 20, 30), "2025-02-28 10:20:30 w5"},
      {op::dec_year, 0, make(2024, 2, 29), "2023-02-28 00:00:00 w2"},
      {op::inc_year, 0, make(9999, 1, 1), nullptr},
      {op::dec_year, 0, make(1970, 12, 31), nullptr},
      {op::inc_years, 4, make(2024, 2, 29), "2028-02-29 00:00:00 w2"},
      {op::inc_years, 76, make(2024, 2, 29), "2100-02-28 00:00:00 w0"},
      {op::inc_years, 0, make(2024, 2, 29), "2024-02-29 00:00:00 w4"},
      {op::inc_years, 8029, make(1970, 6, 1), "9999-06-01 00:00:00 w2"},
      {op::inc_years, 8030, make(1970, 6, 1), nullptr},
      {op::inc_years, 4294967295u, make(1970, 6, 1), nullptr},
      {op::dec_years, 10, make(1975, 3, 3), nullptr},
      {op::dec_years, 5, make(1975, 3, 3), "1970-03-03 00:00:00 w2"},
      {op::dec_years, 4294967295u, make(9999, 3, 3), nullptr},
      // Months: the day is cut to the new month's length; year and month are computed at once.
      {op::inc_month, 0, make(2024, 1, 31), "2024-02-29 00:00:00 w4"},
      {op::inc_month, 0, make(2023, 12, 31, 23, 59, 59), "2024-01-31 23:59:59 w3"},
      {op::inc_month, 0, make(9999, 12, 31), nullptr},
      {op::inc_month, 0, make(9999, 11, 30), "9999-12-30 00:00:00 w4"},
      {op::dec_month, 0, make(1970, 1, 15), nullptr},
      {op::dec_month, 0, make(1970, 2, 15), "1970-01-15 00:00:00 w4"},
      {op::dec_month, 0, make(2024, 3, 31), "2024-02-29 00:00:00 w4"},
      {op::dec_month, 0, make(2024, 1, 31), "2023-12-31 00:00:00 w0"},
      {op::inc_months, 1, make(1971, 1, 15), "1971-02-15 00:00:00 w1"},
      // A result in 1970 is inside the range and accepted.
      {op::inc_months, 1, make(1970, 1, 15), "1970-02-15 00:00:00 w0"},
      {op::dec_months, 1, make(1970, 2, 15), "1970-01-15 00:00:00 w4"},
      {op::dec_months, 13, make(1971, 2, 15), "1970-01-15 00:00:00 w4"},
      {op::dec_months, 14, make(1971, 2, 15), nullptr},
      {op::inc_months, 0, make(2024, 2, 29), "2024-02-29 00:00:00 w4"},
      {op::inc_months, 25, make(2022, 12, 31), "2025-01-31 00:00:00 w5"},
      {op::inc_months, 96359, make(1970, 1, 31), "9999-12-31 00:00:00 w5"},
      {op::inc_months, 96360, make(1970, 1, 31), nullptr},
      {op::dec_months, 96359, make(9999, 12, 31), "1970-01-31 00:00:00 w6"},
      {op::dec_months, 96360, make(9999, 12, 31), nullptr},
      {op::inc_months, 4294967295u, make(1970, 1, 1), nullptr},
      // Days, hours, minutes and seconds roll over into the larger fields.
      {op::inc_day, 0, make(2024, 2, 28), "2024-02-29 00:00:00 w4"},
      {op::inc_day, 0, make(2023, 12, 31, 5, 6, 7), "2024-01-01 05:06:07 w1"},
      {op::inc_day, 0, make(9999, 12, 31), nullptr},
      {op::dec_day, 0, make(1970, 1, 1, 23, 59, 59), nullptr},
      {op::dec_day, 0, make(2024, 3, 1), "2024-02-29 00:00:00 w4"},
      {op::inc_days, 366, make(2024, 1, 1), "2025-01-01 00:00:00 w3"},
      {op::inc_days, 2932896, make(1970, 1, 1), "9999-12-31 00:00:00 w5"},
      {op::inc_days, 2932897, make(1970, 1, 1), nullptr},
      {op::dec_days, 2932896, make(9999, 12, 31, 23, 59, 59), "1970-01-01 23:59:59 w4"},
      {op::inc_days, 4294967295u, make(1970, 1, 1), nullptr},
      {op::inc_days, 0, make(2024, 2, 29), "2024-02-29 00:00:00 w4"},
      {op::inc_hour, 0, make(2024, 2, 29, 23), "2024-03-01 00:00:00 w5"},
      {op::inc_hour, 0, make(9999, 12, 31, 23), nullptr},
      {op::inc_hour, 0, make(9999, 12, 31, 22, 59, 59), "9999-12-31 23:59:59 w5"},
      {op::dec_hour, 0, make(1970, 1, 1, 0, 59, 59), nullptr},
      {op::dec_hour, 0, make(1970, 1, 1, 1), "1970-01-01 00:00:00 w4"},
      {op::inc_hours, 48, make(2024, 12, 31, 1), "2025-01-02 01:00:00 w4"},
      {op::dec_hours, 25, make(2024, 1, 1, 0), "2023-12-30 23:00:00 w6"},
      {op::inc_hours, 4294967295u, make(1970, 1, 1), nullptr},
      {op::inc_minute, 0, make(2024, 12, 31, 23, 59), "2025-01-01 00:00:00 w3"},
      {op::inc_minute, 0, make(9999, 12, 31, 23, 59), nullptr},
      {op::dec_minute, 0, make(1970, 1, 1, 0, 0, 59), nullptr},
      {op::dec_minute, 0, make(2024, 1, 1), "2023-12-31 23:59:00 w0"},
      {op::inc_minutes, 1440, make(2024, 2, 28, 12), "2024-02-29 12:00:00 w4"},
      {op::dec_minutes, 61, make(2024, 3, 1, 1), "2024-02-29 23:59:00 w4"},
      {op::inc_second, 0, make(9999, 12, 31, 23, 59, 58), "9999-12-31 23:59:59 w5"},
      {op::inc_second, 0, make(9999, 12, 31, 23, 59, 59), nullptr},
      {op::dec_second, 0, make(1970, 1, 1), nullptr},
      {op::dec_second, 0, make(1970, 1, 1, 0, 0, 1), "1970-01-01 00:00:00 w4"},
      {op::inc_seconds, 4294967295u, make(1970, 1, 1), "2106-02-07 06:28:15 w0"},
      {op::dec_seconds, 86401, make(2000, 3, 1), "2000-02-28 23:59:59 w1"},
      {op::inc_seconds, 2, make(9999, 12, 31, 23, 59, 58), nullptr},
  };
  for (const ArithmeticCase& c : cases) {
    // Works on a copy, because the start record is needed again for the label and to prove that a
    // refused step changed nothing.
    calltime_datetime value = c.start;
    const int32_t result = apply(c.operation, &value, c.count);
    const std::string label = text(c.start) + " op " +
                              std::to_string(static_cast<int>(c.operation)) + " count " +
                              std::to_string(c.count);
    if (c.expected == nullptr) {
      EXPECT_EQ(result, 0) << label;
      // A refused step leaves the record exactly as it was.
      EXPECT_EQ(calltime_datetime_compare_value(&value, &c.start), 0) << label;
    } else {
      EXPECT_EQ(result, 1) << label;
      EXPECT_EQ(text(value), c.expected) << label;
      // Checked in addition to the text, so a mistyped weekday in the table cannot agree with an
      // equally wrong result unnoticed.
      EXPECT_EQ(calltime_datetime_is_valid(&value), 1) << label;
    }
  }
}

TEST(CalltimeCalendar, ArithmeticRefusesNullAndBrokenRecords) {
  // Walks the operations by number, from 0 to the last one in the enum. The count is 1 because the
  // plural forms do nothing for a count of 0.
  for (int operation = 0; operation <= static_cast<int>(op::dec_seconds); ++operation) {
    EXPECT_EQ(apply(static_cast<op>(operation), nullptr, 1), 0) << operation;
    calltime_datetime broken = make(2024, 2, 29);
    // The month is broken after make, so the weekday keeps its value for 29 February. The steps
    // must notice the bad month before they change anything, which the comparison with the saved
    // copy confirms.
    broken.month = 13;
    const calltime_datetime before = broken;
    EXPECT_EQ(apply(static_cast<op>(operation), &broken, 1), 0) << operation;
    EXPECT_EQ(calltime_datetime_compare_value(&broken, &before), 0);
  }
  // A wrong day of week is not an obstacle: it is recomputed.
  calltime_datetime wrong_weekday = make(2024, 2, 29);
  // 29 February 2024 was a Thursday (4). The step must work out the new weekday from the date:
  // adding 1 to the stored 0 would give 1, not the expected 5.
  wrong_weekday.day_of_week = 0;
  EXPECT_EQ(calltime_datetime_inc_day(&wrong_weekday), 1);
  EXPECT_EQ(text(wrong_weekday), "2024-03-01 00:00:00 w5");
  // A count of 0 does nothing at all, not even to a wrong day of week.
  for (const op operation : {op::inc_years, op::dec_years, op::inc_months, op::dec_months,
                             op::inc_days, op::dec_days, op::inc_hours, op::dec_hours,
                             op::inc_minutes, op::dec_minutes, op::inc_seconds, op::dec_seconds}) {
    calltime_datetime untouched = make(2024, 2, 29, 1, 2, 3);
    // The wrong weekday acts as a marker. If a zero step recomputed it, the text would end in w4
    // instead of w0.
    untouched.day_of_week = 0;
    EXPECT_EQ(apply(operation, &untouched, 0), 1) << static_cast<int>(operation);
    EXPECT_EQ(text(untouched), "2024-02-29 01:02:03 w0") << static_cast<int>(operation);
  }
}

// Compares one step of n units with n steps of one unit, so the direct calculation and the
// rollover from field to field must agree.
TEST(CalltimeCalendar, NStepsEqualRepeatedSingleSteps) {
  struct Pair {
    op many;
    op one;
  };
  const Pair pairs[] = {{op::inc_days, op::inc_day},       {op::dec_days, op::dec_day},
                        {op::inc_hours, op::inc_hour},     {op::dec_hours, op::dec_hour},
                        {op::inc_minutes, op::inc_minute}, {op::dec_minutes, op::dec_minute},
                        {op::inc_seconds, op::inc_second}, {op::dec_seconds, op::dec_second},
                        {op::inc_months, op::inc_month},   {op::dec_months, op::dec_month},
                        {op::inc_years, op::inc_year},     {op::dec_years, op::dec_year}};
  // Chosen so that small counts cross many borders at once: two seconds forward already reach
  // 2040-02-01 00:00:00. The largest count, 37, stays inside the range for every unit, so each
  // step must succeed.
  const calltime_datetime start = make(2040, 1, 31, 23, 59, 58);
  for (const Pair& pair : pairs) {
    for (uint32_t count : {1u, 2u, 3u, 37u}) {
      calltime_datetime direct = start;
      calltime_datetime stepped = start;
      ASSERT_EQ(apply(pair.many, &direct, count), 1);
      for (uint32_t i = 0; i < count; ++i) ASSERT_EQ(apply(pair.one, &stepped, 0), 1);
      // Day cutting makes repeated month steps lose the 31st; the direct form keeps it when it can.
      if (pair.one == op::inc_month || pair.one == op::dec_month) {
        EXPECT_EQ(direct.year, stepped.year);
        EXPECT_EQ(direct.month, stepped.month);
      } else {
        EXPECT_EQ(text(direct), text(stepped)) << static_cast<int>(pair.many) << " " << count;
      }
    }
  }
}

}  // namespace
