#!/usr/bin/env bash
# Saving the assistant's 300 conversations against jq -S, cp and mv doing the same file work.
# One run; prints the medians, the ratio ours / theirs with its target, and how long the UI thread
# is held. jq is a tool of this benchmark only: it is installed here when missing.
#
#   bench/ask_history_bench.sh                      builds ask_history_bench in $BUILD_DIR (default build)
#   WORK_DIR=/some/dir bench/ask_history_bench.sh   works there (on the disk to be measured)
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$root/build}
source "$root/bench/lib/yardsticks.sh"
need_yardsticks jq=jq
cmake -S "$root" -B "$build" -G Ninja >/dev/null
ninja -C "$build" ask_history_bench >/dev/null

work=${WORK_DIR:-}
if [[ -z $work ]]; then
  work=$(mktemp -d)
  trap 'rm -rf "$work"' EXIT
fi
"$build/bench/ask_history_bench" "$work"
