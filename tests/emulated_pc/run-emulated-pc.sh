#!/usr/bin/env bash
# Runs the real loaders on the Linux parallel-port driver inside an emulated
# PC (QEMU, software emulation) and checks, from QEMU's trace of every write
# to the port's registers, which bytes each run put on the data register.
# Each run's expectation comes from its simulated-port twin run on this host
# with the same input: same exit status, same output, and the twin's port
# bytes (fd 3) exactly on the data register, nothing else between.
#
#   run-emulated-pc.sh KERNEL_DIR BIN_DIR SIM_DIR RUN_AS_USER WORK_DIR
#
# KERNEL_DIR is what fetch-kernel.sh fills. Exits 77 (skipped) when QEMU,
# a static busybox, cpio or the kernel is missing.
set -euo pipefail

readonly SKIPPED=77
readonly GUEST_TIMEOUT=120
readonly MAX_RUNS=127  # marks 1..127 open a run, +128 closes it

if [ $# -ne 5 ]; then
  echo "usage: $0 KERNEL_DIR BIN_DIR SIM_DIR RUN_AS_USER WORK_DIR" >&2
  exit 2
fi
kernel_dir=$1 bin_dir=$2 sim_dir=$3 run_as_user=$4 work=$5
here=$(cd "$(dirname "$0")" && pwd)

skip() {
  echo "SKIPPED: $*"
  exit $SKIPPED
}

# The steps the guest takes, in order (see guest-init.sh for the verbs).
# EXPECT is direct or ppdev (a load through that path) or refused. An
# optional sixth field is the run's standard input, as a printf format
# without blanks.
write_cases() {
  local n
  echo "# No driver and no device node: direct I/O at 0x378."
  for n in 1 2 3 4 5 6 7 8; do echo "run direct_chanset$n root direct chanset$n"; done
  echo "# Neither the driver nor the I/O permission: refused."
  echo "run direct_refused user refused chanset1"
  echo "# A node left without its driver counts as no driver."
  echo "do mknod /dev/parport0 c 99 0"
  echo "run stale_node root direct chanset2"
  echo "do rm /dev/parport0"
  echo "# The kernel's driver, its node root's alone."
  echo "do insmod /modules/parport.ko && insmod /modules/parport_pc.ko && insmod /modules/ppdev.ko"
  echo "do wait_for /dev/parport0 && chown 0:0 /dev/parport0 && chmod 0600 /dev/parport0"
  for n in 1 2 3 4 5 6 7 8; do echo "run ppdev_chanset$n root ppdev chanset$n"; done
  for n in 1 2 3 4 5 6 7 8; do echo "run ppdev_refused_chanset$n user refused chanset$n"; done
  echo "# Installed set-user-ID root: opens the node as root, runs as the user."
  echo "do chmod 4755 /bin/chanset3"
  echo "run setuid_chanset3 user ppdev chanset3"
  echo "do chmod 0755 /bin/chanset3"
  if [ -x "$bin_dir/synthset" ]; then
    echo "# The interactive loader, answers from a file."
    printf '%s\n' 'run synthset_two_loads root ppdev synthset 0\r433425\r600\r433425\r'
  fi
}

# The worked example: chanset1's frame, bit by bit.
CHANSET1_FRAME=$(printf '%02x' 2 0 2 0 11 9 2 0 2 0 2 0 2 0 3 1 3 1 3 1 10 8 11 9 2 0 3 1 3 1 2 0 2 0 11 9 2 0 4 0)
readonly CHANSET1_FRAME

# --- What the host needs -----------------------------------------------------
command -v qemu-system-x86_64 >/dev/null || skip "qemu-system-x86_64 not installed (apt-get install qemu-system-x86)"
command -v cpio >/dev/null || skip "cpio not installed"
busybox=$(command -v busybox || true)
[ -n "$busybox" ] || skip "busybox not installed (apt-get install busybox-static)"
if ldd "$busybox" >/dev/null 2>&1; then skip "$busybox is not static (apt-get install busybox-static)"; fi
for f in vmlinuz modules/parport.ko modules/parport_pc.ko modules/ppdev.ko; do
  [ -s "$kernel_dir/$f" ] || skip "no $kernel_dir/$f (run tests/emulated_pc/fetch-kernel.sh)"
done

# The uncompressed kernel starts much sooner under software emulation.
kernel=$kernel_dir/vmlinuz
[ -s "$kernel_dir/vmlinux" ] && kernel=$kernel_dir/vmlinux

# A folder of its own for each run, so that two test runs in one build
# folder cannot meet; it is kept when the run fails.
mkdir -p "$work"
work=$(mktemp -d "$work/run.XXXXXX")
write_cases >"$work/cases"

failures=0
fail() {
  echo "FAIL $*"
  failures=$((failures + 1))
}

# --- The guest's root file system --------------------------------------------
root=$work/root
mkdir -p "$root"/{bin,dev,proc,sys,modules,answers}
cp "$busybox" "$root/bin/busybox"
cp "$here/guest-init.sh" "$root/init"
cp "$kernel_dir"/modules/*.ko "$root/modules/"
cp "$run_as_user" "$root/bin/run_as_user"
cp "$work/cases" "$root/cases"
declare -a run_ids=()
declare -A program_of expect_of
while read -r verb id _as expect program answers; do
  [ "$verb" = run ] || continue
  run_ids+=("$id")
  program_of[$id]=$program
  expect_of[$id]=$expect
  if [ ! -e "$root/bin/$program" ]; then
    [ -x "$bin_dir/$program" ] || { echo "ERROR: $bin_dir/$program not built" >&2; exit 1; }
    if ldd "$bin_dir/$program" >/dev/null 2>&1; then
      echo "ERROR: $bin_dir/$program is not static; the guest has no C library" >&2
      exit 1
    fi
    cp "$bin_dir/$program" "$root/bin/$program"
  fi
  if [ -n "${answers:-}" ]; then
    # shellcheck disable=SC2059  # the field is a printf format by design
    printf "$answers" >"$root/answers/$id"
  fi
done <"$work/cases"
[ ${#run_ids[@]} -le $MAX_RUNS ] || { echo "ERROR: more than $MAX_RUNS runs" >&2; exit 1; }
(cd "$root" && find . | cpio -o -H newc --quiet) >"$work/initramfs.cpio"

# --- Expectations: the simulated twins on this host --------------------------
hex_of() { od -An -v -tx1 "$1" | tr -d ' \n'; }
text_of() { printf '%b' "$(printf '%s' "$1" | sed 's/\(..\)/\\x\1/g')" | tr -d '\n'; }
declare -A twin_status twin_out twin_err twin_port
for id in "${run_ids[@]}"; do
  [ "${expect_of[$id]}" != refused ] || continue
  program=${program_of[$id]}
  input=/dev/null
  [ -f "$root/answers/$id" ] && input=$root/answers/$id
  status=0
  "$sim_dir/$program" <"$input" >"$work/$id.twin.out" 2>"$work/$id.twin.err" 3>"$work/$id.twin.port" || status=$?
  twin_status[$id]=$status
  twin_out[$id]=$(hex_of "$work/$id.twin.out")
  twin_err[$id]=$(hex_of "$work/$id.twin.err")
  twin_port[$id]=$(hex_of "$work/$id.twin.port")
done
"$sim_dir/chanset1" </dev/null >/dev/null 3>"$work/chanset1.frame"
if [ "$(hex_of "$work/chanset1.frame")" != "$CHANSET1_FRAME" ]; then
  fail "worked example: the chanset1 twin sends $(hex_of "$work/chanset1.frame"), not $CHANSET1_FRAME"
fi

# --- The emulated PC ----------------------------------------------------------
echo "booting $kernel ($(cat "$kernel_dir/version" 2>/dev/null || echo '?')) with ${#run_ids[@]} runs"
started=${EPOCHREALTIME/./}
# TCG only: a KVM guest hangs on this kind of host. The guards against
# speculative execution cost much under emulation and guard nothing here.
guest_status=0
timeout $GUEST_TIMEOUT qemu-system-x86_64 \
  -accel tcg -machine pc -m 256M -nodefaults -no-reboot -display none -monitor none \
  -kernel "$kernel" -initrd "$work/initramfs.cpio" \
  -append "console=ttyS0 quiet panic=-1 mitigations=off" \
  -serial "file:$work/console.log" -serial "file:$work/results.log" \
  -device isa-parallel,chardev=lp0,iobase=0x378,irq=7 -chardev null,id=lp0 \
  -trace "parallel_ioport_write,file=$work/trace.log" || guest_status=$?
elapsed_ms=$(((${EPOCHREALTIME/./} - started) / 1000))
echo "guest ran $((elapsed_ms / 1000)).$(printf '%03d' $((elapsed_ms % 1000))) s"
if [ $guest_status -ne 0 ] || ! grep -q '^end' "$work/results.log" 2>/dev/null; then
  echo "FAIL the guest did not finish (qemu status $guest_status); its console:"
  tail -n 40 "$work/console.log" 2>/dev/null || true
  echo "guest files in $work"
  exit 1
fi

# --- The trace: register writes, cut into runs by the marks -------------------
declare -A seg_data seg_control seg_closed
open=0
while read -r addr value; do
  addr=$((16#$addr))
  printf -v value '%02x' $((16#$value))
  case $addr in
    7)
      mark=$((16#$value))
      if [ $mark -lt 128 ]; then
        [ $open -eq 0 ] || fail "trace: run $mark starts inside run $open"
        open=$mark
        seg_data[$open]=""
        seg_control[$open]=0
      else
        [ $open -eq $((mark - 128)) ] || fail "trace: run $((mark - 128)) ends while run $open is open"
        seg_closed[$open]=1
        open=0
      fi
      ;;
    0) [ $open -eq 0 ] || seg_data[$open]+=$value ;;
    2) [ $open -eq 0 ] || seg_control[$open]=$((seg_control[$open] + 1)) ;;
  esac
done < <(sed -n 's/.*parallel_ioport_write.* addr 0x\([0-9a-fA-F]*\) val 0x\([0-9a-fA-F]*\).*/\1 \2/p' "$work/trace.log")

# --- Each run against its expectation ------------------------------------------
while read -r tag step; do
  [ "$tag" != step-failed ] || fail "guest step: $step"
done < <(tr -d '\r' <"$work/results.log")

declare -A reported
while read -r tag mark id status after out err; do
  [ "$tag" = case ] || continue
  reported[$id]=1
  out=${out#out=} err=${err#err=}
  expect=${expect_of[$id]}
  data=${seg_data[$mark]-}
  problems=()
  [ "${seg_closed[$mark]-}" = 1 ] || problems+=("its marks are missing from the trace")
  case $expect in
    direct | ppdev)
      [ "$status" = 0 ] || problems+=("exit status $status, not 0")
      [ "${twin_status[$id]}" = 0 ] || problems+=("the twin's exit status is ${twin_status[$id]}, not 0")
      [ "$out" = "${twin_out[$id]}" ] || problems+=("stdout $out, the twin's ${twin_out[$id]}")
      [ "$err" = "${twin_err[$id]}" ] || problems+=("stderr $err, the twin's ${twin_err[$id]}")
      twin=${twin_port[$id]}
      if [ ${#twin} -eq 0 ] || [ $((${#twin} % 80)) -ne 0 ] || [ "${twin: -2}" != 00 ]; then
        problems+=("the twin's port bytes are not whole frames ending in 0: $twin")
      fi
      [ "$data" = "$twin" ] || problems+=("data register got $data, the twin sent $twin")
      [ "$after" = 00 ] || problems+=("the data register reads $after afterwards, not 00")
      if [ "$expect" = direct ] && [ "${seg_control[$mark]:-0}" -ne 0 ]; then
        problems+=("the control register was written: the driver was used, not direct I/O")
      fi
      if [ "$expect" = ppdev ] && [ "${seg_control[$mark]:-0}" -eq 0 ]; then
        problems+=("no claim of the port by the driver was seen")
      fi
      ;;
    refused)
      [ "$status" = 1 ] || problems+=("exit status $status, not 1")
      [ -z "$out" ] || problems+=("stdout is not empty: $out")
      newlines=$(printf '%s' "$err" | grep -o '..' | grep -c '^0a$' || true)
      if [ ${#err} -lt 4 ] || [ "${err: -2}" != 0a ] || [ "$newlines" -ne 1 ]; then
        problems+=("stderr is not one line: $err")
      fi
      [ -z "$data" ] || problems+=("it wrote $data to the data register")
      [ "$after" = ff ] || problems+=("the data register reads $after afterwards, not the ff it held")
      ;;
    *) problems+=("unknown expectation $expect") ;;
  esac
  if [ ${#problems[@]} -eq 0 ]; then
    if [ "$expect" = refused ]; then
      echo "ok   $id ($expect): $(text_of "$err")"
    else
      echo "ok   $id ($expect)"
    fi
  else
    for p in "${problems[@]}"; do fail "$id ($expect): $p"; done
  fi
done < <(tr -d '\r' <"$work/results.log")
for id in "${run_ids[@]}"; do
  [ "${reported[$id]-}" = 1 ] || fail "$id: the guest reported no result"
done

if [ $failures -ne 0 ]; then
  echo "$failures failure(s); guest files in $work"
  exit 1
fi
echo "all ${#run_ids[@]} runs as expected"
rm -rf "$work"
