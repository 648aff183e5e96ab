#!/usr/bin/env bash
# Puts a Debian 6.1 kernel and the modules the emulated-PC test loads into a
# cache folder outside the repository. The kernel package is downloaded and
# unpacked, never installed. Does nothing when the folder already holds
# them; a folder that holds the kernel but lacks a module gets the missing
# modules from the same package, its kernel left in place.
#
#   fetch-kernel.sh [CACHE_DIR]    (default /var/cache/synthloader-emulated-pc)
#
# The modules: the parallel-port driver (parport, parport_pc, ppdev); for
# an emulated USB adapter, dummy_hcd (a loopback USB controller pair),
# libcomposite and usb_f_fs (a configfs gadget with a FunctionFS function);
# the kernel's FTDI serial driver, ftdi_sio; and every module those need,
# read from each .ko's .modinfo (usb-common, usbcore, udc-core, configfs,
# usbserial). The package has no modules.dep that busybox's insmod could
# use, so next to each NAME.ko that needs others lies NAME.needs: the
# modules to load before it, in order.
#
# The folder then holds vmlinuz, modules/*.ko, modules/*.needs, version and,
# where it can be had, vmlinux: the same kernel uncompressed, which QEMU
# starts directly (PVH entry) several seconds sooner than the compressed one
# under software emulation. Needs apt's package lists (apt-get update),
# dpkg-deb and xz. Last, build-gpio-sim.sh builds the kernel's GPIO
# simulator for that kernel into modules/ (Debian builds it without), where
# it has not been built for it yet.
set -euo pipefail

cache=${1:-/var/cache/synthloader-emulated-pc}
# What the tests load; what these need comes along.
modules=(parport parport_pc ppdev dummy_hcd usb_f_fs ftdi_sio)
# Every module in the folder, each after those it needs; set by unpack_modules.
closure=()

kernel_unpacked() { [ -s "$cache/version" ] && [ -s "$cache/vmlinuz" ]; }  # version written last

modules_unpacked() {
  [ -s "$cache/modules/complete" ] || return 1  # written last
  local m
  for m in "${modules[@]}"; do grep -qx "$m" "$cache/modules/complete" || return 1; done
}

is_elf() { [ "$(head -c 4 "$1" | od -An -tx1 | tr -d ' ')" = 7f454c46 ]; }

# A bzImage carries the kernel as an xz stream after its setup code; the
# first xz stream that unpacks to an ELF file is it.
extract_vmlinux() {
  local offset
  while read -r offset; do
    # xz complains about the bytes after the stream; the stream is whole.
    tail -c +$((offset + 1)) "$cache/vmlinuz" | xz -dc >"$cache/vmlinux.part" 2>/dev/null || true
    if [ -s "$cache/vmlinux.part" ] && is_elf "$cache/vmlinux.part"; then
      mv "$cache/vmlinux.part" "$cache/vmlinux"
      return 0
    fi
  done < <(LC_ALL=C grep -obUaP '\xfd\x37\x7a\x58\x5a\x00' "$cache/vmlinuz" | cut -d: -f1)
  rm -f "$cache/vmlinux.part"
  return 1
}

newest_package() {
  # The newest 6.1 kernel for 64-bit PCs that apt knows about.
  apt-cache search --names-only '^linux-image-6\.1\.0-[0-9]+-amd64$' | cut -d' ' -f1 | sort -V | tail -n 1
}

# Downloads PACKAGE and unpacks it into $scratch/tree.
download() {  # PACKAGE
  scratch=$(mktemp -d)
  # shellcheck disable=SC2064  # the folder is fixed now
  trap "rm -rf '$scratch'" EXIT
  # apt's download user must be able to write where the package lands.
  chmod 0777 "$scratch"
  (cd "$scratch" && apt-get download -q "$1")
  dpkg-deb -x "$scratch"/"$1"_*.deb "$scratch/tree"
}

# The module NAME of the unpacked package, as a plain .ko file (busybox
# insmod in the guest takes no other), into the folder's modules/ by way of
# a scratch name, so that a test reading the folder meanwhile never sees
# half a file.
unpack_module() {  # RELEASE NAME
  local found
  found=$(find "$scratch/tree/lib/modules/$1" -name "$2.ko*" | head -n 1)
  if [ -z "$found" ]; then
    echo "fetch-kernel: the package has no $2 module" >&2
    exit 1
  fi
  case $found in
    *.ko.xz) xz -dc "$found" >"$cache/modules/.$2.ko" ;;
    *.ko.zst) zstd -qdc "$found" >"$cache/modules/.$2.ko" ;;
    *.ko.gz) gzip -dc "$found" >"$cache/modules/.$2.ko" ;;
    *) cp "$found" "$cache/modules/.$2.ko" ;;
  esac
  mv "$cache/modules/.$2.ko" "$cache/modules/$2.ko"
}

# What a module needs, from the depends= entry of its .modinfo section.
depends_of() {  # NAME
  tr '\0' '\n' <"$cache/modules/$1.ko" | sed -n 's/^depends=//p' | head -n 1 | tr ',' ' '
}

# Unpacks NAME and, first, everything it needs; appends each to closure
# once, after those it needs.
unpack_with_needs() {  # RELEASE NAME
  local m
  for m in "${closure[@]}"; do [ "$m" != "$2" ] || return 0; done
  unpack_module "$1" "$2"
  for m in $(depends_of "$2"); do unpack_with_needs "$1" "$m"; done
  closure+=("$2")
}

# NAME.needs: NAME's needs, each after its own, in the order of closure.
write_needs() {  # NAME
  local wanted m list=()
  wanted=" $(needs_of "$1") "
  for m in "${closure[@]}"; do
    [[ "$wanted" == *" $m "* ]] && list+=("$m")
  done
  if [ ${#list[@]} -gt 0 ]; then
    printf '%s\n' "${list[@]}" >"$cache/modules/.$1.needs"
    mv "$cache/modules/.$1.needs" "$cache/modules/$1.needs"
  else
    rm -f "$cache/modules/$1.needs"
  fi
}
needs_of() {  # NAME: everything it needs, directly or not
  local m
  for m in $(depends_of "$1"); do
    echo "$m"
    needs_of "$m"
  done | sort -u | tr '\n' ' '
}

unpack_modules() {  # PACKAGE
  local release=${1#linux-image-} m
  mkdir -p "$cache/modules"
  rm -f "$cache/modules/complete"
  closure=()
  for m in "${modules[@]}"; do unpack_with_needs "$release" "$m"; done
  for m in "${closure[@]}"; do write_needs "$m"; done
  printf '%s\n' "${modules[@]}" >"$cache/modules/complete"
}

fetch() {
  local package
  package=$(newest_package)
  if [ -z "$package" ]; then
    echo "fetch-kernel: apt knows no linux-image-6.1.0-*-amd64 package; run apt-get update first" >&2
    exit 1
  fi
  mkdir -p "$cache"
  rm -f "$cache/version" "$cache/vmlinux"
  download "$package"
  cp "$scratch/tree/boot/vmlinuz-${package#linux-image-}" "$cache/vmlinuz"
  unpack_modules "$package"
  echo "$package" >"$cache/version"
  echo "fetch-kernel: $package unpacked into $cache"
}

# The kernel is there, some module is not: the same package's modules, the
# kernel untouched (tests that use it may be running).
fetch_modules() {
  local package
  package=$(cat "$cache/version")
  download "$package"
  unpack_modules "$package"
  echo "fetch-kernel: the modules of $package unpacked into $cache/modules"
}

if ! kernel_unpacked; then
  fetch
elif ! modules_unpacked; then
  fetch_modules
else
  echo "fetch-kernel: $(cat "$cache/version") already in $cache"
fi
if [ ! -s "$cache/vmlinux" ]; then
  if extract_vmlinux; then
    echo "fetch-kernel: uncompressed kernel in $cache/vmlinux"
  else
    echo "fetch-kernel: no uncompressed kernel found in vmlinuz; the test boots the compressed one"
  fi
fi
"$(dirname "$0")/build-gpio-sim.sh" "$cache"
