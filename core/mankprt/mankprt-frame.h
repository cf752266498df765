// The small steps that the manager's window operations (the dialogs, the forms and the list
// windows) share. Internal to the manager: included by its own sources only, which name the steps
// they use with `using`.
#pragma once

#include <cstdint>

#include "mankprt/mankprt.h"
#include "ustring/ustring.h"

namespace internal_mankprt_frame {

// Writes base + n for a local failure n (201..299) and answers 0.
inline int32_t local_failure(uint32_t base, uint32_t n, uint32_t* code) {
  *code = base + n;
  return 0;
}

// Raises the cause in the manager's error holder and answers 0.
inline int32_t raise_cause(mankprt manager, uint32_t cause) {
  mankprtinterr_raise_error(mankprt_get_error_holder(manager), cause);
  return 0;
}

inline bool shutting_down(mankprt manager) {
  return mankprt_controller_get_state(manager) == mankprt_state_shutting_down;
}

// The common course of a window's event: the checks against the prefix, the event recorded as the
// cycle's; the own work(prefix, base) unless the controller is shutting down (its failure, its own
// checks included, empties the three queues); then the tick and, while shutting down, the
// all-closed check.
template <typename Work>
int32_t event_frame(mankprt manager, const void* record, uint32_t event_id, uint32_t expected_id,
                    uint32_t prefix, uint32_t base, Work work, uint32_t* code) {
  if (internal_mankprt_event_check(manager, record, event_id, expected_id, prefix, code) == 0) {
    return 0;
  }
  internal_mankprt_set_current_event(manager, expected_id);
  if (!shutting_down(manager) && work(prefix, base) == 0) {
    internal_mankprt_command_queues_empty(manager);
    return 0;
  }
  return internal_mankprt_event_finish(manager, base, code);
}

// The common course of a pop: the checks against the prefix; the announced command taken and its id
// written, before the pop's own work(base) when take_first, else after it (a failed work, with its
// local code, then leaves the command in its queue).
template <typename Work>
int32_t pop_frame(mankprt manager, uint32_t* record, uint32_t command, uint32_t prefix,
                  uint32_t base, bool take_first, Work work, uint32_t* code) {
  if (internal_mankprt_pop_check(manager, record, command, prefix, code) == 0) return 0;
  if (take_first) {
    internal_mankprt_command_take(manager, command);
    *record = command;
  }
  if (work(base) == 0) return 0;
  if (!take_first) {
    internal_mankprt_command_take(manager, command);
    *record = command;
  }
  *code = 200;
  return 1;
}

// Hands out texts that must exist, in order: the first missing text k fails with the local code
// local_of(k).
template <typename Local>
int32_t hand_out_each(const ustring* sources, ustring* targets, uint32_t count, Local local_of,
                      uint32_t base, uint32_t* code) {
  for (uint32_t i = 0; i < count; ++i) {
    if (ustring_object_is(sources[i]) == 0) return local_failure(base, local_of(i), code);
    targets[i] = sources[i];
  }
  return 1;
}

// A missing text k fails with locals[k].
inline int32_t hand_out(const ustring* sources, ustring* targets, uint32_t count,
                        const uint32_t* locals, uint32_t base, uint32_t* code) {
  return hand_out_each(sources, targets, count, [&](uint32_t k) { return locals[k]; }, base, code);
}

// Any missing text fails with the one local code.
inline int32_t hand_out(const ustring* sources, ustring* targets, uint32_t count, uint32_t local,
                        uint32_t base, uint32_t* code) {
  return hand_out_each(sources, targets, count, [=](uint32_t) { return local; }, base, code);
}

}  // namespace internal_mankprt_frame
