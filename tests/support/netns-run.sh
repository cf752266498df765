#!/bin/sh
# Runs a test program in a network and mount namespace of its own, as the root of a new user
# namespace: only the loopback interface, up, with the addresses 2001:db8::53 (the lookup server)
# and 2001:db8::80 (a site's host); /etc/hosts names them and /etc/nsswitch.conf reads names from
# that file only, so that no query leaves the namespace and unknown names fail at once.
# Usage: netns-run.sh PROGRAM [ARGUMENT...]. Where the system allows no new user namespace (a
# container engine's default system-call filter, or user.max_user_namespaces at 0), or its kernel has
# no IPv6, the run is skipped (exit status 77) with a message, unless CI is set: there it fails.
set -eu

if [ "${KPRT_NETNS_INSIDE:-}" != 1 ]; then
  if ! refusal=$(unshare --net --mount --map-root-user true 2>&1); then
    if [ -n "${CI:-}" ]; then
      echo "netns-run: no namespace can be made here: $refusal" >&2
      exit 1
    fi
    echo "netns-run: skipped, no namespace can be made here (CI makes this a failure): $refusal" >&2
    exit 77
  fi
  KPRT_NETNS_INSIDE=1 unshare --net --mount --map-root-user "$0" "$@" || {
    status=$?
    [ "$status" -eq 77 ] || echo "netns-run: the run in a new namespace failed (status $status)" >&2
    exit "$status"
  }
  exit 0
fi

ip link set lo up
# A kernel started without IPv6 (ipv6.disable=1) has no stack to give these addresses: the same rule.
if ! refusal=$(ip -6 addr add 2001:db8::53/128 dev lo nodad 2>&1 &&
  ip -6 addr add 2001:db8::80/128 dev lo nodad 2>&1); then
  if [ -n "${CI:-}" ]; then
    echo "netns-run: no IPv6 address can be given to the loopback here: $refusal" >&2
    exit 1
  fi
  echo "netns-run: skipped, no IPv6 address can be given to the loopback here" \
    "(CI makes this a failure): $refusal" >&2
  exit 77
fi

folder=$(mktemp -d)
trap 'rm -rf "$folder"' EXIT
cat > "$folder/hosts" <<HOSTS
127.0.0.1 localhost
::1 localhost ip6-localhost ip6-loopback
2001:db8::53 kns1.kestrin.example
2001:db8::80 demo.kestrin.example
HOSTS
printf 'hosts: files\n' > "$folder/nsswitch.conf"
mount --bind "$folder/hosts" /etc/hosts
mount --bind "$folder/nsswitch.conf" /etc/nsswitch.conf

# The program must know it runs inside: outside, its fixtures refuse to start.
KPRT_NETNS=1 "$@"
