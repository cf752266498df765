// The on-screen usability rules that a render checks on its finished lead and vignette pictures,
// and the fields of the manager record that keep their outcome until the next render, clear or
// destroy.
#pragma once

#include <cstdint>

#include "manksdl/manksdl.h"
#include "ustring/ustring.h"

struct manksdl_record;

// Render failure codes of the rules.
constexpr int32_t manksdl_rules_broken = 103008;
constexpr int32_t manksdl_rules_unreadable = 103044;
constexpr int32_t manksdl_rules_power_failed = 103045;
constexpr int32_t manksdl_rules_move_area_failed = 103046;
constexpr int32_t manksdl_rules_rollover_area_failed = 103047;

// Fault codes: the first rule that failed.
constexpr int32_t manksdl_fault_none = 0;
constexpr int32_t manksdl_fault_lead_pixels = 1;
constexpr int32_t manksdl_fault_vignette_pixels = 2;
constexpr int32_t manksdl_fault_rollover_power = 3;
constexpr int32_t manksdl_fault_lead_move_area = 5;
constexpr int32_t manksdl_fault_vignette_move_area = 6;
constexpr int32_t manksdl_fault_rollover_area = 7;

struct manksdl_usability_fields {
  int32_t raised;  // a broken rule failed the render
  manksdl_on_screen_usability_rules_info info;
  manksdl_rollover_result* results;  // callmem, one entry per rollover; null when none
  int32_t first_failing_rollover;    // 0 when none
  ustring first_failing_button;      // owned; made by the error getter when it needs it
  int32_t respected;
  int32_t fault;
};

// Checks the rules on the two representations (lead with its rollovers, vignette) and records
// the outcome in m->usability, after dropping the outcome of an earlier check. Every rule runs;
// only the first fault is recorded. Returns 0, 103008 when a rule is broken and enforce is 1
// (raised flag set, information kept), or 103044 to 103047 when a picture cannot be read or a
// measure cannot be made.
int32_t manksdl_rules_check(manksdl_record* m, uint32_t lead, uint32_t vignette, int32_t enforce);

// Frees the rollover results, destroys the button-identifier string and zeroes the fields.
void manksdl_rules_release(manksdl_record* m);
