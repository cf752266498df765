#!/bin/sh
# Installs what is missing, builds the dev preset (AddressSanitizer and UndefinedBehaviorSanitizer)
# and runs every test (the desktop suite under Xvfb), runs every fuzz target for 30 seconds, then runs again under ThreadSanitizer
# (tsan preset) the test programs that start threads of their own, but for their long tests.
set -eu
cd "$(dirname "$0")"
./tools/install-deps.sh
cmake --preset dev
cmake --build --preset dev
# Many tests wait on sockets, servers and timers more than they compute: CTest runs one test per
# core, and at least eight at once on smaller machines.
jobs=$(nproc)
if [ "$jobs" -lt 8 ]; then
  jobs=8
fi
# The plain run leaves out the desktop suite (label x11), which runs once on its own X server.
ctest --preset dev -LE x11 -j "$jobs"
tests/support/xvfb-run.sh -a -s "-screen 0 1280x800x24" ctest --preset dev -L x11
# Every fuzz target for 30 seconds from its seed corpus (clang 14, libFuzzer), one per core at once;
# a target's output is shown when it fails.
cmake --preset fuzz
cmake --build --preset fuzz --target fuzz_targets
mkdir -p build/fuzz/logs
for source in fuzz/*.cpp; do basename "$source" .cpp; done |
  xargs -P "$(nproc)" -I TARGET sh -c \
    'KPRT_FUZZ_BUILT=1 ./tools/fuzz.sh TARGET 30 >build/fuzz/logs/TARGET.log 2>&1 &&
       echo "fuzz TARGET: $(grep -o "stat::number_of_executed_units: *[0-9]*" build/fuzz/logs/TARGET.log)" ||
       { echo "fuzz TARGET failed:"; tail -n 60 build/fuzz/logs/TARGET.log; exit 1; }'
cmake --preset tsan
cmake --build --preset tsan --target kp_tests
ctest --preset tsan -j "$jobs"
