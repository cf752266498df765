#include "callfile/callfile.h"

#include "callfile/callfile-compose.h"
#include "callmem/callmem.h"
#include "callstr/callstr.h"
#include "platform/platform.h"
#include "base/unit-flag.h"

struct callfile_path_record {
  uint32_t capacity;  // always callfile_folder_block_size
  char* text;         // the folder, zero-terminated UTF-8
  uint32_t mode;
  uint32_t open_files;
  uint32_t levels;  // folders entered and not yet left
};

struct callfile_file_record {
  callfile_path path;
  platform_handle handle;
};

namespace {

int32_t unit_up = 0;

// The stored resource folder; none while its length is 0.
char stored_resdir[callfile_root_text_limit];
uint32_t stored_resdir_length = 0;

constexpr int32_t largest_position = 2147483647;

// A root folder text: size bytes, none of them zero (the text would be cut short there), shorter
// than the root limit.
bool is_root_text(const buffer_record* text) {
  if (text == nullptr || text->pointer == nullptr || text->size == 0 ||
      text->size >= callfile_root_text_limit) {
    return false;
  }
  const auto* bytes = static_cast<const unsigned char*>(text->pointer);
  for (uint32_t i = 0; i < text->size; ++i) {
    if (bytes[i] == 0) return false;
  }
  return true;
}

bool is_folder(const char* full_path) {
  return platform_GetFileAttributesW(full_path) == platform_FILE_ATTRIBUTE_DIRECTORY;
}

// The case-exact lookup: the folder lists an entry spelt exactly as name, the last component of
// the full path.
bool exists_exactly(const char* full_path) { return platform_folder_lists_name(full_path) != 0; }

// A new path object on a copy of the text; null when the heap refuses.
callfile_path new_path(const char* text, uint32_t length, uint32_t mode) {
  if (length >= callfile_folder_block_size) return nullptr;
  auto* path = static_cast<callfile_path>(
      callmem_allocate_func(1, sizeof(callfile_path_record), "UNKNOWN", 0));
  char* block =
      static_cast<char*>(callmem_allocate_func(callfile_folder_block_size, 1, "UNKNOWN", 0));
  if (path == nullptr || block == nullptr) {
    callmem_deallocate_func(path, "UNKNOWN", nullptr);
    callmem_deallocate_func(block, "UNKNOWN", nullptr);
    return nullptr;
  }
  callmem_copy(block, text, length);
  block[length] = '\0';
  *path = callfile_path_record{callfile_folder_block_size, block, mode, 0, 0};
  return path;
}

callfile_path new_root_path(const buffer_record* folder_text, uint32_t mode) {
  if (!is_root_text(folder_text)) return nullptr;
  callfile_path path = new_path(static_cast<const char*>(folder_text->pointer), folder_text->size,
                                mode);
  if (path != nullptr && !is_folder(path->text)) {
    callfile_path_destroy(path);
    return nullptr;
  }
  return path;
}

// The path's folder with a valid folder name, in a folder-sized block.
bool compose_folder(char (&block)[callfile_folder_block_size], callfile_path path,
                    const char* folder_name) {
  return path != nullptr &&
         callfile_name_is_valid(folder_name, callfile_name_kind::folder) != 0 &&
         callfile_compose(block, sizeof block, path->text, folder_name) != 0;
}

// The path's folder with a valid file name, in a file-sized block.
bool compose_file(char (&block)[callfile_file_block_size], callfile_path path,
                  const char* file_name) {
  return path != nullptr && callfile_validate_filename(file_name) != 0 &&
         callfile_compose(block, sizeof block, path->text, file_name) != 0;
}

bool is_exact_folder(const char* full_path) {
  return is_folder(full_path) && exists_exactly(full_path);
}

// A file size as a 31-bit size, or -1 when it does not fit.
int32_t size_within_31_bits(uint64_t size) {
  return size > static_cast<uint64_t>(largest_position) ? -1 : static_cast<int32_t>(size);
}

enum class open_kind { existing_for_reading, in_path_mode };

// Opens the named file, either for reading an existing file or in the path's mode, and confirms
// that the entry opened is spelt exactly as asked; the file's size as the open found it goes to
// *size (-1 when it does not fit 31 bits), when size is given. platform_INVALID_HANDLE_VALUE on
// failure.
platform_handle open_handle(callfile_path path, const char* file_name, open_kind kind,
                            int32_t* size = nullptr) {
  char full[callfile_file_block_size];
  if (!compose_file(full, path, file_name)) return platform_INVALID_HANDLE_VALUE;
  const bool writable = kind == open_kind::in_path_mode && path->mode == callfile_mode_read_write;
  uint64_t opened_size = 0;
  const platform_handle handle = platform_open_file_sized(
      full, writable ? platform_GENERIC_READ | platform_GENERIC_WRITE : platform_GENERIC_READ,
      writable ? platform_OPEN_ALWAYS : platform_OPEN_EXISTING,
      platform_FILE_ATTRIBUTE_NORMAL | platform_FILE_FLAG_REGULAR_ONLY, &opened_size);
  if (handle == platform_INVALID_HANDLE_VALUE) return handle;
  // A file just created bears the asked name; an existing one may have matched under another
  // spelling on a file system that ignores case.
  if (!exists_exactly(full)) {
    platform_CloseHandle(handle);
    return platform_INVALID_HANDLE_VALUE;
  }
  if (size != nullptr) *size = size_within_31_bits(opened_size);
  return handle;
}

// The size of an open file, or -1 when it cannot be read or does not fit 31 bits.
int32_t size_of(platform_handle handle) {
  uint32_t high = 0;
  const uint32_t low = platform_GetFileSize(handle, &high);
  return size_within_31_bits((uint64_t{high} << 32) | low);
}

// Moves to the end of the file, which must lie within 31 bits.
bool move_to_end(platform_handle handle) {
  const int32_t size = size_of(handle);
  return size >= 0 && platform_SetFilePointer(handle, size, nullptr, platform_FILE_BEGIN) ==
                          static_cast<uint32_t>(size);
}

bool is_write_record(const buffer_record* buffer) {
  return buffer != nullptr && (buffer->size == 0) == (buffer->pointer == nullptr);
}

// The path's folder with a valid file or folder name, for a call that changes the folder:
// read-write paths only.
bool compose_file_to_change(char (&block)[callfile_file_block_size], callfile_path path,
                            const char* file_name) {
  return path != nullptr && path->mode == callfile_mode_read_write &&
         compose_file(block, path, file_name);
}
bool compose_folder_to_change(char (&block)[callfile_folder_block_size], callfile_path path,
                              const char* folder_name) {
  return path != nullptr && path->mode == callfile_mode_read_write &&
         compose_folder(block, path, folder_name);
}

// The open file of a handle, counted as open on the path; null, with the handle closed, when the
// heap refuses.
callfile_file file_of(callfile_path path, platform_handle handle) {
  if (handle == platform_INVALID_HANDLE_VALUE) return nullptr;
  auto* file = static_cast<callfile_file>(
      callmem_allocate_func(1, sizeof(callfile_file_record), "UNKNOWN", 0));
  if (file == nullptr) {
    platform_CloseHandle(handle);
    return nullptr;
  }
  *file = callfile_file_record{path, handle};
  ++path->open_files;
  return file;
}

}  // namespace

int32_t callfile_unit_takeoff() { return unit_flag_takeoff(&unit_up); }

int32_t callfile_unit_landing() {
  callfile_path_reset_root_resdir();
  return unit_flag_landing(&unit_up);
}

int32_t callfile_unit_is_cruising() { return unit_up; }

int32_t callfile_validate_filename(const char* name) {
  return callfile_name_is_valid(name, callfile_name_kind::file);
}

// ---- Path objects ---------------------------------------------------------------------------------

callfile_path callfile_path_create_root_dir(const buffer_record* folder_text, uint32_t read_only) {
  return new_root_path(folder_text, read_only != 0 ? callfile_mode_read_only
                                                   : callfile_mode_read_write);
}

callfile_path callfile_path_create_full_copy(callfile_path path) {
  if (path == nullptr) return nullptr;
  return new_path(path->text, callstr_len(path->text), path->mode);
}

int32_t callfile_path_destroy(callfile_path path) {
  if (path == nullptr || path->open_files != 0) return 0;
  callmem_deallocate_func(path->text, "UNKNOWN", nullptr);
  callmem_deallocate_func(path, "UNKNOWN", nullptr);
  return 1;
}

int32_t callfile_path_is_dir(callfile_path path, const char* folder_name) {
  char full[callfile_folder_block_size];
  return compose_folder(full, path, folder_name) && is_exact_folder(full) ? 1 : 0;
}

int32_t callfile_path_change_dir(callfile_path path, const char* folder_name) {
  char full[callfile_folder_block_size];
  if (!compose_folder(full, path, folder_name) || !is_exact_folder(full)) return 0;
  callmem_copy(path->text, full, callstr_len(full) + 1);
  ++path->levels;
  return 1;
}

int32_t callfile_path_make_dir(callfile_path path, const char* folder_name) {
  char full[callfile_folder_block_size];
  return compose_folder_to_change(full, path, folder_name) ? platform_CreateDirectoryW(full, nullptr) : 0;
}

int32_t callfile_path_make_private_dir(callfile_path path, const char* folder_name) {
  char full[callfile_folder_block_size];
  return compose_folder_to_change(full, path, folder_name) ? platform_CreatePrivateDirectory(full) : 0;
}

int32_t callfile_path_remove_dir(callfile_path path) {
  if (path == nullptr || path->mode != callfile_mode_read_write || path->levels == 0) return 0;
  if (platform_RemoveDirectoryW(path->text) == 0) return 0;
  // The text ends with the name of the folder entered last, or with that name and a separator once
  // a folder below it was left; what stands before the name, up to and including its separator, is
  // the parent. Keeping that separator keeps a parent such as "/" a folder text.
  uint32_t end = callstr_len(path->text);
  if (end > 0 && path->text[end - 1] == platform_folder_separator) --end;
  while (end > 0 && path->text[end - 1] != platform_folder_separator) --end;
  if (end > 0) path->text[end] = '\0';
  --path->levels;
  return 1;
}

int32_t callfile_path_setup_root_resdir(const buffer_record* folder_text) {
  if (stored_resdir_length != 0 || !is_root_text(folder_text)) return 0;
  char text[callfile_root_text_limit];
  callmem_copy(text, folder_text->pointer, folder_text->size);
  text[folder_text->size] = '\0';
  if (!is_folder(text)) return 0;
  callmem_copy(stored_resdir, text, folder_text->size + 1);
  stored_resdir_length = folder_text->size;
  return 1;
}

int32_t callfile_path_reset_root_resdir() {
  callmem_set(stored_resdir, 0, sizeof stored_resdir);
  stored_resdir_length = 0;
  return 1;
}

namespace {

// A path on the folder that the platform reads from the environment.
callfile_path path_from_environment(int32_t (*read_folder)(buffer_record*), uint32_t read_only) {
  char text[callfile_root_text_limit];
  buffer_record buffer{sizeof text, text};
  if (read_folder(&buffer) == 0) return nullptr;
  const buffer_record folder_text{callstr_len(text), text};
  return callfile_path_create_root_dir(&folder_text, read_only);
}

}  // namespace

callfile_path callfile_path_create_root_resdir() {
  if (stored_resdir_length == 0) return path_from_environment(platform_helper_get_resdir, 1);
  const buffer_record folder_text{stored_resdir_length, stored_resdir};
  return callfile_path_create_root_dir(&folder_text, 1);
}

callfile_path callfile_path_create_root_outdir() {
  return path_from_environment(platform_helper_get_outdir, 0);
}

// ---- Whole files ----------------------------------------------------------------------------------

int32_t callfile_get_size(callfile_path path, const char* file_name) {
  int32_t size = -1;
  const platform_handle handle =
      open_handle(path, file_name, open_kind::existing_for_reading, &size);
  if (handle == platform_INVALID_HANDLE_VALUE) return -1;
  platform_CloseHandle(handle);
  return size;
}

int32_t callfile_remove(callfile_path path, const char* file_name) {
  char full[callfile_file_block_size];
  if (!compose_file_to_change(full, path, file_name) || !exists_exactly(full)) return 0;
  return platform_DeleteFileW(full);
}

int32_t callfile_remove_entry(callfile_path path, const char* file_name) {
  char full[callfile_file_block_size];
  if (!compose_file_to_change(full, path, file_name)) return 0;
  // The entry is looked at, never what a link names, and removed unopened.
  const uint32_t entry = platform_GetEntryAttributes(full);
  if (entry == platform_INVALID_FILE_ATTRIBUTES) return 1;
  if (entry == platform_FILE_ATTRIBUTE_DIRECTORY || !exists_exactly(full)) return 0;
  return platform_DeleteFileW(full);
}

callfile_file callfile_create_private(callfile_path path, const char* file_name) {
  char full[callfile_file_block_size];
  if (!compose_file_to_change(full, path, file_name)) return nullptr;
  const platform_handle handle = platform_CreatePrivateFile(full);
  if (handle == platform_INVALID_HANDLE_VALUE) return nullptr;
  const callfile_file file = file_of(path, handle);
  // A file made for a record that the heap refused goes again, so the folder stays as it was.
  if (file == nullptr) platform_DeleteFileW(full);
  return file;
}

int32_t callfile_read_buffer(const buffer_record* buffer, callfile_path path, const char* file_name,
                             uint32_t* read) {
  if (buffer == nullptr || buffer->pointer == nullptr || read == nullptr) return 0;
  int32_t size = -1;
  const platform_handle handle =
      open_handle(path, file_name, open_kind::existing_for_reading, &size);
  if (handle == platform_INVALID_HANDLE_VALUE) return 0;
  uint32_t got = 0;
  const bool done = size > 0 && static_cast<uint32_t>(size) <= buffer->size &&
                    platform_ReadFile(handle, buffer->pointer, static_cast<uint32_t>(size), &got,
                                      nullptr) != 0 &&
                    got > 0;
  platform_CloseHandle(handle);
  if (!done) return 0;
  *read = got;
  return 1;
}

int32_t callfile_write_buffer(callfile_path path, const char* file_name, const buffer_record* buffer,
                              uint32_t append) {
  if (path == nullptr || path->mode != callfile_mode_read_write || !is_write_record(buffer)) {
    return 0;
  }
  const platform_handle handle = open_handle(path, file_name, open_kind::in_path_mode);
  if (handle == platform_INVALID_HANDLE_VALUE) return 0;
  uint32_t written = 0;
  bool done = (append == 0 || move_to_end(handle)) &&
              platform_WriteFile(handle, buffer->pointer, buffer->size, &written, nullptr) != 0 &&
              written == buffer->size;
  done = platform_CloseHandle(handle) != 0 && done;
  return done ? 1 : 0;
}

int32_t callfile_replace(callfile_path path, const char* temp_name, const char* name) {
  char temp_full[callfile_file_block_size];
  char full[callfile_file_block_size];
  if (!compose_file_to_change(temp_full, path, temp_name) || !compose_file(full, path, name)) return 0;
  // An existing file of the target name must bear exactly that name, so that a file spelt
  // otherwise is never overwritten on a file system that ignores case.
  const uint32_t target = platform_GetFileAttributesW(full);
  if (target == platform_FILE_ATTRIBUTE_DIRECTORY ||
      (target != platform_INVALID_FILE_ATTRIBUTES && !exists_exactly(full))) {
    return 0;
  }
  // The temporary file's bytes reach the device before its name does, so that a crash cannot leave
  // the name on an empty or partial file.
  const platform_handle handle = open_handle(path, temp_name, open_kind::existing_for_reading);
  if (handle == platform_INVALID_HANDLE_VALUE) return 0;
  const bool flushed = platform_FlushFileBuffers(handle) != 0;
  if (platform_CloseHandle(handle) == 0 || !flushed) return 0;
  if (platform_MoveFileExW(temp_full, full, platform_MOVEFILE_REPLACE_EXISTING) == 0) return 0;
  // The new name reaches the device too, so that after a crash the folder holds the new file.
  return platform_FlushFolder(path->text);
}

// ---- Open files -----------------------------------------------------------------------------------

callfile_file callfile_open(callfile_path path, const char* file_name) {
  return file_of(path, open_handle(path, file_name, open_kind::in_path_mode));
}

callfile_file callfile_open_sized(callfile_path path, const char* file_name, int32_t* size) {
  if (size == nullptr) return nullptr;
  const callfile_file file =
      file_of(path, open_handle(path, file_name, open_kind::in_path_mode, size));
  if (file == nullptr) *size = -1;
  return file;
}

int32_t callfile_size(callfile_file file) {
  return file != nullptr ? size_of(file->handle) : -1;
}

callfile_path callfile_get_path(callfile_file file) { return file != nullptr ? file->path : nullptr; }

int32_t callfile_close(callfile_file file) {
  if (file == nullptr || platform_CloseHandle(file->handle) == 0) return 0;
  --file->path->open_files;
  callmem_deallocate_func(file, "UNKNOWN", nullptr);
  return 1;
}

int32_t callfile_seek(callfile_file file, int32_t offset, uint32_t whence) {
  if (file == nullptr || whence < 1 || whence > 3 || (whence == 3 && offset > 0)) return 0;
  // The target is worked out first, so that a move that would leave the 31-bit range is never made.
  int64_t base = 0;
  if (whence == 2) {
    const uint32_t position =
        platform_SetFilePointer(file->handle, 0, nullptr, platform_FILE_CURRENT);
    if (position == platform_INVALID_SET_FILE_POINTER) return 0;
    base = position;
  } else if (whence == 3) {
    uint32_t high = 0;
    const uint32_t low = platform_GetFileSize(file->handle, &high);
    if (low == platform_INVALID_FILE_SIZE && high == 0) return 0;
    base = static_cast<int64_t>((uint64_t{high} << 32) | low);
  }
  const int64_t target = base + offset;
  if (target < 0 || target > largest_position) return 0;
  return platform_SetFilePointer(file->handle, static_cast<int32_t>(target), nullptr,
                                 platform_FILE_BEGIN) == static_cast<uint32_t>(target)
             ? 1
             : 0;
}

int32_t callfile_tell(callfile_file file) {
  if (file == nullptr) return -1;
  const uint32_t position = platform_SetFilePointer(file->handle, 0, nullptr, platform_FILE_CURRENT);
  if (position == platform_INVALID_SET_FILE_POINTER || position > largest_position) return -1;
  return static_cast<int32_t>(position);
}

int32_t callfile_read(const buffer_record* buffer, uint32_t count, callfile_file file,
                      uint32_t* read) {
  if (buffer == nullptr || buffer->pointer == nullptr || file == nullptr || read == nullptr ||
      count == 0 || count > buffer->size) {
    return 0;
  }
  uint32_t got = 0;
  const int32_t result = platform_ReadFile(file->handle, buffer->pointer, count, &got, nullptr);
  *read = got;
  return result != 0 && got > 0 ? 1 : 0;
}

int32_t callfile_write(callfile_file file, const buffer_record* buffer) {
  if (file == nullptr || file->path->mode != callfile_mode_read_write || buffer == nullptr ||
      buffer->size == 0 || buffer->pointer == nullptr) {
    return 0;
  }
  uint32_t written = 0;
  return platform_WriteFile(file->handle, buffer->pointer, buffer->size, &written, nullptr) != 0 &&
                 written == buffer->size
             ? 1
             : 0;
}
