// Events set while threads are already blocked on them: the set itself decides who is released, so
// a second set or a reset that follows at once cannot change it.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/platform.h"

namespace {

constexpr uint32_t signalled = platform_WAIT_OBJECT_0;
// Long enough never to expire while the code is right; a wrong release shows as a time-out.
constexpr uint32_t patience = 20000;

// The scheduler state letter of one of the process's threads ('S' while it sleeps).
char thread_state(uint32_t thread_id) {
  std::ifstream stat("/proc/self/task/" + std::to_string(thread_id) + "/stat");
  std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  const size_t end_of_name = text.rfind(')');
  return end_of_name != std::string::npos && end_of_name + 2 < text.size() ? text[end_of_name + 2]
                                                                           : '?';
}

// Returns once every thread has been seen asleep twice in a row, some time apart: each has then
// gone to sleep inside its wait (the only other sleep, on the table lock, ends as soon as the lock's
// holder, itself a waiter, goes to sleep in its own wait).
void until_all_asleep(const std::vector<std::atomic<uint32_t>>& ids) {
  int asleep_in_a_row = 0;
  while (asleep_in_a_row < 2) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    bool all = true;
    for (const auto& id : ids) all = all && id.load() != 0 && thread_state(id.load()) == 'S';
    asleep_in_a_row = all ? asleep_in_a_row + 1 : 0;
  }
}

struct blocked_waiters {
  std::vector<std::atomic<uint32_t>> ids;
  std::vector<uint32_t> results;
  std::vector<std::thread> threads;

  blocked_waiters(size_t count, const std::vector<platform_handle>& handles, int32_t wait_all)
      : ids(count), results(count, 0) {
    for (size_t i = 0; i < count; ++i) {
      threads.emplace_back([this, i, handles, wait_all] {
        ids[i].store(platform_GetCurrentThreadId());
        results[i] = platform_WaitForMultipleObjects(static_cast<uint32_t>(handles.size()),
                                                     handles.data(), wait_all, patience);
      });
    }
    until_all_asleep(ids);
  }
  void join() {
    for (std::thread& thread : threads) thread.join();
  }
};

TEST(PlatformEventsBlocked, AutoResetSetTwiceReleasesBothBlockedWaiters) {
  for (int round = 0; round < 20; ++round) {
    platform_handle event = platform_CreateEventA(nullptr, 0, 0, nullptr);
    ASSERT_NE(event, nullptr);
    blocked_waiters waiters(2, {event}, 0);
    ASSERT_EQ(platform_SetEvent(event), 1);
    ASSERT_EQ(platform_SetEvent(event), 1);
    waiters.join();
    EXPECT_EQ(waiters.results[0], signalled) << round;
    EXPECT_EQ(waiters.results[1], signalled) << round;
    // Each set went to one waiter: nothing is left over.
    EXPECT_EQ(platform_WaitForSingleObject(event, 0), platform_WAIT_TIMEOUT) << round;
    platform_CloseHandle(event);
  }
}

TEST(PlatformEventsBlocked, AutoResetSetGoesToABlockedWaiterNotToALaterWait) {
  for (int round = 0; round < 10; ++round) {
    platform_handle event = platform_CreateEventA(nullptr, 0, 0, nullptr);
    ASSERT_NE(event, nullptr);
    blocked_waiters waiters(3, {event}, 0);
    // The set is handed to one of the blocked waiters at once: a wait that comes after finds the
    // event clear.
    ASSERT_EQ(platform_SetEvent(event), 1);
    EXPECT_EQ(platform_WaitForSingleObject(event, 0), platform_WAIT_TIMEOUT) << round;
    ASSERT_EQ(platform_SetEvent(event), 1);
    ASSERT_EQ(platform_SetEvent(event), 1);
    waiters.join();
    for (uint32_t result : waiters.results) EXPECT_EQ(result, signalled) << round;
    EXPECT_EQ(platform_WaitForSingleObject(event, 0), platform_WAIT_TIMEOUT) << round;
    platform_CloseHandle(event);
  }
}

TEST(PlatformEventsBlocked, ManualResetSetThenResetReleasesEveryBlockedWaiter) {
  for (int round = 0; round < 20; ++round) {
    platform_handle event = platform_CreateEventA(nullptr, 1, 0, nullptr);
    ASSERT_NE(event, nullptr);
    blocked_waiters waiters(3, {event}, 0);
    ASSERT_EQ(platform_SetEvent(event), 1);
    ASSERT_EQ(platform_ResetEvent(event), 1);
    waiters.join();
    for (uint32_t result : waiters.results) EXPECT_EQ(result, signalled) << round;
    EXPECT_EQ(platform_WaitForSingleObject(event, 0), platform_WAIT_TIMEOUT) << round;
    platform_CloseHandle(event);
  }
}

TEST(PlatformEventsBlocked, WaitsOnSeveralKeepTheirRules) {
  platform_handle first = platform_CreateEventA(nullptr, 0, 0, nullptr);
  platform_handle second = platform_CreateEventA(nullptr, 0, 0, nullptr);
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);

  // Waiting for any: the set object's index comes back and only its signal is taken.
  {
    blocked_waiters waiters(1, {first, second}, 0);
    ASSERT_EQ(platform_SetEvent(second), 1);
    waiters.join();
    EXPECT_EQ(waiters.results[0], signalled + 1);
    EXPECT_EQ(platform_WaitForSingleObject(second, 0), platform_WAIT_TIMEOUT);
  }

  // Waiting for all: one set leaves the waiter blocked and the signal in place; the second set
  // releases it and both signals are taken.
  {
    blocked_waiters waiters(1, {first, second}, 1);
    ASSERT_EQ(platform_SetEvent(first), 1);
    // The waiter is still asleep, and the auto-reset signal of the first event is still there.
    std::vector<std::atomic<uint32_t>> ids(1);
    ids[0].store(waiters.ids[0].load());
    until_all_asleep(ids);
    ASSERT_EQ(platform_SetEvent(second), 1);
    waiters.join();
    EXPECT_EQ(waiters.results[0], signalled);
    EXPECT_EQ(platform_WaitForSingleObject(first, 0), platform_WAIT_TIMEOUT);
    EXPECT_EQ(platform_WaitForSingleObject(second, 0), platform_WAIT_TIMEOUT);
  }

  // A waiter for all and a waiter for the first alone: setting the first releases the single
  // waiter (the other one still lacks the second), and the signal is gone.
  {
    platform_handle both[] = {first, second};
    std::atomic<uint32_t> all_result{0};
    std::vector<std::atomic<uint32_t>> all_id(1);
    std::thread all_waiter([&] {
      all_id[0].store(platform_GetCurrentThreadId());
      all_result = platform_WaitForMultipleObjects(2, both, 1, patience);
    });
    until_all_asleep(all_id);
    blocked_waiters single(1, {first}, 0);
    ASSERT_EQ(platform_SetEvent(first), 1);
    single.join();
    EXPECT_EQ(single.results[0], signalled);
    ASSERT_EQ(platform_SetEvent(first), 1);
    ASSERT_EQ(platform_SetEvent(second), 1);
    all_waiter.join();
    EXPECT_EQ(all_result.load(), signalled);
  }
  platform_CloseHandle(first);
  platform_CloseHandle(second);
}

}  // namespace
