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
echo "The runtime library is built (build/release/binaries/libkprt.so); the desktop shell is not built yet."
