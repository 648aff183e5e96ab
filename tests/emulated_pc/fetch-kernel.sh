#!/usr/bin/env bash
# Puts a Debian 6.1 kernel and the modules the emulated-PC test loads into a
# cache folder outside the repository. The kernel package is downloaded and
# unpacked, never installed. Does nothing when the folder already holds
# them; a folder that holds the kernel but lacks a module gets the missing
# modules from the same package, its kernel left in place.
#
#   fetch-kernel.sh [--arch arm64] [CACHE_DIR]    (default /var/cache/synthloader-emulated-pc)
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
#
# With --arch arm64, the emulated arm64 board's: Debian's arm64 build of the
# kernel release in CACHE_DIR/version (the newest 6.1 one where there is
# none, or apt has no arm64 build of it), its USB modules and an arm64
# busybox, in CACHE_DIR/arm64 (vmlinuz, already an uncompressed Image there,
# modules/, busybox, version). The arm64 packages come through an apt of
# their own, whose package lists for arm64 (from the Debian archives this
# machine's apt uses) live in a scratch folder: no dpkg architecture is
# added and nothing is installed.
set -euo pipefail

arch=amd64
if [ "${1-}" = --arch ]; then
  arch=${2-}
  shift 2 || true
fi
root_cache=${1:-/var/cache/synthloader-emulated-pc}
case $arch in
  amd64)
    cache=$root_cache
    # What the tests load; what these need comes along.
    modules=(parport parport_pc ppdev dummy_hcd usb_f_fs ftdi_sio)
    ;;
  arm64)
    cache=$root_cache/arm64
    # The board has no parallel port: only the USB adapter's modules.
    modules=(dummy_hcd usb_f_fs ftdi_sio)
    ;;
  *)
    echo "usage: $0 [--arch arm64] [CACHE_DIR]" >&2
    exit 2
    ;;
esac
# Every module in the folder, each after those it needs; set by unpack_modules.
closure=()
# Downloads and unpacks happen here; made by scratch_folder.
scratch=

kernel_unpacked() {  # version written last
  [ -s "$cache/version" ] && [ -s "$cache/vmlinuz" ] && { [ "$arch" = amd64 ] || [ -s "$cache/busybox" ]; }
}

modules_unpacked() {
  [ -s "$cache/modules/complete" ] || return 1  # written last
  local m
  for m in "${modules[@]}"; do grep -qx "$m" "$cache/modules/complete" || return 1; done
}

# build-gpio-sim.sh's stamp: the module there was built for the folder's kernel.
gpio_sim_built() {
  [ -s "$cache/modules/gpio-sim.ko" ] &&
    [ "$(cat "$cache/modules/gpio-sim.release" 2>/dev/null)" = "$(sed 's/^linux-image-//' "$cache/version")" ]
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
  # The newest 6.1 kernel for the architecture that apt knows about.
  apt-cache search --names-only "^linux-image-6\\.1\\.0-[0-9]+-$arch\$" | cut -d' ' -f1 | sort -V | tail -n 1
}

# The kernel to fetch: for arm64 the build of the amd64 kernel's release,
# so that both machines run the same kernel, where apt has it.
kernel_package() {
  local release package
  if [ "$arch" = arm64 ]; then
    release=$(sed -n 's/^linux-image-\(.*\)-amd64$/\1/p' "$root_cache/version" 2>/dev/null || true)
    package=linux-image-$release-arm64
    if [ -n "$release" ] && apt-cache show "$package" >/dev/null 2>&1; then
      echo "$package"
      return 0
    fi
    echo "fetch-kernel: no arm64 build of the amd64 kernel's release (${release:-none in $root_cache});" \
      "the newest arm64 6.1 kernel instead" >&2
  fi
  newest_package
}

# A scratch folder, removed at the end whatever happens. Packages land in
# its debs/, which apt's download user (_apt, where apt runs as root and
# has one) may write, and nobody else.
scratch_folder() {
  [ -z "$scratch" ] || return 0
  scratch=$(mktemp -d)
  # shellcheck disable=SC2064  # the folder is fixed now
  trap "rm -rf '$scratch'" EXIT
  chmod 0755 "$scratch"
  mkdir "$scratch/debs"
  give_to_apt_user "$scratch/debs"
}
give_to_apt_user() {  # FOLDER...
  if [ "$(id -u)" = 0 ] && id -u _apt >/dev/null 2>&1; then chown _apt "$@"; fi
}

# An apt of its own for arm64 packages: its configuration, sources, lists
# and cache in the scratch folder, the package lists fetched anew. The
# sources are the Debian archives this machine's apt already follows, each
# for arm64. APT_CONFIG sends every apt command after it there.
arm64_apt() {
  scratch_folder
  local apt=$scratch/apt
  mkdir -p "$apt/lists/partial" "$apt/cache/archives/partial" "$apt/sources.list.d"
  # shellcheck disable=SC2016  # apt's own format variables
  apt-get indextargets --format '$(REPO_URI) $(RELEASE) $(COMPONENT)' 'Created-By: Packages' 'Origin: Debian' |
    sort -u | sed 's/^/deb [arch=arm64] /' >"$apt/sources.list"
  if [ ! -s "$apt/sources.list" ]; then
    echo "fetch-kernel: this machine's apt has no Debian package lists to follow; run apt-get update first" >&2
    exit 1
  fi
  printf '%s\n' 'APT::Architecture "arm64";' 'APT::Architectures { "arm64"; };' \
    "Dir::State::Lists \"$apt/lists\";" 'Dir::State::status "/dev/null";' "Dir::Cache \"$apt/cache\";" \
    "Dir::Etc::SourceList \"$apt/sources.list\";" "Dir::Etc::SourceParts \"$apt/sources.list.d\";" \
    >"$apt/apt.conf"
  give_to_apt_user "$apt/lists/partial" "$apt/cache/archives/partial"
  export APT_CONFIG=$apt/apt.conf
  apt-get update -q >"$apt/update.log" 2>&1 || { cat "$apt/update.log" >&2; exit 1; }
}

# Downloads each PACKAGE and unpacks it into $scratch/tree.
download() {  # PACKAGE...
  scratch_folder
  local package
  (cd "$scratch/debs" && apt-get download -q "$@")
  for package; do dpkg-deb -x "$scratch/debs/$package"_*.deb "$scratch/tree"; done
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
  package=$(kernel_package)
  if [ -z "$package" ]; then
    echo "fetch-kernel: apt knows no linux-image-6.1.0-*-$arch package; run apt-get update first" >&2
    exit 1
  fi
  mkdir -p "$cache"
  rm -f "$cache/version" "$cache/vmlinux"
  if [ "$arch" = arm64 ]; then
    download "$package" busybox-static
    cp "$scratch/tree/bin/busybox" "$cache/busybox"
  else
    download "$package"
  fi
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

if [ "$arch" = arm64 ] && ! { kernel_unpacked && modules_unpacked; }; then arm64_apt; fi
if ! kernel_unpacked; then
  fetch
elif ! modules_unpacked; then
  fetch_modules
else
  echo "fetch-kernel: $(cat "$cache/version") already in $cache"
fi
# An arm64 kernel package's vmlinuz is an uncompressed Image already.
if [ "$arch" = amd64 ] && [ ! -s "$cache/vmlinux" ]; then
  if extract_vmlinux; then
    echo "fetch-kernel: uncompressed kernel in $cache/vmlinux"
  else
    echo "fetch-kernel: no uncompressed kernel found in vmlinuz; the test boots the compressed one"
  fi
fi
# The GPIO simulator for the folder's kernel, where it has not been built
# for it yet. The arm64 one is cross-built against the arm64 headers
# package, which the arm64 apt fetches; build-gpio-sim.sh fetches the rest
# (the source, the common headers, this machine's own build tools) through
# this machine's apt.
if [ "$arch" = amd64 ]; then
  "$(dirname "$0")/build-gpio-sim.sh" "$cache"
elif ! gpio_sim_built; then
  [ -n "${APT_CONFIG-}" ] || arm64_apt
  headers=linux-headers-$(sed 's/^linux-image-//' "$cache/version")
  (cd "$scratch/debs" && apt-get download -q "$headers")
  env -u APT_CONFIG ARCH=arm64 CROSS_COMPILE=aarch64-linux-gnu- \
    "$(dirname "$0")/build-gpio-sim.sh" "$cache" "$(ls "$scratch/debs/$headers"_*.deb)"
fi
