// The pump over the real runtime library of the build: 1,000 idle cycles (the interactive state's
// time-out, no command waiting) through cController::Step, against the same cycles driven straight
// through the library's exports as the headless host does, on the same controller in the same
// program. The run cycle itself is timed as a whole launch (bind, initialise, start, run) and stop.
#include <benchmark/benchmark.h>

#ifdef KP_SHELL_BENCH

#include <QApplication>
#include <QDir>
#include <QTemporaryDir>
#include <memory>

#include "binding.h"
#include "controller.h"
#include "screens.h"
#include "uiobject.h"

namespace {

const QString kLibraryFolder = QStringLiteral(KP_LIBRARY_FOLDER);

QApplication& App() {
  static int argc = 1;
  static char name[] = "bench_shell_pump";
  static char* argv[] = {name, nullptr};
  qputenv("QT_QPA_PLATFORM", "offscreen");
  qputenv("KESTRIN_SHELL_NONINTERACTIVE", "1");
  static QApplication app(argc, argv);
  return app;
}

// The folders the run takes from the environment, and the screens it reports.
QTemporaryDir& Output() {
  static QTemporaryDir output;
  qputenv("KESTRIN_OUTDIR", QFile::encodeName(output.path()));
  qputenv("KESTRIN_RESDIR", QFile::encodeName(kLibraryFolder));
  cScreenModel::Instance().Rebuild();
  return output;
}

// One idle cycle as the host drives it: enter, report the time-out, take the commands (none while
// idle; any that comes goes to its object as the pump would), leave.
bool HostIdleCycle(cController* controller) {
  const kprt_controller_handle handle = controller->Handle();
  kprt_result_code code = KPRT_RESULT_SUCCESS;
  if (kprt_table.kprt_controller_sync_enter(handle, 1, &code) == 0) return false;
  const kprt_event_record record{KPRT_EVENT_CONTROLLER_INTERACTIVE_STATE_TIMEOUT};
  if (kprt_table.kprt_controller_event_interactive_state_timeout_report(handle, &record, &code) == 0) return false;
  for (;;) {
    int32_t waiting = 0;
    kprt_command_id id = 0;
    if (kprt_table.kprt_controller_get_next_command(handle, &waiting, &id, &code) == 0) return false;
    if (waiting != 1) break;
    if (!controller->Registry().DispatchCommand(id)) return false;
  }
  int32_t delay = 0;
  return kprt_table.kprt_controller_sync_leave(handle, &delay, &code) != 0;
}

struct cLaunched {
  cLaunched() {
    App();
    Output();
    controller = std::make_unique<cController>();
    ok = controller->Launch(kLibraryFolder);
  }
  std::unique_ptr<cController> controller;
  bool ok = false;
};

std::unique_ptr<cLaunched>& LaunchedHolder() {
  static std::unique_ptr<cLaunched> launched;
  return launched;
}

cLaunched& Launched() {
  std::unique_ptr<cLaunched>& launched = LaunchedHolder();
  if (!launched) launched = std::make_unique<cLaunched>();
  return *launched;
}

void BM_PumpIdleSteps(benchmark::State& state) {
  cLaunched& launched = Launched();
  if (!launched.ok) {
    state.SkipWithError("the library did not launch");
    return;
  }
  for (auto _ : state) {
    for (int i = 0; i < 1000; ++i) {
      if (!launched.controller->Step(KPRT_EVENT_CONTROLLER_INTERACTIVE_STATE_TIMEOUT, 1)) {
        state.SkipWithError("a cycle failed");
        return;
      }
    }
  }
}
BENCHMARK(BM_PumpIdleSteps)->Unit(benchmark::kMillisecond);

void BM_HostIdleCycles(benchmark::State& state) {
  cLaunched& launched = Launched();
  if (!launched.ok) {
    state.SkipWithError("the library did not launch");
    return;
  }
  for (auto _ : state) {
    for (int i = 0; i < 1000; ++i) {
      if (!HostIdleCycle(launched.controller.get())) {
        state.SkipWithError("a cycle failed");
        return;
      }
    }
  }
}
BENCHMARK(BM_HostIdleCycles)->Unit(benchmark::kMillisecond);

// A whole launch with its run cycle, then the stop with the quit's last cycles.
void BM_PumpLaunchRunAndShutdown(benchmark::State& state) {
  LaunchedHolder().reset();  // one controller at a time: the idle benchmarks' one stops first
  App();
  Output();
  for (auto _ : state) {
    cController controller;
    if (!controller.Launch(kLibraryFolder) || !controller.Shutdown()) {
      state.SkipWithError("launch or shutdown failed");
      return;
    }
  }
}
BENCHMARK(BM_PumpLaunchRunAndShutdown)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

#endif  // KP_SHELL_BENCH
