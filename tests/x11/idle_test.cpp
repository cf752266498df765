// The player at rest with five sites open, the pointer parked away from every window or resting on
// a site's slide, and nothing loading, animating or timed: its main thread and Qt's threads sleep,
// also with the access window left open with the keyboard once its field's caret stopped blinking. The runtime
// library's workers are counted apart.
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QThread>
#include <cstdio>

#include "x11/site_rounds.h"
#include "x11/x11_driver.h"

namespace {

// The player's carets stop blinking 10 s after the last key, click or focus change; the wait
// leaves room for a slow machine.
constexpr unsigned long kCaretRestWaitMs = 12000;
// Once in five seconds the player looks whether the desktop's windows changed since it last
// looked, and reads their stack and places once after a change (some fifty answers of the server,
// each waking Qt's reader): after the five sites opened, it is at rest from its next look on. The
// wait leaves room for a slow machine.
constexpr unsigned long kDesktopReadWaitMs = 7000;

// The player's wake-ups a second over six seconds in which nothing is asked of it.
x11::cWakeUps WakeUpsAtRest(qint64 pid) {
  const std::vector<x11::cThreadRuns> before = x11::ThreadRuns(pid);
  QElapsedTimer elapsed;
  elapsed.start();
  QThread::msleep(6000);
  const std::vector<x11::cThreadRuns> after = x11::ThreadRuns(pid);
  return x11::WakeUpsBetween(pid, before, after, elapsed.elapsed() / 1000.0);
}

TEST(IdleSites, FiveOpenSitesLeaveThePlayerAsleep) {
  ASSERT_EQ(x11::MissingTools(), QStringList()) << "the desktop suite needs every one of its tools";
  x11::cCompositor compositor;
  ASSERT_TRUE(compositor.Start());
  x11::cSiteRounds rounds;
  ASSERT_TRUE(rounds.Start()) << "the pastille did not map";
  ASSERT_TRUE(rounds.OpenAll()) << "five sites did not open";
  ASSERT_TRUE(x11::cSiteRounds::ParkPointer());
  ASSERT_TRUE(rounds.WaitPastilleStill());
  QThread::msleep(kDesktopReadWaitMs);
  const x11::cWakeUps wake_ups = WakeUpsAtRest(rounds.Pid());
  std::printf("the pointer away: %s wake-ups a second\n", wake_ups.each.toUtf8().constData());
  // The player wakes about once in five seconds; the bounds leave room for a slow machine.
  EXPECT_LE(wake_ups.main, 5.0) << "the main thread woke " << wake_ups.main << " times a second";
  EXPECT_LE(wake_ups.main + wake_ups.others, 10.0) << "Qt's threads woke " << wake_ups.others << " times a second; "
                                                    << wake_ups.each.toStdString();
  // The library's workers sleep while no site has work for them.
  EXPECT_LE(wake_ups.workers, 1.0) << "the library's workers woke " << wake_ups.workers << " times a second";

  // The pointer resting on a site's slide, nothing loading: nothing is polled under it (Shift comes
  // as the server's events), and the player sleeps as with the pointer away.
  ASSERT_TRUE(rounds.RestPointerOnTopSite());
  const x11::cWakeUps resting = WakeUpsAtRest(rounds.Pid());
  std::printf("the pointer resting on a site: main thread %.1f, Qt's threads %.1f wake-ups a second\n", resting.main,
              resting.others);
  EXPECT_LE(resting.main, 5.0) << "with the pointer on a site, the main thread woke " << resting.main
                               << " times a second";
  EXPECT_LE(resting.main + resting.others, 10.0)
      << "with the pointer on a site, Qt's threads woke " << resting.others << " times a second; "
      << resting.each.toStdString();
  ASSERT_TRUE(x11::cSiteRounds::ParkPointer());

  // A blinking caret's repaints, each waiting on the server, wake the main thread some five times a
  // second; at rest it stands still and the player wakes as without the window. Qt's threads are
  // left to the bounds above.
  ASSERT_TRUE(rounds.ShowAccess(0)) << "the access window did not take the keyboard";
  QThread::msleep(kCaretRestWaitMs);
  const x11::cWakeUps with_access = WakeUpsAtRest(rounds.Pid());
  std::printf("the access window left open: main thread %.1f, Qt's threads %.1f wake-ups a second\n",
              with_access.main, with_access.others);
  EXPECT_LE(with_access.main, 5.0) << "with the access window open, the main thread woke " << with_access.main
                                   << " times a second";
  ASSERT_TRUE(rounds.CloseAccess()) << "the access window stayed";
  EXPECT_TRUE(rounds.CloseAll());
}

}  // namespace
