// A USB bit-bang adapter of the FT232R family, through usbfs: interface 0
// (channel A) taken from the kernel's serial driver, claimed, and set to
// asynchronous bit-bang mode with D0..D3 driven; each frame goes out as one
// bulk transfer when it ends. When the run ends, however it ends, the chip
// goes back to its serial mode and the interface back to the kernel's
// driver, so the user's serial port comes back.
#include "node_access.h"
#include "port_backend.h"
#include "port_usb.h"
#include "port_usb_refusal.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <linux/usbdevice_fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace {

constexpr const char* USB_DEVICES = "/sys/bus/usb/devices";
// "usb" alone, or "usb:" and an adapter's serial (or its USB socket).
constexpr std::string_view USB_SETTING_PREFIX = "usb:";
constexpr unsigned INTERFACE = 0;         // channel A on the chips with several
constexpr unsigned BULK_OUT = 0x02;       // channel A's bulk OUT endpoint
constexpr unsigned TIMEOUT_MS = 1000;
constexpr unsigned USBFS_MAJOR = 189;     // the usbfs nodes' character major (no public header names it)
constexpr std::uint8_t VENDOR_OUT = 0x40;  // vendor request, host to device
constexpr std::uint8_t REQUEST_RESET = 0x00;
constexpr std::uint16_t RESET_CHIP = 0, PURGE_RECEIVE = 1;
constexpr std::uint8_t REQUEST_BAUD_RATE = 0x03;
constexpr std::uint8_t REQUEST_BITMODE = 0x0B;
constexpr std::uint16_t MODE_SERIAL = 0x00, MODE_ASYNC_BITBANG = 0x01;
constexpr std::uint16_t OUTPUT_LINES = 0x0F;  // D0..D3 driven, D4..D7 left as inputs

// The byte rate. The baud-rate divisor divides the chip's 3 MHz reference
// (48 MHz over the serial engine's 16 samples a bit); in bit-bang mode
// there is no bit to sample 16 times, and a byte goes out at every tick of
// the 48 MHz clock over the same divisor, 16 times the baud rate. A
// divisor of 48 (62,500 baud, no fraction bits) is 1,000,000 bytes a
// second: one byte a microsecond, as a parallel-port write takes. The
// chips of the H series keep the 3 MHz reference unless asked otherwise.
constexpr std::uint16_t BAUD_DIVISOR = 48;

// The receive side samples the pins at every byte sent; a buffer that fills
// up stops the chip. Its smallest (the FT232R's) holds 256 bytes: it is
// purged before a frame would bring what it may hold past half of that.
constexpr std::size_t RECEIVE_ROOM = 128;

struct Adapter {
  int fd = -1;
  std::uint16_t channel = 0;  // wIndex of every request: 1 for channel A on a chip with several
  bool claimed = false;
  bool taken_from_driver = false;
  std::size_t since_purge = 0;
  UsbFrame frame;
};
Adapter adapter;
char adapter_name[160] = "the USB adapter";

int vendor_request(int fd, std::uint8_t request, std::uint16_t value, std::uint16_t index) {
  usbdevfs_ctrltransfer control{};
  control.bRequestType = VENDOR_OUT;
  control.bRequest = request;
  control.wValue = value;
  control.wIndex = index;
  control.wLength = 0;
  control.timeout = TIMEOUT_MS;
  control.data = nullptr;
  return ioctl(fd, USBDEVFS_CONTROL, &control) < 0 ? errno : 0;
}

int interface_ioctl(int fd, int code) {
  usbdevfs_ioctl command{};
  command.ifno = INTERFACE;
  command.ioctl_code = code;
  command.data = nullptr;
  return ioctl(fd, USBDEVFS_IOCTL, &command) < 0 ? errno : 0;
}

// Only system calls: this also runs where a signal ends the program.
void usb_release() {
  if (adapter.fd < 0) return;
  const int fd = adapter.fd;
  adapter.fd = -1;
  if (adapter.claimed) {
    // Back to the serial engine: a port the driver gets back in bit-bang
    // mode would put every byte written to it on the lines.
    (void)vendor_request(fd, REQUEST_BITMODE, MODE_SERIAL << 8, adapter.channel);
    unsigned interface = INTERFACE;
    (void)ioctl(fd, USBDEVFS_RELEASEINTERFACE, &interface);
  }
  if (adapter.taken_from_driver) (void)interface_ioctl(fd, USBDEVFS_CONNECT);
  close(fd);
}

// What a refusal names: the adapter and its node.
struct Chosen {
  std::string text;
  std::string node;
};

PortOpen refuse(PortAttempt* attempt, const UsbRefusal& refusal) {
  usb_release();
  attempt->text = usb_refusal_text(refusal);
  return PortOpen::refused;
}

UsbRefusal about(UsbRefusalKind kind, int error, const Chosen& chosen) {
  UsbRefusal refusal;
  refusal.kind = kind;
  refusal.error = error;
  refusal.adapter = chosen.text;
  refusal.node = chosen.node;
  return refusal;
}

PortOpen refuse(PortAttempt* attempt, UsbRefusalKind kind, int error, const Chosen& chosen) {
  return refuse(attempt, about(kind, error, chosen));
}

// The setting that names an adapter: its serial, or where it has none (or
// shares it with another) the USB socket it sits in.
std::string naming_setting(const UsbAdapter& adapter, const std::vector<UsbAdapter>& all) {
  const std::size_t same_serial = static_cast<std::size_t>(std::count_if(
      all.begin(), all.end(), [&](const UsbAdapter& other) { return other.serial == adapter.serial; }));
  return std::string(USB_SETTING_PREFIX) + (adapter.serial.empty() || same_serial > 1 ? adapter.sysfs_name : adapter.serial);
}

PortOpen refuse_choice(PortAttempt* attempt, UsbRefusalKind kind, const std::vector<UsbAdapter>& all) {
  UsbRefusal refusal;
  refusal.kind = kind;
  refusal.setting = attempt->setting;
  for (const UsbAdapter& adapter : all) {
    refusal.adapters.push_back(usb_adapter_text(adapter));
    refusal.settings.push_back(naming_setting(adapter, all));
  }
  return refuse(attempt, refusal);
}

// The interface from whoever holds it: the kernel's serial driver gives it
// up; another program's claim (usbfs's) is left alone.
PortOpen take_interface(PortAttempt* attempt, const Chosen& chosen) {
  usbdevfs_getdriver holder{};
  holder.interface = INTERFACE;
  if (ioctl(adapter.fd, USBDEVFS_GETDRIVER, &holder) == 0) {
    holder.driver[sizeof holder.driver - 1] = '\0';
    if (std::strcmp(holder.driver, "usbfs") == 0) return refuse(attempt, UsbRefusalKind::claimed, EBUSY, chosen);
    const int error = interface_ioctl(adapter.fd, USBDEVFS_DISCONNECT);
    // ENODATA: the driver let it go in the meantime, and gets nothing back.
    if (error != 0 && error != ENODATA) {
      UsbRefusal refusal = about(UsbRefusalKind::take_failed, error, chosen);
      refusal.driver = holder.driver;
      return refuse(attempt, refusal);
    }
    adapter.taken_from_driver = error == 0;
  } else if (errno != ENODATA) {
    return refuse(attempt, UsbRefusalKind::claim_failed, errno, chosen);
  }
  unsigned interface = INTERFACE;
  if (ioctl(adapter.fd, USBDEVFS_CLAIMINTERFACE, &interface) != 0) {
    const int error = errno;
    return refuse(attempt, error == EBUSY ? UsbRefusalKind::claimed : UsbRefusalKind::claim_failed, error, chosen);
  }
  adapter.claimed = true;
  return PortOpen::opened;
}

// The chip as it starts: both buffers empty, the byte rate, then the four
// lines driven; nothing is written to them before the first frame.
PortOpen set_up(PortAttempt* attempt, const Chosen& chosen) {
  struct Request {
    std::uint8_t request;
    std::uint16_t value;
    const char* what;
  };
  const Request requests[] = {
      {REQUEST_RESET, RESET_CHIP, "the reset"},
      {REQUEST_BAUD_RATE, BAUD_DIVISOR, "the byte rate"},
      {REQUEST_BITMODE, MODE_ASYNC_BITBANG << 8 | OUTPUT_LINES, "bit-bang mode"},
  };
  for (const Request& r : requests) {
    if (const int error = vendor_request(adapter.fd, r.request, r.value, adapter.channel); error != 0) {
      UsbRefusal refusal = about(UsbRefusalKind::setup_failed, error, chosen);
      refusal.request = r.what;
      return refuse(attempt, refusal);
    }
  }
  return PortOpen::opened;
}

// The adapters the attempt may use: all of them, or the one the setting
// names by its serial or its USB socket.
bool names_one(std::string_view setting) {
  return setting.size() > USB_SETTING_PREFIX.size() && setting.substr(0, USB_SETTING_PREFIX.size()) == USB_SETTING_PREFIX;
}

std::vector<UsbAdapter> named_adapters(const std::vector<UsbAdapter>& found, std::string_view setting) {
  if (!names_one(setting)) return found;
  const std::string_view name = setting.substr(USB_SETTING_PREFIX.size());
  std::vector<UsbAdapter> named;
  for (const UsbAdapter& adapter : found)
    if (adapter.serial == name) named.push_back(adapter);
  if (named.empty())
    for (const UsbAdapter& adapter : found)
      if (adapter.sysfs_name == name) named.push_back(adapter);
  return named;
}

PortOpen usb_open(PortAttempt* attempt) {
  const std::vector<UsbAdapter> found = find_usb_adapters(USB_DEVICES);
  const std::vector<UsbAdapter> named = named_adapters(found, attempt->setting);
  if (found.empty() && !names_one(attempt->setting)) {
    attempt->text = USB_NOT_FOUND;
    return PortOpen::absent;
  }
  if (named.empty()) return refuse_choice(attempt, UsbRefusalKind::not_named, found);
  if (named.size() > 1) return refuse_choice(attempt, UsbRefusalKind::several, found);
  const UsbAdapter& one = named.front();
  const Chosen chosen{usb_adapter_text(one), usbfs_node(one)};
  struct stat status{};
  if (stat(chosen.node.c_str(), &status) != 0)
    return refuse(attempt, errno == ENOENT ? UsbRefusalKind::node_missing : UsbRefusalKind::open_failed, errno, chosen);
  // Nothing but a usbfs node is opened: another device could act on the
  // open itself.
  if (!S_ISCHR(status.st_mode) || major(status.st_rdev) != USBFS_MAJOR) {
    UsbRefusal refusal = about(UsbRefusalKind::not_usbfs, 0, chosen);
    refusal.access = describe_node(status);
    return refuse(attempt, refusal);
  }
  adapter = Adapter{};
  adapter.channel = one.chip->several_channels ? 1 : 0;
  adapter.fd = open(chosen.node.c_str(), O_RDWR | O_CLOEXEC);
  if (adapter.fd < 0) {
    const int error = errno;
    if (error == EACCES || error == EPERM) {
      UsbRefusal refusal = about(UsbRefusalKind::node_access, error, chosen);
      refusal.access = describe_node(status);
      return refuse(attempt, refusal);
    }
    return refuse(attempt, UsbRefusalKind::open_failed, error, chosen);
  }
  if (const PortOpen taken = take_interface(attempt, chosen); taken != PortOpen::opened) return taken;
  if (const PortOpen set = set_up(attempt, chosen); set != PortOpen::opened) return set;
  std::snprintf(adapter_name, sizeof adapter_name, "%s (%s)", printable(chosen.text).c_str(), chosen.node.c_str());
  return PortOpen::opened;
}

bool usb_named_by(std::string_view setting) { return setting == "usb" || names_one(setting); }

int bulk_send(const std::uint8_t* bytes, std::size_t count) {
  if (adapter.since_purge + count > RECEIVE_ROOM) {
    if (const int error = vendor_request(adapter.fd, REQUEST_RESET, PURGE_RECEIVE, adapter.channel); error != 0)
      return error;
    adapter.since_purge = 0;
  }
  usbdevfs_bulktransfer bulk{};
  bulk.ep = BULK_OUT;
  bulk.len = static_cast<unsigned>(count);
  bulk.timeout = TIMEOUT_MS;
  bulk.data = const_cast<std::uint8_t*>(bytes);
  const int taken = ioctl(adapter.fd, USBDEVFS_BULK, &bulk);
  if (taken < 0) return errno;
  adapter.since_purge += static_cast<std::size_t>(taken);
  // A transfer that took part of the frame is a failed write all the same.
  return static_cast<std::size_t>(taken) == count ? 0 : EIO;
}

int usb_write(std::uint8_t value) { return usb_frame_add(adapter.frame, value, bulk_send); }
int usb_end_frame() { return usb_frame_send(adapter.frame, bulk_send); }

}  // namespace

const PortBackend USB_BACKEND = {.name = adapter_name,
                                 .open = usb_open,
                                 .write = usb_write,
                                 .end_frame = usb_end_frame,
                                 .named_by = usb_named_by,
                                 .setting_forms = "usb or usb:SERIAL (a USB bit-bang adapter)",
                                 .release = usb_release};
