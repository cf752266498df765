// The thread timers of the platform layer: a requested id is granted only while free or to the
// request that set it, ids are handed out from a range nobody asks for, and the real owners (the
// animations, the wheel capture, the style check) keep their timers whatever the others ask for.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <map>

#include "anim/anim.h"
#include "plat/plat-window.h"
#include "wnd/wnd-controls.h"
#include "wnd/wnd-layers.h"

namespace {

std::map<uint32_t, int>& Fired() {
  static std::map<uint32_t, int> fired;
  return fired;
}
void FirstOwner(uint32_t id) { ++Fired()[id]; }
void SecondOwner(uint32_t id) { ++Fired()[id]; }

// Delivers events until every timer of the list has fired, or ten seconds have passed.
bool EachFires(std::initializer_list<uint32_t> ids) {
  for (uint32_t id : ids) Fired().erase(id);
  QElapsedTimer clock;
  clock.start();
  while (clock.elapsed() < 10000) {
    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    bool all = true;
    for (uint32_t id : ids) all = all && Fired().count(id) != 0;
    if (all) return true;
  }
  return false;
}

// Stops the timers it holds at the end of the test.
class cTimers {
 public:
  ~cTimers() {
    for (uint32_t id : ids_) plat::KillTimer(id);
  }
  uint32_t Set(uint32_t requested, int32_t ms, plat::TimerProc proc) {
    const uint32_t id = plat::SetTimer(requested, ms, proc);
    ids_.push_back(id);
    return id;
  }

 private:
  std::vector<uint32_t> ids_;
};

TEST(ThreadTimers, TwoOwnersAskingForOneIdBothKeepFiring) {
  cTimers timers;
  const uint32_t first = timers.Set(7, 1, &FirstOwner);
  const uint32_t second = timers.Set(7, 1, &SecondOwner);
  EXPECT_EQ(first, 7u);
  EXPECT_NE(second, first);
  EXPECT_GE(second, plat::kFirstHandedOutTimerId);
  EXPECT_TRUE(EachFires({first, second}));
}

TEST(ThreadTimers, TheSameRequestRestartsItsOwnTimer) {
  cTimers timers;
  const int before = plat::TimerCount();
  const uint32_t first = timers.Set(9, 1000, &FirstOwner);
  EXPECT_EQ(timers.Set(9, 1, &FirstOwner), first);
  EXPECT_EQ(plat::TimerCount(), before + 1);
  EXPECT_TRUE(EachFires({first}));
}

TEST(ThreadTimers, AHandedOutIdIsNeverTakenOverByARequest) {
  cTimers timers;
  const uint32_t handed = timers.Set(0, 1, &FirstOwner);
  ASSERT_GE(handed, plat::kFirstHandedOutTimerId);
  // Asking for it, even with the same procedure, makes another timer.
  const uint32_t asked = timers.Set(handed, 1, &FirstOwner);
  EXPECT_NE(asked, handed);
  EXPECT_TRUE(plat::TimerRunning(handed));
  EXPECT_TRUE(EachFires({handed, asked}));
}

class cCountingListener : public anim::cAnimListener {
 public:
  void OnStep(int32_t, int32_t) override { ++ticks; }
  int ticks = 0;
};

TEST(ThreadTimers, AnAnimationKeepsItsTickTimerWhenAnotherAsksForItsId) {
  cCountingListener first_listener;
  anim::cAnimTimer first(&first_listener);
  first.SetDuration(60000);
  first.Start(0);
  const uint32_t tick = first.TickTimer();
  ASSERT_NE(tick, 0u);
  // Another animation's request for that very id, through the animations' own procedure, and
  // the end of that other timer.
  const uint32_t other = plat::SetTimer(tick, 1, &anim::TimerProc);
  EXPECT_NE(other, tick);
  plat::KillTimer(other);
  EXPECT_TRUE(plat::TimerRunning(tick));
  const int ticks = first_listener.ticks;
  QElapsedTimer clock;
  clock.start();
  while (first_listener.ticks == ticks && clock.elapsed() < 10000) {
    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
  }
  EXPECT_GT(first_listener.ticks, ticks) << "the first animation's ticks stopped";
}

class cPlainWnd : public wnd::cBaseWnd {
 public:
  using cBaseWnd::cBaseWnd;
};

TEST(ThreadTimers, TheStyleCheckOutlivesAWheelCapture) {
  wnd::cGuiStyle style;
  const uint32_t check = wnd::cGuiStyle::RefreshTimer();
  ASSERT_NE(check, 0u);
  cPlainWnd window(nullptr, plat::WndKind::kLayered);
  ASSERT_TRUE(window.Create());
  wnd::cWheelCapture& capture = wnd::cWheelCapture::Instance();
  ASSERT_TRUE(capture.Start(&window, 10, 10));
  capture.End();
  EXPECT_TRUE(plat::TimerRunning(check)) << "the wheel capture stopped the style check";
  EXPECT_EQ(wnd::cGuiStyle::RefreshTimer(), check);
}

}  // namespace
