#!/usr/bin/env python3
"""Stores the digests of the rendered fixture slide's pictures as the reviewed ones.

Runs the golden-picture test of the slide manager, which writes the pictures as PNG and their
SHA-256 digests (with the FreeType and HarfBuzz versions) into <build>/tests/output/manksdl, shows
where the pictures are, and after a person confirms that they look right copies the digests into
tests/manksdl/golden/fixture.txt. The test itself never writes that file.

    tools/set_golden_hashes.py [--build build/dev] [--reviewed]
"""
import argparse
import pathlib
import shutil
import subprocess
import sys

ROOT = pathlib.Path(__file__).resolve().parent.parent
TEST = "Render.FixturePicturesMatchTheirReviewedDigests"


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build", default="build/dev", help="the build folder (default build/dev)")
    parser.add_argument("--reviewed", action="store_true",
                        help="the pictures were already looked at: store without asking")
    args = parser.parse_args()
    build = (ROOT / args.build).resolve()
    program = build / "tests" / "test_manksdl"
    if not program.exists():
        print(f"{program} is missing: build the test_manksdl target first", file=sys.stderr)
        return 1
    # The test fails while the stored digests differ; it writes its own either way.
    subprocess.run([str(program), f"--gtest_filter={TEST}"], stdout=subprocess.DEVNULL, check=False)
    output = build / "tests" / "output" / "manksdl"
    actual = output / "fixture.txt"
    if not actual.exists():
        print(f"the test wrote no digests into {output}", file=sys.stderr)
        return 1
    print(actual.read_text(), end="")
    for png in sorted(output.glob("*.png")):
        print(f"picture: {png}")
    if not args.reviewed:
        answer = input("Do these pictures look right? [y/N] ").strip().lower()
        if answer not in ("y", "yes"):
            print("nothing stored")
            return 1
    golden = ROOT / "tests" / "manksdl" / "golden" / "fixture.txt"
    golden.parent.mkdir(parents=True, exist_ok=True)
    shutil.copyfile(actual, golden)
    print(f"stored {golden.relative_to(ROOT)}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
