#include "port_direct_io_refusal.h"

#include "port_ppdev_refusal.h"

std::string direct_io_refusal_text(const DirectIoRefusal& r) {
  const std::string address = hex_address(r.address);
  const std::string device = PARPORT_DEVICE;
  switch (r.kind) {
    case DirectIoRefusalKind::no_ioperm:
      return not_found_before(r.not_found) + "this kernel has no direct port I/O (ioperm at " + address + ": " +
             error_text(r.error) + "); load the driver: " + DRIVER_MODULES;
    case DirectIoRefusalKind::no_privilege:
      return not_found_before(r.not_found) + "direct I/O at " + address + " needs CAP_SYS_RAWIO (ioperm: " +
             error_text(r.error) + "); load the driver (" + DRIVER_MODULES + ") or run as root";
    case DirectIoRefusalKind::held_by_driver: {
      const std::string cause = address + " belongs to the kernel's driver (" + r.holder + " in /proc/ioports), but " +
                                device + " is missing; ";
      if (r.ppdev_loaded)
        return cause + "ppdev is loaded, so make its node: sudo mknod -m 0660 " + device + " c 99 0 && sudo chgrp lp " +
               device;
      return cause + "load ppdev: sudo modprobe ppdev";
    }
    case DirectIoRefusalKind::no_port:
      return "no parallel port answers at " + address +
             " (its control register does not read back); enable the port in the BIOS setup, or for a port "
             "elsewhere load the driver: " + DRIVER_MODULES;
  }
  return "cannot use direct I/O at " + address;
}
