#!/bin/sh
# Runs the TCP tests as on a host whose IPv6 loopback is off: in a network namespace of its own
# (tests/support/netns-run.sh) with IPv6 turned off there. It checks both rules for the tests that
# need ::1, however many they are: without CI the run passes with them skipped for that reason; with
# CI set they fail, naming it, and no other test fails. Usage: ipv6-off-check.sh TEST_PROGRAM. Where no namespace can be made, or IPv6 cannot
# be turned off in it, the check is skipped (exit status 77), unless CI is set: there it fails.
set -eu

if [ "${KPRT_NETNS:-}" != 1 ]; then
  exec "$(dirname "$0")/../support/netns-run.sh" "$0" "$@"
fi

program=$1
reason="the IPv6 loopback ::1 cannot be bound here"

for setting in all lo; do
  if ! { echo 1 > "/proc/sys/net/ipv6/conf/$setting/disable_ipv6"; } 2>/dev/null; then
    if [ -n "${CI:-}" ]; then
      echo "ipv6-off-check: IPv6 cannot be turned off in the namespace" >&2
      exit 1
    fi
    echo "ipv6-off-check: skipped, IPv6 cannot be turned off in the namespace (CI makes this a failure)" >&2
    exit 77
  fi
done

log=$(mktemp)
trap 'rm -f "$log"' EXIT

# Runs the TCP tests with CI unset (no) or set (yes); fails unless the run ends as expected (pass or
# fail) with at least one test under the given verdict (SKIPPED or FAILED) and every test under it
# naming the reason, so that no other test fails. Only the TcpTest tests run: tinyproxy (the tunnel
# tests) cannot change to its group in the user namespace, which maps no group but root.
check() {
  ci=$1 ending=$2 verdict=$3
  status=0
  if [ "$ci" = yes ]; then
    CI=1 "$program" --gtest_filter='TcpTest.*' > "$log" 2>&1 || status=$?
  else
    (unset CI; "$program" --gtest_filter='TcpTest.*') > "$log" 2>&1 || status=$?
  fi
  ended=pass
  [ "$status" -eq 0 ] || ended=fail
  # One line per test under the verdict: "named" or "unnamed" (whether its output gave the reason),
  # then its name.
  verdicts=$(awk -v verdict="$verdict" -v reason="$reason" '
    /^\[ RUN      \] / { named = 0; next }
    index($0, reason) { named = 1 }
    $0 ~ "^\\[ *" verdict " *\\] TcpTest\\..* ms\\)$" { print (named ? "named" : "unnamed"), $4 }
  ' "$log")
  named=$(printf '%s\n' "$verdicts" | grep -c '^named ' || true)
  unnamed=$(printf '%s\n' "$verdicts" | grep -c '^unnamed ' || true)
  # The summary's count shows that the program ran to its end and that no test went unlisted.
  if [ "$ended" = "$ending" ] && [ "$named" -gt 0 ] && [ "$unnamed" -eq 0 ] &&
    grep -q "^\[ *$verdict *\] $named tests\{0,1\}, listed below:" "$log"; then
    echo "ipv6-off-check: CI $ci: the run ended as it should ($ending, status $status)," \
      "$named tests $verdict:"
    printf '%s\n' "$verdicts"
    grep -m 1 "$reason" "$log"
    return 0
  fi
  cat "$log"
  echo "ipv6-off-check: CI $ci: the run should $ending with at least one test $verdict and every" \
    "such test naming \"$reason\" (status $status; $named naming it, $unnamed not)" >&2
  exit 1
}

check no pass SKIPPED
check yes fail FAILED
