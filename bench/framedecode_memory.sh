#!/usr/bin/env bash
# framedecode's peak memory (maximum resident set size, /usr/bin/time -v) on
# large traces: it must not grow with the trace. Each reads 1 GB of zeros
# and 100 MB of random bytes (a tenth: each random byte gives some 250 bytes
# of report, latches and troubles, so it takes minutes). The report,
# --diagram and --vcd read from a pipe; --svg draws into /dev/null, which
# needs the trace's length ahead: a sparse file of zeros, a file of random
# bytes. Last, a capture: the VCD of the random bytes read from a pipe.
#   bench/framedecode_memory.sh [build-dir] [bytes]    (default build/default, 1000000000)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=${1:-$here/../build/default}
bytes=${2:-1000000000}
framedecode=$build/bin/framedecode
[ -x "$framedecode" ] || { echo "build first: $framedecode is missing" >&2; exit 2; }

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
truncate -s "$bytes" "$scratch/zeros.bin"
random=$((bytes / 10))
head -c "$random" /dev/urandom >"$scratch/random.bin"

# label, where standard input comes from (a device, or a file), then the
# command; its output goes to /dev/null. /usr/bin/time's only child is
# framedecode: the pipe's writer is started by this shell.
peak() {
  local label=$1 source=$2 kb count=$bytes
  shift 2
  [ "$source" = /dev/urandom ] && count=$random
  if [ -c "$source" ]; then
    /usr/bin/time -f %M -o "$scratch/time" "$@" >/dev/null 2>/dev/null < <(head -c "$count" "$source") || true
  else
    /usr/bin/time -f %M -o "$scratch/time" "$@" >/dev/null 2>/dev/null <"$source" || true
  fi
  kb=$(tail -1 "$scratch/time")
  printf '%-48s %8s KB\n' "$label" "$kb"
}
echo "peak resident memory of framedecode:"
peak "report, $bytes zeros from a pipe" /dev/zero "$framedecode"
peak "report, $random random bytes from a pipe" /dev/urandom "$framedecode"
peak "--diagram, $bytes zeros from a pipe" /dev/zero "$framedecode" --diagram
peak "--diagram, $random random bytes from a pipe" /dev/urandom "$framedecode" --diagram
peak "--svg /dev/null, $bytes zeros (sparse file)" "$scratch/zeros.bin" "$framedecode" --svg /dev/null -
peak "--svg /dev/null, $random random bytes (file)" "$scratch/random.bin" "$framedecode" --svg /dev/null -
peak "--vcd /dev/null, $bytes zeros from a pipe" /dev/zero "$framedecode" --vcd /dev/null
peak "--vcd /dev/null, $random random bytes from a pipe" /dev/urandom "$framedecode" --vcd /dev/null

# A capture read in pieces: the VCD of the random bytes (one step for each
# write that changes a line), piped in as an analyzer's file would come.
/usr/bin/time -f %M -o "$scratch/time" "$framedecode" >/dev/null 2>/dev/null \
  < <("$framedecode" --vcd /dev/fd/3 "$scratch/random.bin" 3>&1 >/dev/null 2>/dev/null) || true
printf '%-48s %8s KB\n' "capture in, the VCD of $random random bytes" "$(tail -1 "$scratch/time")"
