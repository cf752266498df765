/*
 * Turns strings, date-times and streams into ASCII text for callout_string. The common path is
 * write_log_form: its caller measures the log form, a lambda fills a fresh buffer of that size,
 * and the text is written and freed. Date-times are laid out by hand and sent through a temporary
 * ustring, and streams are copied into a temporary mstring, so both end on that same path.
 */
#include "calloutext/calloutext.h"

#include "base/unit-flag.h"

#include "callmem/callmem.h"
#include "callout/callout.h"

namespace {

int32_t unit_up = 0;

constexpr const char* input_error = "[calloutext: input error]";
constexpr const char* memory_error = "[calloutext: memory error]";
constexpr const char* process_error = "[calloutext: process error]";

constexpr const char* month_names[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                         "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// A log form of the given size, produced into a fresh buffer and written; the producer fills the
// buffer record and reports how many bytes it wrote.
template <typename Producer>
void write_log_form(uint32_t size, int32_t end_of_line, Producer produce) {
  // This size marks a failed measurement. It must be caught before the allocation, where size + 1
  // would wrap to 0.
  if (size == 0xFFFFFFFF) {
    callout_string(input_error, end_of_line);
    return;
  }
  // An empty form needs no buffer, but the requested line end is still written.
  if (size == 0) {
    if (end_of_line != 0) callout_eol();
    return;
  }
  char* text = static_cast<char*>(callmem_allocate_func(size + 1, 1, "UNKNOWN", 0));
  if (text == nullptr) {
    callout_string(memory_error, end_of_line);
    return;
  }
  // The record states size, not size + 1, so the producer does not count on the extra byte kept
  // for the terminating zero.
  buffer_record buffer{size, text};
  int32_t written = 0;
  // A byte count other than the measured size counts as failure too, since the zero at text[size]
  // would then not sit right behind the text.
  if (produce(&buffer, &written) == 0 || written != static_cast<int32_t>(size)) {
    callout_string(process_error, end_of_line);
  } else {
    text[size] = '\0';
    callout_string(text, end_of_line);
  }
  // Runs after success and failure alike. The text is gone once callout_string returns, so a
  // capture must copy what it wants to keep.
  callmem_deallocate_func(text, "UNKNOWN", nullptr);
}

void write_mstring(mstring_handle string, int32_t text_form, int32_t end_of_line) {
  write_log_form(mstring_ascii_log_buffer_size(string, text_form), end_of_line,
                 [&](buffer_record* buffer, int32_t* written) {
                   return mstring_ascii_log_save_to_buffer(buffer, string, text_form, written);
                 });
}

// Writes the last two decimal digits of the value, with a leading zero if needed. The year 2024
// therefore takes two calls: 2024 / 100 gives "20", and 2024 itself gives "24".
void put_two_digits(char* out, uint32_t value) {
  out[0] = static_cast<char>('0' + value / 10 % 10);
  out[1] = static_cast<char>('0' + value % 10);
}

}  // namespace

int32_t calloutext_unit_takeoff() { return unit_flag_takeoff(&unit_up); }

int32_t calloutext_unit_landing() { return unit_flag_landing(&unit_up); }

int32_t calloutext_unit_is_cruising() { return unit_up; }

void calloutext_ustring(ustring string, int32_t end_of_line) {
  if (ustring_object_is(string) == 0) {
    callout_string(input_error, end_of_line);
    return;
  }
  write_log_form(ustring_ascii_log_buffer_size(string), end_of_line,
                 [&](buffer_record* buffer, int32_t* written) {
                   return ustring_ascii_log_save_to_buffer(buffer, string, written);
                 });
}

void calloutext_mstring_bit_str(mstring_handle string, int32_t end_of_line) {
  if (mstring_object_is(string) == 0) return;
  write_mstring(string, 0, end_of_line);
}

void calloutext_mstring_ascii_text(mstring_handle string, int32_t end_of_line) {
  if (mstring_object_is(string) == 0) return;
  write_mstring(string, 1, end_of_line);
}

void calloutext_mstring_hex_str(mstring_handle string, int32_t end_of_line) {
  if (mstring_object_is(string) == 0 || mstring_is_hex_str(string) == 0) return;
  // The bytes already are hexadecimal digits, so they are written in the text form; form 0 would
  // turn each digit into hexadecimal again.
  write_mstring(string, 1, end_of_line);
}

void calloutext_datetime(const calltime_datetime* datetime, int32_t utc, int32_t end_of_line) {
  // Must come first: it rejects a bad record before its month is used as an index into the twelve
  // month names.
  if (calltime_datetime_is_valid(datetime) == 0) {
    callout_string(input_error, end_of_line);
    return;
  }
  // "DD-Mon-YYYY hh:mm:ss (UTC)" or "(Local)".
  char text[32];
  put_two_digits(text, datetime->day);
  text[2] = '-';
  callmem_copy(text + 3, month_names[datetime->month - 1], 3);
  text[6] = '-';
  put_two_digits(text + 7, datetime->year / 100);
  put_two_digits(text + 9, datetime->year);
  text[11] = ' ';
  put_two_digits(text + 12, datetime->hour);
  text[14] = ':';
  put_two_digits(text + 15, datetime->minute);
  text[17] = ':';
  put_two_digits(text + 18, datetime->second);
  const char* zone = utc != 0 ? " (UTC)" : " (Local)";
  // The fixed part fills positions 0 to 19. The longer zone, " (Local)", brings the length to 28,
  // so with its zero byte the text takes 29 of the 32 bytes.
  uint32_t length = 20;
  for (; *zone != '\0'; ++zone) text[length++] = *zone;
  text[length] = '\0';

  const ustring string = ustring_object_create();
  if (string == 0) {
    callout_string(memory_error, end_of_line);
    return;
  }
  if (ustring_from_string(string, text, 0) == 0) {
    callout_string(process_error, end_of_line);
  } else {
    calloutext_ustring(string, end_of_line);
  }
  ustring_object_destroy(string);
}

int32_t calloutext_mstream_ascii_text(mstream_handle stream, int32_t end_of_line) {
  if (mstream_object_is(stream) == 0) return 0;
  const mstring_handle copy = mstring_object_create();
  if (copy == 0) return 0;
  const uint32_t position = mstream_get_position(stream);
  // Rewound so that the copy covers the content from its start; the saved position is put back
  // below whether or not the copy succeeds.
  mstream_set_position(stream, 0);
  if (mstream_save_to_mstring(copy, 0, stream) != 0) {
    calloutext_mstring_ascii_text(copy, end_of_line);
  } else {
    callout_string(process_error, end_of_line);
  }
  mstring_object_destroy(copy);
  mstream_set_position(stream, position);
  return 1;
}
