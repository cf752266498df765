/*
 * Checks events, waits and threads that are reached through handles. Events and threads go through
 * the same wait functions: an event is signalled by a set, a thread by its end. A set event stays
 * set until a wait takes it or a reset clears it, so the tests hold whether a waiter blocks before
 * or after the set. Probes live on the test's stack, so each test makes sure its thread has
 * finished with them before it returns.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "platform/platform.h"

namespace {

// Also the base for waits on several handles, which return this value plus the index of the handle
// that was taken.
constexpr uint32_t signalled = platform_WAIT_OBJECT_0;

// Closes the handles it owns at the end of a test.
struct owned_handles {
  // Unused slots stay null and are skipped by the destructor, which also runs when an ASSERT
  // leaves the test early.
  platform_handle handles[4] = {};
  ~owned_handles() {
    for (platform_handle handle : handles) {
      if (handle != nullptr) platform_CloseHandle(handle);
    }
  }
};

// The first 0 selects auto-reset, where a successful wait clears the event again; the second 0
// creates it unset.
platform_handle auto_reset_event() { return platform_CreateEventA(nullptr, 0, 0, nullptr); }

TEST(PlatformEvents, AutoResetReleasesExactlyOneOfTwoWaiters) {
  owned_handles owned;
  platform_handle event = owned.handles[0] = auto_reset_event();
  ASSERT_NE(event, nullptr);
  ASSERT_EQ(platform_SetEvent(event), 1);
  // However the two waits interleave with the one set, exactly one of them takes it.
  uint32_t results[2] = {};
  // The limit of 200 ms lets the losing thread return with a timeout instead of hanging the join.
  // Each thread writes its own element, and both are read only after the joins.
  std::thread first([&] { results[0] = platform_WaitForSingleObject(event, 200); });
  std::thread second([&] { results[1] = platform_WaitForSingleObject(event, 200); });
  first.join();
  second.join();
  EXPECT_EQ((results[0] == signalled) + (results[1] == signalled), 1);
  EXPECT_EQ((results[0] == platform_WAIT_TIMEOUT) + (results[1] == platform_WAIT_TIMEOUT), 1);
  // The winning wait has used up the set, so nothing is left for a third one.
  EXPECT_EQ(platform_WaitForSingleObject(event, 0), platform_WAIT_TIMEOUT);

  // A blocked waiter is released by a set from another thread.
  std::thread waiter([&] { results[0] = platform_WaitForSingleObject(event, platform_INFINITE); });
  // The waiter may not have blocked yet. The set is then kept until it arrives, so the infinite
  // wait ends in either order.
  platform_SetEvent(event);
  waiter.join();
  EXPECT_EQ(results[0], signalled);
  EXPECT_EQ(platform_WaitForSingleObject(event, 0), platform_WAIT_TIMEOUT);
}

TEST(PlatformEvents, ManualResetReleasesEveryWaiterUntilReset) {
  owned_handles owned;
  platform_handle event = owned.handles[0] = platform_CreateEventA(nullptr, 1, 0, nullptr);
  ASSERT_NE(event, nullptr);
  EXPECT_EQ(platform_WaitForSingleObject(event, 0), platform_WAIT_TIMEOUT);
  std::atomic<int> released{0};
  std::thread waiters[3];
  for (std::thread& waiter : waiters) {
    waiter = std::thread([&] {
      // Waiters that start after the set still get through, because a wait does not clear a
      // manual-reset event.
      if (platform_WaitForSingleObject(event, platform_INFINITE) == signalled) ++released;
    });
  }
  platform_SetEvent(event);
  for (std::thread& waiter : waiters) waiter.join();
  EXPECT_EQ(released.load(), 3);
  // Two waits in a row succeed, which shows that the event stays set until the reset below.
  EXPECT_EQ(platform_WaitForSingleObject(event, 0), signalled);
  EXPECT_EQ(platform_WaitForSingleObject(event, 0), signalled);
  EXPECT_EQ(platform_ResetEvent(event), 1);
  EXPECT_EQ(platform_WaitForSingleObject(event, 10), platform_WAIT_TIMEOUT);

  // Created set: released at once.
  platform_handle set = owned.handles[1] = platform_CreateEventA(nullptr, 1, 1, nullptr);
  EXPECT_EQ(platform_WaitForSingleObject(set, 0), signalled);
}

TEST(PlatformEvents, WaitOnSeveralReturnsTheSignalledIndex) {
  owned_handles owned;
  for (platform_handle& handle : owned.handles) handle = auto_reset_event();
  const platform_handle* events = owned.handles;
  // The third argument 0 means that one signalled handle is enough; 1 asks for all of them.
  EXPECT_EQ(platform_WaitForMultipleObjects(4, events, 0, 20), platform_WAIT_TIMEOUT);

  platform_SetEvent(events[2]);
  EXPECT_EQ(platform_WaitForMultipleObjects(4, events, 0, 0), signalled + 2);
  EXPECT_EQ(platform_WaitForSingleObject(events[2], 0), platform_WAIT_TIMEOUT);  // consumed

  // Two set: the lower index is taken, the other stays set.
  platform_SetEvent(events[3]);
  // Set in the order 3, then 1, so the result shows that the index decides and not which event was
  // set first.
  platform_SetEvent(events[1]);
  EXPECT_EQ(platform_WaitForMultipleObjects(4, events, 0, 0), signalled + 1);
  EXPECT_EQ(platform_WaitForMultipleObjects(4, events, 0, 0), signalled + 3);

  // A blocked waiter learns which one was set from another thread.
  uint32_t result = 0;
  std::thread waiter([&] { result = platform_WaitForMultipleObjects(4, events, 0, platform_INFINITE); });
  platform_SetEvent(events[3]);
  waiter.join();
  EXPECT_EQ(result, signalled + 3);

  // Waiting for all takes nothing until every one is set, then all of them.
  platform_SetEvent(events[0]);
  platform_SetEvent(events[1]);
  // Both events are set, so the wait for all succeeds and clears both; the following wait for
  // either one times out.
  EXPECT_EQ(platform_WaitForMultipleObjects(2, events + 0, 1, 0), signalled);
  EXPECT_EQ(platform_WaitForMultipleObjects(2, events + 0, 0, 0), platform_WAIT_TIMEOUT);
  platform_SetEvent(events[0]);
  // Only event 0 is set. The failed wait for both must not consume it, or the next check would
  // time out.
  EXPECT_EQ(platform_WaitForMultipleObjects(2, events, 1, 10), platform_WAIT_TIMEOUT);
  EXPECT_EQ(platform_WaitForSingleObject(events[0], 0), signalled);  // still set, now taken
}

TEST(PlatformEvents, HandlesAreRefusedOnceClosed) {
  platform_handle event = auto_reset_event();
  ASSERT_NE(event, nullptr);
  EXPECT_EQ(platform_CloseHandle(event), 1);
  // Closing twice is reported with 0, and the stale handle is refused by set and wait as well.
  EXPECT_EQ(platform_CloseHandle(event), 0);
  EXPECT_EQ(platform_SetEvent(event), 0);
  EXPECT_EQ(platform_WaitForSingleObject(event, 0), platform_WAIT_FAILED);
  // Still refused after its record was reused.
  for (int i = 0; i < 5000; ++i) platform_CloseHandle(auto_reset_event());
  // After 5000 more events have come and gone, the old value must not reach a newer one.
  EXPECT_EQ(platform_SetEvent(event), 0);

  EXPECT_EQ(platform_CloseHandle(nullptr), 0);
  EXPECT_EQ(platform_WaitForSingleObject(nullptr, 0), platform_WAIT_FAILED);
  // Events with a name are not supported: creation returns null.
  EXPECT_EQ(platform_CreateEventA(nullptr, 0, 0, "named"), nullptr);
  owned_handles owned;
  owned.handles[0] = auto_reset_event();
  EXPECT_EQ(platform_WaitForMultipleObjects(0, owned.handles, 0, 0), platform_WAIT_FAILED);
  // One closed handle makes the whole wait fail, even next to a valid one.
  const platform_handle with_closed[2] = {owned.handles[0], event};
  EXPECT_EQ(platform_WaitForMultipleObjects(2, with_closed, 0, 0), platform_WAIT_FAILED);
}

struct thread_probe {
  // 0 means that the entry has not recorded anything yet, which works because thread ids are
  // nonzero.
  std::atomic<uint32_t> seen_id{0};
  platform_handle go = nullptr;
};

// Waits for go when given, then records its own id: its last touch of the probe.
uint32_t record_own_id(void* argument) {
  auto* probe = static_cast<thread_probe*>(argument);
  // A null go lets the thread run straight on; otherwise it blocks here until the test sets the
  // event.
  if (probe->go != nullptr) platform_WaitForSingleObject(probe->go, platform_INFINITE);
  probe->seen_id = platform_GetCurrentThreadId();
  return 0;
}

TEST(PlatformThreads, SuspendedThreadHasItsIdBeforeItRunsAndSignalsItsEnd) {
  thread_probe probe;
  uint32_t id = 0;
  platform_handle thread = platform_CreateThread(nullptr, 2097152, record_own_id, &probe,
                                                 platform_CREATE_SUSPENDED, &id);
  ASSERT_NE(thread, nullptr);
  // The id is already filled in while the thread is suspended, and must equal the one the thread
  // later reads for itself.
  EXPECT_NE(id, 0u);
  EXPECT_NE(id, platform_GetCurrentThreadId());
  EXPECT_EQ(platform_SetThreadPriority(thread, platform_THREAD_PRIORITY_NORMAL), 1);
  EXPECT_EQ(platform_SetEvent(thread), 0);  // not an event
  // A suspended thread has not ended, so its handle is not signalled and the wait runs out.
  EXPECT_EQ(platform_WaitForSingleObject(thread, 30), platform_WAIT_TIMEOUT);
  EXPECT_EQ(probe.seen_id.load(), 0u);  // the entry has not run

  // Resuming returns 1 for the suspended thread, and 0 further down once it has already run.
  EXPECT_EQ(platform_ResumeThread(thread), 1u);
  EXPECT_EQ(platform_WaitForSingleObject(thread, platform_INFINITE), signalled);
  EXPECT_EQ(probe.seen_id.load(), id);
  // Unlike an auto-reset event, the end of a thread is not consumed by a wait.
  EXPECT_EQ(platform_WaitForSingleObject(thread, 0), signalled);  // stays signalled
  EXPECT_EQ(platform_ResumeThread(thread), 0u);
  EXPECT_EQ(platform_CloseHandle(thread), 1);
  EXPECT_EQ(platform_ResumeThread(thread), platform_WAIT_FAILED);
}

// The ids of created threads are their own: distinct, and never one the kernel gives a thread.
TEST(PlatformThreads, CreatedThreadsHaveDistinctIdsAboveEveryKernelId) {
  thread_probe probes[2];
  uint32_t ids[2] = {};
  platform_handle threads[2] = {};
  for (int i = 0; i < 2; ++i) {
    // Both threads are created suspended and so exist at the same time, which makes the comparison
    // of their ids meaningful.
    threads[i] = platform_CreateThread(nullptr, 0, record_own_id, &probes[i], platform_CREATE_SUSPENDED, &ids[i]);
    ASSERT_NE(threads[i], nullptr);
    // Ids of created threads have the top bit set, while the test's own thread stays below
    // 0x80000000, so the two ranges cannot meet.
    EXPECT_GE(ids[i], 0x80000000u);
  }
  EXPECT_NE(ids[0], ids[1]);
  EXPECT_LT(platform_GetCurrentThreadId(), 0x80000000u);  // this thread was not made by the unit
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(platform_ResumeThread(threads[i]), 1u);
    EXPECT_EQ(platform_WaitForSingleObject(threads[i], platform_INFINITE), signalled);
    EXPECT_EQ(probes[i].seen_id.load(), ids[i]);
    EXPECT_EQ(platform_CloseHandle(threads[i]), 1);
  }
}

TEST(PlatformThreads, WaitOnAThreadAndAnEventReportsWhichEnded) {
  owned_handles owned;
  thread_probe probe;
  // The thread blocks on this event, which keeps its handle unsignalled until the test decides
  // otherwise.
  probe.go = owned.handles[0] = auto_reset_event();
  owned.handles[1] = platform_CreateThread(nullptr, 0, record_own_id, &probe, 0, nullptr);
  ASSERT_NE(owned.handles[1], nullptr);
  platform_handle unused = owned.handles[2] = auto_reset_event();
  // The event that is never set comes first, so the thread's end must be reported as index 1.
  const platform_handle waited[2] = {unused, owned.handles[1]};
  EXPECT_EQ(platform_WaitForMultipleObjects(2, waited, 0, 20), platform_WAIT_TIMEOUT);
  platform_SetEvent(probe.go);
  // This wait also protects the probe, which is destroyed when the test returns and must no longer
  // be in use by the thread.
  EXPECT_EQ(platform_WaitForMultipleObjects(2, waited, 0, platform_INFINITE), signalled + 1);
}

TEST(PlatformThreads, ClosingTheHandleLeavesTheThreadRunning) {
  owned_handles owned;
  thread_probe probe;
  probe.go = owned.handles[0] = auto_reset_event();
  platform_handle thread = platform_CreateThread(nullptr, 0, record_own_id, &probe, 0, nullptr);
  ASSERT_NE(thread, nullptr);
  EXPECT_EQ(platform_CloseHandle(thread), 1);
  // The closed handle can no longer report the end, so the loop below polls seen_id instead. The
  // thread stores it as its last use of the probe, after which the probe may go.
  EXPECT_EQ(platform_WaitForSingleObject(thread, 0), platform_WAIT_FAILED);
  platform_SetEvent(probe.go);
  while (probe.seen_id.load() == 0) platform_Sleep(1);
}

struct exit_probe {
  // Set by a destructor during unwinding, whereas passed_exit is set only if the call to
  // platform_ExitThread returns.
  std::atomic<int> unwound{0};
  std::atomic<int> passed_exit{0};
};

struct unwind_marker {
  exit_probe* probe;
  ~unwind_marker() { probe->unwound = 1; }
};

void leave_from_deep_inside(exit_probe* probe) {
  // Lives in a frame below the thread's entry, so its destructor runs only if ending the thread
  // unwinds the stack.
  unwind_marker marker{probe};
  platform_ExitThread(5);
}

uint32_t exit_early(void* argument) {
  auto* probe = static_cast<exit_probe*>(argument);
  leave_from_deep_inside(probe);
  // Must not be reached, since the call above ends the thread.
  probe->passed_exit = 1;
  return 0;
}

TEST(PlatformThreads, ExitThreadUnwindsAndSignalsTheEnd) {
  exit_probe probe;
  platform_handle thread = platform_CreateThread(nullptr, 0, exit_early, &probe, 0, nullptr);
  ASSERT_NE(thread, nullptr);
  EXPECT_EQ(platform_WaitForSingleObject(thread, platform_INFINITE), signalled);
  // The marker's store must be done by the time the thread's end is signalled; the probe is
  // destroyed soon after.
  EXPECT_EQ(probe.unwound.load(), 1);
  EXPECT_EQ(probe.passed_exit.load(), 0);
  platform_CloseHandle(thread);
}

TEST(PlatformThreads, SleepBlocksForAtLeastTheTime) {
  // A sleep of 0 must simply return.
  platform_Sleep(0);
  const auto before = std::chrono::steady_clock::now();
  platform_Sleep(20);
  // Only the lower bound is checked, as the scheduler may wake the thread late. The steady clock
  // is not moved by changes to the system time.
  EXPECT_GE(std::chrono::steady_clock::now() - before, std::chrono::milliseconds(20));
}

}  // namespace
