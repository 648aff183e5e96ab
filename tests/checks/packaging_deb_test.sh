#!/usr/bin/env bash
# Builds the Debian package, unpacks it into a scratch root (dpkg -x) and
# checks what it holds: exactly the real programs of the build's loaders and
# framedecode in usr/bin, the loaders' simulated twins in
# usr/libexec/synthloader, a manual page for each program, the documents,
# stripped binaries, no dependency; that a dry run through an installed twin
# loads what framedecode expects; and that each installed loader, on a
# machine without a parallel port, refuses as it should: exit status 1, one
# line on standard error naming /dev/parport0, nothing on standard output.
#   packaging_deb_test.sh CPACK BUILD_DIR LOADER...
# LOADER...: the build's loaders (synthset and one per channel table row).
# Exit 77 (skipped) when the machine has a parallel port: the installed
# programs would then really load it.
set -euo pipefail
cpack=$1
build=$2
shift 2
loaders=("$@")
work=$build/packaging-test
rm -rf "$work"
mkdir -p "$work"
fail() { echo "FAIL: $*"; exit 1; }
# In a cross build CTest sets TARGET_EMULATOR to the command that runs the
# target's programs here (qemu-aarch64-static ...); natively it is empty.
read -ra emulator <<<"${TARGET_EMULATOR:-}"

deb=$("$(dirname "$0")/../../packaging/build_package.sh" "$cpack" "$build" "$work/out")
echo "package: $(basename "$deb")"

# Control fields: no dependency of any kind, the architecture of the
# programs (natively the build machine's).
control=$(dpkg-deb -f "$deb")
for field in Depends Pre-Depends Recommends; do
  ! grep -q "^$field:" <<<"$control" || fail "the package declares $field"
done
architecture=$(dpkg-deb -f "$deb" Architecture)
[ ${#emulator[@]} -gt 0 ] || [ "$architecture" = "$(dpkg --print-architecture)" ] || fail "wrong architecture"
# The project's own name, as LICENSE gives its holder.
holder=$(sed -n 's/^Copyright (c) [0-9]* //p' "$(dirname "$0")/../../LICENSE")
[[ "$(dpkg-deb -f "$deb" Maintainer)" == "$holder <"*@*">" ]] ||
  fail "the maintainer is [$(dpkg-deb -f "$deb" Maintainer)], not [$holder <address>]"
[ -n "$(dpkg-deb -f "$deb" Description)" ] || fail "no description"

root=$work/root
dpkg -x "$deb" "$root"

# Exactly the programs the build makes now: whatever else lies in its
# folders (a program of a row since removed) stays out.
sorted() { printf '%s\n' "$@" | sort; }
listing() { (cd "$1" && ls | sort); }
[ "$(listing "$root/usr/bin")" = "$(sorted framedecode "${loaders[@]}")" ] ||
  fail "usr/bin holds [$(listing "$root/usr/bin" | xargs)], the build's programs are [framedecode ${loaders[*]}]"
twins=$root/usr/libexec/synthloader
[ "$(listing "$twins")" = "$(sorted "${loaders[@]}")" ] ||
  fail "usr/libexec/synthloader holds [$(listing "$twins" | xargs)], the loaders are [${loaders[*]}]"
dpkg-deb -c "$deb" | awk '{print $NF}' >"$work/contents"
! grep -E '(^|/)sim/|_sim$' "$work/contents" || fail "a build folder's name is in the package"

# Every program has its manual page; the documents Debian asks for are there.
for p in framedecode "${loaders[@]}"; do
  [ -e "$root/usr/share/man/man1/$p.1.gz" ] || fail "no manual page for $p"
done
doc=$root/usr/share/doc/synthloader
[ -s "$doc/copyright" ] && [ -s "$doc/changelog.gz" ] || fail "no copyright or changelog in $doc"
gzip -t "$doc/changelog.gz" || fail "the changelog is not gzip"
grep -q '^License: Expat' "$doc/copyright" || fail "the copyright file names no Expat licence"
[ -s "$root/usr/share/lintian/overrides/synthloader" ] || fail "no lintian overrides"

# Stripped: no symbol table, no .comment, no .note section in any program;
# each program is for the package's architecture.
for f in "$root"/usr/bin/* "$twins"/*; do
  sections=$(readelf -SW "$f") || fail "$f is not an ELF file"
  machine=$(readelf -hW "$f" | sed -n 's/^ *Machine: *//p')
  case $architecture:$machine in
    amd64:*X86-64 | arm64:AArch64) ;;
    *) fail "$f is a program for $machine, the package is for $architecture" ;;
  esac
  ! grep -qE ' \.(symtab|comment|note) ' <<<"$sections" || fail "$f is not stripped: $(grep -E ' \.(symtab|comment|note) ' <<<"$sections")"
done

# A dry run with the installed files alone: a twin's frame, decoded by the
# installed framedecode.
"${emulator[@]}" "$twins/chanset1" 3>"$work/frame.bin" >"$work/line" </dev/null || fail "the installed twin of chanset1 failed"
printf 'Impostata frequenza  433425  Mhz...\r\n' | cmp -s - "$work/line" || fail "twin printed $(od -c "$work/line")"
decoded=$("${emulator[@]}" "$root/usr/bin/framedecode" "$work/frame.bin") || fail "framedecode: $decoded"
grep -q 'TX N=541  A=50   433425 kHz' <<<"$decoded" || fail "decoded: $decoded"
printf '0\r433425\r' | "${emulator[@]}" "$twins/synthset" 3>"$work/synthset.bin" >"$work/synthset.out" ||
  fail "the installed twin of synthset failed"
decoded=$("${emulator[@]}" "$root/usr/bin/framedecode" "$work/synthset.bin") || fail "framedecode: $decoded"
grep -q 'RX N=515  A=2    412025 kHz, channel 433425 kHz' <<<"$decoded" || fail "decoded: $decoded"

if [ -e /dev/parport0 ]; then
  echo "SKIPPED: this machine has /dev/parport0; the installed loaders would load it"
  exit 77
fi
# Without CAP_SYS_RAWIO a run as root cannot reach the port by direct I/O
# either, so the test never drives a real port.
guard=()
if [ "$(id -u)" = 0 ] && command -v setpriv >/dev/null; then
  guard=(setpriv --inh-caps=-sys_rawio --bounding-set=-sys_rawio --)
fi
for p in "${loaders[@]}"; do
  status=0
  "${guard[@]}" "${emulator[@]}" "$root/usr/bin/$p" </dev/null >"$work/$p.out" 2>"$work/$p.err" 3>/dev/null || status=$?
  [ $status -eq 1 ] || fail "$p: exit status $status, not 1"
  [ ! -s "$work/$p.out" ] || fail "$p wrote on standard output: $(od -c "$work/$p.out" | head -3)"
  [ "$(wc -l <"$work/$p.err")" -eq 1 ] || fail "$p: standard error is not one line: $(cat "$work/$p.err")"
  [ "$(tail -c1 "$work/$p.err" | od -An -c | tr -d ' ')" = '\n' ] || fail "$p: the refusal does not end its line"
  grep -q /dev/parport0 "$work/$p.err" || fail "$p: the refusal does not name /dev/parport0: $(cat "$work/$p.err")"
done
"${emulator[@]}" "$root/usr/bin/framedecode" --help >/dev/null || fail "the installed framedecode does not run"
echo "ok: ${#loaders[@]} loaders and their twins; the twins load, the loaders refuse without a port; $(wc -l <"$work/contents") entries"
