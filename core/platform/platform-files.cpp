// Files and folders on Linux: open/read/write/lseek/fstat, mkdir/rmdir/unlink and a folder scan
// for the exact stored spelling of a name.
#include "platform/platform-internal.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>

namespace {

// A file handle carries its descriptor shifted left by one with the low bit set. Handles of other
// kinds are pointers to aligned records (low bit clear), and the invalid value has all bits set,
// which no descriptor produces.
platform_handle handle_from_descriptor(int descriptor) {
  return reinterpret_cast<platform_handle>((static_cast<uintptr_t>(descriptor) << 1) | 1);
}

int descriptor_from_handle(platform_handle handle) {
  const uintptr_t value = reinterpret_cast<uintptr_t>(handle);
  if (handle == platform_INVALID_HANDLE_VALUE || (value & 1) == 0 || (value >> 1) > INT32_MAX) {
    return -1;
  }
  return static_cast<int>(value >> 1);
}

bool is_empty_path(const char* path) { return path == nullptr || path[0] == '\0'; }

uint32_t attributes_from_status(const struct stat& status) {
  if (S_ISDIR(status.st_mode)) return platform_FILE_ATTRIBUTE_DIRECTORY;
  const mode_t writable = S_IWUSR | S_IWGRP | S_IWOTH;
  if ((status.st_mode & writable) == 0) return platform_FILE_ATTRIBUTE_READONLY;
  return platform_FILE_ATTRIBUTE_NORMAL;
}

int open_flags(uint32_t access, uint32_t disposition) {
  const bool reads = (access & platform_GENERIC_READ) != 0;
  const bool writes = (access & platform_GENERIC_WRITE) != 0;
  if (!reads && !writes) return -1;
  int flags = O_CLOEXEC | O_NOCTTY | (reads && writes ? O_RDWR : (writes ? O_WRONLY : O_RDONLY));
  switch (disposition) {
    case platform_CREATE_NEW: return flags | O_CREAT | O_EXCL;
    case platform_CREATE_ALWAYS: return flags | O_CREAT | O_TRUNC;
    case platform_OPEN_EXISTING: return flags;
    case platform_OPEN_ALWAYS: return flags | O_CREAT;
    case platform_TRUNCATE_EXISTING: return writes ? flags | O_TRUNC : -1;
    default: return -1;
  }
}

}  // namespace

// ---- Open files ---------------------------------------------------------------------------------

platform_handle platform_CreateFileW(const char* path, uint32_t access, uint32_t /*share_mode*/,
                                     const void* /*security*/, uint32_t disposition,
                                     uint32_t flags_and_attributes,
                                     platform_handle /*template_file*/) {
  return platform_open_file_sized(path, access, disposition, flags_and_attributes, nullptr);
}

platform_handle platform_open_file_sized(const char* path, uint32_t access, uint32_t disposition,
                                         uint32_t flags_and_attributes, uint64_t* size) {
  const int flags = open_flags(access, disposition);
  if (is_empty_path(path) || flags < 0) return platform_INVALID_HANDLE_VALUE;
  // Without a writer, the open of a FIFO for reading waits for one unless it is non-blocking; a
  // regular file reads and writes the same either way.
  const bool regular_only = (flags_and_attributes & platform_FILE_FLAG_REGULAR_ONLY) != 0;
  int descriptor;
  do {
    descriptor = open(path, regular_only ? flags | O_NONBLOCK : flags, 0666);
  } while (descriptor < 0 && errno == EINTR);
  if (descriptor < 0) return platform_INVALID_HANDLE_VALUE;
  // A folder opens for reading on Linux; as a file it is refused.
  struct stat status;
  if (fstat(descriptor, &status) != 0 || S_ISDIR(status.st_mode) ||
      (regular_only && !S_ISREG(status.st_mode))) {
    close(descriptor);
    return platform_INVALID_HANDLE_VALUE;
  }
  if (size != nullptr) *size = static_cast<uint64_t>(status.st_size);
  return handle_from_descriptor(descriptor);
}

int32_t platform_ReadFile(platform_handle file, void* buffer, uint32_t count, uint32_t* read_count,
                          void* overlapped) {
  if (read_count != nullptr) *read_count = 0;
  const int descriptor = descriptor_from_handle(file);
  if (descriptor < 0 || overlapped != nullptr || (buffer == nullptr && count > 0)) return 0;
  unsigned char* bytes = static_cast<unsigned char*>(buffer);
  uint32_t done = 0;
  int32_t result = 1;
  while (done < count) {
    const ssize_t got = read(descriptor, bytes + done, count - done);
    if (got < 0) {
      if (errno == EINTR) continue;
      result = 0;
      break;
    }
    if (got == 0) break;  // end of file
    done += static_cast<uint32_t>(got);
  }
  if (read_count != nullptr) *read_count = done;
  return result;
}

int32_t platform_WriteFile(platform_handle file, const void* buffer, uint32_t count,
                           uint32_t* written, void* overlapped) {
  if (written != nullptr) *written = 0;
  const int descriptor = descriptor_from_handle(file);
  if (descriptor < 0 || overlapped != nullptr || (buffer == nullptr && count > 0)) return 0;
  const unsigned char* bytes = static_cast<const unsigned char*>(buffer);
  uint32_t done = 0;
  int32_t result = 1;
  while (done < count) {
    const ssize_t put = write(descriptor, bytes + done, count - done);
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) {  // an error, or a device that takes nothing more
      result = 0;
      break;
    }
    done += static_cast<uint32_t>(put);
  }
  if (written != nullptr) *written = done;
  return result;
}

uint32_t platform_SetFilePointer(platform_handle file, int32_t distance, int32_t* distance_high,
                                 uint32_t method) {
  const int descriptor = descriptor_from_handle(file);
  if (descriptor < 0 || distance_high != nullptr) return platform_INVALID_SET_FILE_POINTER;
  off_t base;
  if (method == platform_FILE_BEGIN) {
    base = 0;
  } else if (method == platform_FILE_CURRENT) {
    base = lseek(descriptor, 0, SEEK_CUR);
  } else if (method == platform_FILE_END) {
    struct stat status;
    base = fstat(descriptor, &status) == 0 ? status.st_size : -1;
  } else {
    return platform_INVALID_SET_FILE_POINTER;
  }
  if (base < 0) return platform_INVALID_SET_FILE_POINTER;
  // The target is checked before moving, so that a refused move leaves the position where it was.
  // 4294967295 itself is refused: the caller could not tell it from the failure value.
  const int64_t target = static_cast<int64_t>(base) + distance;
  if (target < 0 || target >= int64_t{platform_INVALID_SET_FILE_POINTER}) {
    return platform_INVALID_SET_FILE_POINTER;
  }
  if (lseek(descriptor, static_cast<off_t>(target), SEEK_SET) != target) {
    return platform_INVALID_SET_FILE_POINTER;
  }
  return static_cast<uint32_t>(target);
}

uint32_t platform_GetFileSize(platform_handle file, uint32_t* size_high) {
  const int descriptor = descriptor_from_handle(file);
  struct stat status;
  if (descriptor < 0 || fstat(descriptor, &status) != 0) return platform_INVALID_FILE_SIZE;
  const uint64_t size = static_cast<uint64_t>(status.st_size);
  if (size_high != nullptr) {
    *size_high = static_cast<uint32_t>(size >> 32);
    return static_cast<uint32_t>(size);
  }
  // Without the high half, a size of 4 GiB or more would be reported cut to its low bits.
  if (size >= platform_INVALID_FILE_SIZE) return platform_INVALID_FILE_SIZE;
  return static_cast<uint32_t>(size);
}

int32_t platform_FlushFileBuffers(platform_handle file) {
  const int descriptor = descriptor_from_handle(file);
  if (descriptor < 0) return 0;
  int result;
  do {
    result = fsync(descriptor);
  } while (result != 0 && errno == EINTR);
  return result == 0 ? 1 : 0;
}

int32_t platform_read_ahead_file(const char* path) {
  if (path == nullptr) return 0;
  const int descriptor = open(path, O_RDONLY | O_CLOEXEC);
  if (descriptor < 0) return 0;
  const int advised = posix_fadvise(descriptor, 0, 0, POSIX_FADV_WILLNEED);
  close(descriptor);
  return advised == 0 ? 1 : 0;
}

int32_t platform_close_file_handle(platform_handle handle) {
  const int descriptor = descriptor_from_handle(handle);
  if (descriptor < 0) return 0;
  // On Linux the descriptor is released even when close reports EINTR: never retry.
  return close(descriptor) == 0 || errno == EINTR ? 1 : 0;
}

// ---- Folders and names --------------------------------------------------------------------------

int32_t platform_CreateDirectoryW(const char* path, const void* /*security*/) {
  if (is_empty_path(path)) return 0;
  return mkdir(path, 0777) == 0 ? 1 : 0;
}

int32_t platform_RemoveDirectoryW(const char* path) {
  if (is_empty_path(path)) return 0;
  return rmdir(path) == 0 ? 1 : 0;
}

int32_t platform_DeleteFileW(const char* path) {
  if (is_empty_path(path)) return 0;
  return unlink(path) == 0 ? 1 : 0;
}

int32_t platform_MoveFileExW(const char* from, const char* to, uint32_t flags) {
  if (is_empty_path(from) || is_empty_path(to) ||
      (flags & ~platform_MOVEFILE_REPLACE_EXISTING) != 0) {
    return 0;
  }
  if ((flags & platform_MOVEFILE_REPLACE_EXISTING) != 0) return rename(from, to) == 0 ? 1 : 0;
  // Without replacing, the check for an existing target and the move are one step.
  return renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE) == 0 ? 1 : 0;
}

int32_t platform_FlushFolder(const char* path) {
  if (is_empty_path(path)) return 0;
  const int descriptor = open(path, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (descriptor < 0) return 0;
  int result;
  do {
    result = fsync(descriptor);
  } while (result != 0 && errno == EINTR);
  const bool closed = close(descriptor) == 0 || errno == EINTR;
  return result == 0 && closed ? 1 : 0;
}

uint32_t platform_GetFileAttributesW(const char* path) {
  struct stat status;
  if (is_empty_path(path) || stat(path, &status) != 0) return platform_INVALID_FILE_ATTRIBUTES;
  return attributes_from_status(status);
}

// ---- Entries kept from other users and never reached through a link -----------------------------

uint32_t platform_GetEntryAttributes(const char* path) {
  struct stat status;
  if (is_empty_path(path) || lstat(path, &status) != 0) return platform_INVALID_FILE_ATTRIBUTES;
  if (S_ISLNK(status.st_mode)) return platform_FILE_ATTRIBUTE_REPARSE_POINT;
  return attributes_from_status(status);
}

platform_handle platform_CreatePrivateFile(const char* path) {
  if (is_empty_path(path)) return platform_INVALID_HANDLE_VALUE;
  // O_EXCL fails on any entry at the path, a dangling link included, so the file opened is always
  // the one just made.
  const int flags = O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY;
  int descriptor;
  do {
    descriptor = open(path, flags, 0600);
  } while (descriptor < 0 && errno == EINTR);
  if (descriptor < 0) return platform_INVALID_HANDLE_VALUE;
  return handle_from_descriptor(descriptor);
}

int32_t platform_CreatePrivateDirectory(const char* path) {
  if (is_empty_path(path)) return 0;
  return mkdir(path, 0700) == 0 ? 1 : 0;
}

// ---- Name search --------------------------------------------------------------------------------

namespace {

constexpr size_t folder_text_limit = 4096;

// Splits path into its folder, written to folder ("." when path has no '/'), and the name after
// the last '/', which is returned; null when the name is empty or the folder does not fit.
const char* split_folder_and_name(const char* path, char (&folder)[folder_text_limit]) {
  const char* slash = std::strrchr(path, '/');
  const char* name = slash == nullptr ? path : slash + 1;
  if (name[0] == '\0') return nullptr;
  if (slash == nullptr) {
    std::memcpy(folder, ".", 2);
    return name;
  }
  const size_t folder_length = slash == path ? 1 : static_cast<size_t>(slash - path);
  if (folder_length >= folder_text_limit) return nullptr;
  std::memcpy(folder, path, folder_length);
  folder[folder_length] = '\0';
  return name;
}

}  // namespace

int32_t platform_folder_lists_name(const char* path) {
  if (is_empty_path(path)) return 0;
  char folder[folder_text_limit];
  const char* name = split_folder_and_name(path, folder);
  if (name == nullptr) return 0;
  // The entries are read straight from the folder's descriptor: a folder stream would also read
  // the folder's status, and a name search each candidate's.
  int descriptor;
  do {
    descriptor = open(folder, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  } while (descriptor < 0 && errno == EINTR);
  if (descriptor < 0) return 0;
  alignas(dirent64) char entries[16384];
  int32_t found = 0;
  for (;;) {
    const ssize_t filled = getdents64(descriptor, entries, sizeof entries);
    if (filled < 0 && errno == EINTR) continue;
    if (filled <= 0) break;
    for (ssize_t at = 0; at < filled && found == 0;) {
      const auto* entry = reinterpret_cast<const dirent64*>(entries + at);
      if (std::strcmp(entry->d_name, name) == 0) found = 1;
      at += entry->d_reclen;
    }
    if (found != 0) break;
  }
  close(descriptor);
  return found;
}
