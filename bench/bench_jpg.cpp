// JPEG decoding of the decoder unit (libjpeg through the binding, then the planar bitmap) against
// libjpeg-turbo decoding the same file straight to interleaved RGBA (JCS_EXT_RGBA, every row of the
// output offered at each call), each row with its peer in one program (bench_pair.h: warm,
// interleaved, best of 9). Two 1024x768 files (4:2:0, quality 85) written at start-up with libjpeg:
// baseline and progressive. Before the rows run, both decoders' pixels are compared. Read the ratio
// counter (peer / ours).
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include <jpeglib.h>

#include "bench_decoder.h"
#include "bench_pair.h"
#include "decjpg/decjpg.h"

namespace {

constexpr int width = 1024;
constexpr int height = 768;

std::string encode(bool progressive) {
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
  if (progressive) jpeg_simple_progression(&info);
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
}

// libjpeg-turbo into interleaved RGBA.
class libjpeg_decoder {
 public:
  explicit libjpeg_decoder(const std::string& file)
      : file_(file), rgba_(size_t{width} * height * 4), rows_(height) {
    for (int y = 0; y < height; ++y) rows_[y] = &rgba_[size_t(y) * width * 4];
  }

  bool operator()() {
    jpeg_decompress_struct info{};
    jpeg_error_mgr errors{};
    info.err = jpeg_std_error(&errors);
    jpeg_create_decompress(&info);
    jpeg_mem_src(&info, reinterpret_cast<const unsigned char*>(file_.data()), file_.size());
    jpeg_read_header(&info, TRUE);
    info.out_color_space = JCS_EXT_RGBA;
    jpeg_start_decompress(&info);
    const bool whole = info.output_width == width && info.output_height == height;
    while (whole && info.output_scanline < info.output_height) {
      jpeg_read_scanlines(&info, &rows_[info.output_scanline], info.output_height - info.output_scanline);
    }
    jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
    benchmark::ClobberMemory();
    return whole;
  }

  const std::vector<uint8_t>& rgba() const { return rgba_; }

 private:
  const std::string& file_;
  std::vector<uint8_t> rgba_;
  std::vector<JSAMPROW> rows_;
};

void BM_Pair(benchmark::State& state, bool progressive) {
  const std::string file = encode(progressive);
  bench_decoder ours(unit_index_decjpg, decjpg_to_rgba, file.data(), file.size());
  libjpeg_decoder peer(file);
  if (!ours() || !peer() || ours.rgba() != peer.rgba()) {
    state.SkipWithError("the decoders disagree or failed");
    return;
  }
  bench_pair::run(state, [&] { return ours(); }, [&] { return peer(); });
  state.SetItemsProcessed(state.iterations() * width * height);
}

BENCHMARK_CAPTURE(BM_Pair, baseline, false)
    ->Name("Baseline1024x768/kprt-vs-libjpeg-turbo")
    ->UseManualTime()
    ->Iterations(1);
BENCHMARK_CAPTURE(BM_Pair, progressive, true)
    ->Name("Progressive1024x768/kprt-vs-libjpeg-turbo")
    ->UseManualTime()
    ->Iterations(1);

}  // namespace
