// Bitmaps: the four raster kinds on which every picture is built, reached by object handles.
//   bmp-m     one bit per pixel (a mask): bit 7 - (i mod 8) of byte i / 8 for pixel i = x + y W,
//             rows running on across byte boundaries; a set bit is inside (opaque);
//   bmp-a     one 8-bit alpha plane;
//   bmp-rgb   three 8-bit planes R, G, B;
//   bmp-rgba  four 8-bit planes R, G, B, A with straight (not premultiplied) alpha.
// Every plane holds its rows top to bottom, each directly after the one above, and all planes of a
// bitmap lie one after the other in one heap block. Initialising operations accept 1 to 2048 pixels
// per side. Operations return 1 or 0; a handle that is 0, not live or of another kind fails. A
// failed check leaves the target unchanged; a failed allocation leaves it uninitialised. One thread
// uses a bitmap at a time; different bitmaps may be used on different threads.
#pragma once

#include <cstdint>

using bmp_handle = uint32_t;

constexpr uint32_t bmp_m_max_objects = 65536;
constexpr uint32_t bmp_a_max_objects = 8192;
constexpr uint32_t bmp_rgb_max_objects = 8192;
constexpr uint32_t bmp_rgba_max_objects = 8192;

// The largest width and height that the initialising operations accept.
constexpr int32_t bmp_max_side = 2048;

struct bmp_size {
  int32_t width;
  int32_t height;
};

struct bmp_color {
  uint8_t r;
  uint8_t g;
  uint8_t b;
};

// A point of the target; may lie outside it, negative coordinates included.
struct bmp_position {
  int32_t x;
  int32_t y;
};

// Right and bottom are exclusive.
struct bmp_rectangle {
  int32_t left;
  int32_t top;
  int32_t right;
  int32_t bottom;
};

// Which point of a placed picture lies at the given position.
using bmp_anchor = uint32_t;
constexpr bmp_anchor bmp_anchor_left_top = 1;
constexpr bmp_anchor bmp_anchor_left_middle = 2;
constexpr bmp_anchor bmp_anchor_left_bottom = 3;
constexpr bmp_anchor bmp_anchor_center_top = 4;
constexpr bmp_anchor bmp_anchor_center_middle = 5;
constexpr bmp_anchor bmp_anchor_center_bottom = 6;
constexpr bmp_anchor bmp_anchor_right_top = 7;
constexpr bmp_anchor bmp_anchor_right_middle = 8;
constexpr bmp_anchor bmp_anchor_right_bottom = 9;

// A background: kind 1 plain (colour 1), kind 2 a checkerboard of colour 1 and colour 2 cells whose
// cell at the offset has colour 1.
struct bmp_rgb_pattern {
  int32_t kind;
  bmp_color color1;
  bmp_color color2;
  int32_t cell_width;
  int32_t cell_height;
  int32_t offset_x;
  int32_t offset_y;
};

// Registers "bmp-m", "bmp-a", "bmp-rgb" and "bmp-rgba" in that order; a failed registration
// unregisters those already made and the takeoff gives 0.
int32_t bmp_unit_takeoff();
// 0 when down; otherwise unregisters the four classes (rgba first) and gives 1 when all of them
// could be unregistered (0 while bitmaps are alive); down either way.
int32_t bmp_unit_landing();
int32_t bmp_unit_is_cruising();

// ---- Life cycle ---------------------------------------------------------------------------------
// create gives a new uninitialised bitmap (0 when the class is full); destroy frees its pixels and
// the object; clear frees the pixels and leaves it uninitialised.
//
// init validates its arguments first (size present and 1..2048 per side, and the fill rules below)
// and leaves the bitmap untouched when they are invalid; then it frees the old pixels and allocates
// the new ones. Without fill the pixels are undefined, and the value arguments must be "none":
//   bmp_m_init     value 0 (with fill: every byte of the block 0xFF for a non-zero value, else 0)
//   bmp_a_init     low byte of alpha 0 (with fill: every alpha the low byte)
//   bmp_rgb_init   color null (with fill: color required)
//   bmp_rgba_init  color null and low byte of alpha 0 (with fill: color required; A the low byte)
//
// get_data fails for an uninitialised bitmap; every output may be null. The plane pointers stay
// valid until the bitmap is cleared, re-initialised or destroyed, and callers write pixels through
// them. The count is ceil(W H / 8) bytes for a mask and W H pixels for the others.
//
// full_copy re-initialises the target to the source's size and copies every plane; the source must
// be initialised. Copying a bitmap onto itself leaves it as it is and succeeds.

bmp_handle bmp_m_object_create();
int32_t bmp_m_object_destroy(bmp_handle m);
int32_t bmp_m_object_is(bmp_handle handle);
int32_t bmp_m_clear(bmp_handle m);
int32_t bmp_m_is_initialized(bmp_handle m);
int32_t bmp_m_init(bmp_handle m, const bmp_size* size, int32_t fill, int32_t value);
int32_t bmp_m_get_data(bmp_handle m, bmp_size* size, uint32_t* byte_count, uint8_t** bits);
int32_t bmp_m_full_copy(bmp_handle target, bmp_handle source);

bmp_handle bmp_a_object_create();
int32_t bmp_a_object_destroy(bmp_handle a);
int32_t bmp_a_object_is(bmp_handle handle);
int32_t bmp_a_clear(bmp_handle a);
int32_t bmp_a_is_initialized(bmp_handle a);
int32_t bmp_a_init(bmp_handle a, const bmp_size* size, int32_t fill, int32_t alpha);
int32_t bmp_a_get_data(bmp_handle a, bmp_size* size, uint32_t* pixel_count, uint8_t** alpha);
int32_t bmp_a_full_copy(bmp_handle target, bmp_handle source);

bmp_handle bmp_rgb_object_create();
int32_t bmp_rgb_object_destroy(bmp_handle rgb);
int32_t bmp_rgb_object_is(bmp_handle handle);
int32_t bmp_rgb_clear(bmp_handle rgb);
int32_t bmp_rgb_is_initialized(bmp_handle rgb);
int32_t bmp_rgb_init(bmp_handle rgb, const bmp_size* size, int32_t fill, const bmp_color* color);
int32_t bmp_rgb_get_data(bmp_handle rgb, bmp_size* size, uint32_t* pixel_count, uint8_t** r,
                         uint8_t** g, uint8_t** b);
int32_t bmp_rgb_full_copy(bmp_handle target, bmp_handle source);

bmp_handle bmp_rgba_object_create();
int32_t bmp_rgba_object_destroy(bmp_handle rgba);
int32_t bmp_rgba_object_is(bmp_handle handle);
int32_t bmp_rgba_clear(bmp_handle rgba);
int32_t bmp_rgba_is_initialized(bmp_handle rgba);
int32_t bmp_rgba_init(bmp_handle rgba, const bmp_size* size, int32_t fill, const bmp_color* color,
                      int32_t alpha);
int32_t bmp_rgba_get_data(bmp_handle rgba, bmp_size* size, uint32_t* pixel_count, uint8_t** r,
                          uint8_t** g, uint8_t** b, uint8_t** a);
int32_t bmp_rgba_full_copy(bmp_handle target, bmp_handle source);
// The target takes the source's pixels as they are, without a copy, and the source is left empty
// (not initialised): what a full copy followed by clearing the source gives, for a source that is
// not needed any more. The source must be initialised; a bitmap moved onto itself keeps its pixels.
int32_t bmp_rgba_move(bmp_handle target, bmp_handle source);

// ---- Conversions between kinds ------------------------------------------------------------------
// Each re-initialises the target to the source's size (the source must be initialised), unless it
// says that it needs the same size. A fill_from and an init_from of the same pair do the same.

// Alpha 255 where the bit is set, 0 where it is clear.
int32_t bmp_a_fill_from_m(bmp_handle a, bmp_handle m);
// A bit is set where the alpha is >= the threshold's low byte (mode 1) or > it (mode 2); any other
// mode fails before the target is touched.
int32_t bmp_m_fill_from_a(bmp_handle m, bmp_handle a, int32_t threshold, int32_t mode);
int32_t bmp_m_init_from_a(bmp_handle m, bmp_handle a, int32_t threshold, int32_t mode);
// The same on the A plane of an RGBA bitmap.
int32_t bmp_m_fill_from_rgba(bmp_handle m, bmp_handle rgba, int32_t threshold, int32_t mode);
int32_t bmp_m_init_from_rgba(bmp_handle m, bmp_handle rgba, int32_t threshold, int32_t mode);
// A copy of the A plane.
int32_t bmp_a_fill_from_rgba(bmp_handle a, bmp_handle rgba);
int32_t bmp_a_init_from_rgba(bmp_handle a, bmp_handle rgba);
// A copy of the R, G, B planes, with (0, 0, 0) wherever the source alpha is 0.
int32_t bmp_rgb_fill_from_rgba(bmp_handle rgb, bmp_handle rgba);
int32_t bmp_rgb_init_from_rgba(bmp_handle rgb, bmp_handle rgba);
// A set bit gives color1 with the low byte of alpha1, a clear bit color2 with that of alpha2; a
// colour whose alpha byte is 0 becomes (0, 0, 0). Both colours are required.
int32_t bmp_rgba_fill_from_m(bmp_handle rgba, bmp_handle m, const bmp_color* color1,
                             int32_t alpha1, const bmp_color* color2, int32_t alpha2);
// Every pixel takes the colour (required) and the alpha bitmap's alpha, and (0, 0, 0) where that is 0.
int32_t bmp_rgba_init_from_a(bmp_handle rgba, bmp_handle a, const bmp_color* color);
// Same size required (both initialised): replaces the R, G, B planes, then (0, 0, 0) wherever the
// RGBA bitmap's own alpha is 0.
int32_t bmp_rgba_set_from_rgb(bmp_handle rgba, bmp_handle rgb);
// Same size required: replaces the A plane, then (0, 0, 0) wherever the new alpha is 0.
int32_t bmp_rgba_set_from_a(bmp_handle rgba, bmp_handle a);

// 1 when both are initialised, have the same pixel count and all four planes are byte for byte
// equal (width and height are not compared on their own).
int32_t bmp_rgba_same_content(bmp_handle a, bmp_handle b);

// ---- Placing one picture into another -----------------------------------------------------------
// Each places a picture of W x H with its anchor point at the position, so that its left-top corner
// is at (x0, y0) (the halves W / 2 and H / 2 rounded down):
//   anchors 1, 2, 3 (left)  x0 = x;          4, 5, 6 (center) x0 = x - W / 2;  7, 8, 9 x0 = x - W + 1
//   anchors 1, 4, 7 (top)   y0 = y;          2, 5, 8 (middle) y0 = y - H / 2;  3, 6, 9 y0 = y - H + 1
// and works on the overlap with the target; what falls outside is dropped, and a picture wholly
// outside is a successful no-op (only bmp_a_insert_a_and changes the target then). A bitmap placed
// into itself gives the result of placing a copy of it.
//
// Checks, first to last. Operations that take a source bitmap and no size:
//   bad or uninitialised target 0; bad source 0; missing colour 0; uninitialised source 1 without
//   change; missing position 0; anchor outside 1..9 0.
// bmp_a_insert_alpha, bmp_rgba_insert_rgba, bmp_rgba_insert_alpha_and_color_compose, and the
// bmp_rgb_insert_ operations:
//   bad handle, missing position, size or colour, anchor outside 1..9 0; uninitialised target 0;
//   uninitialised source 1 without change (0 for bmp_rgb_insert_a_and_color); a size outside
//   1..2048 0.
//
// Colour arithmetic is integer: round255(v) = (v + 128 + ((v + 128) >> 8)) >> 8 rounds v / 255 for
// a product of two bytes, and divisions truncate toward zero.

// Masks: OR; AND (target bits outside the overlap keep their value); clear where the source is set.
int32_t bmp_m_insert_m_or(bmp_handle target, bmp_handle source, const bmp_position* position,
                          bmp_anchor anchor);
int32_t bmp_m_insert_m_and(bmp_handle target, bmp_handle source, const bmp_position* position,
                           bmp_anchor anchor);
int32_t bmp_m_insert_m_diff(bmp_handle target, bmp_handle source, const bmp_position* position,
                            bmp_anchor anchor);

// Alpha bitmaps, d the target's alpha and s the source's: copy d := s; diff
// d := round255((255 - s) d); or d := s + d - round255(s d); and d := round255(s d), every target
// pixel outside the overlap becoming 0 (all of them without overlap); sup d := max(d, s).
int32_t bmp_a_insert_a_copy(bmp_handle target, bmp_handle source, const bmp_position* position,
                            bmp_anchor anchor);
int32_t bmp_a_insert_a_diff(bmp_handle target, bmp_handle source, const bmp_position* position,
                            bmp_anchor anchor);
int32_t bmp_a_insert_a_or(bmp_handle target, bmp_handle source, const bmp_position* position,
                          bmp_anchor anchor);
int32_t bmp_a_insert_a_and(bmp_handle target, bmp_handle source, const bmp_position* position,
                           bmp_anchor anchor);
int32_t bmp_a_insert_a_sup(bmp_handle target, bmp_handle source, const bmp_position* position,
                           bmp_anchor anchor);
// d := the low byte of value over a rectangle of the size.
int32_t bmp_a_insert_alpha(bmp_handle target, const bmp_size* size, int32_t value,
                           const bmp_position* position, bmp_anchor anchor);

// Over rule (replace 0), per pixel with source colour S and alpha w and target D and A:
//   w = 0 leaves the target; A = 0 gives (S, w); otherwise A' = w + A - round255(A w) and each
//   channel D' = D + w (S - D) / A'.
// With replace non-zero every overlapped pixel takes the source's four bytes.
int32_t bmp_rgba_insert_rgba(bmp_handle target, bmp_handle source, const bmp_position* position,
                             bmp_anchor anchor, int32_t replace);
// A := s, and R, G, B := 0 where s is 0.
int32_t bmp_rgba_insert_a(bmp_handle target, bmp_handle source, const bmp_position* position,
                          bmp_anchor anchor);
// Paints the colour with coverage s by the over rule.
int32_t bmp_rgba_insert_a_and_color(bmp_handle target, bmp_handle source, const bmp_color* color,
                                    const bmp_position* position, bmp_anchor anchor);
// Compose rule: as the over rule, except that where the target already has exactly the colour only
// its alpha changes, to max(A, coverage): overlapping strokes of one colour never add up.
int32_t bmp_rgba_insert_a_and_color_compose(bmp_handle target, bmp_handle source,
                                            const bmp_color* color, const bmp_position* position,
                                            bmp_anchor anchor);
// The compose rule with the alpha's low byte as coverage over a rectangle of the size.
int32_t bmp_rgba_insert_alpha_and_color_compose(bmp_handle target, const bmp_size* size,
                                                uint32_t alpha, const bmp_color* color,
                                                const bmp_position* position, bmp_anchor anchor);
// Blend over an opaque target, source colour S with alpha v: v = 0 leaves the target, v = 255
// copies S, otherwise each channel becomes round255(S v + D (255 - v)).
int32_t bmp_rgb_insert_rgba(bmp_handle target, bmp_handle source, const bmp_position* position,
                            bmp_anchor anchor);
// The same blend of the colour with the alpha bitmap's alpha.
int32_t bmp_rgb_insert_a_and_color(bmp_handle target, bmp_handle source, const bmp_color* color,
                                   const bmp_position* position, bmp_anchor anchor);
// The same blends into the colour of an RGBA target, whose alpha stays: over the overlap each
// channel of a target pixel is blended, and becomes 0 where the target's alpha is 0. This gives the
// pixels of copying the overlap into an RGB bitmap (bmp_rgb_init_from_rgba), blending into that
// and setting the colour back (bmp_rgba_set_from_rgb), without the copies. The checks are those of
// bmp_rgb_insert_rgba and bmp_rgb_insert_a_and_color.
int32_t bmp_rgba_blend_rgba(bmp_handle target, bmp_handle source, const bmp_position* position,
                            bmp_anchor anchor);
int32_t bmp_rgba_blend_a_and_color(bmp_handle target, bmp_handle source, const bmp_color* color,
                                   const bmp_position* position, bmp_anchor anchor);
// R, G, B := the colour over a rectangle of the size.
int32_t bmp_rgb_insert_color(bmp_handle target, const bmp_size* size, const bmp_color* color,
                             const bmp_position* position, bmp_anchor anchor);

// ---- Rectangle copies, inversion, opacity, quarter turns, background ---------------------------

// The target becomes the rectangle of the source clipped to it. Fails without touching the target
// when the source is uninitialised, the rectangle missing, or it lies wholly outside the source or
// is empty (bottom <= 0, right <= 0, left >= W, top >= H, top >= bottom, left >= right).
int32_t bmp_m_area_copy(bmp_handle target, bmp_handle source, const bmp_rectangle* rectangle);
int32_t bmp_a_area_copy(bmp_handle target, bmp_handle source, const bmp_rectangle* rectangle);
int32_t bmp_rgba_area_copy(bmp_handle target, bmp_handle source, const bmp_rectangle* rectangle);

// The target becomes the source's size with every bit inverted.
int32_t bmp_m_invert_m(bmp_handle target, bmp_handle source);

// percent <= 0 sets every alpha to 0, percent >= 100 changes nothing, otherwise every alpha becomes
// alpha percent / 100 (truncated). Fails for an uninitialised bitmap.
int32_t bmp_a_adjust_opacity(bmp_handle a, int32_t percent);
// Every alpha becomes 255 - alpha.
int32_t bmp_a_reverse_opacity(bmp_handle a);
// out := percent 255 / 100 (truncated); percent above 100 or a null out fails.
int32_t bmp_opacity_to_alpha(uint32_t percent, uint8_t* out);

// Clockwise (non-zero) source pixel (x, y) goes to (H - 1 - y, x), counterclockwise to (y, W - 1 - x),
// W x H the source's size. The alpha turn needs a target already of H x W; the RGBA turn
// re-initialises the target to H x W.
int32_t bmp_a_quarter_turn(bmp_handle target, bmp_handle source, int32_t clockwise);
int32_t bmp_rgba_quarter_turn(bmp_handle target, bmp_handle source, int32_t clockwise);

// Kind 1 requires colour 2 black and cell sizes and offsets 0, and fills with colour 1. Kind 2
// requires positive cell sizes and paints colour 2 on every pixel for which
// floor((x - offset x) / cell width) + floor((y - offset y) / cell height) is odd, colour 1
// elsewhere. Any other kind fails.
int32_t bmp_rgb_fill_pattern(bmp_handle rgb, const bmp_rgb_pattern* pattern);

// ---- Effects: blur, flips, rotation, convolution -----------------------------------------------
// Each builds its result apart and replaces the target's pixels only at the end, so a failure
// leaves the target as it was. The blur, the flip and the rotation refuse a target that is the
// source.

constexpr uint32_t bmp_blur_max_level = 32;

struct bmp_blur_levels {
  uint32_t x_level;
  uint32_t y_level;
};

// The margin a blur level adds on each side, and the radii of its first box pass (a) and of its
// last two (b).
struct bmp_blur_level_row {
  int32_t margin;
  int32_t radius_a;
  int32_t radius_b;
};
extern const bmp_blur_level_row bmp_blur_table[bmp_blur_max_level + 1];

// cos(k degrees) for k = 0..90, to five decimals.
extern const double bmp_cos_table[91];
// Cosine and sine of a whole angle of -180..180 degrees as 16.16 fixed-point values (65536 is 1),
// from the table, truncated toward zero; 0 outside that range.
int32_t bmp_cos16(int32_t degrees);
int32_t bmp_sin16(int32_t degrees);

// Box blur approximating a Gaussian: three box passes per direction, with radius a, then twice b,
// of each level, on the alpha and the alpha-premultiplied colours in 16 bits; the line ends repeat
// their end values. Levels 0..32 (both 0: a copy, margins 0). Without keep size the target grows by
// the margin of each level on both sides, with the source at the margins on a transparent black
// ground (above 2048 per side it fails); with keep size it has the source's size. The margins, when
// asked for, receive the margins of the two levels either way. With alpha only just the alpha is
// blurred, and the target's colours are 0.
int32_t bmp_rgba_box_blur(bmp_handle target, bmp_handle source, const bmp_blur_levels* levels,
                          int32_t alpha_only, int32_t keep_size, int32_t* out_margin_x,
                          int32_t* out_margin_y);

// The target becomes the source mirrored left-right (flip x), top-bottom (flip y), both or neither.
int32_t bmp_rgba_flip(bmp_handle target, bmp_handle source, int32_t flip_x, int32_t flip_y);

// A point in 16.16 source coordinates, pixel (i, j) covering [i, i + 1) x [j, j + 1).
struct bmp_rotation_center {
  int32_t cx;
  int32_t cy;
};

// The rotation centre of an anchor (1..9) of a W x H picture: x 0, half W or W for the left, centre
// and right anchors, y likewise; the halves are whole pixels rounded down, except anchor 5 of an odd
// by odd size, which is the exact centre.
int32_t bmp_rotate_get_source_rotation_center(const bmp_size* size, bmp_anchor anchor,
                                              bmp_rotation_center* out_center);
// The bounding box of a W x H picture turned by the angle (-180..180 degrees, clockwise on the
// screen) about the centre, in whole pixels; the 16.16 offset that moves turned coordinates into
// the box, and the centre's pixel position in the box (both optional). The size need not be one
// that a bitmap can have.
int32_t bmp_rotate_get_target_dim(const bmp_size* size, const bmp_rotation_center* center,
                                  int32_t angle, bmp_size* out_size, bmp_position* out_offset,
                                  bmp_position* out_center_position);
// The target becomes the source turned by the angle about the anchor's rotation centre, on the
// bounding box; out (optional) receives the centre's pixel position in the target. Quarter and half
// turns are exact; other angles sample the source bilinearly in 16.16 fixed point with
// alpha-weighted colours, fading to transparent over the last half pixel at its edges.
int32_t bmp_rgba_rotate(bmp_handle target, bmp_handle source, int32_t angle, bmp_anchor anchor,
                        bmp_position* out_center_position);

// Nine coefficients in row order: upper-left, upper, upper-right, left, centre, right, lower-left,
// lower, lower-right.
struct bmp_convolution_matrix {
  int32_t k[9];
};
// Filters the colour of the visible pixels in place: each channel becomes the coefficient-weighted
// mean over the visible ones of the nine neighbours (edge pixels standing in for missing ones),
// truncated and limited to 0..255. The alpha stays; transparent pixels become black.
int32_t bmp_rgba_apply_convolution_matrix(bmp_handle rgba, const bmp_convolution_matrix* matrix);
