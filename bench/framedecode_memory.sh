#!/usr/bin/env bash
# framedecode's peak memory (maximum resident set size, /usr/bin/time -v) on
# large traces: it must not grow with the trace. The text report and
# --diagram read 1 GB from a pipe (zeros, then random bytes); --svg draws
# into /dev/null, which needs the trace's length ahead: a sparse 1 GB file of
# zeros and a 256 MB file of random bytes.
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
head -c $((bytes / 4)) /dev/urandom >"$scratch/random.bin"

# label, where standard input comes from (a device to read $bytes from, or a
# file), then the command; its output goes to /dev/null. /usr/bin/time's
# only child is framedecode: the pipe's writer is started by this shell.
peak() {
  local label=$1 source=$2 kb
  shift 2
  if [ -c "$source" ]; then
    kb=$( { /usr/bin/time -f %M "$@" >/dev/null 2>/dev/null < <(head -c "$bytes" "$source"); } 2>&1 | tail -1)
  else
    kb=$( { /usr/bin/time -f %M "$@" >/dev/null 2>/dev/null <"$source"; } 2>&1 | tail -1)
  fi
  printf '%-48s %8s KB\n' "$label" "$kb"
}
echo "peak resident memory of framedecode:"
peak "report, $bytes zeros from a pipe" /dev/zero "$framedecode"
peak "report, $bytes random bytes from a pipe" /dev/urandom "$framedecode"
peak "--diagram, $bytes zeros from a pipe" /dev/zero "$framedecode" --diagram
peak "--diagram, $bytes random bytes from a pipe" /dev/urandom "$framedecode" --diagram
peak "--svg /dev/null, $bytes zeros (sparse file)" "$scratch/zeros.bin" "$framedecode" --svg /dev/null -
peak "--svg /dev/null, $((bytes / 4)) random bytes (file)" "$scratch/random.bin" "$framedecode" --svg /dev/null -
peak "--vcd /dev/null, $bytes random bytes from a pipe" /dev/urandom "$framedecode" --vcd /dev/null
