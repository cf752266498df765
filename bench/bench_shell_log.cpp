// The log writer against the C library: 100,000 log lines appended through the writer (stamped,
// buffered, written by its thread, drained at stop) and fwrite of the same bytes line by line.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "logwriter.h"

namespace {

constexpr int kLines = 100000;
const std::u16string kMessage = u"sync_leave: next cycle in 20 ms, 3 commands popped";

// mkdtemp overwrites the six X characters in the string's own buffer, so the pattern becomes the
// folder's path. On failure the result is an empty string.
std::string TempFolder() {
  std::string pattern = "/tmp/kp-bench-log-XXXXXX";
  if (mkdtemp(pattern.data()) == nullptr) return {};
  return pattern;
}

void BM_LogWriter(benchmark::State& state) {
  const std::string folder = TempFolder();
  for (auto _ : state) {
    cLogWriter writer(folder);
    if (!writer.Open()) state.SkipWithError("cannot open the log");
    for (int i = 0; i < kLines; ++i) writer.LogLine(kLogTrace, kMessage);
    // Stop comes before the pause, so the time includes writing out what is still buffered and not
    // just handing the lines over.
    writer.Stop();
    state.PauseTiming();
    // Without the removal, the next iteration could append to a file that already holds this one's
    // lines.
    std::filesystem::remove(writer.FilePath());
    state.ResumeTiming();
  }
  std::filesystem::remove_all(folder);
  state.SetItemsProcessed(state.iterations() * kLines);
}

void BM_Fwrite(benchmark::State& state) {
  const std::string folder = TempFolder();
  // The entry is made once, before the loop, so the peer pays for no stamping or formatting.
  const std::u16string entry = LogEntry(kLogTrace, LocalTimeNow(), kMessage);
  for (auto _ : state) {
    const std::string path = folder + "/peer.log";
    std::FILE* file = std::fopen(path.c_str(), "ab");
    for (int i = 0; i < kLines; ++i) std::fwrite(entry.data(), sizeof(char16_t), entry.size(), file);
    // Closing flushes what the C library still buffers, so it belongs inside the timed part.
    std::fclose(file);
    state.PauseTiming();
    std::filesystem::remove(path);
    state.ResumeTiming();
  }
  std::filesystem::remove_all(folder);
  // Gives a rate in lines: 3 iterations count as 300,000 items.
  state.SetItemsProcessed(state.iterations() * kLines);
}

BENCHMARK(BM_LogWriter)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Fwrite)->Unit(benchmark::kMillisecond);

}  // namespace
