#!/usr/bin/env bash
# The explorer's recursive listing, metadata scan and full-text search on a generated tree of
# 30,000 files, against fdfind -j1, find and rg -j1 doing the same job. One run; prints the times
# and the ratios ours / theirs with their targets.
#
#   bench/explorer_bench.sh               builds explorer_bench in $BUILD_DIR (default build)
#   WORK_DIR=/some/dir bench/explorer_bench.sh   keeps the generated tree there for later runs
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)

source "$root/bench/lib/yardsticks.sh"
need_yardsticks fdfind=fd-find rg=ripgrep

build=${BUILD_DIR:-$root/build}
cmake -S "$root" -B "$build" -G Ninja >/dev/null
ninja -C "$build" explorer_bench >/dev/null

work=${WORK_DIR:-}
if [[ -z $work ]]; then
  work=$(mktemp -d)
  trap 'rm -rf "$work"' EXIT
fi
"$build/bench/explorer_bench" "$work"
