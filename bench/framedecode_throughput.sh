#!/usr/bin/env bash
# framedecode's throughput on a million-frame trace (chanset1's 40-write
# frame a million times, 40 MB) beside od -An -tu1 reading the same file,
# in one run. Target: framedecode not slower than od.
#   bench/framedecode_throughput.sh [build-dir]        (default build/default)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=${1:-$here/../build/default}
framedecode=$build/bin/framedecode
[ -x "$framedecode" ] && [ -x "$build/sim/chanset1" ] || { echo "build first: $framedecode is missing" >&2; exit 2; }

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
"$build/sim/chanset1" 3>"$scratch/frame.bin" >/dev/null </dev/null
# A million frames by doubling: 2^20 frames cut back to 10^6.
cp "$scratch/frame.bin" "$scratch/trace.bin"
for _ in $(seq 20); do cat "$scratch/trace.bin" "$scratch/trace.bin" >"$scratch/double.bin"; mv "$scratch/double.bin" "$scratch/trace.bin"; done
truncate -s 40000000 "$scratch/trace.bin"
bytes=$(stat -c %s "$scratch/trace.bin")

seconds() {  # best of three wall-clock runs
  local best="" t
  for _ in 1 2 3; do
    /usr/bin/time -f %e -o "$scratch/time" "$@" >/dev/null 2>/dev/null || true
    t=$(tail -1 "$scratch/time")
    if [ -z "$best" ] || awk -v a="$t" -v b="$best" 'BEGIN { exit !(a < b) }'; then best=$t; fi
  done
  echo "$best"
}
summary=$("$framedecode" "$scratch/trace.bin" | tail -1)
fd=$(seconds "$framedecode" "$scratch/trace.bin")
fd_diagram=$(seconds "$framedecode" --diagram "$scratch/trace.bin")
od=$(seconds od -An -tu1 "$scratch/trace.bin")
echo "trace: $bytes bytes, 1000000 frames ($summary)"
awk -v b="$bytes" -v f="$fd" -v d="$fd_diagram" -v o="$od" 'BEGIN {
  printf "framedecode TRACE           %6.2f s  %7.1f MB/s\n", f, b / f / 1e6
  printf "framedecode --diagram TRACE %6.2f s  %7.1f MB/s\n", d, b / d / 1e6
  printf "od -An -tu1 TRACE           %6.2f s  %7.1f MB/s\n", o, b / o / 1e6
  printf "framedecode / od:           %6.2f times od'"'"'s speed (target at least 1)\n", o / f
}'
