// The runtime library's units and their life cycle. A unit is a module of plain functions with
// private state that is set up by its takeoff and torn down by its landing; the unit table lists
// all units in layering order, so that every unit stands after the units it uses.
#pragma once

#include <cstdint>

#include "units/units-table.h"

struct unit_record {
  const char* name;
  int32_t (*takeoff)();     // 1 when the unit is now up, 0 when it refused or failed
  void (*landing)();        // the walker never looks at a landing's result
  int32_t (*is_cruising)();  // 1 while the unit is up
};

// The index of each unit's record in the table: unit_index_platform is 0, and so on in layering
// order.
enum unit_index : uint32_t {
#define KPRT_UNIT_INDEX(name) unit_index_##name,
  KPRT_UNIT_TABLE(KPRT_UNIT_INDEX, KPRT_UNIT_INDEX)
#undef KPRT_UNIT_INDEX
  unit_index_end
};

constexpr uint32_t units_table_size = unit_index_end;
static_assert(units_table_size == 112);

// How many records a walk takes to reach the unit and every unit below it.
constexpr uint32_t units_up_to(unit_index unit) { return unit + 1; }

// The library's unit table, record 0 (the platform unit) first.
const unit_record* units_table();

// Names of the units that still stand in the table as flag-only placeholders, ended by a null.
const char* const* units_pending_names();

// Takes off the platform unit (record 0), which records the calling thread as the library's main
// thread, then every other record in order. When a takeoff fails, every record that is up is landed
// from the last down to record 0, and the start fails (0); when record 0 refuses, nothing is landed.
int32_t units_start_up(const unit_record* records, uint32_t count);

// Lands every record that is up, from the last down to record 0.
void units_shut_down(const unit_record* records, uint32_t count);
