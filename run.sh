#!/bin/sh
# Installs what is missing, builds the release preset and runs the player.
set -eu
cd "$(dirname "$0")"
./tools/install-deps.sh
cmake --preset release
cmake --build --preset release
if [ -x build/release/KestrinPlayer ]; then
  exec build/release/KestrinPlayer "$@"
fi
echo "The runtime library (build/release/binaries/libkprt.so) and the setup program (build/release/leaptokestrin_setup) are built; the desktop shell is not built yet."
