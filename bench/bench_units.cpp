// Start-up and shut-down of the whole unit table, and what the start costs in memory: the heap's
// bytes after the start and the bytes of memory pages the first start touches (page faults).
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <unistd.h>

#include "callmem/callmem.h"
#include "units/units.h"

namespace {

long minor_faults() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_minflt;
}

void BM_UnitTableStartAndShutDown(benchmark::State& state) {
  // The first start of the process, measured once: pages touched for the first time and heap use.
  static long touched_bytes = -1;
  static uint64_t heap_bytes = 0;
  if (touched_bytes < 0) {
    const long before = minor_faults();
    if (units_start_up(units_table(), units_table_size) != 1) {
      state.SkipWithError("the unit table did not start");
      return;
    }
    touched_bytes = (minor_faults() - before) * sysconf(_SC_PAGESIZE);
    callmem_usage usage{};
    callmem_get_usage(&usage);
    heap_bytes = usage.bytes_in_use;
    units_shut_down(units_table(), units_table_size);
  }
  for (auto _ : state) {
    if (units_start_up(units_table(), units_table_size) != 1) {
      state.SkipWithError("the unit table did not start");
      return;
    }
    units_shut_down(units_table(), units_table_size);
  }
  state.counters["first_start_touched_bytes"] = static_cast<double>(touched_bytes);
  state.counters["heap_bytes_after_start"] = static_cast<double>(heap_bytes);
}
BENCHMARK(BM_UnitTableStartAndShutDown)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(9)
    ->ReportAggregatesOnly(true);

}  // namespace
