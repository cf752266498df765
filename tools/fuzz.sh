#!/bin/sh
# Builds the fuzz preset (clang 14, libFuzzer) and runs one fuzz target for the given number of
# seconds, from its committed seed corpus. New inputs go to build/fuzz/corpus/<target>, findings to
# build/fuzz/findings/; the committed corpus is only read.
# Usage: tools/fuzz.sh TARGET SECONDS
set -eu
cd "$(dirname "$0")/.."
if [ $# -ne 2 ]; then
  echo "usage: $0 TARGET SECONDS" >&2
  exit 2
fi
target=$1
seconds=$2
# KPRT_FUZZ_BUILT=1 skips the build, for runs of several targets at once over one build.
if [ "${KPRT_FUZZ_BUILT:-0}" != 1 ]; then
  cmake --preset fuzz >/dev/null
  cmake --build --preset fuzz -j${FUZZ_JOBS:-6} --target "$target"
fi
work=build/fuzz/corpus/$target
findings=build/fuzz/findings/$target/
mkdir -p "$work" "$findings"
exec "build/fuzz/fuzz/$target" -max_total_time="$seconds" -rss_limit_mb=4096 -timeout=30 \
  -artifact_prefix="$findings" -print_final_stats=1 "$work" "fuzz/corpus/$target"
