#!/usr/bin/env bash
# Streams a generated 1 GB file through the local-file server with curl and compares the
# throughput with cat reading the same (already cached) file; also reports the server's peak
# memory, which must stay flat however large the file is.
#
#   bench/local_file_stream.sh            builds bench/local_file_serve in $BUILD_DIR (default build)
#   LOCAL_FILE_SERVE=path/to/local_file_serve bench/local_file_stream.sh
# Target: at least half of cat's throughput; peak memory growth under 64 MiB.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
size_mib=${SIZE_MIB:-1024}
serve=${LOCAL_FILE_SERVE:-}
if [[ -z $serve ]]; then
  build=${BUILD_DIR:-$root/build}
  cmake -S "$root" -B "$build" -G Ninja >/dev/null
  ninja -C "$build" local_file_serve >/dev/null
  serve=$build/bench/local_file_serve
fi

work=$(mktemp -d)
server_pid=
cleanup() {
  [[ -n $server_pid ]] && kill "$server_pid" 2>/dev/null && wait "$server_pid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

file=$work/big.mp4
head -c "$((size_mib * 1024 * 1024))" /dev/urandom >"$file"
bytes=$(stat -c %s "$file")

now() { date +%s.%N; }
mib_per_s() { awk -v b="$1" -v t="$2" 'BEGIN { printf "%.0f", b / 1048576 / t }'; }
peak_kib() { awk '/^VmHWM:/ { print $2 }' "/proc/$1/status"; }

cat "$file" >/dev/null  # warm the page cache for both readers
start=$(now)
cat "$file" >/dev/null
cat_s=$(awk -v a="$start" -v b="$(now)" 'BEGIN { print b - a }')

"$serve" "$file" >"$work/url" &
server_pid=$!
for _ in $(seq 50); do [[ -s $work/url ]] && break; sleep 0.1; done
url=$(head -n1 "$work/url")
peak_before=$(peak_kib "$server_pid")

start=$(now)
read -r code got < <(curl -s -o /dev/null -w '%{http_code} %{size_download}\n' "$url")
curl_s=$(awk -v a="$start" -v b="$(now)" 'BEGIN { print b - a }')
peak_after=$(peak_kib "$server_pid")

if [[ $code != 200 || $got != "$bytes" ]]; then
  echo "FAIL: curl got status $code and $got of $bytes bytes" >&2
  exit 1
fi

cat_rate=$(mib_per_s "$bytes" "$cat_s")
curl_rate=$(mib_per_s "$bytes" "$curl_s")
ratio=$(awk -v a="$curl_rate" -v b="$cat_rate" 'BEGIN { printf "%.2f", a / b }')
growth_kib=$((peak_after - peak_before))
echo "file:          $size_mib MiB"
echo "cat:           $cat_rate MiB/s"
echo "server + curl: $curl_rate MiB/s"
echo "ratio:         $ratio (target >= 0.50)"
echo "server peak RSS: $peak_before KiB before, $peak_after KiB after (growth $growth_kib KiB, target < 65536)"
awk -v r="$ratio" -v g="$growth_kib" 'BEGIN { exit !(r >= 0.5 && g < 65536) }' &&
  echo "PASS" || { echo "FAIL"; exit 1; }
