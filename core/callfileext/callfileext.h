// Whole files read into or written from byte strings and byte streams, through the path objects and
// name rules of the callfile unit. Each call validates the name first and closes the file on every
// way out. A failed read leaves the target with the bytes appended so far; a failed write leaves the
// file with the bytes written so far.
#pragma once

#include <cstdint>

#include "callfile/callfile.h"
#include "mstream/mstream.h"
#include "mstring/mstring.h"

int32_t callfileext_unit_takeoff();
int32_t callfileext_unit_landing();
int32_t callfileext_unit_is_cruising();

// Reads the whole file (existing in exact case, at most 4194304 bytes, and within the string's
// limit when appending) into the string, after emptying it when append is 0. An empty file gives 1.
int32_t callfileext_read_mstring(mstring_handle target, callfile_path path, const char* file_name,
                                 uint32_t append);
// Sets the stream's size to its position plus the file's size (within the stream's limit) and
// writes the whole file into it from the position, which ends past the file's bytes.
int32_t callfileext_read_mstream(mstream_handle target, callfile_path path, const char* file_name);
// Read-write paths: writes the string (not empty) into the file, opened as by callfile_open and moved
// to its end when append is not 0. The file is never truncated: a shorter content written over a
// longer file leaves the old tail in place, so a caller that rewrites a file removes it first (or
// writes a temporary file and puts it in place with callfile_replace).
int32_t callfileext_write_mstring(callfile_path path, const char* file_name, mstring_handle source,
                                  uint32_t append);
// As callfileext_write_mstring for the stream's bytes from its position to its end (at least one);
// the position advances past the bytes written.
int32_t callfileext_write_mstream(callfile_path path, const char* file_name, mstream_handle source,
                                  uint32_t append);

// Saves the string's bytes (at least one) as the file without ever leaving it partial: whatever
// stands at the temporary name (a file, a symbolic link) is removed without being opened or
// followed, the temporary file is created anew (callfile_create_private: never through a link,
// readable and writable by its owner only), the bytes go into it, and it then takes the file's
// place with its mode (callfile_replace: flushed, renamed, folder flushed). On a failure the file
// keeps its previous content.
int32_t callfileext_save_mstring_safely(callfile_path path, const char* file_name,
                                        const char* temp_name, mstring_handle source);
// Test seam: while set, callfileext_save_mstring_safely writes only the first half of the bytes
// into the temporary file and then fails, as an interrupted save would.
void callfileext_test_set_safe_save_interrupted(int32_t interrupted);
