// The processor features that a unit's accelerated paths may use (its ..._use_cpu_extensions
// call), narrowed for the life of the record and restored afterwards, so that a test reaches every
// path on the same inputs.
#pragma once

#include <cstdint>

template <int32_t (*Use)(int32_t)>
struct extensions_setting {
  explicit extensions_setting(int32_t allowed) : former(Use(allowed)) {}
  ~extensions_setting() { Use(former); }
  extensions_setting(const extensions_setting&) = delete;
  extensions_setting& operator=(const extensions_setting&) = delete;
  int32_t former;
};
