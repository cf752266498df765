// The flag-only life cycle shared by units whose state is just their up flag.
#pragma once

#include <cstdint>

// Sets the flag and gives 1; gives 0 without any effect while the unit is up.
inline int32_t unit_flag_takeoff(int32_t* up) {
  if (*up != 0) return 0;
  *up = 1;
  return 1;
}

// Clears the flag and gives what it was (0 when the unit was down).
inline int32_t unit_flag_landing(int32_t* up) {
  const int32_t was_up = *up;
  *up = 0;
  return was_up;
}
