# Sourced by the packaging checks: lintian_clean LINTIAN FILE LOG runs
# lintian on a .deb or a .changes, prints its report (informational tags
# too) for the log, and fails on any error or warning.
lintian_clean() {
  local lintian=$1 file=$2 log=$3 status=0
  "$lintian" --fail-on error,warning --display-info --info "$file" >"$log" 2>&1 || status=$?
  cat "$log"
  ! grep -E '^[EW]: ' "$log" || fail "lintian reports errors or warnings"
  [ $status -eq 0 ] || fail "lintian exit status $status"
}
