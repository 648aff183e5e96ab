// The simulated port: each byte goes, raw, to file descriptor 3 when that
// descriptor is open at start, and nowhere otherwise.
#include "port_backend.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace {

constexpr int TRACE_FD = 3;
bool trace_open = false;

PortOpen simulated_open(PortAttempt*) {
  trace_open = fcntl(TRACE_FD, F_GETFD) != -1;
  return PortOpen::opened;
}

int simulated_write(std::uint8_t value) {
  if (!trace_open) return 0;
  for (;;) {
    const ssize_t n = write(TRACE_FD, &value, 1);
    if (n == 1) return 0;
    if (n < 0 && errno == EINTR) continue;
    return n < 0 ? errno : EIO;
  }
}

constexpr const PortBackend* SIMULATED_BACKENDS[] = {&SIMULATED_BACKEND};

}  // namespace

const PortBackend SIMULATED_BACKEND = {"the simulated port (fd 3)", simulated_open, simulated_write};

std::span<const PortBackend* const> port_backends() { return SIMULATED_BACKENDS; }
