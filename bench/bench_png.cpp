// PNG decoding of the decoder unit against libpng 1.6 decoding the same file to interleaved 8-bit
// RGBA (png_read_image after the expansions to RGBA: palette and grey to RGB, 16 bits stripped to
// their high byte, an opaque alpha added, Adam7 passes combined), each row with its peer in one
// program (bench_pair.h: warm, interleaved, best of 9). Six files written at start-up with libpng:
//   Photo: 768x512 RGB, noise over gradients, every row with the Paeth filter;
//   FlatUi: 640x480 RGB screenshot-like, libpng's own filter choice;
//   Palette: 640x480 with 8-bit palette indices (flat areas and dither);
//   Grey16: 512x512 16-bit grey; Rgb16: 512x384 16-bit RGB;
//   Adam7: 640x480 interlaced RGBA photo.
// Before the rows run, both decoders' pixels are compared. Read the ratio counter (peer / ours).
#include <png.h>

#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <random>
#include <vector>

#include "bench_decoder.h"
#include "bench_pair.h"
#include "decpng/decpng.h"

namespace {

struct picture {
  uint32_t width = 0;
  uint32_t height = 0;
  std::vector<uint8_t> png;
};

// How a picture is written.
struct layout {
  uint32_t width;
  uint32_t height;
  int depth;
  int colour;     // PNG_COLOR_TYPE_...
  int filters;    // PNG_FILTER_... mask, 0 for libpng's default
  bool interlaced;
};

void append_bytes(png_structp png, png_bytep data, png_size_t size) {
  auto* out = static_cast<std::vector<uint8_t>*>(png_get_io_ptr(png));
  out->insert(out->end(), data, data + size);
}

void no_flush(png_structp) {}

// rows: the samples of each row as libpng takes them (16-bit samples big-endian).
picture encode(const layout& l, const std::vector<std::vector<uint8_t>>& rows,
               const std::vector<png_color>& palette = {}) {
  picture p{l.width, l.height, {}};
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    std::fprintf(stderr, "libpng could not write a picture\n");
    return p;
  }
  png_set_write_fn(png, &p.png, append_bytes, no_flush);
  png_set_IHDR(png, info, l.width, l.height, l.depth, l.colour,
               l.interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  if (!palette.empty()) png_set_PLTE(png, info, palette.data(), static_cast<int>(palette.size()));
  if (l.filters != 0) png_set_filter(png, PNG_FILTER_TYPE_BASE, l.filters);
  png_write_info(png, info);
  std::vector<png_bytep> pointers;
  for (const auto& row : rows) pointers.push_back(const_cast<png_bytep>(row.data()));
  png_write_image(png, pointers.data());
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return p;
}

uint8_t clamp8(int v) { return static_cast<uint8_t>(std::min(255, std::max(0, v))); }

// Noise over gradients, as a camera picture of a smooth scene; channels 3 or 4.
std::vector<std::vector<uint8_t>> photo_rows(uint32_t w, uint32_t h, int channels, unsigned seed) {
  std::mt19937 random(seed);
  std::vector<std::vector<uint8_t>> rows(h, std::vector<uint8_t>(size_t{w} * channels));
  for (uint32_t y = 0; y < h; ++y) {
    for (uint32_t x = 0; x < w; ++x) {
      uint8_t* px = &rows[y][size_t{x} * channels];
      const int noise = static_cast<int>(random() % 25) - 12;
      px[0] = clamp8(static_cast<int>(x * 255 / w) + noise);
      px[1] = clamp8(static_cast<int>(y * 255 / h) + noise);
      px[2] = clamp8(static_cast<int>((x + y) * 255 / (w + h)) + noise);
      if (channels == 4) px[3] = clamp8(static_cast<int>(128 + x * 127 / w) + noise / 2);
    }
  }
  return rows;
}

picture photo() {
  return encode({768, 512, 8, PNG_COLOR_TYPE_RGB, PNG_FILTER_PAETH, false}, photo_rows(768, 512, 3, 7));
}

picture flat_ui() {
  constexpr uint32_t w = 640;
  constexpr uint32_t h = 480;
  std::vector<std::vector<uint8_t>> rows(h, std::vector<uint8_t>(w * 3, 236));
  for (uint32_t y = 0; y < h; ++y) {
    for (uint32_t x = 0; x < w; ++x) {
      uint8_t* px = &rows[y][x * 3];
      if (y < 24) px[0] = px[1] = px[2] = 60;                         // title bar
      if (x < 120 && y >= 24) px[2] = 250;                             // side panel
      if (y >= 40 && (y % 18) < 10 && x > 140 && (x / 7) % 3 != 0) {  // lines of "text"
        px[0] = px[1] = px[2] = 20;
      }
    }
  }
  return encode({w, h, 8, PNG_COLOR_TYPE_RGB, 0, false}, rows);
}

picture palette() {
  constexpr uint32_t w = 640;
  constexpr uint32_t h = 480;
  std::vector<png_color> colours(256);
  for (int i = 0; i < 256; ++i) {
    colours[i] = {static_cast<png_byte>(i), static_cast<png_byte>(255 - i), static_cast<png_byte>(i * 7)};
  }
  std::mt19937 random(11);
  std::vector<std::vector<uint8_t>> rows(h, std::vector<uint8_t>(w));
  for (uint32_t y = 0; y < h; ++y) {
    for (uint32_t x = 0; x < w; ++x) {
      const uint32_t area = (x / 80 + y / 60 * 8) * 3;
      rows[y][x] = static_cast<uint8_t>((y / 60) % 2 == 0 ? area : area + random() % 4);
    }
  }
  return encode({w, h, 8, PNG_COLOR_TYPE_PALETTE, 0, false}, rows, colours);
}

// 16-bit samples: a gradient with noise in the low byte and some in the high byte.
picture sixteen_bits(uint32_t w, uint32_t h, int channels) {
  std::mt19937 random(3);
  std::vector<std::vector<uint8_t>> rows(h, std::vector<uint8_t>(size_t{w} * channels * 2));
  for (uint32_t y = 0; y < h; ++y) {
    for (uint32_t x = 0; x < w; ++x) {
      for (int c = 0; c < channels; ++c) {
        const uint32_t base = (c == 0 ? x * 65535 / w : c == 1 ? y * 65535 / h : (x + y) * 32767 / (w + h));
        const uint32_t v = std::min<uint32_t>(65535, base + random() % 768);
        uint8_t* s = &rows[y][(size_t{x} * channels + c) * 2];
        s[0] = static_cast<uint8_t>(v >> 8);
        s[1] = static_cast<uint8_t>(v);
      }
    }
  }
  return encode({w, h, 16, channels == 1 ? PNG_COLOR_TYPE_GRAY : PNG_COLOR_TYPE_RGB, 0, false}, rows);
}

picture grey16() { return sixteen_bits(512, 512, 1); }
picture rgb16() { return sixteen_bits(512, 384, 3); }

picture adam7() {
  return encode({640, 480, 8, PNG_COLOR_TYPE_RGB_ALPHA, 0, true}, photo_rows(640, 480, 4, 5));
}

// ---- The two decoders ---------------------------------------------------------------------------

struct memory_reader {
  const uint8_t* next;
  size_t left;
};

void read_bytes(png_structp png, png_bytep out, png_size_t n) {
  auto* reader = static_cast<memory_reader*>(png_get_io_ptr(png));
  if (n > reader->left) png_error(png, "the file ends early");
  std::memcpy(out, reader->next, n);
  reader->next += n;
  reader->left -= n;
}

// libpng into interleaved RGBA.
class libpng_decoder {
 public:
  explicit libpng_decoder(const picture& p)
      : p_(p), rgba_(size_t{p.width} * p.height * 4), rows_(p.height) {
    for (uint32_t y = 0; y < p.height; ++y) rows_[y] = &rgba_[size_t{y} * p.width * 4];
  }

  bool operator()() {
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    if (setjmp(png_jmpbuf(png))) {
      png_destroy_read_struct(&png, &info, nullptr);
      return false;
    }
    memory_reader reader{p_.png.data(), p_.png.size()};
    png_set_read_fn(png, &reader, read_bytes);
    png_read_info(png, info);
    png_set_strip_16(png);
    png_set_expand(png);
    png_set_gray_to_rgb(png);
    png_set_add_alpha(png, 0xFF, PNG_FILLER_AFTER);
    png_set_interlace_handling(png);
    png_read_update_info(png, info);
    png_read_image(png, rows_.data());
    png_read_end(png, nullptr);
    png_destroy_read_struct(&png, &info, nullptr);
    benchmark::ClobberMemory();
    return true;
  }

  const std::vector<uint8_t>& rgba() const { return rgba_; }

 private:
  const picture& p_;
  std::vector<uint8_t> rgba_;
  std::vector<png_bytep> rows_;
};

void BM_Pair(benchmark::State& state, picture (*make)()) {
  const picture p = make();
  bench_decoder ours(unit_index_decpng, decpng_to_rgba, p.png.data(), p.png.size());
  libpng_decoder peer(p);
  if (!ours() || !peer() || ours.rgba() != peer.rgba()) {
    state.SkipWithError("the decoders disagree or failed");
    return;
  }
  bench_pair::run(state, [&] { return ours(); }, [&] { return peer(); });
  state.SetItemsProcessed(state.iterations() * p.width * p.height);
}

#define PNG_ROW(name, maker) \
  BENCHMARK_CAPTURE(BM_Pair, name, maker)->Name(#name "/kprt-vs-libpng")->UseManualTime()->Iterations(1)

PNG_ROW(Photo768x512Paeth, &photo);
PNG_ROW(FlatUi640x480, &flat_ui);
PNG_ROW(Palette640x480, &palette);
PNG_ROW(Grey16_512x512, &grey16);
PNG_ROW(Rgb16_512x384, &rgb16);
PNG_ROW(Adam7Rgba640x480, &adam7);

}  // namespace
