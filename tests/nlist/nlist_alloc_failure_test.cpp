// Every allocating operation of integer lists, run with each of its allocations failing in turn: it
// reports failure and leaves the list as it was, and no heap block is left behind.
#include <gtest/gtest.h>

#include <string>

#include "nlist/nlist.h"
#include "support/allocation_failure.h"

namespace {

class IntegerListsOutOfMemory : public UnitsUpTo<unit_index_nlist> {};

uint32_t made(int32_t count) {
  const uint32_t list = nlist_int32_object_create();
  for (int32_t i = 0; i < count; ++i) nlist_int32_add(list, i * 3);
  return list;
}

std::string state_of(uint32_t list) {
  std::string out;
  const int32_t count = nlist_int32_get_count(list);
  for (int32_t i = 0; i < count; ++i) {
    int32_t value = 0;
    nlist_int32_get_item(list, static_cast<uint32_t>(i), &value);
    out += std::to_string(value) + " ";
  }
  return out;
}

TEST_F(IntegerListsOutOfMemory, FailedOperationsLeaveTheListAsItWas) {
  const uint32_t source = made(100);
  const auto destroy = [](uint32_t list) { nlist_int32_object_destroy(list); };
  const allocation_failure_case cases[] = {
      {"add", [] { return made(32); }, [](uint32_t list) { return nlist_int32_add(list, 7) >= 0; },
       state_of, destroy},
      {"full_copy", [] { return made(3); },
       [&](uint32_t list) { return nlist_int32_full_copy(list, source) == 1; }, state_of, destroy,
       ""},  // the destination is emptied before the copy is allocated
  };
  for (const allocation_failure_case& c : cases) {
    EXPECT_GT(run_allocation_failure_case(c), 0u) << c.name << " allocates nothing";
  }
  nlist_int32_object_destroy(source);
}

}  // namespace
