// One benchmark row that times our call and its peer's in the same program: both run once to warm
// up, then nine rounds alternate between them, each round a batch of calls of about 20 ms per side;
// the best round of each side gives its time per call. Time is the thread's processor time, so that
// other programs that take the processor away on a busy machine do not count. The row reports our time as its own (manual
// time) and the counters ours_us, peer_us and ratio (peer time / our time: above 1 means we are
// faster).
#pragma once

#include <benchmark/benchmark.h>

#include <time.h>

#include <algorithm>

namespace bench_pair {

constexpr int rounds = 9;
constexpr double round_seconds = 0.02;

// The processor time this thread has used, in seconds.
inline double thread_seconds() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

// Seconds per call over n calls.
template <typename Call>
double time_calls(Call& call, int n) {
  const double start = thread_seconds();
  for (int i = 0; i < n; ++i) call();
  return (thread_seconds() - start) / n;
}

// Each call returns false when it failed; the row then ends with an error.
template <typename Ours, typename Peer>
void run(benchmark::State& state, Ours ours, Peer peer) {
  if (!ours() || !peer()) {
    state.SkipWithError("a call failed");
    return;
  }
  bool failed = false;
  auto checked_ours = [&] { failed |= !ours(); };
  auto checked_peer = [&] { failed |= !peer(); };
  const double one = std::max(time_calls(checked_ours, 1), time_calls(checked_peer, 1));
  const int n = std::max(1, static_cast<int>(round_seconds / std::max(one, 1e-9)));
  double best_ours = 1e30;
  double best_peer = 1e30;
  for (auto _ : state) {
    for (int r = 0; r < rounds; ++r) {
      best_ours = std::min(best_ours, time_calls(checked_ours, n));
      best_peer = std::min(best_peer, time_calls(checked_peer, n));
    }
    state.SetIterationTime(best_ours);
  }
  if (failed) state.SkipWithError("a call failed");
  state.counters["ours_us"] = best_ours * 1e6;
  state.counters["peer_us"] = best_peer * 1e6;
  state.counters["ratio"] = best_peer / best_ours;
}

}  // namespace bench_pair
