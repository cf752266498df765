#include "callfileext/callfileext.h"

#include <algorithm>

#include "callmem/callmem.h"
#include "base/unit-flag.h"

namespace {

int32_t unit_up = 0;

// Files move through a block of this size: few enough system calls that their cost is small next
// to the copying, small enough that the block stays in the processor's cache between the read and
// the copy into the string or stream.
constexpr uint32_t block_size = 262144;

// A heap block for the moves of one call, freed with the object.
class transfer_block {
 public:
  explicit transfer_block(uint32_t wanted)
      : size_(std::min(std::max(wanted, 1u), block_size)),
        bytes_(callmem_allocate_func(size_, 1, "UNKNOWN", 0)) {}
  ~transfer_block() { callmem_deallocate_func(bytes_, "UNKNOWN", nullptr); }
  transfer_block(const transfer_block&) = delete;
  transfer_block& operator=(const transfer_block&) = delete;

  bool ready() const { return bytes_ != nullptr; }
  buffer_record whole() const { return buffer_record{size_, bytes_}; }
  buffer_record first(uint32_t count) const { return buffer_record{count, bytes_}; }
  uint32_t size() const { return size_; }

 private:
  uint32_t size_;
  void* bytes_;
};

// Closes the file when the scope ends.
class open_file {
 public:
  open_file(callfile_path path, const char* file_name) : file_(callfile_open(path, file_name)) {}
  explicit open_file(callfile_file file) : file_(file) {}
  ~open_file() { callfile_close(file_); }
  open_file(const open_file&) = delete;
  open_file& operator=(const open_file&) = delete;

  callfile_file get() const { return file_; }

 private:
  callfile_file file_;
};

// Reads exactly count bytes from the file, a block at a time, handing each block to deliver. A read
// that fails or meets the end of the file early fails.
template <typename Deliver>
bool read_exactly(callfile_file file, uint32_t count, const transfer_block& block,
                  Deliver deliver) {
  while (count > 0) {
    uint32_t got = 0;
    const buffer_record room = block.whole();
    if (callfile_read(&room, std::min(count, block.size()), file, &got) == 0) return false;
    const buffer_record bytes = block.first(got);
    if (!deliver(&bytes)) return false;
    count -= got;
  }
  return true;
}

// The file opened for writing through a read-write path, at its end when appending.
bool ready_to_write(const open_file& file, uint32_t append) {
  return file.get() != nullptr && (append == 0 || callfile_seek(file.get(), 0, 3) != 0);
}

// Writes the string's first count bytes (at least one) into the open file at its position.
bool write_string_start(callfile_file file, mstring_handle source, uint32_t count) {
  const transfer_block block(count);
  if (!block.ready()) return false;
  const buffer_record room = block.whole();
  for (uint32_t offset = 0; offset < count;) {
    const buffer_record wanted = block.first(std::min(room.size, count - offset));
    int32_t copied = 0;
    if (mstring_save_to_buffer_part(&wanted, source, offset, &copied) == 0 || copied <= 0) {
      return false;
    }
    const buffer_record bytes = block.first(static_cast<uint32_t>(copied));
    if (callfile_write(file, &bytes) == 0) return false;
    offset += static_cast<uint32_t>(copied);
  }
  return true;
}

}  // namespace

int32_t callfileext_unit_takeoff() { return unit_flag_takeoff(&unit_up); }
int32_t callfileext_unit_landing() { return unit_flag_landing(&unit_up); }
int32_t callfileext_unit_is_cruising() { return unit_up; }

int32_t callfileext_read_mstring(mstring_handle target, callfile_path path, const char* file_name,
                                 uint32_t append) {
  if (callfile_validate_filename(file_name) == 0 || mstring_object_is(target) == 0) return 0;
  const int32_t size = callfile_get_size(path, file_name);
  if (size < 0 || size > mstring_max_length) return 0;
  if (append != 0 && mstring_can_extend(target, size) == 0) return 0;
  open_file file(path, file_name);
  if (file.get() == nullptr) return 0;
  const transfer_block block(static_cast<uint32_t>(size));
  if (!block.ready()) return 0;
  // Room for the whole content at once, reserved before the string is emptied, so that a string
  // that already has the room keeps its array and the bytes are never moved while appended. The
  // caller's reserve is given back afterwards.
  const int32_t reserve = mstring_get_min_capacity(target);
  const int32_t kept = append != 0 ? mstring_length(target) : 0;
  mstring_set_min_capacity(target, static_cast<uint32_t>(kept + size));
  bool done = append != 0 || mstring_clear_keep_min_capacity(target) != 0;
  done = done && read_exactly(file.get(), static_cast<uint32_t>(size), block,
                              [target](const buffer_record* bytes) {
                                return mstring_concat_buffer(target, bytes) != 0;
                              });
  mstring_set_min_capacity(target, static_cast<uint32_t>(reserve));
  return done ? 1 : 0;
}

int32_t callfileext_read_mstream(mstream_handle target, callfile_path path, const char* file_name) {
  if (callfile_validate_filename(file_name) == 0 || mstream_object_is(target) == 0) return 0;
  const uint32_t position = mstream_get_position(target);
  const int32_t size = callfile_get_size(path, file_name);
  if (size < 0 || uint64_t{position} + static_cast<uint32_t>(size) > mstream_max_size) return 0;
  open_file file(path, file_name);
  if (file.get() == nullptr) return 0;
  const transfer_block block(static_cast<uint32_t>(size));
  if (!block.ready()) return 0;
  if (mstream_set_size(target, position + static_cast<uint32_t>(size)) == 0) return 0;
  const bool done = read_exactly(file.get(), static_cast<uint32_t>(size), block,
                                 [target](const buffer_record* bytes) {
                                   return mstream_write_from_buffer(target, bytes) != 0;
                                 });
  // A failed read leaves the bytes written so far, and none of the room that was never filled.
  if (!done) mstream_set_size(target, mstream_get_position(target));
  return done ? 1 : 0;
}

int32_t callfileext_write_mstring(callfile_path path, const char* file_name, mstring_handle source,
                                  uint32_t append) {
  if (callfile_validate_filename(file_name) == 0) return 0;
  const int32_t length = mstring_length(source);
  if (length <= 0) return 0;
  open_file file(path, file_name);
  if (!ready_to_write(file, append)) return 0;
  return write_string_start(file.get(), source, static_cast<uint32_t>(length)) ? 1 : 0;
}

int32_t callfileext_write_mstream(callfile_path path, const char* file_name, mstream_handle source,
                                  uint32_t append) {
  if (callfile_validate_filename(file_name) == 0) return 0;
  const int32_t remaining = mstream_get_remaining_size(source);
  if (remaining <= 0) return 0;
  open_file file(path, file_name);
  if (!ready_to_write(file, append)) return 0;
  const transfer_block block(static_cast<uint32_t>(remaining));
  if (!block.ready()) return 0;
  const buffer_record room = block.whole();
  for (;;) {
    uint32_t count = 0;
    if (mstream_read_to_buffer(source, &room, &count) == 0) return 0;
    if (count == 0) return 1;
    const buffer_record bytes = block.first(count);
    if (callfile_write(file.get(), &bytes) == 0) return 0;
  }
}

namespace {
int32_t safe_save_interrupted = 0;
}  // namespace

void callfileext_test_set_safe_save_interrupted(int32_t interrupted) {
  safe_save_interrupted = interrupted;
}

int32_t callfileext_save_mstring_safely(callfile_path path, const char* file_name,
                                        const char* temp_name, mstring_handle source) {
  if (callfile_validate_filename(file_name) == 0 || callfile_validate_filename(temp_name) == 0) {
    return 0;
  }
  const int32_t length = mstring_length(source);
  if (length <= 0) return 0;
  // Whatever stands at the temporary name (a file left by an interrupted save, a link) is removed
  // unopened, and the temporary file is made anew: never written through a link, readable by its
  // owner only, a mode that the rename keeps.
  if (callfile_remove_entry(path, temp_name) == 0) return 0;
  {
    const open_file file(callfile_create_private(path, temp_name));
    if (file.get() == nullptr) return 0;
    const auto count = static_cast<uint32_t>(
        safe_save_interrupted != 0 && length > 1 ? length / 2 : length);
    if (!write_string_start(file.get(), source, count)) return 0;
  }
  if (safe_save_interrupted != 0) return 0;
  return callfile_replace(path, temp_name, file_name);
}
