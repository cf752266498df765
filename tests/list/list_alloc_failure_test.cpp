// Every allocating operation of typed lists, run with each of its allocations failing in turn: it
// reports failure and leaves the list as it was, and no heap block is left behind.
#include <gtest/gtest.h>

#include <string>

#include "list/list.h"
#include "support/allocation_failure.h"

namespace {

class ListsOutOfMemory : public UnitsUpTo<unit_index_list> {};

// An int32 list holding 0, 1, ... count - 1 in reverse.
uint32_t made(uint32_t count) {
  const uint32_t list = list_object_create();
  list_init(list, list_type_int32, 4);
  for (uint32_t i = 0; i < count; ++i) list_add_int32(list, static_cast<int32_t>(count - 1 - i));
  return list;
}

// Type and items, read as 32-bit values whatever the type.
std::string state_of(uint32_t list) {
  std::string out = std::to_string(list_get_item_type(list)) + "|";
  const int32_t count = list_get_count(list);
  for (int32_t i = 0; i < count; ++i) {
    int32_t value = 0;
    if (list_get_item_type(list) == list_type_struct) {
      list_get_item_struct_by_copy(list, static_cast<uint32_t>(i), &value);
    } else {
      list_get_item_int32(list, static_cast<uint32_t>(i), &value);
    }
    out += std::to_string(value) + " ";
  }
  return out;
}

int32_t ascending(const void* a, const void* b) {
  const int32_t x = *static_cast<const int32_t*>(a);
  const int32_t y = *static_cast<const int32_t*>(b);
  return x < y ? -1 : (x > y ? 1 : 0);
}

TEST_F(ListsOutOfMemory, FailedOperationsLeaveTheListAsItWas) {
  const uint32_t source = made(100);
  const auto destroy = [](uint32_t list) { list_object_destroy(list); };
  const allocation_failure_case cases[] = {
      {"add_int32", [] { return made(32); },
       [](uint32_t list) { return list_add_int32(list, 7) != 4294967295u; }, state_of, destroy},
      {"add_struct",
       [] {
         const uint32_t list = list_object_create();
         list_init(list, list_type_struct, 4);
         for (int32_t i = 0; i < 64; ++i) list_add_struct(list, &i);
         return list;
       },
       [](uint32_t list) {
         const int32_t record = 9;
         return list_add_struct(list, &record) != 4294967295u;
       },
       state_of, destroy},
      {"remove_item", [] { return made(33); },
       [](uint32_t list) { return list_remove_item(list, 3) == 1; }, state_of, destroy},
      {"full_copy", [] { return made(3); },
       [&](uint32_t list) { return list_full_copy(list, source) == 1; }, state_of, destroy},
      {"sort_items", [] { return made(40); },
       [](uint32_t list) { return list_sort_items(list, ascending) == 1; }, state_of, destroy},
  };
  for (const allocation_failure_case& c : cases) run_allocation_failure_case(c);
  list_object_destroy(source);
}

}  // namespace
