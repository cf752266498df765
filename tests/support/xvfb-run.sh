#!/bin/sh
# xvfb-run with its X authority file in a folder of the run's own, removed at the end. xvfb-run
# hands that file to Xvfb unquoted, so the folder lies under TMPDIR only when its path holds no
# white space, and under /tmp otherwise. Usage: xvfb-run.sh [XVFB-RUN OPTION...] COMMAND...
set -eu
base=${TMPDIR:-/tmp}
case $base in
  *[[:space:]]*) base=/tmp ;;
esac
folder=$(mktemp -d "$base/kp-xvfb-XXXXXX")
trap 'rm -rf "$folder"' EXIT
trap 'exit 143' TERM
trap 'exit 130' INT
status=0
xvfb-run -f "$folder/Xauthority" "$@" || status=$?
exit "$status"
