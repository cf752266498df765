// The millisecond tick against reading the monotonic clock directly.
#include <benchmark/benchmark.h>

#include <ctime>

#include "calltime/calltime.h"

namespace {

// Each iteration reads the time once, through the library or through clock_gettime, and hands the
// result to DoNotOptimize so that the compiler cannot discard the stored value.
void BM_CalltimeTickNow(benchmark::State& state) {
  calltime_tick tick = 0;
  for (auto _ : state) {
    calltime_tick_now(&tick);
    benchmark::DoNotOptimize(tick);
  }
}
BENCHMARK(BM_CalltimeTickNow);

void BM_PeerClockGettimeMonotonic(benchmark::State& state) {
  timespec now{};
  for (auto _ : state) {
    clock_gettime(CLOCK_MONOTONIC, &now);
    benchmark::DoNotOptimize(now);
  }
}
BENCHMARK(BM_PeerClockGettimeMonotonic);

}  // namespace
