// The library's own routines over zero-terminated byte strings: copy, append, length, compare,
// search and number parsing, ASCII character classes, and the formatting of numbers, pointers and
// truth values into caller-supplied buffers. The unit keeps no state but its cruising flag.
#pragma once

#include <cstdint>

int32_t callstr_unit_takeoff();
int32_t callstr_unit_landing();
int32_t callstr_unit_is_cruising();

// ---- Formatting ----
// Each writes its text and a zero byte into buffer, writes the text's length (without the zero
// byte) through length when it is not null, and returns buffer. Null, and nothing written, when
// buffer is null or size is below the function's minimum (given in brackets, and named below).
constexpr uint64_t callstr_format_bool_size = 6;
constexpr uint64_t callstr_format_char_size = 4;
constexpr uint64_t callstr_format_byte_size = 3;
constexpr uint64_t callstr_format_int16_size = 7;
constexpr uint64_t callstr_format_uint16_size = 6;
constexpr uint64_t callstr_format_int32_size = 12;
constexpr uint64_t callstr_format_uint32_size = 11;
constexpr uint64_t callstr_format_uint32_hex_size = 11;
constexpr uint64_t callstr_format_int64_size = 21;
constexpr uint64_t callstr_format_uint64_size = 21;
constexpr uint64_t callstr_format_uint64_hex_size = 21;
constexpr uint64_t callstr_format_cpvoid_size = 21;
constexpr uint64_t callstr_format_pvoid_size = callstr_format_cpvoid_size;
constexpr uint64_t callstr_format_size_size = callstr_format_uint64_size;
constexpr uint64_t callstr_format_float_size = 24;
constexpr uint64_t callstr_format_double_size = 26;
constexpr uint64_t callstr_format_double_approx_size = 26;

// [6] "True" for 1, "False" for 0, "?" for any other value.
char* callstr_format_bool(int32_t value, char* buffer, uint64_t size, uint32_t* length);
// [4] the character for 0x20..0x7E, else a backslash and two upper-case hexadecimal digits.
char* callstr_format_char(uint8_t value, char* buffer, uint64_t size, uint32_t* length);
// [3] two upper-case hexadecimal digits.
char* callstr_format_byte(uint8_t value, char* buffer, uint64_t size, uint32_t* length);
// Decimal, "-" before negative values, no leading zeros.
char* callstr_format_int16(int16_t value, char* buffer, uint64_t size, uint32_t* length);    // [7]
char* callstr_format_uint16(uint16_t value, char* buffer, uint64_t size, uint32_t* length);  // [6]
char* callstr_format_int32(int32_t value, char* buffer, uint64_t size, uint32_t* length);    // [12]
char* callstr_format_uint32(uint32_t value, char* buffer, uint64_t size, uint32_t* length);  // [11]
char* callstr_format_int64(int64_t value, char* buffer, uint64_t size, uint32_t* length);    // [21]
char* callstr_format_uint64(uint64_t value, char* buffer, uint64_t size, uint32_t* length);  // [21]
char* callstr_format_size(uint64_t value, char* buffer, uint64_t size, uint32_t* length);    // [21]
// [11] exactly 8 upper-case hexadecimal digits.
char* callstr_format_uint32_hex(uint32_t value, char* buffer, uint64_t size, uint32_t* length);
// [21] exactly 16 upper-case hexadecimal digits.
char* callstr_format_uint64_hex(uint64_t value, char* buffer, uint64_t size, uint32_t* length);
// [21] "0x" and 16 upper-case hexadecimal digits, or "NULL".
char* callstr_format_pvoid(void* value, char* buffer, uint64_t size, uint32_t* length);
char* callstr_format_cpvoid(const void* value, char* buffer, uint64_t size, uint32_t* length);
// [24] and [26]: the exact value as significand*2^power ("8388608*2^-23" for 1.0f), "+0", "-0",
// "+Inf", "-Inf", "NaN", or "[IEEE 754 unnormalized]" for subnormal values.
char* callstr_format_float(float value, char* buffer, uint64_t size, uint32_t* length);
char* callstr_format_double(double value, char* buffer, uint64_t size, uint32_t* length);
// [26] decimal scientific form with 8 decimals, "+1.23456000e+02"; a value that rounds up to the
// next power of ten is written as 1.00000000 times that power.
char* callstr_format_double_approx(double value, char* buffer, uint64_t size, uint32_t* length);

// ---- Strings ----
// A null string argument does nothing and gives the result named; the bounded copy and the two
// appends then give the destination back (null when it is the null one).

// Copies source with its zero byte; null for a null argument.
char* callstr_cpy(char* destination, const char* source);
// Copies at most n bytes, stopping after the source's zero byte; a longer source gets no zero byte
// and nothing is padded.
char* callstr_ncpy(char* destination, const char* source, uint64_t n);
// Appends source and a zero byte. The source may be the destination's own text or a part of it
// (callstr_cat(d, d) doubles d): it is measured before anything is written. As for any append,
// the destination's buffer must hold the result.
char* callstr_cat(char* destination, const char* source);
// Appends at most n bytes of source and a zero byte; n = 0 changes nothing. The source may lie in
// the destination's text as for callstr_cat.
char* callstr_ncat(char* destination, const char* source, uint64_t n);
// The length that callstr_len gives for a null string.
constexpr uint32_t callstr_bad_length = 4294967295u;
// Length in bytes; callstr_bad_length for null.
uint32_t callstr_len(const char* text);
// -1, 0 or 1 by the first differing byte, compared unsigned (a prefix is smaller); -2 for null.
int32_t callstr_cmp(const char* a, const char* b);
int32_t callstr_ncmp(const char* a, const char* b, uint64_t n);
// The same with A-Z compared as a-z.
int32_t callstr_casecmp(const char* a, const char* b);
int32_t callstr_ncasecmp(const char* a, const char* b, uint64_t n);
// First / last byte equal to c (taken as a byte); 0 finds the terminating zero; null when absent.
const char* callstr_chr(const char* text, int32_t c);
const char* callstr_rchr(const char* text, int32_t c);
// First occurrence of needle; haystack itself for an empty needle; null when absent, for an empty
// haystack or a null argument.
const char* callstr_str(const char* haystack, const char* needle);
// Parses an int32 in the given base (0 picks 8, 10 or 16 from the prefix; 2..36 otherwise). end,
// when not null, receives the first byte not taken, or text itself when no digit was read. On
// overflow the limit is returned and end points at the digit that would overflow. 0, and end left
// alone, for a null text or a base of 1, below 0 or above 36.
int32_t callstr_tolong(const char* text, const char** end, int32_t base);

// ---- ASCII character classes: 1 or 0; codes outside ASCII are in no class ----
int32_t callstr_isspace(int32_t c);   // 0x09..0x0D and space
int32_t callstr_isdigit(int32_t c);
int32_t callstr_isxdigit(int32_t c);
int32_t callstr_isalpha(int32_t c);
int32_t callstr_isalnum(int32_t c);
int32_t callstr_isprint(int32_t c);   // 0x20..0x7E
int32_t callstr_isupper(int32_t c);
// A-Z mapped to a-z, every other value unchanged.
int32_t callstr_tolower(int32_t c);
