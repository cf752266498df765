/*
 * Exercises a registry that maps network names to tables of functions and hands out copies of
 * them. Its calls take no registry handle, so the entries are shared by all callers, and each test
 * unregisters what it registered to leave the registry empty for the next. Tables built from
 * numbered dummies let a test see whose entry a look-up returned. The tests cover name matching,
 * required slots, the limit of 16, the release of storage, failed allocations and look-ups that
 * run during changes.
 */
#include "ucsrswitch/ucsrswitch.h"

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "ucsrva/ucsr_fixture.h"

namespace {

// A network whose operations do nothing; object_create answers its own tag so that a copied table
// can be told apart.
template <uint32_t Tag>
struct dummy {
  static uint32_t object_create() { return Tag; }
  static int32_t object(uint32_t) { return 1; }
  static int32_t path_open(uint32_t, ustring, uint32_t, uint32_t*) { return 1; }
  static int32_t coded(uint32_t, uint32_t*) { return 1; }
  static int32_t begin(uint32_t, ustring, uint32_t, const ucsr_fetch_limits*, uint32_t*, uint32_t*) {
    return 1;
  }
  static int32_t proceed(uint32_t, uint32_t, uint32_t*, ucsr_fetch_progress*, uint32_t*) { return 1; }
  static int32_t stream(uint32_t, uint32_t, mstream_handle, uint32_t*) { return 1; }
  static int32_t text(uint32_t, uint32_t, ustring, uint32_t*) { return 1; }
  static int32_t fetch(uint32_t, uint32_t, uint32_t*) { return 1; }
  static int32_t error(uint32_t, uint32_t, uint32_t*, ucsr_fetch_error*, uint32_t*) { return 1; }
  static int32_t validate(ustring, ucsr_fields_error*) { return 1; }

  // The initialiser is positional, so its 17 entries must follow the order of the struct's
  // members. One dummy serves several slots where the signatures are the same.
  static ucsr_network_functions table() {
    return {object_create, object, object, object, path_open, coded, begin, proceed, stream,
            stream, text, text, fetch, fetch, error, fetch, validate};
  }
};

using Registry = UcsrTest<unit_index_ucsrswitch>;

TEST_F(Registry, RegisterLookUpAndUnregister) {
  const ucsr_network_functions one = dummy<1>::table();
  const ucsr_network_functions two = dummy<2>::table();
  EXPECT_EQ(ucsrswitch_network_register(make("FS"), &one), 1);
  EXPECT_EQ(ucsrswitch_network_register(make("FS"), &two), 0) << "second registration of a name";
  ucsr_network_functions got{};
  ASSERT_EQ(ucsrswitch_get_network_functions(make("FS"), &got), 1);
  EXPECT_EQ(got.object_create(), 1u) << "the first entry stays";
  // Names are compared with case, so "fs" finds nothing here, and further down it fails to
  // unregister "FS", which is still there for the call after it.
  EXPECT_EQ(ucsrswitch_get_network_functions(make("fs"), &got), 0);
  EXPECT_EQ(ucsrswitch_get_network_functions(make(""), &got), 0);
  EXPECT_EQ(ucsrswitch_get_network_functions(make("FS"), nullptr), 0);
  EXPECT_EQ(ucsrswitch_network_register(make(""), &one), 0);
  EXPECT_EQ(ucsrswitch_network_register(0, &one), 0);
  EXPECT_EQ(ucsrswitch_network_register(make("X"), nullptr), 0);
  EXPECT_EQ(ucsrswitch_network_unregister(make("fs")), 0);
  EXPECT_EQ(ucsrswitch_network_unregister(make("FS")), 1);
  EXPECT_EQ(ucsrswitch_network_unregister(make("FS")), 0);
  EXPECT_EQ(ucsrswitch_get_network_functions(make("FS"), &got), 0);
}

TEST_F(Registry, EmptySlots) {
  for (int slot = 0; slot < 17; ++slot) {
    ucsr_network_functions t = dummy<1>::table();
    // The table is addressed as a row of pointers, so slot n is the n-th entry of the list in
    // table(), counted from 0.
    void** slots = reinterpret_cast<void**>(&t);
    slots[slot] = nullptr;
    // In table() these are the two text entries and the final validate; a null in another slot
    // makes the registration fail.
    const bool may_be_empty = slot == 10 || slot == 11 || slot == 16;
    EXPECT_EQ(ucsrswitch_network_register(make("NET"), &t), may_be_empty ? 1 : 0) << slot;
    // The name has to be free again for the next round: if slot 10 left NET behind, slot 11 would
    // be refused as a duplicate and not for its null.
    if (may_be_empty) {
      EXPECT_EQ(ucsrswitch_network_unregister(make("NET")), 1);
    }
  }
}

TEST_F(Registry, SixteenNetworksAtMostAndStorageFreedWhenEmpty) {
  const ucsr_network_functions t = dummy<1>::table();
  std::vector<ustring> names;
  for (int i = 0; i < 17; ++i) names.push_back(make("N" + std::string(1, static_cast<char>('A' + i))));
  const ustring fs = make("FS");
  // The names, NA to NQ, and FS are made before this count is taken, so blocks held by the strings
  // are part of the baseline and only the registry can change it.
  const uint64_t blocks_empty = heap_blocks_in_use();
  for (int i = 0; i < 16; ++i) EXPECT_EQ(ucsrswitch_network_register(names[i], &t), 1) << i;
  EXPECT_EQ(ucsrswitch_network_register(names[16], &t), 0) << "17th network";
  // Removing one in the middle moves the later ones down; they stay reachable.
  EXPECT_EQ(ucsrswitch_network_unregister(names[2]), 1);
  ucsr_network_functions got{};
  // This was the last entry, at index 15, and sits at 14 once index 2 is gone.
  EXPECT_EQ(ucsrswitch_get_network_functions(names[15], &got), 1);
  EXPECT_EQ(ucsrswitch_network_register(names[16], &t), 1);
  // The unregistered name is overwritten by the 17th one and the spare copy dropped, so the list
  // again holds exactly the 16 registered names.
  names[2] = names[16];
  names.pop_back();
  for (ustring n : names) EXPECT_EQ(ucsrswitch_network_unregister(n), 1);
  EXPECT_EQ(heap_blocks_in_use(), blocks_empty) << "storage freed";
  EXPECT_EQ(ucsrswitch_network_register(fs, &t), 1) << "allocated again";
  EXPECT_GT(heap_blocks_in_use(), blocks_empty + 1);
  EXPECT_EQ(ucsrswitch_network_unregister(fs), 1);
  EXPECT_EQ(heap_blocks_in_use(), blocks_empty);
}

TEST_F(Registry, RegistrationFailsCleanlyWithoutMemory) {
  const ucsr_network_functions t = dummy<1>::table();
  const ustring name = make("FS");
  // The point of failure moves on with n until a registration meets no failed allocation. Each
  // failed round must return 0 and leave the number of heap blocks as it was.
  for (uint32_t n = 0; n < 16; ++n) {
    const uint64_t before = heap_blocks_in_use();
    callmem_fail_allocations(n, 0);
    const int32_t ok = ucsrswitch_network_register(name, &t);
    const bool failed = callmem_failed_allocations() != 0;
    callmem_fail_allocations_disarm();
    EXPECT_EQ(ok, failed ? 0 : 1);
    if (!failed) {
      EXPECT_EQ(ucsrswitch_network_unregister(name), 1);
      break;
    }
    EXPECT_EQ(heap_blocks_in_use(), before);
  }
}

TEST_F(Registry, LookUpsOnEightThreadsWhileTheMainThreadRegisters) {
  const ucsr_network_functions fs = dummy<7>::table();
  const ucsr_network_functions test = dummy<9>::table();
  ASSERT_EQ(ucsrswitch_network_register(make("FS"), &fs), 1);
  std::atomic<bool> stop{false};
  std::atomic<int> wrong{0};
  std::vector<std::thread> threads;
  for (int i = 0; i < 8; ++i) {
    // Each thread makes its own string handles, so the registry is the only thing the look-ups
    // share with the main thread.
    threads.emplace_back([&] {
      const ustring name = ustring_object_create();
      ustring_from_string(name, "FS", 0);
      const ustring other = ustring_object_create();
      ustring_from_string(other, "TEST_NET", 0);
      while (!stop.load()) {
        ucsr_network_functions got{};
        // FS stays registered for the whole run, so a miss is an error as well as a tag other than
        // 7.
        if (ucsrswitch_get_network_functions(name, &got) != 1 || got.object_create() != 7) ++wrong;
        // TEST_NET comes and goes, so a miss is fine; only a hit with a tag other than 9 counts,
        // for instance a copy taken while the entry was changing.
        if (ucsrswitch_get_network_functions(other, &got) == 1 && got.object_create() != 9) ++wrong;
      }
      ustring_object_destroy(name);
      ustring_object_destroy(other);
    });
  }
  const ustring name = make("TEST_NET");
  for (int round = 0; round < 200; ++round) {
    // EXPECT lets the loop run on after a failure. An ASSERT would return while the threads are
    // still joinable, and destroying such threads ends the process.
    EXPECT_EQ(ucsrswitch_network_register(name, &test), 1);
    EXPECT_EQ(ucsrswitch_network_unregister(name), 1);
  }
  // The threads loop until they see this, so it must come before the joins; the count of wrong
  // results is read after them, when it is final.
  stop = true;
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(wrong.load(), 0);
  EXPECT_EQ(ucsrswitch_network_unregister(make("FS")), 1);
}

}  // namespace
