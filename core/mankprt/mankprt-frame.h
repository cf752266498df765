// The small steps that the manager's window operations (the dialogs, the forms and the list
// windows) share. Internal to the manager: included by its own sources only, which name the steps
// they use with `using`.
#pragma once

#include <cstdint>

#include "mankprt/mankprt.h"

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

}  // namespace internal_mankprt_frame
