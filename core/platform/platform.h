// The platform unit: the only part of the runtime library that calls the operating system.
// Everything above it reaches memory, locks, environment folders and the other system services
// through these operations, which keep the contracts (arguments, results, failure values) that the
// rest of the library was written against, implemented here on Linux.
#pragma once

#include <csetjmp>
#include <cstddef>
#include <cstdint>

#include "platform/platform-types.h"
#include "platform/platform-threads.h"
#include "platform/platform-time.h"
#include "platform/platform-files.h"
#include "platform/platform-sockets.h"

// ---- Life cycle and main thread ----------------------------------------------------------------

// Records the calling thread as the library's main thread and sets the unit up. Returns 0 when a
// main thread is already recorded (from a running or a failed earlier start) or the unit is up.
int32_t platform_unit_takeoff();
// Forgets the main thread and the bound services and sets the unit down; does nothing when down.
void platform_unit_landing();
int32_t platform_unit_is_cruising();
// 1 when a main thread is recorded and the calling thread is that thread.
int32_t platform_unit_fct_is_main_thread();

// ---- Memory blocks (null arguments are not guarded) ---------------------------------------------

void* platform_memset(void* pointer, int value, uint64_t count);
void* platform_memcpy(void* destination, const void* source, uint64_t count);
void* platform_memmove(void* destination, const void* source, uint64_t count);
// 0 when equal or count is 0; else 1 or -1 by the first differing byte, compared unsigned.
int32_t platform_memcmp(const void* a, const void* b, uint64_t count);
// Fills count bytes with zero through a call that optimisation cannot remove.
void platform_zero_secure(void* pointer, uint64_t count);
// Atomically adds 1 and returns the new value.
int32_t InterlockedIncrement(volatile int32_t* value);

// ---- Non-local jump ----------------------------------------------------------------------------
// platform_setjmp(buffer, result) saves the calling context and sets result to 0; a later
// platform_longjmp(buffer, value) comes back into it and sets result to value. The jumped value is
// kept in the buffer and read after setjmp returns, so a jump with 0 gives 0 and setjmp stands
// alone as the controlling expression, as the C library requires. Never jump over C++ frames that
// own objects with destructors.

struct platform_jmp_buf {
  std::jmp_buf context;
  int32_t value;
};

#define platform_setjmp(buffer, result) \
  do {                                   \
    if (setjmp((buffer)->context)) {     \
      (result) = (buffer)->value;        \
    } else {                             \
      (result) = 0;                      \
    }                                    \
  } while (0)
[[noreturn]] void platform_longjmp(platform_jmp_buf* buffer, int32_t value);

// ---- Optional services (always present on Linux) ------------------------------------------------

int32_t platform_getnativesysteminfo_is_available();
void platform_GetSystemInfo(platform_system_info* information);

// ---- Process, threads ----------------------------------------------------------------------------

// Ends the process at once with the given exit code.
[[noreturn]] void platform_ExitProcess(uint32_t code);
// The id of the calling thread: never 0, equal for the same thread and different between live
// threads. A thread made by platform_CreateThread has the id that call gave it (0x80000000 and
// up); any other thread has the kernel's id, which is always below that.
uint32_t platform_GetCurrentThreadId();

// ---- Critical sections (recursive locks) --------------------------------------------------------

void platform_InitializeCriticalSection(platform_critical_section* section);
void platform_EnterCriticalSection(platform_critical_section* section);
void platform_LeaveCriticalSection(platform_critical_section* section);
void platform_DeleteCriticalSection(platform_critical_section* section);

// Holds a critical section for the lifetime of a scope.
class platform_section_guard {
 public:
  explicit platform_section_guard(platform_critical_section* section) : section_(section) {
    platform_EnterCriticalSection(section_);
  }
  ~platform_section_guard() { platform_LeaveCriticalSection(section_); }
  platform_section_guard(const platform_section_guard&) = delete;
  platform_section_guard& operator=(const platform_section_guard&) = delete;

 private:
  platform_critical_section* section_;
};

// ---- Virtual memory ----------------------------------------------------------------------------
// Reserve-and-commit of read-write regions and release of whole regions, as the allocator's hooks
// need. A region is released by its base address and a size of 0.

constexpr uint32_t platform_MEM_COMMIT = 0x1000;
constexpr uint32_t platform_MEM_RESERVE = 0x2000;
constexpr uint32_t platform_MEM_RELEASE = 0x8000;
constexpr uint32_t platform_MEM_TOP_DOWN = 0x100000;
constexpr uint32_t platform_PAGE_READWRITE = 0x04;

struct platform_memory_basic_information {
  void* base_address;
  void* allocation_base;
  uint64_t region_size;
  uint32_t state;  // platform_MEM_COMMIT for a live region, 0 otherwise
};

// Returns the region, or null. Only read-write reserve-and-commit requests without an address
// are served.
void* platform_VirtualAlloc(void* address, uint64_t size, uint32_t type, uint32_t protection);
// Releases a whole region given by its base address (size 0, type platform_MEM_RELEASE); 1/0.
int32_t platform_VirtualFree(void* address, uint64_t size, uint32_t type);
// Fills information for the region whose base address is given; returns the bytes written
// (0 on failure).
uint64_t platform_VirtualQuery(const void* address, platform_memory_basic_information* information,
                               uint64_t length);

// ---- UTF-8 and UTF-16 (strict, RFC 3629) ------------------------------------------------------------

// UTF-16 units needed for the UTF-8 bytes; -1 for an empty record or invalid UTF-8.
int32_t platform_helper_get_wstr_buffer_size_from_utf8_buffer(const buffer_record* utf8);
// UTF-8 bytes needed for the UTF-16 units; -1 for a null pointer, no units or invalid UTF-16.
int32_t platform_helper_get_utf8_buffer_size_from_wstr_buffer(const char16_t* units, int32_t count);
// Zero-fills capacity units, then converts; the result must fill exactly capacity units.
int32_t platform_helper_convert_utf8_to_wstr(char16_t* units, uint32_t capacity,
                                             const buffer_record* utf8);
// Zero-fills out->size bytes, then converts; the result must fill exactly out->size bytes.
int32_t platform_helper_convert_wstr_to_utf8(buffer_record* out, const char16_t* units,
                                             uint32_t count);

// ---- Environment folders -----------------------------------------------------------------------------

// The folder separator that the library appends between folder names.
constexpr char platform_folder_separator = '/';

// Write "KESTRIN_RESDIR" or "KESTRIN_OUTDIR" into the caller's buffer (capacity in size, left
// unchanged) as zero-terminated UTF-8 ending in the folder separator. 0, with the buffer zeroed, when
// the variable is missing, empty, 512 UTF-16 units or longer, not UTF-8, or does not fit.
int32_t platform_helper_get_resdir(buffer_record* buffer);
int32_t platform_helper_get_outdir(buffer_record* buffer);
