// ISAAC as published: the golden-ratio initialisation with two passes over the seed, and the
// generation pass of 256 words.
#include "random/random-isaac.h"

namespace {

constexpr uint32_t golden_ratio = 0x9e3779b9;

void mix(uint32_t word[8]) {
  word[0] ^= word[1] << 11; word[3] += word[0]; word[1] += word[2];
  word[1] ^= word[2] >> 2;  word[4] += word[1]; word[2] += word[3];
  word[2] ^= word[3] << 8;  word[5] += word[2]; word[3] += word[4];
  word[3] ^= word[4] >> 16; word[6] += word[3]; word[4] += word[5];
  word[4] ^= word[5] << 10; word[7] += word[4]; word[5] += word[6];
  word[5] ^= word[6] >> 4;  word[0] += word[5]; word[6] += word[7];
  word[6] ^= word[7] << 8;  word[1] += word[6]; word[7] += word[0];
  word[7] ^= word[0] >> 9;  word[2] += word[7]; word[0] += word[1];
}

// Adds source into the mixing words block by block and stores the mixed words into memory.
void fold(uint32_t word[8], const uint32_t source[256], uint32_t memory[256]) {
  for (int block = 0; block < 256; block += 8) {
    for (int k = 0; k < 8; ++k) word[k] += source[block + k];
    mix(word);
    for (int k = 0; k < 8; ++k) memory[block + k] = word[k];
  }
}

}  // namespace

void random_isaac_seed(random_isaac_state* state) {
  state->a = 0;
  state->b = 0;
  state->c = 0;
  uint32_t word[8];
  for (uint32_t& w : word) w = golden_ratio;
  for (int round = 0; round < 4; ++round) mix(word);
  fold(word, state->results, state->memory);
  // This pass reads and writes the same array, which works because each block is added into word
  // before it is overwritten. It lets the last seed words affect the first blocks too.
  fold(word, state->memory, state->memory);
  random_isaac_generate(state);
}

void random_isaac_generate(random_isaac_state* state) {
  uint32_t* memory = state->memory;
  uint32_t a = state->a;
  state->c += 1;
  uint32_t b = state->b + state->c;
  for (uint32_t i = 0; i < 256; ++i) {
    switch (i % 4) {
      case 0: a ^= a << 13; break;
      case 1: a ^= a >> 6; break;
      case 2: a ^= a << 2; break;
      default: a ^= a >> 16; break;
    }
    // The word half the array away: below index 128 it is still from the previous pass, from 128
    // on it was already replaced in this one, so the index order matters.
    a += memory[(i + 128) % 256];
    const uint32_t x = memory[i];
    // Bits 2 to 9 of x choose the word here; bits 10 to 17 of y choose the one for b.
    const uint32_t y = memory[(x >> 2) % 256] + a + b;
    memory[i] = y;
    b = memory[(y >> 10) % 256] + x;
    state->results[i] = b;
  }
  state->a = a;
  state->b = b;
  state->remaining = 256;
}

uint32_t random_isaac_next(random_isaac_state* state) {
  if (state->remaining == 0) random_isaac_generate(state);
  // With remaining at 256 this reads results[0]; with 1 it reads results[255] and leaves 0, so the
  // following call generates first.
  return state->results[256 - state->remaining--];
}

uint32_t random_isaac_uniform(random_isaac_state* state, uint32_t maximum) {
  if (maximum == 0) return 0;
  // Here maximum + 1 would wrap to 0 and the remainder below would divide by zero.
  if (maximum == UINT32_MAX) return random_isaac_next(state);
  // Accept only draws below the largest whole multiple of maximum + 1, so that every value is
  // equally likely.
  const uint32_t range = maximum + 1;
  // For a maximum of 9 the range is 10 and the limit 4294967290; the six values from there up are
  // drawn again, since they would favour 0 to 5.
  const uint32_t limit = UINT32_MAX - UINT32_MAX % range;
  uint32_t value = random_isaac_next(state);
  while (value >= limit) value = random_isaac_next(state);
  return value % range;
}

void random_isaac_fill(random_isaac_state* state, uint8_t* bytes, uint32_t size) {
  uint32_t offset = 0;
  // Comparing the difference avoids offset + 4, which could wrap for sizes near the top of
  // uint32_t.
  for (; size - offset >= 4; offset += 4) {
    const uint32_t value = random_isaac_next(state);
    for (int k = 0; k < 4; ++k) bytes[offset + k] = static_cast<uint8_t>(value >> (8 * k));
  }
  if (offset < size) {
    const uint32_t value = random_isaac_next(state);
    for (int k = 0; offset < size; ++k, ++offset) bytes[offset] = static_cast<uint8_t>(value >> (8 * k));
  }
}
