#!/usr/bin/env bash
# Version history's snapshot and listing against cp + sync, cat and ls -l doing the same file work.
# One run; prints the medians and the ratios ours / theirs with their targets.
#
#   bench/history_bench.sh                  builds history_bench in $BUILD_DIR (default build)
#   WORK_DIR=/some/dir bench/history_bench.sh   works there (on the disk to be measured)
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$root/build}
cmake -S "$root" -B "$build" -G Ninja >/dev/null
ninja -C "$build" history_bench >/dev/null

work=${WORK_DIR:-}
if [[ -z $work ]]; then
  work=$(mktemp -d)
  trap 'rm -rf "$work"' EXIT
fi
"$build/bench/history_bench" "$work"
