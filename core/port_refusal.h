// Why the port could not be had, and the one line that tells the operator:
// the real cause and a remedy that can work for it.
#pragma once

#include <string>

enum class PortRefusalKind {
  no_ioperm,          // no driver node, and a kernel without port I/O permissions
  no_privilege,       // no driver node, and no CAP_SYS_RAWIO for direct I/O
  held_by_driver,     // the kernel's driver has the address, its device node is missing
  no_port,            // nothing answers at the address
  node_access,        // the node's owner, group and mode keep this user out
  not_parport,        // the node is not the parallel-port driver's
  claimed,            // another program or driver has the port
  open_failed,        // the node would not open, for another reason
  claim_failed,       // the claim failed, for another reason
  no_null_device,     // a closed standard stream could not be opened on /dev/null
  privilege_kept,     // a privilege could not be given up after opening the port
};

// The device node as stat() saw it, and where this user stands to it.
struct NodeAccess {
  std::string owner;   // user name, or the number when it has none
  std::string group;   // group name, or the number
  unsigned mode = 0;   // permission bits
  bool is_char_device = false;
  unsigned major = 0, minor = 0;
  bool user_is_owner = false;
  bool user_in_group = false;
  bool group_is_root = false;
};

struct PortRefusalCause {
  PortRefusalKind kind = PortRefusalKind::open_failed;
  int error = 0;              // the errno of the failing call, 0 when there is none
  std::string device;         // the driver's node, /dev/parport0
  unsigned address = 0;       // the I/O address for direct I/O
  std::string holder;         // the driver holding the address (/proc/ioports)
  bool ppdev_loaded = false;  // held_by_driver: ppdev is there, only its node is missing
  NodeAccess node;
  int stream = -1;            // the standard stream of no_null_device
};

// "<program>: <cause>; <remedy>" and a newline.
std::string port_refusal_line(const char* program_name, const PortRefusalCause& cause);

// The line a failed port write leaves: "<program>: <port>: write failed:
// <error>; the load stopped" and a newline.
std::string port_write_failure_line(const char* program_name, const char* port_name, int error);
