# Cross build for 64-bit ARM Linux (arm64) with Debian's cross compiler
# (g++-aarch64-linux-gnu). The build runs what it builds (the twins that
# fill in the manual page, the tests) through qemu-aarch64-static from
# Debian's qemu-user-static, as CMAKE_CROSSCOMPILING_EMULATOR.
#   cmake --preset arm64   (or -DCMAKE_TOOLCHAIN_FILE=cmake/aarch64-linux-gnu.cmake)
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(CMAKE_LIBRARY_ARCHITECTURE aarch64-linux-gnu)
set(CMAKE_CXX_COMPILER aarch64-linux-gnu-g++)
# (GoogleTest, built from source for the target, also enables C.)
set(CMAKE_C_COMPILER aarch64-linux-gnu-gcc)

# The target's headers and libraries come from Debian's cross packages;
# build tools (groff, lintian, the emulator) from this machine.
set(CMAKE_FIND_ROOT_PATH /usr/aarch64-linux-gnu)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# -L: where a dynamically linked test program finds the target's loader and
# libraries; the static programs need nothing of it.
find_program(SYNTH_QEMU_AARCH64 qemu-aarch64-static)
if(NOT SYNTH_QEMU_AARCH64)
  message(FATAL_ERROR "The arm64 build runs its programs under qemu-aarch64-static "
                      "(Debian: qemu-user-static), which is not installed.")
endif()
set(CMAKE_CROSSCOMPILING_EMULATOR ${SYNTH_QEMU_AARCH64} -L /usr/aarch64-linux-gnu)
