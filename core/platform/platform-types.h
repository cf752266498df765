// Plain records shared by the platform unit and the units above it.
#pragma once

#include <cstdint>

// Bytes or code points carried into and out of the units: size counts bytes, or 32-bit code points
// where a unit says so.
struct buffer_record {
  uint32_t size;
  void* pointer;
};

// A recursive lock: the owning thread may enter again. Opaque storage for the system's mutex, so that
// the units above the platform unit include no system header.
struct platform_critical_section {
  alignas(8) unsigned char storage[48];
};

// What the library needs to know of the machine.
struct platform_system_info {
  uint32_t page_size;
  uint32_t allocation_granularity;
  uint32_t number_of_processors;
  uint64_t active_processor_mask;
  void* minimum_application_address;
  void* maximum_application_address;
};
