#!/usr/bin/env bash
# What the help module costs at start-up, and whether the installed program starts as the one in
# the build folder does. Runs bench/startup.js (program to its load event against MiniBrowser's
# blank page) for three programs in one sitting:
#   - the build before the help module (BASE, default: where this branch left main), built once
#     in WORK_DIR from `git archive`;
#   - this build ($BUILD_DIR, default build);
#   - this build installed into a temporary prefix.
# Target: the ratio with the help module at most 5 % above the one without; installed and
# build-tree equal within noise.
#   BASE=<commit> WORK_DIR=/tmp/tovra2-help-bench RUNS=7 bench/help_startup.sh
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"
build="$root/${BUILD_DIR:-build}"
work="${WORK_DIR:-/tmp/tovra2-help-bench}"
runs="${RUNS:-7}"
base="$(git rev-parse "${BASE:-$(git merge-base HEAD main)}")"

mkdir -p "$work"
if [ ! -x "$work/base-$base/build/tovra2" ]; then
  rm -rf "$work/base-$base"
  mkdir -p "$work/base-$base"
  git archive "$base" | tar -x -C "$work/base-$base"
  ln -s "$root/node_modules" "$work/base-$base/node_modules"
  cmake -S "$work/base-$base" -B "$work/base-$base/build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
  ninja -C "$work/base-$base/build" tovra2 >/dev/null
fi
prefix="$(mktemp -d "$work/prefix.XXXXXX")"
trap 'rm -rf "$prefix"' EXIT
cmake --install "$build" --prefix "$prefix" >/dev/null

# Each run's own lines go to standard error, so the figures behind every ratio stay visible.
ratio_of() {
  local out
  out="$(TOVRA2_BINARY="$1" node bench/startup.js "$runs")"
  printf '%s: %s\n%s\n' "$2" "$1" "$out" >&2
  sed -n 's/^ratio program \/ MiniBrowser: *//p' <<<"$out"
}
without="$(ratio_of "$work/base-$base/build/tovra2" "without the help module")"
with="$(ratio_of "$build/tovra2" "with it")"
installed="$(ratio_of "$prefix/bin/tovra2" "installed")"
echo "ratio without the help module ($base): $without"
echo "ratio with it:                          $with   growth $(awk -v a="$with" -v b="$without" 'BEGIN { printf "%+.1f %%", (a / b - 1) * 100 }')   (target: at most +5 %)"
echo "ratio of the installed program:         $installed   against the build tree $(awk -v a="$installed" -v b="$with" 'BEGIN { printf "%+.1f %%", (a / b - 1) * 100 }')   (target: equal within noise)"
