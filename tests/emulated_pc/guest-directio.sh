# shellcheck shell=dash
# Direct I/O's steps in the emulated PC, sourced by guest-init.sh: loaders
# started together, and the kernel's driver arriving while a run waits.

# The PROGRAMs started at once, ROUNDS times, each round a part of the run;
# one line per round: "round MARK ID ROUND", then PROGRAM:STATUS:OUT:ERR for
# each, OUT - when nothing came on standard output, else +, and ERR in hex.
# Few processes besides the programs: under emulation each costs
# milliseconds.
together() {  # MARK ID ROUNDS PROGRAM...
  run=$1 id=$2 rounds=$3
  shift 3
  round=0
  # The part mark ($PART_MARK) as a byte once, not a shell for each round.
  printf '\000' >/tmp/part_mark
  while [ $round -lt "$rounds" ]; do
    round=$((round + 1))
    dd if=/tmp/part_mark of=/dev/port bs=1 seek=$PORT_MARK count=1 conv=notrunc 2>/dev/null
    for program in "$@"; do
      "/bin/$program" </dev/null >"/out/$id.$program.out" 2>"/out/$id.$program.err" &
      eval "pid_$program=\$!"
    done
    line="round $run $id $round"
    for program in "$@"; do
      eval "wait \$pid_$program"
      status=$?
      out=-
      [ -s "/out/$id.$program.out" ] && out=+
      err=
      [ -s "/out/$id.$program.err" ] && err=$(hex "/out/$id.$program.err")
      line="$line $program:$status:$out:$err"
    done
    echo "$line" >>/results
  done
}

# A user on the name in the abstract socket namespace that was once the
# loaders' lock, and trying for the lock file: that must fail.
squat_locks() {
  /bin/run_as_user 1000 /bin/node_tools squat synthloader/port-0x378 &
  squatter=$!
  wait_until grep -q '@synthloader/port-0x378' /proc/net/unix || return 1
  ! /bin/run_as_user 1000 /bin/node_tools hold /run/synthloader/port-0x378.lock 2>/dev/null
}
end_squat() {
  kill "$squatter" && wait "$squatter"
}

# Steps for while_waiting: the kernel's driver takes the port while a
# direct I/O run waits; or the driver with ppdev, and another program
# claims the port through it.
driver_arrives() {
  insmod /modules/parport.ko && insmod /modules/parport_pc.ko && grep -q parport0 /proc/ioports
}
driver_claims() {
  driver_arrives && insmod /modules/ppdev.ko && wait_for /dev/parport0 && hold_port
}
