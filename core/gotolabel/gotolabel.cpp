#include "gotolabel/gotolabel.h"

namespace {
int32_t unit_up = 0;
}

int32_t gotolabel_unit_takeoff() {
  if (unit_up != 0) return 0;
  unit_up = 1;
  return 1;
}

int32_t gotolabel_unit_landing() {
  const int32_t was_up = unit_up;
  unit_up = 0;
  return was_up;
}

int32_t gotolabel_unit_is_cruising() { return unit_up; }
