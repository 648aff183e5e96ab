# shellcheck shell=bash
# The emulated PC's USB adapters, host side, sourced by run-emulated-pc.sh:
# the USB guest's steps, and what the adapters' logs say about each run.
# An adapter is tests/emulated_pc/ftdi_gadget on a UDC of dummy_hcd (see
# guest-usb.sh); the guest sends its log back as "gadget NAME LINE" lines.

# The USB guest has no parallel port. Its adapters: a (serial A0001) on
# the first loopback controller, b (B0002) on the second, both FT232R
# chips, which read their pins back. A run expecting usb=NAME loads
# through adapter NAME, checked: the twin's frames exactly, each with its
# last byte once more, all of them in synchronous bit-bang mode, the
# latency timer at 1 ms for the run and put back as found; usb-async=NAME
# the same unchecked, the twin's bytes in asynchronous bit-bang mode and
# the latency timer left alone; and no byte to any other adapter or port.
# readback=NAME:WORDS is a load whose check refused it (see
# usb_readback_problems).
usb_cases() {
  local n
  echo "# Two loopback controllers; adapter a plugged into the first."
  echo "do usb_start 2"
  echo "do gadget_start a A0001 dummy_udc.0"
  echo "# The adapter answers a plain usbfs client as the chip does, and stays free."
  echo "do probe_check a A0001 0b0a0302 none && usb_driver A0001 | grep -qx none"
  echo "# Pulled out and plugged in again: the same adapter back."
  echo "do gadget_unplug a A0001 && gadget_plug a A0001 dummy_udc.0"
  echo "do probe_check a A0001 0c0d0e0f none"
  echo "# Every loader through the adapter, as root; the interactive one from a file."
  for n in 1 2 3 4 5 6 7 8; do echo "run usb_chanset$n root usb=a chanset$n plain"; done
  echo "# At exactly 62,500 baud, the rate of one byte a microsecond."
  echo "do usb_rate_is a 62500"
  echo "run usb_synthset root usb=a synthset plain $ANSWERS"
  echo "# More loads than the chip's receive buffer holds samples of: never stalled."
  echo "run usb_synthset_long root usb=a synthset plain $USB_LONG_ANSWERS"
  echo "# The same unchecked, in asynchronous mode: purged before its buffer fills, not at every frame."
  echo "do export SYNTHLOADER_READBACK=off"
  echo "run usb_synthset_long_async root usb-async=a synthset plain $USB_LONG_ANSWERS"
  echo "do usb_purges_at_most a 3"
  echo "do unset SYNTHLOADER_READBACK"
  echo "# The latency timer as the probe left it (2 ms): found again after the loads."
  echo "do probe_check a A0001 0b0a0302 none 02"
  echo "# Closed standard streams: the console never reaches the adapter."
  echo "run usb_closed_stdout_chanset1 root usb=a chanset1 no-stdout"
  echo "run usb_closed_stdin_synthset root usb=a synthset no-stdin"
  echo "# The setting names the adapter, by kind or by its serial."
  echo "do export SYNTHLOADER_PORT=usb"
  echo "run usb_setting_usb root usb=a chanset2 plain"
  echo "do export SYNTHLOADER_PORT=usb:A0001"
  echo "run usb_setting_serial root usb=a chanset3 plain"
  echo "do export SYNTHLOADER_PORT=usb:Z9999"
  echo "run usb_setting_not_here root refused=Z9999,A0001 chanset3 plain"
  echo "# A serial is named whole: the beginning of one names no adapter."
  echo "do export SYNTHLOADER_PORT=usb:A"
  echo "run usb_setting_prefix root refused=SYNTHLOADER_PORT=usb:A+names+no+adapter,SYNTHLOADER_PORT=usb:A0001 chanset3 plain"
  echo "# The USB socket as sysfs names it names the adapter in it."
  echo "do export SYNTHLOADER_PORT=usb:1-1"
  echo "run usb_setting_socket root usb=a chanset5 plain"
  echo "# The driver's port named where there is none: refused, the adapter not used."
  echo "do export SYNTHLOADER_PORT=parport0"
  echo "run usb_setting_parport0 root refused=/dev/parport0 chanset3 plain"
  echo "# A value that names no port: refused with the forms it takes."
  echo "do export SYNTHLOADER_PORT=/dev/bus/usb/001/002"
  echo "run usb_setting_a_path root refused=usb:SERIAL,0x378 chanset3 plain"
  echo "do unset SYNTHLOADER_PORT"
  echo "# A user kept out by the node (root's alone, 0600): refused, the node named."
  echo "do usb_node_access A0001 0:0 0600"
  echo "run usb_node_refused user refused=/dev/bus/usb/001/,plugdev chanset1 plain"
  echo "# A symbolic link under the node's name, to the node itself: not followed."
  echo "do usb_node_link A0001"
  echo "run usb_node_symlink root refused=symbolic+link chanset1 plain"
  echo "do usb_node_unlink A0001"
  echo "# Another driver's node (c 1 3) where the adapter's should be: refused, never opened."
  echo "do usb_node_other A0001"
  echo "run usb_node_other_kind root refused=is+not+a+USB+device+node,character+device+1:3 chanset1 plain"
  echo "do usb_node_back"
  echo "# The node given to group plugdev (46), as the package's udev rule does."
  echo "do usb_node_access A0001 0:46 0660"
  echo "run usb_plugdev_synthset user-plugdev usb=a synthset watch 0\\r433425\\r"
  echo "# Set-user-ID and set-group-ID root: the adapter claimed, nothing of root left."
  echo "do usb_node_access A0001 0:0 0600 && chmod 6755 /bin/synthset"
  echo "run usb_setuid_synthset user usb=a synthset watch 0\\r433425\\r"
  echo "do chmod 0755 /bin/synthset"
  echo "# Pulled out while synthset waits, then an answer: one line, status 1, nothing sent."
  echo "do while_waiting gadget_unplug a A0001"
  echo "run usb_unplugged_synthset root unplugged=a synthset watch 0\\r433425\\r"
  echo "do gadget_plug a A0001 dummy_udc.0"
  echo "# The kernel's serial driver holds it: taken for the run, handed back after."
  echo "do load_module ftdi_sio && wait_driver A0001 ftdi_sio && wait_for /dev/ttyUSB0"
  echo "run usb_from_ftdi_sio_chanset1 root usb=a chanset1 plain"
  echo "do wait_driver A0001 ftdi_sio && wait_for /dev/ttyUSB0"
  echo "run usb_from_ftdi_sio_synthset root usb=a synthset plain $ANSWERS"
  echo "do wait_driver A0001 ftdi_sio && wait_for /dev/ttyUSB0"
  echo "# ... and the port it gave back works as a UART, as it did before."
  echo "do printf hi >/dev/ttyUSB0 && grep -qx 'out 00 6869' /gadget/a.log"
  echo "# Ended by SIGTERM while it waits: the adapter given back all the same, in serial mode."
  echo "do usb_signal_ends a A0001 15 ftdi_sio && wait_for /dev/ttyUSB0"
  echo "do probe_check a A0001 01020304 ftdi_sio && wait_driver A0001 ftdi_sio"
  echo "# Its serial port open in another program: refused before anything is taken, that program's port alive."
  echo "do tty_hold /dev/ttyUSB0"
  echo "run usb_tty_open_chanset1 root refused=/dev/ttyUSB0,(kill chanset1 plain"
  echo "do tty_held_after usb_tty_open_chanset1 && wait_driver A0001 ftdi_sio"
  echo "# ... and through a set-user-ID install, a user's loader against root's open port: not the user's to end."
  echo "do usb_node_access A0001 0:0 0600 && chmod 6755 /bin/synthset"
  echo "run usb_tty_open_setuid user refused=/dev/ttyUSB0,user+root,ask+root,-kill synthset plain $ANSWERS"
  echo "do chmod 0755 /bin/synthset && tty_held_after usb_tty_open_setuid && wait_driver A0001 ftdi_sio"
  echo "do tty_release && grep -qx 'out 00 6f6b' /gadget/a.log"
  echo "# Killed by SIGKILL while it holds the adapter: the next run takes it as it is and hands it back."
  echo "do hold_port && kill_holder && wait_driver A0001 none"
  echo "run usb_after_kill root usb=a chanset1 plain"
  echo "do wait_driver A0001 ftdi_sio && wait_for /dev/ttyUSB0"
  echo "# A second adapter on the second controller: refused, both named."
  echo "do gadget_start b B0002 dummy_udc.1 && wait_driver B0002 ftdi_sio"
  echo "do probe_check b B0002 05060708 ftdi_sio && wait_driver B0002 ftdi_sio"
  echo "run usb_two_adapters root refused=SYNTHLOADER_PORT=usb:A0001,SYNTHLOADER_PORT=usb:B0002 chanset1 plain"
  echo "run usb_two_adapters_synthset root refused=SYNTHLOADER_PORT=usb:A0001,SYNTHLOADER_PORT=usb:B0002 synthset plain $ANSWERS"
  echo "# The setting picks one, which alone gets the frames."
  echo "do export SYNTHLOADER_PORT=usb:B0002"
  echo "run usb_pick_b root usb=b chanset4 plain"
  echo "do export SYNTHLOADER_PORT=usb:A0001"
  echo "run usb_pick_a root usb=a synthset plain $ANSWERS"
  echo "do unset SYNTHLOADER_PORT"
  echo "do wait_driver A0001 ftdi_sio && wait_driver B0002 ftdi_sio"
  echo "# Both pulled out: no adapter and no port."
  echo "do gadget_unplug a A0001 && gadget_unplug b B0002"
  echo "run usb_none_chanset1 root refused=/dev/parport0,USB+bit-bang+adapter,0x378 chanset1 plain"
  echo "run usb_none_synthset root refused=/dev/parport0,USB+bit-bang+adapter,0x378 synthset plain $ANSWERS"
  echo "# An adapter named where there is none: said so, no adapter listed."
  echo "do export SYNTHLOADER_PORT=usb:A0001"
  echo "run usb_none_named root refused=SYNTHLOADER_PORT=usb:A0001+names+no+adapter+here+(there+is+none) chanset1 plain"
  echo "do unset SYNTHLOADER_PORT"
  echo "# A chip that refuses bit-bang mode (a stall), taken from ftdi_sio: refused, and handed back."
  echo "do gadget_start c C0003 dummy_udc.0 --stall=0b && wait_driver C0003 ftdi_sio"
  echo "run usb_stalled_bitmode root refused=C0003,refused+bit-bang+mode chanset1 plain"
  echo "do wait_driver C0003 ftdi_sio"
}

# The check of the loads, a fault of the wiring or the chip at a time (the
# gadget's faults, see ftdi_gadget.cpp): which line did what, from which
# write, and what to check; a chip that sends no samples, wrong packets or
# more samples than it was sent bytes;
# a chip whose receive buffer comes full of earlier samples, which are
# read and dropped (the load exact); faults on lines that are not wired,
# which the check does not see; the check turned off; the chips that have
# the asynchronous mode only.
# Each row: FAULTS PROGRAM EXPECT (+ for a blank in FAULTS).
USB_READBACK_ROWS=(
  "stuck=D1:low chanset1 readback=a:D1+(clock,DB-25+pin+3,adapter+pin+RXD),first+at+write+1+of+40:+it+stayed+low,short+to+ground,radio's+input"
  "stuck=D2:high chanset1 readback=a:D2+(latch,DB-25+pin+4,adapter+pin+RTS),first+at+write+1+of+40:+it+stayed+high,short+to+the+supply"
  "stuck=D0:low synthset readback=a:D0+(serial+data+of+the+transmit+synthesizer,DB-25+pin+2,adapter+pin+TXD),first+at+write+5+of+40:+it+stayed+low"
  "stuck=D3:high chanset5 readback=a:D3+(serial+data+of+the+receive+synthesizer,DB-25+pin+5,adapter+pin+CTS),first+at+write+1+of+40:+it+stayed+high"
  "short=D0,D3 chanset1 readback=a:D0+(serial+data,first+at+write+15+of+40:+it+followed+D3+(serial+data+of+the+receive+synthesizer,short+between+them"
  "short=D0,D1 synthset readback=a:D1+(clock,first+at+write+1+of+40:+it+followed+D0+(serial+data+of+the+transmit,short+between+them"
  "no-samples chanset2 readback=a:no+read-back+from+the+adapter,0+of+the+41+samples+due,within+1+s,status+bytes+alone,SYNTHLOADER_READBACK=off"
  "short-packets synthset readback=a:no+read-back+from+the+adapter,a+packet+of+1+byte,shorter+than+its+2+status+bytes"
  "extra-samples chanset8 readback=a:no+read-back+from+the+adapter,42+samples+came+for+the+41+samples+due,not+this+frame's+alone"
  "full-buffer chanset3 usb=a"
  "stuck=D4:low+stuck=D5:high chanset4 usb=a"
)
# The readback guest: adapter a alone, a fault at a time (beside the USB
# guest, so that neither waits for the other's cases).
readback_cases() {
  local row faults program expect n=0
  echo "# One loopback controller and adapter a, sound, its latency timer set to 2 ms by the probe."
  echo "do usb_start 1 && gadget_start a A0001 dummy_udc.0 && probe_check a A0001 0b0a0302 none 10"
  echo "# Twelve checked loads, the latency timer found again after them."
  echo "run readback_synthset_long root usb=a synthset plain $USB_LONG_ANSWERS"
  echo "do probe_check a A0001 0c0d0e0f none 02"
  echo "# The check: each write's pins read back and compared; a wiring fault refuses the load."
  for row in "${USB_READBACK_ROWS[@]}"; do
    read -r faults program expect <<<"$row"
    n=$((n + 1))
    echo "do gadget_faults a A0001 dummy_udc.0 ${faults//+/ }"
    echo "run readback_${n}_$program root $expect $program plain $([ "$program" = synthset ] && echo "$ANSWERS")"
  done
  echo "# The check turned off: the stuck line goes unseen, the load is asynchronous."
  echo "do gadget_faults a A0001 dummy_udc.0 stuck=D1:low && export SYNTHLOADER_READBACK=off"
  echo "run readback_off_chanset1 root usb-async=a chanset1 plain"
  echo "run readback_off_synthset root usb-async=a synthset plain $ANSWERS"
  echo "do export SYNTHLOADER_READBACK=on"
  echo "run readback_on_refused root readback=a:D1+(clock,stayed+low chanset1 plain"
  echo "do gadget_faults a A0001 dummy_udc.0"
  echo "run readback_on_chanset6 root usb=a chanset6 plain"
  echo "# A value that is neither on nor off: refused with the forms, nothing sent."
  echo "do export SYNTHLOADER_READBACK=of"
  echo "run readback_setting_bad root refused=SYNTHLOADER_READBACK=\"of\",neither+on+nor+off,on+(,off+( chanset1 plain"
  echo "do unset SYNTHLOADER_READBACK"
  echo "# An FT232BM (release 0x0400) has the asynchronous mode only: loaded unchecked."
  echo "do gadget_release a A0001 dummy_udc.0 0x0400"
  echo "run readback_ft232bm_chanset7 root usb-async=a chanset7 plain"
  echo "run readback_ft232bm_synthset root usb-async=a synthset plain $ANSWERS"
  echo "do gadget_release a A0001 dummy_udc.0 0x0600"
}

# Answers for twelve loads of a frame each, 480 bytes: the chip's 256-byte
# receive buffer would fill with samples if nothing read or purged it.
USB_LONG_ANSWERS=
for _ in 1 2 3 4 5 6; do USB_LONG_ANSWERS+=0\\r433425\\r0\\r433450\\r; done
readonly USB_LONG_ANSWERS
# The adapters' serial numbers.
declare -A USB_SERIAL=([a]=A0001 [b]=B0002)

# At the end of the port guest, whose parallel port is served by the
# kernel's driver: with an adapter there too, the driver serves unless the
# setting says otherwise.
usb_port_cases() {
  echo "# A USB adapter besides the parallel port."
  echo "do usb_start 1 && gadget_start a A0001 dummy_udc.0"
  echo "run both_driver_serves root ppdev chanset1 plain"
  echo "do export SYNTHLOADER_PORT=usb"
  echo "run both_setting_usb root usb=a chanset1 plain"
  echo "do export SYNTHLOADER_PORT=parport0"
  echo "run both_setting_parport0 root ppdev chanset2 plain"
  echo "do unset SYNTHLOADER_PORT"
}

# --- Each run's share of the adapters' logs ------------------------------------
# For BOOT.MARK.NAME: the bytes adapter NAME took in async and in sync
# bit-bang mode during run MARK, the bytes it took in any other mode
# ("MM:HEX ..."), and its control requests ("setup ...;").
declare -A usb_bitbang usb_sync usb_other usb_setups usb_names
usb_read_logs() {  # BOOT RESULTS
  local boot=$1 tag name rest
  local -A run_of=()
  while read -r tag name rest; do
    [ "$tag" = gadget ] || continue
    [[ " ${usb_names[$boot]-} " == *" $name "* ]] || usb_names[$boot]+=" $name"
    case $rest in
      "run "*) run_of[$name]=${rest#run } ;;
      "end "*) run_of[$name]=0 ;;
    esac
    local at=$boot.${run_of[$name]:-0}.$name
    [ "${run_of[$name]:-0}" != 0 ] || continue
    case $rest in
      "out 01 "*) usb_bitbang[$at]+=${rest#out 01 } ;;
      "out 04 "*) usb_sync[$at]+=${rest#out 04 } ;;
      "out "*) rest=${rest#out }; usb_other[$at]+="${rest/ /:} " ;;
      "setup "*) usb_setups[$at]+="$rest;" ;;
    esac
  done < <(tr -d '\r' <"$2")
}

# Run MARK of BOOT left every adapter but EXCEPT without a byte.
usb_quiet_problems() {  # BOOT MARK [EXCEPT]
  local name
  for name in ${usb_names[$1]-}; do
    [ "$name" != "${3-}" ] || continue
    local at=$1.$2.$name
    [ -z "${usb_bitbang[$at]-}${usb_sync[$at]-}${usb_other[$at]-}" ] ||
      problems+=("adapter $name got ${usb_bitbang[$at]-}${usb_sync[$at]-}${usb_other[$at]-}")
  done
}

# The adapter a run's expectation loads through, if any.
usb_adapter_of() {  # EXPECT
  case $1 in
    usb=* | usb-async=*) echo "${1#*=}" ;;
    readback=*) local name=${1#readback=}; echo "${name%%:*}" ;;
  esac
}
# The bytes of a checked load: each 40-byte frame with its last byte once
# more, whose sample is the pins as the frame left them.
usb_checked_bytes() {  # TWIN_BYTES
  local i out=
  for ((i = 0; i < ${#1}; i += 80)); do out+=${1:i:80}${1:i+78:2}; done
  echo "$out"
}
# The latency timer of a checked run: read, set to 1 ms, and put back as
# it was found, or (unchecked) never touched by the loader.
usb_latency_problems() {  # AT NAME CHECKED
  local setups=${usb_setups[$1]-} found sets
  found=$(printf '%s' "$setups" | tr ';' '\n' | sed -n 's/.* latency? \([0-9]*\)$/\1/p' | head -n 1)
  sets=$(printf '%s' "$setups" | tr ';' '\n' | sed -n 's/.* latency \([0-9]*\)$/\1/p' | tr '\n' ' ')
  if [ "$3" = yes ]; then
    # After the loader's own, the kernel's serial driver writes it too when
    # it takes the interface back (the value it reads).
    [ -n "$found" ] && [[ "$sets" == "1 $found "* ]] ||
      problems+=("adapter $2's latency timer: found ${found:-never read}, then set to ${sets:-nothing}, not 1 and back")
  elif [[ "$setups" == *latency* ]]; then
    problems+=("adapter $2's latency timer was touched in an unchecked run: $setups")
  fi
}

# A load through the adapter of EXPECT (usb=NAME checked, usb-async=NAME
# not): exactly the twin's bytes, in the mode of the expectation with
# D0..D3 as outputs.
usb_load_problems() {  # BOOT MARK EXPECT TWIN_BYTES
  local name=${3#*=} mode=04 bytes=$4 checked=yes
  local at=$1.$2.$name
  if [ "${3%%=*}" = usb-async ]; then
    mode=01 checked=no
    [ "${usb_bitbang[$at]-}" = "$4" ] || problems+=("adapter $name got ${usb_bitbang[$at]-nothing}, the twin sent $4")
    [ -z "${usb_sync[$at]-}" ] || problems+=("adapter $name got ${usb_sync[$at]} in sync bit-bang mode")
  else
    bytes=$(usb_checked_bytes "$4")
    [ "${usb_sync[$at]-}" = "$bytes" ] ||
      problems+=("adapter $name got ${usb_sync[$at]-nothing} in sync mode, not $bytes (the twin sent $4)")
    [ -z "${usb_bitbang[$at]-}" ] || problems+=("adapter $name got ${usb_bitbang[$at]} in async bit-bang mode")
  fi
  [ -z "${usb_other[$at]-}" ] || problems+=("adapter $name got ${usb_other[$at]} outside bit-bang mode")
  [[ "${usb_setups[$at]-}" == *" bitmode $mode 0f;"* ]] ||
    problems+=("adapter $name was not set to bit mode $mode with mask 0f: ${usb_setups[$at]-no request}")
  usb_latency_problems "$at" "$name" $checked
  # In bit-bang mode a byte goes out at 16 times the baud rate that the
  # divisor stands for; a parallel-port write takes about a microsecond.
  local baud
  baud=$(printf '%s' "${usb_setups[$at]-}" | tr ';' '\n' | sed -n 's/.* baud \([0-9]*\)$/\1/p' | tail -n 1)
  [ -n "$baud" ] && [ $((baud * 16)) -le 1000000 ] ||
    problems+=("adapter $name sends bytes at 16 x ${baud:-an unset} baud, more than one a microsecond")
}

# A checked load refused by its check: status 1; the loader's output as
# far as the twin's went before its first load (all of a chanset's); one
# line holding each of WORDS (as refused=); adapter NAME got the first
# frame and its last byte once more in sync mode, and the latency timer
# back as found.
usb_readback_problems() {  # BOOT MARK NAME WORDS
  local at=$1.$2.$3 first problem
  [ "$status" = 1 ] || problems+=("exit status $status, not 1")
  [ -n "$out" ] && [ "${twin_out[$id]#"$out"}" != "${twin_out[$id]}" ] ||
    problems+=("stdout $out is not a beginning of the twin's ${twin_out[$id]}")
  problem=$(one_line_saying "$err" "$4")
  [ -z "$problem" ] || problems+=("$problem")
  first=$(usb_checked_bytes "${twin_port[$id]:0:80}")
  [ "${usb_sync[$at]-}" = "$first" ] ||
    problems+=("adapter $3 got ${usb_sync[$at]-nothing} in sync mode, not the first frame $first")
  [ -z "${usb_bitbang[$at]-}${usb_other[$at]-}" ] || problems+=("adapter $3 got ${usb_bitbang[$at]-}${usb_other[$at]-} outside sync mode")
  usb_latency_problems "$at" "$3" yes
}

# Pulled out while the run waited: status 1, one line naming adapter NAME
# on standard error, and not a byte sent anywhere (the quiet check).
usb_unplugged_problems() {  # NAME SERIAL
  [ "$status" = 1 ] || problems+=("exit status $status, not 1")
  local newlines
  newlines=$(printf '%s' "$err" | grep -o '..' | grep -c '^0a$' || true)
  [ "$newlines" -eq 1 ] && [ "${err: -2}" = 0a ] || problems+=("stderr is not one line: $(text_of "$err")")
  [[ "$(text_of "$err")" == *"$2"* ]] || problems+=("the line does not name the adapter $2: $(text_of "$err")")
  [[ "${twin_out[$id]}" == "$out"* ]] || problems+=("stdout $out is not where the twin's ${twin_out[$id]} begins")
  [ -z "$data" ] || problems+=("it wrote $data to the data register")
}
