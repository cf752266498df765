/*
 * Checks the platform layer's time, thread affinity and random calls through their return values
 * and output parameters. Calendar conversions are compared with a fixed table in both directions,
 * the live clocks with the C library's. Two helpers join the split words of a file time into one
 * 64-bit number and split it again, so that the tests can do plain arithmetic. The time zone and
 * the affinity mask outlive a single call, so the tests that change them put them back.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <thread>

#include "platform/platform.h"

namespace {

// The high word is widened before the shift, since shifting a 32-bit value by 32 is undefined.
// High 1 and low 5 give 4294967301.
uint64_t value_of(const platform_filetime& time) {
  return (uint64_t{time.high_date_time} << 32) | time.low_date_time;
}

platform_filetime file_time_of(uint64_t value) {
  return platform_filetime{static_cast<uint32_t>(value), static_cast<uint32_t>(value >> 32)};
}

bool same_record(const platform_systemtime& a, const platform_systemtime& b) {
  return a.year == b.year && a.month == b.month && a.day_of_week == b.day_of_week &&
         a.day == b.day && a.hour == b.hour && a.minute == b.minute && a.second == b.second &&
         a.milliseconds == b.milliseconds;
}

// Seconds between 1601-01-01 and 1970-01-01.
constexpr uint64_t epoch_offset_seconds = 11644473600;

// Pairs a calendar record with its count of 100 ns units since 1601: seconds times 10000000 plus
// milliseconds times 10000. For 2000-02-29 12:34:56.789 that is 125963012960000000 + 7890000 =
// 125963012967890000.
struct KnownDate {
  platform_systemtime record;  // year, month, day of week, day, hour, minute, second, ms
  uint64_t file_time;          // from the Unix time of the date
};

// File times computed from the dates' Unix times (946684800 for 2000-01-01 and so on).
const KnownDate known_dates[] = {
    {{1601, 1, 1, 1, 0, 0, 0, 0}, 0},
    {{1970, 1, 4, 1, 0, 0, 0, 0}, epoch_offset_seconds * 10000000},
    {{2000, 1, 6, 1, 0, 0, 0, 0}, (946684800 + epoch_offset_seconds) * 10000000},
    {{2000, 2, 2, 29, 12, 34, 56, 789},
     (951827696 + epoch_offset_seconds) * 10000000 + 789 * 10000},
    {{2038, 1, 2, 19, 3, 14, 8, 0}, (2147483648 + epoch_offset_seconds) * 10000000},
    {{9999, 12, 5, 31, 23, 59, 59, 999},
     (253402300799 + epoch_offset_seconds) * 10000000 + 999 * 10000},
};

TEST(PlatformTime, KnownDatesConvertBothWays) {
  for (const KnownDate& date : known_dates) {
    SCOPED_TRACE(date.record.year);
    platform_filetime file_time{};
    ASSERT_EQ(platform_SystemTimeToFileTime(&date.record, &file_time), 1);
    EXPECT_EQ(value_of(file_time), date.file_time);
    platform_systemtime back{};
    ASSERT_EQ(platform_FileTimeToSystemTime(&file_time, &back), 1);
    EXPECT_TRUE(same_record(back, date.record));
  }
}

TEST(PlatformTime, InvalidCalendarRecordsAreRefused) {
  // Apart from the weekday, which is 0 in every row, each row breaks one rule only, so an accepted
  // row points straight at the missing check.
  const platform_systemtime invalid[] = {
      {2001, 2, 0, 30, 0, 0, 0, 0},   // 30 February
      {2001, 2, 0, 29, 0, 0, 0, 0},   // 29 February of a common year
      {1900, 2, 0, 29, 0, 0, 0, 0},   // 1900 is not a leap year
      {2001, 4, 0, 31, 0, 0, 0, 0},   // 31 April
      {2001, 13, 0, 1, 0, 0, 0, 0},   // month 13
      {2001, 0, 0, 1, 0, 0, 0, 0},    // month 0
      {2001, 1, 0, 0, 0, 0, 0, 0},    // day 0
      {2001, 1, 0, 32, 0, 0, 0, 0},   // day 32
      {2001, 1, 0, 1, 24, 0, 0, 0},   // hour 24
      {2001, 1, 0, 1, 0, 60, 0, 0},   // minute 60
      {2001, 1, 0, 1, 0, 0, 60, 0},   // second 60
      {2001, 1, 0, 1, 0, 0, 0, 1000}, // 1000 ms
      {1600, 12, 0, 31, 0, 0, 0, 0},  // before 1601
      {30828, 1, 0, 1, 0, 0, 0, 0},   // after 30827
  };
  for (const platform_systemtime& record : invalid) {
    SCOPED_TRACE(testing::Message() << record.year << "-" << record.month << "-" << record.day);
    // The marker value shows that a refused conversion leaves its output unwritten.
    platform_filetime untouched = file_time_of(12345);
    EXPECT_EQ(platform_SystemTimeToFileTime(&record, &untouched), 0);
    EXPECT_EQ(value_of(untouched), 12345u);
  }
  // The day of week is not checked on the way in; the way out gives the true one.
  const platform_systemtime wrong_weekday{2000, 1, 6, 1, 0, 0, 0, 0};
  platform_filetime file_time{};
  EXPECT_EQ(platform_SystemTimeToFileTime(&wrong_weekday, &file_time), 1);
  EXPECT_EQ(platform_SystemTimeToFileTime(nullptr, &file_time), 0);
  EXPECT_EQ(platform_SystemTimeToFileTime(&wrong_weekday, nullptr), 0);

  // File times from 2^63 on have no calendar record.
  platform_systemtime record{};
  const platform_filetime too_late = file_time_of(uint64_t{1} << 63);
  EXPECT_EQ(platform_FileTimeToSystemTime(&too_late, &record), 0);
  // The largest file time that converts falls in the year 30828, which the opposite direction
  // refuses, so the two directions do not share one upper limit.
  const platform_filetime last = file_time_of((uint64_t{1} << 63) - 1);
  ASSERT_EQ(platform_FileTimeToSystemTime(&last, &record), 1);
  EXPECT_EQ(record.year, 30828);
}

TEST(PlatformTime, CurrentTimeAgreesWithTheCLibrary) {
  platform_filetime now{};
  platform_GetSystemTimeAsFileTime(&now);
  const int64_t unix_seconds =
      static_cast<int64_t>(value_of(now) / 10000000) - static_cast<int64_t>(epoch_offset_seconds);
  // The division drops the fraction of a second and the two clocks are read one after the other,
  // so up to 2 seconds of difference is accepted.
  EXPECT_LE(std::llabs(unix_seconds - static_cast<int64_t>(std::time(nullptr))), 2);

  platform_systemtime utc{};
  platform_GetSystemTime(&utc);
  const std::time_t seconds = std::time(nullptr);
  std::tm expected{};
  gmtime_r(&seconds, &expected);
  EXPECT_EQ(utc.year, expected.tm_year + 1900);
  EXPECT_EQ(utc.day_of_week, expected.tm_wday);
  EXPECT_LT(utc.milliseconds, 1000);
}

TEST(PlatformTime, LocalTimeFollowsTheTimeZone) {
  // A POSIX zone string counts hours west of Greenwich as positive, so -5 here means five hours
  // ahead of UTC: 22:10 UTC is 03:10 local. The C library takes up the change at tzset.
  setenv("TZ", "<+05>-5", 1);
  tzset();
  platform_systemtime utc{};
  platform_systemtime local{};
  // The minute can turn between the two reads, which would make equal minutes differ. A second
  // turn straight after is unlikely, so a repeat settles it.
  for (int attempt = 0; attempt < 3; ++attempt) {
    platform_GetSystemTime(&utc);
    platform_GetLocalTime(&local);
    if (utc.minute == local.minute) break;  // both read within the same minute
  }
  EXPECT_EQ(local.hour, (utc.hour + 5) % 24);
  EXPECT_EQ(local.minute, utc.minute);
  // The checks above do not return early on failure, so this cleanup runs and later tests in the
  // process do not inherit the zone.
  unsetenv("TZ");
  tzset();
}

TEST(PlatformTime, PerformanceCounterIsMonotonicAt10MHz) {
  int64_t frequency = 0;
  ASSERT_EQ(platform_QueryPerformanceFrequency(&frequency), 1);
  EXPECT_EQ(frequency, 10000000);
  int64_t previous = 0;
  ASSERT_EQ(platform_QueryPerformanceCounter(&previous), 1);
  const int64_t first = previous;
  for (int i = 0; i < 10000; ++i) {
    int64_t counter = 0;
    ASSERT_EQ(platform_QueryPerformanceCounter(&counter), 1);
    // Equal readings are allowed, because two calls can fall within the same 100 ns tick.
    ASSERT_GE(counter, previous);
    previous = counter;
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  int64_t after = 0;
  ASSERT_EQ(platform_QueryPerformanceCounter(&after), 1);
  // 20 ms at 10000000 ticks per second is 200000 ticks. The sleep lasts at least that long, and
  // the loop since the first reading only adds to it.
  EXPECT_GE(after - first, 20 * frequency / 1000);
  EXPECT_EQ(platform_QueryPerformanceCounter(nullptr), 0);
  EXPECT_EQ(platform_QueryPerformanceFrequency(nullptr), 0);
}

TEST(PlatformAffinity, ThreadCanBePinnedAndRestored) {
  uint64_t process_mask = 0;
  uint64_t system_mask = 0;
  ASSERT_EQ(platform_GetProcessAffinityMask(platform_GetCurrentProcess(), &process_mask,
                                            &system_mask),
            1);
  ASSERT_NE(process_mask, 0u);
  EXPECT_EQ(process_mask & ~system_mask, 0u);

  // Adding 1 to the complement negates the mask, and the AND then keeps its lowest set bit: 1100
  // in binary gives 0100. The mask must not be zero, as checked above.
  const uint64_t lowest = process_mask & (~process_mask + 1);
  const uint64_t previous = platform_SetThreadAffinityMask(platform_GetCurrentThread(), lowest);
  EXPECT_EQ(previous, process_mask);
  // Each call returns the mask it replaces, so this one both restores the thread and proves that
  // the pinning took effect.
  EXPECT_EQ(platform_SetThreadAffinityMask(platform_GetCurrentThread(), previous), lowest);

  // An empty mask and a process handle are refused with 0, an answer no successful call above
  // gives.
  EXPECT_EQ(platform_SetThreadAffinityMask(platform_GetCurrentThread(), 0), 0u);
  EXPECT_EQ(platform_SetThreadAffinityMask(platform_GetCurrentProcess(), lowest), 0u);
  EXPECT_EQ(platform_GetProcessAffinityMask(platform_GetCurrentThread(), &process_mask,
                                            &system_mask),
            0);
}

TEST(PlatformRandom, FillsEverySizeAndDrawsDiffer) {
  platform_crypt_provider provider = 0;
  ASSERT_EQ(platform_CryptAcquireContextA(&provider, nullptr, nullptr, platform_PROV_RSA_FULL,
                                          platform_CRYPT_VERIFYCONTEXT),
            1);
  for (uint32_t size : {1u, 2u, 15u, 16u, 255u, 256u, 257u, 1000u, 4096u}) {
    SCOPED_TRACE(size);
    // Two draws into zeroed buffers: each byte stays 0 in both only by chance (1 in 65536).
    uint8_t first[4097] = {};
    uint8_t second[4097] = {};
    ASSERT_EQ(platform_CryptGenRandom(provider, size, first), 1);
    ASSERT_EQ(platform_CryptGenRandom(provider, size, second), 1);
    uint32_t untouched = 0;
    for (uint32_t i = 0; i < size; ++i) untouched += (first[i] == 0 && second[i] == 0) ? 1 : 0;
    // The allowance grows with the size: 4096 bytes may hold 5 such positions, while chance gives
    // about 0.06.
    EXPECT_LE(untouched, size / 1000 + 1);
    EXPECT_EQ(first[size], 0);  // nothing past the end
    // Very short draws can match by chance, one byte in 1 of 256 cases; for 8 bytes it is 1 in
    // 2^64.
    if (size >= 8) {
      EXPECT_NE(std::memcmp(first, second, size), 0);
    }
  }
  EXPECT_EQ(platform_CryptGenRandom(provider, 0, nullptr), 1);
  EXPECT_EQ(platform_CryptGenRandom(provider, 4, nullptr), 0);
  // The provider variable doubles as the target buffer. The refused call must not write to it,
  // since the release below still needs the handle.
  EXPECT_EQ(platform_CryptGenRandom(provider + 1, 4, reinterpret_cast<uint8_t*>(&provider)), 0);
  EXPECT_EQ(platform_CryptReleaseContext(provider, 0), 1);
  EXPECT_EQ(platform_CryptReleaseContext(0, 0), 0);
}

TEST(PlatformRandom, OnlyVerifyContextsOfTheFullRsaTypeAreOffered) {
  // Starting from a nonzero value shows that a refused request sets the handle to 0.
  platform_crypt_provider provider = 7;
  EXPECT_EQ(platform_CryptAcquireContextA(&provider, "keys", nullptr, platform_PROV_RSA_FULL,
                                          platform_CRYPT_VERIFYCONTEXT),
            0);
  EXPECT_EQ(provider, 0u);
  EXPECT_EQ(platform_CryptAcquireContextA(&provider, nullptr, nullptr, 24,
                                          platform_CRYPT_VERIFYCONTEXT),
            0);
  EXPECT_EQ(platform_CryptAcquireContextA(&provider, nullptr, nullptr, platform_PROV_RSA_FULL, 0),
            0);
  EXPECT_EQ(platform_CryptAcquireContextA(nullptr, nullptr, nullptr, platform_PROV_RSA_FULL,
                                          platform_CRYPT_VERIFYCONTEXT),
            0);
}

}  // namespace
