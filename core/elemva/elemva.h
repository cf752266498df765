// Syntax checks of attribute values and free-text content: emptiness, character classes, decimal
// integers and fractions, hexadecimal numbers, the URI of a button (http, https and mailto), the
// joining of white-space-separated parts, and the line and column of an index in an element's
// free-text content. Every check is a pure function of its arguments: it reads a Unicode string and
// writes only through its out-parameters.
//
// Every check returns 1 when the value passes and 0 when it does not. A check given a handle that
// is not a live string, or a null out-pointer, returns 0 and writes nothing. Positions written to
// `pos` are 0-based (the first character is 0). XML white space is U+0020, U+0009, U+000A, U+000D.
// The unit has no state but its cruising flag; any thread may run the checks on values it owns.
#pragma once

#include <cstdint>

#include "ustring/ustring.h"

// One text child of an element's free-text content: where it starts in the content (from 0) and in
// the document (lines and columns from 1). Built by the slide model's element reader.
struct ksdlelem_freetext_segment {
  uint32_t start_index;
  int32_t start_line;
  int32_t start_column;
  int32_t end_line;
  int32_t end_column;
};

// Scheme codes written by elemva_value_is_uri.
constexpr int32_t elemva_scheme_http = 401;
constexpr int32_t elemva_scheme_https = 402;
constexpr int32_t elemva_scheme_mailto = 403;

// The longest URI checked, in code points.
constexpr int32_t elemva_uri_max_length = 2048;

int32_t elemva_unit_takeoff();
// The former cruising flag; the unit is down afterwards.
int32_t elemva_unit_landing();
int32_t elemva_unit_is_cruising();

// min <= length <= max.
int32_t elemva_value_check_length(ustring value, uint32_t min, uint32_t max);
// The value is empty or only XML white space.
int32_t elemva_value_is_empty(ustring value);
// Every character below U+0080 (empty passes); pos: the first that is not.
int32_t elemva_value_is_ascii(ustring value, int32_t* pos);
// Every character A-Z or a-z (empty passes).
int32_t elemva_value_is_alpha(ustring value, int32_t* pos);
// Every character A-Z, a-z or 0-9 (empty passes).
int32_t elemva_value_is_alpha_num(ustring value, int32_t* pos);
// Every code point in min..max (empty passes).
int32_t elemva_value_is_in_range(ustring value, uint32_t min, uint32_t max, int32_t* pos);
// 0 to 8 hexadecimal digits, their value in result (empty gives 0). More than 8 characters fail at
// the last one.
int32_t elemva_value_is_hexanum(ustring value, uint32_t* result, int32_t* pos);
// A decimal integer: an optional leading "-", no leading zero ("0" alone passes; "-0" does not), at
// most 11 characters (more fail at the last), a magnitude up to 2147483647 (the digit that passes it
// fails). An empty value fails without writing pos.
int32_t elemva_value_is_num(ustring value, int32_t* result, int32_t* pos);
// A decimal number: an optional leading "-", digits, and at most one "." followed by at most
// max_decimals digits; no "." first, right after the "-" or last; no leading zero (so values between
// -1 and 1 other than 0 cannot be written); at most 25 characters; all digits together up to
// 2147483647. An empty value passes with 0.0.
int32_t elemva_value_is_float(ustring value, uint32_t max_decimals, double* result, int32_t* pos);
// A button's URI: http or https (host, optional port, path, query, fragment) or mailto (an address
// and an optional subject), schemes compared case-sensitively. On success scheme receives 401, 402
// or 403; on failure cause receives 510-544 and pos the position at fault. For a value that is not
// a live string, 0 without writing anything.
int32_t elemva_value_is_uri(ustring value, int32_t* scheme, int32_t* cause, int32_t* pos);
// Appends the source's characters other than XML white space to the target, which is not emptied
// first. Target and source must be different live strings; a failure leaves the target unchanged.
int32_t elemva_value_trim_concat(ustring target, ustring source);
// The line (out[0]) and column (out[1]) of the content's character at index, counted from the last
// segment that starts at or before the index: a line feed moves to the next line and column 1, any
// other character one column on. Fails for null pointers, no segment or an index past the content.
int32_t elemva_get_freetext_content_pos_from_index(ustring content,
                                                   const ksdlelem_freetext_segment* segments,
                                                   uint32_t segment_count, uint32_t index,
                                                   int32_t* out);
