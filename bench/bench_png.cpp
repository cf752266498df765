// PNG decoding of the decoder unit against libpng's simplified API (png_image_finish_read to
// RGBA) in the same run, on two files written at start-up with libpng: a photo-like 768x512 RGB
// picture (noise over gradients) and a flat 640x480 screenshot-like one. Compare the
// items-per-second (pixels) figures of each pair.
#include <benchmark/benchmark.h>
#include <png.h>

#include <cstring>
#include <random>
#include <vector>

#include "bmp/bmp.h"
#include "decpng/decpng.h"
#include "mstream/mstream.h"
#include "units/units.h"

namespace {

struct picture {
  int32_t width;
  int32_t height;
  std::vector<uint8_t> png;
};

std::vector<uint8_t> encode(int32_t width, int32_t height, const std::vector<uint8_t>& rgb) {
  png_image image;
  std::memset(&image, 0, sizeof(image));
  image.version = PNG_IMAGE_VERSION;
  image.width = static_cast<png_uint_32>(width);
  image.height = static_cast<png_uint_32>(height);
  image.format = PNG_FORMAT_RGB;
  png_alloc_size_t size = 0;
  png_image_write_to_memory(&image, nullptr, &size, 0, rgb.data(), 0, nullptr);
  std::vector<uint8_t> out(size);
  png_image_write_to_memory(&image, out.data(), &size, 0, rgb.data(), 0, nullptr);
  out.resize(size);
  return out;
}

const picture& photo() {
  static const picture p = [] {
    constexpr int32_t w = 768;
    constexpr int32_t h = 512;
    std::mt19937 random(7);
    std::vector<uint8_t> rgb(static_cast<size_t>(w) * h * 3);
    for (int32_t y = 0; y < h; ++y) {
      for (int32_t x = 0; x < w; ++x) {
        uint8_t* px = &rgb[(static_cast<size_t>(y) * w + x) * 3];
        const int noise = static_cast<int>(random() % 25) - 12;
        px[0] = static_cast<uint8_t>(std::min(255, std::max(0, x * 255 / w + noise)));
        px[1] = static_cast<uint8_t>(std::min(255, std::max(0, y * 255 / h + noise)));
        px[2] = static_cast<uint8_t>(std::min(255, std::max(0, (x + y) * 255 / (w + h) + noise)));
      }
    }
    return picture{w, h, encode(w, h, rgb)};
  }();
  return p;
}

const picture& screenshot() {
  static const picture p = [] {
    constexpr int32_t w = 640;
    constexpr int32_t h = 480;
    std::vector<uint8_t> rgb(static_cast<size_t>(w) * h * 3, 236);
    for (int32_t y = 0; y < h; ++y) {
      for (int32_t x = 0; x < w; ++x) {
        uint8_t* px = &rgb[(static_cast<size_t>(y) * w + x) * 3];
        if (y < 24) px[0] = px[1] = px[2] = 60;                         // title bar
        if (x < 120 && y >= 24) px[2] = 250;                             // side panel
        if (y >= 40 && (y % 18) < 10 && x > 140 && (x / 7) % 3 != 0) {  // lines of "text"
          px[0] = px[1] = px[2] = 20;
        }
      }
    }
    return picture{w, h, encode(w, h, rgb)};
  }();
  return p;
}

void BM_Kprt(benchmark::State& state, const picture& (*source)()) {
  const picture& p = source();
  if (units_start_up(units_table(), units_up_to(unit_index_decpng)) != 1) {
    state.SkipWithError("the units did not take off");
    return;
  }
  const bmp_handle bitmap = bmp_rgba_object_create();
  const mstream_handle stream = mstream_object_create();
  const buffer_record bytes{static_cast<uint32_t>(p.png.size()), const_cast<uint8_t*>(p.png.data())};
  mstream_write_from_buffer(stream, &bytes);
  const bmp_size maximum{2048, 2048};
  int32_t status = 0;
  for (auto _ : state) {
    decpng_to_rgba(bitmap, stream, &maximum, &status);
    benchmark::ClobberMemory();
  }
  if (status != decpng_status_decoded) state.SkipWithError("the decoder failed");
  state.SetItemsProcessed(state.iterations() * p.width * p.height);
  bmp_rgba_object_destroy(bitmap);
  mstream_object_destroy(stream);
  units_shut_down(units_table(), units_up_to(unit_index_decpng));
}

void BM_Libpng(benchmark::State& state, const picture& (*source)()) {
  const picture& p = source();
  std::vector<uint8_t> out(static_cast<size_t>(p.width) * p.height * 4);
  for (auto _ : state) {
    png_image image;
    std::memset(&image, 0, sizeof(image));
    image.version = PNG_IMAGE_VERSION;
    png_image_begin_read_from_memory(&image, p.png.data(), p.png.size());
    image.format = PNG_FORMAT_RGBA;
    if (png_image_finish_read(&image, nullptr, out.data(), 0, nullptr) == 0) {
      state.SkipWithError("libpng failed");
      break;
    }
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * p.width * p.height);
}

BENCHMARK_CAPTURE(BM_Kprt, photo, &photo)->Name("Photo768x512/kprt");
BENCHMARK_CAPTURE(BM_Libpng, photo, &photo)->Name("Photo768x512/libpng");
BENCHMARK_CAPTURE(BM_Kprt, screenshot, &screenshot)->Name("Screenshot640x480/kprt");
BENCHMARK_CAPTURE(BM_Libpng, screenshot, &screenshot)->Name("Screenshot640x480/libpng");

}  // namespace
