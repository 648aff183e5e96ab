// Why direct port I/O at the port's address could not be used, and the
// line that says so.
#pragma once

#include "kernel_modules.h"
#include "loader_lock.h"

#include <string>
#include <vector>

enum class DirectIoRefusalKind {
  no_ioperm,       // a kernel without port I/O permissions
  no_privilege,    // ioperm refused: no CAP_SYS_RAWIO, or a kernel that forbids it to anyone
  held_by_driver,  // the kernel's driver has the address
  no_port,         // nothing answers at the address
  no_proof,        // /proc/ioports cannot be read, so nothing shows that no driver holds the address
  no_lock,         // the loaders' lock cannot be taken (no descriptor for it)
  lock_not_root,   // the loaders' lock is root's alone, and this process is not root
  lock_unsafe,     // the lock's folder or file is not root's alone: anyone might hold it
  another_loader,  // another loader holds the lock: it has the port now
};

struct DirectIoRefusal {
  DirectIoRefusalKind kind = DirectIoRefusalKind::no_port;
  int error = 0;              // the errno of the failing call, 0 when there is none
  unsigned address = 0;       // the data register's I/O address
  std::string holder;         // held_by_driver: the driver holding it (/proc/ioports)
  bool node_present = false;  // held_by_driver: its device node is there (a setting chose direct I/O)
  bool proc_mounted = true;   // no_proof: a proc file system is at /proc
  bool list_on_proc = true;   // no_proof: what opened as /proc/ioports is on it (or did not open)
  unsigned long open_files_limit = 0;  // no_proof, no_lock: RLIMIT_NOFILE, for EMFILE
  LockHolder lock_holder;     // another_loader
  std::string lock_unsafe;    // lock_unsafe: the folder or file, its owner and mode
  DriverModules modules;
  // no_privilege: who asked, and what the kernel says of itself.
  bool is_root = false;      // effective user id 0
  bool holds_rawio = false;  // CAP_SYS_RAWIO in the effective set
  std::string lockdown;      // the kernel's lockdown mode ("integrity"), empty for none or unknown
  std::vector<std::string> not_found;  // what the backends before this one did not find
};

// "cause; remedy", without the program's name.
std::string direct_io_refusal_text(const DirectIoRefusal& refusal);

// Why a frame did not go out, "cause", when the check before it failed
// with error: EBUSY when the kernel's driver, holder, has taken the
// address since the port was opened, else the errno of reading /proc/ioports.
std::string direct_io_frame_stop_text(int error, const std::string& holder);
