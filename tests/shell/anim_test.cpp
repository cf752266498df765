// Animation: curve and scalar values, the animation timer's states and notifications through a
// fake clock and fake thread timers, and one real run on the event loop.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <map>
#include <string>
#include <vector>

#include "anim/anim.h"
#include "support/heap_hooks.h"
#include "plat/plat-window.h"

namespace {

// ---- Curves -------------------------------------------------------------------------------------

TEST(CurveTest, ValuesAlongEachProfile) {
  anim::cCurveLinear linear;
  anim::cCurveEaseIn ease_in;
  anim::cCurveEaseOut ease_out;
  anim::cCurveEaseInOut ease_in_out;
  struct Case {
    anim::cCurve* curve;
    double step;
    double x;  // from 0 to 100 over 200 ms
  };
  // The expected x follows from t = step / 200: ease-in gives t² (t = 0.5, so 25), ease-out gives
  // 1 - (1 - t)² (t = 0.25, so 1 - 0.5625 = 0.4375 and 43.75), and ease-in-out gives 2t² in the
  // first half (t = 0.25, so 12.5) and the mirror of it in the second (87.5). The last row steps
  // past 200 ms and must stop at 100.
  const Case cases[] = {
      {&linear, 50, 25.0},      {&ease_in, 100, 25.0},      {&ease_out, 100, 75.0},
      {&ease_out, 50, 43.75},   {&ease_in_out, 50, 12.5},   {&ease_in_out, 100, 50.0},
      {&ease_in_out, 150, 87.5}, {&linear, 200, 100.0},     {&ease_in_out, 250, 100.0},
  };
  for (const Case& c : cases) {
    // Several rows share one curve object, so Setup must also restart it. Without that, the
    // ease-out row at 50 would continue from the 100 of the row before it and end at 150 ms.
    c.curve->Setup({0, 10}, {100, 10}, 200);
    c.curve->Step(c.step);
    EXPECT_DOUBLE_EQ(c.curve->current.x, c.x) << c.step;
    EXPECT_DOUBLE_EQ(c.curve->current.y, 10.0);
    // Reaching exactly the duration already counts as finished, so the linear row at 200 expects
    // true.
    EXPECT_EQ(c.curve->finished, c.step >= 200);
  }
}

TEST(CurveTest, EdgeCases) {
  anim::cCurveEaseInOut curve;
  curve.Setup({0, 0}, {100, 200}, 200);
  curve.Setup({5, 5}, {6, 6}, 0);  // ignored
  curve.Setup({5, 5}, {6, 6}, -5);  // ignored
  curve.Step(-10);  // nothing
  EXPECT_EQ(curve.elapsed, 0.0);
  curve.Step(100);  // midpoint at exactly half the duration
  // The midpoint (50, 100) belongs to the first Setup, which shows that the two calls with a
  // duration of 0 and -5 replaced neither the points nor the 200 ms.
  EXPECT_DOUBLE_EQ(curve.current.x, 50.0);
  EXPECT_DOUBLE_EQ(curve.current.y, 100.0);
  curve.Step(150);  // past the end: lands on the end point
  EXPECT_TRUE(curve.finished);
  EXPECT_EQ(curve.elapsed, 200.0);
  // The end point is compared exactly, not within rounding: a finished curve has to hold the given
  // value itself. The elapsed time is cut to 200 as well, although the steps add up to 250.
  EXPECT_EQ(curve.current.x, 100.0);
  EXPECT_EQ(curve.current.y, 200.0);
  curve.Step(10);  // after the end: nothing
  EXPECT_EQ(curve.elapsed, 200.0);
  // Reset goes back to the start of the same run: the end points stay set and current returns to
  // the start point.
  curve.Reset();
  EXPECT_FALSE(curve.finished);
  EXPECT_EQ(curve.current.x, 0.0);

  anim::cAnimScale scale;
  EXPECT_EQ(scale.duration, 300.0);
  scale.Setup(1.0, 2.0, 100);
  // A zero duration is refused here too. The next step therefore gives 1 + (2 - 1) × 25 / 100 =
  // 1.25 from the first Setup, not a value between 7 and 9.
  scale.Setup(7.0, 9.0, 0);
  scale.Step(25);
  EXPECT_DOUBLE_EQ(scale.current, 1.25);
  scale.Step(-1);
  EXPECT_DOUBLE_EQ(scale.current, 1.25);
  scale.Step(100);
  EXPECT_TRUE(scale.finished);
  EXPECT_EQ(scale.current, 2.0);
  EXPECT_EQ(scale.elapsed, 100.0);
}

// ---- Timer with a fake clock and fake thread timers ----------------------------------------------

int64_t g_now_ns = 0;
// Running fake timers, from id to interval in ms. The seam's lambdas capture nothing, so they
// reach the fixture's map through this pointer, which is set only between SetUp and TearDown.
std::map<uint32_t, int32_t>* g_timers = nullptr;
// SetUp does not reset this, so a later test does not meet the ids of an earlier one.
uint32_t g_next_id = 100;

// The cast comes before the multiplication because 3000 ms, for example, is 3,000,000,000 ns and
// does not fit a 32-bit int.
void AdvanceMs(int ms) { g_now_ns += static_cast<int64_t>(ms) * 1000000; }

// Turns each notification into a line of text, so that a test can compare the whole sequence,
// including what must not appear in it. A step reads "step elapsed delta".
struct cRecorder : anim::cAnimListener {
  void OnStart() override { events.push_back("start"); }
  void OnStep(int32_t elapsed, int32_t delta) override {
    events.push_back("step " + std::to_string(elapsed) + " " + std::to_string(delta));
  }
  void OnEnd() override {
    events.push_back("end");
    // The pointer is cleared before Begin, so only the first end starts another run. Otherwise
    // each end would begin a new one and the timer would never stop.
    if (again != nullptr) {
      anim::cAnimTimer* timer = again;
      again = nullptr;
      timer->Begin();
    }
  }
  void OnAbort() override { events.push_back("abort"); }
  std::vector<std::string> events;
  anim::cAnimTimer* again = nullptr;
};

class AnimTimerTest : public testing::Test {
 protected:
  void SetUp() override {
    // Fake time starts at one second and moves only through AdvanceMs, so elapsed values in these
    // tests are exact.
    g_now_ns = 1'000'000'000;
    g_timers = &timers_;
    plat::SetClockSeam([] { return g_now_ns; });
    // The seam is static because its address is handed over and has to stay valid after SetUp
    // returns. Its set function drops the procedure it is given, so nothing fires by itself and a
    // test has to call Fire.
    static const plat::TimerSeam seam{
        [](uint32_t, int32_t ms, plat::TimerProc) {
          const uint32_t id = g_next_id++;
          (*g_timers)[id] = ms;
          return id;
        },
        [](uint32_t id) { return g_timers->erase(id) == 1; }};
    plat::SetTimerSeam(&seam);
  }
  void TearDown() override {
    // The seams go first and the map pointer last, since the seam's functions dereference
    // g_timers.
    plat::SetTimerSeam(nullptr);
    plat::SetClockSeam(nullptr);
    g_timers = nullptr;
  }
  // Fires the timer's thread timer, as the timer procedure would.
  static void Fire(uint32_t id) { anim::TimerProc(id); }

  std::map<uint32_t, int32_t> timers_;
};

TEST_F(AnimTimerTest, StartAtOnceTicksAndEnds) {
  // A delay of 0 and a negative one must behave alike: ticking starts inside Start, with no delay
  // timer in between.
  for (int delay : {0, -1}) {
    cRecorder listener;
    anim::cAnimTimer timer(&listener);
    EXPECT_EQ(timer.Duration(), 300);
    EXPECT_FALSE(timer.IsRunning());
    timer.Start(delay);
    ASSERT_NE(timer.TickTimer(), 0u);
    EXPECT_EQ(timers_[timer.TickTimer()], 10);
    // A thread timer procedure receives nothing but an id, and this map leads from the id to the
    // object. The entry must be gone once the run ends, which is checked below.
    EXPECT_EQ(anim::TimerMap().at(timer.TickTimer()), &timer);
    AdvanceMs(10);
    Fire(timer.TickTimer());
    AdvanceMs(15);
    Fire(timer.TickTimer());
    // The id is kept because TickTimer() no longer gives it after the end, and the map still has
    // to be checked for it.
    const uint32_t tick = timer.TickTimer();
    // 10 + 15 + 300 = 325 ms is past the default 300, so this tick reports only the end and no
    // last step.
    AdvanceMs(300);
    Fire(tick);
    EXPECT_FALSE(timer.IsRunning());
    EXPECT_TRUE(timers_.empty());
    EXPECT_EQ(anim::TimerMap().count(tick), 0u);
    EXPECT_EQ(listener.events,
              (std::vector<std::string>{"start", "step 10 10", "step 25 15", "end"}));
  }
}

TEST_F(AnimTimerTest, DelayedStartStopsTicksSilently) {
  cRecorder listener;
  anim::cAnimTimer timer(&listener);
  timer.Start(0);
  const uint32_t tick = timer.TickTimer();
  // A delayed start on a ticking timer kills the tick timer and waits again. The listener hears
  // neither an abort nor an end, only a second start when the delay is over.
  timer.Start(50);
  EXPECT_EQ(timer.TickTimer(), 0u);
  EXPECT_EQ(timers_.count(tick), 0u);
  ASSERT_NE(timer.DelayTimer(), 0u);
  EXPECT_EQ(timers_[timer.DelayTimer()], 50);
  EXPECT_EQ(listener.events, (std::vector<std::string>{"start"}));
  AdvanceMs(50);
  Fire(timer.DelayTimer());
  EXPECT_EQ(timer.DelayTimer(), 0u);
  EXPECT_NE(timer.TickTimer(), 0u);
  EXPECT_EQ(listener.events, (std::vector<std::string>{"start", "start"}));
}

TEST_F(AnimTimerTest, BeginWhileTickingOnlyRestartsTheClock) {
  cRecorder listener;
  anim::cAnimTimer timer(&listener);
  timer.Begin();
  AdvanceMs(30);
  Fire(timer.TickTimer());
  // Begin on a ticking timer sends no second start. Time counts from here again: the first tick
  // only takes up the new clock, and the second reports 10 + 10 = 20 ms elapsed with a delta of
  // 10.
  timer.Begin();
  AdvanceMs(10);
  Fire(timer.TickTimer());  // resynchronises only
  AdvanceMs(10);
  Fire(timer.TickTimer());
  EXPECT_EQ(listener.events, (std::vector<std::string>{"start", "step 30 30", "step 20 10"}));
}

// While a run is on, the new duration is the larger of the requested value and the time left.
// After 150 of 500 ms, a request for 300 becomes 350, while 400 is taken as it is.
TEST_F(AnimTimerTest, SetDurationNeverShortensARunningAnimation) {
  cRecorder listener;
  anim::cAnimTimer timer(&listener);
  timer.SetDuration(500);
  EXPECT_EQ(timer.Duration(), 500);
  timer.Begin();
  AdvanceMs(150);
  timer.SetDuration(300);  // 350 ms remain
  EXPECT_EQ(timer.Duration(), 350);
  timer.SetDuration(400);
  EXPECT_EQ(timer.Duration(), 400);
}

TEST_F(AnimTimerTest, DestructionNotifiesOnlyATickingTimer) {
  // The listener stands outside the inner blocks because the timer's destructor may still call it.
  cRecorder listener;
  {
    anim::cAnimTimer idle(&listener);
    anim::cAnimTimer delayed(&listener);
    // This timer waits for its delay and has not begun, so its destruction tells the listener
    // nothing, yet its thread timer must still be killed.
    delayed.Start(40);
  }
  EXPECT_TRUE(listener.events.empty());
  EXPECT_TRUE(timers_.empty());
  {
    anim::cAnimTimer ticking(&listener);
    ticking.Begin();
  }
  EXPECT_EQ(listener.events, (std::vector<std::string>{"start", "abort"}));
  EXPECT_TRUE(timers_.empty());
}

TEST_F(AnimTimerTest, ListenerBeginningANewRunKeepsTheTicks) {
  cRecorder listener;
  anim::cAnimTimer timer(&listener);
  listener.again = &timer;
  timer.SetDuration(100);
  timer.Begin();
  const uint32_t tick = timer.TickTimer();
  // 120 ms is past the duration of 100, so this tick ends the run, and OnEnd calls Begin from
  // inside that notification. The timer still counts as ticking then: it keeps its id and sends no
  // new start.
  AdvanceMs(120);
  Fire(tick);
  EXPECT_EQ(timer.TickTimer(), tick);
  AdvanceMs(40);
  Fire(tick);
  // 40 + 100 = 140 ms ends the second run. The listener's pointer is null by now, so the ticks
  // stop this time.
  AdvanceMs(100);
  Fire(tick);
  EXPECT_FALSE(timer.IsRunning());
  EXPECT_EQ(listener.events, (std::vector<std::string>{"start", "end", "step 40 40", "end"}));
}

TEST_F(AnimTimerTest, TicksAllocateNothing) {
  ASSERT_TRUE(heap_hooks::install());
  // The recorder would allocate for its strings and its vector, so this test counts steps with a
  // plain integer.
  struct cCounter : anim::cAnimListener {
    void OnStep(int32_t, int32_t) override { ++steps; }
    int steps = 0;
  } counter;
  anim::cAnimTimer timer(&counter);
  timer.SetDuration(1000);
  timer.Begin();
  const uint32_t tick = timer.TickTimer();
  // Read after Begin, so that allocations made while starting do not count. The 50 ticks cover 500
  // of 1000 ms, and the run does not end within the measured loop.
  const uint64_t before = heap_hooks::allocations;
  for (int i = 0; i < 50; ++i) {
    AdvanceMs(10);
    Fire(tick);
  }
  EXPECT_EQ(heap_hooks::allocations, before);
  EXPECT_EQ(counter.steps, 50);
}

TEST_F(AnimTimerTest, UnknownTimerIdIsIgnored) {
  cRecorder listener;
  anim::cAnimTimer timer(&listener);
  timer.Begin();
  Fire(987654);
  // The id is tried both through the free procedure, which has to look it up, and directly on a
  // running timer, which has to compare it with its own.
  timer.OnTimer(987654);
  EXPECT_EQ(listener.events, (std::vector<std::string>{"start"}));
}

// ---- A real run ---------------------------------------------------------------------------------

TEST(AnimRealTimerTest, RunOf300MsEnds) {
  std::vector<int> elapsed;
  struct cSteps : cRecorder {
    // A local struct cannot use the local variables of the function around it, so it gets the
    // vector through a pointer. This OnStep does not write to events, which therefore holds only
    // the start and the end however many ticks the machine manages.
    std::vector<int>* elapsed = nullptr;
    void OnStep(int32_t e, int32_t delta) override {
      elapsed->push_back(e);
      EXPECT_GE(delta, 0);
    }
  } steps;
  steps.elapsed = &elapsed;
  // Compared with the count at the end, so the test does not rely on no other timer running in the
  // process.
  const int timers_before = plat::TimerCount();
  anim::cAnimTimer timer(&steps);
  timer.Start(0);
  QElapsedTimer guard;
  guard.start();
  // The ten-second limit makes a run that never ends fail the check below instead of looping
  // forever.
  while (timer.IsRunning() && guard.elapsed() < 10000) {
    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
  }
  EXPECT_FALSE(timer.IsRunning());
  EXPECT_EQ(steps.events, (std::vector<std::string>{"start", "end"}));
  for (size_t i = 1; i < elapsed.size(); ++i) EXPECT_LE(elapsed[i - 1], elapsed[i]);
  // A tick at or past the duration reports the end instead of a step, so 300 itself must not
  // appear.
  for (int e : elapsed) EXPECT_LT(e, 300);
  EXPECT_EQ(plat::TimerCount(), timers_before);
}

int g_fired = 0;
void CountFired(uint32_t) { ++g_fired; }

TEST(PlatTimerTest, RequestedIdRestartsItsOwnRunningTimer) {
  const uint32_t id = plat::SetTimer(21, 5000, &CountFired);
  ASSERT_EQ(id, 21u);
  // Setting the same id again replaces the 5000 ms interval with 5 ms. The wait below gives up at
  // 5000 ms, so in practice a count can come only from the new interval.
  EXPECT_EQ(plat::SetTimer(id, 5, &CountFired), id);
  QElapsedTimer guard;
  guard.start();
  while (g_fired == 0 && guard.elapsed() < 5000) {
    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 20);
  }
  EXPECT_GE(g_fired, 1);
  EXPECT_TRUE(plat::KillTimer(id));
  // The second kill finds nothing, which shows that the two SetTimer calls left a single timer
  // under this id.
  EXPECT_FALSE(plat::KillTimer(id));
  EXPECT_EQ(plat::SetTimer(0, -1, &CountFired), 0u);
}

}  // namespace
