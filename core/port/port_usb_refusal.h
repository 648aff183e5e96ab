// Why a USB bit-bang adapter could not be used, and the line that says so.
#pragma once

#include "node_access_text.h"
#include "port_remedies.h"

#include <string>
#include <vector>

// The udev rule that gives the adapters to group plugdev.
inline constexpr const char* USB_UDEV_RULE_NAME = "60-synthloader-usb.rules";

enum class UsbRefusalKind {
  several,        // more than one adapter, and no setting names one
  not_named,      // the setting names an adapter that is not there
  node_missing,   // sysfs shows the adapter, but its usbfs node is missing
  not_usbfs,      // the node is not a usbfs node
  node_access,    // the node's owner, group and mode keep this user out
  open_failed,    // the node would not open, for another reason
  claimed,        // another program has the adapter's interface
  take_failed,    // the kernel's driver would not give the interface up
  claim_failed,   // the claim failed, for another reason
  setup_failed,   // the adapter refused a request of its setup
  tty_open,       // its serial port (the driver's tty) is open in another program
  tty_unseen,     // the driver serves it as a serial port, and /proc is not there to show who has that open
};

// A program that has the adapter's serial port open.
struct TtyUser {
  int pid = 0;
  std::string program;  // empty where it cannot be seen
  std::string user;     // its user's name (or number); empty where it cannot be seen
  bool yours = false;   // the one who runs the loader may end it (their own, or they are root)
};

struct UsbRefusal {
  UsbRefusalKind kind = UsbRefusalKind::open_failed;
  int error = 0;            // the errno of the failing call, 0 when there is none
  std::string adapter;      // "FT232R adapter A50285BI"
  std::string node;         // "/dev/bus/usb/001/002"
  NodeAccess access;        // node_access, not_usbfs
  std::string driver;       // take_failed: the kernel's driver that holds the interface
  std::string interface;    // take_failed: the interface's name in sysfs, "1-1:1.0"
  UdevRuleInstall install;  // node_access: where this program's udev rule is
  unsigned long open_files_limit = 0;  // open_failed: the soft limit of open files
  const char* request = ""; // setup_failed: "the reset", "the byte rate", "bit-bang mode"
  std::string setting;      // not_named: the setting's value
  std::string tty;          // tty_open, tty_unseen: the serial port's node, "/dev/ttyUSB0"
  std::vector<TtyUser> tty_users;  // tty_open
  // several, not_named: each adapter there and the setting that names it.
  std::vector<std::string> adapters;
  std::vector<std::string> settings;
};

// "cause; remedy", without the program's name.
std::string usb_refusal_text(const UsbRefusal& refusal);

// What the walk is told when there is no adapter at all. What would help
// is in it: the backend after it, direct I/O, never reports itself absent,
// so a remedy of its own would never be shown.
inline constexpr const char* USB_NOT_FOUND =
    "no USB bit-bang adapter (plug in one of FTDI's FT232R family: 0403:6001, 6010, 6011, 6014 or 6015)";
