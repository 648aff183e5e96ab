// Why direct port I/O at the port's address could not be used, and the
// line that says so.
#pragma once

#include "port_refusal.h"

#include <string>
#include <vector>

enum class DirectIoRefusalKind {
  no_ioperm,       // a kernel without port I/O permissions
  no_privilege,    // no CAP_SYS_RAWIO for direct I/O
  held_by_driver,  // the kernel's driver has the address, its device node is missing
  no_port,         // nothing answers at the address
};

struct DirectIoRefusal {
  DirectIoRefusalKind kind = DirectIoRefusalKind::no_port;
  int error = 0;              // the errno of the failing call, 0 when there is none
  unsigned address = 0;       // the data register's I/O address
  std::string holder;         // held_by_driver: the driver holding it (/proc/ioports)
  bool ppdev_loaded = false;  // held_by_driver: ppdev is there, only its node is missing
  std::vector<std::string> not_found;  // what the backends before this one did not find
};

// "cause; remedy", without the program's name.
std::string direct_io_refusal_text(const DirectIoRefusal& refusal);
