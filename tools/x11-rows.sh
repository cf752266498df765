#!/bin/sh
# Runs chosen rows of the desktop suite (tests/x11) again and again under a chosen load, and prints
# each run's outcome and time. A row is a window manager's name (xfwm4, openbox, metacity, fluxbox,
# icewm, mutter, kwin_x11, marco, muffin, bare), "idle", "server-loss", or a GoogleTest filter.
#
# Each row runs on a pair of cores of its own (the pairs given in turn to the rows, in the order
# given), on an X server of its own, with LOOPS busy loops on each core of its pair while it runs;
# rows that share a pair run one after the other, rows on separate pairs at the same time. The suite
# must be built (cmake --build --preset PRESET). Logs go to a folder of the run's own, printed first.
#
# Usage: tools/x11-rows.sh [-n RUNS] [-l LOOPS] [-c "0,1 2,3"] [-p PRESET] [-k] ROW...
#   -n RUNS   runs of each row, in a row (default 10)
#   -l LOOPS  busy loops on each core of a row's pair (default 1; 0 for none)
#   -c PAIRS  the pairs of cores, separated by spaces (default "0,1")
#   -p PRESET the build preset whose test program runs (default dev)
#   -k        keep going after a row's failed run (default: the row stops at its first failure)
# Exit status: 0 when every run passed.
set -eu
cd "$(dirname "$0")/.."

runs=10
loops=1
pairs="0,1"
preset=dev
keep_going=0
while getopts n:l:c:p:k option; do
  case $option in
    n) runs=$OPTARG ;;
    l) loops=$OPTARG ;;
    c) pairs=$OPTARG ;;
    p) preset=$OPTARG ;;
    k) keep_going=1 ;;
    *) sed -n '2,17p' "$0" >&2; exit 2 ;;
  esac
done
shift $((OPTIND - 1))
if [ $# -eq 0 ]; then
  sed -n '2,17p' "$0" >&2
  exit 2
fi

program=build/$preset/tests/x11/test_x11
if [ ! -x "$program" ]; then
  echo "$program is missing: build the $preset preset first" >&2
  exit 2
fi
base=${TMPDIR:-/tmp}
case $base in
  *[[:space:]]*) base=/tmp ;;
esac
logs=$(mktemp -d "$base/kp-x11-rows-XXXXXX")
echo "logs in $logs"
# The busy loops that still run end with the script, however it ends. Each pair notes its run's
# loops in a file of its own, emptied once they are killed: a process id noted earlier may since
# belong to another program.
trap 'cat "$logs"/loops-* 2>/dev/null | xargs -r kill 2>/dev/null || true' EXIT
trap 'exit 143' TERM
trap 'exit 130' INT

filter_of() {
  case $1 in
    idle) echo 'IdleSites.*' ;;
    server-loss) echo 'ServerLoss.*' ;;
    xfwm4 | openbox | metacity | fluxbox | icewm | mutter | kwin_x11 | marco | muffin | bare)
      echo "Desktop/WindowManager.*/$1" ;;
    *) echo "$1" ;;
  esac
}

# Busy loops pinned to each core of the pair; their process ids on standard output.
start_loops() {
  for core in $(echo "$1" | tr ',' ' '); do
    i=0
    while [ "$i" -lt "$loops" ]; do
      taskset -c "$core" sh -c 'while :; do :; done' >/dev/null 2>&1 &
      echo $!
      echo $! >>"$logs/loops-$(echo "$1" | tr ',' '-')"
      i=$((i + 1))
    done
  done
}

# One row's runs on its pair; prints a line per run, and a summary; exit 0 when all passed.
run_row() {
  row=$1
  pair=$2
  filter=$(filter_of "$row")
  name=$(echo "$row" | tr -c 'A-Za-z0-9_.\n-' '_')
  passed=0
  run=1
  while [ "$run" -le "$runs" ]; do
    log="$logs/$name-cores$(echo "$pair" | tr ',' '-')-$run.log"
    loop_ids=$(start_loops "$pair")
    started=$(date +%s)
    status=0
    QT_QPA_PLATFORM=xcb QT_ENABLE_HIGHDPI_SCALING=0 LANG=C.UTF-8 \
      taskset -c "$pair" tests/support/xvfb-run.sh -a -s "-screen 0 1280x800x24" \
      "$program" --gtest_filter="$filter" >"$log" 2>&1 || status=$?
    ended=$(date +%s)
    for id in $loop_ids; do kill "$id" 2>/dev/null || true; done
    : >"$logs/loops-$(echo "$pair" | tr ',' '-')"
    wait 2>/dev/null || true
    seconds=$((ended - started))
    # Passed: every test the filter chose passed, and it chose at least one.
    if [ "$status" -eq 0 ] && grep -q '^\[  PASSED  \] [1-9]' "$log" && ! grep -q '^\[  FAILED  \]' "$log"; then
      passed=$((passed + 1))
      echo "$row run $run/$runs on cores $pair: passed in ${seconds} s"
    else
      echo "$row run $run/$runs on cores $pair: FAILED in ${seconds} s (status $status, $log)"
      grep -E 'Failure|error:|^Expected|^  Actual|Value of|which is|stays|lost|without' "$log" | head -n 12 | sed 's/^/    /'
      if [ "$keep_going" -eq 0 ]; then
        break
      fi
    fi
    run=$((run + 1))
  done
  echo "$row: $passed of $runs runs passed"
  [ "$passed" -eq "$runs" ]
}

# The rows dealt to the pairs in turn; each pair works through its own rows in order.
set -- "$@"
pair_count=$(echo "$pairs" | wc -w)
index=0
queue_pids=""
for pair in $pairs; do
  rows=""
  position=0
  for row in "$@"; do
    if [ $((position % pair_count)) -eq "$index" ]; then rows="$rows $row"; fi
    position=$((position + 1))
  done
  index=$((index + 1))
  [ -n "$rows" ] || continue
  (
    failed=0
    for row in $rows; do run_row "$row" "$pair" || failed=1; done
    exit "$failed"
  ) &
  queue_pids="$queue_pids $!"
done
status=0
for pid in $queue_pids; do wait "$pid" || status=1; done
exit "$status"
