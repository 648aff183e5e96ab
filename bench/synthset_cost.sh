#!/usr/bin/env bash
# What synthset costs.
#  1. Throughput: 100,000 cycles of answers in a file on standard input,
#     standard output to /dev/null, the simulated port on fd 3 to /dev/null:
#     cycles per second, then the system calls per cycle by strace -c -f.
#  2. Typing: bytes written to the terminal for one key, in a real terminal
#     (tmux): a character appended at the end of a line, one inserted at the
#     start of a 200-character line, one deleted there.
#   bench/synthset_cost.sh [build-dir]        (default build/default)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "${1:-$here/../build/default}" && pwd)
program=$build/sim/synthset
[ -x "$program" ] || { echo "build first: $program is missing" >&2; exit 2; }
for tool in strace tmux; do
  command -v $tool >/dev/null || { echo "$tool is needed" >&2; exit 2; }
done
scratch=$(mktemp -d)
socket=synthset-bench-$$
trap 'tmux -L "$socket" kill-server 2>/dev/null || true; rm -rf "$scratch"' EXIT

cycles=100000
answers=$scratch/answers
awk -v n=$cycles 'BEGIN { for (i = 0; i < n; i++) printf "0\r433425\r" }' > "$answers"

echo "== $cycles cycles from a file, output to /dev/null"
start=$(date +%s.%N)
"$program" < "$answers" > /dev/null 3> /dev/null
end=$(date +%s.%N)
awk -v s="$start" -v e="$end" -v n=$cycles \
  'BEGIN { printf "time %.3f s, %.0f cycles per second\n", e - s, n / (e - s) }'

# strace slows every call down a lot: a tenth of the cycles is enough to count.
traced=$((cycles / 10))
head -c $((traced * 9)) "$answers" > "$scratch/answers.traced"
strace -c -f -o "$scratch/calls" "$program" < "$scratch/answers.traced" > /dev/null 3> /dev/null
awk -v n=$traced '
  $NF ~ /^(write|read|ppoll)$/ { calls[$NF] = $4 }
  $NF == "total" { total = $4 }
  END {
    printf "system calls per cycle (%d cycles traced): %.3f in all\n", n, total / n
    printf "  write %.3f (40 port bytes and the console operations)\n", calls["write"] / n
    printf "  read  %.4f, ppoll %.4f\n", calls["read"] / n, calls["ppoll"] / n
  }' "$scratch/calls"

echo "== bytes written to the terminal per key (tmux, 80x25)"
log=$scratch/writes
tmux -L "$socket" -f /dev/null new-session -d -x 80 -y 25 \
  "strace -f -e trace=write -e signal=none -o $log $program 3>/dev/null; sleep 60"
pane_row() { tmux -L "$socket" capture-pane -p -t 0 | sed -n "$1p"; }
wait_row() {
  for _ in $(seq 250); do
    [[ "$(pane_row "$1")" == "$2"* ]] && return 0
    sleep 0.02
  done
  echo "timed out waiting for row $1: $2" >&2
  exit 1
}
writes() { grep -c '^[0-9]* *write(1,' "$log" || true; }
last_write() { grep '^[0-9]* *write(1,' "$log" | tail -1 | sed 's/.*= \([0-9]*\)$/\1/'; }
key_cost() {  # label, keys..., then waits for one more console write
  local label=$1
  shift
  local before
  before=$(writes)
  tmux -L "$socket" send-keys -t 0 "$@"
  for _ in $(seq 250); do
    [ "$(writes)" -gt "$before" ] && break
    sleep 0.02
  done
  sleep 0.1
  printf '  %-44s %s bytes in %s write(s)\n' "$label" "$(last_write)" $(( $(writes) - before ))
}
wait_row 1 "Shift (kHz)     ?"
line=$(printf '%0200d' 0)
tmux -L "$socket" send-keys -t 0 -l "$line"
wait_row 3 "000"
sleep 0.2
key_cost "append a character at the end (floor 1)" -l 1
tmux -L "$socket" send-keys -t 0 BSpace Home Insert
sleep 0.2
key_cost "insert one at the start (floor: 201 moved)" -l 7
tmux -L "$socket" send-keys -t 0 Left
sleep 0.2
key_cost "delete it again (floor: 200 moved, 1 blank)" Delete
