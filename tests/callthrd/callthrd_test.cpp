#include "callthrd/callthrd.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include <unistd.h>

#include "callmem/callmem.h"
#include "platform/platform.h"
#include "support/thread_wakeups.h"
#include "units/units.h"

namespace {

// The units up to and including callthrd.
constexpr uint32_t units_below_and_callthrd = units_up_to(unit_index_callthrd);
// How long the landing gives each live thread to end after telling it to stop.
constexpr std::chrono::milliseconds landing_grace{1000};

class Threads : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(units_start_up(units_table(), units_below_and_callthrd), 1);
  }
  void TearDown() override { units_shut_down(units_table(), units_below_and_callthrd); }

  static uint64_t blocks_in_use() {
    callmem_usage usage{};
    callmem_get_usage(&usage);
    return usage.blocks_in_use;
  }
};

// What a worker's entry saw and did.
struct probe {
  std::atomic<int> runs{0};
  int32_t result = 1;
  std::atomic<int> release{0};          // the entry returns once this is set (when it waits)
  std::atomic<int> saw_terminate{0};
  callthrd_thread created_inside = nullptr;
  int32_t started_asked_by_itself = -1;
};

int32_t return_result(callthrd_thread, void* data) {
  auto* seen = static_cast<probe*>(data);
  ++seen->runs;
  return seen->result;
}

// Polls its own stop request, as a cooperative worker does.
int32_t run_until_terminated(callthrd_thread thread, void* data) {
  auto* seen = static_cast<probe*>(data);
  ++seen->runs;
  seen->started_asked_by_itself = callthrd_thread_is_started(thread);
  while (callthrd_thread_is_terminated(thread) == 0) callthrd_sleep(1);
  callthrd_thread_sync_enter(thread);
  seen->saw_terminate = 1;
  callthrd_thread_sync_leave(thread);
  return 1;
}

// Ignores every stop request until the test releases it.
int32_t run_until_released(callthrd_thread, void* data) {
  auto* seen = static_cast<probe*>(data);
  ++seen->runs;
  while (seen->release.load() == 0) callthrd_sleep(1);
  return 1;
}

// Tokens handed to a worker that sleeps on its own lock while it has none.
struct token_box {
  std::atomic<int> runs{0};
  std::atomic<int64_t> system_thread{0};  // the worker's id for the system (gettid)
  int32_t tokens = 0;  // under the worker's lock, as every field below
  int32_t taken = 0;
  int32_t wakes = 0;
};

int32_t take_tokens_until_terminated(callthrd_thread thread, void* data) {
  auto* box = static_cast<token_box*>(data);
  box->system_thread = gettid();
  ++box->runs;
  callthrd_thread_sync_enter(thread);
  while (callthrd_thread_is_terminated(thread) == 0) {
    if (box->tokens > 0) {
      --box->tokens;
      ++box->taken;
      continue;
    }
    callthrd_thread_sync_wait(thread);
    ++box->wakes;
  }
  callthrd_thread_sync_leave(thread);
  return 1;
}

int32_t read_under_lock(callthrd_thread thread, const int32_t& field) {
  callthrd_thread_sync_enter(thread);
  const int32_t value = field;
  callthrd_thread_sync_leave(thread);
  return value;
}

// Creates and starts a worker and waits until its entry runs; null when it cannot be created.
callthrd_thread start_running(callthrd_thread_entry entry, probe& seen) {
  callthrd_thread thread = callthrd_thread_create(entry, &seen);
  if (thread == nullptr) return nullptr;
  callthrd_thread_start(thread);
  while (seen.runs.load() == 0) callthrd_sleep(1);
  return thread;
}

int32_t create_from_worker(callthrd_thread, void* data) {
  auto* seen = static_cast<probe*>(data);
  seen->created_inside = callthrd_thread_create(return_result, data);
  return 1;
}

TEST_F(Threads, NormalRunEndsSucceededByTheEntrysResult) {
  struct Case {
    int32_t result;
    int32_t succeeded;
  };
  for (const Case& c : {Case{1, 1}, Case{0, 0}, Case{-7, 1}}) {
    probe seen;
    seen.result = c.result;
    callthrd_thread thread = callthrd_thread_create(return_result, &seen);
    ASSERT_NE(thread, nullptr);
    EXPECT_EQ(callthrd_thread_is_started(thread), 0);
    callthrd_thread_start(thread);
    EXPECT_EQ(callthrd_thread_is_started(thread), 1);
    callthrd_thread_wait_for(thread);
    EXPECT_EQ(seen.runs.load(), 1);
    EXPECT_EQ(callthrd_thread_is_finished(thread), 1);
    EXPECT_EQ(callthrd_thread_is_succeeded(thread), c.succeeded) << c.result;
    EXPECT_EQ(callthrd_thread_is_terminated(thread), 0);
    callthrd_thread_destroy(thread);
  }
}

TEST_F(Threads, TerminateBeforeStartNeverRunsTheEntry) {
  const uint64_t blocks = blocks_in_use();
  probe seen;
  callthrd_thread thread = callthrd_thread_create(return_result, &seen);
  ASSERT_NE(thread, nullptr);
  callthrd_thread_terminate(thread);
  callthrd_thread_wait_for(thread);
  EXPECT_EQ(callthrd_thread_is_finished(thread), 1);
  EXPECT_EQ(callthrd_thread_is_succeeded(thread), 0);
  EXPECT_EQ(callthrd_thread_is_terminated(thread), 1);
  // A start after the end changes the flag only.
  callthrd_thread_start(thread);
  EXPECT_EQ(callthrd_thread_is_succeeded(thread), 0);
  EXPECT_EQ(seen.runs.load(), 0);
  callthrd_thread_destroy(thread);
  EXPECT_EQ(seen.runs.load(), 0);
  EXPECT_EQ(blocks_in_use(), blocks);
}

TEST_F(Threads, StopIsCooperativeAndAnsweredToTheWorkerButNotToOthers) {
  probe seen;
  callthrd_thread thread = start_running(run_until_terminated, seen);
  ASSERT_NE(thread, nullptr);

  // Asked by a third thread while the worker is alive: ignored.
  int32_t terminated_asked_by_stranger = -1;
  std::thread stranger([&] {
    callthrd_thread_terminate(thread);
    terminated_asked_by_stranger = callthrd_thread_is_terminated(thread);
  });
  stranger.join();
  EXPECT_EQ(terminated_asked_by_stranger, 0);
  EXPECT_EQ(callthrd_thread_is_terminated(thread), 0);
  EXPECT_EQ(callthrd_thread_is_finished(thread), 0);

  callthrd_thread_terminate(thread);
  callthrd_thread_wait_for(thread);
  EXPECT_EQ(seen.saw_terminate.load(), 1);
  EXPECT_EQ(seen.started_asked_by_itself, 0);  // a main-thread question
  EXPECT_EQ(callthrd_thread_is_succeeded(thread), 1);
  callthrd_thread_destroy(thread);
}

TEST_F(Threads, OnlyTheMainThreadCreatesThreads) {
  EXPECT_EQ(callthrd_thread_create(nullptr, nullptr), nullptr);

  probe seen;
  callthrd_thread created_by_stranger = nullptr;
  std::thread stranger([&] { created_by_stranger = callthrd_thread_create(return_result, &seen); });
  stranger.join();
  EXPECT_EQ(created_by_stranger, nullptr);

  callthrd_thread worker = callthrd_thread_create(create_from_worker, &seen);
  ASSERT_NE(worker, nullptr);
  callthrd_thread_start(worker);
  callthrd_thread_wait_for(worker);
  EXPECT_EQ(seen.created_inside, nullptr);
  EXPECT_EQ(seen.runs.load(), 0);
  callthrd_thread_destroy(worker);

  // Once landed, not even the former main thread can.
  callthrd_unit_landing();
  EXPECT_EQ(callthrd_thread_create(return_result, &seen), nullptr);
}

TEST_F(Threads, TheRegistryHoldsAtMost128Threads) {
  const uint64_t blocks = blocks_in_use();
  probe seen;
  std::vector<callthrd_thread> threads;
  for (uint32_t i = 0; i < callthrd_thread_capacity; ++i) {
    threads.push_back(callthrd_thread_create(return_result, &seen));
    ASSERT_NE(threads.back(), nullptr) << i;
  }
  EXPECT_EQ(callthrd_thread_create(return_result, &seen), nullptr);
  // A destroyed thread frees its place.
  callthrd_thread_destroy(threads.back());
  threads.back() = callthrd_thread_create(return_result, &seen);
  ASSERT_NE(threads.back(), nullptr);
  EXPECT_EQ(callthrd_thread_create(return_result, &seen), nullptr);
  for (callthrd_thread thread : threads) callthrd_thread_destroy(thread);
  EXPECT_EQ(seen.runs.load(), 0);
  EXPECT_EQ(blocks_in_use(), blocks);
}

TEST_F(Threads, LandingStopsEveryLiveThreadWithoutWaitingOutTheirGrace) {
  const uint64_t blocks = blocks_in_use();
  probe running[3];
  probe idle;
  for (probe& seen : running) ASSERT_NE(start_running(run_until_terminated, seen), nullptr);
  ASSERT_NE(callthrd_thread_create(return_result, &idle), nullptr);

  const auto before = std::chrono::steady_clock::now();
  callthrd_unit_landing();
  const auto took = std::chrono::steady_clock::now() - before;
  EXPECT_EQ(callthrd_unit_is_cruising(), 0);
  for (probe& seen : running) EXPECT_EQ(seen.saw_terminate.load(), 1);
  EXPECT_EQ(idle.runs.load(), 0);
  EXPECT_EQ(blocks_in_use(), blocks);  // every record was destroyed
  // Four threads that end at once do not cost four seconds.
  EXPECT_LT(took, std::chrono::milliseconds(2000));
}

TEST_F(Threads, LandingLeavesAWorkerThatIgnoresTheStopRunning) {
  probe stubborn;
  callthrd_thread thread = start_running(run_until_released, stubborn);
  ASSERT_NE(thread, nullptr);
  const uint64_t blocks = blocks_in_use();

  callthrd_unit_landing();  // gives it one second
  EXPECT_EQ(callthrd_unit_is_cruising(), 0);
  EXPECT_EQ(blocks_in_use(), blocks);  // the record is still there

  // After a new takeoff the record can still be waited for and destroyed.
  ASSERT_EQ(callthrd_unit_takeoff(), 1);
  stubborn.release = 1;
  callthrd_thread_wait_for(thread);
  EXPECT_EQ(callthrd_thread_is_succeeded(thread), 1);
  callthrd_thread_destroy(thread);
  EXPECT_LT(blocks_in_use(), blocks);
}

TEST_F(Threads, SyncWaitEndsAtEachSignalOfTheMainThreadAndAtTheStopRequest) {
  token_box box;
  callthrd_thread thread = callthrd_thread_create(take_tokens_until_terminated, &box);
  ASSERT_NE(thread, nullptr);
  callthrd_thread_start(thread);
  // Tokens given one by one, two at once, or with a signal each before the worker took the first:
  // every token is taken, whether the worker was asleep or not when its signal came.
  int32_t given = 0;
  for (int32_t batch : {1, 1, 2, 1, 3, 1}) {
    for (int32_t i = 0; i < batch; ++i) {
      callthrd_thread_sync_enter(thread);
      ++box.tokens;
      callthrd_thread_sync_leave(thread);
      callthrd_thread_sync_signal(thread);
    }
    given += batch;
    for (int i = 0; i < 5000 && read_under_lock(thread, box.taken) < given; ++i) callthrd_sleep(1);
    ASSERT_EQ(read_under_lock(thread, box.taken), given);
  }

  // Asleep with nothing to take: neither time nor another thread's signal wakes it.
  callthrd_sleep(20);
  const int32_t wakes = read_under_lock(thread, box.wakes);
  std::thread stranger([&] { callthrd_thread_sync_signal(thread); });
  stranger.join();
  callthrd_sleep(100);
  EXPECT_EQ(read_under_lock(thread, box.wakes), wakes);

  callthrd_thread_terminate(thread);
  callthrd_thread_wait_for(thread);
  EXPECT_EQ(callthrd_thread_is_succeeded(thread), 1);
  callthrd_thread_destroy(thread);
}

TEST_F(Threads, LandingEndsTenThreadsAsleepInTheirSyncWaitAtOnce) {
  const uint64_t blocks = blocks_in_use();
  token_box boxes[10];
  std::vector<int64_t> workers;
  for (token_box& box : boxes) {
    callthrd_thread thread = callthrd_thread_create(take_tokens_until_terminated, &box);
    ASSERT_NE(thread, nullptr);
    callthrd_thread_start(thread);
    while (box.runs.load() == 0) callthrd_sleep(1);
    workers.push_back(box.system_thread.load());
  }
  // Asleep, the threads never look at their stop request: only the request itself wakes them.
  const std::vector<int64_t> wake_ups = thread_wakeups::wake_ups_while_asleep(workers, 200);
  for (size_t i = 0; i < workers.size(); ++i) EXPECT_LE(wake_ups[i], 1) << "idle thread " << i << " woke up";
  const auto before = std::chrono::steady_clock::now();
  callthrd_unit_landing();
  // A thread that the request did not wake would hold the landing for its whole grace.
  EXPECT_LT(std::chrono::steady_clock::now() - before, landing_grace);
  EXPECT_EQ(blocks_in_use(), blocks);  // every thread ended within its grace and was destroyed
}

TEST_F(Threads, TakeoffOnceAndSleepZeroReturnsAtOnce) {
  EXPECT_EQ(callthrd_unit_takeoff(), 0);
  EXPECT_EQ(callthrd_unit_is_cruising(), 1);
  EXPECT_EQ(callthrd_get_current_thread_id(), platform_GetCurrentThreadId());
  callthrd_sleep(0);
  // Nulls are ignored.
  callthrd_thread_start(nullptr);
  callthrd_thread_destroy(nullptr);
  EXPECT_EQ(callthrd_thread_is_finished(nullptr), 0);
  callthrd_mutex_enter(nullptr);
  callthrd_condition_signal(nullptr);
  callthrd_condition_wait(nullptr, nullptr);
  callthrd_thread_sync_wait(nullptr);
  callthrd_thread_sync_signal(nullptr);
}

// ---- Mutexes and conditions ----

TEST_F(Threads, MutexIsRecursiveAndExcludesOthers) {
  callthrd_mutex mutex = callthrd_mutex_create();
  ASSERT_NE(mutex, nullptr);
  callthrd_mutex_enter(mutex);
  callthrd_mutex_enter(mutex);
  callthrd_mutex_leave(mutex);
  std::atomic<int> entered{0};
  std::thread other([&] {
    callthrd_mutex_enter(mutex);
    entered = 1;
    callthrd_mutex_leave(mutex);
  });
  callthrd_sleep(20);
  EXPECT_EQ(entered.load(), 0);  // still held once
  callthrd_mutex_leave(mutex);
  other.join();
  EXPECT_EQ(entered.load(), 1);
  callthrd_mutex_destroy(mutex);
}

TEST_F(Threads, OnlyTheCreatorDestroysAMutexOrCondition) {
  const uint64_t blocks = blocks_in_use();
  callthrd_mutex mutex = callthrd_mutex_create();
  callthrd_condition condition = callthrd_condition_create();
  ASSERT_NE(mutex, nullptr);
  ASSERT_NE(condition, nullptr);
  std::thread stranger([&] {
    callthrd_mutex_destroy(mutex);
    callthrd_condition_destroy(condition);
    callthrd_mutex_enter(mutex);  // still usable here
    callthrd_mutex_leave(mutex);
  });
  stranger.join();
  EXPECT_EQ(blocks_in_use(), blocks + 2);
  callthrd_mutex_enter(mutex);
  callthrd_condition_broadcast(condition);
  callthrd_mutex_leave(mutex);
  callthrd_condition_destroy(condition);
  callthrd_mutex_destroy(mutex);
  EXPECT_EQ(blocks_in_use(), blocks);
}

// The mutex and condition of the condition tests, and the state they guard.
class Conditions : public Threads {
 protected:
  void SetUp() override {
    Threads::SetUp();
    mutex = callthrd_mutex_create();
    condition = callthrd_condition_create();
    ASSERT_NE(mutex, nullptr);
    ASSERT_NE(condition, nullptr);
  }
  void TearDown() override {
    callthrd_condition_destroy(condition);
    callthrd_mutex_destroy(mutex);
    Threads::TearDown();
  }

  int guarded(const int& value) {
    callthrd_mutex_enter(mutex);
    const int now = value;
    callthrd_mutex_leave(mutex);
    return now;
  }

  callthrd_mutex mutex = nullptr;
  callthrd_condition condition = nullptr;
};

TEST_F(Conditions, SignalWakesOneWaiterAtATime) {
  int tokens = 0;
  int consumed = 0;
  auto consume_one = [&] {
    callthrd_mutex_enter(mutex);
    while (tokens == 0) callthrd_condition_wait(condition, mutex);
    --tokens;
    ++consumed;
    callthrd_mutex_leave(mutex);
  };
  std::thread waiters[3];
  for (std::thread& waiter : waiters) waiter = std::thread(consume_one);
  for (int round = 1; round <= 3; ++round) {
    callthrd_mutex_enter(mutex);
    ++tokens;
    callthrd_condition_signal(condition);
    callthrd_mutex_leave(mutex);
    while (guarded(consumed) != round) callthrd_sleep(1);
  }
  for (std::thread& waiter : waiters) waiter.join();
  EXPECT_EQ(tokens, 0);
}

// Two signals given back to back while two threads wait must wake both of them, although the
// signal event may still be set from the first one when the second comes.
TEST_F(Conditions, EachSignalWakesAWaiterEvenBackToBack) {
  for (int attempt = 0; attempt < 20; ++attempt) {
    int tokens = 0;
    int waiting = 0;
    std::atomic<int> consumed{0};
    auto consume_one = [&] {
      callthrd_mutex_enter(mutex);
      ++waiting;
      while (tokens == 0) callthrd_condition_wait(condition, mutex);
      --tokens;
      callthrd_mutex_leave(mutex);
      ++consumed;
    };
    std::thread waiters[2];
    for (std::thread& waiter : waiters) waiter = std::thread(consume_one);
    // Both have counted themselves in and left the mutex inside their wait.
    while (guarded(waiting) != 2) callthrd_sleep(1);

    callthrd_mutex_enter(mutex);
    tokens = 2;
    callthrd_condition_signal(condition);
    callthrd_condition_signal(condition);
    callthrd_mutex_leave(mutex);

    // A waiter left behind would wait for ever: give them ample time, then free it to fail cleanly.
    for (int waited = 0; waited < 5000 && consumed.load() != 2; ++waited) callthrd_sleep(1);
    const int woken = consumed.load();
    if (woken != 2) {
      callthrd_mutex_enter(mutex);
      callthrd_condition_broadcast(condition);
      callthrd_mutex_leave(mutex);
    }
    for (std::thread& waiter : waiters) waiter.join();
    ASSERT_EQ(woken, 2) << "attempt " << attempt;
  }
}

// Producers hand out tokens one signal each, now and then a broadcast; every token is taken and
// no consumer is left waiting.
TEST_F(Conditions, EveryTokenIsTakenUnderManySignals) {
  constexpr int consumers = 4;
  constexpr int tokens_in_all = 4000;
  int tokens = 0;
  int taken = 0;
  auto consume = [&] {
    callthrd_mutex_enter(mutex);
    for (;;) {
      while (tokens == 0 && taken < tokens_in_all) callthrd_condition_wait(condition, mutex);
      if (tokens == 0) break;
      --tokens;
      ++taken;
    }
    callthrd_mutex_leave(mutex);
  };
  std::thread threads[consumers];
  for (std::thread& thread : threads) thread = std::thread(consume);
  for (int given = 1; given <= tokens_in_all; ++given) {
    callthrd_mutex_enter(mutex);
    ++tokens;
    if (given % 97 == 0) {
      callthrd_condition_broadcast(condition);
    } else {
      callthrd_condition_signal(condition);
    }
    callthrd_mutex_leave(mutex);
  }
  // The last token wakes everyone up to leave.
  while (guarded(taken) != tokens_in_all) callthrd_sleep(1);
  callthrd_mutex_enter(mutex);
  callthrd_condition_broadcast(condition);
  callthrd_mutex_leave(mutex);
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(tokens, 0);
}

TEST_F(Conditions, BroadcastWakesEveryWaiter) {
  bool go = false;
  int waiting = 0;
  std::atomic<int> gone{0};
  auto wait_for_go = [&] {
    callthrd_mutex_enter(mutex);
    ++waiting;
    while (!go) callthrd_condition_wait(condition, mutex);
    callthrd_mutex_leave(mutex);
    ++gone;
  };
  std::thread waiters[3];
  for (std::thread& waiter : waiters) waiter = std::thread(wait_for_go);
  while (guarded(waiting) != 3) callthrd_sleep(1);
  callthrd_sleep(5);  // most likely all inside the wait by now; correct either way
  EXPECT_EQ(gone.load(), 0);
  callthrd_mutex_enter(mutex);
  go = true;
  callthrd_condition_broadcast(condition);
  callthrd_mutex_leave(mutex);
  for (std::thread& waiter : waiters) waiter.join();
  EXPECT_EQ(gone.load(), 3);
}

}  // namespace
