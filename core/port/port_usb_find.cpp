// Finding the adapters in sysfs, and naming them.
#include "file_text.h"
#include "port_usb.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <dirent.h>
#include <string_view>

namespace {

constexpr UsbChip CHIPS[] = {
    // Also the FT245R, and the older FT232BM and FT245BM (releases before
    // 0x0600), which have only the asynchronous bit-bang mode.
    {"FT232R", 0x6001, false, false, 0x0600},
    {"FT2232", 0x6010, true, true, 0},   // FT2232C/D and FT2232H
    {"FT4232", 0x6011, true, true, 0},   // FT4232H
    {"FT232H", 0x6014, false, true, 0},
    {"FT-X", 0x6015, false, false, 0},   // FT230X, FT231X, FT234XD
};

// One line of a sysfs attribute, without its newline.
std::string attribute(const std::string& folder, const char* name) {
  // One that cannot be read is as good as empty here: the device does not match.
  std::string text = file_text((folder + "/" + name).c_str()).text;
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
  return text;
}

bool read_number(const std::string& text, int base, unsigned* value) {
  if (text.empty()) return false;
  const auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), *value, base);
  return ec == std::errc{} && ptr == text.data() + text.size();
}

}  // namespace

const UsbChip* usb_chip(unsigned product) {
  for (const UsbChip& chip : CHIPS)
    if (chip.product == product) return &chip;
  return nullptr;
}

std::vector<UsbAdapter> find_usb_adapters(const std::string& devices_dir) {
  std::vector<UsbAdapter> found;
  DIR* dir = opendir(devices_dir.c_str());
  if (dir == nullptr) return found;
  while (const dirent* entry = readdir(dir)) {
    const std::string_view name = entry->d_name;
    // Interfaces ("1-1:1.0") and the folder's own entries are no devices.
    if (name.empty() || name[0] == '.' || name.find(':') != std::string_view::npos) continue;
    const std::string folder = devices_dir + "/" + std::string(name);
    unsigned vendor = 0, product = 0;
    if (!read_number(attribute(folder, "idVendor"), 16, &vendor) || vendor != USB_ADAPTER_VENDOR) continue;
    if (!read_number(attribute(folder, "idProduct"), 16, &product)) continue;
    UsbAdapter adapter;
    adapter.chip = usb_chip(product);
    if (adapter.chip == nullptr) continue;
    // Without its bus and device numbers there is no node to reach it by.
    if (!read_number(attribute(folder, "busnum"), 10, &adapter.bus) ||
        !read_number(attribute(folder, "devnum"), 10, &adapter.device))
      continue;
    adapter.sysfs_name = name;
    adapter.serial = attribute(folder, "serial");
    // Where these cannot be read, a chip that reads its pins back, at full
    // speed: a read-back that does not come is refused, never taken for one.
    if (!read_number(attribute(folder, "bcdDevice"), 16, &adapter.release)) adapter.release = 0;
    const std::string endpoint = folder + "/" + std::string(name) + ":1.0/ep_81";
    if (!read_number(attribute(endpoint, "wMaxPacketSize"), 16, &adapter.in_packet_size) ||
        adapter.in_packet_size == 0)
      adapter.in_packet_size = 64;
    found.push_back(std::move(adapter));
  }
  closedir(dir);
  std::sort(found.begin(), found.end(),
            [](const UsbAdapter& a, const UsbAdapter& b) { return a.sysfs_name < b.sysfs_name; });
  return found;
}

std::string usbfs_node(const UsbAdapter& adapter) {
  char path[40];
  std::snprintf(path, sizeof path, "/dev/bus/usb/%03u/%03u", adapter.bus % 1000, adapter.device % 1000);
  return path;
}

std::string usb_adapter_text(const UsbAdapter& adapter) {
  const std::string chip = adapter.chip != nullptr ? adapter.chip->name : "USB";
  if (adapter.serial.empty()) return chip + " adapter in USB socket " + adapter.sysfs_name;
  return chip + " adapter " + adapter.serial;
}
