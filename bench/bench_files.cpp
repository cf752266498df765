// Whole files of 4 MiB read into a byte string and a byte stream, against one read(2) of the same
// file into a buffer: the cost of the name checks, the case-exact lookup, the size query and the
// block copies on top of the system's own read.
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>
#include <vector>

#include "callfile/callfile.h"
#include "callfileext/callfileext.h"
#include "units/units.h"

namespace {

constexpr uint32_t file_size = 4 << 20;

// The units up to the whole-file unit, and a temporary folder holding the file, for one benchmark.
struct fixture {
  fixture() {
    units_start_up(units_table(), units_up_to(unit_index_callfileext));
    char pattern[] = "/tmp/kprt-bench-files-XXXXXX";
    folder = mkdtemp(pattern);
    std::vector<char> bytes(file_size);
    for (uint32_t i = 0; i < file_size; ++i) bytes[i] = static_cast<char>(i * 131 >> 3);
    const int descriptor = open((folder + "/data.bin").c_str(), O_CREAT | O_WRONLY | O_TRUNC, 0644);
    ssize_t written = write(descriptor, bytes.data(), bytes.size());
    close(descriptor);
    ok = written == static_cast<ssize_t>(file_size);
    const std::string text = folder + "/";
    const buffer_record folder_text{static_cast<uint32_t>(text.size()),
                                    const_cast<char*>(text.data())};
    path = callfile_path_create_root_dir(&folder_text, 1);
    ok = ok && path != nullptr;
  }
  ~fixture() {
    callfile_path_destroy(path);
    units_shut_down(units_table(), units_up_to(unit_index_callfileext));
    std::filesystem::remove_all(folder);
  }
  std::string folder;
  callfile_path path = nullptr;
  bool ok = false;
};

void BM_ReadMstring(benchmark::State& state) {
  fixture f;
  const mstring_handle s = mstring_object_create();
  for (auto _ : state) {
    if (callfileext_read_mstring(s, f.path, "data.bin", 0) == 0) state.SkipWithError("read failed");
  }
  mstring_object_destroy(s);
  state.SetBytesProcessed(state.iterations() * int64_t{file_size});
}
BENCHMARK(BM_ReadMstring);

void BM_ReadMstream(benchmark::State& state) {
  fixture f;
  const mstream_handle s = mstream_object_create();
  for (auto _ : state) {
    mstream_set_position(s, 0);
    if (callfileext_read_mstream(s, f.path, "data.bin") == 0) state.SkipWithError("read failed");
  }
  mstream_object_destroy(s);
  state.SetBytesProcessed(state.iterations() * int64_t{file_size});
}
BENCHMARK(BM_ReadMstream);

// The peer: open, one read(2) of the whole file into a buffer, close.
void BM_ReadSystemCall(benchmark::State& state) {
  fixture f;
  std::vector<char> buffer(file_size);
  const std::string full = f.folder + "/data.bin";
  for (auto _ : state) {
    const int descriptor = open(full.c_str(), O_RDONLY | O_CLOEXEC);
    const ssize_t got = read(descriptor, buffer.data(), buffer.size());
    close(descriptor);
    if (got != static_cast<ssize_t>(file_size)) state.SkipWithError("read failed");
    benchmark::DoNotOptimize(buffer.data());
  }
  state.SetBytesProcessed(state.iterations() * int64_t{file_size});
}
BENCHMARK(BM_ReadSystemCall);

}  // namespace
