// Why the kernel's parallel-port driver's node could not be used, and the
// line that says so.
#pragma once

#include "port_refusal.h"

#include <string>

inline constexpr const char* PARPORT_DEVICE = "/dev/parport0";

enum class PpdevRefusalKind {
  node_access,   // the node's owner, group and mode keep this user out
  not_parport,   // the node is not the parallel-port driver's
  claimed,       // another program or driver has the port
  open_failed,   // the node would not open, for another reason
  claim_failed,  // the claim failed, for another reason
};

struct PpdevRefusal {
  PpdevRefusalKind kind = PpdevRefusalKind::open_failed;
  int error = 0;  // the errno of the failing call, 0 when there is none
  NodeAccess node;
};

// "cause; remedy", without the program's name.
std::string ppdev_refusal_text(const PpdevRefusal& refusal);

// What the walk is told when there is no node at all.
inline constexpr const char* PPDEV_NOT_FOUND = "no /dev/parport0";
std::string ppdev_absent_remedy();
