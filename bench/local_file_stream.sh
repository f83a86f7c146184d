#!/usr/bin/env bash
# Streams a generated 1 GB file through the local-file server with curl and compares the
# throughput with cat reading the same (already cached) file, each the median of three runs;
# also reports the server's peak memory, which must stay flat however large the file is.
#
#   bench/local_file_stream.sh            builds bench/local_file_serve in $BUILD_DIR (default build)
#   LOCAL_FILE_SERVE=path/to/local_file_serve bench/local_file_stream.sh
# Target: at least half of cat's throughput; peak memory growth under 64 MiB. For information it
# also times curl against python3's plain file server, which shows what curl and the loopback
# reach on this machine with any server.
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
reference_pid=
cleanup() {
  for pid in $server_pid $reference_pid; do
    kill "$pid" 2>/dev/null && wait "$pid" 2>/dev/null
  done
  rm -rf "$work"
}
trap cleanup EXIT

file=$work/big.mp4
head -c "$((size_mib * 1024 * 1024))" /dev/urandom >"$file"
bytes=$(stat -c %s "$file")

now() { date +%s.%N; }
# Seconds that "$@" takes: the median of three runs.
median_seconds() {
  local runs=() start
  for _ in 1 2 3; do
    start=$(now)
    "$@"
    runs+=("$(awk -v a="$start" -v b="$(now)" 'BEGIN { print b - a }')")
  done
  printf '%s\n' "${runs[@]}" | sort -g | sed -n 2p
}
read_with_cat() { cat "$file" >/dev/null; }
fetch_with_curl() { # URL: fails unless the whole file arrives with 200
  local answer
  answer=$(curl -s -o /dev/null -w '%{http_code} %{size_download}' "$1")
  [[ $answer == "200 $bytes" ]] || { echo "FAIL: curl got '$answer' for $bytes bytes" >&2; exit 1; }
}
mib_per_s() { awk -v b="$1" -v t="$2" 'BEGIN { printf "%.0f", b / 1048576 / t }'; }
peak_kib() { awk '/^VmHWM:/ { print $2 }' "/proc/$1/status"; }

read_with_cat  # warms the page cache for every reader below
cat_s=$(median_seconds read_with_cat)

"$serve" "$file" >"$work/url" &
server_pid=$!
for _ in $(seq 50); do [[ -s $work/url ]] && break; sleep 0.1; done
url=$(head -n1 "$work/url")
peak_before=$(peak_kib "$server_pid")

curl_s=$(median_seconds fetch_with_curl "$url")
peak_after=$(peak_kib "$server_pid")

reference_rate="n/a"
if command -v python3 >/dev/null; then
  port=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
  python3 -m http.server "$port" --bind 127.0.0.1 --directory "$work" >/dev/null 2>&1 &
  reference_pid=$!
  for _ in $(seq 50); do curl -s -o /dev/null "http://127.0.0.1:$port/" && break; sleep 0.1; done
  reference_rate="$(mib_per_s "$bytes" "$(median_seconds fetch_with_curl "http://127.0.0.1:$port/big.mp4")") MiB/s"
fi

cat_rate=$(mib_per_s "$bytes" "$cat_s")
curl_rate=$(mib_per_s "$bytes" "$curl_s")
ratio=$(awk -v a="$curl_rate" -v b="$cat_rate" 'BEGIN { printf "%.2f", a / b }')
growth_kib=$((peak_after - peak_before))
echo "file:          $size_mib MiB"
echo "cat:           $cat_rate MiB/s"
echo "server + curl: $curl_rate MiB/s"
echo "ratio:         $ratio (target >= 0.50)"
echo "reference:     python3 http.server + curl: $reference_rate (for information)"
echo "server peak RSS: $peak_before KiB before, $peak_after KiB after (growth $growth_kib KiB, target < 65536)"
awk -v r="$ratio" -v g="$growth_kib" 'BEGIN { exit !(r >= 0.5 && g < 65536) }' &&
  echo "PASS" || { echo "FAIL"; exit 1; }
