// The calendar side of the time unit: checks, conversions and arithmetic on date-time records and
// timestamps. Every multi-step operation is computed directly, so that it either succeeds as a whole
// or leaves the record as it was.
#include "calltime/calltime.h"

#include "base/unit-flag.h"

namespace {

// Only the life-cycle calls use this flag; the calendar functions work whether or not the unit is
// up.
int32_t unit_up = 0;

// Starting at 1970 keeps every valid day and second count at 0 or above, so the plain divisions
// and remainders below never meet a negative value.
constexpr uint32_t first_year = 1970;
constexpr uint32_t last_year = 9999;
constexpr int64_t seconds_per_day = 86400;

constexpr uint16_t month_lengths[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};

// 2024 and 2000 are leap years, 2100 is not: it divides by 100 but not by 400.
constexpr bool is_leap(uint32_t year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

// The month must be 1 to 12, because it indexes the table directly; callers check it first or
// derive it with a remainder.
constexpr uint32_t month_length(uint32_t month, uint32_t year) {
  return month == 2 && is_leap(year) ? 29 : month_lengths[month - 1];
}

// Days from 1970-01-01 to the date (proleptic Gregorian, years from 1 on).
constexpr int64_t days_from_date(uint32_t year, uint32_t month, uint32_t day) {
  // Counts years from March, so that the leap day comes last and the lengths of the other months
  // stay fixed. January and February belong to the year before: 1970-01-01 is counted in year
  // 1969.
  const int64_t y = static_cast<int64_t>(year) - (month <= 2 ? 1 : 0);
  const int64_t era = y / 400;
  const int64_t year_of_era = y - era * 400;
  // (153 * m + 2) / 5 gives the days before month m counted from March = 0: 0 for March, 31 for
  // April, 61 for May, 306 for January.
  const int64_t day_of_year = (153 * (month > 2 ? month - 3 : month + 9) + 2) / 5 + day - 1;
  // No term for the 400-year rule is needed: that leap day is the last day of the era and is
  // covered by its 146097 days. For 2024-03-01 the era is 5 and the day of era 24 * 365 + 6 =
  // 8766, so the result is 730485 + 8766 - 719468 = 19783.
  const int64_t day_of_era = year_of_era * 365 + year_of_era / 4 - year_of_era / 100 + day_of_year;
  return era * 146097 + day_of_era - 719468;
}

// The date of a day count from 1970-01-01 (not negative).
constexpr void date_from_days(int64_t days, uint32_t* year, uint32_t* month, uint32_t* day) {
  // Undoes days_from_date by the same March-based steps.
  const int64_t z = days + 719468;
  const int64_t era = z / 146097;
  const int64_t day_of_era = z - era * 146097;
  // Takes out the leap days before dividing by 365, so that the last day of a leap year does not
  // spill into the next. For 2024-02-29 the day of era is 8765: (8765 - 6) / 365 gives 23, day of
  // year 365, shifted month 11, hence day 29, month 2 and year 2000 + 23 + 1.
  const int64_t year_of_era =
      (day_of_era - day_of_era / 1460 + day_of_era / 36524 - day_of_era / 146096) / 365;
  const int64_t day_of_year = day_of_era - (365 * year_of_era + year_of_era / 4 - year_of_era / 100);
  const int64_t shifted_month = (5 * day_of_year + 2) / 153;
  *day = static_cast<uint32_t>(day_of_year - (153 * shifted_month + 2) / 5 + 1);
  *month = static_cast<uint32_t>(shifted_month < 10 ? shifted_month + 3 : shifted_month - 9);
  *year = static_cast<uint32_t>(year_of_era + era * 400 + (*month <= 2 ? 1 : 0));
}

// 1970-01-01 was a Thursday.
constexpr uint16_t weekday_of_days(int64_t days) { return static_cast<uint16_t>((days + 4) % 7); }

// Every field but the day of week in range.
bool has_valid_fields(const calltime_datetime* datetime) {
  // The month is tested before month_length uses it. The day of week is left out because the
  // arithmetic recomputes it and the conversion to a timestamp does not need it.
  return datetime->year >= first_year && datetime->year <= last_year && datetime->month >= 1 &&
         datetime->month <= 12 && datetime->day >= 1 &&
         datetime->day <= month_length(datetime->month, datetime->year) && datetime->hour <= 23 &&
         datetime->minute <= 59 && datetime->second <= 59;
}

// Needs fields already checked. 1970-01-02 01:01:01 gives 86400 + 3661 = 90061.
int64_t seconds_of(const calltime_datetime* datetime) {
  return days_from_date(datetime->year, datetime->month, datetime->day) * seconds_per_day +
         datetime->hour * 3600 + datetime->minute * 60 + datetime->second;
}

// 9999-12-31 23:59:59, which is 253402300799.
constexpr int64_t last_second = days_from_date(last_year, 12, 31) * seconds_per_day + seconds_per_day - 1;

// The record of a second count from 1970 (0 to last_second).
calltime_datetime datetime_of(int64_t seconds) {
  // For 90061 this is day 1 with 3661 seconds left: 1970-01-02, 01:01:01, day of week (1 + 4) % 7
  // = 5, a Friday, as 0 is Sunday.
  const int64_t days = seconds / seconds_per_day;
  const int64_t in_day = seconds % seconds_per_day;
  uint32_t year = 0;
  uint32_t month = 0;
  uint32_t day = 0;
  date_from_days(days, &year, &month, &day);
  calltime_datetime result;
  result.year = static_cast<uint16_t>(year);
  result.month = static_cast<uint16_t>(month);
  result.day = static_cast<uint16_t>(day);
  result.day_of_week = weekday_of_days(days);
  result.hour = static_cast<uint16_t>(in_day / 3600);
  result.minute = static_cast<uint16_t>(in_day / 60 % 60);
  result.second = static_cast<uint16_t>(in_day % 60);
  return result;
}

// Moves the record by a signed number of seconds when the result stays in range.
int32_t shift_seconds(calltime_datetime* datetime, int64_t delta) {
  if (datetime == nullptr || !has_valid_fields(datetime)) return 0;
  if (delta == 0) return 1;  // a count of 0 leaves the record as it is
  // Cannot overflow: the largest step, 4294967295 days, is about 3.7e14 seconds. The record is
  // written only after the range check, and its day of week is then recomputed even if it was
  // wrong before.
  const int64_t result = seconds_of(datetime) + delta;
  if (result < 0 || result > last_second) return 0;
  *datetime = datetime_of(result);
  return 1;
}

// Moves the record by a signed number of months (years are 12 months), keeping the day cut to the
// new month's length and the time of day, when the resulting year stays in range.
int32_t shift_months(calltime_datetime* datetime, int64_t delta) {
  if (datetime == nullptr || !has_valid_fields(datetime)) return 0;
  if (delta == 0) return 1;  // a count of 0 leaves the record as it is
  // Months are numbered from year 0 with January as 0, so carrying into the year is one division.
  // 2024-01 plus 1 is 24289, which gives year 2024 and month 2.
  const int64_t months = int64_t{datetime->year} * 12 + (datetime->month - 1) + delta;
  // Checked before the narrowing casts, since a large count can lead far outside 32 bits.
  if (months < int64_t{first_year} * 12 || months > int64_t{last_year} * 12 + 11) return 0;
  const uint32_t year = static_cast<uint32_t>(months / 12);
  const uint32_t month = static_cast<uint32_t>(months % 12 + 1);
  const uint32_t length = month_length(month, year);
  // 2024-01-31 plus one month becomes 2024-02-29. The cut is not remembered: one step of two
  // months gives March 31, but two steps of one month give March 29.
  const uint32_t day = datetime->day < length ? datetime->day : length;
  datetime->year = static_cast<uint16_t>(year);
  datetime->month = static_cast<uint16_t>(month);
  datetime->day = static_cast<uint16_t>(day);
  datetime->day_of_week = weekday_of_days(days_from_date(year, month, day));
  return 1;
}

}  // namespace

int32_t calltime_unit_takeoff() { return unit_flag_takeoff(&unit_up); }

int32_t calltime_unit_landing() { return unit_flag_landing(&unit_up); }

int32_t calltime_unit_is_cruising() { return unit_up; }

// ---- Ticks ---------------------------------------------------------------------------------------

calltime_tick calltime_tick_from_counter(int64_t counter, int64_t frequency) {
  // The signs are checked before the casts to unsigned types, where a negative value would turn
  // into a huge one. A counter below one millisecond also gives 0.
  if (counter < 0 || frequency <= 0) return 0;
  // counter × 1000 / frequency in 128-bit arithmetic: a nanosecond counter times 1000 leaves 64
  // bits after about 106 days.
  const unsigned __int128 milliseconds =
      static_cast<unsigned __int128>(counter) * 1000 / static_cast<uint64_t>(frequency);
  // The division rounds down: counter 12345 at frequency 1000000 gives 12 milliseconds.
  return static_cast<calltime_tick>(milliseconds);
}

// ---- Conversions -------------------------------------------------------------------------------

int32_t calltime_timestamp_from_datetime(calltime_timestamp* out, const calltime_datetime* datetime) {
  if (out == nullptr || datetime == nullptr || !has_valid_fields(datetime)) return 0;
  // Never negative for a valid record, so only the upper limit needs a cap. A later date still
  // succeeds and yields the maximum.
  const int64_t seconds = seconds_of(datetime);
  *out = seconds > int64_t{calltime_timestamp_max} ? calltime_timestamp_max
                                                  : static_cast<calltime_timestamp>(seconds);
  return 1;
}

int32_t calltime_datetime_from_timestamp(calltime_datetime* out, calltime_timestamp timestamp) {
  if (out == nullptr) return 0;
  const calltime_timestamp capped =
      timestamp > calltime_timestamp_max ? calltime_timestamp_max : timestamp;
  *out = datetime_of(static_cast<int64_t>(capped));
  return 1;
}

// ---- Checks ------------------------------------------------------------------------------------

int32_t calltime_datetime_is_valid(const calltime_datetime* datetime) {
  // Unlike the check used by the arithmetic, this one also demands the day of week that belongs to
  // the date: 2024-03-01 passes only with 5.
  if (datetime == nullptr || !has_valid_fields(datetime) || datetime->day_of_week > 6) return 0;
  return calltime_day_of_week(datetime->day, datetime->month, datetime->year) ==
                 datetime->day_of_week
             ? 1
             : 0;
}

int32_t calltime_datetime_compare_value(const calltime_datetime* a, const calltime_datetime* b) {
  if (a == nullptr || b == nullptr) return -2;
  // Ordered by weight, so the first difference decides. The day of week stands before the time:
  // for equal dates with different days of week it decides, whatever the hours are.
  const uint16_t left[7] = {a->year, a->month, a->day, a->day_of_week, a->hour, a->minute, a->second};
  const uint16_t right[7] = {b->year, b->month, b->day, b->day_of_week, b->hour, b->minute, b->second};
  for (int i = 0; i < 7; ++i) {
    if (left[i] != right[i]) return left[i] > right[i] ? 1 : -1;
  }
  return 0;
}

int32_t calltime_is_leap_year(uint32_t year) {
  // A year out of range also gives 0, so 1968 is not reported as a leap year.
  if (year < first_year || year > last_year) return 0;
  return is_leap(year) ? 1 : 0;
}

int32_t calltime_max_days_of_month(uint32_t month, uint32_t year) {
  if (month < 1 || month > 12 || year < first_year || year > last_year) return 0;
  return static_cast<int32_t>(month_length(month, year));
}

int32_t calltime_day_of_week(uint32_t day, uint32_t month, uint32_t year) {
  if (month < 1 || month > 12 || year < first_year || year > last_year) return -1;
  if (day < 1 || day > month_length(month, year)) return -1;
  // (day + D) mod 7, D counting the days of the years before and of the months before.
  const uint32_t y = year - 1;
  // Each year adds 365 days plus its leap day, if any. For 1970-01-01 the 1969 earlier years make
  // 719162 days, and (1 + 719162) % 7 = 4, Thursday.
  uint32_t days = 365 * y + y / 4 - y / 100 + y / 400;
  for (uint32_t m = 1; m < month; ++m) days += month_length(m, year);
  return static_cast<int32_t>((day + days) % 7);
}

// ---- Timestamp arithmetic ----------------------------------------------------------------------

int32_t calltime_timestamp_inc(calltime_timestamp* timestamp, uint32_t seconds) {
  if (timestamp == nullptr) return 0;
  const calltime_timestamp start =
      *timestamp > calltime_timestamp_max ? calltime_timestamp_max : *timestamp;
  // A start above the maximum was already lowered, so even an increment of 0 brings such a
  // timestamp into range.
  const calltime_timestamp result = start + seconds;
  *timestamp = result > calltime_timestamp_max ? calltime_timestamp_max : result;
  return 1;
}

// Stops at 0 instead of failing: 5 less 10 seconds gives 0. The date-time versions below refuse
// such a step and leave the record unchanged.
int32_t calltime_timestamp_dec(calltime_timestamp* timestamp, uint32_t seconds) {
  if (timestamp == nullptr) return 0;
  const calltime_timestamp start =
      *timestamp > calltime_timestamp_max ? calltime_timestamp_max : *timestamp;
  *timestamp = start < seconds ? 0 : start - seconds;
  return 1;
}

// ---- Date-time arithmetic ------------------------------------------------------------------------

int32_t calltime_datetime_inc_year(calltime_datetime* datetime) { return shift_months(datetime, 12); }
// A year is twelve months, so February 29 moves to February 28 when the target year is not a leap
// year.
int32_t calltime_datetime_dec_year(calltime_datetime* datetime) { return shift_months(datetime, -12); }
int32_t calltime_datetime_inc_years(calltime_datetime* datetime, uint32_t count) {
  // Widened before multiplying, because a large count times 12 does not fit in 32 bits.
  return shift_months(datetime, int64_t{count} * 12);
}
int32_t calltime_datetime_dec_years(calltime_datetime* datetime, uint32_t count) {
  return shift_months(datetime, -int64_t{count} * 12);
}

int32_t calltime_datetime_inc_month(calltime_datetime* datetime) { return shift_months(datetime, 1); }
int32_t calltime_datetime_dec_month(calltime_datetime* datetime) { return shift_months(datetime, -1); }
int32_t calltime_datetime_inc_months(calltime_datetime* datetime, uint32_t count) {
  return shift_months(datetime, count);
}
int32_t calltime_datetime_dec_months(calltime_datetime* datetime, uint32_t count) {
  // Widened before the minus sign; negating the unsigned 32-bit count would wrap to a large
  // positive number.
  return shift_months(datetime, -int64_t{count});
}

int32_t calltime_datetime_inc_day(calltime_datetime* datetime) {
  // A day is exactly 86400 seconds here, so the time of day stays the same.
  return shift_seconds(datetime, seconds_per_day);
}
int32_t calltime_datetime_dec_day(calltime_datetime* datetime) {
  return shift_seconds(datetime, -seconds_per_day);
}
int32_t calltime_datetime_inc_days(calltime_datetime* datetime, uint32_t count) {
  // seconds_per_day is a 64-bit value, so the product is computed in 64 bits for every count.
  return shift_seconds(datetime, count * seconds_per_day);
}
int32_t calltime_datetime_dec_days(calltime_datetime* datetime, uint32_t count) {
  return shift_seconds(datetime, -(count * seconds_per_day));
}

int32_t calltime_datetime_inc_hour(calltime_datetime* datetime) { return shift_seconds(datetime, 3600); }
int32_t calltime_datetime_dec_hour(calltime_datetime* datetime) {
  // From 1970-01-01 00:30:00 this would fall below 0, so it returns 0 and the record keeps its
  // value.
  return shift_seconds(datetime, -3600);
}
int32_t calltime_datetime_inc_hours(calltime_datetime* datetime, uint32_t count) {
  return shift_seconds(datetime, count * int64_t{3600});
}
int32_t calltime_datetime_dec_hours(calltime_datetime* datetime, uint32_t count) {
  return shift_seconds(datetime, -(count * int64_t{3600}));
}

int32_t calltime_datetime_inc_minute(calltime_datetime* datetime) { return shift_seconds(datetime, 60); }
int32_t calltime_datetime_dec_minute(calltime_datetime* datetime) {
  return shift_seconds(datetime, -60);
}
int32_t calltime_datetime_inc_minutes(calltime_datetime* datetime, uint32_t count) {
  return shift_seconds(datetime, count * int64_t{60});
}
int32_t calltime_datetime_dec_minutes(calltime_datetime* datetime, uint32_t count) {
  return shift_seconds(datetime, -(count * int64_t{60}));
}

int32_t calltime_datetime_inc_second(calltime_datetime* datetime) { return shift_seconds(datetime, 1); }
int32_t calltime_datetime_dec_second(calltime_datetime* datetime) {
  return shift_seconds(datetime, -1);
}
int32_t calltime_datetime_inc_seconds(calltime_datetime* datetime, uint32_t count) {
  // The unsigned count converts to the signed 64-bit parameter without loss.
  return shift_seconds(datetime, count);
}
int32_t calltime_datetime_dec_seconds(calltime_datetime* datetime, uint32_t count) {
  return shift_seconds(datetime, -int64_t{count});
}
