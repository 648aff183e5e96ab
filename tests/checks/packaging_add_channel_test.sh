#!/usr/bin/env bash
# Adding a channel exactly as "Adding a channel" in
# docs/installing-and-packaging.md says, in a copy of the source tree: one
# row after the last, in the same one-line form, then the preset build. The
# new loader must print its line and send its frame, chanset(1) must list
# it, the package must hold it, and, with SUITE=suite, the copy's test suite
# must pass with the new row in place (but for this test itself, which
# would start again without end, the emulated PC, which runs the shipped
# loaders only and boots its guests anew, and the static analysis and
# fuzzers, which read the code and not the table).
#   packaging_add_channel_test.sh SOURCE_DIR SCRATCH_DIR PROGRAMS_FILE PRESET suite|nosuite
# PROGRAMS_FILE: the loaders of the table as the build read it, one a line
# (chanset_programs.txt in the build folder). PRESET is that page's default,
# or the cross build's own.
set -euo pipefail
src=$1
work=$2
programs_file=$3
preset=$4
suite=$5
fail() { echo "FAIL: $*"; exit 1; }
# In a cross build CTest sets TARGET_EMULATOR to the command that runs the
# target's programs here (qemu-aarch64-static ...); natively it is empty.
read -ra emulator <<<"${TARGET_EMULATOR:-}"

rm -rf "$work"
"$(dirname "$0")/../../packaging/copy_tree.sh" "$src" "$work/src"

table=$work/src/chanset/channel_table.h
rows=$(wc -l <"$programs_file")
new=chanset$((rows + 1))
# The page's row, as the last row: just before the line that closes the table.
awk -v row="    {\"$new\", 433712.5f, \"o.k. for \", \" Mhz\"}," '
  /CHANNEL_TABLE\[\] = \{/ { open = 1 }
  open && /^};/ { print row; open = 0 }
  { print }' "$table" >"$table.new"
mv "$table.new" "$table"
grep -q "{\"$new\", 433712.5f" "$table" || fail "the row was not added"

# The page's commands, from the copy's root: the default preset's configure
# (a fresh copy has no build folder yet), then the rebuild. A whole build
# and suite more, beside the suite this test is part of: at a lower
# priority and on half the cores, so that the tests around it keep theirs.
cd "$work/src"
jobs=$(( $(nproc) / 2 ))
[ $jobs -ge 2 ] || jobs=2
export CMAKE_BUILD_PARALLEL_LEVEL=$jobs
renice -n 10 $$ >/dev/null 2>&1 || true
cmake --preset "$preset" >"$work/configure.log" 2>&1 || { cat "$work/configure.log"; fail "cmake --preset $preset"; }
cmake --build --preset "$preset" >"$work/build.log" 2>&1 ||
  { tail -n 50 "$work/build.log"; fail "cmake --build --preset $preset"; }
build=$work/src/build/$preset
[ "$(tail -n1 "$build/chanset_programs.txt")" = "$new" ] ||
  fail "the build read the loaders [$(xargs <"$build/chanset_programs.txt")], not ending in $new"
[ -x "$build/bin/$new" ] || fail "no $build/bin/$new"

status=0
"${emulator[@]}" "$build/sim/$new" >"$work/line" 3>"$work/port.bin" </dev/null || status=$?
[ $status -eq 0 ] || fail "$new: exit status $status"
printf 'o.k. for  433712.5  Mhz\r\n' | cmp -s - "$work/line" ||
  fail "$new printed: $(od -c "$work/line")"

# Transmit N 542 A 9, receive (412312.5 kHz) N 515 A 25.
expected="2 0 2 0 11 9 2 0 2 0 2 0 2 0 3 1 3 1 3 1 11 9 10 8 2 0 2 0 10 8 11 9 2 0 2 0 11 9 4 0"
actual=$(od -An -v -tu1 "$work/port.bin" | xargs)
[ "$actual" = "$expected" ] || fail "$new sent [$actual], not [$expected]"
decoded=$("${emulator[@]}" "$build/bin/framedecode" "$work/port.bin") || fail "framedecode found trouble: $decoded"
grep -q "TX N=542  A=9    433712.5 kHz" <<<"$decoded" || fail "decoded: $decoded"
grep -q "RX N=515  A=25   412312.5 kHz, channel 433712.5 kHz" <<<"$decoded" || fail "decoded: $decoded"
grep -qF "\\fB$new\\fP" "$build/man/chanset.1" || fail "chanset(1) has no row for $new"
echo "ok: $new prints its line, sends the frame of 433712.5 kHz and has its row in chanset(1)"

# "--target package then puts it in the package."
cmake --build --preset "$preset" --target package >"$work/package.log" 2>&1 ||
  { tail -n 30 "$work/package.log"; fail "the package target"; }
debs=("$build"/synthloader_*.deb)
# (into a file: grep -q stopping early would break dpkg-deb's pipe)
dpkg-deb -c "${debs[0]}" >"$work/contents"
grep -q "/usr/bin/$new\$" "$work/contents" || fail "the package has no /usr/bin/$new"
echo "ok: the package holds $new"

if [ "$suite" = suite ]; then
  # Static analysis and the fuzzers read the code, not the table: left to the suite around this test.
  ctest --preset "$preset" -j "$jobs" -E '^(packaging_add_channel|emulated_pc|static_analysis|fuzz_.*)$' \
        >"$work/suite.log" 2>&1 ||
    { grep -E 'Failed|FAIL|\*\*\*' "$work/suite.log" | head -n 40; fail "the suite fails with $new in the table"; }
  echo "ok: the suite passes with $new in the table ($(grep -o '[0-9]*% tests passed.*' "$work/suite.log" || true))"
fi
