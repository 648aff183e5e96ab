#!/usr/bin/env bash
# lintian on the Debian package the build makes: any error or warning fails
# the test. Its report, informational tags included, is printed for the log.
#   packaging_lintian_test.sh CPACK BUILD_DIR LINTIAN
set -euo pipefail
cpack=$1
build=$2
lintian=$3
work=$build/lintian-test
fail() { echo "FAIL: $*"; exit 1; }

deb=$("$(dirname "$0")/../../packaging/build_package.sh" "$cpack" "$build" "$work")

status=0
"$lintian" --fail-on error,warning --display-info --info "$deb" >"$work/lintian.log" 2>&1 || status=$?
cat "$work/lintian.log"
! grep -E '^[EW]: ' "$work/lintian.log" || fail "lintian reports errors or warnings"
[ $status -eq 0 ] || fail "lintian exit status $status"
echo "ok: lintian reports no error and no warning on $(basename "$deb")"
