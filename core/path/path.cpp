// Vector paths and their rasterisation through FreeType's outline renderer and stroker.
#include "path/path.h"

#include "callmem/callmem.h"
#include "callthrd/callthrd.h"
#include "libft/libft.h"
#include "libma/libma.h"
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

// ---- Strokes of convex rounded contours ---------------------------------------------------------
// With round caps and joins, a stroke covers the points within the radius of the path. When the
// path is one closed contour of lines and circular arcs (cubics in the usual arc form), without a
// corner, turning one way once around, and no arc is tighter than the radius, that is the ring
// between the contour moved outward and the contour moved inward by the radius: lines move along
// their normal, arcs keep their centre and change their radius, which scales their control points
// about the centre. The ring is filled straight from those two contours (the inner one reversed),
// and the stroker, with its approximations of the same arcs, is not needed. All in 26.6 units.

struct vector2 {
  double x;
  double y;
};
vector2 operator+(vector2 a, vector2 b) { return {a.x + b.x, a.y + b.y}; }
vector2 operator-(vector2 a, vector2 b) { return {a.x - b.x, a.y - b.y}; }
vector2 operator*(vector2 a, double k) { return {a.x * k, a.y * k}; }
double dot(vector2 a, vector2 b) { return a.x * b.x + a.y * b.y; }
double cross(vector2 a, vector2 b) { return a.x * b.y - a.y * b.x; }
double length(vector2 a) { return libma_sqrt(dot(a, a)); }

// One piece of the contour: a line (p0 to p3) or an arc (the cubic p0, p1, p2, p3 about centre).
struct ring_piece {
  bool empty;  // a line of no length
  bool arc;
  vector2 p0, p1, p2, p3;
  vector2 start_tangent;  // unit directions at both ends
  vector2 end_tangent;
  vector2 centre;
  double radius;
  double turn;  // the arc's signed angle
};

constexpr double ring_pi = 3.14159265358979323846;

vector2 point_of(int32_t x, int32_t y) { return {static_cast<double>(x), static_cast<double>(y)}; }

// The pieces of the contour: its segments, then the line back to the start point when the last
// segment ends elsewhere.
int32_t ring_piece_count(const path_record* r) {
  const path_segment& last = r->segments[r->segment_count - 1];
  return r->segment_count + (last.end_x != r->start_x || last.end_y != r->start_y ? 1 : 0);
}

// Piece i; false for a cubic that is not a circular arc of at most a quarter turn.
bool ring_piece_at(const path_record* r, int32_t i, ring_piece* piece) {
  *piece = {};
  const vector2 from = i == 0 ? point_of(r->start_x, r->start_y)
                              : point_of(r->segments[i - 1].end_x, r->segments[i - 1].end_y);
  piece->p0 = from;
  if (i == r->segment_count || r->segments[i].type == path_segment_line) {
    piece->p3 = i == r->segment_count ? point_of(r->start_x, r->start_y)
                                      : point_of(r->segments[i].end_x, r->segments[i].end_y);
    const double size = length(piece->p3 - from);
    piece->empty = size == 0;
    if (!piece->empty) piece->start_tangent = piece->end_tangent = (piece->p3 - from) * (1 / size);
    return true;
  }
  const path_segment& s = r->segments[i];
  piece->arc = true;
  piece->p1 = point_of(s.control1_x, s.control1_y);
  piece->p2 = point_of(s.control2_x, s.control2_y);
  piece->p3 = point_of(s.end_x, s.end_y);
  const double handle0 = length(piece->p1 - piece->p0);
  const double handle3 = length(piece->p3 - piece->p2);
  if (handle0 < 1 || handle3 < 1) return false;
  piece->start_tangent = (piece->p1 - piece->p0) * (1 / handle0);
  piece->end_tangent = (piece->p3 - piece->p2) * (1 / handle3);
  piece->turn = libma_atan2(cross(piece->start_tangent, piece->end_tangent),
                            dot(piece->start_tangent, piece->end_tangent));
  const double turn = libma_fabs(piece->turn);
  if (turn < 0.01 || turn > ring_pi / 2 + 0.001) return false;
  // The radius from the chord; the centre seen from both ends must agree.
  piece->radius = length(piece->p3 - piece->p0) / (2 * libma_sin(turn / 2));
  const double side = piece->turn > 0 ? 1 : -1;
  const vector2 inward0{-side * piece->start_tangent.y, side * piece->start_tangent.x};
  const vector2 inward3{-side * piece->end_tangent.y, side * piece->end_tangent.x};
  const vector2 centre0 = piece->p0 + inward0 * piece->radius;
  const vector2 centre3 = piece->p3 + inward3 * piece->radius;
  const double tolerance = 3 + 0.002 * piece->radius;
  if (length(centre0 - centre3) > tolerance) return false;
  piece->centre = (centre0 + centre3) * 0.5;
  // The control points at the distance that makes the cubic follow the circle.
  const double handle = 4.0 / 3.0 * libma_tan(turn / 4) * piece->radius;
  return libma_fabs(handle0 - handle) <= tolerance && libma_fabs(handle3 - handle) <= tolerance;
}

// True when the path is a contour that the ring draws for the given stroke radius; points receives
// the number of points of each of the ring's two contours.
bool stroke_is_ring(const path_record* r, int32_t closed, int32_t radius, uint32_t* points) {
  if (r->contour_count != 1 || r->segment_count == 0) return false;
  for (int32_t i = 0; i < r->segment_count; ++i) {
    const int32_t type = r->segments[i].type;
    if (type != path_segment_line && type != path_segment_cubic) return false;
  }
  const int32_t count = ring_piece_count(r);
  // An open path draws the same ring only when it ends where it starts (its caps then lie in it).
  if (closed == 0 && count != r->segment_count) return false;
  double side = 0;
  double turning = 0;
  uint32_t contour_points = 1;
  bool have_first = false;
  vector2 first_tangent{};
  vector2 last_tangent{};
  for (int32_t i = 0; i < count; ++i) {
    ring_piece piece{};
    if (!ring_piece_at(r, i, &piece)) return false;
    if (piece.empty) continue;
    if (piece.arc) {
      if (side == 0) side = piece.turn > 0 ? 1 : -1;
      if (piece.turn * side < 0 || piece.radius < radius) return false;
      turning += libma_fabs(piece.turn);
      contour_points += 3;
    } else {
      contour_points += 1;
    }
    // No corner between pieces.
    if (have_first && (libma_fabs(cross(last_tangent, piece.start_tangent)) > 0.002 ||
                       dot(last_tangent, piece.start_tangent) <= 0)) {
      return false;
    }
    if (!have_first) first_tangent = piece.start_tangent;
    have_first = true;
    last_tangent = piece.end_tangent;
  }
  if (!have_first || libma_fabs(cross(last_tangent, first_tangent)) > 0.002 ||
      dot(last_tangent, first_tangent) <= 0) {
    return false;
  }
  // Once around: convex, and not crossing itself.
  if (libma_fabs(turning - 2 * ring_pi) > 0.01) return false;
  *points = contour_points;
  return true;
}

// Writes the two contours of the ring: the path moved outward, then the path moved inward and
// reversed, so that the non-zero rule leaves the inside of the inner contour empty.
void build_ring(const path_record* r, int32_t radius, int32_t height, FT_Outline* outline) {
  const FT_Pos top = FT_Pos{height} * 64 - 32;
  const int32_t count = ring_piece_count(r);
  const double w = radius;
  int32_t n = 0;
  auto add = [&](vector2 p, char tag) {
    outline->points[n] = {static_cast<FT_Pos>(libma_round(p.x)) + 32,
                          top - static_cast<FT_Pos>(libma_round(p.y))};
    outline->tags[n] = tag;
    ++n;
  };
  // Outward is to the right of the direction of travel when the contour turns left, and the other
  // way round; side is the sign of the arcs' turn.
  double side = 0;
  for (int32_t i = 0; i < count && side == 0; ++i) {
    ring_piece piece{};
    ring_piece_at(r, i, &piece);
    if (piece.arc) side = piece.turn > 0 ? 1 : -1;
  }
  auto moved = [&](vector2 p, vector2 tangent, double by) {
    return p + vector2{side * tangent.y, -side * tangent.x} * by;
  };
  auto scaled = [](const ring_piece& piece, vector2 p, double radius_to) {
    return piece.centre + (p - piece.centre) * (radius_to / piece.radius);
  };
  for (int32_t pass = 0; pass < 2; ++pass) {
    const double by = pass == 0 ? w : -w;
    bool started = false;
    for (int32_t k = 0; k < count; ++k) {
      const int32_t i = pass == 0 ? k : count - 1 - k;
      ring_piece piece{};
      ring_piece_at(r, i, &piece);
      if (piece.empty) continue;
      // The inner contour runs backwards: from each piece's end to its start.
      const vector2 from = pass == 0 ? piece.p0 : piece.p3;
      const vector2 to = pass == 0 ? piece.p3 : piece.p0;
      if (!piece.arc) {
        if (!started) add(moved(from, piece.start_tangent, by), FT_CURVE_TAG_ON);
        add(moved(to, piece.start_tangent, by), FT_CURVE_TAG_ON);
      } else {
        const double radius_to = piece.radius + by;
        if (!started) add(scaled(piece, from, radius_to), FT_CURVE_TAG_ON);
        add(scaled(piece, pass == 0 ? piece.p1 : piece.p2, radius_to), FT_CURVE_TAG_CUBIC);
        add(scaled(piece, pass == 0 ? piece.p2 : piece.p1, radius_to), FT_CURVE_TAG_CUBIC);
        add(scaled(piece, to, radius_to), FT_CURVE_TAG_ON);
      }
      started = true;
    }
    outline->contours[pass] = static_cast<short>(n - 1);
  }
  outline->n_points = static_cast<short>(n);
  outline->n_contours = 2;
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
  uint32_t ring_points = 0;
  if (stroke_is_ring(r, closed, radius, &ring_points)) {
    heap_block ring_block;
    FT_Outline ring{};
    if (library.get() == nullptr || !allocate_outline(&ring_block, &ring, 2 * ring_points, 2)) {
      plane.clear();
      return 0;
    }
    build_ring(r, radius, plane.height, &ring);
    ring.flags = FT_OUTLINE_NONE;
    if (!rasterise(library.get(), &ring, plane)) {
      library.discard();
      return 0;
    }
    return 1;
  }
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
