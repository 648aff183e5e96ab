#!/usr/bin/env bash
# The timing diagram in docs/decoding-a-frame.md is framedecode's drawing of
# a real run of chanset1's twin. Remakes it the way that page says and fails
# when the committed picture differs, so the picture cannot drift from the tool.
#   docs_frame_picture_test.sh SIM_DIR FRAMEDECODE COMMITTED_SVG SCRATCH_DIR
set -euo pipefail
sim=$1
framedecode=$2
committed=$3
work=$4/docs-picture
# In a cross build CTest sets TARGET_EMULATOR to the command that runs the
# target's programs here (qemu-aarch64-static ...); natively it is empty.
read -ra emulator <<<"${TARGET_EMULATOR:-}"
mkdir -p "$work"
"${emulator[@]}" "$sim/chanset1" 3>"$work/trace.bin" >/dev/null </dev/null
"${emulator[@]}" "$framedecode" --svg "$work/chanset1-frame.svg" --title "chanset1: the load frame of 433425 kHz" \
  "$work/trace.bin" >/dev/null
if ! cmp -s "$work/chanset1-frame.svg" "$committed"; then
  echo "FAIL: $committed is not what framedecode draws now; remake it with"
  echo "  build/default/sim/chanset1 3>trace.bin >/dev/null"
  echo "  build/default/bin/framedecode --svg docs/chanset1-frame.svg --title \"chanset1: the load frame of 433425 kHz\" trace.bin"
  exit 1
fi
echo "ok: $committed is framedecode's drawing of chanset1's frame"
