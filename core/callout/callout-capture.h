// Inside the trace unit: hands a composed text to the tests' capture, if one is set.
#pragma once

#include <cstdint>

void callout_hand_over(const char* text, int32_t end_of_line);
