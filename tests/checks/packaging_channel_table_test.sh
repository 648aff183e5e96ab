#!/usr/bin/env bash
# The channel table as the build reads it, in copies of the source tree:
#  1. rows not of the documented form, names that are no plain file names
#     or already a target's, and frequencies whose counter values do not fit
#     their fields, fail the configure with a message naming the row; rows
#     at the bounds (21400 kHz, the last value below 819200 kHz) do not;
#  2. a name with a hyphen is a plain file name: every program is its own row;
#  3. the packager's build (the preset programs: BUILD_TESTING=OFF,
#     Release) looks for no test tool, builds the programs (one a row,
#     synthset and framedecode) and their twins and installs them, the twins
#     in libexec/synthloader;
#  4. after a row is removed and the build rerun, no program of it is left
#     in the build folder, the installation or the package.
#   packaging_channel_table_test.sh SOURCE_DIR SCRATCH_DIR CXX_COMPILER CPACK
set -euo pipefail
src=$1
work=$2
cxx=$3
cpack=$4
here=$(cd "$(dirname "$0")/../../packaging" && pwd)  # its copy and build scripts
fail() { echo "FAIL: $*"; exit 1; }
generator=()
# In a cross build CTest sets TARGET_EMULATOR to the command that runs the
# target's programs here (qemu-aarch64-static ...), and CMAKE_TOOLCHAIN_FILE,
# which each copy's configure takes up; natively both are empty.
read -ra emulator <<<"${TARGET_EMULATOR:-}"
command -v ninja >/dev/null && generator=(-G Ninja)

rm -rf "$work"
"$here/copy_tree.sh" "$src" "$work/pristine"
row5='    {"chanset5", 433475.0f, "o.k. for ", " Mhz"},'
grep -qxF "$row5" "$work/pristine/chanset/channel_table.h" || fail "the table has no row [$row5]"
row5_line=$(grep -nxF "$row5" "$work/pristine/chanset/channel_table.h" | cut -d: -f1)

# A copy of the tree in $work/$1 whose chanset5 row is replaced by the text $2
# (several lines when it holds line feeds).
copy_with_row5() {
  rm -rf "${work:?}/$1"
  cp -a "$work/pristine" "$work/$1"
  ROW="$2" awk -v old="$row5" '$0 == old { print ENVIRON["ROW"]; next } { print }' \
    "$work/pristine/chanset/channel_table.h" >"$work/$1/chanset/channel_table.h"
}
configure() {  # configure SOURCE BUILD [options...]
  local s=$1 b=$2
  shift 2
  cmake -S "$s" -B "$b" "${generator[@]}" -DBUILD_TESTING=OFF -DCMAKE_BUILD_TYPE=Release \
        -DCMAKE_CXX_COMPILER="$cxx" "$@"
}

# 1. Each bad row: what stands in place of chanset5's row, and what the
# message must say besides the row's place and text.
bad_rows=(
  '    {"chan/set5", 433475.0f, "o.k. for ", " Mhz"},|is not a plain file name'
  '    {"chan set5", 433475.0f, "o.k. for ", " Mhz"},|is not a plain file name'
  '    {"-chanset5", 433475.0f, "o.k. for ", " Mhz"},|is not a plain file name'
  '    {"..", 433475.0f, "o.k. for ", " Mhz"},|is not a plain file name'
  '    {"", 433475.0f, "o.k. for ", " Mhz"},|is not a plain file name'
  '    {"chanset4", 433475.0f, "o.k. for ", " Mhz"},|already a program named chanset4'
  '    {"synthset", 433475.0f, "o.k. for ", " Mhz"},|already a program named synthset'
  '    {"chanset5", 433475, "o.k. for ", " Mhz"},|is not of the form'
  '    {"chanset5", 433475.0f, "o.k. for ", " Mhz"}, {"chanset9", 433712.5f, "o.k. for ", " Mhz"},|is not of the form'
  '    {"chanset5", 433475.0f, "o.k. \"for ", " Mhz"},|is not of the form'
  '    {"chanset5", 433475.0f, "o.k. for\x20", " Mhz"},|a backslash'
  '    {"chanset5", 433475.0f, "o.k. for", " Mhz"},|must end with a blank'
  '    {"chanset5", 433475.0f, "o.k. for ", "Mhz"},|must end with a blank'
  '    {"chanset", 433475.0f, "o.k. for ", " Mhz"},|already a program named chanset'
  '    {"core", 433475.0f, "o.k. for ", " Mhz"},|already has a target named core'
  '    {"synthset_sim", 433475.0f, "o.k. for ", " Mhz"},|already has a target named synthset_sim'
  '    {"chanset4_sim", 433475.0f, "o.k. for ", " Mhz"},|already has a target named chanset4_sim'
  '    {"all", 433475.0f, "o.k. for ", " Mhz"},|already has a target named all'
  '    {"chanset5", 2000000000000.0f, "o.k. for ", " Mhz"},|cannot be loaded'
  '    {"chanset5", 1234567890123456789012345678901234567890.0f, "o.k. for ", " Mhz"},|cannot be loaded'
  '    {"chanset5", 819199.96875f, "o.k. for ", " Mhz"},|cannot be loaded'
  '    {"chanset5", 21399.999f, "o.k. for ", " Mhz"},|cannot be loaded'
  '    {"chanset5", 0.0f, "o.k. for ", " Mhz"},|cannot be loaded'
)
case_number=0
for case in "${bad_rows[@]}"; do
  case_number=$((case_number + 1))
  row=${case%|*}
  expected=${case##*|}
  copy_with_row5 bad "$row"
  if configure "$work/bad" "$work/bad-build" >"$work/bad.log" 2>&1; then
    fail "configure accepted the row [$row]"
  fi
  log=$(tr -s ' \n' ' ' <"$work/bad.log")
  grep -qF "channel_table.h:$row5_line:" <<<"$log" || fail "the message does not name line $row5_line: $log"
  grep -qF "$(tr -s ' ' <<<"$row")" <<<"$log" || fail "the message does not show the row [$row]: $log"
  grep -qF "$expected" <<<"$log" || fail "the message for [$row] does not say '$expected': $log"
  rm -rf "$work/bad-build"
done
# A row split over two lines is named by its first line.
copy_with_row5 bad "$(printf '    {"chanset5", 433475.0f,\n     "o.k. for ", " Mhz"},')"
if configure "$work/bad" "$work/bad-build" >"$work/bad.log" 2>&1; then
  fail "configure accepted a row split over two lines"
fi
grep -qF "channel_table.h:$row5_line:" "$work/bad.log" || fail "the split row is not named: $(cat "$work/bad.log")"
echo "ok: $((case_number + 1)) bad rows refused at configure, each named"
# The bounds themselves are channels: 21400 kHz puts the receive synthesizer
# at 0, 819199.9375 kHz (single precision's last step below 819200) the
# transmit N counter at 1023.
for khz in 21400.0f 819199.9375f; do
  copy_with_row5 edge "    {\"chanset5\", $khz, \"o.k. for \", \" Mhz\"},"
  configure "$work/edge" "$work/edge-build" >"$work/edge.log" 2>&1 || fail "configure refused $khz: $(cat "$work/edge.log")"
  rm -rf "$work/edge-build"
done
echo "ok: rows at 21400 kHz and 819199.9375 kHz configure"

# 2. chanset5 renamed chan-set5, and texts holding the characters the
# build's own reading gives a meaning to (; [ ] < and its placeholders):
# each program prints its own row's line, and chanset(1) shows it.
copy_with_row5 hyphen '    {"chan-set5", 433475.0f, "o.k.; <semicolon> [for] ", " Mhz<less>;"},'
configure "$work/hyphen" "$work/hyphen-build" >"$work/hyphen.log" 2>&1 ||
  { cat "$work/hyphen.log"; fail "configure refused the name chan-set5"; }
cmake --build "$work/hyphen-build" --target man_pages >"$work/hyphen-build.log" 2>&1 ||
  { cat "$work/hyphen-build.log"; fail "the build with chan-set5"; }
chan_set5_line='o.k.; <semicolon> [for]  433475  Mhz<less>;'
for expect in "chan-set5|$chan_set5_line" "chanset6|o.k. for  436037.5  Mhz" "chanset8|o.k. for  432525  Mhz"; do
  program=${expect%%|*}
  "${emulator[@]}" "$work/hyphen-build/sim/$program" 3>/dev/null </dev/null >"$work/line" || fail "$program failed"
  printf '%s\r\n' "${expect#*|}" | cmp -s - "$work/line" || fail "$program printed $(od -c "$work/line")"
done
[ "$(sed -n 5p "$work/hyphen-build/chanset_programs.txt")" = chan-set5 ] || fail "chan-set5 is not the fifth loader"
# The manual page's row: the name, the number alone, the whole line.
if command -v groff >/dev/null; then
  page=$(groff -t -man -Tutf8 -ww "$work/hyphen-build/man/chanset.1" 2>&1 | sed 's/.\x08//g')
  page_row=$(grep -E '^ *chan-set5 +433475 ' <<<"$page" || true)
  [[ "$page_row" == *" $chan_set5_line" ]] ||
    fail "chanset(1) does not show chan-set5's row [$chan_set5_line]: [$page_row]"
fi
echo "ok: with chan-set5 in row 5, its texts holding ; [ ] <, every loader prints its own row's line"

# 3. The packager's build as the README's Quick start makes it, by the
# preset programs from the copy's root: a fresh folder, Release, no testing.
copy_with_row5 plain "$row5"
plain_build=$work/plain/build/programs
# The test libraries hidden, as on a machine that has none of them.
(cd "$work/plain" && cmake --preset programs -DCMAKE_CXX_COMPILER="$cxx" -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON \
   -DCMAKE_DISABLE_FIND_PACKAGE_benchmark=ON -DCMAKE_DISABLE_FIND_PACKAGE_Threads=ON) >"$work/plain.log" 2>&1 ||
  { cat "$work/plain.log"; fail "the packager's configure"; }
grep -q '^BUILD_TESTING:BOOL=OFF$' "$plain_build/CMakeCache.txt" || fail "the preset programs builds the tests"
# It looked for no tool of the tests, so none of them has to be there.
for entry in GTest_DIR benchmark_DIR SYNTH_CLANGXX SYNTH_CLANG_TIDY SYNTH_CPPCHECK SYNTH_GROFF SYNTH_LINTIAN \
             SYNTH_EMULATED_PC_KERNEL_DIR SYNTH_QEMU SYNTH_BUSYBOX SYNTH_CPIO; do
  ! grep -q "^$entry:" "$plain_build/CMakeCache.txt" ||
    fail "the packager's configure looked for $entry: $(grep "^$entry:" "$plain_build/CMakeCache.txt")"
done
cmake --build "$plain_build" >"$work/plain-build.log" 2>&1 || { cat "$work/plain-build.log"; fail "the packager's build"; }
loaders=$(xargs <"$plain_build/chanset_programs.txt")
expected_bin=$(printf '%s\n' framedecode synthset $loaders | sort | xargs)
[ "$(ls "$plain_build/bin" | xargs)" = "$expected_bin" ] ||
  fail "bin/ holds [$(ls "$plain_build/bin" | xargs)], not [$expected_bin]"
[ "$(wc -w <<<"$expected_bin")" -eq $(($(grep -c '^ *{"' "$work/plain/chanset/channel_table.h") + 2)) ] ||
  fail "not the table's loaders, synthset and framedecode: $expected_bin"
cmake --install "$plain_build" --strip --prefix "$work/plain-install" >"$work/plain-install.log" 2>&1 ||
  { cat "$work/plain-install.log"; fail "the install"; }
[ "$(ls "$work/plain-install/bin" | xargs)" = "$expected_bin" ] || fail "installed bin/: $(ls "$work/plain-install/bin")"
[ "$(ls "$work/plain-install/libexec/synthloader" | xargs)" = "$(printf '%s\n' synthset $loaders | sort | xargs)" ] ||
  fail "installed twins: $(ls "$work/plain-install/libexec/synthloader" | xargs)"
[ ! -e "$work/plain-install/share/lintian" ] || fail "a plain install holds lintian's overrides, which only the package needs"
echo "ok: the packager's build makes and installs the $(wc -w <<<"$expected_bin") programs and their twins"

# 4. chanset8's row removed; the build reconfigures by itself.
grep -vF '{"chanset8",' "$work/plain/chanset/channel_table.h" >"$work/table.new"
mv "$work/table.new" "$work/plain/chanset/channel_table.h"
cmake --build "$plain_build" >"$work/removed-build.log" 2>&1 || { cat "$work/removed-build.log"; fail "the build without chanset8"; }
! grep -qx chanset8 "$plain_build/chanset_programs.txt" || fail "the build still reads chanset8"
for left in bin/chanset8 sim/chanset8 man/chanset8.1.gz; do
  [ ! -e "$plain_build/$left" ] && [ ! -L "$plain_build/$left" ] || fail "$left is left in the build folder"
done
grep -q chanset8 "$plain_build/man/chanset.1" && fail "chanset(1) still lists chanset8"
deb=$("$here/build_package.sh" "$cpack" "$plain_build" "$work/package")
dpkg-deb -c "$deb" >"$work/contents"
! grep chanset8 "$work/contents" || fail "the package still holds chanset8"
grep -q '/usr/bin/chanset7$' "$work/contents" || fail "the package lost chanset7"
echo "ok: chanset8's row removed, nothing of it is left in the build folder or the package"
