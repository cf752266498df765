// Clocks, calendar time, processor affinity and cryptographic random bytes of the platform unit.
#pragma once

#include <cstdint>

// An opaque pointer-sized value naming a system object (a file, a search, the current process or
// thread). The invalid-handle value has all bits set.
inline platform_handle const platform_INVALID_HANDLE_VALUE =
    reinterpret_cast<platform_handle>(~uintptr_t{0});

// ---- Calendar time and file time ----------------------------------------------------------------

// A point in time as 100-nanosecond units since 1601-01-01 00:00 UTC, split in two 32-bit halves.
struct platform_filetime {
  uint32_t low_date_time;
  uint32_t high_date_time;
};

// A calendar record. Day of week counts from 0 for Sunday.
struct platform_systemtime {
  uint16_t year;
  uint16_t month;
  uint16_t day_of_week;
  uint16_t day;
  uint16_t hour;
  uint16_t minute;
  uint16_t second;
  uint16_t milliseconds;
};

// The current time in UTC and in the local time zone.
void platform_GetSystemTime(platform_systemtime* time);
void platform_GetLocalTime(platform_systemtime* time);
// The current UTC time as a file time.
void platform_GetSystemTimeAsFileTime(platform_filetime* time);
// Calendar record to file time; 0 when a field is out of range (year 1601 to 30827, month 1 to 12,
// day within the month, hour 0 to 23, minute and second 0 to 59, milliseconds 0 to 999). The day of
// week is not read.
int32_t platform_SystemTimeToFileTime(const platform_systemtime* system_time,
                                      platform_filetime* file_time);
// File time to calendar record, day of week included; 0 for a file time of 2^63 or more.
int32_t platform_FileTimeToSystemTime(const platform_filetime* file_time,
                                      platform_systemtime* system_time);

// ---- Performance counter ------------------------------------------------------------------------
// A monotonic counter running at a fixed 10 MHz, so that counter × 1000 stays inside 64 bits for
// more than 29 years of uptime.

int32_t platform_QueryPerformanceCounter(int64_t* counter);
int32_t platform_QueryPerformanceFrequency(int64_t* frequency);

// ---- Processor affinity -------------------------------------------------------------------------
// Masks cover processors 0 to 63.

// Pseudo handles of the calling process and thread; they need no closing.
platform_handle platform_GetCurrentProcess();
platform_handle platform_GetCurrentThread();
// The processors the process may run on and those the system has; 1/0. Only the current process's
// pseudo handle is served.
int32_t platform_GetProcessAffinityMask(platform_handle process, uint64_t* process_mask,
                                        uint64_t* system_mask);
// Restricts the calling thread to the processors of mask; returns the previous mask, 0 on failure
// (an empty mask, no usable processor in it, or another thread's handle).
uint64_t platform_SetThreadAffinityMask(platform_handle thread, uint64_t mask);

// ---- Cryptographic random bytes -----------------------------------------------------------------
// Only verify-only contexts of the full RSA provider type are offered; they draw from the kernel's
// random source.

using platform_crypt_provider = uint64_t;
constexpr uint32_t platform_PROV_RSA_FULL = 1;
constexpr uint32_t platform_CRYPT_VERIFYCONTEXT = 0xF0000000;

// Acquires a context (1) or fails (0) for a named key container, another provider type or other
// flags. The provider name is not read.
int32_t platform_CryptAcquireContextA(platform_crypt_provider* provider, const char* container,
                                      const char* provider_name, uint32_t provider_type,
                                      uint32_t flags);
// Fills length bytes with cryptographic random bytes; 1/0.
int32_t platform_CryptGenRandom(platform_crypt_provider provider, uint32_t length, uint8_t* buffer);
// Releases a context; flags must be 0. 1/0.
int32_t platform_CryptReleaseContext(platform_crypt_provider provider, uint32_t flags);
