// Fuzz target of image decoding: the first byte picks the extension that orders the decoders (none,
// ".png", ".jpg", ".gif") and, with the second, the largest size accepted; the rest is the file. Every
// input must end with a status, within the bitmap's bounds, and give every heap block back.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "bmp/bmp.h"
#include "callmem/callmem.h"
#include "decimage/decimage.h"
#include "mstream/mstream.h"
#include "units/units.h"
#include "ustring/ustring.h"

namespace {

constexpr const char* extensions[] = {nullptr, ".png", ".jpg", ".gif"};

struct objects {
  objects() {
    if (units_start_up(units_table(), units_up_to(unit_index_decimage)) != 1) std::abort();
    bitmap = bmp_rgba_object_create();
    stream = mstream_object_create();
    for (uint32_t k = 1; k < 4; ++k) {
      extension[k] = ustring_object_create();
      if (ustring_from_string(extension[k], extensions[k], 0) != 1) std::abort();
    }
    if (bitmap == 0 || stream == 0) std::abort();
  }
  bmp_handle bitmap = 0;
  mstream_handle stream = 0;
  ustring extension[4] = {};
};

uint64_t blocks_in_use() {
  callmem_usage usage{};
  callmem_get_usage(&usage);
  return usage.blocks_in_use;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static objects o;
  if (size < 3) return 0;
  const uint32_t extension = data[0] & 3;
  const int32_t side = 1 + static_cast<int32_t>(((data[0] >> 2) << 8 | data[1]) % 2048);
  const bmp_size maximum{side, side};
  buffer_record file{static_cast<uint32_t>(size - 2), const_cast<uint8_t*>(data + 2)};
  if (mstream_set_size(o.stream, 0) != 1 || mstream_write_from_buffer(o.stream, &file) != 1 ||
      mstream_set_position(o.stream, 0) != 1) {
    std::abort();
  }
  const uint64_t blocks_before = blocks_in_use();
  decimage_format format = 0;
  decimage_status status = decimage_status_working;
  const int32_t decoded = decimage_decode_image_from_stream(o.bitmap, o.stream, o.extension[extension],
                                                            &maximum, &format, &status);
  if (status == decimage_status_working) std::abort();
  if ((decoded == 1) != (status == decimage_status_decoded)) std::abort();
  if (decoded == 1) {
    bmp_size got{};
    uint32_t pixels = 0;
    uint8_t* planes[4] = {};
    if (bmp_rgba_get_data(o.bitmap, &got, &pixels, &planes[0], &planes[1], &planes[2], &planes[3]) != 1) {
      std::abort();
    }
    if (got.width < 1 || got.width > side || got.height < 1 || got.height > side) std::abort();
  }
  // The bitmap's pixels are the only blocks an image may keep; the decoders' own must be back.
  bmp_rgba_clear(o.bitmap);
  if (blocks_in_use() > blocks_before) std::abort();
  return 0;
}
