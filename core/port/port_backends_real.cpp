// The real port: the kernel's driver where it has the port, else a USB
// bit-bang adapter, else direct port I/O at LOAD_PORT. A board's GPIO
// lines only where the setting names them.
#include "port_backend.h"

namespace {
constexpr const PortBackend* REAL_BACKENDS[] = {&PPDEV_BACKEND, &USB_BACKEND, &GPIO_BACKEND, &DIRECT_IO_BACKEND};
}  // namespace

std::span<const PortBackend* const> port_backends() { return REAL_BACKENDS; }
