// One of the library's picture decoders (decpng, decjpg) as a side of a benchmark row: the units up
// to the decoder run while it lives, the file waits in a byte stream, and each call decodes it into
// the same planar bitmap.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "bmp/bmp.h"
#include "mstream/mstream.h"
#include "units/units.h"

using bench_decode_function = int32_t (*)(bmp_handle, mstream_handle, const bmp_size*, int32_t*);

class bench_decoder {
 public:
  bench_decoder(unit_index unit, bench_decode_function decode, const void* file, size_t size)
      : unit_(unit), decode_(decode) {
    up_ = units_start_up(units_table(), units_up_to(unit)) == 1;
    bitmap_ = bmp_rgba_object_create();
    stream_ = mstream_object_create();
    const buffer_record bytes{static_cast<uint32_t>(size), const_cast<void*>(file)};
    mstream_write_from_buffer(stream_, &bytes);
  }
  ~bench_decoder() {
    bmp_rgba_object_destroy(bitmap_);
    mstream_object_destroy(stream_);
    if (up_) units_shut_down(units_table(), units_up_to(unit_));
  }
  bench_decoder(const bench_decoder&) = delete;
  bench_decoder& operator=(const bench_decoder&) = delete;

  // True when the file decoded.
  bool operator()() {
    const bmp_size maximum{2048, 2048};
    int32_t status = -1;
    const int32_t decoded = decode_(bitmap_, stream_, &maximum, &status);
    benchmark::ClobberMemory();
    return up_ && decoded == 1;
  }

  // The bitmap's pixels interleaved as RGBA.
  std::vector<uint8_t> rgba() const {
    uint8_t* planes[4] = {};
    uint32_t n = 0;
    bmp_rgba_get_data(bitmap_, nullptr, &n, &planes[0], &planes[1], &planes[2], &planes[3]);
    std::vector<uint8_t> out(size_t{n} * 4);
    for (uint32_t i = 0; i < n; ++i) {
      for (int k = 0; k < 4; ++k) out[size_t{i} * 4 + k] = planes[k][i];
    }
    return out;
  }

 private:
  unit_index unit_;
  bench_decode_function decode_;
  bool up_ = false;
  bmp_handle bitmap_ = 0;
  mstream_handle stream_ = 0;
};
