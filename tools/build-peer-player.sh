#!/bin/sh
# Builds the player of an earlier commit of this repository for the benchmarks' peer rows: the
# commit checked out in a worktree of its own under build/, built in the release preset (the
# program, its library, the text-view module and the font pack). Prints the program's path, for
# KP_PEER_PLAYER_PROGRAM; the build's output goes to standard error.
# Usage: tools/build-peer-player.sh COMMIT
set -eu
if [ $# -ne 1 ]; then
  echo "usage: $0 COMMIT" >&2
  exit 2
fi
root=$(git -C "$(dirname "$0")" rev-parse --show-toplevel)
commit=$(git -C "$root" rev-parse --verify --short=12 "$1^{commit}")
tree="$root/build/peer-$commit"
if [ ! -d "$tree" ]; then
  git -C "$root" worktree add --detach "$tree" "$commit" >&2
fi
cd "$tree"
cmake --preset release >&2
cmake --build --preset release -j "${KP_PEER_JOBS:-4}" --target KestrinPlayer kprt kpscintilla fontpack >&2
echo "$tree/build/release/KestrinPlayer"
