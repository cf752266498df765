// Time for the runtime library: a wrapping millisecond tick for intervals and time-outs, a UTC
// timestamp in seconds, and a calendar date-time record whose arithmetic never leaves the years
// 1970 to 9999 (Gregorian calendar throughout).
#pragma once

#include <cstdint>

// Milliseconds of the monotonic counter, truncated to 32 bits: only differences are meaningful.
using calltime_tick = uint32_t;
// Seconds since 1970-01-01 00:00:00 UTC, never above calltime_timestamp_max.
using calltime_timestamp = uint64_t;

constexpr calltime_timestamp calltime_timestamp_max = 2147483647;

// A calendar date and time. Valid when every field is in range and the day of week agrees with
// the date.
struct calltime_datetime {
  uint16_t year;         // 1970 to 9999
  uint16_t month;        // 1 to 12
  uint16_t day;          // 1 to the month's length
  uint16_t day_of_week;  // 0 Sunday to 6 Saturday
  uint16_t hour;         // 0 to 23
  uint16_t minute;       // 0 to 59
  uint16_t second;       // 0 to 59
};
static_assert(sizeof(calltime_datetime) == 14);

int32_t calltime_unit_takeoff();
int32_t calltime_unit_landing();
int32_t calltime_unit_is_cruising();

// ---- Current time ------------------------------------------------------------------------------

// Writes the tick; 1 when it is non-zero, 0 for a null out, a failed counter read or a tick of 0.
int32_t calltime_tick_now(calltime_tick* out);
// The current UTC time, capped at calltime_timestamp_max.
int32_t calltime_timestamp_now(calltime_timestamp* out);
// The current UTC date and time; a leap second is written as second 59.
int32_t calltime_datetime_now(calltime_datetime* out);
// Local time minus UTC in seconds, to the minute.
int32_t calltime_local_shift_now(int32_t* out);

// The reader of the monotonic counter and its frequency (counts per second) behind
// calltime_tick_now: 1 when both were read. Tests put a counter of their own in place; null puts the
// platform's counter back.
using calltime_counter_reader = int32_t (*)(int64_t* counter, int64_t* frequency);
void calltime_set_counter_reader(calltime_counter_reader reader);

// The tick of a counter value: counter × 1000 / frequency truncated to 32 bits, computed without
// overflow for any counter. 0 for a negative counter or a frequency that is not positive.
calltime_tick calltime_tick_from_counter(int64_t counter, int64_t frequency);

// ---- Conversions -------------------------------------------------------------------------------

// Seconds since 1970 of the record (day of week ignored), capped at calltime_timestamp_max; 0 when
// a field is out of range.
int32_t calltime_timestamp_from_datetime(calltime_timestamp* out, const calltime_datetime* datetime);
// The record of a timestamp (capped at calltime_timestamp_max first), all seven fields written.
int32_t calltime_datetime_from_timestamp(calltime_datetime* out, calltime_timestamp timestamp);

// ---- Checks ------------------------------------------------------------------------------------

int32_t calltime_datetime_is_valid(const calltime_datetime* datetime);
// -2 when either is null; 0 when equal; 1 when a is later, -1 when earlier, comparing year, month,
// day, day of week, hour, minute and second in that order.
int32_t calltime_datetime_compare_value(const calltime_datetime* a, const calltime_datetime* b);
// 0 for years outside 1970 to 9999.
int32_t calltime_is_leap_year(uint32_t year);
// The month's length; 0 when the month is outside 1 to 12 or the year outside 1970 to 9999.
int32_t calltime_max_days_of_month(uint32_t month, uint32_t year);
// 0 (Sunday) to 6; -1 when an argument is out of range or the day exceeds the month's length.
int32_t calltime_day_of_week(uint32_t day, uint32_t month, uint32_t year);

// ---- Timestamp arithmetic ----------------------------------------------------------------------

// Adds; a result above calltime_timestamp_max becomes calltime_timestamp_max.
int32_t calltime_timestamp_inc(calltime_timestamp* timestamp, uint32_t seconds);
// Subtracts; a result below 0 becomes 0.
int32_t calltime_timestamp_dec(calltime_timestamp* timestamp, uint32_t seconds);

// ---- Date-time arithmetic ------------------------------------------------------------------------
// Each operation changes the record in place, recomputes the day of week and returns 1; it returns
// 0 and leaves the record unchanged for a null record, a record whose date or time fields are out of
// range, or a result outside 1970-01-01 00:00:00 to 9999-12-31 23:59:59. A count of 0 succeeds.
// Years and months keep the day, cut to the new month's length (29 February becomes 28 February in
// a common year); days, hours, minutes and seconds roll over into the larger fields.

int32_t calltime_datetime_inc_year(calltime_datetime* datetime);
int32_t calltime_datetime_dec_year(calltime_datetime* datetime);
int32_t calltime_datetime_inc_years(calltime_datetime* datetime, uint32_t count);
int32_t calltime_datetime_dec_years(calltime_datetime* datetime, uint32_t count);
int32_t calltime_datetime_inc_month(calltime_datetime* datetime);
int32_t calltime_datetime_dec_month(calltime_datetime* datetime);
int32_t calltime_datetime_inc_months(calltime_datetime* datetime, uint32_t count);
int32_t calltime_datetime_dec_months(calltime_datetime* datetime, uint32_t count);
int32_t calltime_datetime_inc_day(calltime_datetime* datetime);
int32_t calltime_datetime_dec_day(calltime_datetime* datetime);
int32_t calltime_datetime_inc_days(calltime_datetime* datetime, uint32_t count);
int32_t calltime_datetime_dec_days(calltime_datetime* datetime, uint32_t count);
int32_t calltime_datetime_inc_hour(calltime_datetime* datetime);
int32_t calltime_datetime_dec_hour(calltime_datetime* datetime);
int32_t calltime_datetime_inc_hours(calltime_datetime* datetime, uint32_t count);
int32_t calltime_datetime_dec_hours(calltime_datetime* datetime, uint32_t count);
int32_t calltime_datetime_inc_minute(calltime_datetime* datetime);
int32_t calltime_datetime_dec_minute(calltime_datetime* datetime);
int32_t calltime_datetime_inc_minutes(calltime_datetime* datetime, uint32_t count);
int32_t calltime_datetime_dec_minutes(calltime_datetime* datetime, uint32_t count);
int32_t calltime_datetime_inc_second(calltime_datetime* datetime);
int32_t calltime_datetime_dec_second(calltime_datetime* datetime);
int32_t calltime_datetime_inc_seconds(calltime_datetime* datetime, uint32_t count);
int32_t calltime_datetime_dec_seconds(calltime_datetime* datetime, uint32_t count);
