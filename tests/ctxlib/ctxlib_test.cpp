/*
 * Tests two handle-based services: contexts, which tie an object number and a buffer to one owning
 * thread at a time, and memory pools, which free what is left in them when destroyed. Both hand
 * out 32-bit handles that are checked on every use, so stale or altered ones must be refused
 * without side effects. A context goes through create, acquire, use and destroy, and everything
 * after create depends on which thread holds it. Memory accounting shows when the handle tables
 * grow and when they are freed. Each test starts and shuts down the required units through the
 * shared fixture.
 */
#include "ctxlib/ctxlib.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "callmem/callmem.h"
#include "ctxlib/ctxlib-table.h"
#include "mempool/mempool.h"
#include "units/units.h"

namespace {

// Starts the units anew for every test, so handles and memory use from one test do not carry over
// to the next. The pool tests run on the same fixture under a second name.
class Contexts : public ::testing::Test {
 protected:
  // The units from the platform to the contexts (records 0 to 13).
  void SetUp() override { ASSERT_EQ(units_start_up(units_table(), units_up_to(unit_index_ctxlib)), 1); }
  void TearDown() override { units_shut_down(units_table(), units_up_to(unit_index_ctxlib)); }
  // A snapshot of the memory accounting. Tests compare two snapshots, since the units started
  // beforehand may hold blocks of their own.
  static callmem_usage usage() {
    callmem_usage value{};
    callmem_get_usage(&value);
    return value;
  }
  // Creates a context with an empty buffer, which is allowed to have a null pointer. The check is
  // an EXPECT because a gtest ASSERT cannot be used in a function that returns a value; on failure
  // the handle stays 0.
  static ctxlib_context create(uint32_t object) {
    ctxlib_context handle = 0;
    EXPECT_EQ(ctxlib_context_create(object, buffer_record{0, nullptr}, &handle), 1);
    return handle;
  }
};

using Pools = Contexts;

// Runs the function on a thread of its own and waits for it.
template <typename Function>
void on_other_thread(Function function) {
  // Joining before the return keeps the caller's local variables alive for functions that capture
  // them by reference, and guarantees that the other thread is finished when the caller goes on.
  std::thread thread(function);
  thread.join();
}

TEST_F(Contexts, LifeCycle) {
  // The fixture has already started this unit, so a second start is refused, as is a second stop
  // below.
  EXPECT_EQ(ctxlib_unit_takeoff(), 0);
  EXPECT_EQ(ctxlib_unit_landing(), 1);
  EXPECT_EQ(ctxlib_unit_landing(), 0);
  ctxlib_context handle = 0;
  EXPECT_EQ(ctxlib_context_create(7, buffer_record{0, nullptr}, &handle), 0);
  // Starts the unit again, so that the fixture's shutdown finds it in the state it left it in.
  EXPECT_EQ(ctxlib_unit_takeoff(), 1);
}

TEST_F(Contexts, CreateChecksItsArguments) {
  char bytes[4];
  ctxlib_context handle = 0;
  // Object 0 cannot be stored, since 0 is what the object lookup returns when it refuses.
  EXPECT_EQ(ctxlib_context_create(0, buffer_record{0, nullptr}, &handle), 0);
  // A size above 0 needs a pointer; size 0 with a null pointer is accepted in other tests.
  EXPECT_EQ(ctxlib_context_create(5, buffer_record{4, nullptr}, &handle), 0);
  EXPECT_EQ(ctxlib_context_create(5, buffer_record{0, nullptr}, nullptr), 0);
  ASSERT_EQ(ctxlib_context_create(5, buffer_record{4, bytes}, &handle), 1);
  EXPECT_EQ(ctxlib_context_is(handle), 1);
  EXPECT_EQ(ctxlib_context_is_acquire(handle), 0);
  // Object and buffer are reached only while the calling thread holds the context.
  buffer_record buffer{};
  EXPECT_EQ(ctxlib_context_get_object_ref(handle), 0u);
  EXPECT_EQ(ctxlib_context_get_buffer_ref(handle, &buffer), 0);
  ASSERT_EQ(ctxlib_context_acquire(handle), 1);
  EXPECT_EQ(ctxlib_context_is_acquire(handle), 1);
  EXPECT_EQ(ctxlib_context_get_object_ref(handle), 5u);
  ASSERT_EQ(ctxlib_context_get_buffer_ref(handle, &buffer), 1);
  EXPECT_EQ(buffer.size, 4u);
  EXPECT_EQ(buffer.pointer, bytes);
  EXPECT_EQ(ctxlib_context_get_buffer_ref(handle, nullptr), 0);
  // Destroying works because this thread still holds the context; no release is needed first.
  EXPECT_EQ(ctxlib_context_destroy(handle), 1);
  EXPECT_EQ(ctxlib_context_is(handle), 0);
}

TEST_F(Contexts, TableGrowsTo64AndIsFreedWithTheLastContext) {
  const callmem_usage start = usage();
  std::vector<ctxlib_context> handles;
  handles.push_back(create(1));
  const callmem_usage one = usage();
  EXPECT_EQ(one.blocks_in_use, start.blocks_in_use + 1);  // the table of 32 entries
  for (uint32_t i = 2; i <= 32; ++i) handles.push_back(create(i));
  // Contexts 2 to 32 fit into the first table, so memory use must not move until the 33rd.
  EXPECT_EQ(usage().bytes_in_use, one.bytes_in_use);
  handles.push_back(create(33));
  const callmem_usage grown = usage();
  // There is still a single block: the larger table has replaced the first one instead of being
  // added to it.
  EXPECT_EQ(grown.blocks_in_use, start.blocks_in_use + 1);
  // Twice the entries: the growth equals the first table's size.
  EXPECT_EQ(grown.bytes_in_use - one.bytes_in_use, one.bytes_in_use - start.bytes_in_use);
  // Every handle is distinct and names its own object.
  for (size_t i = 0; i < handles.size(); ++i) {
    // Handles issued before the growth must still find their entries in the new table. The
    // contexts stay acquired, which the destroy loop below depends on.
    ASSERT_EQ(ctxlib_context_acquire(handles[i]), 1) << i;
    EXPECT_EQ(ctxlib_context_get_object_ref(handles[i]), i + 1);
  }
  for (size_t i = 0; i < handles.size(); ++i) {
    ASSERT_EQ(ctxlib_context_destroy(handles[i]), 1) << i;
    if (i + 1 < handles.size()) {
      // The table does not shrink as contexts go; it is kept whole until the last one is
      // destroyed.
      EXPECT_EQ(usage().blocks_in_use, start.blocks_in_use + 1);
    }
  }
  EXPECT_EQ(usage().blocks_in_use, start.blocks_in_use);
  EXPECT_EQ(usage().bytes_in_use, start.bytes_in_use);
  // A new context starts a new table.
  const ctxlib_context again = create(99);
  EXPECT_EQ(usage().blocks_in_use, start.blocks_in_use + 1);
  ASSERT_EQ(ctxlib_context_acquire(again), 1);
  EXPECT_EQ(ctxlib_context_destroy(again), 1);
}

TEST_F(Contexts, ChangedTopByteIsRefusedEverywhere) {
  const ctxlib_context handle = create(42);
  for (uint32_t change = 1; change < 256; ++change) {
    // Flips one or more bits of the top byte and leaves the lower 24 alone. The values 1 to 255
    // produce every wrong top byte exactly once.
    const ctxlib_context forged = handle ^ (change << 24);
    EXPECT_EQ(ctxlib_context_is(forged), 0);
    EXPECT_EQ(ctxlib_context_acquire(forged), 0);
    EXPECT_EQ(ctxlib_context_is_acquire(forged), 0);
    EXPECT_EQ(ctxlib_context_release(forged), 0);
    EXPECT_EQ(ctxlib_context_destroy(forged), 0);
  }
  // The same round is repeated with the context held. Before, release and destroy would have been
  // refused for the real handle too, so those refusals alone did not prove that the top byte is
  // checked.
  ASSERT_EQ(ctxlib_context_acquire(handle), 1);
  for (uint32_t change = 1; change < 256; ++change) {
    const ctxlib_context forged = handle ^ (change << 24);
    buffer_record buffer{};
    EXPECT_EQ(ctxlib_context_is_acquire(forged), 0);
    EXPECT_EQ(ctxlib_context_get_object_ref(forged), 0u);
    EXPECT_EQ(ctxlib_context_get_buffer_ref(forged, &buffer), 0);
    EXPECT_EQ(ctxlib_context_release(forged), 0);
    EXPECT_EQ(ctxlib_context_destroy(forged), 0);
  }
  // A changed index is refused as well.
  EXPECT_EQ(ctxlib_context_is(handle ^ 1), 0);
  // The context has survived all the altered releases and destroys: it is still held by this
  // thread and keeps its object.
  EXPECT_EQ(ctxlib_context_get_object_ref(handle), 42u);
  EXPECT_EQ(ctxlib_context_destroy(handle), 1);
}

TEST_F(Contexts, AcquireOnceUntilReleased) {
  const ctxlib_context handle = create(3);
  // Holding a context is not counted: one acquire is ended by one release, and a second release is
  // refused.
  ASSERT_EQ(ctxlib_context_acquire(handle), 1);
  EXPECT_EQ(ctxlib_context_acquire(handle), 0);  // also for the owning thread
  on_other_thread([&] { EXPECT_EQ(ctxlib_context_acquire(handle), 0); });
  EXPECT_EQ(ctxlib_context_release(handle), 1);
  EXPECT_EQ(ctxlib_context_release(handle), 0);
  EXPECT_EQ(ctxlib_context_is_acquire(handle), 0);
  EXPECT_EQ(ctxlib_context_acquire(handle), 1);
  EXPECT_EQ(ctxlib_context_destroy(handle), 1);
}

TEST_F(Contexts, OnlyTheOwningThreadReachesTheContext) {
  char bytes[2];
  ctxlib_context handle = 0;
  ASSERT_EQ(ctxlib_context_create(11, buffer_record{2, bytes}, &handle), 1);
  ASSERT_EQ(ctxlib_context_acquire(handle), 1);
  on_other_thread([&] {
    buffer_record buffer{};
    // Whether a context exists and whether it is held can be asked from any thread; what it
    // contains is answered to the owner alone.
    EXPECT_EQ(ctxlib_context_is(handle), 1);
    EXPECT_EQ(ctxlib_context_is_acquire(handle), 1);
    EXPECT_EQ(ctxlib_context_get_object_ref(handle), 0u);
    EXPECT_EQ(ctxlib_context_get_buffer_ref(handle, &buffer), 0);
    EXPECT_EQ(ctxlib_context_release(handle), 0);
    // Destroying is the owner's business too.
    EXPECT_EQ(ctxlib_context_destroy(handle), 0);
  });
  EXPECT_EQ(ctxlib_context_is(handle), 1);
  EXPECT_EQ(ctxlib_context_get_object_ref(handle), 11u);
  // Acquired on another thread, the context is out of this thread's reach.
  ASSERT_EQ(ctxlib_context_release(handle), 1);
  // This thread ends without releasing the context, and the context remains held. The creating
  // thread therefore cannot read, release or destroy it, and it is still live when the fixture
  // shuts the units down.
  on_other_thread([&] {
    EXPECT_EQ(ctxlib_context_acquire(handle), 1);
    EXPECT_EQ(ctxlib_context_get_object_ref(handle), 11u);
  });
  EXPECT_EQ(ctxlib_context_get_object_ref(handle), 0u);
  EXPECT_EQ(ctxlib_context_destroy(handle), 0);
  EXPECT_EQ(ctxlib_context_release(handle), 0);
}

TEST_F(Contexts, DestroyNeedsTheContextAcquired) {
  const ctxlib_context handle = create(8);
  // Refused although no other thread holds the context: it must be acquired first, so nobody can
  // destroy it while someone else is using it.
  EXPECT_EQ(ctxlib_context_destroy(handle), 0);
  EXPECT_EQ(ctxlib_context_is(handle), 1);
  ASSERT_EQ(ctxlib_context_acquire(handle), 1);
  EXPECT_EQ(ctxlib_context_destroy(handle), 1);
  EXPECT_EQ(ctxlib_context_is(handle), 0);
  EXPECT_EQ(ctxlib_context_acquire(handle), 0);  // a stale handle
}

// A handle that equals a cleared entry (handle 0 when the key is the entry's index) must not
// reach that free entry.
TEST_F(Contexts, LookupNeverMatchesAFreeEntry) {
  ctxlib_table<ctxlib_context_entry> table{};
  // The key is set by hand to make the numbers predictable: the index part of a handle is the
  // entry's index XOR the key, so index 0 gives 1, and a handle of 0 points to index 1.
  table.key = 1;
  ctxlib_context_entry* first = ctxlib_table_free_entry(&table);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(table.capacity, 32u);
  first->object = 5;
  const uint32_t handle = ctxlib_table_issue(&table, first);
  EXPECT_EQ(handle & ctxlib_index_mask, 1u);  // index 0 XOR key 1
  EXPECT_EQ(ctxlib_table_find(&table, handle), first);
  // Entry 1 is free and cleared; the made-up handle 0 names it (index = key XOR 0).
  EXPECT_EQ(ctxlib_table_find(&table, 0), nullptr);
  // Retiring the last live entry frees the table, so the capacity falls to 0 and the old handle
  // has nothing left to match.
  ctxlib_table_retire(&table, first);
  EXPECT_EQ(table.capacity, 0u);
  EXPECT_EQ(ctxlib_table_find(&table, handle), nullptr);
  ctxlib_table_drop(&table);
}

TEST_F(Contexts, TableLimit) {
  // A table whose live entries fill the largest allowed capacity cannot grow further.
  ctxlib_table<ctxlib_pool_entry> table{};
  // Rounds the limit down to a multiple of 32, the size of the first table. Just the counts are
  // set and no entries stand behind them, so the refusal must come before any entry is touched.
  table.live = ctxlib_max_entries / 32 * 32;
  table.capacity = table.live;
  EXPECT_EQ(ctxlib_table_free_entry(&table), nullptr);
  EXPECT_EQ(table.capacity, ctxlib_max_entries / 32 * 32);
}

TEST_F(Pools, UnfreedInfoCountsLivePools) {
  ctxlib_mempool pools[3] = {};
  const uint32_t sizes[3] = {10, 20, 30};
  for (int i = 0; i < 3; ++i) {
    ASSERT_EQ(ctxlib_mempool_create(&pools[i]), 1);
    ASSERT_NE(ctxlib_mempool_allocate(pools[i], sizes[i]), nullptr);
  }
  uint32_t count = 0;
  uint32_t bytes = 0;
  // Reports the number of live pools and the bytes still outstanding in all of them: 10 + 20 + 30
  // = 60, and 50 once the first pool is gone with its 10 bytes.
  ASSERT_EQ(ctxlib_mempool_get_unfreed_info(&count, &bytes), 1);
  EXPECT_EQ(count, 3u);
  EXPECT_EQ(bytes, 60u);
  ASSERT_EQ(ctxlib_mempool_destroy(pools[0]), 1);
  ASSERT_EQ(ctxlib_mempool_get_unfreed_info(&count, &bytes), 1);
  EXPECT_EQ(count, 2u);
  EXPECT_EQ(bytes, 50u);
  EXPECT_EQ(ctxlib_mempool_get_unfreed_info(nullptr, &bytes), 0);
  EXPECT_EQ(ctxlib_mempool_get_unfreed_info(&count, nullptr), 0);
  // The handle of a destroyed pool is refused for destroying and allocating alike, while the other
  // two pools live on.
  EXPECT_EQ(ctxlib_mempool_destroy(pools[0]), 0);
  EXPECT_EQ(ctxlib_mempool_allocate(pools[0], 4), nullptr);
  EXPECT_EQ(ctxlib_mempool_destroy(pools[1]), 1);
  EXPECT_EQ(ctxlib_mempool_destroy(pools[2]), 1);
  ASSERT_EQ(ctxlib_mempool_get_unfreed_info(&count, &bytes), 1);
  EXPECT_EQ(count, 0u);
  EXPECT_EQ(bytes, 0u);
  EXPECT_EQ(ctxlib_mempool_create(nullptr), 0);
}

TEST_F(Pools, DestroyFreesEveryBlock) {
  const callmem_usage start = usage();
  ctxlib_mempool pool = 0;
  ASSERT_EQ(ctxlib_mempool_create(&pool), 1);
  // None of these blocks is handed back, so destroying the pool has to free all 50. It is the last
  // pool, so the handle table must be gone as well for the count to match.
  for (uint32_t i = 1; i <= 50; ++i) ASSERT_NE(ctxlib_mempool_allocate(pool, i), nullptr);
  ASSERT_EQ(ctxlib_mempool_destroy(pool), 1);
  EXPECT_EQ(usage().blocks_in_use, start.blocks_in_use);
}

TEST_F(Pools, SizesAndBlockLimits) {
  ctxlib_mempool pool = 0;
  ASSERT_EQ(ctxlib_mempool_create(&pool), 1);
  EXPECT_EQ(ctxlib_mempool_allocate(pool, 0), nullptr);
  EXPECT_EQ(ctxlib_mempool_allocate(pool, 2147483647u), nullptr);
  // Alters the top byte of the handle, which pools check just as contexts do.
  EXPECT_EQ(ctxlib_mempool_allocate(pool ^ 0x01000000, 4), nullptr);
  void* block = ctxlib_mempool_allocate(pool, 100);
  ASSERT_NE(block, nullptr);
  uint32_t count = 0;
  uint32_t bytes = 0;
  // Refusals leave the block and the outstanding bytes alone.
  EXPECT_EQ(ctxlib_mempool_deallocate(pool, block, 101), 0);
  EXPECT_EQ(ctxlib_mempool_deallocate(pool, block, 0), 0);
  EXPECT_EQ(ctxlib_mempool_deallocate(pool, block, 2147483647u), 0);
  EXPECT_EQ(ctxlib_mempool_deallocate(pool, nullptr, 10), 0);
  EXPECT_EQ(ctxlib_mempool_deallocate(pool ^ 0x01000000, block, 10), 0);
  int on_stack = 0;
  EXPECT_EQ(ctxlib_mempool_deallocate(pool, &on_stack, 10), 0);
  ASSERT_EQ(ctxlib_mempool_get_unfreed_info(&count, &bytes), 1);
  EXPECT_EQ(bytes, 100u);
  // The pool trusts the size it is given.
  EXPECT_EQ(ctxlib_mempool_deallocate(pool, block, 60), 1);
  ASSERT_EQ(ctxlib_mempool_get_unfreed_info(&count, &bytes), 1);
  EXPECT_EQ(bytes, 40u);
  // A size of 10 would fit into the remaining 40 bytes, so the refusal comes from the block no
  // longer being in the pool.
  EXPECT_EQ(ctxlib_mempool_deallocate(pool, block, 10), 0);  // already freed
  // A pool holds at most 65536 blocks.
  for (uint32_t i = 0; i < mempool_max_blocks; ++i) {
    ASSERT_NE(ctxlib_mempool_allocate(pool, 1), nullptr) << i;
  }
  EXPECT_EQ(ctxlib_mempool_allocate(pool, 1), nullptr);
  ASSERT_EQ(ctxlib_mempool_get_unfreed_info(&count, &bytes), 1);
  EXPECT_EQ(bytes, 40u + mempool_max_blocks);
  EXPECT_EQ(ctxlib_mempool_destroy(pool), 1);
}

TEST_F(Pools, ThreadsShareThePools) {
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([] {
      // Pools come and go in quick succession on four threads, so the shared table is used, and at
      // times emptied, while others work with it. Each thread handles just its own pool.
      for (int round = 0; round < 100; ++round) {
        ctxlib_mempool pool = 0;
        ASSERT_EQ(ctxlib_mempool_create(&pool), 1);
        void* block = ctxlib_mempool_allocate(pool, 16);
        ASSERT_NE(block, nullptr);
        ASSERT_EQ(ctxlib_mempool_deallocate(pool, block, 16), 1);
        ASSERT_EQ(ctxlib_mempool_destroy(pool), 1);
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  // Starts both outputs at 7, so the zeros below must have been written by the call.
  uint32_t count = 7;
  uint32_t bytes = 7;
  ASSERT_EQ(ctxlib_mempool_get_unfreed_info(&count, &bytes), 1);
  EXPECT_EQ(count, 0u);
  EXPECT_EQ(bytes, 0u);
}

}  // namespace
