// The representation builder: the slide picture, one snapshot while a button is open, and per
// button its piece records. Every source (a shadow: an alpha with one colour; a layer: its picture)
// goes onto each of its targets by the layer's combine code; the pieces' hit masks follow what
// later layers cover.
#include "representation/representation.h"

#include <algorithm>

#include "callmem/callmem.h"
#include "rootclass/rootclass.h"
#include "xrepresentation/xrepresentation.h"

namespace {

constexpr const char* tag = "representation";

constexpr int32_t piece_none = 100;
constexpr int32_t piece_selected = 101;
constexpr int32_t piece_not_selected = 102;
constexpr int32_t piece_always = 103;

constexpr int32_t button_free = 0;
constexpr int32_t button_begun = 10;
constexpr int32_t button_ended = 20;

struct piece_record {
  int32_t visible;
  int32_t kind;
  int32_t left;
  int32_t top;
  int32_t width;
  int32_t height;
  bmp_handle mask;     // bmp-m, owned
  bmp_handle picture;  // bmp-rgba, owned; none for kind 103
};

struct button_record {
  int32_t state;
  int32_t layer_capacity;
  int32_t layers_added;
  int32_t rollover_left;
  int32_t rollover_top;
  int32_t rollover_width;
  int32_t rollover_height;
  int32_t piece_count;
  int32_t visible_count;
  piece_record pieces[representation_max_layers_per_button];
};

// A rectangle of the slide, right and bottom exclusive.
struct area {
  int32_t left;
  int32_t top;
  int32_t right;
  int32_t bottom;
  bool empty() const { return right <= left || bottom <= top; }
};

area clip(const area& a, const area& b) {
  return area{std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right),
              std::min(a.bottom, b.bottom)};
}

constexpr area canvas{0, 0, representation_width, representation_height};

// The slide picture starts transparent black. Its pixels wait for the first layer: when that layer
// writes every pixel, or gives its own, the fill is left out; until then the picture holds none, so
// that a builder whose picture comes from a layer never takes a block of its own. The snapshot of an open button is the slide picture as
// it was when the button began, over one rectangle that grows as needed: a part is copied from the
// slide picture only before either of them changes there or the snapshot is read there, and until
// then the slide picture stands for it. Outside the rectangle the slide picture is still as it was.
struct builder_record {
  int32_t initialised;
  int32_t layer_capacity;
  int32_t button_capacity;
  int32_t layers_added;
  bmp_handle picture;   // bmp-rgba, owned
  bmp_handle snapshot;  // bmp-rgba of the snapshot's rectangle while a button is open, else 0
  area snapshot_area;   // the rectangle of the slide that the snapshot holds; empty at first
  int32_t content_left;
  int32_t content_top;
  int32_t content_width;
  int32_t content_height;
  int32_t buttons_ended;
  button_record* buttons;  // button_capacity records, owned
  int32_t unfilled;        // the slide picture is still to be made: it holds no pixels yet
};

constinit rootclass_class_unit<builder_record> own_class;

// One source of a layer: a shadow (alpha and colour) or the layer's picture, at its slide place.
struct source {
  int32_t left;
  int32_t top;
  int32_t width;
  int32_t height;
  bmp_handle alpha;    // bmp-a of a shadow, else 0
  bmp_color color;     // of a shadow
  bmp_handle picture;  // bmp-rgba of the layer, else 0
  bmp_handle mask;     // bmp-m
};

// What a layer brings: its sources in drawing order (shadows first), its combine and visible
// codes, and its bounds on the canvas.
struct layer_view {
  int32_t combine;
  int32_t visible;
  int32_t count;
  source sources[33];
  area bounds;
};

bool read_layer(layer_handle layer, layer_view* v) {
  layer_raw_data raw{};
  if (layer_get_raw_layer(layer, &raw) == 0) return false;
  const int32_t shadows = layer_get_shadow_count(layer);
  if (shadows < 0 || shadows > 32) return false;
  v->combine = raw.combine;
  v->visible = raw.visible;
  v->count = 0;
  area u{raw.left, raw.top, raw.left + raw.width, raw.top + raw.height};
  for (int32_t i = 0; i < shadows; ++i) {
    layer_shadow_data s{};
    if (layer_get_shadow(layer, i, &s) == 0) return false;
    v->sources[v->count++] = source{s.left, s.top, s.width, s.height, s.alpha, s.color, 0, s.mask};
    u.left = std::min(u.left, s.left);
    u.top = std::min(u.top, s.top);
    u.right = std::max(u.right, s.left + s.width);
    u.bottom = std::max(u.bottom, s.top + s.height);
  }
  v->sources[v->count++] =
      source{raw.left, raw.top, raw.width, raw.height, 0, bmp_color{}, raw.picture, raw.mask};
  v->bounds = clip(u, canvas);
  return v->combine >= layer_combine_add && v->combine <= layer_combine_inter;
}

// ---- The slide picture's fill and the snapshot's rectangle -----------------------------------------

// Gives the slide picture its pixels, not yet written; false, with none, when the heap refuses.
bool make_picture(builder_record* r) {
  const bmp_size size{representation_width, representation_height};
  return bmp_rgba_init(r->picture, &size, 0, nullptr, 0) != 0;
}

bool fill_picture(builder_record* r) {
  if (r->unfilled == 0) return true;
  uint8_t* planes[4] = {};
  uint32_t count = 0;
  if (!make_picture(r) ||
      bmp_rgba_get_data(r->picture, nullptr, &count, &planes[0], &planes[1], &planes[2], &planes[3]) == 0) {
    return false;
  }
  for (uint8_t* plane : planes) callmem_set(plane, 0, count);
  r->unfilled = 0;
  return true;
}

// out := in where alpha is above 0, else 0; the three rows never overlap.
void keep_where_opaque(uint8_t* __restrict out, const uint8_t* __restrict in, const uint8_t* __restrict alpha,
                       int32_t count) {
  for (int32_t x = 0; x < count; ++x) out[x] = static_cast<uint8_t>(in[x] & (alpha[x] != 0 ? 0xFF : 0));
}

// colour := 0 where alpha is 0.
void clear_where_transparent(uint8_t* __restrict colour, const uint8_t* __restrict alpha, uint32_t count) {
  for (uint32_t i = 0; i < count; ++i) colour[i] = static_cast<uint8_t>(colour[i] & (alpha[i] != 0 ? 0xFF : 0));
}

// True when no alpha of the row is 0: the rules above then keep every byte.
bool none_transparent(const uint8_t* alpha, int32_t count) {
  uint8_t lowest = 255;
  for (int32_t x = 0; x < count; ++x) lowest = std::min(lowest, alpha[x]);
  return lowest != 0;
}

// A picture over the whole canvas composed over transparent black: the over rule gives the
// source's pixel wherever its alpha is above 0 and transparent black elsewhere, so that pixel is
// written directly, and the fill is not needed.
bool write_over_unfilled(builder_record* r, const source& s) {
  bmp_size size{};
  uint8_t* d[4] = {};
  uint8_t* p[4] = {};
  if (bmp_rgba_get_data(s.picture, &size, nullptr, &p[0], &p[1], &p[2], &p[3]) == 0 || !make_picture(r) ||
      bmp_rgba_get_data(r->picture, nullptr, nullptr, &d[0], &d[1], &d[2], &d[3]) == 0) {
    return false;
  }
  // The rows of a picture as wide as the canvas lie one after the other: a run of rows without a
  // transparent pixel goes in one copy per plane.
  const bool rows_follow = size.width == representation_width;
  for (int32_t y = 0; y < representation_height;) {
    const uint32_t from = static_cast<uint32_t>((y - s.top) * size.width - s.left);
    const uint32_t to = static_cast<uint32_t>(y * representation_width);
    if (!none_transparent(p[3] + from, representation_width)) {
      for (int k = 0; k < 4; ++k) keep_where_opaque(d[k] + to, p[k] + from, p[3] + from, representation_width);
      ++y;
      continue;
    }
    int32_t end = y + 1;
    while (rows_follow && end < representation_height &&
           none_transparent(p[3] + from + static_cast<uint32_t>((end - y) * representation_width), representation_width)) {
      ++end;
    }
    const auto bytes = static_cast<uint32_t>((end - y) * representation_width);
    for (int k = 0; k < 4; ++k) callmem_copy(d[k] + to, p[k] + from, bytes);
    y = end;
  }
  r->unfilled = 0;
  return true;
}

bool is_canvas(const source& s) {
  return s.left == 0 && s.top == 0 && s.width == representation_width && s.height == representation_height;
}

// The same for a picture of the canvas's size at (0, 0) that is not needed any more: the slide
// takes its pixels and blackens the colour where the alpha is 0.
bool take_unfilled(builder_record* r, const source& s) {
  uint8_t* d[4] = {};
  uint32_t count = 0;
  if (bmp_rgba_move(r->picture, s.picture) == 0 ||
      bmp_rgba_get_data(r->picture, nullptr, &count, &d[0], &d[1], &d[2], &d[3]) == 0) {
    return false;
  }
  for (uint32_t row = 0; row < count; row += representation_width) {
    if (none_transparent(d[3] + row, representation_width)) continue;
    for (int k = 0; k < 3; ++k) clear_where_transparent(d[k] + row, d[3] + row, representation_width);
  }
  r->unfilled = 0;
  return true;
}

bool covers_canvas(const source& s) {
  return s.picture != 0 && s.left <= 0 && s.top <= 0 && s.left + s.width >= representation_width &&
         s.top + s.height >= representation_height;
}

area span(const area& a, const area& b) {
  return area{std::min(a.left, b.left), std::min(a.top, b.top), std::max(a.right, b.right),
              std::max(a.bottom, b.bottom)};
}

bool inside(const area& a, const area& b) {
  return a.left >= b.left && a.top >= b.top && a.right <= b.right && a.bottom <= b.bottom;
}

// Makes the snapshot hold the area (clipped to the canvas): its rectangle grows to span both, the
// new part copied from the slide picture, which is as it was there.
bool keep_snapshot(builder_record* r, const area& wanted) {
  const area a = clip(wanted, canvas);
  if (r->snapshot == 0 || a.empty() || inside(a, r->snapshot_area)) return true;
  const area old = r->snapshot_area;
  const area grown = old.empty() ? a : span(old, a);
  const bmp_handle copy = bmp_rgba_object_create();
  const bmp_rectangle rect{grown.left, grown.top, grown.right, grown.bottom};
  const bmp_position at{old.left - grown.left, old.top - grown.top};
  const bool ok = copy != 0 && bmp_rgba_area_copy(copy, r->picture, &rect) != 0 &&
                  (old.empty() || bmp_rgba_insert_rgba(copy, r->snapshot, &at, bmp_anchor_left_top, 1) != 0);
  if (!ok) {
    if (copy != 0) bmp_rgba_object_destroy(copy);
    return false;
  }
  bmp_rgba_object_destroy(r->snapshot);
  r->snapshot = copy;
  r->snapshot_area = grown;
  return true;
}

// What compositing the source changes: its own area, or the whole canvas for an inter, which
// clears the alpha outside the source too.
area changed_by(const source& s, int32_t combine) {
  if (combine == layer_combine_inter) return canvas;
  return clip(area{s.left, s.top, s.left + s.width, s.top + s.height}, canvas);
}

// ---- Compositing one source onto one target -----------------------------------------------------

// The source's alpha as a bitmap: the shadow's own, or a copy of the picture's A plane in scratch.
bmp_handle source_alpha(const source& s, bmp_handle scratch) {
  if (s.alpha != 0) return s.alpha;
  return bmp_a_init_from_rgba(scratch, s.picture) != 0 ? scratch : 0;
}

// Clip: the source's colour blended into the target's R, G, B under the source; the target's
// alpha stays, so its transparent pixels stay black.
bool clip_into(bmp_handle target, const source& s, const bmp_position& at) {
  return (s.alpha != 0 ? bmp_rgba_blend_a_and_color(target, s.alpha, &s.color, &at, bmp_anchor_left_top)
                       : bmp_rgba_blend_rgba(target, s.picture, &at, bmp_anchor_left_top)) != 0;
}

// Cutout: only the alpha under the source changes, so the rule runs on that area alone.
bool cutout_into(bmp_handle target, const source& s, const bmp_position& at) {
  bmp_size size{};
  uint8_t* plane = nullptr;
  if (bmp_rgba_get_data(target, &size, nullptr, nullptr, nullptr, nullptr, &plane) == 0) return false;
  const area a = clip(area{at.x, at.y, at.x + s.width, at.y + s.height},
                      area{0, 0, size.width, size.height});
  if (a.empty()) return true;
  const bmp_handle part = bmp_a_object_create();
  const bmp_handle scratch = bmp_a_object_create();
  const bmp_size part_size{a.right - a.left, a.bottom - a.top};
  uint8_t* values = nullptr;
  bool ok = part != 0 && scratch != 0 && bmp_a_init(part, &part_size, 0, 0) != 0 &&
            bmp_a_get_data(part, nullptr, nullptr, &values) != 0;
  const auto row_bytes = static_cast<uint32_t>(part_size.width);
  if (ok) {
    for (int32_t y = 0; y < part_size.height; ++y) {
      callmem_copy(values + y * part_size.width, plane + (a.top + y) * size.width + a.left, row_bytes);
    }
  }
  const bmp_handle alpha = ok ? source_alpha(s, scratch) : 0;
  const bmp_position inside{at.x - a.left, at.y - a.top};
  ok = ok && alpha != 0 && bmp_a_insert_a_diff(part, alpha, &inside, bmp_anchor_left_top) != 0;
  if (ok) {
    for (int32_t y = 0; y < part_size.height; ++y) {
      callmem_copy(plane + (a.top + y) * size.width + a.left, values + y * part_size.width, row_bytes);
    }
  }
  if (part != 0) bmp_a_object_destroy(part);
  if (scratch != 0) bmp_a_object_destroy(scratch);
  return ok;
}

// Inter: the target's alpha combined with the source's, zero outside it; the colour stays.
bool alpha_into(bmp_handle target, const source& s, const bmp_position& at, int32_t combine) {
  if (combine == layer_combine_cutout) return cutout_into(target, s, at);
  const bmp_handle target_alpha = bmp_a_object_create();
  const bmp_handle scratch = bmp_a_object_create();
  bool ok = target_alpha != 0 && scratch != 0 && bmp_a_init_from_rgba(target_alpha, target) != 0;
  const bmp_handle alpha = ok ? source_alpha(s, scratch) : 0;
  ok = ok && alpha != 0;
  if (ok) {
    ok = combine == layer_combine_cutout
             ? bmp_a_insert_a_diff(target_alpha, alpha, &at, bmp_anchor_left_top) != 0
             : bmp_a_insert_a_and(target_alpha, alpha, &at, bmp_anchor_left_top) != 0;
  }
  uint8_t* from = nullptr;
  uint8_t* to = nullptr;
  uint32_t count = 0;
  ok = ok && bmp_a_get_data(target_alpha, nullptr, &count, &from) != 0 &&
       bmp_rgba_get_data(target, nullptr, nullptr, nullptr, nullptr, nullptr, &to) != 0;
  if (ok) callmem_copy(to, from, count);
  if (target_alpha != 0) bmp_a_object_destroy(target_alpha);
  if (scratch != 0) bmp_a_object_destroy(scratch);
  return ok;
}

// The source onto a target whose pixel (0, 0) lies at (origin_x, origin_y) of the slide.
bool composite(bmp_handle target, int32_t origin_x, int32_t origin_y, const source& s,
               int32_t combine) {
  const bmp_position at{s.left - origin_x, s.top - origin_y};
  switch (combine) {
    case layer_combine_add:
      return s.alpha != 0
                 ? bmp_rgba_insert_a_and_color(target, s.alpha, &s.color, &at, bmp_anchor_left_top) != 0
                 : bmp_rgba_insert_rgba(target, s.picture, &at, bmp_anchor_left_top, 0) != 0;
    case layer_combine_clip:
      return clip_into(target, s, at);
    default:
      return alpha_into(target, s, at, combine);
  }
}

// The piece's mask loses every bit whose picture pixel is fully transparent.
bool mask_by_picture(bmp_handle mask, bmp_handle picture) {
  const bmp_handle opaque = bmp_m_object_create();
  const bmp_position origin{0, 0};
  const bool ok = opaque != 0 && bmp_m_init_from_rgba(opaque, picture, 0, 2) != 0 &&
                  bmp_m_insert_m_and(mask, opaque, &origin, bmp_anchor_left_top) != 0;
  if (opaque != 0) bmp_m_object_destroy(opaque);
  return ok;
}

// The source onto a piece's picture; after a cutout or an inter its mask follows the picture.
bool composite_piece(piece_record* p, const source& s, int32_t combine) {
  if (!composite(p->picture, p->left, p->top, s, combine)) return false;
  if (combine == layer_combine_cutout || combine == layer_combine_inter) {
    return mask_by_picture(p->mask, p->picture);
  }
  return true;
}

bool has_picture(const piece_record& p) {
  return p.kind == piece_selected || p.kind == piece_not_selected;
}

// The source onto the pictured pieces of every ended button.
bool composite_ended(builder_record* r, const source& s, int32_t combine) {
  for (int32_t b = 0; b < r->buttons_ended; ++b) {
    button_record& button = r->buttons[b];
    for (int32_t i = 0; i < button.piece_count; ++i) {
      if (has_picture(button.pieces[i]) && !composite_piece(&button.pieces[i], s, combine)) return false;
    }
  }
  return true;
}

// ---- Hit masks ----------------------------------------------------------------------------------

// The layer's hit mask over its bounds: each shadow's mask, then the layer's, ORed in. 0 on failure.
bmp_handle hit_mask(const layer_view& v) {
  const bmp_handle m = bmp_m_object_create();
  if (m == 0) return 0;
  const bmp_size size{v.bounds.right - v.bounds.left, v.bounds.bottom - v.bounds.top};
  bool ok = bmp_m_init(m, &size, 1, 0) != 0;
  for (int32_t i = 0; ok && i < v.count; ++i) {
    const bmp_position at{v.sources[i].left - v.bounds.left, v.sources[i].top - v.bounds.top};
    ok = bmp_m_insert_m_or(m, v.sources[i].mask, &at, bmp_anchor_left_top) != 0;
  }
  if (!ok) {
    bmp_m_object_destroy(m);
    return 0;
  }
  return m;
}

// What the mask covers is no longer reactive in any piece of an ended button.
bool uncover_ended(builder_record* r, bmp_handle mask, const area& bounds) {
  for (int32_t b = 0; b < r->buttons_ended; ++b) {
    button_record& button = r->buttons[b];
    for (int32_t i = 0; i < button.piece_count; ++i) {
      piece_record& p = button.pieces[i];
      if (p.kind == piece_none) continue;
      const bmp_position at{bounds.left - p.left, bounds.top - p.top};
      if (bmp_m_insert_m_diff(p.mask, mask, &at, bmp_anchor_left_top) == 0) return false;
    }
  }
  return true;
}

// ---- Records ------------------------------------------------------------------------------------

void drop_piece(piece_record* p) {
  if (p->mask != 0) bmp_m_object_destroy(p->mask);
  if (p->picture != 0) bmp_rgba_object_destroy(p->picture);
  *p = piece_record{};
  p->kind = piece_none;
}

void clear_record(builder_record* r) {
  if (r->buttons != nullptr) {
    for (int32_t b = 0; b < r->button_capacity; ++b) {
      for (piece_record& p : r->buttons[b].pieces) drop_piece(&p);
    }
    callmem_deallocate_func(r->buttons, tag, nullptr);
  }
  if (r->snapshot != 0) bmp_rgba_object_destroy(r->snapshot);
  const bmp_handle picture = r->picture;
  *r = builder_record{};
  r->picture = picture;
  bmp_rgba_clear(picture);
}

bool all_layers_in(const builder_record* r) { return r->layers_added == r->layer_capacity; }

// ---- Finishing pass -----------------------------------------------------------------------------

// The smallest rectangle holding every pixel of the slide picture whose alpha is not 0.
bool find_content_bounds(builder_record* r) {
  uint8_t* a = nullptr;
  if (bmp_rgba_get_data(r->picture, nullptr, nullptr, nullptr, nullptr, nullptr, &a) == 0) return false;
  int32_t left = representation_width;
  int32_t top = representation_height;
  int32_t right = 0;
  int32_t bottom = 0;
  for (int32_t y = 0; y < representation_height; ++y) {
    const uint8_t* row = a + y * representation_width;
    int32_t first = 0;
    while (first < representation_width && row[first] == 0) ++first;
    if (first == representation_width) continue;
    int32_t last = representation_width - 1;
    while (row[last] == 0) --last;
    left = std::min(left, first);
    right = std::max(right, last + 1);
    top = std::min(top, y);
    bottom = y + 1;
  }
  if (right == 0) {
    r->content_left = r->content_top = r->content_width = r->content_height = 0;
  } else {
    r->content_left = left;
    r->content_top = top;
    r->content_width = right - left;
    r->content_height = bottom - top;
  }
  return true;
}

// Crops a piece to the area (inside its rectangle): mask and picture keep only that part.
bool crop_piece(piece_record* p, const area& a) {
  const bmp_rectangle r{a.left - p->left, a.top - p->top, a.right - p->left, a.bottom - p->top};
  const bmp_handle mask = bmp_m_object_create();
  bool ok = mask != 0 && bmp_m_area_copy(mask, p->mask, &r) != 0;
  bmp_handle picture = 0;
  if (ok && p->picture != 0) {
    picture = bmp_rgba_object_create();
    ok = picture != 0 && bmp_rgba_area_copy(picture, p->picture, &r) != 0;
  }
  if (!ok) {
    if (mask != 0) bmp_m_object_destroy(mask);
    if (picture != 0) bmp_rgba_object_destroy(picture);
    return false;
  }
  bmp_m_object_destroy(p->mask);
  p->mask = mask;
  if (p->picture != 0) {
    bmp_rgba_object_destroy(p->picture);
    p->picture = picture;
  }
  p->left = a.left;
  p->top = a.top;
  p->width = a.right - a.left;
  p->height = a.bottom - a.top;
  return true;
}

// 1 when the picture has a pixel whose alpha is not 0, 0 when none, -1 on failure.
int32_t any_opaque(bmp_handle picture) {
  uint8_t* a = nullptr;
  uint32_t n = 0;
  if (bmp_rgba_get_data(picture, nullptr, &n, nullptr, nullptr, nullptr, &a) == 0) return -1;
  for (uint32_t i = 0; i < n; ++i) {
    if (a[i] != 0) return 1;
  }
  return 0;
}

// Crops, masks and keeps or drops one piece; -1 on failure, else whether it stays.
int32_t finish_piece(builder_record* r, piece_record* p, const area& content) {
  const area a = clip(area{p->left, p->top, p->left + p->width, p->top + p->height}, content);
  if (a.empty()) return 0;
  if ((a.left != p->left || a.top != p->top || a.right != p->left + p->width ||
       a.bottom != p->top + p->height) &&
      !crop_piece(p, a)) {
    return -1;
  }
  bmp_handle under = p->picture;
  bmp_handle slide_part = 0;
  if (under == 0) {
    slide_part = bmp_rgba_object_create();
    const bmp_rectangle rect{a.left, a.top, a.right, a.bottom};
    if (slide_part == 0 || bmp_rgba_area_copy(slide_part, r->picture, &rect) == 0) {
      if (slide_part != 0) bmp_rgba_object_destroy(slide_part);
      return -1;
    }
    under = slide_part;
  }
  const int32_t seen = mask_by_picture(p->mask, under) ? any_opaque(under) : -1;
  if (slide_part != 0) bmp_rgba_object_destroy(slide_part);
  return seen;
}

int32_t finish(builder_record* r) {
  if (!fill_picture(r) || !find_content_bounds(r)) return 0;
  const area content{r->content_left, r->content_top, r->content_left + r->content_width,
                     r->content_top + r->content_height};
  for (int32_t b = 0; b < r->button_capacity; ++b) {
    button_record& button = r->buttons[b];
    button.visible_count = 0;
    area roll{0, 0, 0, 0};
    for (int32_t i = 0; i < button.piece_count; ++i) {
      piece_record& p = button.pieces[i];
      if (p.kind == piece_none) continue;
      const int32_t kept = content.empty() ? 0 : finish_piece(r, &p, content);
      if (kept < 0) return 0;
      if (kept == 0) {
        drop_piece(&p);
        continue;
      }
      p.visible = 1;
      const area pa{p.left, p.top, p.left + p.width, p.top + p.height};
      roll = button.visible_count == 0
                 ? pa
                 : area{std::min(roll.left, pa.left), std::min(roll.top, pa.top),
                        std::max(roll.right, pa.right), std::max(roll.bottom, pa.bottom)};
      ++button.visible_count;
    }
    button.rollover_left = roll.left;
    button.rollover_top = roll.top;
    button.rollover_width = roll.right - roll.left;
    button.rollover_height = roll.bottom - roll.top;
  }
  return 1;
}

// ---- Layers -------------------------------------------------------------------------------------

// The source onto the slide picture, the area it changes kept in the snapshot first while a button
// is open.
bool composite_slide(builder_record* r, const source& s, int32_t combine) {
  return keep_snapshot(r, changed_by(s, combine)) && composite(r->picture, 0, 0, s, combine);
}

// The source onto the snapshot, which first takes its own copy of the area that changes; a source
// that changes nothing of the canvas leaves it.
bool composite_snapshot(builder_record* r, const source& s, int32_t combine) {
  const area changed = changed_by(s, combine);
  if (changed.empty()) return true;
  return keep_snapshot(r, changed) &&
         composite(r->snapshot, r->snapshot_area.left, r->snapshot_area.top, s, combine);
}

int32_t add_plain(builder_record* r, const layer_view& v, bool taking) {
  if (v.bounds.empty()) return 1;
  // A first layer that is one picture added over the whole canvas writes every pixel; when it may
  // be taken and is the canvas exactly, its own pixels become the slide's.
  const bool writes_all = r->unfilled != 0 && v.count == 1 && v.combine == layer_combine_add &&
                          covers_canvas(v.sources[0]);
  const bool take = writes_all && taking && is_canvas(v.sources[0]);
  if (take ? !take_unfilled(r, v.sources[0]) : writes_all ? !write_over_unfilled(r, v.sources[0]) : !fill_picture(r)) {
    return 0;
  }
  for (int32_t i = 0; i < v.count; ++i) {
    if (!(writes_all || composite_slide(r, v.sources[i], v.combine))) return 0;
    if (!composite_ended(r, v.sources[i], v.combine)) return 0;
  }
  if (v.combine == layer_combine_add || v.combine == layer_combine_clip) {
    const bmp_handle mask = hit_mask(v);
    if (mask == 0) return 0;
    const bool ok = uncover_ended(r, mask, v.bounds);
    bmp_m_object_destroy(mask);
    if (!ok) return 0;
  }
  return 1;
}

int32_t piece_kind(int32_t visible) {
  switch (visible) {
    case layer_visible_selected:
      return piece_selected;
    case layer_visible_not_selected:
      return piece_not_selected;
    case layer_visible_always:
      return piece_always;
    default:
      return piece_none;
  }
}

bool same_area(const area& a, const area& b) {
  return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

// The piece's picture starts as the snapshot under the layer: a copy, or, when it may take them
// (nothing reads the snapshot afterwards) and the snapshot holds just that area, the snapshot's own
// pixels (*took); the emptied snapshot then stands for the whole canvas, so that it grows no more.
bool start_piece_picture(builder_record* r, piece_record* p, const area& bounds, bool may_take, bool* took) {
  *took = false;
  p->picture = bmp_rgba_object_create();
  if (p->picture == 0 || !keep_snapshot(r, bounds)) return false;
  const area& held = r->snapshot_area;
  if (may_take && same_area(held, bounds)) {
    if (bmp_rgba_move(p->picture, r->snapshot) == 0) return false;
    r->snapshot_area = canvas;
    *took = true;
    return true;
  }
  const bmp_rectangle rect{bounds.left - held.left, bounds.top - held.top, bounds.right - held.left,
                           bounds.bottom - held.top};
  return bmp_rgba_area_copy(p->picture, r->snapshot, &rect) != 0;
}

int32_t add_to_button(builder_record* r, button_record* button, const layer_view& v) {
  const int32_t kind = piece_kind(v.visible);
  if (kind == piece_none) return 0;
  if (v.bounds.empty()) return 1;
  piece_record* p = &button->pieces[button->piece_count];
  drop_piece(p);
  p->kind = kind;
  p->left = v.bounds.left;
  p->top = v.bounds.top;
  p->width = v.bounds.right - v.bounds.left;
  p->height = v.bounds.bottom - v.bounds.top;
  // A selected layer changes only the snapshot and its piece: as the button's last, its piece may
  // take the snapshot's pixels, and the snapshot then needs no change of its own.
  const bool may_take = kind == piece_selected && button->layers_added + 1 == button->layer_capacity;
  bool snapshot_gone = false;
  if (kind != piece_always && !start_piece_picture(r, p, v.bounds, may_take, &snapshot_gone)) {
    drop_piece(p);
    return 0;
  }
  bool ok = true;
  for (int32_t i = 0; ok && i < v.count; ++i) {
    const source& s = v.sources[i];
    if (kind == piece_not_selected) {
      ok = composite_slide(r, s, v.combine) && composite_ended(r, s, v.combine);
    } else if (kind == piece_selected) {
      ok = (snapshot_gone || composite_snapshot(r, s, v.combine)) &&
           composite(p->picture, p->left, p->top, s, v.combine);
    } else {
      ok = composite_snapshot(r, s, v.combine) && composite_slide(r, s, v.combine) &&
           composite_ended(r, s, v.combine);
      for (int32_t j = 0; ok && j < button->piece_count; ++j) {
        if (has_picture(button->pieces[j])) ok = composite_piece(&button->pieces[j], s, v.combine);
      }
    }
  }
  if (ok && (v.combine == layer_combine_add || v.combine == layer_combine_clip)) {
    p->mask = hit_mask(v);
    ok = p->mask != 0;
    if (ok && kind != piece_selected) ok = uncover_ended(r, p->mask, v.bounds);
    if (ok) ++button->piece_count;
  } else {
    // A cutout or an inter piece leaves only its effects.
    drop_piece(p);
  }
  if (!ok) {
    drop_piece(p);
    return 0;
  }
  return 1;
}

// The open button: the one whose index equals the number of ended buttons, when it is begun.
button_record* open_button(builder_record* r, int32_t button) {
  if (r->initialised == 0 || button < 0 || button >= r->button_capacity || button != r->buttons_ended) {
    return nullptr;
  }
  button_record* b = &r->buttons[button];
  return b->state == button_begun && r->snapshot != 0 ? b : nullptr;
}

}  // namespace

int32_t representation_unit_takeoff() {
  return own_class.takeoff("representation", representation_max_objects);
}

int32_t representation_unit_landing() { return own_class.landing(); }

int32_t representation_unit_is_cruising() { return own_class.is_cruising(); }

representation_handle representation_object_create() {
  const representation_handle h = own_class.create();
  builder_record* r = own_class.find(h);
  if (r == nullptr) return 0;
  r->picture = bmp_rgba_object_create();
  if (r->picture == 0) {
    own_class.destroy(h, [](builder_record*) {});
    return 0;
  }
  return h;
}

int32_t representation_object_destroy(representation_handle representation) {
  return own_class.destroy(representation, [](builder_record* r) {
    clear_record(r);
    bmp_rgba_object_destroy(r->picture);
    r->picture = 0;
  });
}

int32_t representation_object_is(representation_handle representation) {
  return own_class.is(representation);
}

int32_t representation_clear(representation_handle representation) {
  builder_record* r = own_class.find(representation);
  if (r == nullptr) return 0;
  clear_record(r);
  return 1;
}

int32_t representation_init(representation_handle representation, int32_t layers, int32_t buttons) {
  builder_record* r = own_class.find(representation);
  if (r == nullptr || layers < 0 || layers > representation_max_layers || buttons < 0 ||
      buttons > representation_max_buttons) {
    return 0;
  }
  clear_record(r);
  if (buttons > 0) {
    r->buttons = static_cast<button_record*>(
        callmem_allocate_func(static_cast<uint32_t>(buttons), sizeof(button_record), tag, 0));
    if (r->buttons == nullptr) return 0;
    callmem_set(r->buttons, 0, static_cast<uint32_t>(buttons) * sizeof(button_record));
  }
  r->unfilled = 1;
  r->layer_capacity = layers;
  r->button_capacity = buttons;
  r->initialised = 1;
  return 1;
}

namespace {

int32_t add_layer(representation_handle representation, layer_handle layer, bool taking) {
  builder_record* r = own_class.find(representation);
  if (r == nullptr || r->initialised == 0 || r->layers_added >= r->layer_capacity ||
      layer_was_rendered(layer) == 0) {
    return 0;
  }
  layer_view v{};
  if (!read_layer(layer, &v)) return 0;
  if (add_plain(r, v, taking) == 0) return 0;
  ++r->layers_added;
  return all_layers_in(r) ? finish(r) : 1;
}

}  // namespace

int32_t representation_add_layer(representation_handle representation, layer_handle layer) {
  return add_layer(representation, layer, false);
}

int32_t representation_add_layer_taking(representation_handle representation, layer_handle layer) {
  return add_layer(representation, layer, true);
}

int32_t representation_begin_button(representation_handle representation, int32_t button, int32_t n) {
  builder_record* r = own_class.find(representation);
  if (r == nullptr || r->initialised == 0 || button < 0 || button >= r->button_capacity ||
      n < 1 || n > representation_max_layers_per_button || r->layers_added + n > r->layer_capacity ||
      r->snapshot != 0) {
    return 0;
  }
  // Buttons come in index order: the one to begin is the one after those ended.
  if (button != r->buttons_ended || r->buttons[button].state != button_free) return 0;
  if (!fill_picture(r)) return 0;
  // The snapshot's pixels are copied when first needed.
  r->snapshot = bmp_rgba_object_create();
  if (r->snapshot == 0) return 0;
  r->snapshot_area = area{};
  button_record& b = r->buttons[button];
  b.state = button_begun;
  b.layer_capacity = n;
  b.layers_added = 0;
  return 1;
}

int32_t representation_add_layer_of_button(representation_handle representation, int32_t button,
                                           layer_handle layer) {
  builder_record* r = own_class.find(representation);
  if (r == nullptr) return 0;
  button_record* b = open_button(r, button);
  if (b == nullptr || b->layers_added >= b->layer_capacity || layer_was_rendered(layer) == 0 ||
      layer_is_inside_button(layer) == 0) {
    return 0;
  }
  layer_view v{};
  if (!read_layer(layer, &v)) return 0;
  if (add_to_button(r, b, v) == 0) return 0;
  ++b->layers_added;
  ++r->layers_added;
  return 1;
}

int32_t representation_end_button(representation_handle representation, int32_t button) {
  builder_record* r = own_class.find(representation);
  if (r == nullptr) return 0;
  button_record* b = open_button(r, button);
  if (b == nullptr || b->layers_added != b->layer_capacity) return 0;
  bmp_rgba_object_destroy(r->snapshot);
  r->snapshot = 0;
  b->state = button_ended;
  ++r->buttons_ended;
  return all_layers_in(r) ? finish(r) : 1;
}

namespace {

int32_t fill_xrepresentation(representation_handle representation, uint32_t xrepresentation, bool taking) {
  builder_record* r = own_class.find(representation);
  if (r == nullptr || r->initialised == 0 || !all_layers_in(r) ||
      r->buttons_ended != r->button_capacity || xrepresentation_clear(xrepresentation) == 0 ||
      !fill_picture(r)) {
    return 0;
  }
  const xrepresentation_raw_data raw{representation_width, representation_height, r->picture,
                                     r->content_left, r->content_top, r->content_width,
                                     r->content_height, r->content_left + r->content_width / 2,
                                     r->content_top + r->content_height / 2};
  bool ok = (taking ? xrepresentation_set_raw_data_taking(xrepresentation, &raw)
                   : xrepresentation_set_raw_data(xrepresentation, &raw)) != 0 &&
            xrepresentation_set_rollover_extent(xrepresentation, r->button_capacity) != 0;
  for (int32_t b = 0; ok && b < r->button_capacity; ++b) {
    const button_record& button = r->buttons[b];
    const xrepresentation_rollover_data data{button.rollover_left, button.rollover_top,
                                             button.rollover_width, button.rollover_height};
    ok = xrepresentation_set_rollover_data(xrepresentation, &data) != 0 &&
         xrepresentation_set_piece_extent(xrepresentation, b, button.visible_count) != 0;
    for (int32_t i = 0; ok && i < button.piece_count; ++i) {
      const piece_record& p = button.pieces[i];
      if (p.visible == 0) continue;
      const int32_t kind = p.kind >= piece_selected && p.kind <= piece_always ? p.kind : piece_none;
      const xrepresentation_piece_data piece{kind, p.left, p.top, p.width, p.height, p.mask, p.picture};
      ok = (taking ? xrepresentation_set_piece_data_taking(xrepresentation, b, &piece)
                   : xrepresentation_set_piece_data(xrepresentation, b, &piece)) != 0;
    }
  }
  // A builder whose picture went needs a new init before it fills again.
  if (taking) r->initialised = 0;
  if (!ok) {
    xrepresentation_clear(xrepresentation);
    return 0;
  }
  return 1;
}

}  // namespace

int32_t representation_fill_xrepresentation(representation_handle representation, uint32_t xrepresentation) {
  return fill_xrepresentation(representation, xrepresentation, false);
}

int32_t representation_fill_xrepresentation_taking(representation_handle representation,
                                                   uint32_t xrepresentation) {
  return fill_xrepresentation(representation, xrepresentation, true);
}
