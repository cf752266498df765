#include "srvrootpaths/srvrootpaths.h"

#include <sys/mman.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "callmem/callmem.h"
#include "units/units.h"

// Allocations above 16 MiB give null instead of ending the program, so that a test can make the
// store's copy of a text fail.
extern "C" const char* __asan_default_options() {
  return "allocator_may_return_null=1:max_allocation_size_mb=16";
}
extern "C" const char* __tsan_default_options() {
  return "allocator_may_return_null=1:max_allocation_size_mb=16";
}

namespace {

class RootFolders : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(units_start_up(units_table(), units_up_to(unit_index_srvrootpaths)), 1);
    blocks_at_start_ = blocks_in_use();
  }
  void TearDown() override {
    EXPECT_EQ(srvrootpaths_clear(), 1);
    EXPECT_EQ(blocks_in_use(), blocks_at_start_) << "heap blocks left behind";
    units_shut_down(units_table(), units_up_to(unit_index_srvrootpaths));
  }
  static uint64_t blocks_in_use() {
    callmem_usage usage{};
    callmem_get_usage(&usage);
    return usage.blocks_in_use;
  }
  static srvrootpaths_paths current() {
    srvrootpaths_paths paths{};
    EXPECT_EQ(srvrootpaths_get_paths(&paths), 1);
    return paths;
  }
  static void expect_empty(const srvrootpaths_paths& paths) {
    for (uint32_t slot = 0; slot < srvrootpaths_slot_count; ++slot) {
      EXPECT_EQ(paths.path[slot], nullptr) << "slot " << slot;
    }
  }

  uint64_t blocks_at_start_ = 0;
};

TEST_F(RootFolders, LifeCycle) {
  EXPECT_EQ(srvrootpaths_unit_takeoff(), 0);  // already up
  EXPECT_EQ(srvrootpaths_unit_is_cruising(), 1);
  srvrootpaths_paths paths{{"/res/", nullptr, nullptr, nullptr, nullptr, nullptr, nullptr}};
  ASSERT_EQ(srvrootpaths_setup(&paths), 1);
  // Landing frees the texts it still holds.
  EXPECT_EQ(srvrootpaths_unit_landing(), 1);
  EXPECT_EQ(srvrootpaths_unit_landing(), 0);
  EXPECT_EQ(srvrootpaths_setup(&paths), 0);
  EXPECT_EQ(srvrootpaths_get_paths(&paths), 0);
  EXPECT_EQ(srvrootpaths_clear(), 0);
  // The class name stays taken until the registry lands: a new start begins from the bottom.
  units_shut_down(units_table(), units_up_to(unit_index_srvrootpaths));
  ASSERT_EQ(units_start_up(units_table(), units_up_to(unit_index_srvrootpaths)), 1);
  blocks_at_start_ = blocks_in_use();
  expect_empty(current());
}

TEST_F(RootFolders, GetPathsBeforeSetupGivesSevenNulls) {
  srvrootpaths_paths paths;
  std::memset(&paths, 0xA5, sizeof paths);
  ASSERT_EQ(srvrootpaths_get_paths(&paths), 1);
  expect_empty(paths);
  EXPECT_EQ(srvrootpaths_get_paths(nullptr), 0);
  EXPECT_EQ(srvrootpaths_setup(nullptr), 0);
}

TEST_F(RootFolders, SetupCopiesTheGivenSlotsAndKeepsTheOthers) {
  std::string resources = "/opt/kestrin/binaries/";
  std::string output = "/home/user/kestrin/";
  srvrootpaths_paths first{{resources.c_str(), output.c_str(), output.c_str(), nullptr, nullptr,
                            nullptr, nullptr}};
  ASSERT_EQ(srvrootpaths_setup(&first), 1);
  resources[1] = 'X';  // the store holds copies, not the caller's texts
  const srvrootpaths_paths after_first = current();
  EXPECT_STREQ(after_first.path[0], "/opt/kestrin/binaries/");
  EXPECT_STREQ(after_first.path[1], "/home/user/kestrin/");
  EXPECT_STREQ(after_first.path[2], "/home/user/kestrin/");
  EXPECT_NE(after_first.path[1], after_first.path[2]);
  for (uint32_t slot = 3; slot < srvrootpaths_slot_count; ++slot) EXPECT_EQ(after_first.path[slot], nullptr);

  // Only slot 0 given: the other six stay as they were, pointers included.
  srvrootpaths_paths only_first{{"/elsewhere/", nullptr, nullptr, nullptr, nullptr, nullptr, nullptr}};
  ASSERT_EQ(srvrootpaths_setup(&only_first), 1);
  const srvrootpaths_paths after_second = current();
  EXPECT_STREQ(after_second.path[0], "/elsewhere/");
  for (uint32_t slot = 1; slot < srvrootpaths_slot_count; ++slot) {
    EXPECT_EQ(after_second.path[slot], after_first.path[slot]) << "slot " << slot;
  }

  // The config slots, then slot 1 set again: replaced.
  srvrootpaths_paths config{{nullptr, nullptr, nullptr, "/home/user/kestrin/config",
                             "/home/user/kestrin/config", nullptr, nullptr}};
  ASSERT_EQ(srvrootpaths_setup(&config), 1);
  srvrootpaths_paths again{{nullptr, "/other/", nullptr, nullptr, nullptr, nullptr, nullptr}};
  ASSERT_EQ(srvrootpaths_setup(&again), 1);
  const srvrootpaths_paths after_all = current();
  EXPECT_STREQ(after_all.path[0], "/elsewhere/");
  EXPECT_STREQ(after_all.path[1], "/other/");
  EXPECT_STREQ(after_all.path[2], "/home/user/kestrin/");
  EXPECT_STREQ(after_all.path[3], "/home/user/kestrin/config");
  EXPECT_STREQ(after_all.path[4], "/home/user/kestrin/config");
  EXPECT_EQ(after_all.path[5], nullptr);
  EXPECT_EQ(after_all.path[6], nullptr);

  ASSERT_EQ(srvrootpaths_clear(), 1);
  expect_empty(current());
}

TEST_F(RootFolders, SetupTakesTextsThatTheStoreHandedOut) {
  srvrootpaths_paths first{{"/res/", "/out/", nullptr, nullptr, nullptr, nullptr, nullptr}};
  ASSERT_EQ(srvrootpaths_setup(&first), 1);
  const srvrootpaths_paths held = current();
  // Slot 0 takes slot 1's text while slot 1 is replaced with slot 0's, in the same call.
  srvrootpaths_paths swapped{{held.path[1], held.path[0], held.path[1], nullptr, nullptr, nullptr,
                              nullptr}};
  ASSERT_EQ(srvrootpaths_setup(&swapped), 1);
  const srvrootpaths_paths after = current();
  EXPECT_STREQ(after.path[0], "/out/");
  EXPECT_STREQ(after.path[1], "/res/");
  EXPECT_STREQ(after.path[2], "/out/");
}

TEST_F(RootFolders, AFailedCopyEmptiesEverySlot) {
  srvrootpaths_paths first{{"/res/", "/out/", "/out/", "/out/config", "/out/config", nullptr,
                            nullptr}};
  ASSERT_EQ(srvrootpaths_setup(&first), 1);
  // A text of 17 MiB outside the heap: its copy is refused.
  const size_t size = size_t{17} << 20;
  void* mapping = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  ASSERT_NE(mapping, MAP_FAILED);
  char* huge = static_cast<char*>(mapping);
  std::memset(huge, 'a', size - 1);
  huge[size - 1] = '\0';
  srvrootpaths_paths failing{{"/new-res/", nullptr, nullptr, huge, nullptr, nullptr, nullptr}};
  EXPECT_EQ(srvrootpaths_setup(&failing), 0);
  munmap(mapping, size);
  expect_empty(current());
  // The store works again afterwards.
  ASSERT_EQ(srvrootpaths_setup(&first), 1);
  EXPECT_STREQ(current().path[4], "/out/config");
}

TEST_F(RootFolders, ReadersSeeTheSevenPointersAsOneSet) {
  // Each setup writes slots 1 and 2 together; a reader must never see one changed without the
  // other. The texts are not read: setup frees the ones it replaces.
  srvrootpaths_paths both{{nullptr, "/a/", "/a/", nullptr, nullptr, nullptr, nullptr}};
  ASSERT_EQ(srvrootpaths_setup(&both), 1);
  std::atomic<bool> stop{false};
  std::atomic<int> torn{0};
  std::vector<std::thread> readers;
  for (int r = 0; r < 3; ++r) {
    readers.emplace_back([&] {
      while (!stop.load()) {
        srvrootpaths_paths seen{};
        srvrootpaths_get_paths(&seen);
        if ((seen.path[1] == nullptr) != (seen.path[2] == nullptr)) torn.fetch_add(1);
      }
    });
  }
  for (int round = 0; round < 2000; ++round) {
    if (round % 2 == 0) {
      ASSERT_EQ(srvrootpaths_clear(), 1);
    } else {
      ASSERT_EQ(srvrootpaths_setup(&both), 1);
    }
  }
  stop.store(true);
  for (std::thread& reader : readers) reader.join();
  EXPECT_EQ(torn.load(), 0);
}

}  // namespace
