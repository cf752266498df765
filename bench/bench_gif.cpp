// GIF decoding of the decoder unit against giflib (DGifSlurp, then the palette expanded to RGBA) in
// the same run, on two 640x480 256-colour files written at start-up with giflib's encoder: one
// progressive, one interlaced. Compare the items-per-second (pixels) figures of each pair.
#include <benchmark/benchmark.h>
#include <gif_lib.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "bmp/bmp.h"
#include "decgif/decgif.h"
#include "mstream/mstream.h"
#include "units/units.h"

namespace {

constexpr int width = 640;
constexpr int height = 480;

// A photo-like picture: gradients with noise over a 256-entry palette.
std::string encode(bool interlaced) {
  // The fixed seed makes every call draw the same noise, so the plain and the interlaced file hold
  // the same pixels and differ only in row order.
  std::mt19937 random(11);
  std::vector<GifPixelType> indexes(size_t{width} * height);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const int noise = static_cast<int>(random() % 9) - 4;
      // The gradient wraps at 256 and the noise, -4 to 4, is clamped instead of wrapping. At x =
      // 639, y = 479 the sum 127 + 159 = 286 gives 30, so the index lies between 26 and 34.
      indexes[size_t(y) * width + x] =
          static_cast<GifPixelType>(std::min(255, std::max(0, (x / 5 + y / 3) % 256 + noise)));
    }
  }
  std::vector<GifColorType> colours(256);
  for (int i = 0; i < 256; ++i) {
    colours[i] = {static_cast<GifByteType>(i), static_cast<GifByteType>((i * 3) & 0xFF),
                  static_cast<GifByteType>(255 - i)};
  }
  std::string out;
  // EGifOpen stores &out as UserData, which is how this captureless callback finds the string.
  // giflib takes a count other than n as a failed write.
  auto write = [](GifFileType* file, const GifByteType* bytes, int n) -> int {
    static_cast<std::string*>(file->UserData)->append(reinterpret_cast<const char*>(bytes), n);
    return n;
  };
  int error = 0;
  GifFileType* file = EGifOpen(&out, write, &error);
  ColorMapObject* map = GifMakeMapObject(256, colours.data());
  EGifPutScreenDesc(file, width, height, 8, 0, map);
  EGifPutImageDesc(file, 0, 0, width, height, interlaced, nullptr);
  // The encoder stores rows in the order it receives them and the interlace argument only sets the
  // descriptor's flag, so the four passes must be fed by hand: 60 + 60 + 120 + 240 = 480 rows.
  if (interlaced) {
    const int starts[4] = {0, 4, 2, 1};
    const int steps[4] = {8, 8, 4, 2};
    for (int pass = 0; pass < 4; ++pass) {
      for (int y = starts[pass]; y < height; y += steps[pass]) {
        EGifPutLine(file, indexes.data() + size_t(y) * width, width);
      }
    }
  } else {
    for (int y = 0; y < height; ++y) EGifPutLine(file, indexes.data() + size_t(y) * width, width);
  }
  // Closing writes the GIF trailer through the callback, so out is complete only after this call.
  EGifCloseFile(file, &error);
  GifFreeMapObject(map);
  return out;
}

const std::string& plain() {
  // Encoded on the first call and kept until the program ends, so the references and raw pointers
  // taken from it stay valid through every run.
  static const std::string file = encode(false);
  return file;
}

const std::string& interlaced() {
  static const std::string file = encode(true);
  return file;
}

void BM_Kprt(benchmark::State& state, const std::string& (*source)()) {
  const std::string& file = source();
  // The units must be up before the bitmap and stream are created, and go down only after both are
  // destroyed.
  if (units_start_up(units_table(), units_up_to(unit_index_decgif)) != 1) {
    state.SkipWithError("the units did not take off");
    return;
  }
  const bmp_handle bitmap = bmp_rgba_object_create();
  const mstream_handle stream = mstream_object_create();
  // The record refers to the static string's bytes without owning them; the stream is filled once,
  // outside the timed loop.
  const buffer_record bytes{static_cast<uint32_t>(file.size()), const_cast<char*>(file.data())};
  mstream_write_from_buffer(stream, &bytes);
  const bmp_size maximum{2048, 2048};
  int32_t status = 0;
  for (auto _ : state) {
    decgif_to_rgba(bitmap, stream, &maximum, &status);
    benchmark::ClobberMemory();
  }
  if (status != decgif_status_decoded) state.SkipWithError("the decoder failed");
  state.SetItemsProcessed(state.iterations() * width * height);
  bmp_rgba_object_destroy(bitmap);
  mstream_object_destroy(stream);
  units_shut_down(units_table(), units_up_to(unit_index_decgif));
}

// Read position over an encoded file; each iteration makes a new one so that decoding restarts at
// byte 0.
struct reader {
  const std::string* bytes;
  size_t at;
};

int read_memory(GifFileType* file, GifByteType* out, int n) {
  auto* r = static_cast<reader*>(file->UserData);
  // at never passes the size, so the subtraction cannot wrap. With 10 bytes left and n = 256, 10
  // are copied and returned; at the end the result is 0.
  const size_t count = std::min<size_t>(static_cast<size_t>(n), r->bytes->size() - r->at);
  std::memcpy(out, r->bytes->data() + r->at, count);
  r->at += count;
  return static_cast<int>(count);
}

void BM_Giflib(benchmark::State& state, const std::string& (*source)()) {
  const std::string& file = source();
  std::vector<uint8_t> rgba(size_t{width} * height * 4);
  for (auto _ : state) {
    reader r{&file, 0};
    int error = 0;
    GifFileType* gif = DGifOpen(&r, read_memory, &error);
    if (gif == nullptr || DGifSlurp(gif) != GIF_OK) {
      state.SkipWithError("giflib failed");
      break;
    }
    const SavedImage& image = gif->SavedImages[0];
    // An image's own palette takes precedence over the screen's. encode passes no image palette,
    // so these files use SColorMap.
    const ColorMapObject* map = image.ImageDesc.ColorMap != nullptr ? image.ImageDesc.ColorMap
                                                                    : gif->SColorMap;
    const size_t count = size_t(image.ImageDesc.Width) * image.ImageDesc.Height;
    // DGifSlurp has already put interlaced rows into display order, so one linear pass serves both
    // files.
    for (size_t i = 0; i < count; ++i) {
      const GifColorType& c = map->Colors[image.RasterBits[i]];
      rgba[4 * i] = c.Red;
      rgba[4 * i + 1] = c.Green;
      rgba[4 * i + 2] = c.Blue;
      rgba[4 * i + 3] = 255;
    }
    // This frees the raster and palette that image and map refer to, so it must follow the
    // expansion.
    DGifCloseFile(gif, &error);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * width * height);
}

// The capture holds the function's address, so encoding waits until a benchmark body calls it.
BENCHMARK_CAPTURE(BM_Kprt, plain, &plain)->Name("Gif640x480/kprt");
BENCHMARK_CAPTURE(BM_Giflib, plain, &plain)->Name("Gif640x480/giflib");
BENCHMARK_CAPTURE(BM_Kprt, interlaced, &interlaced)->Name("Gif640x480Interlaced/kprt");
BENCHMARK_CAPTURE(BM_Giflib, interlaced, &interlaced)->Name("Gif640x480Interlaced/giflib");

}  // namespace
