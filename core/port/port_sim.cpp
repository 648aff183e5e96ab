// The simulated port: each byte goes, raw, to file descriptor 3 when that
// descriptor is open at start, and nowhere otherwise.
#include "port_backend.h"
#include "write_whole.h"

#include <fcntl.h>
#include <unistd.h>

namespace {

constexpr int TRACE_FD = 3;

// What this backend keeps while it has the port.
struct SimulatedPort {
  bool trace_open = false;  // fd 3 was open at start
};
SimulatedPort simulated;

PortOpen simulated_open(PortAttempt*) {
  simulated.trace_open = fcntl(TRACE_FD, F_GETFD) != -1;
  return PortOpen::opened;
}

// A descriptor set non-blocking by whoever gave it, and full: the byte
// waits until it can go (the signals stay held back meanwhile, as
// everywhere inside a frame), as it would on a blocking one.
int simulated_write(std::uint8_t value) {
  if (!simulated.trace_open) return 0;
  const char byte = static_cast<char>(value);
  return write_whole(TRACE_FD, {&byte, 1});
}

constexpr const PortBackend* SIMULATED_BACKENDS[] = {&SIMULATED_BACKEND};

}  // namespace

namespace {
std::string simulated_port_name() { return "the simulated port (fd 3)"; }
// The twin stands in for whichever port the setting names.
bool simulated_named_by(std::string_view) { return true; }
}  // namespace

const PortBackend SIMULATED_BACKEND = {.port_name = simulated_port_name,
                                       .open = simulated_open,
                                       .write = simulated_write,
                                       .named_by = simulated_named_by};

std::span<const PortBackend* const> port_backends() { return SIMULATED_BACKENDS; }
