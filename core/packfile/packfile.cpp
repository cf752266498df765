// The font pack's streams, its integrity check and the resource-folder cache.
#include "packfile/packfile.h"

#include "callfile/callfile.h"
#include "callmem/callmem.h"
#include "callstr/callstr.h"
#include "callthrd/callthrd.h"
#include "hash/hash.h"
#include "platform/platform.h"
#include "packfile/packfile-pack.h"
#include "srvrootpaths/srvrootpaths.h"

struct packfile_stream {
  callfile_file file;  // owns the path object it was opened through
  int32_t start;       // offset in the pack of the font's first byte
  int32_t length;      // the font file's length
  int32_t position;    // within the font file, from 0
  int32_t file_at;     // where the pack file stands, or -1 when unknown (after a failed call)
};

namespace {

constexpr char pack_file_name[] = "ksdl-fonts.dat";
constexpr char magic[packfile_magic_size] = {'K', 'S', 'D', 'L', 'F', 'O', 'N', 'T'};
constexpr int32_t largest_position = 2147483647;
// The last offset at which an entry's magic can begin and still end by 2^31 - 1.
constexpr int32_t largest_entry_offset = 2147483639;
constexpr uint32_t check_buffer_size = 65536;

static_assert(sizeof(packfile_built_index) / sizeof(packfile_built_index[0]) == packfile_row_count);

// A folder text held on the heap: its bytes without terminator and their count.
struct folder_text {
  char* bytes;
  uint32_t size;
};

int32_t unit_up = 0;
// The resource folder as last seen, and the folder whose pack the digest last found valid. Faces are
// opened from many threads at once, so both texts are read and replaced only under folder_mutex.
folder_text seen_folder = {};
folder_text verified_folder = {};
// Null while the unit is down: holding a null mutex holds nothing.
callthrd_mutex folder_mutex = nullptr;

const packfile_index_row* rows = packfile_built_index;
uint32_t row_count = packfile_row_count;
uint32_t pack_size = packfile_built_size;
const uint8_t* pack_digest = packfile_built_digest;

void forget(folder_text* text) {
  callmem_deallocate_func(text->bytes, "UNKNOWN", nullptr);
  *text = {};
}

bool holds(const folder_text* text, const char* bytes, uint32_t size) {
  return text->bytes != nullptr && text->size == size && callmem_compare(text->bytes, bytes, size) == 0;
}

// Copies the bytes into the text; 0 (the text unchanged) when no memory is left.
int32_t keep(folder_text* text, const char* bytes, uint32_t size) {
  if (size == 0) return 0;
  auto* copy = static_cast<char*>(callmem_reallocate_func(text->bytes, size, 1, "UNKNOWN"));
  if (copy == nullptr) return 0;
  callmem_copy(copy, bytes, size);
  text->bytes = copy;
  text->size = size;
  return 1;
}

const packfile_index_row* find_row(const char* name) {
  for (uint32_t i = 0; i < row_count; ++i) {
    if (callstr_ncmp(rows[i].name, name, sizeof(rows[i].name)) == 0 &&
        callstr_len(name) < sizeof(rows[i].name))
      return &rows[i];
  }
  return nullptr;
}

// Destroys the path object of a file after closing the file; 0 when the file stays open.
int32_t close_with_path(callfile_file file) {
  callfile_path path = callfile_get_path(file);
  if (path == nullptr) return 0;
  if (callfile_close(file) == 0) return 0;
  callfile_path_destroy(path);
  return 1;
}

// The resource folder's path object; the caller holds folder_mutex.
callfile_path resource_folder_locked(int32_t* changed) {
  srvrootpaths_paths paths = {};
  if (srvrootpaths_get_paths(&paths) == 0 || paths.path[0] == nullptr) return nullptr;
  const char* folder = paths.path[0];
  const uint32_t size = callstr_len(folder);
  // The whole path is compared: a folder whose text merely begins with the cached one is another.
  if (!holds(&seen_folder, folder, size)) {
    if (keep(&seen_folder, folder, size) == 0) return nullptr;
    if (changed != nullptr) *changed = 1;
  }
  const buffer_record text = {seen_folder.size, seen_folder.bytes};
  return callfile_path_create_root_dir(&text, 1);
}

// The whole check holds the lock, so that concurrent first opens digest the pack once.
int32_t check() {
  const callthrd_mutex_guard lock(folder_mutex);
  int32_t changed = 0;
  callfile_path path = resource_folder_locked(&changed);
  if (path == nullptr) return packfile_check_no_resource_folder;
  callfile_file file = callfile_open(path, pack_file_name);
  if (file == nullptr) {
    callfile_path_destroy(path);
    return packfile_check_cannot_open;
  }
  int32_t code = packfile_check_valid;
  const int32_t size = callfile_get_size(path, pack_file_name);
  if (size < 0) {
    code = packfile_check_no_size;
  } else if (static_cast<uint32_t>(size) != pack_size) {
    code = packfile_check_mismatch;
  } else if (!holds(&verified_folder, seen_folder.bytes, seen_folder.size)) {
    // The digest runs once per folder: a folder is remembered only once its pack was found valid.
    hash_sha1_context context = {};
    uint8_t digest[hash_sha1_digest_size] = {};
    auto* bytes = static_cast<uint8_t*>(callmem_allocate_func(check_buffer_size, 1, "UNKNOWN", 0));
    if (bytes == nullptr) {
      code = packfile_check_no_memory;
    } else if (hash_sha1_from_buffer_start(&context) == 0) {
      code = packfile_check_digest_start_failed;
    } else {
      uint32_t done = 0;
      while (code == packfile_check_valid && done < pack_size) {
        const buffer_record buffer = {check_buffer_size, bytes};
        uint32_t read = 0;
        if (callfile_read(&buffer, check_buffer_size, file, &read) == 0 || read == 0) {
          code = packfile_check_read_failed;
          break;
        }
        const buffer_record delivered = {read, bytes};
        if (hash_sha1_from_buffer_step(&context, &delivered) == 0) code = packfile_check_digest_step_failed;
        done += read;
      }
      if (code == packfile_check_valid) {
        if (hash_sha1_from_buffer_stop(&context, digest) == 0) {
          code = packfile_check_digest_stop_failed;
        } else if (callmem_compare(digest, pack_digest, hash_sha1_digest_size) != 0) {
          code = packfile_check_mismatch;
        } else if (keep(&verified_folder, seen_folder.bytes, seen_folder.size) == 0) {
          // Valid, but not remembered: the next check digests again.
        }
      } else {
        // Wipes the running state.
        hash_sha1_from_buffer_stop(&context, digest);
      }
    }
    callmem_deallocate_func(bytes, "UNKNOWN", nullptr);
  }
  if (close_with_path(file) == 0) {
    callfile_close(file);
    callfile_path_destroy(path);
  }
  return code;
}

// Asks for the pack of the resource folder that the run event will name to be read into the
// system's cache, so that the digest of the first check finds its pages there: the read goes on
// while the shell starts.
void read_pack_ahead() {
  // The helper's folders stay under 512 UTF-16 units: at most three bytes each in UTF-8.
  constexpr uint32_t folder_capacity = 3 * 512 + 1;
  char path[folder_capacity + sizeof(pack_file_name)] = {};
  buffer_record folder = {folder_capacity, path};
  if (platform_helper_get_resdir(&folder) == 0) return;
  const uint32_t length = callstr_len(path);
  callmem_copy(path + length, pack_file_name, sizeof(pack_file_name));
  platform_read_ahead_file(path);
}

}  // namespace

int32_t packfile_unit_takeoff() {
  if (unit_up != 0) return 0;
  read_pack_ahead();
  seen_folder = {};
  verified_folder = {};
  folder_mutex = callthrd_mutex_create();
  if (folder_mutex == nullptr) return 0;
  unit_up = 1;
  return 1;
}

int32_t packfile_unit_landing() {
  if (unit_up == 0) return 0;
  forget(&seen_folder);
  forget(&verified_folder);
  callthrd_mutex_destroy(folder_mutex);
  folder_mutex = nullptr;
  unit_up = 0;
  return 1;
}

int32_t packfile_unit_is_cruising() { return unit_up; }

callfile_path packfile_get_resource_folder(int32_t* changed) {
  const callthrd_mutex_guard lock(folder_mutex);
  return resource_folder_locked(changed);
}

packfile_stream* packfile_fopen(const char* name, const char* /*mode*/) {
  if (name == nullptr) return nullptr;
  const packfile_index_row* row = find_row(name);
  if (row == nullptr) return nullptr;
  if (row->offset < 0 || row->offset > largest_entry_offset || row->length < 0 ||
      row->length > largest_entry_offset - row->offset)
    return nullptr;
  auto* stream = static_cast<packfile_stream*>(
      callmem_allocate_func(1, sizeof(packfile_stream), "UNKNOWN", 0));
  if (stream == nullptr) return nullptr;
  callfile_path path = packfile_get_resource_folder(nullptr);
  callfile_file file = path != nullptr ? callfile_open(path, pack_file_name) : nullptr;
  char found[packfile_magic_size] = {};
  const buffer_record buffer = {packfile_magic_size, found};
  uint32_t read = 0;
  if (file == nullptr || callfile_seek(file, row->offset, 1) == 0 ||
      callfile_read(&buffer, packfile_magic_size, file, &read) == 0 || read != packfile_magic_size ||
      callmem_compare(found, magic, packfile_magic_size) != 0) {
    if (file != nullptr) callfile_close(file);
    if (path != nullptr) callfile_path_destroy(path);
    callmem_deallocate_func(stream, "UNKNOWN", nullptr);
    return nullptr;
  }
  stream->file = file;
  stream->start = row->offset + static_cast<int32_t>(packfile_magic_size);
  stream->length = row->length;
  stream->position = 0;
  stream->file_at = stream->start;
  return stream;
}

int32_t packfile_fclose(packfile_stream* stream) {
  if (stream == nullptr) return -1;
  if (close_with_path(stream->file) == 0) return -1;
  callmem_deallocate_func(stream, "UNKNOWN", nullptr);
  return 0;
}

int32_t packfile_fseek(packfile_stream* stream, int32_t offset, int32_t whence) {
  if (stream == nullptr || whence < 0 || whence > 2 || stream->length < 0 || stream->position < 0)
    return -1;
  int32_t target = offset;
  if (whence == 1) {
    if (offset < -stream->position || offset > largest_position - stream->position) return -1;
    target = offset + stream->position;
  } else if (whence == 2) {
    if (offset < -stream->length || offset > largest_position - stream->length) return -1;
    target = offset + stream->length;
  } else if (offset < 0) {
    return -1;
  }
  if (static_cast<uint32_t>(target) > static_cast<uint32_t>(largest_position - stream->start))
    return -1;
  // FreeType seeks before every read, mostly to where the file already stands: such a seek moves
  // nothing and needs no call to the file.
  const int32_t file_target = stream->start + target;
  if (stream->file_at != file_target) {
    if (callfile_seek(stream->file, file_target, 1) == 0) {
      stream->file_at = -1;
      return -1;
    }
    stream->file_at = file_target;
  }
  stream->position = target;
  return 0;
}

int32_t packfile_ftell(packfile_stream* stream) { return stream != nullptr ? stream->position : -1; }

size_t packfile_fread(void* buffer, size_t size, size_t count, packfile_stream* stream) {
  if (buffer == nullptr || stream == nullptr || size == 0 || count == 0) return 0;
  // The byte count must fit 32 bits exactly; any overflow gives nothing.
  if (size > 0xFFFFFFFFu || count > 0xFFFFFFFFu / size) return 0;
  uint32_t bytes = static_cast<uint32_t>(size * count);
  if (stream->position > stream->length) return 0;
  const uint32_t left = static_cast<uint32_t>(stream->length - stream->position);
  if (bytes > left) bytes = static_cast<uint32_t>(left / size * size);
  if (bytes == 0) return 0;
  const buffer_record target = {bytes, buffer};
  uint32_t read = 0;
  if (callfile_read(&target, bytes, stream->file, &read) == 0 || read == 0) {
    stream->file_at = -1;
    return 0;
  }
  stream->position += static_cast<int32_t>(read);
  if (stream->file_at >= 0) stream->file_at += static_cast<int32_t>(read);
  return read / size;
}

int32_t packfile_check_font_file_integrity(int32_t* result) {
  if (result == nullptr) return 0;
  *result = check();
  return *result == packfile_check_valid ? 1 : 0;
}

void packfile_set_pack_figures(const packfile_index_row* index, uint32_t count, uint32_t size,
                               const uint8_t* digest) {
  if (index == nullptr || digest == nullptr) {
    rows = packfile_built_index;
    row_count = packfile_row_count;
    pack_size = packfile_built_size;
    pack_digest = packfile_built_digest;
  } else {
    rows = index;
    row_count = count;
    pack_size = size;
    pack_digest = digest;
  }
  const callthrd_mutex_guard lock(folder_mutex);
  forget(&verified_folder);
}

const packfile_index_row* packfile_built_rows() { return packfile_built_index; }
uint32_t packfile_built_pack_size() { return packfile_built_size; }
const uint8_t* packfile_built_pack_digest() { return packfile_built_digest; }
