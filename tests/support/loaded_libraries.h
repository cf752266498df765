// Whether a library is loaded in the test's process, for tests of what a start loads.
#pragma once

#include <link.h>

#include <cstring>

// Whether a library whose path holds the text is loaded.
inline bool IsLibraryLoaded(const char* text) {
  return dl_iterate_phdr(
             [](dl_phdr_info* info, size_t, void* data) {
               return std::strstr(info->dlpi_name, static_cast<const char*>(data)) != nullptr ? 1 : 0;
             },
             const_cast<char*>(text)) != 0;
}
