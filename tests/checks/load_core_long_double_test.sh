#!/usr/bin/env bash
# The load core's arithmetic needs a long double with a significand of 64
# bits or more. A compiler whose long double is a double (32-bit ARM's, or
# g++ -mlong-double-64 here) must stop at the load core, with a message
# that names the significand, not the size of the type. Skipped (77) when
# the compiler has no such option (the arm64 cross compiler).
#   load_core_long_double_test.sh CXX CORE_DIR
set -uo pipefail
cxx=$1
core=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*"; exit 1; }

echo 'int x;' >"$work/empty.cpp"
if ! "$cxx" -std=c++20 -fsyntax-only -mlong-double-64 "$work/empty.cpp" >/dev/null 2>&1; then
  echo "SKIP: $cxx has no -mlong-double-64"
  exit 77
fi
# The core's own folder, and the wiring's table its lanes are checked against.
compile() { "$cxx" -std=c++20 -fsyntax-only -I"$core" -I"$core/wiring" "$@" "$core/load_core.cpp" >"$work/log" 2>&1; }

compile || fail "the load core does not compile as it is: $(cat "$work/log")"
! compile -mlong-double-64 || fail "the load core compiled with a long double of 53 significand bits"
grep -q 'long double has fewer than 64 significand bits' "$work/log" ||
  fail "the message does not say what is missing: $(cat "$work/log")"
grep -q '(53 >= 64)' "$work/log" || fail "the guard does not compare the significand's 53 bits with 64: $(cat "$work/log")"
echo "ok: a long double of 53 significand bits stops the build at the load core, saying why"
