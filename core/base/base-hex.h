// Hexadecimal digits, written and read.
#pragma once

#include <cstdint>

// The upper-case digits by value.
constexpr char base_hex_digits[] = "0123456789ABCDEF";

// The value of a hexadecimal digit (0-9, A-F, a-f), or -1 for any other character.
constexpr int32_t base_hex_value(uint32_t c) {
  if (c >= '0' && c <= '9') return static_cast<int32_t>(c - '0');
  if (c >= 'A' && c <= 'F') return static_cast<int32_t>(c - 'A' + 10);
  if (c >= 'a' && c <= 'f') return static_cast<int32_t>(c - 'a' + 10);
  return -1;
}
