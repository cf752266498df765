// Interleaved 8-bit pixels into the four planes of an RGBA bitmap, shared by the picture decoders.
// Three paths give the same bytes: a portable one, one in SSSE3 vectors and one in AVX2 vectors;
// the caller picks one that the processor has (base_vectors_present) and may keep to a lower one.
#pragma once

#include <cstdint>

enum class base_vectors : int32_t { none = 0, ssse3 = 1, avx2 = 2 };

// The best that the processor offers: AVX2 (with the system saving its registers), SSSE3, none.
base_vectors base_vectors_present();

// present kept to what a caller allows: AVX2 when present and avx2_ok, else SSSE3 when any vectors
// are present and vectors_ok, else none.
base_vectors base_vectors_narrowed(base_vectors present, bool vectors_ok, bool avx2_ok);

// Spreads count pixels of 1 to 4 interleaved channels (grey, grey and alpha, RGB, RGBA) into the
// planes R, G, B, A: grey gives R = G = B, a missing alpha is 255, and a pixel of alpha 0 becomes
// (0, 0, 0, 0).
void base_planes_spread(const uint8_t* samples, uint32_t channels, uint32_t count,
                        uint8_t* const planes[4], base_vectors vectors);
