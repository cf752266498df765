// Encoding against its peers in the same run: PNG writing of a 640x480 RGBA picture against libpng
// writing the same pixels without filtering at compression level 9, and compression of a 4 MiB
// byte string at the best level against zlib's compress2 at level 9. Compare the bytes-per-second
// (input bytes) figures of each pair.
#include <benchmark/benchmark.h>
#include <png.h>
#include <zlib.h>

#include <algorithm>
#include <csetjmp>
#include <random>
#include <string>
#include <vector>

#include "bmp/bmp.h"
#include "libzext/libzext.h"
#include "makepng/makepng.h"
#include "mstream/mstream.h"
#include "mstring/mstring.h"
#include "units/units.h"

namespace {

// Inputs are generated once, on first use, and shared by both sides of each pair. The library
// benchmarks start their units, copy the input into a bitmap or byte string, then repeat a single
// encoding call; the peers do the same work with libpng and zlib into a vector. Besides speed,
// each benchmark reports the size of its last output, since a faster encoder may simply compress
// less.
constexpr int32_t width = 640;
constexpr int32_t height = 480;

// A photo-like picture: gradients with noise, and an alpha that fades across it. R, G, B, A
// interleaved.
const std::vector<uint8_t>& picture() {
  // A function-local static, so the lambda runs once and later calls return the same bytes. The
  // benchmarks fetch it before their timed loops.
  static const std::vector<uint8_t> rgba = [] {
    std::mt19937 random(7);
    std::vector<uint8_t> out(static_cast<size_t>(width) * height * 4);
    for (int32_t y = 0; y < height; ++y) {
      for (int32_t x = 0; x < width; ++x) {
        uint8_t* px = &out[(static_cast<size_t>(y) * width + x) * 4];
        // Noise of -12 to 12, added to red and green alone; blue stays a smooth diagonal gradient.
        const int noise = static_cast<int>(random() % 25) - 12;
        // The clamp matters at the edges: at x = 0 a noise of -12 would wrap to 244 in a byte, and
        // at x = 639 the sum can reach 254 + 12 = 266.
        px[0] = static_cast<uint8_t>(std::min(255, std::max(0, x * 255 / width + noise)));
        px[1] = static_cast<uint8_t>(std::min(255, std::max(0, y * 255 / height + noise)));
        px[2] = static_cast<uint8_t>(std::min(255, std::max(0, (x + y) * 255 / (width + height))));
        // Falls from 255 at x = 0 to 255 - 254 = 1 at x = 639, so no pixel is fully transparent.
        px[3] = static_cast<uint8_t>(std::max(1, 255 - x * 255 / width));
      }
    }
    return out;
  }();
  return rgba;
}

// Text-like bytes: words from a small vocabulary with numbers, 4 MiB, the byte-string limit.
const std::string& text() {
  static const std::string bytes = [] {
    std::string out;
    out.reserve(mstring_max_length);
    std::mt19937 random(11);
    static const char* const words[] = {"slide", "layer", "button",  "picture", "text",   "the",
                                        "of",    "and",   "kestrin", "site",    "window", "font"};
    while (out.size() < static_cast<size_t>(mstring_max_length)) {
      out += words[random() % 12];
      out += std::to_string(random() % 1000);
      out += (random() % 9 == 0) ? '\n' : ' ';
    }
    // The last word and number may run past the limit, so the surplus is cut to give exactly
    // mstring_max_length bytes.
    out.resize(mstring_max_length);
    return out;
  }();
  return bytes;
}

void BM_Makepng(benchmark::State& state) {
  const std::vector<uint8_t>& rgba = picture();
  // Tested before any handle is made, so the early return has nothing to destroy.
  if (units_start_up(units_table(), units_up_to(unit_index_makepng)) != 1) {
    state.SkipWithError("the units did not take off");
    return;
  }
  const bmp_handle bitmap = bmp_rgba_object_create();
  const bmp_size size{width, height};
  bmp_rgba_init(bitmap, &size, 0, nullptr, 0);
  uint8_t* p[4] = {};
  uint32_t n = 0;
  bmp_rgba_get_data(bitmap, nullptr, &n, &p[0], &p[1], &p[2], &p[3]);
  // Splits the interleaved picture into the bitmap's four planes before the loop, so this
  // conversion is not timed.
  for (uint32_t i = 0; i < n; ++i) {
    for (int k = 0; k < 4; ++k) p[k][i] = rgba[4 * i + k];
  }
  const mstream_handle stream = mstream_object_create();
  for (auto _ : state) {
    if (makepng_mstream_from_bmp_rgba(stream, bitmap, nullptr, 0) != 1) {
      state.SkipWithError("the PNG writer failed");
      break;
    }
    benchmark::ClobberMemory();
  }
  state.counters["file_bytes"] = mstream_get_size(stream);
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(rgba.size()));
  bmp_rgba_object_destroy(bitmap);
  mstream_object_destroy(stream);
  units_shut_down(units_table(), units_up_to(unit_index_makepng));
}

// libpng delivers the file in pieces through this callback. The io pointer is the vector
// registered with png_set_write_fn, and appending keeps the pieces in order.
void append_to_vector(png_structp png, png_bytep data, png_size_t length) {
  auto* out = static_cast<std::vector<uint8_t>*>(png_get_io_ptr(png));
  out->insert(out->end(), data, data + length);
}

// Passing null instead would make libpng fall back to its stdio flush, which would treat the
// vector's address as a FILE pointer.
void flush_nothing(png_structp) {}

void BM_Libpng(benchmark::State& state) {
  const std::vector<uint8_t>& rgba = picture();
  // Row pointers into the shared picture, 2,560 bytes apart. The cast only satisfies libpng's
  // parameter type; writing leaves the rows unchanged.
  std::vector<png_bytep> rows(height);
  for (int32_t y = 0; y < height; ++y) {
    rows[y] = const_cast<png_bytep>(&rgba[static_cast<size_t>(y) * width * 4]);
  }
  std::vector<uint8_t> out;
  for (auto _ : state) {
    // Clearing keeps the capacity, so after the first iteration the appends no longer pay for
    // growth.
    out.clear();
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    // libpng reports errors by jumping back here. The jump buffer belongs to the write struct,
    // which is new in each iteration, so it has to be set each time.
    if (setjmp(png_jmpbuf(png))) {
      state.SkipWithError("libpng failed");
      png_destroy_write_struct(&png, &info);
      break;
    }
    png_set_write_fn(png, &out, &append_to_vector, &flush_nothing);
    png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_NONE);
    png_set_compression_level(png, 9);
    // The output function, filter, level and header must be in place before png_write_info, which
    // starts writing the file.
    png_set_IHDR(png, info, width, height, 8, PNG_COLOR_TYPE_RGB_ALPHA, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    png_write_image(png, rows.data());
    png_write_end(png, nullptr);
    // Creating and freeing the two structs in each iteration counts towards libpng's time.
    png_destroy_write_struct(&png, &info);
    benchmark::ClobberMemory();
  }
  state.counters["file_bytes"] = static_cast<double>(out.size());
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(rgba.size()));
}

void BM_LibzextCompressMstring(benchmark::State& state) {
  const std::string& bytes = text();
  if (units_start_up(units_table(), units_up_to(unit_index_libzext)) != 1) {
    state.SkipWithError("the units did not take off");
    return;
  }
  const mstring_handle source = mstring_object_create();
  const mstring_handle target = mstring_object_create();
  const buffer_record buffer{static_cast<uint32_t>(bytes.size()), const_cast<char*>(bytes.data())};
  mstring_load_from_buffer(source, &buffer);
  for (auto _ : state) {
    if (libzext_compress_mstring(target, source, libzext_level_best) != 1) {
      state.SkipWithError("the compression failed");
      break;
    }
    benchmark::ClobberMemory();
  }
  state.counters["compressed_bytes"] = mstring_length(target);
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(bytes.size()));
  mstring_object_destroy(source);
  mstring_object_destroy(target);
  units_shut_down(units_table(), units_up_to(unit_index_libzext));
}

void BM_Compress2(benchmark::State& state) {
  const std::string& bytes = text();
  // compressBound gives the worst-case size, so compress2 cannot run out of room even on data that
  // does not shrink.
  std::vector<uint8_t> out(compressBound(bytes.size()));
  uLongf size = 0;
  for (auto _ : state) {
    // compress2 reads size as the room available and overwrites it with the compressed length.
    // Without this reset the second iteration would offer only the length of the first result.
    size = out.size();
    if (compress2(out.data(), &size, reinterpret_cast<const Bytef*>(bytes.data()), bytes.size(),
                  Z_BEST_COMPRESSION) != Z_OK) {
      state.SkipWithError("compress2 failed");
      break;
    }
    benchmark::ClobberMemory();
  }
  state.counters["compressed_bytes"] = static_cast<double>(size);
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(bytes.size()));
}

BENCHMARK(BM_Makepng)->Name("PngRgba640x480/kprt")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Libpng)->Name("PngRgba640x480/libpng")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LibzextCompressMstring)->Name("Compress4MiB/kprt")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Compress2)->Name("Compress4MiB/compress2")->Unit(benchmark::kMillisecond);

}  // namespace
