// The pixel resource: the pixels kept as four bytes each, row by row, until render.
#include "respixels/respixels.h"

#include "callmem/callmem.h"
#include "resimage/resimage.h"
#include "rootclass/rootclass.h"

namespace {

// Keeps a grid of pixels as one heap block and turns it into a bitmap on demand. Init allocates
// the zeroed block and fixes the pixel kind; the typed adds widen their input to four bytes and
// share one append, which refuses a foreign kind and marks the record full at the last pixel.
// Render needs a full record: it spreads the bytes over the planes of a scratch bitmap, then
// copies or resizes that into the target. Rendering leaves the record unchanged, so it can be
// repeated. A second init needs a clear first.
struct respixels_record {
  int32_t initialised;
  int32_t width;
  int32_t height;
  int32_t columns;
  int32_t rows;
  int32_t kind;
  bmp_color default_color;
  uint8_t default_alpha;
  int64_t pixel_count;
  // Index of the next pixel to write; it cannot pass pixel_count, because the add that reaches it
  // sets full.
  int64_t added;
  uint8_t* pixels;  // r, g, b, a per pixel, row by row, owned
  int32_t full;
};

constinit rootclass_class_unit<respixels_record> own_class;

// Shared by clear and destroy. Zeroing drops the freed pointer and the initialised flag together;
// the kind is put back afterwards because its default is 1, not 0.
void release(respixels_record* r) {
  callmem_deallocate_func(r->pixels, "UNKNOWN", nullptr);
  *r = {};
  r->kind = respixels_kind_rgba;
}

// Appends one pixel to an object of the kind.
int32_t add(respixels_handle object, int32_t kind, uint8_t red, uint8_t green, uint8_t blue,
            uint8_t alpha) {
  respixels_record* r = own_class.find(object);
  if (r == nullptr || r->initialised == 0 || r->full != 0 || r->kind != kind) return 0;
  // The full test above keeps this inside the block. With 5 pixels added, the next one takes bytes
  // 20 to 23.
  uint8_t* pixel = r->pixels + r->added * 4;
  pixel[0] = red;
  pixel[1] = green;
  pixel[2] = blue;
  pixel[3] = alpha;
  // In a 3 x 2 grid the sixth add sets full and a seventh is refused.
  if (++r->added == r->pixel_count) r->full = 1;
  return 1;
}

// A scratch RGBA bitmap destroyed with its holder.
class scratch {
 public:
  scratch() : handle_(bmp_rgba_object_create()) {}
  // A copy would hold the same handle and destroy the bitmap twice.
  scratch(const scratch&) = delete;
  scratch& operator=(const scratch&) = delete;
  ~scratch() {
    if (handle_ != 0) bmp_rgba_object_destroy(handle_);
  }
  bmp_handle handle() const { return handle_; }

 private:
  bmp_handle handle_;
};

}  // namespace

int32_t respixels_unit_takeoff() { return own_class.takeoff("respixels", respixels_max_objects); }

int32_t respixels_unit_landing() { return own_class.landing(); }

int32_t respixels_unit_is_cruising() { return own_class.is_cruising(); }

respixels_handle respixels_object_create() {
  const respixels_handle object = own_class.create();
  if (object != 0) own_class.find(object)->kind = respixels_kind_rgba;
  return object;
}

int32_t respixels_object_destroy(respixels_handle object) {
  return own_class.destroy(object, release);
}

int32_t respixels_object_is(respixels_handle object) { return own_class.is(object); }

int32_t respixels_clear(respixels_handle object) {
  respixels_record* r = own_class.find(object);
  if (r == nullptr) return 0;
  release(r);
  return 1;
}

int32_t respixels_init(respixels_handle object, const bmp_size* size, int32_t columns, int32_t rows,
                       int32_t kind, const bmp_color* default_color, uint8_t default_alpha) {
  respixels_record* r = own_class.find(object);
  // A second init is refused, since overwriting the pixel pointer would lose the block it owns.
  if (r == nullptr || r->initialised != 0) return 0;
  if (size == nullptr || size->width <= 0 || size->height <= 0 || columns <= 0 || rows <= 0 ||
      kind < respixels_kind_rgba || kind > respixels_kind_a) {
    return 0;
  }
  // The grid's bytes in 64 bits: a grid beyond what one heap block holds cannot be set up.
  const int64_t count = int64_t{columns} * rows;
  // The limit of 536870911 pixels keeps the narrowing cast and the byte count below in range:
  // 20000 x 30000 is refused.
  if (count > INT32_MAX / 4) return 0;
  r->pixels =
      static_cast<uint8_t*>(callmem_allocate_func(static_cast<uint32_t>(count), 4, "UNKNOWN", 0));
  if (r->pixels == nullptr) return 0;
  callmem_set(r->pixels, 0, static_cast<uint32_t>(count * 4));
  // Set after the allocation has succeeded, so a failed init leaves the object ready for another
  // try.
  r->initialised = 1;
  r->width = size->width;
  r->height = size->height;
  r->columns = columns;
  r->rows = rows;
  r->kind = kind;
  r->default_color = default_color != nullptr ? *default_color : bmp_color{0, 0, 0};
  r->default_alpha = default_alpha;
  r->pixel_count = count;
  return 1;
}

int32_t respixels_add_rgba(respixels_handle object, const bmp_color* color, uint8_t alpha) {
  if (color == nullptr) return 0;
  return add(object, respixels_kind_rgba, color->r, color->g, color->b, alpha);
}

int32_t respixels_add_rgb(respixels_handle object, const bmp_color* color) {
  // Looked up here for the default alpha alone; the shared append checks state and kind again.
  const respixels_record* r = own_class.find(object);
  if (color == nullptr || r == nullptr) return 0;
  return add(object, respixels_kind_rgb, color->r, color->g, color->b, r->default_alpha);
}

int32_t respixels_add_ya(respixels_handle object, uint8_t grey, uint8_t alpha) {
  return add(object, respixels_kind_ya, grey, grey, grey, alpha);
}

int32_t respixels_add_y(respixels_handle object, uint8_t grey) {
  const respixels_record* r = own_class.find(object);
  if (r == nullptr) return 0;
  return add(object, respixels_kind_y, grey, grey, grey, r->default_alpha);
}

int32_t respixels_add_a(respixels_handle object, uint8_t alpha) {
  const respixels_record* r = own_class.find(object);
  if (r == nullptr) return 0;
  const bmp_color c = r->default_color;
  return add(object, respixels_kind_a, c.r, c.g, c.b, alpha);
}

int32_t respixels_render(respixels_handle object, bmp_handle target) {
  const respixels_record* r = own_class.find(object);
  if (r == nullptr || r->initialised == 0 || r->full == 0) return 0;
  if (r->width > bmp_max_side || r->height > bmp_max_side || r->columns > bmp_max_side ||
      r->rows > bmp_max_side) {
    return 0;
  }
  const bmp_size size{r->width, r->height};
  const bmp_size grid_size{r->columns, r->rows};
  const scratch grid;
  uint8_t* planes[4] = {};
  // The target is set up before the scratch grid has proved usable, so a failed render can still
  // have changed it.
  if (bmp_rgba_init(target, &size, 0, nullptr, 0) == 0 || grid.handle() == 0 ||
      bmp_rgba_init(grid.handle(), &grid_size, 0, nullptr, 0) == 0 ||
      bmp_rgba_get_data(grid.handle(), nullptr, nullptr, &planes[0], &planes[1], &planes[2],
                        &planes[3]) == 0) {
    return 0;
  }
  for (int64_t i = 0; i < r->pixel_count; ++i) {
    // From interleaved bytes to planes. One index serves both sides, which takes the planes to
    // have rows of exactly `columns` pixels: with 3 columns, row 2, column 1 is index 7 in a plane
    // and byte 28 in the block.
    for (int32_t plane = 0; plane < 4; ++plane) planes[plane][i] = r->pixels[i * 4 + plane];
  }
  if (r->columns == r->width && r->rows == r->height)
    return bmp_rgba_full_copy(target, grid.handle());
  return resimage_stepwise_resize(target, grid.handle(), &size);
}
