// Glyph rendering: every glyph operation loads the glyph unhinted, transforms its outline (embolden,
// matrix, offset), renders it with 256 levels of coverage and places the image relative to the pen.
// Nothing is cached: each call renders afresh and frees what it made.
#include <algorithm>

#include "callmem/callmem.h"
#include "libftext/libftext-internal.h"
#include "libftext/libftext.h"
#include "libma/libma.h"

using libftext_internal::font_record;
using libftext_internal::open_font;

namespace {

constexpr FT_Int32 load_flags = FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP | FT_LOAD_NO_AUTOHINT;

// What a caller needs of a rendering beyond its advance and placement.
constexpr uint32_t need_image = 1;    // the coverage as a bmp-a scaled by the opacity
constexpr uint32_t need_outline = 2;  // a copy of the final outline
constexpr uint32_t need_coverage = 4; // FreeType's own coverage rows, valid until the face's next load

struct rendered_glyph {
  int32_t done;
  int32_t advance;  // 26.6
  void* outline_block;
  FT_Outline outline;
  int32_t shift_x;
  int32_t shift_y;
  bmp_handle image;
  int32_t image_bytes;
  int32_t width;
  int32_t height;
  int32_t left;
  int32_t top;
  const uint8_t* coverage;  // the first row in memory, and the distance between rows
  int32_t pitch;
};

void release(rendered_glyph* g) {
  if (g->image != 0) bmp_a_object_destroy(g->image);
  callmem_deallocate_func(g->outline_block, "UNKNOWN", nullptr);
  *g = rendered_glyph{};
}

// The hollow box that stands for a missing glyph: c the capital height, w = 3c/4, k = w/15 (at
// least 1), an outer contour and an inner one turning the other way, every point on the curve.
struct hollow_box {
  FT_Vector points[8];
  char tags[8];
  short contours[2];
  FT_Pos width;

  explicit hollow_box(int32_t c) {
    const FT_Pos w = (3 * static_cast<FT_Pos>(c)) / 4;
    FT_Pos k = w / 15;
    if (k < 1) k = 1;
    const FT_Vector all[8] = {{2 * k, 0},     {2 * k, c},     {w - 2 * k, c}, {w - 2 * k, 0},
                              {3 * k, k},     {w - 3 * k, k}, {w - 3 * k, c - k}, {3 * k, c - k}};
    for (int i = 0; i < 8; ++i) {
      points[i] = all[i];
      tags[i] = FT_CURVE_TAG_ON;
    }
    contours[0] = 3;
    contours[1] = 7;
    width = w;
  }

  FT_Outline outline() {
    FT_Outline o = {};
    o.n_contours = 2;
    o.n_points = 8;
    o.points = points;
    o.tags = tags;
    o.contours = contours;
    o.flags = FT_OUTLINE_NONE;
    return o;
  }
};

// Copies the outline's counts, points, tags and contour ends into one heap block.
bool copy_outline(const FT_Outline& from, rendered_glyph* g) {
  const auto points = static_cast<uint32_t>(from.n_points < 0 ? 0 : from.n_points);
  const auto contours = static_cast<uint32_t>(from.n_contours < 0 ? 0 : from.n_contours);
  const uint32_t bytes = points * static_cast<uint32_t>(sizeof(FT_Vector)) +
                         contours * static_cast<uint32_t>(sizeof(short)) + points;
  auto* block = static_cast<uint8_t*>(callmem_allocate_func(bytes == 0 ? 1 : bytes, 1, "UNKNOWN", 0));
  if (block == nullptr) return false;
  g->outline_block = block;
  g->outline = from;
  g->outline.points = reinterpret_cast<FT_Vector*>(block);
  g->outline.contours = reinterpret_cast<short*>(block + points * sizeof(FT_Vector));
  g->outline.tags = reinterpret_cast<char*>(block + points * sizeof(FT_Vector) + contours * sizeof(short));
  if (points != 0) {
    callmem_copy(g->outline.points, from.points, points * static_cast<uint32_t>(sizeof(FT_Vector)));
    callmem_copy(g->outline.tags, from.tags, points);
  }
  if (contours != 0) {
    callmem_copy(g->outline.contours, from.contours, contours * static_cast<uint32_t>(sizeof(short)));
  }
  return true;
}

// The rendered coverage as a new bmp-a, rows copied by the bitmap's pitch, scaled by the opacity.
bmp_handle image_of(const FT_Bitmap& bitmap, int32_t opacity) {
  const bmp_size size = {static_cast<int32_t>(bitmap.width), static_cast<int32_t>(bitmap.rows)};
  const bmp_handle image = bmp_a_object_create();
  uint8_t* alpha = nullptr;
  if (image == 0 || bmp_a_init(image, &size, 0, 0) == 0 ||
      bmp_a_get_data(image, nullptr, nullptr, &alpha) == 0) {
    if (image != 0) bmp_a_object_destroy(image);
    return 0;
  }
  const uint8_t* row = bitmap.buffer;
  // A negative pitch stores the rows bottom up: the first row in memory is the last one.
  if (bitmap.pitch < 0) row -= static_cast<ptrdiff_t>(bitmap.pitch) * (size.height - 1);
  for (int32_t y = 0; y < size.height; ++y) {
    callmem_copy(alpha + static_cast<ptrdiff_t>(y) * size.width, row, static_cast<uint32_t>(size.width));
    row += bitmap.pitch;
  }
  if (opacity < 100 && bmp_a_adjust_opacity(image, opacity) == 0) {
    bmp_a_object_destroy(image);
    return 0;
  }
  return image;
}

// Turned glyphs advance by the line height, which they stand across.
bool turned_across(const font_record* r) {
  return r->rotation == libftext_rotation_counter_clockwise ||
         r->rotation == libftext_rotation_clockwise;
}

// The 26.6 advance of a glyph whose own horizontal advance is advance_x.
int32_t advance_of(const font_record* r, FT_Pos advance_x) {
  const FT_Pos base = turned_across(r) ? r->line_height : advance_x;
  return static_cast<int32_t>(static_cast<float>(base) * r->stretch_factor) + r->extra_advance;
}

bool render_outline(font_record* r, FT_GlyphSlot slot, FT_Pos advance_x, uint32_t needs,
                    rendered_glyph* g) {
  FT_Outline* outline = &slot->outline;
  if (r->embolden > 0 && libft_FT_Outline_Embolden(outline, r->embolden) != FT_Err_Ok) return false;
  if (r->has_matrix != 0) libft_FT_Outline_Transform(outline, &r->matrix);
  if (r->has_offset != 0) libft_FT_Outline_Translate(outline, r->offset.x, r->offset.y);
  if (libft_FT_Render_Glyph(slot, FT_RENDER_MODE_NORMAL) != FT_Err_Ok) return false;

  const FT_Bitmap& bitmap = slot->bitmap;
  const bool has_pixels = bitmap.width > 0 && bitmap.rows > 0;
  if (has_pixels) {
    if (bitmap.pixel_mode != FT_PIXEL_MODE_GRAY || bitmap.num_grays != 256) return false;
    if (bitmap.width > static_cast<unsigned>(bmp_max_side) ||
        bitmap.rows > static_cast<unsigned>(bmp_max_side) ||
        static_cast<unsigned>(bitmap.pitch < 0 ? -bitmap.pitch : bitmap.pitch) < bitmap.width) {
      return false;
    }
    g->width = static_cast<int32_t>(bitmap.width);
    g->height = static_cast<int32_t>(bitmap.rows);
    g->image_bytes = g->width * g->height;
    if ((needs & need_image) != 0) {
      g->image = image_of(bitmap, r->opacity);
      if (g->image == 0) return false;
    }
    if ((needs & need_coverage) != 0) {
      g->coverage = bitmap.buffer;
      if (bitmap.pitch < 0) g->coverage -= static_cast<ptrdiff_t>(bitmap.pitch) * (g->height - 1);
      g->pitch = bitmap.pitch;
    }
  }

  const bool across = turned_across(r);
  g->advance = advance_of(r, advance_x);

  const int32_t h = r->extra_advance > 0 ? r->extra_advance / 128 : 0;
  const int32_t bitmap_left = slot->bitmap_left;
  const int32_t bitmap_top = slot->bitmap_top;
  if (across) {
    const auto line = static_cast<int32_t>(static_cast<float>(r->line_height) * r->stretch_factor) / 64;
    g->left = h + (line - g->width) / 2;
    g->top = -(g->height / 2);
  } else if (r->rotation == libftext_rotation_half_turn) {
    g->left = bitmap_left - h;
    g->top = -bitmap_top;
  } else {
    g->left = h + bitmap_left;
    g->top = -bitmap_top;
  }
  g->shift_x = g->left - bitmap_left;
  g->shift_y = g->top + bitmap_top;
  if ((needs & need_outline) != 0 && !copy_outline(*outline, g)) return false;
  g->done = 1;
  return true;
}

// Loads the glyph that stands for `glyph` (the space glyph for glyph 0, and for glyph 3 where it
// is blank) into the face's slot; false when it does not load as an outline.
bool load_glyph(font_record* r, uint32_t glyph) {
  if (glyph > libftext_max_glyph) return false;
  uint32_t index = glyph;
  if (glyph == 0 || (glyph == 3 && r->glyph_3_is_blank != 0)) index = r->space_glyph;
  if (libft_FT_Load_Glyph(r->face, index, load_flags) != FT_Err_Ok) return false;
  return r->face->glyph->format == FT_GLYPH_FORMAT_OUTLINE;
}

// Renders the glyph of an open font into g; false, with g empty, on any failure.
bool render_glyph(font_record* r, uint32_t glyph, uint32_t needs, rendered_glyph* g) {
  *g = rendered_glyph{};
  if (!load_glyph(r, glyph)) return false;
  const bool box = glyph == 0;
  FT_GlyphSlot slot = r->face->glyph;

  FT_Pos advance_x = slot->advance.x;
  bool done;
  if (box) {
    // The slot's outline is FreeType's: lend it the box for this rendering only.
    hollow_box shape(r->capital_height);
    const FT_Outline own = slot->outline;
    slot->outline = shape.outline();
    advance_x = shape.width;
    done = render_outline(r, slot, advance_x, needs, g);
    slot->outline = own;
  } else {
    done = render_outline(r, slot, advance_x, needs, g);
  }
  if (!done) release(g);
  return done;
}

// Draws one pixel of full alpha at every point that the outline walk passes.
struct point_walk {
  bmp_handle target;
  int32_t rgba;
  bmp_color color;
  int32_t base_x;
  int32_t base_y;
};

int draw_point(const FT_Vector* v, point_walk* walk) {
  const bmp_size one = {1, 1};
  const bmp_position at = {
      walk->base_x + static_cast<int32_t>(libma_round(static_cast<double>(v->x) / 64.0)),
      walk->base_y + static_cast<int32_t>(libma_round(static_cast<double>(-v->y) / 64.0))};
  const int32_t drawn =
      walk->rgba != 0
          ? bmp_rgba_insert_alpha_and_color_compose(walk->target, &one, 255, &walk->color, &at,
                                                    bmp_anchor_left_top)
          : bmp_a_insert_alpha(walk->target, &one, 255, &at, bmp_anchor_left_top);
  return drawn != 0 ? FT_Err_Ok : FT_Err_Invalid_Argument;
}

int walk_move(const FT_Vector* to, void* user) { return draw_point(to, static_cast<point_walk*>(user)); }
int walk_line(const FT_Vector* to, void* user) { return draw_point(to, static_cast<point_walk*>(user)); }
int walk_conic(const FT_Vector* control, const FT_Vector* to, void* user) {
  auto* walk = static_cast<point_walk*>(user);
  const int error = draw_point(control, walk);
  return error != FT_Err_Ok ? error : draw_point(to, walk);
}
int walk_cubic(const FT_Vector* control1, const FT_Vector* control2, const FT_Vector* to,
               void* user) {
  auto* walk = static_cast<point_walk*>(user);
  int error = draw_point(control1, walk);
  if (error == FT_Err_Ok) error = draw_point(control2, walk);
  return error != FT_Err_Ok ? error : draw_point(to, walk);
}

int32_t rasterize_points(uint32_t font, bmp_handle target, const bmp_position* pen,
                         const bmp_color* color, uint32_t glyph) {
  font_record* r = open_font(font);
  if (r == nullptr || pen == nullptr) return 0;
  rendered_glyph g;
  if (!render_glyph(r, glyph, need_outline, &g)) return 0;
  point_walk walk = {target, color != nullptr ? 1 : 0, color != nullptr ? *color : bmp_color{},
                     pen->x + g.shift_x, pen->y + g.shift_y};
  static const FT_Outline_Funcs funcs = {&walk_move, &walk_line, &walk_conic, &walk_cubic, 0, 0};
  const FT_Error error = libft_FT_Outline_Decompose(&g.outline, &funcs, &walk);
  release(&g);
  return error == FT_Err_Ok ? 1 : 0;
}

// The glyph's coverage scaled by the opacity into the target, keeping per pixel the larger alpha: the
// rule of bmp_a_insert_a_sup with the glyph's image, taken straight from FreeType's rows so that no
// image is made per glyph.
void insert_coverage_sup(const rendered_glyph& g, int32_t opacity, const bmp_size& size,
                         uint8_t* alpha, int32_t x0, int32_t y0) {
  const int32_t from_x = x0 < 0 ? -x0 : 0;
  const int32_t from_y = y0 < 0 ? -y0 : 0;
  const int32_t to_x = size.width - x0 < g.width ? size.width - x0 : g.width;
  const int32_t to_y = size.height - y0 < g.height ? size.height - y0 : g.height;
  for (int32_t y = from_y; y < to_y; ++y) {
    const uint8_t* source = g.coverage + static_cast<ptrdiff_t>(y) * g.pitch;
    uint8_t* target = alpha + static_cast<ptrdiff_t>(y0 + y) * size.width + x0;
    if (opacity >= 100) {
      for (int32_t x = from_x; x < to_x; ++x) target[x] = std::max(target[x], source[x]);
    } else if (opacity > 0) {
      for (int32_t x = from_x; x < to_x; ++x) {
        target[x] = std::max(target[x], static_cast<uint8_t>(source[x] * opacity / 100));
      }
    }
  }
}

}  // namespace

int32_t libftext_has_code_support(uint32_t font, uint32_t code_point) {
  const font_record* r = open_font(font);
  if (r == nullptr) return 0;
  return libft_FT_Get_Char_Index(r->face, code_point) != 0 ? 1 : 0;
}

uint32_t libftext_find_space_glyph_index(uint32_t font) {
  const font_record* r = libftext_internal::any_font(font);
  return r != nullptr ? r->space_glyph : 0;
}

int32_t libftext_find_glyph_box(uint32_t font, int32_t* width, int32_t* height, int32_t* left,
                                int32_t* top, uint32_t glyph) {
  font_record* r = open_font(font);
  if (r == nullptr || width == nullptr || height == nullptr || left == nullptr || top == nullptr) {
    return 0;
  }
  rendered_glyph g;
  if (!render_glyph(r, glyph, 0, &g)) return 0;
  *width = g.width;
  *height = g.height;
  *left = g.left;
  *top = g.top;
  release(&g);
  return 1;
}

int32_t libftext_rasterize_glyph_a(uint32_t font, bmp_handle target, const bmp_position* pen,
                                   uint32_t glyph) {
  font_record* r = open_font(font);
  if (r == nullptr || pen == nullptr) return 0;
  rendered_glyph g;
  if (!render_glyph(r, glyph, need_coverage, &g)) return 0;
  int32_t drawn = 1;
  if (g.width > 0 && g.height > 0) {
    bmp_size size = {};
    uint8_t* alpha = nullptr;
    drawn = bmp_a_get_data(target, &size, nullptr, &alpha);
    if (drawn != 0) insert_coverage_sup(g, r->opacity, size, alpha, pen->x + g.left, pen->y + g.top);
  }
  release(&g);
  return drawn;
}


int32_t libftext_rasterize_glyph_rgba(uint32_t font, bmp_handle target, const bmp_position* pen,
                                      uint32_t glyph) {
  font_record* r = open_font(font);
  if (r == nullptr || pen == nullptr) return 0;
  rendered_glyph g;
  if (!render_glyph(r, glyph, need_image, &g)) return 0;
  int32_t drawn = 1;
  if (g.image != 0) {
    const bmp_position at = {pen->x + g.left, pen->y + g.top};
    const bmp_color color = {r->properties.red, r->properties.green, r->properties.blue};
    drawn = bmp_rgba_insert_a_and_color_compose(target, g.image, &color, &at, bmp_anchor_left_top);
  }
  release(&g);
  return drawn;
}

int32_t libftext_rasterize_outline_points_a(uint32_t font, bmp_handle target,
                                            const bmp_position* pen, uint32_t glyph) {
  return rasterize_points(font, target, pen, nullptr, glyph);
}

int32_t libftext_rasterize_outline_points_rgba(uint32_t font, bmp_handle target,
                                               const bmp_position* pen, const bmp_color* color,
                                               uint32_t glyph) {
  if (color == nullptr) return 0;
  return rasterize_points(font, target, pen, color, glyph);
}

int32_t libftext_get_glyph_advance(uint32_t font, libftext_advance* advance, uint32_t glyph) {
  font_record* r = open_font(font);
  if (r == nullptr || advance == nullptr) return 0;
  rendered_glyph g;
  if (!render_glyph(r, glyph, 0, &g)) return 0;
  advance->x = g.advance > 0 ? static_cast<float>(g.advance / 64) : 0.0f;
  advance->y = 0.0f;
  release(&g);
  return 1;
}

int32_t libftext_measure_glyph_advance(uint32_t font, libftext_advance* advance, uint32_t glyph) {
  font_record* r = open_font(font);
  if (r == nullptr || advance == nullptr || !load_glyph(r, glyph)) return 0;
  const FT_Pos own = glyph == 0 ? hollow_box(r->capital_height).width : r->face->glyph->advance.x;
  const int32_t a = advance_of(r, own);
  advance->x = a > 0 ? static_cast<float>(a / 64) : 0.0f;
  advance->y = 0.0f;
  return 1;
}

int32_t libftext_get_glyph_point(uint32_t font, float* x, float* y, uint32_t glyph,
                                 int32_t point_index) {
  font_record* r = open_font(font);
  if (r == nullptr || x == nullptr || y == nullptr || point_index < 0) return 0;
  rendered_glyph g;
  if (!render_glyph(r, glyph, need_outline, &g)) return 0;
  const bool inside = point_index < g.outline.n_points;
  if (inside) {
    *x = static_cast<float>(g.outline.points[point_index].x / 64);
    *y = static_cast<float>(g.outline.points[point_index].y / 64);
  }
  release(&g);
  return inside ? 1 : 0;
}
