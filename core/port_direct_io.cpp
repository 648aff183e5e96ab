#include "load_core.h"
#include "port_backends.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#if defined(__x86_64__) || defined(__i386__)
#include <sys/io.h>

bool direct_io_open(PortRefusal* refusal) {
  if (ioperm(LOAD_PORT, 1, 1) == 0) return true;
  const int err = errno;
  const std::size_t used = std::strlen(refusal->text);
  std::snprintf(refusal->text + used, sizeof refusal->text - used,
                "; direct I/O at 0x%X refused: %s; load the driver "
                "(sudo modprobe -a parport_pc ppdev) or run with CAP_SYS_RAWIO",
                LOAD_PORT, std::strerror(err));
  return false;
}

void direct_io_write(std::uint8_t value) { outb(value, LOAD_PORT); }

#else

bool direct_io_open(PortRefusal* refusal) {
  const std::size_t used = std::strlen(refusal->text);
  std::snprintf(refusal->text + used, sizeof refusal->text - used,
                "; this machine has no direct port I/O; load the driver "
                "(sudo modprobe -a parport_pc ppdev)");
  return false;
}

void direct_io_write(std::uint8_t) {}

#endif
