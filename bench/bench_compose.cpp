// The over rule of the bitmap unit against pixman's PIXMAN_OP_OVER in the same run: a 640x480
// picture placed over another, both with alphas spread over 1..254. The bitmap unit works on
// straight-alpha planes, pixman on the same pixels premultiplied as a8r8g8b8. Compare the
// items-per-second (pixels) figures of the pair. Every iteration starts from the same target.
#include <benchmark/benchmark.h>
#include <pixman.h>

#include <cstring>
#include <random>
#include <vector>

#include "bmp/bmp.h"
#include "units/units.h"

namespace {

constexpr int32_t width = 640;
constexpr int32_t height = 480;
constexpr size_t pixels = size_t{width} * height;

// Straight-alpha pixels as four planes; colours random, alphas 1..254.
struct picture {
  std::vector<uint8_t> plane[4];
};

picture make_picture(uint32_t seed) {
  std::mt19937 random(seed);
  picture p;
  for (auto& plane : p.plane) plane.resize(pixels);
  for (size_t i = 0; i < pixels; ++i) {
    for (int k = 0; k < 3; ++k) p.plane[k][i] = static_cast<uint8_t>(random());
    p.plane[3][i] = static_cast<uint8_t>(1 + random() % 254);
  }
  return p;
}

// The same pixels premultiplied, as pixman's a8r8g8b8 words.
std::vector<uint32_t> premultiplied(const picture& p) {
  std::vector<uint32_t> words(pixels);
  for (size_t i = 0; i < pixels; ++i) {
    const uint32_t a = p.plane[3][i];
    uint32_t word = a << 24;
    for (int k = 0; k < 3; ++k) word |= ((p.plane[k][i] * a + 127) / 255) << (16 - 8 * k);
    words[i] = word;
  }
  return words;
}

class units_up {
 public:
  units_up() { ok_ = units_start_up(units_table(), units_up_to(unit_index_bmp)) == 1; }
  ~units_up() { units_shut_down(units_table(), units_up_to(unit_index_bmp)); }
  bool ok() const { return ok_; }

 private:
  bool ok_;
};

bmp_handle make_bitmap(const picture& p, uint8_t* planes[4]) {
  const bmp_handle h = bmp_rgba_object_create();
  const bmp_size size{width, height};
  bmp_rgba_init(h, &size, 0, nullptr, 0);
  bmp_rgba_get_data(h, nullptr, nullptr, &planes[0], &planes[1], &planes[2], &planes[3]);
  for (int k = 0; k < 4; ++k) std::memcpy(planes[k], p.plane[k].data(), pixels);
  return h;
}

void BM_Kprt(benchmark::State& state) {
  units_up units;
  if (!units.ok()) {
    state.SkipWithError("the units did not take off");
    return;
  }
  const picture source_pixels = make_picture(1);
  const picture target_pixels = make_picture(2);
  uint8_t* source_planes[4];
  uint8_t* target_planes[4];
  const bmp_handle source = make_bitmap(source_pixels, source_planes);
  const bmp_handle target = make_bitmap(target_pixels, target_planes);
  const bmp_position origin{0, 0};
  for (auto _ : state) {
    state.PauseTiming();
    for (int k = 0; k < 4; ++k) std::memcpy(target_planes[k], target_pixels.plane[k].data(), pixels);
    state.ResumeTiming();
    bmp_rgba_insert_rgba(target, source, &origin, bmp_anchor_left_top, 0);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(pixels));
  bmp_rgba_object_destroy(source);
  bmp_rgba_object_destroy(target);
}

void BM_Pixman(benchmark::State& state) {
  std::vector<uint32_t> source_words = premultiplied(make_picture(1));
  const std::vector<uint32_t> target_words = premultiplied(make_picture(2));
  std::vector<uint32_t> target_buffer = target_words;
  pixman_image_t* source = pixman_image_create_bits(PIXMAN_a8r8g8b8, width, height,
                                                    source_words.data(), width * 4);
  pixman_image_t* target = pixman_image_create_bits(PIXMAN_a8r8g8b8, width, height,
                                                    target_buffer.data(), width * 4);
  for (auto _ : state) {
    state.PauseTiming();
    std::memcpy(target_buffer.data(), target_words.data(), pixels * 4);
    state.ResumeTiming();
    pixman_image_composite32(PIXMAN_OP_OVER, source, nullptr, target, 0, 0, 0, 0, 0, 0, width,
                             height);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(pixels));
  pixman_image_unref(source);
  pixman_image_unref(target);
}

BENCHMARK(BM_Kprt)->Name("Over640x480/kprt");
BENCHMARK(BM_Pixman)->Name("Over640x480/pixman");

}  // namespace
