#!/usr/bin/env bash
# Runs the dry-run examples of the manual pages and compares what they print
# with what the pages show, so that a page never shows output the programs
# no longer give. An example is an .EX block that uses the installed twins
# (/usr/libexec/synthloader/...): each "$ " line is a command (a line ending
# in "|" goes on in the next), the lines after it are its standard output.
# The twins of the build stand in for the installed ones, the build's
# framedecode for the installed one; carriage returns are dropped from the
# output, as a terminal shows none.
#   man_pages_examples_test.sh SIM_DIR FRAMEDECODE PAGE...
set -uo pipefail
sim_dir=$1
framedecode=$2
shift 2
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
mkdir "$scratch/bin"
ln -s "$framedecode" "$scratch/bin/framedecode"
# In a cross build CTest sets TARGET_EMULATOR to the command that runs the
# target's programs here (qemu-aarch64-static ...): the twins and
# framedecode then stand in the scratch folder as scripts that start them so.
if [ -n "${TARGET_EMULATOR:-}" ]; then
  wrap() { printf '#!/bin/bash\nexec %s %q "$@"\n' "$TARGET_EMULATOR" "$1" >"$2" && chmod +x "$2"; }
  rm "$scratch/bin/framedecode"
  wrap "$framedecode" "$scratch/bin/framedecode"
  mkdir "$scratch/twins"
  for twin in "$sim_dir"/*; do wrap "$twin" "$scratch/twins/${twin##*/}"; done
  sim_dir=$scratch/twins
fi
status=0
examples=0

# Troff's escapes in the examples, as a shell reads them.
unescape() { sed -e "s/\\\\(aq/'/g" -e 's/\\(rs/\\/g' -e 's/\\e/\\/g' -e 's/\\-/-/g'; }

# check PAGE COMMAND EXPECTED: runs the command in the scratch folder.
check() {
  local page=$1 command=$2 expected=$3
  [ -n "$command" ] || return 0
  examples=$((examples + 1))
  local actual
  actual=$(cd "$scratch" && PATH="$scratch/bin:$PATH" bash -c "${command//\/usr\/libexec\/synthloader/$sim_dir}" </dev/null |
           tr -d '\r')
  if [ "$actual" != "$expected" ]; then
    echo "FAIL: $page: \$ $command"
    diff <(printf '%s\n' "$expected") <(printf '%s\n' "$actual") | sed 's/^/  /'
    status=1
  fi
}

for page in "$@"; do
  in_block=0
  block=""
  while IFS= read -r line; do
    case $line in
      .EX) in_block=1; block="" ;;
      .EE)
        in_block=0
        grep -q /usr/libexec/synthloader <<<"$block" || continue
        command=""
        expected=""
        continued=0
        while IFS= read -r l; do
          if [ $continued -eq 1 ]; then
            command+=" ${l#"${l%%[! ]*}"}"
          elif [ "${l:0:2}" = '$ ' ]; then
            check "$page" "$command" "$expected"
            command=${l:2}
            expected=""
          else
            expected+=${expected:+$'\n'}$l
          fi
          continued=0
          [ "${l: -1}" = '|' ] && continued=1
        done < <(printf '%s\n' "$block" | sed 1d | unescape)
        check "$page" "$command" "$expected"
        ;;
      *) [ $in_block -eq 1 ] && block+=$'\n'$line ;;
    esac
  done <"$page"
done
[ $examples -gt 0 ] || { echo "FAIL: no dry-run example in $*"; exit 1; }
[ $status -eq 0 ] && echo "ok: $examples example commands print what the pages show"
exit $status
