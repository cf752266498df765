// Plain records shared by the platform unit and the units above it.
#pragma once

#include <cstdint>

// Bytes or code points carried into and out of the units: size counts bytes, or 32-bit code points
// where a unit says so.
struct buffer_record {
  uint32_t size;
  void* pointer;
};

// An opaque handle of a thread, event, file or folder search. File handles have their low bit set
// and thread and event handles have it clear, so that one close serves all three; a search is
// closed by its own call.
using platform_handle = void*;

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
