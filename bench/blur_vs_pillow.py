#!/usr/bin/python3
"""Times the box blur (levels 4 and 16) and the rotation by 17 degrees of bench_effects against
Pillow on the same 640x480 RGBA picture, and prints our time over Pillow's for each pair.

Pillow's GaussianBlur runs three box passes per direction; its radius (the standard deviation) is
given the blur level, whose box radii are close to the level. Its rotation is
rotate(17, BILINEAR, expand=True).

Usage: bench/blur_vs_pillow.py [path of bench_effects]   (default: build/release/bench/bench_effects)
Needs Debian's python3-pil (run with /usr/bin/python3).
"""
import json
import pathlib
import subprocess
import sys
import timeit

from PIL import Image, ImageFilter

WIDTH, HEIGHT = 640, 480


def picture():
    """The picture of bench_effects.cpp, pixel for pixel."""
    data = bytearray(WIDTH * HEIGHT * 4)
    i = 0
    for y in range(HEIGHT):
        for x in range(WIDTH):
            data[i] = (x * 7 + y * 3) & 255
            data[i + 1] = (x * 2 + y * 5) & 255
            data[i + 2] = (x ^ y) & 255
            data[i + 3] = 255 if (x // 40 + y // 40) % 3 != 0 else (x * 3 + y) & 255
            i += 4
    return Image.frombytes("RGBA", (WIDTH, HEIGHT), bytes(data))


def seconds_per_call(action):
    timer = timeit.Timer(action)
    number, _ = timer.autorange()
    return min(timer.repeat(repeat=5, number=number)) / number


def ours(binary):
    output = subprocess.run(
        [binary, "--benchmark_filter=BM_Blur|BM_Rotate17", "--benchmark_format=json"],
        check=True, capture_output=True, text=True).stdout
    times = {}
    # Each row runs in rounds (peer_rounds.h): its best round is its time.
    for run in json.loads(output)["benchmarks"]:
        if run.get("aggregate_name") != "best":
            continue
        unit = {"ns": 1e-9, "us": 1e-6, "ms": 1e-3, "s": 1.0}[run["time_unit"]]
        times[run["run_name"]] = run["real_time"] * unit
    return times


def main():
    root = pathlib.Path(__file__).resolve().parent.parent
    binary = sys.argv[1] if len(sys.argv) > 1 else str(root / "build/release/bench/bench_effects")
    times = ours(binary)
    image = picture()
    pairs = [
        ("BM_Blur/4", lambda: image.filter(ImageFilter.GaussianBlur(4))),
        ("BM_Blur/16", lambda: image.filter(ImageFilter.GaussianBlur(16))),
        ("BM_Rotate17", lambda: image.rotate(17, Image.BILINEAR, expand=True)),
    ]
    for name, action in pairs:
        pillow = seconds_per_call(action)
        print(f"{name:12} ours {times[name] * 1e3:8.3f} ms  Pillow {pillow * 1e3:8.3f} ms  "
              f"ours/Pillow {times[name] / pillow:.2f}")


if __name__ == "__main__":
    main()
