// JPEG decoding of the decoder unit (libjpeg through the binding, then the planar conversion)
// against libjpeg-turbo decoding the same file straight to interleaved RGB, in the same run, on a
// 1024x768 baseline file written at start-up with libjpeg. Compare the items-per-second (pixels).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include <jpeglib.h>

#include "bmp/bmp.h"
#include "decjpg/decjpg.h"
#include "mstream/mstream.h"
#include "units/units.h"

namespace {

constexpr int width = 1024;
constexpr int height = 768;

const std::string& baseline() {
  static const std::string file = [] {
    std::mt19937 random(5);
    std::vector<uint8_t> rgb(size_t{width} * height * 3);
    for (int y = 0; y < height; ++y) {
      for (int x = 0; x < width; ++x) {
        uint8_t* p = &rgb[(size_t(y) * width + x) * 3];
        const int noise = static_cast<int>(random() % 17) - 8;
        p[0] = static_cast<uint8_t>(std::min(255, std::max(0, x * 255 / width + noise)));
        p[1] = static_cast<uint8_t>(std::min(255, std::max(0, y * 255 / height + noise)));
        p[2] = static_cast<uint8_t>(std::min(255, std::max(0, ((x ^ y) & 255) + noise)));
      }
    }
    jpeg_compress_struct info{};
    jpeg_error_mgr errors{};
    info.err = jpeg_std_error(&errors);
    jpeg_create_compress(&info);
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&info, &buffer, &size);
    info.image_width = width;
    info.image_height = height;
    info.input_components = 3;
    info.in_color_space = JCS_RGB;
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, 85, TRUE);
    jpeg_start_compress(&info, TRUE);
    while (info.next_scanline < info.image_height) {
      JSAMPROW row = &rgb[size_t(info.next_scanline) * width * 3];
      jpeg_write_scanlines(&info, &row, 1);
    }
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    std::string out(reinterpret_cast<char*>(buffer), size);
    std::free(buffer);
    return out;
  }();
  return file;
}

void BM_Kprt(benchmark::State& state) {
  const std::string& file = baseline();
  if (units_start_up(units_table(), units_up_to(unit_index_decjpg)) != 1) {
    state.SkipWithError("the units did not take off");
    return;
  }
  const bmp_handle bitmap = bmp_rgba_object_create();
  const mstream_handle stream = mstream_object_create();
  const buffer_record bytes{static_cast<uint32_t>(file.size()), const_cast<char*>(file.data())};
  mstream_write_from_buffer(stream, &bytes);
  const bmp_size maximum{2048, 2048};
  int32_t status = 0;
  for (auto _ : state) {
    decjpg_to_rgba(bitmap, stream, &maximum, &status);
    benchmark::ClobberMemory();
  }
  if (status != decjpg_status_decoded) state.SkipWithError("the decoder failed");
  state.SetItemsProcessed(state.iterations() * width * height);
  bmp_rgba_object_destroy(bitmap);
  mstream_object_destroy(stream);
  units_shut_down(units_table(), units_up_to(unit_index_decjpg));
}

void BM_Libjpeg(benchmark::State& state) {
  const std::string& file = baseline();
  std::vector<uint8_t> rgb(size_t{width} * height * 3);
  for (auto _ : state) {
    jpeg_decompress_struct info{};
    jpeg_error_mgr errors{};
    info.err = jpeg_std_error(&errors);
    jpeg_create_decompress(&info);
    jpeg_mem_src(&info, reinterpret_cast<const unsigned char*>(file.data()), file.size());
    jpeg_read_header(&info, TRUE);
    info.out_color_space = JCS_RGB;
    jpeg_start_decompress(&info);
    while (info.output_scanline < info.output_height) {
      JSAMPROW row = &rgb[size_t(info.output_scanline) * width * 3];
      jpeg_read_scanlines(&info, &row, 1);
    }
    jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * width * height);
}

BENCHMARK(BM_Kprt)->Name("Jpeg1024x768/kprt");
BENCHMARK(BM_Libjpeg)->Name("Jpeg1024x768/libjpeg-turbo");

}  // namespace
