/*
 * Finds the tty that belongs to a USB adapter through sysfs, then finds the processes that use it
 * through /proc. usb_adapter_tty fills in a UsbTty, and tty_holders compares its device numbers,
 * not its name, with what each process has open. Where a process shows no matching descriptor, or
 * its descriptors cannot be listed, the controlling terminal from its stat line decides instead.
 * Nothing is kept between calls: each one reads the two file systems afresh.
 */
#include "port_usb_tty.h"

#include "file_text.h"

#include <cerrno>
#include <charconv>
#include <dirent.h>
#include <linux/magic.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace {

// The names in a folder, without "." and "..".
std::vector<std::string> entries(const std::string& folder) {
  // A folder that cannot be opened gives an empty list, the same as an empty one, so callers
  // simply loop zero times.
  std::vector<std::string> names;
  DIR* dir = opendir(folder.c_str());
  if (dir == nullptr) return names;
  while (const dirent* entry = readdir(dir)) {
    const std::string_view name = entry->d_name;
    if (name != "." && name != "..") names.emplace_back(name);
  }
  closedir(dir);
  return names;
}

// The whole text must be the number: "12x" fails because parsing stops before the end. The 12 is
// stored even so, so the value counts only when the result is true.
template <typename Number>
bool read_number(std::string_view text, Number* value) {
  if (text.empty()) return false;
  const auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), *value);
  return ec == std::errc{} && ptr == text.data() + text.size();
}

// The tty named in folder/tty/, with its "MAJOR:MINOR" from sysfs.
bool tty_in(const std::string& folder, UsbTty* tty) {
  const std::string ttys = folder + "/tty/";
  for (const std::string& name : entries(ttys)) {
    std::string path = ttys;
    path += name;
    path += "/dev";
    std::string dev = file_text(path.c_str()).text;
    while (!dev.empty() && dev.back() == '\n') dev.pop_back();
    // "188:0" splits at the colon into major 188 and minor 0.
    const std::size_t colon = dev.find(':');
    if (colon == std::string::npos) continue;
    const std::string_view numbers = dev;
    if (!read_number(numbers.substr(0, colon), &tty->major) || !read_number(numbers.substr(colon + 1), &tty->minor))
      continue;
    // The name is set only once both numbers have parsed; after a false result major or minor may
    // already have been overwritten.
    tty->name = name;
    return true;
  }
  return false;
}

// Picks the process folders out of /proc: "self" does not parse, and zero or a negative number is
// turned down.
bool is_pid(std::string_view name) {
  int pid = 0;
  return read_number(name, &pid) && pid > 0;
}

// st_rdev holds a device number only for device files, and a block device can carry the same pair,
// hence the test for a character device first. Comparing numbers also catches a node of another
// name for the same tty.
bool is_the_tty(const struct stat& file, const UsbTty& tty) {
  return S_ISCHR(file.st_mode) && major(file.st_rdev) == tty.major && minor(file.st_rdev) == tty.minor;
}

// Whether the process has a descriptor on the tty; the errno of looking
// when its descriptors cannot be seen (another user's, to all but root).
int has_descriptor_on(const std::string& process, const UsbTty& tty, bool* has) {
  *has = false;
  DIR* dir = opendir((process + "/fd").c_str());
  if (dir == nullptr) return errno;
  while (const dirent* entry = readdir(dir)) {
    struct stat file{};
    // stat follows the descriptor's link to what it has open, even where
    // the name it was opened by is gone.
    if (entry->d_name[0] != '.' && stat((process + "/fd/" + entry->d_name).c_str(), &file) == 0 &&
        is_the_tty(file, tty)) {
      *has = true;
      // One match settles it; leaving by break still reaches closedir.
      break;
    }
  }
  closedir(dir);
  return 0;
}

// Each detail that cannot be read leaves the holder's default in place, so the process is still
// reported, only with less known about it.
void fill_in(const std::string& process, TtyHolder* holder) {
  const FileText comm = file_text((process + "/comm").c_str());
  if (comm.error == 0) holder->program = comm.text.substr(0, comm.text.find('\n'));
  const std::string status = file_text((process + "/status").c_str()).text;
  // The newline ties the match to the start of a line. The six characters searched for are then
  // skipped, and the first of the ids that follow, the real one, is read.
  const std::size_t at = status.find("\nUid:\t");
  if (at == std::string::npos) return;
  const std::size_t from = at + 6;
  const std::size_t to = status.find_first_of("\t\n", from);
  holder->uid_seen = read_number(std::string_view(status).substr(from, to - from), &holder->uid);
}

}  // namespace

bool usb_adapter_tty(const std::string& devices_dir, const std::string& sysfs_name, UsbTty* tty) {
  // Interface 0 of the active configuration: 1-1:C.0.
  std::string configuration = file_text((devices_dir + "/" + sysfs_name + "/bConfigurationValue").c_str()).text;
  while (!configuration.empty() && (configuration.back() == '\n' || configuration.back() == ' ')) configuration.pop_back();
  // Without a configuration value there is no interface folder to name. With "1", device 1-1 gives
  // 1-1:1.0.
  if (configuration.empty()) return false;
  const std::string interface_dir = devices_dir + "/" + sysfs_name + ":" + configuration + ".0";
  if (tty_in(interface_dir, tty)) return true;
  // The interface has no tty folder of its own, so each entry below it is tried as a port, such as
  // ttyUSB0.
  for (const std::string& name : entries(interface_dir)) {
    std::string port = interface_dir;
    port += "/";
    port += name;
    if (tty_in(port, tty)) return true;
  }
  return false;
}

bool controlling_tty(std::string_view line, unsigned* major_number, unsigned* minor_number) {
  // The program's name, in parentheses, may hold anything: the fields
  // after it are counted from its last parenthesis.
  const std::size_t close = line.rfind(')');
  if (close == std::string_view::npos) return false;
  std::string_view rest = line.substr(close + 1);
  // state, ppid, pgrp, session, then tty_nr.
  std::string_view field;
  // Each round takes one field off the front, so the fifth leaves tty_nr in field. A line that
  // runs out earlier is refused.
  for (int i = 0; i < 5; ++i) {
    const std::size_t start = rest.find_first_not_of(' ');
    if (start == std::string_view::npos) return false;
    rest = rest.substr(start);
    const std::size_t end = rest.find(' ');
    field = rest.substr(0, end);
    rest = end == std::string_view::npos ? std::string_view{} : rest.substr(end);
  }
  unsigned tty_nr = 0;
  // Zero means the process has no controlling terminal. As an example of the split below, 48128 is
  // 0xBC00, which gives major 188 and minor 0.
  if (!read_number(field, &tty_nr) || tty_nr == 0) return false;
  // The kernel's encoding of a device number: minor bits 0-7 and 20-31,
  // major bits 8-19.
  *major_number = (tty_nr >> 8) & 0xfff;
  *minor_number = (tty_nr & 0xff) | ((tty_nr >> 12) & 0xfff00);
  return true;
}

int tty_holders(const UsbTty& tty, std::vector<TtyHolder>* holders) {
  struct statfs fs{};
  if (statfs("/proc", &fs) != 0) return errno;
  // A plain folder at /proc would list no processes, and that would pass for a tty nobody holds.
  if (fs.f_type != PROC_SUPER_MAGIC) return ENOENT;
  const std::string self = std::to_string(getpid());
  for (const std::string& name : entries("/proc")) {
    if (!is_pid(name) || name == self) continue;
    const std::string process = "/proc/" + name;
    bool holds = false;
    // An unreadable descriptor list is not an error here: it leads to the same second look as a
    // list without the tty.
    if (has_descriptor_on(process, tty, &holds) != 0 || !holds) {
      unsigned major_number = 0, minor_number = 0;
      holds = controlling_tty(file_text((process + "/stat").c_str()).text, &major_number, &minor_number) &&
              major_number == tty.major && minor_number == tty.minor;
    }
    if (!holds) continue;
    TtyHolder holder;
    (void)read_number(std::string_view(name), &holder.pid);
    fill_in(process, &holder);
    // Holders are appended; what the caller's vector already had stays in it.
    holders->push_back(std::move(holder));
  }
  return 0;
}
