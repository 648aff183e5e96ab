#include "port_gpio_chips.h"

#include "file_text.h"
#include "node_access.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <linux/gpio.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace {

// A fixed-size name of the kernel's, which fills its field without a NUL
// only where it is that long.
template <std::size_t N>
std::string kernel_text(const char (&field)[N]) {
  return std::string(field, strnlen(field, N));
}

constexpr const char* GPIO_DEVICES = "/sys/bus/gpio/devices";

// The numbers the kernel's chip of that name has, "254:0", from sysfs;
// empty where sysfs does not say (not mounted, no such chip).
std::string sysfs_numbers(const std::string& device) {
  std::string text = file_text((std::string(GPIO_DEVICES) + "/" + device + "/dev").c_str()).text;
  while (!text.empty() && text.back() == '\n') text.pop_back();
  return text;
}

bool sysfs_shows_chips() {
  struct stat folder{};
  return stat(GPIO_DEVICES, &folder) == 0 && S_ISDIR(folder.st_mode);
}

std::string numbers_of(const struct stat& node) {
  return std::to_string(major(node.st_rdev)) + ":" + std::to_string(minor(node.st_rdev));
}

GpioChipNode refused(GpioChipNode node, GpioChipOpen result, int error) {
  if (node.fd >= 0) close(node.fd);
  node.fd = -1;
  node.result = result;
  node.error = error;
  return node;
}

GpioChipNode not_gpio(GpioChipNode node, const struct stat& status, std::string sysfs) {
  node.access = describe_node(status);
  node.sysfs_dev = std::move(sysfs);
  node.sysfs_seen = sysfs_shows_chips();
  return refused(std::move(node), GpioChipOpen::not_gpio, 0);
}

unsigned chip_number(const std::string& device) {
  return static_cast<unsigned>(std::strtoul(device.c_str() + std::strlen("gpiochip"), nullptr, 10));
}

}  // namespace

GpioChipNode open_gpio_chip(const std::string& device) {
  GpioChipNode node;
  node.chip.device = device;
  const std::string path = "/dev/" + device;
  // The name itself: a link could lead anywhere.
  struct stat status{};
  if (lstat(path.c_str(), &status) != 0)
    return refused(std::move(node), errno == ENOENT ? GpioChipOpen::missing : GpioChipOpen::failed, errno);
  // Nothing but a GPIO chip is opened: another device could act on the open
  // itself. The kernel's chip of that name, as sysfs shows it, must have
  // the node's numbers; without sysfs nothing tells, and nothing is opened.
  const std::string sysfs = sysfs_numbers(device);
  if (!S_ISCHR(status.st_mode) || sysfs != numbers_of(status))
    return not_gpio(std::move(node), status, sysfs);
  node.fd = open(path.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY);
  if (node.fd < 0) {
    const int error = errno;
    if (error == EACCES || error == EPERM) {
      node.access = describe_node(status);
      return refused(std::move(node), GpioChipOpen::access, error);
    }
    if (error == ENOENT || error == ENXIO || error == ENODEV) return refused(std::move(node), GpioChipOpen::missing, error);
    return refused(std::move(node), GpioChipOpen::failed, error);
  }
  // The name may have changed since: what was opened is checked again.
  struct stat opened{};
  if (fstat(node.fd, &opened) != 0 || !S_ISCHR(opened.st_mode) || opened.st_rdev != status.st_rdev)
    return not_gpio(std::move(node), opened, sysfs);
  gpiochip_info info{};
  if (ioctl(node.fd, GPIO_GET_CHIPINFO_IOCTL, &info) != 0) {
    if (errno == ENOTTY || errno == EINVAL) return not_gpio(std::move(node), opened, sysfs);
    return refused(std::move(node), GpioChipOpen::failed, errno);
  }
  node.chip.label = kernel_text(info.label);
  node.chip.lines = info.lines;
  node.result = GpioChipOpen::opened;
  return node;
}

std::vector<GpioChip> list_gpio_chips() {
  std::vector<GpioChip> chips;
  DIR* dev = opendir("/dev");
  if (dev == nullptr) return chips;
  std::vector<std::string> names;
  while (const dirent* entry = readdir(dev))
    if (is_gpio_chip_name(entry->d_name)) names.emplace_back(entry->d_name);
  closedir(dev);
  std::sort(names.begin(), names.end(),
            [](const std::string& a, const std::string& b) { return chip_number(a) < chip_number(b); });
  for (const std::string& name : names) {
    GpioChipNode node = open_gpio_chip(name);
    if (node.result == GpioChipOpen::missing) continue;  // gone meanwhile
    if (node.fd >= 0) close(node.fd);
    GpioChip chip = node.chip;
    chip.is_chip = node.result != GpioChipOpen::not_gpio;
    if (node.result != GpioChipOpen::opened) chip.error = node.error;
    chips.push_back(std::move(chip));
  }
  return chips;
}

int read_gpio_lines(int chip_fd, unsigned count, std::vector<GpioLine>* lines) {
  lines->clear();
  for (unsigned offset = 0; offset < count; ++offset) {
    gpio_v2_line_info info{};
    info.offset = offset;
    if (ioctl(chip_fd, GPIO_V2_GET_LINEINFO_IOCTL, &info) != 0) return errno;
    GpioLine line;
    line.name = kernel_text(info.name);
    line.used = (info.flags & GPIO_V2_LINE_FLAG_USED) != 0;
    line.consumer = kernel_text(info.consumer);
    lines->push_back(std::move(line));
  }
  return 0;
}
