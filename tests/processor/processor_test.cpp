/*
 * Drives a processor, which runs one generator at a time on a worker thread, with generators whose
 * behaviour a script sets in advance. A test fills in a script, starts the processor from the main
 * thread, polls until the worker is finished, and then reads the verdict, result, error and
 * progress. A stop is accepted only once the generator is finished and keeps the worker for the
 * next start, whereas a clear also ends a generator that is still running. The scripted generators
 * count their calls, and the tests read those counts to see what the worker did.
 */
#include "processor/processor.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <semaphore>
#include <thread>
#include <vector>

#include <unistd.h>

#include "callthrd/callthrd.h"
#include "support/scripted_generator.h"
#include "support/thread_wakeups.h"
#include "support/units_fixture.h"

namespace {

namespace sg = scripted_generator;

// The system's id of the thread that ran each generator's last zone, by the generator's slot (the
// library numbers its threads its own way).
std::atomic<int64_t> zone_system_threads[sg::capacity]{};

// Stands in for the scripted zone operation. The thread id has to be taken here because this code
// runs on the worker. The first handle after the base maps to slot 0, and the lookup keeps an
// unknown handle from indexing outside the array.
int32_t zone_noting_its_thread(uint32_t handle, int32_t* more) {
  if (sg::find(handle) != nullptr) zone_system_threads[handle - sg::handle_base - 1] = gettid();
  return sg::zone(handle, more);
}

// Does no lookup, so the handle must be one that a generator really had. The entry stays until
// another generator in the same slot overwrites it.
int64_t zone_system_thread(uint32_t handle) { return zone_system_threads[handle - sg::handle_base - 1]; }

// The worker waits inside a generator's first zone until the test lets it go on, so that the test
// acts while the worker is known to be past its pickup and before its second zone.
std::binary_semaphore first_zone_entered{0};
// Both semaphores start at 0, so whichever side arrives first waits, and one complete handover
// leaves both at 0 again.
std::binary_semaphore first_zone_released{0};

// The call count is still 0 when the first zone is entered, since the scripted zone that raises it
// runs only afterwards. Later zones therefore pass straight through.
int32_t zone_held_at_the_first(uint32_t handle, int32_t* more) {
  const sg::object* o = sg::find(handle);
  if (o != nullptr && o->zone_calls == 0) {
    first_zone_entered.release();
    first_zone_released.acquire();
  }
  return sg::zone(handle, more);
}

// Gives each test a fresh processor on top of started units. The processor is destroyed before the
// units shut down, and the destroy must succeed even where a test leaves a finished generator
// installed.
class ProcessorTest : public UnitsUpTo<unit_index_processor> {
 protected:
  void SetUp() override {
    UnitsUpTo<unit_index_processor>::SetUp();
    sg::reset();
    p_ = processor_object_create();
    ASSERT_NE(p_, 0u);
  }
  void TearDown() override {
    EXPECT_EQ(processor_object_destroy(p_), 1);
    UnitsUpTo<unit_index_processor>::TearDown();
  }

  // Starts a generator of the given script; the object it made.
  sg::object* start(const sg::script& s, const gen_interface_functions& f = sg::functions) {
    // The script has to be in place before the start, because the generator is created from it
    // during that call.
    sg::next = s;
    if (processor_start(p_, &f, 4, &input_) != 1) return nullptr;
    return sg::find(sg::last_handle());
  }
  // Waits (with a generous safety bound) until the worker is done with the generator.
  bool wait_finished() {
    for (int i = 0; i < 5000; ++i) {
      if (processor_is_finished(p_) == 1) return true;
      callthrd_sleep(1);
    }
    return false;
  }
  // Returns -7 when the processor refuses the read, which keeps a refusal apart from a genuine
  // progress of 0.
  int32_t progress() {
    int32_t value = -7;
    return processor_get_progress(p_, &value) == 1 ? value : -7;
  }

  processor p_ = 0;
  // The generator receives this variable's address, not a copy, so it is a member that lasts as
  // long as the worker may use it.
  int32_t input_ = 42;
};

TEST_F(ProcessorTest, StartRefusesAMissingOperationANullInputOrASizeOfZero) {
  // Treats the interface as an array of 12 function pointers and clears one per round. The count
  // has to follow the structure if operations are added or removed.
  for (int missing = 0; missing < 12; ++missing) {
    gen_interface_functions f = sg::functions;
    reinterpret_cast<void**>(&f)[missing] = nullptr;
    EXPECT_EQ(processor_start(p_, &f, 4, &input_), 0) << "operation " << missing;
  }
  EXPECT_EQ(processor_start(p_, nullptr, 4, &input_), 0);
  EXPECT_EQ(processor_start(p_, &sg::functions, 4, nullptr), 0);
  EXPECT_EQ(processor_start(p_, &sg::functions, 0, &input_), 0);
  EXPECT_EQ(processor_start(0, &sg::functions, 4, &input_), 0);
  // The refusals come before any generator is created, so there is nothing to clean up.
  EXPECT_EQ(sg::created.load(), 0);
  EXPECT_EQ(processor_is_started(p_), 0);
}

TEST_F(ProcessorTest, AFailedGeneratorStartLeavesTheProcessorIdleAndTheGeneratorDestroyed) {
  sg::script s;
  s.start_answer = 0;
  EXPECT_EQ(start(s), nullptr);
  EXPECT_EQ(sg::created.load(), 1);
  EXPECT_EQ(sg::destroyed.load(), 1);
  EXPECT_EQ(processor_is_started(p_), 0);
  EXPECT_EQ(processor_get_progress(p_, &input_), 0);
  // Still idle: the next start is taken.
  EXPECT_NE(start(sg::script{}), nullptr);
  ASSERT_TRUE(wait_finished());
}

TEST_F(ProcessorTest, ASucceedingGeneratorIsAchievedAndHandsOverItsResultAndError) {
  sg::script s;
  s.zones = 3;
  s.progress_step = 30;
  s.result = 77;
  s.error = 5;
  sg::object* o = start(s);
  ASSERT_NE(o, nullptr);
  EXPECT_EQ(o->input, &input_);
  ASSERT_TRUE(wait_finished());
  EXPECT_EQ(processor_is_achieved(p_), 1);
  EXPECT_EQ(processor_is_succeeded(p_), 1);
  EXPECT_EQ(o->zone_calls, 3);
  int32_t result = 0;
  int32_t error = 0;
  EXPECT_EQ(processor_get_result(p_, &result), 1);
  EXPECT_EQ(processor_get_error(p_, &error), 1);
  EXPECT_EQ(result, 77);
  // The error value is handed over even though the generator succeeded; it does not affect the
  // verdict.
  EXPECT_EQ(error, 5);
  // The progress stays readable, at its last value, until the stop.
  EXPECT_EQ(progress(), 90);
  EXPECT_EQ(progress(), 90);
}

TEST_F(ProcessorTest, AFailedZoneOrProgressEndsFinishedButNotAchieved) {
  struct row {
    int32_t failing_zone;
    int32_t failing_progress;
    int32_t last_progress;
  };
  // A -1 turns that failure off. In the first row zone 1 brings the progress to 10 and zone 2
  // fails, so 10 remains; in the second nothing is ever reported; in the third the second read
  // fails and wipes the 10.
  for (const row& r : {row{2, -1, 10}, row{1, -1, 0}, row{-1, 2, 0}}) {
    sg::script s;
    s.zones = 4;
    s.failing_zone = r.failing_zone;
    s.failing_progress = r.failing_progress;
    ASSERT_NE(start(s), nullptr);
    ASSERT_TRUE(wait_finished());
    EXPECT_EQ(processor_is_achieved(p_), 0);
    EXPECT_EQ(processor_is_succeeded(p_), 0);
    int32_t result = 0;
    EXPECT_EQ(processor_get_result(p_, &result), 0);
    // A failed progress read leaves the record zeroed.
    EXPECT_EQ(progress(), r.last_progress) << r.failing_zone << " " << r.failing_progress;
    // A failed generator must still be stopped, otherwise the next round's start would be refused.
    EXPECT_EQ(processor_stop(p_), 1);
  }
}

TEST_F(ProcessorTest, AnAbortReachesTheGeneratorOnceBeforeItsNextZone) {
  gen_interface_functions held = sg::functions;
  held.zone = zone_held_at_the_first;
  sg::script s;
  s.zones = 5;
  sg::object* o = start(s, held);
  ASSERT_NE(o, nullptr);
  ASSERT_TRUE(first_zone_entered.try_acquire_for(std::chrono::seconds(5)));
  EXPECT_EQ(processor_abort(p_), 1);
  // A repeated abort is accepted too, yet the generator is told only once, as the count below
  // shows.
  EXPECT_EQ(processor_abort(p_), 1);
  EXPECT_EQ(processor_is_aborted(p_), 1);
  // Released only after the aborts, so that the worker finds the request when it returns from zone
  // 1. The generator is not scripted to end on an abort and still runs all 5 zones.
  first_zone_released.release();
  ASSERT_TRUE(wait_finished());
  EXPECT_EQ(o->abort_calls, 1);
  EXPECT_EQ(o->zone_calls_before_abort, 1);
  EXPECT_EQ(o->zone_calls, 5);
  // Achieved, but an aborted generator gives no verdict.
  EXPECT_EQ(processor_is_achieved(p_), 1);
  EXPECT_EQ(processor_is_succeeded(p_), 0);
}

TEST_F(ProcessorTest, StopIsRefusedWhileRunningAndClearEndsAWorkerThatNeverFinishes) {
  sg::script s;
  s.zones = -1;
  s.zone_sleep_ms = 1;
  sg::object* o = start(s);
  ASSERT_NE(o, nullptr);
  EXPECT_EQ(processor_abort(p_), 1);  // the generator ignores it
  EXPECT_EQ(processor_stop(p_), 0);
  EXPECT_EQ(processor_start(p_, &sg::functions, 4, &input_), 0);
  EXPECT_EQ(processor_is_finished(p_), 0);
  EXPECT_EQ(processor_clear(p_), 1);
  EXPECT_EQ(processor_is_started(p_), 0);
  EXPECT_EQ(sg::destroyed.load(), 1);
  // Clear destroys the generator without calling its stop operation, unlike a regular stop.
  EXPECT_EQ(o->stop_calls, 0);
  // A cleared processor runs the next generator on a new worker.
  sg::object* next = start(sg::script{});
  ASSERT_NE(next, nullptr);
  ASSERT_TRUE(wait_finished());
  EXPECT_EQ(processor_is_succeeded(p_), 1);
}

TEST_F(ProcessorTest, AfterAStopTheSameWorkerRunsTheNextGenerator) {
  sg::object* first = start(sg::script{});
  ASSERT_NE(first, nullptr);
  ASSERT_TRUE(wait_finished());
  const uint32_t worker = first->zone_thread;
  EXPECT_EQ(processor_stop(p_), 1);
  EXPECT_EQ(first->stop_calls, 1);
  EXPECT_EQ(sg::destroyed.load(), 1);
  EXPECT_EQ(processor_is_started(p_), 0);
  EXPECT_EQ(processor_is_finished(p_), 0);
  EXPECT_EQ(processor_stop(p_), 0);
  EXPECT_EQ(processor_get_progress(p_, &input_), 0);

  sg::script s;
  // Separates the two answers: achieved means the generator ran to its end, succeeded is the
  // generator's own verdict.
  s.succeeded = 0;
  sg::object* second = start(s);
  ASSERT_NE(second, nullptr);
  ASSERT_TRUE(wait_finished());
  EXPECT_EQ(second->zone_thread, worker);
  EXPECT_NE(worker, callthrd_get_current_thread_id());
  EXPECT_EQ(processor_is_achieved(p_), 1);
  EXPECT_EQ(processor_is_succeeded(p_), 0);
}

TEST_F(ProcessorTest, AnIdleWorkerSleepsUntilTheNextStartWhichItTakesAtOnce) {
  gen_interface_functions noting = sg::functions;
  noting.zone = zone_noting_its_thread;
  sg::object* first = start(sg::script{}, noting);
  ASSERT_NE(first, nullptr);
  ASSERT_TRUE(wait_finished());
  const uint32_t worker = first->zone_thread;
  const int64_t system_id = zone_system_thread(sg::last_handle());
  EXPECT_EQ(processor_stop(p_), 1);
  // Counts the worker's wake-ups while nothing is installed.
  EXPECT_LE(thread_wakeups::wake_ups_while_asleep({system_id}, 200)[0], 1) << "the idle worker woke up";

  // A generator installed while the worker sleeps runs on it; an abort reaches the generator
  // before its next zone.
  sg::script s;
  s.zones = -1;
  s.zone_sleep_ms = 1;
  s.ends_on_abort = 1;
  sg::object* second = start(s);
  ASSERT_NE(second, nullptr);
  // A progress above 0 proves that a zone has completed, so the abort below hits a generator in
  // full run.
  for (int i = 0; i < 5000 && progress() == 0; ++i) callthrd_sleep(1);
  ASSERT_GT(progress(), 0);
  EXPECT_EQ(processor_abort_and_wait(p_), 1);
  EXPECT_EQ(second->zone_thread, worker);
  EXPECT_EQ(second->abort_calls, 1);
  // The one zone after the abort is the one in which the generator ends itself.
  EXPECT_EQ(second->zone_calls, second->zone_calls_before_abort + 1);
  EXPECT_EQ(processor_is_achieved(p_), 1);
}

TEST_F(ProcessorTest, TenIdleWorkersSleepAndEachEndsAtItsStopRequest) {
  gen_interface_functions noting = sg::functions;
  noting.zone = zone_noting_its_thread;
  processor others[10]{};
  std::vector<int64_t> workers;
  for (processor& p : others) {
    p = processor_object_create();
    ASSERT_NE(p, 0u);
    ASSERT_EQ(processor_start(p, &noting, 4, &input_), 1);
    const uint32_t generator = sg::last_handle();
    for (int i = 0; i < 5000 && processor_is_finished(p) == 0; ++i) callthrd_sleep(1);
    // Taken before the stop, while this generator is still installed and its slot is not yet
    // reused by the next one.
    workers.push_back(zone_system_thread(generator));
    EXPECT_EQ(processor_stop(p), 1);
  }
  // Asleep, the workers never look at their state; ending anyway, each was woken by its request.
  const std::vector<int64_t> wake_ups = thread_wakeups::wake_ups_while_asleep(workers, 200);
  for (size_t i = 0; i < workers.size(); ++i) EXPECT_LE(wake_ups[i], 1) << "idle worker " << i << " woke up";
  // All requests go out first and the destroys come last, so a worker seen to end here ended
  // because of its request and not because its processor was destroyed.
  for (processor p : others) EXPECT_EQ(processor_end_request(p), 1);
  for (int64_t worker : workers) EXPECT_TRUE(thread_wakeups::wait_for_state(worker, '?'));
  for (processor p : others) EXPECT_EQ(processor_object_destroy(p), 1);
}

TEST_F(ProcessorTest, CallsFromAnotherThreadThanTheMainOneAreRefused) {
  // The -1 entries show that each 0 was really written by a call, and the join makes the answers
  // visible to this thread.
  int32_t answers[3] = {-1, -1, -1};
  std::thread other([&] {
    answers[0] = processor_start(p_, &sg::functions, 4, &input_);
    answers[1] = processor_object_is(p_);
    answers[2] = processor_clear(p_);
  });
  other.join();
  EXPECT_EQ(answers[0], 0);
  EXPECT_EQ(answers[1], 0);
  EXPECT_EQ(answers[2], 0);
  EXPECT_EQ(sg::created.load(), 0);
}

}  // namespace
