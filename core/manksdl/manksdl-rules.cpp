// On-screen usability rules: how visible the lead and vignette pictures are, how visibly each
// button's selection changes the picture, and whether the pictures and the buttons keep areas
// large enough to be grabbed. The rules read the finished representations; the results stay in
// the manager until the next render, clear or destroy.
#include "manksdl/manksdl-rules.h"

#include <algorithm>

#include "bmp/bmp.h"
#include "callmem/callmem.h"
#include "kpuit/kpuit.h"
#include "ksdlelem/ksdlelem.h"
#include "manksdl/manksdl-internal.h"
#include "xrepresentation/xrepresentation.h"

namespace {

// CIELAB {L*, a*, b*} of the centre of each 16 x 16 x 16 cell of the RGB cube, indexed by the
// high four bits of red, green and blue, red most significant.
constexpr int8_t colour_classes[4096][3] = {
#include "manksdl/manksdl-colour-classes.inc"
};

constexpr uint8_t visible_alpha = 64;  // a power of two, as eight_alpha_bits needs
static_assert((visible_alpha & (visible_alpha - 1)) == 0);
constexpr uint32_t minimum_visible_pixels = 76800;  // a quarter of 640 x 480
constexpr uint32_t minimum_power = 2964;
constexpr int32_t lead_move_edge = 40;
constexpr int32_t vignette_move_edge = 80;
constexpr int32_t rollover_edge = 20;
constexpr int32_t largest_unnoticed_distance = 15;  // squared distance between colour classes

static_assert(manksdl_max_rollover_results == manksdl_max_buttons);

struct picture_view {
  int32_t width = 0;
  int32_t height = 0;
  uint8_t* r = nullptr;
  uint8_t* g = nullptr;
  uint8_t* b = nullptr;
  uint8_t* a = nullptr;
};

struct mask_view {
  int32_t width = 0;
  int32_t height = 0;
  uint8_t* bits = nullptr;
};

bool view_picture(bmp_handle picture, picture_view* v) {
  bmp_size size{};
  if (bmp_rgba_get_data(picture, &size, nullptr, &v->r, &v->g, &v->b, &v->a) == 0) return false;
  v->width = size.width;
  v->height = size.height;
  return true;
}

bool view_mask(bmp_handle mask, mask_view* v) {
  bmp_size size{};
  if (bmp_m_get_data(mask, &size, nullptr, &v->bits) == 0) return false;
  v->width = size.width;
  v->height = size.height;
  return true;
}

// The index of pixel (x, y) in a mask of the width, its bits counted row by row.
uint32_t bit_index(int32_t x, int32_t y, int32_t width) {
  return static_cast<uint32_t>(x) + static_cast<uint32_t>(y) * static_cast<uint32_t>(width);
}

// The bit of a mask at index i, counted row by row from the most significant bit of the first byte.
bool bit_at_index(const uint8_t* bits, uint32_t i) {
  return ((bits[i >> 3] >> (7 - (i & 7))) & 1) != 0;
}

// The eight bits of a mask from index i on, the first in the most significant place; the eighth
// must lie within the mask.
uint8_t eight_bits_at(const uint8_t* bits, uint32_t i) {
  const uint32_t shift = i & 7;
  const uint8_t* p = bits + (i >> 3);
  return shift == 0 ? p[0] : static_cast<uint8_t>((p[0] << shift) | (p[1] >> (8 - shift)));
}

// Eight pixels' alpha values as bits, 1 where the value reaches the least (a power of two), the
// first pixel in the most significant place. The eight bytes are read as one little-endian word:
// each keeps its bits from the least's up, a byte left not zero gives its top bit, and a multiply
// gathers the eight top bits into one byte, the first byte's highest.
uint8_t eight_alpha_bits(const uint8_t* alpha, uint8_t least) {
  static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__);
  constexpr uint64_t ones = 0x0101010101010101;
  uint64_t word = 0;
  __builtin_memcpy(&word, alpha, sizeof(word));
  const uint64_t kept = word & (ones * static_cast<uint8_t>(~(least - 1)));
  const uint64_t not_zero = (((kept & (ones * 0x7F)) + ones * 0x7F) | kept) & (ones * 0x80);
  return static_cast<uint8_t>(((not_zero >> 7) * 0x8040201008040201) >> 56);
}

// Writes into a mask, from index i on, the eight bits: set where they are 1 (set) or cleared where
// they are 1 (!set); the eighth must lie within the mask.
void put_eight_bits(uint8_t* bits, uint32_t i, uint8_t eight, bool set) {
  const uint32_t shift = i & 7;
  uint8_t* p = bits + (i >> 3);
  const auto put = [set](uint8_t* byte, uint8_t ones) {
    *byte = set ? static_cast<uint8_t>(*byte | ones) : static_cast<uint8_t>(*byte & ~ones);
  };
  put(p, static_cast<uint8_t>(eight >> shift));
  if (shift != 0) put(p + 1, static_cast<uint8_t>(eight << (8 - shift)));
}

// Over n pixels of a row: each set bit of the source mask from index from on, where the pixel's
// alpha value (when alpha is given) reaches the least (a power of two), sets (set) or clears
// (!set) the bit of the target mask at the same place from index to on. Eight pixels are taken at
// once.
void carry_row(const uint8_t* source, uint32_t from, const uint8_t* alpha, uint8_t least, uint8_t* target,
               uint32_t to, int32_t n, bool set) {
  int32_t x = 0;
  for (; x + 8 <= n; x += 8, from += 8, to += 8) {
    uint8_t eight = eight_bits_at(source, from);
    if (eight != 0 && alpha != nullptr) eight &= eight_alpha_bits(alpha + x, least);
    if (eight != 0) put_eight_bits(target, to, eight, set);
  }
  for (; x < n; ++x, ++from, ++to) {
    if (!bit_at_index(source, from) || (alpha != nullptr && alpha[x] < least)) continue;
    put_eight_bits(target, to & ~7u, static_cast<uint8_t>(0x80 >> (to & 7)), set);
  }
}

// Bitmaps made for one check and destroyed when it ends.
struct scratch_bitmaps {
  bmp_handle picture = 0;  // the working copy of a part of the lead picture
  bmp_handle changed = 0;  // changed pixels of a rollover, 0 or 1
  bmp_handle mask = 0;
  ~scratch_bitmaps() {
    if (picture != 0) bmp_rgba_object_destroy(picture);
    if (changed != 0) bmp_a_object_destroy(changed);
    if (mask != 0) bmp_m_object_destroy(mask);
  }
};

uint32_t class_index(uint8_t r, uint8_t g, uint8_t b) {
  return static_cast<uint32_t>(((r >> 4) << 8) | ((g >> 4) << 4) | (b >> 4));
}

int32_t class_distance(const int8_t* p, const int8_t* q) {
  const int32_t dl = p[0] - q[0];
  const int32_t da = p[1] - q[1];
  const int32_t db = p[2] - q[2];
  return dl * dl + da * da + db * db;
}

uint32_t count_visible(const picture_view& p) {
  const uint32_t n = static_cast<uint32_t>(p.width) * static_cast<uint32_t>(p.height);
  uint32_t count = 0;
  for (uint32_t i = 0; i < n; ++i) count += p.a[i] >= visible_alpha ? 1 : 0;
  return count;
}

// Whether the mask holds an edge x edge square of set bits: row by row, the height of the run of
// set bits that ends at each pixel of the row in its column; a square ends on the row where edge
// columns side by side reach the edge. Whole bytes of clear or set bits are taken at once. *found
// is written; 0 only when the row of heights cannot be allocated.
int32_t holds_square(const mask_view& m, int32_t edge, int32_t* found) {
  *found = 0;
  if (m.width < edge || m.height < edge) return 1;
  auto* heights = static_cast<int32_t*>(
      callmem_allocate_func(static_cast<uint32_t>(m.width) + 1, sizeof(int32_t), "manksdl", 0));
  if (heights == nullptr) return 0;
  callmem_set(heights, 0, (static_cast<uint32_t>(m.width) + 1) * sizeof(int32_t));
  for (int32_t y = 0; y < m.height && *found == 0; ++y) {
    uint32_t i = bit_index(0, y, m.width);
    int32_t run = 0;  // columns side by side, up to this one, whose height reaches the edge
    bool square = false;
    for (int32_t x = 0; x < m.width && !square;) {
      const uint8_t byte = m.bits[i >> 3];
      const int32_t step = (i & 7) == 0 && x + 8 <= m.width && (byte == 0 || byte == 0xFF) ? 8 : 1;
      int32_t reaching = 0;  // of the step's columns, those whose height reaches the edge
      for (int32_t k = 0; k < step; ++k) {
        const bool set = step == 8 ? byte != 0 : ((byte >> (7 - (i & 7))) & 1) != 0;
        heights[x + k] = set ? heights[x + k] + 1 : 0;
        reaching += heights[x + k] >= edge ? 1 : 0;
      }
      if (reaching == step) {
        run += step;
        square = run >= edge;
      } else if (reaching == 0) {
        run = 0;
      } else {
        for (int32_t k = 0; k < step; ++k) {
          run = heights[x + k] >= edge ? run + 1 : 0;
          square = square || run >= edge;
        }
      }
      x += step;
      i += static_cast<uint32_t>(step);
    }
    *found = square ? 1 : 0;
  }
  callmem_deallocate_func(heights, "manksdl", nullptr);
  return 1;
}

// The rectangle clipped to the picture; false when nothing remains.
bool clip_to(const picture_view& p, const xrepresentation_rollover_data& r, bmp_rectangle* c) {
  c->left = r.left > 0 ? r.left : 0;
  c->top = r.top > 0 ? r.top : 0;
  const int64_t right = static_cast<int64_t>(r.left) + r.width;
  const int64_t bottom = static_cast<int64_t>(r.top) + r.height;
  c->right = static_cast<int32_t>(right < p.width ? right : p.width);
  c->bottom = static_cast<int32_t>(bottom < p.height ? bottom : p.height);
  return r.width > 0 && r.height > 0 && c->left < c->right && c->top < c->bottom;
}

// The part of a piece's mask, in the mask's own coordinates, that lies within the clip.
struct span {
  int32_t left, top, right, bottom;  // right and bottom excluded
};

span inside(const mask_view& mask, const xrepresentation_piece_data& piece, const bmp_rectangle& clip) {
  const auto within = [](int64_t value, int32_t limit) {
    return static_cast<int32_t>(value < 0 ? 0 : value > limit ? limit : value);
  };
  return span{within(int64_t{clip.left} - piece.left, mask.width), within(int64_t{clip.top} - piece.top, mask.height),
              within(int64_t{clip.right} - piece.left, mask.width),
              within(int64_t{clip.bottom} - piece.top, mask.height)};
}

// What one check works with.
struct check_context {
  uint32_t lead;
  bmp_handle lead_picture;
  bmp_handle vignette_picture;
  picture_view lead_view;
  picture_view vignette_view;
  int32_t rollovers;
  scratch_bitmaps scratch;
};

// Over the changed pixels (0 or 1, w x h), the sum of their changed neighbours among the eight
// around each: every adjacent pair of changed pixels counts once from each side, so the pairs
// to the right, below-left, below and below-right are counted twice.
int32_t changed_neighbours(const uint8_t* changed, int32_t w, int32_t h) {
  int32_t pairs = 0;
  for (int32_t y = 0; y < h; ++y) {
    const uint8_t* row = changed + static_cast<int64_t>(y) * w;
    for (int32_t x = 0; x + 1 < w; ++x) pairs += row[x] & row[x + 1];
    if (y + 1 == h) continue;
    const uint8_t* below = row + w;
    for (int32_t x = 0; x < w; ++x) pairs += row[x] & below[x];
    for (int32_t x = 0; x + 1 < w; ++x) pairs += (row[x] & below[x + 1]) + (row[x + 1] & below[x]);
  }
  return 2 * pairs;
}

// Rule 3 for one rollover: the lead picture under the rollover with its selected and
// not-selected pieces written over it, compared pixel by pixel through the colour classes; the
// power sums, over the changed pixels, their changed neighbours inside the rectangle.
int32_t rollover_power(check_context& c, int32_t row, int32_t* power) {
  *power = 0;
  xrepresentation_rollover_data rect{};
  if (xrepresentation_get_rollover_data(c.lead, row, &rect) == 0) return 0;
  const int32_t pieces = xrepresentation_get_piece_count(c.lead, row);
  if (pieces < 0) return 0;
  bmp_rectangle clip{};
  if (pieces == 0 || !clip_to(c.lead_view, rect, &clip)) return 1;
  if (bmp_rgba_area_copy(c.scratch.picture, c.lead_picture, &clip) == 0) return 0;
  for (int32_t i = 0; i < pieces; ++i) {
    xrepresentation_piece_data piece{};
    if (xrepresentation_get_piece_data(c.lead, row, i, &piece) == 0) return 0;
    if (piece.kind != 101 && piece.kind != 102) continue;
    if (bmp_rgba_is_initialized(piece.picture) == 0) continue;
    const bmp_position at{piece.left - clip.left, piece.top - clip.top};
    if (bmp_rgba_insert_rgba(c.scratch.picture, piece.picture, &at, bmp_anchor_left_top, 1) == 0) {
      return 0;
    }
  }
  const int32_t w = clip.right - clip.left;
  const int32_t h = clip.bottom - clip.top;
  const bmp_size size{w, h};
  picture_view copy;
  uint8_t* changed = nullptr;
  if (bmp_a_init(c.scratch.changed, &size, 1, 0) == 0 || !view_picture(c.scratch.picture, &copy) ||
      bmp_a_get_data(c.scratch.changed, nullptr, nullptr, &changed) == 0) {
    return 0;
  }
  const picture_view& lead = c.lead_view;
  // Neighbouring pixels mostly pair the same two classes: the last pair's verdict is kept.
  uint32_t last_before = 0;
  uint32_t last_after = 0;
  uint8_t last_changed = 0;
  // The classes of a run of pixels are found together, then the pixels that are visible in the
  // lead picture and change class are weighed one by one.
  constexpr int32_t run = 64;
  uint16_t before[run];
  uint16_t after[run];
  uint8_t weighed[run];
  for (int32_t y = 0; y < h; ++y) {
    const int64_t row = clip.left + static_cast<int64_t>(clip.top + y) * lead.width;
    const int64_t k0 = static_cast<int64_t>(y) * w;
    for (int32_t x0 = 0; x0 < w; x0 += run) {
      const int32_t n = std::min(run, w - x0);
      const int64_t l = row + x0;
      const int64_t k = k0 + x0;
      for (int32_t i = 0; i < n; ++i) {
        before[i] = static_cast<uint16_t>(class_index(lead.r[l + i], lead.g[l + i], lead.b[l + i]));
        after[i] = static_cast<uint16_t>(class_index(copy.r[k + i], copy.g[k + i], copy.b[k + i]));
        weighed[i] = lead.a[l + i] >= visible_alpha && before[i] != after[i] ? 1 : 0;
      }
      for (int32_t i = 0; i < n; ++i) {
        if (weighed[i] == 0) continue;
        if (before[i] != last_before || after[i] != last_after) {
          last_before = before[i];
          last_after = after[i];
          last_changed = class_distance(colour_classes[last_before], colour_classes[last_after]) >
                                 largest_unnoticed_distance
                             ? 1
                             : 0;
        }
        changed[k + i] = last_changed;
      }
    }
  }
  *power = changed_neighbours(changed, w, h);
  return 1;
}

// Clears from the lead move area what the rollover's pieces cover: a piece of kind 103 its whole
// mask, the other kinds the bits of their mask where their picture is not fully transparent, all
// within the rollover's rectangle.
int32_t remove_rollover_area(check_context& c, const mask_view& move, int32_t row) {
  xrepresentation_rollover_data rect{};
  if (xrepresentation_get_rollover_data(c.lead, row, &rect) == 0) return 0;
  const int32_t pieces = xrepresentation_get_piece_count(c.lead, row);
  if (pieces < 0) return 0;
  bmp_rectangle clip{};
  if (pieces == 0 || !clip_to(c.lead_view, rect, &clip)) return 1;
  for (int32_t i = 0; i < pieces; ++i) {
    xrepresentation_piece_data piece{};
    if (xrepresentation_get_piece_data(c.lead, row, i, &piece) == 0) return 0;
    mask_view mask;
    if (!view_mask(piece.mask, &mask)) continue;
    picture_view picture;
    const bool whole = piece.kind == 103;
    if (!whole && !view_picture(piece.picture, &picture)) continue;
    const span s = inside(mask, piece, clip);
    for (int32_t y = s.top; y < s.bottom; ++y) {
      // Where the picture has no pixel, nothing of the mask is cleared.
      const int32_t right = whole ? s.right : y >= picture.height ? s.left : std::min(s.right, picture.width);
      const uint8_t* alpha =
          whole || right <= s.left ? nullptr : picture.a + static_cast<int64_t>(y) * picture.width + s.left;
      carry_row(mask.bits, bit_index(s.left, y, mask.width), alpha, 1, move.bits,
                bit_index(piece.left + s.left, piece.top + y, move.width), right - s.left, false);
    }
  }
  return 1;
}

// Rules 5 and 6: the visible pixels of a picture, less the buttons' areas for the lead, must hold
// a square of the edge.
int32_t move_area_holds(check_context& c, bool lead, int32_t* found) {
  const bmp_handle picture = lead ? c.lead_picture : c.vignette_picture;
  mask_view move;
  if (bmp_m_init_from_rgba(c.scratch.mask, picture, visible_alpha, 1) == 0 ||
      !view_mask(c.scratch.mask, &move)) {
    return 0;
  }
  for (int32_t row = 0; lead && row < c.rollovers; ++row) {
    if (remove_rollover_area(c, move, row) == 0) return 0;
  }
  return holds_square(move, lead ? lead_move_edge : vignette_move_edge, found);
}

// Rule 7 for one rollover: the masks of its not-selected and always-visible pieces, within its
// rectangle and where the lead picture is visible, must hold a square of the edge.
int32_t rollover_area_holds(check_context& c, int32_t row, int32_t* found) {
  *found = 0;
  xrepresentation_rollover_data rect{};
  if (xrepresentation_get_rollover_data(c.lead, row, &rect) == 0) return 0;
  const int32_t pieces = xrepresentation_get_piece_count(c.lead, row);
  if (pieces < 0) return 0;
  bmp_rectangle clip{};
  if (pieces == 0 || !clip_to(c.lead_view, rect, &clip)) return 1;
  const bmp_size size{clip.right - clip.left, clip.bottom - clip.top};
  mask_view area;
  if (bmp_m_init(c.scratch.mask, &size, 1, 0) == 0 || !view_mask(c.scratch.mask, &area)) return 0;
  for (int32_t i = 0; i < pieces; ++i) {
    xrepresentation_piece_data piece{};
    if (xrepresentation_get_piece_data(c.lead, row, i, &piece) == 0) return 0;
    mask_view mask;
    if ((piece.kind != 102 && piece.kind != 103) || !view_mask(piece.mask, &mask)) continue;
    const span s = inside(mask, piece, clip);
    const picture_view& lead = c.lead_view;
    for (int32_t y = s.top; y < s.bottom; ++y) {
      const int32_t ty = piece.top + y;
      const uint8_t* alpha = lead.a + static_cast<int64_t>(ty) * lead.width + piece.left;
      carry_row(mask.bits, bit_index(s.left, y, mask.width), alpha + s.left, visible_alpha, area.bits,
                bit_index(piece.left + s.left - clip.left, ty - clip.top, area.width), s.right - s.left, true);
    }
  }
  return holds_square(area, rollover_edge, found);
}

bool readable(uint32_t representation, bmp_handle* picture, picture_view* view) {
  xrepresentation_raw_data raw{};
  if (xrepresentation_get_raw_data(representation, &raw) == 0) return false;
  *picture = raw.picture;
  return view_picture(raw.picture, view);
}

void record_fault(manksdl_usability_fields& u, int32_t fault, int32_t rollover) {
  if (u.fault != manksdl_fault_none) return;
  u.fault = fault;
  u.first_failing_rollover = rollover;
}

int32_t run_rules(manksdl_usability_fields& u, check_context& c) {
  // Rules 1 and 2.
  u.info.lead_visible_pixels = count_visible(c.lead_view);
  u.info.vignette_visible_pixels = count_visible(c.vignette_view);
  if (u.info.lead_visible_pixels < minimum_visible_pixels) {
    record_fault(u, manksdl_fault_lead_pixels, 0);
  }
  if (u.info.vignette_visible_pixels < minimum_visible_pixels) {
    record_fault(u, manksdl_fault_vignette_pixels, 0);
  }
  // Rule 3.
  if (c.rollovers > 0) {
    u.results = static_cast<manksdl_rollover_result*>(callmem_allocate_func(
        static_cast<uint32_t>(c.rollovers), sizeof(manksdl_rollover_result), "manksdl", 0));
    c.scratch.picture = bmp_rgba_object_create();
    c.scratch.changed = bmp_a_object_create();
    if (u.results == nullptr || c.scratch.picture == 0 || c.scratch.changed == 0) {
      return manksdl_rules_power_failed;
    }
  }
  for (int32_t row = 0; row < c.rollovers; ++row) {
    int32_t power = 0;
    if (rollover_power(c, row, &power) == 0) return manksdl_rules_power_failed;
    u.results[row].power = power;
    u.results[row].passed = power >= static_cast<int32_t>(minimum_power) ? 1 : 0;
    if (u.results[row].passed == 0) record_fault(u, manksdl_fault_rollover_power, row);
  }
  // Rules 5 and 6.
  c.scratch.mask = bmp_m_object_create();
  int32_t found = 0;
  if (c.scratch.mask == 0 || move_area_holds(c, true, &found) == 0) {
    return manksdl_rules_move_area_failed;
  }
  if (found == 0) record_fault(u, manksdl_fault_lead_move_area, 0);
  if (move_area_holds(c, false, &found) == 0) return manksdl_rules_move_area_failed;
  if (found == 0) record_fault(u, manksdl_fault_vignette_move_area, 0);
  // Rule 7.
  for (int32_t row = 0; row < c.rollovers; ++row) {
    if (rollover_area_holds(c, row, &found) == 0) return manksdl_rules_rollover_area_failed;
    if (found != 0) continue;
    u.results[row].passed = 0;
    record_fault(u, manksdl_fault_rollover_area, row);
  }
  return 0;
}

}  // namespace

int32_t manksdl_rules_mask_holds_square(bmp_handle mask, int32_t edge, int32_t* found) {
  mask_view m;
  if (found == nullptr || !view_mask(mask, &m)) return 0;
  return holds_square(m, edge, found);
}

void manksdl_rules_release(manksdl_record* m) {
  manksdl_usability_fields& u = m->usability;
  if (u.results != nullptr) callmem_deallocate_func(u.results, "manksdl", nullptr);
  if (u.first_failing_button != 0) ustring_object_destroy(u.first_failing_button);
  u = manksdl_usability_fields{};
}

int32_t manksdl_rules_check(manksdl_record* m, uint32_t lead, uint32_t vignette, int32_t enforce) {
  manksdl_rules_release(m);
  manksdl_usability_fields& u = m->usability;
  u.info.lead_minimum = minimum_visible_pixels;
  u.info.vignette_minimum = minimum_visible_pixels;
  u.info.minimum_rollover_power = minimum_power;
  u.info.lead_move_area_edge = lead_move_edge;
  u.info.vignette_move_area_edge = vignette_move_edge;
  u.info.rollover_area_edge = rollover_edge;

  check_context c{};
  c.lead = lead;
  c.rollovers = xrepresentation_get_rollover_count(lead);
  if (!readable(lead, &c.lead_picture, &c.lead_view) ||
      !readable(vignette, &c.vignette_picture, &c.vignette_view) || c.rollovers < 0 ||
      c.rollovers > manksdl_max_rollover_results) {
    return manksdl_rules_unreadable;
  }
  u.info.rollover_count = static_cast<uint32_t>(c.rollovers);
  const int32_t failure = run_rules(u, c);
  if (failure != 0) return failure;
  if (u.fault == manksdl_fault_none) {
    u.respected = 1;
    return 0;
  }
  if (enforce == 0) return 0;
  u.raised = 1;
  return manksdl_rules_broken;
}

int32_t manksdl_render_get_on_screen_usability_rules_error_info(
    uint32_t manager, ustring message, manksdl_on_screen_usability_error_info* info,
    int32_t* code) {
  if (code == nullptr) return 0;
  manksdl_record* r = manksdl_find(manager);
  if (r == nullptr) {
    *code = 103201;
    return 0;
  }
  if ((message != 0 && ustring_object_is(message) == 0) ||
      (info != nullptr && info->results == nullptr)) {
    *code = 103202;
    return 0;
  }
  if (r->state == manksdl_state_empty || r->state == manksdl_state_parse_failed) {
    *code = r->state == manksdl_state_empty ? 103203 : 103204;
    return 0;
  }
  if (r->slide_kind == manksdl_slide_redirection) {
    *code = 103205;
    return 0;
  }
  if (r->state == manksdl_state_rendered) {
    *code = 103206;
    return 0;
  }
  manksdl_usability_fields& u = r->usability;
  if (u.raised == 0) {
    *code = 103207;
    return 0;
  }
  // The identifier of the button whose rollover failed first.
  if (u.first_failing_button == 0) u.first_failing_button = ustring_object_create();
  if (u.first_failing_button == 0) {
    *code = 103211;
    return 0;
  }
  const int32_t index = u.first_failing_rollover;
  const int32_t buttons = r->tables != nullptr ? r->tables->button_count : 0;
  if (index < static_cast<int32_t>(u.info.rollover_count) && index < buttons) {
    const ustring id = ksdlelem_button_get_att_buttonid_ref(r->tables->buttons[index].element);
    if (id == 0 || ustring_full_copy(u.first_failing_button, id) == 0) {
      *code = 103211;
      return 0;
    }
  }
  if (message != 0) {
    uint32_t label = 0;
    switch (u.fault) {
      case manksdl_fault_lead_pixels: label = 1600; break;
      case manksdl_fault_vignette_pixels: label = 1601; break;
      case manksdl_fault_rollover_power: label = 1602; break;
      case manksdl_fault_lead_move_area: label = 1603; break;
      case manksdl_fault_vignette_move_area: label = 1604; break;
      default: label = 1605; break;
    }
    const manksdl_on_screen_usability_rules_info& n = u.info;
    const bool has_power = index < static_cast<int32_t>(n.rollover_count);
    const kpuit_on_screen_usability_rules_info fields{
        n.lead_visible_pixels,
        n.lead_minimum,
        n.vignette_visible_pixels,
        n.vignette_minimum,
        n.minimum_rollover_power,
        n.lead_move_area_edge,
        n.vignette_move_area_edge,
        n.rollover_area_edge,
        static_cast<uint32_t>(index),
        has_power ? static_cast<uint32_t>(u.results[index].power) : 0,
        u.first_failing_button};
    const kpuit uit = kpuit_object_create();
    if (uit == 0) {
      *code = 103211;
      return 0;
    }
    const int32_t ok = kpuit_init(uit, 1) != 0 &&
                       kpuit_get_on_screen_usability_rules_message_value(uit, &fields, label,
                                                                         message) != 0;
    kpuit_object_destroy(uit);
    if (!ok) {
      *code = 103228;
      return 0;
    }
  }
  if (info != nullptr) {
    info->rules = u.info;
    callmem_copy(info->results, u.results,
                 u.info.rollover_count * static_cast<uint32_t>(sizeof(manksdl_rollover_result)));
    info->first_failing_rollover = u.first_failing_rollover;
    info->first_failing_button = u.first_failing_button;
    info->respected = u.respected;
    info->fault = u.fault;
  }
  return 1;
}
