#!/usr/bin/env bash
# Builds the kernel's GPIO simulator (gpio-sim) as a module for the kernel
# in a cache folder that fetch-kernel.sh filled, and puts it beside that
# kernel's other modules: modules/gpio-sim.ko, with gpio-sim.needs. Does
# nothing when the module there was built for the folder's kernel.
#
#   build-gpio-sim.sh [CACHE_DIR [HEADERS]]
#
# CACHE_DIR defaults to /var/cache/synthloader-emulated-pc; its version
# file names the kernel (linux-image-RELEASE). HEADERS is that kernel's
# headers package, by name (default linux-headers-RELEASE, fetched with
# apt-get download) or as a .deb file already fetched (another
# architecture's, say). For a kernel of another architecture set ARCH to
# the kernel's name for it (arm64) and CROSS_COMPILE to the cross
# compiler's prefix (aarch64-linux-gnu-); the build's own tools (the
# package linux-kbuild-6.1) are always this machine's.
#
# Debian's kernels are built without CONFIG_GPIO_SIM and CONFIG_IRQ_SIM,
# so the module is drivers/gpio/gpio-sim.c and kernel/irq/irq_sim.c of
# linux-source-6.1 (the release of the headers, where apt knows it) built
# out of tree as one. One change: irq_sim calls handle_simple_irq on
# irq_to_desc(), which the kernel does not export to modules;
# generic_handle_irq() takes the irq number and does the same for the
# simple handler the simulator installs. The module needs configfs, which
# the kernel has as a module. Needs apt's package lists, dpkg-deb, xz,
# make and the kernel's compiler (gcc-12, or the cross one).
set -euo pipefail

cache=${1:-/var/cache/synthloader-emulated-pc}
headers=${2:-}
arch=${ARCH:-x86}
cross=${CROSS_COMPILE:-}

fail() {
  echo "build-gpio-sim: $*" >&2
  exit 1
}

[ -s "$cache/version" ] || fail "no kernel in $cache (run fetch-kernel.sh first)"
release=$(cat "$cache/version")
release=${release#linux-image-}
stamp=$cache/modules/gpio-sim.release
if [ -s "$cache/modules/gpio-sim.ko" ] && [ "$(cat "$stamp" 2>/dev/null)" = "$release" ]; then
  echo "build-gpio-sim: gpio-sim for $release already in $cache/modules"
  exit 0
fi

scratch=$(mktemp -d)
# shellcheck disable=SC2064  # the folder is fixed now
trap "rm -rf '$scratch'" EXIT
# apt's download user must be able to write where the packages land.
chmod 0777 "$scratch"
fetch() {  # PACKAGE[=VERSION]
  (cd "$scratch" && apt-get download -q "$1")
}
apt_version() {  # PACKAGE: the newest version apt knows, or nothing
  apt-cache show --no-all-versions "$1" 2>/dev/null | sed -n 's/^Version: //p' | head -n 1
}

# The headers: the arch-specific package, and the common one of the same
# version (architecture all), whose Makefile the other includes.
if [ -z "$headers" ]; then
  headers=linux-headers-$release
fi
if [ -f "$headers" ]; then
  cp "$headers" "$scratch/"
  version=$(dpkg-deb -f "$headers" Version)
else
  version=$(apt_version "$headers")
  [ -n "$version" ] || fail "apt knows no $headers; run apt-get update first"
  fetch "$headers=$version"
fi
common=linux-headers-${release%-*}-common
fetch "$common=$version"
# The build's tools for this machine, and the source, of that version
# where apt still has it, else the newest 6.1.
for package in linux-kbuild-6.1 linux-source-6.1; do
  if apt-cache show "$package=$version" >/dev/null 2>&1; then
    fetch "$package=$version"
  else
    echo "build-gpio-sim: apt has no $package $version; using $(apt_version "$package")"
    fetch "$package"
  fi
done
tree=$scratch/tree
for deb in "$scratch"/*.deb; do dpkg-deb -x "$deb" "$tree"; done

# The headers' Makefile includes the common one by its installed path.
build_dir=$tree/usr/src/linux-headers-$release
sed -i "s|^include /usr/src/|include $tree/usr/src/|" "$build_dir/Makefile"

module=$scratch/module
mkdir -p "$module"
tar -xJf "$tree/usr/src/linux-source-6.1.tar.xz" -C "$scratch" \
  linux-source-6.1/drivers/gpio/gpio-sim.c linux-source-6.1/drivers/gpio/gpiolib.h \
  linux-source-6.1/kernel/irq/irq_sim.c
source=$scratch/linux-source-6.1
cp "$source/drivers/gpio/gpio-sim.c" "$module/gpio_sim_driver.c"
cp "$source/drivers/gpio/gpiolib.h" "$module/"
sed 's/handle_simple_irq(irq_to_desc(irqnum));/generic_handle_irq(irqnum);/' \
  "$source/kernel/irq/irq_sim.c" >"$module/irq_sim.c"
grep -q 'generic_handle_irq(irqnum);' "$module/irq_sim.c" || fail "irq_sim.c no longer calls handle_simple_irq(irq_to_desc(irqnum))"
printf 'obj-m := gpio-sim.o\ngpio-sim-y := gpio_sim_driver.o irq_sim.o\n' >"$module/Kbuild"

make -s -C "$build_dir" M="$module" ARCH="$arch" CROSS_COMPILE="$cross" -j"$(nproc)" modules
# Without its debug information the module is a tenth of the size, and
# every guest's initramfs carries it.
"${cross}strip" --strip-debug "$module/gpio-sim.ko"

mkdir -p "$cache/modules"
cp "$module/gpio-sim.ko" "$cache/modules/.gpio-sim.ko"
mv "$cache/modules/.gpio-sim.ko" "$cache/modules/gpio-sim.ko"
tr '\0' '\n' <"$cache/modules/gpio-sim.ko" | sed -n 's/^depends=//p' | head -n 1 | tr ',' '\n' | sed '/^$/d' \
  >"$cache/modules/gpio-sim.needs"
[ -s "$cache/modules/gpio-sim.needs" ] || rm -f "$cache/modules/gpio-sim.needs"
echo "$release" >"$stamp"
echo "build-gpio-sim: gpio-sim for $release built into $cache/modules"
