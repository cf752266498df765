/*
 * Drives the object registry through its public calls and checks the exact numbers it hands back.
 * Registering a class gives an id with the class number in the bits from 22 up; creating an object
 * gives that id plus a slot number from 1, and this handle leads to the record until the object is
 * destroyed. A class can be unregistered once it has no live object. One fixture brings the
 * registry and the units under it up and down around each test, so ids and slots start from the
 * beginning. The later tests also compare the heap's block count with a reading taken earlier,
 * make allocations fail on purpose, and run look-ups against threads that create and destroy.
 */
#include "rootclass/rootclass.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstddef>
#include <string>
#include <thread>
#include <vector>

#include "callmem/callmem.h"
#include "callthrd/callthrd.h"
#include "libmm/libmm.h"
#include "platform/platform-poison.h"

namespace {

// gtest builds a new fixture object for each test, so no class, name or slot carries over from one
// test to the next. Tests that expect a literal id such as 0x00400000 depend on this.
class Registry : public ::testing::Test {
 protected:
  // A failed ASSERT here makes gtest skip the test body, so no test runs on a registry that did
  // not come up.
  void SetUp() override {
    ASSERT_EQ(libmm_unit_takeoff(), 1);
    ASSERT_EQ(callmem_unit_takeoff(), 1);
    ASSERT_EQ(callthrd_unit_takeoff(), 1);
    ASSERT_EQ(rootclass_unit_takeoff(), 1);
  }
  // The reverse of the order in SetUp: the registry lands while the heap that holds its records is
  // still up.
  void TearDown() override {
    rootclass_unit_landing();
    callthrd_unit_landing();
    callmem_unit_landing();
    libmm_unit_landing();
  }
};

TEST_F(Registry, RegistrationRules) {
  struct Case {
    std::string name;
    uint32_t maximum;
    uint32_t size;
    bool accepted;
  };
  // All rows register into one registry, so their order matters: the second "abcd" is refused
  // because the first was accepted. The rows pin both ends of each range: names of 4 to 25
  // characters, a maximum of 1 to 4194303 (2^22 - 1, the largest slot number that fits under the
  // class number) and a record size of 1 to 32768. The name with the two bytes C3 A9 is 5 bytes
  // long, so it is its characters that are refused, not its length.
  const Case cases[] = {
      {"abc", 1, 1, false},                          // 3 characters
      {"abcd", 1, 1, true},                          // 4 characters
      {std::string(25, 'x'), 1, 1, true},            // 25 characters
      {std::string(26, 'y'), 1, 1, false},           // 26 characters
      {"bmp-m", 65536, 8, true},
      {"has_underscore", 1, 1, false},
      {"has space", 1, 1, false},
      {"caf\xC3\xA9", 1, 1, false},
      {"Mixed-Case-09", 4194303, 1, true},
      {"too-many", 4194304, 1, false},
      {"no-objects", 0, 1, false},
      {"empty-record", 1, 0, false},
      {"big-record", 1, 32768, true},
      {"huge-record", 1, 32769, false},
      {"abcd", 1, 1, false},                         // the same name again
      {"ABCD", 1, 1, true},                          // names are case-sensitive
  };
  for (const Case& c : cases) {
    const rootclass_classid id = rootclass_classid_register(c.name.c_str(), c.maximum, c.size);
    EXPECT_EQ(id != 0, c.accepted) << c.name;
    if (id != 0) {
      // The low 22 bits of an id must be zero, because a handle is the id with a slot number in
      // those bits.
      EXPECT_EQ(id & 0x3FFFFF, 0u);
    }
  }
  EXPECT_EQ(rootclass_classid_register(nullptr, 1, 1), 0u);
}

TEST_F(Registry, FirstHandleAndSlotReuse) {
  // The first class after a takeoff has number 1, and 1 << 22 is 0x00400000. Its objects then
  // count up from slot 1, which leaves slot 0 to mean the class itself.
  const rootclass_classid id = rootclass_classid_register("first", 3, 16);
  ASSERT_EQ(id, 0x00400000u);
  const rootclass_object a = rootclass_object_create(id);
  const rootclass_object b = rootclass_object_create(id);
  const rootclass_object c = rootclass_object_create(id);
  EXPECT_EQ(a, 0x00400001u);
  EXPECT_EQ(b, 0x00400002u);
  EXPECT_EQ(c, 0x00400003u);
  EXPECT_EQ(rootclass_object_create(id), 0u);  // full
  EXPECT_EQ(rootclass_get_instance_count(id), 3);

  // Records are zero-filled and distinct.
  auto* record = static_cast<unsigned char*>(rootclass_object_get_storage(id, b));
  ASSERT_NE(record, nullptr);
  for (int i = 0; i < 16; ++i) EXPECT_EQ(record[i], 0);
  record[0] = 0xAB;
  // Asking for the record of a after writing to that of b shows that two live objects do not share
  // one address.
  EXPECT_NE(rootclass_object_get_storage(id, a), record);

  // A destroyed slot is handed out first, last destroyed first.
  ASSERT_EQ(rootclass_object_destroy(id, a), 1);
  // With a destroyed before c, the next creation must return c and the one after it a. Between the
  // destroy and that creation the handle is refused; afterwards the same number is valid again and
  // names a new object, so a handle carries no trace of which object it was made for.
  ASSERT_EQ(rootclass_object_destroy(id, c), 1);
  EXPECT_EQ(rootclass_object_is(id, c), 0);
  EXPECT_EQ(rootclass_object_get_storage(id, c), nullptr);
  EXPECT_EQ(rootclass_object_create(id), c);
  EXPECT_EQ(rootclass_object_create(id), a);
  auto* reused = static_cast<unsigned char*>(rootclass_object_get_storage(id, a));
  ASSERT_NE(reused, nullptr);
  EXPECT_EQ(reused[0], 0);
}

TEST_F(Registry, HandleChecks) {
  const rootclass_classid first = rootclass_classid_register("class-a", 4, 8);
  const rootclass_classid second = rootclass_classid_register("class-b", 4, 8);
  ASSERT_NE(first, 0u);
  ASSERT_NE(second, 0u);
  // Both objects sit in slot 1 of their class, so the two handles differ in the class number
  // alone. A check that looked only at the slot would accept the wrong one.
  const rootclass_object a = rootclass_object_create(first);
  const rootclass_object b = rootclass_object_create(second);
  ASSERT_NE(a, 0u);
  ASSERT_NE(b, 0u);

  struct Case {
    const char* what;
    rootclass_classid classid;
    rootclass_object handle;
    bool live;
  };
  // With a maximum of 4, first + 5 is one slot past the end, while first + 2 is in range but was
  // not handed out. The row with first + 1 as class id passes the value of a itself, which must
  // not be taken for a class.
  const Case cases[] = {
      {"own class", first, a, true},
      {"other class's id", second, a, false},
      {"other class's handle", first, b, false},
      {"slot part 0", first, first, false},
      {"slot beyond the maximum", first, first + 5, false},
      {"free slot", first, first + 2, false},
      {"class id with slot bits", first + 1, a, false},
      {"no class", 0, a, false},
      {"unknown class", 0x3FF00000u, 0x3FF00001u, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(rootclass_object_is(c.classid, c.handle), c.live ? 1 : 0) << c.what;
    EXPECT_EQ(rootclass_object_get_storage(c.classid, c.handle) != nullptr, c.live) << c.what;
    if (!c.live) {
      // Destroy is tried just on the rows expected to be refused, so the live object a is still
      // there for the checks after the loop.
      EXPECT_EQ(rootclass_object_destroy(c.classid, c.handle), 0) << c.what;
    }
  }
  EXPECT_EQ(rootclass_object_destroy(first, a), 1);
  EXPECT_EQ(rootclass_object_destroy(first, a), 0);  // double destroy
  // The refused calls that mixed up the two classes must have left the second class's object
  // alone.
  EXPECT_EQ(rootclass_object_is(second, b), 1);
}

TEST_F(Registry, UnregisterRules) {
  // A maximum of 1 leaves a single possible handle, so each creation after a destroy must return
  // the same number.
  const rootclass_classid id = rootclass_classid_register("names", 1, 4);
  const rootclass_object object = rootclass_object_create(id);
  ASSERT_NE(object, 0u);
  EXPECT_EQ(rootclass_classid_unregister(id), 0);  // a live object
  EXPECT_EQ(rootclass_object_is(id, object), 1);   // still usable
  EXPECT_EQ(rootclass_object_destroy(id, object), 1);
  EXPECT_EQ(rootclass_object_create(id), object);  // maximum 1: the same handle again
  EXPECT_EQ(rootclass_object_destroy(id, object), 1);
  EXPECT_EQ(rootclass_classid_unregister(id), 1);
  EXPECT_EQ(rootclass_classid_unregister(id), 0);
  // -1 tells a class that is gone from one that merely has no objects, which would report 0.
  EXPECT_EQ(rootclass_get_instance_count(id), -1);
  EXPECT_EQ(rootclass_object_create(id), 0u);
  EXPECT_EQ(rootclass_classid_register("names", 1, 4), 0u);  // the name stays taken
  EXPECT_EQ(rootclass_classid_unregister(0), 0);
  EXPECT_EQ(rootclass_classid_unregister(id | 1), 0);
}

TEST_F(Registry, AtMost1023RegistrationsSinceTakeoff) {
  char name[16];
  rootclass_classid last = 0;
  // Every second class is unregistered at once. If that gave its number back, the last id would
  // fall short of 1023 << 22, so the check after the loop shows that numbers are used up even by
  // classes that no longer exist.
  for (uint32_t i = 0; i < rootclass_max_classes; ++i) {
    std::snprintf(name, sizeof(name), "class-%u", i);
    last = rootclass_classid_register(name, 1, 1);
    ASSERT_NE(last, 0u) << i;
    if (i % 2 == 0) {
      ASSERT_EQ(rootclass_classid_unregister(last), 1);
    }
  }
  EXPECT_EQ(last, 1023u << 22);
  EXPECT_EQ(rootclass_classid_register("one-more", 1, 1), 0u);  // unregistered ones still count

  // After landing and a new takeoff the registry is empty again.
  rootclass_unit_landing();
  EXPECT_EQ(rootclass_classid_register("one-more", 1, 1), 0u);  // down
  // The registry is brought up again by hand, which also leaves it up for TearDown.
  ASSERT_EQ(rootclass_unit_takeoff(), 1);
  // "class-0" was taken before the landing. Its acceptance with the first id shows that both the
  // names and the class numbers start over.
  EXPECT_EQ(rootclass_classid_register("class-0", 1, 1), 0x00400000u);
}

TEST_F(Registry, ObjectsFromManyThreads) {
  // Four threads of 1000 objects each come to exactly the maximum of 4000, so no creation may be
  // refused even when all of them are live at once, and a slot lost to a race would show up as a
  // refusal.
  const rootclass_classid id = rootclass_classid_register("shared", 4000, 32);
  ASSERT_NE(id, 0u);
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    // An ASSERT that fails inside a thread's function returns from that function only; gtest still
    // records the failure for the test.
    threads.emplace_back([id] {
      std::vector<rootclass_object> mine;
      for (int i = 0; i < 1000; ++i) {
        const rootclass_object handle = rootclass_object_create(id);
        ASSERT_NE(handle, 0u);
        *static_cast<rootclass_object*>(rootclass_object_get_storage(id, handle)) = handle;
        mine.push_back(handle);
      }
      // Each record holds its own handle. If two threads had been given one record, the later
      // write would have replaced the earlier and this comparison would fail.
      for (rootclass_object handle : mine) {
        ASSERT_EQ(*static_cast<rootclass_object*>(rootclass_object_get_storage(id, handle)),
                  handle);
        ASSERT_EQ(rootclass_object_destroy(id, handle), 1);
      }
    });
  }
  // The count is exact only after all threads have ended.
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(rootclass_get_instance_count(id), 0);
  EXPECT_EQ(rootclass_classid_unregister(id), 1);
}


TEST_F(Registry, StaleHandlesStayRefusedWhileOtherThreadsCreateAndDestroy) {
  // No thread creates or destroys in the quiet class once the threads start, so its answers must
  // stay constant while the busy class changes all the time. Slot 1 is live and slot 2 destroyed.
  const rootclass_classid quiet = rootclass_classid_register("quiet", 8, 16);
  const rootclass_classid busy = rootclass_classid_register("busy", 100000, 16);
  ASSERT_NE(quiet, 0u);
  ASSERT_NE(busy, 0u);
  const rootclass_object live = rootclass_object_create(quiet);
  const rootclass_object destroyed = rootclass_object_create(quiet);
  ASSERT_NE(live, 0u);
  ASSERT_EQ(rootclass_object_destroy(quiet, destroyed), 1);
  // The address is taken before any thread runs; the readers require exactly this address on every
  // pass, so a record may not move while its object lives.
  void* const live_storage = rootclass_object_get_storage(quiet, live);
  ASSERT_NE(live_storage, nullptr);
  const rootclass_object busy_first = rootclass_object_create(busy);
  ASSERT_NE(busy_first, 0u);

  struct Case {
    const char* what;
    rootclass_classid classid;
    rootclass_object handle;
    bool live;
  };
  // The answers must hold throughout the run. The quiet class has 8 slots, so quiet + 9 is the
  // first one past the end. In the busy class at most 4 * 700 + 1 = 2801 objects are live at once,
  // and destroyed slots are handed out before fresh ones, so slot 50000 is not reached.
  const Case cases[] = {
      {"live", quiet, live, true},
      {"destroyed", quiet, destroyed, false},
      {"other class's handle", quiet, busy_first, false},
      {"own handle, other class's id", busy, live, false},
      {"0", quiet, 0, false},
      {"garbage", quiet, 0xFFFFFFFFu, false},
      {"slot part 0", quiet, quiet, false},
      {"slot at the maximum", quiet, quiet + 9, false},
      {"slot above the maximum", quiet, quiet + 0x3FFFFF, false},
      {"never used slot", quiet, quiet + 3, false},
      {"never used slot far out", busy, busy + 50000, false},
  };

  std::atomic<bool> stop{false};
  std::vector<std::thread> churners;
  for (int t = 0; t < 4; ++t) {
    churners.emplace_back([busy, &stop] {
      std::vector<rootclass_object> mine;
      uint32_t round = 0;
      while (!stop.load()) {
        // Up to 700 objects each: the slots handed out for the first time move the fresh mark on.
        for (int i = 0; i < 700; ++i) {
          const rootclass_object handle = rootclass_object_create(busy);
          ASSERT_NE(handle, 0u);
          auto* record = static_cast<rootclass_object*>(rootclass_object_get_storage(busy, handle));
          ASSERT_NE(record, nullptr);
          *record = handle;
          mine.push_back(handle);
        }
        for (rootclass_object handle : mine) {
          auto* record = static_cast<rootclass_object*>(rootclass_object_get_storage(busy, handle));
          ASSERT_NE(record, nullptr);
          // Between the write and this read other threads have created and destroyed in the same
          // class; reading the handle back shows that none of them was given this record.
          ASSERT_EQ(*record, handle);
          ASSERT_EQ(rootclass_object_destroy(busy, handle), 1);
          // A slot handed out again names the new object through the old handle.
          const rootclass_object again = rootclass_object_create(busy);
          ASSERT_NE(again, 0u);
          // Another thread may have taken the slot just released, and then nothing certain can be
          // said about the old handle. When this thread gets the same number back, it owns the new
          // object, so the handle must be valid.
          if (again == handle) {
            EXPECT_EQ(rootclass_object_is(busy, handle), 1);
            EXPECT_NE(rootclass_object_get_storage(busy, handle), nullptr);
          }
          ASSERT_EQ(rootclass_object_destroy(busy, again), 1);
        }
        // All handles in the list were destroyed in the loop above, so the next round starts with
        // none held.
        mine.clear();
        ++round;
      }
      EXPECT_GT(round, 0u);
    });
  }
  std::vector<std::thread> readers;
  for (int t = 0; t < 2; ++t) {
    // Capturing by reference is enough, because the readers are joined before the table and the
    // address they use go out of scope.
    readers.emplace_back([&] {
      for (int pass = 0; pass < 2000; ++pass) {
        for (const Case& c : cases) {
          ASSERT_EQ(rootclass_object_is(c.classid, c.handle), c.live ? 1 : 0) << c.what;
          void* storage = rootclass_object_get_storage(c.classid, c.handle);
          ASSERT_EQ(storage, c.live ? live_storage : nullptr) << c.what;
        }
        // Slots that the other threads are handing out and taking back: any answer, no fault.
        for (uint32_t slot = 1; slot < 3000; slot += 97) (void)rootclass_object_is(busy, busy + slot);
      }
    });
  }
  // The readers finish first and the stop flag is set after them, so the other threads keep
  // changing the busy class during all the passes.
  for (auto& thread : readers) thread.join();
  stop.store(true);
  for (auto& thread : churners) thread.join();
  // Each of these threads destroys what it created, so the object made before they started is the
  // one left.
  EXPECT_EQ(rootclass_get_instance_count(busy), 1);
  EXPECT_EQ(rootclass_object_destroy(busy, busy_first), 1);
  EXPECT_EQ(rootclass_object_destroy(quiet, live), 1);
  EXPECT_EQ(rootclass_classid_unregister(busy), 1);
  EXPECT_EQ(rootclass_classid_unregister(quiet), 1);
  EXPECT_EQ(rootclass_object_is(quiet, live), 0);
}

TEST_F(Registry, HandlesFollowTheFreeListOverThousandsOfSlots) {
  // Creation order and reuse order: fresh slots in order, then destroyed ones, last destroyed
  // first.
  const rootclass_classid id = rootclass_classid_register("paged", 3000, 4);
  ASSERT_NE(id, 0u);
  // Slots count from 0 in this test while handles count from 1, hence id + slot + 1.
  for (uint32_t slot = 0; slot < 3000; ++slot) ASSERT_EQ(rootclass_object_create(id), id + slot + 1);
  EXPECT_EQ(rootclass_object_create(id), 0u);  // full
  const uint32_t destroyed[] = {5, 2999, 1024, 1023, 0};
  for (uint32_t slot : destroyed) ASSERT_EQ(rootclass_object_destroy(id, id + slot + 1), 1);
  EXPECT_EQ(rootclass_get_instance_count(id), 2995);
  // Walking the list backwards gives last destroyed first: 0, 1023, 1024, 2999, 5. The five
  // creations fill the class again, so the next one is refused.
  for (int i = 4; i >= 0; --i) EXPECT_EQ(rootclass_object_create(id), id + destroyed[i] + 1);
  EXPECT_EQ(rootclass_object_create(id), 0u);
  for (uint32_t slot = 0; slot < 3000; ++slot) ASSERT_EQ(rootclass_object_destroy(id, id + slot + 1), 1);
  EXPECT_EQ(rootclass_classid_unregister(id), 1);
}
}  // namespace

namespace {

TEST_F(Registry, OneClassUnitLifeCycle) {
  rootclass_unit_class unit{};
  ASSERT_EQ(rootclass_unit_class_takeoff(&unit, "owned", 2, 8), 1);
  EXPECT_EQ(unit.up, 1);
  const rootclass_classid id = unit.id;
  EXPECT_EQ(rootclass_unit_class_takeoff(&unit, "owned", 2, 8), 0);  // already up: unchanged
  EXPECT_EQ(unit.id, id);

  // A live object makes the landing report 0, yet the unit is down and the class stays registered.
  const rootclass_object object = rootclass_object_create(id);
  ASSERT_NE(object, 0u);
  EXPECT_EQ(rootclass_unit_class_landing(&unit), 0);
  EXPECT_EQ(unit.up, 0);
  // The id stays usable after the landing that reported 0: the object is still live and counted,
  // and it stays so until the registry itself lands.
  EXPECT_EQ(rootclass_get_instance_count(id), 1);
  EXPECT_EQ(rootclass_unit_class_landing(&unit), 0);  // down: nothing to do

  // The name stays taken, so the unit cannot take off again before the registry lands.
  EXPECT_EQ(rootclass_unit_class_takeoff(&unit, "owned", 2, 8), 0);
  EXPECT_EQ(unit.up, 0);

  // The other outcome: with no live object the landing reports 1 and unregisters the class, so its
  // count becomes -1. The unit still holds the id it had.
  rootclass_unit_class other{};
  ASSERT_EQ(rootclass_unit_class_takeoff(&other, "other", 1, 4), 1);
  EXPECT_EQ(rootclass_unit_class_landing(&other), 1);
  EXPECT_EQ(rootclass_get_instance_count(other.id), -1);
}

}  // namespace

namespace {

// The value is set to the object's own handle, so a look-up that led to a wrong record would show
// as a different number.
struct unit_record {
  uint32_t value;
};

// A class unit's own look-up reads the slot word itself: it must answer every handle as the
// registry does, also while other threads hand slots out and take them back.
TEST_F(Registry, ClassUnitLookUpAnswersAsTheRegistry) {
  rootclass_class_unit<unit_record> unit;
  EXPECT_EQ(unit.find(1), nullptr);  // down
  ASSERT_EQ(unit.takeoff("looked-up", 4000), 1);
  const rootclass_classid other = rootclass_classid_register("elsewhere", 4, 4);
  ASSERT_NE(other, 0u);
  // The two creations take slots 1 and 2; the second is then destroyed, which gives one live
  // handle and one stale one to compare.
  const rootclass_object live = unit.create();
  const rootclass_object destroyed = unit.create();
  const rootclass_object foreign = rootclass_object_create(other);
  ASSERT_NE(live, 0u);
  ASSERT_NE(foreign, 0u);
  ASSERT_EQ(unit.destroy(destroyed, [](unit_record*) {}), 1);
  // The class id is recovered by clearing the slot bits of a handle of the class.
  const rootclass_classid id = live & ~rootclass_slot_mask;
  // Covers the edges of the slot range for a maximum of 4000: the bare id, a slot not handed out
  // yet, the last slot, the one after it and the largest number the slot bits can hold.
  const rootclass_object handles[] = {live,        destroyed,          foreign,   0,
                                      0xFFFFFFFFu, id,                 id + 3,    id + 4000,
                                      id + 4001,   id + 0x3FFFFF,      other + 1, live | 0x400000};
  for (const rootclass_object h : handles) {
    // The registry's answer is the reference here, so the unit has to agree both on the address
    // and on whether the handle is live.
    EXPECT_EQ(static_cast<void*>(unit.find(h)), rootclass_object_get_storage(id, h)) << h;
    EXPECT_EQ(unit.is(h), rootclass_object_is(id, h)) << h;
  }
  EXPECT_NE(unit.find(live), nullptr);
  EXPECT_EQ(unit.find(destroyed), nullptr);

  std::atomic<bool> stop{false};
  std::thread churner([&] {
    std::vector<rootclass_object> mine;
    while (!stop.load()) {
      // 500 objects plus the one kept live stay far below the maximum of 4000, so a creation that
      // returns 0 is an error and not a full class.
      for (int i = 0; i < 500; ++i) {
        const rootclass_object h = unit.create();
        ASSERT_NE(h, 0u);
        unit.find(h)->value = h;
        mine.push_back(h);
      }
      for (const rootclass_object h : mine) {
        ASSERT_EQ(unit.find(h)->value, h);
        ASSERT_EQ(unit.destroy(h, [](unit_record* r) { r->value = 0; }), 1);
      }
      mine.clear();
    }
  });
  for (int pass = 0; pass < 2000; ++pass) {
    ASSERT_EQ(unit.find(live), rootclass_object_get_storage(id, live));
    // The results are dropped without reading through them: the other thread may destroy any of
    // these objects at once, so both null and an address are right answers.
    for (uint32_t slot = 1; slot < 1000; slot += 37) (void)unit.find(id + slot);
  }
  stop.store(true);
  churner.join();

  // Landing reports 1 only with no live object left, so the one kept throughout must go first.
  // After that the unit is down and refuses even a handle that used to be valid.
  ASSERT_EQ(unit.destroy(live, [](unit_record*) {}), 1);
  EXPECT_EQ(unit.landing(), 1);
  EXPECT_EQ(unit.find(live), nullptr);
  EXPECT_EQ(rootclass_object_destroy(other, foreign), 1);
}

}  // namespace

namespace {

// Reads the heap's present figure. The tests compare it with an earlier reading, so blocks held
// for other purposes cancel out.
uint64_t blocks_in_use() {
  callmem_usage usage{};
  callmem_get_usage(&usage);
  return usage.blocks_in_use;
}

// Small records share heap blocks: whatever order objects are destroyed in, every record comes back
// zero-filled and apart from the others, each live record counts as one block in the heap's
// figures, and the heap holds no block once the class has no live object.
TEST_F(Registry, RecordsOfEveryOrderComeBackAndLeaveNoHeapBlock) {
  struct Case {
    const char* name;
    uint32_t size;
    uint32_t count;
    int order;  // 0 last created first, 1 first created first, 2 scattered
  };
  // The count is also the class's maximum, so creating that many fills the class. The sizes 512
  // and 513 lie on either side of the limit up to which records share a block.
  const Case cases[] = {
      {"tiny-lifo", 1, 300, 0},         {"tiny-fifo", 1, 300, 1},
      {"mid-interleaved", 144, 200, 2}, {"largest-carved", 512, 70, 2},
      {"own-blocks", 513, 20, 2},       {"one-per-class", 64, 1, 0},
      {"grown-blocks", 48, 3000, 2},  // blocks that grow up to their largest
  };
  for (const Case& c : cases) {
    const rootclass_classid id = rootclass_classid_register(c.name, c.count, c.size);
    ASSERT_NE(id, 0u) << c.name;
    // Read after the registration, so whatever the class itself holds on the heap is part of the
    // baseline.
    const uint64_t blocks_registered = blocks_in_use();
    // Each live object's record holds its own fill byte.
    std::vector<rootclass_object> live;
    std::vector<unsigned char> fills;
    unsigned char next_fill = 1;
    auto create = [&]() {
      const rootclass_object h = rootclass_object_create(id);
      ASSERT_NE(h, 0u) << c.name;
      auto* r = static_cast<unsigned char*>(rootclass_object_get_storage(id, h));
      ASSERT_NE(r, nullptr) << c.name;
      // Fill bytes are never 0, so a record handed out again without being cleared would be caught
      // here.
      for (uint32_t b = 0; b < c.size; ++b) ASSERT_EQ(r[b], 0) << c.name;
      for (uint32_t b = 0; b < c.size; ++b) r[b] = next_fill;
      live.push_back(h);
      fills.push_back(next_fill);
      // Each live record counts as one heap block, whichever block holds it.
      EXPECT_EQ(blocks_in_use(), blocks_registered + live.size()) << c.name;
      // Runs through 1 to 250 and then starts over: 250 % 250 + 1 is 1.
      next_fill = static_cast<unsigned char>(next_fill % 250 + 1);
    };
    // Reads every byte of every live record, which shows that neither a creation nor a destroy has
    // written into a neighbour in the same block.
    auto check_fills = [&]() {
      for (size_t i = 0; i < live.size(); ++i) {
        auto* r = static_cast<unsigned char*>(rootclass_object_get_storage(id, live[i]));
        ASSERT_NE(r, nullptr) << c.name;
        for (uint32_t b = 0; b < c.size; ++b) ASSERT_EQ(r[b], fills[i]) << c.name << " " << i;
      }
    };
    auto destroy_at = [&](size_t i) {
      ASSERT_EQ(rootclass_object_destroy(id, live[i]), 1) << c.name;
      // Handle and fill byte are removed at the same index, because the two lists are matched by
      // position.
      live.erase(live.begin() + static_cast<std::ptrdiff_t>(i));
      fills.erase(fills.begin() + static_cast<std::ptrdiff_t>(i));
      EXPECT_EQ(blocks_in_use(), blocks_registered + live.size()) << c.name;
    };
    // The order's next victim among the live objects.
    size_t step = 0;
    auto victim = [&]() -> size_t {
      if (c.order == 0) return live.size() - 1;
      if (c.order == 1) return 0;
      // A fixed stride gives an order that looks scattered but is the same on each run. With 200
      // live objects the first pick is 7919 % 200 = 119, and with 199 left the second is 15838 %
      // 199 = 117.
      return (++step * 7919) % live.size();
    };
    for (uint32_t i = 0; i < c.count; ++i) create();
    EXPECT_EQ(rootclass_object_create(id), 0u) << c.name;  // full
    check_fills();
    // Half of them go and as many come back: the freed records are handed out again.
    const uint32_t half = (c.count + 1) / 2;
    for (uint32_t i = 0; i < half; ++i) destroy_at(victim());
    check_fills();
    for (uint32_t i = 0; i < half; ++i) create();
    EXPECT_EQ(rootclass_object_create(id), 0u) << c.name;
    check_fills();
    while (!live.empty()) {
      destroy_at(victim());
      // Checking all records after each destroy would cost far more with 3000 of them, so the full
      // check runs at every sixteenth size.
      if (live.size() % 16 == 0) check_fills();
    }
    EXPECT_EQ(rootclass_get_instance_count(id), 0) << c.name;
    EXPECT_EQ(blocks_in_use(), blocks_registered) << c.name;
    EXPECT_EQ(rootclass_classid_unregister(id), 1) << c.name;
  }
}

// Every object created counts as one allocation for the heap's failure seam, whether its record
// needs a new heap block or fits in one the class holds; a refused creation changes nothing.
TEST_F(Registry, EveryCreationIsOneAllocationForTheFailureSeam) {
  // 8 and 512 are sizes that share heap blocks and 600 is one that gets its own, so both ways of
  // finding a record go through the same checks.
  for (uint32_t size : {8u, 512u, 600u}) {
    const std::string name = "seam-" + std::to_string(size);
    const rootclass_classid id = rootclass_classid_register(name.c_str(), 100, size);
    ASSERT_NE(id, 0u);
    std::vector<rootclass_object> objects;
    // The objects of earlier rounds are kept, 0 + 1 + 5 + 40 = 46 in all. That is below the
    // maximum of 100, so the refusal comes from the heap and not from a full class.
    for (uint32_t after : {0u, 1u, 5u, 40u}) {
      const uint64_t blocks = blocks_in_use();
      const int32_t live = rootclass_get_instance_count(id);
      // Armed to let this many allocations through and refuse the next one.
      callmem_fail_allocations(after, 0);
      for (uint32_t i = 0; i < after; ++i) {
        const rootclass_object h = rootclass_object_create(id);
        ASSERT_NE(h, 0u) << size << " " << after;
        objects.push_back(h);
      }
      // Read after the creations that succeed, so the comparison below covers the refused one
      // alone.
      const uint64_t blocks_made = blocks_in_use();
      EXPECT_EQ(rootclass_object_create(id), 0u) << size << " " << after;
      EXPECT_EQ(callmem_failed_allocations(), 1u) << size << " " << after;
      // Disarmed before the next round, whose creations have to succeed again.
      callmem_fail_allocations_disarm();
      EXPECT_EQ(blocks_in_use(), blocks_made) << size << " " << after;
      EXPECT_EQ(rootclass_get_instance_count(id), live + static_cast<int32_t>(after));
      EXPECT_GE(blocks_made, blocks);
    }
    for (rootclass_object h : objects) ASSERT_EQ(rootclass_object_destroy(id, h), 1);
    EXPECT_EQ(rootclass_classid_unregister(id), 1);
  }
}

// Objects made and destroyed many at a time behave as one at a time: a batch that cannot be made
// whole (class full, heap refusing) leaves nothing behind, and a destroy skips every handle that
// names no live object of the class.
TEST_F(Registry, ManyObjectsAtOnceAreAllOrNone) {
  for (uint32_t size : {8u, 600u}) {
    const std::string name = "many-" + std::to_string(size);
    // After the batch of four, a maximum of 6 leaves room for two: a batch of three must fail on
    // the class, while a batch of two can fail only on the heap.
    const rootclass_classid id = rootclass_classid_register(name.c_str(), 6, size);
    const rootclass_classid other = rootclass_classid_register(("other-" + name).c_str(), 2, 8);
    ASSERT_NE(id, 0u);
    ASSERT_NE(other, 0u);
    const uint64_t blocks = blocks_in_use();
    rootclass_object made[7] = {};
    ASSERT_EQ(rootclass_object_create_many(id, 4, made), 1) << size;
    EXPECT_EQ(rootclass_get_instance_count(id), 4);
    for (uint32_t i = 0; i < 4; ++i) {
      auto* bytes = static_cast<unsigned char*>(rootclass_object_get_storage(id, made[i]));
      ASSERT_NE(bytes, nullptr) << size << " " << i;
      for (uint32_t b = 0; b < size; ++b) ASSERT_EQ(bytes[b], 0) << size;
      bytes[0] = 1;
      for (uint32_t j = 0; j < i; ++j) EXPECT_NE(made[i], made[j]);
    }
    // Refused whole: the class has room for two more, then the heap refuses the second of two.
    const uint64_t blocks_made = blocks_in_use();
    // Preset to a value other than 0, so the later check proves that refused calls clear the
    // output. The last element is covered by the batch of three, as the next batch asks for just
    // two.
    rootclass_object refused[3] = {1, 1, 1};
    EXPECT_EQ(rootclass_object_create_many(id, 3, refused), 0) << size;
    // One allocation succeeds and the second fails, so the batch has already made an object that
    // it must take back.
    callmem_fail_allocations(1, 0);
    EXPECT_EQ(rootclass_object_create_many(id, 2, refused), 0) << size;
    EXPECT_EQ(callmem_failed_allocations(), 1u);
    callmem_fail_allocations_disarm();
    for (rootclass_object h : refused) EXPECT_EQ(h, 0u);
    EXPECT_EQ(rootclass_get_instance_count(id), 4);
    EXPECT_EQ(blocks_in_use(), blocks_made);
    // An empty batch counts as made.
    EXPECT_EQ(rootclass_object_create_many(id, 0, refused), 1);
    // Skipped: 0, a handle named twice, a handle of another class, a destroyed one.
    const rootclass_object foreign = rootclass_object_create(other);
    ASSERT_EQ(rootclass_object_destroy(id, made[3]), 1);
    // Three of the seven entries count: made[0], the first made[1] and made[2]. The second made[1]
    // names an object that the same call has already destroyed.
    const rootclass_object batch[] = {made[0], 0, made[1], made[1], foreign, made[2], made[3]};
    EXPECT_EQ(rootclass_object_destroy_many(id, batch, 7), 3) << size;
    EXPECT_EQ(rootclass_get_instance_count(id), 0);
    EXPECT_EQ(rootclass_object_is(other, foreign), 1);
    EXPECT_EQ(rootclass_object_destroy(other, foreign), 1);
    EXPECT_EQ(blocks_in_use(), blocks);
    EXPECT_EQ(rootclass_object_destroy_many(id, nullptr, 3), 0);
    EXPECT_EQ(rootclass_classid_unregister(id), 1);
    EXPECT_EQ(rootclass_classid_unregister(other), 1);
  }
}

}  // namespace

namespace {

#ifdef PLATFORM_ADDRESS_SANITIZER
// A destroyed record whose block lives on (a neighbour keeps it) is still caught when read.
TEST_F(Registry, DestroyedRecordsStayOffLimitsToTheAddressSanitizer) {
  const rootclass_classid id = rootclass_classid_register("poisoned", 8, 32);
  ASSERT_NE(id, 0u);
  // Keeps the shared block alive after the other object is destroyed; without it the block could
  // go back to the heap, which is a different case from the one tested.
  const rootclass_object neighbour = rootclass_object_create(id);
  const rootclass_object h = rootclass_object_create(id);
  // Volatile forces the read to take place, since its value is not used and the compiler could
  // otherwise drop it.
  auto* r = static_cast<volatile unsigned char*>(rootclass_object_get_storage(id, h));
  ASSERT_NE(r, nullptr);
  ASSERT_EQ(rootclass_object_destroy(id, h), 1);
  // gtest runs the statement in a child process, so the test goes on after the crash. The text to
  // match is the sanitizer's report for memory marked off limits by hand, which differs from its
  // report for a freed heap block.
  EXPECT_DEATH(static_cast<void>(r[0]), "use-after-poison");
  ASSERT_EQ(rootclass_object_destroy(id, neighbour), 1);
  EXPECT_EQ(rootclass_classid_unregister(id), 1);
}
#endif

}  // namespace
