#!/usr/bin/env bash
# clang-tidy (checks in .clang-tidy) and cppcheck over the product's
# sources; any finding fails. Exit 77 (skipped) when a tool is missing.
#   static_analysis_test.sh SOURCE_DIR BUILD_DIR FOLDER...
# The folders are the root CMakeLists.txt's SYNTH_CODE_FOLDERS: their
# sources are analysed, and clang-tidy reports on their headers too.
set -uo pipefail
src=$1
build=$2
shift 2
folders=("$@")
command -v clang-tidy >/dev/null && command -v cppcheck >/dev/null || { echo "clang-tidy or cppcheck missing"; exit 77; }
[ -f "$build/compile_commands.json" ] || { echo "no compile_commands.json in $build"; exit 1; }
[ ${#folders[@]} -gt 0 ] || { echo "no folders to analyse"; exit 1; }
cd "$src"
# The product's sources; tests (GoogleTest macros) are left to the compilers.
mapfile -t sources < <(find "${folders[@]}" -name '*.cpp' ! -name '*_test.cpp' | sort)
header_filter="($(IFS='|'; echo "${folders[*]}"))/"
status=0
printf '%s\n' "${sources[@]}" |
  xargs -P "$(nproc)" -n 2 clang-tidy -p "$build" --quiet --header-filter="$header_filter" 2>&1 |
  grep -v -E '^[0-9]+ warnings? (and [0-9]+ errors? )?generated|^Suppressed|^Use -header-filter|^Error while processing' |
  tee "$build/clang-tidy.log"
grep -q -E 'warning:|error:' "$build/clang-tidy.log" && status=1
# Every folder of code, the folders inside them too (core/port/), on the
# include path, as the build has them.
includes=()
while IFS= read -r d; do includes+=(-I "$d"); done < <(find "${folders[@]}" -type d | sort)
cppcheck --enable=warning,performance,portability --std=c++20 --error-exitcode=1 --inline-suppr \
  --quiet "${includes[@]}" "${sources[@]}" || status=1
[ $status -eq 0 ] && echo "clang-tidy and cppcheck: clean over ${#sources[@]} files"
exit $status
