#!/usr/bin/env bash
# Reading aloud against the espeak-ng program: synthesis of a 600-character passage and the pause
# between two sentences. Needs espeak-ng (apt-get install espeak-ng), which only this benchmark uses.
#
#   bench/speech_bench.sh      builds speech_bench in $BUILD_DIR (default build)
set -euo pipefail

command -v espeak-ng >/dev/null || { echo "speech benchmark needs espeak-ng (apt-get install espeak-ng)"; exit 1; }
root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$root/build}
cmake -S "$root" -B "$build" -G Ninja >/dev/null
ninja -C "$build" speech_bench >/dev/null

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
echo "load average: $(cut -d' ' -f1-3 /proc/loadavg)"
"$build/bench/speech_bench" "$work"
