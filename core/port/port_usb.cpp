// A USB bit-bang adapter of the FT232R family, through usbfs: interface 0
// (channel A) taken from the kernel's serial driver, claimed, and set to
// bit-bang mode with D0..D3 driven; each frame goes out as one bulk
// transfer when it ends. Where the chip has it, the mode is the synchronous
// one, whose samples of the pins come back and are compared with each
// write (port_usb_readback.h), with the latency timer at 1 ms for the run;
// elsewhere, or with the check turned off, the asynchronous one. When the
// run ends, however it ends, the latency timer is put back as it was found,
// the chip goes back to its serial mode and the interface back to the
// kernel's driver, so the user's serial port comes back.
#include "node_access.h"
#include "port_facts.h"
#include "port_backend.h"
#include "port_lines.h"
#include "port_usb.h"
#include "port_usb_readback.h"
#include "port_usb_refusal.h"
#include "port_usb_tty.h"
#include "refusal_words.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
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
constexpr unsigned BULK_IN = 0x81;        // and its bulk IN endpoint
constexpr unsigned TIMEOUT_MS = 1000;
// The longest wait for a frame's samples. At the latency timer's 1 ms a
// chip sends them within about a millisecond; one that has sent none in a
// second sends none.
constexpr unsigned READBACK_WAIT_MS = 1000;
constexpr std::size_t IN_PACKET_ROOM = 512;  // the largest bulk packet (high speed)
constexpr unsigned USBFS_MAJOR = 189;     // the usbfs nodes' character major (no public header names it)
constexpr std::uint8_t VENDOR_OUT = 0x40;  // vendor request, host to device
constexpr std::uint8_t VENDOR_IN = 0xC0;   // and device to host
constexpr std::uint8_t REQUEST_RESET = 0x00;
constexpr std::uint16_t RESET_CHIP = 0, PURGE_RECEIVE = 1;
constexpr std::uint8_t REQUEST_BAUD_RATE = 0x03;
constexpr std::uint8_t REQUEST_SET_LATENCY = 0x09, REQUEST_GET_LATENCY = 0x0A;
// The chip sends what it holds on bulk IN when its latency timer runs out
// (16 ms as it comes): at 1 ms a frame's samples wait a millisecond at most.
constexpr std::uint16_t READBACK_LATENCY_MS = 1;
constexpr std::uint8_t REQUEST_BITMODE = 0x0B;
constexpr std::uint16_t MODE_SERIAL = 0x00, MODE_ASYNC_BITBANG = 0x01, MODE_SYNC_BITBANG = 0x04;
constexpr std::uint16_t OUTPUT_LINES = wired_lines();  // the wiring's lines driven, D4..D7 left as inputs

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

// The adapter and its node, as a refusal names them, and the line of a
// failed write.
struct Chosen {
  std::string text;
  std::string node;
  std::string sysfs_name;
};

// What this backend keeps while it has the port.
struct UsbPort {
  int fd = -1;
  std::uint16_t channel = 0;  // wIndex of every request: 1 for channel A on a chip with several
  bool claimed = false;
  bool taken_from_driver = false;
  std::size_t since_purge = 0;
  UsbFrame frame;
  // The read-back: on in synchronous mode; the chip, for the pins' names.
  bool reads_back = false;
  const UsbChip* chip = nullptr;
  std::size_t in_packet_size = 64;
  // The latency timer as found, to be put back once it has been changed.
  bool latency_changed = false;
  std::uint8_t latency_found = 0;
  std::size_t frame_writes_checked = 0;  // of the frame under way
  std::string stop_text;  // why the last frame stopped, where a bare error does not say it
  Chosen chosen;          // the adapter in use, which the line of a failed write names
};
UsbPort usb;

// A vendor request with length bytes of data (in or out by type): the
// bytes that went, or -1 with errno.
int control_transfer(int fd, std::uint8_t type, std::uint8_t request, std::uint16_t value, std::uint16_t index,
                     std::uint8_t* data, std::uint16_t length) {
  usbdevfs_ctrltransfer control{};
  control.bRequestType = type;
  control.bRequest = request;
  control.wValue = value;
  control.wIndex = index;
  control.wLength = length;
  control.timeout = TIMEOUT_MS;
  control.data = data;
  return ioctl(fd, USBDEVFS_CONTROL, &control);
}

int vendor_request(int fd, std::uint8_t request, std::uint16_t value, std::uint16_t index) {
  return control_transfer(fd, VENDOR_OUT, request, value, index, nullptr, 0) < 0 ? errno : 0;
}

// A request whose answer is one byte.
int vendor_request_in(int fd, std::uint8_t request, std::uint16_t index, std::uint8_t* byte) {
  const int got = control_transfer(fd, VENDOR_IN, request, 0, index, byte, 1);
  if (got < 0) return errno;
  return got == 1 ? 0 : EPROTO;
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
  if (usb.fd < 0) return;
  const int fd = usb.fd;
  usb.fd = -1;
  if (usb.claimed) {
    // Back to the serial engine: a port the driver gets back in bit-bang
    // mode would put every byte written to it on the lines.
    (void)vendor_request(fd, REQUEST_BITMODE, MODE_SERIAL << 8, usb.channel);
    if (usb.latency_changed) (void)vendor_request(fd, REQUEST_SET_LATENCY, usb.latency_found, usb.channel);
    unsigned interface = INTERFACE;
    (void)ioctl(fd, USBDEVFS_RELEASEINTERFACE, &interface);
  }
  // Handed to the kernel's driver also where none held it at the start: a
  // run ended by SIGKILL, which nothing can hand back, leaves it so, and the
  // serial port then comes back at the end of the next run. Where no driver
  // wants it, the kernel binds none.
  if (usb.claimed || usb.taken_from_driver) (void)interface_ioctl(fd, USBDEVFS_CONNECT);
  close(fd);
}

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
  refusal.open_files_limit = open_files_limit();
  return refusal;
}

PortOpen refuse(PortAttempt* attempt, UsbRefusalKind kind, int error, const Chosen& chosen) {
  return refuse(attempt, about(kind, error, chosen));
}

bool is_usbfs_node(const struct stat& node) { return S_ISCHR(node.st_mode) && major(node.st_rdev) == USBFS_MAJOR; }

PortOpen refuse_node(PortAttempt* attempt, const Chosen& chosen, const struct stat& node) {
  UsbRefusal refusal = about(UsbRefusalKind::not_usbfs, 0, chosen);
  refusal.access = describe_node(node);
  return refuse(attempt, refusal);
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

// A program with the driver's serial port open would be left holding a dead
// descriptor: the interface is taken only where none has it open.
PortOpen serial_port_free(PortAttempt* attempt, const Chosen& chosen, const char* driver) {
  UsbTty tty;
  if (!usb_adapter_tty(USB_DEVICES, chosen.sysfs_name, &tty)) return PortOpen::opened;
  std::vector<TtyHolder> holders;
  const int error = tty_holders(tty, &holders);
  if (error == 0 && holders.empty()) return PortOpen::opened;
  UsbRefusal refusal = about(error == 0 ? UsbRefusalKind::tty_open : UsbRefusalKind::tty_unseen, error, chosen);
  refusal.tty = "/dev/" + tty.name;
  refusal.driver = driver;
  // Under a set-user-ID install the one to tell is the user who ran it.
  const uid_t caller = getuid();
  for (const TtyHolder& holder : holders) {
    TtyUser user;
    user.pid = holder.pid;
    user.program = holder.program;
    if (holder.uid_seen) user.user = account_name("/etc/passwd", holder.uid);
    user.yours = caller == 0 || (holder.uid_seen && holder.uid == caller);
    refusal.tty_users.push_back(std::move(user));
  }
  return refuse(attempt, refusal);
}

// The interface from whoever holds it: the kernel's serial driver gives it
// up; another program's claim (usbfs's) is left alone.
PortOpen take_interface(PortAttempt* attempt, const Chosen& chosen) {
  usbdevfs_getdriver holder{};
  holder.interface = INTERFACE;
  if (ioctl(usb.fd, USBDEVFS_GETDRIVER, &holder) == 0) {
    holder.driver[sizeof holder.driver - 1] = '\0';
    if (std::strcmp(holder.driver, "usbfs") == 0) return refuse(attempt, UsbRefusalKind::claimed, EBUSY, chosen);
    if (const PortOpen free = serial_port_free(attempt, chosen, holder.driver); free != PortOpen::opened) return free;
    const int error = interface_ioctl(usb.fd, USBDEVFS_DISCONNECT);
    // ENODATA: the driver let it go in the meantime, and gets nothing back.
    if (error != 0 && error != ENODATA) {
      UsbRefusal refusal = about(UsbRefusalKind::take_failed, error, chosen);
      refusal.driver = holder.driver;
      refusal.interface = chosen.sysfs_name + ":1.0";  // configuration 1, interface 0
      return refuse(attempt, refusal);
    }
    usb.taken_from_driver = error == 0;
  } else if (errno != ENODATA) {
    return refuse(attempt, UsbRefusalKind::claim_failed, errno, chosen);
  }
  unsigned interface = INTERFACE;
  if (ioctl(usb.fd, USBDEVFS_CLAIMINTERFACE, &interface) != 0) {
    const int error = errno;
    return refuse(attempt, error == EBUSY ? UsbRefusalKind::claimed : UsbRefusalKind::claim_failed, error, chosen);
  }
  usb.claimed = true;
  return PortOpen::opened;
}

PortOpen refuse_setup(PortAttempt* attempt, int error, const char* what, const Chosen& chosen) {
  UsbRefusal refusal = about(UsbRefusalKind::setup_failed, error, chosen);
  refusal.request = what;
  return refuse(attempt, refusal);
}

// The chip as it starts: both buffers empty, the byte rate, (for the
// read-back) the latency timer, then the four lines driven; nothing is
// written to them before the first frame.
PortOpen set_up(PortAttempt* attempt, const Chosen& chosen) {
  struct Request {
    std::uint8_t request;
    std::uint16_t value;
    const char* what;
  };
  if (usb.reads_back) {
    if (const int error = vendor_request_in(usb.fd, REQUEST_GET_LATENCY, usb.channel, &usb.latency_found);
        error != 0)
      return refuse_setup(attempt, error, "the latency timer", chosen);
    usb.latency_changed = true;
  }
  const std::uint16_t mode = usb.reads_back ? MODE_SYNC_BITBANG : MODE_ASYNC_BITBANG;
  const Request requests[] = {
      {REQUEST_RESET, RESET_CHIP, "the reset"},
      {REQUEST_BAUD_RATE, BAUD_DIVISOR, "the byte rate"},
      {REQUEST_SET_LATENCY, READBACK_LATENCY_MS, "the latency timer"},
      {REQUEST_BITMODE, static_cast<std::uint16_t>(mode << 8 | OUTPUT_LINES), "bit-bang mode"},
  };
  for (const Request& r : requests) {
    if (r.request == REQUEST_SET_LATENCY && !usb.reads_back) continue;
    if (const int error = vendor_request(usb.fd, r.request, r.value, usb.channel); error != 0)
      return refuse_setup(attempt, error, r.what, chosen);
  }
  return PortOpen::opened;
}

unsigned milliseconds_since(const timespec& start) {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  const long long ms = (now.tv_sec - start.tv_sec) * 1000LL + (now.tv_nsec - start.tv_nsec) / 1000000;
  return ms < 0 ? 0 : static_cast<unsigned>(ms);
}

// One bulk IN packet: its length, or -1 with errno.
int bulk_in(std::uint8_t* packet, unsigned timeout_ms) {
  usbdevfs_bulktransfer bulk{};
  bulk.ep = BULK_IN;
  bulk.len = static_cast<unsigned>(usb.in_packet_size);
  bulk.timeout = timeout_ms;
  bulk.data = packet;
  return ioctl(usb.fd, USBDEVFS_BULK, &bulk);
}

// Samples from before the run, in a buffer that the reset did not empty
// or a packet the chip had made ready before it, would be taken for the
// first frame's: they are read and dropped until a packet comes that
// carries none (at the latency timer's 1 ms, at once for a chip with
// nothing more). Whatever goes wrong here, the first frame's read-back
// meets it again and says so.
void drop_earlier_samples() {
  timespec start{};
  clock_gettime(CLOCK_MONOTONIC, &start);
  std::uint8_t packet[IN_PACKET_ROOM];
  for (unsigned waited_ms = 0; waited_ms < READBACK_WAIT_MS; waited_ms = milliseconds_since(start)) {
    const int got = bulk_in(packet, READBACK_WAIT_MS - waited_ms);
    if (got < 0 && errno != ETIMEDOUT && errno != EINTR) return;
    if (got >= 0 && static_cast<std::size_t>(got) <= USB_STATUS_BYTES) return;
  }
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
  const char* check_setting = std::getenv(READBACK_SETTING);
  const std::string_view check = check_setting != nullptr ? check_setting : "";
  const ReadbackSetting readback = readback_setting(check);
  if (readback == ReadbackSetting::bad) {
    attempt->text = readback_setting_text(check);
    return PortOpen::refused;
  }
  const UsbAdapter& one = named.front();
  const Chosen chosen{usb_adapter_text(one), usbfs_node(one), one.sysfs_name};
  // The name itself, not what a symbolic link there points to.
  struct stat status{};
  if (lstat(chosen.node.c_str(), &status) != 0)
    return refuse(attempt, errno == ENOENT ? UsbRefusalKind::node_missing : UsbRefusalKind::open_failed, errno, chosen);
  // Nothing but a usbfs node is opened: another device could act on the
  // open itself.
  if (!is_usbfs_node(status)) return refuse_node(attempt, chosen, status);
  usb = UsbPort{};
  usb.channel = one.chip->several_channels ? 1 : 0;
  usb.chip = one.chip;
  usb.reads_back = readback == ReadbackSetting::on && usb_adapter_reads_back(one);
  usb.in_packet_size = std::min<std::size_t>(one.in_packet_size, IN_PACKET_ROOM);
  // The name may have changed since: no link is followed, and what was
  // opened is checked again before anything else is done with it.
  usb.fd = open(chosen.node.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY);
  if (usb.fd < 0) {
    const int error = errno;
    if (error == EACCES || error == EPERM) {
      UsbRefusal refusal = about(UsbRefusalKind::node_access, error, chosen);
      refusal.access = describe_node(status);
      refusal.install = read_rule_install(USB_UDEV_RULE_NAME);
      return refuse(attempt, refusal);
    }
    if (error == ELOOP) {
      status.st_mode = S_IFLNK;
      return refuse_node(attempt, chosen, status);
    }
    return refuse(attempt, UsbRefusalKind::open_failed, error, chosen);
  }
  struct stat opened{};
  if (fstat(usb.fd, &opened) != 0 || !is_usbfs_node(opened) || opened.st_rdev != status.st_rdev)
    return refuse_node(attempt, chosen, opened);
  if (const PortOpen taken = take_interface(attempt, chosen); taken != PortOpen::opened) return taken;
  if (const PortOpen set = set_up(attempt, chosen); set != PortOpen::opened) return set;
  if (usb.reads_back) drop_earlier_samples();
  usb.chosen = chosen;
  return PortOpen::opened;
}

bool usb_named_by(std::string_view setting) { return setting == "usb" || names_one(setting); }

int bulk_out(const std::uint8_t* bytes, std::size_t count) {
  usbdevfs_bulktransfer bulk{};
  bulk.ep = BULK_OUT;
  bulk.len = static_cast<unsigned>(count);
  bulk.timeout = TIMEOUT_MS;
  bulk.data = const_cast<std::uint8_t*>(bytes);
  const int taken = ioctl(usb.fd, USBDEVFS_BULK, &bulk);
  if (taken < 0) return errno;
  // A transfer that took part of the frame is a failed write all the same.
  return static_cast<std::size_t>(taken) == count ? 0 : EIO;
}

// Asynchronous mode: the samples are never read, so the receive buffer is
// purged before they could fill it.
int bulk_send(const std::uint8_t* bytes, std::size_t count) {
  if (usb.since_purge + count > RECEIVE_ROOM) {
    if (const int error = vendor_request(usb.fd, REQUEST_RESET, PURGE_RECEIVE, usb.channel); error != 0)
      return error;
    usb.since_purge = 0;
  }
  usb.since_purge += count;
  return bulk_out(bytes, count);
}

// The samples of the writes just sent, a packet a transfer, until all are
// there, the packets are wrong, or the wait is over; 0, or the errno of a
// transfer that failed otherwise than by its time-out.
int read_samples(UsbReadback& readback) {
  timespec start{};
  clock_gettime(CLOCK_MONOTONIC, &start);
  std::uint8_t packet[IN_PACKET_ROOM];
  while (!usb_readback_over(readback)) {
    const unsigned waited_ms = milliseconds_since(start);
    if (waited_ms >= READBACK_WAIT_MS) return 0;
    const int got = bulk_in(packet, READBACK_WAIT_MS - waited_ms);
    if (got < 0) {
      if (errno == ETIMEDOUT || errno == EINTR) continue;
      return errno;
    }
    usb_readback_take(readback, packet, static_cast<std::size_t>(got), usb.in_packet_size);
  }
  return 0;
}

// Synchronous mode: the writes and their last byte once more, whose sample
// is the pins as the last write left them; then every sample read back and
// held against what was driven. 0, or an error whose cause stop_text says.
int readback_send(const std::uint8_t* bytes, std::size_t count) {
  std::uint8_t writes[USB_SAMPLE_ROOM];
  std::memcpy(writes, bytes, count);
  writes[count] = bytes[count - 1];
  if (const int error = bulk_out(writes, count + 1); error != 0) return error;
  UsbReadback readback;
  readback.due = count + 1;
  if (const int error = read_samples(readback); error != 0) {
    usb.stop_text = "no read-back from the adapter: its samples could not be read: " + error_text(error);
    return error;
  }
  if (std::string trouble = usb_readback_trouble(readback, READBACK_WAIT_MS); !trouble.empty()) {
    usb.stop_text = std::move(trouble);
    return EPROTO;
  }
  // Sample 0 is the pins before the first of these writes.
  const UsbLineFault fault =
      usb_compare_lines(bytes, readback.samples + 1, count, usb.frame_writes_checked + 1);
  usb.frame_writes_checked += count;
  if (fault.kind == LineFault::none) return 0;
  usb.stop_text = usb_line_fault_text(fault, *usb.chip);
  return EIO;
}

UsbSend frame_sender() { return usb.reads_back ? readback_send : bulk_send; }

int usb_write(std::uint8_t value) { return usb_frame_add(usb.frame, value, frame_sender()); }
int usb_end_frame() {
  const int error = usb_frame_send(usb.frame, frame_sender());
  usb.frame_writes_checked = 0;
  return error;
}

std::string usb_frame_stop(int error) {
  return usb.stop_text.empty() ? "write failed: " + error_text(error) : usb.stop_text;
}

// "FT232R adapter A50285BI (/dev/bus/usb/001/002)".
std::string usb_port_name() {
  if (usb.chosen.text.empty()) return "the USB adapter";
  return printable(usb.chosen.text) + " (" + usb.chosen.node + ")";
}

}  // namespace

const PortBackend USB_BACKEND = {.port_name = usb_port_name,
                                 .open = usb_open,
                                 .write = usb_write,
                                 .end_frame = usb_end_frame,
                                 .named_by = usb_named_by,
                                 .setting_forms = "usb or usb:SERIAL (a USB bit-bang adapter)",
                                 .release = usb_release,
                                 .frame_stop_text = usb_frame_stop};
