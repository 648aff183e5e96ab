// The USB bit-bang adapters of the FT232R family: how they are found in
// sysfs, and how a frame's writes are gathered into one bulk transfer.
// Plain functions of their inputs; the usbfs side is in port_usb.cpp.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

inline constexpr unsigned USB_ADAPTER_VENDOR = 0x0403;

// One chip of the family: its product id, its name as a technician reads it
// on the adapter, and whether it has several channels (then channel A,
// interface 0, is the one used, and each vendor request names it); whether
// its pins D0..D3 are named ADBUS0..3 (else TXD, RXD, RTS, CTS); and the
// first release (bcdDevice) of the product that has synchronous bit-bang
// mode, 0 where every release has it.
struct UsbChip {
  const char* name;
  unsigned product;
  bool several_channels;
  bool adbus_pins;
  unsigned first_sync_release;
};

// The chip with this product id, or null when it is none of the family.
const UsbChip* usb_chip(unsigned product);

// An adapter as /sys/bus/usb/devices/<sysfs_name> shows it.
struct UsbAdapter {
  std::string sysfs_name;  // the socket it sits in: "1-1", "3-2.4"
  const UsbChip* chip = nullptr;
  std::string serial;      // empty where the adapter has none
  unsigned bus = 0;
  unsigned device = 0;
  unsigned release = 0;     // bcdDevice; 0 where sysfs does not show it
  // The bulk IN endpoint's packet size (64 at full speed, 512 at high).
  unsigned in_packet_size = 64;
};

// Every adapter of the family under devices_dir (/sys/bus/usb/devices, or
// a test's tree), in the order of their sysfs names.
std::vector<UsbAdapter> find_usb_adapters(const std::string& devices_dir);

// Its usbfs node: /dev/bus/usb/BBB/DDD.
std::string usbfs_node(const UsbAdapter& adapter);

// "FT232R adapter A50285BI" ("FT232R adapter in USB socket 1-1" where it
// has no serial), as lines name it.
std::string usb_adapter_text(const UsbAdapter& adapter);

// The bytes of one frame, gathered from its writes and sent in one bulk
// transfer when the frame ends. A frame is 40 writes; should one ever grow
// past the room here, what is held goes out first, so every byte still goes
// out once and in order.
inline constexpr std::size_t USB_FRAME_ROOM = 64;
struct UsbFrame {
  std::uint8_t bytes[USB_FRAME_ROOM];
  std::size_t count = 0;
};

// Sends bytes in one transfer: 0, or the errno of a transfer that did not
// take them all.
using UsbSend = int (*)(const std::uint8_t* bytes, std::size_t count);

// Adds one write to the frame (sending what it holds first when it is full).
int usb_frame_add(UsbFrame& frame, std::uint8_t value, UsbSend send);
// Sends what the frame holds, if anything, and empties it.
int usb_frame_send(UsbFrame& frame, UsbSend send);
