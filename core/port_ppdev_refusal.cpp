/*
 * Words the refusals of the kernel driver's node, one sentence for each kind, and the remedy for
 * when the node is absent.
 */
#include "port_ppdev_refusal.h"

std::string ppdev_refusal_text(const PpdevRefusal& r) {
  const std::string device = PARPORT_DEVICE;
  switch (r.kind) {
    case PpdevRefusalKind::node_access:
      return node_access_text(device, r.node, r.error, "lp");
    case PpdevRefusalKind::not_parport: {
      // Stands unless the node is a character device, whose numbers are then shown, as in
      // "character device 188:0".
      std::string what = "not a device";
      if (r.node.is_char_device)
        what = "character device " + std::to_string(r.node.major) + ":" + std::to_string(r.node.minor);
      return device + " is not a parallel-port device (" + what + ", the driver's is 99:N); remove it and " +
             "load the driver: " + DRIVER_MODULES;
    }
    case PpdevRefusalKind::claimed:
      return "cannot claim " + device + ": " + error_text(r.error) +
             "; another program or driver has the port (a printer daemon, the lp module): stop it and try again";
    case PpdevRefusalKind::open_failed:
      return "cannot open " + device + ": " + error_text(r.error);
    case PpdevRefusalKind::claim_failed:
      return "cannot claim " + device + ": " + error_text(r.error);
  }
  return "cannot use " + device;
}

// Carries no leading "; " because the walk joins the remedies itself.
std::string ppdev_absent_remedy() { return std::string("load the driver: ") + DRIVER_MODULES; }
