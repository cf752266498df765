/*
 * Checks, copies and clears generator operation records, and keeps the unit's cruising flag, which
 * the record functions do not consult.
 */
#include "gen/gen.h"

#include "base/unit-flag.h"

namespace {
int32_t unit_up = 0;
}

int32_t gen_unit_takeoff() { return unit_flag_takeoff(&unit_up); }

int32_t gen_unit_landing() { return unit_flag_landing(&unit_up); }

int32_t gen_unit_is_cruising() { return unit_up; }

int32_t gen_initialize_interface(gen_interface_functions* destination,
                                 const gen_interface_functions* source) {
  if (destination == nullptr || source == nullptr) return 0;
  const gen_interface_functions& s = *source;
  // The copy comes only after this test, so code that runs a filled record can call any entry
  // without a null check; an entry added to the struct needs its own test here.
  if (s.object_create == nullptr || s.object_destroy == nullptr || s.object_is == nullptr ||
      s.clear == nullptr || s.start == nullptr || s.abort == nullptr || s.zone == nullptr ||
      s.get_progress == nullptr || s.is_succeeded == nullptr || s.get_error == nullptr ||
      s.get_result == nullptr || s.stop == nullptr) {
    return 0;
  }
  *destination = s;
  return 1;
}

int32_t gen_finalize_interface(gen_interface_functions* record) {
  if (record == nullptr) return 0;
  *record = gen_interface_functions{};
  return 1;
}
