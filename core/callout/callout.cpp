/*
 * Forwards trace text to one replaceable capture function and lets callers group several calls
 * under a lock. callout_string and callout_eol reach the capture through callout_hand_over, while
 * the other sinks here drop their arguments. The lock exists only between takeoff and landing, and
 * unit_up tells the sequence calls whether they may touch it.
 */
#include "callout/callout.h"

#include "callout/callout-capture.h"
#include "platform/platform.h"

namespace {

int32_t unit_up = 0;
platform_critical_section sequence_lock;
// Reserved for a sink that writes somewhere; no operation takes it.
platform_critical_section output_lock;

callout_capture capture_function = nullptr;
void* capture_context = nullptr;

}  // namespace

void callout_hand_over(const char* text, int32_t end_of_line) {
  if (capture_function != nullptr) capture_function(text, end_of_line, capture_context);
}

int32_t callout_unit_takeoff() {
  // A repeated takeoff returns 0 before reaching the locks, because a critical section that is
  // already live must not be initialized again.
  if (unit_up != 0) return 0;
  platform_InitializeCriticalSection(&sequence_lock);
  platform_InitializeCriticalSection(&output_lock);
  unit_up = 1;
  return 1;
}

void callout_unit_landing() {
  if (unit_up == 0) return;
  platform_DeleteCriticalSection(&sequence_lock);
  platform_DeleteCriticalSection(&output_lock);
  unit_up = 0;
}

int32_t callout_unit_is_cruising() { return unit_up; }

void callout_string(const char* text, int32_t end_of_line) {
  if (text != nullptr) callout_hand_over(text, end_of_line);
}

void callout_string_raw(const char* /*text*/, int32_t /*end_of_line*/) {}
void callout_char(char /*value*/, int32_t /*end_of_line*/) {}
void callout_byte(uint8_t /*value*/, int32_t /*end_of_line*/) {}
void callout_quote(int32_t /*end_of_line*/) {}
void callout_space(int32_t /*end_of_line*/) {}
void callout_eol() { callout_hand_over("", 1); }
void callout_critical_error(const char* /*text*/, int32_t /*end_of_line*/) {}

void callout_sequence_enter() {
  // Before takeoff there is no lock to take, so the call returns without locking.
  if (unit_up != 0) platform_EnterCriticalSection(&sequence_lock);
}

void callout_sequence_leave() {
  if (unit_up != 0) platform_LeaveCriticalSection(&sequence_lock);
}

void callout_set_capture(callout_capture capture, void* context) {
  capture_function = capture;
  capture_context = context;
}
