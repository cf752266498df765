// The task manager: the tasks that work for the open sites, at most 50, kept in one ordered table.
// Each task belongs to one site (its handle_site), has a type that fixes its list of steps, and runs
// one step at a time on a processor as a lookup or slide generator. The controller drives it once per
// tick through a fixed sequence of phases:
//   5 accepting -> freeze (finished steps get their status, progress is computed, collisions between
//   tasks of one site are resolved, replacements take the place of what they replaced) -> 1 ->
//   progress and ended steps read -> 2 -> terminated tasks removed -> 3 -> processors handed to the
//   waiting tasks -> 4 -> launch -> 5.
// Each iteration (the *_next_index calls) walks the table from its cursor and must be run until it
// answers -1: only there does the phase advance. The task manager copies each step's input when it
// is given and frees the copy when the step or the task ends. Main thread only.
#pragma once

#include <cstdint>

#include "gen/gen.h"
#include "processor/processor.h"

using taskmanager = uint32_t;

constexpr uint32_t taskmanager_max_objects = 1024;
constexpr uint32_t taskmanager_max_tasks = 50;

// Phases.
constexpr uint32_t taskmanager_phase_frozen = 1;
constexpr uint32_t taskmanager_phase_steps_collected = 2;
constexpr uint32_t taskmanager_phase_terminated_collected = 3;
constexpr uint32_t taskmanager_phase_processors_assigned = 4;
constexpr uint32_t taskmanager_phase_accepting = 5;

// Task types: 1 an address opened, 2 a button to another site (lookup, then slide); 3 a button to a
// slide of the same site or an entry submitted, 4 a reload, 5 a timed next slide (slide only).
constexpr int32_t taskmanager_type_open = 1;
constexpr int32_t taskmanager_type_other_site = 2;
constexpr int32_t taskmanager_type_button = 3;
constexpr int32_t taskmanager_type_reload = 4;
constexpr int32_t taskmanager_type_next = 5;

// Generators of a step: 1 lookup (genknsl_input, genknsl_result), 2 slide (genksdl_input,
// genksdl_result); 0 none.
constexpr int32_t taskmanager_generator_lookup = 1;
constexpr int32_t taskmanager_generator_slide = 2;

// Task states.
constexpr int32_t taskmanager_state_new = 1;
constexpr int32_t taskmanager_state_waiting = 2;
constexpr int32_t taskmanager_state_assigned = 3;
constexpr int32_t taskmanager_state_running = 4;
constexpr int32_t taskmanager_state_step_succeeded = 5;
constexpr int32_t taskmanager_state_step_taken = 6;
constexpr int32_t taskmanager_state_cancelled = 7;
constexpr int32_t taskmanager_state_succeeded = 8;
constexpr int32_t taskmanager_state_not_achieved = 9;
constexpr int32_t taskmanager_state_failed = 10;
constexpr int32_t taskmanager_state_terminated = 11;

// Status of an ended step.
constexpr int32_t taskmanager_status_succeeded = 101;
constexpr int32_t taskmanager_status_failed = 102;
constexpr int32_t taskmanager_status_not_achieved = 103;

// Collision rules: what a new task does to an earlier task of the same site.
constexpr int32_t taskmanager_rule_new_cancelled = 2;
constexpr int32_t taskmanager_rule_earlier_cancelled = 3;

int32_t taskmanager_unit_takeoff();
int32_t taskmanager_unit_landing();
int32_t taskmanager_unit_is_cruising();

// ---- Life cycle -----------------------------------------------------------------------------------

taskmanager taskmanager_object_create();
int32_t taskmanager_object_destroy(taskmanager handle);
int32_t taskmanager_object_is(taskmanager handle);
// Frees every task's input and empties the table; the processors the tasks held are left alone.
int32_t taskmanager_clear(taskmanager handle);
// Clear, phase 5, next task id 0, initialized.
int32_t taskmanager_init(taskmanager handle);

// ---- Adding and updating ----------------------------------------------------------------------------

// Phase 5, type 1..5 and room in the table: appends a new task of the site with a deep copy of the
// input of its first step (a genknsl_input for types 1 and 2, a genksdl_input for 3..5).
int32_t taskmanager_task_add(taskmanager handle, uint32_t site, int32_t type, const void* input);
// Phase 1, the task's step result taken (state 6): the task moves to its next step with a copy of
// that step's input, keeps its processor (reset when it was started) and waits for the launch.
int32_t taskmanager_task_update(taskmanager handle, int32_t index, const void* input);

// ---- Phases ------------------------------------------------------------------------------------

// Phase 5 to 1.
int32_t taskmanager_freeze_task_status(taskmanager handle);
// Phase 1: the next task in a state 1..6 with a progress; -1 (cursor back to 0) at the end.
int32_t taskmanager_get_animated_task_next_index(taskmanager handle);
int32_t taskmanager_get_animated_task_progression(taskmanager handle, int32_t index,
                                                  int32_t* progress);
// Phase 1: the next task whose step ended (states 5, 8, 9, 10); -1 at the end, phase 2.
int32_t taskmanager_get_ended_step_task_next_index(taskmanager handle);
// 101 succeeded (states 5, 8), 103 not achieved (9), 102 failed (10).
int32_t taskmanager_get_ended_step_task_status(taskmanager handle, int32_t index, int32_t* status);
// A failed step (state 10): the generator's gen_error_info; the task is terminated.
int32_t taskmanager_get_ended_step_task_error(taskmanager handle, int32_t index, gen_error_info* error);
// A succeeded step (states 5, 8): the generator's result record (genknsl_result or genksdl_result);
// a last step terminates the task, another awaits its next input (state 6).
int32_t taskmanager_get_ended_step_task_result(taskmanager handle, int32_t index, void* result);
// Phase 2: the next terminated task; -1 at the end, phase 3.
int32_t taskmanager_get_terminated_task_next_index(taskmanager handle);
// Phase 2, a terminated task: stops its processor when started, frees its input, removes it (the
// cursor steps back so that the iteration skips no task) and answers the processor it held, 0 for
// none. error is set to 1 on any failure, 0 otherwise.
processor taskmanager_get_terminated_task_processor(taskmanager handle, int32_t index,
                                                    int32_t* error);
// Phase 3: the next waiting task that nothing blocks; -1 at the end, phase 4.
int32_t taskmanager_get_wait_task_next_index(taskmanager handle);
// Phase 3, a waiting task: processor 0 leaves it waiting; otherwise a live processor that is not
// started becomes the task's.
int32_t taskmanager_set_wait_task_processor(taskmanager handle, int32_t index, processor p);
// Phase 4: starts every task that has a processor and does not run yet; phase 5. The first failure
// answers 0 and leaves the phase at 4.
int32_t taskmanager_launch_task(taskmanager handle);

// ---- Queries (any phase) ----------------------------------------------------------------------------

int32_t taskmanager_get_task_type_and_step(taskmanager handle, int32_t index, uint32_t* site,
                                           int32_t* type, int32_t* step);
// The first task of the site and type, or -1.
int32_t taskmanager_get_task_from_site_and_type(taskmanager handle, uint32_t site, int32_t type);
// 1 when the table holds any task.
int32_t taskmanager_is_task_in_progress(taskmanager handle);
// 1 when the table holds any task of the site, in whatever state.
int32_t taskmanager_is_task_for_site(taskmanager handle, uint32_t site);
// The generator of a type's step: 1 lookup, 2 slide, 0 none.
int32_t taskmanager_get_task_step_generator_type(int32_t type, int32_t step);
// The collision rule of a new task of type new_type against an earlier one of earlier_type; 0 for
// a type outside 1..5.
int32_t taskmanager_collision_rule(int32_t new_type, int32_t earlier_type);

// Read-only views for the controller's checks and the tests; 0 for a bad handle.
int32_t taskmanager_get_phase(taskmanager handle);
int32_t taskmanager_get_task_count(taskmanager handle);
int32_t taskmanager_get_task_state(taskmanager handle, int32_t index);
int32_t taskmanager_get_task_id(taskmanager handle, int32_t index);
int32_t taskmanager_get_task_blocking_id(taskmanager handle, int32_t index);
processor taskmanager_get_task_processor(taskmanager handle, int32_t index);

// ---- Cancelling ---------------------------------------------------------------------------------

// Cancels one task: a started processor that was not asked yet is asked to abort, the task is
// cancelled and terminated by a later freeze once its processor has let go.
int32_t taskmanager_site_cancel_task(taskmanager handle, int32_t index);
// Cancels every task of the site.
int32_t taskmanager_site_cancel_all_task(taskmanager handle, uint32_t site);

// ---- Test seam ----------------------------------------------------------------------------------
// Runs the steps of one generator type (1 lookup, 2 slide) through the given operations in place of
// the real generator's; null restores the real one. The operations are copied.
int32_t taskmanager_set_generator_functions(int32_t generator_type,
                                            const gen_interface_functions* functions);
