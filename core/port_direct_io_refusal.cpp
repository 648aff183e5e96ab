/*
 * Turns the reason why direct port I/O cannot be used, or had to stop, into one line of text. The
 * kind picks the sentence, and the other fields supply the address, error and holder it mentions.
 * Some kinds begin with what earlier backends did not find, through not_found_before.
 */
#include "port_direct_io_refusal.h"

#include "port_ppdev_refusal.h"

#include <cerrno>

namespace {

// A remedy for an error that only a higher limit of open files mends.
std::string open_files_remedy(int error, unsigned long limit) {
  // Other errors give an empty string, so callers can append the result without a test of their
  // own.
  if (error != EMFILE) return {};
  return "; raise the limit of open files (ulimit -n, now " + std::to_string(limit) + ")";
}

// The leading space lets the text follow a word directly: " (tool, pid 42)". Pid 0 stands for an
// unknown holder and adds nothing.
std::string holder_text(const LockHolder& holder) {
  if (holder.pid == 0) return "";
  if (holder.program.empty()) return " (pid " + std::to_string(holder.pid) + ")";
  return " (" + printable(holder.program) + ", pid " + std::to_string(holder.pid) + ")";
}

}  // namespace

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
      // With ppdev loaded only the node is missing, so the remedy makes it by hand; otherwise
      // loading the module comes first.
      if (r.ppdev_loaded)
        return cause + "ppdev is loaded, so make its node: sudo mknod -m 0660 " + device + " c 99 0 && sudo chgrp lp " +
               device;
      return cause + "load ppdev: sudo modprobe ppdev";
    }
    case DirectIoRefusalKind::no_port:
      return "no parallel port answers at " + address +
             " (its control register does not read back); enable the port in the BIOS setup, or for a port "
             "elsewhere load the driver: " + DRIVER_MODULES;
    case DirectIoRefusalKind::no_proof:
      // An unmounted /proc has a remedy of its own, so it is told apart from a file that failed to
      // read.
      if (!r.proc_mounted)
        return not_found_before(r.not_found) + "/proc is not mounted, so nothing shows that no driver holds " +
               address + "; mount it: sudo mount -t proc proc /proc";
      return not_found_before(r.not_found) + "/proc/ioports cannot be read (" + error_text(r.error) +
             "), so nothing shows that no driver holds " + address + open_files_remedy(r.error, r.open_files_limit);
    case DirectIoRefusalKind::no_lock:
      return "direct I/O at " + address + " cannot take the lock that keeps other loaders off the port (" +
             error_text(r.error) + ")" + open_files_remedy(r.error, r.open_files_limit);
    case DirectIoRefusalKind::another_loader:
      return "another loader" + holder_text(r.lock_holder) + " is using direct I/O at " + address +
             "; wait until it ends, or end it, and try again";
  }
  // Reached only by a kind that no case above handles; every case returns.
  return "cannot use direct I/O at " + address;
}

// EBUSY is the one error that means a driver now holds the address, and only then is holder used.
// Any other error is reported as a failed read of /proc/ioports.
std::string direct_io_frame_stop_text(int error, const std::string& holder) {
  if (error == EBUSY)
    return "the kernel's driver has taken the port (" + printable(holder) + " in /proc/ioports)";
  return "/proc/ioports cannot be read (" + error_text(error) + "), so nothing shows that the port is still free";
}
