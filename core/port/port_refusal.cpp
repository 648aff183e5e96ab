#include "port_refusal.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace {

std::string octal_mode(unsigned mode) {
  char text[16];
  std::snprintf(text, sizeof text, "%04o", mode & 07777u);
  return text;
}

std::string join_group(const std::string& group) {
  return "join group " + group + " (sudo usermod -aG " + group + " $USER, then log in again)";
}

}  // namespace

std::string port_refusal_line(const char* program_name, const std::string& text) {
  return std::string(program_name) + ": " + text + "\n";
}

std::string port_write_failure_line(const char* program_name, std::string_view port_name, int error) {
  return port_stop_line(program_name, port_name, "write failed: " + error_text(error));
}

std::string port_stop_line(const char* program_name, std::string_view port_name, const std::string& cause) {
  return std::string(program_name).append(": ").append(port_name) + ": " + cause + "; the load stopped\n";
}

std::string no_null_device_text(int stream, int error) {
  return "standard stream " + std::to_string(stream) + " is closed and /dev/null cannot stand in for it: " +
         error_text(error);
}

std::string privilege_kept_text(int error) {
  return "cannot give up its privileges after opening the port: " + error_text(error);
}

std::string error_text(int error) { return error != 0 ? std::strerror(error) : "no error code"; }

std::string hex_address(unsigned address) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%X", address);
  return text;
}

std::string listed(const std::vector<std::string>& items, std::string_view separator) {
  std::string text;
  for (const std::string& item : items) {
    if (!text.empty()) text += separator;
    text += item;
  }
  return text;
}

std::string printable(std::string_view text) {
  std::string shown;
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte >= 0x20 && byte < 0x7f && byte != '\\') {
      shown += c;
    } else {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\x%02X", byte);
      shown += escaped;
    }
  }
  return shown;
}

std::string not_found_before(const std::vector<std::string>& not_found) {
  return not_found.empty() ? std::string() : listed(not_found, ", ") + ", and ";
}

std::string node_access_text(const std::string& device, const NodeAccess& n, int error, const char* usual_group,
                             const char* rule_remedy) {
  std::string text = "cannot open " + device + " (owner " + n.owner + ", group " + n.group + ", mode " +
                     octal_mode(n.mode) + "): " + error_text(error) + "; ";
  const bool owner_rw = (n.mode & 0600u) == 0600u;
  const bool group_rw = (n.mode & 0060u) == 0060u;
  if (n.user_is_owner) {
    if (!owner_rw) return text + "give its owner read and write: sudo chmod u+rw " + device;
  } else if (n.group_is_root) {
    // Joining root's group is no remedy, whatever its bits (udev's default
    // for USB nodes is 0664 root:root).
    if (rule_remedy != nullptr) return text + "only root may use it: " + rule_remedy + ", then " + join_group(usual_group);
    return text + "only root may use it: sudo chgrp " + usual_group + " " + device + " && sudo chmod 0660 " +
           device + " (or a udev rule), then " + join_group(usual_group);
  } else if (!group_rw) {
    std::string remedy = "its group may not read and write it: sudo chmod g+rw " + device;
    if (!n.user_in_group) remedy += ", then " + join_group(n.group);
    return text + remedy;
  } else if (!n.user_in_group) {
    return text + join_group(n.group);
  }
  return text + "its mode would allow it: an ACL or a security module refuses (getfacl " + device + ")";
}

std::string node_kind_text(const NodeAccess& n) {
  if (n.is_char_device) return "character device " + std::to_string(n.major) + ":" + std::to_string(n.minor);
  return n.is_symlink ? "a symbolic link" : "not a device";
}

std::string modprobe_command(const DriverModules& m) {
  std::vector<std::string> names;
  if (m.parport_pc == ModuleState::loadable) names.emplace_back("parport_pc");
  if (m.ppdev == ModuleState::loadable) names.emplace_back("ppdev");
  if (names.empty()) return {};
  return std::string(names.size() > 1 ? "sudo modprobe -a " : "sudo modprobe ") + listed(names, " ");
}

std::string load_driver_text(const DriverModules& m) {
  std::vector<std::string> names, options;
  const auto lacking = [&](ModuleState state, const char* name, const char* option) {
    if (state != ModuleState::missing) return;
    names.emplace_back(name);
    options.emplace_back(option);
  };
  lacking(m.parport, "parport", "CONFIG_PARPORT");
  lacking(m.parport_pc, "parport_pc", "CONFIG_PARPORT_PC");
  lacking(m.ppdev, "ppdev", "CONFIG_PPDEV");
  if (!names.empty()) {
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
  const bool plain = !shown.empty() && shown.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ"
                                                               "0123456789/._+-") == std::string::npos;
  if (plain) return shown;
  std::string quoted = "'";
  for (const char c : shown) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

}  // namespace

std::string udev_rule_remedy(const char* rule_name, const char* gives, const char* to_force,
                             const UdevRuleInstall& install) {
  const std::string in_force = std::string(to_force) + "sudo udevadm control --reload-rules && sudo udevadm trigger";
  const std::string copy_to = std::string(" ") + UDEV_RULES_READ[1] + "/), then ";
  if (install.prefix.empty() || install.prefix == "/usr")
    return std::string("the package's udev rule (/usr/") + UDEV_RULES_FOLDER + "/" + rule_name + ")" + gives +
           "; with the package installed, " + in_force;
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
  if (error != EMFILE) return {};
  return "; raise the limit of open files (ulimit -n, now " + std::to_string(limit) + ")";
}
