// Fuzz target of the PNG decoder: the first two bytes pick the largest size accepted; the rest is the
// file. Every input must end with a status, a decoded picture within that size, and every heap block
// but the bitmap's pixels given back.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "bmp/bmp.h"
#include "callmem/callmem.h"
#include "decpng/decpng.h"
#include "mstream/mstream.h"
#include "units/units.h"

namespace {

struct objects {
  objects() {
    if (units_start_up(units_table(), units_up_to(unit_index_decpng)) != 1) std::abort();
    bitmap = bmp_rgba_object_create();
    stream = mstream_object_create();
    if (bitmap == 0 || stream == 0) std::abort();
  }
  bmp_handle bitmap = 0;
  mstream_handle stream = 0;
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
  const int32_t side = 1 + static_cast<int32_t>((data[0] << 8 | data[1]) % 2048);
  const bmp_size maximum{side, side};
  buffer_record file{static_cast<uint32_t>(size - 2), const_cast<uint8_t*>(data + 2)};
  if (mstream_set_size(o.stream, 0) != 1 || mstream_write_from_buffer(o.stream, &file) != 1 ||
      mstream_set_position(o.stream, 0) != 1) {
    std::abort();
  }
  const uint64_t blocks_before = blocks_in_use();
  int32_t status = 0;
  const int32_t decoded = decpng_to_rgba(o.bitmap, o.stream, &maximum, &status);
  if ((decoded == 1) != (status == decpng_status_decoded)) std::abort();
  if (decoded == 1) {
    bmp_size got{};
    uint32_t pixels = 0;
    uint8_t* planes[4] = {};
    if (bmp_rgba_get_data(o.bitmap, &got, &pixels, &planes[0], &planes[1], &planes[2], &planes[3]) != 1) {
      std::abort();
    }
    if (got.width < 1 || got.width > side || got.height < 1 || got.height > side) std::abort();
  }
  bmp_rgba_clear(o.bitmap);
  if (blocks_in_use() > blocks_before) std::abort();
  return 0;
}
