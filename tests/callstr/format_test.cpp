/*
 * Tests the callstr functions that turn a value into text in a buffer of the caller. One table
 * holds each case as a ready-bound call with its smallest accepted buffer size and its expected
 * text. Two tests run over the whole table, one with enough room and one with a buffer that is too
 * small or missing, so a new row is covered by both. A last test formats the address of a real
 * object.
 */
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <string>

#include "callstr/callstr.h"

namespace {

using formatter = std::function<char*(char* buffer, uint64_t size, uint32_t* length)>;

// The minimum belongs to the function and not to the value: a 32-bit 0 asks for 12 bytes just as
// the longest number does. It includes room for the terminating zero.
struct FormatCase {
  const char* name;
  formatter format;
  uint64_t minimum;
  std::string expected;
};

// Hides the type of the value, so functions with different parameters fit in one table. Value is
// named explicitly where the literal has another type, as with 0x41, which would otherwise be
// deduced as int.
template <typename Value, typename Function>
formatter bind(Function function, Value value) {
  // Captures by copy, because the table outlives the parameters of bind.
  return [=](char* buffer, uint64_t size, uint32_t* length) {
    return function(value, buffer, size, length);
  };
}

// The plain float and double rows are exact: a whole number times a power of two, with the full 24
// or 53 bits of precision. For 1.0f that is 8388608*2^-23, since 8388608 is 2^23, and -1.5f has
// one and a half times that number. The approx rows round to eight decimals, and rounding can
// carry into the exponent: 9.999999999 becomes +1.00000000e+01. Zero keeps its sign, NaN loses it,
// and subnormal numbers give a fixed text.
const FormatCase format_cases[] = {
    {"bool 1", bind(callstr_format_bool, 1), 6, "True"},
    {"bool 0", bind(callstr_format_bool, 0), 6, "False"},
    {"bool 2", bind(callstr_format_bool, 2), 6, "?"},
    {"bool -1", bind(callstr_format_bool, -1), 6, "?"},
    {"char A", bind<uint8_t>(callstr_format_char, 0x41), 4, "A"},
    {"char space", bind<uint8_t>(callstr_format_char, 0x20), 4, " "},
    {"char tilde", bind<uint8_t>(callstr_format_char, 0x7E), 4, "~"},
    {"char line feed", bind<uint8_t>(callstr_format_char, 0x0A), 4, "\\0A"},
    {"char zero", bind<uint8_t>(callstr_format_char, 0x00), 4, "\\00"},
    {"char delete", bind<uint8_t>(callstr_format_char, 0x7F), 4, "\\7F"},
    {"char 0xE9", bind<uint8_t>(callstr_format_char, 0xE9), 4, "\\E9"},
    {"byte 0", bind<uint8_t>(callstr_format_byte, 0), 3, "00"},
    {"byte 0xAB", bind<uint8_t>(callstr_format_byte, 0xAB), 3, "AB"},
    {"int16 min", bind<int16_t>(callstr_format_int16, INT16_MIN), 7, "-32768"},
    {"int16 0", bind<int16_t>(callstr_format_int16, 0), 7, "0"},
    {"int16 max", bind<int16_t>(callstr_format_int16, INT16_MAX), 7, "32767"},
    {"uint16 max", bind<uint16_t>(callstr_format_uint16, UINT16_MAX), 6, "65535"},
    {"int32 min", bind<int32_t>(callstr_format_int32, INT32_MIN), 12, "-2147483648"},
    {"int32 -1", bind<int32_t>(callstr_format_int32, -1), 12, "-1"},
    {"int32 max", bind<int32_t>(callstr_format_int32, INT32_MAX), 12, "2147483647"},
    {"uint32 max", bind<uint32_t>(callstr_format_uint32, UINT32_MAX), 11, "4294967295"},
    {"uint32 0", bind<uint32_t>(callstr_format_uint32, 0), 11, "0"},
    {"uint32 hex 255", bind<uint32_t>(callstr_format_uint32_hex, 255), 11, "000000FF"},
    {"uint32 hex 0", bind<uint32_t>(callstr_format_uint32_hex, 0), 11, "00000000"},
    {"uint32 hex max", bind<uint32_t>(callstr_format_uint32_hex, 0xDEADBEEF), 11, "DEADBEEF"},
    {"int64 min", bind<int64_t>(callstr_format_int64, INT64_MIN), 21, "-9223372036854775808"},
    {"int64 max", bind<int64_t>(callstr_format_int64, INT64_MAX), 21, "9223372036854775807"},
    {"uint64 max", bind<uint64_t>(callstr_format_uint64, UINT64_MAX), 21, "18446744073709551615"},
    {"size", bind<uint64_t>(callstr_format_size, 1234567890123ull), 21, "1234567890123"},
    {"uint64 hex", bind<uint64_t>(callstr_format_uint64_hex, 0xABC), 21, "0000000000000ABC"},
    {"pvoid null", bind<void*>(callstr_format_pvoid, nullptr), 21, "NULL"},
    {"pvoid", bind<void*>(callstr_format_pvoid, reinterpret_cast<void*>(0x12AB)), 21,
     "0x00000000000012AB"},
    {"cpvoid null", bind<const void*>(callstr_format_cpvoid, nullptr), 21, "NULL"},
    {"cpvoid", bind<const void*>(callstr_format_cpvoid, reinterpret_cast<const void*>(0xFF)), 21,
     "0x00000000000000FF"},
    {"float 1", bind(callstr_format_float, 1.0f), 24, "8388608*2^-23"},
    {"float -1.5", bind(callstr_format_float, -1.5f), 24, "-12582912*2^-23"},
    {"float power 0", bind(callstr_format_float, 8388608.0f), 24, "8388608*2^0"},
    {"float max", bind(callstr_format_float, FLT_MAX), 24, "16777215*2^104"},
    {"float smallest normal", bind(callstr_format_float, FLT_MIN), 24, "8388608*2^-149"},
    {"float +0", bind(callstr_format_float, 0.0f), 24, "+0"},
    {"float -0", bind(callstr_format_float, -0.0f), 24, "-0"},
    {"float +inf", bind(callstr_format_float, INFINITY), 24, "+Inf"},
    {"float -inf", bind(callstr_format_float, -INFINITY), 24, "-Inf"},
    {"float NaN", bind(callstr_format_float, NAN), 24, "NaN"},
    {"float subnormal", bind(callstr_format_float, FLT_TRUE_MIN), 24, "[IEEE 754 unnormalized]"},
    {"double 3", bind(callstr_format_double, 3.0), 26, "6755399441055744*2^-51"},
    {"double 1", bind(callstr_format_double, 1.0), 26, "4503599627370496*2^-52"},
    {"double -max", bind(callstr_format_double, -DBL_MAX), 26, "-9007199254740991*2^971"},
    {"double -smallest normal", bind(callstr_format_double, -DBL_MIN), 26,
     "-4503599627370496*2^-1074"},
    {"double -0", bind(callstr_format_double, -0.0), 26, "-0"},
    {"double -inf", bind(callstr_format_double, -INFINITY), 26, "-Inf"},
    {"double NaN", bind(callstr_format_double, -NAN), 26, "NaN"},
    {"double subnormal", bind(callstr_format_double, DBL_TRUE_MIN), 26, "[IEEE 754 unnormalized]"},
    {"approx 1", bind(callstr_format_double_approx, 1.0), 26, "+1.00000000e+00"},
    {"approx 123.456", bind(callstr_format_double_approx, 123.456), 26, "+1.23456000e+02"},
    {"approx 1.5e-10", bind(callstr_format_double_approx, 1.5e-10), 26, "+1.50000000e-10"},
    {"approx -2.5", bind(callstr_format_double_approx, -2.5), 26, "-2.50000000e+00"},
    {"approx rounds", bind(callstr_format_double_approx, 1.234567891), 26, "+1.23456789e+00"},
    {"approx rounds up", bind(callstr_format_double_approx, 1.234567896), 26, "+1.23456790e+00"},
    {"approx up to 10", bind(callstr_format_double_approx, 9.999999999), 26, "+1.00000000e+01"},
    {"approx up to 1000", bind(callstr_format_double_approx, -999.9999999999), 26,
     "-1.00000000e+03"},
    {"approx 1e100", bind(callstr_format_double_approx, 1e100), 26, "+1.00000000e+100"},
    {"approx max", bind(callstr_format_double_approx, DBL_MAX), 26, "+1.79769313e+308"},
    {"approx smallest normal", bind(callstr_format_double_approx, DBL_MIN), 26,
     "+2.22507386e-308"},
    {"approx +0", bind(callstr_format_double_approx, 0.0), 26, "+0.00000000e+00"},
    {"approx -0", bind(callstr_format_double_approx, -0.0), 26, "-0.00000000e+00"},
    {"approx +inf", bind(callstr_format_double_approx, INFINITY), 26, "+Inf"},
    {"approx NaN", bind(callstr_format_double_approx, NAN), 26, "NaN"},
    {"approx subnormal", bind(callstr_format_double_approx, DBL_TRUE_MIN), 26,
     "[IEEE 754 unnormalized]"},
};

TEST(CallstrFormat, WritesTheTextAndItsLength) {
  for (const FormatCase& c : format_cases) {
    // Larger than the largest minimum, 26, so the byte behind the minimum still lies inside the
    // array.
    char buffer[40];
    // The filler appears in none of the expected texts, so a byte that was written can be told
    // from one that wasn't.
    std::memset(buffer, '#', sizeof(buffer));
    uint32_t length = 999;
    // Called with exactly the minimum, the smallest size that has to succeed; the result is the
    // buffer itself, which lets a caller use the call as an expression.
    ASSERT_EQ(c.format(buffer, c.minimum, &length), buffer) << c.name;
    EXPECT_EQ(std::string(buffer), c.expected) << c.name;
    // The length leaves out the terminating zero.
    EXPECT_EQ(length, c.expected.size()) << c.name;
    EXPECT_EQ(buffer[c.minimum], '#') << c.name;  // nothing beyond the minimum is touched
    EXPECT_EQ(c.format(buffer, 1000, nullptr), buffer) << c.name;  // the length is optional
  }
}

TEST(CallstrFormat, RefusesASmallOrMissingBuffer) {
  for (const FormatCase& c : format_cases) {
    char buffer[40];
    std::memset(buffer, '#', sizeof(buffer));
    uint32_t length = 999;
    // One byte below the minimum is refused even where the text would fit: "0" needs two bytes,
    // but the 32-bit function turns down 11. A caller can thus size a buffer by type without
    // knowing the value.
    EXPECT_EQ(c.format(buffer, c.minimum - 1, &length), nullptr) << c.name;
    EXPECT_EQ(c.format(nullptr, 1000, &length), nullptr) << c.name;
    // A refused call has no effect: the filler and the 999 are still in place. Only the null
    // result tells the caller, so an old length must not be taken for a new one.
    EXPECT_EQ(buffer[0], '#') << c.name;
    EXPECT_EQ(length, 999u) << c.name;
  }
}

// The address differs from run to run, so only its form is checked: "0x" and 16 digits make 18
// characters, with leading zeros filling up small addresses.
TEST(CallstrFormat, NonNullPointerIsEighteenCharacters) {
  int object = 0;
  // The minimum for pointers, the same as in the table rows.
  char buffer[21];
  uint32_t length = 0;
  ASSERT_NE(callstr_format_pvoid(&object, buffer, sizeof(buffer), &length), nullptr);
  EXPECT_EQ(length, 18u);
  EXPECT_EQ(std::string(buffer, 2), "0x");
}

}  // namespace
