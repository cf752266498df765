// Memory that a unit keeps for later use, marked off limits to the address sanitizer while it is
// not handed out, so that a use after release still shows in instrumented builds. Without the
// sanitizer the calls do nothing and cost nothing.
#pragma once

#include <cstddef>
#include <cstdint>

#if defined(__SANITIZE_ADDRESS__)
#define PLATFORM_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define PLATFORM_ADDRESS_SANITIZER 1
#endif
#endif

#ifdef PLATFORM_ADDRESS_SANITIZER
#include <sanitizer/asan_interface.h>
#endif

inline void platform_poison_memory(const void* address, size_t size) {
#ifdef PLATFORM_ADDRESS_SANITIZER
  ASAN_POISON_MEMORY_REGION(address, size);
#else
  static_cast<void>(address);
  static_cast<void>(size);
#endif
}

inline void platform_unpoison_memory(const void* address, size_t size) {
#ifdef PLATFORM_ADDRESS_SANITIZER
  ASAN_UNPOISON_MEMORY_REGION(address, size);
#else
  static_cast<void>(address);
  static_cast<void>(size);
#endif
}

// 1 when any byte of the region is off limits to the address sanitizer; always 0 without it.
inline int32_t platform_memory_is_poisoned(const void* address, size_t size) {
#ifdef PLATFORM_ADDRESS_SANITIZER
  return __asan_region_is_poisoned(const_cast<void*>(address), size) != nullptr ? 1 : 0;
#else
  static_cast<void>(address);
  static_cast<void>(size);
  return 0;
#endif
}
