// An FT232R bit-bang adapter for the emulated PC, made of the kernel's own
// USB gadget stack: a configfs gadget 0403:6001 (bcdDevice 0x0600, as the
// chip reports itself) whose one function is FunctionFS, bound to a UDC of
// dummy_hcd, so that the same kernel's USB host side enumerates it like a
// real adapter plugged in. This program answers the vendor requests that
// the chip answers, sends the two status bytes (and, in bit-bang mode, the
// sampled pins) on bulk IN, and records everything in a log, one write a
// line, so that a test can tell which bytes reached the pins and how the
// adapter was set up:
//
//   setup TT RR VVVV IIII LLLL [WHAT...]  every control request, as sent
//   out MM HEX                            bytes taken from bulk OUT, MM the
//                                         bit mode then (01: async bit-bang,
//                                         04: synchronous bit-bang)
//   event NAME                            bind, enable, disable, unbind, ...
//   faults WORDS                          the faults it has from this plug on
//
//   ftdi_gadget NAME SERIAL UDC LOG [--faults=FILE] [--stall=RR]
//
// NAME names the gadget's configfs folder and its FunctionFS instance,
// SERIAL is the serial number string (two adapters are told apart by it),
// UDC the controller to bind to (dummy_udc.0). Runs until killed; a host
// that unbinds and binds the UDC again finds the same adapter back.
//
// FILE, read at the start and again at every unplugging (the chip starts
// anew when plugged in), lists the faults of the wiring and of the chip that
// the adapter has from then on, as words (none when the file is missing or
// empty):
//
//   stuck=Dn:low, stuck=Dn:high  line n reads that level, whatever it drives
//   short=Dm,Dn                  the two lines shorted together: both read
//                                low while either drives low
//   no-samples                   its bulk IN packets carry the status bytes
//                                alone: every sample is lost
//   short-packets                its bulk IN packets are one byte long,
//                                shorter than the status
//   extra-samples                in synchronous mode each bulk OUT packet
//                                leaves one sample more than its bytes (its
//                                first twice)
//   full-buffer                  its receive buffer is full of samples from
//                                before, and a purge leaves it full: its
//                                pins take the bytes sent only as the host
//                                reads those samples
//
// --stall=RR makes it a chip that refuses vendor request RR (hex; 0b, bit
// mode): it stalls the request, changes nothing and logs "stalled".
#include <linux/usb/ch9.h>
#include <linux/usb/functionfs.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <fcntl.h>
#include <mutex>
#include <poll.h>
#include <string>
#include <sys/mount.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

constexpr unsigned PACKET = 64;  // full speed bulk, as the FT232R
// The chip's receive buffer. In bit-bang mode every byte clocked out of the
// pins leaves a sample of them there; once it is full the chip stops taking
// bytes from bulk OUT until the host reads or purges it.
constexpr std::size_t RX_CAPACITY = 256;
// Its transmit buffer: bulk OUT packets wait there for the pins, and the
// chip takes no packet that would overfill it.
constexpr std::size_t TX_CAPACITY = 128;
constexpr std::uint8_t STATUS[2] = {0x01, 0x60};  // modem status, line status: idle

// Vendor requests of the FTDI chips (bRequest).
enum : std::uint8_t {
  REQ_RESET = 0x00,
  REQ_MODEM_CTRL = 0x01,
  REQ_FLOW_CTRL = 0x02,
  REQ_BAUD = 0x03,
  REQ_DATA = 0x04,
  REQ_MODEM_STATUS = 0x05,
  REQ_EVENT_CHAR = 0x06,
  REQ_ERROR_CHAR = 0x07,
  REQ_SET_LATENCY = 0x09,
  REQ_GET_LATENCY = 0x0A,
  REQ_SET_BITMODE = 0x0B,
  REQ_READ_PINS = 0x0C,
  REQ_READ_EEPROM = 0x90,
};

// What the chip holds, shared by the three loops.
struct ChipSettings {
  std::uint8_t mode = 0;  // 0: the UART
  std::uint8_t mask = 0;  // 1 bits: outputs
  std::uint8_t pins = 0xff;
  unsigned latency_ms = 16;
};
// What is wrong with the adapter or its wiring (none, as it comes).
struct Faults {
  int stuck_line = -1;  // 0..7, or none
  bool stuck_high = false;
  int short_a = -1, short_b = -1;
  bool no_samples = false;
  bool short_packets = false;
  bool full_buffer = false;
  bool extra_samples = false;
};
struct Chip {
  std::mutex lock;
  std::condition_variable changed;
  ChipSettings now;  // as it powered on, until the host changes them
  Faults faults;
  std::deque<std::uint8_t> tx, rx;
  unsigned purges = 0;  // counts purges, so a sample already taken is not dropped twice
};

Chip chip;
int log_fd = -1;
std::string faults_file;  // empty: never any fault

// Where the bulk OUT thread is, for the ep0 thread. The host's next control
// request can only follow a bulk transfer that the gadget's read has
// taken, but the two threads may run in either order after it: a packet
// read and not yet logged must still meet the mode it came in, not the one
// that request sets.
enum class BulkOut { elsewhere, reading, holding };
std::atomic<BulkOut> bulk_out_at{BulkOut::elsewhere};
std::atomic<pid_t> bulk_out_thread{0};

void log_line(const std::string& line) {
  const std::string whole = line + "\n";
  // One write a line: the guest's marks between runs go into the same file.
  if (write(log_fd, whole.data(), whole.size()) < 0) std::perror("ftdi_gadget: log");
}

std::string hex(const std::uint8_t* bytes, std::size_t n) {
  std::string text;
  char two[3];
  for (std::size_t i = 0; i < n; ++i) {
    std::snprintf(two, sizeof two, "%02x", bytes[i]);
    text += two;
  }
  return text;
}

// "D3" as a line's number, or -1.
int line_number(const std::string& text) {
  return text.size() == 2 && text[0] == 'D' && text[1] >= '0' && text[1] <= '7' ? text[1] - '0' : -1;
}

// One word of the faults file into faults; false when it is none of them.
bool take_fault(const std::string& word, Faults& faults) {
  const std::size_t equals = word.find('=');
  const std::string key = word.substr(0, equals), value = equals == std::string::npos ? "" : word.substr(equals + 1);
  if (key == "stuck" && value.size() > 3 && value[2] == ':') {
    faults.stuck_line = line_number(value.substr(0, 2));
    faults.stuck_high = value.substr(3) == "high";
    return faults.stuck_line >= 0 && (faults.stuck_high || value.substr(3) == "low");
  }
  if (key == "short" && value.size() == 5 && value[2] == ',') {
    faults.short_a = line_number(value.substr(0, 2));
    faults.short_b = line_number(value.substr(3));
    return faults.short_a >= 0 && faults.short_b >= 0 && faults.short_a != faults.short_b;
  }
  if (word == "no-samples") return faults.no_samples = true;
  if (word == "short-packets") return faults.short_packets = true;
  if (word == "full-buffer") return faults.full_buffer = true;
  if (word == "extra-samples") return faults.extra_samples = true;
  return false;
}

// The faults that the file lists now; a word it does not know is logged,
// so that a test's mistake shows.
Faults read_faults() {
  Faults faults;
  if (faults_file.empty()) return faults;
  const int fd = open(faults_file.c_str(), O_RDONLY);
  if (fd < 0) return faults;
  char text[512];
  const ssize_t n = read(fd, text, sizeof text - 1);
  close(fd);
  std::string words(text, n > 0 ? static_cast<std::size_t>(n) : 0), word, listed;
  words += ' ';
  for (const char c : words) {
    if (c != ' ' && c != '\n' && c != '\t') {
      word += c;
      continue;
    }
    if (word.empty()) continue;
    if (!take_fault(word, faults)) log_line("faults file: no such fault " + word);
    listed += " " + word;
    word.clear();
  }
  log_line("faults" + (listed.empty() ? std::string(" none") : listed));
  return faults;
}

// What the pins read: the lines driven as last set, those set as inputs
// floating high, and then what the wiring's faults do to them.
std::uint8_t pins_read() {
  auto level = static_cast<std::uint8_t>((chip.now.pins & chip.now.mask) | (~chip.now.mask & 0xff));
  const Faults& f = chip.faults;
  const auto set = [&](int line, bool high) {
    level = static_cast<std::uint8_t>(high ? level | 1u << line : level & ~(1u << line));
  };
  if (f.short_a >= 0) {
    const bool both_high = (level >> f.short_a & 1) != 0 && (level >> f.short_b & 1) != 0;
    set(f.short_a, both_high);
    set(f.short_b, both_high);
  }
  if (f.stuck_line >= 0) set(f.stuck_line, f.stuck_high);
  return level;
}

[[noreturn]] void die(const char* what, const std::string& where) {
  std::fprintf(stderr, "ftdi_gadget: %s %s: %s\n", what, where.c_str(), std::strerror(errno));
  std::exit(1);
}

void write_file(const std::string& path, const std::string& text) {
  const int fd = open(path.c_str(), O_WRONLY);
  if (fd < 0) die("cannot open", path);
  if (write(fd, text.data(), text.size()) != static_cast<ssize_t>(text.size())) die("cannot write", path);
  close(fd);
}

void make_folder(const std::string& path) {
  if (mkdir(path.c_str(), 0755) != 0 && errno != EEXIST) die("cannot make", path);
}

// The configfs gadget: the device descriptor's fields, its strings, one
// configuration holding the FunctionFS instance.
std::string make_gadget(const std::string& name, const std::string& serial) {
  const std::string gadget = "/sys/kernel/config/usb_gadget/" + name;
  make_folder(gadget);
  write_file(gadget + "/idVendor", "0x0403");
  write_file(gadget + "/idProduct", "0x6001");
  write_file(gadget + "/bcdDevice", "0x0600");
  write_file(gadget + "/bcdUSB", "0x0200");
  // The chip is a full-speed device; dummy_hcd would offer high speed.
  write_file(gadget + "/max_speed", "full-speed");
  make_folder(gadget + "/strings/0x409");
  write_file(gadget + "/strings/0x409/manufacturer", "FTDI");
  write_file(gadget + "/strings/0x409/product", "FT232R USB UART");
  write_file(gadget + "/strings/0x409/serialnumber", serial);
  make_folder(gadget + "/configs/c.1");
  write_file(gadget + "/configs/c.1/MaxPower", "90");
  make_folder(gadget + "/functions/ffs." + name);
  const std::string link = gadget + "/configs/c.1/ffs." + name;
  if (symlink((gadget + "/functions/ffs." + name).c_str(), link.c_str()) != 0 && errno != EEXIST)
    die("cannot link", link);
  return gadget;
}

void put_le16(std::vector<std::uint8_t>& out, unsigned v) {
  out.push_back(static_cast<std::uint8_t>(v));
  out.push_back(static_cast<std::uint8_t>(v >> 8));
}
void put_le32(std::vector<std::uint8_t>& out, unsigned v) {
  put_le16(out, v & 0xffff);
  put_le16(out, v >> 16);
}
void set_le32(std::vector<std::uint8_t>& out, std::size_t at, unsigned v) {
  for (int i = 0; i < 4; ++i) out[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
}

// The interface as the chip has it: vendor class, bulk IN 0x81 and bulk OUT
// 0x02. Device-recipient requests (all of the chip's) reach ep0 only with
// FUNCTIONFS_ALL_CTRL_RECIP; without it the host sees a stall.
std::vector<std::uint8_t> descriptors() {
  std::vector<std::uint8_t> d;
  put_le32(d, FUNCTIONFS_DESCRIPTORS_MAGIC_V2);
  put_le32(d, 0);  // length, set below
  put_le32(d, FUNCTIONFS_HAS_FS_DESC | FUNCTIONFS_ALL_CTRL_RECIP);
  put_le32(d, 3);  // full-speed descriptors
  d.insert(d.end(), {USB_DT_INTERFACE_SIZE, USB_DT_INTERFACE, 0, 0, 2, 0xff, 0xff, 0xff, 1});
  for (const std::uint8_t address : {std::uint8_t{USB_DIR_IN | 1}, std::uint8_t{USB_DIR_OUT | 2}}) {
    d.insert(d.end(), {USB_DT_ENDPOINT_SIZE, USB_DT_ENDPOINT, address, USB_ENDPOINT_XFER_BULK});
    put_le16(d, PACKET);
    d.push_back(0);
  }
  set_le32(d, 4, static_cast<unsigned>(d.size()));
  return d;
}

std::vector<std::uint8_t> strings() {
  const char product[] = "FT232R USB UART";
  std::vector<std::uint8_t> s;
  put_le32(s, FUNCTIONFS_STRINGS_MAGIC);
  put_le32(s, 0);
  put_le32(s, 1);  // strings
  put_le32(s, 1);  // languages
  put_le16(s, 0x0409);
  s.insert(s.end(), product, product + sizeof product);
  set_le32(s, 4, static_cast<unsigned>(s.size()));
  return s;
}

// The UART's baud rate that a divisor stands for: 3 MHz over an integer
// with a fraction in eighths, the fraction's code split over wValue's top
// two bits and wIndex's bit 0.
unsigned baud_of(unsigned value, unsigned index) {
  static constexpr unsigned EIGHTHS[8] = {0, 4, 2, 1, 3, 5, 6, 7};
  const unsigned whole = value & 0x3fff;
  const unsigned code = (value >> 14) | ((index & 1) << 2);
  if (whole == 0 && code == 0) return 3000000;
  if (whole == 1 && code == 0) return 2000000;
  return static_cast<unsigned>(3000000ull * 8 / (whole * 8 + EIGHTHS[code]));
}

constexpr std::uint8_t MODE_SYNC_BITBANG = 0x04;

// The bit-bang engine, with the lock held: the bytes of the transmit buffer
// onto the pins, each leaving a sample of them in the receive buffer (in
// synchronous mode the pins as they were just before the byte drove them,
// in asynchronous mode as it left them), while that buffer has room. In
// the UART's mode the bytes go out of TXD, and nothing is sampled.
void run_engine() {
  while (!chip.tx.empty() && (chip.now.mode == 0 || chip.rx.size() < RX_CAPACITY)) {
    const std::uint8_t byte = chip.tx.front();
    chip.tx.pop_front();
    if (chip.now.mode == 0) continue;
    const std::uint8_t before = pins_read();
    chip.now.pins = byte;
    chip.rx.push_back(chip.now.mode == MODE_SYNC_BITBANG ? before : pins_read());
  }
  chip.changed.notify_all();
}

// A purge empties the receive buffer; with the fault full-buffer it leaves
// it as it is. The fault fills it at power-on, not at the purge: a refill at
// the purge would come after a packet of status bytes alone that bulk IN had
// made ready before it, and the host would take that packet for the empty
// buffer it waits for (under load, now and then).
void purge_rx() {
  if (!chip.faults.full_buffer) chip.rx.clear();
  ++chip.purges;
  run_engine();
}

void power_on() {
  const Faults faults = read_faults();
  std::lock_guard<std::mutex> hold(chip.lock);
  chip.now = ChipSettings{};
  chip.faults = faults;
  chip.tx.clear();
  chip.rx.clear();
  if (chip.faults.full_buffer) chip.rx.assign(RX_CAPACITY, pins_read());
  purge_rx();
  chip.changed.notify_all();
}

// An OUT request changes the chip; returns what the log says it did.
std::string apply_out(const usb_ctrlrequest& setup) {
  const unsigned value = setup.wValue, index = setup.wIndex;
  char what[64] = "";
  std::lock_guard<std::mutex> hold(chip.lock);
  switch (setup.bRequest) {
    case REQ_RESET:
      if (value == 0 || value == 2) chip.tx.clear();
      if (value == 0 || value == 1) purge_rx();
      std::snprintf(what, sizeof what, " reset %u", value);
      break;
    case REQ_BAUD:
      std::snprintf(what, sizeof what, " baud %u", baud_of(value, index));
      break;
    case REQ_SET_LATENCY:
      chip.now.latency_ms = std::max(1u, value & 0xff);
      std::snprintf(what, sizeof what, " latency %u", chip.now.latency_ms);
      break;
    case REQ_SET_BITMODE:
      chip.now.mode = static_cast<std::uint8_t>(value >> 8);
      chip.now.mask = static_cast<std::uint8_t>(value);
      std::snprintf(what, sizeof what, " bitmode %02x %02x", chip.now.mode, chip.now.mask);
      run_engine();
      break;
    case REQ_MODEM_CTRL: std::snprintf(what, sizeof what, " modem"); break;
    case REQ_FLOW_CTRL: std::snprintf(what, sizeof what, " flow"); break;
    case REQ_DATA: std::snprintf(what, sizeof what, " data"); break;
    case REQ_EVENT_CHAR: std::snprintf(what, sizeof what, " event-char"); break;
    case REQ_ERROR_CHAR: std::snprintf(what, sizeof what, " error-char"); break;
    default: std::snprintf(what, sizeof what, " unknown"); break;
  }
  chip.changed.notify_all();
  return what;
}

// An IN request's reply; the log says what it was.
std::vector<std::uint8_t> reply_in(const usb_ctrlrequest& setup, std::string& what) {
  std::lock_guard<std::mutex> hold(chip.lock);
  switch (setup.bRequest) {
    case REQ_MODEM_STATUS: what = " modem-status"; return {STATUS[0], STATUS[1]};
    case REQ_GET_LATENCY:
      what = " latency? " + std::to_string(chip.now.latency_ms);
      return {static_cast<std::uint8_t>(chip.now.latency_ms)};
    case REQ_READ_PINS: what = " pins?"; return {pins_read()};
    // No EEPROM contents: every CBUS pin keeps its default role.
    case REQ_READ_EEPROM: what = " eeprom"; return {0, 0};
    default: what = " unknown"; return std::vector<std::uint8_t>(setup.wLength, 0);
  }
}

// Whether the kernel has the thread runnable (its state R in
// /proc/self/task/TID/stat), as it is from the moment its read has a packet.
bool runnable(pid_t thread) {
  char path[64], stat[512];
  std::snprintf(path, sizeof path, "/proc/self/task/%d/stat", static_cast<int>(thread));
  const int fd = open(path, O_RDONLY);
  if (fd < 0) return false;
  const ssize_t n = read(fd, stat, sizeof stat - 1);
  close(fd);
  if (n <= 0) return false;
  stat[n] = '\0';
  const char* end_of_name = std::strrchr(stat, ')');
  return end_of_name != nullptr && end_of_name[1] == ' ' && end_of_name[2] == 'R';
}

// Until the bulk OUT thread holds no packet that it has not logged: it
// sleeps in its read, with nothing taken, or is elsewhere in its loop. At
// most a second, so that a thread stuck elsewhere never stops ep0.
void wait_for_bulk_out_logged() {
  for (int tries = 0; tries < 1000; ++tries) {
    const BulkOut at = bulk_out_at.load();
    if (at == BulkOut::elsewhere || (at == BulkOut::reading && !runnable(bulk_out_thread.load()))) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

// The vendor request this chip refuses with a stall (--stall), or none.
int stalled_request = -1;

void answer_setup(int ep0, const usb_ctrlrequest& setup) {
  wait_for_bulk_out_logged();
  char head[48];
  std::snprintf(head, sizeof head, "setup %02x %02x %04x %04x %04x", setup.bRequestType, setup.bRequest,
                setup.wValue, setup.wIndex, setup.wLength);
  if (setup.bRequestType & USB_DIR_IN) {
    std::string what;
    std::vector<std::uint8_t> reply = reply_in(setup, what);
    reply.resize(std::min<std::size_t>(reply.size(), setup.wLength));
    log_line(head + what);
    if (write(ep0, reply.data(), reply.size()) < 0) log_line("ep0 reply failed: " + std::string(std::strerror(errno)));
    return;
  }
  if (setup.bRequest == stalled_request) {
    // FunctionFS stalls ep0 for an I/O against the request's direction.
    log_line(head + std::string(" stalled"));
    if (write(ep0, nullptr, 0) >= 0) log_line("ep0 stall failed");
    return;
  }
  // The change is made before the request is acknowledged: once it is, the
  // host goes on, and its next bulk bytes must meet the new mode.
  log_line(head + apply_out(setup));
  // An OUT request is acknowledged by reading its data stage, of 0 bytes
  // for every request of the chip's.
  std::vector<std::uint8_t> data(setup.wLength);
  if (read(ep0, data.data(), data.size()) < 0) log_line("ep0 ack failed: " + std::string(std::strerror(errno)));
}

[[noreturn]] void serve_ep0(int ep0) {
  static const char* const NAMES[] = {"bind", "unbind", "enable", "disable", "setup", "suspend", "resume"};
  usb_functionfs_event events[4];
  for (;;) {
    // Waited for in poll, not in read: a read of ep0 that waits for an
    // event holds FunctionFS's lock on some 6.1 kernels (6.1.0-50), and
    // the gadget's unbind, the unplugging, waits for that lock, so that the
    // read would wait for ever for the unbind event it holds back.
    pollfd ready{ep0, POLLIN, 0};
    if (poll(&ready, 1, -1) < 0 && errno != EINTR) die("cannot poll", "ep0");
    if (ready.revents == 0) continue;
    const ssize_t n = read(ep0, events, sizeof events);
    if (n < 0) {
      if (errno == EINTR || errno == EAGAIN) continue;
      die("cannot read", "ep0");
    }
    for (ssize_t i = 0; i < n / static_cast<ssize_t>(sizeof events[0]); ++i) {
      const std::uint8_t type = events[i].type;
      if (type == FUNCTIONFS_SETUP) {
        const usb_ctrlrequest setup = events[i].u.setup;  // out of the packed event
        answer_setup(ep0, setup);
      } else if (type < sizeof NAMES / sizeof NAMES[0]) {
        log_line(std::string("event ") + NAMES[type]);
      }
      // Pulled out, the chip loses its power: plugged in again, it starts
      // as a new one.
      if (type == FUNCTIONFS_UNBIND) power_on();
    }
  }
}

// Bulk OUT: a packet at a time (a longer read would wait for the next
// packet) into the transmit buffer, each logged with the mode it met.
[[noreturn]] void serve_bulk_out(int ep) {
  bulk_out_thread = gettid();
  std::uint8_t packet[PACKET];
  for (;;) {
    {
      std::unique_lock<std::mutex> hold(chip.lock);
      chip.changed.wait(hold, [] { return chip.tx.size() + PACKET <= TX_CAPACITY; });
    }
    bulk_out_at = BulkOut::reading;
    const ssize_t n = read(ep, packet, sizeof packet);
    bulk_out_at = n > 0 ? BulkOut::holding : BulkOut::elsewhere;
    if (n < 0) {
      // Disabled or unbound: the next read waits until the host takes the
      // adapter again.
      if (errno != EINTR) std::this_thread::sleep_for(std::chrono::milliseconds(10));
      continue;
    }
    if (n == 0) continue;
    std::lock_guard<std::mutex> hold(chip.lock);
    char mode[8];
    std::snprintf(mode, sizeof mode, "%02x ", chip.now.mode);
    log_line("out " + std::string(mode) + hex(packet, static_cast<std::size_t>(n)));
    bulk_out_at = BulkOut::elsewhere;
    if (chip.faults.extra_samples && chip.now.mode == MODE_SYNC_BITBANG) chip.rx.push_back(pins_read());
    chip.tx.insert(chip.tx.end(), packet, packet + n);
    run_engine();
  }
}

// Bulk IN: the two status bytes and what the receive buffer holds, sent
// when a packet's worth is there or when the latency timer runs out, as
// the chip does (or as its faults make it).
[[noreturn]] void serve_bulk_in(int ep) {
  std::vector<std::uint8_t> packet;
  for (;;) {
    unsigned purges = 0;
    std::size_t samples = 0;
    {
      std::unique_lock<std::mutex> hold(chip.lock);
      chip.changed.wait_for(hold, std::chrono::milliseconds(chip.now.latency_ms),
                            [] { return chip.rx.size() >= PACKET - sizeof STATUS; });
      samples = std::min(chip.rx.size(), PACKET - sizeof STATUS);
      packet.assign(STATUS, STATUS + sizeof STATUS);
      if (!chip.faults.no_samples)
        packet.insert(packet.end(), chip.rx.begin(), chip.rx.begin() + static_cast<std::ptrdiff_t>(samples));
      if (chip.faults.short_packets) {
        packet.resize(1);
        samples = 0;  // kept, never sent
      }
      purges = chip.purges;
    }
    if (write(ep, packet.data(), packet.size()) < 0) {
      if (errno != EINTR) std::this_thread::sleep_for(std::chrono::milliseconds(10));
      continue;
    }
    std::lock_guard<std::mutex> hold(chip.lock);
    // A purge that came meanwhile took the samples sent, unless it left the
    // buffer as it was (full-buffer).
    if (chip.purges == purges || chip.faults.full_buffer) chip.rx.erase(chip.rx.begin(), chip.rx.begin() + static_cast<std::ptrdiff_t>(samples));
    run_engine();  // room for the bytes waiting, if any
  }
}

int open_or_die(const std::string& path, int flags) {
  const int fd = open(path.c_str(), flags);
  if (fd < 0) die("cannot open", path);
  return fd;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 5) {
    std::fprintf(stderr, "usage: ftdi_gadget NAME SERIAL UDC LOG [--faults=FILE] [--stall=RR]\n");
    return 2;
  }
  const std::string name = argv[1], serial = argv[2], udc = argv[3];
  log_fd = open(argv[4], O_WRONLY | O_CREAT | O_APPEND, 0644);
  if (log_fd < 0) die("cannot open", argv[4]);
  for (int i = 5; i < argc; ++i) {
    const std::string option = argv[i];
    if (option.rfind("--faults=", 0) == 0) {
      faults_file = option.substr(sizeof "--faults=" - 1);
    } else if (option.rfind("--stall=", 0) == 0) {
      stalled_request = static_cast<int>(std::strtoul(option.c_str() + sizeof "--stall=" - 1, nullptr, 16));
    } else {
      std::fprintf(stderr, "ftdi_gadget: unknown option %s\n", argv[i]);
      return 2;
    }
  }
  chip.faults = read_faults();
  purge_rx();

  const std::string gadget = make_gadget(name, serial);
  const std::string mount_point = "/tmp/ffs-" + name;
  make_folder(mount_point);
  if (mount(name.c_str(), mount_point.c_str(), "functionfs", 0, nullptr) != 0) die("cannot mount", mount_point);

  const int ep0 = open_or_die(mount_point + "/ep0", O_RDWR);
  const std::vector<std::uint8_t> descs = descriptors(), strs = strings();
  if (write(ep0, descs.data(), descs.size()) < 0) die("descriptors refused by", mount_point + "/ep0");
  if (write(ep0, strs.data(), strs.size()) < 0) die("strings refused by", mount_point + "/ep0");
  // The endpoint files appear once both are in, numbered in their order.
  const int ep_in = open_or_die(mount_point + "/ep1", O_RDWR);
  const int ep_out = open_or_die(mount_point + "/ep2", O_RDWR);
  std::thread(serve_bulk_in, ep_in).detach();
  std::thread(serve_bulk_out, ep_out).detach();

  write_file(gadget + "/UDC", udc);
  serve_ep0(ep0);
}
