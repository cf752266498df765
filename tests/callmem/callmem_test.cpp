/*
 * Checks the callmem heap, its usage figures and its failure seam, and then the libmm spaces and
 * hooks on their own. The heap tests share a fixture that brings libmm up before callmem and takes
 * them down in reverse, so they begin with an empty heap and can expect exact figures. Bytes in
 * use count what callers asked for, while the footprint adds a header per block, and large freed
 * blocks are kept apart from both. Misuse such as a bad free ends the process, so those cases run
 * in death tests.
 */
#include "callmem/callmem.h"

#include <gtest/gtest.h>

#include <barrier>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "libmm/libmm.h"
#include "libz/libz.h"
#include "platform/platform-poison.h"
#include "platform/platform.h"

#include <zlib.h>

namespace {

class Heap : public ::testing::Test {
 protected:
  // Takeoff returns 0 when a unit is already up, so a test that left either unit up would fail the
  // next one here.
  void SetUp() override {
    ASSERT_EQ(libmm_unit_takeoff(), 1);
    ASSERT_EQ(callmem_unit_takeoff(), 1);
  }
  void TearDown() override {
    callmem_unit_landing();
    libmm_unit_landing();
  }

  // Takes a snapshot for exact comparison. The heap must be up, since the query returns 0 when it
  // is down; the figures then stay at zero and the expectation reports it.
  static callmem_usage usage() {
    callmem_usage figures{};
    EXPECT_EQ(callmem_get_usage(&figures), 1);
    return figures;
  }
};

// The product of count and size decides, and it must be worked out in more than 32 bits. A product
// of 0 or one above 2147483646 yields null.
TEST_F(Heap, AllocationSizeRules) {
  struct Case {
    uint32_t count;
    uint32_t size;
    bool allocated;
  };
  const Case cases[] = {
      {0, 16, false},
      {16, 0, false},
      {65536, 65536, false},          // product 4294967296 is not truncated to 0
      {65537, 65536, false},          // nor to 65536
      {2, 1073741824, false},         // 2147483648
      {1, 2147483647, false},         // one above the largest block
      {1, 1, true},
      {4, 8, true},
      {3, 715827882, true},           // 2147483646 is attempted (may fail without memory)
  };
  for (const Case& c : cases) {
    // Only a product of up to 1024 bytes must succeed. The 2147483646-byte case may give a block
    // or null, so nothing is asserted about it.
    void* block = callmem_allocate_func(c.count, c.size, "UNKNOWN", 0);
    if (!c.allocated) {
      EXPECT_EQ(block, nullptr) << c.count << " x " << c.size;
    } else if (uint64_t{c.count} * c.size <= 1024) {
      ASSERT_NE(block, nullptr) << c.count << " x " << c.size;
    }
    // Runs for the refused sizes too, so freeing a null pointer has to be harmless.
    callmem_deallocate_func(block, "UNKNOWN", nullptr);
  }
}

// Follows one block through its whole life by reallocation alone: allocated from null, grown,
// refused, shrunk and freed. The figures are checked along the way, since a resize must replace
// the block's old size and not add to it.
TEST_F(Heap, ReallocationRules) {
  // A null pointer allocates.
  auto* block = static_cast<unsigned char*>(callmem_reallocate_func(nullptr, 4, 8, "UNKNOWN"));
  ASSERT_NE(block, nullptr);
  EXPECT_EQ(usage().bytes_in_use, 32u);
  // Gives the 32 bytes distinct values, so that a lost or shifted byte shows after the moves
  // below.
  for (int i = 0; i < 32; ++i) block[i] = static_cast<unsigned char>(i);

  // Growth keeps the contents.
  block = static_cast<unsigned char*>(callmem_reallocate_func(block, 1000, 1, "UNKNOWN"));
  ASSERT_NE(block, nullptr);
  for (int i = 0; i < 32; ++i) EXPECT_EQ(block[i], i);
  EXPECT_EQ(usage().bytes_in_use, 1000u);
  EXPECT_EQ(usage().blocks_in_use, 1u);

  // A refused size leaves the block valid and unchanged.
  EXPECT_EQ(callmem_reallocate_func(block, 65536, 65536, "UNKNOWN"), nullptr);
  // One byte above the largest block, where the line before is far above it.
  EXPECT_EQ(callmem_reallocate_func(block, 1, 2147483647, "UNKNOWN"), nullptr);
  for (int i = 0; i < 32; ++i) EXPECT_EQ(block[i], i);
  EXPECT_EQ(usage().bytes_in_use, 1000u);

  // Shrinking keeps the head.
  block = static_cast<unsigned char*>(callmem_reallocate_func(block, 1, 8, "UNKNOWN"));
  ASSERT_NE(block, nullptr);
  for (int i = 0; i < 8; ++i) EXPECT_EQ(block[i], i);

  // A product of 0 frees the block.
  EXPECT_EQ(callmem_reallocate_func(block, 0, 8, "UNKNOWN"), nullptr);
  EXPECT_EQ(usage().blocks_in_use, 0u);
  // With no block to free and nothing to allocate, the answer is null again.
  EXPECT_EQ(callmem_reallocate_func(nullptr, 0, 8, "UNKNOWN"), nullptr);
}

TEST_F(Heap, StatisticsReturnToTheirStartAfterEverythingIsFreed) {
  const callmem_usage start = usage();
  EXPECT_EQ(start.bytes_in_use, 0u);
  EXPECT_EQ(start.blocks_in_use, 0u);
  void* blocks[100];
  for (uint32_t i = 0; i < 100; ++i) {
    // Block i holds (i + 1) * 3 bytes, so the hundred together hold 3 * (1 + 2 + ... + 100) = 3 *
    // 5050 = 15150.
    blocks[i] = callmem_allocate_func(i + 1, 3, "UNKNOWN", 0);
    ASSERT_NE(blocks[i], nullptr);
  }
  const callmem_usage full = usage();
  EXPECT_EQ(full.bytes_in_use, 3u * 5050u);
  EXPECT_EQ(full.blocks_in_use, 100u);
  // The footprint also counts the headers, which is why it must exceed the bytes asked for.
  EXPECT_GT(full.footprint, full.bytes_in_use);
  // Even blocks go first and odd ones after, so the first pass frees blocks whose neighbours in
  // allocation order are still in use.
  for (uint32_t i = 0; i < 100; i += 2) callmem_deallocate_func(blocks[i], "UNKNOWN", nullptr);
  for (uint32_t i = 1; i < 100; i += 2) callmem_deallocate_func(blocks[i], "UNKNOWN", nullptr);
  const callmem_usage end = usage();
  EXPECT_EQ(end.bytes_in_use, start.bytes_in_use);
  EXPECT_EQ(end.blocks_in_use, start.blocks_in_use);
  EXPECT_EQ(end.footprint, start.footprint);
  EXPECT_EQ(end.max_footprint, full.footprint);  // the peak is remembered
}

TEST_F(Heap, ThreadsAllocateAndFreeAtOnceWithExactFigures) {
  // Four threads allocate, resize and free, each freeing half of its blocks and handing the other
  // half to the next thread, so blocks are freed by threads other than the one that allocated them.
  constexpr int threads = 4;
  // An even number, so exactly half of a thread's blocks are freed at once and half handed on.
  constexpr int rounds = 2000;
  const callmem_usage start = usage();
  std::vector<void*> handed[threads];
  std::vector<std::thread> workers;
  for (int t = 0; t < threads; ++t) {
    workers.emplace_back([t, &handed] {
      for (int i = 0; i < rounds; ++i) {
        // Sizes run from 8 to 207 and differ between threads at the same step: for i = 1, thread 2
        // asks for 8 + 9 = 17 bytes and thread 3 for 18.
        void* block = callmem_allocate_func(1, 8 + (i * 7 + t) % 200, "UNKNOWN", 0);
        ASSERT_NE(block, nullptr);
        // Every third block is resized to 300 bytes, more than any first size, so reallocation
        // always grows it here.
        if (i % 3 == 0) {
          block = callmem_reallocate_func(block, 1, 300, "UNKNOWN");
          ASSERT_NE(block, nullptr);
        }
        if (i % 2 == 0) {
          callmem_deallocate_func(block, "UNKNOWN", nullptr);
        } else {
          // A thread touches only its own list, and the lists are read by others only after the
          // joins, so no lock is needed.
          handed[t].push_back(block);
        }
      }
    });
  }
  for (std::thread& worker : workers) worker.join();
  const callmem_usage middle = usage();
  // The odd rounds remain: 4 * 2000 / 2 = 4000 blocks. The figure is exact because it is read
  // after the workers have been joined.
  EXPECT_EQ(middle.blocks_in_use, start.blocks_in_use + threads * rounds / 2);
  // The joined threads must be dropped; otherwise the second loop would join them again, which
  // throws.
  workers.clear();
  for (int t = 0; t < threads; ++t) {
    workers.emplace_back([t, &handed] {
      // Thread t frees the list of thread t + 1, and thread 3 wraps round to list 0.
      for (void* block : handed[(t + 1) % threads]) callmem_deallocate_func(block, "UNKNOWN", nullptr);
    });
  }
  for (std::thread& worker : workers) worker.join();
  const callmem_usage end = usage();
  EXPECT_EQ(end.bytes_in_use, start.bytes_in_use);
  EXPECT_EQ(end.blocks_in_use, start.blocks_in_use);
  EXPECT_EQ(end.footprint, start.footprint);
  // Only a lower bound can be given, as the threads may have held more at some moment before the
  // middle.
  EXPECT_GE(end.max_footprint, middle.footprint);
}

TEST_F(Heap, PeakIsTheHighestFootprintOfTheWholeHeapAcrossThreads) {
  // Each block costs its bytes and a header; the header's size is what one byte adds over none.
  void* probe = callmem_allocate_func(1, 1, "UNKNOWN", 0);
  // Only the one-byte probe is in use, so the footprint less 1 is the header. Later sums use this
  // measured size and no fixed number.
  const uint64_t header = usage().footprint - 1;
  callmem_deallocate_func(probe, "UNKNOWN", nullptr);
  const uint64_t base = usage().max_footprint;
  ASSERT_EQ(base, 1 + header);
  // Joins at once, so two threads started through this never overlap and their blocks must not be
  // added up in the peak.
  auto run = [](auto body) { std::thread(body).join(); };

  // Threads one after the other: their blocks never lived at once.
  for (int t = 0; t < 2; ++t) {
    run([] { callmem_deallocate_func(callmem_allocate_func(1, 1000, "UNKNOWN", 0), "UNKNOWN", nullptr); });
  }
  // Had the two threads' peaks been added together, this would be 2000 + 2 * header.
  EXPECT_EQ(usage().max_footprint, 1000 + header);

  // Blocks kept by a thread that ended and one of this thread live together.
  void* kept[2] = {};
  run([&kept] {
    kept[0] = callmem_allocate_func(1, 400, "UNKNOWN", 0);
    kept[1] = callmem_allocate_func(1, 400, "UNKNOWN", 0);
  });
  void* own = callmem_allocate_func(1, 300, "UNKNOWN", 0);
  // 400 + 400 + 300 bytes and three headers. Blocks count for as long as they are in use, even
  // after the thread that allocated them has ended.
  EXPECT_EQ(usage().max_footprint, 1100 + 3 * header);
  for (void* block : kept) callmem_deallocate_func(block, "UNKNOWN", nullptr);
  callmem_deallocate_func(own, "UNKNOWN", nullptr);
  own = callmem_allocate_func(1, 1090, "UNKNOWN", 0);  // below the peak once freed blocks count out
  EXPECT_EQ(usage().max_footprint, 1100 + 3 * header);
  callmem_deallocate_func(own, "UNKNOWN", nullptr);

  // Four threads hold a block each at one moment, and never more.
  constexpr int threads = 4;
  // Holds back the frees until all four threads have allocated. Without it one thread could free
  // before another allocates, and the peak would depend on timing.
  std::barrier all_allocated(threads);
  std::vector<std::thread> workers;
  for (int t = 0; t < threads; ++t) {
    workers.emplace_back([&all_allocated] {
      void* block = callmem_allocate_func(1, 2000, "UNKNOWN", 0);
      all_allocated.arrive_and_wait();
      callmem_deallocate_func(block, "UNKNOWN", nullptr);
    });
  }
  for (std::thread& worker : workers) worker.join();
  const callmem_usage end = usage();
  // 8000 bytes and four headers, which passes the earlier peak of 1100 bytes and three headers.
  EXPECT_EQ(end.max_footprint, threads * (2000 + header));
  EXPECT_EQ(end.footprint, 0u);
  EXPECT_EQ(end.blocks_in_use, 0u);
}

// Set, copy and move return null when given a null pointer and otherwise the destination. Compare
// answers -2 for a null pointer, which keeps that case apart from the ordering results -1, 0 and
// 1.
TEST_F(Heap, BlockOperationsGuardNullPointers) {
  unsigned char a[4] = {1, 2, 3, 4};
  unsigned char b[4] = {1, 2, 3, 5};
  EXPECT_EQ(callmem_set(nullptr, 0, 10), nullptr);
  EXPECT_EQ(callmem_copy(a, nullptr, 10), nullptr);
  EXPECT_EQ(callmem_copy(nullptr, a, 10), nullptr);
  EXPECT_EQ(callmem_move(a, nullptr, 10), nullptr);
  EXPECT_EQ(callmem_move(nullptr, a, 10), nullptr);
  EXPECT_EQ(callmem_compare(nullptr, a, 4), -2);
  EXPECT_EQ(callmem_compare(a, nullptr, 4), -2);
  // Must simply return, since it has no result to report a null pointer with.
  callmem_zero_secure(nullptr, 4);
  EXPECT_EQ(a[0], 1);

  // Length 0 compares as equal although the blocks differ; the difference sits in the fourth byte,
  // so three bytes are equal too.
  EXPECT_EQ(callmem_compare(a, b, 0), 0);
  EXPECT_EQ(callmem_compare(a, b, 3), 0);
  EXPECT_EQ(callmem_compare(a, b, 4), -1);
  EXPECT_EQ(callmem_compare(b, a, 4), 1);
  // Only the low byte of the value is used, so 0x1FF writes 0xFF, and a length of 2 leaves a[2] at
  // 3.
  EXPECT_EQ(callmem_set(a, 0x1FF, 2), a);
  EXPECT_EQ(a[0], 0xFF);
  EXPECT_EQ(a[2], 3);
  EXPECT_EQ(callmem_copy(a, b, 4), a);
  EXPECT_EQ(callmem_compare(a, b, 4), 0);
  unsigned char overlap[6] = {1, 2, 3, 4, 5, 6};
  // Source and destination overlap by two bytes. Copying upwards byte by byte would read bytes
  // already overwritten and give 1 2 1 2 1 2; the move must give 1 2 1 2 3 4.
  EXPECT_EQ(callmem_move(overlap + 2, overlap, 4), overlap + 2);
  const unsigned char moved[6] = {1, 2, 1, 2, 3, 4};
  EXPECT_EQ(std::memcmp(overlap, moved, 6), 0);
  callmem_zero_secure(b, 4);
  for (unsigned char byte : b) EXPECT_EQ(byte, 0);
}

TEST_F(Heap, LandingGivesBackWhatIsLeftAndTakeoffStartsEmpty) {
  // These blocks are left in use on purpose and their pointers dropped; the landing has to release
  // them.
  for (int i = 0; i < 10; ++i) ASSERT_NE(callmem_allocate_func(1, 100, "UNKNOWN", 0), nullptr);
  EXPECT_EQ(usage().blocks_in_use, 10u);
  EXPECT_EQ(callmem_unit_takeoff(), 0);  // already up
  callmem_unit_landing();
  EXPECT_EQ(callmem_unit_is_cruising(), 0);
  EXPECT_EQ(callmem_allocate_func(1, 16, "UNKNOWN", 0), nullptr);  // down: nothing is handed out
  callmem_usage figures{};
  EXPECT_EQ(callmem_get_usage(&figures), 0);
  // Puts the heap back up for the remaining checks and for TearDown. Unlike freeing, which keeps
  // the peak, a new takeoff starts the peak from 0.
  ASSERT_EQ(callmem_unit_takeoff(), 1);
  EXPECT_EQ(usage().blocks_in_use, 0u);
  EXPECT_EQ(usage().max_footprint, 0u);
  void* block = callmem_allocate_func(1, 16, "UNKNOWN", 0);
  EXPECT_NE(block, nullptr);
  callmem_deallocate_func(block, "UNKNOWN", nullptr);
}

// Of the three freed blocks only those of 100000 and 300000 bytes are kept for reuse; the one of
// 1000 is not. Kept memory leaves the in-use figures and shows up in its own.
TEST_F(Heap, KeptBlocksCountApartAndGoBackOnRequest) {
  void* blocks[] = {callmem_allocate_func(1, 100000, "UNKNOWN", 0),
                    callmem_allocate_func(1, 300000, "UNKNOWN", 0),
                    callmem_allocate_func(1, 1000, "UNKNOWN", 0)};
  for (void* block : blocks) callmem_deallocate_func(block, "UNKNOWN", nullptr);
  // The two large ones are kept, each with its header and the C library's few extra bytes.
  callmem_usage figures = usage();
  EXPECT_EQ(figures.blocks_in_use, 0u);
  EXPECT_EQ(figures.bytes_in_use, 0u);
  EXPECT_EQ(figures.kept_blocks, 2u);
  // The lower bound is 400000 bytes plus two 16-byte headers, 400032. The upper one allows less
  // than 128 extra bytes for the pair, 400160.
  EXPECT_GE(figures.kept_bytes, 400000u + 2 * 16);
  EXPECT_LT(figures.kept_bytes, 400000u + 2 * 16 + 2 * 64);
  callmem_give_back_kept();
  figures = usage();
  EXPECT_EQ(figures.kept_blocks, 0u);
  EXPECT_EQ(figures.kept_bytes, 0u);
}

TEST_F(Heap, ZlibRunsOnTheHeap) {
  const char text[] = "Kestrin Kestrin Kestrin Kestrin Kestrin Kestrin";
  z_stream stream{};
  // Both hooks must be set before deflateInit, because zlib allocates there and falls back on its
  // own allocator when they are null.
  stream.zalloc = &libz_zalloc;
  stream.zfree = &libz_zfree;
  ASSERT_EQ(deflateInit(&stream, Z_BEST_COMPRESSION), Z_OK);
  EXPECT_GT(usage().blocks_in_use, 0u);
  unsigned char packed[256];
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text));
  // Counts the closing zero byte as input as well.
  stream.avail_in = sizeof(text);
  stream.next_out = packed;
  stream.avail_out = sizeof(packed);
  // All the input and enough room for the output are given at once, so a single call with Z_FINISH
  // can reach the end of the stream.
  ASSERT_EQ(deflate(&stream, Z_FINISH), Z_STREAM_END);
  ASSERT_EQ(deflateEnd(&stream), Z_OK);
  // Shows that what zlib took from the heap came back through the free hook.
  EXPECT_EQ(usage().blocks_in_use, 0u);

  auto* zeroed = static_cast<unsigned char*>(libz_wrapper_calloc(10, 10));
  ASSERT_NE(zeroed, nullptr);
  for (int i = 0; i < 100; ++i) EXPECT_EQ(zeroed[i], 0);
  libz_wrapper_free(zeroed);
  // 65536 * 65536 is 4294967296, which would wrap to 0 in 32 bits; the calloc wrapper must refuse
  // it as the heap does.
  EXPECT_EQ(libz_wrapper_calloc(65536, 65536), nullptr);
  void* block = libz_wrapper_malloc(64);
  EXPECT_NE(block, nullptr);
  libz_wrapper_free(block);
  EXPECT_EQ(usage().blocks_in_use, 0u);
}

TEST_F(Heap, BadFreeEndsTheProcessWithFailure) {
  // In this style the child process runs the test again from its start up to the statement that
  // should die, instead of carrying on from a bare fork.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  auto* block = static_cast<unsigned char*>(callmem_allocate_func(1, 64, "UNKNOWN", 0));
  ASSERT_NE(block, nullptr);
  // Known zeros fill the block, so the bytes just before block + 32 are not left to chance when
  // that address is passed as a block.
  std::memset(block, 0, 64);
  EXPECT_EXIT(callmem_deallocate_func(block + 32, "UNKNOWN", nullptr),
              ::testing::ExitedWithCode(static_cast<int>(libmm_abort_exit_code)), "");
  // A block of another space is refused the same way.
  mspace other = libmm_create_mspace(0, 0);
  // Belongs to the other space and is never freed singly; destroying that space below releases it.
  void* foreign = libmm_mspace_malloc(other, 64);
  EXPECT_EXIT(callmem_deallocate_func(foreign, "UNKNOWN", nullptr),
              ::testing::ExitedWithCode(static_cast<int>(libmm_abort_exit_code)), "");
  libmm_destroy_mspace(other);
  // The failing frees happened in child processes, so in this one the block is still valid and is
  // freed normally.
  callmem_deallocate_func(block, "UNKNOWN", nullptr);
}

// ---- The allocator space ----

TEST(AllocatorSpace, VersionCheck) {
  // The version the code was built with must match the one it runs with; another version string or
  // a null one does not match.
  EXPECT_EQ(libmm_version_matches(libmm_built_allocator_version()), 1);
  EXPECT_EQ(libmm_version_matches("2.8.6"), 0);
  EXPECT_EQ(libmm_version_matches(nullptr), 0);
  EXPECT_STREQ(libmm_allocator_version(), libmm_built_allocator_version());
  // A second takeoff and a second landing both return 0, so a caller can tell whether its call
  // changed the state.
  ASSERT_EQ(libmm_unit_takeoff(), 1);
  EXPECT_EQ(libmm_unit_takeoff(), 0);
  EXPECT_EQ(libmm_unit_landing(), 1);
  EXPECT_EQ(libmm_unit_landing(), 0);
}

// A null space must be answered with null or 0 by each of these calls, without ending the process.
TEST(AllocatorSpace, NullSpaceIsRefusedEverywhere) {
  EXPECT_EQ(libmm_mspace_malloc(nullptr, 8), nullptr);
  EXPECT_EQ(libmm_mspace_realloc(nullptr, nullptr, 8), nullptr);
  libmm_mspace_free(nullptr, nullptr);
  EXPECT_EQ(libmm_destroy_mspace(nullptr), 0u);
  EXPECT_EQ(libmm_mspace_footprint(nullptr), 0u);
  EXPECT_EQ(libmm_mspace_max_footprint(nullptr), 0u);
  EXPECT_EQ(libmm_mspace_trim(nullptr, 0), 0);
  EXPECT_EQ(libmm_mspace_give_back_kept(nullptr), 0u);
  // Starting from 9 shows that the outputs are really set to 0 and not just left alone; the three
  // figures further down work the same way.
  size_t kept_blocks = 9, kept_bytes = 9;
  libmm_mspace_kept(nullptr, &kept_blocks, &kept_bytes);
  EXPECT_EQ(kept_blocks + kept_bytes, 0u);
  EXPECT_EQ(libmm_mspace_track_large_chunks(nullptr, 1), 0);
  size_t maximum = 9, footprint = 9, in_use = 9;
  libmm_mspace_malloc_stats_extra(nullptr, &maximum, &footprint, &in_use);
  EXPECT_EQ(maximum + footprint + in_use, 0u);
}

TEST(AllocatorSpace, LockedSpaceAndDestroyWithBlocksLeft) {
  mspace space = libmm_create_mspace(0, 1);
  ASSERT_NE(space, nullptr);
  // The call returns the previous setting: 0 at first, as tracking starts off, then 1 from the
  // call just made.
  EXPECT_EQ(libmm_mspace_track_large_chunks(space, 1), 0);
  EXPECT_EQ(libmm_mspace_track_large_chunks(space, 0), 1);
  void* a = libmm_mspace_malloc(space, 100);
  void* b = libmm_mspace_malloc(space, 200);
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  size_t maximum = 0, footprint = 0, in_use = 0;
  libmm_mspace_malloc_stats_extra(space, &maximum, &footprint, &in_use);
  EXPECT_EQ(in_use, 300u);
  EXPECT_EQ(footprint, libmm_mspace_footprint(space));
  // Destroying is allowed with both blocks still in use, and its result is the footprint the space
  // had.
  EXPECT_EQ(libmm_destroy_mspace(space), footprint);
}

TEST(AllocatorSpace, LargeFreedBlocksAreKeptForBlocksOfAboutTheirSize) {
  mspace space = libmm_create_mspace(0, 0);
  ASSERT_NE(space, nullptr);
  void* large = libmm_mspace_malloc(space, 300000);
  ASSERT_NE(large, nullptr);
  libmm_mspace_free(space, large);
  EXPECT_EQ(libmm_mspace_blocks_in_use(space), 0u);
  // A kept block counts neither as in use nor in the footprint, although its memory has not gone
  // back yet.
  EXPECT_EQ(libmm_mspace_footprint(space), 0u);
  // A block of about the size takes the kept one; one less than half its size does not.
  void* again = libmm_mspace_malloc(space, 250000);
  // The same address shows the reuse: 250000 is more than half of 300000. The 100000 bytes asked
  // for next are less than half, so they get a block of their own.
  EXPECT_EQ(again, large);
  libmm_mspace_free(space, again);
  void* small = libmm_mspace_malloc(space, 100000);
  EXPECT_NE(small, large);
  libmm_mspace_free(space, small);
  // Trimming gives the kept blocks back.
  EXPECT_EQ(libmm_mspace_trim(space, 0), 1);
  // Of many freed blocks only a bounded number stay kept; destroying the space gives them back.
  void* blocks[20];
  // All twenty are allocated before any is freed, otherwise a kept block would serve the next
  // request and there would be fewer than twenty.
  for (void*& block : blocks) block = libmm_mspace_malloc(space, 100000);
  for (void* block : blocks) libmm_mspace_free(space, block);
  const size_t released = libmm_destroy_mspace(space);
  // The result lies between 16 and 17 blocks of 100000 bytes, so sixteen were still kept, headers
  // included, and the other four had gone back when freed.
  EXPECT_GE(released, 16u * 100000u);
  EXPECT_LT(released, 17u * 100000u);
}

TEST(AllocatorSpace, AKeptBlockFreedAgainEndsTheProcessWithFailure) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  mspace space = libmm_create_mspace(0, 1);
  void* large = libmm_mspace_malloc(space, 200000);
  ASSERT_NE(large, nullptr);
  libmm_mspace_free(space, large);
  // The block is kept at this moment, so its memory is still held by the space; the second free
  // must be recognised all the same and end the process.
  EXPECT_EXIT(libmm_mspace_free(space, large),
              ::testing::ExitedWithCode(static_cast<int>(libmm_abort_exit_code)), "");
  libmm_destroy_mspace(space);
}

#ifdef PLATFORM_ADDRESS_SANITIZER
// A kept block is off limits, its header included; once reused, only the bytes handed out are open.
TEST(AllocatorSpace, KeptBlocksAreOffLimitsToTheAddressSanitizer) {
  mspace space = libmm_create_mspace(0, 0);
  ASSERT_NE(space, nullptr);
  // Volatile, so that the reads in the death tests below, whose values are dropped, are really
  // carried out.
  auto* block = static_cast<volatile unsigned char*>(libmm_mspace_malloc(space, 100000));
  ASSERT_NE(block, nullptr);
  for (size_t i = 0; i < 100000; ++i) block[i] = 0x5A;
  libmm_mspace_free(space, const_cast<unsigned char*>(block));
  // Tries the start of the 16-byte header in front of the block, then the block's first and last
  // bytes.
  for (const ptrdiff_t at : {-16, 0, 99999}) {
    EXPECT_DEATH(static_cast<void>(block[at]), "use-after-poison") << "freed, at " << at;
  }
  auto* again = static_cast<volatile unsigned char*>(libmm_mspace_malloc(space, 70000));
  // The checks below need the old block back: 70000 is over half of 100000, so it is taken from
  // the kept ones.
  ASSERT_EQ(again, block);
  for (size_t i = 0; i < 70000; ++i) again[i] = 0x33;
  // The first byte past the new size and the last byte of the old one: both lie in the reused
  // block but were not handed out this time.
  for (const ptrdiff_t at : {70000, 99999}) {
    EXPECT_DEATH(static_cast<void>(again[at]), "use-after-poison") << "reused, at " << at;
  }
  libmm_mspace_free(space, const_cast<unsigned char*>(again));
  libmm_destroy_mspace(space);
}
#endif

// The observer is a plain function pointer, so its lambda cannot capture, and the values it
// records have to be static.
TEST(AllocatorHooks, ForwardToVirtualMemoryAndTellTheObserver) {
  static int calls = 0;
  static uint64_t last_bytes = 0;
  static int32_t last_kind = -1;
  libmm_wrapper_set_trace_func([](int32_t success, int32_t kind, uint64_t bytes) {
    ++calls;
    EXPECT_EQ(success, 1);
    last_kind = kind;
    last_bytes = bytes;
  });
  void* region = libmm_wrapper_VirtualAlloc(
      nullptr, 65536, platform_MEM_RESERVE | platform_MEM_COMMIT, platform_PAGE_READWRITE);
  ASSERT_NE(region, nullptr);
  EXPECT_EQ(last_kind, 1);
  EXPECT_EQ(last_bytes, 65536u);
  platform_memory_basic_information information{};
  EXPECT_NE(libmm_wrapper_VirtualQuery(region, &information, sizeof(information)), 0u);
  // A query reaches the observer too, with 0 bytes, which makes it the second of the three calls
  // counted below.
  EXPECT_EQ(last_bytes, 0u);
  EXPECT_EQ(libmm_wrapper_VirtualFree(region, 0, platform_MEM_RELEASE), 1);
  EXPECT_EQ(last_kind, 0);
  // The release passes size 0, yet the observer is told the full 65536 bytes of the region.
  EXPECT_EQ(last_bytes, 65536u);
  EXPECT_EQ(calls, 3);
  // Removed before the test ends, so that later calls do not run this lambda with its
  // expectations.
  libmm_wrapper_set_trace_func(nullptr);
  EXPECT_EQ(libmm_wrapper_GetTickCount(), 0u);
  EXPECT_EQ(libmm_wrapper_fprintf(nullptr, "%d", 1), -1);
}

}  // namespace

// The first number is how many allocations succeed before the failure. The flag tells whether only
// the next one fails or all from there on: {2, 0} gives "ooxo" and {1, 1} gives "oxxx". With {5,
// 0} the failure lies beyond the four allocations, so none fails.
TEST_F(Heap, FailureSeamFailsTheChosenAllocations) {
  struct Case {
    uint32_t after;
    int32_t every_later;
    const char* expected;  // one letter per allocation: o succeeded, x failed
  };
  const Case cases[] = {{0, 0, "xooo"}, {2, 0, "ooxo"}, {1, 1, "oxxx"}, {5, 0, "oooo"}};
  for (const Case& c : cases) {
    callmem_fail_allocations(c.after, c.every_later);
    std::string seen;
    void* blocks[4] = {};
    for (void*& block : blocks) {
      block = callmem_allocate_func(1, 16, "UNKNOWN", 0);
      seen += block != nullptr ? 'o' : 'x';
    }
    // Disarmed before the next round, as {5, 0} would otherwise still have a failure waiting.
    callmem_fail_allocations_disarm();
    EXPECT_EQ(seen, c.expected) << c.after << " " << c.every_later;
    for (void* block : blocks) callmem_deallocate_func(block, "UNKNOWN", nullptr);
  }
}

TEST_F(Heap, FailureSeamKeepsAFailedReallocationsBlock) {
  auto* block = static_cast<uint8_t*>(callmem_allocate_func(1, 8, "UNKNOWN", 0));
  ASSERT_NE(block, nullptr);
  std::memset(block, 0xAB, 8);
  callmem_fail_allocations(0, 0);
  // The resize is refused by the seam, not by its size. The old block must stay valid with its
  // bytes, as after a size that is too large.
  EXPECT_EQ(callmem_reallocate_func(block, 1, 4096, "UNKNOWN"), nullptr);
  EXPECT_EQ(callmem_failed_allocations(), 1u);
  EXPECT_EQ(block[7], 0xAB);
  // A free through reallocation to 0 never fails.
  callmem_fail_allocations(0, 1);
  // Armed to fail all allocations from the first, yet the block is freed, as the count of 0 below
  // shows; the null returned here is the normal answer to a size of 0.
  EXPECT_EQ(callmem_reallocate_func(block, 0, 1, "UNKNOWN"), nullptr);
  callmem_fail_allocations_disarm();
  EXPECT_EQ(usage().blocks_in_use, 0u);
}
