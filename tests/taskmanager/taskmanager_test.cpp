/*
 * Drives the task manager from the main thread through its phases and checks how tasks are added,
 * compared, launched, collected and removed. A scripted generator replaces both real ones, so a
 * test sets sg::next before a launch to decide how long the work runs, what progress it shows and
 * how it ends. A shared fixture owns the manager, the processors and the inputs, and its tick runs
 * one whole pass from freeze to launch. Tests that look between two phases make the same calls by
 * hand, in the same order, because a call made outside its phase is refused. The last tests read
 * the input a generator received, to prove it is a copy that outlives the caller's objects.
 */
#include "taskmanager/taskmanager.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "callthrd/callthrd.h"
#include "entry/entry.h"
#include "genknsl/genknsl.h"
#include "genksdl/genksdl.h"
#include "manikap/manikap.h"
#include "nlist/nlist.h"
#include "setdata/setdata.h"
#include "stringconv/stringconv.h"
#include "support/scripted_generator.h"
#include "support/units_fixture.h"
#include "ustring/ustring.h"

namespace {

namespace sg = scripted_generator;

// Some tests add a small offset to site_a to get a different site for each task. With 50 tasks
// that runs from 0x1201 to 0x1232, well short of site_b, so these tasks never meet by accident.
constexpr uint32_t site_a = 0x1201;
constexpr uint32_t site_b = 0x3402;
constexpr int processor_count = 4;

class TaskManagerTest : public UnitsUpTo<unit_index_taskmanager> {
 protected:
  void SetUp() override {
    // The base goes first: the units must be up before any object exists, and the heap count it
    // takes must come before the first allocation here. TearDown runs in the reverse order, so the
    // base counts blocks after everything below has been freed.
    UnitsUpTo<unit_index_taskmanager>::SetUp();
    sg::reset();
    ASSERT_EQ(taskmanager_set_generator_functions(taskmanager_generator_lookup, &sg::functions), 1);
    ASSERT_EQ(taskmanager_set_generator_functions(taskmanager_generator_slide, &sg::functions), 1);
    tm_ = taskmanager_object_create();
    ASSERT_NE(tm_, 0u);
    ASSERT_EQ(taskmanager_init(tm_), 1);
    for (processor& p : processors_) {
      p = processor_object_create();
      ASSERT_NE(p, 0u);
    }
    lookup_.address = manikap_kestrin_address_object_create();
    lookup_.zoom = 1000;
    lookup_.width_mode = genknsl_width_fixed;
    // These strings belong to texts_, not to slide_. Fields left out here stay zero, which the
    // deep copy test relies on when it looks for empty objects in their place.
    slide_.network_id = text("FS");
    slide_.slide_file = text("/home.ksdl");
    slide_.nature = genksdl_nature_static;
    slide_.request_kind = genksdl_request_open;
    slide_.address_script = 1;
  }
  void TearDown() override {
    // The manager goes before the processors, since its tasks may still hold them: several tests
    // end with a generator scripted to run on, so no task may be left that names a destroyed
    // processor.
    EXPECT_EQ(taskmanager_object_destroy(tm_), 1);
    for (processor p : processors_) EXPECT_EQ(processor_object_destroy(p), 1);
    manikap_kestrin_address_object_destroy(lookup_.address);
    for (ustring s : texts_) ustring_object_destroy(s);
    UnitsUpTo<unit_index_taskmanager>::TearDown();
  }

  // The fixture keeps the new string in texts_ and destroys it at tear-down, so a test must not
  // destroy it itself.
  ustring text(const char* ascii) {
    const ustring s = ustring_object_create();
    ustring_from_string(s, ascii, 0);
    texts_.push_back(s);
    return s;
  }

  // Types up to taskmanager_type_other_site begin with a lookup and need its input, the others
  // start directly with a slide. The bad type 0 also lands on the lookup side, so its refusal is
  // not caused by a null input.
  const void* input_of(int32_t type) const {
    return type <= taskmanager_type_other_site ? static_cast<const void*>(&lookup_)
                                               : static_cast<const void*>(&slide_);
  }
  int32_t add(uint32_t site, int32_t type) { return taskmanager_task_add(tm_, site, type, input_of(type)); }

  // One pass as the controller's tick drives it: every iteration run to its end. Ended steps are
  // collected (a lookup moves on to its slide step); terminated tasks give their processor back;
  // waiting tasks get free processors when assign is set.
  void tick(bool assign = true) {
    // Freeze leaves phase 5 for phase 1. Each later loop must run until it gets -1, because that
    // answer is what moves the manager on: ended steps to 2, terminated tasks to 3, waiting tasks
    // to 4. The launch then returns it to 5, where tasks may be added again.
    ASSERT_EQ(taskmanager_freeze_task_status(tm_), 1);
    // The progress iteration shares phase 1 with the ended steps and does not end the phase, so
    // its indexes can be dropped here.
    while (taskmanager_get_animated_task_next_index(tm_) >= 0) {
    }
    for (int32_t i; (i = taskmanager_get_ended_step_task_next_index(tm_)) >= 0;) collect(i);
    for (int32_t i; (i = taskmanager_get_terminated_task_next_index(tm_)) >= 0;) {
      // Starts at 1 so that a call that leaves the output unwritten fails the check below.
      int32_t error = 1;
      // Taking the processor also removes the task, so the index is used up after this call. A
      // task cancelled before it ran gives 0, which matches no entry of processors_ and leaves
      // busy_ as it was.
      const processor p = taskmanager_get_terminated_task_processor(tm_, i, &error);
      EXPECT_EQ(error, 0);
      for (int k = 0; k < processor_count; ++k) {
        if (processors_[k] == p) busy_[k] = false;
      }
    }
    for (int32_t i; (i = taskmanager_get_wait_task_next_index(tm_)) >= 0;) {
      processor p = 0;
      // The search stops at the first free processor. Without assign, or with all of them busy, p
      // stays 0; handing over 0 is accepted and leaves the task waiting for a later pass.
      for (int k = 0; assign && k < processor_count && p == 0; ++k) {
        if (!busy_[k]) {
          busy_[k] = true;
          p = processors_[k];
        }
      }
      EXPECT_EQ(taskmanager_set_wait_task_processor(tm_, i, p), 1);
    }
    ASSERT_EQ(taskmanager_launch_task(tm_), 1);
  }
  // Must run in phase 1, on an index the ended-step iteration has just given. Whatever the
  // outcome, one status is recorded per ended step, so the sizes of statuses_ and results_ tell
  // how many steps were taken.
  void collect(int32_t index) {
    int32_t status = 0;
    ASSERT_EQ(taskmanager_get_ended_step_task_status(tm_, index, &status), 1);
    statuses_.push_back(status);
    if (status == taskmanager_status_succeeded) {
      int32_t result = 0;
      ASSERT_EQ(taskmanager_get_ended_step_task_result(tm_, index, &result), 1);
      results_.push_back(result);
      // Reading the result of a lookup leaves its task in step_taken, and the update gives it the
      // slide input for the next launch. After a slide step the state is another one, and nothing
      // more is due.
      if (taskmanager_get_task_state(tm_, index) == taskmanager_state_step_taken) {
        ASSERT_EQ(taskmanager_task_update(tm_, index, &slide_), 1);
      }
    } else if (status == taskmanager_status_failed) {
      gen_error_info error{};
      ASSERT_EQ(taskmanager_get_ended_step_task_error(tm_, index, &error), 1);
      // For a failed step results_ receives the error's message number in place of a result, so
      // its entries mean something only beside the matching status.
      results_.push_back(static_cast<int32_t>(error.message));
      ASSERT_EQ(taskmanager_site_cancel_task(tm_, index), 1);
    } else {
      ASSERT_EQ(taskmanager_site_cancel_task(tm_, index), 1);
    }
  }
  // Waits (with a generous safety bound) until the task's processor has finished.
  bool wait_finished(int32_t index) {
    // Asks the processor and not the manager, so the phase is left alone. The bound is 5000 sleeps
    // of a millisecond, at least five seconds; false then lets the test fail instead of hanging.
    const processor p = taskmanager_get_task_processor(tm_, index);
    for (int i = 0; i < 5000; ++i) {
      if (processor_is_finished(p) == 1) return true;
      callthrd_sleep(1);
    }
    return false;
  }
  int32_t progress(int32_t index) {
    // No progress can be -7, so an output left unwritten cannot pass for a real value.
    int32_t p = -7;
    EXPECT_EQ(taskmanager_get_animated_task_progression(tm_, index, &p), 1);
    return p;
  }

  taskmanager tm_ = 0;
  processor processors_[processor_count]{};
  // The fixture's own record of which processors are handed out, index for index with processors_.
  // Tests that assign or take back a processor without tick must keep it right themselves.
  bool busy_[processor_count]{};
  genknsl_input lookup_{};
  genksdl_input slide_{};
  std::vector<ustring> texts_;
  std::vector<int32_t> statuses_;
  std::vector<int32_t> results_;
};

// Runs all 25 pairs of types. For new 5 and earlier 4, rules[4][3] is 2: the table keeps ids 0, 1,
// 2 and the last is cancelled. For new 3 and earlier 4, rules[2][3] is 3: id 2 moves to index 0,
// id 0 follows it as cancelled, and id 1 is pushed to index 2.
TEST_F(TaskManagerTest, ANewTaskMeetsAnEarlierTaskOfItsSiteByTheCollisionTable) {
  // rules[new - 1][earlier - 1]: 2 the new task is cancelled, 3 the earlier one.
  constexpr int32_t rules[5][5] = {
      {3, 3, 3, 3, 3}, {3, 3, 3, 3, 3}, {2, 2, 3, 3, 3}, {2, 2, 3, 3, 3}, {2, 2, 2, 2, 3}};
  for (int32_t earlier = 1; earlier <= 5; ++earlier) {
    for (int32_t later = 1; later <= 5; ++later) {
      SCOPED_TRACE(testing::Message() << "new " << later << " earlier " << earlier);
      // The previous pair stopped right after its freeze, in phase 1, where adding is refused. A
      // new init empties the table, returns to phase 5 and restarts the ids at 0, which the
      // expected ids depend on.
      ASSERT_EQ(taskmanager_init(tm_), 1);
      ASSERT_EQ(add(site_a, earlier), 1);
      ASSERT_EQ(add(site_b, later), 1);  // another site: never compared
      tick(false);
      ASSERT_EQ(add(site_a, later), 1);
      ASSERT_EQ(taskmanager_freeze_task_status(tm_), 1);
      const bool new_cancelled = rules[later - 1][earlier - 1] == 2;
      // A replacement takes the place of the task it cancelled and waits for it.
      const int32_t ids[3] = {new_cancelled ? 0 : 2, new_cancelled ? 1 : 0, new_cancelled ? 2 : 1};
      const int32_t states[3] = {
          taskmanager_state_waiting,
          new_cancelled ? taskmanager_state_waiting : taskmanager_state_cancelled,
          new_cancelled ? taskmanager_state_cancelled : taskmanager_state_waiting};
      for (int32_t i = 0; i < 3; ++i) {
        EXPECT_EQ(taskmanager_get_task_id(tm_, i), ids[i]) << i;
        EXPECT_EQ(taskmanager_get_task_state(tm_, i), states[i]) << i;
      }
      EXPECT_EQ(taskmanager_get_task_blocking_id(tm_, 0), new_cancelled ? -1 : 0);
    }
  }
  // No pass assigned a processor, so the comparison of tasks must not have created a generator.
  EXPECT_EQ(sg::created.load(), 0);
}

// The task of site_b stands first so that the reload has index 1; taking over its place then
// differs from simply moving to the front.
TEST_F(TaskManagerTest, AButtonTaskDuringARunningReloadWaitsForItAndTakesItsPlace) {
  sg::next.zones = -1;
  sg::next.zone_sleep_ms = 1;
  // With zones at -1 the reload would never finish by itself; this makes it end once it is
  // aborted.
  sg::next.ends_on_abort = 1;
  ASSERT_EQ(add(site_b, taskmanager_type_next), 1);
  ASSERT_EQ(add(site_a, taskmanager_type_reload), 1);
  tick();
  ASSERT_EQ(taskmanager_get_task_state(tm_, 1), taskmanager_state_running);
  const processor reload_processor = taskmanager_get_task_processor(tm_, 1);
  // The reload stands after the task of site_b and is launched after it, so the last handle is the
  // reload's. It must be read before the next launch creates another generator.
  const uint32_t reload_generator = sg::last_handle();

  // The button task runs until the end of the test, however soon its worker takes it up.
  sg::next = sg::script{};
  sg::next.zones = -1;
  sg::next.zone_sleep_ms = 1;
  ASSERT_EQ(add(site_a, taskmanager_type_button), 1);
  tick();
  EXPECT_EQ(processor_is_aborted(reload_processor), 1);
  // The button task stands where the reload stood and is blocked by it.
  EXPECT_EQ(taskmanager_get_task_id(tm_, 1), 2);
  EXPECT_EQ(taskmanager_get_task_state(tm_, 1), taskmanager_state_waiting);
  EXPECT_EQ(taskmanager_get_task_blocking_id(tm_, 1), 1);
  EXPECT_EQ(taskmanager_get_task_id(tm_, 2), 1);
  EXPECT_EQ(taskmanager_get_task_state(tm_, 2), taskmanager_state_cancelled);

  // The cancelled reload has moved to index 2 but still holds its processor until the worker ends.
  ASSERT_TRUE(wait_finished(2));
  // Handles are numbered from handle_base + 1, hence the subtraction to get an index. One call
  // shows that the abort reached the generator and was not repeated.
  EXPECT_EQ(sg::objects[reload_generator - sg::handle_base - 1].abort_calls, 1);
  tick();  // the reload is terminated and releases the button task
  tick();  // the reload is removed and the button task gets a processor
  ASSERT_EQ(taskmanager_get_task_count(tm_), 2);
  EXPECT_EQ(taskmanager_get_task_id(tm_, 1), 2);
  EXPECT_EQ(taskmanager_get_task_state(tm_, 1), taskmanager_state_running);
  EXPECT_EQ(taskmanager_get_task_blocking_id(tm_, 1), -1);
}

TEST_F(TaskManagerTest, ACancelledNewTaskNeverRunsAndTwoNextSlidesKeepTheLater) {
  // The reload runs until the end of the test, however soon its worker takes it up.
  sg::next.zones = -1;
  sg::next.zone_sleep_ms = 1;
  ASSERT_EQ(add(site_a, taskmanager_type_reload), 1);
  // The reload is still waiting when the next slide arrives, so the rule is tested against a task
  // that has no processor yet.
  tick(false);
  ASSERT_EQ(add(site_a, taskmanager_type_next), 1);
  tick();
  // The next slide was cancelled at once: the reload got the processor, it got none.
  EXPECT_EQ(taskmanager_get_task_state(tm_, 0), taskmanager_state_running);
  EXPECT_EQ(taskmanager_get_task_processor(tm_, 1), 0u);
  tick();
  EXPECT_EQ(taskmanager_get_task_count(tm_), 1);
  EXPECT_EQ(sg::created.load(), 1);

  ASSERT_EQ(add(site_b, taskmanager_type_next), 1);
  tick(false);
  ASSERT_EQ(add(site_b, taskmanager_type_next), 1);
  tick(false);
  // Ids go on counting after a removal: the reload was 0 and the cancelled slide 1, so these two
  // are 2 and 3. The later one stands at index 1 and is blocked by id 2.
  EXPECT_EQ(taskmanager_get_task_id(tm_, 1), 3);
  EXPECT_EQ(taskmanager_get_task_state(tm_, 1), taskmanager_state_waiting);
  EXPECT_EQ(taskmanager_get_task_blocking_id(tm_, 1), 2);
  EXPECT_EQ(taskmanager_get_task_id(tm_, 2), 2);
  EXPECT_EQ(taskmanager_get_task_state(tm_, 2), taskmanager_state_cancelled);
  tick(false);  // the earlier one ends and lets the later one go
  EXPECT_EQ(taskmanager_get_task_blocking_id(tm_, 1), -1);
  tick(false);
  EXPECT_EQ(taskmanager_get_task_count(tm_), 2);
}

// A task of two steps gives each step half of its range: 40 in the lookup shows as 40 / 2 = 20,
// and 50 in the slide step as 50 + 50 / 2 = 75. The phases are walked by hand because tick would
// throw the progress away.
TEST_F(TaskManagerTest, ProgressScalesTheStepIntoTheTask) {
  sg::next.zones = 1;
  sg::next.progress_step = 40;
  ASSERT_EQ(add(site_a, taskmanager_type_open), 1);
  tick();
  ASSERT_TRUE(wait_finished(0));
  ASSERT_EQ(taskmanager_freeze_task_status(tm_), 1);
  EXPECT_EQ(taskmanager_get_animated_task_next_index(tm_), 0);
  EXPECT_EQ(progress(0), 20);
  EXPECT_EQ(taskmanager_get_animated_task_next_index(tm_), -1);
  ASSERT_EQ(taskmanager_get_ended_step_task_next_index(tm_), 0);
  // Must be set before the launch below, which creates the second generator from it.
  sg::next.progress_step = 50;
  collect(0);
  EXPECT_EQ(taskmanager_get_ended_step_task_next_index(tm_), -1);
  EXPECT_EQ(taskmanager_get_terminated_task_next_index(tm_), -1);
  EXPECT_EQ(taskmanager_get_wait_task_next_index(tm_), -1);
  ASSERT_EQ(taskmanager_launch_task(tm_), 1);
  ASSERT_TRUE(wait_finished(0));
  ASSERT_EQ(taskmanager_freeze_task_status(tm_), 1);
  EXPECT_EQ(taskmanager_get_task_state(tm_, 0), taskmanager_state_succeeded);
  EXPECT_EQ(progress(0), 75);
  ASSERT_EQ(taskmanager_get_ended_step_task_next_index(tm_), 0);
  collect(0);
  while (taskmanager_get_ended_step_task_next_index(tm_) >= 0) {
  }
  int32_t error = 1;
  ASSERT_EQ(taskmanager_get_terminated_task_next_index(tm_), 0);
  EXPECT_EQ(taskmanager_get_terminated_task_processor(tm_, 0, &error), processors_[0]);
  EXPECT_EQ(error, 0);
  EXPECT_EQ(sg::destroyed.load(), 2);
  // The task left the table when its processor was taken, before the iteration reached its end.
  EXPECT_EQ(taskmanager_get_task_count(tm_), 0);
  // tick did the assigning but the processor was taken back by hand, so the record is corrected
  // here for the next tick.
  busy_[0] = false;
  while (taskmanager_get_terminated_task_next_index(tm_) >= 0) {
  }
  while (taskmanager_get_wait_task_next_index(tm_) >= 0) {
  }
  ASSERT_EQ(taskmanager_launch_task(tm_), 1);

  // A one-step task shows its generator's progress.
  sg::next.progress_step = 37;
  ASSERT_EQ(add(site_a, taskmanager_type_button), 1);
  tick();
  ASSERT_TRUE(wait_finished(0));
  ASSERT_EQ(taskmanager_freeze_task_status(tm_), 1);
  EXPECT_EQ(progress(0), 37);
}

// The same site is used three times without a new init, so each run must have left the table empty
// or its leftover would collide with the next reload.
TEST_F(TaskManagerTest, EndedStepsGiveTheirStatusAndEveryTaskEnds) {
  struct row {
    sg::script script;
    int32_t status;
  };
  sg::script failed;
  failed.succeeded = 0;
  sg::script not_achieved;
  not_achieved.failing_zone = 2;
  for (const row& r : {row{sg::script{}, taskmanager_status_succeeded},
                       row{failed, taskmanager_status_failed},
                       row{not_achieved, taskmanager_status_not_achieved}}) {
    statuses_.clear();
    sg::next = r.script;
    ASSERT_EQ(add(site_a, taskmanager_type_reload), 1);
    tick();
    ASSERT_TRUE(wait_finished(0));
    // The bound turns a task that never ends into a failed check instead of an endless loop.
    for (int i = 0; i < 3 && taskmanager_is_task_in_progress(tm_) != 0; ++i) tick();
    EXPECT_EQ(taskmanager_is_task_in_progress(tm_), 0) << r.status;
    ASSERT_EQ(statuses_.size(), 1u);
    EXPECT_EQ(statuses_[0], r.status);
  }
  EXPECT_EQ(sg::created.load(), 3);
  EXPECT_EQ(sg::destroyed.load(), 3);
}

// Each removal moves the later tasks down by one, so the iteration has to look at the same index
// again. From ids 0 to 5, removing id 1 puts id 2 at index 1; removing that leaves 0, 3, 4, 5, so
// the next hits are index 2 for id 4 and again index 2 for id 5.
TEST_F(TaskManagerTest, RemovingTasksDuringTheIterationSkipsNone) {
  for (int i = 0; i < 6; ++i) ASSERT_EQ(add(site_a + i, taskmanager_type_reload), 1);
  tick(false);
  for (int32_t index : {1, 2, 4, 5}) ASSERT_EQ(taskmanager_site_cancel_task(tm_, index), 1);
  ASSERT_EQ(taskmanager_freeze_task_status(tm_), 1);
  // No step has ended, but this iteration must still reach -1 before terminated tasks can be asked
  // for.
  while (taskmanager_get_ended_step_task_next_index(tm_) >= 0) {
  }
  std::vector<int32_t> visited;
  for (int32_t i; (i = taskmanager_get_terminated_task_next_index(tm_)) >= 0;) {
    visited.push_back(i);
    int32_t error = 1;
    EXPECT_EQ(taskmanager_get_terminated_task_processor(tm_, i, &error), 0u);
    EXPECT_EQ(error, 0);
  }
  EXPECT_EQ(visited, (std::vector<int32_t>{1, 1, 2, 2}));
  ASSERT_EQ(taskmanager_get_task_count(tm_), 2);
  EXPECT_EQ(taskmanager_get_task_id(tm_, 0), 0);
  EXPECT_EQ(taskmanager_get_task_id(tm_, 1), 3);
}

TEST_F(TaskManagerTest, TheFiftyFirstTaskIsRefused) {
  for (uint32_t i = 0; i < taskmanager_max_tasks; ++i) {
    ASSERT_EQ(add(site_a + i, taskmanager_type_next), 1);
  }
  // One refusal for each kind of input; the checks after it show that neither call changed the
  // table or left a task of site_b behind.
  EXPECT_EQ(add(site_b, taskmanager_type_next), 0);
  EXPECT_EQ(add(site_b, taskmanager_type_open), 0);
  EXPECT_EQ(taskmanager_get_task_count(tm_), 50);
  EXPECT_EQ(taskmanager_get_task_id(tm_, 49), 49);
  EXPECT_EQ(taskmanager_get_task_from_site_and_type(tm_, site_b, taskmanager_type_next), -1);
}

TEST_F(TaskManagerTest, AddRefusesABadTypeAndAFailedCopyLeavesNoTask) {
  // Types 0 and 6 lie just outside the valid range 1 to 5.
  EXPECT_EQ(add(site_a, 0), 0);
  EXPECT_EQ(taskmanager_task_add(tm_, site_a, 6, &slide_), 0);
  EXPECT_EQ(taskmanager_task_add(tm_, site_a, taskmanager_type_reload, nullptr), 0);
  genksdl_input broken = slide_;
  // A slide input needs a network id, so its copy fails. The count shows that no task was added,
  // and the heap check at tear-down that any part already copied was freed.
  broken.network_id = 0;
  EXPECT_EQ(taskmanager_task_add(tm_, site_a, taskmanager_type_reload, &broken), 0);
  EXPECT_EQ(taskmanager_get_task_count(tm_), 0);
}

TEST_F(TaskManagerTest, EveryPhaseOperationRefusesOutsideItsPhase) {
  ASSERT_EQ(add(site_a, taskmanager_type_reload), 1);
  // Each row holds the phase in which the call is allowed and its answer elsewhere: -1 from the
  // iterations, where 0 would be a real index, and 0 from the others.
  struct operation {
    uint32_t phase;
    int32_t refusal;
    int32_t (*call)(taskmanager, const genksdl_input*);
  };
  const operation operations[] = {
      {5, 0, [](taskmanager t, const genksdl_input* in) { return taskmanager_task_add(t, 9, 3, in); }},
      {5, 0, [](taskmanager t, const genksdl_input*) { return taskmanager_freeze_task_status(t); }},
      {1, 0, [](taskmanager t, const genksdl_input* in) { return taskmanager_task_update(t, 0, in); }},
      {1, -1, [](taskmanager t, const genksdl_input*) { return taskmanager_get_animated_task_next_index(t); }},
      {1, -1, [](taskmanager t, const genksdl_input*) { return taskmanager_get_ended_step_task_next_index(t); }},
      {2, -1, [](taskmanager t, const genksdl_input*) { return taskmanager_get_terminated_task_next_index(t); }},
      {2, 0, [](taskmanager t, const genksdl_input*) {
         int32_t error = 0;
         return static_cast<int32_t>(taskmanager_get_terminated_task_processor(t, 0, &error));
       }},
      {3, -1, [](taskmanager t, const genksdl_input*) { return taskmanager_get_wait_task_next_index(t); }},
      {3, 0, [](taskmanager t, const genksdl_input*) { return taskmanager_set_wait_task_processor(t, 0, 0); }},
      {4, 0, [](taskmanager t, const genksdl_input*) { return taskmanager_launch_task(t); }},
  };
  // Walks the phases 5, 1, 2, 3, 4 and back to 5 with one waiting task.
  auto advance = [&](uint32_t phase) {
    switch (phase) {
      case 5: return taskmanager_freeze_task_status(tm_) == 1;
      case 1: while (taskmanager_get_ended_step_task_next_index(tm_) >= 0) {} return true;
      case 2: while (taskmanager_get_terminated_task_next_index(tm_) >= 0) {} return true;
      case 3: while (taskmanager_get_wait_task_next_index(tm_) >= 0) {} return true;
      default: return taskmanager_launch_task(tm_) == 1;
    }
  };
  for (uint32_t phase : {5u, 1u, 2u, 3u, 4u}) {
    ASSERT_EQ(taskmanager_get_phase(tm_), static_cast<int32_t>(phase));
    for (const operation& op : operations) {
      // The operation of the current phase is left out because it could succeed and move the phase
      // on, which is left to advance.
      if (op.phase == phase) continue;
      EXPECT_EQ(op.call(tm_, &slide_), op.refusal) << "phase " << phase << ", operation of " << op.phase;
      EXPECT_EQ(taskmanager_get_phase(tm_), static_cast<int32_t>(phase));
    }
    ASSERT_TRUE(advance(phase));
  }
  EXPECT_EQ(taskmanager_get_phase(tm_), 5);
  // One task is left: the refused adds brought none in, and the waiting task got no processor and
  // stays.
  EXPECT_EQ(taskmanager_get_task_count(tm_), 1);
}

TEST_F(TaskManagerTest, AFailedLaunchKeepsPhaseFour) {
  // Makes the generator refuse to start, so the launch fails. The phases are walked by hand
  // because tick asserts a successful launch.
  sg::next.start_answer = 0;
  ASSERT_EQ(add(site_a, taskmanager_type_reload), 1);
  ASSERT_EQ(taskmanager_freeze_task_status(tm_), 1);
  while (taskmanager_get_ended_step_task_next_index(tm_) >= 0) {
  }
  while (taskmanager_get_terminated_task_next_index(tm_) >= 0) {
  }
  const int32_t waiting = taskmanager_get_wait_task_next_index(tm_);
  ASSERT_EQ(waiting, 0);
  EXPECT_EQ(taskmanager_set_wait_task_processor(tm_, waiting, processors_[0]), 1);
  EXPECT_EQ(taskmanager_get_wait_task_next_index(tm_), -1);
  EXPECT_EQ(taskmanager_launch_task(tm_), 0);
  EXPECT_EQ(taskmanager_get_phase(tm_), taskmanager_phase_processors_assigned);
  // Since the manager stays in phase 4, a new pass cannot begin over the failed launch.
  EXPECT_EQ(taskmanager_freeze_task_status(tm_), 0);
  EXPECT_EQ(processor_is_started(processors_[0]), 0);
}

TEST_F(TaskManagerTest, AStartedProcessorIsNotTakenByAWaitingTask) {
  sg::next.zones = -1;
  sg::next.zone_sleep_ms = 1;
  ASSERT_EQ(add(site_a, taskmanager_type_reload), 1);
  tick();
  ASSERT_EQ(add(site_b, taskmanager_type_reload), 1);
  ASSERT_EQ(taskmanager_freeze_task_status(tm_), 1);
  while (taskmanager_get_ended_step_task_next_index(tm_) >= 0) {
  }
  while (taskmanager_get_terminated_task_next_index(tm_) >= 0) {
  }
  const int32_t waiting = taskmanager_get_wait_task_next_index(tm_);
  ASSERT_EQ(waiting, 1);
  // This processor is still running the first reload. The refusal does not use up the waiting
  // index: an unknown handle can be tried on it next, and then 0, which is accepted.
  EXPECT_EQ(taskmanager_set_wait_task_processor(tm_, waiting, processors_[0]), 0);
  EXPECT_EQ(taskmanager_set_wait_task_processor(tm_, waiting, 0x12345), 0);
  EXPECT_EQ(taskmanager_set_wait_task_processor(tm_, waiting, 0), 1);
  EXPECT_EQ(taskmanager_get_task_state(tm_, waiting), taskmanager_state_waiting);
  // Cancelling is allowed in the middle of a pass, and the abort reaches the processor without
  // waiting for another freeze.
  EXPECT_EQ(taskmanager_site_cancel_all_task(tm_, site_a), 1);
  EXPECT_EQ(processor_is_aborted(processors_[0]), 1);
}

// ---- Deep copies -------------------------------------------------------------------------------

class TaskInputTest : public TaskManagerTest {
 protected:
  // Turns UTF-8 text into a list of code points and parses that into a new address object. The
  // list is freed here; the address belongs to the caller, who must destroy it.
  uint32_t parsed_address(const std::string& typed) {
    const uint32_t list = nlist_int32_object_create();
    const buffer_record buffer{static_cast<uint32_t>(typed.size()), const_cast<char*>(typed.data())};
    EXPECT_EQ(stringconv_nlist_from_buffer_utf8(list, &buffer), 1);
    const uint32_t address = manikap_kestrin_address_object_create();
    int32_t error = 0;
    EXPECT_EQ(manikap_kestrin_address_parse(address, list, &error), 1);
    nlist_int32_object_destroy(list);
    return address;
  }
  static std::string ascii(ustring s) {
    std::string out;
    // Characters are counted from 1, so the loop includes the length itself. The cast keeps one
    // byte per character, which is enough for ASCII content.
    for (int32_t i = 1; i <= ustring_length(s); ++i) out += static_cast<char>(ustring_char(s, i));
    return out;
  }
};

TEST_F(TaskInputTest, TheLookupInputIsADeepCopy) {
  genknsl_input input{parsed_address("Kestrin*Home"), 0x777, 0, 1250, genknsl_width_text};
  ASSERT_EQ(taskmanager_task_add(tm_, site_a, taskmanager_type_open, &input), 1);
  // A second address of the same text is needed for the comparison, because the original is
  // destroyed before the task runs.
  const uint32_t reference = parsed_address("Kestrin*Home");
  manikap_kestrin_address_object_destroy(input.address);
  tick();
  const auto* seen = static_cast<const genknsl_input*>(sg::find(sg::last_handle())->input);
  ASSERT_NE(seen, nullptr);
  EXPECT_NE(seen->address, input.address);
  int32_t same = 0;
  int32_t error = 0;
  ASSERT_EQ(manikap_kestrin_address_check_identical(seen->address, reference, &same, &error), 1);
  EXPECT_EQ(same, 3);
  // ui_texts comes through as the same number; unlike the address it is not replaced by a copy.
  EXPECT_EQ(seen->ui_texts, 0x777u);
  EXPECT_EQ(seen->zoom, 1250u);
  EXPECT_EQ(seen->width_mode, genknsl_width_text);
  manikap_kestrin_address_object_destroy(reference);
}

TEST_F(TaskInputTest, TheSlideInputIsADeepCopyAndAbsentObjectsBecomeEmptyOnes) {
  const uint32_t fields = setdata_object_create();
  ASSERT_EQ(setdata_init(fields, 1), 1);
  ASSERT_EQ(setdata_add_data(fields, text("k"), text("v")), 1);
  genksdl_input input = slide_;
  input.network_id = text("NET");
  input.slide_file = text("/a.ksdl");
  input.file_fields = fields;
  input.path_manager = 0x4444;
  input.address = text("Kestrin*Home");
  ASSERT_EQ(taskmanager_task_add(tm_, site_a, taskmanager_type_button, &input), 1);
  // The set is destroyed and the network id overwritten after the add and before the launch, so
  // the generator can see the old content only if the add made the copies.
  setdata_object_destroy(fields);
  ustring_from_string(input.network_id, "changed", 0);
  tick();
  const auto* seen = static_cast<const genksdl_input*>(sg::find(sg::last_handle())->input);
  ASSERT_NE(seen, nullptr);
  EXPECT_EQ(seen->path_manager, 0x4444u);
  EXPECT_EQ(ascii(seen->network_id), "NET");
  EXPECT_EQ(ascii(seen->slide_file), "/a.ksdl");
  EXPECT_EQ(ascii(seen->address), "Kestrin*Home");
  EXPECT_NE(seen->address, input.address);
  EXPECT_EQ(setdata_get_count(seen->file_fields), 1);
  // Absent sets, entry and forms are given as new empty objects.
  EXPECT_EQ(setdata_object_is(seen->session_fields), 1);
  EXPECT_EQ(entry_object_is(seen->entry), 1);
  EXPECT_EQ(entry_is_initialized(seen->entry), 0);
  EXPECT_EQ(ustring_length(seen->site_name), 0);
  EXPECT_EQ(seen->address_script, 1u);
  // The task's end frees every copy: the fixture checks the heap.
}

TEST_F(TaskInputTest, ALookupThatSucceedsMovesOnToItsSlideStepOnTheSameProcessor) {
  sg::next.result = 5;
  ASSERT_EQ(add(site_a, taskmanager_type_other_site), 1);
  tick();
  const processor first = taskmanager_get_task_processor(tm_, 0);
  ASSERT_TRUE(wait_finished(0));
  tick();  // the lookup result is taken, the slide step launched
  EXPECT_EQ(taskmanager_get_task_state(tm_, 0), taskmanager_state_running);
  EXPECT_EQ(taskmanager_get_task_processor(tm_, 0), first);
  const auto* seen = static_cast<const genksdl_input*>(sg::find(sg::last_handle())->input);
  EXPECT_EQ(ascii(seen->slide_file), "/home.ksdl");
  ASSERT_TRUE(wait_finished(0));
  tick();
  EXPECT_EQ(taskmanager_is_task_in_progress(tm_), 0);
  // One 5 from the lookup and one from the slide step, since both generators were made from the
  // same script.
  EXPECT_EQ(results_, (std::vector<int32_t>{5, 5}));
  EXPECT_EQ(sg::destroyed.load(), 2);
}

}  // namespace
