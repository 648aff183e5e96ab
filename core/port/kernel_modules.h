// Which of the parallel-port driver's modules this kernel has and has
// loaded, so that a remedy suggests modprobe only where it can work.
#pragma once

#include <string>
#include <string_view>

enum class ModuleState {
  loaded,    // in /proc/modules or /sys/module, or built in
  loadable,  // not loaded, and modprobe finds it (modules.dep)
  missing,   // neither: this kernel has no such module to load
};

struct DriverModules {
  ModuleState parport = ModuleState::loadable;
  ModuleState parport_pc = ModuleState::loadable;
  ModuleState ppdev = ModuleState::loadable;
};

// What the system shows about its modules; each text empty when its file
// could not be read.
struct ModuleFacts {
  std::string proc_modules;   // /proc/modules: "name size uses deps state address" lines
  std::string sys_modules;    // the names under /sys/module among the driver's, one a line
  std::string modules_dep;    // /lib/modules/RELEASE/modules.dep: "kernel/.../name.ko[.xz]: deps" lines
  std::string modules_builtin;  // /lib/modules/RELEASE/modules.builtin: "kernel/.../name.ko" lines
  // False where modules.dep is there but could not be read (no descriptor
  // left, say): then nothing is known to be missing.
  bool modules_dep_read = true;
};

// Where neither /proc/modules nor /sys/module can be read, a module that
// modprobe has counts as loadable: asking to load it again does no harm.
ModuleState module_state(const ModuleFacts& facts, std::string_view name);
DriverModules driver_modules(const ModuleFacts& facts);

// The kernel's lockdown as /sys/kernel/security/lockdown shows it ("none
// [integrity] confidentiality"): the bracketed word, empty for none or an
// unreadable file.
std::string lockdown_mode(std::string_view text);
