// The adapter's serial port as the kernel's serial driver makes it (a tty,
// /dev/ttyUSB0), and who has it open: a program with it open would be left
// holding a dead descriptor were the interface taken from the driver.
#pragma once

#include <string>
#include <string_view>
#include <vector>

// A tty device: its name under /dev and its device numbers.
struct UsbTty {
  std::string name;  // "ttyUSB0"
  unsigned major = 0, minor = 0;
};

// The tty the driver made of channel A's interface (interface 0) of the
// adapter devices_dir/sysfs_name (/sys/bus/usb/devices/1-1): a usb-serial
// port's (1-1:1.0/ttyUSB0/tty/ttyUSB0) or a tty of the interface itself
// (1-1:1.0/tty/ttyACM0). False when there is none.
bool usb_adapter_tty(const std::string& devices_dir, const std::string& sysfs_name, UsbTty* tty);

// A process that has the tty open, as far as /proc shows it.
struct TtyHolder {
  int pid = 0;
  std::string program;  // /proc/PID/comm; empty when it cannot be read
  unsigned uid = 0;     // its real user id
  bool uid_seen = false;
};

// Every other process with a descriptor on the tty, or with it as its
// controlling terminal (which /proc shows also of another user's process,
// whose descriptors only root may look at). 0, or the errno that says
// /proc is not there to look in (ENOENT where it is not mounted).
int tty_holders(const UsbTty& tty, std::vector<TtyHolder>* holders);

// The controlling terminal in a /proc/PID/stat line, as its device
// numbers; false when the line has none or cannot be read.
bool controlling_tty(std::string_view stat_line, unsigned* major, unsigned* minor);
