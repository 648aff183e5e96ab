#!/usr/bin/env bash
# Puts a Debian 6.1 kernel and its three parallel-port modules (parport,
# parport_pc, ppdev) into a cache folder outside the repository, for the
# emulated-PC test. The kernel package is downloaded and unpacked, never
# installed. Does nothing when the folder already holds them.
#
#   fetch-kernel.sh [CACHE_DIR]    (default /var/cache/synthloader-emulated-pc)
#
# The folder then holds vmlinuz, modules/*.ko, version and, where it can be
# had, vmlinux: the same kernel uncompressed, which QEMU starts directly
# (PVH entry) several seconds sooner than the compressed one under software
# emulation. Needs apt's package lists (apt-get update), dpkg-deb and xz.
set -euo pipefail

cache=${1:-/var/cache/synthloader-emulated-pc}
modules=(parport parport_pc ppdev)

unpacked() {
  [ -s "$cache/version" ] || return 1  # written last
  [ -s "$cache/vmlinuz" ] || return 1
  local m
  for m in "${modules[@]}"; do [ -s "$cache/modules/$m.ko" ] || return 1; done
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

fetch() {
  # The newest 6.1 kernel for 64-bit PCs that apt knows about.
  local package
  package=$(apt-cache search --names-only '^linux-image-6\.1\.0-[0-9]+-amd64$' |
            cut -d' ' -f1 | sort -V | tail -n 1)
  if [ -z "$package" ]; then
    echo "fetch-kernel: apt knows no linux-image-6.1.0-*-amd64 package; run apt-get update first" >&2
    exit 1
  fi

  mkdir -p "$cache/modules"
  rm -f "$cache/version" "$cache/vmlinux"
  local scratch
  scratch=$(mktemp -d)
  # shellcheck disable=SC2064  # the folder is fixed now
  trap "rm -rf '$scratch'" EXIT
  # apt's download user must be able to write where the package lands.
  chmod 0777 "$scratch"
  (cd "$scratch" && apt-get download -q "$package")
  dpkg-deb -x "$scratch"/"$package"_*.deb "$scratch/tree"

  local release=${package#linux-image-} tree=$scratch/tree m found
  cp "$tree/boot/vmlinuz-$release" "$cache/vmlinuz"
  for m in "${modules[@]}"; do
    found=$(find "$tree/lib/modules/$release" -name "$m.ko*" | head -n 1)
    if [ -z "$found" ]; then
      echo "fetch-kernel: $package has no $m module" >&2
      exit 1
    fi
    # busybox insmod in the guest takes plain .ko files only.
    case $found in
      *.ko.xz) xz -dc "$found" >"$cache/modules/$m.ko" ;;
      *.ko.zst) zstd -qdc "$found" >"$cache/modules/$m.ko" ;;
      *.ko.gz) gzip -dc "$found" >"$cache/modules/$m.ko" ;;
      *) cp "$found" "$cache/modules/$m.ko" ;;
    esac
  done
  echo "$package" >"$cache/version"
  echo "fetch-kernel: $package unpacked into $cache"
}

if unpacked; then
  echo "fetch-kernel: $(cat "$cache/version") already in $cache"
else
  fetch
fi
if [ ! -s "$cache/vmlinux" ]; then
  if extract_vmlinux; then
    echo "fetch-kernel: uncompressed kernel in $cache/vmlinux"
  else
    echo "fetch-kernel: no uncompressed kernel found in vmlinuz; the test boots the compressed one"
  fi
fi
