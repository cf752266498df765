// The row work of the PNG decoder: undoing the row filters in place, and narrowing 16-bit samples
// to 8 bits. Each operation has a portable path and a vector path (SSSE3 and SSE4.1) that gives the
// same bytes; the caller picks one per decoding.
#pragma once

#include <cstdint>

#include "base/base-planes.h"

namespace decpng_rows {

// Bytes that the vector paths may read past the end of a row: the buffer that holds the row (and
// the previous one) must have them, whatever they hold.
constexpr uint32_t slack = 16;

// The vectors that a decoding may use: the best that the processor has and
// decpng_use_cpu_extensions allows. The row filters and the narrowing run in vectors from SSSE3 on
// (with SSE4.1, which every such processor here has too).
base_vectors vectors_allowed();

// Undoes a filter of type 1..4 over the length bytes of x in place, against the previous row up
// (unfiltered, of the same length), for a filter unit of 1, 2, 3, 4, 6 or 8 bytes (the bytes of a
// pixel, 1 below 8 bits); the length is a multiple of the unit.
void unfilter(uint8_t type, uint8_t* x, const uint8_t* up, uint32_t length, uint32_t unit, bool vector);

// out[i] = s[2 i] for count values: the high byte of each big-endian 16-bit sample.
void high_bytes(const uint8_t* s, uint32_t count, uint8_t* out, bool vector);

// destination[2 i] = values[i] for count values, leaving the bytes between as they are; room is
// the bytes that may be read and written back from destination on (at least 2 count - 1).
void every_other(const uint8_t* values, uint32_t count, uint8_t* destination, uint32_t room,
                 bool vector);

// The Adler-32 checksum running over count more bytes, in SSSE3 vectors (only where the vectors
// may run); zlib's own gives the same value.
uint32_t adler32_vector(uint32_t adler, const uint8_t* bytes, uint32_t count);

}  // namespace decpng_rows
