// The player at rest with five sites open, the pointer parked away from every window and nothing
// loading, animating or timed: its main thread and Qt's threads sleep. The runtime library's
// workers are counted apart.
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QThread>

#include "x11/site_rounds.h"
#include "x11/x11_driver.h"

namespace {

TEST(IdleSites, FiveOpenSitesLeaveThePlayerAsleep) {
  ASSERT_EQ(x11::MissingTools(), QStringList()) << "the desktop suite needs every one of its tools";
  x11::cCompositor compositor;
  ASSERT_TRUE(compositor.Start());
  x11::cSiteRounds rounds;
  ASSERT_TRUE(rounds.Start()) << "the pastille did not map";
  ASSERT_TRUE(rounds.OpenAll()) << "five sites did not open";
  ASSERT_TRUE(x11::cSiteRounds::ParkPointer());
  ASSERT_TRUE(rounds.WaitPastilleStill());
  const std::vector<x11::cThreadRuns> before = x11::ThreadRuns(rounds.Pid());
  QElapsedTimer elapsed;
  elapsed.start();
  QThread::msleep(6000);
  const std::vector<x11::cThreadRuns> after = x11::ThreadRuns(rounds.Pid());
  const x11::cWakeUps wake_ups = x11::WakeUpsBetween(rounds.Pid(), before, after, elapsed.elapsed() / 1000.0);
  // The player wakes about once in five seconds; the bounds leave room for a slow machine.
  EXPECT_LE(wake_ups.main, 5.0) << "the main thread woke " << wake_ups.main << " times a second";
  EXPECT_LE(wake_ups.main + wake_ups.others, 10.0) << "Qt's threads woke " << wake_ups.others << " times a second";
  // The library's workers sleep while no site has work for them.
  EXPECT_LE(wake_ups.workers, 1.0) << "the library's workers woke " << wake_ups.workers << " times a second";
  EXPECT_TRUE(rounds.CloseAll());
}

}  // namespace
