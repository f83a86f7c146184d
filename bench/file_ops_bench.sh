#!/usr/bin/env bash
# The file operation commands on a generated tree of 5,000 files (about 200 MB) against cp, mv and
# gio trash. One run; prints the times and the ratios ours / theirs with their targets.
#
#   bench/file_ops_bench.sh                       builds file_ops_bench in $BUILD_DIR (default build)
#   WORK_DIR=/some/dir bench/file_ops_bench.sh    keeps the generated tree there for later runs
#   OTHER_FS=/mnt/x bench/file_ops_bench.sh       the folder on another file system for the moves
#                                                 (default /dev/shm)
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$root/build}
cmake -S "$root" -B "$build" -G Ninja >/dev/null
ninja -C "$build" file_ops_bench >/dev/null

work=${WORK_DIR:-}
if [[ -z $work ]]; then
  work=$(mktemp -d)
  trap 'rm -rf "$work"' EXIT
fi
other=$(mktemp -d "${OTHER_FS:-/dev/shm}/tovra-bench.XXXXXX")
trap 'rm -rf "$other"; [[ -n ${WORK_DIR:-} ]] || rm -rf "$work"' EXIT
if [[ $(stat -c %d "$work") == $(stat -c %d "$other") ]]; then
  echo "$other is on the same file system as $work; set OTHER_FS" >&2
  exit 1
fi
# The trash used is one of the run's own, never the user's.
export XDG_DATA_HOME="$work/data"
mkdir -p "$XDG_DATA_HOME"
"$build/bench/file_ops_bench" "$work" "$other"
