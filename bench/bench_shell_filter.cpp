// The cost of the wheel capture's application-wide event filter: a mouse move dispatched while a
// capture runs (the filter installed) against the same move with no capture (no filter), over a
// widget that is none of ours and over another of our windows.
#include <benchmark/benchmark.h>

#ifdef KP_SHELL_BENCH

#include <QApplication>
#include <QMouseEvent>
#include <QWidget>

#include "wnd/wnd-layers.h"
#include "wnd/wnd.h"

namespace {

QApplication& App() {
  static int argc = 1;
  static char name[] = "bench_shell_filter";
  static char* argv[] = {name, nullptr};
  qputenv("QT_QPA_PLATFORM", "offscreen");
  static QApplication app(argc, argv);
  return app;
}

class cCapturedWnd : public wnd::cBaseWnd {
 public:
  bool OnMouseWheel(int32_t, int32_t, int32_t, int32_t) override { return true; }
};

void Moves(benchmark::State& state, bool over_ours, bool capture) {
  App();
  cCapturedWnd captured;
  wnd::cBaseWnd other;
  captured.Create();
  other.Create();
  captured.handle->setGeometry(100, 100, 100, 100);
  other.handle->setGeometry(210, 100, 100, 100);
  QWidget stranger;
  stranger.setGeometry(210, 300, 100, 100);
  if (capture) wnd::cWheelCapture::Instance().Start(&captured, 215, 110);
  QWidget* target = over_ours ? other.handle : &stranger;
  const QPointF local(5, 10);
  const QPointF global = target->mapToGlobal(local);
  for (auto _ : state) {
    QMouseEvent move(QEvent::MouseMove, local, global, Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(target, &move);
  }
  if (capture && !wnd::cWheelCapture::Instance().IsActive()) state.SkipWithError("capture ended");
  wnd::cWheelCapture::Instance().End();
}

void BM_MoveOverStranger_Filter(benchmark::State& state) { Moves(state, false, true); }
void BM_MoveOverStranger_NoFilter(benchmark::State& state) { Moves(state, false, false); }
void BM_MoveOverOurs_Filter(benchmark::State& state) { Moves(state, true, true); }
void BM_MoveOverOurs_NoFilter(benchmark::State& state) { Moves(state, true, false); }
BENCHMARK(BM_MoveOverStranger_Filter);
BENCHMARK(BM_MoveOverStranger_NoFilter);
BENCHMARK(BM_MoveOverOurs_Filter);
BENCHMARK(BM_MoveOverOurs_NoFilter);

}  // namespace

#endif
