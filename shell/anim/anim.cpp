// Curves, the scalar animation and the animation timer.
#include "anim/anim.h"

#include "plat/plat-window.h"

namespace anim {

// ---- Curves -------------------------------------------------------------------------------------

void cCurve::Setup(const cPoint& start_point, const cPoint& end_point, double duration_ms) {
  if (duration_ms <= 0.0) return;
  start = start_point;
  end = end_point;
  duration = duration_ms;
  Reset();
}

void cCurve::Reset() {
  current = start;
  elapsed = 0.0;
  finished = false;
}

void cCurve::Finish() {
  current = end;
  elapsed = duration;
  finished = true;
}

// The Step methods compute a point only on true. At or past the duration, Finish puts the curve
// exactly on its end point, without overshoot or rounding error.
bool cCurve::Advance(double delta_ms) {
  if (delta_ms < 0.0 || finished) return false;
  elapsed += delta_ms;
  if (elapsed >= duration) {
    Finish();
    return false;
  }
  return true;
}

void cCurveLinear::Setup(const cPoint& start_point, const cPoint& end_point, double duration_ms) {
  if (duration_ms <= 0.0) return;
  cCurve::Setup(start_point, end_point, duration_ms);
  // Distance per millisecond, worked out from the fields that the base Setup has just stored, so
  // that call has to come first.
  v_ = {(end.x - start.x) / duration, (end.y - start.y) / duration};
}

void cCurveLinear::Step(double delta_ms) {
  if (!Advance(delta_ms)) return;
  // Computed from the start and the total elapsed time, not added to the last point, so rounding
  // errors do not pile up over many steps.
  current = {start.x + v_.x * elapsed, start.y + v_.y * elapsed};
}

void cCurveEaseIn::Setup(const cPoint& start_point, const cPoint& end_point, double duration_ms) {
  if (duration_ms <= 0.0) return;
  cCurve::Setup(start_point, end_point, duration_ms);
  const double t2 = duration * duration;
  // The distance covered is d * (t / T)^2. From 0 to 100 in 200 ms the factor is 0.0025, which
  // gives 25 at 100 ms and 100 at 200 ms.
  a_ = {(end.x - start.x) / t2, (end.y - start.y) / t2};
}

void cCurveEaseIn::Step(double delta_ms) {
  if (!Advance(delta_ms)) return;
  const double t2 = elapsed * elapsed;
  current = {start.x + a_.x * t2, start.y + a_.y * t2};
}

void cCurveEaseOut::Setup(const cPoint& start_point, const cPoint& end_point, double duration_ms) {
  if (duration_ms <= 0.0) return;
  cCurve::Setup(start_point, end_point, duration_ms);
  const double dx = end.x - start.x;
  const double dy = end.y - start.y;
  const double t2 = duration * duration;
  // Starts at twice the average speed and slows evenly to a stop. From 0 to 100 in 200 ms, w_ is 1
  // and a_ is -0.0025: 75 at 100 ms, 100 at 200 ms.
  w_ = {2.0 * dx / duration, 2.0 * dy / duration};
  a_ = {-dx / t2, -dy / t2};
}

void cCurveEaseOut::Step(double delta_ms) {
  if (!Advance(delta_ms)) return;
  const double t = elapsed;
  current = {start.x + w_.x * t + a_.x * t * t, start.y + w_.y * t + a_.y * t * t};
}

void cCurveEaseInOut::Setup(const cPoint& start_point, const cPoint& end_point,
                            double duration_ms) {
  if (duration_ms <= 0.0) return;
  cCurve::Setup(start_point, end_point, duration_ms);
  h_ = duration * 0.5;
  const double h2 = h_ * h_;
  // Two parabolas that meet halfway in time and distance; v_ is the speed there, so the motion has
  // no jerk in speed. From 0 to 100 in 200 ms, h_ is 100, a_ 0.005 and v_ 1: 12.5 at 50 ms, 50 at
  // 100 ms and 87.5 at 150 ms.
  a_ = {(end.x - start.x) / h2 * 0.5, (end.y - start.y) / h2 * 0.5};
  v_ = {2.0 * a_.x * h_, 2.0 * a_.y * h_};
}

void cCurveEaseInOut::Step(double delta_ms) {
  if (!Advance(delta_ms)) return;
  const double t = elapsed;
  if (t < h_) {
    current = {start.x + a_.x * t * t, start.y + a_.y * t * t};
  } else {
    const double u = t - h_;
    current = {(start.x + end.x) * 0.5 + v_.x * u - a_.x * u * u,
               (start.y + end.y) * 0.5 + v_.y * u - a_.y * u * u};
  }
}

// ---- cAnimScale ---------------------------------------------------------------------------------

void cAnimScale::Setup(double start_value, double end_value, double duration_ms) {
  if (duration_ms <= 0.0) return;
  start = start_value;
  end = end_value;
  duration = duration_ms;
  current = start_value;
  elapsed = 0.0;
  finished = false;
  rate = (end_value - start_value) / duration_ms;
}

void cAnimScale::Reset() {
  current = start;
  elapsed = 0.0;
  finished = false;
}

void cAnimScale::Finish() {
  current = end;
  elapsed = duration;
  finished = true;
}

void cAnimScale::Step(double delta_ms) {
  // Once finished, further steps change nothing until Reset or Setup rewinds the animation.
  if (delta_ms < 0.0 || finished) return;
  elapsed += delta_ms;
  if (elapsed >= duration) {
    Finish();
    return;
  }
  current = start + rate * elapsed;
}

// ---- Timers -------------------------------------------------------------------------------------

std::map<uint32_t, cAnimTimer*>& TimerMap() {
  // The map does not own its pointers. MakeTimer adds an entry and the Kill methods erase it; the
  // destructor relies on them so that no entry outlives its object.
  static std::map<uint32_t, cAnimTimer*> map;
  return map;
}

void TimerProc(uint32_t id) {
  auto& map = TimerMap();
  const auto it = map.find(id);
  if (it == map.end()) return;
  it->second->OnTimer(id);
}

cAnimTimer::cAnimTimer(cAnimListener* listener_object) : listener(listener_object) {
  cTimeStamp::Start(clock_);
}

cAnimTimer::~cAnimTimer() {
  KillDelayTimer();
  if (tick_timer_ != 0) {
    KillTickTimer();
    // Called only when ticks were running, not for a timer still in its delay. The listener must
    // still exist here, or the pointer must have been set to null before.
    if (listener != nullptr) listener->OnAbort();
  }
}

uint32_t cAnimTimer::MakeTimer(int32_t ms) {
  // A fresh id each time: every animation owns its timers.
  const uint32_t id = plat::SetTimer(0, ms, &TimerProc);
  // An id of 0 means "no timer" in both id fields, so it gets no entry.
  if (id != 0) TimerMap()[id] = this;
  return id;
}

void cAnimTimer::KillDelayTimer() {
  if (delay_timer_ == 0) return;
  TimerMap().erase(delay_timer_);
  plat::KillTimer(delay_timer_);
  delay_timer_ = 0;
}

void cAnimTimer::KillTickTimer() {
  if (tick_timer_ == 0) return;
  TimerMap().erase(tick_timer_);
  plat::KillTimer(tick_timer_);
  tick_timer_ = 0;
}

void cAnimTimer::Start(int32_t delay_ms) {
  KillDelayTimer();
  if (delay_ms <= 0) {
    Begin();
    return;
  }
  // With the tick timer gone, the Begin after the delay makes a new one and calls OnStart again.
  KillTickTimer();
  delay_timer_ = MakeTimer(delay_ms);
}

void cAnimTimer::Begin() {
  KillDelayTimer();
  cTimeStamp::Start(clock_);
  if (tick_timer_ != 0) return;
  // The interval only sets how often Tick runs. Steps carry the time measured by the clock, so a
  // late tick gives a larger delta and not a slower animation.
  tick_timer_ = MakeTimer(10);
  if (listener != nullptr) listener->OnStart();
}

void cAnimTimer::SetDuration(int32_t ms) {
  if (IsRunning()) {
    const int64_t remaining =
        static_cast<int64_t>(duration_) - cTimeStamp::ElapsedMs(clock_);
    if (remaining > ms) {
      duration_ = static_cast<int32_t>(remaining);
      return;
    }
  }
  duration_ = ms;
}

void cAnimTimer::OnTimer(uint32_t id) {
  if (id == 0) return;
  if (id == delay_timer_) {
    KillDelayTimer();
    Begin();
    return;
  }
  if (id != tick_timer_) return;
  if (!Tick()) KillTickTimer();
}

bool cAnimTimer::Tick() {
  const int32_t e = cTimeStamp::ElapsedMs(clock_);
  // After Begin has restarted the clock, last_elapsed_ can still hold a time of the run before,
  // say 290 against a new 10. This tick only takes over the new time, since its delta would be
  // negative.
  if (e < last_elapsed_) {
    last_elapsed_ = e;
    return true;
  }
  if (e < duration_) {
    // The listener must not destroy this timer from OnStep or OnEnd, because members are used
    // after both calls.
    if (listener != nullptr) listener->OnStep(e, e - last_elapsed_);
    last_elapsed_ = e;
    return true;
  }
  // The last tick brings no OnStep, so the deltas add up to less than the duration. A curve of the
  // same length fed with them needs Finish called from OnEnd.
  if (listener != nullptr) listener->OnEnd();
  // OnEnd may have called Begin, which restarts the clock but keeps the tick timer. The time is
  // then below the duration again and the ticks go on; otherwise false lets OnTimer kill the
  // timer.
  const int32_t again = cTimeStamp::ElapsedMs(clock_);
  if (again >= duration_) return false;
  last_elapsed_ = again;
  return true;
}

}  // namespace anim
