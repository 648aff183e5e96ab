// The USB adapter's pure parts: finding adapters in a sysfs tree, its
// refusal lines, and a load frame's writes gathered into the transfers
// that carry them.
#include "load_core.h"
#include "port_facts.h"
#include "port_refusal.h"
#include "port_usb.h"
#include "port_usb_refusal.h"
#include "refusal_words.h"
#include "support/node_access_fixture.h"
#include "support/port_recorder.h"
#include "support/scratch_files.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <map>
#include <unistd.h>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

// One device folder of /sys/bus/usb/devices: its attribute files.
void add_device(const std::string& root, const std::string& name, const std::map<std::string, std::string>& files) {
  // The name may hold slashes: "1-2/1-2:1.0/ep_81" makes the interface and endpoint folders
  // beneath the device's in one call, and a device folder that already exists is no error.
  std::filesystem::create_directories(root + "/" + name);
  // The newline ends the text as the kernel's own attribute files do, so the finder has to strip
  // it: the serial is expected back as "A50285BI" with nothing after it.
  for (const auto& [file, text] : files) write_file(root + "/" + name + "/" + file, text + "\n");
}

// Builds eleven folders, of which five are to be found. The folders are made out of name order
// while the expected rows run in name order and are compared by index, so the finder must sort
// what it returns, however the file system lists the folders.
TEST(UsbAdapters, FoundInSysfsByVendorAndProductWithTheirNodes) {
  const std::string root = make_scratch_dir("usb_sysfs");
  add_device(root, "usb1", {{"idVendor", "1d6b"}, {"idProduct", "0002"}, {"busnum", "1"}, {"devnum", "1"}});
  add_device(root, "1-2", {{"idVendor", "0403"}, {"idProduct", "6010"}, {"busnum", "1"}, {"devnum", "3"}});
  // This adapter has a serial and is named by it. 1-2 above has none and is named by its socket,
  // the folder's name.
  add_device(root, "1-1",
             {{"idVendor", "0403"}, {"idProduct", "6001"}, {"busnum", "1"}, {"devnum", "2"}, {"serial", "A50285BI"}});
  // An interface folder carries no device ids of its own; this one is made
  // to look like a device, to show interfaces are never taken for one.
  add_device(root, "1-1:1.0", {{"idVendor", "0403"}, {"idProduct", "6001"}, {"busnum", "1"}, {"devnum", "2"}});
  // A dot in the name is a port behind a hub, still a device; a colon marks an interface. The
  // two-digit devnum tests the padding of the node's path: bus 3 and device 17 give 003/017.
  add_device(root, "3-2.4",
             {{"idVendor", "0403"}, {"idProduct", "6015"}, {"busnum", "3"}, {"devnum", "17"}, {"serial", "DK0AB1"}});
  add_device(root, "2-1", {{"idVendor", "0403"}, {"idProduct", "6014"}, {"busnum", "2"}, {"devnum", "5"}});
  add_device(root, "2-2", {{"idVendor", "0403"}, {"idProduct", "6011"}, {"busnum", "2"}, {"devnum", "6"}});
  // Not of the family: another product of the vendor, another vendor's
  // serial adapter, and one whose node cannot be named.
  add_device(root, "2-3", {{"idVendor", "0403"}, {"idProduct", "6006"}, {"busnum", "2"}, {"devnum", "7"}});
  add_device(root, "2-4", {{"idVendor", "10c4"}, {"idProduct", "ea60"}, {"busnum", "2"}, {"devnum", "8"}});
  // The ids match, but without devnum no node path can be built, so the folder is passed over
  // rather than returned with a made-up node.
  add_device(root, "2-5", {{"idVendor", "0403"}, {"idProduct", "6001"}, {"busnum", "2"}});
  // Another vendor's device with one of the family's product ids.
  add_device(root, "2-6", {{"idVendor", "1234"}, {"idProduct", "6001"}, {"busnum", "2"}, {"devnum", "9"}});

  // One adapter as it must come back: the first three fields are what the finder fills in or
  // points to, the last two are what usbfs_node and usb_adapter_text make of them.
  struct Expected {
    const char* sysfs_name;
    const char* chip;
    bool several_channels;
    const char* node;
    const char* text;
  };
  const Expected expected[] = {
      {"1-1", "FT232R", false, "/dev/bus/usb/001/002", "FT232R adapter A50285BI"},
      {"1-2", "FT2232", true, "/dev/bus/usb/001/003", "FT2232 adapter in USB socket 1-2"},
      {"2-1", "FT232H", false, "/dev/bus/usb/002/005", "FT232H adapter in USB socket 2-1"},
      {"2-2", "FT4232", true, "/dev/bus/usb/002/006", "FT4232 adapter in USB socket 2-2"},
      {"3-2.4", "FT-X", false, "/dev/bus/usb/003/017", "FT-X adapter DK0AB1"},
  };
  const std::vector<UsbAdapter> found = find_usb_adapters(root);
  // The loop indexes expected by found's positions, so a longer result would read past the array;
  // the test has to stop here on a mismatch.
  ASSERT_EQ(found.size(), std::size(expected));
  for (std::size_t i = 0; i < found.size(); ++i) {
    SCOPED_TRACE(expected[i].sysfs_name);
    EXPECT_EQ(found[i].sysfs_name, expected[i].sysfs_name);
    // Stops the test before the lines below follow the pointer.
    ASSERT_NE(found[i].chip, nullptr);
    EXPECT_STREQ(found[i].chip->name, expected[i].chip);
    EXPECT_EQ(found[i].chip->several_channels, expected[i].several_channels);
    // Bus and device numbers are decimal in sysfs and padded to three digits in the path: "1" and
    // "2" become 001/002.
    EXPECT_EQ(usbfs_node(found[i]), expected[i].node);
    EXPECT_EQ(usb_adapter_text(found[i]), expected[i].text);
  }
  // A machine without USB support has no such folder: that counts as no adapters, not as an error.
  EXPECT_TRUE(find_usb_adapters(root + "/missing").empty());
  std::filesystem::remove_all(root);
}

// Both values are hexadecimal text in sysfs, without a 0x. The three adapters cover full speed
// with a known release, high speed, and neither attribute present.
TEST(UsbAdapters, TheChipsReleaseAndItsBulkInPacketSizeComeFromSysfs) {
  const std::string root = make_scratch_dir("usb_sysfs_release");
  add_device(root, "1-1", {{"idVendor", "0403"}, {"idProduct", "6001"}, {"busnum", "1"}, {"devnum", "2"},
                           {"bcdDevice", "0400"}});
  add_device(root, "1-2", {{"idVendor", "0403"}, {"idProduct", "6014"}, {"busnum", "1"}, {"devnum", "3"},
                           {"bcdDevice", "0900"}});
  // The packet size belongs to an endpoint, so it lies two folders below the device. "0200" is
  // hexadecimal, 512 bytes; read as decimal it would be 200, and the samples would be split from
  // the status bytes at the wrong places.
  add_device(root, "1-2/1-2:1.0/ep_81", {{"wMaxPacketSize", "0200"}});
  // Neither shown: a chip taken to read back, at full speed.
  add_device(root, "1-3", {{"idVendor", "0403"}, {"idProduct", "6001"}, {"busnum", "1"}, {"devnum", "4"}});
  // The checks below go by position, which holds because the result is in name order: 1-1, 1-2,
  // 1-3.
  const std::vector<UsbAdapter> found = find_usb_adapters(root);
  ASSERT_EQ(found.size(), 3u);
  EXPECT_EQ(found[0].release, 0x0400u);
  EXPECT_EQ(found[0].in_packet_size, 64u);
  EXPECT_EQ(found[1].release, 0x0900u);
  EXPECT_EQ(found[1].in_packet_size, 512u);
  // 0 stands for a release that is not known. usb_adapter_reads_back takes such a chip as one that
  // reads back, so the check is still tried on it.
  EXPECT_EQ(found[2].release, 0u);
  EXPECT_EQ(found[2].in_packet_size, 64u);
  std::filesystem::remove_all(root);
}

// Fills in what the rows below have in common. 189 is the major number of usbfs nodes, so the node
// passes for a real one unless a test overwrites the number.
NodeAccess node(const char* owner, const char* group, unsigned mode, bool in_group) {
  return test_node(owner, group, mode, false, in_group, 189, 1);
}

// A refusal with the adapter and node that most rows share. Error is 0 where no system call
// failed, and access stays empty where the text does not speak of the node's owner or mode. The
// install is left at its default, which gives the wording for the package's rule.
UsbRefusal refusal(UsbRefusalKind kind, int error, NodeAccess access = {}) {
  UsbRefusal r;
  r.kind = kind;
  r.error = error;
  r.adapter = "FT232R adapter A50285BI";
  r.node = "/dev/bus/usb/001/002";
  r.access = std::move(access);
  return r;
}

// Most refusals are copies of an earlier one with the fields that matter changed, so a change to
// one near the top reaches the rows built from it. For example, several also feeds not_named,
// dubious and dubious_named.
TEST(UsbRefusal, EachCauseNamesTheAdapterOrItsNodeAndARemedyThatCanWork) {
  UsbRefusal several = refusal(UsbRefusalKind::several, 0);
  // Adapters and settings run in parallel: entry i of one is printed with entry i of the other, as
  // "FT232R adapter A50285BI (SYNTHLOADER_PORT=usb:A50285BI)". Both lists need the same length and
  // order.
  several.adapters = {"FT232R adapter A50285BI", "FT2232 adapter in USB socket 1-2"};
  several.settings = {"usb:A50285BI", "usb:1-2"};
  UsbRefusal not_named = several;
  not_named.kind = UsbRefusalKind::not_named;
  // The bytes are the terminal sequence that clears the screen. The escape byte must be printed as
  // the four characters \x1B, which leaves the rest as harmless text.
  not_named.setting = "usb:B\x1b[2J";
  // An adapter's serial is whatever its chip says: control bytes in it
  // never reach the terminal.
  UsbRefusal dubious = several;
  dubious.adapters = {"FT232R adapter A1\x1b[2J", "FT232R adapter B2"};
  // The setting is made from the serial, so the same control bytes turn up twice in a line and
  // must be escaped in both places.
  dubious.settings = {"usb:A1\x1b[2J", "usb:B2"};
  UsbRefusal dubious_named = dubious;
  dubious_named.kind = UsbRefusalKind::not_named;
  dubious_named.setting = "usb:C3";
  // The adapter list stays empty, and that alone selects the "there is none" wording in place of a
  // list of adapters.
  UsbRefusal none_named = refusal(UsbRefusalKind::not_named, 0);
  none_named.setting = "usb:A50285BI";
  // Mode 0666 lets anyone open the node, so permissions play no part: the text must speak of the
  // device number, set below to 1:3.
  UsbRefusal other_device = refusal(UsbRefusalKind::not_usbfs, 0, node("root", "root", 0666, false));
  other_device.access.major = 1;
  other_device.access.minor = 3;
  UsbRefusal taken = refusal(UsbRefusalKind::take_failed, EPERM);
  taken.driver = "ftdi_sio";
  // Driver and interface are put into the remedy's command as they stand: the interface is echoed
  // into the unbind file of that driver's folder. The device's name, 1-1, would not do there,
  // since the driver is bound to the interface.
  taken.interface = "1-1:1.0";
  UsbRefusal taken_gone = taken;
  // The same kind with another error needs another remedy: there is nothing left to unbind once
  // the device is gone, so the text asks for it to be plugged in again.
  taken_gone.error = ENODEV;
  UsbRefusal too_many = refusal(UsbRefusalKind::open_failed, EMFILE);
  too_many.open_files_limit = 4;
  UsbRefusal set_up = refusal(UsbRefusalKind::setup_failed, EPIPE);
  // Printed straight after "refused", so it has to read as the name of a thing, not as a sentence.
  set_up.request = "bit-bang mode";
  UsbRefusal tty_yours = refusal(UsbRefusalKind::tty_open, 0);
  tty_yours.tty = "/dev/ttyUSB0";
  // The fields are the pid, the program's name, its user, and whether this user may end it. The
  // last decides between a kill command and advice to ask the owner.
  tty_yours.tty_users = {{812, "minicom", "tecnico", true}};
  UsbRefusal tty_several = tty_yours;
  // Name and user are both unknown for pid 813, which is then shown by its pid alone. All three
  // may be ended, so the kill command lists all three.
  tty_several.tty_users = {{812, "minicom", "tecnico", true}, {813, "", "", true}, {814, "\x1b[2J", "root", true}};
  UsbRefusal tty_root_s = tty_yours;
  // One program may be ended and two may not. Ending that one would not free the port, so no kill
  // command is offered at all.
  tty_root_s.tty_users = {{1, "getty", "root", false}, {812, "minicom", "tecnico", true}, {900, "", "", false}};
  UsbRefusal tty_many = tty_yours;
  // The copy brought minicom's entry along; without this it would be the first of seven.
  tty_many.tty_users.clear();
  // Pids 7 to 12 make six users: four are named and the rest become "2 more", yet the kill command
  // must still list all six, or the port would stay open.
  for (int pid = 7; pid < 13; ++pid) tty_many.tty_users.push_back({pid, "cat", "tecnico", true});
  UsbRefusal tty_unseen = refusal(UsbRefusalKind::tty_unseen, ENOENT);
  tty_unseen.tty = "/dev/ttyUSB0";
  tty_unseen.driver = "ftdi_sio";
  // Shared by the two rows whose node belongs to group root: joining plugdev alone would not help
  // there, so the rule comes first and the group second. The plugdev row has just the second step.
  // The newline is the one that ends the whole line.
  const std::string rule =
      "only root may use it: the package's udev rule (/usr/lib/udev/rules.d/60-synthloader-usb.rules) gives these "
      "adapters to group plugdev with mode 0660; with the package installed, put it in force: sudo udevadm control "
      "--reload-rules && sudo udevadm trigger, then join group plugdev (sudo usermod -aG plugdev $USER, then log in "
      "again)\n";

  struct Case {
    const char* what;
    // Shares its name with the helper function. The rows lie outside the struct, so refusal(...)
    // in them still calls the function.
    UsbRefusal refusal;
    std::string line;
  };
  // Rows of the same kind differ by errno or by the node's owner and mode, since these choose the
  // remedy: open_failed appears with ENODEV, ENXIO, EMFILE and EIO, the last standing for errors
  // without advice of their own. The error words, such as "Broken pipe" for EPIPE, are the C
  // library's English ones.
  const Case cases[] = {
      {"several adapters, each with the setting that names it", several,
       "synthset: several USB bit-bang adapters: FT232R adapter A50285BI (SYNTHLOADER_PORT=usb:A50285BI), FT2232 "
       "adapter in USB socket 1-2 (SYNTHLOADER_PORT=usb:1-2); choose one with SYNTHLOADER_PORT\n"},
      {"a setting naming an adapter that is not there, shown without its control bytes", not_named,
       "synthset: SYNTHLOADER_PORT=usb:B\\x1B[2J names no adapter here; the adapters here: FT232R adapter A50285BI "
       "(SYNTHLOADER_PORT=usb:A50285BI), FT2232 adapter in USB socket 1-2 (SYNTHLOADER_PORT=usb:1-2)\n"},
      {"several adapters, one with control bytes in its serial", dubious,
       "synthset: several USB bit-bang adapters: FT232R adapter A1\\x1B[2J (SYNTHLOADER_PORT=usb:A1\\x1B[2J), "
       "FT232R adapter B2 (SYNTHLOADER_PORT=usb:B2); choose one with SYNTHLOADER_PORT\n"},
      {"the adapters there listed for a setting, one with control bytes in its serial", dubious_named,
       "synthset: SYNTHLOADER_PORT=usb:C3 names no adapter here; the adapters here: FT232R adapter A1\\x1B[2J "
       "(SYNTHLOADER_PORT=usb:A1\\x1B[2J), FT232R adapter B2 (SYNTHLOADER_PORT=usb:B2)\n"},
      {"a setting naming an adapter, and none there", none_named,
       "synthset: SYNTHLOADER_PORT=usb:A50285BI names no adapter here (there is none); plug it in, or leave "
       "SYNTHLOADER_PORT unset\n"},
      {"no node for the adapter", refusal(UsbRefusalKind::node_missing, ENOENT),
       "synthset: FT232R adapter A50285BI is there, but its node /dev/bus/usb/001/002 is missing; mount devtmpfs on "
       "/dev (sudo mount -t devtmpfs devtmpfs /dev) or start udev\n"},
      {"the node is another device", other_device,
       "synthset: /dev/bus/usb/001/002 is not a USB device node (character device 1:3, usbfs's are 189:N); remove it "
       "and plug FT232R adapter A50285BI in again\n"},
      {"a bare kernel's node: the rule and the group",
       refusal(UsbRefusalKind::node_access, EACCES, node("root", "root", 0600, false)),
       "synthset: cannot open /dev/bus/usb/001/002 (owner root, group root, mode 0600): Permission denied; " + rule},
      {"udev's default node, read-only for users: the rule and the group",
       refusal(UsbRefusalKind::node_access, EACCES, node("root", "root", 0664, false)),
       "synthset: cannot open /dev/bus/usb/001/002 (owner root, group root, mode 0664): Permission denied; " + rule},
      {"the rule in force, the user not in plugdev",
       refusal(UsbRefusalKind::node_access, EACCES, node("root", "plugdev", 0660, false)),
       "synthset: cannot open /dev/bus/usb/001/002 (owner root, group plugdev, mode 0660): Permission denied; join "
       "group plugdev (sudo usermod -aG plugdev $USER, then log in again)\n"},
      {"another program has it", refusal(UsbRefusalKind::claimed, EBUSY),
       "synthset: cannot claim FT232R adapter A50285BI (/dev/bus/usb/001/002): Device or resource busy; another "
       "program has the adapter: stop it and try again\n"},
      {"the kernel's driver keeps it: unbound through sysfs", taken,
       "synthset: cannot take FT232R adapter A50285BI (/dev/bus/usb/001/002) from the kernel's driver ftdi_sio: "
       "Operation not permitted; unbind it from the driver and try again: echo 1-1:1.0 | sudo tee "
       "/sys/bus/usb/drivers/ftdi_sio/unbind (plugging the adapter in again gives it back to the driver)\n"},
      {"the adapter gone while it was taken", taken_gone,
       "synthset: cannot take FT232R adapter A50285BI (/dev/bus/usb/001/002) from the kernel's driver ftdi_sio: "
       "No such device; the adapter went away: plug it in again and try again\n"},
      {"the chip refuses its setup", set_up,
       "synthset: FT232R adapter A50285BI (/dev/bus/usb/001/002) refused bit-bang mode: Broken pipe; plug it in "
       "again, and check that it is an FTDI chip\n"},
      {"its serial port open in a program of the user's: named, and ended by the user", tty_yours,
       "synthset: FT232R adapter A50285BI (/dev/bus/usb/001/002) is open as the serial port /dev/ttyUSB0 in minicom "
       "(pid 812, user tecnico); close it there, or end it (kill 812), and try again\n"},
      {"open in several, one unseen, a name with control bytes", tty_several,
       "synthset: FT232R adapter A50285BI (/dev/bus/usb/001/002) is open as the serial port /dev/ttyUSB0 in minicom "
       "(pid 812, user tecnico), pid 813, \\x1B[2J (pid 814, user root); close it there, or end them (kill 812 813 "
       "814), and try again\n"},
      {"open in others' programs: only they can close it", tty_root_s,
       "synthset: FT232R adapter A50285BI (/dev/bus/usb/001/002) is open as the serial port /dev/ttyUSB0 in getty "
       "(pid 1, user root), minicom (pid 812, user tecnico), pid 900; it is not yours to close: ask root or its user "
       "to close it, or wait until it is closed, and try again\n"},
      {"open in many: a few named, the rest counted", tty_many,
       "synthset: FT232R adapter A50285BI (/dev/bus/usb/001/002) is open as the serial port /dev/ttyUSB0 in cat "
       "(pid 7, user tecnico), cat (pid 8, user tecnico), cat (pid 9, user tecnico), cat (pid 10, user tecnico) and "
       "2 more; close it there, or end them (kill 7 8 9 10 11 12), and try again\n"},
      {"no /proc to show who has its serial port open", tty_unseen,
       "synthset: FT232R adapter A50285BI (/dev/bus/usb/001/002) is the serial port /dev/ttyUSB0 of the kernel's "
       "driver ftdi_sio, and with /proc not mounted nothing shows that no program has it open; mount it: sudo mount "
       "-t proc proc /proc\n"},
      {"the adapter gone before the open", refusal(UsbRefusalKind::open_failed, ENODEV),
       "synthset: cannot open FT232R adapter A50285BI (/dev/bus/usb/001/002): No such device; the adapter went "
       "away: plug it in again and try again\n"},
      {"a node whose number no device has", refusal(UsbRefusalKind::open_failed, ENXIO),
       "synthset: cannot open FT232R adapter A50285BI (/dev/bus/usb/001/002): No such device or address; no device "
       "has that node's number (the adapter unplugged, or a node left from an earlier one): plug the adapter in "
       "again and try again\n"},
      {"too many open files", too_many,
       "synthset: cannot open FT232R adapter A50285BI (/dev/bus/usb/001/002): Too many open files; raise the limit "
       "of open files (ulimit -n, now 4)\n"},
      {"the open fails otherwise", refusal(UsbRefusalKind::open_failed, EIO),
       "synthset: cannot open FT232R adapter A50285BI (/dev/bus/usb/001/002): Input/output error; plug the adapter "
       "in again and try again (should it fail again, the kernel's log says why: sudo dmesg | tail)\n"},
      {"the claim fails otherwise", refusal(UsbRefusalKind::claim_failed, EINVAL),
       "synthset: cannot claim FT232R adapter A50285BI (/dev/bus/usb/001/002): Invalid argument; plug the adapter "
       "in again and try again (should it fail again, the kernel's log says why: sudo dmesg | tail)\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Compares the full line: usb_refusal_text gives cause and remedy, port_refusal_line puts the
    // program's name in front and the newline behind.
    EXPECT_EQ(port_refusal_line("synthset", usb_refusal_text(c.refusal)), c.line);
  }
}

// A node only root may use: the rule to put in force is the one of the
// install the program came from, and where udev reads it.
TEST(UsbRefusal, TheUdevRuleNamedIsTheOneOfTheProgramsOwnInstall) {
  // Returns just the part of the text that depends on the install, with the fixed lead and tail
  // cut off, so that the rows below stay short.
  const auto rule_remedy = [](const UdevRuleInstall& install) {
    // Group root is needed here: with group plugdev the text would go straight to joining the
    // group and not mention a rule.
    UsbRefusal r = refusal(UsbRefusalKind::node_access, EACCES, node("root", "root", 0664, false));
    r.install = install;
    const std::string line = usb_refusal_text(r);
    const std::string lead = "Permission denied; only root may use it: ";
    const std::string tail = ", then join group plugdev (sudo usermod -aG plugdev $USER, then log in again)";
    // Holds just when the tail is the very end of the text; if it is absent, rfind gives npos and
    // the check fails. It is an EXPECT because an ASSERT returns without a value, which a lambda
    // returning a string does not allow.
    EXPECT_EQ(line.size() - tail.size(), line.rfind(tail)) << line;
    // Starts right after the lead and runs up to the tail: the length is the whole text less the
    // tail, less what stands before the lead, less the lead itself.
    return line.substr(line.find(lead) + lead.size(), line.size() - tail.size() - line.find(lead) - lead.size());
  };
  const std::string in_force = "put it in force: sudo udevadm control --reload-rules && sudo udevadm trigger";
  // Opens with the bracket that closes the rule's path, so each row's text ends in the bare path
  // before this is added.
  const std::string gives = ") gives these adapters to group plugdev with mode 0660";
  // The install's three fields are the prefix the program runs under, whether a rule lies under
  // that prefix, and the path of a rule where udev already reads it, empty if there is none.
  struct Case {
    const char* what;
    UdevRuleInstall install;
    std::string remedy;
  };
  // A rule udev already reads needs no copying, whatever the prefix: with /usr/local and the rule
  // in /etc, the remedy is just to put it in force. Failing that, a rule under the prefix is
  // copied from there, and a prefix without one is taken for a build folder, whose rule is in the
  // source. An empty prefix falls back to the package's wording.
  const Case cases[] = {
      {"the package", {"/usr", true, "/usr/lib/udev/rules.d/60-synthloader-usb.rules"},
       "the package's udev rule (/usr/lib/udev/rules.d/60-synthloader-usb.rules" + gives +
           "; with the package installed, " + in_force},
      {"a program that cannot tell where it runs from", {"", false, ""},
       "the package's udev rule (/usr/lib/udev/rules.d/60-synthloader-usb.rules" + gives +
           "; with the package installed, " + in_force},
      {"cmake --install into /usr/local: copied where udev reads rules", {"/usr/local", true, ""},
       "the udev rule installed with it (/usr/local/lib/udev/rules.d/60-synthloader-usb.rules" + gives +
           ", but udev reads rules only from /usr/lib/udev/rules.d and /etc/udev/rules.d: copy it there (sudo cp "
           "/usr/local/lib/udev/rules.d/60-synthloader-usb.rules /etc/udev/rules.d/), then " + in_force},
      {"a prefix with a blank and a quote, as one word of the command", {"/opt/my 'radio'", true, ""},
       "the udev rule installed with it (/opt/my 'radio'/lib/udev/rules.d/60-synthloader-usb.rules" + gives +
           ", but udev reads rules only from /usr/lib/udev/rules.d and /etc/udev/rules.d: copy it there (sudo cp "
           "'/opt/my '\\''radio'\\''/lib/udev/rules.d/60-synthloader-usb.rules' /etc/udev/rules.d/), then " +
           in_force},
      {"the rule copied to /etc already: only put in force",
       {"/usr/local", true, "/etc/udev/rules.d/60-synthloader-usb.rules"},
       "the udev rule (/etc/udev/rules.d/60-synthloader-usb.rules" + gives + "; " + in_force},
      {"a build folder: the source's rule", {"/home/tech/synthloader/build/default", false, ""},
       "the source's udev rule (packaging/udev/60-synthloader-usb.rules" + gives +
           "; from the source's root, copy it where udev reads rules (sudo cp packaging/udev/60-synthloader-usb.rules "
           "/etc/udev/rules.d/), then " + in_force},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // In the row with a blank and a quote, the path is quoted in the command but plain in the
    // sentence. A shell cannot escape a quote inside single quotes, so each one becomes '\'':
    // close, an escaped quote, open again.
    EXPECT_EQ(rule_remedy(c.install), c.remedy);
  }
}

// The program's own install, read from where it runs: this test program
// runs from the build folder's tests/, where no rule is installed.
TEST(UsbRefusal, TheInstallIsReadFromWhereTheProgramRuns) {
  char exe[4096];
  // Readlink writes no terminating zero and cuts a longer path without an error; the string below
  // is therefore built from the count it returns.
  const ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
  // A failure is -1, which would turn into a huge length in the cast below.
  ASSERT_GT(n, 0);
  const std::filesystem::path self(std::string(exe, static_cast<std::size_t>(n)));
  const UdevRuleInstall install = read_rule_install(USB_UDEV_RULE_NAME);
  // Two steps up: the first drops the program's name, the second its folder. A program in
  // /usr/local/bin gives /usr/local by the same steps, and here tests/ gives the build folder.
  EXPECT_EQ(install.prefix, self.parent_path().parent_path().string());
  EXPECT_FALSE(install.rule_installed);
}

// The package's udev rule gives group plugdev exactly the chips the backend
// drives: a chip left out of it would be refused to every user.
TEST(UsbAdapters, TheUdevRuleCoversEveryChipTheBackendDrivesAndNoOther) {
  const std::string rule = read_file(UDEV_RULE);
  const std::string match = "ATTR{idProduct}==\"";
  const std::size_t at = rule.find(match);
  ASSERT_NE(at, std::string::npos) << rule;
  const std::size_t begin = at + match.size();
  // The text between the quotes is one udev pattern, with the product ids as alternatives
  // separated by "|".
  const std::string products = rule.substr(begin, rule.find('"', begin) - begin);
  std::string expected;
  // Tries each possible 16-bit product id, so a chip added to the backend's table is covered
  // without a change here. The ids come out in rising order.
  for (unsigned product = 0; product <= 0xffff; ++product) {
    if (usb_chip(product) == nullptr) continue;
    // Four digits and the terminating zero fit, since the loop ends at ffff.
    char hex[8];
    std::snprintf(hex, sizeof hex, "%04x", product);
    expected += (expected.empty() ? "" : "|") + std::string(hex);
  }
  // Compared as text, so the rule must keep the ids in rising order, in lower case and with four
  // digits, such as 6001|6010. A missing id and an extra one both fail.
  EXPECT_EQ(products, expected);
  // The group and mode must be the ones the refusals promise, plugdev and 0660, or their advice to
  // join the group would not open the node.
  for (const char* part : {"SUBSYSTEM==\"usb\"", "ATTR{idVendor}==\"0403\"", "GROUP=\"plugdev\"", "MODE=\"0660\""})
    EXPECT_NE(rule.find(part), std::string::npos) << part;
}

// The transfers a frame went out in.
std::vector<Bytes>& transfers() {
  // Shared by the tests in this program, so each use has to clear it first.
  static std::vector<Bytes> sent;
  return sent;
}
// Counted in transfers already recorded, not in calls: 0 would fail the first, 2 the third.
int failing_after = -1;  // the transfer that fails, -1 for none

// Stands in for the adapter's bulk OUT: 0 for success, an errno value for failure. A failed
// transfer is not recorded, so the count stays where it is and the next one fails as well, until
// failing_after is changed.
int record_transfer(const std::uint8_t* bytes, std::size_t count) {
  if (failing_after == static_cast<int>(transfers().size())) return EIO;
  // Keeps a copy, because the list outlives the frame whose bytes are passed in.
  transfers().emplace_back(bytes, bytes + count);
  return 0;
}

// What the load core writes for one channel, byte by byte, and the bytes
// the adapter sends when it gathers between the frame's bounds.
struct Sent {
  Bytes written;
  std::vector<Bytes> transfers;
  // False both when no plan could be computed and when sending it was cut short; written then
  // shows how far the frame got.
  bool loaded;
};

// Runs the load core against the port recorder first, then replays the recorded bytes through a
// UsbFrame, sending at each recorded end of a frame. Both results come from one load, so they can
// be compared byte for byte.
Sent load_through_adapter(float frequency_khz) {
  start_recording();
  transfers().clear();
  Sent sent;
  const std::optional<LoadPlan> plan = compute_load_plan(frequency_khz, 0);
  // Without a plan nothing is sent, and the lists below stay empty.
  sent.loaded = plan && send_load_frame(*plan);
  sent.written = recorded_port_bytes();
  // The same writes again, as the adapter's write and end_frame take them.
  UsbFrame frame;
  // Declared outside the loop because the ends count bytes from the start of the recording, not of
  // their frame: ends of 40 and 80 would mean writes 0 to 39, then 40 to 79.
  std::size_t at = 0;
  for (const std::size_t end : recorded_frame_ends()) {
    for (; at < end; ++at) EXPECT_EQ(usb_frame_add(frame, sent.written[at], record_transfer), 0);
    EXPECT_EQ(usb_frame_send(frame, record_transfer), 0);
  }
  sent.transfers = transfers();
  return sent;
}

TEST(UsbFrames, EachFrameIsOneTransferOfExactlyTheBytesWrittenOneByOne) {
  struct Case {
    const char* what;
    float frequency_khz;
    bool loaded;
    std::size_t bytes;
  };
  // The second row fails to load but has already written its lead-in, two writes per clock. Those
  // bytes must still go out at the frame's end, as one shorter transfer, and not stay held for the
  // next frame.
  const Case cases[] = {
      {"a channel", 433425, true, FRAME_WRITES},
      {"an Overflow cuts the frame after its lead-in", 1e13f, false, 2 * LEAD_IN_CLOCKS},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Sent sent = load_through_adapter(c.frequency_khz);
    EXPECT_EQ(sent.loaded, c.loaded);
    ASSERT_EQ(sent.written.size(), c.bytes);
    // One beginning, at byte 0: no byte was written before the frame, where it would not have been
    // gathered.
    ASSERT_EQ(recorded_frame_begins(), std::vector<std::size_t>{0});
    // Stops before the line below reads the first transfer, which need not exist.
    ASSERT_EQ(sent.transfers.size(), 1u);
    EXPECT_EQ(sent.transfers[0], sent.written);
  }
}

TEST(UsbFrames, MoreThanTheRoomGoesOutInOrderAndAFailedTransferIsReported) {
  transfers().clear();
  failing_after = -1;
  UsbFrame frame;
  Bytes written;
  // Six bytes more than a frame holds: the full room has to go out on its own during the adds, and
  // the six stay held until the send below.
  for (std::size_t i = 0; i < USB_FRAME_ROOM + 6; ++i) {
    written.push_back(static_cast<std::uint8_t>(i));
    ASSERT_EQ(usb_frame_add(frame, static_cast<std::uint8_t>(i), record_transfer), 0);
  }
  ASSERT_EQ(usb_frame_send(frame, record_transfer), 0);
  ASSERT_EQ(transfers().size(), 2u);
  // Checks the cut as well as the bytes: the first transfer is exactly the room, with none lost or
  // sent twice where the buffer starts over.
  EXPECT_EQ(transfers()[0], Bytes(written.begin(), written.begin() + USB_FRAME_ROOM));
  EXPECT_EQ(transfers()[1], Bytes(written.begin() + USB_FRAME_ROOM, written.end()));
  // Nothing held: no transfer at all.
  ASSERT_EQ(usb_frame_send(frame, record_transfer), 0);
  EXPECT_EQ(transfers().size(), 2u);

  // Two transfers are recorded by now, so the next one is the one that fails.
  failing_after = 2;
  // Succeeds although the transfer is set to fail: one byte is far from filling the room, so it is
  // just held, and the error can first show at the send.
  ASSERT_EQ(usb_frame_add(frame, 7, record_transfer), 0);
  // The transfer's own errno comes back unchanged, which lets a caller name the cause.
  EXPECT_EQ(usb_frame_send(frame, record_transfer), EIO);
  EXPECT_EQ(transfers().size(), 2u);
  // The setting is global and load_through_adapter does not reset it, so a value left here would
  // carry over into tests that run later.
  failing_after = -1;
}

}  // namespace
