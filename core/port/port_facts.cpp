/*
 * Reads from /proc, /sys, /lib/modules and the process itself the facts that refusals are worded
 * from. Each function asks the system afresh and keeps nothing. A failure does not stop the
 * caller: it comes back as empty text, false, 0 or unknown.
 */
#include "port_facts.h"

#include "file_text.h"
#include "port_names.h"

#include <cerrno>

#include <linux/capability.h>
#include <string_view>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/utsname.h>
#include <unistd.h>

namespace {

bool exists(const std::string& path) {
  struct stat st{};
  return stat(path.c_str(), &st) == 0;
}

}  // namespace

DriverModules read_driver_modules() {
  ModuleFacts facts;
  facts.proc_modules = file_text("/proc/modules").text;
  for (const char* name : {"parport", "parport_pc", "ppdev"})
    if (exists(std::string("/sys/module/") + name)) facts.sys_modules += std::string(name) + "\n";
  struct utsname kernel{};
  if (uname(&kernel) == 0) {
    const std::string folder = std::string("/lib/modules/") + kernel.release + "/";
    const FileText dep = file_text((folder + "modules.dep").c_str());
    facts.modules_dep = dep.text;
    // A file that is not there counts as read, since its absence is an answer; another error, such
    // as EACCES, leaves open what the kernel could load.
    facts.modules_dep_read = dep.error == 0 || dep.error == ENOENT || dep.error == ENOTDIR;
    facts.modules_builtin = file_text((folder + "modules.builtin").c_str()).text;
  }
  return driver_modules(facts);
}

std::string read_lockdown() { return lockdown_mode(file_text("/sys/kernel/security/lockdown").text); }

PortRegistered read_parport0_registered() {
  // The first folder that exists decides: with it there, a missing entry is a firm no and /proc is
  // not asked.
  if (exists("/sys/bus/parport/devices"))
    return exists("/sys/bus/parport/devices/" PARPORT_NAME) ? PortRegistered::yes : PortRegistered::no;
  if (exists("/proc/sys/dev/parport"))
    return exists("/proc/sys/dev/parport/" PARPORT_NAME) ? PortRegistered::yes : PortRegistered::no;
  return PortRegistered::unknown;
}

bool holds_rawio() {
  __user_cap_header_struct header{};
  header.version = _LINUX_CAPABILITY_VERSION_3;
  // Version 3 fills two 32-bit sets, so a single struct would be overrun. CAP_SYS_RAWIO is number
  // 17, bit 17 of the first set.
  __user_cap_data_struct sets[_LINUX_CAPABILITY_U32S_3] = {};
  if (syscall(SYS_capget, &header, sets) != 0) return false;
  return (sets[CAP_SYS_RAWIO / 32].effective & (1u << (CAP_SYS_RAWIO % 32))) != 0;
}

unsigned long open_files_limit() {
  struct rlimit limit{};
  if (getrlimit(RLIMIT_NOFILE, &limit) != 0) return 0;
  return static_cast<unsigned long>(limit.rlim_cur);
}

UdevRuleInstall read_rule_install(const char* rule_name) {
  UdevRuleInstall install;
  for (const char* folder : UDEV_RULES_READ) {
    const std::string rule = std::string(folder) + "/" + rule_name;
    if (exists(rule)) {
      install.rule_read = rule;
      break;
    }
  }
  char exe[4096];
  const ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
  if (n <= 0) return install;
  std::string folder(exe, static_cast<std::size_t>(n));
  folder.erase(folder.rfind('/'));  // the program's folder, bin/
  const std::size_t up = folder.rfind('/');
  if (up == std::string::npos) return install;
  // A program at /usr/local/bin/x gives the prefix /usr/local, and one at /bin/x gives "/", which
  // base turns into an empty string so that the joined path does not start with two slashes.
  install.prefix = up == 0 ? std::string("/") : folder.substr(0, up);
  const std::string base = install.prefix == "/" ? std::string() : install.prefix;
  install.rule_installed = exists(base + "/" + UDEV_RULES_FOLDER + "/" + rule_name);
  return install;
}
