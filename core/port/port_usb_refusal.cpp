#include "port_usb_refusal.h"

#include "port_setting.h"
#include "refusal_words.h"

#include <cerrno>

namespace {

// What is left to try when a call fails for a reason of its own: an
// adapter gone is plugged in again; the rest the kernel's log explains.
std::string retry_remedy(int error) {
  if (error == ENODEV) return "; the adapter went away: plug it in again and try again";
  return kernel_log_remedy("plug the adapter in again and try again");
}

std::string open_remedy(const UsbRefusal& r) {
  if (r.error == EMFILE) return open_files_remedy(r.error, r.open_files_limit);
  // A usbfs node whose number no device has: left from an adapter
  // unplugged, or made by hand.
  if (r.error == ENXIO)
    return "; no device has that node's number (the adapter unplugged, or a node left from an earlier one): plug the "
           "adapter in again and try again";
  return retry_remedy(r.error);
}

// The driver keeps the interface: it is unbound through sysfs, as the
// kernel's own driver core does it; plugging in again binds it anew.
std::string take_remedy(const UsbRefusal& r) {
  if (r.error == ENODEV || r.interface.empty()) return retry_remedy(r.error);
  return "; unbind it from the driver and try again: echo " + printable(r.interface) +
         " | sudo tee /sys/bus/usb/drivers/" + printable(r.driver) +
         "/unbind (plugging the adapter in again gives it back to the driver)";
}

std::string adapter_at(const UsbRefusal& r) { return r.adapter + " (" + r.node + ")"; }

// "FT232R adapter A1 (SYNTHLOADER_PORT=usb:A1), ..."
std::string each_with_its_setting(const UsbRefusal& r) {
  std::vector<std::string> items;
  for (std::size_t i = 0; i < r.adapters.size() && i < r.settings.size(); ++i)
    items.push_back(printable(r.adapters[i]) + " (" + PORT_SETTING + "=" + printable(r.settings[i]) + ")");
  return listed(items, ", ");
}

// "sh (pid 812, user root), pid 813": at most a few, then how many more.
constexpr std::size_t TTY_USERS_NAMED = 4;
std::string tty_users_text(const std::vector<TtyUser>& users) {
  std::vector<std::string> items;
  for (std::size_t i = 0; i < users.size() && i < TTY_USERS_NAMED; ++i) {
    const TtyUser& u = users[i];
    // "PROGRAM (pid N, user U)", "PROGRAM (pid N)", "pid N (user U)" or "pid N".
    std::string item = u.program.empty() ? std::string() : printable(u.program) + " (";
    item += "pid ";
    item += std::to_string(u.pid);
    if (!u.user.empty()) {
      item += u.program.empty() ? " (user " : ", user ";
      item += printable(u.user);
    }
    if (!u.program.empty() || !u.user.empty()) item += ")";
    items.push_back(std::move(item));
  }
  std::string text = listed(items, ", ");
  if (users.size() > TTY_USERS_NAMED) text += " and " + std::to_string(users.size() - TTY_USERS_NAMED) + " more";
  return text;
}

// What can free the port: ending the programs, where they are the user's
// to end; else only their users can.
std::string tty_remedy(const std::vector<TtyUser>& users) {
  std::vector<std::string> pids, others;
  for (const TtyUser& u : users) {
    pids.push_back(std::to_string(u.pid));
    if (u.yours) continue;
    const std::string user = u.user.empty() ? std::string("its user") : printable(u.user);
    bool named = false;
    for (const std::string& other : others) named = named || other == user;
    if (!named) others.push_back(user);
  }
  if (others.empty())
    return "close it there, or end " + std::string(users.size() > 1 ? "them" : "it") + " (kill " + listed(pids, " ") +
           "), and try again";
  return "it is not yours to close: ask " + listed(others, " or ") + " to close it, or wait until it is closed, and "
         "try again";
}

}  // namespace

std::string usb_refusal_text(const UsbRefusal& r) {
  switch (r.kind) {
    case UsbRefusalKind::several:
      return "several USB bit-bang adapters: " + each_with_its_setting(r) + "; choose one with " + PORT_SETTING;
    case UsbRefusalKind::not_named: {
      std::string text = std::string(PORT_SETTING) + "=" + printable(r.setting) + " names no adapter here";
      if (r.adapters.empty()) return text + " (there is none); plug it in, or leave " + PORT_SETTING + " unset";
      return text + "; the adapters here: " + each_with_its_setting(r);
    }
    case UsbRefusalKind::node_missing:
      return printable(r.adapter) + " is there, but its node " + r.node +
             " is missing; mount devtmpfs on /dev (sudo mount -t devtmpfs devtmpfs /dev) or start udev";
    case UsbRefusalKind::not_usbfs:
      return r.node + " is not a USB device node (" + node_kind_text(r.access) + ", usbfs's are 189:N); remove it " +
             "and plug " + printable(r.adapter) + " in again";
    case UsbRefusalKind::node_access:
      // udev makes the node anew at every plug: a chmod would not last.
      return node_access_text(
          r.node, r.access, r.error, "plugdev",
          udev_rule_remedy(USB_UDEV_RULE_NAME, " gives these adapters to group plugdev with mode 0660", "put it in force: ",
                           r.install)
              .c_str());
    case UsbRefusalKind::open_failed:
      return "cannot open " + printable(adapter_at(r)) + ": " + error_text(r.error) + open_remedy(r);
    case UsbRefusalKind::claimed:
      return "cannot claim " + printable(adapter_at(r)) + ": " + error_text(r.error) +
             "; another program has the adapter: stop it and try again";
    case UsbRefusalKind::take_failed:
      return "cannot take " + printable(adapter_at(r)) + " from the kernel's driver " + printable(r.driver) + ": " +
             error_text(r.error) + take_remedy(r);
    case UsbRefusalKind::claim_failed:
      return "cannot claim " + printable(adapter_at(r)) + ": " + error_text(r.error) + retry_remedy(r.error);
    case UsbRefusalKind::setup_failed:
      return printable(adapter_at(r)) + " refused " + r.request + ": " + error_text(r.error) +
             "; plug it in again, and check that it is an FTDI chip";
    case UsbRefusalKind::tty_open:
      // Taking the interface from the driver would leave each of them a dead descriptor.
      return printable(adapter_at(r)) + " is open as the serial port " + printable(r.tty) + " in " +
             tty_users_text(r.tty_users) + "; " + tty_remedy(r.tty_users);
    case UsbRefusalKind::tty_unseen:
      return printable(adapter_at(r)) + " is the serial port " + printable(r.tty) + " of the kernel's driver " +
             printable(r.driver) + ", and with /proc not mounted nothing shows that no program has it open; mount "
             "it: sudo mount -t proc proc /proc";
  }
  return "cannot use " + printable(adapter_at(r));
}
