// The remedies that several backends' refusals give: loading the parallel
// port's driver, putting a udev rule in force, raising the limit of open
// files, trying again with the kernel's log at hand.
#pragma once

#include "kernel_modules.h"

#include <string>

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
