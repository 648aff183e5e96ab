#!/usr/bin/env bash
# framedecode's VCD against the logic analyzer's own software: sigrok-cli
# reads what --vcd writes, its SPI decoder (clock D1, data D0 then D3, words
# of 19 bits) finds the two words framedecode reports for each twin's frame,
# and the VCD that sigrok-cli writes back decodes to the same words and channel.
#   sigrok_reads_and_writes_the_vcd_test.sh SIM_DIR FRAMEDECODE SCRATCH_DIR
set -euo pipefail
sim=$1
framedecode=$2
work=$3/sigrok-vcd
# In a cross build CTest sets TARGET_EMULATOR to the command that runs the
# target's programs here (qemu-aarch64-static ...); natively it is empty.
read -ra emulator <<<"${TARGET_EMULATOR:-}"
if ! command -v sigrok-cli >/dev/null; then
  echo "SKIP: sigrok-cli is not installed (Debian package sigrok-cli)"
  exit 77
fi
mkdir -p "$work"
fail() { echo "FAIL: $*"; exit 1; }

# "  TX N=541  A=50   433425 kHz" -> the 19-bit word in hex, as sigrok prints it.
word_of() {
  local n a
  n=$(sed -n "s/^  $1 N=\([0-9]*\) .*/\1/p" "$2")
  a=$(sed -n "s/^  $1 N=[0-9]* *A=\([0-9]*\) .*/\1/p" "$2")
  [ -n "$n" ] && [ -n "$a" ] || fail "no $1 word in $2: $(cat "$2")"
  printf '%X' $(((n << 7) | a))
}

checked=0
for twin in "$sim"/chanset[0-9]*; do
  name=$(basename "$twin")
  "${emulator[@]}" "$twin" 3>"$work/$name.bin" >/dev/null </dev/null
  "${emulator[@]}" "$framedecode" --vcd "$work/$name.vcd" "$work/$name.bin" >"$work/$name.report" ||
    fail "$name: framedecode: $(cat "$work/$name.report")"
  for side in TX:D0 RX:D3; do
    expected=$(word_of "${side%:*}" "$work/$name.report")
    words=$(sigrok-cli -i "$work/$name.vcd" -I vcd -P "spi:clk=D1:mosi=${side#*:}:wordsize=19" -A spi=mosi-data 2>&1) ||
      fail "$name: sigrok-cli cannot read the VCD: $words"
    [ "$words" = "spi-1: $expected" ] || fail "$name: sigrok's SPI decoder on ${side#*:} found [$words], framedecode ${side%:*} $expected"
  done

  # Rewritten the way sigrok writes a capture (PulseView's export form).
  sigrok-cli -i "$work/$name.vcd" -I vcd -o "$work/$name.sigrok.vcd" -O vcd >/dev/null 2>&1 ||
    fail "$name: sigrok-cli cannot rewrite the VCD"
  "${emulator[@]}" "$framedecode" "$work/$name.sigrok.vcd" >"$work/$name.sigrok.report" ||
    fail "$name: framedecode on sigrok's VCD: $(cat "$work/$name.sigrok.report")"
  for side in TX RX; do
    raw=$(grep "^  $side N=" "$work/$name.report")
    captured=$(grep "^  $side N=" "$work/$name.sigrok.report") || fail "$name: no $side word from sigrok's VCD"
    [ "$raw" = "$captured" ] || fail "$name: from sigrok's VCD [$captured], from the trace [$raw]"
  done
  checked=$((checked + 1))
done
[ "$checked" -gt 0 ] || fail "no twins in $sim"
echo "ok: $checked frames: sigrok's SPI decoder finds framedecode's words, and framedecode reads sigrok's VCD back"
