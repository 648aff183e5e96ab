// A small usbfs client that drives an FT232R bit-bang adapter the plain
// way, to show that the emulated adapter answers as the chip does before
// any loader is run on it: takes interface 0 from the kernel's driver if it
// holds it, claims it, resets, sets and reads back the latency timer, sets
// a baud rate and async bit-bang mode with the four low lines as outputs,
// sends BYTES in one bulk transfer, reads the pins and one bulk IN packet,
// puts the chip back into UART mode and hands the interface back.
//
//   ftdi_probe DEVICE HEX      DEVICE as /sys/bus/usb/devices names it (1-1)
//
// Prints one line: driver=NAME|none latency=LL pins=PP in=HEX found=FF
// (the bulk IN packet: two status bytes, then the sampled pins; FF the
// latency timer as it found it, before its own setting).
#include <linux/usbdevice_fs.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/ioctl.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr unsigned TIMEOUT_MS = 2000;

[[noreturn]] void die(const std::string& what) {
  std::fprintf(stderr, "ftdi_probe: %s: %s\n", what.c_str(), std::strerror(errno));
  std::exit(1);
}

unsigned sysfs_number(const std::string& device, const char* field) {
  const std::string path = "/sys/bus/usb/devices/" + device + "/" + field;
  FILE* f = std::fopen(path.c_str(), "r");
  unsigned n = 0;
  if (f == nullptr || std::fscanf(f, "%u", &n) != 1) die("cannot read " + path);
  std::fclose(f);
  return n;
}

void vendor_out(int fd, unsigned request, unsigned value, unsigned index) {
  usbdevfs_ctrltransfer c{};
  c.bRequestType = 0x40;
  c.bRequest = static_cast<__u8>(request);
  c.wValue = static_cast<__u16>(value);
  c.wIndex = static_cast<__u16>(index);
  c.timeout = TIMEOUT_MS;
  if (ioctl(fd, USBDEVFS_CONTROL, &c) < 0) die("request " + std::to_string(request));
}

unsigned vendor_in_byte(int fd, unsigned request) {
  unsigned char byte = 0;
  usbdevfs_ctrltransfer c{};
  c.bRequestType = 0xc0;
  c.bRequest = static_cast<__u8>(request);
  c.wLength = 1;
  c.timeout = TIMEOUT_MS;
  c.data = &byte;
  if (ioctl(fd, USBDEVFS_CONTROL, &c) != 1) die("request " + std::to_string(request));
  return byte;
}

int bulk(int fd, unsigned endpoint, unsigned char* data, unsigned length) {
  usbdevfs_bulktransfer b{};
  b.ep = endpoint;
  b.len = length;
  b.timeout = TIMEOUT_MS;
  b.data = data;
  return ioctl(fd, USBDEVFS_BULK, &b);
}

void driver_ioctl(int fd, unsigned long code) {
  usbdevfs_ioctl command{};
  command.ifno = 0;
  command.ioctl_code = static_cast<int>(code);
  if (ioctl(fd, USBDEVFS_IOCTL, &command) < 0) die(code == USBDEVFS_DISCONNECT ? "disconnect" : "connect");
}

std::vector<unsigned char> bytes_of(const char* hex) {
  std::vector<unsigned char> bytes;
  for (std::size_t i = 0; hex[i] != '\0' && hex[i + 1] != '\0'; i += 2) {
    const char two[3] = {hex[i], hex[i + 1], '\0'};
    bytes.push_back(static_cast<unsigned char>(std::strtoul(two, nullptr, 16)));
  }
  return bytes;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: ftdi_probe DEVICE HEX\n");
    return 2;
  }
  const std::string device = argv[1];
  char node[64];
  std::snprintf(node, sizeof node, "/dev/bus/usb/%03u/%03u", sysfs_number(device, "busnum"),
                sysfs_number(device, "devnum"));
  const int fd = open(node, O_RDWR);
  if (fd < 0) die(std::string("cannot open ") + node);

  usbdevfs_getdriver holder{};
  holder.interface = 0;
  const bool held = ioctl(fd, USBDEVFS_GETDRIVER, &holder) == 0;
  if (held) driver_ioctl(fd, USBDEVFS_DISCONNECT);
  unsigned interface = 0;
  if (ioctl(fd, USBDEVFS_CLAIMINTERFACE, &interface) < 0) die("claim");

  const unsigned found = vendor_in_byte(fd, 0x0a);
  vendor_out(fd, 0x00, 0, 0);        // reset
  vendor_out(fd, 0x09, 2, 0);        // latency timer 2 ms
  const unsigned latency = vendor_in_byte(fd, 0x0a);
  vendor_out(fd, 0x03, 0x4138, 0);   // 9600 baud
  vendor_out(fd, 0x0b, 0x010f, 0);   // async bit-bang, D0..D3 outputs
  std::vector<unsigned char> out = bytes_of(argv[2]);
  const int sent = bulk(fd, 0x02, out.data(), static_cast<unsigned>(out.size()));
  if (sent != static_cast<int>(out.size())) die("bulk OUT took " + std::to_string(sent) + " bytes");
  const unsigned pins = vendor_in_byte(fd, 0x0c);
  unsigned char in[64];
  const int got = bulk(fd, 0x81, in, sizeof in);
  if (got < 2) die("bulk IN");
  vendor_out(fd, 0x0b, 0x0000, 0);   // back to the UART

  if (ioctl(fd, USBDEVFS_RELEASEINTERFACE, &interface) < 0) die("release");
  if (held) driver_ioctl(fd, USBDEVFS_CONNECT);
  std::printf("driver=%s latency=%02x pins=%02x in=", held ? holder.driver : "none", latency, pins);
  for (int i = 0; i < got; ++i) std::printf("%02x", in[i]);
  std::printf(" found=%02x\n", found);
  return 0;
}
