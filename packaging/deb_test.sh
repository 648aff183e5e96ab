#!/usr/bin/env bash
# Builds the Debian package, unpacks it into a scratch root (dpkg -x) and
# checks what it holds: the real programs and their manual pages, no
# simulated twin, no dependency; and that each installed loader, on a machine
# without a parallel port, refuses as it should: exit status 1, one line on
# standard error naming /dev/parport0, nothing on standard output.
#   deb_test.sh CPACK BUILD_DIR
# Exit 77 (skipped) when the machine has a parallel port: the installed
# programs would then really load it.
set -euo pipefail
cpack=$1
build=$2
work=$build/packaging-test
rm -rf "$work"
mkdir -p "$work"
fail() { echo "FAIL: $*"; exit 1; }

"$cpack" --config "$build/CPackConfig.cmake" -B "$work/out" >"$work/cpack.log" 2>&1 ||
  { cat "$work/cpack.log"; fail "cpack did not build the package"; }
shopt -s nullglob
debs=("$work"/out/*.deb)
[ ${#debs[@]} -eq 1 ] || fail "expected one .deb, found ${#debs[@]}"
deb=${debs[0]}
echo "package: $(basename "$deb")"

# Control fields: no dependency of any kind, the build machine's architecture.
control=$(dpkg-deb -f "$deb")
for field in Depends Pre-Depends Recommends; do
  ! grep -q "^$field:" <<<"$control" || fail "the package declares $field"
done
[ "$(dpkg-deb -f "$deb" Architecture)" = "$(dpkg --print-architecture)" ] || fail "wrong architecture"
[ -n "$(dpkg-deb -f "$deb" Maintainer)" ] || fail "no maintainer"
[ -n "$(dpkg-deb -f "$deb" Description)" ] || fail "no description"

root=$work/root
dpkg -x "$deb" "$root"

# Exactly the real programs of the build, and nothing from the twins' folder.
expected=$(cd "$build/bin" && ls | sort)
installed=$(cd "$root/usr/bin" && ls | sort)
[ "$installed" = "$expected" ] || fail "usr/bin holds [$installed], the build's real programs are [$expected]"
dpkg-deb -c "$deb" | awk '{print $NF}' >"$work/contents"
! grep -E '(^|/)sim/|_sim$' "$work/contents" || fail "a simulated twin is in the package"
loaders=()
for p in $installed; do
  [ "$p" = framedecode ] || loaders+=("$p")
done
[ ${#loaders[@]} -ge 8 ] || fail "only ${#loaders[@]} loaders in the package"

# Every program has its manual page.
for p in $installed; do
  [ -e "$root/usr/share/man/man1/$p.1.gz" ] || fail "no manual page for $p"
done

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
  "${guard[@]}" "$root/usr/bin/$p" </dev/null >"$work/$p.out" 2>"$work/$p.err" 3>/dev/null || status=$?
  [ $status -eq 1 ] || fail "$p: exit status $status, not 1"
  [ ! -s "$work/$p.out" ] || fail "$p wrote on standard output: $(od -c "$work/$p.out" | head -3)"
  [ "$(wc -l <"$work/$p.err")" -eq 1 ] || fail "$p: standard error is not one line: $(cat "$work/$p.err")"
  [ "$(tail -c1 "$work/$p.err" | od -An -c | tr -d ' ')" = '\n' ] || fail "$p: the refusal does not end its line"
  grep -q /dev/parport0 "$work/$p.err" || fail "$p: the refusal does not name /dev/parport0: $(cat "$work/$p.err")"
done
"$root/usr/bin/framedecode" --help >/dev/null || fail "the installed framedecode does not run"
echo "ok: ${#loaders[@]} loaders refuse without a port; $(wc -l <"$work/contents") entries, no twin"
