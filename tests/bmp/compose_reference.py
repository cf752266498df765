#!/usr/bin/env python3
"""Reference rendering of three per-pixel rules of the bitmap unit, written from their formulas
alone, to check the library's integer arithmetic.

Reads lines "S0 S1 S2 w D0 D1 D2 A" (a source colour with its alpha or coverage, a target colour
with its alpha) from standard input and writes, per line, the target pixel after
  the over rule        (four values),
  the compose rule     (four values; the source colour painted with coverage w),
  the opaque RGB blend (three values),
eleven numbers in all.
"""
import sys


def round255(v):
    return (v + 128 + ((v + 128) >> 8)) >> 8


def divide_toward_zero(n, d):
    q = abs(n) // d
    return q if n >= 0 else -q


def over(s, w, d, a):
    if w == 0:
        return list(d) + [a]
    if a == 0:
        return list(s) + [w]
    blended = w + a - round255(a * w)
    return [dc + divide_toward_zero(w * (sc - dc), blended) for sc, dc in zip(s, d)] + [blended]


def compose(p, u, d, a):
    if u == 0:
        return list(d) + [a]
    if a == 0:
        return list(p) + [u]
    if list(p) == list(d):
        return list(d) + [max(a, u)]
    return over(p, u, d, a)


def blend(s, v, d):
    if v == 0:
        return list(d)
    if v == 255:
        return list(s)
    return [round255(sc * v + dc * (255 - v)) for sc, dc in zip(s, d)]


def main():
    out = []
    for line in sys.stdin:
        values = [int(x) for x in line.split()]
        if len(values) != 8:
            continue
        s, w, d, a = values[0:3], values[3], values[4:7], values[7]
        row = over(s, w, d, a) + compose(s, w, d, a) + blend(s, w, d)
        out.append(" ".join(str(x) for x in row))
    sys.stdout.write("\n".join(out) + "\n")


if __name__ == "__main__":
    main()
