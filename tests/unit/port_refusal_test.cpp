// The refusal lines, cause by cause, backend by backend, and how
// /proc/ioports is read.
#include "ioports.h"
#include "kernel_modules.h"
#include "port_direct_io_refusal.h"
#include "port_ppdev_refusal.h"
#include "port_refusal.h"
#include "port_remedies.h"
#include "support/node_access_fixture.h"

#include <gtest/gtest.h>

#include <cerrno>

namespace {

// Gives the node the major number 99, which the expected lines state as the driver's own (99:N). A
// case about a foreign device has to change the number or the kind afterwards, as other_device and
// plain_file do.
NodeAccess node(const char* owner, const char* group, unsigned mode, bool is_owner, bool in_group) {
  return test_node(owner, group, mode, is_owner, in_group, 99);
}

// The order is parport, parport_pc, ppdev, as in the tables below. The three arguments have one
// type, so the compiler will not notice two that are swapped.
DriverModules modules(ModuleState parport, ModuleState parport_pc, ModuleState ppdev) {
  DriverModules m;
  m.parport = parport;
  m.parport_pc = parport_pc;
  m.ppdev = ppdev;
  return m;
}
// Short names that keep the tables readable. A driver built into the kernel counts as loaded, and
// loadable also covers a module of which nothing could be learned, so missing is kept for one
// known to be absent.
constexpr ModuleState LOADED = ModuleState::loaded, LOADABLE = ModuleState::loadable, MISSING = ModuleState::missing;
const DriverModules ALL_LOADED = modules(LOADED, LOADED, LOADED);
const DriverModules NONE_THERE = modules(MISSING, MISSING, MISSING);

// Fields not set here keep their defaults, and the rows that rely on them expect the remedy for
// modules that can all be loaded (modprobe -a parport_pc ppdev). A case about other module states
// has to set them itself.
PpdevRefusal ppdev_refusal(PpdevRefusalKind kind, int error, NodeAccess n = {}) {
  PpdevRefusal r;
  r.kind = kind;
  r.error = error;
  r.node = std::move(n);
  return r;
}

// Shortcut for rows that need nothing beyond the kind, the error and the node. A case that sets
// more facts starts from ppdev_refusal.
std::string ppdev(PpdevRefusalKind kind, int error, NodeAccess n = {}) {
  return ppdev_refusal_text(ppdev_refusal(kind, error, std::move(n)));
}

// Direct I/O as the real table tries it: after the driver's node was not found.
DirectIoRefusal direct_io(DirectIoRefusalKind kind, int error) {
  DirectIoRefusal r;
  r.kind = kind;
  r.error = error;
  r.address = 0x378;
  // What was looked for earlier goes to the front of a line, as in "no /dev/parport0, and". The
  // lines about a port the driver holds, and those about the loaders' lock, leave it out.
  r.not_found = {PPDEV_NOT_FOUND};
  return r;
}

std::string direct_io_text(DirectIoRefusalKind kind, int error) { return direct_io_refusal_text(direct_io(kind, error)); }

// text owns its characters, since it is built while the table is being filled; line points at a
// literal.
struct LineCase {
  const char* what;
  std::string text;  // what the backend or the port says, without the program's name
  const char* line;
};

// Feeds made-up facts to the text functions, so no port, driver or privilege is needed to reach a
// cause. Many cases are chains of copies, each departing from its source in a few facts, so a
// change to an early one reaches those copied from it.
TEST(PortRefusal, EachCauseHasItsOwnLineAndARemedyThatCanWork) {
  DirectIoRefusal held = direct_io(DirectIoRefusalKind::held_by_driver, 0);
  // The name as /proc/ioports gives it, which the line repeats to show where the claim comes from.
  // The modules keep their defaults, so loading ppdev is still the remedy.
  held.holder = "parport0";
  DirectIoRefusal node_missing = held;
  // With ppdev already loaded, modprobe would not help, so the remedy is to make the node by hand,
  // with the driver's major 99 and minor 0.
  node_missing.modules = ALL_LOADED;
  DirectIoRefusal node_there = node_missing;
  // Now the driver serves the port through its node and nothing is missing. The setting that chose
  // direct I/O is what has to change.
  node_there.node_present = true;
  DirectIoRefusal node_there_without_ppdev = node_there;
  // A node can be there without its driver. The missing ppdev must win over the node's presence,
  // or the user would be sent to a node that nothing serves.
  node_there_without_ppdev.modules = modules(LOADED, LOADED, LOADABLE);
  NodeAccess other_device = node("root", "root", 0666, false, false);
  // Replaces the major 99 given by the helper. Mode 0666 leaves access out of the question: the
  // number 1:3 is what gives the node away.
  other_device.major = 1;
  other_device.minor = 3;
  NodeAccess plain_file = node("root", "root", 0644, false, false);
  // A plain file has no device number, so the line says "not a device" where it would otherwise
  // quote one.
  plain_file.is_char_device = false;
  // no_proof covers several ways of not learning who holds the port, and the facts beside it
  // choose the remedy: a higher limit for EMFILE, a mount where /proc is absent, removing a mount
  // where the list is not the kernel's. The row with plain EACCES expects no remedy.
  DirectIoRefusal no_descriptor = direct_io(DirectIoRefusalKind::no_proof, EMFILE);
  no_descriptor.open_files_limit = 3;
  DirectIoRefusal no_proc = direct_io(DirectIoRefusalKind::no_proof, ENOENT);
  no_proc.proc_mounted = false;
  DirectIoRefusal not_the_kernels = direct_io(DirectIoRefusalKind::no_proof, 0);
  // The error is 0 because reading is not what failed. The list does not lie on the proc file
  // system, so what it says proves nothing about the port.
  not_the_kernels.list_on_proc = false;
  DirectIoRefusal no_lock = direct_io(DirectIoRefusalKind::no_lock, EMFILE);
  // The limit is 4 here and 3 above, which shows that a line quotes the number it was given.
  no_lock.open_files_limit = 4;
  DirectIoRefusal loader_seen = direct_io(DirectIoRefusalKind::another_loader, EBUSY);
  // The fields are pid, name, user and a flag. With the flag true the line says to end the loader.
  // With it false and a user known, the line says to ask that user; with it false and no user, it
  // goes back to "end it".
  loader_seen.lock_holder = {812, "chanset2", "root", true};
  DirectIoRefusal control_in_name = loader_seen;
  // The name belongs to another process, so its escape byte has to be printed as \x1B. With an
  // empty user, the line leaves the user out.
  control_in_name.lock_holder = {77, "\x1b[2J", "", false};
  DirectIoRefusal others_loader = loader_seen;
  others_loader.lock_holder = {900, "synthset", "tecnico", false};
  // CAP_SYS_RAWIO opens the way to the port but not to the lock, so the line has to ask for root
  // and say that the capability alone is not enough.
  DirectIoRefusal lock_not_root = direct_io(DirectIoRefusalKind::lock_not_root, EACCES);
  DirectIoRefusal lock_unsafe = direct_io(DirectIoRefusalKind::lock_unsafe, 0);
  // Goes into the line as it stands, with owner and mode. The error is 0 because the folder's
  // ownership and mode are themselves the cause.
  lock_unsafe.lock_unsafe = "/run/synthloader (owner tecnico, mode 0777)";

  // Where the system is not as usual, each cause as it really is.
  PpdevRefusal no_port_driver = ppdev_refusal(PpdevRefusalKind::claimed, ENXIO);
  // ENXIO from a claim has several causes, and this field separates them. With no port registered,
  // the state of parport_pc decides: loadable gives a modprobe, loaded points to the BIOS setup,
  // and missing names the kernel option.
  no_port_driver.port = PortRegistered::no;
  no_port_driver.modules = modules(LOADED, LOADABLE, LOADED);
  PpdevRefusal port_driver_found_none = no_port_driver;
  port_driver_found_none.modules = ALL_LOADED;
  PpdevRefusal no_port_driver_at_all = no_port_driver;
  no_port_driver_at_all.modules = modules(LOADED, MISSING, LOADED);
  PpdevRefusal really_claimed = no_port_driver;
  // Once the port is registered, the state of parport_pc no longer counts, though it is still
  // loadable here: the claim failed because something else has the port. The row that leaves this
  // field at its default expects the same line.
  really_claimed.port = PortRegistered::yes;
  DirectIoRefusal locked_down = direct_io(DirectIoRefusalKind::no_privilege, EPERM);
  // Root with the capability is refused all the same, so neither can be the remedy, and the driver
  // is what remains.
  locked_down.is_root = locked_down.holds_rawio = true;
  locked_down.lockdown = "integrity";
  DirectIoRefusal locked_down_user = locked_down;
  // A plain user must get the very same line as root, because running as root would be refused in
  // the same way.
  locked_down_user.is_root = locked_down_user.holds_rawio = false;
  DirectIoRefusal refused_with_rawio = locked_down;
  // An empty mode means that no lockdown was seen, which does not rule one out. With the
  // capability held and still refused, the line therefore says "as under a kernel lockdown" and
  // does not state it as a fact.
  refused_with_rawio.lockdown = "";
  DirectIoRefusal root_without_rawio = refused_with_rawio;
  // Root can lack the capability, for instance in a container that drops it, so "run as root"
  // would be useless advice here.
  root_without_rawio.holds_rawio = false;
  DirectIoRefusal root_without_rawio_driver_loaded = root_without_rawio;
  // With the driver loaded too, neither modprobe nor root is left to suggest. The remedy becomes
  // running where root holds the capability.
  root_without_rawio_driver_loaded.modules = ALL_LOADED;
  DirectIoRefusal user_no_modules = direct_io(DirectIoRefusalKind::no_privilege, EPERM);
  // is_root keeps its default, and the line still advises root. With no modules in this kernel it
  // must not advise modprobe, and names the kernel options in its place.
  user_no_modules.modules = NONE_THERE;
  DirectIoRefusal user_driver_loaded = user_no_modules;
  user_driver_loaded.modules = ALL_LOADED;
  DirectIoRefusal no_port_no_modules = direct_io(DirectIoRefusalKind::no_port, 0);
  // The address does not answer and no driver can be loaded to look elsewhere, so the BIOS setup
  // is the one remedy left.
  no_port_no_modules.modules = NONE_THERE;
  no_port_no_modules.is_root = true;
  DirectIoRefusal no_port_driver_loaded = no_port_no_modules;
  // A loaded driver has already had its chance to find ports elsewhere, so the line reports that
  // it found none and drops the modprobe.
  no_port_driver_loaded.modules = ALL_LOADED;
  DirectIoRefusal no_ioperm_no_modules = direct_io(DirectIoRefusalKind::no_ioperm, ENOSYS);
  // A missing module is named with its own kernel option: just ppdev here, as the other two are
  // loaded.
  no_ioperm_no_modules.modules = modules(LOADED, LOADED, MISSING);
  DirectIoRefusal held_without_ppdev_module = held;
  // Without ppdev, programs have no /dev/parport0 to go through, so the way left is to unload
  // parport_pc and use direct I/O. Of the rows where the driver holds the port, this is the one
  // that says so.
  held_without_ppdev_module.modules = modules(LOADED, LOADED, MISSING);
  PpdevRefusal too_many_files = ppdev_refusal(PpdevRefusalKind::open_failed, EMFILE);
  too_many_files.open_files_limit = 3;
  NodeAccess link;
  // The link flag alone settles the wording: the line calls the node a symbolic link and quotes no
  // device number, so none is set.
  link.is_symlink = true;
  PpdevRefusal foreign_node_driver_loaded = ppdev_refusal(PpdevRefusalKind::not_parport, 0, other_device);
  // The foreign node has to go in any case, and the modules decide what follows: mknod when the
  // driver is loaded, modprobe when it can be loaded, and nothing more than a note on the kernel
  // options when it is missing.
  foreign_node_driver_loaded.modules = ALL_LOADED;
  PpdevRefusal foreign_node_no_modules = foreign_node_driver_loaded;
  foreign_node_no_modules.modules = NONE_THERE;

  // Each row has a label, the text built from its facts and the whole line expected. The rows on
  // node access follow the kernel's order: an owner is judged by the owner's bits even when also
  // in the group. Mode 0460 gives the owner read alone and the group read and write, so the owner
  // is refused and needs u+rw. Mode 0640 lacks the group's write, so a member needs g+rw. Mode
  // 0600 with root:lp needs both g+rw and joining the group.
  const LineCase cases[] = {
      {"a kernel without ioperm: only the driver can help", direct_io_text(DirectIoRefusalKind::no_ioperm, ENOSYS),
       "synthset: no /dev/parport0, and this kernel has no direct port I/O (ioperm at 0x378: Function not "
       "implemented); load the driver: sudo modprobe -a parport_pc ppdev\n"},
      {"no privilege for direct I/O", direct_io_text(DirectIoRefusalKind::no_privilege, EPERM),
       "synthset: no /dev/parport0, and direct I/O at 0x378 needs CAP_SYS_RAWIO (ioperm: Operation not "
       "permitted); load the driver (sudo modprobe -a parport_pc ppdev) or run as root\n"},
      {"the driver without its device node", direct_io_refusal_text(held),
       "synthset: 0x378 belongs to the kernel's driver (parport0 in /proc/ioports), but /dev/parport0 is "
       "missing; load ppdev: sudo modprobe ppdev\n"},
      {"ppdev loaded, its node never made (no udev)", direct_io_refusal_text(node_missing),
       "synthset: 0x378 belongs to the kernel's driver (parport0 in /proc/ioports), but /dev/parport0 is "
       "missing; ppdev is loaded, so make its node: sudo mknod -m 0660 /dev/parport0 c 99 0 && sudo chgrp lp "
       "/dev/parport0\n"},
      {"the setting chose direct I/O beside a working node: the setting is what to change",
       direct_io_refusal_text(node_there),
       "synthset: 0x378 belongs to the kernel's driver (parport0 in /proc/ioports), which serves it through "
       "/dev/parport0, and direct I/O never goes behind the driver's back; use SYNTHLOADER_PORT=parport0, or leave "
       "SYNTHLOADER_PORT unset\n"},
      {"a node left there without ppdev: ppdev is what is missing", direct_io_refusal_text(node_there_without_ppdev),
       "synthset: 0x378 belongs to the kernel's driver (parport0 in /proc/ioports), but ppdev, which serves it "
       "through /dev/parport0, is not loaded; load ppdev: sudo modprobe ppdev\n"},
      {"nothing at the address: what else was looked for comes first", direct_io_text(DirectIoRefusalKind::no_port, 0),
       "synthset: no /dev/parport0, and no parallel port answers at 0x378 (its control register does not read "
       "back); enable the port in the BIOS setup, or for a port elsewhere load the driver: sudo modprobe -a "
       "parport_pc ppdev\n"},
      {"/proc/ioports not opened for the limit: no proof the address is free", direct_io_refusal_text(no_descriptor),
       "synthset: no /dev/parport0, and /proc/ioports cannot be read (Too many open files), so nothing shows that "
       "no driver holds 0x378; raise the limit of open files (ulimit -n, now 3)\n"},
      {"/proc not mounted", direct_io_refusal_text(no_proc),
       "synthset: no /dev/parport0, and /proc is not mounted, so nothing shows that no driver holds 0x378; mount "
       "it: sudo mount -t proc proc /proc\n"},
      {"a file mounted over /proc/ioports", direct_io_refusal_text(not_the_kernels),
       "synthset: no /dev/parport0, and /proc/ioports is not the kernel's list (it is not on the proc file "
       "system), so nothing shows that no driver holds 0x378; remove what was mounted over it\n"},
      {"/proc/ioports unreadable for another reason: no remedy to guess",
       direct_io_text(DirectIoRefusalKind::no_proof, EACCES),
       "synthset: no /dev/parport0, and /proc/ioports cannot be read (Permission denied), so nothing shows that "
       "no driver holds 0x378\n"},
      {"no descriptor left for the loaders' lock", direct_io_refusal_text(no_lock),
       "synthset: direct I/O at 0x378 cannot take the lock that keeps other loaders off the port "
       "(/run/synthloader/port-0x378.lock: Too many open files); raise the limit of open files (ulimit -n, now 4)\n"},
      {"another loader has the port, and it is named", direct_io_refusal_text(loader_seen),
       "synthset: another loader (chanset2, pid 812, user root) is using direct I/O at 0x378; wait until it ends, or "
       "end it, and try again\n"},
      {"another user's loader: theirs to end", direct_io_refusal_text(others_loader),
       "synthset: another loader (synthset, pid 900, user tecnico) is using direct I/O at 0x378; wait until it ends, "
       "or ask tecnico to end it, and try again\n"},
      {"CAP_SYS_RAWIO without root: the lock is root's alone", direct_io_refusal_text(lock_not_root),
       "synthset: direct I/O at 0x378 is for one loader at a time, and only root may take the lock that keeps the "
       "others off the port (/run/synthloader/port-0x378.lock: Permission denied); CAP_SYS_RAWIO alone is not "
       "enough: run as root\n"},
      {"the lock's folder another user's: never locked in", direct_io_refusal_text(lock_unsafe),
       "synthset: direct I/O at 0x378 takes its lock in /run/synthloader, but /run/synthloader (owner tecnico, mode "
       "0777) is not root's alone, so another user could hold the lock; remove it (sudo rm -r /run/synthloader) and "
       "try again\n"},
      {"a holder that does not show itself", direct_io_text(DirectIoRefusalKind::another_loader, EBUSY),
       "synthset: another loader is using direct I/O at 0x378; wait until it ends, or end it, and try again\n"},
      {"a holder's name reaches the terminal escaped", direct_io_refusal_text(control_in_name),
       "synthset: another loader (\\x1B[2J, pid 77) is using direct I/O at 0x378; wait until it ends, or end it, "
       "and try again\n"},
      {"0600 root:root: joining a group alone would not help",
       ppdev(PpdevRefusalKind::node_access, EACCES, node("root", "root", 0600, false, false)),
       "synthset: cannot open /dev/parport0 (owner root, group root, mode 0600): Permission denied; only root "
       "may use it: sudo chgrp lp /dev/parport0 && sudo chmod 0660 /dev/parport0 (or a udev rule), then join "
       "group lp (sudo usermod -aG lp $USER, then log in again)\n"},
      {"0660 root:lp, not in lp", ppdev(PpdevRefusalKind::node_access, EACCES, node("root", "lp", 0660, false, false)),
       "synthset: cannot open /dev/parport0 (owner root, group lp, mode 0660): Permission denied; join group lp "
       "(sudo usermod -aG lp $USER, then log in again)\n"},
      {"0640 root:lp, in lp: the group lacks write",
       ppdev(PpdevRefusalKind::node_access, EACCES, node("root", "lp", 0640, false, true)),
       "synthset: cannot open /dev/parport0 (owner root, group lp, mode 0640): Permission denied; its group may "
       "not read and write it: sudo chmod g+rw /dev/parport0\n"},
      {"0600 root:lp, not in lp: both", ppdev(PpdevRefusalKind::node_access, EACCES, node("root", "lp", 0600, false, false)),
       "synthset: cannot open /dev/parport0 (owner root, group lp, mode 0600): Permission denied; its group may "
       "not read and write it: sudo chmod g+rw /dev/parport0, then join group lp (sudo usermod -aG lp $USER, then "
       "log in again)\n"},
      {"the user owns it without read and write",
       ppdev(PpdevRefusalKind::node_access, EACCES, node("tecnico", "lp", 0460, true, true)),
       "synthset: cannot open /dev/parport0 (owner tecnico, group lp, mode 0460): Permission denied; give its "
       "owner read and write: sudo chmod u+rw /dev/parport0\n"},
      {"the mode allows it, something else refuses",
       ppdev(PpdevRefusalKind::node_access, EPERM, node("root", "lp", 0660, false, true)),
       "synthset: cannot open /dev/parport0 (owner root, group lp, mode 0660): Operation not permitted; its mode "
       "would allow it: an ACL or a security module refuses (getfacl /dev/parport0)\n"},
      {"another device under the driver's name", ppdev(PpdevRefusalKind::not_parport, 0, other_device),
       "synthset: /dev/parport0 is not a parallel-port device (character device 1:3, the driver's is 99:N); "
       "remove it and load the driver: sudo modprobe -a parport_pc ppdev\n"},
      {"not a device at all", ppdev(PpdevRefusalKind::not_parport, 0, plain_file),
       "synthset: /dev/parport0 is not a parallel-port device (not a device, the driver's is 99:N); remove it "
       "and load the driver: sudo modprobe -a parport_pc ppdev\n"},
      {"the port claimed by someone else", ppdev(PpdevRefusalKind::claimed, ENXIO),
       "synthset: cannot claim /dev/parport0: No such device or address; another program or driver has the "
       "port (a printer daemon, the lp module): stop it and try again\n"},
      {"any other open failure", ppdev(PpdevRefusalKind::open_failed, EIO),
       "synthset: cannot open /dev/parport0: Input/output error; try again (should it fail again, the kernel's log "
       "says why: sudo dmesg | tail)\n"},
      {"any other claim failure", ppdev(PpdevRefusalKind::claim_failed, EINVAL),
       "synthset: cannot claim /dev/parport0: Invalid argument; try again (should it fail again, the kernel's log "
       "says why: sudo dmesg | tail)\n"},
      {"no /dev/null for a closed stream", no_null_device_text(1, ENOENT),
       "synthset: standard stream 1 is closed and /dev/null cannot stand in for it: No such file or directory\n"},
      {"a privilege that would not go", privilege_kept_text(EPERM),
       "synthset: cannot give up its privileges after opening the port: Operation not permitted\n"},
      {"ppdev and parport without parport_pc: nobody has the port, there is none",
       ppdev_refusal_text(no_port_driver),
       "synthset: cannot claim /dev/parport0: No such device or address; ppdev is loaded, but the kernel has no "
       "parallel port 0: its port driver is not loaded: sudo modprobe parport_pc\n"},
      {"parport_pc loaded and no port found", ppdev_refusal_text(port_driver_found_none),
       "synthset: cannot claim /dev/parport0: No such device or address; ppdev is loaded, but the kernel has no "
       "parallel port 0: parport_pc is loaded and found none; enable the port in the BIOS setup\n"},
      {"no parport_pc in this kernel", ppdev_refusal_text(no_port_driver_at_all),
       "synthset: cannot claim /dev/parport0: No such device or address; ppdev is loaded, but the kernel has no "
       "parallel port 0: this kernel has no parport_pc module to load (CONFIG_PARPORT_PC)\n"},
      {"the port there, the claim refused: someone has it", ppdev_refusal_text(really_claimed),
       "synthset: cannot claim /dev/parport0: No such device or address; another program or driver has the "
       "port (a printer daemon, the lp module): stop it and try again\n"},
      {"lockdown, as root: only the driver can help", direct_io_refusal_text(locked_down),
       "synthset: no /dev/parport0, and the kernel is locked down (integrity) and allows no direct I/O at 0x378, "
       "not even to root (ioperm: Operation not permitted); load the driver: sudo modprobe -a parport_pc ppdev\n"},
      {"lockdown, as a user: root would not help either", direct_io_refusal_text(locked_down_user),
       "synthset: no /dev/parport0, and the kernel is locked down (integrity) and allows no direct I/O at 0x378, "
       "not even to root (ioperm: Operation not permitted); load the driver: sudo modprobe -a parport_pc ppdev\n"},
      {"CAP_SYS_RAWIO held and refused, lockdown not shown", direct_io_refusal_text(refused_with_rawio),
       "synthset: no /dev/parport0, and the kernel refuses direct I/O at 0x378 even with CAP_SYS_RAWIO (ioperm: "
       "Operation not permitted), as under a kernel lockdown; load the driver: sudo modprobe -a parport_pc ppdev\n"},
      {"root without CAP_SYS_RAWIO is not told to run as root", direct_io_refusal_text(root_without_rawio),
       "synthset: no /dev/parport0, and direct I/O at 0x378 needs CAP_SYS_RAWIO, which this root process lacks "
       "(ioperm: Operation not permitted); load the driver: sudo modprobe -a parport_pc ppdev\n"},
      {"root without CAP_SYS_RAWIO, the driver loaded", direct_io_refusal_text(root_without_rawio_driver_loaded),
       "synthset: no /dev/parport0, and direct I/O at 0x378 needs CAP_SYS_RAWIO, which this root process lacks "
       "(ioperm: Operation not permitted); run it where root holds CAP_SYS_RAWIO\n"},
      {"a kernel without the modules: no modprobe", direct_io_refusal_text(user_no_modules),
       "synthset: no /dev/parport0, and direct I/O at 0x378 needs CAP_SYS_RAWIO (ioperm: Operation not "
       "permitted); run as root: this kernel has no parport, parport_pc or ppdev module to load (CONFIG_PARPORT, "
       "CONFIG_PARPORT_PC, CONFIG_PPDEV)\n"},
      {"the driver loaded, no node: not told to load it", direct_io_refusal_text(user_driver_loaded),
       "synthset: no /dev/parport0, and direct I/O at 0x378 needs CAP_SYS_RAWIO (ioperm: Operation not "
       "permitted); run as root\n"},
      {"nothing at the address, a kernel without the modules", direct_io_refusal_text(no_port_no_modules),
       "synthset: no /dev/parport0, and no parallel port answers at 0x378 (its control register does not read "
       "back); enable the port in the BIOS setup; this kernel has no parport, parport_pc or ppdev module to load "
       "(CONFIG_PARPORT, CONFIG_PARPORT_PC, CONFIG_PPDEV)\n"},
      {"nothing at the address, the driver loaded: not told to load it again",
       direct_io_refusal_text(no_port_driver_loaded),
       "synthset: no /dev/parport0, and no parallel port answers at 0x378 (its control register does not read "
       "back), and the driver, which is loaded, has found none elsewhere; enable the port in the BIOS setup\n"},
      {"no ioperm, no ppdev module", direct_io_refusal_text(no_ioperm_no_modules),
       "synthset: no /dev/parport0, and this kernel has no direct port I/O (ioperm at 0x378: Function not "
       "implemented); this kernel has no ppdev module to load (CONFIG_PPDEV)\n"},
      {"the driver holds the port, this kernel has no ppdev", direct_io_refusal_text(held_without_ppdev_module),
       "synthset: 0x378 belongs to the kernel's driver (parport0 in /proc/ioports), but /dev/parport0 is "
       "missing; this kernel has no ppdev module to load (CONFIG_PPDEV), and direct I/O never goes behind the "
       "driver's back: unload the driver (sudo rmmod parport_pc) for direct I/O\n"},
      {"too few open files", ppdev_refusal_text(too_many_files),
       "synthset: cannot open /dev/parport0: Too many open files; raise the limit of open files (ulimit -n, now "
       "3)\n"},
      {"a symbolic link under the driver's name", ppdev(PpdevRefusalKind::not_parport, 0, link),
       "synthset: /dev/parport0 is not a parallel-port device (a symbolic link, the driver's is 99:N); remove it "
       "and load the driver: sudo modprobe -a parport_pc ppdev\n"},
      {"another device there, the driver loaded: its node made again",
       ppdev_refusal_text(foreign_node_driver_loaded),
       "synthset: /dev/parport0 is not a parallel-port device (character device 1:3, the driver's is 99:N); "
       "remove it and make the driver's node: sudo mknod -m 0660 /dev/parport0 c 99 0 && sudo chgrp lp "
       "/dev/parport0\n"},
      {"another device there, no driver in this kernel", ppdev_refusal_text(foreign_node_no_modules),
       "synthset: /dev/parport0 is not a parallel-port device (character device 1:3, the driver's is 99:N); "
       "remove it; this kernel has no parport, parport_pc or ppdev module to load (CONFIG_PARPORT, "
       "CONFIG_PARPORT_PC, CONFIG_PPDEV)\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The texts in the table have neither the program's name nor a newline; both are added here,
    // the same way for each backend.
    const std::string line = port_refusal_line("synthset", c.text);
    EXPECT_EQ(c.line, line);
    // The first newline must be the last character, so no cause or remedy may bring a newline of
    // its own and split the message.
    EXPECT_EQ(line.find('\n'), line.size() - 1) << "one line";
  }
}

// The port's label goes into the line as given, and the error number is turned into the system's
// words for it.
TEST(PortRefusal, AFailedWriteNamesThePortAndTheError) {
  EXPECT_EQ("chanset1: PPWDATA on /dev/parport0: write failed: Input/output error; the load stopped\n",
            port_write_failure_line("chanset1", "PPWDATA on /dev/parport0", EIO));
}

// A stop during the run has its own line, which ends with "the load stopped" and offers no remedy.
// EBUSY comes with the name of the driver found at the address; EIO means that the list was not
// read, so there is no name to give.
TEST(PortRefusal, AFrameThatMayNotGoOutSaysWhy) {
  const struct {
    const char* what;
    std::string cause;
    const char* line;
  } cases[] = {
      {"the driver took the address during the run", direct_io_frame_stop_text(EBUSY, "parport0"),
       "synthset: direct I/O at 0x378: the kernel's driver has taken the port (parport0 in /proc/ioports); the load "
       "stopped\n"},
      {"the list could not be read again", direct_io_frame_stop_text(EIO, ""),
       "synthset: direct I/O at 0x378: /proc/ioports cannot be read (Input/output error), so nothing shows that the "
       "port is still free; the load stopped\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Both rows pass the same label, so what differs between the lines comes from the cause alone.
    EXPECT_EQ(c.line, port_stop_line("synthset", "direct I/O at 0x378", c.cause));
  }
}

// A module's state is put together from several texts. One that shows it loaded is enough, so
// either /proc or /sys may be absent, and a built-in module counts as loaded. Failing that, an
// entry in modules.dep makes it loadable. A module can be loaded with nothing on disk, as one row
// shows.
TEST(KernelModules, LoadedLoadableOrMissingAsTheSystemShowsThem) {
  // In the form of modules.dep: a module's path, a colon, then the modules it needs. These files
  // end in .ko.xz, while other rows use plain .ko, so both endings have to be accepted.
  const char* const DEP =
      "kernel/drivers/parport/parport.ko.xz:\n"
      "kernel/drivers/parport/parport_pc.ko.xz: kernel/drivers/parport/parport.ko.xz\n"
      "kernel/drivers/parport/parport_serial.ko.xz: kernel/drivers/parport/parport_pc.ko.xz\n"
      "kernel/drivers/char/ppdev.ko.xz: kernel/drivers/parport/parport.ko.xz\n";
  // In /proc/modules a line's first word is the module. parport_pc also stands in the second line,
  // but there as a user of parport.
  const char* const PROC_PORT_DRIVER =
      "parport_pc 53248 0 - Live 0x0000000000000000\nparport 73728 1 parport_pc, Live 0x0000000000000000\n";
  struct {
    const char* what;
    // In order: /proc/modules, the names in /sys/module, modules.dep, the list of built-in
    // modules, and whether modules.dep could be read. With that flag false, an empty text is no
    // evidence of absence, so the three modules count as loadable and not as missing.
    ModuleFacts facts;
    ModuleState parport, parport_pc, ppdev;
  } cases[] = {
      {"the port driver loaded, ppdev not", {PROC_PORT_DRIVER, "parport\nparport_pc\n", DEP, ""}, LOADED, LOADED,
       LOADABLE},
      {"/sys not mounted: /proc/modules tells", {"ppdev 24576 0 - Live 0x0\nparport 1 1 ppdev, Live 0x0\n", "", DEP, ""},
       LOADED, LOADABLE, LOADED},
      {"/proc not mounted: /sys/module tells", {"", "parport\nppdev\n", DEP, ""}, LOADED, LOADABLE, LOADED},
      {"no modules for this kernel at all", {"", "", "", ""}, MISSING, MISSING, MISSING},
      {"loaded from elsewhere, none on disk", {PROC_PORT_DRIVER, "", "", ""}, LOADED, LOADED, MISSING},
      {"built in", {"", "", "kernel/drivers/char/ppdev.ko:\n", "kernel/drivers/parport/parport.ko\n"}, LOADED,
       MISSING, LOADABLE},
      {"a name that only begins like one", {"parport_pc 1 0 - Live 0x0\n", "", "kernel/x/parport_serial.ko:\n", ""},
       MISSING, LOADED, MISSING},
      {"modules.dep there but unreadable: nothing is known missing", {"", "", "", "", false}, LOADABLE, LOADABLE,
       LOADABLE},
      {"a file named with a dash, as modprobe takes it",
       {"", "", "kernel/drivers/parport/parport-pc.ko:\nkernel/drivers/char/ppdev.ko:\n", ""}, MISSING, LOADABLE,
       LOADABLE},
      {"built in under a dashed name", {"", "", "", "kernel/drivers/parport/parport-pc.ko\n"}, MISSING, LOADED, MISSING},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // One set of facts gives all three states, which also shows that names are matched whole:
    // parport_pc in the loaded list must not make parport loaded, and parport_serial on disk must
    // not make it loadable.
    const DriverModules m = driver_modules(c.facts);
    EXPECT_EQ(c.parport, m.parport);
    EXPECT_EQ(c.parport_pc, m.parport_pc);
    EXPECT_EQ(c.ppdev, m.ppdev);
  }
}

// modprobe takes - and _ alike on both sides: in the name asked for and in
// the module's file name.
TEST(KernelModules, ADashAndAnUnderscoreAreOneOnEitherSide) {
  // The first four rows pair dash and underscore in each way. The last two must fail: a dot does
  // not stand for either, and parport_p must not match as the beginning of parport_pc.
  const struct {
    const char* dep;
    const char* name;
    ModuleState state;
  } cases[] = {
      {"kernel/drivers/parport/parport_pc.ko:\n", "parport_pc", LOADABLE},
      {"kernel/drivers/parport/parport_pc.ko:\n", "parport-pc", LOADABLE},
      {"kernel/drivers/parport/parport-pc.ko:\n", "parport_pc", LOADABLE},
      {"kernel/drivers/parport/parport-pc.ko:\n", "parport-pc", LOADABLE},
      {"kernel/drivers/parport/parport_pc.ko:\n", "parport.pc", MISSING},
      {"kernel/drivers/parport/parport_pc.ko:\n", "parport_p", MISSING},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.dep) + " asked for " + c.name);
    // The other three texts are empty, so modules.dep alone decides between loadable and missing.
    EXPECT_EQ(c.state, module_state({"", "", c.dep, ""}, c.name));
  }
}

// A missing module comes first: with parport_pc loadable and ppdev missing, the text tells of
// ppdev and suggests no modprobe, as loading the rest would not complete the driver. Otherwise it
// names what is still to be loaded, with -a for two modules. parport is not named, since modprobe
// brings it in as a dependency of the others. An empty text means that nothing is left to load.
TEST(KernelModules, TheRemedyLoadsOnlyWhatCanBeLoaded) {
  const struct {
    DriverModules modules;
    const char* text;
  } cases[] = {
      {modules(LOADABLE, LOADABLE, LOADABLE), "load the driver: sudo modprobe -a parport_pc ppdev"},
      {modules(LOADED, LOADED, LOADABLE), "load the driver: sudo modprobe ppdev"},
      {modules(LOADED, LOADABLE, LOADED), "load the driver: sudo modprobe parport_pc"},
      {ALL_LOADED, ""},
      {modules(LOADED, LOADABLE, MISSING), "this kernel has no ppdev module to load (CONFIG_PPDEV)"},
      {modules(MISSING, MISSING, LOADABLE),
       "this kernel has no parport or parport_pc module to load (CONFIG_PARPORT, CONFIG_PARPORT_PC)"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.text, load_driver_text(c.modules));
}

// The kernel lists its modes on one line and puts the one in force in brackets. "none" gives an
// empty result, just as an empty text does, so an empty result alone does not prove that there is
// no lockdown.
TEST(KernelModules, TheLockdownModeIsTheBracketedWord) {
  EXPECT_EQ("integrity", lockdown_mode("none [integrity] confidentiality\n"));
  EXPECT_EQ("confidentiality", lockdown_mode("none integrity [confidentiality]\n"));
  EXPECT_EQ("", lockdown_mode("[none] integrity confidentiality\n"));
  EXPECT_EQ("", lockdown_mode(""));
}

// Two things must hold: the range covers the address and its owner is a parport. 0378-037a covers
// 0x378; 0000-0cf7 covers it too, but as the window of a PCI bus, which does not keep a port from
// being free. A parport at 0278 or d010 does not count either.
TEST(Ioports, OnlyTheParallelPortDriverHoldsTheAddress) {
  // The kernel shows ranges as zeros to a reader without privilege, so the address cannot be
  // compared. A parport line in such a list counts as the holder, since it may be the port in
  // question; with no parport in it, there is no holder to report.
  const struct {
    const char* what;
    const char* text;
    const char* holder;
  } cases[] = {
      {"the driver's range", "0000-0cf7 : PCI Bus 0000:00\n  0378-037a : parport0\n  03c0-03df : vga+\n", "parport0"},
      {"a bus window is no holder", "0000-0cf7 : PCI Bus 0000:00\n  03f8-03ff : serial\n", ""},
      {"its upper register too", "  0378-037a : parport0\n", "parport0"},
      {"a port elsewhere", "  0278-027a : parport1\n  d010-d017 : parport0\n", ""},
      {"another driver at the address", "  0378-037f : something\n", ""},
      {"ranges hidden from this reader", "0000-0000 : PCI Bus 0000:00\n  0000-0000 : parport0\n", "parport0"},
      {"hidden, no parallel port", "0000-0000 : PCI Bus 0000:00\n  0000-0000 : serial\n", ""},
      {"nothing to read", "", ""},
      {"no newline at the end", "0378-037a : parport0", "parport0"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The last row has no final newline. A reader that took a line only at its newline would lose
    // the holder there and report the port as free.
    EXPECT_EQ(c.holder, ioports_holder(c.text, 0x378));
  }
}

}  // namespace
