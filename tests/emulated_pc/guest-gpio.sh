# shellcheck shell=dash
# The emulated PC's GPIO chips, sourced by guest-init.sh in every guest; a
# guest uses them only through its steps. A chip is the kernel's GPIO
# simulator (gpio-sim, made through configfs); what the loaders set on its
# lines is read on the kernel's side, from the gpio_value trace events of
# each run (gpio_mark), and reported to the host as one line a run.

GPIO_SIM=/sys/kernel/config/gpio-sim
TRACING=/sys/kernel/tracing

gpio_start() {
  load_module gpio-sim || return 1
  grep -q ' /sys/kernel/config ' /proc/mounts || mount -t configfs none /sys/kernel/config
}
# The lines' values traced from here on, and each run's reported
# (gpio_mark); the kernel's list of who holds which line in debugfs.
gpio_trace_on() {
  mount -t tracefs nodev $TRACING && mount -t debugfs nodev /sys/kernel/debug &&
    echo 1 >$TRACING/events/gpio/gpio_value/enable && echo 1 >$TRACING/events/gpio/gpio_direction/enable &&
    mkdir -p /gpio
}

# A chip NAME of one bank with LABEL, as many lines as NAMES, each named.
gpio_chip() {  # NAME LABEL LINE_NAME...
  chip=$GPIO_SIM/$1 label=$2
  shift 2
  mkdir "$chip" "$chip/bank0" && echo "$label" >"$chip/bank0/label" && echo $# >"$chip/bank0/num_lines" || return 1
  line=0
  for name; do
    mkdir "$chip/bank0/line$line" && echo "$name" >"$chip/bank0/line$line/name" || return 1
    line=$((line + 1))
  done
}
gpio_live() { echo 1 >"$GPIO_SIM/$1/live"; }  # NAME
# Line OFFSET of chip NAME held by the kernel for a hog called HOG, before it goes live.
gpio_hog() {  # NAME OFFSET HOG
  mkdir "$GPIO_SIM/$1/bank0/line$2/hog" && echo "$3" >"$GPIO_SIM/$1/bank0/line$2/hog/name" &&
    echo output-low >"$GPIO_SIM/$1/bank0/line$2/hog/direction"
}
# Pulled away: the chip NAME leaves the kernel, whoever holds its lines.
gpio_gone() { echo 0 >"$GPIO_SIM/$1/live"; }  # NAME

# The kernel's number of line OFFSET of the chip with LABEL (the chip's base plus the offset).
gpio_number() {  # LABEL OFFSET
  for chip in /sys/class/gpio/gpiochip*; do
    [ "$(cat "$chip/label")" = "$1" ] && { echo $(($(cat "$chip/base") + $2)); return 0; }
  done
  return 1
}
gpio_export() { gpio_number "$1" "$2" >/sys/class/gpio/export; }  # LABEL OFFSET
gpio_unexport() { gpio_number "$1" "$2" >/sys/class/gpio/unexport; }  # LABEL OFFSET

# Lines OFFSET... of the chip with LABEL are held, each by CONSUMER (the
# kernel's own list, debugfs).
gpio_held_by() {  # LABEL CONSUMER OFFSET...
  label=$1 consumer=$2
  shift 2
  for offset; do
    number=$(gpio_number "$label" "$offset") || return 1
    grep -q "^ gpio-$number ([^|]*|$consumer *) out lo" /sys/kernel/debug/gpio ||
      { echo "step-failed gpio-$number is not held by $consumer: $(grep "gpio-$number " /sys/kernel/debug/gpio)" >>/results; return 1; }
  done
}

# Around each run (guest-init.sh): the trace emptied before it, and after
# it one line for the host, "gpio MARK init=BITS frames=HEX[ bad=...]":
# BITS the values each line was requested with, in the order of the lines,
# and HEX the port bytes the run set, each from one value event of each of
# the four lines, in their order. EXPECT gpio=LABEL:O0,O1,O2,O3 names the
# run's lines; for any other run every value event is a stray.
gpio_mark() {  # TEXT EXPECT
  [ -d /gpio ] || return 0
  case $1 in
    run*) : >$TRACING/trace ;;
    end*) gpio_frames "${1#end }" "$2" >>/gpio/report ;;
  esac
}
gpio_frames() {  # MARK EXPECT
  numbers=
  case $2 in
    gpio=*)
      chip_lines=${2#gpio=}
      for offset in $(echo "${chip_lines##*:}" | tr ',' ' '); do
        numbers="$numbers $(gpio_number "${chip_lines%:*}" "$offset")"
      done
      ;;
  esac
  awk -v mark="$1" -v numbers="$numbers" '
    BEGIN {
      n = split(numbers, want, " ")
      for (i = 1; i <= n; i++) { bit[want[i]] = i - 1; weight[i - 1] = i == 1 ? 1 : 2 * weight[i - 2] }
    }
    # A frame value: the next of the four lines, its value at its bit.
    function take(g, v) {
      if (!(g in bit)) { bad = bad " stray:" g; return }
      if (bit[g] != pos) bad = bad " order:" g
      byte += v * weight[bit[g]]
      if (++pos == n) { frames = frames sprintf("%02x", byte); pos = 0; byte = 0 }
    }
    # A value followed by a direction event for the same line is the
    # value the line was requested with; any other is a write.
    / gpio_value: / {
      sub(/.* gpio_value: /, "")
      if ($2 != "set") next
      if (held) take(hg, hv)
      held = 1; hg = $1; hv = $3
    }
    / gpio_direction: / {
      sub(/.* gpio_direction: /, "")
      if (held && hg == $1) { init = init hv; held = 0 }
    }
    END {
      if (held) take(hg, hv)
      if (pos) bad = bad " partial"
      printf "gpio %s init=%s frames=%s%s\n", mark, init, frames, bad == "" ? "" : " bad=" substr(bad, 2)
    }' $TRACING/trace
}
gpio_report() {
  [ -f /gpio/report ] && cat /gpio/report
  return 0
}
