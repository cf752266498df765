// Rows timed against a peer in one program: each row runs nine rounds, the rounds of all rows in a
// shuffled order, so that a slow spell of the machine falls on both sides of a pair; a row reports
// its best round ("best") beside the mean and median. A program that includes this defines its main
// as run_in_rounds; flags on the command line still override the rounds.
#pragma once

#include <benchmark/benchmark.h>

#include <algorithm>
#include <vector>

inline double best_round(const std::vector<double>& rounds) {
  return rounds.empty() ? 0.0 : *std::min_element(rounds.begin(), rounds.end());
}

// A row in rounds (->Apply(in_rounds)): only the aggregates of its rounds are reported.
inline void in_rounds(benchmark::internal::Benchmark* row) {
  row->ComputeStatistics("best", best_round)->ReportAggregatesOnly(true);
}

inline int run_in_rounds(int argc, char** argv) {
  static char repetitions[] = "--benchmark_repetitions=9";
  static char interleaving[] = "--benchmark_enable_random_interleaving=true";
  std::vector<char*> arguments{argv[0], repetitions, interleaving};
  arguments.insert(arguments.end(), argv + 1, argv + argc);
  int count = static_cast<int>(arguments.size());
  arguments.push_back(nullptr);
  benchmark::Initialize(&count, arguments.data());
  if (benchmark::ReportUnrecognizedArguments(count, arguments.data())) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
