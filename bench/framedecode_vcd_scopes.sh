#!/usr/bin/env bash
# framedecode on VCD headers that nest scopes without end: the time and the
# peak memory (maximum resident set size, /usr/bin/time) must grow with the
# file at most in proportion, however deep the nesting and however many
# signals stand inside it. Each header holds DEPTH nested scopes of
# 4,000-byte names with a $var in every tenth, then the four port lines
# at the top; the capture after it is one frame.
#   bench/framedecode_vcd_scopes.sh [build-dir]        (default build/default)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=${1:-$here/../build/default}
framedecode=$build/bin/framedecode
[ -x "$framedecode" ] || { echo "build first: $framedecode is missing" >&2; exit 2; }
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

# make DEPTH FILE
make() {
  awk -v depth="$1" 'BEGIN {
    name = sprintf("%4000s", ""); gsub(/ /, "s", name)
    for (i = 0; i < depth; i++) {
      printf "$scope module %s%d $end\n", name, i
      if (i % 10 == 0) printf "$var wire 1 %% V%d $end\n", i
    }
    for (i = 0; i < depth; i++) print "$upscope $end"
    print "$var wire 1 ! D0 $end $var wire 1 \" D1 $end $var wire 1 # D2 $end $var wire 1 $ D3 $end"
    print "$enddefinitions $end"
    print "#0 0! 0\" 0# 0$"
    print "#10"
  }' >"$2"
}

printf '%-10s %12s %10s %12s\n' depth "file bytes" seconds "peak KB"
for depth in 10000 40000 100000; do
  make "$depth" "$scratch/scopes.vcd"
  size=$(stat -c %s "$scratch/scopes.vcd")
  /usr/bin/time -f '%e %M' -o "$scratch/time" "$framedecode" "$scratch/scopes.vcd" >/dev/null 2>&1 || true
  read -r seconds kb < <(tail -1 "$scratch/time")
  printf '%-10s %12s %10s %12s\n' "$depth" "$size" "$seconds" "$kb"
done
