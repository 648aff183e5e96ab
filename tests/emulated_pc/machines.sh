# shellcheck shell=bash
# The emulated machines, one for each architecture the programs are built
# for, sourced by run-emulated-pc.sh: all that differs between them is set
# here, from the programs' own architecture. The steps, the guest's scripts
# and the checks are the same on each; a machine runs only the guests whose
# parts it has.
#
#   amd64  a PC (qemu-system-x86_64 -machine pc): every guest
#   arm64  a board (qemu-system-aarch64 -M virt -cpu cortex-a53), Debian's
#          arm64 build of the same kernel release: the USB guests (usb,
#          readback) and the GPIO guest, as an arm64 board has no parallel
#          port and no port I/O
#
# Each machine's console is its first serial line; the results come back
# over a second one, which the guest finds named by results_line= on the
# kernel's command line (guest-init.sh).

# amd64 or arm64, from the ELF header's machine field of PROGRAM.
architecture_of() {  # PROGRAM
  case $(od -An -j18 -N2 -tu2 "$1" | tr -d ' ') in
    62) echo amd64 ;;
    183) echo arm64 ;;
    *) echo unknown ;;
  esac
}

# Sets, for ARCH: MACHINE_BOOTS, the guests; MACHINE_QEMU, QEMU and its
# machine; MACHINE_QEMU_PACKAGE; MACHINE_MEMORY; MACHINE_APPEND, the
# kernel's command line but for the guest's own words; MACHINE_RESULTS, the
# options that give the guest its results line, into the file named by
# their word RESULTS; MACHINE_MODULES, what the guests load;
# MACHINE_BUSYBOX, a static busybox for the guest, or empty for this
# machine's own; MACHINE_STRIP, the strip that knows the machine's
# programs; MACHINE_GPIO_CHIPS, how many GPIO chips the machine has of its
# own (gpiochip0 on), before the simulator's. KERNEL_DIR is what
# fetch-kernel.sh fills for ARCH.
machine_settings() {  # ARCH KERNEL_DIR
  case $1 in
    amd64)
      MACHINE_BOOTS=(port bare usb directio locked gpio readback)
      MACHINE_QEMU=(qemu-system-x86_64 -machine pc)
      MACHINE_QEMU_PACKAGE=qemu-system-x86
      MACHINE_MEMORY=256M
      # The guards against speculative execution cost much under emulation
      # and guard nothing here. On a loaded host the kernel's boot-time
      # check that the timer ticks through the IO-APIC can miss its window
      # under emulation and panic ("IO-APIC + timer doesn't work");
      # no_timer_check skips that check.
      MACHINE_APPEND="console=ttyS0 mitigations=off no_timer_check results_line=ttyS1"
      MACHINE_RESULTS=(-serial file:RESULTS)
      MACHINE_MODULES=(parport parport_pc ppdev dummy_hcd usb_f_fs ftdi_sio gpio-sim)
      MACHINE_BUSYBOX=
      MACHINE_STRIP=strip
      MACHINE_GPIO_CHIPS=0
      ;;
    arm64)
      MACHINE_BOOTS=(usb readback gpio)
      # A Cortex-A53, as on many boards; -cpu max is about four times slower
      # under software emulation.
      MACHINE_QEMU=(qemu-system-aarch64 -machine virt -cpu cortex-a53)
      MACHINE_QEMU_PACKAGE=qemu-system-arm
      # Debian's arm64 kernel keeps 64 MB for its contiguous allocator (CMA)
      # and is larger itself than the PC's: 512 MB leaves the initramfs room.
      MACHINE_MEMORY=512M
      # The board's one UART (PL011) is the console; the results line is a
      # 16550 on its PCI bus, the kernel's ttyS0.
      MACHINE_APPEND="console=ttyAMA0 mitigations=off results_line=ttyS0"
      MACHINE_RESULTS=(-chardev file,id=results,path=RESULTS -device pci-serial,chardev=results)
      MACHINE_MODULES=(dummy_hcd usb_f_fs ftdi_sio gpio-sim)
      MACHINE_BUSYBOX=$2/busybox
      MACHINE_STRIP=aarch64-linux-gnu-strip
      # The board's own GPIO controller, a PL061.
      MACHINE_GPIO_CHIPS=1
      ;;
    *) return 1 ;;
  esac
}
