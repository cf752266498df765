// Trace formatting of the library's richer values: Unicode strings, byte strings, date-time records
// and streams are turned into ASCII text for the trace output. A value that cannot be formatted
// writes "[calloutext: input error]", "[calloutext: memory error]" or "[calloutext: process error]"
// in its place. Every end_of_line argument ends the line after the text when non-zero.
#pragma once

#include <cstdint>

#include "calltime/calltime.h"
#include "mstream/mstream.h"
#include "mstring/mstring.h"
#include "ustring/ustring.h"

int32_t calloutext_unit_takeoff();
int32_t calloutext_unit_landing();
int32_t calloutext_unit_is_cruising();

// The string's ASCII log form.
void calloutext_ustring(ustring string, int32_t end_of_line);
// The byte string's log form as hexadecimal digits; nothing for a handle that is no byte string.
void calloutext_mstring_bit_str(mstring_handle string, int32_t end_of_line);
// The byte string's log form as ASCII text; nothing for a handle that is no byte string.
void calloutext_mstring_ascii_text(mstring_handle string, int32_t end_of_line);
// As calloutext_mstring_ascii_text when the byte string is a hexadecimal string; else nothing.
void calloutext_mstring_hex_str(mstring_handle string, int32_t end_of_line);
// "DD-Mon-YYYY hh:mm:ss (UTC)", or "(Local)" when utc is 0.
void calloutext_datetime(const calltime_datetime* datetime, int32_t utc, int32_t end_of_line);
// The stream's whole content as ASCII text; its position is left where it was. 0 for a handle that
// is no stream or when no byte string can be created.
int32_t calloutext_mstream_ascii_text(mstream_handle stream, int32_t end_of_line);
