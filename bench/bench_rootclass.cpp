// Handle look-ups on 1 and 8 threads: the per-call cost should hardly grow with the threads, since
// a look-up takes no lock. The peer is the same look-up through one shared mutex, the way every
// look-up went before.
#include <benchmark/benchmark.h>

#include <mutex>

#include "callmem/callmem.h"
#include "callthrd/callthrd.h"
#include "libmm/libmm.h"
#include "platform/platform.h"
#include "rootclass/rootclass.h"

namespace {

// Every thread runs over its own row of handles, all of one shared class, and makes a batch of
// calls per iteration. The class and the handles are made once per process by whichever thread
// arrives first, and they stay alive for all the benchmarks here. The variants differ only in the
// call made and in whether a mutex surrounds it.
constexpr int calls_per_iteration = 1000;
constexpr int handles_per_thread = 16;

rootclass_classid bench_class = 0;
// A thread picks its row by its index modulo 64, so up to 64 threads share no handle.
rootclass_object handles[64][handles_per_thread];

void set_up_once() {
  static std::once_flag once;
  // Every benchmark thread comes through here; call_once holds the others back until the handles
  // exist. The class can be registered only after the units have taken off.
  std::call_once(once, [] {
    platform_unit_takeoff();
    libmm_unit_takeoff();
    callmem_unit_takeoff();
    callthrd_unit_takeoff();
    rootclass_unit_takeoff();
    bench_class = rootclass_classid_register("bench-lookups", 65536, 64);
    for (auto& row : handles) {
      for (rootclass_object& handle : row) handle = rootclass_object_create(bench_class);
    }
  });
}

void BM_RootclassGetStorage(benchmark::State& state) {
  set_up_once();
  const rootclass_object* mine = handles[state.thread_index() % 64];
  for (auto _ : state) {
    for (int i = 0; i < calls_per_iteration; ++i) {
      // The index wraps after 16 handles, so 1000 calls make 62 full rounds and 8 more.
      benchmark::DoNotOptimize(rootclass_object_get_storage(bench_class, mine[i % handles_per_thread]));
    }
  }
  state.SetItemsProcessed(state.iterations() * calls_per_iteration);
}
BENCHMARK(BM_RootclassGetStorage)->Threads(1)->Threads(8)->UseRealTime();

void BM_RootclassIs(benchmark::State& state) {
  set_up_once();
  const rootclass_object* mine = handles[state.thread_index() % 64];
  for (auto _ : state) {
    for (int i = 0; i < calls_per_iteration; ++i) {
      benchmark::DoNotOptimize(rootclass_object_is(bench_class, mine[i % handles_per_thread]));
    }
  }
  state.SetItemsProcessed(state.iterations() * calls_per_iteration);
}
BENCHMARK(BM_RootclassIs)->Threads(1)->Threads(8)->UseRealTime();

// Peer: the same look-up serialised by one lock.
std::mutex peer_lock;

void BM_PeerLockedGetStorage(benchmark::State& state) {
  set_up_once();
  const rootclass_object* mine = handles[state.thread_index() % 64];
  for (auto _ : state) {
    for (int i = 0; i < calls_per_iteration; ++i) {
      // Locked for each call and not for the whole batch, so threads contend at every look-up.
      std::lock_guard<std::mutex> guard(peer_lock);
      benchmark::DoNotOptimize(rootclass_object_get_storage(bench_class, mine[i % handles_per_thread]));
    }
  }
  state.SetItemsProcessed(state.iterations() * calls_per_iteration);
}
// Real time matters here: a thread waiting for the mutex uses little CPU time, so a rate based on
// CPU time would hide the wait.
BENCHMARK(BM_PeerLockedGetStorage)->Threads(1)->Threads(8)->UseRealTime();

}  // namespace
