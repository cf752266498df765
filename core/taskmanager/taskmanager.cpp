/*
 * Runs a fixed table of tasks per manager, each a type with one or two generator steps worked off
 * by a processor the caller supplies. A tick walks the phases in order: freeze the states, collect
 * ended steps, collect terminated tasks, give processors to waiting tasks, launch, then accept
 * again. The collecting and waiting searches advance the phase when they run out and return -1, so
 * each must be called until then. All searches share one cursor in the manager record. A task owns
 * a deep copy of its current step's input, while processors stay with the caller.
 */
#include "taskmanager/taskmanager.h"

#include "callmem/callmem.h"
#include "callout/callout.h"
#include "entry/entry.h"
#include "genknsl/genknsl.h"
#include "genksdl/genksdl.h"
#include "manikap/manikap.h"
#include "rootclass/rootclass.h"
#include "setdata/setdata.h"
#include "ustring/ustring.h"

// The generator units may be linked in after this one: their interface getters are weak
// references, and a step of a generator that is not linked cannot be launched.
int32_t genknsl_get_interface_functions(gen_interface_functions* record) __attribute__((weak));
int32_t genksdl_get_interface_functions(gen_interface_functions* functions) __attribute__((weak));

namespace {

// Passed to processor_start as the size of the progress record; it equals the size of the int32_t
// that freeze_running reads back through processor_get_progress.
constexpr uint32_t progress_record_size = 4;

// Records are moved between slots by plain assignment, input pointer included, so one live slot at
// a time may own an input. A slot must have its input freed or moved elsewhere before it is
// overwritten.
struct task_record {
  int32_t id;          // -1 in an empty record
  uint32_t site;       // handle_site
  int32_t type;        // 1..5
  int32_t step;        // from 0
  // The usual path is new, waiting, assigned, running, then step_succeeded and step_taken (back to
  // assigned for the next step), or succeeded or failed, then terminated. Cancelling leads through
  // cancelled to terminated at a later freeze.
  int32_t state;
  processor worker;    // 0 while none
  void* input;         // the current step's input, owned by the task
  int32_t progress;    // 0..100, -1 while none
  // Stays -1 for a new task until a freeze finds it waiting or running, which keeps it out of the
  // animated search during its first tick.
  int32_t move_to;     // -1 for none
  int32_t blocking;    // id of the task that must end before this one gets a processor, -1 none
};

struct manager_record {
  uint32_t initialized;
  uint32_t phase;
  // Source of task ids; it grows with each accepted task and restarts at 0 only in
  // taskmanager_clear. Ids rather than indices are kept in blocking because indices change when
  // tasks are moved or removed.
  uint32_t next_id;
  uint32_t count;
  task_record tasks[taskmanager_max_tasks];
  // Where next_index resumes. It is shared by every search, so a walk left before its -1 makes the
  // next search start in the middle of the table; a freeze sets it back to 0.
  uint32_t cursor;
};

constinit rootclass_class_unit<manager_record> own_class;

// Gives null for a handle the class does not find; the public functions rely on that test instead
// of checking handles themselves.
manager_record* record_of(taskmanager handle) { return own_class.find(handle); }

// ---- Built-in tables ------------------------------------------------------------------------------

struct step_list {
  int32_t count;
  // Unused places hold 0, the value that stands for no generator in
  // taskmanager_get_task_step_generator_type.
  int32_t generators[2];
};

// Indexed by type - 1. Type 1 runs the lookup generator at step 0 and the slide generator at step
// 1; type 3 has the slide generator at step 0 and nothing after it.
constexpr step_list steps_of_type[5] = {
    {2, {taskmanager_generator_lookup, taskmanager_generator_slide}},
    {2, {taskmanager_generator_lookup, taskmanager_generator_slide}},
    {1, {taskmanager_generator_slide, 0}},
    {1, {taskmanager_generator_slide, 0}},
    {1, {taskmanager_generator_slide, 0}},
};

// Rows are the new task's type, columns the earlier task's, both minus 1, and the table is not
// symmetric: new type 3 against earlier type 1 gives 2, new type 1 against earlier type 3 gives 3.
// A 0 here would make the freeze fail.
constexpr int32_t collision_rules[5][5] = {
    {3, 3, 3, 3, 3},
    {3, 3, 3, 3, 3},
    {2, 2, 3, 3, 3},
    {2, 2, 3, 3, 3},
    {2, 2, 2, 2, 3},
};

bool is_type(int32_t type) { return type >= 1 && type <= 5; }

int32_t step_count(int32_t type) { return is_type(type) ? steps_of_type[type - 1].count : 0; }

// ---- Generators ------------------------------------------------------------------------------

gen_interface_functions replacement[2]{};
// Tells whether the entry of the same index in replacement overrides the linked generator. Both
// arrays are indexed by generator - 1, so the two generator constants must be 1 and 2.
bool replaced[2]{};

bool generator_functions(int32_t generator, gen_interface_functions* out) {
  // Rejects 0, the answer for a missing step, before it could index the arrays at -1.
  if (generator != taskmanager_generator_lookup && generator != taskmanager_generator_slide) {
    return false;
  }
  if (replaced[generator - 1]) {
    *out = replacement[generator - 1];
    return true;
  }
  // An unlinked weak function has a null address, so the address is tested before the call;
  // without that test the call would go through a null pointer.
  if (generator == taskmanager_generator_lookup) {
    return genknsl_get_interface_functions != nullptr && genknsl_get_interface_functions(out) != 0;
  }
  return genksdl_get_interface_functions != nullptr && genksdl_get_interface_functions(out) != 0;
}

// ---- Traces ----------------------------------------------------------------------------------

void trace_error(const char* operation, int32_t number) {
  // Enter and leave bracket the pieces of one message, such as "taskmanager_task_add - ERROR 3".
  // The number tells which check of that function refused, so numbers are meaningful only together
  // with the name.
  callout_sequence_enter();
  callout_string(operation, 0);
  callout_string(" - ERROR ", 0);
  callout_int32(number, 1);
  callout_sequence_leave();
}

int32_t refuse(const char* operation, int32_t number, int32_t answer = 0) {
  // Traces and hands back the caller's failure value in one expression: 0 by default, -1 for the
  // searches, where 0 is a valid index.
  trace_error(operation, number);
  return answer;
}

// ---- Step inputs -----------------------------------------------------------------------------

void destroy_text(uint32_t text) {
  if (text != 0) ustring_object_destroy(text);
}
void destroy_set(uint32_t set) {
  if (set != 0) setdata_object_destroy(set);
}

// Releases what the input refers to but not the structure itself, which input_deallocate or
// input_copy gives back. A handle of 0 is skipped, so a partly built copy can be passed.
void release_lookup_input(genknsl_input* input) {
  if (input->address != 0) manikap_kestrin_address_object_destroy(input->address);
}

// Must name every handle that copy_slide_input creates: a field added there and forgotten here
// leaks on each released task.
void release_slide_input(genksdl_input* input) {
  destroy_text(input->network_id);
  destroy_text(input->slide_file);
  destroy_set(input->file_fields);
  destroy_set(input->session_fields);
  if (input->entry != 0) entry_object_destroy(input->entry);
  destroy_text(input->address);
  destroy_text(input->network_name);
  destroy_text(input->site_name);
}

// A new text holding a copy of source, or an empty one for 0 when optional.
uint32_t copied_text(uint32_t source, bool optional) {
  // A required text that is absent gives 0, which the caller takes as a failed copy; an optional
  // one gives an empty text, so a result of 0 has the single meaning of failure.
  if (source == 0 && !optional) return 0;
  const ustring text = ustring_object_create();
  if (text == 0 || source == 0) return text;
  if (ustring_full_copy(text, source) == 0) {
    ustring_object_destroy(text);
    return 0;
  }
  return text;
}

// A new data set holding a copy of source; an absent source gives an empty set.
uint32_t copied_set(uint32_t source) {
  const uint32_t set = setdata_object_create();
  if (set == 0 || source == 0) return set;
  if (setdata_full_copy(set, source) == 0) {
    setdata_object_destroy(set);
    return 0;
  }
  return set;
}

// An absent source yields a newly created entry, as copied_set does for sets, so 0 again means
// only that the copy failed.
uint32_t copied_entry(uint32_t source) {
  const uint32_t entry = entry_object_create();
  if (entry == 0 || source == 0) return entry;
  if (entry_full_copy(entry, source) == 0) {
    entry_object_destroy(entry);
    return 0;
  }
  return entry;
}

bool copy_lookup_input(const genknsl_input* source, genknsl_input* copy) {
  *copy = *source;
  // Replaces the handle taken over by the structure assignment, so the copy and the source never
  // release the same address object.
  copy->address = manikap_kestrin_address_object_create();
  if (copy->address == 0) return false;
  if (manikap_kestrin_address_full_copy(copy->address, source->address) == 0) {
    release_lookup_input(copy);
    return false;
  }
  return true;
}

bool copy_slide_input(const genksdl_input* source, genksdl_input* copy) {
  *copy = *source;
  // All eight handles are replaced before any is tested. If the tests came in between, a release
  // after an early failure would destroy handles still belonging to the source.
  copy->network_id = copied_text(source->network_id, false);
  copy->slide_file = copied_text(source->slide_file, false);
  copy->file_fields = copied_set(source->file_fields);
  copy->session_fields = copied_set(source->session_fields);
  copy->entry = copied_entry(source->entry);
  copy->address = copied_text(source->address, true);
  copy->network_name = copied_text(source->network_name, true);
  copy->site_name = copied_text(source->site_name, true);
  if (copy->network_id == 0 || copy->slide_file == 0 || copy->file_fields == 0 ||
      copy->session_fields == 0 || copy->entry == 0 || copy->address == 0 ||
      copy->network_name == 0 || copy->site_name == 0) {
    release_slide_input(copy);
    return false;
  }
  return true;
}

// A deep copy of the input of a step of the given generator, or null (nothing left behind).
void* input_copy(int32_t generator, const void* source) {
  // A missing input is a failure, not an empty input: taskmanager_task_add and
  // taskmanager_task_update then refuse with 5.
  if (source == nullptr) return nullptr;
  if (generator == taskmanager_generator_lookup) {
    auto* copy = static_cast<genknsl_input*>(
        callmem_allocate_func(1, sizeof(genknsl_input), "taskmanager", 0));
    if (copy == nullptr) return nullptr;
    // The copy functions have already released their handles when they fail, so only the memory
    // block is left to give back.
    if (!copy_lookup_input(static_cast<const genknsl_input*>(source), copy)) {
      callmem_deallocate_func(copy, "taskmanager", nullptr);
      return nullptr;
    }
    return copy;
  }
  if (generator == taskmanager_generator_slide) {
    auto* copy = static_cast<genksdl_input*>(
        callmem_allocate_func(1, sizeof(genksdl_input), "taskmanager", 0));
    if (copy == nullptr) return nullptr;
    if (!copy_slide_input(static_cast<const genksdl_input*>(source), copy)) {
      callmem_deallocate_func(copy, "taskmanager", nullptr);
      return nullptr;
    }
    return copy;
  }
  return nullptr;
}

// The generator must be the one the input was copied for, since it decides how the block is read.
// Handles go first, then the block that holds them.
void input_deallocate(int32_t generator, void* input) {
  if (input == nullptr) return;
  if (generator == taskmanager_generator_lookup) {
    release_lookup_input(static_cast<genknsl_input*>(input));
  } else if (generator == taskmanager_generator_slide) {
    release_slide_input(static_cast<genksdl_input*>(input));
  }
  callmem_deallocate_func(input, "taskmanager", nullptr);
}

// ---- Table -----------------------------------------------------------------------------------

constexpr task_record empty_task{-1, 0, 0, 0, 0, 0, nullptr, -1, -1, -1};

void free_task_input(task_record* t) {
  // The generator is derived from the task's present type and step, so this has to run before the
  // step is advanced. Clearing the pointer makes a second call harmless, as input_deallocate
  // ignores null.
  input_deallocate(taskmanager_get_task_step_generator_type(t->type, t->step), t->input);
  t->input = nullptr;
}

task_record* task_at(manager_record* r, int32_t index) {
  // Accepts a null record so that callers can pass record_of(handle) directly. Indices at or past
  // count are refused even though the slots exist. The returned pointer refers to a slot, so after
  // a move or removal it may show another task.
  if (r == nullptr || index < 0 || static_cast<uint32_t>(index) >= r->count) return nullptr;
  return &r->tasks[index];
}

// Removes the task at index, the later ones moving one place down.
void remove_at(manager_record* r, uint32_t index) {
  // The index must be below count. The input is not freed here: the caller does that first,
  // because the shifting overwrites the removed slot.
  for (uint32_t i = index; i + 1 < r->count; ++i) r->tasks[i] = r->tasks[i + 1];
  r->tasks[r->count - 1] = empty_task;
  --r->count;
}

// Moves the task at from to index to, the tasks between shifting one place.
void move_task(manager_record* r, uint32_t from, uint32_t to) {
  // The moving task is saved first since the first shift overwrites its slot. Moving 3 to 1 puts
  // the old 1 and 2 at 2 and 3, so the order of the others is kept.
  const task_record moving = r->tasks[from];
  if (to < from) {
    for (uint32_t i = from; i > to; --i) r->tasks[i] = r->tasks[i - 1];
  } else {
    for (uint32_t i = from; i < to; ++i) r->tasks[i] = r->tasks[i + 1];
  }
  r->tasks[to] = moving;
}

// The next task from the cursor that matches; at the end the cursor goes back to 0 and -1.
template <typename Match>
int32_t next_index(manager_record* r, Match match) {
  for (uint32_t i = r->cursor; i < r->count; ++i) {
    if (match(r->tasks[i])) {
      // Points past the match, so the next call continues there. A removal of the matched task has
      // to step the cursor back by one, as taskmanager_get_terminated_task_processor does.
      r->cursor = i + 1;
      return static_cast<int32_t>(i);
    }
  }
  r->cursor = 0;
  return -1;
}

// Cancels task x for the sake of task y (-1 for none).
bool cancel_task(manager_record* r, uint32_t x_index, int32_t y_index) {
  task_record* x = &r->tasks[x_index];
  // Abort is requested only from a processor that is started and not yet aborted, so cancelling
  // again sends no second request. If the abort fails, the state is left as it was.
  if (x->worker != 0 && processor_is_started(x->worker) != 0 &&
      processor_is_aborted(x->worker) == 0 && processor_abort(x->worker) == 0) {
    return false;
  }
  x->state = taskmanager_state_cancelled;
  if (y_index >= 0) {
    task_record* y = &r->tasks[y_index];
    // A cancelled task that was itself waiting passes on what it waited for: if x has id 5 and
    // blocking 3, y gets 3; if x has blocking -1, y gets 5. Either way y receives no processor
    // until that task has ended.
    if (y->worker == 0) y->blocking = x->blocking != -1 ? x->blocking : x->id;
    // Only noted here, since apply_collision_rules is still walking the table by index;
    // apply_moves carries it out afterwards.
    if (x_index < static_cast<uint32_t>(y_index)) y->move_to = static_cast<int32_t>(x_index);
  }
  return true;
}

// The step's progress scaled into the task's: in unsigned arithmetic, at most 100.
int32_t task_progress(uint32_t step_progress, int32_t type, int32_t step) {
  // The division below needs at least one step, which holds because taskmanager_task_add admits
  // only types 1 to 5.
  const uint32_t n = static_cast<uint32_t>(step_count(type));
  const uint32_t s = static_cast<uint32_t>(step);
  // Works in 64ths of a percent. With two steps, step 1 at 50 gives 50 * 64 / 2 + 1 * 64 * 50 =
  // 4800, and 4800 / 64 = 75; step 0 at 50 gives 25.
  const uint32_t h = step_progress * 64 / n + s * 64 * (100 / n);
  if (h == 0) return 0;
  return h / 64 > 100 ? 100 : static_cast<int32_t>(h / 64);
}

// Expects a running task, hence one with a processor. An unfinished step keeps its state and only
// has its progress refreshed.
bool freeze_running(task_record* t) {
  if (processor_is_finished(t->worker) != 0) {
    if (processor_is_achieved(t->worker) == 0) {
      t->state = taskmanager_state_not_achieved;
    } else if (processor_is_succeeded(t->worker) != 0) {
      // Success of the last step ends the task, success of an earlier one only the step: for a
      // two-step type step 0 gives step_succeeded and step 1 gives succeeded.
      t->state = t->step < step_count(t->type) - 1 ? taskmanager_state_step_succeeded
                                                   : taskmanager_state_succeeded;
    } else {
      t->state = taskmanager_state_failed;
    }
  }
  int32_t p = 0;
  if (processor_get_progress(t->worker, &p) == 0) return false;
  t->progress = task_progress(static_cast<uint32_t>(p), t->type, t->step);
  return true;
}

void release_waiting_task(manager_record* r, const task_record* ended) {
  // Releases only the first task waiting for the ended one. When a cancelled task and its
  // successor hold the same id, the successor was moved ahead of it and is therefore the one
  // found.
  for (uint32_t i = 0; i < r->count; ++i) {
    if (r->tasks[i].blocking == ended->id) {
      r->tasks[i].blocking = -1;
      break;
    }
  }
}

bool apply_collision_rules(manager_record* r) {
  // Goes from the newest task to the oldest, so a newer task can cancel an older new one before
  // that one's own turn; the state test then skips it. Its own cancelling of others is thus never
  // done.
  for (uint32_t i = r->count; i > 0; --i) {
    task_record* t = &r->tasks[i - 1];
    if (t->state != taskmanager_state_new) continue;
    // Looks back from the nearest earlier task to the front and stops once this task is cancelled.
    // Several earlier tasks may be cancelled on the way; the last one handled, nearest the front,
    // sets the final blocking id and target index.
    for (uint32_t j = i - 1; j > 0 && t->state == taskmanager_state_new; --j) {
      const task_record* earlier = &r->tasks[j - 1];
      // Only tasks of the same site collide, and those whose state lies outside the range from new
      // to step_taken are passed over. The order of the state constants matters here and in the
      // animated search.
      if (earlier->site != t->site || earlier->state < taskmanager_state_new ||
          earlier->state > taskmanager_state_step_taken) {
        continue;
      }
      const int32_t rule = taskmanager_collision_rule(t->type, earlier->type);
      if (rule == 0) return false;
      if (rule == taskmanager_rule_new_cancelled) {
        if (!cancel_task(r, i - 1, -1)) return false;
      } else if (rule == taskmanager_rule_earlier_cancelled) {
        if (!cancel_task(r, j - 1, static_cast<int32_t>(i - 1))) return false;
      }
    }
    // A task that survived all comparisons becomes waiting, even if it is blocked; the blocking id
    // is what holds it back in the search for waiting tasks.
    if (t->state == taskmanager_state_new) t->state = taskmanager_state_waiting;
  }
  return true;
}

void apply_moves(manager_record* r) {
  // Targets lie in front of the moving task, so a move shifts only places already visited and no
  // task is missed. Such shifts only push tasks back, so a target noted earlier still puts the
  // successor ahead of the task it replaces.
  for (uint32_t i = 0; i < r->count; ++i) {
    const int32_t to = r->tasks[i].move_to;
    if (to < 0) continue;
    // Cleared before the move, because move_task copies the whole record and would carry the old
    // target along.
    r->tasks[i].move_to = -1;
    if (static_cast<uint32_t>(to) < r->count) move_task(r, i, static_cast<uint32_t>(to));
  }
}

}  // namespace

int32_t taskmanager_unit_takeoff() {
  // Replaced generators do not outlive a takeoff or a landing; the linked ones are in force again.
  for (bool& b : replaced) b = false;
  return own_class.takeoff("taskmanager", taskmanager_max_objects);
}
int32_t taskmanager_unit_landing() {
  for (bool& b : replaced) b = false;
  return own_class.landing();
}
int32_t taskmanager_unit_is_cruising() { return own_class.is_cruising(); }

// ---- Life cycle -----------------------------------------------------------------------------------

taskmanager taskmanager_object_create() {
  const taskmanager handle = own_class.create();
  if (handle == 0) return 0;
  manager_record* r = record_of(handle);
  // An unused slot must hold empty_task, whose id, progress, move_to and blocking are -1; zeroed
  // memory would read as id 0, which is a real id.
  for (task_record& t : r->tasks) t = empty_task;
  return handle;
}

int32_t taskmanager_object_destroy(taskmanager handle) {
  return own_class.destroy(handle, [](manager_record* r) {
    // Only the inputs are owned by the table. Processor handles held by the tasks are neither
    // stopped nor destroyed here.
    for (uint32_t i = 0; i < r->count; ++i) free_task_input(&r->tasks[i]);
    r->count = 0;
  });
}

int32_t taskmanager_object_is(taskmanager handle) { return own_class.is(handle); }

int32_t taskmanager_clear(taskmanager handle) {
  manager_record* r = record_of(handle);
  if (r == nullptr) return 0;
  // Inputs are freed before the slots are overwritten, as the slots hold the only pointers to
  // them. Ids start again from 0 afterwards, so ids kept from before must be dropped.
  for (uint32_t i = 0; i < r->count; ++i) free_task_input(&r->tasks[i]);
  for (task_record& t : r->tasks) t = empty_task;
  r->initialized = 0;
  r->phase = 0;
  r->next_id = 0;
  r->count = 0;
  r->cursor = 0;
  return 1;
}

int32_t taskmanager_init(taskmanager handle) {
  // Clears first, so tasks already in the table are lost; this also provides the handle test.
  if (taskmanager_clear(handle) == 0) return 0;
  manager_record* r = record_of(handle);
  r->phase = taskmanager_phase_accepting;
  r->initialized = 1;
  return 1;
}

// ---- Adding and updating ----------------------------------------------------------------------------

int32_t taskmanager_task_add(taskmanager handle, uint32_t site, int32_t type, const void* input) {
  constexpr const char* name = "taskmanager_task_add";
  manager_record* r = record_of(handle);
  if (r == nullptr) return refuse(name, 1);
  if (!is_type(type)) return refuse(name, 2);
  // Tasks enter only between a launch and the next freeze, so indices returned during a tick are
  // not joined by tasks that skipped the collision rules.
  if (r->phase != taskmanager_phase_accepting) return refuse(name, 3);
  // The table is fixed: a task that does not fit is refused rather than written past it.
  if (r->count >= taskmanager_max_tasks) return refuse(name, 4);
  // The copy belongs to step 0; the input of a second step arrives later through
  // taskmanager_task_update. From here on the caller's input is no longer used by the task.
  void* copy = input_copy(taskmanager_get_task_step_generator_type(type, 0), input);
  if (copy == nullptr) return refuse(name, 5);
  r->tasks[r->count] = {static_cast<int32_t>(r->next_id), site, type, 0, taskmanager_state_new, 0,
                        copy, -1, -1, -1};
  ++r->next_id;
  ++r->count;
  return 1;
}

int32_t taskmanager_task_update(taskmanager handle, int32_t index, const void* input) {
  constexpr const char* name = "taskmanager_task_update";
  manager_record* r = record_of(handle);
  if (r == nullptr) return refuse(name, 1);
  if (r->phase != taskmanager_phase_frozen) return refuse(name, 2);
  task_record* t = task_at(r, index);
  if (t == nullptr) return refuse(name, 3);
  // The result of the ended step must have been read, which sets step_taken, and another step must
  // follow. Type 1 passes at step 0 and is refused at step 1.
  if (t->state != taskmanager_state_step_taken || t->step + 1 >= step_count(t->type)) {
    return refuse(name, 4);
  }
  // The new input is copied first: a failed copy leaves the task as it was.
  void* copy = input_copy(taskmanager_get_task_step_generator_type(t->type, t->step + 1), input);
  if (copy == nullptr) return refuse(name, 5);
  // Has to precede the step change, since the old input is released according to the old step's
  // generator.
  free_task_input(t);
  ++t->step;
  // The task keeps its processor and so skips the search for waiting tasks;
  // taskmanager_launch_task starts it again with the next step's generator.
  t->state = taskmanager_state_assigned;
  t->input = copy;
  if (t->worker != 0 && processor_is_started(t->worker) != 0 && processor_stop(t->worker) == 0) {
    return refuse(name, 6);
  }
  return 1;
}

// ---- Phases ------------------------------------------------------------------------------------

int32_t taskmanager_freeze_task_status(taskmanager handle) {
  constexpr const char* name = "taskmanager_freeze_task_status";
  manager_record* r = record_of(handle);
  if (r == nullptr) return refuse(name, 1);
  callout_sequence_enter();
  callout_string("taskmanager_freeze_task_status - taskmanager_count:", 0);
  callout_uint32(r->count, 1);
  callout_sequence_leave();
  if (r->phase != taskmanager_phase_accepting) return refuse(name, 2);
  r->cursor = 0;
  // An empty table still enters the frozen phase, so the caller can run the same sequence of calls
  // in every tick.
  if (r->count == 0) {
    r->phase = taskmanager_phase_frozen;
    return 1;
  }
  // States are brought up to date before the collision rules run. A task cancelled by those rules
  // therefore stays cancelled for this tick and can become terminated at the next freeze at the
  // earliest.
  for (uint32_t i = 0; i < r->count; ++i) {
    task_record* t = &r->tasks[i];
    if (t->state == taskmanager_state_running) {
      if (!freeze_running(t)) return refuse(name, 3);
    } else if (t->state == taskmanager_state_cancelled) {
      // A cancelled task ends only when no processor is working on it any more; until then it
      // keeps its place and whatever waits for it stays blocked.
      if (t->worker == 0 || processor_is_started(t->worker) == 0 ||
          processor_is_finished(t->worker) != 0) {
        t->state = taskmanager_state_terminated;
        release_waiting_task(r, t);
      }
    } else if (t->state == taskmanager_state_waiting) {
      t->progress = 0;
    }
  }
  // On a failure here the phase remains accepting, so the freeze can be called again.
  if (!apply_collision_rules(r)) return refuse(name, 4);
  apply_moves(r);
  r->phase = taskmanager_phase_frozen;
  return 1;
}

int32_t taskmanager_get_animated_task_next_index(taskmanager handle) {
  manager_record* r = record_of(handle);
  if (r == nullptr || r->phase != taskmanager_phase_frozen) {
    return refuse("taskmanager_get_animated_task_next_index", 1, -1);
  }
  // Reaching the end does not change the phase, unlike the other searches, but it does reset the
  // cursor that the search for ended steps uses next.
  return next_index(r, [](const task_record& t) {
    return t.state >= taskmanager_state_new && t.state <= taskmanager_state_step_taken &&
           t.progress != -1;
  });
}

int32_t taskmanager_get_animated_task_progression(taskmanager handle, int32_t index,
                                                  int32_t* progress) {
  task_record* t = task_at(record_of(handle), index);
  if (t == nullptr || progress == nullptr) {
    return refuse("taskmanager_get_animated_task_progression", 1);
  }
  *progress = t->progress;
  return 1;
}

int32_t taskmanager_get_ended_step_task_next_index(taskmanager handle) {
  manager_record* r = record_of(handle);
  if (r == nullptr || r->phase != taskmanager_phase_frozen) {
    return refuse("taskmanager_get_ended_step_task_next_index", 1, -1);
  }
  const int32_t index = next_index(r, [](const task_record& t) {
    return t.state == taskmanager_state_step_succeeded || t.state == taskmanager_state_succeeded ||
           t.state == taskmanager_state_not_achieved || t.state == taskmanager_state_failed;
  });
  // Closes the frozen phase: taskmanager_task_update is refused from now on. A task left in
  // step_taken keeps that state through the next freeze and can be updated then.
  if (index < 0) r->phase = taskmanager_phase_steps_collected;
  return index;
}

int32_t taskmanager_get_ended_step_task_status(taskmanager handle, int32_t index, int32_t* status) {
  constexpr const char* name = "taskmanager_get_ended_step_task_status";
  task_record* t = task_at(record_of(handle), index);
  if (t == nullptr || status == nullptr) return refuse(name, 1);
  // Reading the status changes nothing. Reading the result or the error is what moves the task on.
  switch (t->state) {
    case taskmanager_state_step_succeeded:
    case taskmanager_state_succeeded:
      *status = taskmanager_status_succeeded;
      return 1;
    case taskmanager_state_not_achieved:
      *status = taskmanager_status_not_achieved;
      return 1;
    case taskmanager_state_failed:
      *status = taskmanager_status_failed;
      return 1;
    default:
      return refuse(name, 2);
  }
}

int32_t taskmanager_get_ended_step_task_error(taskmanager handle, int32_t index,
                                              gen_error_info* error) {
  constexpr const char* name = "taskmanager_get_ended_step_task_error";
  task_record* t = task_at(record_of(handle), index);
  if (t == nullptr || error == nullptr) return refuse(name, 1);
  if (t->state != taskmanager_state_failed) return refuse(name, 2);
  if (processor_get_error(t->worker, error) == 0) return refuse(name, 3);
  // Marks the task for the terminated search that follows in the same tick. After a failed read
  // the state is kept, so the error can be asked for again.
  t->state = taskmanager_state_terminated;
  return 1;
}

int32_t taskmanager_get_ended_step_task_result(taskmanager handle, int32_t index, void* result) {
  constexpr const char* name = "taskmanager_get_ended_step_task_result";
  task_record* t = task_at(record_of(handle), index);
  if (t == nullptr || result == nullptr) return refuse(name, 1);
  if (t->state != taskmanager_state_step_succeeded && t->state != taskmanager_state_succeeded) {
    return refuse(name, 2);
  }
  if (processor_get_result(t->worker, result) == 0) return refuse(name, 3);
  // After the last step the task is finished and its processor can be collected; after an earlier
  // step it waits in step_taken for the next input.
  t->state = t->state == taskmanager_state_succeeded ? taskmanager_state_terminated
                                                     : taskmanager_state_step_taken;
  return 1;
}

int32_t taskmanager_get_terminated_task_next_index(taskmanager handle) {
  manager_record* r = record_of(handle);
  if (r == nullptr || r->phase != taskmanager_phase_steps_collected) {
    return refuse("taskmanager_get_terminated_task_next_index", 1, -1);
  }
  const int32_t index = next_index(
      r, [](const task_record& t) { return t.state == taskmanager_state_terminated; });
  if (index < 0) r->phase = taskmanager_phase_terminated_collected;
  return index;
}

processor taskmanager_get_terminated_task_processor(taskmanager handle, int32_t index,
                                                    int32_t* error) {
  constexpr const char* name = "taskmanager_get_terminated_task_processor";
  // Set to 1 before any check, so a returned 0 can be told apart: with error 0 the task simply
  // never had a processor, with error 1 something failed.
  if (error != nullptr) *error = 1;
  manager_record* r = record_of(handle);
  if (r == nullptr || error == nullptr) return refuse(name, 1);
  if (r->phase != taskmanager_phase_steps_collected) return refuse(name, 2);
  task_record* t = task_at(r, index);
  if (t == nullptr || t->state != taskmanager_state_terminated) return refuse(name, 3);
  const processor worker = t->worker;
  int32_t failed = 0;
  // The results were read in this tick: now the generator may go.
  if (worker != 0 && processor_is_started(worker) != 0 && processor_stop(worker) == 0) {
    trace_error(name, 4);
    failed = 1;
  }
  free_task_input(t);
  remove_at(r, static_cast<uint32_t>(index));
  // The task that moved into this index is looked at next.
  if (r->cursor > 0) --r->cursor;
  *error = failed;
  return worker;
}

int32_t taskmanager_get_wait_task_next_index(taskmanager handle) {
  manager_record* r = record_of(handle);
  if (r == nullptr || r->phase != taskmanager_phase_terminated_collected) {
    return refuse("taskmanager_get_wait_task_next_index", 1, -1);
  }
  const int32_t index = next_index(r, [](const task_record& t) {
    // A blocked task is left out until a freeze sees the task it waits for end. Reaching the end
    // of this search opens the launch phase.
    return t.state == taskmanager_state_waiting && t.blocking == -1;
  });
  if (index < 0) r->phase = taskmanager_phase_processors_assigned;
  return index;
}

int32_t taskmanager_set_wait_task_processor(taskmanager handle, int32_t index, processor p) {
  constexpr const char* name = "taskmanager_set_wait_task_processor";
  manager_record* r = record_of(handle);
  if (r == nullptr) return refuse(name, 1);
  if (r->phase != taskmanager_phase_terminated_collected) return refuse(name, 2);
  task_record* t = task_at(r, index);
  if (t == nullptr) return refuse(name, 3);
  if (t->state != taskmanager_state_waiting) return refuse(name, 4);
  // No processor available is a success: the task stays waiting and is offered again in the next
  // tick, while the cursor has already passed it.
  if (p == 0) return 1;
  if (processor_object_is(p) == 0) return refuse(name, 5);
  if (processor_is_started(p) != 0) return refuse(name, 6);
  t->worker = p;
  t->state = taskmanager_state_assigned;
  return 1;
}

int32_t taskmanager_launch_task(taskmanager handle) {
  constexpr const char* name = "taskmanager_launch_task";
  manager_record* r = record_of(handle);
  if (r == nullptr) return refuse(name, 1);
  if (r->phase != taskmanager_phase_processors_assigned) return refuse(name, 2);
  for (uint32_t i = 0; i < r->count; ++i) {
    task_record* t = &r->tasks[i];
    // Covers both tasks that have just received a processor and tasks moved to their next step by
    // an update.
    if (t->state != taskmanager_state_assigned) continue;
    gen_interface_functions functions{};
    if (!generator_functions(taskmanager_get_task_step_generator_type(t->type, t->step),
                             &functions)) {
      // A failure leaves the phase unchanged. Tasks started before it are already running, so a
      // repeated call passes over them and resumes at the one that failed.
      return refuse(name, 3);
    }
    if (processor_start(t->worker, &functions, progress_record_size, t->input) == 0) {
      return refuse(name, 4);
    }
    t->state = taskmanager_state_running;
  }
  r->phase = taskmanager_phase_accepting;
  return 1;
}

// ---- Queries ----------------------------------------------------------------------------------

int32_t taskmanager_get_task_type_and_step(taskmanager handle, int32_t index, uint32_t* site,
                                           int32_t* type, int32_t* step) {
  task_record* t = task_at(record_of(handle), index);
  if (t == nullptr || site == nullptr || type == nullptr || step == nullptr) {
    return refuse("taskmanager_get_task_type_and_step", 1);
  }
  *site = t->site;
  *type = t->type;
  *step = t->step;
  return 1;
}

int32_t taskmanager_get_task_from_site_and_type(taskmanager handle, uint32_t site, int32_t type) {
  manager_record* r = record_of(handle);
  if (r == nullptr) return -1;
  // Returns the match nearest the front, whatever its state, so a cancelled task not yet removed
  // can be the answer.
  for (uint32_t i = 0; i < r->count; ++i) {
    if (r->tasks[i].site == site && r->tasks[i].type == type) return static_cast<int32_t>(i);
  }
  return -1;
}

int32_t taskmanager_is_task_in_progress(taskmanager handle) {
  manager_record* r = record_of(handle);
  // Counts any task still in the table, including cancelled or terminated ones whose processor has
  // not been collected.
  return r != nullptr && r->count > 0 ? 1 : 0;
}

int32_t taskmanager_is_task_for_site(taskmanager handle, uint32_t site) {
  manager_record* r = record_of(handle);
  if (r == nullptr) return 0;
  for (uint32_t i = 0; i < r->count; ++i) {
    if (r->tasks[i].site == site) return 1;
  }
  return 0;
}

int32_t taskmanager_get_task_step_generator_type(int32_t type, int32_t step) {
  // Gives 0 for an unknown type or a step past the last: type 3 has one step, so step 1 gives 0.
  // input_copy and generator_functions turn that 0 into a failure.
  if (!is_type(type) || step < 0 || step >= steps_of_type[type - 1].count) return 0;
  return steps_of_type[type - 1].generators[step];
}

int32_t taskmanager_collision_rule(int32_t new_type, int32_t earlier_type) {
  if (!is_type(new_type) || !is_type(earlier_type)) return 0;
  return collision_rules[new_type - 1][earlier_type - 1];
}

int32_t taskmanager_get_phase(taskmanager handle) {
  manager_record* r = record_of(handle);
  return r != nullptr ? static_cast<int32_t>(r->phase) : 0;
}

int32_t taskmanager_get_task_count(taskmanager handle) {
  manager_record* r = record_of(handle);
  return r != nullptr ? static_cast<int32_t>(r->count) : 0;
}

int32_t taskmanager_get_task_state(taskmanager handle, int32_t index) {
  task_record* t = task_at(record_of(handle), index);
  return t != nullptr ? t->state : 0;
}

int32_t taskmanager_get_task_id(taskmanager handle, int32_t index) {
  task_record* t = task_at(record_of(handle), index);
  return t != nullptr ? t->id : -1;
}

int32_t taskmanager_get_task_blocking_id(taskmanager handle, int32_t index) {
  task_record* t = task_at(record_of(handle), index);
  return t != nullptr ? t->blocking : -1;
}

processor taskmanager_get_task_processor(taskmanager handle, int32_t index) {
  task_record* t = task_at(record_of(handle), index);
  return t != nullptr ? t->worker : 0;
}

// ---- Cancelling ---------------------------------------------------------------------------------

int32_t taskmanager_site_cancel_task(taskmanager handle, int32_t index) {
  manager_record* r = record_of(handle);
  // There is no phase check. The task is only marked; its slot goes once a freeze has found it
  // ended and its processor has been collected.
  if (task_at(r, index) == nullptr) return refuse("taskmanager_site_cancel_task", 1);
  if (!cancel_task(r, static_cast<uint32_t>(index), -1)) {
    return refuse("taskmanager_site_cancel_task", 2);
  }
  return 1;
}

int32_t taskmanager_site_cancel_all_task(taskmanager handle, uint32_t site) {
  manager_record* r = record_of(handle);
  if (r == nullptr) return refuse("taskmanager_site_cancel_all_task", 1);
  // Stops at the first abort that fails; the tasks of the site before it stay cancelled and those
  // after it are untouched.
  for (uint32_t i = 0; i < r->count; ++i) {
    if (r->tasks[i].site == site && !cancel_task(r, i, -1)) {
      return refuse("taskmanager_site_cancel_all_task", 2);
    }
  }
  return 1;
}

// ---- Test seam ----------------------------------------------------------------------------------

int32_t taskmanager_set_generator_functions(int32_t generator_type,
                                            const gen_interface_functions* functions) {
  if (generator_type != taskmanager_generator_lookup &&
      generator_type != taskmanager_generator_slide) {
    return 0;
  }
  // Null brings back the linked generator. Otherwise the record is copied, so the caller's need
  // not outlive the call.
  if (functions == nullptr) {
    replaced[generator_type - 1] = false;
    replacement[generator_type - 1] = {};
    return 1;
  }
  replacement[generator_type - 1] = *functions;
  replaced[generator_type - 1] = true;
  return 1;
}
