// The resource-image work of one update_resource_images command at scale 2000: the 18 decoration
// pictures decoded from their PNG bytes and converted to raw premultiplied B, G, R, A, against
// libpng's simplified API reading the same 18 files to RGBA and premultiplying into BGRA in the
// same run. The target is a median under 5 ms for our side; compare the two real times.
#include <benchmark/benchmark.h>
#include <png.h>

#include <cstring>
#include <vector>

#include "bmp/bmp.h"
#include "bmpconv/bmpconv.h"
#include "units/units.h"
#include "vuiksite/vuiksite-pictures.h"
#include "vuiksite/vuiksite.h"

namespace {

constexpr int32_t scale = 2000;

const vuiksite_picture_row& row_of_scale() {
  for (const vuiksite_picture_row& row : vuiksite_picture_rows) {
    if (row.scale == scale) return row;
  }
  return vuiksite_picture_rows[0];
}

void BM_Kprt(benchmark::State& state) {
  if (units_start_up(units_table(), units_up_to(unit_index_vuiksite)) != 1) {
    state.SkipWithError("the units did not take off");
    return;
  }
  const bmp_handle bitmap = bmp_rgba_object_create();
  std::vector<uint8_t> raw(2048 * 4 * 64);
  for (auto _ : state) {
    for (int32_t index = 0; index < vuiksite_resource_image_count; ++index) {
      vuiksite_resource_image out{};
      if (vuiksite_get_resource_image(index, scale, bitmap, &out) == 0) {
        state.SkipWithError("a picture did not decode");
        break;
      }
      bmp_size size{};
      bmp_rgba_get_data(bitmap, &size, nullptr, nullptr, nullptr, nullptr, nullptr);
      const buffer_record target{static_cast<uint32_t>(size.width * size.height * 4), raw.data()};
      bmpconv_buffer_bgra_premultiplied_from_bmp(&target, bitmap);
    }
    benchmark::ClobberMemory();
  }
  bmp_rgba_object_destroy(bitmap);
  units_shut_down(units_table(), units_up_to(unit_index_vuiksite));
}

void BM_Libpng(benchmark::State& state) {
  const vuiksite_picture_row& row = row_of_scale();
  std::vector<uint8_t> rgba(2048 * 4 * 64);
  std::vector<uint8_t> bgra(2048 * 4 * 64);
  for (auto _ : state) {
    for (const vuiksite_picture& p : row.pictures) {
      png_image image;
      std::memset(&image, 0, sizeof(image));
      image.version = PNG_IMAGE_VERSION;
      png_image_begin_read_from_memory(&image, p.png, p.length);
      image.format = PNG_FORMAT_RGBA;
      if (png_image_finish_read(&image, nullptr, rgba.data(), 0, nullptr) == 0) {
        state.SkipWithError("libpng failed");
        break;
      }
      const size_t pixels = static_cast<size_t>(p.width) * p.height;
      for (size_t i = 0; i < pixels; ++i) {
        const uint8_t* s = &rgba[i * 4];
        uint8_t* d = &bgra[i * 4];
        d[0] = static_cast<uint8_t>((s[2] * s[3] + 127) / 255);
        d[1] = static_cast<uint8_t>((s[1] * s[3] + 127) / 255);
        d[2] = static_cast<uint8_t>((s[0] * s[3] + 127) / 255);
        d[3] = s[3];
      }
    }
    benchmark::ClobberMemory();
  }
}

BENCHMARK(BM_Kprt)->Name("SitePictures2000/kprt")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Libpng)->Name("SitePictures2000/libpng")->Unit(benchmark::kMillisecond);

}  // namespace
