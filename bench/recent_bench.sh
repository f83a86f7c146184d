#!/usr/bin/env bash
# Recording an open in a full recent.json against jq -S . of it, a copy to the backup and a rename.
# One run; prints the medians and the ratio ours / theirs with its target.
#
#   bench/recent_bench.sh                       builds recent_bench in $BUILD_DIR (default build)
#   WORK_DIR=/some/dir bench/recent_bench.sh    works there (on the disk to be measured)
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$root/build}
source "$root/bench/lib/yardsticks.sh"
need_yardsticks jq=jq
cmake -S "$root" -B "$build" -G Ninja >/dev/null
ninja -C "$build" recent_bench >/dev/null

work=${WORK_DIR:-}
if [[ -z $work ]]; then
  work=$(mktemp -d)
  trap 'rm -rf "$work"' EXIT
fi
"$build/bench/recent_bench" "$work"
