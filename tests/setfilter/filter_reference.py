#!/usr/bin/env python3
"""Reference rendering of the twelve filter effects, written from their formulas alone, to check
the filter set's arithmetic. Single-precision steps go through struct 'f'.

Writes a C++ table of the pixels, the cases (effect, value, colour) and, per case, every pixel after
the effect. Run from the repository's top folder:
    python3 tests/setfilter/filter_reference.py > tests/setfilter/filter_expected.inc
"""
import math
import struct
import sys


def f32(v):
    return struct.unpack('f', struct.pack('f', v))[0]


def clamp(v):
    return max(0, min(255, v))


def trunc_div(n, d):
    q = abs(n) // abs(d)
    return q if (n >= 0) == (d > 0) else -q


def luma(r, g, b):
    return (77 * r + 149 * g + 29 * b) // 255


def hsv(r, g, b):
    v = max(r, g, b)
    if v == 0:
        return 0, 0, 0
    d = v - min(r, g, b)
    s = 255 * d // v
    if s == 0:
        return 0, 0, v
    if r == v:
        h = trunc_div(60 * (g - b), d)
    elif g == v:
        h = trunc_div(60 * (b - r), d) + 120
    else:
        h = trunc_div(60 * (r - g), d) + 240
    if h < 0:
        h += 360
    return h, s, v


def round_half_down(x):
    up, down = math.ceil(x), math.floor(x)
    return up if abs(up - x) < abs(x - down) else down


def channels(px, fn):
    r, g, b, a = px
    if a == 0:
        return px
    return (fn(r, 0), fn(g, 1), fn(b, 2), a)


def light(px, level, colour):
    k = trunc_div(255 * level, 100)
    return channels(px, lambda u, _: clamp(u + k))


def contrast(px, level, colour):
    if level == 0:
        return px
    a = f32(level * 45.0 / 100.0 + 45.0)
    if a > 89.9:
        r = f32(89.9 * math.pi / 180.0)
    else:
        r = f32(a * math.pi / 180.0)
    m = f32(math.sin(r) / math.cos(r))

    def one(u, _):
        x = f32(f32((u - 128) * m) + 128.0)
        if x < 0:
            return 0
        if x > 255:
            return 255
        return int(round_half_down(x))
    return channels(px, one)


def saturation(px, level, colour):
    if level == 0:
        return px
    k = level + 100 if level < 0 else 3 * level + 100
    r, g, b, a = px
    if a == 0:
        return px
    y = luma(r, g, b)
    r2 = clamp(y + trunc_div((r - y) * k, 100))
    b2 = clamp(y + trunc_div((b - y) * k, 100))
    g2 = clamp(trunc_div(255 * y - 77 * r2 - 29 * b2, 149))
    return (r2, g2, b2, a)


def hue(px, angle, colour):
    rot = int(math.fmod(angle, 360))
    if rot < 0:
        rot += 360
    if rot == 0:
        return px
    r, g, b, a = px
    if a == 0:
        return px
    h, s, v = hsv(r, g, b)
    if s == 0:
        return (v, v, v, a)
    h = (h + rot) % 360
    sector, f = h // 60, h % 60
    p = v - s * v // 255
    q = v - s * v * f // 15300
    t = v - s * v * (60 - f) // 15300
    out = [(v, t, p), (q, v, p), (p, v, t), (p, q, v), (t, p, v), (v, p, q)][sector]
    return out + (a,)


def solarize(px, level, colour):
    if level < 0:
        return px
    q = 5 * (level // 5)
    if q == 0:
        return px
    n_steps = 20 - trunc_div(19 * q + 50, 100)
    step = f32(255.0 / n_steps)
    table = []
    for i in range(256):
        x = f32(i / step)
        n = math.trunc(x + 0.5)
        y = f32(n * step)
        table.append(math.trunc(y + 0.5))
    return channels(px, lambda u, _: table[u])


def addcolor(px, level, colour):
    d = [trunc_div(c * level, 100) for c in colour]
    return channels(px, lambda u, k: clamp(u + d[k]))


def mixcolor(px, level, colour):
    if level >= 100:
        return tuple(colour) + (px[3],)
    if level <= 0:
        return px
    e = trunc_div(255 * level, 100)
    return channels(px, lambda u, k: (u * (255 - e) + colour[k] * e) // 255)


def negative(px, value, colour):
    return channels(px, lambda u, _: 255 - u)


def lumakey(px, tolerance, colour):
    r, g, b, a = px
    if a == 0:
        return px
    d = trunc_div(255 * tolerance, 100)
    y0 = luma(*colour)
    lo, hi = max(y0 - d, 0), min(y0 + d, 255)
    return (0, 0, 0, 0) if lo <= luma(r, g, b) <= hi else px


def chromakey(px, tolerance, colour):
    if colour[0] == colour[1] == colour[2]:
        return lumakey(px, tolerance, colour)
    r, g, b, a = px
    if a == 0:
        return px
    if (r, g, b) == tuple(colour):
        return (0, 0, 0, 0)
    kh, ks, kv = hsv(*colour)
    dh = trunc_div(180 * tolerance, 100)
    dv = trunc_div(255 * tolerance, 100)
    h, s, v = hsv(r, g, b)
    if kh - dh < 0:
        in_hue = h <= kh + dh or h >= kh - dh + 360
    elif kh + dh > 360:
        in_hue = h <= kh + dh - 360 or h >= kh - dh
    else:
        in_hue = kh - dh <= h <= kh + dh
    in_v = max(kv - dv, 0) <= v <= min(kv + dv, 255)
    in_s = max(ks - dv, 0) <= s <= min(ks + dv, 255)
    return (0, 0, 0, 0) if in_hue and in_v and in_s else px


def lumatoalpha(px, value, colour):
    r, g, b, a = px
    a2 = luma(r, g, b) * a // 255
    return (0, 0, 0, 0) if a2 == 0 else (r, g, b, a2)


def alphatoluma(px, value, colour):
    return (px[3], px[3], px[3], px[3])


EFFECTS = [None, light, contrast, saturation, hue, solarize, addcolor, mixcolor, negative, lumakey,
           chromakey, lumatoalpha, alphatoluma]

LEVELS = [-100, -99, -50, -1, 0, 1, 50, 99, 100]
ANGLES = [-180, -179, -90, -1, 0, 1, 50, 179, 180]
SOLARIZE = [-1, 0, 1, 4, 5, 50, 54, 55, 99, 100]
MIX = [-1, 0, 1, 50, 99, 100]
TOLERANCES = [0, 1, 50, 99, 100]
COLOURS = [(200, 40, 90), (128, 128, 128)]
KEYS = [(255, 0, 0), (200, 40, 90), (0, 255, 0), (128, 128, 128), (250, 10, 250)]


def cases():
    out = []
    for effect in (1, 2, 3):
        out += [(effect, v, (0, 0, 0)) for v in LEVELS]
    out += [(4, v, (0, 0, 0)) for v in ANGLES]
    out += [(5, v, (0, 0, 0)) for v in SOLARIZE]
    out += [(6, v, c) for c in COLOURS for v in LEVELS]
    out += [(7, v, c) for c in COLOURS for v in MIX]
    out += [(8, 0, (0, 0, 0))]
    out += [(effect, v, c) for effect in (9, 10) for c in KEYS for v in TOLERANCES]
    out += [(11, 0, (0, 0, 0)), (12, 0, (0, 0, 0))]
    return out


def pixels():
    out = []
    for a in (0, 1, 128, 255):
        for rgb in ((0, 0, 0), (255, 255, 255), (127, 127, 127), (128, 128, 128), (255, 0, 0),
                    (0, 255, 0), (0, 0, 255), (200, 40, 90), (12, 250, 130), (250, 10, 250),
                    (90, 200, 200), (255, 254, 1)):
            out.append(rgb + (a,))
    return out


def main():
    px = pixels()
    cs = cases()
    w = sys.stdout.write
    w('// Made by tests/setfilter/filter_reference.py: python3 tests/setfilter/filter_reference.py'
      ' > tests/setfilter/filter_expected.inc\n')
    w('constexpr int filter_pixel_count = %d;\n' % len(px))
    w('constexpr int filter_case_count = %d;\n' % len(cs))
    w('constexpr uint8_t filter_pixels[filter_pixel_count][4] = {\n')
    for p in px:
        w('    {%d, %d, %d, %d},\n' % p)
    w('};\n')
    w('struct filter_case {\n  int effect;\n  int value;\n  uint8_t r, g, b;\n};\n')
    w('constexpr filter_case filter_cases[filter_case_count] = {\n')
    for effect, value, c in cs:
        w('    {%d, %d, %d, %d, %d},\n' % ((effect, value) + tuple(c)))
    w('};\n')
    w('constexpr uint8_t filter_expected[filter_case_count][filter_pixel_count][4] = {\n')
    for effect, value, c in cs:
        results = [EFFECTS[effect](p, value, c) for p in px]
        w('    {' + ', '.join('{%d, %d, %d, %d}' % r for r in results) + '},\n')
    w('};\n')


if __name__ == '__main__':
    main()
