// The typed-value sinks: each value is formatted by the C-string unit into a local buffer of the
// size its formatter needs, and the text is then dropped (or handed to a test's capture).
#include "callout/callout-capture.h"
#include "callout/callout.h"
#include "callstr/callstr.h"

namespace {

// Only Size is given by the callers; the other types are deduced. The same Size sets the buffer
// and the limit passed to the formatter, so the two cannot drift apart.
template <uint32_t Size, typename Value, typename Formatter>
void format_and_drop(Formatter formatter, Value value, int32_t end_of_line) {
  char buffer[Size];
  uint32_t length = 0;
  // A null result drops the value without any output. The buffer ends with this call, so the
  // receiver must not keep the pointer.
  if (formatter(value, buffer, Size, &length) != nullptr) callout_hand_over(buffer, end_of_line);
}

}  // namespace

void callout_int16(int16_t value, int32_t end_of_line) {
  // The longest decimal text, "-32768", takes 7 bytes with its terminator.
  format_and_drop<8>(callstr_format_int16, value, end_of_line);
}
void callout_uint16(uint16_t value, int32_t end_of_line) {
  format_and_drop<8>(callstr_format_uint16, value, end_of_line);
}
void callout_int32(int32_t value, int32_t end_of_line) {
  // "-2147483648" takes 12 bytes with its terminator, too many for the 8 used above.
  format_and_drop<16>(callstr_format_int32, value, end_of_line);
}
void callout_uint32(uint32_t value, int32_t end_of_line) {
  format_and_drop<16>(callstr_format_uint32, value, end_of_line);
}
void callout_int64(int64_t value, int32_t end_of_line) {
  // "-9223372036854775808" takes 21 bytes with its terminator, so 16 would be too few.
  format_and_drop<32>(callstr_format_int64, value, end_of_line);
}
void callout_uint64(uint64_t value, int32_t end_of_line) {
  format_and_drop<32>(callstr_format_uint64, value, end_of_line);
}
void callout_float(float value, int32_t end_of_line) {
  format_and_drop<64>(callstr_format_float, value, end_of_line);
}
void callout_double(double value, int32_t end_of_line) {
  format_and_drop<64>(callstr_format_double_approx, value, end_of_line);
}
void callout_bool(int32_t value, int32_t end_of_line) {
  format_and_drop<8>(callstr_format_bool, value, end_of_line);
}
void callout_size(uint64_t value, int32_t end_of_line) {
  format_and_drop<32>(callstr_format_size, value, end_of_line);
}
void callout_pvoid(void* value, int32_t end_of_line) {
  format_and_drop<32>(callstr_format_pvoid, value, end_of_line);
}
void callout_cpvoid(const void* value, int32_t end_of_line) {
  format_and_drop<32>(callstr_format_cpvoid, value, end_of_line);
}
