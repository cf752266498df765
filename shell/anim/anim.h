// Animation: curves that move a point from a start to an end along a time profile, a scalar
// animation, and the timer that calls a listener every 10 ms with the elapsed time until its
// duration has passed. Curves and scalar animations never read a clock: their owner feeds them the
// deltas the listener receives. Everything runs on the GUI thread.
#pragma once

#include <cstdint>
#include <map>

#include "wnd/wnd-bitmap.h"

namespace anim {

struct cPoint {
  double x = 0.0;
  double y = 0.0;
};

class cCurve {
 public:
  cCurve() = default;
  virtual ~cCurve() = default;

  // Ignored when the duration is 0 or below; otherwise stores the three values and rewinds.
  virtual void Setup(const cPoint& start_point, const cPoint& end_point, double duration_ms);
  // Back to the start point, elapsed 0, not finished.
  virtual void Reset();
  // On the end point, elapsed = duration, finished.
  virtual void Finish();
  // Advances by delta ms (nothing when negative or finished) and recomputes the point.
  virtual void Step(double delta_ms) = 0;

  cPoint start;
  cPoint end;
  double duration = 300.0;
  bool finished = false;
  cPoint current;
  double elapsed = 0.0;

 protected:
  // The common part of Step: false when the point is left as it is or was set to the end.
  bool Advance(double delta_ms);
};

class cCurveLinear : public cCurve {
 public:
  void Setup(const cPoint& start_point, const cPoint& end_point, double duration_ms) override;
  void Step(double delta_ms) override;

 private:
  cPoint v_;
};

class cCurveEaseIn : public cCurve {
 public:
  void Setup(const cPoint& start_point, const cPoint& end_point, double duration_ms) override;
  void Step(double delta_ms) override;

 private:
  cPoint a_;
};

class cCurveEaseOut : public cCurve {
 public:
  void Setup(const cPoint& start_point, const cPoint& end_point, double duration_ms) override;
  void Step(double delta_ms) override;

 private:
  cPoint w_;
  cPoint a_;
};

class cCurveEaseInOut : public cCurve {
 public:
  void Setup(const cPoint& start_point, const cPoint& end_point, double duration_ms) override;
  void Step(double delta_ms) override;

 private:
  double h_ = 0.0;
  cPoint a_;
  cPoint v_;
};

class cAnimScale {
 public:
  cAnimScale() = default;
  virtual ~cAnimScale() = default;

  virtual void Setup(double start_value, double end_value, double duration_ms);
  virtual void Reset();
  virtual void Finish();
  virtual void Step(double delta_ms);

  double start = 0.0;
  double end = 0.0;
  double duration = 300.0;
  bool finished = false;
  double current = 0.0;
  double elapsed = 0.0;
  double rate = 0.0;
};

class cAnimListener {
 public:
  virtual ~cAnimListener() = default;
  virtual void OnStart() {}
  virtual void OnStep(int32_t elapsed_ms, int32_t delta_ms) {
    (void)elapsed_ms;
    (void)delta_ms;
  }
  virtual void OnEnd() {}
  virtual void OnAbort() {}
};

class cAnimTimer {
 public:
  explicit cAnimTimer(cAnimListener* listener_object);
  virtual ~cAnimTimer();
  cAnimTimer(const cAnimTimer&) = delete;
  cAnimTimer& operator=(const cAnimTimer&) = delete;

  // Begins after the delay; at once when the delay is 0 or below. A ticking timer stops silently
  // while it waits.
  void Start(int32_t delay_ms);
  // Begins now; a ticking timer only restarts its clock.
  void Begin();
  // A running timer never gets less time than it still has left.
  void SetDuration(int32_t ms);
  bool IsRunning() const { return delay_timer_ != 0 || tick_timer_ != 0; }
  // Called by the thread-timer procedure with the timer's id.
  void OnTimer(uint32_t id);

  int32_t Duration() const { return duration_; }
  uint32_t DelayTimer() const { return delay_timer_; }
  uint32_t TickTimer() const { return tick_timer_; }

  cAnimListener* listener = nullptr;

 private:
  uint32_t MakeTimer(int32_t ms);
  void KillDelayTimer();
  void KillTickTimer();
  bool Tick();

  uint32_t delay_timer_ = 0;
  uint32_t tick_timer_ = 0;
  int32_t duration_ = 300;
  int32_t last_elapsed_ = 0;
  cTimeStamp clock_;
};

// The procedure of every animation thread timer: the timer of the id gets OnTimer; an id that no
// animation timer owns is ignored.
void TimerProc(uint32_t id);

// The thread timers of the animation timers, by id.
std::map<uint32_t, cAnimTimer*>& TimerMap();

}  // namespace anim
