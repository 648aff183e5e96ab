#!/usr/bin/env bash
# framedecode's peak memory (maximum resident set size, /usr/bin/time) does
# not grow with the trace: each output on a trace and on one ten times as
# long gives the same peak. Zeros, BYTES/10 and BYTES of them; random bytes,
# BYTES/1000 and BYTES/100 (each random byte gives some 250 bytes of report,
# latches and troubles, so they are slow going). The report, --diagram and
# --vcd read from a pipe; --svg draws into /dev/null, which needs the
# trace's length ahead: a sparse file of zeros, a file of random bytes. Last,
# a capture: the VCD of the random bytes, read from a pipe. Each run is
# announced on standard error as it starts (on a terminal, in one line that
# each next one replaces), with the time since the start.
# The default, 100 MB, takes a minute or two; a gigabyte, some 8 minutes.
#   bench/framedecode_memory.sh [build-dir] [bytes]    (default build/default, 100000000)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=${1:-$here/../build/default}
bytes=${2:-100000000}
framedecode=$build/bin/framedecode
[ -x "$framedecode" ] || { echo "build first: $framedecode is missing" >&2; exit 2; }

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
zeros=("$((bytes / 10))" "$bytes")
random=("$((bytes / 1000))" "$((bytes / 100))")
for n in "${zeros[@]}"; do truncate -s "$n" "$scratch/zeros.$n"; done
for n in "${random[@]}"; do head -c "$n" /dev/urandom >"$scratch/random.$n"; done

runs=18
run=0
started=$SECONDS
progress() {
  run=$((run + 1))
  local line
  line=$(printf '[%d of %d runs, %d s] %s' "$run" "$runs" $((SECONDS - started)) "$*")
  if [ -t 2 ]; then printf '\r\033[K%s' "$line" >&2; else printf '%s\n' "$line" >&2; fi
}
done_progress() { if [ -t 2 ]; then printf '\r\033[K' >&2; fi; }

# The peak of one run, in KB, into $scratch/time: the trace file, pipe or
# file (how it reaches standard input), then the command; its output goes
# to /dev/null. /usr/bin/time's only child is framedecode: the pipe's
# writer is started by this shell.
peak() {
  local trace=$1 how=$2
  shift 2
  progress "$(basename "$1") ${*:2} <$(basename "$trace") ($how)"
  if [ "$how" = pipe ]; then
    /usr/bin/time -f %M -o "$scratch/time" "$@" >/dev/null 2>/dev/null < <(cat "$trace") || true
  else
    /usr/bin/time -f %M -o "$scratch/time" "$@" >/dev/null 2>/dev/null <"$trace" || true
  fi
}
# label, what the trace holds (zeros, random, capture), pipe or file, then
# the command: one row, the peaks on the shorter and the longer trace.
row() {
  local label=$1 kind=$2 how=$3 small large sizes
  shift 3
  if [ "$kind" = zeros ]; then sizes=("${zeros[@]}"); else sizes=("${random[@]}"); fi
  peak "$scratch/$kind.${sizes[0]}" "$how" "$@"
  small=$(tail -1 "$scratch/time")
  peak "$scratch/$kind.${sizes[1]}" "$how" "$@"
  large=$(tail -1 "$scratch/time")
  done_progress
  case $kind in
    zeros) kind="zeros" ;;
    random) kind="random bytes" ;;
    capture) kind="the VCD of random bytes" ;;
  esac
  printf '%-16s %-36s %7s KB %7s KB\n' "$label" "$kind, from a $how" "$small" "$large"
}

printf 'peak resident memory of framedecode, on %s and %s zeros, %s and %s random bytes:\n' \
  "${zeros[0]}" "${zeros[1]}" "${random[0]}" "${random[1]}"
row "report" zeros pipe "$framedecode"
row "report" random pipe "$framedecode"
row "--diagram" zeros pipe "$framedecode" --diagram
row "--diagram" random pipe "$framedecode" --diagram
row "--svg /dev/null" zeros file "$framedecode" --svg /dev/null -
row "--svg /dev/null" random file "$framedecode" --svg /dev/null -
row "--vcd /dev/null" zeros pipe "$framedecode" --vcd /dev/null
row "--vcd /dev/null" random pipe "$framedecode" --vcd /dev/null

# A capture read in pieces: the VCD of the random bytes (one step for each
# write that changes a line), piped in as an analyzer's file would come.
for n in "${random[@]}"; do
  "$framedecode" --vcd "$scratch/capture.$n" "$scratch/random.$n" >/dev/null 2>/dev/null || true
done
row "capture in" capture pipe "$framedecode"
echo "($((SECONDS - started)) s in all)"
