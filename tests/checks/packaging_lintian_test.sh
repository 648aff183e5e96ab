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
# shellcheck source=lintian_clean.sh
. "$(dirname "$0")/lintian_clean.sh"

deb=$("$(dirname "$0")/../../packaging/build_package.sh" "$cpack" "$build" "$work")

lintian_clean "$lintian" "$deb" "$work/lintian.log"
echo "ok: lintian reports no error and no warning on $(basename "$deb")"
