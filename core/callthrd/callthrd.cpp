// The callthrd unit: recursive mutexes, the main thread's worker threads and their registry.
#include "callthrd/callthrd.h"

#include <atomic>

#include "callmem/callmem.h"
#include "platform/platform.h"

// The critical section gives the recursion: a thread may enter again while it holds the lock, and
// must leave as often as it entered. The creator is kept because only that thread's destroy call
// has an effect.
struct callthrd_mutex_record {
  platform_critical_section lock;
  uint32_t creator;
};

// Shared by the main thread and one worker. The main thread raises started and terminate, the
// worker writes finished and succeeded as its last act, and no flag is ever lowered again. The
// main thread frees the record only after the worker has ended.
struct callthrd_thread_record {
  callthrd_thread_entry entry;
  void* user_data;
  platform_critical_section lock;  // guards the four flags and the data shared with the worker
  platform_handle wake_event;      // auto-reset: set by start, terminate and sync signals
  int32_t started;
  int32_t terminate;
  int32_t finished;
  int32_t succeeded;
  uint32_t thread_id;
  platform_handle thread_handle;
};

namespace {

constexpr uint64_t worker_stack_size = 2097152;
// How long the landing gives each live thread to end after telling it to stop.
constexpr uint32_t landing_grace_milliseconds = 1000;

int32_t unit_up = 0;
// Read by every thread that asks whether it is the main thread, written by takeoff and landing.
std::atomic<uint32_t> main_thread_id{0};
// Touched only by the main thread.
callthrd_thread registry[callthrd_thread_capacity];
// Equals the number of non-null registry slots: create and destroy change both together, and
// takeoff clears both.
uint32_t live_threads = 0;

bool on_main_thread() {
  // Relaxed order is enough, since only the id itself is compared and no other data is published
  // through it. An id of 0 means the unit is not up, so the main-thread calls then do nothing.
  const uint32_t main_id = main_thread_id.load(std::memory_order_relaxed);
  return main_id != 0 && main_id == platform_GetCurrentThreadId();
}

// Reads thread_id without the lock: it is filled in while the thread is still suspended and does
// not change afterwards.
bool on_main_or_own_thread(callthrd_thread thread) {
  return on_main_thread() || platform_GetCurrentThreadId() == thread->thread_id;
}

int32_t read_flag(callthrd_thread thread, const int32_t callthrd_thread_record::*flag) {
  platform_EnterCriticalSection(&thread->lock);
  const int32_t value = thread->*flag;
  platform_LeaveCriticalSection(&thread->lock);
  return value;
}

// The flag is raised before the event is set, so a worker woken by the event finds it. Using the
// event after leaving the lock is possible because the callers are on the main thread, the one
// that frees records.
void raise_flag(callthrd_thread thread, int32_t callthrd_thread_record::*flag) {
  platform_EnterCriticalSection(&thread->lock);
  thread->*flag = 1;
  platform_LeaveCriticalSection(&thread->lock);
  platform_SetEvent(thread->wake_event);
}

// The body of every worker: sleeps until started or told to stop, runs the entry only when started.
uint32_t run_worker(void* argument) {
  callthrd_thread thread = static_cast<callthrd_thread>(argument);
  int32_t succeeded = 0;
  // A wake-up alone proves nothing: a sync signal sets the same event, so with neither flag raised
  // the worker goes back to sleep. If the wait itself fails, the loop ends and the thread finishes
  // as not succeeded.
  while (platform_WaitForSingleObject(thread->wake_event, platform_INFINITE) ==
         platform_WAIT_OBJECT_0) {
    platform_EnterCriticalSection(&thread->lock);
    const int32_t started = thread->started;
    const int32_t terminate = thread->terminate;
    platform_LeaveCriticalSection(&thread->lock);
    // Started is tested first. When start and terminate both arrive before the worker wakes, the
    // entry still runs and learns of the stop through callthrd_thread_is_terminated.
    if (started != 0) {
      succeeded = thread->entry(thread, thread->user_data) != 0 ? 1 : 0;
      break;
    }
    if (terminate != 0) break;
  }
  // Both results are stored under one lock, so whoever reads finished as 1 finds succeeded already
  // settled. This is the worker's last use of the record.
  platform_EnterCriticalSection(&thread->lock);
  thread->finished = 1;
  thread->succeeded = succeeded;
  platform_LeaveCriticalSection(&thread->lock);
  platform_ExitThread(0);
}

void free_thread_record(callthrd_thread thread) {
  platform_CloseHandle(thread->wake_event);
  platform_DeleteCriticalSection(&thread->lock);
  callmem_deallocate_func(thread, "UNKNOWN", nullptr);
}

}  // namespace

// ---- Life cycle ------------------------------------------------------------------------------------

int32_t callthrd_unit_takeoff() {
  // A second takeoff returns 0 and keeps the main thread and the registry as they are.
  if (unit_up != 0) return 0;
  main_thread_id.store(platform_GetCurrentThreadId(), std::memory_order_relaxed);
  for (callthrd_thread& slot : registry) slot = nullptr;
  live_threads = 0;
  unit_up = 1;
  return 1;
}

void callthrd_unit_landing() {
  if (unit_up == 0) return;
  for (callthrd_thread thread : registry) {
    if (thread == nullptr) continue;
    // The loop holds a copy of the slot's pointer, so destroy may clear the slot during the walk.
    // Threads are stopped one after another, and each that does not end costs the full grace
    // period: three such threads take about three seconds.
    callthrd_thread_terminate(thread);
    // Waiting on the thread itself ends the grace period as soon as the thread has ended.
    platform_WaitForSingleObject(thread->thread_handle, landing_grace_milliseconds);
    // Destroy waits without limit, so it is called only for a thread that has reported its end;
    // for any other it could block the landing for ever.
    if (callthrd_thread_is_finished(thread) != 0) callthrd_thread_destroy(thread);
  }
  // Must come after the loop: terminate, is_finished and destroy all do nothing once the main
  // thread is forgotten.
  main_thread_id.store(0, std::memory_order_relaxed);
  unit_up = 0;
}

int32_t callthrd_unit_is_cruising() { return unit_up; }

// ---- Mutexes ---------------------------------------------------------------------------------------

callthrd_mutex callthrd_mutex_create() {
  auto* mutex = static_cast<callthrd_mutex>(
      callmem_allocate_func(1, sizeof(callthrd_mutex_record), "UNKNOWN", 0));
  if (mutex == nullptr) return nullptr;
  platform_InitializeCriticalSection(&mutex->lock);
  mutex->creator = platform_GetCurrentThreadId();
  return mutex;
}

void callthrd_mutex_enter(callthrd_mutex mutex) {
  if (mutex != nullptr) platform_EnterCriticalSection(&mutex->lock);
}

void callthrd_mutex_leave(callthrd_mutex mutex) {
  if (mutex != nullptr) platform_LeaveCriticalSection(&mutex->lock);
}

void callthrd_mutex_destroy(callthrd_mutex mutex) {
  if (mutex == nullptr || mutex->creator != platform_GetCurrentThreadId()) return;
  platform_DeleteCriticalSection(&mutex->lock);
  callmem_deallocate_func(mutex, "UNKNOWN", nullptr);
}

// ---- Threads ---------------------------------------------------------------------------------------

callthrd_thread callthrd_thread_create(callthrd_thread_entry entry, void* user_data) {
  if (entry == nullptr || !on_main_thread() || live_threads >= callthrd_thread_capacity) {
    return nullptr;
  }
  auto* thread = static_cast<callthrd_thread>(
      callmem_allocate_func(1, sizeof(callthrd_thread_record), "UNKNOWN", 0));
  if (thread == nullptr) return nullptr;
  // Zeroing gives all four flags their starting value and makes thread_id 0, which the check after
  // the thread's creation relies on.
  callmem_set(thread, 0, sizeof(*thread));
  thread->entry = entry;
  thread->user_data = user_data;
  platform_InitializeCriticalSection(&thread->lock);
  thread->wake_event = platform_CreateEventA(nullptr, 0, 0, nullptr);
  if (thread->wake_event == nullptr) {
    platform_DeleteCriticalSection(&thread->lock);
    callmem_deallocate_func(thread, "UNKNOWN", nullptr);
    return nullptr;
  }

  // Created suspended so that thread_id and thread_handle are stored before the worker runs its
  // first instruction.
  thread->thread_handle = platform_CreateThread(nullptr, worker_stack_size, run_worker, thread,
                                                platform_CREATE_SUSPENDED, &thread->thread_id);
  if (thread->thread_handle == nullptr || thread->thread_id == 0) {
    // A thread that never got an id is never resumed: it stays idle and never reads the record.
    if (thread->thread_handle != nullptr) platform_CloseHandle(thread->thread_handle);
    free_thread_record(thread);
    return nullptr;
  }
  platform_SetThreadPriority(thread->thread_handle, platform_THREAD_PRIORITY_NORMAL);
  platform_ResumeThread(thread->thread_handle);
  // A free slot is certain to exist, because live_threads was below the capacity on entry and only
  // the main thread changes the registry.
  for (callthrd_thread& slot : registry) {
    if (slot == nullptr) {
      slot = thread;
      break;
    }
  }
  ++live_threads;
  return thread;
}

void callthrd_thread_start(callthrd_thread thread) {
  if (thread != nullptr && on_main_thread()) raise_flag(thread, &callthrd_thread_record::started);
}

void callthrd_thread_terminate(callthrd_thread thread) {
  if (thread != nullptr && on_main_thread()) raise_flag(thread, &callthrd_thread_record::terminate);
}

void callthrd_thread_wait_for(callthrd_thread thread) {
  if (thread != nullptr && on_main_thread()) {
    // The thread must have been started or told to stop, since an idle one never ends. The caller
    // must not hold the thread's lock, which the worker needs to report its end.
    platform_WaitForSingleObject(thread->thread_handle, platform_INFINITE);
  }
}

int32_t callthrd_thread_is_started(callthrd_thread thread) {
  if (thread == nullptr || !on_main_thread()) return 0;
  return read_flag(thread, &callthrd_thread_record::started);
}

int32_t callthrd_thread_is_finished(callthrd_thread thread) {
  if (thread == nullptr || !on_main_thread()) return 0;
  return read_flag(thread, &callthrd_thread_record::finished);
}

int32_t callthrd_thread_is_succeeded(callthrd_thread thread) {
  if (thread == nullptr || !on_main_thread()) return 0;
  return read_flag(thread, &callthrd_thread_record::succeeded);
}

int32_t callthrd_thread_is_terminated(callthrd_thread thread) {
  if (thread == nullptr || !on_main_or_own_thread(thread)) return 0;
  return read_flag(thread, &callthrd_thread_record::terminate);
}

void callthrd_thread_sync_enter(callthrd_thread thread) {
  if (thread != nullptr && on_main_or_own_thread(thread)) {
    platform_EnterCriticalSection(&thread->lock);
  }
}

void callthrd_thread_sync_leave(callthrd_thread thread) {
  if (thread != nullptr && on_main_or_own_thread(thread)) {
    platform_LeaveCriticalSection(&thread->lock);
  }
}

void callthrd_thread_sync_wait(callthrd_thread thread) {
  if (thread == nullptr || platform_GetCurrentThreadId() != thread->thread_id) return;
  // The event set by the stop request may already have been used up by an earlier wait; without
  // this test a further wait could sleep for ever.
  if (thread->terminate != 0) return;
  // The stop request and every signal set the event after changing what the caller checks, so a
  // change made after the caller's check leaves the event set and the wait returns at once.
  platform_LeaveCriticalSection(&thread->lock);
  platform_WaitForSingleObject(thread->wake_event, platform_INFINITE);
  // The caller gets the lock back as it had it, and can check its condition again at once.
  platform_EnterCriticalSection(&thread->lock);
}

void callthrd_thread_sync_signal(callthrd_thread thread) {
  if (thread != nullptr && on_main_thread()) platform_SetEvent(thread->wake_event);
}

void callthrd_thread_destroy(callthrd_thread thread) {
  if (thread == nullptr || !on_main_thread()) return;
  // The order matters: ask, wait for the real end of the thread, then close its handle and free
  // the record. The finished flag would not do as the signal, because the worker still holds the
  // lock when it sets it.
  callthrd_thread_terminate(thread);
  callthrd_thread_wait_for(thread);
  platform_CloseHandle(thread->thread_handle);
  for (callthrd_thread& slot : registry) {
    if (slot == thread) {
      slot = nullptr;
      --live_threads;
      break;
    }
  }
  free_thread_record(thread);
}

uint32_t callthrd_get_current_thread_id() { return platform_GetCurrentThreadId(); }

void callthrd_sleep(uint32_t milliseconds) {
  if (milliseconds != 0) platform_Sleep(milliseconds);
}
