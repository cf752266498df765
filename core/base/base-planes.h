// Interleaved 8-bit pixels into the four planes of an RGBA bitmap, shared by the picture decoders.
// Two paths give the same bytes: a portable one, and one in SSSE3 vectors that runs only where
// base_ssse3_present() is 1 (the caller checks, and may keep to the portable path).
#pragma once

#include <cstdint>

// 1 when the processor offers SSSE3.
int32_t base_ssse3_present();

// Spreads count pixels of 1 to 4 interleaved channels (grey, grey and alpha, RGB, RGBA) into the
// planes R, G, B, A: grey gives R = G = B, a missing alpha is 255, and a pixel of alpha 0 becomes
// (0, 0, 0, 0).
void base_planes_spread(const uint8_t* samples, uint32_t channels, uint32_t count,
                        uint8_t* const planes[4], bool vector);
