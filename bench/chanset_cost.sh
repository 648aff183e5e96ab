#!/usr/bin/env bash
# Whole-process instruction count of a fixed-channel loader's run beside the
# floor: a static C program that makes the same console write and the same
# 40 one-byte port writes. Instructions, not seconds: repeatable run to run.
# Both run with an empty environment (env -i): the C library's start-up
# walks the whole environment, so its size would move the floor, and the
# ratio with it, from one shell to the next.
#   bench/chanset_cost.sh [build-dir]        (default build/default)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=${1:-$here/../build/default}
program=$build/sim/chanset1
[ -x "$program" ] || { echo "build first: $program is missing" >&2; exit 2; }
valgrind=$(command -v valgrind) || { echo "valgrind is needed" >&2; exit 2; }

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
cc -O2 -static -o "$scratch/floor" "$here/chanset_floor.c"

count() {
  env -i "$valgrind" --tool=callgrind --callgrind-out-file=/dev/null "$1" 3>/dev/null 2>&1 >/dev/null |
    sed -n 's/.*Collected : \([0-9]*\).*/\1/p'
}
floor=$(count "$scratch/floor")
loader=$(count "$program")
echo "floor (static C):     $floor instructions"
echo "sim/chanset1:         $loader instructions"
awk -v l="$loader" -v f="$floor" 'BEGIN { printf "ratio:                %.3f (target at most 1.3)\n", l / f }'
