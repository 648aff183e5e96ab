#!/usr/bin/env bash
# The Debian source package in debian/: dpkg-buildpackage -us -uc, from a
# copy of the tracked files, builds the same binary package as the build's
# own (cpack): the same control fields (Installed-Size aside: Debian's build
# flags make the programs a few bytes apart), the same files with the same
# modes, owners and link targets; and lintian reports no error and no
# warning on the source or the binary package.
#   packaging_source_test.sh CPACK BUILD_DIR LINTIAN
# Exit 77 (skipped) when dpkg-buildpackage or debhelper is missing.
set -euo pipefail
cpack=$1
build=$2
lintian=$3
here=$(dirname "$0")
work=$build/packaging-source-test
fail() { echo "FAIL: $*"; exit 1; }
# shellcheck source=lintian_clean.sh
. "$here/lintian_clean.sh"
command -v dpkg-buildpackage >/dev/null && command -v dh >/dev/null ||
  { echo "dpkg-buildpackage or debhelper missing (Debian: dpkg-dev, debhelper)"; exit 77; }

rm -rf "$work"
mkdir -p "$work"
deb=$("$here/../../packaging/build_package.sh" "$cpack" "$build" "$work/cpack")
"$here/../../packaging/copy_tree.sh" "$here/../.." "$work/source/synthloader"
(cd "$work/source/synthloader" && dpkg-buildpackage -us -uc) >"$work/build.log" 2>&1 ||
  { tail -40 "$work/build.log"; fail "dpkg-buildpackage -us -uc failed"; }
shopt -s nullglob
built=("$work"/source/*.deb)
[ ${#built[@]} -eq 1 ] || fail "dpkg-buildpackage made ${#built[@]} binary packages: ${built[*]##*/}"
changes=("$work"/source/*.changes)
echo "built: ${built[0]##*/} and ${changes[0]##*/}"

fields() { dpkg-deb -f "$1" | grep -v -e '^Installed-Size:' -e '^$' | sort; }
diff <(fields "$deb") <(fields "${built[0]}") >"$work/fields.diff" ||
  { cat "$work/fields.diff"; fail "the control fields differ (< cpack, > dpkg-buildpackage)"; }
# Mode, owner, path and link target; the top folder "./" only dpkg-deb lists.
files() { dpkg-deb -c "$1" | awk '{print $1, $2, $6, $7, $8}' | grep -v ' \./ *$' | sort; }
diff <(files "$deb") <(files "${built[0]}") >"$work/files.diff" ||
  { cat "$work/files.diff"; fail "the files differ (< cpack, > dpkg-buildpackage)"; }

lintian_clean "$lintian" "${changes[0]}" "$work/lintian.log"
echo "ok: debian/ builds the package the build makes ($(files "$deb" | wc -l) entries alike), lintian-clean as source and binary"
