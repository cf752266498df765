// Mutexes, worker threads and conditions of the runtime library.
//
// A mutex is a recursive lock. A worker thread is created idle, started once and stopped
// cooperatively: its entry checks callthrd_thread_is_terminated and returns when asked to; while it
// has nothing to do it sleeps in callthrd_thread_sync_wait, which the stop request ends. Threads
// belong to the library's main thread (the thread that took this unit off): only it may create,
// start, stop, wait for, question or destroy them; the same calls from any other thread do nothing
// and return 0 or null. A mutex or condition is destroyed only by the thread that created it. Null
// arguments are ignored.
#pragma once

#include <cstdint>

struct callthrd_mutex_record;
struct callthrd_thread_record;
struct callthrd_condition_record;
using callthrd_mutex = callthrd_mutex_record*;
using callthrd_thread = callthrd_thread_record*;
using callthrd_condition = callthrd_condition_record*;

// A worker's work: non-zero for success.
using callthrd_thread_entry = int32_t (*)(callthrd_thread thread, void* user_data);

// The most threads alive at once.
constexpr uint32_t callthrd_thread_capacity = 128;

// Records the calling thread as the main thread and clears the thread registry.
int32_t callthrd_unit_takeoff();
// Stops every live thread; a thread that has not ended within one second of being told to stop is
// left running and registered. Then forgets the main thread.
void callthrd_unit_landing();
int32_t callthrd_unit_is_cruising();

// ---- Mutexes (any thread) -------------------------------------------------------------------------

// Null when the heap is exhausted.
callthrd_mutex callthrd_mutex_create();
void callthrd_mutex_enter(callthrd_mutex mutex);
void callthrd_mutex_leave(callthrd_mutex mutex);
// Deletes and frees the mutex when called by its creator; from another thread nothing happens.
void callthrd_mutex_destroy(callthrd_mutex mutex);

// ---- Threads (main thread only unless said otherwise) ---------------------------------------------

// An idle thread that runs entry(thread, user_data) once started; null when entry is null, the
// caller is not the main thread, 128 threads are alive or the system refuses.
callthrd_thread callthrd_thread_create(callthrd_thread_entry entry, void* user_data);
// Lets the entry run.
void callthrd_thread_start(callthrd_thread thread);
// Asks the thread to stop: before its start the entry never runs, afterwards the entry sees it.
void callthrd_thread_terminate(callthrd_thread thread);
// Waits without limit until the thread has ended.
void callthrd_thread_wait_for(callthrd_thread thread);
int32_t callthrd_thread_is_started(callthrd_thread thread);
int32_t callthrd_thread_is_finished(callthrd_thread thread);
// 1 when the entry ran and returned non-zero.
int32_t callthrd_thread_is_succeeded(callthrd_thread thread);
// Main thread or the thread itself: 1 once the thread was asked to stop.
int32_t callthrd_thread_is_terminated(callthrd_thread thread);
// Main thread or the thread itself: the thread's own lock, through which the two share the
// worker's data. A worker takes no other lock while it holds this one.
void callthrd_thread_sync_enter(callthrd_thread thread);
void callthrd_thread_sync_leave(callthrd_thread thread);
// The thread itself, holding its own lock (entered once): leaves the lock, sleeps until the main
// thread signals it or asks it to stop, and enters the lock again; returns at once when the stop
// was already asked. A signal given while the thread was not sleeping ends its next wait, so a
// caller that checks its condition under the lock before waiting never misses a change; it checks
// again after every return.
void callthrd_thread_sync_wait(callthrd_thread thread);
// Main thread: ends the thread's current or next callthrd_thread_sync_wait. The caller changes the
// shared data under the thread's lock first.
void callthrd_thread_sync_signal(callthrd_thread thread);
// Stops the thread, waits for its end and frees it.
void callthrd_thread_destroy(callthrd_thread thread);

// Any thread.
uint32_t callthrd_get_current_thread_id();
// Any thread; 0 returns at once.
void callthrd_sleep(uint32_t milliseconds);

// ---- Conditions (any thread) -----------------------------------------------------------------------

callthrd_condition callthrd_condition_create();
// The caller holds mutex (entered once); it is left while waiting and entered again before return.
void callthrd_condition_wait(callthrd_condition condition, callthrd_mutex mutex);
// Wakes one waiting thread, or every waiting thread; nothing when none waits.
void callthrd_condition_signal(callthrd_condition condition);
void callthrd_condition_broadcast(callthrd_condition condition);
// Only by the creating thread.
void callthrd_condition_destroy(callthrd_condition condition);

// Holds a mutex for the lifetime of a scope.
class callthrd_mutex_guard {
 public:
  explicit callthrd_mutex_guard(callthrd_mutex mutex) : mutex_(mutex) { callthrd_mutex_enter(mutex_); }
  ~callthrd_mutex_guard() { callthrd_mutex_leave(mutex_); }
  callthrd_mutex_guard(const callthrd_mutex_guard&) = delete;
  callthrd_mutex_guard& operator=(const callthrd_mutex_guard&) = delete;

 private:
  callthrd_mutex mutex_;
};
