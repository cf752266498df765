// The ISAAC generator (the published 32-bit generator) over a caller's state, and the draws built
// on it. The random unit keeps one such state behind its lock; declared here for its tests.
#pragma once

#include <cstdint>

struct random_isaac_state {
  uint32_t results[256];  // the output array; holds the seed before random_isaac_seed
  uint32_t memory[256];   // the internal array
  uint32_t a;
  uint32_t b;
  uint32_t c;
  uint32_t remaining;     // results not yet handed out
};

// Initialises the state from the seed in results (a, b and c cleared first), then runs one
// generation pass.
void random_isaac_seed(random_isaac_state* state);
// One generation pass: 256 new results, remaining 256.
void random_isaac_generate(random_isaac_state* state);
// The next result in increasing index order; a generation pass first when none remains.
uint32_t random_isaac_next(random_isaac_state* state);
// A value uniformly distributed in 0 to maximum; 0 without a draw for a maximum of 0.
uint32_t random_isaac_uniform(random_isaac_state* state, uint32_t maximum);
// Fills size bytes from consecutive results, each written low byte first; a final 1 to 3 bytes take
// the low bytes of one more result.
void random_isaac_fill(random_isaac_state* state, uint8_t* bytes, uint32_t size);
