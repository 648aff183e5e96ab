# shellcheck shell=dash
# The emulated PC's USB adapters, sourced by guest-init.sh in every guest;
# a guest uses them only through its steps. An adapter is /bin/ftdi_gadget
# on a UDC of dummy_hcd, seen by the same kernel's USB host side; its log
# is /gadget/NAME.log, which the marks "run K" and "end K" cut into runs.

# A module, after the modules it needs (listed in /modules/NAME.needs);
# PARAMS go to NAME alone.
load_module() {  # NAME [PARAMS...]
  name=$1
  shift
  for needed in $(cat "/modules/$name.needs" 2>/dev/null); do
    module_loaded "$needed" || insmod "/modules/$needed.ko" || return 1
  done
  module_loaded "$name" || insmod "/modules/$name.ko" "$@"
}
module_loaded() { grep -q "^$(echo "$1" | tr - _) " /proc/modules; }

# COUNT loopback controllers, each one UDC (dummy_udc.N) and one host bus,
# and the gadget side: configfs and FunctionFS.
usb_start() {  # COUNT
  load_module dummy_hcd num="$1" && load_module usb_f_fs &&
    mount -t configfs none /sys/kernel/config && mkdir -p /gadget
}

# The host side's name of the adapter with SERIAL (1-1), once it is
# configured and its interface is there; fails when there is none.
usb_device_of() {  # SERIAL
  for dev in /sys/bus/usb/devices/*; do
    [ "$(cat "$dev/serial" 2>/dev/null)" = "$1" ] && [ -e "$dev/${dev##*/}:1.0" ] &&
      { echo "${dev##*/}"; return 0; }
  done
  return 1
}
# Tries COMMAND until it succeeds, for up to 30 s: enumeration takes well
# under a second, but a loaded host can slow the emulation tenfold.
wait_until() {  # COMMAND...
  tries=0
  while ! "$@" >/dev/null && [ $tries -lt 300 ]; do sleep 0.1; tries=$((tries + 1)); done
  "$@" >/dev/null
}
wait_usb() { wait_until usb_device_of "$1"; }  # SERIAL
wait_usb_gone() { wait_until usb_absent "$1"; }  # SERIAL
usb_absent() { ! usb_device_of "$1"; }  # SERIAL
# The kernel driver bound to the adapter's interface 0, or none.
usb_driver() {  # SERIAL
  dev=$(usb_device_of "$1") || return 1
  link=$(readlink "/sys/bus/usb/devices/$dev:1.0/driver") || { echo none; return 0; }
  echo "${link##*/}"
}
usb_driver_is() { [ "$(usb_driver "$1")" = "$2" ]; }  # SERIAL DRIVER
wait_driver() { wait_until usb_driver_is "$1" "$2"; }  # SERIAL DRIVER

# The adapter's usbfs node, /dev/bus/usb/BBB/DDD.
usb_node() {  # SERIAL
  dev=$(usb_device_of "$1") || return 1
  echo "/dev/bus/usb/$(printf '%03d/%03d' "$(cat "/sys/bus/usb/devices/$dev/busnum")" \
    "$(cat "/sys/bus/usb/devices/$dev/devnum")")"
}
# The adapter's usbfs node given to OWNER (uid:gid) with MODE.
usb_node_access() {  # SERIAL OWNER MODE
  node=$(usb_node "$1") && chown "$2" "$node" && chmod "$3" "$node"
}
# The node moved aside and a symbolic link to it left under its name; and back.
usb_node_link() {  # SERIAL
  node=$(usb_node "$1") && mv "$node" "$node.real" && ln -s "${node##*/}.real" "$node"
}
usb_node_unlink() {  # SERIAL
  node=$(usb_node "$1") && rm "$node" && mv "$node.real" "$node"
}

# Another program with the adapter's serial port DEVICE open on its fd 7,
# until tty_release; it then writes "ok" through that descriptor, which the
# gadget logs as serial data only if the descriptor is still alive.
tty_hold() {  # DEVICE
  rm -f /tmp/tty_holder.fifo && mkfifo /tmp/tty_holder.fifo || return 1
  # shellcheck disable=SC2016  # expanded by the holder's own shell
  sh -c 'exec 7<>"$1"; read -r _ </tmp/tty_holder.fifo; printf ok >&7' tty_holder "$1" 8>&- 9>&- &
  tty_holder=$!
  exec 5>/tmp/tty_holder.fifo
  tty_device=$1
  wait_until tty_holder_has
}
tty_holder_has() { [ "$(readlink "/proc/$tty_holder/fd/7")" = "$tty_device" ]; }
# After run ID: its line named the holder by its pid, and the holder's
# descriptor is still on the device (not "(deleted)", as after an unbind).
tty_held_after() {  # ID
  grep -q "pid $tty_holder" "/out/$1.err" || { usb_say "/out/$1.err does not name pid $tty_holder"; return 1; }
  tty_holder_has || { usb_say "the holder's fd 7 is $(readlink "/proc/$tty_holder/fd/7")"; return 1; }
}
tty_release() { exec 5>&- && wait "$tty_holder"; }

# An adapter plugged in: the gadget NAME with SERIAL on UDC, its faults
# (none yet) in /gadget/NAME.faults, and the gadget's other OPTIONS
# (--stall=RR: a chip that refuses a request).
gadget_start() {  # NAME SERIAL UDC [OPTIONS...]
  name=$1 serial=$2 udc=$3
  shift 3
  /bin/ftdi_gadget "$name" "$serial" "$udc" "/gadget/$name.log" "--faults=/gadget/$name.faults" "$@" \
    2>>"/gadget/$name.err" &
  wait_usb "$serial"
}
# The adapter with these faults from now on (none: sound again), pulled out
# and plugged in again to take them (see ftdi_gadget.cpp for the words).
gadget_faults() {  # NAME SERIAL UDC [FAULT...]
  name=$1 serial=$2 udc=$3
  shift 3
  echo "$*" >"/gadget/$name.faults" && gadget_unplug "$name" "$serial" && gadget_plug "$name" "$serial" "$udc"
}
# The adapter as another release of its chip (bcdDevice: 0x0600 an FT232R,
# 0x0400 an FT232BM), plugged in again to show it.
gadget_release() {  # NAME SERIAL UDC BCD
  gadget_unplug "$1" "$2" && echo "$4" >"/sys/kernel/config/usb_gadget/$1/bcdDevice" && gadget_plug "$1" "$2" "$3"
}
# Pulled out and plugged in again: the gadget leaves the bus and comes back.
gadget_unplug() {  # NAME SERIAL
  echo "" >"/sys/kernel/config/usb_gadget/$1/UDC" && wait_usb_gone "$2"
}
gadget_plug() {  # NAME SERIAL UDC
  echo "$3" >"/sys/kernel/config/usb_gadget/$1/UDC" && wait_usb "$2"
}

# The plain usbfs client against the adapter with SERIAL: the driver it
# found, the latency timer it set (2 ms), the pins after BYTES (the last
# one's four low lines, the inputs high) and a bulk IN packet that starts
# with the two status bytes; and the gadget NAME took BYTES in bit-bang mode.
# With FOUND, the latency timer was that (two hex digits) when it came.
probe_check() {  # NAME SERIAL HEX DRIVER [FOUND]
  dev=$(usb_device_of "$2") || { usb_say "no adapter $2"; return 1; }
  line=$(/bin/ftdi_probe "$dev" "$3" 2>&1) || { usb_say "$line"; return 1; }
  last=$((0x${3#"${3%??}"} & 15 | 240))
  case $line in
    "driver=$4 latency=02 pins=$(printf %02x $last) in=0160"*) ;;
    *) usb_say "ftdi_probe on $2 said: $line"; return 1 ;;
  esac
  [ -z "${5-}" ] || [ "${line##* }" = "found=$5" ] || { usb_say "ftdi_probe on $2 found: $line, not found=$5"; return 1; }
  grep -qx "out 01 $3" "/gadget/$1.log" || { usb_say "gadget $1 did not log out 01 $3"; return 1; }
}
# Why a step failed, for the host.
usb_say() { echo "step-failed $*" >>/results; }

# Marks around each run in every adapter's log. The end mark waits until no
# thread of a gadget is runnable: a packet that the host's transfer gave
# the gadget has woken its bulk OUT thread, which logs it before it sleeps
# in its next read.
usb_mark() {  # TEXT
  text=$1
  set -- /gadget/*.log
  [ -f "$1" ] || return 0
  case $text in end*) gadgets_settle ;; esac
  for log; do echo "$text" >>"$log"; done
}
gadgets_settle() {
  tries=0
  while [ $tries -lt 100 ]; do
    runnable=0
    for pid in $(pidof ftdi_gadget); do
      for task in /proc/"$pid"/task/*; do
        state=$(sed 's/.*) //' "$task/stat" 2>/dev/null | cut -d' ' -f1)
        [ "$state" != R ] || runnable=1
      done
    done
    [ $runnable = 1 ] || return 0
    sleep 0.01
    tries=$((tries + 1))
  done
}
# Every adapter's log for the host, a line at a time: "gadget NAME LINE".
usb_report() {
  for log in /gadget/*.log; do
    [ -f "$log" ] || continue
    name=${log##*/}
    name=${name%.log}
    sed "s/^/gadget $name /" "$log"
    [ -s "/gadget/$name.err" ] && sed "s/^/step-failed gadget $name: /" "/gadget/$name.err"
  done
  return 0
}

# --- What the adapter's log says of a run, and a run ended by a signal ------
# The lines adapter NAME logged since the last run began.
usb_log_of_run() {  # NAME
  awk '/^run / { run = "" } { run = run $0 "\n" } END { printf "%s", run }' "/gadget/$1.log"
}
# The last baud rate adapter NAME was set to in the last run is RATE: the
# exact rate, as the chip takes the divisor (and its channel's index).
usb_rate_is() {  # NAME RATE
  rate=$(usb_log_of_run "$1" | sed -n 's/.* baud \([0-9]*\)$/\1/p' | tail -n 1)
  [ "$rate" = "$2" ] || { usb_say "adapter $1 was set to ${rate:-no} baud, not $2"; return 1; }
}
# In the last run adapter NAME's receive side was purged at most once a
# COUNT frames (and once more): the count of the writes since the last
# purge goes back to 0 at each.
usb_purges_at_most() {  # NAME FRAMES_EACH
  purges=$(usb_log_of_run "$1" | grep -c ' reset 1$')
  frames=$(usb_log_of_run "$1" | grep -E '^out 0[14] ' | sed 's/^out 0. //' | tr -d '\n' | wc -c)
  frames=$((frames / 80))
  [ "$purges" -le $((frames / $2 + 1)) ] ||
    { usb_say "adapter $1 was purged $purges times in $frames frames, more than once a $2"; return 1; }
}
# synthset on adapter NAME (SERIAL), ended by SIGNAL while it waits at its
# first prompt: it ends by that signal, and gives the adapter back as at
# any other end: the chip set back to serial mode (the last bit mode its
# log shows after bit-bang mode is 00) and DRIVER bound to it again.
usb_signal_ends() {  # NAME SERIAL SIGNAL DRIVER
  from=$(wc -l <"/gadget/$1.log")
  rm -f /tmp/signalled.fifo && mkfifo /tmp/signalled.fifo
  /bin/synthset </tmp/signalled.fifo >/tmp/signalled.out 2>/tmp/signalled.err 7>&- 8>&- 9>&- &
  signalled=$!
  exec 7>/tmp/signalled.fifo
  wait_until grep -q Shift /tmp/signalled.out
  kill "-$3" "$signalled"
  wait "$signalled"
  status=$?
  exec 7>&-
  [ "$status" = $((128 + $3)) ] ||
    { usb_say "synthset ended with $status, not by signal $3: $(cat /tmp/signalled.err)"; return 1; }
  gadgets_settle
  modes=$(tail -n +$((from + 1)) "/gadget/$1.log" | sed -n 's/.* bitmode \(..\) ..$/\1/p' | tr '\n' ' ')
  case $modes in
    *0[14]*" 00 ") ;;
    *) usb_say "adapter $1's bit modes after signal $3: ${modes:-none}, not back to serial (00)"; return 1 ;;
  esac
  wait_driver "$2" "$4" || { usb_say "adapter $2 has driver $(usb_driver "$2") after signal $3, not $4"; return 1; }
}
# The adapter's usbfs node replaced by another driver's (c 1 3), watched
# (node_watch) until usb_node_back puts the real one back.
usb_node_other() {  # SERIAL
  other_node=$(usb_node "$1") || return 1
  mv "$other_node" "$other_node.real" && mknod "$other_node" c 1 3 && node_watch "$other_node"
}
usb_node_back() {
  node_untouched
  rm -f "$other_node" && mv "$other_node.real" "$other_node"
}
