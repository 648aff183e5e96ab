#!/usr/bin/env bash
# Runs the real loaders on the Linux parallel-port driver inside an emulated
# PC (QEMU, software emulation) and checks, from QEMU's trace of every write
# to the port's registers, which bytes each run put on the data register.
# Each run's expectation comes from its simulated-port twin run on this host
# with the same input: same exit status, same output, and the twin's port
# bytes (fd 3) exactly on the data register, nothing else between.
#
#   run-emulated-pc.sh KERNEL_DIR BIN_DIR SIM_DIR RUN_AS_USER WORK_DIR GADGET PROBE NODE_TOOLS
#
# KERNEL_DIR is what fetch-kernel.sh fills. GADGET and PROBE are the
# emulated USB adapter and its usbfs client (usb-cases.sh); NODE_TOOLS
# watches and swaps device nodes (guest-nodes.sh). Exits 77
# (skipped) when QEMU, a static busybox, cpio, the kernel or a module is
# missing.
#
# The machine is the programs' own: programs built for arm64 run on an
# emulated arm64 board, with KERNEL_DIR what fetch-kernel.sh --arch arm64
# fills (machines.sh). There the twins run under the emulator named by
# TARGET_EMULATOR, as the build's other tests run them.
set -euo pipefail

readonly SKIPPED=77
# Each guest's limit. Alone on this 15-core machine the longest guest
# (directio) takes about 15 s; with the machine at a load of 127 it took
# 107 s, and at a load of 150 (several suites at once, this one niced) all
# seven guests ran past 240 s.
readonly GUEST_TIMEOUT=480
readonly MAX_RUNS=127  # marks 1..127 open a run, +128 closes it
readonly AT_ONCE_SECONDS=10  # an at-once run is killed after this (guest-init.sh)

if [ $# -ne 8 ]; then
  echo "usage: $0 KERNEL_DIR BIN_DIR SIM_DIR RUN_AS_USER WORK_DIR GADGET PROBE NODE_TOOLS" >&2
  exit 2
fi
kernel_dir=$1 bin_dir=$2 sim_dir=$3 run_as_user=$4 work=$5 gadget=$6 probe=$7 node_tools=$8
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=machines.sh
. "$here/machines.sh"
# shellcheck source=usb-cases.sh
. "$here/usb-cases.sh"
# shellcheck source=directio-cases.sh
. "$here/directio-cases.sh"
# shellcheck source=gpio-cases.sh
. "$here/gpio-cases.sh"

skip() {
  echo "SKIPPED: $*"
  exit $SKIPPED
}

# The steps each guest takes, in order (see guest-init.sh for the verbs and
# the fields of a run). EXPECT is direct or ppdev (a load through that
# path) or refused, or refused=WORDS: a refusal whose line holds each of
# the comma-separated WORDS and none of those marked with a leading -, + for
# a blank; or stopped=WORD (a run whose first frame stops before its first
# byte: status 1, one line holding WORD), or usb=NAME, usb-async=NAME,
# readback=NAME:WORDS or unplugged=NAME (see usb-cases.sh), or
# gpio=LABEL:OFFSETS (see gpio-cases.sh). An optional seventh field is the
# run's standard input, as a printf format without blanks. A watch run must
# also show, while it waits, every id the user's (1000) and no capability in
# any set.
# A together step is checked round by round (directio-cases.sh).
readonly ANSWERS='0\r433425\r600\r433425\r'
port_cases() {
  local n
  echo "# No driver and no device node: direct I/O at 0x378."
  for n in 1 2 3 4 5 6 7 8; do echo "run direct_chanset$n root direct chanset$n plain"; done
  echo "# Data lines left as inputs by an earlier program: driven again."
  echo "do port_write $((0x37a)) $((0x2c))"
  echo "run direct_after_input_mode root direct chanset1 plain"
  echo "# Neither the driver nor the I/O permission: refused."
  echo "run direct_refused user refused=CAP_SYS_RAWIO chanset1 plain"
  echo "# CAP_SYS_RAWIO held as an ambient capability, not root: the loaders' lock is root's alone."
  echo "run rawio_refused user-rawio refused=only+root,CAP_SYS_RAWIO+alone,/run/synthloader chanset1 plain"
  echo "# A node left without its driver counts as no driver."
  echo "do mknod /dev/parport0 c 99 0"
  echo "run stale_node root direct chanset2 plain"
  echo "do rm /dev/parport0"
  echo "# Something else under the driver's name: never opened, never claimed, nothing written to it."
  echo "do mknod /dev/parport0 c 1 3 && node_watch /dev/parport0"
  echo "run not_parport root refused=not+a+parallel-port+device chanset2 plain"
  echo "run not_parport_synthset root refused=not+a+parallel-port+device synthset plain $ANSWERS"
  echo "do node_untouched && rm /dev/parport0"
  echo "# A symbolic link there, to another driver's node: not followed."
  echo "do mknod /dev/victim c 1 3 && ln -s /dev/victim /dev/parport0 && node_watch /dev/victim"
  echo "run symlink_node root refused=symbolic+link chanset2 plain"
  echo "do node_untouched && rm /dev/parport0 /dev/victim"
  echo "# ppdev and parport without parport_pc: nobody holds the port, its driver is missing."
  echo "do load_module ppdev && mknod /dev/parport0 c 99 0"
  echo "run no_port_driver root refused=modprobe+parport_pc,-another+program chanset1 plain"
  echo "do rm /dev/parport0 && rmmod ppdev"
  echo "# The kernel's driver holds the port, but ppdev is not loaded: no direct I/O behind its back."
  echo "do load_module parport_pc"
  echo "run driver_without_ppdev root refused=modprobe+ppdev chanset1 plain"
  echo "run driver_without_ppdev_synthset root refused=modprobe+ppdev synthset plain $ANSWERS"
  echo "# The kernel's driver, its node root's alone."
  echo "do insmod /modules/ppdev.ko"
  echo "do wait_for /dev/parport0 && chown 0:0 /dev/parport0 && chmod 0600 /dev/parport0"
  for n in 1 2 3 4 5 6 7 8; do echo "run ppdev_chanset$n root ppdev chanset$n plain"; done
  echo "# ppdev loaded but its node gone (no udev to make it): refused, the node named."
  echo "do rm /dev/parport0"
  echo "run ppdev_node_missing root refused=sudo+mknod chanset1 plain"
  echo "# The same with /sys not mounted: ppdev is still known to be loaded."
  echo "do umount /sys"
  echo "run ppdev_node_missing_no_sys root refused=sudo+mknod,-modprobe chanset1 plain"
  echo "do mount -t sysfs sys /sys"
  echo "do mknod -m 0600 /dev/parport0 c 99 0"
  echo "# Too low a limit of open files: said so, with the remedy."
  echo "run few_files root refused=Too+many+open+files,ulimit+-n chanset1 nofile=3"
  for n in 1 2 3 4 5 6 7 8; do echo "run ppdev_refused_chanset$n user refused=chmod+0660 chanset$n plain"; done
  echo "# Another program has the port claimed: refused at once, not kept waiting."
  echo "do hold_port"
  echo "run claimed_chanset1 root refused=another+program chanset1 at-once"
  echo "run claimed_synthset root refused=another+program synthset at-once $ANSWERS"
  echo "do release_port"
  echo "# Closed standard streams: the console never reaches the port."
  echo "run closed_stdout_chanset1 root ppdev chanset1 no-stdout"
  echo "run closed_stdout_synthset root ppdev synthset no-stdout $ANSWERS"
  echo "run closed_stdin_synthset root ppdev synthset no-stdin"
  echo "# Installed set-user-ID root: opens the node as root, runs as the user."
  echo "do chmod 4755 /bin/chanset3"
  echo "run setuid_chanset3 user ppdev chanset3 plain"
  echo "do chmod 0755 /bin/chanset3"
  echo "# Set-user-ID and set-group-ID root: nothing of root left while it waits."
  echo "do chmod 6755 /bin/synthset"
  echo "run setuid_synthset user ppdev synthset watch 0\\r433425\\r"
  echo "do chmod 0755 /bin/synthset"
  echo "# The interactive loader, answers from a file."
  echo "run synthset_two_loads root ppdev synthset plain $ANSWERS"
}

# A machine with no parallel port at all: every real program refuses, with
# and without the driver, and on a kernel without its modules.
bare_cases() {
  local n phase
  echo "# A kernel without the driver's modules: no modprobe suggested, nor root to root."
  echo "do without_modules"
  echo "run bare_nomodules_chanset1 root refused=0x378,no+parport,-modprobe,-run+as+root chanset1 plain"
  echo "run bare_nomodules_user user refused=run+as+root,no+parport,-modprobe chanset1 plain"
  echo "do with_modules"
  for phase in nodriver driver; do
    local loaded=
    if [ $phase = driver ]; then
      echo "# The driver finds no port, so there is no device node; it is not suggested again."
      echo "do insmod /modules/parport.ko; insmod /modules/parport_pc.ko; insmod /modules/ppdev.ko; grep -q ^ppdev /proc/modules"
      loaded=,-modprobe
    fi
    for n in 1 2 3 4 5 6 7 8; do echo "run bare_${phase}_chanset$n root refused=0x378$loaded,-run+as+root chanset$n plain"; done
    echo "run bare_${phase}_synthset root refused=0x378$loaded synthset plain $ANSWERS"
    echo "run bare_${phase}_user user refused=run+as+root$loaded chanset1 plain"
  done
}

# A kernel in lockdown (lockdown=integrity), two CPUs, no parallel port:
# no direct I/O for anyone, and the refusal says so, not "run as root";
# and a node name that changes between its check and its open.
locked_cases() {
  echo "# The lockdown not shown (no securityfs): CAP_SYS_RAWIO held and refused."
  echo "run locked_unseen root refused=even+with+CAP_SYS_RAWIO,-run+as+root chanset1 plain"
  echo "do mount -t securityfs none /sys/kernel/security && grep -q '\\[integrity\\]' /sys/kernel/security/lockdown"
  echo "run locked_root root refused=locked+down+(integrity),-run+as+root chanset1 plain"
  echo "run locked_root_synthset root refused=locked+down+(integrity),-run+as+root synthset plain $ANSWERS"
  echo "run locked_user user refused=locked+down+(integrity),-run+as+root chanset1 plain"
  echo "# /dev/parport0 flips between the driver's node and a link to another driver's node."
  echo "do load_module ppdev && mknod /dev/parport0 c 99 0"
  echo "do swap_race 150 chanset1"
}

# The worked example: chanset1's frame, bit by bit.
CHANSET1_FRAME=$(printf '%02x' 2 0 2 0 11 9 2 0 2 0 2 0 2 0 3 1 3 1 3 1 10 8 11 9 2 0 3 1 3 1 2 0 2 0 11 9 2 0 4 0)
readonly CHANSET1_FRAME

# --- What the host needs -----------------------------------------------------
[ -x "$bin_dir/chanset1" ] || { echo "ERROR: $bin_dir/chanset1 not built" >&2; exit 1; }
arch=$(architecture_of "$bin_dir/chanset1")
machine_settings "$arch" "$kernel_dir" || { echo "ERROR: no emulated machine for $bin_dir/chanset1" >&2; exit 1; }
fetch_command=tests/emulated_pc/fetch-kernel.sh
[ "$arch" = amd64 ] || fetch_command+=" --arch $arch"
command -v "${MACHINE_QEMU[0]}" >/dev/null ||
  skip "${MACHINE_QEMU[0]} not installed (apt-get install $MACHINE_QEMU_PACKAGE)"
command -v cpio >/dev/null || skip "cpio not installed"
if [ -n "$MACHINE_BUSYBOX" ]; then
  busybox=$MACHINE_BUSYBOX
  [ -s "$busybox" ] || skip "no $busybox (run $fetch_command)"
else
  busybox=$(command -v busybox || true)
  [ -n "$busybox" ] || skip "busybox not installed (apt-get install busybox-static)"
  if ldd "$busybox" >/dev/null 2>&1; then skip "$busybox is not static (apt-get install busybox-static)"; fi
fi
needed=(vmlinuz)
for m in "${MACHINE_MODULES[@]}"; do needed+=("modules/$m.ko"); done
for f in "${needed[@]}"; do
  [ -s "$kernel_dir/$f" ] || skip "no $kernel_dir/$f (run $fetch_command)"
done
for f in "$kernel_dir"/modules/*.needs; do
  while read -r m; do
    [ -s "$kernel_dir/modules/$m.ko" ] || skip "no $kernel_dir/modules/$m.ko (run $fetch_command)"
  done <"$f"
done
# The twins run here, under the emulator where they are another machine's.
read -r -a twin_runner <<<"${TARGET_EMULATOR-}"
run_twin() { "${twin_runner[@]}" "$@"; }  # TWIN

# The uncompressed kernel starts much sooner under software emulation.
kernel=$kernel_dir/vmlinuz
[ -s "$kernel_dir/vmlinux" ] && kernel=$kernel_dir/vmlinux

# A folder of its own for each run, so that two test runs in one build
# folder cannot meet; it is kept when the run fails.
mkdir -p "$work"
work=$(mktemp -d "$work/run.XXXXXX")
readonly BOOTS=("${MACHINE_BOOTS[@]}")
for boot in "${BOOTS[@]}"; do "${boot}_cases" >"$work/$boot.cases"; done
# An adapter beside the parallel port, at the end of the port guest.
[ ! -e "$work/port.cases" ] || usb_port_cases >>"$work/port.cases"

failures=0
fail() {
  echo "FAIL $*"
  failures=$((failures + 1))
}

# --- The guests' root file systems -------------------------------------------
declare -a run_ids=()
declare -A program_of expect_of mode_of answers_of boot_of
install_program() {  # ROOT PROGRAM
  [ ! -e "$1/bin/$2" ] || return 0
  [ -x "$bin_dir/$2" ] || { echo "ERROR: $bin_dir/$2 not built" >&2; exit 1; }
  if ldd "$bin_dir/$2" >/dev/null 2>&1; then
    echo "ERROR: $bin_dir/$2 is not static; the guest has no C library" >&2
    exit 1
  fi
  cp "$bin_dir/$2" "$1/bin/$2"
}
for boot in "${BOOTS[@]}"; do
  root=$work/$boot.root
  # /run a plain folder, as on a bare system without a tmpfs there.
  mkdir -p "$root"/{bin,dev,proc,sys,modules,answers,run}
  cp "$busybox" "$root/bin/busybox"
  cp "$here/guest-init.sh" "$root/init"
  cp "$here/guest-usb.sh" "$root/guest-usb.sh"
  cp "$here/guest-gpio.sh" "$root/guest-gpio.sh"
  cp "$here/guest-directio.sh" "$root/guest-directio.sh"
  cp "$here/guest-nodes.sh" "$root/guest-nodes.sh"
  cp "$kernel_dir"/modules/*.ko "$kernel_dir"/modules/*.needs "$root/modules/"
  cp "$run_as_user" "$root/bin/run_as_user"
  cp "$gadget" "$root/bin/ftdi_gadget"
  cp "$probe" "$root/bin/ftdi_probe"
  cp "$node_tools" "$root/bin/node_tools"
  cp "$work/$boot.cases" "$root/cases"
  runs=0
  while read -r verb id _as expect program mode answers; do
    if [ "$verb" = together ]; then
      runs=$((runs + 1))
      # shellcheck disable=SC2086  # the programs, one field each
      together_register "$boot" "$root" "$id" "$_as" "$expect" $program $mode $answers
      continue
    fi
    [ "$verb" = run ] || continue
    runs=$((runs + 1))
    run_ids+=("$id")
    program_of[$id]=$program
    expect_of[$id]=$expect
    mode_of[$id]=$mode
    boot_of[$id]=$boot
    install_program "$root" "$program"
    answers_of[$id]=/dev/null
    if [ -n "${answers:-}" ]; then
      # shellcheck disable=SC2059  # the field is a printf format by design
      printf "$answers" >"$root/answers/$id"
      answers_of[$id]=$root/answers/$id
    fi
  done <"$work/$boot.cases"
  [ $runs -le $MAX_RUNS ] || { echo "ERROR: more than $MAX_RUNS runs in the $boot guest" >&2; exit 1; }
  # The guest runs the programs and never debugs them: without their debug
  # sections (the code as built) a root is a fifth of its size. With them it
  # neared 72 MB, and the 256 MB guest could no longer unpack it
  # ("Initramfs unpacking failed: write error").
  find "$root/bin" -type f ! -name busybox -exec "$MACHINE_STRIP" --strip-debug {} +
  # Every file root's in the guest, as on a real system, whoever runs the
  # test: a set-user-ID program is then set-user-ID root there.
  (cd "$root" && find . | cpio -o -H newc -R 0:0 --quiet) >"$work/$boot.cpio"
done

# --- Expectations: the simulated twins on this host --------------------------
hex_of() { od -An -v -tx1 "$1" | tr -d ' \n'; }
text_of() { printf '%b' "$(printf '%s' "$1" | sed 's/\(..\)/\\x\1/g')" | tr -d '\n'; }
declare -A twin_status twin_out twin_err twin_port
for id in "${run_ids[@]}"; do
  [ "${expect_of[$id]%%=*}" != refused ] || continue
  twin=$sim_dir/${program_of[$id]} input=${answers_of[$id]} base=$work/$id.twin
  status=0
  case ${mode_of[$id]} in
    no-stdin) run_twin "$twin" <&- >"$base.out" 2>"$base.err" 3>"$base.port" || status=$? ;;
    no-stdout) : >"$base.out"; run_twin "$twin" <"$input" >&- 2>"$base.err" 3>"$base.port" || status=$? ;;
    *) run_twin "$twin" <"$input" >"$base.out" 2>"$base.err" 3>"$base.port" || status=$? ;;
  esac
  twin_status[$id]=$status
  twin_out[$id]=$(hex_of "$base.out")
  twin_err[$id]=$(hex_of "$base.err")
  twin_port[$id]=$(hex_of "$base.port")
done
together_twins
run_twin "$sim_dir/chanset1" </dev/null >/dev/null 3>"$work/chanset1.frame"
if [ "$(hex_of "$work/chanset1.frame")" != "$CHANSET1_FRAME" ]; then
  fail "worked example: the chanset1 twin sends $(hex_of "$work/chanset1.frame"), not $CHANSET1_FRAME"
fi

# --- The emulated machines, side by side --------------------------------------
# TCG only: a KVM guest hangs on this kind of host. The machine's own
# options and kernel command line come from machines.sh.
# The port and directio guests have a parallel port at 0x378, the directio
# guest two CPUs too; the bare, USB, locked and readback guests no port. The locked
# guest boots in lockdown, with two CPUs.
readonly PORT_BOOTS=(port directio)
readonly PORT_DEVICE="-device isa-parallel,chardev=lp0,iobase=0x378,irq=7 -chardev null,id=lp0"
declare -A GUEST_OPTIONS=([port]="$PORT_DEVICE" [directio]="$PORT_DEVICE -smp 2" [locked]="-smp 2")
declare -A GUEST_APPEND=([locked]="lockdown=integrity")
boot_guest() {  # BOOT
  local boot=$1 options=() results=()
  read -r -a options <<<"${GUEST_OPTIONS[$boot]-}"
  local file=$work/$boot.results
  results=("${MACHINE_RESULTS[@]//RESULTS/"$file"}")
  : >"$work/$boot.trace"
  timeout $GUEST_TIMEOUT "${MACHINE_QEMU[@]}" \
    -accel tcg -m "$MACHINE_MEMORY" -nodefaults -no-reboot -display none -monitor none \
    -kernel "$kernel" -initrd "$work/$boot.cpio" \
    -append "$MACHINE_APPEND quiet panic=-1 ${GUEST_APPEND[$boot]-}" \
    -serial "file:$work/$boot.console" "${results[@]}" \
    "${options[@]}" -trace "parallel_ioport_write,file=$work/$boot.trace"
}
echo "booting $kernel ($(cat "$kernel_dir/version" 2>/dev/null || echo '?')) ${#BOOTS[@]} times, with ${#run_ids[@]} runs"
started=${EPOCHREALTIME/./}
declare -A guest_pid
seconds_since() { local ms=$(((${EPOCHREALTIME/./} - $1) / 1000)); echo "$((ms / 1000)).$(printf '%03d' $((ms % 1000)))"; }
for boot in "${BOOTS[@]}"; do
  { boot_guest "$boot" && seconds_since "$started" >"$work/$boot.seconds"; } &
  guest_pid[$boot]=$!
done
for boot in "${BOOTS[@]}"; do
  guest_status=0
  wait "${guest_pid[$boot]}" || guest_status=$?
  if [ $guest_status -ne 0 ] || ! grep -q '^end' "$work/$boot.results" 2>/dev/null; then
    echo "FAIL the $boot guest did not finish (qemu status $guest_status); its console:"
    tail -n 40 "$work/$boot.console" 2>/dev/null || true
    echo "guest files in $work"
    exit 1
  fi
done
each=()
for boot in "${BOOTS[@]}"; do each+=("$boot $(cat "$work/$boot.seconds") s"); done
echo "guests ran $(seconds_since "$started") s ($(IFS=,; echo "${each[*]}" | sed 's/,/, /g'))"

# --- The traces: register writes, cut into runs and their parts by the marks --
# Runs never overlap (loaders started together are one run), so one mark is
# open at a time; a part mark (0) inside it begins its next part. Keys are
# BOOT:MARK for a run, BOOT:MARK:PART for each part's data writes.
declare -A seg_data seg_control seg_closed seg_parts
cut_trace() {  # BOOT
  local boot=$1 open=0 addr value mark key
  while read -r addr value; do
    addr=$((16#$addr))
    printf -v value '%02x' $((16#$value))
    key=$boot:$open
    case $addr in
      7)
        mark=$((16#$value))
        if [ $mark -eq 0 ]; then
          [ $open -ne 0 ] || { fail "trace ($boot): a part begins outside any run"; continue; }
          seg_parts[$key]=$((seg_parts[$key] + 1))
          seg_data[$key:${seg_parts[$key]}]=""
        elif [ $mark -lt 128 ]; then
          [ $open -eq 0 ] || fail "trace ($boot): run $mark starts inside run $open"
          open=$mark key=$boot:$mark
          seg_parts[$key]=0 seg_data[$key:0]="" seg_control[$key]=""
        else
          [ $open -eq $((mark - 128)) ] || fail "trace ($boot): run $((mark - 128)) ends while run $open is open"
          seg_closed[$key]=1
          open=0
        fi
        ;;
      0) [ $open -eq 0 ] || seg_data[$key:${seg_parts[$key]}]+=$value ;;
      2) [ $open -eq 0 ] || seg_control[$key]+=$value ;;
    esac
  done < <(sed -n 's/.*parallel_ioport_write.* addr 0x\([0-9a-fA-F]*\) val 0x\([0-9a-fA-F]*\).*/\1 \2/p' "$work/$boot.trace")
}
for boot in "${PORT_BOOTS[@]}"; do
  [[ " ${BOOTS[*]} " != *" $boot "* ]] || cut_trace "$boot"  # where the machine has that guest
done
[ -s "$work/bare.trace" ] && fail "the bare guest has a port: its trace is not empty"

# --- Each run against its expectation ------------------------------------------
# Nothing when the hex text ERR is one line holding each WORD (+ for a
# blank; none: any line), else what is wrong with it.
one_line_saying() {  # ERR WORD[,WORD...]; a -WORD must not be there
  local err=$1 words=$2 word newlines
  newlines=$(printf '%s' "$err" | grep -o '..' | grep -c '^0a$' || true)
  if [ ${#err} -lt 4 ] || [ "${err: -2}" != 0a ] || [ "$newlines" -ne 1 ]; then
    echo "stderr is not one line: $err"
    return
  fi
  for word in ${words//,/ }; do
    word=${word//+/ }
    if [ "${word:0:1}" = - ]; then
      [[ "$(text_of "$err")" != *"${word:1}"* ]] || echo "the line says \"${word:1}\": $(text_of "$err")"
    else
      [[ "$(text_of "$err")" == *"$word"* ]] || echo "the line does not say \"$word\": $(text_of "$err")"
    fi
  done
}
# Every id the user's, and no capability in any set.
readonly NOTHING_KEPT="Uid:,1000,1000,1000,1000;Gid:,1000,1000,1000,1000;CapInh:,0000000000000000;CapPrm:,0000000000000000;CapEff:,0000000000000000;CapAmb:,0000000000000000;"
declare -A reported
for boot in "${BOOTS[@]}"; do
  while read -r tag step; do
    [ "$tag" != step-failed ] || fail "$boot guest step: $step"
    [ "$tag" != note ] || echo "note $boot guest: $step"
  done < <(tr -d '\r' <"$work/$boot.results")
  usb_read_logs "$boot" "$work/$boot.results"
  gpio_read_logs "$boot" "$work/$boot.results"
  while read -r tag mark id status after control out err proc; do
    [ "$tag" = case ] || continue
    reported[$id]=1
    out=${out#out=} err=${err#err=} proc=${proc#proc=}
    expect=${expect_of[$id]}
    problems=()
    # Only a guest with a port has a trace that tells what reached the data
    # register; what counts is the run's last part.
    data="" control_writes="" traced=0
    if [[ " ${PORT_BOOTS[*]} " == *" $boot "* ]]; then
      traced=1 key=$boot:$mark
      data=${seg_data[$key:${seg_parts[$key]-0}]-} control_writes=${seg_control[$key]-}
      [ "${seg_closed[$key]-}" = 1 ] || problems+=("its marks are missing from the trace")
    fi
    # No adapter but the one a load goes through gets a byte.
    adapter=$(usb_adapter_of "$expect")
    usb_quiet_problems "$boot" "$mark" "$adapter"
    case $expect in
      gpio=*) ;;
      stopped=*) gpio_quiet_problems "$boot" "$mark" requested ;;
      *) gpio_quiet_problems "$boot" "$mark" ;;
    esac
    case $expect in
      direct | ppdev | usb=* | usb-async=* | gpio=*)
        [ "$status" = 0 ] || problems+=("exit status $status, not 0")
        [ "${twin_status[$id]}" = 0 ] || problems+=("the twin's exit status is ${twin_status[$id]}, not 0")
        [ "$out" = "${twin_out[$id]}" ] || problems+=("stdout $out, the twin's ${twin_out[$id]}")
        [ "$err" = "${twin_err[$id]}" ] || problems+=("stderr $err, the twin's ${twin_err[$id]}")
        twin=${twin_port[$id]}
        if [ $((${#twin} % 80)) -ne 0 ] || { [ ${#twin} -gt 0 ] && [ "${twin: -2}" != 00 ]; } ||
           { [ ${#twin} -eq 0 ] && [ "${mode_of[$id]}" != no-stdin ]; }; then
          problems+=("the twin's port bytes are not whole frames ending in 0: $twin")
        fi
        if [ -n "$adapter" ]; then
          usb_load_problems "$boot" "$mark" "$expect" "$twin"
          twin=""  # and nothing on the parallel port
        fi
        if [ "${expect%%=*}" = gpio ]; then
          gpio_load_problems "$boot" "$mark" "$twin"
          twin=""
        fi
        [ "$data" = "$twin" ] || problems+=("data register got $data, the twin sent $twin")
        held=00
        [ ${#twin} -gt 0 ] || held=ff
        [ "$after" = $held ] || problems+=("the data register reads $after afterwards, not $held")
        [ $traced = 0 ] || [ $((16#$control & 0x20)) -eq 0 ] || problems+=("the control register reads $control: the data lines are inputs")
        # Direct I/O touches the control register only for its probe: 0x0c,
        # 0x0e, then what was there before, with the data lines driving.
        if [ "$expect" = direct ] && { [ "${control_writes:0:4}" != 0c0e ] || [ ${#control_writes} -ne 6 ]; }; then
          problems+=("control register writes $control_writes, not the probe 0c 0e and its restore")
        fi
        if [ "$expect" = ppdev ] && [ -z "$control_writes" ]; then
          problems+=("no claim of the port by the driver was seen")
        fi
        if [ "${mode_of[$id]}" = watch ] && [ "$proc" != "$NOTHING_KEPT" ]; then
          problems+=("while waiting it kept ${proc:-nothing readable}, not $NOTHING_KEPT")
        fi
        ;;
      refused | refused=* | stopped=*)
        if [ "${mode_of[$id]}" = at-once ] && [ "$status" = 137 ]; then
          problems+=("still waiting after $AT_ONCE_SECONDS s (killed): not refused at once")
        fi
        [ "$status" = 1 ] || problems+=("exit status $status, not 1")
        if [ "${expect%%=*}" = refused ]; then
          [ -z "$out" ] || problems+=("stdout is not empty: $out")
        elif [ -z "$out" ] || [ "${twin_out[$id]#"$out"}" = "${twin_out[$id]}" ]; then
          problems+=("stdout $out is not a beginning of the twin's ${twin_out[$id]}")
        fi
        words=${expect#*=}
        [ "$words" != "$expect" ] || words=""
        problem=$(one_line_saying "$err" "$words")
        [ -z "$problem" ] || problems+=("$problem")
        [ -z "$data" ] || problems+=("it wrote $data to the data register")
        # A guest without a port may not read it at all (lockdown: --).
        if [ "$after" != ff ] && { [ $traced = 1 ] || [ "$after" != -- ]; }; then
          problems+=("the data register reads $after afterwards, not the ff it held")
        fi
        ;;
      unplugged=*) usb_unplugged_problems "${expect#unplugged=}" "${USB_SERIAL[${expect#unplugged=}]}" ;;
      readback=*) usb_readback_problems "$boot" "$mark" "$adapter" "${expect#*:}" ;;
      *) problems+=("unknown expectation $expect") ;;
    esac
    if [ ${#problems[@]} -eq 0 ]; then
      if [[ $expect == refused* || $expect == stopped=* || $expect == readback=* ]]; then
        echo "ok   $id ($expect): $(text_of "$err")"
      else
        echo "ok   $id ($expect)"
      fi
    else
      for p in "${problems[@]}"; do fail "$id ($expect): $p"; done
    fi
  done < <(tr -d '\r' <"$work/$boot.results")
done
for id in "${run_ids[@]}"; do
  [ "${reported[$id]-}" = 1 ] || fail "$id: the ${boot_of[$id]} guest reported no result"
done
together_check

if [ $failures -ne 0 ]; then
  echo "$failures failure(s); guest files in $work"
  exit 1
fi
echo "all ${#run_ids[@]} runs as expected"
rm -rf "$work"
