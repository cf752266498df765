// The rendered slide that leaves the renderer: its picture with the content bounds and, per button
// in button order, a rollover row of pieces that the shell draws over the picture when the pointer
// is on the button. The record owns its picture and every piece's mask and picture; copies are
// deep. Functions return 1 or 0 unless said otherwise; bad handles and null records give 0 (-1 for
// counts), and a failed set leaves the record as it was before the failing field.
#pragma once

#include <cstdint>

#include "bmp/bmp.h"

constexpr uint32_t xrepresentation_max_objects = 1024;

// At most one row per button of a slide, and fewer than 128 pieces in a row.
constexpr int32_t xrepresentation_max_rollovers = 128;
constexpr int32_t xrepresentation_max_pieces = 127;

// Piece kinds: none, then one per visibility of the layer the piece comes from. Only a row's first
// piece may be of kind none.
constexpr int32_t xrepresentation_piece_none = 100;
constexpr int32_t xrepresentation_piece_first_kind = 101;
constexpr int32_t xrepresentation_piece_last_kind = 103;

struct xrepresentation_raw_data {
  int32_t canvas_width;
  int32_t canvas_height;
  bmp_handle picture;  // bmp-rgba, or 0
  int32_t content_left;
  int32_t content_top;
  int32_t content_width;
  int32_t content_height;
  int32_t centre_x;
  int32_t centre_y;
};

// A button's rollover rectangle as the builder gives it.
struct xrepresentation_rollover_data {
  int32_t left;
  int32_t top;
  int32_t width;
  int32_t height;
};

struct xrepresentation_piece_data {
  int32_t kind;
  int32_t left;
  int32_t top;
  int32_t width;
  int32_t height;
  bmp_handle mask;     // bmp-m, or 0
  bmp_handle picture;  // bmp-rgba, or 0
};

int32_t xrepresentation_unit_takeoff();
int32_t xrepresentation_unit_landing();
int32_t xrepresentation_unit_is_cruising();

// An empty rendered slide (every field 0), or 0.
uint32_t xrepresentation_object_create();
int32_t xrepresentation_object_destroy(uint32_t representation);
int32_t xrepresentation_object_is(uint32_t handle);
// Destroys the picture, the rows and their pieces' bitmaps; every field 0.
int32_t xrepresentation_clear(uint32_t representation);

// The picture becomes a copy of raw->picture when that is a live bmp-rgba (no picture otherwise,
// and none when the copy fails, with 0); the eight integers are copied. The given picture may be
// the record's own.
int32_t xrepresentation_set_raw_data(uint32_t representation, const xrepresentation_raw_data* raw);
// The same, except that the record's picture takes the pixels of raw->picture instead of a copy of
// them: the given picture is left empty.
int32_t xrepresentation_set_raw_data_taking(uint32_t representation, const xrepresentation_raw_data* raw);
// n = 0 succeeds without change; n above 128 fails; otherwise the rows are replaced by room for n
// empty rows (capacity n, count 0).
int32_t xrepresentation_set_rollover_extent(uint32_t representation, int32_t n);
// Appends a row; fails at capacity.
int32_t xrepresentation_set_rollover_data(uint32_t representation,
                                          const xrepresentation_rollover_data* data);
// Fails unless 0 <= n < 128 and the row exists; n = 0 succeeds without change; otherwise a row that
// had pieces loses them and its data, and gets room for n empty pieces (capacity n, count 0).
int32_t xrepresentation_set_piece_extent(uint32_t representation, int32_t row, int32_t n);
// Appends a piece to an existing row that has room; pieces after a row's first must be of kind
// 101..103. Live mask and picture are deep-copied (0 kept otherwise).
int32_t xrepresentation_set_piece_data(uint32_t representation, int32_t row,
                                       const xrepresentation_piece_data* piece);
// The same, except that the piece's picture takes the pixels of piece->picture instead of a copy
// of them: the given picture is left empty.
int32_t xrepresentation_set_piece_data_taking(uint32_t representation, int32_t row,
                                              const xrepresentation_piece_data* piece);

// The raw fields; the picture stays owned by the record.
int32_t xrepresentation_get_raw_data(uint32_t representation, xrepresentation_raw_data* raw);
int32_t xrepresentation_get_rollover_count(uint32_t representation);
int32_t xrepresentation_get_rollover_data(uint32_t representation, int32_t row,
                                          xrepresentation_rollover_data* data);
// The row's piece count, -1 for a bad handle or row.
int32_t xrepresentation_get_piece_count(uint32_t representation, int32_t row);
int32_t xrepresentation_get_piece_data(uint32_t representation, int32_t row, int32_t piece,
                                       xrepresentation_piece_data* data);

// The target becomes a deep copy of the source, row capacities included; onto itself it succeeds
// at once. A failure leaves the target cleared.
int32_t xrepresentation_full_copy(uint32_t target, uint32_t source);
// The target takes the source's picture, rows and pieces as they are, without copying them; the
// source is left cleared. Onto itself it succeeds at once.
int32_t xrepresentation_move(uint32_t target, uint32_t source);
