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

inline void on_malloc(const volatile void*, size_t) { ++allocations; }

inline void on_free(const volatile void* pointer) {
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

}  // namespace heap_hooks
