#!/bin/sh
# Installs what is missing, builds the dev preset (AddressSanitizer and UndefinedBehaviorSanitizer)
# and runs every test, runs every fuzz target for 30 seconds, then runs every test again under
# ThreadSanitizer (tsan preset) but for the long and the Qt tests.
set -eu
cd "$(dirname "$0")"
./tools/install-deps.sh
cmake --preset dev
cmake --build --preset dev
ctest --preset dev
# Every fuzz target for 30 seconds from its seed corpus (clang 14, libFuzzer).
for source in fuzz/*.cpp; do
  ./tools/fuzz.sh "$(basename "$source" .cpp)" 30
done
cmake --preset tsan
cmake --build --preset tsan
ctest --preset tsan
