// The time unit's readings of the clocks: the millisecond tick, the current UTC time and the local
// time zone's shift.
#include <atomic>

#include "calltime/calltime.h"
#include "platform/platform.h"

namespace {

std::atomic<calltime_counter_reader> counter_reader{nullptr};

// Microseconds from 1601-01-01 (the file-time epoch) to 1970-01-01.
constexpr uint64_t epoch_shift_microseconds = 11644473600000000;

// Reads the performance counter: the system's monotonic clock, one counter for every processor, so
// the read needs no pinning and successive reads on any thread never go back.
int32_t read_platform_counter(int64_t* counter, int64_t* frequency) {
  return platform_QueryPerformanceCounter(counter) != 0 && platform_QueryPerformanceFrequency(frequency) != 0
             ? 1
             : 0;
}

calltime_datetime datetime_of(const platform_systemtime& time) {
  calltime_datetime result;
  result.year = time.year;
  result.month = time.month;
  result.day = time.day;
  result.day_of_week = time.day_of_week;
  result.hour = time.hour;
  result.minute = time.minute;
  result.second = time.second > 59 ? 59 : time.second;  // a leap second reads as 59
  return result;
}

}  // namespace

void calltime_set_counter_reader(calltime_counter_reader reader) {
  counter_reader.store(reader, std::memory_order_relaxed);
}

int32_t calltime_tick_now(calltime_tick* out) {
  if (out == nullptr) return 0;
  const calltime_counter_reader reader = counter_reader.load(std::memory_order_relaxed);
  int64_t counter = 0;
  int64_t frequency = 0;
  const int32_t read = reader != nullptr ? reader(&counter, &frequency)
                                         : read_platform_counter(&counter, &frequency);
  if (read == 0 || counter < 0 || frequency <= 0) return 0;
  *out = calltime_tick_from_counter(counter, frequency);
  return *out != 0 ? 1 : 0;
}

int32_t calltime_timestamp_now(calltime_timestamp* out) {
  if (out == nullptr) return 0;
  platform_filetime now{};
  platform_GetSystemTimeAsFileTime(&now);
  const uint64_t microseconds =
      (uint64_t{now.high_date_time} << 32 | now.low_date_time) / 10;
  const uint64_t seconds =
      microseconds < epoch_shift_microseconds ? 0 : (microseconds - epoch_shift_microseconds) / 1000000;
  *out = seconds > calltime_timestamp_max ? calltime_timestamp_max : seconds;
  return 1;
}

int32_t calltime_datetime_now(calltime_datetime* out) {
  if (out == nullptr) return 0;
  platform_systemtime now{};
  platform_GetSystemTime(&now);
  *out = datetime_of(now);
  return 1;
}

int32_t calltime_local_shift_now(int32_t* out) {
  if (out == nullptr) return 0;
  for (int attempt = 0; attempt < 3; ++attempt) {
    platform_systemtime utc{};
    platform_systemtime local{};
    platform_GetSystemTime(&utc);
    platform_GetLocalTime(&local);
    if (utc.second != local.second) continue;  // a second passed between the two readings
    int32_t utc_hour = utc.hour;
    int32_t local_hour = local.hour;
    // Across midnight the reading on the later day gets 24 more hours.
    const calltime_datetime utc_date{utc.year, utc.month, utc.day, 0, 0, 0, 0};
    const calltime_datetime local_date{local.year, local.month, local.day, 0, 0, 0, 0};
    const int32_t order = calltime_datetime_compare_value(&local_date, &utc_date);
    if (order > 0) local_hour += 24;
    if (order < 0) utc_hour += 24;
    *out = (local_hour - utc_hour) * 3600 + (int32_t{local.minute} - int32_t{utc.minute}) * 60;
    return 1;
  }
  return 0;
}
