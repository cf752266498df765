// The part pipeline of merge parts and layers.
#include <utility>

#include "resmerge/resmerge.h"
#include "setfilter/setfilter.h"
#include "setrelief/setrelief.h"
#include "setshadow/setshadow.h"

namespace {

// The centre weight of the sharpening kernel per level 1..8; the four edge neighbours weigh -100.
constexpr int32_t sharpness_centre[9] = {0, 2000, 1120, 841, 703, 622, 567, 529, 500};

// The anchor point's offset from the top-left: 0, half or the whole side.
int32_t anchor_offset(int32_t part, int32_t side) { return part == 0 ? 0 : part == 1 ? side / 2 : side; }

// Alpha := alpha opacity / 100 truncated, and black where it becomes 0.
bool fade(bmp_handle picture, int32_t opacity) {
  uint32_t n = 0;
  uint8_t* p[4] = {};
  if (bmp_rgba_get_data(picture, nullptr, &n, &p[0], &p[1], &p[2], &p[3]) == 0) return false;
  uint8_t table[256];
  for (uint32_t v = 0; v < 256; ++v) table[v] = static_cast<uint8_t>(v * static_cast<uint32_t>(opacity) / 100);
  for (uint32_t i = 0; i < n; ++i) {
    const uint8_t a = table[p[3][i]];
    p[3][i] = a;
    if (a == 0) p[0][i] = p[1][i] = p[2][i] = 0;
  }
  return true;
}

}  // namespace

int32_t resmerge_pipeline_render(bmp_handle* work, bmp_handle* scratch, const resmerge_pipeline_data* data,
                                 bmp_position* out) {
  if (work == nullptr || scratch == nullptr || data == nullptr || out == nullptr) return 0;
  const resmerge_pipeline_data& d = *data;
  bmp_size size{};
  if (d.align < 1 || d.align > 9 || bmp_rgba_get_data(*work, &size, nullptr, nullptr, nullptr, nullptr, nullptr) == 0) {
    return 0;
  }
  // 1. The anchor.
  int32_t left = d.x - anchor_offset((d.align - 1) / 3, size.width);
  int32_t top = d.y - anchor_offset((d.align - 1) % 3, size.height);
  // 2. Flip.
  if (d.flip_x != 0 || d.flip_y != 0) {
    if (bmp_rgba_flip(*scratch, *work, d.flip_x, d.flip_y) == 0) return 0;
    std::swap(*work, *scratch);
  }
  // 3, 4. The colour effects in place.
  if (d.filter_set != 0 && setfilter_render(d.filter_set, *work) == 0) return 0;
  if (d.relief_set != 0 && setrelief_render(d.relief_set, *work) == 0) return 0;
  // 5. Blur, grown by the margins.
  if (d.blur_x != 0 || d.blur_y != 0) {
    const bmp_blur_levels levels{static_cast<uint32_t>(d.blur_x), static_cast<uint32_t>(d.blur_y)};
    int32_t mx = 0;
    int32_t my = 0;
    if (bmp_rgba_box_blur(*scratch, *work, &levels, 0, 0, &mx, &my) == 0) return 0;
    std::swap(*work, *scratch);
    left -= mx;
    top -= my;
  }
  // 6. Rotation about the anchor point, which stays on the position.
  if (d.angle != 0) {
    bmp_position centre{};
    if (bmp_rgba_rotate(*scratch, *work, d.angle, static_cast<bmp_anchor>(d.align), &centre) == 0) return 0;
    std::swap(*work, *scratch);
    left = d.x - centre.x;
    top = d.y - centre.y;
  }
  // 7. Sharpness.
  if (d.sharpness >= 1 && d.sharpness <= 8) {
    const bmp_convolution_matrix kernel{{0, -100, 0, -100, sharpness_centre[d.sharpness], -100, 0, -100, 0}};
    if (bmp_rgba_apply_convolution_matrix(*work, &kernel) == 0) return 0;
  }
  // 8. Opacity.
  if (d.opacity != 100 && !fade(*work, d.opacity < 0 ? 0 : d.opacity)) return 0;
  *out = {left, top};
  return 1;
}

int32_t resmerge_pipeline_shadow(uint32_t shadow_set, bmp_handle picture, const bmp_position* left_top,
                                 int32_t index, bmp_handle alpha, bmp_color* out_color,
                                 bmp_position* out_left_top) {
  if (left_top == nullptr || out_color == nullptr || out_left_top == nullptr) return 0;
  bmp_position offset{};
  int32_t mx = 0;
  int32_t my = 0;
  if (setshadow_render(shadow_set, picture, index, alpha, out_color, &offset, &mx, &my) == 0) return 0;
  *out_left_top = {left_top->x + offset.x - mx, left_top->y + offset.y - my};
  return 1;
}
