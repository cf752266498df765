// The internal-error holder of a manager: a failing step inside the controller raises a cause, a
// number from 301 to 538 that names the step, and the manager's operation turns it into its failure
// code (its base plus the cause). The first cause raised in a holder's life wins; later raises are
// ignored until the holder is cleared.
#pragma once

#include <cstdint>

using mankprtinterr = uint32_t;

constexpr uint32_t mankprtinterr_max_objects = 1024;

// Cause values: the range that may be raised, and the two that only appear in composed codes.
constexpr uint32_t mankprtinterr_cause_first = 301;
constexpr uint32_t mankprtinterr_cause_last = 538;
constexpr uint32_t mankprtinterr_cause_none = 301;        // nothing was raised
constexpr uint32_t mankprtinterr_cause_unreadable = 302;  // the holder could not be read

int32_t mankprtinterr_unit_takeoff();
int32_t mankprtinterr_unit_landing();
int32_t mankprtinterr_unit_is_cruising();

// A holder with nothing raised (cause 301), or 0.
mankprtinterr mankprtinterr_object_create();
int32_t mankprtinterr_object_destroy(mankprtinterr holder);
int32_t mankprtinterr_object_is(mankprtinterr handle);
// Raised 0, cause 301.
int32_t mankprtinterr_clear(mankprtinterr holder);

// Records the cause when nothing is raised yet and the cause lies in 301..538 (1); otherwise 0 and
// nothing changes.
int32_t mankprtinterr_raise_error(mankprtinterr holder, uint32_t cause);
// The raised flag (0 for a bad handle).
int32_t mankprtinterr_error_raised(mankprtinterr holder);
// The raised flag and the cause; both outputs optional; 0 for a bad handle.
int32_t mankprtinterr_get_error_info(mankprtinterr holder, uint32_t* raised, uint32_t* cause);

// code := base + the raised cause (1); base + 301 when nothing is raised, base + 302 when the holder
// cannot be read (0). 0 without effect for a null code.
int32_t internal_mankprt_compose_failure_code(mankprtinterr holder, uint32_t base, uint32_t* code);
