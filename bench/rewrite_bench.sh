#!/usr/bin/env bash
# One claude_rewrite against a shell running the fake tool with the same arguments and input,
# 50 runs each; prints both and the ratio with its target.
#
#   bench/rewrite_bench.sh      builds rewrite_bench in $BUILD_DIR (default build)
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$root/build}
cmake -S "$root" -B "$build" -G Ninja >/dev/null
ninja -C "$build" rewrite_bench >/dev/null

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$build/bench/rewrite_bench" "$root/tests/fixtures/fake-claude" "$work"
