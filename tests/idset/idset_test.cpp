/*
 * Checks identifier sets, which map texts to 32-bit object values, through their handle-based
 * calls: registering, lookup, clearing, copying, wrong handles and the size limit. Each test runs
 * between the takeoff and landing of the units it needs, and the heap block count at the end must
 * equal the one at the start. Handles made by the fixture's helpers are destroyed by the fixture;
 * a test that creates a handle directly destroys it itself.
 */
#include "idset/idset.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "callmem/callmem.h"
#include "libmm/libmm.h"
#include "rootclass/rootclass.h"
#include "ustring/ustring.h"

namespace {

class IdSets : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(libmm_unit_takeoff(), 1);
    ASSERT_EQ(callmem_unit_takeoff(), 1);
    ASSERT_EQ(rootclass_unit_takeoff(), 1);
    ASSERT_EQ(ustring_unit_takeoff(), 1);
    ASSERT_EQ(idset_unit_takeoff(), 1);
    // Taken once all units are up, so blocks they allocate while starting do not count as left
    // behind.
    blocks_at_start_ = blocks_in_use();
  }
  // Order matters: objects go first, then the blocks are counted, then the units land in reverse
  // order of takeoff. The checks are EXPECT, so a leak is reported and the landings still run.
  void TearDown() override {
    for (idset set : sets_) idset_object_destroy(set);
    for (ustring s : strings_) ustring_object_destroy(s);
    EXPECT_EQ(blocks_in_use(), blocks_at_start_) << "heap blocks left behind";
    EXPECT_EQ(idset_unit_landing(), 1);
    EXPECT_EQ(ustring_unit_landing(), 1);  // no identifier copy is left alive
    rootclass_unit_landing();
    callmem_unit_landing();
    libmm_unit_landing();
  }
  static uint64_t blocks_in_use() {
    callmem_usage usage{};
    callmem_get_usage(&usage);
    return usage.blocks_in_use;
  }
  // Each call makes a new handle, even for the same text. Looking up text("logo") after
  // registering another text("logo") therefore shows that identifiers match by content, not by
  // handle.
  ustring text(const char* value) {
    const ustring s = ustring_object_create();
    EXPECT_EQ(ustring_from_string(s, value, 0), 1);
    strings_.push_back(s);
    return s;
  }
  idset make_set() {
    const idset set = idset_object_create();
    EXPECT_NE(set, 0u);
    sets_.push_back(set);
    return set;
  }

 private:
  std::vector<idset> sets_;
  std::vector<ustring> strings_;
  uint64_t blocks_at_start_ = 0;
};

TEST_F(IdSets, RegisterAndLookUp) {
  const idset set = make_set();
  EXPECT_EQ(idset_get_count(set), 0);
  EXPECT_EQ(idset_register(set, text("logo"), 7), 1);
  // The refused call changes nothing: the object stays 7.
  EXPECT_EQ(idset_register(set, text("logo"), 8), 0);  // a second declaration
  EXPECT_EQ(idset_get_registered_object(set, text("logo")), 7u);
  EXPECT_EQ(idset_register(set, text("Logo"), 9), 1);  // case matters
  EXPECT_EQ(idset_get_registered_object(set, text("Logo")), 9u);
  EXPECT_EQ(idset_register(set, text(""), 1), 0);
  EXPECT_EQ(idset_register(set, 0, 1), 0);
  EXPECT_EQ(idset_register(set, text("zero"), 0), 1);  // an object of 0 may be registered
  EXPECT_EQ(idset_get_count(set), 3);

  // A lookup gives 0 both for "zero", registered with object 0, and for the absent "other"; only
  // idset_is_registered tells them apart, with 1 and 0.
  EXPECT_EQ(idset_is_registered(set, text("zero")), 1);
  EXPECT_EQ(idset_get_registered_object(set, text("zero")), 0u);
  EXPECT_EQ(idset_is_registered(set, text("other")), 0);
  EXPECT_EQ(idset_get_registered_object(set, text("other")), 0u);
  EXPECT_EQ(idset_is_registered(set, text("")), 0);
  EXPECT_EQ(idset_is_registered(set, 0), 0);
  EXPECT_EQ(idset_get_registered_object(set, 12345), 0u);
}

TEST_F(IdSets, TheSetKeepsItsOwnCopies) {
  const idset set = make_set();
  const ustring caller = ustring_object_create();
  ASSERT_EQ(ustring_from_string(caller, "font-1", 0), 1);
  ASSERT_EQ(idset_register(set, caller, 3), 1);
  // Same handle, new text: the set must still find "font-1" and must not find what the handle now
  // holds.
  ASSERT_EQ(ustring_from_string(caller, "changed", 0), 1);
  EXPECT_EQ(idset_is_registered(set, text("font-1")), 1);
  EXPECT_EQ(idset_is_registered(set, caller), 0);
  ASSERT_EQ(ustring_object_destroy(caller), 1);
  EXPECT_EQ(idset_get_registered_object(set, text("font-1")), 3u);
}

TEST_F(IdSets, ClearKeepsTheObjects) {
  const idset set = make_set();
  // Being a set itself, it can be asked afterwards whether it is still alive, which shows that
  // clearing drops entries without destroying the objects they name.
  const idset attached = make_set();  // a live object that is registered as a value
  ASSERT_EQ(idset_register(set, text("a"), attached), 1);
  ASSERT_EQ(idset_register(set, text("b"), attached), 1);
  EXPECT_EQ(idset_clear(set), 1);
  EXPECT_EQ(idset_get_count(set), 0);
  EXPECT_EQ(idset_object_is(attached), 1);
  EXPECT_EQ(idset_is_registered(set, text("a")), 0);
  EXPECT_EQ(idset_register(set, text("a"), 1), 1);  // usable again
}

TEST_F(IdSets, FullCopy) {
  const idset source = make_set();
  const idset destination = make_set();
  const idset empty = make_set();
  EXPECT_EQ(idset_full_copy(destination, empty), 1);  // empty into empty
  EXPECT_EQ(idset_get_count(destination), 0);
  ASSERT_EQ(idset_register(source, text("one"), 1), 1);
  ASSERT_EQ(idset_register(source, text("two"), 2), 1);
  EXPECT_EQ(idset_full_copy(destination, source), 1);
  EXPECT_EQ(idset_get_count(destination), 2);
  EXPECT_EQ(idset_get_registered_object(destination, text("two")), 2u);
  // Refused even though both sets hold the same two entries; nothing is merged and the count stays
  // 2.
  EXPECT_EQ(idset_full_copy(destination, source), 0);  // the destination is not empty
  EXPECT_EQ(idset_get_count(destination), 2);
  // The copies are the destination's own.
  ASSERT_EQ(idset_clear(source), 1);
  EXPECT_EQ(idset_get_registered_object(destination, text("one")), 1u);
  EXPECT_EQ(idset_full_copy(destination, 0), 0);
  EXPECT_EQ(idset_full_copy(0, source), 0);
}

TEST_F(IdSets, BadHandles) {
  const ustring s = text("x");
  // Failure is -1 here, since 0 is the valid count of an empty set.
  EXPECT_EQ(idset_get_count(0), -1);
  EXPECT_EQ(idset_get_count(s), -1);  // a handle of another class
  EXPECT_EQ(idset_object_is(s), 0);
  EXPECT_EQ(idset_clear(s), 0);
  EXPECT_EQ(idset_register(s, s, 1), 0);
  EXPECT_EQ(idset_object_destroy(s), 0);
  // The refused calls above, destroy included, must have left the string alive.
  EXPECT_EQ(ustring_object_is(s), 1);
  // Created directly because the test destroys it, then checks that the stale handle is refused.
  const idset set = idset_object_create();
  ASSERT_EQ(idset_object_destroy(set), 1);
  EXPECT_EQ(idset_object_is(set), 0);
  EXPECT_EQ(idset_register(set, s, 1), 0);
}

TEST_F(IdSets, AtMost65536Entries) {
  const idset set = make_set();
  // One string serves all 65536 identifiers, which works because the set keeps its own copies.
  const ustring id = ustring_object_create();
  for (uint32_t i = 0; i < 65536; ++i) {
    ASSERT_EQ(ustring_from_uint32(id, i, 0), 1);
    ASSERT_EQ(idset_register(set, id, i), 1) << i;
  }
  ASSERT_EQ(ustring_from_string(id, "one more", 0), 1);
  EXPECT_EQ(idset_register(set, id, 1), 0);
  EXPECT_EQ(idset_get_count(set), 65536);
  EXPECT_EQ(idset_is_registered(set, id), 0);
  // The last identifier that fitted, number 65535, must still be found after the refused one.
  ASSERT_EQ(ustring_from_uint32(id, 65535, 0), 1);
  EXPECT_EQ(idset_get_registered_object(set, id), 65535u);
  ustring_object_destroy(id);
}

}  // namespace
