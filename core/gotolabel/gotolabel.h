// A unit with no operations beyond its life cycle; it holds record 1 of the unit table.
#pragma once

#include <cstdint>

int32_t gotolabel_unit_takeoff();
int32_t gotolabel_unit_landing();
int32_t gotolabel_unit_is_cruising();
