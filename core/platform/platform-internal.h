// Helpers shared by the platform unit's own files; not part of its contract.
#pragma once

#include "platform/platform.h"

// The ids of the threads that platform_CreateThread makes are given by their creator, above every
// kernel thread id (which pid_max keeps below 2^22), so that the creator need not wait for the new
// thread to run. The new thread adopts its id before anything else, and platform_GetCurrentThreadId
// answers it from then on; any other thread keeps its kernel id.
constexpr uint32_t platform_first_created_thread_id = 0x80000000u;
void platform_adopt_thread_id(uint32_t id);
