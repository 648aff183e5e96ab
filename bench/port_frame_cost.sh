#!/usr/bin/env bash
# One load frame through each real backend, side by side, on the emulated
# PC (QEMU, software emulation): the kernel's parallel-port driver, a USB
# bit-bang adapter (the emulated FT232R of tests/emulated_pc, on dummy_hcd)
# and four GPIO lines (a chip of the kernel's GPIO simulator, gpio-sim), all
# present, each chosen by SYNTHLOADER_PORT; the adapter twice, its check off
# (asynchronous mode, nothing read back) and on (synchronous mode, every
# write's pins read back and compared, the latency timer at 1 ms). For each:
# the ioctls a frame makes and the time a frame takes, over FRAMES frames,
# and the checked adapter's time against the unchecked one's. The times are
# the emulated PC's, far slower than a real one's; the ioctl counts are what
# any PC makes.
#   bench/port_frame_cost.sh [build-dir [FRAMES]]   (default build/default, 2000)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=${1:-$here/../build/default}
frames=${2:-2000}
kernel_dir=${SYNTH_EMULATED_PC_KERNEL_DIR:-/var/cache/synthloader-emulated-pc}
bench=$build/bench/port_frame_cost
gadget=$build/tests/emulated_pc/ftdi_gadget
for f in "$bench" "$gadget"; do [ -x "$f" ] || { echo "build first: $f is missing" >&2; exit 2; }; done
busybox=$(command -v busybox) || { echo "busybox-static is needed" >&2; exit 2; }
command -v qemu-system-x86_64 >/dev/null || { echo "qemu-system-x86 is needed" >&2; exit 2; }
for m in ppdev gpio-sim; do
  [ -s "$kernel_dir/modules/$m.ko" ] || { echo "run tests/emulated_pc/fetch-kernel.sh first" >&2; exit 2; }
done
kernel=$kernel_dir/vmlinuz
[ -s "$kernel_dir/vmlinux" ] && kernel=$kernel_dir/vmlinux

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
root=$scratch/root
mkdir -p "$root"/{bin,dev,proc,sys,modules}
cp "$busybox" "$root/bin/busybox"
cp "$kernel_dir"/modules/*.ko "$kernel_dir"/modules/*.needs "$root/modules/"
cp "$bench" "$root/bin/port_frame_cost"
cp "$gadget" "$root/bin/ftdi_gadget"
cp "$here/../tests/emulated_pc/guest-usb.sh" "$root/guest-usb.sh"
cp "$here/../tests/emulated_pc/guest-gpio.sh" "$root/guest-gpio.sh"
cat >"$root/init" <<INIT
#!/bin/busybox sh
/bin/busybox --install -s /bin
mount -t devtmpfs dev /dev
mount -t proc proc /proc
mount -t sysfs sys /sys
. /guest-usb.sh
. /guest-gpio.sh
load_module parport_pc && load_module ppdev
mkdir -p /tmp && usb_start 1 && gadget_start a A0001 dummy_udc.0 || { echo "no adapter"; cat /gadget/a.err; }
gpio_start && gpio_chip radio synth-header D0 D1 D2 D3 && gpio_live radio || echo "no GPIO chip"
SYNTHLOADER_PORT=parport0 /bin/port_frame_cost $frames </dev/null >>/results 2>&1
SYNTHLOADER_PORT=usb SYNTHLOADER_READBACK=off /bin/port_frame_cost $frames </dev/null >>/results 2>&1
SYNTHLOADER_PORT=usb SYNTHLOADER_READBACK=on /bin/port_frame_cost $frames </dev/null >>/results 2>&1
SYNTHLOADER_PORT=gpio:gpiochip0:0,1,2,3 /bin/port_frame_cost $frames </dev/null >>/results 2>&1
stty -F /dev/ttyS1 115200 raw
cat /results >/dev/ttyS1
poweroff -f
INIT
chmod +x "$root/init"
(cd "$root" && find . | cpio -o -H newc --quiet) >"$scratch/guest.cpio"
timeout 600 qemu-system-x86_64 -accel tcg -machine pc -m 256M -nodefaults -no-reboot -display none -monitor none \
  -kernel "$kernel" -initrd "$scratch/guest.cpio" \
  -append "console=ttyS0 quiet panic=-1 mitigations=off no_timer_check" \
  -serial "file:$scratch/console" -serial "file:$scratch/results" \
  -device isa-parallel,chardev=lp0,iobase=0x378,irq=7 -chardev null,id=lp0
tr -d "\r" <"$scratch/results"
# The checked frame against the unchecked one.
tr -d "\r" <"$scratch/results" | awk '/^usb.*READBACK=off/ { off = $(NF - 3) } /^usb.*READBACK=on/ { on = $(NF - 3) }
  END { if (off > 0 && on > 0) printf "checked / unchecked: %.2f times, %.2f ms a checked frame\n", on / off, on / 1000 }'
[ -z "${SYNTH_BENCH_CONSOLE:-}" ] || cat "$scratch/console"
