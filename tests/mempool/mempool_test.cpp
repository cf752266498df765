#include "mempool/mempool.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

#include "callmem/callmem.h"
#include "units/units.h"

namespace {

class Pool : public ::testing::Test {
 protected:
  // The units from the platform to the pools (records 0 to 12).
  void SetUp() override { ASSERT_EQ(units_start_up(units_table(), units_up_to(unit_index_mempool)), 1); }
  void TearDown() override { units_shut_down(units_table(), units_up_to(unit_index_mempool)); }
  // Heap blocks are counted from here on (a pool's own record is a heap block too).
  void mark() { callmem_get_usage(&before_); }
  uint64_t blocks_in_use() {
    callmem_usage usage{};
    callmem_get_usage(&usage);
    return usage.blocks_in_use - before_.blocks_in_use;
  }
  callmem_usage before_{};
};

TEST_F(Pool, LifeCycle) {
  EXPECT_EQ(mempool_unit_takeoff(), 0);
  const mempool_object pool = mempool_object_create();
  ASSERT_NE(pool, 0u);
  EXPECT_EQ(mempool_object_is(pool), 1);
  EXPECT_EQ(mempool_object_is(pool + 1), 0);
  // A landing with a live pool reports 0 and leaves the unit down.
  EXPECT_EQ(mempool_unit_landing(), 0);
  EXPECT_EQ(mempool_unit_is_cruising(), 0);
  EXPECT_EQ(mempool_unit_landing(), 0);
}

TEST_F(Pool, BlocksAreFreedWithThePool) {
  const mempool_object pool = mempool_object_create();
  ASSERT_NE(pool, 0u);
  mark();
  for (uint32_t i = 1; i <= 40; ++i) ASSERT_NE(mempool_allocate(pool, i), nullptr);
  EXPECT_EQ(blocks_in_use(), 41u);  // 40 blocks and the array of 64 entries
  ASSERT_EQ(mempool_clear(pool), 1);
  EXPECT_EQ(blocks_in_use(), 0u);
  EXPECT_EQ(mempool_object_is(pool), 1);
  ASSERT_NE(mempool_allocate(pool, 8), nullptr);
  ASSERT_EQ(mempool_clear(pool), 1);
  EXPECT_EQ(blocks_in_use(), 0u);
  ASSERT_EQ(mempool_object_destroy(pool), 1);
  EXPECT_EQ(mempool_object_is(pool), 0);
  EXPECT_EQ(mempool_object_destroy(pool), 0);
  EXPECT_EQ(mempool_clear(pool), 0);
  EXPECT_EQ(mempool_allocate(pool, 8), nullptr);
}

TEST_F(Pool, AllocationLimits) {
  const mempool_object pool = mempool_object_create();
  mark();
  EXPECT_EQ(mempool_allocate(pool, 0), nullptr);
  EXPECT_EQ(mempool_allocate(pool, 2147483647u), nullptr);
  EXPECT_EQ(blocks_in_use(), 0u);
  EXPECT_EQ(mempool_reallocate(pool, nullptr, 0), nullptr);
  EXPECT_EQ(mempool_reallocate(pool, nullptr, -5), nullptr);
  EXPECT_EQ(blocks_in_use(), 0u);
  EXPECT_EQ(mempool_object_destroy(pool), 1);
}

TEST_F(Pool, HoldsAtMost65536Blocks) {
  const mempool_object pool = mempool_object_create();
  mark();
  for (uint32_t i = 0; i < mempool_max_blocks; ++i) ASSERT_NE(mempool_allocate(pool, 1), nullptr) << i;
  const uint64_t held = blocks_in_use();
  EXPECT_EQ(mempool_allocate(pool, 1), nullptr);
  EXPECT_EQ(mempool_reallocate(pool, nullptr, 1), nullptr);
  EXPECT_EQ(blocks_in_use(), held);  // a block that could not be added was freed again
  EXPECT_EQ(mempool_clear(pool), 1);
  EXPECT_EQ(blocks_in_use(), 0u);
  EXPECT_EQ(mempool_object_destroy(pool), 1);
}

TEST_F(Pool, DeallocateFreesOnlyItsOwnBlocks) {
  const mempool_object pool = mempool_object_create();
  const mempool_object other = mempool_object_create();
  mark();
  std::vector<void*> blocks;
  for (int i = 0; i < 33; ++i) blocks.push_back(mempool_allocate(pool, 16));
  void* foreign = mempool_allocate(other, 16);
  EXPECT_EQ(mempool_deallocate(pool, foreign), 0);
  EXPECT_EQ(mempool_deallocate(pool, nullptr), 0);
  // Freeing from the middle and the ends; a freed block is no longer in the pool.
  EXPECT_EQ(mempool_deallocate(pool, blocks[5]), 1);
  EXPECT_EQ(mempool_deallocate(pool, blocks[5]), 0);
  EXPECT_EQ(mempool_deallocate(pool, blocks[0]), 1);
  EXPECT_EQ(mempool_deallocate(pool, blocks[32]), 1);
  EXPECT_EQ(blocks_in_use(), 30u + 1 + 2);  // 30 + the foreign block + two arrays of 32
  for (int i = 1; i < 32; ++i) {
    if (i != 5) {
      EXPECT_EQ(mempool_deallocate(pool, blocks[i]), 1) << i;
    }
  }
  EXPECT_EQ(blocks_in_use(), 2u);  // the empty pool's array is gone
  EXPECT_EQ(mempool_clear(other), 1);
  EXPECT_EQ(blocks_in_use(), 0u);
  EXPECT_EQ(mempool_object_destroy(pool), 1);
  EXPECT_EQ(mempool_object_destroy(other), 1);
}

TEST_F(Pool, Reallocate) {
  const mempool_object pool = mempool_object_create();
  const mempool_object other = mempool_object_create();
  mark();
  auto* block = static_cast<unsigned char*>(mempool_reallocate(pool, nullptr, 4));
  ASSERT_NE(block, nullptr);
  for (int i = 0; i < 4; ++i) block[i] = static_cast<unsigned char>(i + 1);
  auto* grown = static_cast<unsigned char*>(mempool_reallocate(pool, block, 100000));
  ASSERT_NE(grown, nullptr);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(grown[i], i + 1);
  // The pool tracks the moved block: the old address is no longer its own.
  EXPECT_EQ(mempool_reallocate(other, grown, 8), nullptr);
  if (grown != block) {
    EXPECT_EQ(mempool_deallocate(pool, block), 0);
  }
  // A failed resize keeps the block in the pool.
  EXPECT_EQ(mempool_reallocate(pool, grown, 2147483647), nullptr);
  EXPECT_EQ(mempool_reallocate(pool, grown, 0), nullptr);  // frees it
  EXPECT_EQ(mempool_deallocate(pool, grown), 0);
  EXPECT_EQ(blocks_in_use(), 0u);
  EXPECT_EQ(mempool_reallocate(pool + 12345, nullptr, 4), nullptr);
  EXPECT_EQ(mempool_object_destroy(pool), 1);
  EXPECT_EQ(mempool_object_destroy(other), 1);
}

TEST_F(Pool, BlocksFreedOneByOneInAnyOrder) {
  const char* const orders[] = {"as allocated", "reversed", "shuffled", "even places first"};
  std::mt19937 random(99);
  for (int kind = 0; kind < 4; ++kind) {
    const mempool_object pool = mempool_object_create();
    ASSERT_NE(pool, 0u);
    mark();
    std::vector<void*> blocks;
    for (uint32_t i = 0; i < 3000; ++i) {
      void* block = mempool_allocate(pool, 8 + i % 40);
      ASSERT_NE(block, nullptr);
      blocks.push_back(block);
    }
    std::vector<void*> sequence;
    if (kind == 0) sequence = blocks;
    if (kind == 1) sequence.assign(blocks.rbegin(), blocks.rend());
    if (kind == 2) {
      sequence = blocks;
      std::shuffle(sequence.begin(), sequence.end(), random);
    }
    if (kind == 3) {
      for (size_t i = 0; i < blocks.size(); i += 2) sequence.push_back(blocks[i]);
      for (size_t i = 1; i < blocks.size(); i += 2) sequence.push_back(blocks[i]);
    }
    for (size_t i = 0; i < sequence.size(); ++i) {
      ASSERT_EQ(mempool_deallocate(pool, sequence[i]), 1) << orders[kind] << " " << i;
      // Now and then: every block still held is still found (resizing may move it), and a new
      // block joins the pool and leaves it again.
      if (i % 500 == 0) {
        for (size_t k = i + 1; k < sequence.size(); ++k) {
          sequence[k] = mempool_reallocate(pool, sequence[k], 48);
          ASSERT_NE(sequence[k], nullptr) << orders[kind] << " " << i << " " << k;
        }
        void* extra = mempool_allocate(pool, 8);
        ASSERT_NE(extra, nullptr);
        EXPECT_EQ(mempool_deallocate(pool, extra), 1);
      }
    }
    // Every block was freed through the pool, which holds nothing any more.
    EXPECT_EQ(blocks_in_use(), 0u) << orders[kind];
    EXPECT_EQ(mempool_deallocate(pool, blocks[0]), 0);
    EXPECT_EQ(mempool_object_destroy(pool), 1);
  }
}

}  // namespace
