#!/bin/sh
# Installs what is missing, builds the dev preset (AddressSanitizer and UndefinedBehaviorSanitizer)
# and runs every test, then runs every test again under ThreadSanitizer (tsan preset).
set -eu
cd "$(dirname "$0")"
./tools/install-deps.sh
cmake --preset dev
cmake --build --preset dev
ctest --preset dev
cmake --preset tsan
cmake --build --preset tsan
ctest --preset tsan
