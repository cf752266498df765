// The controller's ten workers as the process sees them: started with the controller, ended by its
// stop or by the library's finalize.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "callthrd/callthrd.h"
#include "ctxlib/ctxlib.h"
#include "kprt-build-id.h"
#include "kprt/kprt.h"
#include "mankprt/mankprt.h"
#include "support/scripted_generator.h"

namespace {

// Each entry of /proc/self/task stands for one thread of this process, so the number of entries is
// the thread count, the calling thread included.
int thread_count() {
  int count = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/task")) {
    ++count;
  }
  return count;
}

// An ended thread leaves the process's list a moment after it has signalled its end.
bool thread_count_returns_to(int expected) {
  // Looks at most 2000 times, sleeping between looks, and leaves as soon as the count fits. The
  // count is then taken afresh, so a wait that ran out gives false.
  for (int i = 0; i < 2000 && thread_count() != expected; ++i) callthrd_sleep(1);
  return thread_count() == expected;
}

// Keeps two baselines because the two endings differ: stop brings the count back to before_start_,
// finalize to before_library_.
class ControllerWorkers : public ::testing::Test {
 protected:
  void SetUp() override {
    const kprt_text_argument id{static_cast<uint32_t>(std::string(KPRT_BUILD_IDENTIFIER).size()),
                                KPRT_BUILD_IDENTIFIER};
    before_library_ = thread_count();
    ASSERT_EQ(kprt_library_initialize(&id), 1);
    before_start_ = thread_count();
    kprt_result_code code = 0;
    ASSERT_EQ(kprt_controller_start(&handle_, &code), 1);
    // The context is held only while the manager handle is read; the tests use manager_ after its
    // release.
    ASSERT_EQ(ctxlib_context_acquire(handle_), 1);
    manager_ = ctxlib_context_get_object_ref(handle_);
    ctxlib_context_release(handle_);
    ASSERT_NE(manager_, 0u);
  }
  // Also runs after the test that has already finalized the library, so the result of this second
  // call is not checked.
  void TearDown() override { kprt_library_finalize(); }

  int before_library_ = 0;
  int before_start_ = 0;
  kprt_controller_handle handle_ = 0;
  mankprt manager_ = 0;
};

TEST_F(ControllerWorkers, StartCreatesTenIdleWorkersThatStopEnds) {
  EXPECT_EQ(thread_count(), before_start_ + 10);
  for (uint32_t i = 0; i < 10; ++i) {
    const processor p = mankprt_get_processor(manager_, i);
    EXPECT_EQ(processor_object_is(p), 1) << i;
    EXPECT_EQ(processor_is_started(p), 0) << i;
    // Comparing with the processors of lower index proves ten distinct handles.
    for (uint32_t j = 0; j < i; ++j) EXPECT_NE(mankprt_get_processor(manager_, j), p);
  }
  // One worker busy with a generator that never ends by itself.
  scripted_generator::reset();
  scripted_generator::next.zones = -1;
  scripted_generator::next.zone_sleep_ms = 1;
  int32_t input = 0;
  ASSERT_EQ(processor_start(mankprt_get_processor(manager_, 3), &scripted_generator::functions, 4,
                            &input),
            1);
  kprt_result_code code = 0;
  ASSERT_EQ(kprt_controller_stop(handle_, &code), 1);
  EXPECT_EQ(code, KPRT_RESULT_SUCCESS);
  // The generator has no end of its own, so its destruction shows that stop broke off running
  // work.
  EXPECT_EQ(scripted_generator::destroyed.load(), 1);
  EXPECT_TRUE(thread_count_returns_to(before_start_));
}

TEST_F(ControllerWorkers, FinalizeWithoutStopLeavesNoWorkerBehind) {
  EXPECT_EQ(thread_count(), before_start_ + 10);
  EXPECT_EQ(kprt_library_finalize(), 1);
  EXPECT_TRUE(thread_count_returns_to(before_library_));
}

TEST_F(ControllerWorkers, TheProcessorTableHandsOutEachProcessorOnce) {
  processor taken[10]{};
  for (processor& p : taken) {
    p = internal_mankprt_processor_take_free(manager_);
    EXPECT_NE(p, 0u);
  }
  EXPECT_EQ(internal_mankprt_processor_take_free(manager_), 0u);
  EXPECT_EQ(internal_mankprt_processor_release(manager_, taken[6]), 1);
  // The other nine are still busy, so only the processor just released can come back.
  EXPECT_EQ(internal_mankprt_processor_take_free(manager_), taken[6]);
  EXPECT_EQ(internal_mankprt_processor_release(manager_, 0x777), 0);
  // A cleared manager holds no busy processor.
  EXPECT_EQ(mankprt_clear(manager_), 1);
  EXPECT_EQ(internal_mankprt_processor_take_free(manager_), 0u);  // count 0 until init
  EXPECT_EQ(mankprt_init(manager_), 1);
  // Clear and init freed the slots but kept the processors: the first handle is the same as
  // before.
  EXPECT_EQ(internal_mankprt_processor_take_free(manager_), taken[0]);
}

}  // namespace
