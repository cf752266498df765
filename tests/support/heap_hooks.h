// Watches the C library heap from a test through the sanitizer's allocation hooks (every test build
// runs under a sanitizer): counts allocations, and lets a test look at a block's bytes at the
// moment it is freed, before the sanitizer poisons it.
#pragma once

#include <cstddef>
#include <cstdint>

using sanitizer_malloc_hook = void (*)(const volatile void*, size_t);
using sanitizer_free_hook = void (*)(const volatile void*);
extern "C" int __sanitizer_install_malloc_and_free_hooks(sanitizer_malloc_hook, sanitizer_free_hook)
    __attribute__((weak));

namespace heap_hooks {

inline uint64_t allocations = 0;

// The watched range: when the block that holds it is freed, whether all its bytes were zero.
inline const volatile uint8_t* watched = nullptr;
inline uint32_t watched_size = 0;
inline int seen_free = 0;
inline bool all_zero_at_free = false;

// The searched bytes: every block allocated and freed while they are set is searched for them when
// it is freed, and each block that still holds them is counted. The sizes of those blocks are kept
// in a fixed table (the hooks must not allocate); a block the table cannot take is not searched.
inline const uint8_t* needle = nullptr;
inline uint32_t needle_size = 0;
inline int needle_found = 0;
inline int needle_blocks_searched = 0;

struct tracked_block {
  const volatile void* pointer;  // null: free slot; the table's own address: a removed entry
  size_t size;
};
constexpr uint32_t tracked_slots = 1u << 16;
inline tracked_block tracked[tracked_slots];

inline uint32_t slot_of(const volatile void* pointer) {
  return static_cast<uint32_t>((reinterpret_cast<uintptr_t>(pointer) >> 4) * 2654435761u) &
         (tracked_slots - 1);
}

inline void track(const volatile void* pointer, size_t size) {
  for (uint32_t i = 0, at = slot_of(pointer); i < 64; ++i, at = (at + 1) & (tracked_slots - 1)) {
    if (tracked[at].pointer == nullptr || tracked[at].pointer == tracked) {
      tracked[at] = {pointer, size};
      return;
    }
  }
}

inline void search_needle(const volatile void* pointer) {
  for (uint32_t i = 0, at = slot_of(pointer); i < 64; ++i, at = (at + 1) & (tracked_slots - 1)) {
    if (tracked[at].pointer == nullptr) return;
    if (tracked[at].pointer != pointer) continue;
    const size_t size = tracked[at].size;
    tracked[at].pointer = tracked;
    ++needle_blocks_searched;
    const auto* block = static_cast<const volatile uint8_t*>(pointer);
    for (size_t from = 0; from + needle_size <= size; ++from) {
      uint32_t k = 0;
      while (k < needle_size && block[from + k] == needle[k]) ++k;
      if (k == needle_size) {
        ++needle_found;
        return;
      }
    }
    return;
  }
}

inline void on_malloc(const volatile void* pointer, size_t size) {
  ++allocations;
  if (needle != nullptr) track(pointer, size);
}

inline void on_free(const volatile void* pointer) {
  if (needle != nullptr) search_needle(pointer);
  if (watched == nullptr) return;
  const auto* block = static_cast<const volatile uint8_t*>(pointer);
  // The heap unit puts a small header in front of the bytes it hands out.
  if (block > watched || watched - block > 64) return;
  bool zero = true;
  for (uint32_t i = 0; i < watched_size; ++i) zero = zero && watched[i] == 0;
  all_zero_at_free = zero;
  ++seen_free;
  watched = nullptr;
}

// 1 when the hooks are in place; installed once per test process.
inline bool install() {
  static const bool installed =
      __sanitizer_install_malloc_and_free_hooks != nullptr &&
      __sanitizer_install_malloc_and_free_hooks(&on_malloc, &on_free) != 0;
  return installed;
}

inline void watch(const void* bytes, uint32_t size) {
  seen_free = 0;
  all_zero_at_free = false;
  watched_size = size;
  watched = static_cast<const volatile uint8_t*>(bytes);
}

// Searches the blocks allocated from now on for the bytes when they are freed, until
// search(nullptr, 0); the bytes must outlive the search.
// The counts of the last search stay readable after it ends.
inline void search(const void* bytes, uint32_t size) {
  if (size != 0) {
    for (tracked_block& t : tracked) t = {nullptr, 0};
    needle_found = 0;
    needle_blocks_searched = 0;
  }
  needle_size = size;
  needle = size != 0 ? static_cast<const uint8_t*>(bytes) : nullptr;
}

}  // namespace heap_hooks
