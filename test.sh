#!/bin/sh
# Installs what is missing, builds the dev preset (sanitizers on) and runs every test.
set -eu
cd "$(dirname "$0")"
./tools/install-deps.sh
cmake --preset dev
cmake --build --preset dev
ctest --preset dev
