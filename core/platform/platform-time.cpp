// Clocks, calendar time, processor affinity and random bytes on Linux: CLOCK_REALTIME and
// CLOCK_MONOTONIC, our own calendar arithmetic (so that no field is ever normalised behind the
// caller's back), sched_getaffinity/sched_setaffinity and getrandom(2).
#include "platform/platform-internal.h"

#include <sched.h>
#include <sys/random.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>

namespace {

// Converts between clock readings, calendar records and 64-bit counts, and wraps thread affinity
// and kernel random bytes. A wall-clock reading becomes one count in now_as_file_time, which is
// then split into two halves or broken into fields by system_time_from_units; conversions of a
// caller's own values run through the same helpers, so both directions share one calendar. Nothing
// is remembered between calls: the process, thread and random-context handles are fixed constants
// that are only compared. Functions returning int32_t give 1 for success and 0 for refusal.
constexpr int64_t units_per_second = 10000000;  // 100-nanosecond units
constexpr int64_t units_per_millisecond = 10000;
constexpr int64_t seconds_per_day = 86400;
// Days from 1601-01-01 to 1970-01-01.
constexpr int64_t days_1601_to_1970 = 134774;
constexpr uint64_t file_time_limit = uint64_t{1} << 63;

// Days since 1970-01-01 of a date in the proleptic Gregorian calendar (month 1 to 12).
int64_t days_from_civil(int64_t year, uint32_t month, uint32_t day) {
  // The year is counted from March, so that a leap day falls at its very end; January and February
  // belong to the year before.
  year -= month <= 2 ? 1 : 0;
  // Division truncates toward zero, so negative years are shifted first to round down; year_of_era
  // then stays within 0 to 399.
  const int64_t era = (year >= 0 ? year : year - 399) / 400;
  const uint32_t year_of_era = static_cast<uint32_t>(year - era * 400);
  // (153 * m + 2) / 5 gives the days before month m counted from March: 0 for March, 31 for April,
  // 337 for February. 29 February is therefore day 337 + 29 - 1 = 365.
  const uint32_t day_of_year = (153 * (month > 2 ? month - 3 : month + 9) + 2) / 5 + day - 1;
  const uint32_t day_of_era = year_of_era * 365 + year_of_era / 4 - year_of_era / 100 + day_of_year;
  // An era of 400 years has 146097 days, and 719468 days lie between 0000-03-01 and 1970-01-01.
  // For 2000-02-29: era 4, day of era 146096, result 11016.
  return era * 146097 + static_cast<int64_t>(day_of_era) - 719468;
}

// The date of a day count since 1970-01-01 (inverse of days_from_civil).
void civil_from_days(int64_t days, int64_t* year, uint32_t* month, uint32_t* day) {
  days += 719468;
  const int64_t era = (days >= 0 ? days : days - 146096) / 146097;
  const uint32_t day_of_era = static_cast<uint32_t>(days - era * 146097);
  // The corrections take out the leap days before dividing by 365. On the last day of an era,
  // 146096, they give (146096 - 100 + 4 - 1) / 365 = 399, where a plain division would give 400.
  const uint32_t year_of_era =
      (day_of_era - day_of_era / 1460 + day_of_era / 36524 - day_of_era / 146096) / 365;
  const uint32_t day_of_year =
      day_of_era - (365 * year_of_era + year_of_era / 4 - year_of_era / 100);
  // Inverts the month formula: day 365 gives 1827 / 153 = 11, which is February, and the day
  // becomes 365 - 337 + 1 = 29.
  const uint32_t shifted_month = (5 * day_of_year + 2) / 153;
  *day = day_of_year - (153 * shifted_month + 2) / 5 + 1;
  *month = shifted_month < 10 ? shifted_month + 3 : shifted_month - 9;
  *year = static_cast<int64_t>(year_of_era) + era * 400 + (*month <= 2 ? 1 : 0);
}

bool is_leap_year(uint32_t year) {
  return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

uint32_t days_in_month(uint32_t year, uint32_t month) {
  constexpr uint8_t lengths[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // The month must already be 1 to 12, as it indexes the table unchecked.
  return month == 2 && is_leap_year(year) ? 29 : lengths[month - 1];
}

// 0 for Sunday; 1970-01-01 was a Thursday.
uint16_t day_of_week(int64_t days_since_1970) {
  // The second + 7 and % 7 lift a negative remainder for dates before 1970: day -134774 gives -6,
  // then 1, a Monday.
  return static_cast<uint16_t>(((days_since_1970 + 4) % 7 + 7) % 7);
}

uint64_t file_time_value(const platform_filetime* time) {
  // The high half is widened before the shift; shifting a 32-bit value by 32 is undefined.
  return (uint64_t{time->high_date_time} << 32) | time->low_date_time;
}

void set_file_time(platform_filetime* time, uint64_t value) {
  time->low_date_time = static_cast<uint32_t>(value);
  time->high_date_time = static_cast<uint32_t>(value >> 32);
}

uint64_t units_from_timespec(const timespec& moment) {
  const int64_t seconds = moment.tv_sec + days_1601_to_1970 * seconds_per_day;
  // A moment before 1601 has no unsigned count and becomes 0, the same value now_as_file_time
  // gives for an unreadable clock.
  if (seconds < 0) return 0;
  return static_cast<uint64_t>(seconds) * units_per_second +
         static_cast<uint64_t>(moment.tv_nsec) / 100;
}

// The realtime clock as 100-nanosecond units since 1601, or 0 when it cannot be read.
uint64_t now_as_file_time(timespec* now) {
  if (clock_gettime(CLOCK_REALTIME, now) != 0) return 0;
  return units_from_timespec(*now);
}

// Splits a file time below 2^63 into a calendar record.
void system_time_from_units(uint64_t units, platform_systemtime* time) {
  const int64_t total_seconds = static_cast<int64_t>(units / units_per_second);
  // A count below 2^63 keeps the total non-negative, so quotient and remainder need no correction
  // here; only the day count turns negative, for dates before 1970.
  const int64_t days = total_seconds / seconds_per_day - days_1601_to_1970;
  const int64_t seconds_of_day = total_seconds % seconds_per_day;
  int64_t year = 0;
  uint32_t month = 0;
  uint32_t day = 0;
  civil_from_days(days, &year, &month, &day);
  time->year = static_cast<uint16_t>(year);
  time->month = static_cast<uint16_t>(month);
  time->day_of_week = day_of_week(days);
  time->day = static_cast<uint16_t>(day);
  time->hour = static_cast<uint16_t>(seconds_of_day / 3600);
  // Second 3725 of the day gives hour 1, minute 62 % 60 = 2 and second 5.
  time->minute = static_cast<uint16_t>(seconds_of_day / 60 % 60);
  time->second = static_cast<uint16_t>(seconds_of_day % 60);
  // Units below a millisecond are dropped: a remainder of 1234567 units gives 123.
  time->milliseconds = static_cast<uint16_t>(units % units_per_second / units_per_millisecond);
}

}  // namespace

// ---- Calendar time and file time ----------------------------------------------------------------

void platform_GetSystemTimeAsFileTime(platform_filetime* time) {
  if (time == nullptr) return;
  timespec now{};
  set_file_time(time, now_as_file_time(&now));
}

void platform_GetSystemTime(platform_systemtime* time) {
  if (time == nullptr) return;
  timespec now{};
  // If the clock cannot be read, the count of 0 yields 1601-01-01 00:00:00.000.
  system_time_from_units(now_as_file_time(&now), time);
}

void platform_GetLocalTime(platform_systemtime* time) {
  if (time == nullptr) return;
  timespec now{};
  const uint64_t units = now_as_file_time(&now);
  tm local{};
  if (units == 0 || localtime_r(&now.tv_sec, &local) == nullptr) {
    system_time_from_units(units, time);  // no time zone known: UTC
    return;
  }
  time->year = static_cast<uint16_t>(local.tm_year + 1900);
  time->month = static_cast<uint16_t>(local.tm_mon + 1);
  time->day_of_week = static_cast<uint16_t>(local.tm_wday);
  time->day = static_cast<uint16_t>(local.tm_mday);
  time->hour = static_cast<uint16_t>(local.tm_hour);
  time->minute = static_cast<uint16_t>(local.tm_min);
  // A leap second shows as second 60 in some zone files; keep the record valid.
  time->second = static_cast<uint16_t>(local.tm_sec > 59 ? 59 : local.tm_sec);
  // Taken from the same reading as the other fields, so the milliseconds belong to the second
  // shown.
  time->milliseconds = static_cast<uint16_t>(now.tv_nsec / 1000000);
}

int32_t platform_SystemTimeToFileTime(const platform_systemtime* system_time,
                                      platform_filetime* file_time) {
  if (system_time == nullptr || file_time == nullptr) return 0;
  const platform_systemtime& t = *system_time;
  // The month is checked before days_in_month uses it as an index. The upper year keeps each
  // accepted record below file_time_limit, so that platform_FileTimeToSystemTime can read it back.
  if (t.year < 1601 || t.year > 30827 || t.month < 1 || t.month > 12 || t.day < 1 ||
      t.day > days_in_month(t.year, t.month) || t.hour > 23 || t.minute > 59 || t.second > 59 ||
      t.milliseconds > 999) {
    return 0;
  }
  const int64_t days = days_from_civil(t.year, t.month, t.day) + days_1601_to_1970;
  const int64_t seconds = days * seconds_per_day + t.hour * 3600 + t.minute * 60 + t.second;
  // 1970-01-01 00:00 is 134774 days or 11644473600 seconds, hence 116444736000000000 units.
  set_file_time(file_time, static_cast<uint64_t>(seconds) * units_per_second +
                               static_cast<uint64_t>(t.milliseconds) * units_per_millisecond);
  return 1;
}

int32_t platform_FileTimeToSystemTime(const platform_filetime* file_time,
                                      platform_systemtime* system_time) {
  if (file_time == nullptr || system_time == nullptr) return 0;
  const uint64_t units = file_time_value(file_time);
  // A refused value leaves the caller's record untouched.
  if (units >= file_time_limit) return 0;
  system_time_from_units(units, system_time);
  return 1;
}

// ---- Performance counter ------------------------------------------------------------------------

int32_t platform_QueryPerformanceCounter(int64_t* counter) {
  if (counter == nullptr) return 0;
  timespec now{};
  // The monotonic clock does not jump when the wall clock is set, so differences between readings
  // stay usable as durations.
  if (clock_gettime(CLOCK_MONOTONIC, &now) != 0) return 0;
  *counter = static_cast<int64_t>(now.tv_sec) * units_per_second + now.tv_nsec / 100;
  return 1;
}

int32_t platform_QueryPerformanceFrequency(int64_t* frequency) {
  if (frequency == nullptr) return 0;
  *frequency = units_per_second;
  return 1;
}

// ---- Processor affinity -------------------------------------------------------------------------

namespace {

// The same pseudo values as the system the callers were written for: -1 and -2.
const platform_handle current_process_handle = reinterpret_cast<platform_handle>(~uintptr_t{0});
const platform_handle current_thread_handle = reinterpret_cast<platform_handle>(~uintptr_t{1});

uint64_t mask_from_set(const cpu_set_t& set) {
  uint64_t mask = 0;
  // Processors from 64 upward do not fit the mask and are left out.
  for (int cpu = 0; cpu < 64; ++cpu) {
    if (CPU_ISSET(cpu, &set)) mask |= uint64_t{1} << cpu;
  }
  return mask;
}

}  // namespace

// This value has the same bits as platform_INVALID_HANDLE_VALUE, so comparing with that cannot
// tell the two apart.
platform_handle platform_GetCurrentProcess() { return current_process_handle; }

platform_handle platform_GetCurrentThread() { return current_thread_handle; }

int32_t platform_GetProcessAffinityMask(platform_handle process, uint64_t* process_mask,
                                        uint64_t* system_mask) {
  if (process != current_process_handle || process_mask == nullptr || system_mask == nullptr) {
    return 0;
  }
  // Linux keeps the mask per thread; the calling thread's mask stands for the process, as every
  // thread of the library inherits it unchanged.
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof(set), &set) != 0) return 0;
  *process_mask = mask_from_set(set);
  // Configured processors include those offline. On failure sysconf returns -1 and the loop adds
  // nothing; merging in the process mask keeps it a subset of the system mask either way.
  const long configured = sysconf(_SC_NPROCESSORS_CONF);
  uint64_t all = 0;
  for (long cpu = 0; cpu < configured && cpu < 64; ++cpu) all |= uint64_t{1} << cpu;
  *system_mask = all | *process_mask;
  return 1;
}

uint64_t platform_SetThreadAffinityMask(platform_handle thread, uint64_t mask) {
  if (thread != current_thread_handle || mask == 0) return 0;
  cpu_set_t previous;
  CPU_ZERO(&previous);
  // Read before the change, because sched_setaffinity does not report the mask it replaces; if the
  // read fails, the affinity stays as it was.
  if (sched_getaffinity(0, sizeof(previous), &previous) != 0) return 0;
  cpu_set_t wanted;
  CPU_ZERO(&wanted);
  // Mask 0x5 selects processors 0 and 2.
  for (int cpu = 0; cpu < 64; ++cpu) {
    if ((mask >> cpu) & 1) CPU_SET(cpu, &wanted);
  }
  // The kernel rejects a set without a usable processor, but ignores absent processors beside
  // usable ones.
  if (sched_setaffinity(0, sizeof(wanted), &wanted) != 0) return 0;
  return mask_from_set(previous);
}

// ---- Cryptographic random bytes -----------------------------------------------------------------

namespace {

// The one value handed out for a verify-only context: it owns nothing.
constexpr platform_crypt_provider verify_context = 0x4B52414E;

}  // namespace

int32_t platform_CryptAcquireContextA(platform_crypt_provider* provider, const char* container,
                                      const char* /*provider_name*/, uint32_t provider_type,
                                      uint32_t flags) {
  if (provider == nullptr) return 0;
  *provider = 0;
  // Flags must match exactly, not merely contain the bit. The handle was cleared beforehand, so a
  // refused caller holds 0, which platform_CryptGenRandom rejects.
  if (container != nullptr || provider_type != platform_PROV_RSA_FULL ||
      flags != platform_CRYPT_VERIFYCONTEXT) {
    return 0;
  }
  *provider = verify_context;
  return 1;
}

int32_t platform_CryptGenRandom(platform_crypt_provider provider, uint32_t length,
                                uint8_t* buffer) {
  if (provider != verify_context) return 0;
  // Tested before the buffer, so an empty request succeeds even with a null pointer.
  if (length == 0) return 1;
  if (buffer == nullptr) return 0;
  // A request above 256 bytes may be cut short by a signal: keep asking until every byte is filled.
  uint32_t filled = 0;
  while (filled < length) {
    // With flags 0 the call waits until the kernel's random source has been initialised.
    const ssize_t got = getrandom(buffer + filled, length - filled, 0);
    if (got < 0) {
      // An interrupted call delivered nothing, so it is repeated from the same offset. Any other
      // error fails the whole request, though earlier rounds may have filled part of the buffer.
      if (errno == EINTR) continue;
      return 0;
    }
    filled += static_cast<uint32_t>(got);
  }
  return 1;
}

int32_t platform_CryptReleaseContext(platform_crypt_provider provider, uint32_t flags) {
  // There is nothing to free; only the handle and flags are checked.
  return provider == verify_context && flags == 0 ? 1 : 0;
}
