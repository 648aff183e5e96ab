// The real port: the kernel's driver where it has the port, direct port
// I/O at LOAD_PORT where no driver does.
#include "port_backend.h"

namespace {
constexpr const PortBackend* REAL_BACKENDS[] = {&PPDEV_BACKEND, &DIRECT_IO_BACKEND};
}  // namespace

std::span<const PortBackend* const> port_backends() { return REAL_BACKENDS; }
