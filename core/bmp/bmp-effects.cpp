// Bitmap effects: the box blur, flips, rotation with its geometry, and the 3 x 3 convolution.
#include <algorithm>

#include "bmp/bmp-internal.h"
#include "bmp/bmp.h"
#include "callmem/callmem.h"

using namespace bmp_internal;

// Both axes index this table by blur level. Row 0 is all zeros, so an axis at level 0 adds no
// margin and blur_pass skips its passes, which lets one axis be blurred alone.
const bmp_blur_level_row bmp_blur_table[bmp_blur_max_level + 1] = {
    {0, 0, 0},    {2, 1, 1},    {5, 1, 2},    {8, 2, 3},    {11, 3, 4},   {14, 4, 5},
    {18, 5, 6},   {21, 6, 7},   {24, 7, 8},   {27, 8, 9},   {30, 9, 10},  {33, 10, 11},
    {36, 11, 12}, {39, 12, 13}, {42, 13, 14}, {45, 14, 15}, {48, 15, 16}, {52, 16, 17},
    {55, 17, 18}, {58, 18, 19}, {61, 19, 20}, {64, 20, 21}, {67, 21, 22}, {70, 22, 23},
    {73, 23, 24}, {76, 24, 25}, {79, 25, 26}, {83, 26, 27}, {86, 27, 28}, {89, 28, 29},
    {92, 29, 30}, {95, 30, 31}, {98, 31, 32}};

// Entry 29 is 0.8746, one decimal short of the rounded cosine; the rotations depend on it.
const double bmp_cos_table[91] = {1.0, 0.99985, 0.99939, 0.99863, 0.99756, 0.99619, 0.99452, 0.99255, 0.99027, 0.98769, 0.98481, 0.98163, 0.97815, 0.97437, 0.9703, 0.96593, 0.96126, 0.9563, 0.95106, 0.94552, 0.93969, 0.93358, 0.92718, 0.9205, 0.91355, 0.90631, 0.89879, 0.89101, 0.88295, 0.8746, 0.86603, 0.85717, 0.84805, 0.83867, 0.82904, 0.81915, 0.80902, 0.79864, 0.78801, 0.77715, 0.76604, 0.75471, 0.74314, 0.73135, 0.71934, 0.70711, 0.69466, 0.682, 0.66913, 0.65606, 0.64279, 0.62932, 0.61566, 0.60182, 0.58779, 0.57358, 0.55919, 0.54464, 0.52992, 0.51504, 0.5, 0.48481, 0.46947, 0.45399, 0.43837, 0.42262, 0.40674, 0.39073, 0.37461, 0.35837, 0.34202, 0.32557, 0.30902, 0.29237, 0.27564, 0.25882, 0.24192, 0.22495, 0.20791, 0.19081, 0.17365, 0.15643, 0.13917, 0.12187, 0.10453, 0.08716, 0.06976, 0.05234, 0.0349, 0.01745, 0.0};

namespace {

const char* const effects_tag = "bmp-effects";

// ---- Fixed-point cosine and sine ---------------------------------------------------------------

// 65536 x the table entry, truncated toward zero (the product is exact in a double).
int32_t fixed(int32_t k) { return static_cast<int32_t>(65536.0 * bmp_cos_table[k]); }

// The cosine table covers 0 to 90 degrees only. Within -180 to 180 the folding in cos16 and sin16
// always lands in that range; 200 would give 180 - 200 = -20, an index before the table.
bool valid_angle(int32_t degrees) { return degrees >= -180 && degrees <= 180; }

// Cosine is even, so only the magnitude counts, and past 90 degrees it mirrors with a negative
// sign: 120 gives -fixed(60) = -32768, that is -0.5 in 16.16.
int32_t cos16(int32_t c) {
  const int32_t m = c < 0 ? -c : c;
  return m <= 90 ? fixed(m) : -fixed(180 - m);
}

// Sine is read from the cosine table shifted by 90 degrees, and the sign of the angle is put back
// at the end: 150 gives fixed(60) = 32768, -30 gives -fixed(60) = -32768.
int32_t sin16(int32_t c) {
  const int32_t m = c < 0 ? -c : c;
  const int32_t sign = c < 0 ? -1 : 1;
  return sign * (m <= 90 ? fixed(90 - m) : fixed(m - 90));
}

// ---- Heap blocks of the effects ----------------------------------------------------------------

template <typename T>
T* allocate(uint32_t count) {
  // The count is in elements, not bytes. Callers test the result for null, and they clear the
  // memory themselves where they need zeros.
  return static_cast<T*>(callmem_allocate_func(count, sizeof(T), effects_tag, 0));
}

// Accepting null lets the failure path of bmp_rgba_box_blur pass both of its buffers without
// tracking which allocation succeeded.
void deallocate(void* p) {
  if (p != nullptr) callmem_deallocate_func(p, effects_tag, nullptr);
}

// ---- Box blur -----------------------------------------------------------------------------------

// One box pass of radius r along every row of P planes (w x h each, plane k at in + k w h): each
// value becomes (c S + 32768) >> 16, c = floor(65536 / (2r + 1)), S the sum of the 2r + 1 values
// around it with every index clamped to the row. The planes run side by side so that their running
// sums overlap. c S + 32768 stays below 2^32 for values up to 65025.
template <int P>
void box_rows(const uint16_t* in, uint16_t* out, int32_t w, int32_t h, int32_t r) {
  // Rounding c down keeps the total weight (2r + 1) c at or below 65536, so a pass never yields
  // more than its largest input and the next pass stays within the 65025 bound. For r = 1, c is
  // 21845, and a flat run of 255 gives (21845 x 765 + 32768) >> 16 = 255.
  const uint32_t c = 65536u / static_cast<uint32_t>(2 * r + 1);
  const uint32_t plane = static_cast<uint32_t>(w) * static_cast<uint32_t>(h);
  for (int32_t y = 0; y < h; ++y) {
    const uint16_t* v[P];
    uint16_t* o[P];
    uint32_t sum[P];
    for (int k = 0; k < P; ++k) {
      v[k] = in + k * plane + static_cast<uint32_t>(y) * static_cast<uint32_t>(w);
      o[k] = out + k * plane + static_cast<uint32_t>(y) * static_cast<uint32_t>(w);
      // The sum starts as the window around index -1: r + 1 positions clamp to the first value,
      // and the loop below adds the r values from index 0 on. With r = 2 and the row 10 20 30 40
      // it starts at 30 + 10 + 20 = 60.
      sum[k] = static_cast<uint32_t>(r + 1) * v[k][0];
      for (int32_t j = 0; j < r; ++j) sum[k] += v[k][std::min(j, w - 1)];
    }
    for (int32_t i = 0; i < w; ++i) {
      // Moving the window one step costs one addition and one subtraction whatever the radius. In
      // the row 10 20 30 40 with r = 2, step 0 adds 30 and drops 10, giving 80 = 10 + 10 + 10 + 20
      // + 30, and the output is 16.
      const int32_t enter = std::min(i + r, w - 1);
      const int32_t leave = std::max(i - r - 1, 0);
      for (int k = 0; k < P; ++k) {
        sum[k] += v[k][enter];
        sum[k] -= v[k][leave];
        o[k][i] = static_cast<uint16_t>((c * sum[k] + 32768u) >> 16);
      }
    }
  }
}

// The same along every column, a whole row of running sums at a time.
void box_columns(const uint16_t* in, uint16_t* out, int32_t w, int32_t h, int32_t r,
                 uint32_t* sum) {
  const uint32_t c = 65536u / static_cast<uint32_t>(2 * r + 1);
  const auto row = [w](const uint16_t* plane, int32_t y) {
    return plane + static_cast<uint32_t>(y) * static_cast<uint32_t>(w);
  };
  // As in box_rows, the sums start as the window around row -1, here one sum per column, so the
  // sum buffer needs w entries.
  for (int32_t x = 0; x < w; ++x) sum[x] = static_cast<uint32_t>(r + 1) * in[x];
  for (int32_t j = 0; j < r; ++j) {
    const uint16_t* v = row(in, std::min(j, h - 1));
    for (int32_t x = 0; x < w; ++x) sum[x] += v[x];
  }
  for (int32_t i = 0; i < h; ++i) {
    const uint16_t* enter = row(in, std::min(i + r, h - 1));
    // This row lies above the one being written, so in and out must be different buffers; in
    // place, it would already hold blurred values.
    const uint16_t* leave = row(in, std::max(i - r - 1, 0));
    uint16_t* o = out + static_cast<uint32_t>(i) * static_cast<uint32_t>(w);
    for (int32_t x = 0; x < w; ++x) {
      sum[x] = sum[x] + enter[x] - leave[x];
      o[x] = static_cast<uint16_t>((c * sum[x] + 32768u) >> 16);
    }
  }
}

// One pass over the working planes (alpha first, then the premultiplied R, G, B); the result lands
// in the other set, which becomes the current one. A radius of 0 skips the pass.
struct blur_planes {
  // Two equally large buffers that take turns as input and output; each holds plane_count planes
  // of width x height values.
  uint16_t* set[2];
  // Index of the set with the latest result. Skipped passes leave it alone, so the final result
  // may be in either set and has to be read through this index.
  int current;
  int32_t width;
  int32_t height;
  // Either 1 (alpha alone) or 4; blur_pass treats every value other than 1 as 4.
  int plane_count;
  // Scratch for the vertical passes, one running sum per column; box_columns sets it up afresh on
  // each call.
  uint32_t* sums;
};

void blur_pass(blur_planes& p, int32_t radius, bool horizontal) {
  if (radius == 0) return;
  const uint16_t* in = p.set[p.current];
  uint16_t* out = p.set[1 - p.current];
  if (horizontal) {
    if (p.plane_count == 1) {
      box_rows<1>(in, out, p.width, p.height, radius);
    } else {
      box_rows<4>(in, out, p.width, p.height, radius);
    }
  } else {
    const uint32_t plane = static_cast<uint32_t>(p.width) * static_cast<uint32_t>(p.height);
    // The planes go through one after the other because they share the single row of sums.
    for (int k = 0; k < p.plane_count; ++k) {
      box_columns(in + k * plane, out + k * plane, p.width, p.height, radius, p.sums);
    }
  }
  p.current = 1 - p.current;
}

// ---- Rotation -----------------------------------------------------------------------------------

struct rotated_box {
  // The size and the center are in whole pixels, while the offset is in 16.16. Adding the offset
  // to a turned source position gives its position in the target.
  bmp_size size;
  bmp_position offset;
  bmp_position center;
};

// The shift rounds toward minus infinity, also for negative values: -1 becomes -65536 here and 0
// in ceil_to_pixel.
int64_t floor_to_pixel(int64_t v) { return (v >> 16) * 65536; }
int64_t ceil_to_pixel(int64_t v) { return ((v + 65535) >> 16) * 65536; }

// Turns the four corners of the source about (cx, cy), which is in 16.16, and takes the box around
// them. With y pointing down, positive angles turn clockwise. A 4 x 2 source turned by 90 about
// (0, 0) spans x from -2 to 0 and y from 0 to 4, so the size is 2 x 4, the offset is 2 pixels in x
// and 0 in y, and the center lands at (2, 0).
rotated_box rotated_bounds(int64_t w, int64_t h, int64_t cx, int64_t cy, int32_t angle) {
  const int64_t co = cos16(angle);
  const int64_t si = sin16(angle);
  const int64_t dxs[2] = {-cx, 65536 * w - cx};
  const int64_t dys[2] = {-cy, 65536 * h - cy};
  int64_t min_x = 0, max_x = 0, min_y = 0, max_y = 0;
  bool first = true;
  for (const int64_t dx : dxs) {
    for (const int64_t dy : dys) {
      // The product of two 16.16 values has 32 fraction bits and needs 64-bit arithmetic; the
      // shift brings it back to 16.16.
      const int64_t x = cx + ((dx * co - dy * si) >> 16);
      const int64_t y = cy + ((dx * si + dy * co) >> 16);
      if (first || x < min_x) min_x = x;
      if (first || x > max_x) max_x = x;
      if (first || y < min_y) min_y = y;
      if (first || y > max_y) max_y = y;
      first = false;
    }
  }
  // The box grows outward to whole pixels, so that no corner is cut off and the offset is a whole
  // number of pixels.
  min_x = floor_to_pixel(min_x);
  min_y = floor_to_pixel(min_y);
  max_x = ceil_to_pixel(max_x);
  max_y = ceil_to_pixel(max_y);
  rotated_box box{};
  box.size = {static_cast<int32_t>((max_x - min_x) >> 16), static_cast<int32_t>((max_y - min_y) >> 16)};
  box.offset = {static_cast<int32_t>(-min_x), static_cast<int32_t>(-min_y)};
  box.center = {static_cast<int32_t>((cx - min_x) >> 16), static_cast<int32_t>((cy - min_y) >> 16)};
  return box;
}

bool valid_anchor(bmp_anchor anchor) { return anchor >= 1 && anchor <= 9; }

bmp_rotation_center rotation_center(int32_t w, int32_t h, bmp_anchor anchor) {
  // Anchors run down the columns, not along the rows: 4 is centre top, and 8 gives column 2 and
  // row 1, which is right middle.
  const int64_t column = (anchor - 1) / 3;  // 0 left, 1 centre, 2 right
  const int64_t row = (anchor - 1) % 3;     // 0 top, 1 middle, 2 bottom
  int64_t cx = column == 0 ? 0 : column == 1 ? (static_cast<int64_t>(w) >> 1) * 65536 : int64_t{w} * 65536;
  int64_t cy = row == 0 ? 0 : row == 1 ? (static_cast<int64_t>(h) >> 1) * 65536 : int64_t{h} * 65536;
  // The middle of a side is otherwise rounded down to a whole pixel. Only when both sides are odd
  // does the centre anchor use the true half: 5 x 3 gives (2.5, 1.5), while 5 x 4 gives (2, 2).
  if (anchor == bmp_anchor_center_middle && (w & 1) != 0 && (h & 1) != 0) {
    cx = int64_t{w} * 32768;
    cy = int64_t{h} * 32768;
  }
  return {static_cast<int32_t>(cx), static_cast<int32_t>(cy)};
}

// Samples the source at every pixel centre of the box (see bmp_rgba_rotate) into four planes that
// start out all 0.
void rotate_sample(uint8_t* const t[4], int32_t tw, int32_t th, const rgba_record* s,
                   const bmp_rotation_center& center, const bmp_position& offset, int32_t angle) {
  const int64_t co = cos16(angle);
  const int64_t si = sin16(angle);
  const int64_t cx = center.cx;
  const int64_t cy = center.cy;
  const int64_t w = s->width;
  const int64_t h = s->height;
  // With the lower bound of -32767, these limits reach just under half a pixel beyond the source.
  // Past them no source pixel has any weight in the blend, so the target pixel can stay 0.
  const int64_t x_limit = 65536 * w + 32767;
  const int64_t y_limit = 65536 * h + 32767;
  for (int32_t y = 0; y < th; ++y) {
    // The distance of the target pixel's centre (hence the added 32768) from the rotation centre,
    // after taking the box offset back out; a is the same for x.
    const int64_t b = 65536 * int64_t{y} + 32768 - offset.y - cy;
    for (int32_t x = 0; x < tw; ++x) {
      const int64_t a = 65536 * int64_t{x} + 32768 - offset.x - cx;
      // This is the inverse turn, from target to source, so each target pixel is visited once and
      // no holes appear. The centre is added at 32 fraction bits, so the position is rounded only
      // once.
      const int64_t sx = (a * co + b * si + 65536 * cx) >> 16;
      const int64_t sy = (b * co - a * si + 65536 * cy) >> 16;
      if (sx < -32767 || sx > x_limit || sy < -32767 || sy > y_limit) continue;
      // Pixel centres lie at half positions, so half a pixel is subtracted to find the left and
      // upper neighbours. For sx = 2.25, u is 1.75: c0 is 1 and the weights are 16384 for column 1
      // and 49152 for column 2.
      const int64_t u = sx - 32768;
      const int64_t v = sy - 32768;
      const int64_t c0 = u >> 16;
      const int64_t r0 = v >> 16;
      const int64_t wc[2] = {65536 - (u - c0 * 65536), u - c0 * 65536};
      const int64_t wr[2] = {65536 - (v - r0 * 65536), v - r0 * 65536};
      uint64_t sum_a = 0;
      uint64_t sum_c[3] = {0, 0, 0};
      uint64_t sum_ac[3] = {0, 0, 0};
      for (int i = 0; i < 2; ++i) {
        const int64_t row = r0 + i;
        // Neighbours outside the source are skipped but the weights are not rescaled, so they
        // count as transparent and the alpha fades out along the edges.
        if (row < 0 || row >= h) continue;
        for (int j = 0; j < 2; ++j) {
          const int64_t column = c0 + j;
          if (column < 0 || column >= w) continue;
          // The four weights add up to 2^32, which is why the sums are shifted down by 32; even
          // the sums with alpha and colour stay below 2^48.
          const uint64_t weight = static_cast<uint64_t>(wr[i] * wc[j]);
          const uint64_t at = static_cast<uint64_t>(row * w + column);
          const uint64_t alpha = s->plane[3][at];
          sum_a += weight * alpha;
          for (int k = 0; k < 3; ++k) {
            sum_c[k] += weight * s->plane[k][at];
            sum_ac[k] += weight * alpha * s->plane[k][at];
          }
        }
      }
      const uint64_t alpha = sum_a >> 32;
      // The pixel keeps the zeros the caller put there. This also guarantees that sum_a is at
      // least 2^32 below, so the divisor cannot be 0.
      if (alpha == 0) continue;
      const uint64_t at = static_cast<uint64_t>(y) * static_cast<uint64_t>(tw) + static_cast<uint64_t>(x);
      t[3][at] = static_cast<uint8_t>(alpha);
      // An alpha of 255 is reached only when every contributing neighbour is fully opaque, so the
      // plain average equals the alpha-weighted one and needs no division.
      if (alpha == 255) {
        for (int k = 0; k < 3; ++k) t[k][at] = static_cast<uint8_t>(sum_c[k] >> 32);
      } else {
        // Colours are weighted by alpha so that transparent neighbours do not tint or darken the
        // edge. With half the weight on an opaque 200 and half on a transparent pixel, alpha
        // becomes 127 and the colour stays 200. The divisor drops 16 bits, which leaves the
        // quotient 16 fraction bits to shift away.
        const uint64_t divisor = sum_a >> 16;
        for (int k = 0; k < 3; ++k) t[k][at] = static_cast<uint8_t>((sum_ac[k] / divisor) >> 16);
      }
    }
  }
}

}  // namespace

// 0 is also the true cosine of 90 degrees, so the result alone does not tell an angle out of range
// from a valid one.
int32_t bmp_cos16(int32_t degrees) { return valid_angle(degrees) ? cos16(degrees) : 0; }
int32_t bmp_sin16(int32_t degrees) { return valid_angle(degrees) ? sin16(degrees) : 0; }

// ---- Box blur -----------------------------------------------------------------------------------

int32_t bmp_rgba_box_blur(bmp_handle target, bmp_handle source, const bmp_blur_levels* levels,
                          int32_t alpha_only, int32_t keep_size, int32_t* out_margin_x,
                          int32_t* out_margin_y) {
  if (target == source) return 0;
  rgba_record* t = find_rgba(target);
  const rgba_record* s = find_rgba(source);
  if (t == nullptr || s == nullptr || s->initialized == 0 || levels == nullptr) return 0;
  if (levels->x_level > bmp_blur_max_level || levels->y_level > bmp_blur_max_level) return 0;
  // With nothing to blur the source is copied as it is, colours included, even when alpha_only is
  // set.
  if (levels->x_level == 0 && levels->y_level == 0) {
    if (out_margin_x != nullptr) *out_margin_x = 0;
    if (out_margin_y != nullptr) *out_margin_y = 0;
    return bmp_rgba_full_copy(target, source);
  }
  const bmp_blur_level_row& lx = bmp_blur_table[levels->x_level];
  const bmp_blur_level_row& ly = bmp_blur_table[levels->y_level];
  // The margins reported are those of the blur levels, even when keep_size leaves them out of the
  // target. They are written before the size and memory checks, so they can be set although the
  // call returns 0.
  if (out_margin_x != nullptr) *out_margin_x = lx.margin;
  if (out_margin_y != nullptr) *out_margin_y = ly.margin;
  const int32_t mx = keep_size != 0 ? 0 : lx.margin;
  const int32_t my = keep_size != 0 ? 0 : ly.margin;
  // The margin is added on both sides: a width of 100 with a margin of 8 gives 116. The sum is
  // checked again because a valid source can outgrow the largest side.
  const int32_t tw = s->width + 2 * mx;
  const int32_t th = s->height + 2 * my;
  if (!valid_side(tw) || !valid_side(th)) return 0;

  const uint32_t plane = static_cast<uint32_t>(tw) * static_cast<uint32_t>(th);
  const int plane_count = alpha_only != 0 ? 1 : 4;
  // One allocation holds both sets of planes, the second starting plane_count x plane values in.
  uint16_t* planes = allocate<uint16_t>(2 * plane_count * plane);
  uint32_t* sums = allocate<uint32_t>(static_cast<uint32_t>(tw));
  uint8_t* block = new_block<kind::rgba>(tw, th);
  // Everything is allocated before the target is touched, so a failure leaves its old pixels in
  // place.
  if (planes == nullptr || sums == nullptr || block == nullptr) {
    deallocate(planes);
    deallocate(sums);
    if (block != nullptr) free_block(block);
    return 0;
  }

  // The source on a transparent black ground, alpha first, colours premultiplied.
  callmem_set(planes, 0, plane_count * plane * static_cast<uint32_t>(sizeof(uint16_t)));
  for (int32_t y = 0; y < s->height; ++y) {
    const uint32_t from = static_cast<uint32_t>(y) * static_cast<uint32_t>(s->width);
    // The source row starts my rows down and mx columns in, leaving the transparent margin around
    // it.
    const uint32_t to = static_cast<uint32_t>(y + my) * static_cast<uint32_t>(tw) + static_cast<uint32_t>(mx);
    const uint8_t* sa = s->plane[3] + from;
    for (int32_t x = 0; x < s->width; ++x) planes[to + x] = sa[x];
    for (int k = 1; k < plane_count; ++k) {
      const uint8_t* sc = s->plane[k - 1] + from;
      uint16_t* p = planes + k * plane + to;
      // The product is at most 255 x 255 = 65025, which fits 16 bits and is the bound that
      // box_rows and divide_by_alpha rely on.
      for (int32_t x = 0; x < s->width; ++x) p[x] = static_cast<uint16_t>(sa[x] * sc[x]);
    }
  }

  blur_planes p{{planes, planes + plane_count * plane}, 0, tw, th, plane_count, sums};
  // Each axis gets three box passes, one with radius_a and two with radius_b, which together come
  // close to a Gaussian bell. When both axes are blurred the six swaps end in the first set; with
  // one axis at level 0 the three swaps end in the second.
  blur_pass(p, lx.radius_a, true);
  blur_pass(p, ly.radius_a, false);
  blur_pass(p, lx.radius_b, true);
  blur_pass(p, ly.radius_b, false);
  blur_pass(p, lx.radius_b, true);
  blur_pass(p, ly.radius_b, false);

  // Back to straight colours: P / A truncated and capped at 255, black where the alpha is 0.
  const uint16_t* alpha = p.set[p.current];
  // Alpha comes first in the working planes but last in the block, so the colour planes are
  // shifted by one in the loop below.
  uint8_t* ta = block + 3 * plane;
  for (uint32_t i = 0; i < plane; ++i) ta[i] = static_cast<uint8_t>(alpha[i]);
  for (int k = 0; k < 3; ++k) {
    uint8_t* tc = block + k * plane;
    // An alpha-only blur has no blurred colours to restore, so the result is a black shape with
    // the blurred alpha.
    if (plane_count == 1) {
      callmem_set(tc, 0, plane);
      continue;
    }
    const uint16_t* premultiplied = p.set[p.current] + (k + 1) * plane;
    for (uint32_t i = 0; i < plane; ++i) {
      const uint16_t a = alpha[i];
      if (a == 0) {
        tc[i] = 0;
        continue;
      }
      // Alpha and colour are rounded separately, so the quotient can pass 255: under white, a true
      // alpha of 1.4 is stored as 1 but its colour as 357, and 357 / 1 is capped.
      const uint16_t q = divide_by_alpha(premultiplied[i], a, alpha_reciprocals.r[a]);
      tc[i] = static_cast<uint8_t>(q > 255 ? 255 : q);
    }
  }
  deallocate(planes);
  deallocate(sums);
  // The old pixels of the target are freed here and the record takes over the block, so it must
  // not be freed afterwards.
  replace_block(t, block, tw, th);
  return 1;
}

// ---- Flips --------------------------------------------------------------------------------------

int32_t bmp_rgba_flip(bmp_handle target, bmp_handle source, int32_t flip_x, int32_t flip_y) {
  if (target == source) return 0;
  rgba_record* t = find_rgba(target);
  const rgba_record* s = find_rgba(source);
  if (t == nullptr || s == nullptr || s->initialized == 0) return 0;
  const int32_t w = s->width;
  const int32_t h = s->height;
  uint8_t* block = new_block<kind::rgba>(w, h);
  if (block == nullptr) return 0;
  for (int k = 0; k < 4; ++k) {
    const uint8_t* from = s->plane[k];
    uint8_t* to = block + k * s->pixel_count;
    for (int32_t y = 0; y < h; ++y) {
      // Mirrored rows are counted from the last one: with h = 3, target row 0 reads source row 2.
      // With both flips set the result is a half turn, which bmp_rgba_rotate uses for 180 degrees.
      const uint8_t* row = from + static_cast<uint32_t>(flip_y != 0 ? h - 1 - y : y) * static_cast<uint32_t>(w);
      uint8_t* out = to + static_cast<uint32_t>(y) * static_cast<uint32_t>(w);
      if (flip_x != 0) {
        for (int32_t x = 0; x < w; ++x) out[x] = row[w - 1 - x];
      } else {
        callmem_copy(out, row, static_cast<uint32_t>(w));
      }
    }
  }
  replace_block(t, block, w, h);
  return 1;
}

// ---- Rotation -----------------------------------------------------------------------------------

int32_t bmp_rotate_get_source_rotation_center(const bmp_size* size, bmp_anchor anchor,
                                              bmp_rotation_center* out_center) {
  if (size == nullptr || out_center == nullptr || !valid_anchor(anchor)) return 0;
  *out_center = rotation_center(size->width, size->height, anchor);
  return 1;
}

int32_t bmp_rotate_get_target_dim(const bmp_size* size, const bmp_rotation_center* center,
                                  int32_t angle, bmp_size* out_size, bmp_position* out_offset,
                                  bmp_position* out_center_position) {
  // Only the size output is required; the offset and the center position may be null.
  if (size == nullptr || center == nullptr || out_size == nullptr || !valid_angle(angle)) return 0;
  const rotated_box box = rotated_bounds(size->width, size->height, center->cx, center->cy, angle);
  *out_size = box.size;
  if (out_offset != nullptr) *out_offset = box.offset;
  if (out_center_position != nullptr) *out_center_position = box.center;
  return 1;
}

int32_t bmp_rgba_rotate(bmp_handle target, bmp_handle source, int32_t angle, bmp_anchor anchor,
                        bmp_position* out_center_position) {
  if (target == source) return 0;
  rgba_record* t = find_rgba(target);
  const rgba_record* s = find_rgba(source);
  if (t == nullptr || s == nullptr || s->initialized == 0) return 0;
  if (!valid_angle(angle) || !valid_anchor(anchor)) return 0;
  const bmp_rotation_center center = rotation_center(s->width, s->height, anchor);
  if (angle == 0) {
    if (bmp_rgba_full_copy(target, source) == 0) return 0;
    // The shift drops the half pixel of an odd-sided centre: 5 x 3 about its middle reports (2,
    // 1).
    if (out_center_position != nullptr) *out_center_position = {center.cx >> 16, center.cy >> 16};
    return 1;
  }
  // The box is also needed for the quarter and half turns, which take only the center position
  // from it.
  const rotated_box box = rotated_bounds(s->width, s->height, center.cx, center.cy, angle);
  int32_t done = 0;
  // Right-angle turns just move pixels, so they go through exact copies instead of the blending in
  // rotate_sample.
  if (angle == 90 || angle == -90) {
    done = bmp_rgba_quarter_turn(target, source, angle == 90 ? 1 : 0);
  } else if (angle == 180 || angle == -180) {
    done = bmp_rgba_flip(target, source, 1, 1);
  } else {
    // A turn can enlarge the bitmap beyond the limit although the source is within it: 100 x 100
    // at 45 degrees about its middle needs 142 x 142.
    if (!valid_side(box.size.width) || !valid_side(box.size.height)) return 0;
    uint8_t* block = new_block<kind::rgba>(box.size.width, box.size.height);
    if (block == nullptr) return 0;
    const uint32_t plane = static_cast<uint32_t>(box.size.width) * static_cast<uint32_t>(box.size.height);
    // new_block returns unfilled memory and rotate_sample writes nothing where the alpha comes out
    // 0, so the planes must be cleared first.
    callmem_set(block, 0, 4 * plane);
    uint8_t* const planes[4] = {block, block + plane, block + 2 * plane, block + 3 * plane};
    rotate_sample(planes, box.size.width, box.size.height, s, center, box.offset, angle);
    replace_block(t, block, box.size.width, box.size.height);
    done = 1;
  }
  if (done != 0 && out_center_position != nullptr) *out_center_position = box.center;
  return done;
}

// ---- Convolution --------------------------------------------------------------------------------

int32_t bmp_rgba_apply_convolution_matrix(bmp_handle rgba, const bmp_convolution_matrix* matrix) {
  rgba_record* r = find_rgba(rgba);
  if (r == nullptr || r->initialized == 0 || matrix == nullptr) return 0;
  const int32_t w = r->width;
  const int32_t h = r->height;
  // The result goes into a separate block because each pixel needs the unfiltered values of its
  // neighbours, including those already processed.
  uint8_t* block = new_block<kind::rgba>(w, h);
  if (block == nullptr) return 0;
  const uint32_t plane = r->pixel_count;
  const uint8_t* alpha = r->plane[3];
  callmem_copy(block + 3 * plane, alpha, plane);
  for (int32_t y = 0; y < h; ++y) {
    for (int32_t x = 0; x < w; ++x) {
      const uint32_t at = static_cast<uint32_t>(y) * static_cast<uint32_t>(w) + static_cast<uint32_t>(x);
      // Transparent pixels become black whatever colour they had before; the alpha plane itself is
      // copied unchanged.
      if (alpha[at] == 0) {
        for (int k = 0; k < 3; ++k) block[k * plane + at] = 0;
        continue;
      }
      // Sums in 64 bits: any int32 coefficients stay exact.
      int64_t weight = 0;
      int64_t sum[3] = {0, 0, 0};
      for (int dy = -1; dy <= 1; ++dy) {
        // Neighbours beyond the edge are replaced by the nearest edge pixel, so the pixel in a
        // corner is counted four times.
        const int32_t ny = std::clamp(y + dy, 0, h - 1);
        for (int dx = -1; dx <= 1; ++dx) {
          const int32_t nx = std::clamp(x + dx, 0, w - 1);
          const uint32_t n = static_cast<uint32_t>(ny) * static_cast<uint32_t>(w) + static_cast<uint32_t>(nx);
          // A transparent neighbour drops out of both the sum and the weight, so its hidden colour
          // has no influence. Take 5 in the middle and -1 on four sides, with a pixel of 100 among
          // neighbours of 80: the result is 180 / 1; with one of the four transparent it is 260 /
          // 2 = 130.
          if (alpha[n] == 0) continue;
          // The coefficients are stored row by row, with the pixel itself at index 4.
          const int64_t coefficient = matrix->k[(dy + 1) * 3 + (dx + 1)];
          weight += coefficient;
          for (int k = 0; k < 3; ++k) sum[k] += coefficient * r->plane[k][n];
        }
      }
      // A matrix that sums to 0, such as 8 surrounded by eight -1, then gives the plain sum, which
      // is 0 on a flat opaque area.
      if (weight == 0) weight = 1;
      for (int k = 0; k < 3; ++k) {
        // The limit applies after the division, which truncates toward zero; negative results
        // become 0.
        block[k * plane + at] = static_cast<uint8_t>(std::clamp<int64_t>(sum[k] / weight, 0, 255));
      }
    }
  }
  // This frees the old pixels that alpha still points to, so it has to come after the last read.
  replace_block(r, block, w, h);
  return 1;
}
