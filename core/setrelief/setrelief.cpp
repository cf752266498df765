// The relief set: the shifted coverage of each entry is read straight from the (blurred) alpha
// plane and blended into the picture's colour planes in one pass, without building the tint
// picture apart.
#include "setrelief/setrelief.h"

#include "setrelief/setrelief-entries.h"

namespace {

using entry = effect_entry;
using setrelief_record = effect_entries<setrelief_max_entries>;

constinit effect_entries_class<setrelief_max_entries> own_class;

// v / 255 rounded to nearest for a sum of two byte products.
inline uint32_t round255(uint32_t v) { return (v + 128 + ((v + 128) >> 8)) >> 8; }

// A scratch RGBA bitmap destroyed with its holder.
class scratch {
 public:
  scratch() : handle_(bmp_rgba_object_create()) {}
  scratch(const scratch&) = delete;
  scratch& operator=(const scratch&) = delete;
  ~scratch() {
    if (handle_ != 0) bmp_rgba_object_destroy(handle_);
  }
  bmp_handle handle() const { return handle_; }

 private:
  bmp_handle handle_;
};

bool apply(const entry& e, bmp_handle picture) {
  bmp_size size{};
  uint8_t* planes[4] = {};
  if (bmp_rgba_get_data(picture, &size, nullptr, &planes[0], &planes[1], &planes[2], &planes[3]) == 0) {
    return false;
  }
  // D: the picture's own alpha, or its blurred alpha grown by the margins.
  const uint8_t* d = planes[3];
  bmp_size d_size = size;
  int32_t mx = 0;
  int32_t my = 0;
  const scratch blurred;
  if (e.blur.x_level != 0 || e.blur.y_level != 0) {
    uint8_t* alpha = nullptr;
    if (blurred.handle() == 0 ||
        bmp_rgba_box_blur(blurred.handle(), picture, &e.blur, 1, 0, &mx, &my) == 0 ||
        bmp_rgba_get_data(blurred.handle(), &d_size, nullptr, nullptr, nullptr, nullptr, &alpha) == 0) {
      return false;
    }
    d = alpha;
  }
  // The tint's weight for each coverage value: the uncovered part, scaled by the opacity.
  uint32_t weight[256];
  for (uint32_t v = 0; v < 256; ++v) {
    const uint32_t open = 255 - v;
    weight[v] = e.opacity >= 100 ? open : e.opacity <= 0 ? 0 : open * static_cast<uint32_t>(e.opacity) / 100;
  }
  const uint32_t colour[3] = {e.color.r, e.color.g, e.color.b};
  const int32_t px = e.offset.x - mx;
  const int32_t py = e.offset.y - my;
  for (int32_t y = 0; y < size.height; ++y) {
    const int32_t dy = y - py;
    const uint8_t* d_row = dy >= 0 && dy < d_size.height ? d + static_cast<int64_t>(dy) * d_size.width : nullptr;
    const int64_t row = static_cast<int64_t>(y) * size.width;
    for (int32_t x = 0; x < size.width; ++x) {
      const int64_t i = row + x;
      if (planes[3][i] == 0) {
        planes[0][i] = planes[1][i] = planes[2][i] = 0;
        continue;
      }
      const int32_t dx = x - px;
      const uint32_t covered = d_row != nullptr && dx >= 0 && dx < d_size.width ? d_row[dx] : 0;
      const uint32_t w = weight[covered];
      if (w == 0) continue;
      for (int k = 0; k < 3; ++k) {
        planes[k][i] = static_cast<uint8_t>(round255(colour[k] * w + planes[k][i] * (255 - w)));
      }
    }
  }
  return true;
}

}  // namespace

int32_t setrelief_unit_takeoff() { return own_class.takeoff("setrelief", setrelief_max_objects); }
int32_t setrelief_unit_landing() { return own_class.landing(); }
int32_t setrelief_unit_is_cruising() { return own_class.is_cruising(); }

setrelief_handle setrelief_object_create() { return own_class.create(); }

int32_t setrelief_object_destroy(setrelief_handle set) { return own_class.destroy(set); }

int32_t setrelief_object_is(setrelief_handle set) { return own_class.is(set); }

int32_t setrelief_clear(setrelief_handle set) { return own_class.clear(set); }

int32_t setrelief_full_copy(setrelief_handle target, setrelief_handle source) {
  return own_class.full_copy(target, source);
}

int32_t setrelief_add_relief(setrelief_handle set, const bmp_position* offset, const bmp_color* color,
                             const bmp_blur_levels* blur, int32_t opacity) {
  return own_class.add(set, offset, color, blur, opacity);
}

int32_t setrelief_render(setrelief_handle set, bmp_handle picture) {
  const setrelief_record* r = own_class.find(set);
  if (r == nullptr || bmp_rgba_is_initialized(picture) == 0) return 0;
  // The entries are copied first: the record is not read again while bitmaps are made.
  const setrelief_record entries = *r;
  for (int32_t i = 0; i < entries.count; ++i) {
    if (!apply(entries.entries[i], picture)) return 0;
  }
  return 1;
}
