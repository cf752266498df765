#!/bin/sh
# Installs what is missing, builds the player and the setup program (with the runtime library and
# the font pack they need, not the tests or benchmarks) in the release preset and runs the player.
set -eu
cd "$(dirname "$0")"
./tools/install-deps.sh
cmake --preset release
cmake --build --preset release --target KestrinPlayer leaptokestrin_setup
exec build/release/KestrinPlayer "$@"
