/*
 * Words the remedies that refusals end with, as text only: no command is run here. The module
 * functions work from the three states in DriverModules, and load_driver_text reports a missing
 * module before it offers modprobe_command's line. udev_rule_remedy picks its advice by where the
 * rule was found, and quotes an installed rule's path through shell_word so that the command can
 * be pasted.
 */
#include "port_remedies.h"

#include "refusal_words.h"

#include <cerrno>
#include <vector>

std::string modprobe_command(const DriverModules& m) {
  std::vector<std::string> names;
  // parport is not looked at: modprobe brings it in as a dependency of these modules.
  if (m.parport_pc == ModuleState::loadable) names.emplace_back("parport_pc");
  if (m.ppdev == ModuleState::loadable) names.emplace_back("ppdev");
  if (names.empty()) return {};
  // Without -a, modprobe would take the second name as a parameter of the first module.
  return std::string(names.size() > 1 ? "sudo modprobe -a " : "sudo modprobe ") + listed(names, " ");
}

std::string load_driver_text(const DriverModules& m) {
  std::vector<std::string> names, options;
  // Fills both lists in step, so the options come out in the order of the module names.
  const auto lacking = [&](ModuleState state, const char* name, const char* option) {
    if (state != ModuleState::missing) return;
    names.emplace_back(name);
    options.emplace_back(option);
  };
  lacking(m.parport, "parport", "CONFIG_PARPORT");
  lacking(m.parport_pc, "parport_pc", "CONFIG_PARPORT_PC");
  lacking(m.ppdev, "ppdev", "CONFIG_PPDEV");
  if (!names.empty()) {
    // The last name is set apart for the "or": with all three missing the text reads "parport,
    // parport_pc or ppdev", while the options stay a plain comma list.
    std::string alternatives = names.back();
    names.pop_back();
    if (!names.empty()) alternatives = listed(names, ", ") + " or " + alternatives;
    return "this kernel has no " + alternatives + " module to load (" + listed(options, ", ") + ")";
  }
  const std::string command = modprobe_command(m);
  return command.empty() ? command : "load the driver: " + command;
}

bool kernel_lacks_driver(const DriverModules& m) {
  return m.parport == ModuleState::missing || m.parport_pc == ModuleState::missing || m.ppdev == ModuleState::missing;
}

namespace {

// A path as one word of a shell command: quoted where it holds anything
// but the characters of plain paths.
std::string shell_word(const std::string& path) {
  std::string shown = printable(path);
  // An empty path does not count as plain, since it would vanish from the command; it comes out as
  // ''.
  const bool plain = !shown.empty() && shown.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ"
                                                               "0123456789/._+-") == std::string::npos;
  if (plain) return shown;
  std::string quoted = "'";
  // Nothing can be escaped inside single quotes, so each quote closes the string, adds \' and
  // opens it again: it's becomes 'it'\''s'.
  for (const char c : shown) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

}  // namespace

std::string udev_rule_remedy(const char* rule_name, const char* gives, const char* to_force,
                             const UdevRuleInstall& install) {
  const std::string in_force = std::string(to_force) + "sudo udevadm control --reload-rules && sudo udevadm trigger";
  // Ends the "(sudo cp FILE" that both copying remedies open, hence the leading space and the
  // closing bracket.
  const std::string copy_to = std::string(" ") + UDEV_RULES_READ[1] + "/), then ";
  if (install.prefix.empty() || install.prefix == "/usr")
    return std::string("the package's udev rule (/usr/") + UDEV_RULES_FOLDER + "/" + rule_name + ")" + gives +
           "; with the package installed, " + in_force;
  // Tested before rule_installed: a rule that udev already reads needs a reload, not another copy.
  if (!install.rule_read.empty()) return "the udev rule (" + printable(install.rule_read) + ")" + gives + "; " + in_force;
  if (install.rule_installed) {
    const std::string rule = install.prefix + "/" + UDEV_RULES_FOLDER + "/" + rule_name;
    return "the udev rule installed with it (" + printable(rule) + ")" + gives + ", but udev reads rules only from " +
           UDEV_RULES_READ[0] + " and " + UDEV_RULES_READ[1] + ": copy it there (sudo cp " + shell_word(rule) +
           copy_to + in_force;
  }
  const std::string source = std::string(UDEV_RULES_SOURCE) + "/" + rule_name;
  return "the source's udev rule (" + source + ")" + gives + "; from the source's root, copy it where udev reads " +
         "rules (sudo cp " + source + copy_to + in_force;
}

std::string kernel_log_remedy(const char* step) {
  return std::string("; ") + step + " (should it fail again, the kernel's log says why: sudo dmesg | tail)";
}

std::string open_files_remedy(int error, unsigned long limit) {
  // The callers may pass whatever errno they have; other errors add nothing to the line.
  if (error != EMFILE) return {};
  return "; raise the limit of open files (ulimit -n, now " + std::to_string(limit) + ")";
}
