// The kernel's parallel-port driver: /dev/parport0, opened and claimed
// once; one PPWDATA per byte. Its refusals: port_ppdev_refusal.h.
#include "node_access.h"
#include "port_backend.h"
#include "port_facts.h"
#include "port_names.h"
#include "port_ppdev_refusal.h"

#include <cerrno>
#include <fcntl.h>
#include <linux/major.h>
#include <linux/ppdev.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace {

// What this backend keeps while it has the port.
struct PpdevPort {
  int fd = -1;  // /dev/parport0, claimed
};
PpdevPort ppdev;

PortOpen refuse(PortAttempt* attempt, PpdevRefusalKind kind, int error, const NodeAccess& node = {}) {
  PpdevRefusal refusal;
  refusal.kind = kind;
  refusal.error = error;
  refusal.node = node;
  refusal.modules = read_driver_modules();
  if (kind == PpdevRefusalKind::claimed) refusal.port = read_parport0_registered();
  refusal.open_files_limit = open_files_limit();
  attempt->text = ppdev_refusal_text(refusal);
  return PortOpen::refused;
}

PortOpen absent(PortAttempt* attempt) {
  attempt->text = PPDEV_NOT_FOUND;
  attempt->remedy = ppdev_absent_remedy(read_driver_modules(), read_parport0_registered());
  return PortOpen::absent;
}

bool is_parport_node(const struct stat& node) { return S_ISCHR(node.st_mode) && major(node.st_rdev) == PP_MAJOR; }

PortOpen ppdev_open(PortAttempt* attempt) {
  // The name itself, not what a symbolic link there points to: the node is
  // root's to make, a link could lead anywhere.
  struct stat node{};
  if (lstat(PARPORT_NODE, &node) != 0) {
    if (errno == ENOENT) return absent(attempt);
    return refuse(attempt, PpdevRefusalKind::open_failed, errno);
  }
  // Nothing but the driver's own node is opened: another device could act
  // on the open itself.
  if (!is_parport_node(node)) return refuse(attempt, PpdevRefusalKind::not_parport, 0, describe_node(node));
  // The name may have changed since: no link is followed, and what was
  // opened is checked again before anything else is done with it.
  const int fd = open(PARPORT_NODE, O_RDWR | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY);
  if (fd < 0) {
    const int err = errno;
    // A node left behind without its driver, or a driver without this port.
    if (err == ENXIO || err == ENODEV) return absent(attempt);
    if (err == EACCES || err == EPERM) return refuse(attempt, PpdevRefusalKind::node_access, err, describe_node(node));
    if (err == ELOOP) {
      NodeAccess link;
      link.is_symlink = true;
      return refuse(attempt, PpdevRefusalKind::not_parport, 0, link);
    }
    return refuse(attempt, PpdevRefusalKind::open_failed, err);
  }
  struct stat opened{};
  if (fstat(fd, &opened) != 0 || !is_parport_node(opened)) {
    close(fd);
    return refuse(attempt, PpdevRefusalKind::not_parport, 0, describe_node(opened));
  }
  // Exclusive use keeps a printer daemon off the lines during a frame; the
  // claim then fails while any other program or driver has the port
  // registered, instead of waiting for it.
  if (ioctl(fd, PPEXCL) != 0 || ioctl(fd, PPCLAIM) != 0) {
    const int err = errno;
    close(fd);
    if (err == ENOTTY) return refuse(attempt, PpdevRefusalKind::not_parport, err);
    if (err == ENXIO || err == EBUSY) return refuse(attempt, PpdevRefusalKind::claimed, err);
    return refuse(attempt, PpdevRefusalKind::claim_failed, err);
  }
  ppdev.fd = fd;
  return PortOpen::opened;
}

int ppdev_write(std::uint8_t value) {
  unsigned char byte = value;
  for (;;) {
    if (ioctl(ppdev.fd, PPWDATA, &byte) == 0) return 0;
    if (errno != EINTR) return errno;
  }
}

}  // namespace

namespace {
std::string ppdev_port_name() { return "PPWDATA on " PARPORT_NODE; }
bool ppdev_named_by(std::string_view setting) { return setting == PARPORT_NAME; }
}  // namespace

const PortBackend PPDEV_BACKEND = {.port_name = ppdev_port_name,
                                   .open = ppdev_open,
                                   .write = ppdev_write,
                                   .named_by = ppdev_named_by,
                                   .setting_forms = PARPORT_NAME " (the kernel's driver)"};
