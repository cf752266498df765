// The library's one pseudo-random generator: ISAAC, seeded once at takeoff with 32 seed bytes,
// shared by all threads behind one lock and wiped at landing. Every draw holds the lock for its
// whole duration, so a buffer is filled from one contiguous run of the sequence.
#pragma once

#include <cstdint>

#include "platform/platform-types.h"

int32_t random_unit_takeoff();
void random_unit_landing();
int32_t random_unit_is_cruising();

// The next output word.
uint32_t random_uint32();
// A value uniformly distributed in 0 to maximum; 0 at once, without a draw, for a maximum of 0.
uint32_t random_uint32_max(uint32_t maximum);
// Fills the record's bytes with output, each word low byte first; 0 for a null pointer or a zero
// size.
int32_t random_buffer(buffer_record buffer);
