/*
 * Turns a failed try at the parallel port's node into one line of text, the cause first and then
 * the remedy. ppdev_refusal_text picks the wording by the refusal's kind and hands a claim that
 * failed for want of a port to no_port_text; ppdev_absent_remedy answers for a node that is not
 * there. Advice about modules comes from load_driver_text, whose empty result sends both public
 * functions on to other causes.
 */
#include "port_ppdev_refusal.h"

#include "port_remedies.h"
#include "refusal_words.h"

#include <cerrno>

std::string make_node_text() {
  const std::string device = PARPORT_NODE;
  // The && keeps chgrp from running when mknod fails, as it does while the name is still taken.
  return "sudo mknod -m 0660 " + device + " c 99 0 && sudo chgrp lp " + device;
}

namespace {

// The claim failed with no port behind the node: the port's own driver is
// what is missing, not a program to stop.
std::string no_port_text(const std::string& device, const PpdevRefusal& r) {
  const std::string cause = "cannot claim " + device + ": " + error_text(r.error) +
                            "; ppdev is loaded, but the kernel has no parallel port 0: ";
  switch (r.modules.parport_pc) {
    case ModuleState::loadable:
      return cause + "its port driver is not loaded: sudo modprobe parport_pc";
    case ModuleState::loaded:
      return cause + "parport_pc is loaded and found none; enable the port in the BIOS setup";
    case ModuleState::missing:
      break;
  }
  return cause + "this kernel has no parport_pc module to load (CONFIG_PARPORT_PC)";
}

}  // namespace

std::string ppdev_refusal_text(const PpdevRefusal& r) {
  const std::string device = PARPORT_NODE;
  switch (r.kind) {
    case PpdevRefusalKind::node_access:
      return node_access_text(device, r.node, r.error, "lp");
    case PpdevRefusalKind::not_parport: {
      const std::string cause =
          device + " is not a parallel-port device (" + node_kind_text(r.node) + ", the driver's is 99:N); ";
      const std::string driver = load_driver_text(r.modules);
      // An empty text means there is no module to load or to miss, so only the node itself is
      // wrong.
      if (driver.empty()) return cause + "remove it and make the driver's node: " + make_node_text();
      // A missing module yields a statement, not a command, so a semicolon joins it; "and" fits
      // only "load the driver: ...".
      if (kernel_lacks_driver(r.modules)) return cause + "remove it; " + driver;
      return cause + "remove it and " + driver;
    }
    case PpdevRefusalKind::claimed:
      // Only a definite no goes there: unknown is worded as a port in use, like yes.
      if (r.port == PortRegistered::no) return no_port_text(device, r);
      return "cannot claim " + device + ": " + error_text(r.error) +
             "; another program or driver has the port (a printer daemon, the lp module): stop it and try again";
    case PpdevRefusalKind::open_failed:
      // Both remedies bring their own leading "; ", so none is added here.
      return "cannot open " + device + ": " + error_text(r.error) +
             (r.error == EMFILE ? open_files_remedy(r.error, r.open_files_limit) : kernel_log_remedy("try again"));
    case PpdevRefusalKind::claim_failed:
      return "cannot claim " + device + ": " + error_text(r.error) + kernel_log_remedy("try again");
  }
  return "cannot use " + device;
}

std::string ppdev_absent_remedy(const DriverModules& modules, PortRegistered port) {
  std::string driver = load_driver_text(modules);
  if (!driver.empty()) return driver;
  // With unknown, the remedy is the node, as if the port were there.
  if (port == PortRegistered::no) return "the driver is loaded and found no port: enable the port in the BIOS setup";
  return "make the driver's node: " + make_node_text();
}
