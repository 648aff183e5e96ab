#!/bin/busybox sh
# First process of the emulated PC. Runs the steps listed in /cases in order:
#   do COMMAND...                              a shell command (load a driver, make a node)
#   run ID AS EXPECT PROGRAM MODE [ANSWERS]    runs /bin/PROGRAM, stdin from /answers/ID or empty
#   together ID ROUNDS WORD PROGRAM...         starts the PROGRAMs at once, ROUNDS times
# AS is root, user (uid 1000), user-rawio (uid 1000 holding CAP_SYS_RAWIO
# as an ambient capability), user-plugdev (uid 1000 in group plugdev, 46)
# or user-gpio (uid 1000 in group gpio, 990).
# MODE is plain; no-stdin or no-stdout (that descriptor closed at start);
# nofile=N (started with RLIMIT_NOFILE N: at 3 no file can be opened beside
# the standard streams); at-once (killed after 10 s: a run that must not
# wait); or watch: the answers come through a FIFO only once the program
# waits at its first prompt, and its Uid:, Gid: and Cap*: lines of
# /proc/PID/status are taken meanwhile (then the step given by "do
# while_waiting STEP", if any, runs).
# Each run is bracketed by two writes to register 7 of the parallel port,
# which the emulated port ignores but its trace records: mark k before the
# run, k + 128 after it. A write of 0 there inside a run begins a new part of
# it, so that what went before stays apart: each round of together, and
# what a watch run does after its while_waiting step. The data register is
# set to 0xff before each run and such a step, and read back after the run,
# with the control register. One result line per run (per round for
# together) goes to the host over the second serial line, then the machine
# powers off.
/bin/busybox --install -s /bin
mount -t devtmpfs dev /dev
exec </dev/console >/dev/console 2>&1
mount -t proc proc /proc
mount -t sysfs sys /sys
# Only the steps load drivers: a node without its driver must stay that way.
echo /bin/false >/proc/sys/kernel/modprobe

PORT_DATA=888  # 0x378, the data register
PORT_CONTROL=890  # 0x37a
PORT_MARK=895  # 0x37f, register 7
PART_MARK=0

# dd seeks on /dev/port, so only the one register is touched.
port_write() {  # OFFSET VALUE
  # shellcheck disable=SC2059  # the format is the byte's octal escape
  printf "\\$(printf %03o "$2")" >/tmp/byte
  dd if=/tmp/byte of=/dev/port bs=1 seek="$1" count=1 conv=notrunc 2>/dev/null
}
port_read() {  # OFFSET, printed as two hex digits; -- where /dev/port is refused (lockdown)
  byte=$(dd if=/dev/port bs=1 skip="$1" count=1 2>/dev/null | hex)
  echo "${byte:---}"
}
hex() { hexdump -v -e '/1 "%02x"' "$@"; }  # FILE, or standard input
wait_for() {  # PATH: a node that a driver's load makes appear
  tries=0
  while [ ! -e "$1" ] && [ $tries -lt 50 ]; do sleep 0.1; tries=$((tries + 1)); done
  [ -e "$1" ]
}
# The USB adapters' helpers (gadget_start, usb_mark, ...).
# shellcheck source=guest-usb.sh
. /guest-usb.sh
# The GPIO chips' helpers (gpio_chip, gpio_mark, ...).
# shellcheck source=guest-gpio.sh
. /guest-gpio.sh
# The device-node and kernel cases' helpers (node_watch, swap_race, ...).
# shellcheck source=guest-nodes.sh
. /guest-nodes.sh
modules_folder
while_waiting=
while_waiting() { while_waiting="$*"; }
# Loaders at once, the driver arriving mid-run (together, driver_arrives, ...).
# shellcheck source=guest-directio.sh
. /guest-directio.sh

# Runs "$@" with stdin from a FIFO, and feeds it INPUT once the program has
# written its first prompt; the status lines go to /out/ID.proc.
watch() {  # ID INPUT COMMAND...
  id=$1 input=$2
  shift 2
  mkfifo "/tmp/$id.fifo"
  "$@" <"/tmp/$id.fifo" >"/out/$id.out" 2>"/out/$id.err" &
  pid=$!
  exec 9>"/tmp/$id.fifo"
  tries=0
  while ! grep -q 'Shift' "/out/$id.out" 2>/dev/null && [ $tries -lt 100 ]; do
    sleep 0.05
    tries=$((tries + 1))
  done
  grep -E '^(Uid|Gid|CapInh|CapPrm|CapEff|CapAmb):' "/proc/$pid/status" | tr '\t\n' ',;' >"/out/$id.proc"
  if [ -n "$while_waiting" ]; then
    eval "$while_waiting" || echo "step-failed $while_waiting" >>/results
    while_waiting=
    # What the step wrote (a driver's probe) is not the run's.
    port_write $PORT_DATA 255
    port_write $PORT_MARK $PART_MARK
  fi
  cat "$input" >&9
  exec 9>&-
  wait $pid
}
# Another program holding the port: synthset, claimed and waiting at its
# first prompt until release_port ends its input; started through COMMAND
# (/bin/run_as_user 1000), if given. Not on the FIFO of a waiting watch run
# (fd 9): that run must see its input end.
hold_port() {  # [COMMAND...]
  rm -f /tmp/holder.fifo
  mkfifo /tmp/holder.fifo
  "$@" /bin/synthset </tmp/holder.fifo >/tmp/holder.out 2>&1 9>&- &
  holder=$!
  exec 8>/tmp/holder.fifo
  tries=0
  while ! grep -q 'Shift' /tmp/holder.out 2>/dev/null && [ $tries -lt 100 ]; do
    sleep 0.05
    tries=$((tries + 1))
  done
  grep -q 'Shift' /tmp/holder.out
}
release_port() {
  exec 8>&-
  wait $holder
}
# The holder ended by SIGKILL, which leaves it no way to give anything back.
kill_holder() {
  kill -KILL $holder && { wait $holder; exec 8>&-; }
}

mkdir -p /out /tmp
: >/results
mark=0
while read -r verb rest; do
  case $verb in
    do)
      eval "$rest" || echo "step-failed $rest" >>/results
      ;;
    together)
      # shellcheck disable=SC2086  # split into the step's fields
      set -- $rest
      id=$1 rounds=$2
      shift 3
      mark=$((mark + 1))
      port_write $PORT_MARK $mark
      together "$mark" "$id" "$rounds" "$@"
      port_write $PORT_MARK $((mark + 128))
      ;;
    run)
      # shellcheck disable=SC2086  # split into the run's fields
      set -- $rest
      id=$1 as=$2 expect=$3 program=$4 mode=$5
      mark=$((mark + 1))
      input=/dev/null
      [ -f "/answers/$id" ] && input=/answers/$id
      case $as in
        user) set -- /bin/run_as_user 1000 "/bin/$program" ;;
        user-rawio) set -- /bin/run_as_user --ambient-rawio 1000 "/bin/$program" ;;
        user-plugdev) set -- /bin/run_as_user --group 46 1000 "/bin/$program" ;;
        user-gpio) set -- /bin/run_as_user --group 990 1000 "/bin/$program" ;;
        *) set -- "/bin/$program" ;;
      esac
      : >"/out/$id.proc"
      port_write $PORT_DATA 255
      port_write $PORT_MARK $mark
      usb_mark "run $mark"
      gpio_mark "run $mark" "$expect"
      case $mode in
        no-stdin) "$@" <&- >"/out/$id.out" 2>"/out/$id.err" ;;
        no-stdout) "$@" <"$input" >&- 2>"/out/$id.err" ;;
        nofile=*) (ulimit -n "${mode#nofile=}" && exec "$@") <"$input" >"/out/$id.out" 2>"/out/$id.err" ;;
        at-once) timeout -s KILL 10 "$@" <"$input" >"/out/$id.out" 2>"/out/$id.err" ;;
        watch) watch "$id" "$input" "$@" ;;
        *) "$@" <"$input" >"/out/$id.out" 2>"/out/$id.err" ;;
      esac
      status=$?
      usb_mark "end $mark"
      gpio_mark "end $mark" "$expect"
      port_write $PORT_MARK $((mark + 128))
      [ -f "/out/$id.out" ] || : >"/out/$id.out"
      echo "case $mark $id $status $(port_read $PORT_DATA) $(port_read $PORT_CONTROL)" \
        "out=$(hex "/out/$id.out") err=$(hex "/out/$id.err") proc=$(cat "/out/$id.proc")" >>/results
      ;;
  esac
done </cases
usb_report >>/results
gpio_report >>/results
echo end >>/results

# Closing the serial line waits until every byte has gone out. The host
# names the line on the kernel's command line (results_line=).
stty -F "/dev/$results_line" 115200 raw
cat /results >"/dev/$results_line"
poweroff -f
