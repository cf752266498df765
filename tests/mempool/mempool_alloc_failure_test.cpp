// The pool's allocations under a failing heap: a refused block or resize leaves the pool and its
// blocks as they were, and no heap block is left behind.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "mempool/mempool.h"
#include "support/allocation_failure.h"

namespace {

class PoolsOutOfMemory : public UnitsUpTo<unit_index_mempool> {};

// 32 blocks of 16 bytes, each filled with its index, so that the next block needs more room.
mempool_object made() {
  const mempool_object pool = mempool_object_create();
  for (int i = 0; i < 32; ++i) std::memset(mempool_allocate(pool, 16), i, 16);
  return pool;
}

// The pool stays alive; its blocks go back with it, which the heap check at each step confirms.
std::string state_of(mempool_object pool) { return std::to_string(mempool_object_is(pool)); }

TEST_F(PoolsOutOfMemory, RefusedBlocksLeaveThePoolAsItWas) {
  const auto destroy = [](uint32_t pool) { mempool_object_destroy(pool); };
  void* kept = nullptr;
  const allocation_failure_case cases[] = {
      {"allocate", made, [](uint32_t pool) { return mempool_allocate(pool, 64) != nullptr; },
       state_of, destroy},
      {"reallocate",
       [&] {
         const mempool_object pool = made();
         kept = mempool_allocate(pool, 8);
         std::memset(kept, 0x5A, 8);
         return pool;
       },
       [&](uint32_t pool) {
         void* grown = mempool_reallocate(pool, kept, 100000);
         if (grown == nullptr) {
           // The old block stays in the pool with its bytes.
           EXPECT_EQ(static_cast<uint8_t*>(kept)[7], 0x5A);
           EXPECT_EQ(mempool_deallocate(pool, kept), 1);
         }
         return grown != nullptr;
       },
       state_of, destroy},
  };
  for (const allocation_failure_case& c : cases) {
    EXPECT_GT(run_allocation_failure_case(c), 0u) << c.name << " allocates nothing";
  }
}

}  // namespace
