#include "libzext/libzext.h"

#include "base/unit-flag.h"
#include "callmem/callmem.h"
#include "libz/libz.h"

namespace {

int32_t unit_up = 0;

// Input and output go through blocks of this size on the stack.
constexpr uint32_t block_size = 8192;

// The zlib level of a level kind; -2 for a kind outside 1..3.
int level_of_kind(uint32_t level_kind) {
  switch (level_kind) {
    case libzext_level_best:
      return Z_BEST_COMPRESSION;
    case libzext_level_fastest:
      return Z_BEST_SPEED;
    case libzext_level_default:
      return Z_DEFAULT_COMPRESSION;
    default:
      return -2;
  }
}

// ---- The two object classes behind one shape -------------------------------------------------
// Each class gives: is it a live object with bytes, create and destroy a temporary, empty a target,
// read the source's next block, append to a target, replace one object's content by another's, and
// keep and restore a source's position.

struct stream_bytes {
  using handle = mstream_handle;
  static bool has_bytes(handle h) { return mstream_get_size(h) > 0; }
  static handle create() { return mstream_object_create(); }
  static void destroy(handle h) { mstream_object_destroy(h); }
  static bool empty(handle h) { return mstream_clear(h) == 1; }
  static uint32_t position(handle h) { return mstream_get_position(h); }
  static void set_position(handle h, uint32_t p) { mstream_set_position(h, p); }

  // Reads a stream from its first byte on.
  struct reader {
    handle h;
    bool start() { return mstream_set_position(h, 0) == 1; }
    bool next(uint8_t* block, uint32_t* count) {
      const buffer_record buffer{block_size, block};
      return mstream_read_to_buffer(h, &buffer, count) == 1;
    }
  };

  static bool append(handle h, const uint8_t* bytes, uint32_t count) {
    if (count == 0) return true;
    const buffer_record buffer{count, const_cast<uint8_t*>(bytes)};
    return mstream_write_from_buffer(h, &buffer) == 1;
  }
  static bool replace(handle destination, handle source) {
    return mstream_full_copy(destination, source) == 1;
  }
};

struct string_bytes {
  using handle = mstring_handle;
  static bool has_bytes(handle h) { return mstring_length(h) > 0; }
  static handle create() { return mstring_object_create(); }
  static void destroy(handle h) { mstring_object_destroy(h); }
  // Emptying keeps the caller's reserve.
  static bool empty(handle h) { return mstring_clear_keep_min_capacity(h) == 1; }
  static uint32_t position(handle) { return 0; }
  static void set_position(handle, uint32_t) {}

  // Reads a string from its first byte on.
  struct reader {
    handle h;
    uint32_t offset = 0;
    bool start() {
      offset = 0;
      return true;
    }
    bool next(uint8_t* block, uint32_t* count) {
      const buffer_record buffer{block_size, block};
      int32_t n = 0;
      if (mstring_save_to_buffer_part(&buffer, h, offset, &n) != 1 || n < 0) return false;
      offset += static_cast<uint32_t>(n);
      *count = static_cast<uint32_t>(n);
      return true;
    }
  };

  static bool append(handle h, const uint8_t* bytes, uint32_t count) {
    if (count == 0) return true;
    const buffer_record buffer{count, const_cast<uint8_t*>(bytes)};
    return mstring_concat_buffer(h, &buffer) == 1;
  }
  static bool replace(handle destination, handle source) {
    return mstring_full_copy(destination, source) == 1;
  }
};

// ---- Block-by-block compression and decompression
// ------------------------------------------------

// Deflates the whole source into the emptied target. Input is fed in blocks, and deflate is called
// without flushing only while input is left, so that it always has work; the finish calls then run
// until the end of the stream, appending each output block.
template <typename Bytes>
bool deflate_blocks(typename Bytes::handle target, typename Bytes::handle source, int level) {
  typename Bytes::reader reader{source};
  if (!Bytes::empty(target) || !reader.start()) return false;
  uint8_t in[block_size];
  uint8_t out[block_size];
  uint32_t count = 0;
  if (!reader.next(in, &count)) return false;

  z_stream zs{};
  if (libz_deflateInit_(&zs, level, ZLIB_VERSION, static_cast<int>(sizeof(z_stream))) != Z_OK) {
    return false;
  }
  bool ok = true;
  zs.next_in = in;
  zs.avail_in = count;
  while (ok && zs.avail_in > 0) {
    while (ok && zs.avail_in > 0) {
      zs.next_out = out;
      zs.avail_out = block_size;
      ok = libz_deflate(&zs, Z_NO_FLUSH) == Z_OK &&
           Bytes::append(target, out, block_size - zs.avail_out);
    }
    if (ok) {
      ok = reader.next(in, &count);
      zs.next_in = in;
      zs.avail_in = count;
    }
  }
  int result = Z_OK;
  while (ok && result != Z_STREAM_END) {
    zs.next_out = out;
    zs.avail_out = block_size;
    result = libz_deflate(&zs, Z_FINISH);
    ok = (result == Z_OK || result == Z_STREAM_END) &&
         Bytes::append(target, out, block_size - zs.avail_out);
  }
  const int ended = libz_deflateEnd(&zs);
  return ok && ended == Z_OK;
}

// Inflates the source into the emptied target. The inflater gets the source block by block; when a
// block is used up the next is read. Without input left, inflate is called again only when its last
// output block came back full (more output may be waiting); otherwise the source ended before the
// zlib stream did. At the end of the stream no source byte may remain.
template <typename Bytes>
bool inflate_blocks(typename Bytes::handle target, typename Bytes::handle source) {
  typename Bytes::reader reader{source};
  if (!Bytes::empty(target) || !reader.start()) return false;
  uint8_t in[block_size];
  uint8_t out[block_size];
  uint32_t count = 0;
  if (!reader.next(in, &count)) return false;

  z_stream zs{};
  zs.next_in = in;
  zs.avail_in = count;
  if (libz_inflateInit_(&zs, ZLIB_VERSION, static_cast<int>(sizeof(z_stream))) != Z_OK) {
    return false;
  }
  bool ok = true;
  bool output_full = false;
  int result = Z_OK;
  while (ok && result != Z_STREAM_END) {
    if (zs.avail_in == 0) {
      ok = reader.next(in, &count);
      zs.next_in = in;
      zs.avail_in = count;
      if (ok && count == 0 && !output_full) ok = false;
      if (!ok) break;
    }
    zs.next_out = out;
    zs.avail_out = block_size;
    result = libz_inflate(&zs, Z_SYNC_FLUSH);
    output_full = zs.avail_out == 0;
    ok = (result == Z_OK || result == Z_STREAM_END) &&
         Bytes::append(target, out, block_size - zs.avail_out);
  }
  if (ok) {
    // Nothing may follow the zlib stream: neither in the block nor in the source.
    ok = zs.avail_in == 0 && reader.next(in, &count) && count == 0;
  }
  const int ended = libz_inflateEnd(&zs);
  return ok && ended == Z_OK;
}

// Runs a block operation from the source into the target. With distinct objects the target is
// emptied on failure. With one object the result is built in a temporary object and copied over
// the object only on success; a failure leaves the object's bytes and position as they were.
// A refused argument (an empty source, a bad level kind) empties a distinct target as well.
template <typename Bytes, typename Operation>
int32_t run_on_objects(typename Bytes::handle target, typename Bytes::handle source, bool accepted,
                       Operation operation) {
  if (target != source) {
    if (accepted && Bytes::has_bytes(source) && operation(target, source)) return 1;
    Bytes::empty(target);
    return 0;
  }
  if (!accepted || !Bytes::has_bytes(source)) return 0;
  const uint32_t position = Bytes::position(source);
  const typename Bytes::handle temporary = Bytes::create();
  const bool ok =
      temporary != 0 && operation(temporary, source) && Bytes::replace(source, temporary);
  if (temporary != 0) Bytes::destroy(temporary);
  if (!ok) Bytes::set_position(source, position);
  return ok ? 1 : 0;
}

template <typename Bytes>
int32_t compress_objects(typename Bytes::handle target, typename Bytes::handle source,
                         uint32_t level_kind) {
  const int level = level_of_kind(level_kind);
  return run_on_objects<Bytes>(target, source, level != -2, [level](auto t, auto s) {
    return deflate_blocks<Bytes>(t, s, level);
  });
}

template <typename Bytes>
int32_t uncompress_objects(typename Bytes::handle target, typename Bytes::handle source) {
  return run_on_objects<Bytes>(target, source, true,
                               [](auto t, auto s) { return inflate_blocks<Bytes>(t, s); });
}

// ---- Buffers ------------------------------------------------------------------------------------

// Checks the buffer arguments, copies an overlapping source aside, runs the one-call operation and
// puts the source's bytes back when it fails. The operation gets the source to read and gives the
// space left in the target, or fails.
template <typename Operation>
int32_t run_on_buffers(uint64_t target_capacity, void* target, uint64_t source_size,
                       const void* source, uint64_t* written, Operation operation) {
  if (written == nullptr) return 0;
  *written = 0;
  if (target_capacity == 0 || target == nullptr || source_size == 0 || source == nullptr) return 0;
  // zlib counts bytes in 32 bits: a larger size would be cut short, not processed.
  if (target_capacity > libzext_max_buffer_size || source_size > libzext_max_buffer_size) return 0;

  const auto* target_start = static_cast<const uint8_t*>(target);
  const auto* source_start = static_cast<const uint8_t*>(source);
  const bool overlap =
      source_start < target_start + target_capacity && target_start < source_start + source_size;
  void* copy = nullptr;
  if (overlap) {
    copy = callmem_allocate_func(static_cast<uint32_t>(source_size), 1, "UNKNOWN", 0);
    if (copy == nullptr) return 0;
    callmem_copy(copy, source, static_cast<uint32_t>(source_size));
  }
  uint32_t left = 0;
  const bool ok = operation(static_cast<uint32_t>(target_capacity), static_cast<uint8_t*>(target),
                            static_cast<uint32_t>(source_size),
                            static_cast<const uint8_t*>(copy != nullptr ? copy : source), &left);
  if (copy != nullptr) {
    if (!ok) callmem_copy(const_cast<void*>(source), copy, static_cast<uint32_t>(source_size));
    callmem_deallocate_func(copy, "UNKNOWN", nullptr);
  }
  if (!ok) return 0;
  *written = target_capacity - left;
  return 1;
}

}  // namespace

int32_t libzext_unit_takeoff() { return unit_flag_takeoff(&unit_up); }

int32_t libzext_unit_landing() { return unit_flag_landing(&unit_up); }

int32_t libzext_unit_is_cruising() { return unit_up; }

int32_t libzext_compress_mstream(mstream_handle target, mstream_handle source,
                                 uint32_t level_kind) {
  if (mstream_object_is(target) == 0 || mstream_object_is(source) == 0) return 0;
  return compress_objects<stream_bytes>(target, source, level_kind);
}

int32_t libzext_uncompress_mstream(mstream_handle target, mstream_handle source) {
  if (mstream_object_is(target) == 0 || mstream_object_is(source) == 0) return 0;
  return uncompress_objects<stream_bytes>(target, source);
}

int32_t libzext_compress_mstring(mstring_handle target, mstring_handle source,
                                 uint32_t level_kind) {
  if (mstring_object_is(target) == 0 || mstring_object_is(source) == 0) return 0;
  return compress_objects<string_bytes>(target, source, level_kind);
}

int32_t libzext_uncompress_mstring(mstring_handle target, mstring_handle source) {
  if (mstring_object_is(target) == 0 || mstring_object_is(source) == 0) return 0;
  return uncompress_objects<string_bytes>(target, source);
}

int32_t libzext_compress_buffer(uint64_t target_capacity, void* target, uint64_t source_size,
                                const void* source, uint32_t level_kind, uint64_t* written) {
  const int level = level_of_kind(level_kind);
  if (level == -2) {
    if (written != nullptr) *written = 0;
    return 0;
  }
  return run_on_buffers(
      target_capacity, target, source_size, source, written,
      [level](uint32_t capacity, uint8_t* out, uint32_t size, const uint8_t* in, uint32_t* left) {
        z_stream zs{};
        if (libz_deflateInit_(&zs, level, ZLIB_VERSION, static_cast<int>(sizeof(z_stream))) !=
            Z_OK) {
          return false;
        }
        zs.next_in = const_cast<uint8_t*>(in);
        zs.avail_in = size;
        zs.next_out = out;
        zs.avail_out = capacity;
        const bool finished = libz_deflate(&zs, Z_FINISH) == Z_STREAM_END && zs.avail_in == 0;
        *left = zs.avail_out;
        const int ended = libz_deflateEnd(&zs);
        return finished && ended == Z_OK;
      });
}

int32_t libzext_uncompress_buffer(uint64_t target_capacity, void* target, uint64_t source_size,
                                  const void* source, uint64_t* written) {
  return run_on_buffers(
      target_capacity, target, source_size, source, written,
      [](uint32_t capacity, uint8_t* out, uint32_t size, const uint8_t* in, uint32_t* left) {
        z_stream zs{};
        zs.next_in = const_cast<uint8_t*>(in);
        zs.avail_in = size;
        if (libz_inflateInit_(&zs, ZLIB_VERSION, static_cast<int>(sizeof(z_stream))) != Z_OK) {
          return false;
        }
        zs.next_out = out;
        zs.avail_out = capacity;
        const bool finished = libz_inflate(&zs, Z_FINISH) == Z_STREAM_END && zs.avail_in == 0;
        *left = zs.avail_out;
        const int ended = libz_inflateEnd(&zs);
        return finished && ended == Z_OK;
      });
}
