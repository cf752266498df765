#!/usr/bin/env python3
"""A plain ISAAC reference, written from the generator's published description: prints the first
N output words (hexadecimal, one per line) for an all-zero seed, in the order the published test
program prints them: randrsl[0] to randrsl[255] after each generation pass that follows the
initialisation."""
import sys

M = 0xFFFFFFFF


def mix(s):
    a, b, c, d, e, f, g, h = s
    a ^= (b << 11) & M; d = (d + a) & M; b = (b + c) & M
    b ^= c >> 2;        e = (e + b) & M; c = (c + d) & M
    c ^= (d << 8) & M;  f = (f + c) & M; d = (d + e) & M
    d ^= e >> 16;       g = (g + d) & M; e = (e + f) & M
    e ^= (f << 10) & M; h = (h + e) & M; f = (f + g) & M
    f ^= g >> 4;        a = (a + f) & M; g = (g + h) & M
    g ^= (h << 8) & M;  b = (b + g) & M; h = (h + a) & M
    h ^= a >> 9;        c = (c + h) & M; a = (a + b) & M
    return [a, b, c, d, e, f, g, h]


class Isaac:
    def __init__(self, seed):
        self.rsl = list(seed) + [0] * (256 - len(seed))
        self.mem = [0] * 256
        self.a = self.b = self.c = 0
        s = [0x9E3779B9] * 8
        for _ in range(4):
            s = mix(s)
        for source in (self.rsl, self.mem):
            for i in range(0, 256, 8):
                s = [(s[k] + source[i + k]) & M for k in range(8)]
                s = mix(s)
                self.mem[i:i + 8] = s
        self.generate()

    def generate(self):
        self.c = (self.c + 1) & M
        self.b = (self.b + self.c) & M
        for i in range(256):
            x = self.mem[i]
            shift = i & 3
            if shift == 0:
                self.a ^= (self.a << 13) & M
            elif shift == 1:
                self.a ^= self.a >> 6
            elif shift == 2:
                self.a ^= (self.a << 2) & M
            else:
                self.a ^= self.a >> 16
            self.a = (self.a + self.mem[(i + 128) & 255]) & M
            y = (self.mem[(x >> 2) & 255] + self.a + self.b) & M
            self.mem[i] = y
            self.b = (self.mem[(y >> 10) & 255] + x) & M
            self.rsl[i] = self.b


def main():
    count = int(sys.argv[1]) if len(sys.argv) > 1 else 512
    generator = Isaac([0] * 256)
    words = []
    while len(words) < count:
        generator.generate()
        words.extend(generator.rsl)
    for word in words[:count]:
        print("%08x" % word)


if __name__ == "__main__":
    main()
