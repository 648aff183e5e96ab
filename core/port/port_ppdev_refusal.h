// Why the kernel's parallel-port driver's node could not be used, and the
// line that says so.
#pragma once

#include "kernel_modules.h"
#include "port_names.h"
#include "node_access_text.h"

#include <string>

enum class PpdevRefusalKind {
  node_access,   // the node's owner, group and mode keep this user out
  not_parport,   // the node is not the parallel-port driver's
  claimed,       // the claim failed as it does while another program or driver has the port
  open_failed,   // the node would not open, for another reason
  claim_failed,  // the claim failed, for another reason
};

// Whether the kernel has the port that the node stands for (parport0):
// ppdev's claim fails alike when another has the port and when there is
// no port at all.
enum class PortRegistered { yes, no, unknown };

struct PpdevRefusal {
  PpdevRefusalKind kind = PpdevRefusalKind::open_failed;
  int error = 0;  // the errno of the failing call, 0 when there is none
  NodeAccess node;
  DriverModules modules;
  PortRegistered port = PortRegistered::unknown;  // claimed
  unsigned long open_files_limit = 0;             // open_failed
};

// "cause; remedy", without the program's name.
std::string ppdev_refusal_text(const PpdevRefusal& refusal);

// The command that makes the driver's node: "sudo mknod -m 0660
// /dev/parport0 c 99 0 && sudo chgrp lp /dev/parport0".
std::string make_node_text();

// What the walk is told when there is no node at all.
inline constexpr const char* PPDEV_NOT_FOUND = "no " PARPORT_NODE;
std::string ppdev_absent_remedy(const DriverModules& modules, PortRegistered port);
