/*
 * Takeoff and landing pass one file-local flag to shared helpers; the cruising query returns it
 * unchanged.
 */
#include "gotolabel/gotolabel.h"

#include "base/unit-flag.h"

namespace {
int32_t unit_up = 0;
}

int32_t gotolabel_unit_takeoff() { return unit_flag_takeoff(&unit_up); }

int32_t gotolabel_unit_landing() { return unit_flag_landing(&unit_up); }

int32_t gotolabel_unit_is_cruising() { return unit_up; }
