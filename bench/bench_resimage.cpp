// The image resource against pixman: a 1024x768 picture zoomed into 640x480.
//   BM_ResimageZoom   resimage_render in zoom mode (one bilinear pass per axis);
//   BM_PixmanZoom     pixman's bilinear PIXMAN_OP_SRC scale of the same pixels premultiplied.
// Compare items per second (target pixels).
#include <benchmark/benchmark.h>
#include <pixman.h>

#include <vector>

#include "resimage/resimage.h"
#include "units/units.h"

namespace {

// Both benchmarks fill the source from pixel_at, scale it to the target size in the timed loop and
// report target pixels as items. The library side keeps the picture in four separate byte planes
// of a bitmap object, while the pixman side packs it into 32-bit words. Sources, targets and
// transforms are prepared before the loop, so only the scaling is timed. Both axes shrink by the
// same factor of 1.6.
constexpr int32_t width = 1024;
constexpr int32_t height = 768;
constexpr int32_t zoomed_width = 640;
constexpr int32_t zoomed_height = 480;

// Depends on the coordinates alone, so both sides scale the same picture. Alpha goes by 40 x 40
// tiles: 255 unless the tile column plus the tile row divides by 3. Pixel (50, 0) has tile sum 1
// and is opaque; (10, 0) has tile sum 0 and gets 10 * 3 + 0 = 30.
void pixel_at(int32_t x, int32_t y, uint8_t out[4]) {
  out[0] = static_cast<uint8_t>((x * 7 + y * 3) & 255);
  out[1] = static_cast<uint8_t>((x * 2 + y * 5) & 255);
  out[2] = static_cast<uint8_t>((x ^ y) & 255);
  out[3] = static_cast<uint8_t>((x / 40 + y / 40) % 3 != 0 ? 255 : (x * 3 + y) & 255);
}

void BM_ResimageZoom(benchmark::State& state) {
  if (units_start_up(units_table(), units_up_to(unit_index_resimage)) != 1) {
    state.SkipWithError("the units did not take off");
    return;
  }
  const bmp_handle source = bmp_rgba_object_create();
  const bmp_size size{width, height};
  bmp_rgba_init(source, &size, 0, nullptr, 0);
  uint8_t* planes[4];
  // The plane pointers are fetched after the init that gives the bitmap its size. Rows follow each
  // other without padding, so pixel (1, 2) sits at 2 * 1024 + 1 = 2049.
  bmp_rgba_get_data(source, nullptr, nullptr, &planes[0], &planes[1], &planes[2], &planes[3]);
  for (int32_t y = 0; y < height; ++y) {
    for (int32_t x = 0; x < width; ++x) {
      uint8_t p[4];
      pixel_at(x, y, p);
      for (int k = 0; k < 4; ++k) planes[k][y * width + x] = p[k];
    }
  }
  const resimage_handle object = resimage_object_create();
  const bmp_size zoomed{zoomed_width, zoomed_height};
  resimage_init(object, &zoomed, resimage_aspect_zoom, 0, nullptr, resimage_selection_entire,
                nullptr, source);
  const bmp_handle target = bmp_rgba_object_create();
  for (auto _ : state) {
    if (resimage_render(object, target) != 1) {
      state.SkipWithError("the render failed");
      // SkipWithError does not leave the loop by itself, so the break is needed.
      break;
    }
  }
  state.SetItemsProcessed(state.iterations() * zoomed_width * zoomed_height);
  bmp_rgba_object_destroy(target);
  resimage_object_destroy(object);
  bmp_rgba_object_destroy(source);
  units_shut_down(units_table(), units_up_to(unit_index_resimage));
}
BENCHMARK(BM_ResimageZoom);

void BM_PixmanZoom(benchmark::State& state) {
  std::vector<uint32_t> source_words(size_t{width} * height);
  for (int32_t y = 0; y < height; ++y) {
    for (int32_t x = 0; x < width; ++x) {
      uint8_t p[4];
      pixel_at(x, y, p);
      uint32_t word = uint32_t{p[3]} << 24;
      // Premultiplies with rounding: colour 200 at alpha 128 gives (25600 + 127) / 255 = 100, and
      // alpha 255 leaves the colour unchanged. The shifts 16, 8 and 0 put channels 0 to 2 below
      // the alpha byte.
      for (int k = 0; k < 3; ++k) word |= ((p[k] * uint32_t{p[3]} + 127) / 255) << (16 - 8 * k);
      source_words[static_cast<size_t>(y * width + x)] = word;
    }
  }
  std::vector<uint32_t> target_words(size_t{zoomed_width} * zoomed_height);
  // pixman works on the vector's words in place and does not free them, so the vectors must
  // outlive the images. The stride is in bytes.
  pixman_image_t* source =
      pixman_image_create_bits(PIXMAN_a8r8g8b8, width, height, source_words.data(), width * 4);
  pixman_image_t* target = pixman_image_create_bits(PIXMAN_a8r8g8b8, zoomed_width, zoomed_height,
                                                    target_words.data(), zoomed_width * 4);
  pixman_transform_t transform;
  // The transform maps target coordinates back to source ones, hence 1024 / 640 = 1.6 and not its
  // inverse.
  pixman_transform_init_scale(&transform, pixman_double_to_fixed(double{width} / zoomed_width),
                              pixman_double_to_fixed(double{height} / zoomed_height));
  pixman_image_set_transform(source, &transform);
  pixman_image_set_filter(source, PIXMAN_FILTER_BILINEAR, nullptr, 0);
  pixman_image_set_repeat(source, PIXMAN_REPEAT_PAD);
  for (auto _ : state) {
    pixman_image_composite32(PIXMAN_OP_SRC, source, nullptr, target, 0, 0, 0, 0, 0, 0, zoomed_width,
                             zoomed_height);
    benchmark::DoNotOptimize(target_words.data());
  }
  state.SetItemsProcessed(state.iterations() * zoomed_width * zoomed_height);
  pixman_image_unref(source);
  pixman_image_unref(target);
}
BENCHMARK(BM_PixmanZoom);

}  // namespace
