// Effects and scaling against their peers, on one 640x480 RGBA picture (the formula below, which
// bench/blur_vs_pillow.py repeats for Pillow):
//   Bilinear640x480to800x600/kprt and Bilinear640x480to400x300/kprt  the two passes of bilinear
//                        scaling (width, then height, each call making its own picture), against
//   .../pixman           pixman's bilinear PIXMAN_OP_SRC scale of the same pixels premultiplied;
//   BM_Blur/4, BM_Blur/16  the box blur at levels (4, 4) and (16, 16), grown by the margins as the
//                          slide renderer asks for it; Pillow's GaussianBlur is timed by the script;
//   BM_Rotate17          rotation by 17 degrees about the centre; Pillow's rotate by the script.
// Compare the best rounds (peer_rounds.h) of each pair.
#include <benchmark/benchmark.h>
#include <pixman.h>

#include <cstring>
#include <vector>

#include "bilinear/bilinear.h"
#include "bmp/bmp.h"
#include "peer_rounds.h"
#include "units/units.h"

namespace {

constexpr int32_t width = 640;
constexpr int32_t height = 480;
constexpr size_t pixels = size_t{width} * height;

// Colours in gradients; opaque, except every third 40-pixel cell, whose alpha runs over 0..255.
void pixel_at(int32_t x, int32_t y, uint8_t out[4]) {
  out[0] = static_cast<uint8_t>((x * 7 + y * 3) & 255);
  out[1] = static_cast<uint8_t>((x * 2 + y * 5) & 255);
  out[2] = static_cast<uint8_t>((x ^ y) & 255);
  out[3] = static_cast<uint8_t>((x / 40 + y / 40) % 3 != 0 ? 255 : (x * 3 + y) & 255);
}

class units_up {
 public:
  units_up() { ok_ = units_start_up(units_table(), units_up_to(unit_index_bilinear)) == 1; }
  ~units_up() { units_shut_down(units_table(), units_up_to(unit_index_bilinear)); }
  bool ok() const { return ok_; }

 private:
  bool ok_;
};

bmp_handle make_picture() {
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

// Runs the body once per iteration with the units up, the picture made and the target given.
template <typename Body>
void with_picture(benchmark::State& state, int64_t target_pixels, Body body) {
  units_up units;
  if (!units.ok()) {
    state.SkipWithError("the units did not take off");
    return;
  }
  const bmp_handle source = make_picture();
  const bmp_handle target = bmp_rgba_object_create();
  const bmp_handle between = bmp_rgba_object_create();
  for (auto _ : state) {
    if (!body(target, source, between)) {
      state.SkipWithError("the operation failed");
      break;
    }
  }
  state.SetItemsProcessed(state.iterations() * target_pixels);
  bmp_rgba_object_destroy(between);
  bmp_rgba_object_destroy(target);
  bmp_rgba_object_destroy(source);
}

template <int32_t W, int32_t H>
void BM_BilinearResize(benchmark::State& state) {
  const bmp_size size{W, H};
  with_picture(state, int64_t{size.width} * size.height, [size](bmp_handle t, bmp_handle s, bmp_handle between) {
    return bilinear_resize_rgba(between, s, &size, bilinear_direction_width) == 1 &&
           bilinear_resize_rgba(t, between, &size, bilinear_direction_height) == 1;
  });
}

template <int32_t W, int32_t H>
void BM_PixmanBilinear(benchmark::State& state) {
  const bmp_size size{W, H};
  std::vector<uint32_t> source_words(pixels);
  for (int32_t y = 0; y < height; ++y) {
    for (int32_t x = 0; x < width; ++x) {
      uint8_t p[4];
      pixel_at(x, y, p);
      uint32_t word = uint32_t{p[3]} << 24;
      for (int k = 0; k < 3; ++k) word |= ((p[k] * uint32_t{p[3]} + 127) / 255) << (16 - 8 * k);
      source_words[static_cast<size_t>(y * width + x)] = word;
    }
  }
  std::vector<uint32_t> target_words(static_cast<size_t>(size.width) * size.height);
  pixman_image_t* source = pixman_image_create_bits(PIXMAN_a8r8g8b8, width, height, source_words.data(), width * 4);
  pixman_image_t* target =
      pixman_image_create_bits(PIXMAN_a8r8g8b8, size.width, size.height, target_words.data(), size.width * 4);
  pixman_transform_t transform;
  pixman_transform_init_scale(&transform, pixman_double_to_fixed(double{width} / size.width),
                              pixman_double_to_fixed(double{height} / size.height));
  pixman_image_set_transform(source, &transform);
  pixman_image_set_filter(source, PIXMAN_FILTER_BILINEAR, nullptr, 0);
  pixman_image_set_repeat(source, PIXMAN_REPEAT_PAD);
  for (auto _ : state) {
    pixman_image_composite32(PIXMAN_OP_SRC, source, nullptr, target, 0, 0, 0, 0, 0, 0, size.width, size.height);
    benchmark::DoNotOptimize(target_words.data());
  }
  state.SetItemsProcessed(state.iterations() * size.width * size.height);
  pixman_image_unref(source);
  pixman_image_unref(target);
}

BENCHMARK(BM_BilinearResize<800, 600>)->Name("Bilinear640x480to800x600/kprt")->Apply(in_rounds);
BENCHMARK(BM_PixmanBilinear<800, 600>)->Name("Bilinear640x480to800x600/pixman")->Apply(in_rounds);
BENCHMARK(BM_BilinearResize<400, 300>)->Name("Bilinear640x480to400x300/kprt")->Apply(in_rounds);
BENCHMARK(BM_PixmanBilinear<400, 300>)->Name("Bilinear640x480to400x300/pixman")->Apply(in_rounds);

void BM_Blur(benchmark::State& state) {
  const auto level = static_cast<uint32_t>(state.range(0));
  const int32_t margin = bmp_blur_table[level].margin;
  with_picture(state, int64_t{width + 2 * margin} * (height + 2 * margin), [level](bmp_handle t, bmp_handle s, bmp_handle) {
    const bmp_blur_levels levels{level, level};
    return bmp_rgba_box_blur(t, s, &levels, 0, 0, nullptr, nullptr) == 1;
  });
}
BENCHMARK(BM_Blur)->Arg(4)->Arg(16)->Apply(in_rounds);

void BM_Rotate17(benchmark::State& state) {
  // The box of the turned picture.
  const bmp_size size{width, height};
  bmp_rotation_center center{};
  bmp_rotate_get_source_rotation_center(&size, bmp_anchor_center_middle, &center);
  bmp_size box{};
  bmp_rotate_get_target_dim(&size, &center, 17, &box, nullptr, nullptr);
  with_picture(state, int64_t{box.width} * box.height, [](bmp_handle t, bmp_handle s, bmp_handle) {
    return bmp_rgba_rotate(t, s, 17, bmp_anchor_center_middle, nullptr) == 1;
  });
}
BENCHMARK(BM_Rotate17)->Apply(in_rounds);

}  // namespace

int main(int argc, char** argv) { return run_in_rounds(argc, argv); }
