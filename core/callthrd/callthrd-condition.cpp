// Conditions of the callthrd unit, built from two events: an auto-reset event that wakes one waiter
// and a manual-reset event that wakes every waiter and is reset by the last one to leave.
//
// An event holds one set only, so two signals given before a waiter took the first would wake one
// thread and leave the other waiting for ever. The condition therefore counts the wake-ups it owes:
// a waiter woken by the signal event sets it again while more are owed.
#include "callthrd/callthrd.h"

#include "callmem/callmem.h"
#include "platform/platform.h"

struct callthrd_condition_record {
  int32_t waiters;
  int32_t releases;                // signals not yet taken by a waiter, at most waiters
  platform_critical_section lock;  // guards the two counts; never held while waiting
  platform_handle signal_event;
  platform_handle broadcast_event;
  uint32_t creator;
};

namespace {

void free_condition(callthrd_condition condition) {
  platform_CloseHandle(condition->signal_event);
  platform_CloseHandle(condition->broadcast_event);
  platform_DeleteCriticalSection(&condition->lock);
  callmem_deallocate_func(condition, "UNKNOWN", nullptr);
}

}  // namespace

callthrd_condition callthrd_condition_create() {
  auto* condition = static_cast<callthrd_condition>(
      callmem_allocate_func(1, sizeof(callthrd_condition_record), "UNKNOWN", 0));
  if (condition == nullptr) return nullptr;
  callmem_set(condition, 0, sizeof(*condition));
  platform_InitializeCriticalSection(&condition->lock);
  condition->signal_event = platform_CreateEventA(nullptr, 0, 0, nullptr);
  condition->broadcast_event = platform_CreateEventA(nullptr, 1, 0, nullptr);
  condition->creator = platform_GetCurrentThreadId();
  if (condition->signal_event == nullptr || condition->broadcast_event == nullptr) {
    free_condition(condition);
    return nullptr;
  }
  return condition;
}

void callthrd_condition_wait(callthrd_condition condition, callthrd_mutex mutex) {
  if (condition == nullptr || mutex == nullptr) return;
  platform_EnterCriticalSection(&condition->lock);
  ++condition->waiters;
  platform_LeaveCriticalSection(&condition->lock);

  callthrd_mutex_leave(mutex);
  const platform_handle events[2] = {condition->signal_event, condition->broadcast_event};
  const uint32_t woken = platform_WaitForMultipleObjects(2, events, 0, platform_INFINITE);

  platform_EnterCriticalSection(&condition->lock);
  --condition->waiters;
  if (woken == platform_WAIT_OBJECT_0 && condition->releases > 0) --condition->releases;
  // Waiters woken by a broadcast took wake-ups that signals still owed them.
  if (condition->releases > condition->waiters) condition->releases = condition->waiters;
  if (condition->waiters == 0) {
    // The last one out: nothing is owed to anyone any more.
    platform_ResetEvent(condition->broadcast_event);
    platform_ResetEvent(condition->signal_event);
  } else if (woken == platform_WAIT_OBJECT_0 && condition->releases > 0) {
    platform_SetEvent(condition->signal_event);  // pass on a wake-up that a second set lost
  }
  platform_LeaveCriticalSection(&condition->lock);
  callthrd_mutex_enter(mutex);
}

void callthrd_condition_signal(callthrd_condition condition) {
  if (condition == nullptr) return;
  platform_EnterCriticalSection(&condition->lock);
  // Wakes one more waiter when some waiter is not already owed a wake-up.
  if (condition->waiters > condition->releases) {
    ++condition->releases;
    platform_SetEvent(condition->signal_event);
  }
  platform_LeaveCriticalSection(&condition->lock);
}

void callthrd_condition_broadcast(callthrd_condition condition) {
  if (condition == nullptr) return;
  platform_EnterCriticalSection(&condition->lock);
  if (condition->waiters > 0) platform_SetEvent(condition->broadcast_event);
  platform_LeaveCriticalSection(&condition->lock);
}

void callthrd_condition_destroy(callthrd_condition condition) {
  if (condition == nullptr || condition->creator != platform_GetCurrentThreadId()) return;
  free_condition(condition);
}
