#!/usr/bin/env bash
# Adding a channel is one row in chanset/channel_table.h and a rebuild. This
# copies the source tree, appends one row to the copy's table, configures it
# without tests and builds only the new loader's simulated twin, then checks
# that the new program prints its line and sends its frame.
#   packaging_add_channel_test.sh SOURCE_DIR SCRATCH_DIR CXX_COMPILER FRAMEDECODE PROGRAMS_FILE
# PROGRAMS_FILE: the loaders of the table as the build read it, one a line
# (chanset_programs.txt in the build folder).
set -euo pipefail
src=$1
work=$2
cxx=$3
framedecode=$4
programs_file=$5
fail() { echo "FAIL: $*"; exit 1; }
# In a cross build CTest sets TARGET_EMULATOR to the command that runs the
# target's programs here (qemu-aarch64-static ...), and CMAKE_TOOLCHAIN_FILE,
# which the copy's configure takes up; natively both are empty.
read -ra emulator <<<"${TARGET_EMULATOR:-}"

rm -rf "$work"
"$(dirname "$0")/../../packaging/copy_tree.sh" "$src" "$work/src"

table=$work/src/chanset/channel_table.h
rows=$(wc -l <"$programs_file")
new=chanset$((rows + 1))
# The new channel, 433712.5 kHz, as the last row: just before the line that
# closes the table.
awk -v row="    {\"$new\", 433712.5f, \"o.k. for \", \" Mhz\"}," '
  /CHANNEL_TABLE\[\] = \{/ { open = 1 }
  open && /^};/ { print row; open = 0 }
  { print }' "$table" >"$table.new"
mv "$table.new" "$table"
grep -q "{\"$new\", 433712.5f" "$table" || fail "the row was not added"

cmake -S "$work/src" -B "$work/build" -G Ninja -DBUILD_TESTING=OFF -DCMAKE_BUILD_TYPE=Release \
      -DCMAKE_CXX_COMPILER="$cxx" >"$work/configure.log" 2>&1 || { cat "$work/configure.log"; fail "configure"; }
[ "$(tail -n1 "$work/build/chanset_programs.txt")" = "$new" ] ||
  fail "the build read the loaders [$(xargs <"$work/build/chanset_programs.txt")], not ending in $new"
cmake --build "$work/build" --target "${new}_sim" >"$work/build.log" 2>&1 || { cat "$work/build.log"; fail "build"; }
# The real program is a target of the same build, though not built here.
# (into a file: grep -q stopping early would break ninja's pipe)
cmake --build "$work/build" --target help >"$work/targets.txt" 2>&1 || fail "listing the targets"
grep -q "^$new:" "$work/targets.txt" || fail "no target $new for the real program"

status=0
"${emulator[@]}" "$work/build/sim/$new" >"$work/line" 3>"$work/port.bin" </dev/null || status=$?
[ $status -eq 0 ] || fail "$new: exit status $status"
printf 'o.k. for  433712.5  Mhz\r\n' | cmp -s - "$work/line" ||
  fail "$new printed: $(od -c "$work/line")"

# Transmit N 542 A 9, receive (412312.5 kHz) N 515 A 25.
expected="2 0 2 0 11 9 2 0 2 0 2 0 2 0 3 1 3 1 3 1 11 9 10 8 2 0 2 0 10 8 11 9 2 0 2 0 11 9 4 0"
actual=$(od -An -v -tu1 "$work/port.bin" | xargs)
[ "$actual" = "$expected" ] || fail "$new sent [$actual], not [$expected]"

decoded=$("${emulator[@]}" "$framedecode" "$work/port.bin") || fail "framedecode found trouble: $decoded"
grep -q "TX N=542  A=9    433712.5 kHz" <<<"$decoded" || fail "decoded: $decoded"
grep -q "RX N=515  A=25   412312.5 kHz, channel 433712.5 kHz" <<<"$decoded" || fail "decoded: $decoded"
echo "ok: $new prints its line and sends the frame of 433712.5 kHz"
