// Threads, events and waits of the platform unit. Part of the platform unit's contract; included by
// platform.h.
//
// A handle is an opaque pointer-sized value naming one waitable object, a thread or an event; null is
// no handle. A thread object becomes signalled when the thread ends and stays so. An event is
// auto-reset (a successful wait clears it, so one set releases exactly one waiter) or manual-reset
// (it stays set, releasing every waiter, until it is reset). Every handle is released by
// platform_CloseHandle; an object lives on, unnamed, while a wait on it or its running thread still
// needs it. A closed or unknown handle is refused by every operation.
#pragma once

#include <cstdint>


// Time-out of the waits that never expire.
constexpr uint32_t platform_INFINITE = 4294967295u;
// Results of the waits: the index of the signalled object added to platform_WAIT_OBJECT_0, the
// time-out, or a failure (an unknown handle, no handles or more than platform_MAXIMUM_WAIT_OBJECTS).
constexpr uint32_t platform_WAIT_OBJECT_0 = 0;
constexpr uint32_t platform_WAIT_TIMEOUT = 258;
constexpr uint32_t platform_WAIT_FAILED = 4294967295u;
constexpr uint32_t platform_MAXIMUM_WAIT_OBJECTS = 64;

// Creation flag: the new thread waits, before its entry runs, until it is resumed.
constexpr uint32_t platform_CREATE_SUSPENDED = 0x4;
constexpr int32_t platform_THREAD_PRIORITY_NORMAL = 0;

// A thread's entry; its result is the thread's exit code.
using platform_thread_start_routine = uint32_t (*)(void* argument);

// Creates a thread running entry(argument) with a stack of at least stack_size bytes (0: the system's
// default); attributes are not used. With platform_CREATE_SUSPENDED the thread waits for
// platform_ResumeThread before its entry runs. The thread's id is written to thread_id (when not
// null) before the call returns, so it is known before the thread runs. Returns the handle, or null.
platform_handle platform_CreateThread(void* attributes, uint64_t stack_size,
                                      platform_thread_start_routine entry, void* argument,
                                      uint32_t creation_flags, uint32_t* thread_id);
// Threads run at the system's normal priority: accepts any priority for a thread handle; 1/0.
int32_t platform_SetThreadPriority(platform_handle thread, int32_t priority);
// Lets a suspended thread run. Returns the previous suspend count (1 or 0), or
// platform_WAIT_FAILED for a handle that is not a thread.
uint32_t platform_ResumeThread(platform_handle thread);
// Ends the calling thread with the given exit code; its handle becomes signalled. Frames between
// the thread's entry and this call are unwound.
[[noreturn]] void platform_ExitThread(uint32_t code);

// Releases a thread or event handle; 1/0. Closing a thread's handle does not stop the thread.
int32_t platform_CloseHandle(platform_handle handle);

// Creates an unnamed event (manual_reset and initially_set: 0 or non-zero); attributes are not used.
// A named event is refused (null). Returns the handle, or null.
platform_handle platform_CreateEventA(void* attributes, int32_t manual_reset, int32_t initially_set,
                                      const char* name);
// Set or clear an event; 1, or 0 for a handle that is not an event.
int32_t platform_SetEvent(platform_handle event);
int32_t platform_ResetEvent(platform_handle event);

// Waits up to milliseconds (platform_INFINITE: without limit) until the object is signalled.
// Returns platform_WAIT_OBJECT_0, platform_WAIT_TIMEOUT or platform_WAIT_FAILED.
uint32_t platform_WaitForSingleObject(platform_handle handle, uint32_t milliseconds);
// Waits for any one of the objects (wait_all 0), or for all of them at once (non-zero). Returns
// platform_WAIT_OBJECT_0 plus the index of the lowest signalled object (wait for any) or
// platform_WAIT_OBJECT_0 (wait for all), platform_WAIT_TIMEOUT or platform_WAIT_FAILED.
uint32_t platform_WaitForMultipleObjects(uint32_t count, const platform_handle* handles,
                                         int32_t wait_all, uint32_t milliseconds);

// Blocks the calling thread for the given milliseconds; 0 gives up the rest of its time slice.
void platform_Sleep(uint32_t milliseconds);
