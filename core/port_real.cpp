// The real port: the kernel's parallel-port driver where it is present,
// direct port I/O at the fixed address where it is not. The backend is
// chosen once, in open_load_port.
#include "port.h"
#include "port_backends.h"

#include <cerrno>
#include <cstdlib>
#include <cstdio>
#include <unistd.h>

namespace {

void (*port_write)(std::uint8_t) = nullptr;

// A set-user-ID or set-group-ID install gives its privilege back to the
// invoking user as soon as the port is open; an open device and an I/O
// permission both survive the change.
bool drop_privilege() {
  const gid_t gid = getgid();
  const uid_t uid = getuid();
  if (getegid() != gid && setresgid(gid, gid, gid) != 0) return false;
  if (geteuid() != uid && setresuid(uid, uid, uid) != 0) return false;
  return true;
}

[[noreturn]] void refuse(const char* program_name, const char* text) {
  char line[512];
  const int length = std::snprintf(line, sizeof line, "%s: %s\n", program_name, text);
  if (length > 0) {
    const auto size = static_cast<std::size_t>(length) < sizeof line ? static_cast<std::size_t>(length) : sizeof line - 1;
    const ssize_t ignored = write(STDERR_FILENO, line, size);
    (void)ignored;
  }
  std::_Exit(1);
}

}  // namespace

void open_load_port(const char* program_name) {
  PortRefusal refusal{};
  if (ppdev_open(&refusal)) {
    port_write = ppdev_write;
  } else if (refusal.device_absent && direct_io_open(&refusal)) {
    port_write = direct_io_write;
  } else {
    refuse(program_name, refusal.text);
  }
  if (!drop_privilege()) refuse(program_name, "cannot give up the set-user-ID privilege after opening the port");
}

void write_port_byte(std::uint8_t value) { port_write(value); }
