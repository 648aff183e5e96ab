// The simulated port: each byte goes, raw, to file descriptor 3 when that
// descriptor is open at start, and nowhere otherwise.
#include "port.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace {
constexpr int TRACE_FD = 3;
bool trace_open = false;
}  // namespace

void open_load_port(const char*) { trace_open = fcntl(TRACE_FD, F_GETFD) != -1; }

void write_port_byte(std::uint8_t value) {
  if (!trace_open) return;
  while (write(TRACE_FD, &value, 1) < 0 && errno == EINTR) {
  }
}
