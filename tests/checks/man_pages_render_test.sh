#!/usr/bin/env bash
# Renders each manual page as man(1) would on a terminal and fails on any
# warning from groff or its preprocessors, or on a rendered line wider than
# an 80-column terminal.
#   man_pages_render_test.sh PAGE...
set -uo pipefail
command -v groff >/dev/null || { echo "FAIL: groff is not installed"; exit 1; }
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
  [ $status -eq 0 ] && echo "ok: $page"
done
exit $status
