// Paths and files. Callers never build file-system paths themselves: they make a path object on a
// root folder, descend by validated folder names, and name each file by one validated file name.
// A path object is read-only (mode 1: existing files opened for reading) or read-write (mode 2:
// files opened for reading and writing, created when missing and never truncated); writing,
// removing and creating or removing folders need mode 2. Every operation on an existing name first
// checks that the folder entry has exactly that name, letter case included. Sizes, offsets and
// positions are 32-bit: a file of 2 GiB or more has no size here, and positions past 2147483647
// are refused. Results are 1/0 unless said otherwise; a null path, file or name fails. Path and file
// objects are used by one thread at a time; no state is shared but the stored resource folder.
// Only regular files (or links to them) are opened: an entry of another kind, such as a FIFO or a
// device, is taken as missing at once, without waiting for a peer.
#pragma once

#include <cstdint>

#include "platform/platform-types.h"

struct callfile_path_record;
struct callfile_file_record;
// A folder under a root folder: its text, its mode, the files open through it and how many folders
// were entered since it was made. Held by pointer; made by the create calls, freed by destroy.
using callfile_path = callfile_path_record*;
// An open file and the path object it was opened through.
using callfile_file = callfile_file_record*;

constexpr uint32_t callfile_mode_read_only = 1;
constexpr uint32_t callfile_mode_read_write = 2;

// Byte limits: a root folder text is shorter than 512 bytes; a path's folder text with a folder
// name, separator and terminating zero fits 1026 bytes; with a file name 1282 bytes. A file name has
// at most 128 characters, a folder name at most 512.
constexpr uint32_t callfile_root_text_limit = 512;
constexpr uint32_t callfile_folder_block_size = 1026;
constexpr uint32_t callfile_file_block_size = 1282;
constexpr uint32_t callfile_max_file_name = 128;
constexpr uint32_t callfile_max_folder_name = 512;

int32_t callfile_unit_takeoff();
// Also forgets the stored resource folder. Gives the former cruising flag.
int32_t callfile_unit_landing();
int32_t callfile_unit_is_cruising();

// ---- Names ----------------------------------------------------------------------------------------
// ASCII only. First and last characters: A-Z a-z 0-9 ~ , [ ] ^ ( ). Inner characters also _ - and
// the full stop. So a name is never empty, never starts or ends with a full stop, hyphen or low
// line, and holds no space, separator, drive letter or wildcard. A folder name also holds no two
// full stops in a row.

// 1 for a valid file name (at most 128 characters).
int32_t callfile_validate_filename(const char* name);

// ---- Path objects ---------------------------------------------------------------------------------

// A new path object on the folder that the text (size bytes, no zero byte among them, shorter than
// 512 bytes) names, which must exist; read-only when read_only is not 0. Null on failure.
callfile_path callfile_path_create_root_dir(const buffer_record* folder_text, uint32_t read_only);
// A new path object with the same folder and mode, no open file and no folder entered; null on
// failure.
callfile_path callfile_path_create_full_copy(callfile_path path);
// Frees the path object; refused while a file opened through it is open.
int32_t callfile_path_destroy(callfile_path path);
// 1 when the folder name is valid and names a folder under the path, in exact case.
int32_t callfile_path_is_dir(callfile_path path, const char* folder_name);
// Enters the folder (a valid name, existing in exact case, a folder): the path names it from now on.
int32_t callfile_path_change_dir(callfile_path path, const char* folder_name);
// Read-write paths: creates the folder under the path; fails when the name exists.
int32_t callfile_path_make_dir(callfile_path path, const char* folder_name);
// Read-write paths: as callfile_path_make_dir, a folder that only its owner may enter, read and
// write (mode 0700, less the umask).
int32_t callfile_path_make_private_dir(callfile_path path, const char* folder_name);
// Read-write paths with a folder entered: removes the (empty) folder that the path names, and the
// path names its parent again.
int32_t callfile_path_remove_dir(callfile_path path);

// The resource folder stored for callfile_path_create_root_resdir: an existing folder, text as for
// callfile_path_create_root_dir; refused while one is stored.
int32_t callfile_path_setup_root_resdir(const buffer_record* folder_text);
// Forgets the stored resource folder; always 1.
int32_t callfile_path_reset_root_resdir();
// A read-only path on the stored resource folder, or, when none is stored, on the folder of the
// environment variable "KESTRIN_RESDIR"; null on failure.
callfile_path callfile_path_create_root_resdir();
// A read-write path on the folder of the environment variable "KESTRIN_OUTDIR"; null on failure.
callfile_path callfile_path_create_root_outdir();

// ---- Whole files ----------------------------------------------------------------------------------

// The file's size, or -1 when the name is invalid, the file is missing (in exact case), cannot be
// opened for reading or holds 2 GiB or more.
int32_t callfile_get_size(callfile_path path, const char* file_name);
// Read-write paths: deletes the file.
int32_t callfile_remove(callfile_path path, const char* file_name);
// Reads the whole file, which must not be empty nor larger than buffer->size, into buffer->pointer
// in one read and writes the count read.
int32_t callfile_read_buffer(const buffer_record* buffer, callfile_path path, const char* file_name,
                             uint32_t* read);
// Read-write paths: opens the file (created when missing, never truncated), moves to its end when
// append is not 0 and writes all buffer->size bytes; the buffer is {0, null} (nothing to write) or a
// size with a pointer. Fails unless every byte was written.
int32_t callfile_write_buffer(callfile_path path, const char* file_name, const buffer_record* buffer,
                              uint32_t append);
// Read-write paths: removes whatever entry stands at the name, a file or a symbolic link itself,
// without opening or following it; 1 also when nothing stands there. A folder, or an entry spelt
// otherwise, is not removed (0).
int32_t callfile_remove_entry(callfile_path path, const char* file_name);
// Read-write paths: creates the file, which only its owner may read and write (mode 0600, less the
// umask), and opens it at position 0 as callfile_open does. Nothing may stand at the name: an
// existing file or a symbolic link, which is never followed, makes the call fail. Null on failure,
// with nothing left at the name.
callfile_file callfile_create_private(callfile_path path, const char* file_name);
// Read-write paths, for saving a file safely: the temporary file (a valid name that exists in exact
// case, in the path's folder) is flushed to the storage device, then takes the place of the file
// name in one step, so that name holds either its old or its new content at every moment; the
// folder is flushed last, so that the new name lasts. An
// existing file of that name must match in exact case. Both names must be valid file names.
int32_t callfile_replace(callfile_path path, const char* temp_name, const char* name);

// ---- Open files -----------------------------------------------------------------------------------

// Opens the file in the path's mode (read-only: an existing file for reading; read-write: for
// reading and writing, created when missing, never truncated) at position 0, and counts it as open
// on the path. Null on failure.
callfile_file callfile_open(callfile_path path, const char* file_name);
// As callfile_open, and writes the file's size as the open found it to *size: -1 when the open
// fails or the file holds 2 GiB or more. Null, with nothing written, for a null size.
callfile_file callfile_open_sized(callfile_path path, const char* file_name, int32_t* size);
// The open file's size as it is now, or -1 when it cannot be read or is 2 GiB or more; the
// position is left alone.
int32_t callfile_size(callfile_file file);
// The path object the file was opened through; null for a null file.
callfile_path callfile_get_path(callfile_file file);
// Closes and frees the file; when the system refuses to close it, the file stays open and 0.
int32_t callfile_close(callfile_file file);
// Moves the position: whence 1 from the start, 2 from the current position, 3 from the end (offset 0
// or negative). A target before the start or past 2147483647 fails and leaves the position alone.
int32_t callfile_seek(callfile_file file, int32_t offset, uint32_t whence);
// The current position, or -1.
int32_t callfile_tell(callfile_file file);
// Reads up to count bytes (1 to buffer->size) into buffer->pointer and writes the count read; no
// byte left to read (the end of the file) is a failure.
int32_t callfile_read(const buffer_record* buffer, uint32_t count, callfile_file file,
                      uint32_t* read);
// Read-write paths: writes all buffer->size bytes (at least 1) at the position.
int32_t callfile_write(callfile_file file, const buffer_record* buffer);
