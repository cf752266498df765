// The layer's render and the filter set against pixman, in the same run:
//   BM_LayerRender         a 320x240 picture through blur (4, 4), rotation by 30 degrees, opacity 60
//                          and one shadow blurred at (4, 4), hit mask included, against
//   BM_PixmanLayerChain    the same chain in pixman: a box convolution of 9 taps per axis, as two
//                          separable passes, into a picture grown by the blur's margins, a bilinear affine turn by 30
//                          degrees composited OVER through a solid 60 % mask onto the turned box, and
//                          the shadow as the same two passes of that result into alpha pictures;
//   BM_FilterHue, BM_FilterSaturation      the filter set's hue 120 and saturation 50 over 640x480,
//   BM_PixmanHslHue, BM_PixmanHslSaturation  pixman's HSL_HUE and HSL_SATURATION composites of the
//                          same picture onto itself.
// Compare items per second (source pixels) of each pair.
#include <benchmark/benchmark.h>
#include <pixman.h>

#include <cmath>
#include <vector>

#include "bmp/bmp.h"
#include "layer/layer.h"
#include "setfilter/setfilter.h"
#include "setshadow/setshadow.h"
#include "units/units.h"

namespace {

// Gradients; opaque, except every third 40-pixel cell, whose alpha runs over 0..255.
void pixel_at(int32_t x, int32_t y, uint8_t out[4]) {
  out[0] = static_cast<uint8_t>((x * 7 + y * 3) & 255);
  out[1] = static_cast<uint8_t>((x * 2 + y * 5) & 255);
  out[2] = static_cast<uint8_t>((x ^ y) & 255);
  out[3] = static_cast<uint8_t>((x / 40 + y / 40) % 3 != 0 ? 255 : (x * 3 + y) & 255);
}

class units_up {
 public:
  units_up() { ok_ = units_start_up(units_table(), units_up_to(unit_index_layer)) == 1; }
  ~units_up() { units_shut_down(units_table(), units_up_to(unit_index_layer)); }
  bool ok() const { return ok_; }

 private:
  bool ok_;
};

bmp_handle make_picture(int32_t width, int32_t height) {
  const bmp_handle h = bmp_rgba_object_create();
  const bmp_size size{width, height};
  bmp_rgba_init(h, &size, 0, nullptr, 0);
  uint8_t* planes[4];
  bmp_rgba_get_data(h, nullptr, nullptr, &planes[0], &planes[1], &planes[2], &planes[3]);
  for (int32_t y = 0; y < height; ++y) {
    for (int32_t x = 0; x < width; ++x) {
      uint8_t p[4];
      pixel_at(x, y, p);
      for (int k = 0; k < 4; ++k) planes[k][y * width + x] = p[k];
    }
  }
  return h;
}

std::vector<uint32_t> premultiplied_words(int32_t width, int32_t height) {
  std::vector<uint32_t> words(static_cast<size_t>(width) * height);
  for (int32_t y = 0; y < height; ++y) {
    for (int32_t x = 0; x < width; ++x) {
      uint8_t p[4];
      pixel_at(x, y, p);
      uint32_t word = uint32_t{p[3]} << 24;
      for (int k = 0; k < 3; ++k) word |= ((p[k] * uint32_t{p[3]} + 127) / 255) << (16 - 8 * k);
      words[static_cast<size_t>(y * width + x)] = word;
    }
  }
  return words;
}

constexpr int32_t layer_width = 320;
constexpr int32_t layer_height = 240;

void BM_LayerRender(benchmark::State& state) {
  units_up units;
  if (!units.ok()) {
    state.SkipWithError("the units did not take off");
    return;
  }
  const bmp_handle source = make_picture(layer_width, layer_height);
  const setshadow_handle shadows = setshadow_object_create();
  const bmp_position offset{6, 6};
  const bmp_color black{0, 0, 0};
  const bmp_blur_levels blur{4, 4};
  setshadow_add_shadow(shadows, &offset, &black, &blur, 50);
  const layer_handle layer = layer_object_create();
  const layer_data data{0, 320, 240, 5, layer_flip_none, 0, 0, 30, 4, 4, 0, 60, shadows, layer_combine_add, 0, 127};
  for (auto _ : state) {
    if (layer_init(layer, source, &data) == 0 || layer_render(layer) == 0) {
      state.SkipWithError("the layer did not render");
      break;
    }
  }
  state.SetItemsProcessed(state.iterations() * layer_width * layer_height);
  layer_object_destroy(layer);
  setshadow_object_destroy(shadows);
  bmp_rgba_object_destroy(source);
}
BENCHMARK(BM_LayerRender);

// A one-dimensional box kernel of taps along x (horizontal) or y as pixman's separable convolution
// parameters: width, height, subsample bits x and y, the x weights, the y weights.
std::vector<pixman_fixed_t> box_kernel(int32_t taps, bool horizontal) {
  const int32_t w = horizontal ? taps : 1;
  const int32_t h = horizontal ? 1 : taps;
  std::vector<pixman_fixed_t> params{pixman_int_to_fixed(w), pixman_int_to_fixed(h), 0, 0};
  for (int k = 0; k < w; ++k) params.push_back(pixman_double_to_fixed(1.0 / w));
  for (int k = 0; k < h; ++k) params.push_back(pixman_double_to_fixed(1.0 / h));
  return params;
}

void set_kernel(pixman_image_t* image, const std::vector<pixman_fixed_t>& kernel) {
  pixman_image_set_filter(image, PIXMAN_FILTER_SEPARABLE_CONVOLUTION, kernel.data(), static_cast<int>(kernel.size()));
  pixman_image_set_repeat(image, PIXMAN_REPEAT_NONE);
}

void BM_PixmanLayerChain(benchmark::State& state) {
  constexpr int32_t margin = 11;  // the margin of blur level 4
  constexpr int32_t taps = 9;
  const int32_t grown_width = layer_width + 2 * margin;
  const int32_t grown_height = layer_height + 2 * margin;
  const double angle = 30.0 * 3.14159265358979323846 / 180.0;
  const double c = std::cos(angle);
  const double s = std::sin(angle);
  const auto turned_width = static_cast<int32_t>(std::ceil(grown_width * c + grown_height * s));
  const auto turned_height = static_cast<int32_t>(std::ceil(grown_width * s + grown_height * c));
  const int32_t shadow_width = turned_width + 2 * margin;
  const int32_t shadow_height = turned_height + 2 * margin;

  std::vector<uint32_t> source_words = premultiplied_words(layer_width, layer_height);
  std::vector<uint32_t> across_words(static_cast<size_t>(grown_width) * grown_height);
  std::vector<uint32_t> grown_words(static_cast<size_t>(grown_width) * grown_height);
  std::vector<uint32_t> shadow_across_words(static_cast<size_t>((shadow_width + 3) / 4) * shadow_height);
  std::vector<uint32_t> turned_words(static_cast<size_t>(turned_width) * turned_height);
  std::vector<uint32_t> shadow_words(static_cast<size_t>((shadow_width + 3) / 4) * shadow_height);
  pixman_image_t* source = pixman_image_create_bits(PIXMAN_a8r8g8b8, layer_width, layer_height, source_words.data(), layer_width * 4);
  pixman_image_t* across = pixman_image_create_bits(PIXMAN_a8r8g8b8, grown_width, grown_height, across_words.data(), grown_width * 4);
  pixman_image_t* grown = pixman_image_create_bits(PIXMAN_a8r8g8b8, grown_width, grown_height, grown_words.data(), grown_width * 4);
  pixman_image_t* shadow_across = pixman_image_create_bits(PIXMAN_a8, shadow_width, shadow_height, shadow_across_words.data(), ((shadow_width + 3) / 4) * 4);
  pixman_image_t* turned = pixman_image_create_bits(PIXMAN_a8r8g8b8, turned_width, turned_height, turned_words.data(), turned_width * 4);
  pixman_image_t* shadow = pixman_image_create_bits(PIXMAN_a8, shadow_width, shadow_height, shadow_words.data(), ((shadow_width + 3) / 4) * 4);
  const pixman_color_t sixty{0, 0, 0, static_cast<uint16_t>(0.6 * 65535)};
  pixman_image_t* mask = pixman_image_create_solid_fill(&sixty);

  const std::vector<pixman_fixed_t> along_x = box_kernel(taps, true);
  const std::vector<pixman_fixed_t> along_y = box_kernel(taps, false);
  set_kernel(source, along_x);
  set_kernel(across, along_y);
  set_kernel(turned, along_x);
  set_kernel(shadow_across, along_y);

  // The turn: target pixel p maps to the grown picture at R^-1 (p - box centre) + grown centre.
  pixman_transform_t turn;
  pixman_transform_init_identity(&turn);
  pixman_transform_translate(&turn, nullptr, pixman_double_to_fixed(-turned_width / 2.0), pixman_double_to_fixed(-turned_height / 2.0));
  pixman_transform_rotate(&turn, nullptr, pixman_double_to_fixed(c), pixman_double_to_fixed(-s));
  pixman_transform_translate(&turn, nullptr, pixman_double_to_fixed(grown_width / 2.0), pixman_double_to_fixed(grown_height / 2.0));
  pixman_image_set_transform(grown, &turn);
  pixman_image_set_filter(grown, PIXMAN_FILTER_BILINEAR, nullptr, 0);
  pixman_image_set_repeat(grown, PIXMAN_REPEAT_NONE);

  for (auto _ : state) {
    // The blur in two passes, the source placed at the margins.
    pixman_image_composite32(PIXMAN_OP_SRC, source, nullptr, across, -margin, -margin, 0, 0, 0, 0, grown_width, grown_height);
    pixman_image_composite32(PIXMAN_OP_SRC, across, nullptr, grown, 0, 0, 0, 0, 0, 0, grown_width, grown_height);
    // The turn through the opacity, onto a cleared box.
    pixman_image_composite32(PIXMAN_OP_CLEAR, turned, nullptr, turned, 0, 0, 0, 0, 0, 0, turned_width, turned_height);
    pixman_image_composite32(PIXMAN_OP_OVER, grown, mask, turned, 0, 0, 0, 0, 0, 0, turned_width, turned_height);
    // The shadow: the blurred alpha of the result.
    pixman_image_composite32(PIXMAN_OP_SRC, turned, nullptr, shadow_across, -margin, -margin, 0, 0, 0, 0, shadow_width, shadow_height);
    pixman_image_composite32(PIXMAN_OP_SRC, shadow_across, nullptr, shadow, 0, 0, 0, 0, 0, 0, shadow_width, shadow_height);
    benchmark::DoNotOptimize(shadow_words.data());
  }
  state.SetItemsProcessed(state.iterations() * layer_width * layer_height);
  pixman_image_unref(mask);
  pixman_image_unref(shadow);
  pixman_image_unref(turned);
  pixman_image_unref(grown);
  pixman_image_unref(across);
  pixman_image_unref(shadow_across);
  pixman_image_unref(source);
}
BENCHMARK(BM_PixmanLayerChain);

constexpr int32_t filter_width = 640;
constexpr int32_t filter_height = 480;

void filter_bench(benchmark::State& state, bool hue) {
  units_up units;
  if (!units.ok()) {
    state.SkipWithError("the units did not take off");
    return;
  }
  const bmp_handle picture = make_picture(filter_width, filter_height);
  const setfilter_handle set = setfilter_object_create();
  if (hue) {
    setfilter_add_hue(set, 120);
  } else {
    setfilter_add_saturation(set, 50);
  }
  for (auto _ : state) {
    if (setfilter_render(set, picture) == 0) {
      state.SkipWithError("the filter failed");
      break;
    }
  }
  state.SetItemsProcessed(state.iterations() * filter_width * filter_height);
  setfilter_object_destroy(set);
  bmp_rgba_object_destroy(picture);
}

void BM_FilterHue(benchmark::State& state) { filter_bench(state, true); }
BENCHMARK(BM_FilterHue);
void BM_FilterSaturation(benchmark::State& state) { filter_bench(state, false); }
BENCHMARK(BM_FilterSaturation);

void pixman_hsl_bench(benchmark::State& state, pixman_op_t op) {
  std::vector<uint32_t> source_words = premultiplied_words(filter_width, filter_height);
  std::vector<uint32_t> target_words = source_words;
  pixman_image_t* source = pixman_image_create_bits(PIXMAN_a8r8g8b8, filter_width, filter_height, source_words.data(), filter_width * 4);
  pixman_image_t* target = pixman_image_create_bits(PIXMAN_a8r8g8b8, filter_width, filter_height, target_words.data(), filter_width * 4);
  for (auto _ : state) {
    pixman_image_composite32(op, source, nullptr, target, 0, 0, 0, 0, 0, 0, filter_width, filter_height);
    benchmark::DoNotOptimize(target_words.data());
  }
  state.SetItemsProcessed(state.iterations() * filter_width * filter_height);
  pixman_image_unref(target);
  pixman_image_unref(source);
}

void BM_PixmanHslHue(benchmark::State& state) { pixman_hsl_bench(state, PIXMAN_OP_HSL_HUE); }
BENCHMARK(BM_PixmanHslHue);
void BM_PixmanHslSaturation(benchmark::State& state) { pixman_hsl_bench(state, PIXMAN_OP_HSL_SATURATION); }
BENCHMARK(BM_PixmanHslSaturation);

}  // namespace
