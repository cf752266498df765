// Every allocating operation of identifier sets, run with each of its allocations failing in turn:
// it reports failure and leaves the set as the failure rule says, and no heap block is left behind.
#include <gtest/gtest.h>

#include <string>

#include "idset/idset.h"
#include "support/allocation_failure.h"

namespace {

class IdSetsOutOfMemory : public UnitsUpTo<unit_index_idset> {};

constexpr int32_t names = 40;

ustring name(int32_t i) {
  const ustring s = ustring_object_create();
  ustring_from_string(s, ("id-" + std::to_string(i)).c_str(), 0);
  return s;
}

idset made(int32_t count) {
  const idset set = idset_object_create();
  for (int32_t i = 0; i < count; ++i) {
    const ustring s = name(i);
    idset_register(set, s, static_cast<uint32_t>(i) + 100);
    ustring_object_destroy(s);
  }
  return set;
}

// Count, then whether each of the first identifiers is there with its object.
std::string state_of(idset set) {
  std::string out = std::to_string(idset_get_count(set)) + "|";
  for (int32_t i = 0; i < names; ++i) {
    const ustring s = name(i);
    if (idset_is_registered(set, s) == 1) {
      out += std::to_string(idset_get_registered_object(set, s)) + " ";
    }
    ustring_object_destroy(s);
  }
  return out;
}

TEST_F(IdSetsOutOfMemory, FailedOperationsLeaveTheSetAsTheRuleSays) {
  const idset source = made(names);
  const ustring fresh = name(names - 1);
  const auto destroy = [](uint32_t set) { idset_object_destroy(set); };
  const allocation_failure_case cases[] = {
      // The 33rd identifier grows both the entry array and the hash table.
      {"register", [] { return made(32); },
       [&](uint32_t set) { return idset_register(set, fresh, 7) == 1; }, state_of, destroy},
      // The destination must be empty, and a failed copy leaves it empty.
      {"full_copy", [] { return made(0); },
       [&](uint32_t set) { return idset_full_copy(set, source) == 1; }, state_of, destroy},
  };
  for (const allocation_failure_case& c : cases) {
    EXPECT_GT(run_allocation_failure_case(c), 0u) << c.name << " allocates nothing";
  }
  ustring_object_destroy(fresh);
  idset_object_destroy(source);
}

}  // namespace
