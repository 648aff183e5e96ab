// The kernel's parallel-port driver: /dev/parport0, opened and claimed
// once; one PPWDATA per byte.
#include "node_access.h"
#include "port_backend.h"

#include <cerrno>
#include <fcntl.h>
#include <linux/major.h>
#include <linux/ppdev.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace {

constexpr const char* PARPORT_DEVICE = "/dev/parport0";
int parport_fd = -1;

PortOpen refuse(PortRefusalCause* cause, PortRefusalKind kind, int error) {
  cause->kind = kind;
  cause->error = error;
  cause->device = PARPORT_DEVICE;
  return PortOpen::refused;
}

PortOpen ppdev_open(PortRefusalCause* cause) {
  struct stat node{};
  if (stat(PARPORT_DEVICE, &node) != 0) {
    if (errno == ENOENT) return PortOpen::absent;
    return refuse(cause, PortRefusalKind::open_failed, errno);
  }
  // Nothing but the driver's own node is opened: another device could act
  // on the open itself.
  if (!S_ISCHR(node.st_mode) || major(node.st_rdev) != PP_MAJOR) {
    cause->node = describe_node(node);
    return refuse(cause, PortRefusalKind::not_parport, 0);
  }
  const int fd = open(PARPORT_DEVICE, O_RDWR | O_CLOEXEC);
  if (fd < 0) {
    const int err = errno;
    // A node left behind without its driver, or a driver without this port.
    if (err == ENXIO || err == ENODEV) return PortOpen::absent;
    if (err == EACCES || err == EPERM) {
      cause->node = describe_node(node);
      return refuse(cause, PortRefusalKind::node_access, err);
    }
    return refuse(cause, PortRefusalKind::open_failed, err);
  }
  // Exclusive use keeps a printer daemon off the lines during a frame; the
  // claim then fails while any other program or driver has the port
  // registered, instead of waiting for it.
  if (ioctl(fd, PPEXCL) != 0 || ioctl(fd, PPCLAIM) != 0) {
    const int err = errno;
    close(fd);
    if (err == ENOTTY) return refuse(cause, PortRefusalKind::not_parport, err);
    if (err == ENXIO || err == EBUSY) return refuse(cause, PortRefusalKind::claimed, err);
    return refuse(cause, PortRefusalKind::claim_failed, err);
  }
  parport_fd = fd;
  return PortOpen::opened;
}

int ppdev_write(std::uint8_t value) {
  unsigned char byte = value;
  for (;;) {
    if (ioctl(parport_fd, PPWDATA, &byte) == 0) return 0;
    if (errno != EINTR) return errno;
  }
}

}  // namespace

const PortBackend PPDEV_BACKEND = {"PPWDATA on /dev/parport0", ppdev_open, ppdev_write, nullptr, nullptr};
