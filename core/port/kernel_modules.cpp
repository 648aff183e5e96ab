/*
 * Works out module states from texts gathered beforehand, opening no file itself. The sources are
 * asked in order, loaded names, built-in paths, then modules.dep, and the first that has the name
 * decides.
 */
#include "kernel_modules.h"

namespace {

// Each line of text, passed to seen until it says true.
template <typename Seen>
bool any_line(std::string_view text, Seen seen) {
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    if (seen(text.substr(0, end))) return true;
    text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
  }
  return false;
}

// A path's module name: "kernel/drivers/parport/parport_pc.ko.xz" is
// parport_pc. modprobe treats - and _ alike.
bool path_names(std::string_view path, std::string_view name) {
  const std::size_t slash = path.rfind('/');
  std::string_view file = slash == std::string_view::npos ? path : path.substr(slash + 1);
  // Cutting here drops a compression suffix too. The whole remaining name is compared, so parport
  // does not match parport_pc.
  const std::size_t ko = file.find(".ko");
  if (ko == std::string_view::npos) return false;
  file = file.substr(0, ko);
  if (file.size() != name.size()) return false;
  for (std::size_t i = 0; i < file.size(); ++i) {
    const char a = file[i] == '-' ? '_' : file[i];
    const char b = name[i] == '-' ? '_' : name[i];
    if (a != b) return false;
  }
  return true;
}

bool first_word_is(std::string_view line, std::string_view name) {
  // Without a space find gives npos and substr keeps the whole line, so bare names work as well as
  // /proc/modules lines.
  return line.substr(0, line.find(' ')) == name;
}

}  // namespace

ModuleState module_state(const ModuleFacts& f, std::string_view name) {
  const auto named = [name](std::string_view line) { return first_word_is(line, name); };
  if (any_line(f.proc_modules, named) || any_line(f.sys_modules, named)) return ModuleState::loaded;
  if (any_line(f.modules_builtin, [name](std::string_view line) { return path_names(line, name); }))
    return ModuleState::loaded;
  const bool has = any_line(f.modules_dep, [name](std::string_view line) {
    // The dependencies after the colon are paths too; left in, the last of them would be taken for
    // the module.
    return path_names(line.substr(0, line.find(':')), name);
  });
  return has || !f.modules_dep_read ? ModuleState::loadable : ModuleState::missing;
}

DriverModules driver_modules(const ModuleFacts& facts) {
  DriverModules m;
  m.parport = module_state(facts, "parport");
  m.parport_pc = module_state(facts, "parport_pc");
  m.ppdev = module_state(facts, "ppdev");
  return m;
}

std::string lockdown_mode(std::string_view text) {
  const std::size_t open = text.find('[');
  // With no opening bracket this search starts at npos and finds nothing, so the check below
  // covers both cases.
  const std::size_t close = text.find(']', open);
  if (open == std::string_view::npos || close == std::string_view::npos) return {};
  // For "none [integrity] confidentiality" open is 5 and close 15, which leaves the 9 letters
  // between.
  const std::string_view mode = text.substr(open + 1, close - open - 1);
  return mode == "none" ? std::string() : std::string(mode);
}
