// Deep copy of a rendered slide against memcpy of the same bytes: a 640 x 480 picture and 32
// rollover rows of 4 pieces, each piece a 64 x 48 picture with its mask. The peer copies as many
// bytes as those bitmaps hold into one block that already exists, so the ratio shows the cost of
// the objects and blocks the copy creates.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "bmp/bmp.h"
#include "units/units.h"
#include "xrepresentation/xrepresentation.h"

namespace {

struct units_up {
  units_up() { ok_ = units_start_up(units_table(), units_up_to(unit_index_xbutton)) == 1; }
  ~units_up() {
    if (ok_) units_shut_down(units_table(), units_up_to(unit_index_xbutton));
  }
  bool ok_;
};

constexpr int32_t rows = 32;
constexpr int32_t pieces = 4;

bmp_handle picture(int32_t w, int32_t h) {
  const bmp_handle b = bmp_rgba_object_create();
  const bmp_size size{w, h};
  const bmp_color color{10, 20, 30};
  bmp_rgba_init(b, &size, 1, &color, 200);
  return b;
}

bmp_handle mask(int32_t w, int32_t h) {
  const bmp_handle b = bmp_m_object_create();
  const bmp_size size{w, h};
  bmp_m_init(b, &size, 1, 1);
  return b;
}

// The source representation, and the byte count of its bitmaps (4 planes a picture, a bit a mask
// pixel).
uint32_t make_source(size_t* bytes) {
  const uint32_t h = xrepresentation_object_create();
  const bmp_handle main_picture = picture(640, 480);
  const xrepresentation_raw_data raw{640, 480, main_picture, 0, 0, 640, 480, 320, 240};
  xrepresentation_set_raw_data(h, &raw);
  bmp_rgba_object_destroy(main_picture);
  *bytes = size_t{640} * 480 * 4;
  xrepresentation_set_rollover_extent(h, rows);
  const bmp_handle p = picture(64, 48);
  const bmp_handle m = mask(64, 48);
  for (int32_t i = 0; i < rows; ++i) {
    const xrepresentation_rollover_data row{i * 16, i * 8, 64, 48};
    xrepresentation_set_rollover_data(h, &row);
    xrepresentation_set_piece_extent(h, i, pieces);
    for (int32_t k = 0; k < pieces; ++k) {
      const xrepresentation_piece_data piece{101 + k % 3, i * 16, i * 8, 64, 48, m, p};
      xrepresentation_set_piece_data(h, i, &piece);
      *bytes += size_t{64} * 48 * 4 + (64 * 48 + 7) / 8;
    }
  }
  bmp_rgba_object_destroy(p);
  bmp_m_object_destroy(m);
  return h;
}

void BM_XrepresentationFullCopy(benchmark::State& state) {
  units_up up;
  size_t bytes = 0;
  const uint32_t source = make_source(&bytes);
  const uint32_t target = xrepresentation_object_create();
  for (auto _ : state) {
    if (xrepresentation_full_copy(target, source) != 1) state.SkipWithError("copy failed");
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
  xrepresentation_object_destroy(target);
  xrepresentation_object_destroy(source);
}
BENCHMARK(BM_XrepresentationFullCopy);

void BM_MemcpyOfTheSameBytes(benchmark::State& state) {
  size_t bytes = 0;
  {
    units_up up;
    const uint32_t source = make_source(&bytes);
    xrepresentation_object_destroy(source);
  }
  const std::vector<uint8_t> from(bytes, 7);
  std::vector<uint8_t> to(bytes);
  for (auto _ : state) {
    std::memcpy(to.data(), from.data(), bytes);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
}
BENCHMARK(BM_MemcpyOfTheSameBytes);

}  // namespace
