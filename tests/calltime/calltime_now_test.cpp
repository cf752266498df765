/*
 * Tests the readings of the present moment: a 32-bit millisecond tick, the current timestamp and
 * record, and the local time zone shift. The tick tests first replace the counter source with a
 * fake whose value, frequency and result are set through the globals below, which reaches wraps
 * and failures that a real clock cannot show on demand. The remaining tests use the real clocks
 * and compare with the system within tolerances. The fake must be removed before those run, which
 * the fixture does after each of its tests.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <string>
#include <thread>

#include "calltime/calltime.h"

namespace {

int64_t fake_counter = 0;
int64_t fake_frequency = 1000000000;  // a nanosecond counter
// What the fake reader returns; 0 simulates a counter that cannot be read.
int32_t fake_readable = 1;

// Fills in both values even when it reports failure, so a caller that ignored the result would
// compute a plausible tick and be caught.
int32_t read_fake_counter(int64_t* counter, int64_t* frequency) {
  *counter = fake_counter;
  *frequency = fake_frequency;
  return fake_readable;
}

// Resets the globals before every test, since the tests change them freely, and installs the
// reader last. Passing null afterwards takes the fake out again, so it does not stay in place for
// tests on the real clock.
class FakeCounter : public ::testing::Test {
 protected:
  void SetUp() override {
    fake_counter = 0;
    fake_frequency = 1000000000;
    fake_readable = 1;
    calltime_set_counter_reader(read_fake_counter);
  }
  void TearDown() override { calltime_set_counter_reader(nullptr); }
};

TEST_F(FakeCounter, DifferencesHoldAcrossTheWrap) {
  // 700 ms before the 32-bit tick wraps, then 1500 ms later.
  const int64_t wrap_milliseconds = int64_t{1} << 32;
  // The tick is 4294967296 - 700 = 4294966596 here. After 1500 ms more it has wrapped and reads
  // 1500 - 700 = 800.
  fake_counter = (wrap_milliseconds - 700) * 1000000;
  calltime_tick before = 0;
  ASSERT_EQ(calltime_tick_now(&before), 1);
  EXPECT_EQ(before, 4294966596u);
  fake_counter += 1500 * int64_t{1000000};
  calltime_tick after = 0;
  ASSERT_EQ(calltime_tick_now(&after), 1);
  EXPECT_EQ(after, 800u);
  // Unsigned 32-bit subtraction gives the true distance even though the later tick is the smaller
  // number. This holds for spans shorter than one full wrap, about 49.7 days.
  EXPECT_EQ(static_cast<calltime_tick>(after - before), 1500u);
}

TEST_F(FakeCounter, LongUptimeDoesNotOverflow) {
  // counter × 1000 leaves 64 bits after about 106 days of a nanosecond counter.
  for (const int64_t days : {1, 106, 107, 200, 3650, 100000}) {
    // The days 106 and 107 stand on both sides of the overflow point. The extra 123 ms check that
    // the part below a second survives.
    const int64_t milliseconds = days * 86400000 + 123;
    // Adds one nanosecond less than a millisecond, so a conversion that rounded up instead of
    // cutting would be one tick too high.
    fake_counter = milliseconds * 1000000 + 999999;
    calltime_tick tick = 0;
    ASSERT_EQ(calltime_tick_now(&tick), 1) << days;
    EXPECT_EQ(tick, static_cast<calltime_tick>(milliseconds)) << days;
  }
  // Any frequency: a 10 MHz counter and one at 3 GHz.
  fake_frequency = 10000000;
  // At 10 MHz a millisecond is 10000 counts, so even the largest counter value must be divided
  // without overflow before the tick is cut to 32 bits.
  fake_counter = INT64_MAX;
  calltime_tick tick = 0;
  calltime_tick_now(&tick);
  EXPECT_EQ(tick, static_cast<calltime_tick>(uint64_t{INT64_MAX} / 10000));
  EXPECT_EQ(calltime_tick_from_counter(INT64_MAX, 3000000000), static_cast<calltime_tick>(3074457345618u));
}

TEST_F(FakeCounter, Failures) {
  calltime_tick tick = 5;
  EXPECT_EQ(calltime_tick_now(nullptr), 0);
  fake_counter = 0;
  EXPECT_EQ(calltime_tick_now(&tick), 0);  // a tick of 0 reads as a failure
  EXPECT_EQ(tick, 0u);
  // The counter is usable again, so the unreadable result is the sole reason for the next refusal.
  // Unlike the zero tick above, that refusal leaves the output untouched.
  fake_counter = 1000000000;
  fake_readable = 0;
  tick = 5;
  EXPECT_EQ(calltime_tick_now(&tick), 0);
  EXPECT_EQ(tick, 5u);
  fake_readable = 1;
  fake_frequency = 0;
  EXPECT_EQ(calltime_tick_now(&tick), 0);
  // Restores a usable frequency, so that the next refusal can come from the negative counter
  // alone.
  fake_frequency = 1000;
  fake_counter = -5;
  EXPECT_EQ(calltime_tick_now(&tick), 0);
}

TEST(CalltimeNow, TicksFollowTheClock) {
  calltime_tick before = 0;
  calltime_tick after = 0;
  ASSERT_EQ(calltime_tick_now(&before), 1);
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  ASSERT_EQ(calltime_tick_now(&after), 1);
  const calltime_tick elapsed = after - before;
  // Allows 5 ms below the requested sleep for the cutting to whole milliseconds, and a wide margin
  // above it for a busy machine.
  EXPECT_GE(elapsed, 195u);
  EXPECT_LT(elapsed, 5000u);
  // Reads from another thread use the same clock.
  calltime_tick other = 0;
  std::thread([&] { calltime_tick_now(&other); }).join();
  // The difference is unsigned, so a reading from before the other one would turn into a huge
  // number and fail as well.
  EXPECT_LT(static_cast<calltime_tick>(other - after), 5000u);
}

TEST(CalltimeNow, CurrentTimeAgreesWithTheSystem) {
  // The system's clock read the same way (time() may read a coarser clock that lags a tick).
  const auto system_seconds = [] {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    return now.tv_sec;
  };
  // The system is read before and after, so the timestamp must lie between the two readings
  // however long the calls take.
  const time_t system_before = system_seconds();
  calltime_timestamp stamp = 0;
  calltime_datetime now{};
  ASSERT_EQ(calltime_timestamp_now(&stamp), 1);
  ASSERT_EQ(calltime_datetime_now(&now), 1);
  const time_t system_after = system_seconds();
  EXPECT_GE(stamp, static_cast<calltime_timestamp>(system_before));
  EXPECT_LE(stamp, static_cast<calltime_timestamp>(system_after));
  EXPECT_EQ(calltime_datetime_is_valid(&now), 1);
  calltime_timestamp from_record = 0;
  ASSERT_EQ(calltime_timestamp_from_datetime(&from_record, &now), 1);
  // The record is read after the timestamp, so it may be a second later. If it were earlier, the
  // unsigned difference would wrap to a huge value and fail.
  EXPECT_LE(from_record - stamp, 1u);
  EXPECT_EQ(calltime_timestamp_now(nullptr), 0);
  EXPECT_EQ(calltime_datetime_now(nullptr), 0);
}

// The shift of a time zone equals the C library's offset of the same moment.
TEST(CalltimeNow, LocalShiftMatchesTheZoneOffset) {
  const char* previous = std::getenv("TZ");
  // Copied because setenv may invalidate the pointer from getenv. The pointer itself is later used
  // just to tell an unset variable from an empty one.
  const std::string saved = previous != nullptr ? previous : "";
  const char* zones[] = {"Asia/Kolkata", "America/St_Johns", "Pacific/Kiritimati", "UTC",
                         "America/Los_Angeles"};
  for (const char* zone : zones) {
    setenv("TZ", zone, 1);
    tzset();
    // Starts at 1, which is no whole minute, so a call that left it unwritten could not match any
    // expected shift.
    int32_t shift = 1;
    ASSERT_EQ(calltime_local_shift_now(&shift), 1) << zone;
    const time_t now = time(nullptr);
    std::tm local{};
    ASSERT_NE(localtime_r(&now, &local), nullptr);
    // The C library gives the offset in seconds east of UTC. The division cuts it to whole
    // minutes, so India's 5 h 30 min stays 19800.
    EXPECT_EQ(shift, local.tm_gmtoff / 60 * 60) << zone;
  }
  if (previous != nullptr) {
    setenv("TZ", saved.c_str(), 1);
  } else {
    unsetenv("TZ");
  }
  tzset();
  EXPECT_EQ(calltime_local_shift_now(nullptr), 0);
}

}  // namespace
