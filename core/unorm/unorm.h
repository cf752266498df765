// Unicode normalisation (NFD, NFC, NFKC and their steps) over code-point lists, with the built-in
// tables of Unicode 7.0.0; code points that version does not assign have no entry and pass through.
// Every operation takes the output list first and the input list second: both live lists, the
// output empty and the input not, else 0 and nothing happens. Input values must be 0..0x10FFFF and
// the result at most 65536 values, else 0 with an empty output. The tables are constant, so any
// thread may normalise its own lists.
#pragma once

#include <cstdint>

// Takeoff checks every table against its reference SHA-1 digest and fails, staying grounded, when
// one differs; it also fails when the unit is already up.
int32_t unorm_unit_takeoff();
void unorm_unit_landing();
int32_t unorm_unit_is_cruising();

// Canonical decomposition, then canonical ordering.
int32_t unorm_normalize_nfd(uint32_t output, uint32_t input);
// Canonical decomposition, ordering and composition.
int32_t unorm_normalize_nfc(uint32_t output, uint32_t input);
// Compatibility decomposition, canonical ordering and composition.
int32_t unorm_normalize_nfkc(uint32_t output, uint32_t input);
// The decompositions alone, without ordering.
int32_t unorm_canonical_decompose(uint32_t output, uint32_t input);
int32_t unorm_compatibility_decompose(uint32_t output, uint32_t input);
// Canonical ordering of an input that is fully canonically decomposed already (else 0).
int32_t unorm_canonical_order(uint32_t output, uint32_t input);
// Canonical composition of an input that is in NFD already (else 0).
int32_t unorm_canonical_compose(uint32_t output, uint32_t input);

// The canonical combining class of a code point (0..255), 0 outside every range.
int32_t unorm_get_combining_class(uint32_t code_point);
