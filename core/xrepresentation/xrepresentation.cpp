// Rendered slides: the raw fields in the record, the rows in one heap array of the rollover
// capacity, each row's pieces in a heap array of its piece capacity.
#include "xrepresentation/xrepresentation.h"

#include "callmem/callmem.h"
#include "rootclass/rootclass.h"

namespace {

// Stores each representation as a record behind a numeric handle: one raw picture with its
// geometry, and rows of pieces that carry their own mask and picture bitmaps. The public functions
// resolve the handle through the shared class unit, check arguments and pass on to the helpers
// above them. Filling runs top down and in order: reserve rows, append a row, reserve that row's
// pieces, append pieces. Setters store bitmaps of the record's own, copied or with the picture's
// pixels moved in, while getters hand out the record's own handles, which stay owned by it.
constexpr const char* tag = "xrepresentation";

// Slots below count are filled and those from count to capacity hold zero handles. A row without a
// piece array has pieces null and both numbers 0.
struct row_record {
  xrepresentation_rollover_data data;
  int32_t capacity;
  int32_t count;
  xrepresentation_piece_data* pieces;  // capacity pieces, owned with their bitmaps
};

// Rows below count have been added; the rest up to capacity are reserved but empty. The raw
// picture handle is owned too, with 0 for none.
struct representation_record {
  xrepresentation_raw_data raw;
  int32_t capacity;
  int32_t count;
  row_record* rows;  // capacity rows, owned
};

// Constant initialisation makes the unit valid before any dynamic initialiser runs.
constinit rootclass_class_unit<representation_record> own_class;

// A new bitmap holding a copy of source, or 0 when that fails; an uninitialised source gives an
// uninitialised copy.
// A new bitmap with the source's pixels: copied, or moved when taking (the source left empty).
bmp_handle copy_rgba(bmp_handle source, bool taking = false) {
  const bmp_handle copy = bmp_rgba_object_create();
  if (copy == 0) return 0;
  if (bmp_rgba_is_initialized(source) != 0 &&
      (taking ? bmp_rgba_move(copy, source) : bmp_rgba_full_copy(copy, source)) == 0) {
    // The new object has no other holder yet, so it must go here or it would leak.
    bmp_rgba_object_destroy(copy);
    return 0;
  }
  return copy;
}

bmp_handle copy_m(bmp_handle source) {
  const bmp_handle copy = bmp_m_object_create();
  if (copy == 0) return 0;
  if (bmp_m_is_initialized(source) != 0 && bmp_m_full_copy(copy, source) == 0) {
    bmp_m_object_destroy(copy);
    return 0;
  }
  return copy;
}

// Only slots below count can hold bitmaps, so the loop stops there. The row ends in the same state
// as one that never had pieces, and its data is left alone.
void free_pieces(row_record* row) {
  if (row->pieces != nullptr) {
    for (int32_t i = 0; i < row->count; ++i) {
      if (row->pieces[i].mask != 0) bmp_m_object_destroy(row->pieces[i].mask);
      if (row->pieces[i].picture != 0) bmp_rgba_object_destroy(row->pieces[i].picture);
    }
    callmem_deallocate_func(row->pieces, tag, nullptr);
  }
  row->pieces = nullptr;
  row->capacity = 0;
  row->count = 0;
}

// Walks the whole capacity, which relies on set_rollover_extent having made every reserved row
// empty: free_pieces does nothing to a row with null pieces.
void free_rows(representation_record* r) {
  if (r->rows != nullptr) {
    for (int32_t i = 0; i < r->capacity; ++i) free_pieces(&r->rows[i]);
    callmem_deallocate_func(r->rows, tag, nullptr);
  }
  r->rows = nullptr;
  r->capacity = 0;
  r->count = 0;
}

// The arrays and the picture are released before the record is overwritten, since the overwrite
// drops the only handles and pointers to them. The record can be filled again afterwards.
void clear_record(representation_record* r) {
  free_rows(r);
  if (r->raw.picture != 0) bmp_rgba_object_destroy(r->raw.picture);
  *r = representation_record{};
}

// A picture handle that is 0 or no longer a live bitmap is stored as no picture and still
// succeeds. If the copy fails, the record is left without a picture and keeps its former geometry.
int32_t set_raw(representation_record* r, const xrepresentation_raw_data* raw, bool taking) {
  // The copy is made before the current picture goes, so that the record's own picture can be
  // handed back to it.
  bmp_handle copy = 0;
  int32_t ok = 1;
  if (raw->picture != 0 && bmp_rgba_object_is(raw->picture) != 0) {
    copy = copy_rgba(raw->picture, taking);
    if (copy == 0) ok = 0;
  }
  if (r->raw.picture != 0) bmp_rgba_object_destroy(r->raw.picture);
  r->raw.picture = copy;
  if (ok == 0) return 0;
  r->raw.canvas_width = raw->canvas_width;
  r->raw.canvas_height = raw->canvas_height;
  r->raw.content_left = raw->content_left;
  r->raw.content_top = raw->content_top;
  r->raw.content_width = raw->content_width;
  r->raw.content_height = raw->content_height;
  r->raw.centre_x = raw->centre_x;
  r->raw.centre_y = raw->centre_y;
  return 1;
}

int32_t set_rollover_extent(representation_record* r, int32_t n) {
  // Tested before anything is freed, so an extent out of range leaves the present rows as they
  // are.
  if (n < 0 || n > xrepresentation_max_rollovers) return 0;
  if (n == 0) return 1;
  // The old rows go before the new array is requested, so a failed allocation leaves the record
  // with no rows.
  free_rows(r);
  auto* rows = static_cast<row_record*>(
      callmem_allocate_func(static_cast<uint32_t>(n), sizeof(row_record), tag, 0));
  if (rows == nullptr) return 0;
  for (int32_t i = 0; i < n; ++i) rows[i] = row_record{};
  r->rows = rows;
  r->capacity = n;
  return 1;
}

// Appends at count: with capacity 3 and count 2 the data lands in rows[2] and count becomes 3, and
// a fourth row is refused.
int32_t add_row(representation_record* r, const xrepresentation_rollover_data* data) {
  if (r->rows == nullptr || r->count >= r->capacity) return 0;
  r->rows[r->count].data = *data;
  ++r->count;
  return 1;
}

// Accepts a null record so that callers can pass the result of find straight in. The bound is
// count, not capacity: with 5 rows reserved and 2 added, only rows 0 and 1 can be reached.
row_record* row_of(representation_record* r, int32_t row) {
  if (r == nullptr || row < 0 || row >= r->count) return nullptr;
  return &r->rows[row];
}

// Giving a row that already has pieces a new extent starts it over, with its data reset as well as
// its pieces.
int32_t set_piece_extent(row_record* row, int32_t n) {
  if (n == 0) return 1;
  if (row->pieces != nullptr) {
    free_pieces(row);
    row->data = xrepresentation_rollover_data{};
  }
  auto* pieces = static_cast<xrepresentation_piece_data*>(
      callmem_allocate_func(static_cast<uint32_t>(n), sizeof(xrepresentation_piece_data), tag, 0));
  if (pieces == nullptr) return 0;
  for (int32_t i = 0; i < n; ++i) {
    pieces[i] = xrepresentation_piece_data{xrepresentation_piece_none, 0, 0, 0, 0, 0, 0};
  }
  row->pieces = pieces;
  row->capacity = n;
  return 1;
}

// Taking applies to the picture alone; the mask is copied either way. Both bitmaps are made before
// the slot is touched, so a failure leaves the row's count and contents unchanged.
int32_t add_piece(row_record* row, const xrepresentation_piece_data* piece, bool taking) {
  if (row->pieces == nullptr || row->count >= row->capacity) return 0;
  if (row->count > 0 && (piece->kind < xrepresentation_piece_first_kind ||
                         piece->kind > xrepresentation_piece_last_kind)) {
    return 0;
  }
  bmp_handle mask = 0;
  bmp_handle picture = 0;
  if (piece->mask != 0 && bmp_m_object_is(piece->mask) != 0 && (mask = copy_m(piece->mask)) == 0) {
    return 0;
  }
  if (piece->picture != 0 && bmp_rgba_object_is(piece->picture) != 0 &&
      (picture = copy_rgba(piece->picture, taking)) == 0) {
    // The mask copy was already made and belongs to no slot yet.
    if (mask != 0) bmp_m_object_destroy(mask);
    return 0;
  }
  xrepresentation_piece_data& p = row->pieces[row->count];
  p = *piece;
  // The assignment above brought in the caller's handles. They are replaced by the row's own, or
  // by 0, so that free_pieces never destroys a bitmap of the caller's.
  p.mask = mask;
  p.picture = picture;
  ++row->count;
  return 1;
}

// Expects a cleared target: a source without rows returns early and leaves the target's rows
// untouched, and row i of the source must land at index i of the target. Capacities are copied as
// well as counts, so the copy has the same room left to grow.
int32_t copy_from(representation_record* target, const representation_record* source) {
  if (set_raw(target, &source->raw, false) == 0) return 0;
  if (source->capacity == 0) return 1;
  if (set_rollover_extent(target, source->capacity) == 0) return 0;
  for (int32_t i = 0; i < source->count; ++i) {
    const row_record& from = source->rows[i];
    if (add_row(target, &from.data) == 0) return 0;
    // A row that never had a piece extent is complete once its data is in.
    if (from.capacity == 0) continue;
    row_record* to = &target->rows[i];
    if (set_piece_extent(to, from.capacity) == 0) return 0;
    for (int32_t k = 0; k < from.count; ++k) {
      if (add_piece(to, &from.pieces[k], false) == 0) return 0;
    }
  }
  return 1;
}

}  // namespace

int32_t xrepresentation_unit_takeoff() {
  return own_class.takeoff("xrepresentation", xrepresentation_max_objects);
}

int32_t xrepresentation_unit_landing() { return own_class.landing(); }

int32_t xrepresentation_unit_is_cruising() { return own_class.is_cruising(); }

uint32_t xrepresentation_object_create() { return own_class.create(); }

int32_t xrepresentation_object_destroy(uint32_t representation) {
  // clear_record goes along so that the bitmaps and arrays are released with the object.
  return own_class.destroy(representation, clear_record);
}

int32_t xrepresentation_object_is(uint32_t handle) { return own_class.is(handle); }

int32_t xrepresentation_clear(uint32_t representation) {
  representation_record* r = own_class.find(representation);
  if (r == nullptr) return 0;
  clear_record(r);
  return 1;
}

int32_t xrepresentation_set_raw_data(uint32_t representation, const xrepresentation_raw_data* raw) {
  representation_record* r = own_class.find(representation);
  if (r == nullptr || raw == nullptr) return 0;
  return set_raw(r, raw, false);
}

// On success the caller still owns its bitmap object, but the pixels have moved out of it.
int32_t xrepresentation_set_raw_data_taking(uint32_t representation, const xrepresentation_raw_data* raw) {
  representation_record* r = own_class.find(representation);
  if (r == nullptr || raw == nullptr) return 0;
  return set_raw(r, raw, true);
}

int32_t xrepresentation_set_rollover_extent(uint32_t representation, int32_t n) {
  representation_record* r = own_class.find(representation);
  if (r == nullptr) return 0;
  return set_rollover_extent(r, n);
}

int32_t xrepresentation_set_rollover_data(uint32_t representation,
                                          const xrepresentation_rollover_data* data) {
  representation_record* r = own_class.find(representation);
  if (r == nullptr || data == nullptr) return 0;
  return add_row(r, data);
}

int32_t xrepresentation_set_piece_extent(uint32_t representation, int32_t row, int32_t n) {
  row_record* w = row_of(own_class.find(representation), row);
  if (w == nullptr || n < 0 || n > xrepresentation_max_pieces) return 0;
  return set_piece_extent(w, n);
}

int32_t xrepresentation_set_piece_data(uint32_t representation, int32_t row,
                                       const xrepresentation_piece_data* piece) {
  row_record* w = row_of(own_class.find(representation), row);
  if (w == nullptr || piece == nullptr) return 0;
  return add_piece(w, piece, false);
}

int32_t xrepresentation_set_piece_data_taking(uint32_t representation, int32_t row,
                                              const xrepresentation_piece_data* piece) {
  row_record* w = row_of(own_class.find(representation), row);
  if (w == nullptr || piece == nullptr) return 0;
  return add_piece(w, piece, true);
}

// The picture handle in the result is the record's own. It stops being valid when the raw data is
// set again or the record is cleared, and the caller must not destroy it.
int32_t xrepresentation_get_raw_data(uint32_t representation, xrepresentation_raw_data* raw) {
  const representation_record* r = own_class.find(representation);
  if (r == nullptr || raw == nullptr) return 0;
  *raw = r->raw;
  return 1;
}

int32_t xrepresentation_get_rollover_count(uint32_t representation) {
  const representation_record* r = own_class.find(representation);
  // -1 marks a bad handle, as 0 is a valid count.
  return r == nullptr ? -1 : r->count;
}

int32_t xrepresentation_get_rollover_data(uint32_t representation, int32_t row,
                                          xrepresentation_rollover_data* data) {
  const row_record* w = row_of(own_class.find(representation), row);
  if (w == nullptr || data == nullptr) return 0;
  *data = w->data;
  return 1;
}

int32_t xrepresentation_get_piece_count(uint32_t representation, int32_t row) {
  const row_record* w = row_of(own_class.find(representation), row);
  return w == nullptr ? -1 : w->count;
}

int32_t xrepresentation_get_piece_data(uint32_t representation, int32_t row, int32_t piece,
                                       xrepresentation_piece_data* data) {
  const row_record* w = row_of(own_class.find(representation), row);
  // The test against count also covers a row with null pieces, whose count is 0.
  if (w == nullptr || data == nullptr || piece < 0 || piece >= w->count) return 0;
  *data = w->pieces[piece];
  return 1;
}

int32_t xrepresentation_full_copy(uint32_t target, uint32_t source) {
  representation_record* t = own_class.find(target);
  const representation_record* s = own_class.find(source);
  if (t == nullptr || s == nullptr) return 0;
  // Copying onto itself must stop here, because the clear below would destroy the source.
  if (t == s) return 1;
  clear_record(t);
  if (copy_from(t, s) == 0) {
    // A copy that fails midway is dropped whole, so the target ends up empty, never partly filled.
    clear_record(t);
    return 0;
  }
  return 1;
}

int32_t xrepresentation_move(uint32_t target, uint32_t source) {
  representation_record* t = own_class.find(target);
  representation_record* s = own_class.find(source);
  if (t == nullptr || s == nullptr) return 0;
  if (t == s) return 1;
  // The target's own bitmaps and arrays are released first. The record is then transferred as it
  // stands, without copying pixels, and the source is reset without freeing, since the target now
  // owns what it pointed to.
  clear_record(t);
  *t = *s;
  *s = representation_record{};
  return 1;
}
