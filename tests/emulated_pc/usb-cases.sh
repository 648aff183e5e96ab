# shellcheck shell=bash
# The emulated PC's USB adapters, host side, sourced by run-emulated-pc.sh:
# the USB guest's steps, and what the adapters' logs say about each run.
# An adapter is tests/emulated_pc/ftdi_gadget on a UDC of dummy_hcd (see
# guest-usb.sh); the guest sends its log back as "gadget NAME LINE" lines.

# The USB guest has no parallel port. Its adapters: a (serial A0001) on
# the first loopback controller, b (B0002) on the second. A run expecting
# usb=NAME loads through adapter NAME: the twin's bytes exactly, all of
# them in async bit-bang mode, and no byte to any other adapter or port.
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
  echo "run usb_synthset root usb=a synthset plain $ANSWERS"
  echo "# More loads than the chip's receive buffer holds samples of: never stalled."
  echo "run usb_synthset_long root usb=a synthset plain $USB_LONG_ANSWERS"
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
  echo "do probe_check a A0001 01020304 ftdi_sio && wait_driver A0001 ftdi_sio"
  echo "# A second adapter on the second controller: refused, both named."
  echo "do gadget_start b B0002 dummy_udc.1 && wait_driver B0002 ftdi_sio"
  echo "do probe_check b B0002 05060708 ftdi_sio && wait_driver B0002 ftdi_sio"
  echo "run usb_two_adapters root refused=A0001,B0002 chanset1 plain"
  echo "run usb_two_adapters_synthset root refused=A0001,B0002 synthset plain $ANSWERS"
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
# For BOOT.MARK.NAME: the bytes adapter NAME took in async bit-bang mode
# during run MARK, the bytes it took in any other mode ("MM:HEX ..."), and
# its control requests ("setup ...;").
declare -A usb_bitbang usb_other usb_setups usb_names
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
    [ -z "${usb_bitbang[$at]-}${usb_other[$at]-}" ] ||
      problems+=("adapter $name got ${usb_bitbang[$at]-}${usb_other[$at]-}")
  done
}

# A load through adapter NAME: exactly the twin's bytes, all of them in
# async bit-bang mode with D0..D3 as outputs.
usb_load_problems() {  # BOOT MARK NAME TWIN_BYTES
  local at=$1.$2.$3
  [ "${usb_bitbang[$at]-}" = "$4" ] || problems+=("adapter $3 got ${usb_bitbang[$at]-nothing}, the twin sent $4")
  [ -z "${usb_other[$at]-}" ] || problems+=("adapter $3 got ${usb_other[$at]} outside async bit-bang mode")
  [[ "${usb_setups[$at]-}" == *" bitmode 01 0f;"* ]] ||
    problems+=("adapter $3 was not set to async bit-bang with mask 0f: ${usb_setups[$at]-no request}")
  # In bit-bang mode a byte goes out at 16 times the baud rate that the
  # divisor stands for; a parallel-port write takes about a microsecond.
  local baud
  baud=$(printf '%s' "${usb_setups[$at]-}" | tr ';' '\n' | sed -n 's/.* baud \([0-9]*\)$/\1/p' | tail -n 1)
  [ -n "$baud" ] && [ $((baud * 16)) -le 1000000 ] ||
    problems+=("adapter $3 sends bytes at 16 x ${baud:-an unset} baud, more than one a microsecond")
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
