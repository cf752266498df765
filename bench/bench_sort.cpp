// The two list sorts on 65,536 items already in order, against std::sort with the same comparison
// function; and a memory pool freeing 65,536 blocks one by one against the heap freeing them.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <vector>

#include "blist/blist.h"
#include "callmem/callmem.h"
#include "libmm/libmm.h"
#include "list/list.h"
#include "mempool/mempool.h"
#include "rootclass/rootclass.h"

namespace {

constexpr uint32_t count = 65536;

// The sort looks at key alone. sizeof(Pair) is also the record size given to list_init, so a field
// added here changes both sides of the comparison.
struct Pair {
  int32_t key;
  int32_t value;
};

// Comparing avoids the wrap of a subtraction: 0 - 3000000000 in 32 bits is 1294967296, which would
// place 0 after the larger number.
int32_t ascending(uint32_t a, uint32_t b) { return a < b ? -1 : (a > b ? 1 : 0); }

int32_t by_pair_key(const void* a, const void* b) {
  const int32_t x = static_cast<const Pair*>(a)->key;
  const int32_t y = static_cast<const Pair*>(b)->key;
  return x < y ? -1 : (x > y ? 1 : 0);
}

// The comparison is called through a pointer in both, as the list sorts call theirs.
int32_t (*volatile peer_ascending)(uint32_t, uint32_t) = &ascending;
// volatile forces the pointer to be read at run time, so the compiler can't assume its target and
// inline the comparison into std::sort.
int32_t (*volatile peer_by_pair_key)(const void*, const void*) = &by_pair_key;

// Scope guard for the units. The landings run in the reverse order of the takeoffs, so a unit goes
// down before those started ahead of it.
struct units_up {
  units_up() {
    libmm_unit_takeoff();
    callmem_unit_takeoff();
    rootclass_unit_takeoff();
    list_unit_takeoff();
    blist_unit_takeoff();
    mempool_unit_takeoff();
  }
  ~units_up() {
    mempool_unit_landing();
    blist_unit_landing();
    list_unit_landing();
    rootclass_unit_landing();
    callmem_unit_landing();
    libmm_unit_landing();
  }
};

// The guard is the first local and the list is destroyed explicitly, so the list is gone before
// the units land.
void BM_BlistSortSorted(benchmark::State& state) {
  units_up up;
  const uint32_t list = blist_object_create();
  for (uint32_t i = 0; i < count; ++i) blist_add(list, i);
  for (auto _ : state) blist_sort(list, &ascending);  // sorted input stays sorted
  blist_object_destroy(list);
  state.SetItemsProcessed(state.iterations() * count);
}
BENCHMARK(BM_BlistSortSorted)->Unit(benchmark::kMicrosecond);

void BM_PeerStdSortSortedItems(benchmark::State& state) {
  std::vector<uint32_t> items(count);
  for (uint32_t i = 0; i < count; ++i) items[i] = i;
  // The volatile pointer is read once here; the sort then calls through a plain copy.
  auto compare = peer_ascending;
  for (auto _ : state) {
    // std::sort wants a strict "less than", so the three-way result is reduced to < 0 and equal
    // items yield false.
    std::sort(items.begin(), items.end(), [compare](uint32_t a, uint32_t b) { return compare(a, b) < 0; });
    benchmark::DoNotOptimize(items.data());
  }
  state.SetItemsProcessed(state.iterations() * count);
}
BENCHMARK(BM_PeerStdSortSortedItems)->Unit(benchmark::kMicrosecond);

void BM_ListSortSortedRecords(benchmark::State& state) {
  units_up up;
  const uint32_t list = list_object_create();
  list_init(list, list_type_struct, sizeof(Pair));
  for (uint32_t i = 0; i < count; ++i) {
    // Keys rise with i and values are their negatives, so i = 3 gives {3, -3} and the records
    // start in order.
    const Pair pair{static_cast<int32_t>(i), -static_cast<int32_t>(i)};
    list_add_struct(list, &pair);
  }
  for (auto _ : state) list_sort_items(list, &by_pair_key);
  list_object_destroy(list);
  state.SetItemsProcessed(state.iterations() * count);
}
BENCHMARK(BM_ListSortSortedRecords)->Unit(benchmark::kMicrosecond);

void BM_PeerStdSortSortedRecords(benchmark::State& state) {
  std::vector<Pair> items(count);
  for (uint32_t i = 0; i < count; ++i) items[i] = Pair{static_cast<int32_t>(i), -static_cast<int32_t>(i)};
  auto compare = peer_by_pair_key;
  for (auto _ : state) {
    // by_pair_key takes untyped pointers, so the addresses of the records are passed.
    std::sort(items.begin(), items.end(), [compare](const Pair& a, const Pair& b) { return compare(&a, &b) < 0; });
    benchmark::DoNotOptimize(items.data());
  }
  state.SetItemsProcessed(state.iterations() * count);
}
BENCHMARK(BM_PeerStdSortSortedRecords)->Unit(benchmark::kMicrosecond);

// Allocating 65,536 blocks into a pool and freeing them one by one (first allocated first, then
// last allocated first).
void BM_PoolFreeOneByOne(benchmark::State& state) {
  units_up up;
  const mempool_object pool = mempool_object_create();
  std::vector<void*> blocks(count);
  // The benchmark argument picks the order of freeing: 0 frees first allocated first, 1 frees last
  // allocated first.
  const bool reversed = state.range(0) != 0;
  for (auto _ : state) {
    for (uint32_t i = 0; i < count; ++i) blocks[i] = mempool_allocate(pool, 16);
    // The reversal is inside the timed loop, so the row for argument 1 includes it. The next pass
    // overwrites every slot, so the order doesn't flip back.
    if (reversed) std::reverse(blocks.begin(), blocks.end());
    for (void* block : blocks) mempool_deallocate(pool, block);
  }
  mempool_object_destroy(pool);
  // One item stands for a block both allocated and freed.
  state.SetItemsProcessed(state.iterations() * count);
}
BENCHMARK(BM_PoolFreeOneByOne)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_PeerHeapFreeOneByOne(benchmark::State& state) {
  units_up up;
  std::vector<void*> blocks(count);
  for (auto _ : state) {
    // Blocks have the pool benchmark's size of 16, and they are freed in allocation order only, so
    // the peer of this row is Arg(0).
    for (uint32_t i = 0; i < count; ++i) blocks[i] = callmem_allocate_func(1, 16, "UNKNOWN", 0);
    for (void* block : blocks) callmem_deallocate_func(block, "UNKNOWN", nullptr);
  }
  state.SetItemsProcessed(state.iterations() * count);
}
BENCHMARK(BM_PeerHeapFreeOneByOne)->Unit(benchmark::kMillisecond);

}  // namespace
