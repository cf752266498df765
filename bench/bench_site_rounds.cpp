// The player's memory and wake-ups with five sites, on the X server of DISPLAY (under Xvfb): ten
// rounds of five sites opened together and all closed. Each round writes its figures: the resident
// memory with no site open after its close, and its largest while the sites opened. The counters
// give the growth from round 1 with no site open and from round 2 at the peak, and the wake-ups
// per second of the main thread, the runtime library's workers and Qt's threads while five sites
// stay open with the pointer parked. A measurement of the player alone: no peer does this work.
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "x11/site_rounds.h"

namespace {

constexpr double kMiB = 1024.0;

// The resident memory once the closing work is done (the heap is given back after the close).
qint64 SettledResidentKiB(qint64 pid) {
  QThread::msleep(1500);
  return x11::ResidentKiB(pid);
}

void BM_FiveSiteRounds(benchmark::State& state) {
  if (std::getenv("DISPLAY") == nullptr) return state.SkipWithError("no DISPLAY");
  int argc = 1;
  char name[] = "bench_site_rounds";
  char* argv[] = {name, nullptr};
  QCoreApplication application(argc, argv);
  x11::cSiteRounds rounds;
  if (!rounds.Start()) return state.SkipWithError("the player did not start");
  std::vector<qint64> idle, peak;
  x11::cWakeUps wake_ups;
  for (auto _ : state) {
    if (!rounds.OpenAll()) return state.SkipWithError("five sites did not open");
    peak.push_back(rounds.peak_kib);
    if (peak.size() == 1) {
      x11::cSiteRounds::ParkPointer();
      QThread::msleep(1000);
      const std::vector<x11::cThreadRuns> before = x11::ThreadRuns(rounds.Pid());
      QElapsedTimer elapsed;
      elapsed.start();
      QThread::msleep(10000);
      wake_ups = x11::WakeUpsBetween(rounds.Pid(), before, x11::ThreadRuns(rounds.Pid()), elapsed.elapsed() / 1000.0);
    }
    if (!rounds.CloseAll()) return state.SkipWithError("the sites did not close");
    idle.push_back(SettledResidentKiB(rounds.Pid()));
    std::fprintf(stderr, "round %zu: %lld KiB with no site open, five-site peak %lld KiB\n", idle.size(),
                 static_cast<long long>(idle.back()), static_cast<long long>(peak.back()));
  }
  if (idle.size() < 2) return;
  state.counters["idle_first_MiB"] = idle.front() / kMiB;
  state.counters["idle_growth_MiB"] = (idle.back() - idle.front()) / kMiB;
  state.counters["peak_growth_MiB"] = (peak.back() - peak[1]) / kMiB;
  state.counters["main_per_s"] = wake_ups.main;
  state.counters["workers_per_s"] = wake_ups.workers;
  state.counters["qt_threads_per_s"] = wake_ups.others;
}
BENCHMARK(BM_FiveSiteRounds)->Unit(benchmark::kSecond)->Iterations(10);

}  // namespace
