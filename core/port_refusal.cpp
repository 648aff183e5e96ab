/*
 * Words the reason why the port could not be had, or why a write to it failed, as one line for the
 * operator. port_refusal_line puts the program's name before the text that cause_text chooses by
 * the cause's kind, and cause_text leaves the node's permissions to node_access_text. The helpers
 * only build strings and keep no state. Whoever fills the cause must set the fields its kind
 * prints, or their defaults show in the line.
 */
#include "port_refusal.h"

#include <cstdio>
#include <cstring>

namespace {

// With -a modprobe takes both words as modules; without it the second would be read as a parameter
// of the first.
constexpr const char* DRIVER_MODULES = "sudo modprobe -a parport_pc ppdev";

std::string hex_address(unsigned address) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%X", address);
  return text;
}

std::string octal_mode(unsigned mode) {
  char text[16];
  // The mask drops the file type that a stat() mode also carries: 0100660 gives "0660".
  std::snprintf(text, sizeof text, "%04o", mode & 07777u);
  return text;
}

std::string error_text(int error) { return error != 0 ? std::strerror(error) : "no error code"; }

std::string join_group(const std::string& group) {
  return "join group " + group + " (sudo usermod -aG " + group + " $USER, then log in again)";
}

// What the node's owner, group and mode leave to this user, and what to change.
std::string node_access_text(const PortRefusalCause& c) {
  const NodeAccess& n = c.node;
  std::string text = "cannot open " + c.device + " (owner " + n.owner + ", group " + n.group +
                     ", mode " + octal_mode(n.mode) + "): " + error_text(c.error) + "; ";
  // Both bits must be set: mode 0440 leaves 0400 here, which is read alone and not enough.
  const bool owner_rw = (n.mode & 0600u) == 0600u;
  const bool group_rw = (n.mode & 0060u) == 0060u;
  // As in the kernel's own check, an owner is judged by the owner bits alone: joining the group
  // would not help an owner whose own bits refuse.
  if (n.user_is_owner) {
    if (!owner_rw) return text + "give its owner read and write: sudo chmod u+rw " + c.device;
  } else if (n.group_is_root && !group_rw) {
    return text + "only root may use it: sudo chgrp lp " + c.device + " && sudo chmod 0660 " +
           c.device + " (or a udev rule), then " + join_group("lp");
  } else if (!group_rw) {
    std::string remedy = "its group may not read and write it: sudo chmod g+rw " + c.device;
    // For mode 0640 and group lp, a user outside lp needs both steps, a member only the chmod.
    if (!n.user_in_group) remedy += ", then " + join_group(n.group);
    return text + remedy;
  } else if (!n.user_in_group) {
    return text + join_group(n.group);
  }
  // Reached by an owner, or a member of the group, whose bits already grant read and write, so the
  // mode cannot explain the refusal.
  return text + "its mode would allow it: an ACL or a security module refuses (getfacl " + c.device + ")";
}

std::string cause_text(const PortRefusalCause& c) {
  const std::string address = hex_address(c.address);
  switch (c.kind) {
    case PortRefusalKind::no_ioperm:
      return "no " + c.device + ", and this kernel has no direct port I/O (ioperm at " + address + ": " +
             error_text(c.error) +
             "); load the driver: " + DRIVER_MODULES;
    case PortRefusalKind::no_privilege:
      return "no " + c.device + ", and direct I/O at " + address + " needs CAP_SYS_RAWIO (ioperm: " +
             error_text(c.error) + "); load the driver (" + DRIVER_MODULES + ") or run as root";
    case PortRefusalKind::held_by_driver: {
      const std::string cause = address + " belongs to the kernel's driver (" + c.holder + " in /proc/ioports), but " +
                                c.device + " is missing; ";
      // With ppdev already loaded another modprobe would change nothing; only the node has to be
      // made. Its minor is fixed at 0, which fits /dev/parport0.
      if (c.ppdev_loaded)
        return cause + "ppdev is loaded, so make its node: sudo mknod -m 0660 " + c.device + " c 99 0 && sudo chgrp lp " +
               c.device;
      return cause + "load ppdev: sudo modprobe ppdev";
    }
    case PortRefusalKind::no_port:
      return "no parallel port answers at " + address +
             " (its control register does not read back); enable the port in the BIOS setup, or for a port "
             "elsewhere load the driver: " + DRIVER_MODULES;
    case PortRefusalKind::node_access:
      return node_access_text(c);
    case PortRefusalKind::not_parport: {
      std::string what = "not a device";
      if (c.node.is_char_device)
        what = "character device " + std::to_string(c.node.major) + ":" + std::to_string(c.node.minor);
      return c.device + " is not a parallel-port device (" + what + ", the driver's is 99:N); remove it and " +
             "load the driver: " + DRIVER_MODULES;
    }
    case PortRefusalKind::claimed:
      return "cannot claim " + c.device + ": " + error_text(c.error) +
             "; another program or driver has the port (a printer daemon, the lp module): stop it and try again";
    case PortRefusalKind::open_failed:
      return "cannot open " + c.device + ": " + error_text(c.error);
    case PortRefusalKind::claim_failed:
      return "cannot claim " + c.device + ": " + error_text(c.error);
    case PortRefusalKind::no_null_device:
      return "standard stream " + std::to_string(c.stream) + " is closed and /dev/null cannot stand in for it: " +
             error_text(c.error);
    case PortRefusalKind::privilege_kept:
      return "cannot give up its privileges after opening the port: " + error_text(c.error);
  }
  // Each kind above returns, so this is left for a value without a case, such as a kind added to
  // the enumeration alone.
  return "cannot use the parallel port";
}

}  // namespace

std::string port_refusal_line(const char* program_name, const PortRefusalCause& cause) {
  return std::string(program_name) + ": " + cause_text(cause) + "\n";
}

std::string port_write_failure_line(const char* program_name, const char* port_name, int error) {
  return std::string(program_name) + ": " + port_name + ": write failed: " + error_text(error) +
         "; the load stopped\n";
}
