// Composition against pixman in the same run. Over640x480: the over rule of the bitmap unit
// against PIXMAN_OP_OVER, a 640x480 picture placed over another, both with alphas spread over
// 1..254; the bitmap unit works on straight-alpha planes, pixman on the same pixels premultiplied
// as a8r8g8b8; every iteration starts from the same target. Slide12Layers: the representation
// builder turning 12 rendered layers (four plain ones and two buttons of four, with shadows, clip
// and cutout layers) into an xrepresentation, against pixman composing the same pictures and
// shadows, premultiplied, into a 640x480 picture with OVER (add), ATOP (clip), OUT_REVERSE
// (cutout) and IN_REVERSE (inter). Compare the best rounds (peer_rounds.h) of each pair.
#include <benchmark/benchmark.h>
#include <pixman.h>

#include <cstring>
#include <random>
#include <vector>

#include "bmp/bmp.h"
#include "layer/layer.h"
#include "peer_rounds.h"
#include "representation/representation.h"
#include "setshadow/setshadow.h"
#include "xrepresentation/xrepresentation.h"
#include "units/units.h"

namespace {

// Two comparisons share this target size. The first composes one noise picture over another and
// restores the target before each pass. The second renders the layers of a fixed table once in
// slide_fixture; the library side then times the builder over them, while the pixman side first
// converts the same rendered layers into a list of composite steps and times only the replay of
// that list. Seeds are fixed, so both sides of a pair see the same pixels.
constexpr int32_t width = 640;
constexpr int32_t height = 480;
constexpr size_t pixels = size_t{width} * height;

// Straight-alpha pixels as four planes; colours random, alphas 1..254.
struct picture {
  // Planes 0 to 2 hold the colours, in the order that puts plane 0 into the red byte of an
  // a8r8g8b8 word, and plane 3 holds alpha.
  std::vector<uint8_t> plane[4];
};

picture make_picture(uint32_t seed) {
  std::mt19937 random(seed);
  picture p;
  for (auto& plane : p.plane) plane.resize(pixels);
  for (size_t i = 0; i < pixels; ++i) {
    for (int k = 0; k < 3; ++k) p.plane[k][i] = static_cast<uint8_t>(random());
    // Leaving out 0 and 255 means no pixel is fully transparent or opaque, so a shortcut for
    // either case cannot apply and each pixel needs real blending.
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
    // Adding 127 before dividing by 255 rounds to the nearest value: colour 200 at alpha 128 gives
    // 25,727 / 255 = 100. The shift is 16, 8 and 0 for k = 0, 1 and 2.
    for (int k = 0; k < 3; ++k) word |= ((p.plane[k][i] * a + 127) / 255) << (16 - 8 * k);
    words[i] = word;
  }
  return words;
}

// Keeps the units up to Top running for a scope. Start-up can fail, so callers test ok() before
// they make any handle, and the handles must be destroyed before this object goes.
template <unit_index Top = unit_index_bmp>
class units_up {
 public:
  units_up() { ok_ = units_start_up(units_table(), units_up_to(Top)) == 1; }
  ~units_up() { units_shut_down(units_table(), units_up_to(Top)); }
  bool ok() const { return ok_; }

 private:
  bool ok_;
};

// The caller owns the returned handle. The planes array receives pointers to the bitmap's own
// pixels, which BM_Kprt uses later to rewrite the target without another lookup.
bmp_handle make_bitmap(const picture& p, uint8_t* planes[4]) {
  const bmp_handle h = bmp_rgba_object_create();
  const bmp_size size{width, height};
  bmp_rgba_init(h, &size, 0, nullptr, 0);
  bmp_rgba_get_data(h, nullptr, nullptr, &planes[0], &planes[1], &planes[2], &planes[3]);
  for (int k = 0; k < 4; ++k) std::memcpy(planes[k], p.plane[k].data(), pixels);
  return h;
}

void BM_Kprt(benchmark::State& state) {
  units_up<> units;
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
    // Over raises the target's alpha: 127 over 127 gives about 191, and repeated passes would
    // drift towards opaque. Restoring the pixels with the timer paused gives each pass the same
    // work.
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
  // pixman writes into this copy, and target_words stays untouched as the source for the reset.
  std::vector<uint32_t> target_buffer = target_words;
  // pixman uses the caller's memory without copying it, so the vectors must outlive the images.
  // The last argument is the row length in bytes, 640 * 4 = 2560.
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

BENCHMARK(BM_Kprt)->Name("Over640x480/kprt")->Apply(in_rounds);
BENCHMARK(BM_Pixman)->Name("Over640x480/pixman")->Apply(in_rounds);

// ---- A slide of 12 layers --------------------------------------------------------------------

// One layer of the slide: its place, size, combine and visible codes (visible 0: a plain layer) and
// the offset of its one shadow (none when both are 0).
struct slide_layer {
  int32_t x, y, width, height, combine, visible, shadow_dx, shadow_dy;
};

// The row order is both the stacking order and a contract with build(): rows 0 and 1 are plain, 2
// to 5 form the first button, 6 to 9 the second, and 10 and 11 are plain again. Moving a row means
// changing the indices there.
constexpr slide_layer slide_layers[] = {
    {20, 20, 600, 440, layer_combine_add, 0, 6, 6},
    {60, 60, 300, 200, layer_combine_add, 0, 4, 4},
    {80, 300, 160, 60, layer_combine_clip, layer_visible_not_selected, 0, 0},
    {80, 300, 160, 60, layer_combine_clip, layer_visible_selected, 0, 0},
    {80, 300, 160, 60, layer_combine_add, layer_visible_always, 3, 3},
    {90, 310, 20, 20, layer_combine_cutout, layer_visible_always, 0, 0},
    {300, 300, 160, 60, layer_combine_clip, layer_visible_not_selected, 0, 0},
    {300, 300, 160, 60, layer_combine_clip, layer_visible_selected, 0, 0},
    {300, 300, 160, 60, layer_combine_add, layer_visible_always, 3, 3},
    {310, 310, 20, 20, layer_combine_cutout, layer_visible_always, 0, 0},
    {500, 50, 100, 100, layer_combine_cutout, 0, 0, 0},
    {450, 350, 120, 80, layer_combine_add, 0, 5, 5},
};
// Must equal the number of table rows, because it bounds the loops over the table and sizes the
// array of layer handles.
constexpr int32_t slide_layer_count = 12;

// The rendered layers of the slide, made once.
class slide_fixture {
 public:
  slide_fixture() {
    for (int32_t i = 0; i < slide_layer_count; ++i) {
      const slide_layer& d = slide_layers[i];
      // A seed per row, 10 to 21, gives each layer its own noise, yet the same noise each time a
      // fixture is made, so both slide benchmarks compose equal pictures.
      std::mt19937 random(static_cast<uint32_t>(10 + i));
      picture pixels;
      const size_t n = static_cast<size_t>(d.width) * d.height;
      for (auto& plane : pixels.plane) plane.resize(n);
      // The alpha test j % width < 8 picks the first eight columns of each row: 8 of 600 in the
      // largest layer, but 8 of 20 in the small cutouts.
      for (size_t j = 0; j < n; ++j) {
        for (int k = 0; k < 3; ++k) pixels.plane[k][j] = static_cast<uint8_t>(random());
        // Mostly opaque with a band of partial alphas, as pictures with soft edges are.
        pixels.plane[3][j] = static_cast<uint8_t>(j % static_cast<size_t>(d.width) < 8 ? 1 + random() % 254 : 255);
      }
      const bmp_handle source = bmp_rgba_object_create();
      const bmp_size size{d.width, d.height};
      bmp_rgba_init(source, &size, 0, nullptr, 0);
      uint8_t* planes[4];
      bmp_rgba_get_data(source, nullptr, nullptr, &planes[0], &planes[1], &planes[2], &planes[3]);
      for (int k = 0; k < 4; ++k) std::memcpy(planes[k], pixels.plane[k].data(), n);
      // Handle 0 stands for no shadow set. It goes into the layer data as it is, and the destroy
      // call below is skipped for it.
      uint32_t shadows = 0;
      if (d.shadow_dx != 0 || d.shadow_dy != 0) {
        shadows = setshadow_object_create();
        const bmp_position offset{d.shadow_dx, d.shadow_dy};
        const bmp_color colour{20, 20, 40};
        const bmp_blur_levels blur{0, 0};
        setshadow_add_shadow(shadows, &offset, &colour, &blur, 60);
      }
      // Rows with a visible code get 1 in the first field, which sets the button layers apart from
      // the plain ones. Place, shadow set, combine and visible codes come from the table; the
      // other values are the same for each layer.
      const layer_data data{d.visible != 0 ? 1 : 0, d.x, d.y, 1, layer_flip_none, 0, 0, 0, 0, 0, 0,
                            100, shadows, d.combine, d.visible, 127};
      layers[i] = layer_object_create();
      // The && chain runs init before render and makes ok sticky: after one failure the remaining
      // layers are still created, so the destructor has a handle for each, but they are neither
      // initialised nor rendered.
      ok = ok && layer_init(layers[i], source, &data) == 1 && layer_render(layers[i]) == 1;
      bmp_rgba_object_destroy(source);
      if (shadows != 0) setshadow_object_destroy(shadows);
    }
  }
  ~slide_fixture() {
    for (const layer_handle l : layers) layer_object_destroy(l);
  }
  // The destructor destroys the layer handles, so a copy would destroy them a second time.
  slide_fixture(const slide_fixture&) = delete;
  slide_fixture& operator=(const slide_fixture&) = delete;

  // The builder's whole work for the slide, from init to the filled xrepresentation.
  bool build(representation_handle builder, uint32_t out) const {
    // Starting with init lets one builder be reused for each iteration. The good flag skips the
    // remaining calls after the first failure, and the function then returns false.
    bool good = representation_init(builder, slide_layer_count, 2) == 1;
    good = good && representation_add_layer(builder, layers[0]) == 1 &&
           representation_add_layer(builder, layers[1]) == 1;
    for (int32_t b = 0; b < 2; ++b) {
      good = good && representation_begin_button(builder, b, 4) == 1;
      for (int32_t i = 0; i < 4; ++i) {
        // Maps button and position to a table row: b = 1 and i = 3 give 2 + 4 + 3 = 9, the last
        // layer of the second button.
        good = good && representation_add_layer_of_button(builder, b, layers[2 + 4 * b + i]) == 1;
      }
      good = good && representation_end_button(builder, b) == 1;
    }
    good = good && representation_add_layer(builder, layers[10]) == 1 &&
           representation_add_layer(builder, layers[11]) == 1;
    return good && representation_fill_xrepresentation(builder, out) == 1;
  }

  layer_handle layers[slide_layer_count] = {};
  bool ok = true;
};

void BM_SlideKprt(benchmark::State& state) {
  units_up<unit_index_representation> units;
  if (!units.ok()) {
    state.SkipWithError("the units did not take off");
    return;
  }
  {
    // Declared after units, so the fixture's layers are destroyed while the units are still up.
    const slide_fixture slide;
    const representation_handle builder = representation_object_create();
    const uint32_t out = xrepresentation_object_create();
    // One build before the loop turns a failure into a reported error instead of a timing of calls
    // that give up early. It also means that the timed builds refill an xrepresentation that has
    // been filled before.
    if (!slide.ok || !slide.build(builder, out)) {
      state.SkipWithError("the slide could not be built");
    } else {
      for (auto _ : state) {
        benchmark::DoNotOptimize(slide.build(builder, out));
        benchmark::ClobberMemory();
      }
    }
    representation_object_destroy(builder);
    xrepresentation_object_destroy(out);
  }
}

// Premultiplied a8r8g8b8 words of a straight-alpha bitmap.
std::vector<uint32_t> premultiplied_words(bmp_handle rgba, bmp_size* size) {
  uint8_t* q[4];
  uint32_t n = 0;
  // Size and pixel count come from the bitmap itself, since layers differ in size. The rounding
  // below must match premultiplied() to keep the two comparisons alike.
  bmp_rgba_get_data(rgba, size, &n, &q[0], &q[1], &q[2], &q[3]);
  std::vector<uint32_t> words(n);
  for (uint32_t i = 0; i < n; ++i) {
    const uint32_t a = q[3][i];
    uint32_t word = a << 24;
    for (int k = 0; k < 3; ++k) word |= ((q[k][i] * a + 127) / 255) << (16 - 8 * k);
    words[i] = word;
  }
  return words;
}

// OVER paints on top; ATOP paints too but keeps the target's alpha, so nothing appears where the
// target is empty. The other two only scale the target: a source alpha of a quarter leaves three
// quarters of it under OUT_REVERSE and one quarter under IN_REVERSE.
pixman_op_t pixman_op(int32_t combine) {
  switch (combine) {
    case layer_combine_add:
      return PIXMAN_OP_OVER;
    case layer_combine_clip:
      return PIXMAN_OP_ATOP;
    case layer_combine_cutout:
      return PIXMAN_OP_OUT_REVERSE;
    default:
      return PIXMAN_OP_IN_REVERSE;
  }
}

// One composite of the pixman slide: a picture, or a solid colour through an a8 mask.
struct pixman_step {
  pixman_op_t op;
  // The step holds the only reference to its images, released after the timed loop, but not the
  // pixels behind them, which live in the words and alphas vectors.
  pixman_image_t* source;
  pixman_image_t* mask;
  int32_t x, y, width, height;
};

void BM_SlidePixman(benchmark::State& state) {
  std::vector<pixman_step> steps;
  // Declared outside the inner block because the pixman images point into these buffers until the
  // end of the function.
  std::vector<std::vector<uint32_t>> words;
  std::vector<std::vector<uint8_t>> alphas;
  {
    // The units are needed only while the layers are rendered and copied out. They land at the end
    // of this block, so the timed loop runs on pixman and plain memory alone.
    units_up<unit_index_representation> units;
    if (!units.ok()) {
      state.SkipWithError("the units did not take off");
      return;
    }
    const slide_fixture slide;
    words.reserve(slide_layer_count);
    alphas.reserve(slide_layer_count);
    for (int32_t i = 0; i < slide_layer_count; ++i) {
      layer_raw_data raw{};
      layer_get_raw_layer(slide.layers[i], &raw);
      const pixman_op_t op = pixman_op(raw.combine);
      // Shadows are queued before their layer's picture so that the picture lands on top of them.
      // Both use the layer's own operator.
      for (int32_t s = 0; s < layer_get_shadow_count(slide.layers[i]); ++s) {
        layer_shadow_data shadow{};
        layer_get_shadow(slide.layers[i], s, &shadow);
        uint8_t* a = nullptr;
        uint32_t n = 0;
        bmp_size size{};
        bmp_a_get_data(shadow.alpha, &size, &n, &a);
        // pixman rows are 4-byte aligned.
        const int32_t stride = (size.width + 3) / 4 * 4;
        // Rows are copied one by one because the stride can exceed the width: 21 pixels need 24
        // bytes. The vector starts zeroed, so the padding bytes are defined.
        alphas.emplace_back(static_cast<size_t>(stride) * size.height);
        for (int32_t y = 0; y < size.height; ++y) {
          std::memcpy(alphas.back().data() + y * stride, a + y * size.width, static_cast<size_t>(size.width));
        }
        // Multiplying by 257 stretches 8 bits to pixman's 16 exactly: 255 becomes 65,535 and 20
        // becomes 5,140. The colour is opaque because the mask supplies the shadow's coverage.
        const pixman_color_t colour{static_cast<uint16_t>(shadow.color.r * 257),
                                    static_cast<uint16_t>(shadow.color.g * 257),
                                    static_cast<uint16_t>(shadow.color.b * 257), 0xffff};
        steps.push_back({op, pixman_image_create_solid_fill(&colour),
                         pixman_image_create_bits(PIXMAN_a8, size.width, size.height,
                                                  reinterpret_cast<uint32_t*>(alphas.back().data()), stride),
                         shadow.left, shadow.top, size.width, size.height});
      }
      bmp_size size{};
      words.push_back(premultiplied_words(raw.picture, &size));
      steps.push_back({op,
                       pixman_image_create_bits(PIXMAN_a8r8g8b8, size.width, size.height,
                                                words.back().data(), size.width * 4),
                       nullptr, raw.left, raw.top, size.width, size.height});
    }
  }
  std::vector<uint32_t> target_words(pixels);
  pixman_image_t* target = pixman_image_create_bits(PIXMAN_a8r8g8b8, width, height,
                                                    target_words.data(), width * 4);
  for (auto _ : state) {
    // Clip and cutout depend on what is already in the target, so each pass must begin from
    // transparent black. This clearing is included in the measured time.
    std::memset(target_words.data(), 0, pixels * 4);
    for (const pixman_step& s : steps) {
      pixman_image_composite32(s.op, s.source, s.mask, target, 0, 0, 0, 0, s.x, s.y, s.width,
                               s.height);
    }
    benchmark::ClobberMemory();
  }
  for (const pixman_step& s : steps) {
    pixman_image_unref(s.source);
    // Only shadow steps have a mask; picture steps carry null here.
    if (s.mask != nullptr) pixman_image_unref(s.mask);
  }
  pixman_image_unref(target);
}

BENCHMARK(BM_SlideKprt)->Name("Slide12Layers/kprt")->Unit(benchmark::kMicrosecond)->Apply(in_rounds);
BENCHMARK(BM_SlidePixman)->Name("Slide12Layers/pixman")->Unit(benchmark::kMicrosecond)->Apply(in_rounds);

}  // namespace

int main(int argc, char** argv) { return run_in_rounds(argc, argv); }
