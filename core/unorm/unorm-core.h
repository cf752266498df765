// Inside the normalisation unit: the algorithms over plain code-point arrays, under the list
// interface of unorm.h. They read the built-in tables of unorm-tables.h.
#pragma once

#include <cstdint>

#include "unorm/unorm-tables.h"

enum class unorm_operation {
  nfd,
  nfc,
  nfkc,
  canonical_decompose,
  compatibility_decompose,
  canonical_order,    // the input must be fully canonically decomposed
  canonical_compose,  // the input must be in NFD
};

constexpr uint32_t unorm_max_values = 65536;

// A result array on the library heap; release it with unorm_result_release.
struct unorm_result {
  int32_t* items;
  uint32_t count;
  uint32_t capacity;
};

// Runs one operation over count values (each 0..0x10FFFF). 1 with the values in *result, or 0 with
// *result empty: a value out of range, an input that the operation does not accept, a result longer
// than 65536 values (the decomposition on the way may be longer), or a failed allocation.
int32_t unorm_run(unorm_operation operation, const int32_t* input, uint32_t count,
                  unorm_result* result);
void unorm_result_release(unorm_result* result);

// 1 when the quick check finds the values (each 0..0x10FFFF, at most 65536) already in the form
// of the operation (NFD, NFC or NFKC), so that the result is the input itself; 0 when the full
// path must decide (other operations always).
int32_t unorm_is_normal(unorm_operation operation, const int32_t* input, uint32_t count);

// The canonical combining class, 0 when the code point lies in no range.
int32_t unorm_combining_class_of(int32_t code_point);

// Test seam: 0 turns the quick check off, so that every text takes the full path; non-zero turns it
// back on. Only tests call it.
void unorm_quick_check_enable(int32_t on);
