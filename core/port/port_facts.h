// What a refusal needs to know of the system to name the true cause: read
// only once a backend refuses, never on the way to a load.
#pragma once

#include "kernel_modules.h"
#include "port_ppdev_refusal.h"
#include "port_remedies.h"

#include <string>

// The driver's modules: /proc/modules, /sys/module, and the running
// kernel's /lib/modules/RELEASE/modules.dep and modules.builtin.
DriverModules read_driver_modules();

// The kernel's lockdown mode ("integrity", "confidentiality"); empty for
// none, or where securityfs does not show it.
std::string read_lockdown();

// Whether parport0 exists (/sys/bus/parport/devices, or
// /proc/sys/dev/parport where /sys is not mounted).
PortRegistered read_parport0_registered();

// Whether CAP_SYS_RAWIO is in this process's effective set.
bool holds_rawio();

// The soft limit of open files.
unsigned long open_files_limit();

// Where the running program was installed: the folder above the one it runs
// from (/proc/self/exe), and where the udev rule of that name is, beside it
// and where udev reads rules.
UdevRuleInstall read_rule_install(const char* rule_name);
