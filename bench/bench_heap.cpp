// The library's heap against the C library's allocator it stands on: the cost of the heap lock,
// the block header and the statistics, for small blocks allocated and freed in batches.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <vector>

#include "callmem/callmem.h"
#include "libmm/libmm.h"

namespace {

void BM_CallmemSmallBlocks(benchmark::State& state) {
  libmm_unit_takeoff();
  callmem_unit_takeoff();
  std::vector<void*> blocks(1024);
  for (auto _ : state) {
    for (size_t i = 0; i < blocks.size(); ++i) {
      blocks[i] = callmem_allocate_func(1, static_cast<uint32_t>(16 + i % 240), "UNKNOWN", 0);
    }
    for (void* block : blocks) callmem_deallocate_func(block, "UNKNOWN", nullptr);
  }
  callmem_unit_landing();
  libmm_unit_landing();
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(blocks.size()));
}
BENCHMARK(BM_CallmemSmallBlocks);

void BM_LibcSmallBlocks(benchmark::State& state) {
  std::vector<void*> blocks(1024);
  for (auto _ : state) {
    for (size_t i = 0; i < blocks.size(); ++i) blocks[i] = std::malloc(16 + i % 240);
    for (void* block : blocks) std::free(block);
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(blocks.size()));
}
BENCHMARK(BM_LibcSmallBlocks);

}  // namespace
