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
