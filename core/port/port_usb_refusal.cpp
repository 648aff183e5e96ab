#include "port_usb_refusal.h"

namespace {

const std::string USB_RULE_REMEDY = std::string("the package's udev rule (") + USB_UDEV_RULE +
                                    ") gives these adapters to group plugdev with mode 0660; with the package "
                                    "installed, put it in force: sudo udevadm control --reload-rules && sudo "
                                    "udevadm trigger";

std::string adapter_at(const UsbRefusal& r) { return r.adapter + " (" + r.node + ")"; }

// "FT232R adapter A1 (SYNTHLOADER_PORT=usb:A1), ..."
std::string each_with_its_setting(const UsbRefusal& r) {
  std::vector<std::string> items;
  for (std::size_t i = 0; i < r.adapters.size() && i < r.settings.size(); ++i)
    items.push_back(printable(r.adapters[i]) + " (" + PORT_SETTING + "=" + printable(r.settings[i]) + ")");
  return listed(items, ", ");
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
      return node_access_text(r.node, r.access, r.error, "plugdev", USB_RULE_REMEDY.c_str());
    case UsbRefusalKind::open_failed:
      return "cannot open " + printable(adapter_at(r)) + ": " + error_text(r.error);
    case UsbRefusalKind::claimed:
      return "cannot claim " + printable(adapter_at(r)) + ": " + error_text(r.error) +
             "; another program has the adapter: stop it and try again";
    case UsbRefusalKind::take_failed:
      return "cannot take " + printable(adapter_at(r)) + " from the kernel's driver " + printable(r.driver) + ": " +
             error_text(r.error);
    case UsbRefusalKind::claim_failed:
      return "cannot claim " + printable(adapter_at(r)) + ": " + error_text(r.error);
    case UsbRefusalKind::setup_failed:
      return printable(adapter_at(r)) + " refused " + r.request + ": " + error_text(r.error) +
             "; plug it in again, and check that it is an FTDI chip";
  }
  return "cannot use " + printable(adapter_at(r));
}
