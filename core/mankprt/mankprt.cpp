/*
 * Holds the manager object that a shell drives in cycles, and owns the models, the task table and
 * the processors behind it. A cycle opens with sync_enter, takes one event report, hands out
 * commands by get_next_command and the matching pop until none is left, and closes with
 * sync_leave, which tells the shell how long to wait. The phase in the record enforces that order,
 * and each call out of turn is refused with its own code. An event report ends in the tick, which
 * fills the command queues and lowers the timers that the rest of the cycle then empties. The
 * state runs beside the phase over the whole life of the manager, from started through running and
 * shutting down to shut down.
 */
#include "mankprt/mankprt.h"

#include "callout/callout.h"
#include "processor/processor.h"
#include "calltime/calltime.h"
#include "random/random.h"
#include "rootclass/rootclass.h"
#include "taskmanager/taskmanager.h"
#include "vuifavorites/vuifavorites.h"
#include "vuirecents/vuirecents.h"

namespace {

// Also the limit on how many tasks can hold a processor at the same time; further tasks wait in
// the table until one is released.
constexpr uint32_t processors_per_manager = 10;

// Command and key together identify an entry: the same command for two sites makes two entries, a
// true repeat makes none.
struct queue_entry {
  uint32_t command;  // manager numbering; mankprt_command_none when empty
  uint32_t key;      // the site the command concerns, or 0
};

// Filled from the front and not reused as a ring. With count 3 and read position 1, entries 1 and
// 2 are still waiting. Entries already taken keep their place until the queues are emptied at the
// end of the cycle, so the capacity bounds all that is pushed in one cycle.
struct command_queue {
  uint32_t count;
  uint32_t read_position;
  queue_entry entries[mankprt_queue_capacity];
};

// The worker stays in its slot from the creation of the manager to its destruction; taking and
// releasing change only the busy mark.
struct processor_slot {
  processor worker;
  uint32_t busy;  // the processor belongs to a task
};

struct manager_record {
  uint32_t initialized;
  kpuit uit;
  taskmanager task_manager;
  mankprtinterr errors;
  uint32_t processor_count;
  processor_slot processors[processors_per_manager];
  // A random number from 0 to 255, drawn at init.
  uint32_t site_key;
  mankprt_gui_information gui;
  int32_t state;
  // The place within the current cycle, as against state, which tells how far the manager's life
  // has come. Tests compare phases by size, so their numeric order matters.
  int32_t phase;
  // As passed to sync_enter by the shell. The run report is accepted only in a cycle entered with
  // -1.
  int32_t elapsed;
  calltime_tick tick_now;
  // The tick of the cycle before; 0 means that there was none, and then no interval can be given.
  calltime_tick tick_previous;
  uint32_t current_event;
  // Valid for one cycle: the tick sets it while an opening task makes progress, and sync_leave
  // clears it.
  uint32_t lookup_animating;
  command_queue queues[mankprt_queue_count];
  // The queue whose head the last get_next_command announced, -1 when no announced entry waits to
  // be taken: a pop may take only that entry.
  int32_t announced_queue;
  // Milliseconds until the manager wants to be called again, -1 for none. They hold for one cycle
  // and must be set anew in the next.
  int32_t timers[mankprt_timer_count];
  mankprt_dialog_models dialogs;
  mankprt_site_models sites;
  mankprt_form_models forms;
  vuirecents recents;
  vuifavorites favorites;
  vuipastille pastille;
  mankprt_demo_list demo;
};

constinit rootclass_class_unit<manager_record> own_class;

// Can be null, and each entry point tests that before use. The event reports and the shutdown pop
// leave the test to the common check they call first.
manager_record* record_of(mankprt manager) { return own_class.find(manager); }

void empty_queues(manager_record* r) {
  for (command_queue& queue : r->queues) {
    queue.count = 0;
    queue.read_position = 0;
    for (queue_entry& entry : queue.entries) entry = {mankprt_command_none, 0};
  }
  // The announced entry is gone with the queues, so the announcement must go as well.
  r->announced_queue = -1;
}

// The bookkeeping of a new manager: no cycle, no event, empty queues, no timer, no GUI information,
// no processor busy (the processors themselves are kept).
void clear_bookkeeping(manager_record* r) {
  r->initialized = 0;
  // While this is 0 no processor is handed out, although all ten exist; mankprt_init sets it.
  r->processor_count = 0;
  for (processor_slot& slot : r->processors) slot.busy = 0;
  r->site_key = 0;
  r->gui = {};
  r->state = 0;
  // Opens the special way in for the first cycle, which sync_enter accepts before the manager is
  // running.
  r->phase = mankprt_phase_never_cycled;
  r->elapsed = -1;
  r->tick_now = 0;
  r->tick_previous = 0;
  r->current_event = mankprt_event_none;
  r->lookup_animating = 0;
  empty_queues(r);
  for (int32_t& timer : r->timers) timer = -1;
}

// A closed list and not a range: 1000 and 1250 pass, while 1100 makes the whole record fail.
bool is_screen_scale(int32_t scale) {
  switch (scale) {
    case 500: case 625: case 750: case 1000: case 1250: case 1500: case 2000:
      return true;
    default:
      return false;
  }
}

// Two single formats and one unbroken range of raw ones, both ends included.
bool is_bitmap_format(int32_t format) {
  return format == mankprt_bitmap_tiff || format == mankprt_bitmap_png ||
         (format >= mankprt_bitmap_raw_first && format <= mankprt_bitmap_raw_last);
}

// The checks of a GUI-information record that run and change share, in their order; gives the
// index of the failing check from 0 (mode) to 13 (last value), or -1 when all pass.
int32_t failed_gui_check(const mankprt_gui_information* g) {
  // The index is added to a code of the caller, so the order of the checks is part of the
  // interface. A bad scale has index 3: the run report answers 2006009, the change report 2010008.
  if (g->gui_mode != mankprt_gui_mode_0 && g->gui_mode != mankprt_gui_mode_1) return 0;
  if (g->virtual_desktop_count <= 0) return 1;
  // Tested before the loop, which would otherwise read beyond the screens of the record.
  if (g->screen_count == 0 || g->screen_count > mankprt_max_screens) return 2;
  for (uint32_t i = 0; i < g->screen_count; ++i) {
    if (!is_screen_scale(g->screens[i].scale)) return 3;
  }
  if (!is_bitmap_format(g->picture_format)) return 4;
  if (!is_bitmap_format(g->representation_format)) return 5;
  if (g->mask_format != mankprt_mask_0 && g->mask_format != mankprt_mask_1) return 6;
  if (g->string_encoding < mankprt_encoding_utf8 || g->string_encoding > mankprt_encoding_utf16be) {
    return 7;
  }
  if (g->second_mode != mankprt_second_mode_0 && g->second_mode != mankprt_second_mode_1) return 8;
  if (g->placement_mode_count == 0 || g->placement_mode_count > mankprt_max_placement_modes) {
    return 9;
  }
  // One bit for each placement mode met so far. For the modes first, first+2, first the bits are
  // 1, 4 and 1, and the third finds its bit already set.
  uint32_t seen = 0;
  for (uint32_t i = 0; i < g->placement_mode_count; ++i) {
    const int32_t mode = g->placement_modes[i];
    if (mode < mankprt_placement_first || mode > mankprt_placement_last) return 10;
  }
  // A loop of its own after the range check: the shift is only valid for modes in range, and a
  // mode out of range anywhere in the list is reported before a duplicate.
  for (uint32_t i = 0; i < g->placement_mode_count; ++i) {
    const uint32_t bit = 1u << (g->placement_modes[i] - mankprt_placement_first);
    if ((seen & bit) != 0) return 11;
    seen |= bit;
  }
  if (g->default_placement_mode < mankprt_placement_first ||
      g->default_placement_mode > mankprt_placement_last) {
    return 12;
  }
  if (g->last_value == 0) return 13;
  return -1;
}

void trace_line(const char* text) { callout_string(text, 1); }

// Stops at the first failure. The workers created so far stay in their slots, where
// mankprt_object_destroy finds them.
bool create_processors(manager_record* r) {
  for (processor_slot& slot : r->processors) {
    slot.worker = processor_object_create();
    if (slot.worker == 0) return false;
  }
  return true;
}

// Every running worker is told to end before the first is waited for, so that the ten wind down
// together rather than one after another.
void end_workers(manager_record* r) {
  for (const processor_slot& slot : r->processors) processor_end_request(slot.worker);
}

// Back to idle, each worker ended and its generator destroyed; 0 when one refuses.
int32_t clear_processors(manager_record* r) {
  end_workers(r);
  int32_t ok = 1;
  // Goes on after a refusal, so that the remaining processors are still cleared, and drops the
  // busy mark in either case.
  for (processor_slot& slot : r->processors) {
    if (slot.worker != 0 && processor_clear(slot.worker) == 0) ok = 0;
    slot.busy = 0;
  }
  return ok;
}

}  // namespace

int32_t mankprt_unit_takeoff() { return own_class.takeoff("mankprt", mankprt_max_objects); }
int32_t mankprt_unit_landing() { return own_class.landing(); }
int32_t mankprt_unit_is_cruising() { return own_class.is_cruising(); }

// ---- Object ----------------------------------------------------------------------------------------

mankprt mankprt_object_create() {
  const mankprt manager = own_class.create();
  if (manager == 0) return 0;
  manager_record* r = record_of(manager);
  clear_bookkeeping(r);
  r->demo = {};
  r->uit = kpuit_object_create();
  // Each object is created only if the one before it succeeded, so a pastille other than 0 proves
  // that all six exist. If the favourites fail, for example, the pastille stays 0 and the test
  // below catches it.
  r->task_manager = r->uit != 0 ? taskmanager_object_create() : 0;
  r->errors = r->task_manager != 0 ? mankprtinterr_object_create() : 0;
  r->recents = r->errors != 0 ? vuirecents_object_create() : 0;
  r->favorites = r->recents != 0 ? vuifavorites_object_create() : 0;
  r->pastille = r->favorites != 0 ? vuipastille_object_create() : 0;
  if (r->pastille == 0 || internal_mankprt_dialogs_create(&r->dialogs) == 0 ||
      internal_mankprt_sites_create(&r->sites) == 0 ||
      internal_mankprt_forms_create(&r->forms) == 0 || !create_processors(r)) {
    // Destruction copes with a half-built manager: it tests each of these handles before
    // destroying it.
    mankprt_object_destroy(manager);
    return 0;
  }
  return manager;
}

int32_t mankprt_object_destroy(mankprt manager) {
  // Runs on the record before the handle goes. The processors are destroyed before the task table,
  // because the table holds the input that their generators work on.
  return own_class.destroy(manager, [](manager_record* r) {
    // The workers end first: a generator may still be using a task's input.
    end_workers(r);
    for (processor_slot& slot : r->processors) {
      if (slot.worker != 0) processor_object_destroy(slot.worker);
      slot = {};
    }
    if (r->task_manager != 0) taskmanager_object_destroy(r->task_manager);
    r->task_manager = 0;
    if (r->uit != 0) kpuit_object_destroy(r->uit);
    if (r->errors != 0) mankprtinterr_object_destroy(r->errors);
    internal_mankprt_dialogs_destroy(&r->dialogs);
    internal_mankprt_sites_destroy(&r->sites);
    internal_mankprt_forms_destroy(&r->forms);
    if (r->recents != 0) vuirecents_object_destroy(r->recents);
    if (r->favorites != 0) vuifavorites_object_destroy(r->favorites);
    if (r->pastille != 0) vuipastille_object_destroy(r->pastille);
    r->pastille = 0;
    internal_mankprt_demo_release(&r->demo);
    r->uit = 0;
    r->errors = 0;
    r->recents = 0;
    r->favorites = 0;
  });
}

int32_t mankprt_object_is(mankprt handle) { return own_class.is(handle); }

// Returns the manager to the condition of a new one without giving up its objects. All parts are
// cleared even after a failure, and the answer is 0 if one of them refused. No processor is handed
// out afterwards until mankprt_init has run.
int32_t mankprt_clear(mankprt manager) {
  manager_record* r = record_of(manager);
  if (r == nullptr) return 0;
  clear_bookkeeping(r);
  int32_t ok = 1;
  if (kpuit_clear(r->uit) == 0) ok = 0;
  // Before the task table is cleared, for the same reason as in the destruction: a running
  // generator may still read a task's input.
  if (clear_processors(r) == 0) ok = 0;
  if (taskmanager_clear(r->task_manager) == 0) ok = 0;
  if (mankprtinterr_clear(r->errors) == 0) ok = 0;
  if (internal_mankprt_dialogs_clear(&r->dialogs) == 0) ok = 0;
  if (internal_mankprt_sites_clear(&r->sites) == 0) ok = 0;
  if (internal_mankprt_forms_clear(&r->forms) == 0) ok = 0;
  if (vuirecents_clear(r->recents) == 0) ok = 0;
  if (vuifavorites_clear(r->favorites) == 0) ok = 0;
  if (vuipastille_clear(r->pastille) == 0) ok = 0;
  internal_mankprt_demo_empty(&r->demo);
  return ok;
}

// Can be repeated, since it begins with a full clear. The two lists are not initialised here but
// in mankprt_controller_start.
int32_t mankprt_init(mankprt manager) {
  if (mankprt_clear(manager) == 0) return 0;
  manager_record* r = record_of(manager);
  if (kpuit_init(r->uit, kpuit_language_first) == 0) return 0;
  if (taskmanager_init(r->task_manager) == 0) return 0;
  r->processor_count = processors_per_manager;
  // Keeps the top eight bits: 0xAB123456 gives 0xAB, which is 171.
  r->site_key = random_uint32() >> 24;
  r->initialized = 1;
  return 1;
}

// ---- Controller calls ----------------------------------------------------------------------------------

int32_t mankprt_controller_start(mankprt manager, uint32_t* code) {
  // Without a place for the code nothing is done and the answer is 0; the other controller calls
  // hold to the same rule.
  if (code == nullptr) return 0;
  manager_record* r = record_of(manager);
  if (r == nullptr) {
    *code = mankprt_base_start + mankprtinterr_cause_unreadable;
    return 0;
  }
  r->state = mankprt_state_started;
  r->phase = mankprt_phase_never_cycled;
  // Emptied before the parts are started, so that a command pushed by one of them would be kept:
  // entering the first cycle does not empty the queues.
  empty_queues(r);
  if (internal_mankprt_dialogs_start(manager) == 0 || internal_mankprt_forms_start(manager) == 0 ||
      internal_mankprt_ui_lists_init(manager) == 0 ||
      internal_mankprt_ui_pastille_start(manager) == 0) {
    // The parts raise their causes in the error holder, and the code given to the shell is
    // composed from these and the base of this call.
    internal_mankprt_compose_failure_code(r->errors, mankprt_base_start, code);
    return 0;
  }
  trace_line("!!!!---- KPRT start ----!!!!");
  *code = 200;
  return 1;
}

// The first cycle has its own rule. After start the state is not yet running, as the run report
// inside that first cycle makes it so; only a shutdown that is complete is refused then. Later
// cycles need a state from running to shutting down and a previous cycle that has been closed.
int32_t mankprt_controller_sync_enter(mankprt manager, int32_t elapsed, uint32_t* code) {
  if (code == nullptr) return 0;
  manager_record* r = record_of(manager);
  if (r == nullptr) {
    *code = 2002001;
    return 0;
  }
  if (r->phase != mankprt_phase_never_cycled) {
    if (r->state < mankprt_state_running) {
      *code = 2002002;
      return 0;
    }
    if (r->state > mankprt_state_shutting_down) {
      *code = 2002003;
      return 0;
    }
    // The last cycle is still open, as sync_leave has not succeeded for it.
    if (r->phase > mankprt_phase_between_cycles) {
      *code = 2002004;
      return 0;
    }
  } else if (r->state > mankprt_state_shutting_down) {
    *code = 2002003;
    return 0;
  }
  // Read before anything in the record changes, so that after a failure the cycle is still closed
  // and the call can be made again.
  calltime_tick now = 0;
  if (calltime_tick_now(&now) == 0) {
    *code = mankprt_code_sync_enter_tick;
    return 0;
  }
  r->phase = mankprt_phase_cycle_open;
  r->elapsed = elapsed;
  // Gives the interval that drives the timed slides. Entering at 5000 and again at 5040 makes it
  // 40; in the first cycle the previous tick is 0 and the interval counts as 0.
  r->tick_previous = r->tick_now;
  r->tick_now = now;
  *code = 200;
  return 1;
}

// Announces a command without removing it. Asked twice with no pop in between, it gives the same
// command again, since only a pop moves the read position.
int32_t mankprt_controller_get_next_command(mankprt manager, int32_t* has_command, uint32_t* id,
                                            uint32_t* code) {
  if (code == nullptr) return 0;
  if (has_command == nullptr || id == nullptr) {
    *code = 2003001;
    return 0;
  }
  *has_command = 0;
  *id = mankprt_command_none;
  manager_record* r = record_of(manager);
  if (r == nullptr) {
    *code = 2003001;
    return 0;
  }
  if (r->phase < mankprt_phase_cycle_open) {
    *code = 2003002;
    return 0;
  }
  // The event of this cycle has not been reported successfully yet, and the commands only come
  // with it.
  if (r->phase == mankprt_phase_cycle_open) {
    *code = 2003003;
    return 0;
  }
  r->announced_queue = -1;
  // The first queue with waiting entries wins, so queue 1 is reached only when queue 0 has been
  // read to its end, and queue 2 last. A command that a pop adds to an earlier queue is therefore
  // announced before those waiting in later ones.
  for (uint32_t q = 0; q < mankprt_queue_count; ++q) {
    const command_queue& queue = r->queues[q];
    if (queue.read_position >= queue.count) continue;
    const uint32_t command = queue.entries[queue.read_position].command;
    if (command != mankprt_command_none) {
      *has_command = 1;
      *id = command;
      r->announced_queue = static_cast<int32_t>(q);
    }
    break;
  }
  // sync_leave insists on the phase without a command, so the shell has to go on asking until it
  // hears that there is none.
  r->phase = *has_command != 0 ? mankprt_phase_command_announced : mankprt_phase_no_command_left;
  *code = 200;
  return 1;
}

int32_t mankprt_controller_sync_leave(mankprt manager, int32_t* timeout, uint32_t* code) {
  if (code == nullptr) return 0;
  manager_record* r = record_of(manager);
  if (timeout == nullptr || r == nullptr) {
    *code = 2004001;
    return 0;
  }
  if (r->phase < mankprt_phase_cycle_open) {
    *code = 2004002;
    return 0;
  }
  if (r->phase == mankprt_phase_cycle_open) {
    *code = 2004003;
    return 0;
  }
  if (r->phase != mankprt_phase_no_command_left) {
    *code = 2004004;
    return 0;
  }
  // By now all entries have been read. Emptying gives back the capacity and lets the same command
  // be queued again in the next cycle.
  empty_queues(r);
  r->phase = mankprt_phase_between_cycles;
  int32_t result = -1;
  if (r->state == mankprt_state_shut_down) {
    // The manager is shut down and wants no further call.
    result = -1;
  } else if (r->state == mankprt_state_shutting_down) {
    // Short waits of 10 milliseconds while shutting down, whatever the timers say, so that the
    // closing of the last site is soon noticed.
    result = 10;
  } else {
    // Compared as unsigned numbers, so that -1 (no timer) loses against any time.
    uint32_t smallest = 0xffffffffu;
    // Timers of -1, 40 and 500 give 40. If all are -1 the smallest stays 0xffffffff, which turns
    // back into -1, no timeout. Each timer is reset on the way, as it holds for one cycle only.
    for (int32_t& timer : r->timers) {
      const uint32_t value = static_cast<uint32_t>(timer);
      if (value < smallest) smallest = value;
      timer = -1;
    }
    result = static_cast<int32_t>(smallest);
  }
  r->current_event = mankprt_event_none;
  r->lookup_animating = 0;
  *timeout = result;
  *code = 200;
  return 1;
}

// Allowed before the first cycle or, later, between two cycles once the shutdown command has been
// popped. The refusal tells which condition is missing: 2005001 within an open cycle, 2005002 for
// a manager not yet shut down.
int32_t mankprt_controller_stop(mankprt manager, uint32_t* code) {
  if (code == nullptr) return 0;
  manager_record* r = record_of(manager);
  if (r == nullptr) {
    *code = mankprt_base_stop + mankprtinterr_cause_unreadable;
    return 0;
  }
  const bool allowed = r->phase == mankprt_phase_never_cycled ||
                       (r->phase == mankprt_phase_between_cycles &&
                        r->state >= mankprt_state_shut_down);
  if (!allowed) {
    *code = r->phase >= mankprt_phase_cycle_open ? 2005001 : 2005002;
    return 0;
  }
  r->gui = {};
  r->state = 0;
  // With the state at 0 and no cycle behind it, the manager can be started again.
  r->phase = mankprt_phase_never_cycled;
  r->elapsed = -1;
  r->current_event = mankprt_event_none;
  empty_queues(r);
  *code = 200;
  return 1;
}

// ---- Common course of events and pops --------------------------------------------------------------

int32_t internal_mankprt_event_check(mankprt manager, const void* record, uint32_t event_id,
                                     uint32_t expected_id, uint32_t prefix, uint32_t* code) {
  // Shared by all event reports: the numbers 1 to 4 above the prefix are its own, and each report
  // adds further ones from 5. With prefix 2007000 a wrong event id answers 2007002.
  if (code == nullptr) return 0;
  const manager_record* r = record_of(manager);
  // The callers pass 0 as the id when the record is null; the null is caught here, before the ids
  // are compared.
  if (record == nullptr || r == nullptr) {
    *code = prefix + 1;
    return 0;
  }
  if (event_id != expected_id) {
    *code = prefix + 2;
    return 0;
  }
  if (r->phase < mankprt_phase_cycle_open) {
    *code = prefix + 3;
    return 0;
  }
  // An event has already been accepted in this cycle, and one cycle takes one event.
  if (r->phase > mankprt_phase_cycle_open) {
    *code = prefix + 4;
    return 0;
  }
  return 1;
}


// The common end of an event report. The phase moves on only after the tick and, if due, the
// closing check have succeeded; until then get_next_command answers 2003003.
int32_t internal_mankprt_event_finish(mankprt manager, uint32_t base, uint32_t* code) {
  if (code == nullptr) return 0;
  manager_record* r = record_of(manager);
  if (r == nullptr) {
    *code = base + mankprtinterr_cause_unreadable;
    return 0;
  }
  if (internal_mankprt_tick(manager) == 0) {
    internal_mankprt_compose_failure_code(r->errors, base, code);
    return 0;
  }
  // Only once a shutdown has begun, and after the tick, so that sites freed in that very tick
  // already count as closed.
  if (r->state > mankprt_state_running && internal_mankprt_all_closed_check(manager) == 0) {
    internal_mankprt_compose_failure_code(r->errors, base, code);
    return 0;
  }
  r->phase = mankprt_phase_event_reported;
  *code = 200;
  return 1;
}

// Shared by the pops, with the numbers 1 to 5 above the prefix. It changes nothing: the entry is
// removed afterwards by internal_mankprt_command_take.
int32_t internal_mankprt_pop_check(mankprt manager, const void* record, uint32_t command,
                                   uint32_t prefix, uint32_t* code) {
  if (code == nullptr) return 0;
  const manager_record* r = record_of(manager);
  if (record == nullptr || r == nullptr) {
    *code = prefix + 1;
    return 0;
  }
  if (r->phase < mankprt_phase_cycle_open) {
    *code = prefix + 2;
    return 0;
  }
  if (r->phase == mankprt_phase_cycle_open) {
    *code = prefix + 3;
    return 0;
  }
  // The event has been reported, but no command has been asked for since, so none is announced.
  if (r->phase == mankprt_phase_event_reported) {
    *code = prefix + 4;
    return 0;
  }
  // Refuses a command other than the announced one, and also a second pop without a new
  // get_next_command between the two.
  if (internal_mankprt_command_is_next(manager, command) == 0) {
    *code = prefix + 5;
    return 0;
  }
  return 1;
}

// ---- Controller events ----------------------------------------------------------------------------------

int32_t mankprt_controller_event_run_report(mankprt manager, const mankprt_gui_information* record,
                                            uint32_t* code) {
  constexpr uint32_t prefix = 2006000;
  if (internal_mankprt_event_check(manager, record, record != nullptr ? record->event_id : 0,
                                   mankprt_event_run, prefix, code) == 0) {
    return 0;
  }
  manager_record* r = record_of(manager);
  // This event belongs to a cycle that was entered with an elapsed time of -1.
  if (r->elapsed != -1) {
    *code = prefix + 5;
    return 0;
  }
  // Comes before the record is checked, so a refused record still leaves the manager running. A
  // shutdown that has already begun is not turned back.
  if (r->state == mankprt_state_started) r->state = mankprt_state_running;
  const int32_t failed = failed_gui_check(record);
  if (failed >= 0) {
    *code = prefix + 6 + static_cast<uint32_t>(failed);
    return 0;
  }
  r->current_event = mankprt_event_run;
  // During a shutdown the record is not applied, yet the event is still finished, because the
  // closing of the sites goes on in the tick. On a failure the called function fills in the code
  // itself.
  if (r->state != mankprt_state_shutting_down &&
      internal_mankprt_controller_run(manager, record, code) == 0) {
    return 0;
  }
  return internal_mankprt_event_finish(manager, mankprt_base_run, code);
}

int32_t mankprt_controller_event_gui_information_change_report(
    mankprt manager, const mankprt_gui_information* record, uint32_t* code) {
  constexpr uint32_t prefix = 2010000;
  if (internal_mankprt_event_check(manager, record, record != nullptr ? record->event_id : 0,
                                   mankprt_event_gui_information_change, prefix, code) == 0) {
    return 0;
  }
  manager_record* r = record_of(manager);
  // During a shutdown the record is neither checked nor applied, so a bad one can't hold up the
  // closing.
  if (r->state != mankprt_state_shutting_down) {
    const int32_t failed = failed_gui_check(record);
    if (failed >= 0) {
      *code = prefix + 5 + static_cast<uint32_t>(failed);
      return 0;
    }
  }
  r->current_event = mankprt_event_gui_information_change;
  // The scale of the first screen is read from the old information here, before the new record
  // replaces it; afterwards it could no longer be compared.
  if (r->state != mankprt_state_shutting_down &&
      internal_mankprt_gui_information_apply(manager, record, r->gui.screens[0].scale) == 0) {
    internal_mankprt_compose_failure_code(r->errors, mankprt_base_gui_information_change, code);
    return 0;
  }
  return internal_mankprt_event_finish(manager, mankprt_base_gui_information_change, code);
}

int32_t mankprt_controller_event_interactive_state_timeout_report(mankprt manager,
                                                                  const uint32_t* event_id,
                                                                  uint32_t* code) {
  if (internal_mankprt_event_check(manager, event_id, event_id != nullptr ? *event_id : 0,
                                   mankprt_event_interactive_state_timeout, 2007000, code) == 0) {
    return 0;
  }
  // The event has no data to apply; all its work lies in the tick that the common end runs.
  record_of(manager)->current_event = mankprt_event_interactive_state_timeout;
  return internal_mankprt_event_finish(manager, mankprt_base_interactive_state_timeout, code);
}

int32_t mankprt_controller_command_shutdown_pop(mankprt manager, uint32_t* record, uint32_t* code) {
  if (internal_mankprt_pop_check(manager, record, mankprt_command_shutdown, 2013000, code) == 0) {
    return 0;
  }
  manager_record* r = record_of(manager);
  // From here on sync_leave answers -1, no further cycle can be entered, and stop is allowed
  // between cycles.
  r->state = mankprt_state_shut_down;
  trace_line("!!!!---- KPRT shutdown ----!!!!");
  *record = mankprt_command_shutdown;
  internal_mankprt_command_take(manager, mankprt_command_shutdown);
  *code = 200;
  return 1;
}

// ---- Getters ------------------------------------------------------------------------------------------

int32_t mankprt_controller_get_gui_string_encoding(mankprt manager) {
  // 0 both for a manager that can't be read and for one without GUI information, as after clear or
  // stop. The three getters that follow do the same.
  const manager_record* r = record_of(manager);
  return r != nullptr ? r->gui.string_encoding : 0;
}

int32_t mankprt_controller_get_gui_bitmap_format(mankprt manager) {
  const manager_record* r = record_of(manager);
  return r != nullptr ? r->gui.picture_format : 0;
}

int32_t mankprt_controller_get_gui_representation_bitmap_format(mankprt manager) {
  const manager_record* r = record_of(manager);
  return r != nullptr ? r->gui.representation_format : 0;
}

int32_t mankprt_controller_get_gui_mask_format(mankprt manager) {
  const manager_record* r = record_of(manager);
  return r != nullptr ? r->gui.mask_format : 0;
}

// Stores a copy of the whole record without checking it; the event reports have run the shared
// checks before the record gets this far.
int32_t internal_mankprt_gui_information_store(mankprt manager, const mankprt_gui_information* gui) {
  manager_record* r = record_of(manager);
  if (r == nullptr || gui == nullptr) return 0;
  r->gui = *gui;
  return 1;
}

mankprt_demo_list* internal_mankprt_demo_of(mankprt manager) {
  manager_record* r = record_of(manager);
  return r != nullptr ? &r->demo : nullptr;
}

int32_t mankprt_controller_get_gui_information(mankprt manager, mankprt_gui_information* out) {
  const manager_record* r = record_of(manager);
  if (r == nullptr || out == nullptr) return 0;
  *out = r->gui;
  return 1;
}

// -1 for a manager that can't be read, because 0 is a real state: that of a manager new or
// stopped.
int32_t mankprt_controller_get_state(mankprt manager) {
  const manager_record* r = record_of(manager);
  return r != nullptr ? r->state : -1;
}

int32_t mankprt_controller_get_sync_phase(mankprt manager) {
  const manager_record* r = record_of(manager);
  return r != nullptr ? r->phase : -1;
}

kpuit mankprt_get_uit(mankprt manager) {
  const manager_record* r = record_of(manager);
  return r != nullptr ? r->uit : 0;
}

int32_t internal_mankprt_set_current_event(mankprt manager, uint32_t event_id) {
  manager_record* r = record_of(manager);
  if (r == nullptr) return 0;
  r->current_event = event_id;
  return 1;
}

const mankprt_dialog_models* internal_mankprt_dialogs_of(mankprt manager) {
  const manager_record* r = record_of(manager);
  return r != nullptr ? &r->dialogs : nullptr;
}

// Points into the manager's record and gives write access to it, so it must not be kept beyond the
// life of the manager.
mankprt_site_models* internal_mankprt_sites_of(mankprt manager) {
  manager_record* r = record_of(manager);
  return r != nullptr ? &r->sites : nullptr;
}

mankprt_form_models* internal_mankprt_forms_of(mankprt manager) {
  manager_record* r = record_of(manager);
  return r != nullptr ? &r->forms : nullptr;
}

mankprtinterr mankprt_get_error_holder(mankprt manager) {
  const manager_record* r = record_of(manager);
  return r != nullptr ? r->errors : 0;
}

taskmanager mankprt_get_task_manager(mankprt manager) {
  const manager_record* r = record_of(manager);
  return r != nullptr ? r->task_manager : 0;
}

// Gives the processor whether it is busy or not and does not mark it; a task gets its processor
// from internal_mankprt_processor_take_free.
processor mankprt_get_processor(mankprt manager, uint32_t index) {
  const manager_record* r = record_of(manager);
  return r != nullptr && index < processors_per_manager ? r->processors[index].worker : 0;
}

// The lowest free slot wins. The slot is marked busy in the same call, so the caller must either
// give the processor to a task or release it again. The answer is 0 when all are busy or the
// manager has not been initialised.
processor internal_mankprt_processor_take_free(mankprt manager) {
  manager_record* r = record_of(manager);
  if (r == nullptr) return 0;
  for (uint32_t i = 0; i < r->processor_count && i < processors_per_manager; ++i) {
    processor_slot& slot = r->processors[i];
    if (slot.busy == 0 && slot.worker != 0) {
      slot.busy = 1;
      return slot.worker;
    }
  }
  return 0;
}

// Clears the mark only and does not stop the worker. A processor that isn't one of this manager's
// gives 0; one that is already free gives 1.
int32_t internal_mankprt_processor_release(mankprt manager, processor worker) {
  manager_record* r = record_of(manager);
  if (r == nullptr || worker == 0) return 0;
  for (processor_slot& slot : r->processors) {
    if (slot.worker == worker) {
      slot.busy = 0;
      return 1;
    }
  }
  return 0;
}

// ---- Queues and timers ----------------------------------------------------------------------------------

uint32_t internal_mankprt_command_queue_of(uint32_t command) {
  // Two bit masks, indexed by the distance from the shutdown command, pick out the commands for
  // queue 2 and queue 0; everything else goes to queue 1. Distance 0, the shutdown itself, and
  // distance 4 lead to queue 2, distance 12 to queue 0, distance 1 to queue 1. The range test also
  // bounds the shift.
  constexpr uint32_t third = 0x44504591u;
  constexpr uint32_t first = 0x1a891000u;
  if (command >= mankprt_command_shutdown && command <= 2201031) {
    const uint32_t bit = command - mankprt_command_shutdown;
    if (((third >> bit) & 1u) != 0) return 2;
    if (((first >> bit) & 1u) != 0) return 0;
  }
  return 1;
}

int32_t internal_mankprt_command_push(mankprt manager, uint32_t command, uint32_t key) {
  manager_record* r = record_of(manager);
  if (r == nullptr) return 0;
  command_queue& queue = r->queues[internal_mankprt_command_queue_of(command)];
  // A full queue takes no more entries and the answer is still 1, so 1 does not prove that the
  // command was stored.
  if (queue.count >= mankprt_queue_capacity) return 1;
  // Searches from the start and so includes entries already taken: a command popped in this cycle
  // is not queued a second time with the same key before the queues are emptied.
  for (uint32_t i = 0; i < queue.count; ++i) {
    if (queue.entries[i].command == command && queue.entries[i].key == key) return 1;
  }
  queue.entries[queue.count] = {command, key};
  ++queue.count;
  return 1;
}

// Holds only between an announcement and its pop. In any other phase the answer is 0, even if the
// command is waiting at the head of its queue.
int32_t internal_mankprt_command_is_next(mankprt manager, uint32_t command) {
  const manager_record* r = record_of(manager);
  if (r == nullptr || r->phase != mankprt_phase_command_announced || r->announced_queue < 0) {
    return 0;
  }
  const command_queue& queue = r->queues[r->announced_queue];
  if (queue.read_position >= queue.count) return 0;
  return queue.entries[queue.read_position].command == command ? 1 : 0;
}

// The one place that moves a read position. It also withdraws the announcement, so the next pop
// needs a new get_next_command.
int32_t internal_mankprt_command_take(mankprt manager, uint32_t command) {
  if (internal_mankprt_command_is_next(manager, command) == 0) return 0;
  manager_record* r = record_of(manager);
  ++r->queues[r->announced_queue].read_position;
  r->announced_queue = -1;
  r->phase = mankprt_phase_command_taken;
  return 1;
}

int32_t internal_mankprt_command_queues_empty(mankprt manager) {
  manager_record* r = record_of(manager);
  if (r == nullptr) return 0;
  empty_queues(r);
  return 1;
}

// Either output may be null if it isn't wanted. The count includes the entries already taken, so
// count minus read position is what still waits.
int32_t internal_mankprt_command_queue_state(mankprt manager, uint32_t queue, uint32_t* count,
                                             uint32_t* read_position) {
  const manager_record* r = record_of(manager);
  if (r == nullptr || queue >= mankprt_queue_count) return 0;
  if (count != nullptr) *count = r->queues[queue].count;
  if (read_position != nullptr) *read_position = r->queues[queue].read_position;
  return 1;
}

// Overwrites whatever is there, also with a longer time or with -1; internal_mankprt_lower_timer
// is the one that keeps the earlier time.
int32_t internal_mankprt_set_timer(mankprt manager, mankprt_timer timer, int32_t milliseconds) {
  manager_record* r = record_of(manager);
  if (r == nullptr || timer >= mankprt_timer_count) return 0;
  r->timers[timer] = milliseconds;
  return 1;
}

// Changes the state and nothing else: the windows are closed and the shutdown command pushed in
// the course of later work. A second call during the shutdown gives 1 again, while a manager not
// started or already shut down gives 0.
int32_t internal_mankprt_controller_begin_shutdown(mankprt manager) {
  manager_record* r = record_of(manager);
  if (r == nullptr || r->state < mankprt_state_started || r->state > mankprt_state_shutting_down) {
    return 0;
  }
  r->state = mankprt_state_shutting_down;
  return 1;
}

// ---- Recently visited and favourites lists ------------------------------------------------------------

vuirecents mankprt_get_recents(mankprt manager) {
  const manager_record* r = record_of(manager);
  return r != nullptr ? r->recents : 0;
}

vuifavorites mankprt_get_favorites(mankprt manager) {
  const manager_record* r = record_of(manager);
  return r != nullptr ? r->favorites : 0;
}

// Called while the controller starts, which turns a cause raised here into the code for the shell.
int32_t internal_mankprt_ui_lists_init(mankprt manager) {
  manager_record* r = record_of(manager);
  if (r == nullptr) return 0;
  if (vuirecents_init(r->recents) == 0) {
    mankprtinterr_raise_error(r->errors, mankprt_cause_recents_init);
    return 0;
  }
  if (vuifavorites_init(r->favorites) == 0) {
    mankprtinterr_raise_error(r->errors, mankprt_cause_favorites_init);
    return 0;
  }
  return 1;
}

// A shown window is first hidden and then closed, a hidden one only closed, and in any other state
// no command is pushed. The data is saved in all cases, and the commands stay queued even if the
// saving fails.
int32_t internal_mankprt_ui_recents_save_close(mankprt manager) {
  manager_record* r = record_of(manager);
  if (r == nullptr) return 0;
  const int32_t state = vuirecents_get_technical_state(r->recents);
  if (state == vuirecents_state_shown) {
    internal_mankprt_command_push(manager, mankprt_command_recents_hide, 0);
  }
  if (state == vuirecents_state_shown || state == vuirecents_state_hidden) {
    internal_mankprt_command_push(manager, mankprt_command_recents_close, 0);
  }
  if (vuirecents_data_save(r->recents) == 0) {
    // The inner cause comes first, then the one for the whole operation, as elsewhere in the
    // manager.
    mankprtinterr_raise_error(r->errors, mankprt_cause_recents_save);
    mankprtinterr_raise_error(r->errors, mankprt_cause_recents_save_close);
    return 0;
  }
  return 1;
}

// Takes the same course as the recently visited list: commands according to the window state, then
// the saving in every case.
int32_t internal_mankprt_ui_favorites_save_close(mankprt manager) {
  manager_record* r = record_of(manager);
  if (r == nullptr) return 0;
  const int32_t state = vuifavorites_get_technical_state(r->favorites);
  if (state == vuifavorites_state_shown) {
    internal_mankprt_command_push(manager, mankprt_command_favorites_hide, 0);
  }
  if (state == vuifavorites_state_shown || state == vuifavorites_state_hidden) {
    internal_mankprt_command_push(manager, mankprt_command_favorites_close, 0);
  }
  if (vuifavorites_data_save(r->favorites) == 0) {
    mankprtinterr_raise_error(r->errors, mankprt_cause_favorites_save);
    mankprtinterr_raise_error(r->errors, mankprt_cause_favorites_save_close);
    return 0;
  }
  return 1;
}

// ---- Site tasks: the manager's site key, the cycle's clock and the sites timer -----------------------

uint32_t internal_mankprt_get_site_key(mankprt manager) {
  const manager_record* r = record_of(manager);
  return r != nullptr ? r->site_key : 0;
}

// Sets both ends of the interval directly, without reading the clock: 1000 and 1040 make an
// interval of 40. A previous tick of 0 stands for no earlier cycle.
int32_t internal_mankprt_set_cycle_ticks(mankprt manager, uint32_t previous, uint32_t now) {
  manager_record* r = record_of(manager);
  if (r == nullptr) return 0;
  r->tick_previous = previous;
  r->tick_now = now;
  return 1;
}

// -1 stands for no timer and also for a manager or timer number that isn't valid.
int32_t internal_mankprt_get_timer(mankprt manager, mankprt_timer timer) {
  const manager_record* r = record_of(manager);
  return r != nullptr && timer < mankprt_timer_count ? r->timers[timer] : -1;
}

// Reads an entry by its place from the start of the queue, whether it has been taken or not. On a
// refusal the outputs are left untouched.
int32_t internal_mankprt_command_queue_entry(mankprt manager, uint32_t queue, uint32_t index,
                                             uint32_t* command, uint32_t* key) {
  const manager_record* r = record_of(manager);
  if (r == nullptr || queue >= mankprt_queue_count || index >= r->queues[queue].count) return 0;
  if (command != nullptr) *command = r->queues[queue].entries[index].command;
  if (key != nullptr) *key = r->queues[queue].entries[index].key;
  return 1;
}

// ---- Pastille --------------------------------------------------------------------------------------

vuipastille mankprt_get_pastille(mankprt manager) {
  const manager_record* r = record_of(manager);
  return r != nullptr ? r->pastille : 0;
}

// Has to be called in each cycle in which the animation is to go on, as sync_leave clears the
// mark.
int32_t internal_mankprt_lookup_animation_hold(mankprt manager) {
  manager_record* r = record_of(manager);
  if (r == nullptr) return 0;
  r->lookup_animating = 1;
  return 1;
}

int32_t internal_mankprt_lookup_animation_is_held(mankprt manager) {
  const manager_record* r = record_of(manager);
  return r != nullptr && r->lookup_animating != 0 ? 1 : 0;
}

// Without an earlier cycle the interval is 0, so the first cycle does not charge the whole clock
// value to the timed slides. Across the wrap, a previous tick of 0xFFFFFFF0 and a new one of 0x18
// give 40.
int32_t internal_mankprt_cycle_interval(mankprt manager) {
  const manager_record* r = record_of(manager);
  if (r == nullptr || r->tick_previous == 0) return 0;
  // Unsigned difference: right across the wrap of the millisecond tick.
  return static_cast<int32_t>(r->tick_now - r->tick_previous);
}

// Lets several callers ask for a wake-up in one cycle, the earliest winning: from -1, a call with
// 500 gives 500, then 40 gives 40, and another 500 changes nothing. Passing -1 can't remove a
// timer; that takes internal_mankprt_set_timer.
int32_t internal_mankprt_lower_timer(mankprt manager, mankprt_timer timer, int32_t milliseconds) {
  manager_record* r = record_of(manager);
  if (r == nullptr || timer >= mankprt_timer_count) return 0;
  // Compared as unsigned numbers, so that -1 (no timer) is the largest.
  if (static_cast<uint32_t>(r->timers[timer]) > static_cast<uint32_t>(milliseconds)) {
    r->timers[timer] = milliseconds;
  }
  return 1;
}
