/*
 * Words the facts of a DirectIoRefusal as one line, mostly "cause; remedy". direct_io_refusal_text
 * picks the text by kind and hands kinds with several causes to helpers, which test the facts in a
 * fixed order and return at the first that fits. The helpers share load_driver_text, whose empty
 * result they take to mean that the driver is already loaded. No state is kept here, so the caller
 * must fill in the facts first.
 */
#include "port_direct_io_refusal.h"

#include "port_ppdev_refusal.h"
#include "port_remedies.h"
#include "port_setting.h"
#include "port_walk.h"
#include "refusal_words.h"

#include <cerrno>

namespace {

// The driver as the remedy: to load, lacking, or loaded and without a port
// (the walk comes here only where there is no node for it).
std::string driver_remedy(const DriverModules& modules) {
  // Without a replacement for the empty text, the refusals that append this would end in a bare ";
  // ".
  const std::string driver = load_driver_text(modules);
  return driver.empty() ? "the driver is loaded and has found no port either" : driver;
}

// The order of the tests decides the advice. A root process that holds CAP_SYS_RAWIO under
// lockdown "integrity" stops at the first test; only a caller that is neither root nor holds the
// capability gets as far as "run as root".
std::string no_privilege_text(const DirectIoRefusal& r, const std::string& address) {
  const std::string before = not_found_before(r.not_found);
  const std::string ioperm = "(ioperm: " + error_text(r.error) + ")";
  // Only the driver can help where the kernel forbids port I/O to anyone.
  if (!r.lockdown.empty())
    return before + "the kernel is locked down (" + r.lockdown + ") and allows no direct I/O at " + address +
           ", not even to root " + ioperm + "; " + driver_remedy(r.modules);
  // The capability is there and no lockdown mode was read, so lockdown is offered as a likeness
  // and not stated as the cause.
  if (r.holds_rawio)
    return before + "the kernel refuses direct I/O at " + address + " even with CAP_SYS_RAWIO " + ioperm +
           ", as under a kernel lockdown; " + driver_remedy(r.modules);
  const std::string driver = load_driver_text(r.modules);
  // Telling a root process to run as root would not help it, so it gets the driver or, with that
  // loaded already, a place where root has the capability.
  if (r.is_root)
    return before + "direct I/O at " + address + " needs CAP_SYS_RAWIO, which this root process lacks " + ioperm +
           "; " + (driver.empty() ? std::string("run it where root holds CAP_SYS_RAWIO") : driver);
  const std::string cause = before + "direct I/O at " + address + " needs CAP_SYS_RAWIO " + ioperm + "; ";
  if (driver.empty()) return cause + "run as root";
  if (kernel_lacks_driver(r.modules)) return cause + "run as root: " + driver;
  return cause + "load the driver (" + modprobe_command(r.modules) + ") or run as root";
}

std::string held_by_driver_text(const DirectIoRefusal& r, const std::string& address) {
  const std::string device = PARPORT_NODE;
  const std::string held = address + " belongs to the kernel's driver (" + r.holder + " in /proc/ioports)";
  // Only a setting leads here past a working node: the setting is what to change.
  if (r.node_present && r.modules.ppdev == ModuleState::loaded)
    return held + ", which serves it through " + device + ", and direct I/O never goes behind the driver's back; use " +
           PORT_SETTING + "=" PARPORT_NAME + ", or leave " + PORT_SETTING + " unset";
  // A node without ppdev leads nowhere: ppdev is what is missing then.
  const std::string cause = held + ", but " + (r.node_present ? "ppdev, which serves it through " + device +
                                                                    ", is not loaded; "
                                                              : device + " is missing; ");
  // The first return took the node with ppdev loaded, so loaded here means that the node is
  // missing. Loadable gets the same command with or without a node, and missing leaves the switch
  // for the advice to unload the driver.
  switch (r.modules.ppdev) {
    case ModuleState::loaded:
      return cause + "ppdev is loaded, so make its node: " + make_node_text();
    case ModuleState::loadable:
      return cause + "load ppdev: sudo modprobe ppdev";
    case ModuleState::missing:
      break;
  }
  return cause + "this kernel has no ppdev module to load (CONFIG_PPDEV), and direct I/O never goes behind the "
                 "driver's back: unload the driver (sudo rmmod parport_pc) for direct I/O";
}

std::string no_port_text(const DirectIoRefusal& r, const std::string& address) {
  // After what else was looked for: with no port and no adapter the one
  // line says all that was looked for.
  const std::string cause = not_found_before(r.not_found) + "no parallel port answers at " + address +
                            " (its control register does not read back)";
  // Direct I/O probes one address only, so a port elsewhere is mentioned as a hope just where a
  // driver can still be loaded to look for it.
  const std::string driver = load_driver_text(r.modules);
  if (driver.empty())
    return cause + ", and the driver, which is loaded, has found none elsewhere; enable the port in the BIOS setup";
  if (kernel_lacks_driver(r.modules)) return cause + "; enable the port in the BIOS setup; " + driver;
  return cause + "; enable the port in the BIOS setup, or for a port elsewhere " + driver;
}

// Starts with a space to follow "another loader" directly, and is empty for pid 0, an unknown
// holder. Program "loader", pid 812 and user "ann" give " (loader, pid 812, user ann)"; an empty
// program or user drops out with its comma.
std::string holder_text(const LockHolder& holder) {
  if (holder.pid == 0) return "";
  std::string text = " (";
  if (!holder.program.empty()) text += printable(holder.program) + ", ";
  text += "pid " + std::to_string(holder.pid);
  if (!holder.user.empty()) text += ", user " + printable(holder.user);
  return text + ")";
}

// Another user's loader is theirs (or root's) to end.
std::string holder_remedy(const LockHolder& holder) {
  if (holder.pid == 0 || holder.yours || holder.user.empty()) return "wait until it ends, or end it, and try again";
  return "wait until it ends, or ask " + printable(holder.user) + " to end it, and try again";
}

}  // namespace

std::string direct_io_refusal_text(const DirectIoRefusal& r) {
  const std::string address = hex_address(r.address);
  switch (r.kind) {
    case DirectIoRefusalKind::no_ioperm:
      return not_found_before(r.not_found) + "this kernel has no direct port I/O (ioperm at " + address + ": " +
             error_text(r.error) + "); " + driver_remedy(r.modules);
    case DirectIoRefusalKind::no_privilege:
      return no_privilege_text(r, address);
    case DirectIoRefusalKind::held_by_driver:
      return held_by_driver_text(r, address);
    case DirectIoRefusalKind::no_port:
      return no_port_text(r, address);
    case DirectIoRefusalKind::no_proof:
      // The mount is tested first, since a missing /proc also explains why the list did not open.
      // list_on_proc stays true when the open failed, so the errno is quoted only for a list that
      // could not be opened or read, not for a file off the proc file system, where error is 0.
      if (!r.proc_mounted)
        return not_found_before(r.not_found) + "/proc is not mounted, so nothing shows that no driver holds " +
               address + "; mount it: sudo mount -t proc proc /proc";
      if (!r.list_on_proc)
        return not_found_before(r.not_found) +
               "/proc/ioports is not the kernel's list (it is not on the proc file system), so nothing shows that "
               "no driver holds " + address + "; remove what was mounted over it";
      return not_found_before(r.not_found) + "/proc/ioports cannot be read (" + error_text(r.error) +
             "), so nothing shows that no driver holds " + address + open_files_remedy(r.error, r.open_files_limit);
    case DirectIoRefusalKind::no_lock:
      return "direct I/O at " + address + " cannot take the lock that keeps other loaders off the port (" LOCK_FOLDER
             "/" LOCK_FILE ": " + error_text(r.error) + ")" + open_files_remedy(r.error, r.open_files_limit);
    case DirectIoRefusalKind::lock_not_root:
      // No lock needs CAP_SYS_RAWIO to take, and one that another user
      // could take would let anyone keep root's loaders off the port.
      return "direct I/O at " + address + " is for one loader at a time, and only root may take the lock that keeps "
             "the others off the port (" LOCK_FOLDER "/" LOCK_FILE ": " + error_text(r.error) +
             "); CAP_SYS_RAWIO alone is not enough: run as root";
    case DirectIoRefusalKind::lock_unsafe:
      return "direct I/O at " + address + " takes its lock in " LOCK_FOLDER ", but " + printable(r.lock_unsafe) +
             " is not root's alone, so another user could hold the lock; remove it (sudo rm -r " LOCK_FOLDER
             ") and try again";
    case DirectIoRefusalKind::another_loader:
      return "another loader" + holder_text(r.lock_holder) + " is using direct I/O at " + address + "; " +
             holder_remedy(r.lock_holder);
  }
  // Every kind returns above; this serves a value outside the enumeration and keeps the function
  // from running off its end.
  return "cannot use direct I/O at " + address;
}

std::string direct_io_frame_stop_text(int error, const std::string& holder) {
  // direct_io_begin_frame returns EBUSY when its look finds a holder. After a failed read, holder
  // dates from an earlier look, so the other text leaves it out.
  if (error == EBUSY)
    return "the kernel's driver has taken the port (" + printable(holder) + " in /proc/ioports)";
  return "/proc/ioports cannot be read (" + error_text(error) + "), so nothing shows that the port is still free";
}
