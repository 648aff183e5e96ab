// What every refusal shares: the line around a backend's cause and remedy,
// the pieces of text that several backends' refusals use, and the
// refusals of the port as a whole (the standard streams, the privileges,
// a failed write). Each backend's own causes and lines are in the file
// beside it (port_ppdev_refusal.h, port_direct_io_refusal.h).
#pragma once

#include "kernel_modules.h"

#include <string>
#include <string_view>
#include <vector>

// The environment variable that names the one port to use (the walk's
// setting): never a path, only a name the table's backends know.
inline constexpr const char* PORT_SETTING = "SYNTHLOADER_PORT";

// The device node as stat() saw it, and where this user stands to it.
struct NodeAccess {
  std::string owner;   // user name, or the number when it has none
  std::string group;   // group name, or the number
  unsigned mode = 0;   // permission bits
  bool is_char_device = false;
  bool is_symlink = false;
  unsigned major = 0, minor = 0;
  bool user_is_owner = false;
  bool user_in_group = false;
  bool group_is_root = false;
};

// "<program>: <text>" and a newline: the one line of a refusal.
std::string port_refusal_line(const char* program_name, const std::string& text);

// The line a failed port write leaves: "<program>: <port>: write failed:
// <error>; the load stopped" and a newline.
std::string port_write_failure_line(const char* program_name, std::string_view port_name, int error);
// The same with the backend's own cause: "<program>: <port>: <cause>; the
// load stopped" and a newline.
std::string port_stop_line(const char* program_name, std::string_view port_name, const std::string& cause);

// The refusals of the port as a whole, "cause" or "cause; remedy".
std::string no_null_device_text(int stream, int error);
std::string privilege_kept_text(int error);

// --- Pieces that backends' refusals share ---------------------------------

// strerror, or "no error code" for 0.
std::string error_text(int error);
// "0x378".
std::string hex_address(unsigned address);
// The items with the separator between them.
std::string listed(const std::vector<std::string>& items, std::string_view separator);
// The text with every byte outside printable ASCII as \xNN: a setting or a
// name from outside never puts control bytes on the user's terminal.
std::string printable(std::string_view text);
// What the backends before this one did not find, ready to lead a cause:
// "no /dev/parport0, and " (empty when nothing came before).
std::string not_found_before(const std::vector<std::string>& not_found);
// "cannot open DEVICE (owner O, group G, mode M): ERROR; REMEDY": what the
// node's owner, group and mode leave to this user, and what to change. A
// node only root may use is given to usual_group, which the user joins:
// by chgrp and chmod, or where a udev rule makes the node anew at every
// plug, by the rule_remedy that puts the rule in force.
std::string node_access_text(const std::string& device, const NodeAccess& node, int error,
                             const char* usual_group, const char* rule_remedy = nullptr);
// What a node that is not the expected device is: "a symbolic link",
// "character device 1:3" or "not a device".
std::string node_kind_text(const NodeAccess& node);
// "sudo modprobe -a parport_pc ppdev": those of the driver's modules that
// are not loaded and that modprobe can load; empty when there are none.
std::string modprobe_command(const DriverModules& modules);
// How to get the driver: "load the driver: sudo modprobe ..."; or, where
// this kernel lacks a module, "this kernel has no ppdev module to load
// (CONFIG_PPDEV)"; empty when the driver is all loaded.
std::string load_driver_text(const DriverModules& modules);
// Whether this kernel lacks one of the driver's modules altogether.
bool kernel_lacks_driver(const DriverModules& modules);
// Where a udev rule of the install the running program came from is: an
// install puts its rules under PREFIX/lib/udev/rules.d, and udev reads them
// only from /usr/lib/udev/rules.d and /etc/udev/rules.d.
inline constexpr const char* UDEV_RULES_FOLDER = "lib/udev/rules.d";
inline constexpr const char* UDEV_RULES_READ[] = {"/usr/lib/udev/rules.d", "/etc/udev/rules.d"};
inline constexpr const char* UDEV_RULES_SOURCE = "packaging/udev";  // in the source tree, for a build folder
struct UdevRuleInstall {
  std::string prefix;           // the folder above the program's own: /usr (the package), /usr/local; empty: unknown
  bool rule_installed = false;  // PREFIX/lib/udev/rules.d/RULE is there
  std::string rule_read;        // the rule where udev reads it, if it is there
};
// How to put the rule in force for that install: "the package's udev rule
// (PATH) GIVES; with the package installed, TO_FORCE sudo udevadm ...", or
// the one under a cmake --install prefix copied where udev reads it first,
// or the source's from a build folder. to_force ends in ": ".
std::string udev_rule_remedy(const char* rule_name, const char* gives, const char* to_force,
                             const UdevRuleInstall& install);
// "; raise the limit of open files (ulimit -n, now N)" after an EMFILE;
// empty after any other error.
std::string open_files_remedy(int error, unsigned long limit);
// What is left after a call failed for a reason of its own: "; STEP
// (should it fail again, the kernel's log says why: sudo dmesg | tail)".
std::string kernel_log_remedy(const char* step);
