#!/usr/bin/env bash
# clang-tidy (settings in .clang-tidy) and cppcheck over the product's
# sources; any finding fails. Exit 77 (skipped) when a tool is missing.
#   static_analysis.sh SOURCE_DIR BUILD_DIR
set -uo pipefail
src=$1
build=$2
command -v clang-tidy >/dev/null && command -v cppcheck >/dev/null || { echo "clang-tidy or cppcheck missing"; exit 77; }
[ -f "$build/compile_commands.json" ] || { echo "no compile_commands.json in $build"; exit 1; }
cd "$src"
# The product's sources; tests (GoogleTest macros) are left to the compilers.
mapfile -t sources < <(find core console chanset synthset decoder tools -name '*.cpp' \
                          ! -name '*_test.cpp' 2>/dev/null | sort)
status=0
printf '%s\n' "${sources[@]}" |
  xargs -P "$(nproc)" -n 2 clang-tidy -p "$build" --quiet 2>&1 |
  grep -v -E '^[0-9]+ warnings? (and [0-9]+ errors? )?generated|^Suppressed|^Use -header-filter|^Error while processing' |
  tee "$build/clang-tidy.log"
grep -q -E 'warning:|error:' "$build/clang-tidy.log" && status=1
includes=()
for d in core console chanset synthset decoder tools; do [ -d "$d" ] && includes+=(-I "$d"); done
cppcheck --enable=warning,performance,portability --std=c++20 --error-exitcode=1 --inline-suppr \
  --quiet "${includes[@]}" "${sources[@]}" || status=1
[ $status -eq 0 ] && echo "clang-tidy and cppcheck: clean over ${#sources[@]} files"
exit $status
