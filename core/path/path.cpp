// Vector paths and their rasterisation through FreeType's outline renderer and stroker.
#include "path/path.h"

#include "callmem/callmem.h"
#include "callthrd/callthrd.h"
#include "libft/libft.h"
#include "rootclass/rootclass.h"

namespace {

struct path_segment {
  int32_t type;
  int32_t end_x;
  int32_t end_y;
  int32_t control1_x;
  int32_t control1_y;
  int32_t control2_x;
  int32_t control2_y;
};
static_assert(sizeof(path_segment) == 7 * sizeof(int32_t));

struct path_record {
  int32_t initialised;
  int32_t capacity;
  int32_t start_x;
  int32_t start_y;
  int32_t contour_count;
  int32_t point_count;
  int32_t segment_count;
  path_segment* segments;  // capacity records, null for capacity 0
};

constinit rootclass_class_unit<path_record> own_class;

// ---- FreeType libraries -------------------------------------------------------------------------
// A library is not safe to use from two threads at once, and making one per rasterisation costs
// more than many rasterisations. Idle libraries wait here, each with the stroker made on it, whose
// border arrays keep their room from one stroke to the next; a rasterisation borrows one (or makes
// one when none waits) and gives it back, so there are never more than the most rasterisations that
// ran at the same time. They are destroyed at landing.
struct ft_tools {
  FT_Library library;
  FT_Stroker stroker;  // made on first use
};

constexpr int32_t idle_library_room = 64;
callthrd_mutex library_lock = nullptr;
ft_tools idle_libraries[idle_library_room] = {};
int32_t idle_library_count = 0;

void destroy_tools(const ft_tools& tools) {
  if (tools.stroker != nullptr) libft_FT_Stroker_Done(tools.stroker);
  libft_path_library_destroy(tools.library);
}

ft_tools borrow_tools() {
  ft_tools tools{};
  callthrd_mutex_enter(library_lock);
  if (idle_library_count > 0) tools = idle_libraries[--idle_library_count];
  callthrd_mutex_leave(library_lock);
  if (tools.library == nullptr) tools.library = libft_path_library_create();
  return tools;
}

void give_back_tools(const ft_tools& tools) {
  bool kept = false;
  callthrd_mutex_enter(library_lock);
  if (idle_library_count < idle_library_room) {
    idle_libraries[idle_library_count++] = tools;
    kept = true;
  }
  callthrd_mutex_leave(library_lock);
  if (!kept) destroy_tools(tools);
}

// A borrowed library and its stroker, given back when the holder goes.
class library_loan {
 public:
  library_loan() : tools_(borrow_tools()) {}
  library_loan(const library_loan&) = delete;
  library_loan& operator=(const library_loan&) = delete;
  ~library_loan() {
    if (tools_.library != nullptr) give_back_tools(tools_);
  }
  FT_Library get() const { return tools_.library; }
  // The library's stroker, made on first use; null when it cannot be made.
  FT_Stroker stroker() {
    if (tools_.stroker == nullptr && tools_.library != nullptr &&
        libft_FT_Stroker_New(tools_.library, &tools_.stroker) != FT_Err_Ok) {
      tools_.stroker = nullptr;
    }
    return tools_.stroker;
  }
  // Destroys a library with which rendering failed instead of keeping it: a library made while
  // memory ran short may lack a module for good.
  void discard() {
    discard_stroker();
    libft_path_library_destroy(tools_.library);
    tools_.library = nullptr;
  }
  // Drops a stroker that failed, so that the next stroke starts from a new one.
  void discard_stroker() {
    if (tools_.stroker != nullptr) libft_FT_Stroker_Done(tools_.stroker);
    tools_.stroker = nullptr;
  }

 private:
  ft_tools tools_;
};

// ---- Heap blocks --------------------------------------------------------------------------------
class heap_block {
 public:
  heap_block() = default;
  heap_block(const heap_block&) = delete;
  heap_block& operator=(const heap_block&) = delete;
  ~heap_block() { callmem_deallocate_func(pointer_, "UNKNOWN", nullptr); }
  bool allocate(uint32_t bytes) {
    pointer_ = callmem_allocate_func(bytes, 1, "UNKNOWN", 0);
    return pointer_ != nullptr;
  }
  uint8_t* bytes() const { return static_cast<uint8_t*>(pointer_); }

 private:
  void* pointer_ = nullptr;
};

// An FT_Outline of n points and c contours in one heap block: the points, then the contour ends,
// then the tags.
bool allocate_outline(heap_block* block, FT_Outline* outline, uint32_t points, uint32_t contours) {
  const uint32_t point_bytes = points * static_cast<uint32_t>(sizeof(FT_Vector));
  const uint32_t contour_bytes = contours * static_cast<uint32_t>(sizeof(short));
  if (!block->allocate(point_bytes + contour_bytes + points + 1)) return false;
  *outline = {};
  outline->points = reinterpret_cast<FT_Vector*>(block->bytes());
  outline->contours = reinterpret_cast<short*>(block->bytes() + point_bytes);
  outline->tags = reinterpret_cast<char*>(block->bytes() + point_bytes + contour_bytes);
  return true;
}

// The alpha plane of an initialised alpha bitmap.
struct alpha_plane {
  int32_t width;
  int32_t height;
  uint8_t* pixels;
  void clear() const {
    callmem_set(pixels, 0, static_cast<uint32_t>(width) * static_cast<uint32_t>(height));
  }
};

bool plane_of(bmp_handle alpha, alpha_plane* plane) {
  bmp_size size{};
  uint8_t* pixels = nullptr;
  if (bmp_a_get_data(alpha, &size, nullptr, &pixels) == 0 || pixels == nullptr) return false;
  *plane = {size.width, size.height, pixels};
  return true;
}

// The outline of the path for a bitmap of the given height: every point (x, y) becomes (x + 32, 64
// h - 32 - y), half a pixel to the right and y flipped about the bitmap, so that FreeType's upward
// y axis meets the bitmap's rows top first. Tags: on the curve for the start point and end points,
// conic or cubic for control points. A jump ends the contour before it.
bool build_outline(const path_record* r, int32_t height, heap_block* block, FT_Outline* outline) {
  if (!allocate_outline(block, outline, static_cast<uint32_t>(r->point_count),
                        static_cast<uint32_t>(r->contour_count))) {
    return false;
  }
  const FT_Pos top = FT_Pos{height} * 64 - 32;
  int32_t n = 0;
  auto add = [&](int32_t x, int32_t y, char tag) {
    outline->points[n] = {FT_Pos{x} + 32, top - FT_Pos{y}};
    outline->tags[n] = tag;
    ++n;
  };
  int32_t contour = 0;
  add(r->start_x, r->start_y, FT_CURVE_TAG_ON);
  for (int32_t i = 0; i < r->segment_count; ++i) {
    const path_segment& s = r->segments[i];
    switch (s.type) {
      case path_segment_jump:
        outline->contours[contour++] = static_cast<short>(n - 1);
        break;
      case path_segment_conic:
        add(s.control1_x, s.control1_y, FT_CURVE_TAG_CONIC);
        break;
      case path_segment_cubic:
        add(s.control1_x, s.control1_y, FT_CURVE_TAG_CUBIC);
        add(s.control2_x, s.control2_y, FT_CURVE_TAG_CUBIC);
        break;
      default:
        break;
    }
    add(s.end_x, s.end_y, FT_CURVE_TAG_ON);
  }
  outline->contours[contour] = static_cast<short>(n - 1);
  outline->n_points = static_cast<short>(n);
  outline->n_contours = static_cast<short>(r->contour_count);
  return true;
}

// Clears the plane and renders the outline's coverage into it, anti-aliased. A failed rendering
// leaves the plane cleared: a partial picture is never reported as drawn.
bool rasterise(FT_Library library, FT_Outline* outline, const alpha_plane& plane) {
  plane.clear();
  FT_Bitmap bitmap{};
  bitmap.rows = static_cast<unsigned int>(plane.height);
  bitmap.width = static_cast<unsigned int>(plane.width);
  bitmap.pitch = plane.width;
  bitmap.buffer = plane.pixels;
  bitmap.num_grays = 256;
  bitmap.pixel_mode = FT_PIXEL_MODE_GRAY;
  FT_Raster_Params params{};
  params.target = &bitmap;
  params.source = outline;
  params.flags = FT_RASTER_FLAG_AA;
  if (library == nullptr || libft_FT_Outline_Render(library, outline, &params) != FT_Err_Ok) {
    plane.clear();
    return false;
  }
  return true;
}

void release(path_record* r) {
  callmem_deallocate_func(r->segments, "UNKNOWN", nullptr);
  *r = {};
}

path_record* initialised_record(path_handle path) {
  path_record* r = own_class.find(path);
  return r != nullptr && r->initialised != 0 ? r : nullptr;
}

// Appends a segment that takes `points` points, when they fit.
int32_t append(path_handle path, const path_segment& segment, int32_t points) {
  path_record* r = initialised_record(path);
  if (r == nullptr || r->point_count + points - 1 >= r->capacity) return 0;
  r->segments[r->segment_count++] = segment;
  r->point_count += points;
  if (segment.type == path_segment_jump) ++r->contour_count;
  return 1;
}

}  // namespace

int32_t path_unit_takeoff() {
  if (own_class.is_cruising() != 0) return 0;
  library_lock = callthrd_mutex_create();
  if (library_lock == nullptr) return 0;
  if (own_class.takeoff("path", path_max_objects) == 0) {
    callthrd_mutex_destroy(library_lock);
    library_lock = nullptr;
    return 0;
  }
  return 1;
}

int32_t path_unit_landing() {
  if (own_class.is_cruising() == 0) return 0;
  const int32_t result = own_class.landing();
  path_release_idle_libraries();
  callthrd_mutex_destroy(library_lock);
  library_lock = nullptr;
  return result;
}

int32_t path_release_idle_libraries() {
  if (library_lock == nullptr) return 0;
  ft_tools released[idle_library_room] = {};
  callthrd_mutex_enter(library_lock);
  const int32_t count = idle_library_count;
  for (int32_t i = 0; i < count; ++i) released[i] = idle_libraries[i];
  idle_library_count = 0;
  callthrd_mutex_leave(library_lock);
  for (int32_t i = 0; i < count; ++i) destroy_tools(released[i]);
  return count;
}

int32_t path_unit_is_cruising() { return own_class.is_cruising(); }

path_handle path_object_create() { return own_class.create(); }

int32_t path_object_destroy(path_handle path) { return own_class.destroy(path, release); }

int32_t path_object_is(path_handle path) { return own_class.is(path); }

int32_t path_clear(path_handle path) {
  path_record* r = own_class.find(path);
  if (r == nullptr) return 0;
  release(r);
  return 1;
}

int32_t path_init(path_handle path, int32_t capacity, int32_t start_x, int32_t start_y) {
  path_record* r = own_class.find(path);
  if (r == nullptr) return 0;
  release(r);
  if (capacity < 0 || capacity > path_max_capacity) return 0;
  if (capacity > 0) {
    r->segments = static_cast<path_segment*>(
        callmem_allocate_func(static_cast<uint32_t>(capacity), sizeof(path_segment), "UNKNOWN", 0));
    if (r->segments == nullptr) return 0;
  }
  r->initialised = 1;
  r->capacity = capacity;
  r->start_x = start_x;
  r->start_y = start_y;
  r->contour_count = 1;
  r->point_count = 1;
  return 1;
}

int32_t path_jump_to(path_handle path, int32_t x, int32_t y) {
  return append(path, {path_segment_jump, x, y, 0, 0, 0, 0}, 1);
}

int32_t path_line_to(path_handle path, int32_t x, int32_t y) {
  return append(path, {path_segment_line, x, y, 0, 0, 0, 0}, 1);
}

int32_t path_conic_to(path_handle path, int32_t end_x, int32_t end_y, int32_t control_x,
                      int32_t control_y) {
  return append(path, {path_segment_conic, end_x, end_y, control_x, control_y, 0, 0}, 2);
}

int32_t path_cubic_to(path_handle path, int32_t end_x, int32_t end_y, int32_t control1_x,
                      int32_t control1_y, int32_t control2_x, int32_t control2_y) {
  return append(
      path, {path_segment_cubic, end_x, end_y, control1_x, control1_y, control2_x, control2_y}, 3);
}

int32_t path_area_bmp_a(path_handle path, bmp_handle alpha, int32_t even_odd) {
  const path_record* r = initialised_record(path);
  alpha_plane plane{};
  if (r == nullptr || !plane_of(alpha, &plane)) return 0;
  if (r->segment_count == 0) {
    plane.clear();
    return 1;
  }
  library_loan library;
  heap_block block;
  FT_Outline outline{};
  if (library.get() == nullptr || !build_outline(r, plane.height, &block, &outline)) {
    plane.clear();
    return 0;
  }
  outline.flags = even_odd != 0 ? FT_OUTLINE_EVEN_ODD_FILL : FT_OUTLINE_NONE;
  if (!rasterise(library.get(), &outline, plane)) {
    library.discard();
    return 0;
  }
  return 1;
}

int32_t path_curve_bmp_a(path_handle path, bmp_handle alpha, int32_t closed, int32_t radius) {
  const path_record* r = initialised_record(path);
  alpha_plane plane{};
  if (r == nullptr || !plane_of(alpha, &plane)) return 0;
  if (radius <= 0 || r->segment_count == 0) {
    plane.clear();
    return 1;
  }
  library_loan library;
  const FT_Stroker stroker = library.stroker();
  if (stroker == nullptr) {
    plane.clear();
    return 0;
  }
  libft_FT_Stroker_Set(stroker, radius, FT_STROKER_LINECAP_ROUND, FT_STROKER_LINEJOIN_ROUND, 0);

  heap_block path_block;
  FT_Outline outline{};
  if (!build_outline(r, plane.height, &path_block, &outline)) {
    plane.clear();
    return 0;
  }
  FT_UInt points = 0;
  FT_UInt contours = 0;
  const bool parsed =
      libft_FT_Stroker_ParseOutline(stroker, &outline, closed != 0 ? 0 : 1) == FT_Err_Ok;
  if (!parsed || libft_FT_Stroker_GetCounts(stroker, &points, &contours) != FT_Err_Ok ||
      points > path_max_stroke_points || contours > path_max_stroke_points) {
    library.discard_stroker();
    plane.clear();
    return 0;
  }
  if (points == 0 || contours == 0) {
    plane.clear();
    return 1;
  }
  heap_block stroke_block;
  FT_Outline stroke{};
  if (!allocate_outline(&stroke_block, &stroke, points, contours)) {
    plane.clear();
    return 0;
  }
  libft_FT_Stroker_Export(stroker, &stroke);
  stroke.flags = FT_OUTLINE_NONE;
  if (!rasterise(library.get(), &stroke, plane)) {
    library.discard();
    return 0;
  }
  return 1;
}
