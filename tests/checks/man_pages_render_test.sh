#!/usr/bin/env bash
# Renders each manual page as man(1) would on a terminal and fails on any
# warning from groff or its preprocessors, or on a rendered line wider than
# an 80-column terminal; and fails when the sections that man-pages(7)
# names are not in its order (a page's own sections may stand between).
#   man_pages_render_test.sh PAGE...
set -uo pipefail
command -v groff >/dev/null || { echo "FAIL: groff is not installed"; exit 1; }
# man-pages(7), "Sections within a manual page".
SECTION_ORDER="NAME,LIBRARY,SYNOPSIS,CONFIGURATION,DESCRIPTION,OPTIONS,EXIT STATUS,RETURN VALUE,ERRORS,ENVIRONMENT,\
FILES,ATTRIBUTES,VERSIONS,STANDARDS,HISTORY,NOTES,CAVEATS,BUGS,EXAMPLES,AUTHORS,REPORTING BUGS,COPYRIGHT,SEE ALSO"
status=0
for page in "$@"; do
  rendered=$(mktemp)
  warnings=$(groff -t -man -Tutf8 -ww -P-cbou "$page" 2>&1 >"$rendered")
  if [ -n "$warnings" ]; then
    echo "FAIL: $page: $warnings"
    status=1
  fi
  if [ ! -s "$rendered" ]; then
    echo "FAIL: $page rendered to nothing"
    status=1
  fi
  width=$(LC_ALL=C.UTF-8 wc -L <"$rendered")
  if [ "$width" -gt 80 ]; then
    echo "FAIL: $page renders $width columns wide"
    LC_ALL=C.UTF-8 awk 'length > 80' "$rendered"
    status=1
  fi
  rm -f "$rendered"
  misplaced=$(sed -n 's/^\.SH  *"\{0,1\}\([^"]*\)"\{0,1\} *$/\1/p' "$page" | awk -v order="$SECTION_ORDER" '
    BEGIN { n = split(order, names, ","); for (i = 1; i <= n; i++) rank[names[i]] = i }
    ($0 in rank) { if (rank[$0] < last) print $0 " after " last_name; last = rank[$0]; last_name = $0 }')
  if [ -n "$misplaced" ]; then
    echo "FAIL: $page: sections out of man-pages(7) order: $misplaced"
    status=1
  fi
  [ $status -eq 0 ] && echo "ok: $page"
done
exit $status
