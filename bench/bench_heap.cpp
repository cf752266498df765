// The library's heap against the C library's allocator it stands on: the cost of the shard locks,
// the block header and the statistics, for small blocks allocated and freed in batches, by one
// thread and by four threads at once. Compare the items-per-second figures of each pair.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <vector>

#include "callmem/callmem.h"
#include "libmm/libmm.h"

namespace {

// The heap stays up for the whole program, so that threads of a run never see it go down.
struct heap_up {
  heap_up() {
    libmm_unit_takeoff();
    callmem_unit_takeoff();
  }
  ~heap_up() {
    callmem_unit_landing();
    libmm_unit_landing();
  }
} const up;

constexpr size_t batch = 1024;

void BM_CallmemSmallBlocks(benchmark::State& state) {
  std::vector<void*> blocks(batch);
  for (auto _ : state) {
    for (size_t i = 0; i < blocks.size(); ++i) {
      blocks[i] = callmem_allocate_func(1, static_cast<uint32_t>(16 + i % 240), "UNKNOWN", 0);
    }
    for (void* block : blocks) callmem_deallocate_func(block, "UNKNOWN", nullptr);
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(blocks.size()));
}
BENCHMARK(BM_CallmemSmallBlocks)->Name("Heap/kprt")->Threads(1)->Threads(4)->UseRealTime();

void BM_LibcSmallBlocks(benchmark::State& state) {
  std::vector<void*> blocks(batch);
  for (auto _ : state) {
    for (size_t i = 0; i < blocks.size(); ++i) blocks[i] = std::malloc(16 + i % 240);
    for (void* block : blocks) std::free(block);
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(blocks.size()));
}
BENCHMARK(BM_LibcSmallBlocks)->Name("Heap/glibc")->Threads(1)->Threads(4)->UseRealTime();

}  // namespace
