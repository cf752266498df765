// The trace output of the runtime library: one sink per kind of value, and a sequence lock that
// keeps the parts of one message together. The sinks have no body: texts and numbers are composed
// (typed values are formatted into a local buffer) and then dropped, so that callers run in full
// and nothing reaches an output. Every end_of_line argument ends the line after the value when
// non-zero.
#pragma once

#include <cstdint>

int32_t callout_unit_takeoff();
void callout_unit_landing();
int32_t callout_unit_is_cruising();

void callout_string(const char* text, int32_t end_of_line);
void callout_string_raw(const char* text, int32_t end_of_line);
void callout_char(char value, int32_t end_of_line);
void callout_byte(uint8_t value, int32_t end_of_line);
void callout_quote(int32_t end_of_line);
void callout_space(int32_t end_of_line);
void callout_eol();
void callout_critical_error(const char* text, int32_t end_of_line);

// Typed values, each formatted by the C-string unit into a local buffer and dropped.
void callout_int16(int16_t value, int32_t end_of_line);
void callout_uint16(uint16_t value, int32_t end_of_line);
void callout_int32(int32_t value, int32_t end_of_line);
void callout_uint32(uint32_t value, int32_t end_of_line);
void callout_int64(int64_t value, int32_t end_of_line);
void callout_uint64(uint64_t value, int32_t end_of_line);
void callout_float(float value, int32_t end_of_line);
void callout_double(double value, int32_t end_of_line);
void callout_bool(int32_t value, int32_t end_of_line);
void callout_size(uint64_t value, int32_t end_of_line);
void callout_pvoid(void* value, int32_t end_of_line);
void callout_cpvoid(const void* value, int32_t end_of_line);

// Hold the sequence lock around the calls that make one message (any thread; it nests).
void callout_sequence_enter();
void callout_sequence_leave();

// Tests capture what callout_string, callout_eol (an empty text ending the line) and the typed
// values (their formatted text) are handed; with no capture, the default, nothing goes anywhere.
// Set it while no other thread writes.
using callout_capture = void (*)(const char* text, int32_t end_of_line, void* context);
void callout_set_capture(callout_capture capture, void* context);
