// The filter set: 32 slots of effects, each applied to the whole picture in one pass. The divisions
// by a pixel's own values (its brightness, its spread) go through a reciprocal table, so that a
// pass costs a few multiplications per pixel.
#include "setfilter/setfilter.h"

#include <algorithm>

#include "libma/libma.h"
#include "rootclass/rootclass.h"

namespace {

// One stored effect. Values that the effect does not use stay 0, and the colour is held by value,
// so the caller's record is not needed after the add. An effect of 0 marks the slot as empty, so a
// zeroed slot is an empty one.
struct slot {
  int32_t effect;
  int32_t level;
  int32_t angle;
  int32_t tolerance;
  bmp_color color;
};

// The slots are filled from the front and emptied only all together, so the taken ones form an
// unbroken run whose order is the order of application.
struct setfilter_record {
  slot slots[setfilter_slot_count];
};

// Handles are resolved to records here; each public function that takes a set goes through find,
// is or destroy and turns an unknown handle into 0.
constinit rootclass_class_unit<setfilter_record> own_class;

// ---- Integer helpers ----------------------------------------------------------------------------

// floor(n / d) for 0 <= n < 2^24 and 1 <= d <= 255 as (n m(d)) >> 32, m(d) = floor(2^32 / d) + 1:
// the product exceeds n / d by less than n d / 2^32 / d < 1 / d, never reaching the next integer.
struct reciprocal_table {
  uint64_t m[256];
  constexpr reciprocal_table() : m{} {
    // m[1] is 2^32 + 1, one bit too wide for 32 bits, hence the 64-bit entries. m[0] stays 0 and
    // is no valid divisor.
    for (uint64_t d = 1; d < 256; ++d) m[d] = (uint64_t{1} << 32) / d + 1;
  }
};
constexpr reciprocal_table reciprocals;

// The product is formed in 64 bits, below 2^57 for the permitted n. Example: 100 / 7 uses m =
// 613566757, and 61356675700 >> 32 gives 14.
inline int32_t divide(uint32_t n, uint32_t d) {
  return static_cast<int32_t>((n * reciprocals.m[d]) >> 32);
}
// n / d truncated toward zero, |n| < 2^24.
inline int32_t divide_signed(int32_t n, uint32_t d) {
  // The sign is taken off first because the table only serves non-negative numerators; negating
  // the quotient then gives truncation toward zero, as the built-in division does.
  return n < 0 ? -divide(static_cast<uint32_t>(-n), d) : divide(static_cast<uint32_t>(n), d);
}

inline uint8_t clamp_byte(int32_t v) { return static_cast<uint8_t>(std::clamp(v, 0, 255)); }

// The weights add up to 255, so a grey maps to exactly its own value and the result stays within
// 0..255 for byte inputs.
inline int32_t luma(int32_t r, int32_t g, int32_t b) { return (77 * r + 149 * g + 29 * b) / 255; }

struct hsv {
  int32_t h;
  int32_t s;
  int32_t v;
};

// Hue 0..359 in degrees, saturation and value 0..255; red is tested before green.
inline hsv to_hsv(int32_t r, int32_t g, int32_t b) {
  // Example: (255, 128, 0) has v = 255 and d = 255, so s = 255 and h = 60 * 128 / 255 = 30.
  const int32_t v = std::max({r, g, b});
  if (v == 0) return {0, 0, 0};
  const int32_t d = v - std::min({r, g, b});
  const int32_t s = divide(static_cast<uint32_t>(255 * d), static_cast<uint32_t>(v));
  // As v is at most 255, any spread of 1 or more gives s of at least 1. So s is 0 exactly for
  // greys, and past this return d is never 0 in the divisions by it.
  if (s == 0) return {0, 0, v};
  int32_t h = 0;
  if (r == v) {
    h = divide_signed(60 * (g - b), static_cast<uint32_t>(d));
  } else if (g == v) {
    h = divide_signed(60 * (b - r), static_cast<uint32_t>(d)) + 120;
  } else {
    h = divide_signed(60 * (r - g), static_cast<uint32_t>(d)) + 240;
  }
  // Only the red branch can go below 0, when blue exceeds green: magenta gives -60, which becomes
  // 300.
  if (h < 0) h += 360;
  return {h, s, v};
}

// The pointers lead into the picture's own channel planes, so whatever an effect writes is at once
// the input of the next one. All four planes are indexed alike, from 0 to count - 1.
struct planes {
  uint8_t* r;
  uint8_t* g;
  uint8_t* b;
  uint8_t* a;
  uint32_t count;
};

// Calls f(i) for every pixel whose alpha is not 0.
template <typename F>
void visible(const planes& p, F f) {
  // Alpha is tested just before each call, so f may clear the alpha of its own pixel without
  // disturbing the walk.
  for (uint32_t i = 0; i < p.count; ++i) {
    if (p.a[i] != 0) f(i);
  }
}

// Replaces R, G and B of the visible pixels through one 256-entry table.
void map_channels(const planes& p, const uint8_t table[256]) {
  visible(p, [&](uint32_t i) {
    p.r[i] = table[p.r[i]];
    p.g[i] = table[p.g[i]];
    p.b[i] = table[p.b[i]];
  });
}

// ---- The effects --------------------------------------------------------------------------------

void light(const planes& p, int32_t level) {
  // The percentage becomes a byte offset truncated toward zero: level 50 adds 127, level -50
  // subtracts 127, and the table saturates at 0 and 255.
  const int32_t k = 255 * level / 100;
  uint8_t table[256];
  for (int32_t u = 0; u < 256; ++u) table[u] = clamp_byte(u + k);
  map_channels(p, table);
}

// Scales each channel around 128 by the tangent of an angle: level -100 gives 0 degrees and a flat
// 128, level 0 gives 45 degrees and slope 1.
void contrast(const planes& p, int32_t level) {
  constexpr double pi = 3.14159265358979323846;
  const auto a = static_cast<float>(level * 45.0 / 100.0 + 45.0);
  // Level 100 would reach 90 degrees, where the tangent has no finite value. Held at 89.9 degrees
  // the slope is about 573, so 127 falls to 0, 128 stays and 129 rises to 255.
  const float r = a > 89.9 ? static_cast<float>(89.9 * pi / 180.0)
                           : static_cast<float>(static_cast<double>(a) * pi / 180.0);
  const auto m = static_cast<float>(libma_sin(r) / libma_cos(r));
  uint8_t table[256];
  for (int32_t u = 0; u < 256; ++u) {
    // Two single-precision steps, kept apart so that they are rounded one by one.
    volatile float product = static_cast<float>(u - 128) * m;
    const float x = product + 128.0f;
    if (x < 0.0f) {
      table[u] = 0;
    } else if (x > 255.0f) {
      table[u] = 255;
    } else {
      // The two tests above leave x within 0..255, so the rounded value fits a byte.
      table[u] = static_cast<uint8_t>(libma_round(static_cast<double>(x)));
    }
  }
  map_channels(p, table);
}

// Moves red and blue away from or toward the brightness y, then solves the luma formula for green
// so that the brightness is kept as far as clamping and truncation allow.
void saturation(const planes& p, int32_t level) {
  // The factor in percent is 0 at level -100 (grey), 100 at level 0 and 400 at level 100; the
  // positive side climbs three times as steeply.
  const int32_t k = level < 0 ? level + 100 : 3 * level + 100;
  visible(p, [&](uint32_t i) {
    const int32_t r = p.r[i];
    const int32_t b = p.b[i];
    const int32_t y = luma(r, p.g[i], b);
    const int32_t r2 = clamp_byte(y + (r - y) * k / 100);
    const int32_t b2 = clamp_byte(y + (b - y) * k / 100);
    p.r[i] = static_cast<uint8_t>(r2);
    p.b[i] = static_cast<uint8_t>(b2);
    // Uses the clamped red and blue, so green makes up for what they lost. Example: (200, 100,
    // 100) at level -100 has y = 130, and (33150 - 10010 - 3770) / 149 = 130 gives an even grey.
    p.g[i] = clamp_byte((255 * y - 77 * r2 - 29 * b2) / 149);
  });
}

void hue(const planes& p, int32_t angle) {
  // The remainder keeps the sign of the angle, so negative ones are lifted into 0..359: -90
  // becomes 270. A full or zero turn leaves before the conversion, whose truncation could alter
  // colours.
  int32_t rot = angle % 360;
  if (rot < 0) rot += 360;
  if (rot == 0) return;
  visible(p, [&](uint32_t i) {
    const hsv c = to_hsv(p.r[i], p.g[i], p.b[i]);
    // A grey has no hue to turn and is written back as its value.
    if (c.s == 0) {
      p.r[i] = p.g[i] = p.b[i] = static_cast<uint8_t>(c.v);
      return;
    }
    const int32_t h = (c.h + rot) % 360;
    const int32_t sector = h / 60;
    const int32_t f = h % 60;
    const int32_t sv = c.s * c.v;
    const int32_t pv = c.v - sv / 255;
    // 15300 is 60 * 255: one division removes both the sector width of f and the byte scale of the
    // saturation. Example: pure red turned by 120 lands in sector 2 with f = 0, where pv and tv
    // are 0, giving pure green.
    const int32_t qv = c.v - sv * f / 15300;
    const int32_t tv = c.v - sv * (60 - f) / 15300;
    int32_t out[3] = {};
    switch (sector) {
      case 0: out[0] = c.v; out[1] = tv; out[2] = pv; break;
      case 1: out[0] = qv; out[1] = c.v; out[2] = pv; break;
      case 2: out[0] = pv; out[1] = c.v; out[2] = tv; break;
      case 3: out[0] = pv; out[1] = qv; out[2] = c.v; break;
      case 4: out[0] = tv; out[1] = pv; out[2] = c.v; break;
      default: out[0] = c.v; out[1] = pv; out[2] = qv; break;
    }
    p.r[i] = static_cast<uint8_t>(out[0]);
    p.g[i] = static_cast<uint8_t>(out[1]);
    p.b[i] = static_cast<uint8_t>(out[2]);
  });
}

void solarize(const planes& p, int32_t level) {
  // Levels work in steps of 5, so 1 to 4 change nothing.
  const int32_t q = 5 * (level / 5);
  if (q == 0) return;
  // The number of intervals falls from 19 at level 5 to 10 at level 50 and 1 at level 100, never
  // 0, so the division below is sound. The output has one tone more than intervals: at level 100,
  // values up to 127 become 0 and the others 255.
  const int32_t steps = 20 - (19 * q + 50) / 100;
  const auto step = static_cast<float>(255.0 / steps);
  uint8_t table[256];
  for (int32_t i = 0; i < 256; ++i) {
    const float x = static_cast<float>(i) / step;
    const double n = libma_trunc(static_cast<double>(x) + 0.5);
    const auto y = static_cast<float>(n * static_cast<double>(step));
    table[i] = static_cast<uint8_t>(libma_trunc(static_cast<double>(y) + 0.5));
  }
  map_channels(p, table);
}

void addcolor(const planes& p, int32_t level, const bmp_color& c) {
  // The share of the colour is signed: a channel of 200 at level -50 gives -100, which darkens.
  // Each channel needs its own table because the shares differ.
  const int32_t d[3] = {c.r * level / 100, c.g * level / 100, c.b * level / 100};
  uint8_t table[3][256];
  for (int k = 0; k < 3; ++k) {
    for (int32_t u = 0; u < 256; ++u) table[k][u] = clamp_byte(u + d[k]);
  }
  visible(p, [&](uint32_t i) {
    p.r[i] = table[0][p.r[i]];
    p.g[i] = table[1][p.g[i]];
    p.b[i] = table[2][p.b[i]];
  });
}

void mixcolor(const planes& p, int32_t level, const bmp_color& c) {
  // The full mix paints every pixel, transparent ones included, and leaves alpha alone; the
  // partial mix below touches visible pixels only.
  if (level >= 100) {
    for (uint32_t i = 0; i < p.count; ++i) {
      p.r[i] = c.r;
      p.g[i] = c.g;
      p.b[i] = c.b;
    }
    return;
  }
  const int32_t e = 255 * level / 100;
  const int32_t cs[3] = {c.r, c.g, c.b};
  uint8_t table[3][256];
  for (int k = 0; k < 3; ++k) {
    // A weighted mean whose weights e and 255 - e add up to 255, so the result always fits a byte.
    // At level 50, e is 127, and 0 mixed with 255 gives 127.
    for (int32_t u = 0; u < 256; ++u) table[k][u] = static_cast<uint8_t>((u * (255 - e) + cs[k] * e) / 255);
  }
  visible(p, [&](uint32_t i) {
    p.r[i] = table[0][p.r[i]];
    p.g[i] = table[1][p.g[i]];
    p.b[i] = table[2][p.b[i]];
  });
}

void negative(const planes& p) {
  uint8_t table[256];
  for (int32_t u = 0; u < 256; ++u) table[u] = static_cast<uint8_t>(255 - u);
  map_channels(p, table);
}

// Clears alpha along with the colour, so later effects that go through visible skip the pixel.
inline void remove_pixel(const planes& p, uint32_t i) { p.r[i] = p.g[i] = p.b[i] = p.a[i] = 0; }

void lumakey(const planes& p, int32_t tolerance, const bmp_color& c) {
  // Tolerance is a percentage of the byte range: 10 accepts a brightness within 25 of the key's, 0
  // only an equal one.
  const int32_t d = 255 * tolerance / 100;
  const int32_t y0 = luma(c.r, c.g, c.b);
  const int32_t lo = std::max(y0 - d, 0);
  const int32_t hi = std::min(y0 + d, 255);
  visible(p, [&](uint32_t i) {
    const int32_t y = luma(p.r[i], p.g[i], p.b[i]);
    if (y >= lo && y <= hi) remove_pixel(p, i);
  });
}

void chromakey(const planes& p, int32_t tolerance, const bmp_color& c) {
  // A grey key has no meaningful hue, so it is matched by brightness alone.
  if (c.r == c.g && c.g == c.b) {
    lumakey(p, tolerance, c);
    return;
  }
  const hsv key = to_hsv(c.r, c.g, c.b);
  // Hue may differ by up to half the circle at tolerance 100; value and saturation share the
  // byte-scaled width dv.
  const int32_t dh = 180 * tolerance / 100;
  const int32_t dv = 255 * tolerance / 100;
  const int32_t h_lo = key.h - dh;
  const int32_t h_hi = key.h + dh;
  const int32_t v_lo = std::max(key.v - dv, 0);
  const int32_t v_hi = std::min(key.v + dv, 255);
  const int32_t s_lo = std::max(key.s - dv, 0);
  const int32_t s_hi = std::min(key.s + dv, 255);
  const auto in_hue_window = [&](int32_t h) {
    // Hue is circular, so a window that crosses 0 splits in two. Key hue 10 with tolerance 10
    // spans -8..28, which accepts 0..28 and 352..359.
    if (h_lo < 0) return h <= h_hi || h >= h_lo + 360;
    if (h_hi > 360) return h <= h_hi - 360 || h >= h_lo;
    return h >= h_lo && h <= h_hi;
  };
  visible(p, [&](uint32_t i) {
    // An exact match would pass all the windows as well; testing it first spares the conversion.
    if (p.r[i] == c.r && p.g[i] == c.g && p.b[i] == c.b) {
      remove_pixel(p, i);
      return;
    }
    const hsv x = to_hsv(p.r[i], p.g[i], p.b[i]);
    if (in_hue_window(x.h) && x.v >= v_lo && x.v <= v_hi && x.s >= s_lo && x.s <= s_hi) {
      remove_pixel(p, i);
    }
  });
}

void lumatoalpha(const planes& p) {
  for (uint32_t i = 0; i < p.count; ++i) {
    // Brightness multiplies the alpha already there: luma 128 with alpha 200 gives 100. The
    // colours must be read before the next lines clear them.
    const int32_t a = luma(p.r[i], p.g[i], p.b[i]) * p.a[i] / 255;
    p.a[i] = static_cast<uint8_t>(a);
    if (a == 0) p.r[i] = p.g[i] = p.b[i] = 0;
  }
}

void alphatoluma(const planes& p) {
  // Runs over all pixels, so transparent ones turn black whatever colour they held; alpha itself
  // is kept.
  for (uint32_t i = 0; i < p.count; ++i) p.r[i] = p.g[i] = p.b[i] = p.a[i];
}

void apply(const planes& p, const slot& s) {
  switch (s.effect) {
    case setfilter_effect_light: if (s.level != 0) light(p, s.level); break;
    case setfilter_effect_contrast: if (s.level != 0) contrast(p, s.level); break;
    // Level 0 has to be skipped here: rebuilding green from the truncated brightness is not exact,
    // and (0, 1, 0) would turn black.
    case setfilter_effect_saturation: if (s.level != 0) saturation(p, s.level); break;
    // Hue and solarize get no test here since each returns by itself when its reduced setting is
    // 0.
    case setfilter_effect_hue: hue(p, s.angle); break;
    case setfilter_effect_solarize: solarize(p, s.level); break;
    case setfilter_effect_addcolor: if (s.level != 0) addcolor(p, s.level, s.color); break;
    case setfilter_effect_mixcolor: if (s.level > 0) mixcolor(p, s.level, s.color); break;
    case setfilter_effect_negative: negative(p); break;
    case setfilter_effect_lumakey: lumakey(p, s.tolerance, s.color); break;
    case setfilter_effect_chromakey: chromakey(p, s.tolerance, s.color); break;
    case setfilter_effect_lumatoalpha: lumatoalpha(p); break;
    case setfilter_effect_alphatoluma: alphatoluma(p); break;
    default: break;
  }
}

// ---- Adding slots -------------------------------------------------------------------------------

// Fills the first empty slot; 0 for a bad handle or a full set.
int32_t append(setfilter_handle set, const slot& s) {
  setfilter_record* r = own_class.find(set);
  if (r == nullptr) return 0;
  // The first empty slot lies right behind the last taken one, so effects are applied in the order
  // they were added.
  for (slot& free_slot : r->slots) {
    if (free_slot.effect == 0) {
      free_slot = s;
      return 1;
    }
  }
  return 0;
}

bool in_range(int32_t v, int32_t lo, int32_t hi) { return v >= lo && v <= hi; }

int32_t add_level(setfilter_handle set, int32_t effect, int32_t level) {
  if (!in_range(level, -100, 100)) return 0;
  return append(set, slot{effect, level, 0, 0, {}});
}

int32_t add_plain(setfilter_handle set, int32_t effect) { return append(set, slot{effect, 0, 0, 0, {}}); }

int32_t add_key(setfilter_handle set, int32_t effect, int32_t tolerance, const bmp_color* color) {
  if (color == nullptr || !in_range(tolerance, 0, 100)) return 0;
  return append(set, slot{effect, 0, 0, tolerance, *color});
}

}  // namespace

int32_t setfilter_unit_takeoff() { return own_class.takeoff("setfilter", setfilter_max_objects); }
int32_t setfilter_unit_landing() { return own_class.landing(); }
int32_t setfilter_unit_is_cruising() { return own_class.is_cruising(); }

setfilter_handle setfilter_object_create() { return own_class.create(); }

// The record holds plain values only, so the cleanup callback has nothing to release.
int32_t setfilter_object_destroy(setfilter_handle set) {
  return own_class.destroy(set, [](setfilter_record*) {});
}

int32_t setfilter_object_is(setfilter_handle set) { return own_class.is(set); }

int32_t setfilter_clear(setfilter_handle set) {
  setfilter_record* r = own_class.find(set);
  if (r == nullptr) return 0;
  *r = {};
  return 1;
}

// All 32 slots are overwritten, empty ones too, so nothing of the target's former list remains.
// Both handles are resolved before anything is written, so a failure leaves the target as it was.
int32_t setfilter_full_copy(setfilter_handle target, setfilter_handle source) {
  setfilter_record* t = own_class.find(target);
  const setfilter_record* s = own_class.find(source);
  if (t == nullptr || s == nullptr) return 0;
  *t = *s;
  return 1;
}

int32_t setfilter_add_light(setfilter_handle set, int32_t level) {
  return add_level(set, setfilter_effect_light, level);
}

int32_t setfilter_add_contrast(setfilter_handle set, int32_t level) {
  return add_level(set, setfilter_effect_contrast, level);
}

int32_t setfilter_add_saturation(setfilter_handle set, int32_t level) {
  return add_level(set, setfilter_effect_saturation, level);
}

int32_t setfilter_add_hue(setfilter_handle set, int32_t angle) {
  if (!in_range(angle, -180, 180)) return 0;
  return append(set, slot{setfilter_effect_hue, 0, angle, 0, {}});
}

int32_t setfilter_add_solarize(setfilter_handle set, int32_t level) {
  // The handle is checked here because a negative level returns 1 without reaching append, and a
  // bad handle must still give 0.
  if (own_class.find(set) == nullptr || level > 100) return 0;
  // Takes no slot, so it succeeds even on a full set. Level 0 does go on and occupies a slot,
  // although it will change nothing.
  if (level < 0) return 1;
  return add_level(set, setfilter_effect_solarize, level);
}

int32_t setfilter_add_addcolor(setfilter_handle set, int32_t level, const bmp_color* color) {
  if (color == nullptr || !in_range(level, -100, 100)) return 0;
  return append(set, slot{setfilter_effect_addcolor, level, 0, 0, *color});
}

int32_t setfilter_add_mixcolor(setfilter_handle set, int32_t level, const bmp_color* color) {
  // As with solarize, the handle and the colour are checked ahead of the early success, so a
  // negative level does not hide a bad argument.
  if (own_class.find(set) == nullptr || color == nullptr || level > 100) return 0;
  if (level < 0) return 1;
  return append(set, slot{setfilter_effect_mixcolor, level, 0, 0, *color});
}

int32_t setfilter_add_negative(setfilter_handle set) { return add_plain(set, setfilter_effect_negative); }

int32_t setfilter_add_lumakey(setfilter_handle set, int32_t tolerance, const bmp_color* color) {
  return add_key(set, setfilter_effect_lumakey, tolerance, color);
}

int32_t setfilter_add_chromakey(setfilter_handle set, int32_t tolerance, const bmp_color* color) {
  return add_key(set, setfilter_effect_chromakey, tolerance, color);
}

int32_t setfilter_add_lumatoalpha(setfilter_handle set) {
  return add_plain(set, setfilter_effect_lumatoalpha);
}

int32_t setfilter_add_alphatoluma(setfilter_handle set) {
  return add_plain(set, setfilter_effect_alphatoluma);
}

int32_t setfilter_render(setfilter_handle set, bmp_handle picture) {
  const setfilter_record* r = own_class.find(set);
  if (r == nullptr || bmp_rgba_object_is(picture) == 0) return 0;
  planes p{};
  // The handle is already known to be a live RGBA bitmap, so a refusal here counts as having no
  // pixels to change, and that is a success.
  if (bmp_rgba_get_data(picture, nullptr, &p.count, &p.r, &p.g, &p.b, &p.a) == 0) return 1;
  // Each slot makes its own pass over the result of the one before, so order matters: a key after
  // a hue turn compares the turned colours.
  for (const slot& s : r->slots) {
    if (s.effect != 0) apply(p, s);
  }
  return 1;
}
