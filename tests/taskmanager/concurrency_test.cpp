// Ten workers at once against a main thread that drives the task manager every millisecond. The
// processors' workers are real threads (callthrd_thread_create inside each processor), so the
// ThreadSanitizer build runs this program and checks that the two sides meet only under the
// processors' locks.
#include <gtest/gtest.h>

#include <chrono>

#include "callthrd/callthrd.h"
#include "genksdl/genksdl.h"
#include "support/scripted_generator.h"
#include "support/units_fixture.h"
#include "taskmanager/taskmanager.h"
#include "ustring/ustring.h"

namespace {

namespace sg = scripted_generator;

class TenWorkers : public UnitsUpTo<unit_index_taskmanager> {
 protected:
  void SetUp() override {
    UnitsUpTo<unit_index_taskmanager>::SetUp();
    sg::reset();
    taskmanager_set_generator_functions(taskmanager_generator_slide, &sg::functions);
    tm_ = taskmanager_object_create();
    ASSERT_EQ(taskmanager_init(tm_), 1);
    for (processor& p : processors_) p = processor_object_create();
    slide_.network_id = ustring_object_create();
    slide_.slide_file = ustring_object_create();
  }
  void TearDown() override {
    taskmanager_object_destroy(tm_);
    for (processor p : processors_) processor_object_destroy(p);
    ustring_object_destroy(slide_.network_id);
    ustring_object_destroy(slide_.slide_file);
    UnitsUpTo<unit_index_taskmanager>::TearDown();
  }

  // One tick: every iteration to its end; progress read, results taken, processors handed out.
  void tick() {
    ASSERT_EQ(taskmanager_freeze_task_status(tm_), 1);
    for (int32_t i; (i = taskmanager_get_animated_task_next_index(tm_)) >= 0;) {
      int32_t p = -1;
      ASSERT_EQ(taskmanager_get_animated_task_progression(tm_, i, &p), 1);
      ASSERT_GE(p, 0);
      ASSERT_LE(p, 100);
      ++progress_reads_;
    }
    for (int32_t i; (i = taskmanager_get_ended_step_task_next_index(tm_)) >= 0;) {
      int32_t result = 0;
      ASSERT_EQ(taskmanager_get_ended_step_task_result(tm_, i, &result), 1);
      ++finished_;
    }
    for (int32_t i; (i = taskmanager_get_terminated_task_next_index(tm_)) >= 0;) {
      int32_t error = 1;
      const processor p = taskmanager_get_terminated_task_processor(tm_, i, &error);
      ASSERT_EQ(error, 0);
      for (int k = 0; k < 10; ++k) {
        if (processors_[k] == p) busy_[k] = false;
      }
    }
    for (int32_t i; (i = taskmanager_get_wait_task_next_index(tm_)) >= 0;) {
      processor p = 0;
      for (int k = 0; k < 10 && p == 0; ++k) {
        if (!busy_[k]) {
          busy_[k] = true;
          p = processors_[k];
        }
      }
      ASSERT_EQ(taskmanager_set_wait_task_processor(tm_, i, p), 1);
    }
    ASSERT_EQ(taskmanager_launch_task(tm_), 1);
  }

  taskmanager tm_ = 0;
  processor processors_[10]{};
  bool busy_[10]{};
  genksdl_input slide_{};
  int progress_reads_ = 0;
  int finished_ = 0;
};

TEST_F(TenWorkers, TheMainThreadReadsProgressEveryMillisecondWhileTenGeneratorsRun) {
  sg::next.zones = 40;
  sg::next.progress_step = 3;
  sg::next.zone_sleep_ms = 1;
  uint32_t next_site = 1;
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(2);
  while (std::chrono::steady_clock::now() < end) {
    // Keep ten tasks in the table, each of its own site.
    while (taskmanager_get_task_count(tm_) < 10) {
      ASSERT_EQ(taskmanager_task_add(tm_, next_site++, taskmanager_type_next, &slide_), 1);
    }
    tick();
    if (HasFatalFailure()) return;
    callthrd_sleep(1);
  }
  ASSERT_EQ(taskmanager_site_cancel_all_task(tm_, 0), 1);
  for (uint32_t site = 1; site < next_site; ++site) taskmanager_site_cancel_all_task(tm_, site);
  for (int i = 0; i < 5000 && taskmanager_is_task_in_progress(tm_) != 0; ++i) {
    tick();
    callthrd_sleep(1);
  }
  EXPECT_EQ(taskmanager_is_task_in_progress(tm_), 0);
  EXPECT_GT(finished_, 10);
  EXPECT_GT(progress_reads_, 1000);
  EXPECT_EQ(sg::created.load(), sg::destroyed.load());
}

}  // namespace
