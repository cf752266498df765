#!/usr/bin/env python3
"""Writes the player's own logo for the error slides: a 160 x 120 RGBA PNG (a rounded badge with a
stylised K and a spark), as the C++ include core/errslide/errslide-logo.inc that holds its base64
text. Only the standard library: zlib for the image data, struct for the chunks."""

import base64
import math
import struct
import sys
import zlib

WIDTH, HEIGHT = 160, 120
NAVY = (0x00, 0x46, 0x99)
DARK = (0x00, 0x1C, 0x46)
GOLD = (0xFF, 0xBF, 0x00)


def coverage(inside, x, y):
    """The share of a pixel's 4 x 4 sub-samples inside a shape."""
    hits = 0
    for j in range(4):
        for i in range(4):
            if inside(x + (i + 0.5) / 4, y + (j + 0.5) / 4):
                hits += 1
    return hits / 16


def in_badge(x, y):
    # A rounded rectangle of 120 x 96 centred in the picture, corner radius 24.
    left, top, right, bottom, r = 20, 12, 140, 108, 24
    cx = min(max(x, left + r), right - r)
    cy = min(max(y, top + r), bottom - r)
    return (x - cx) ** 2 + (y - cy) ** 2 <= r * r and left <= x <= right and top <= y <= bottom


def near_segment(x, y, ax, ay, bx, by, half):
    dx, dy = bx - ax, by - ay
    t = max(0.0, min(1.0, ((x - ax) * dx + (y - ay) * dy) / (dx * dx + dy * dy)))
    px, py = ax + t * dx, ay + t * dy
    return (x - px) ** 2 + (y - py) ** 2 <= half * half


def in_letter(x, y):
    return (near_segment(x, y, 62, 32, 62, 88, 7) or near_segment(x, y, 64, 62, 96, 32, 6.5) or
            near_segment(x, y, 70, 56, 98, 88, 6.5))


def in_spark(x, y):
    # A four-pointed star at the badge's top right.
    cx, cy = 112, 34
    dx, dy = abs(x - cx), abs(y - cy)
    return dx * dy <= 14 and dx <= 12 and dy <= 12


def pixel(x, y):
    badge = coverage(in_badge, x, y)
    if badge == 0:
        return (0, 0, 0, 0)
    letter = coverage(in_letter, x, y)
    spark = coverage(in_spark, x, y)
    # A soft vertical shade over the badge.
    shade = 0.85 + 0.15 * math.cos((y - 12) / 96 * math.pi / 2)
    base = tuple(round(c * shade) for c in NAVY)
    colour = []
    for k in range(3):
        c = base[k] * (1 - letter) + 0xF0 * letter
        c = c * (1 - spark) + GOLD[k] * spark
        colour.append(max(0, min(255, round(c))))
    return (colour[0], colour[1], colour[2], round(255 * badge))


def png_bytes():
    rows = bytearray()
    for y in range(HEIGHT):
        rows.append(0)  # no filter
        for x in range(WIDTH):
            rows.extend(pixel(x, y))

    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    header = struct.pack(">IIBBBBB", WIDTH, HEIGHT, 8, 6, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) +
            chunk(b"IDAT", zlib.compress(bytes(rows), 9)) + chunk(b"IEND", b""))


def main():
    out = sys.argv[1] if len(sys.argv) > 1 else "core/errslide/errslide-logo.inc"
    data = png_bytes()
    text = base64.b64encode(data).decode("ascii")
    lines = [text[i:i + 96] for i in range(0, len(text), 96)]
    with open(out, "w", encoding="ascii") as f:
        f.write("// The player's logo on the error slides: a 160 x 120 RGBA PNG of %d bytes, as %d base64\n"
                "// characters. Written by tools/make-errslide-logo.py; do not edit.\n" % (len(data), len(text)))
        f.write("constexpr char errslide_logo_base64[] =\n")
        for i, line in enumerate(lines):
            f.write('    "%s"%s\n' % (line, ";" if i == len(lines) - 1 else ""))


if __name__ == "__main__":
    main()
