// The XML error record: the first error raised while a document is read, as a code with the line
// and column where it was found. The reference resolver, the tokenizer and the parser raise into
// it; callers create or clear a record before each parse and read it afterwards. Only codes of the
// XML families are taken, and the first accepted code wins: later raises change nothing, so a
// caller may raise a follow-up code after a specific one without masking it.
//
// Results: 1 success, 0 failure (a bad handle fails). No locks: one record is used by one thread
// at a time.
#pragma once

#include <cstdint>

using xmlerr = uint32_t;

constexpr uint32_t xmlerr_max_objects = 1024;
// The code of a record with nothing raised.
constexpr uint32_t xmlerr_no_error = 100000;

int32_t xmlerr_unit_takeoff();
// 0 when down; otherwise unregisters the class (refused while records are alive), sets the unit
// down whatever the outcome and returns the outcome.
int32_t xmlerr_unit_landing();
int32_t xmlerr_unit_is_cruising();

// A record with nothing raised, or 0.
xmlerr xmlerr_object_create();
int32_t xmlerr_object_destroy(xmlerr err);
int32_t xmlerr_object_is(xmlerr handle);
// Back to nothing raised: raised 0, code 100000, line 0, column 0.
int32_t xmlerr_clear(xmlerr err);

// Stores the code with its position and gives 1 when nothing is raised yet and the code is
// accepted; otherwise 0 and the record stays as it was. Accepted codes: 100000; 101001-101015;
// 102001; 103001-103013; 104001-104002; 105001-105004; 106001; 107001-107006; 108001-108010;
// 109001-109011; 110001-110002; 111001-111003; 112001-112008; 120001-129998 (internal failures).
int32_t xmlerr_raise_error(xmlerr err, uint32_t code, int32_t line, int32_t column);
// The raised flag; 0 for a bad handle.
int32_t xmlerr_error_raised(xmlerr err);
// Writes the four fields; each pointer may be null.
int32_t xmlerr_get_error_info(xmlerr err, uint32_t* raised, uint32_t* code, int32_t* line,
                              int32_t* column);
