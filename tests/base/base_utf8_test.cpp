/*
 * Decodes short byte sequences under the strict and the lenient UTF-8 rule, comparing the reported
 * length and, for accepted sequences, the code value. A second test maps the hexadecimal digits to
 * their values and back, and tries characters that must be refused.
 */
#include "base/base-utf8.h"

#include <gtest/gtest.h>

#include <string>

#include "base/base-hex.h"

namespace {

TEST(BaseUtf8, BothRulesOnTheEdgeSequences) {
  struct Case {
    std::string bytes;
    uint32_t strict_length;  // 0: refused
    uint32_t lenient_length;
    uint32_t value;          // when taken
  };
  // For example E2 82 AC carries the bits 2, 02 and 2C, which join to 0x20AC. The strings come
  // from literals that end at the first zero byte, so a case containing one would need an explicit
  // length.
  const Case cases[] = {
      {"A", 1, 1, 0x41},
      {"\xC3\xA9", 2, 2, 0xE9},
      {"\xC0\x80", 0, 0, 0},               // overlong
      {"\xC1\xBF", 0, 0, 0},               // overlong
      {"\xE0\x9F\xBF", 0, 0, 0},           // overlong
      {"\xE2\x82\xAC", 3, 3, 0x20AC},
      {"\xED\x9F\xBF", 3, 3, 0xD7FF},
      {"\xED\xA0\x80", 0, 3, 0xD800},      // a surrogate: only the lenient rule takes it
      {"\xEF\xBF\xBF", 3, 3, 0xFFFF},
      {"\xF0\x8F\xBF\xBF", 0, 0, 0},       // overlong
      {"\xF0\x90\x80\x80", 4, 4, 0x10000},
      {"\xF4\x8F\xBF\xBF", 4, 4, 0x10FFFF},
      {"\xF4\x90\x80\x80", 0, 4, 0x110000},  // beyond Unicode: lenient only
      {"\xF7\xBF\xBF\xBF", 0, 4, 0x1FFFFF},
      {"\xF8\x88\x80\x80\x80", 0, 0, 0},   // five-byte forms never
      {"\x80", 0, 0, 0},                   // a stray continuation byte
      {"\xE2\x82", 0, 0, 0},               // cut short
      {"\xE2\x28\xA1", 0, 0, 0},           // a continuation byte missing
  };
  for (const Case& c : cases) {
    const auto* p = reinterpret_cast<const uint8_t*>(c.bytes.data());
    const auto left = static_cast<uint32_t>(c.bytes.size());
    // No case decodes to 7, so a decoder that reports a length without storing a value is caught.
    uint32_t value = 7;
    EXPECT_EQ(base_utf8_decode(p, left, base_utf8_rule::strict, &value), c.strict_length) << c.value;
    if (c.strict_length != 0) {
      EXPECT_EQ(value, c.value);
    }
    value = 7;
    EXPECT_EQ(base_utf8_decode(p, left, base_utf8_rule::lenient, &value), c.lenient_length) << c.value;
    if (c.lenient_length != 0) {
      EXPECT_EQ(value, c.value);
    }
  }
}

TEST(BaseHex, DigitsAndValues) {
  for (uint32_t v = 0; v < 16; ++v) {
    EXPECT_EQ(base_hex_value(static_cast<uint8_t>(base_hex_digits[v])), static_cast<int32_t>(v));
  }
  EXPECT_EQ(base_hex_value('f'), 15);
  EXPECT_EQ(base_hex_value('g'), -1);
  EXPECT_EQ(base_hex_value('/'), -1);
  // The low byte is 0x41, the letter A, so cutting the argument to a byte could turn it into a
  // digit.
  EXPECT_EQ(base_hex_value(0x10041), -1);
}

}  // namespace
