// The storage rule shared by the list units.
#include <cstring>

#include "callmem/callmem.h"
#include "list/list.h"

int32_t list_array_resize(list_array* array, uint32_t new_count, uint32_t item_size) {
  if (new_count > list_max_items) return 0;
  if (new_count == array->count) return 1;
  if (new_count == 0) {
    callmem_deallocate_func(array->items, "UNKNOWN", nullptr);
    *array = list_array{};
    return 1;
  }
  const uint32_t new_capacity = ((new_count - 1) & ~uint32_t{31}) + 32;
  if (array->items == nullptr || new_capacity != array->capacity) {
    void* resized = callmem_reallocate_func(array->items, new_capacity, item_size, "UNKNOWN");
    if (resized == nullptr) return 0;
    array->items = resized;
    array->capacity = new_capacity;
  }
  array->count = new_count;
  return 1;
}

namespace {

constexpr uint64_t outside = UINT64_MAX;

// The byte offset of p among the array's items, or outside when p lies elsewhere.
uint64_t offset_in(const list_array* array, const void* p, uint32_t item_size) {
  const auto at = reinterpret_cast<uintptr_t>(p);
  const auto begin = reinterpret_cast<uintptr_t>(array->items);
  if (array->items == nullptr || at < begin || at - begin >= uint64_t{array->count} * item_size) {
    return outside;
  }
  return at - begin;
}

}  // namespace

int32_t list_array_append(list_array* array, const void* item, uint32_t item_size) {
  const uint32_t index = array->count;
  // An item of the array's own is located before the growth, which may move the array, and read
  // where the array lies after it.
  const uint64_t own = offset_in(array, item, item_size);
  if (list_array_resize(array, index + 1, item_size) == 0) return -1;
  auto* items = static_cast<unsigned char*>(array->items);
  std::memcpy(items + uint64_t{index} * item_size, own != outside ? items + own : item, item_size);
  return static_cast<int32_t>(index);
}
