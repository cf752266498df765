// Files and folders of the platform unit. Paths are zero-terminated UTF-8, the system's own form on
// Linux, with '/' between folder names; names are case-sensitive. Sizes and positions are 32-bit.
#pragma once

#include <cstdint>

#include "platform/platform-time.h"

// ---- Open files ---------------------------------------------------------------------------------

constexpr uint32_t platform_GENERIC_READ = 0x80000000;
constexpr uint32_t platform_GENERIC_WRITE = 0x40000000;
constexpr uint32_t platform_FILE_SHARE_READ = 0x1;
constexpr uint32_t platform_FILE_SHARE_WRITE = 0x2;

// Dispositions: what to do when the file exists or not.
constexpr uint32_t platform_CREATE_NEW = 1;         // create; fail when it exists
constexpr uint32_t platform_CREATE_ALWAYS = 2;      // create, or empty the existing file
constexpr uint32_t platform_OPEN_EXISTING = 3;      // open; fail when missing
constexpr uint32_t platform_OPEN_ALWAYS = 4;        // open, or create when missing; never empties
constexpr uint32_t platform_TRUNCATE_EXISTING = 5;  // open and empty; needs write access

constexpr uint32_t platform_FILE_ATTRIBUTE_READONLY = 0x01;
constexpr uint32_t platform_FILE_ATTRIBUTE_DIRECTORY = 0x10;
constexpr uint32_t platform_FILE_ATTRIBUTE_NORMAL = 0x80;
constexpr uint32_t platform_INVALID_FILE_ATTRIBUTES = 0xFFFFFFFF;

// A flag of platform_CreateFileW: only a regular file, or a link to one, is opened. The open never
// waits (as it would for a FIFO without a writer) and refuses every other kind of file.
constexpr uint32_t platform_FILE_FLAG_REGULAR_ONLY = 0x00400000;

// Opens or creates a regular file with read and/or write access; a file handle, or
// platform_INVALID_HANDLE_VALUE. Linux has no share modes: every file is shared for reading and
// writing, which is what the share mode asks for. The security record and the template are not
// read, nor are the attribute flags but platform_FILE_FLAG_REGULAR_ONLY. Folders are refused. The
// handle is not inherited by child processes.
platform_handle platform_CreateFileW(const char* path, uint32_t access, uint32_t share_mode,
                                     const void* security, uint32_t disposition,
                                     uint32_t flags_and_attributes, platform_handle template_file);

// As platform_CreateFileW, with the size of the file opened in *size (when size is not null): the
// status read that checks the file's kind gives it, so that no further call is needed to learn it.
platform_handle platform_open_file_sized(const char* path, uint32_t access, uint32_t disposition,
                                         uint32_t flags_and_attributes, uint64_t* size);

// Reads up to count bytes, fewer only at the end of the file; the count read goes to *read (may be
// null). overlapped must be null. 1/0; on failure *read holds the bytes read before it.
int32_t platform_ReadFile(platform_handle file, void* buffer, uint32_t count, uint32_t* read,
                          void* overlapped);
// Writes all count bytes; the count written goes to *written (may be null). 1/0.
int32_t platform_WriteFile(platform_handle file, const void* buffer, uint32_t count,
                           uint32_t* written, void* overlapped);

constexpr uint32_t platform_FILE_BEGIN = 0;
constexpr uint32_t platform_FILE_CURRENT = 1;
constexpr uint32_t platform_FILE_END = 2;
constexpr uint32_t platform_INVALID_SET_FILE_POINTER = 0xFFFFFFFF;

// Moves the position by a signed 32-bit distance from the start, the current position or the end;
// returns the new position. distance_high must be null. A target before the start or at or beyond
// 4294967295 fails (platform_INVALID_SET_FILE_POINTER) and leaves the position unchanged.
uint32_t platform_SetFilePointer(platform_handle file, int32_t distance, int32_t* distance_high,
                                 uint32_t method);

constexpr uint32_t platform_INVALID_FILE_SIZE = 0xFFFFFFFF;

// The file's size: low 32 bits returned, high 32 bits in *size_high. Without size_high, a size
// that does not fit below 4294967295 fails (platform_INVALID_FILE_SIZE) instead of being cut.
uint32_t platform_GetFileSize(platform_handle file, uint32_t* size_high);

// Writes the file's data and metadata through to the storage device (fsync); 1/0.
int32_t platform_FlushFileBuffers(platform_handle file);

// Asks the system to read the whole file into its cache in the background, so that later reads
// find it there; only a hint, which changes nothing else. 1 when the hint was given, 0 when the file
// cannot be opened or the system refuses.
int32_t platform_read_ahead_file(const char* path);

// Closes a file handle; 1/0, and 0 for handles of other kinds. platform_CloseHandle calls it for
// every handle with its low bit set.
int32_t platform_close_file_handle(platform_handle handle);

// ---- Folders and names --------------------------------------------------------------------------

// Creates one folder; fails when it (or any file of that name) exists. The security record is not
// read. 1/0.
int32_t platform_CreateDirectoryW(const char* path, const void* security);
// Removes an empty folder; 1/0.
int32_t platform_RemoveDirectoryW(const char* path);
// Deletes a file (not a folder); 1/0.
int32_t platform_DeleteFileW(const char* path);
constexpr uint32_t platform_MOVEFILE_REPLACE_EXISTING = 0x1;

// Gives a file a new path on the same file system (rename(2)). With
// platform_MOVEFILE_REPLACE_EXISTING a file already at the target is replaced in one step, so that
// the target path names either the old or the new file at every moment; without it an existing
// target makes the move fail. Other flags are not served (0). 1/0.
int32_t platform_MoveFileExW(const char* from, const char* to, uint32_t flags);
// Writes the folder's entries (a rename or a new name in it) through to the storage device: the
// folder is opened for reading and fsync'ed. 1/0.
int32_t platform_FlushFolder(const char* path);
// platform_FILE_ATTRIBUTE_DIRECTORY for a folder, platform_FILE_ATTRIBUTE_READONLY for a file
// nobody may write, platform_FILE_ATTRIBUTE_NORMAL for other files;
// platform_INVALID_FILE_ATTRIBUTES when the path does not exist.
uint32_t platform_GetFileAttributesW(const char* path);

// ---- Entries kept from other users and never reached through a link -----------------------------

constexpr uint32_t platform_FILE_ATTRIBUTE_REPARSE_POINT = 0x400;

// As platform_GetFileAttributesW for the entry itself (lstat): a symbolic link is not followed and
// reads as platform_FILE_ATTRIBUTE_REPARSE_POINT, whether or not what it names exists.
uint32_t platform_GetEntryAttributes(const char* path);
// Creates a new regular file that only its owner may read and write (mode 0600, less the umask)
// and opens it for reading and writing, as platform_CreateFileW would. Fails when anything stands
// at the path, a symbolic link included, which is never followed (O_CREAT | O_EXCL). A file
// handle, or platform_INVALID_HANDLE_VALUE.
platform_handle platform_CreatePrivateFile(const char* path);
// Creates one folder that only its owner may enter, read and write (mode 0700, less the umask);
// fails when anything stands at the path. 1/0.
int32_t platform_CreatePrivateDirectory(const char* path);

// ---- Name search --------------------------------------------------------------------------------

// 1 when the folder before the last component of path (the working folder when path has no '/')
// lists an entry whose name is that component byte for byte, 0 when it lists none or cannot be
// read. Only the names are read: what the entry is, or what a link names, is not looked at.
int32_t platform_folder_lists_name(const char* path);
