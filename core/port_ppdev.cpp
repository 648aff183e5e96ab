#include "port_backends.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <linux/ppdev.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace {
constexpr const char* PARPORT_DEVICE = "/dev/parport0";
int parport_fd = -1;
}  // namespace

bool ppdev_open(PortRefusal* refusal) {
  const int fd = open(PARPORT_DEVICE, O_RDWR | O_CLOEXEC);
  if (fd < 0) {
    const int err = errno;
    refusal->device_absent = err == ENOENT || err == ENODEV || err == ENXIO;
    if (err == EACCES || err == EPERM) {
      std::snprintf(refusal->text, sizeof refusal->text,
                    "cannot open the parallel port %s: %s; the user needs to be in the "
                    "group that owns it (usually lp: sudo usermod -aG lp $USER, then log in again)",
                    PARPORT_DEVICE, std::strerror(err));
    } else {
      std::snprintf(refusal->text, sizeof refusal->text, "cannot open the parallel port %s: %s",
                    PARPORT_DEVICE, std::strerror(err));
    }
    return false;
  }
  // Exclusive use keeps a printer daemon off the lines during a frame; a
  // port that is shared can still be claimed.
  (void)ioctl(fd, PPEXCL);
  if (ioctl(fd, PPCLAIM) != 0) {
    const int err = errno;
    std::snprintf(refusal->text, sizeof refusal->text,
                  "cannot claim the parallel port %s: %s; another program may hold it",
                  PARPORT_DEVICE, std::strerror(err));
    close(fd);
    return false;
  }
  parport_fd = fd;
  return true;
}

void ppdev_write(std::uint8_t value) {
  unsigned char byte = value;
  (void)ioctl(parport_fd, PPWDATA, &byte);
}
