// Every allocating operation of handle lists, run with each of its allocations failing in turn: it
// reports failure and leaves the list as it was, and no heap block is left behind.
#include <gtest/gtest.h>

#include <string>

#include "blist/blist.h"
#include "support/allocation_failure.h"

namespace {

class HandleListsOutOfMemory : public UnitsUpTo<unit_index_blist> {};

// A list holding count - 1, ..., 1, 0.
uint32_t made(uint32_t count) {
  const uint32_t list = blist_object_create();
  for (uint32_t i = 0; i < count; ++i) blist_add(list, count - 1 - i);
  return list;
}

std::string state_of(uint32_t list) {
  std::string out;
  const int32_t count = blist_get_count(list);
  for (int32_t i = 0; i < count; ++i) out += std::to_string(blist_get_item(list, i)) + " ";
  return out;
}

int32_t ascending(uint32_t a, uint32_t b) { return a < b ? -1 : (a > b ? 1 : 0); }

TEST_F(HandleListsOutOfMemory, FailedOperationsLeaveTheListAsItWas) {
  const auto destroy = [](uint32_t list) { blist_object_destroy(list); };
  const allocation_failure_case cases[] = {
      {"add", [] { return made(32); }, [](uint32_t list) { return blist_add(list, 7) >= 0; },
       state_of, destroy},
      {"insert", [] { return made(64); },
       [](uint32_t list) { return blist_insert(list, 5, 7) == 1; }, state_of, destroy},
      {"delete", [] { return made(33); }, [](uint32_t list) { return blist_delete(list, 3) == 1; },
       state_of, destroy},
      {"sort", [] { return made(40); }, [](uint32_t list) { return blist_sort(list, ascending) == 1; },
       state_of, destroy},
  };
  for (const allocation_failure_case& c : cases) run_allocation_failure_case(c);
}

}  // namespace
