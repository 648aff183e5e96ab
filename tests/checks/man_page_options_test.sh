#!/usr/bin/env bash
# The manual page lists the options the program's help lists, no more and
# no fewer, in the same order and each with the value it takes: an option
# added to the program's table without its entry in the page, or left in
# the page after it went, fails here.
#   man_page_options_test.sh PROGRAM PAGE
set -uo pipefail
program=$1 page=$2
# In a cross build CTest sets TARGET_EMULATOR to the command that runs the
# target's programs (its words split as a command line's).
help=$(${TARGET_EMULATOR:-} "$program" --help) || { echo "FAIL: $program --help failed"; exit 1; }

# "-d, --diagram" or "--svg file": an entry of the help's option list, the
# value in lower case as the page writes it.
from_help=$(printf '%s\n' "$help" | sed -n 's/^  \(-[^ ]*\(, -[^ ]*\)\{0,1\}\( [A-Z][A-Z]*\)\{0,1\}\)  .*/\1/p' |
  awk '{ for (i = 1; i <= NF; i++) if ($i !~ /^-/) $i = tolower($i); print }')
# The same from the line after each .TP of the page's OPTIONS section:
# ".BR \-d \", \" \-\-diagram" or ".BI \-\-svg \" file\"".
from_page=$(sed -n '/^\.SH OPTIONS/,/^\.SH /p' "$page" | awk '/^\.TP/ { getline; print }' |
  sed -e 's/^\.[A-Z]* //' -e 's/\\-/-/g' -e 's/"//g' -e 's/ ,/,/g' -e 's/  */ /g' -e 's/ *$//')
# The long options in the page's SYNOPSIS, in order, and in the help's list.
synopsis=$(sed -n '/^\.SH SYNOPSIS/,/^\.SH /p' "$page" | grep -o '\\-\\-[a-z][a-z-]*' | sed 's/\\-/-/g')
long_in_help=$(printf '%s\n' "$from_help" | grep -o -- '--[a-z][a-z-]*')

status=0
if [ -z "$from_help" ]; then
  echo "FAIL: no options found in $program --help"
  status=1
fi
if [ "$from_help" != "$from_page" ]; then
  echo "FAIL: the options of $page differ from those of $program --help (< help, > page):"
  diff <(printf '%s\n' "$from_help") <(printf '%s\n' "$from_page")
  status=1
fi
if [ "$long_in_help" != "$synopsis" ]; then
  echo "FAIL: the SYNOPSIS of $page names other options than $program --help (< help, > page):"
  diff <(printf '%s\n' "$long_in_help") <(printf '%s\n' "$synopsis")
  status=1
fi
[ $status -eq 0 ] && echo "ok: $page lists the $(printf '%s\n' "$from_help" | wc -l) options of $program --help"
exit $status
