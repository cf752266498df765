// Seed bytes: cryptographic random bytes from the system, mixed with a running SHA-256 of timing
// records so that a weak system source alone does not decide the result.
#pragma once

#include <cstdint>

#include "platform/platform-types.h"

int32_t callseed_unit_takeoff();
int32_t callseed_unit_landing();
int32_t callseed_unit_is_cruising();

// Fills the record's bytes (a non-zero size at a non-null pointer) with seed bytes; 0 when the
// system's random source fails.
int32_t callseed_buffer_copy(buffer_record buffer);
