// A board's GPIO lines: the setting read, the chip and its four lines found
// among the kernel's, and the refusal line for each cause.
#include "port_gpio.h"
#include "port_gpio_refusal.h"
#include "port_refusal.h"
#include "support/node_access_fixture.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <fstream>
#include <sstream>

namespace {

// One setting and what parsing it must give. For a refused setting the chip and lines are
// placeholders: the empty initializer leaves the four pointers in lines null, so they must not
// reach a string comparison, which would read through them.
struct SettingCase {
  const char* setting;
  bool valid;
  const char* chip;
  const char* lines[GPIO_LINES];  // "#N" for an offset N, else a name
};

// Writes a parsed line in the table's notation, so that one comparison checks both its kind and
// its value. Offset 17 becomes "#17", while a name that read 17 would stay "17" and fail a row
// that expects the offset.
std::string given_text(const GpioLineGiven& given) {
  return given.by_offset ? "#" + std::to_string(given.offset) : given.text;
}

// Digits alone make an offset, read in decimal: 023 gives 23, where octal would give 19. Other
// text is a name, so -1, 2x, +3 and a name with a space come through unchanged. Digits that make
// too large a number, as 99999999999 does, are refused and do not fall back to being a name.
TEST(GpioSetting, TheChipThenFourLinesEachAnOffsetOrAName) {
  const SettingCase cases[] = {
      {"gpio:gpiochip0:17,27,22,23", true, "gpiochip0", {"#17", "#27", "#22", "#23"}},
      {"gpio:synth-header:D0,D1,D2,D3", true, "synth-header", {"D0", "D1", "D2", "D3"}},
      {"gpio:pinctrl-bcm2711:GPIO17,27,GPIO22,023", true, "pinctrl-bcm2711", {"GPIO17", "#27", "GPIO22", "#23"}},
      // The lines follow the last colon: a label may hold colons.
      {"gpio:INT34BB:00:0,1,2,3", true, "INT34BB:00", {"#0", "#1", "#2", "#3"}},
      {"gpio:gpiochip0:a b,-1,2x,+3", true, "gpiochip0", {"a b", "-1", "2x", "+3"}},
      {"gpio", false, "", {}},
      {"gpio:", false, "", {}},
      {"gpio:gpiochip0", false, "", {}},
      {"gpio:gpiochip0:", false, "", {}},
      {"gpio::1,2,3,4", false, "", {}},
      {"gpio:gpiochip0:1,2,3", false, "", {}},
      {"gpio:gpiochip0:1,2,3,4,5", false, "", {}},
      {"gpio:gpiochip0:1,2,,4", false, "", {}},
      {"gpio:gpiochip0:1,2,3,", false, "", {}},
      {"gpio:gpiochip0:,1,2,3", false, "", {}},
      {"gpio:gpiochip0:1,2,3,99999999999", false, "", {}},
      {"usb:gpiochip0:1,2,3,4", false, "", {}},
  };
  for (const SettingCase& c : cases) {
    SCOPED_TRACE(c.setting);
    GpioSetting parsed;
    // A wrong verdict ends the test here, because the checks below rely on a setting that was
    // parsed as the row says.
    ASSERT_EQ(parse_gpio_setting(c.setting, &parsed), c.valid);
    if (!c.valid) continue;
    EXPECT_EQ(parsed.chip, c.chip);
    for (std::size_t i = 0; i < GPIO_LINES; ++i) EXPECT_EQ(given_text(parsed.lines[i]), c.lines[i]) << i;
  }
  // A device name is gpiochip and then one or more digits, with nothing before or after. That
  // keeps out a label such as synth-header as well as names with path parts, such as ../gpiochip0.
  EXPECT_TRUE(is_gpio_chip_name("gpiochip0"));
  EXPECT_TRUE(is_gpio_chip_name("gpiochip12"));
  for (const char* other : {"gpiochip", "gpiochip1a", "../gpiochip0", "gpiochip0/", "mem", "synth-header"}) {
    SCOPED_TRACE(other);
    EXPECT_FALSE(is_gpio_chip_name(other));
  }
}

// Makes free lines with the given names and no consumer. A name's place in the list is its offset
// on the chip, and an empty string stands for a line without a name.
std::vector<GpioLine> lines_named(std::vector<const char*> names) {
  std::vector<GpioLine> lines;
  for (const char* name : names) lines.push_back(GpioLine{name, false, ""});
  return lines;
}

// A device name is matched before a label: gpiochip0 is also the label of gpiochip1, yet it must
// find the chip whose device is gpiochip0. Where two chips share a label, as with synth-header,
// the first in the list wins. Upper and lower case differ.
TEST(GpioSetting, ChipsByDeviceNameOrLabelAndLinesByOffsetOrFirstName) {
  // The fields are device, label, number of lines and the error from opening the chip, 0 for none.
  // A chip with an error is still found by its device name but not by its label: locked finds
  // nothing, while gpiochip4 finds the chip.
  const std::vector<GpioChip> chips = {{"gpiochip0", "pinctrl", 58, 0},
                                       {"gpiochip1", "gpiochip0", 8, 0},
                                       {"gpiochip2", "synth-header", 4, 0},
                                       {"gpiochip3", "synth-header", 4, 0},
                                       {"gpiochip4", "locked", 4, EACCES}};
  struct ChipCase {
    const char* wanted;
    const char* device;  // null: none
  };
  const ChipCase chip_cases[] = {{"gpiochip0", "gpiochip0"},    {"gpiochip2", "gpiochip2"},
                                 {"synth-header", "gpiochip2"}, {"pinctrl", "gpiochip0"},
                                 {"gpiochip9", nullptr},        {"locked", nullptr},
                                 {"gpiochip4", "gpiochip4"},    {"Synth-Header", nullptr}};
  for (const ChipCase& c : chip_cases) {
    SCOPED_TRACE(c.wanted);
    const GpioChip* found = find_gpio_chip(chips, c.wanted);
    if (c.device == nullptr) {
      EXPECT_EQ(found, nullptr);
    } else {
      // Stops before the pointer is read, since a failed lookup gives null.
      ASSERT_NE(found, nullptr);
      EXPECT_EQ(found->device, c.device);
    }
  }

  // Seven lines, offsets 0 to 6. Offset 1 has no name, CLK stands at both 2 and 5, and the line at
  // 6 is named 7, which tells a digit read as an offset from one read as a name.
  const std::vector<GpioLine> lines = lines_named({"D0", "", "CLK", "LE", "D3", "CLK", "7"});
  struct LineCase {
    const char* setting;
    std::vector<unsigned> offsets;  // when all four are found
    // Indexes into the setting's four lines, 0 to 3, with -1 for none. missing is the one not
    // found on the chip; twice is the later of two that choose the same line, and first is the
    // earlier.
    int missing, twice, first;
  };
  // Duplicates are judged by the offsets found, not by the text given. In the last row the first
  // entry is offset 4 and the fourth, D3, names the line at 4, so twice is 3 and first is 0. In
  // the row before it, CLK takes its first match, offset 2, and collides with the plain 2 after
  // it.
  const LineCase line_cases[] = {
      {"gpio:c:0,2,3,4", {0, 2, 3, 4}, -1, -1, -1},
      {"gpio:c:D0,CLK,LE,D3", {0, 2, 3, 4}, -1, -1, -1},
      {"gpio:c:D0,1,LE,6", {0, 1, 3, 6}, -1, -1, -1},  // "6" is the offset, not the line named "7"
      {"gpio:c:D0,CLK,LE,7", {}, 3, -1, -1},           // no offset 7 on a chip of 7 lines
      {"gpio:c:D0,clk,LE,D3", {}, 1, -1, -1},
      {"gpio:c:D0,CLK,LE,", {}, -1, -1, -1},
      {"gpio:c:D0,CLK,2,D3", {}, -1, 2, 1},
      {"gpio:c:4,CLK,LE,D3", {}, -1, 3, 0},
  };
  for (const LineCase& c : line_cases) {
    SCOPED_TRACE(c.setting);
    GpioSetting parsed;
    if (!parse_gpio_setting(c.setting, &parsed)) continue;  // the empty one: never read this far
    const GpioLineChoice choice = choose_gpio_lines(parsed, lines);
    EXPECT_EQ(choice.missing, c.missing);
    EXPECT_EQ(choice.twice, c.twice);
    EXPECT_EQ(choice.first, c.first);
    if (c.offsets.empty()) continue;
    EXPECT_EQ(std::vector<unsigned>(choice.offsets, choice.offsets + GPIO_LINES), c.offsets);
  }
}

// Builds a refusal whose facts agree with one another: a chip of four named, free lines, taken in
// order as D0 to D3. A test then changes what its cause needs. A case copied from another carries
// whatever was set up to that point, so the order of these edits matters.
GpioRefusal refusal(GpioRefusalKind kind, int error, const char* text = "gpio:synth-header:D0,D1,D2,D3") {
  GpioRefusal r;
  r.kind = kind;
  r.error = error;
  r.setting = text;
  // The verdict is not checked, because the malformed case passes a setting that does not parse.
  parse_gpio_setting(text, &r.parsed);
  r.chip = {"gpiochip0", "synth-header", 4, 0};
  r.lines = lines_named({"D0", "D1", "D2", "D3"});
  r.offsets[0] = 0, r.offsets[1] = 1, r.offsets[2] = 2, r.offsets[3] = 3;
  return r;
}

// A chip whose node only root may open, asked for by its device name. The test of the udev rule
// uses it twice, with and without an install folder set.
GpioRefusal refusal_of_access() {
  GpioRefusal r = refusal(GpioRefusalKind::chip_access, EACCES, "gpio:gpiochip0:0,1,2,3");
  // The arguments are owner, group, mode, whether the user is the owner, whether the user is in
  // the group, and the device's major number. A minor may follow and shows as 0 when left out.
  r.access = test_node("root", "root", 0600, false, false, 254);
  return r;
}

TEST(GpioRefusal, EachCauseNamesTheChipOrLineAndARemedyThatCanWork) {
  GpioRefusal malformed = refusal(GpioRefusalKind::malformed, 0, "gpio:gpiochip0:1,2");
  // Put in after parsing, so that just the quoted text carries the escape byte. The line must
  // spell it out as \x1B and not send it raw to the terminal.
  malformed.setting = "gpio:gpio\x1b[2J";
  GpioRefusal no_chip = refusal(GpioRefusalKind::no_chip, 0, "gpio:radio:0,1,2,3");
  // Four chips, four forms in the list: a label with a count, a count alone in the singular, the
  // error that kept a chip from opening, and a node that is no GPIO chip, marked by the last field
  // being false.
  no_chip.chips = {{"gpiochip0", "pinctrl-bcm2711", 58, 0},
                   {"gpiochip1", "", 1, 0},
                   {"gpiochip2", "", 0, EACCES},
                   {"gpiochip7", "", 0, 0, false}};
  GpioRefusal no_chip_at_all = refusal(GpioRefusalKind::no_chip, 0, "gpio:gpiochip0:0,1,2,3");
  const NodeAccess bare = test_node("root", "root", 0600, false, false, 254);
  GpioRefusal bare_node = refusal(GpioRefusalKind::chip_access, EACCES, "gpio:gpiochip0:0,1,2,3");
  bare_node.access = bare;
  GpioRefusal by_label = bare_node;
  // Only the parsed form changes, from a device name to a label; the setting text stays that of
  // the copied case. The line must then say that the label was looked for among the chips this
  // user may open.
  parse_gpio_setting("gpio:synth-header:0,1,2,3", &by_label.parsed);
  GpioRefusal not_in_group = bare_node;
  // The mode now lets the group in, so the remedy shrinks to joining the group, without the udev
  // rule.
  not_in_group.access = test_node("root", "gpio", 0660, false, false, 254);
  GpioRefusal other_device = refusal(GpioRefusalKind::not_gpio, 0);
  // Mode 0666 would let anyone open the node, so access is not the cause: its number 1:3 differs
  // from the 254:0 that sysfs gives for the chip.
  other_device.access = test_node("root", "root", 0666, false, false, 1, 3);
  other_device.sysfs_dev = "254:0";
  GpioRefusal no_such_kernel_chip = other_device;
  // An empty number while sysfs is seen means that the kernel has no such chip. With sysfs_seen
  // false, as in the next case, it means that nothing could be learned, and the line must not call
  // the node a wrong one.
  no_such_kernel_chip.sysfs_dev = "";
  GpioRefusal no_sysfs = no_such_kernel_chip;
  no_sysfs.sysfs_seen = false;
  no_sysfs.access = test_node("root", "root", 0600, false, false, 254);
  GpioRefusal few_files = refusal(GpioRefusalKind::open_failed, EMFILE);
  few_files.open_files_limit = 3;
  GpioRefusal no_offset = refusal(GpioRefusalKind::no_line, 0, "gpio:gpiochip0:0,1,2,7");
  // which counts the setting's lines from 0, so 3 is D3. Its offset 7 is past the end of a chip of
  // four lines, 0 to 3.
  no_offset.which = 3;
  GpioRefusal no_name = refusal(GpioRefusalKind::no_line, 0, "gpio:synth-header:D0,CLK,D2,D3");
  no_name.which = 1;
  // The nameless line is left out of the list of names but still counts, so D2 keeps offset 2. The
  // escape byte in the last name must come out as text.
  no_name.lines = lines_named({"D0", "", "D2", "D3\x1b"});
  GpioRefusal no_names_at_all = no_name;
  no_names_at_all.lines = lines_named({"", "", "", ""});
  GpioRefusal twice = refusal(GpioRefusalKind::line_twice, 0, "gpio:gpiochip0:0,1,0,3");
  twice.which = 2;
  twice.first = 0;
  // The helper fills in offsets 0 to 3, so the third is set by hand to agree with the setting
  // 0,1,0,3.
  twice.offsets[2] = 0;
  GpioRefusal held = refusal(GpioRefusalKind::held, 0);
  held.which = 1;
  // The consumer decides the wording: gpio-holder is quoted, synthloader is reported as another
  // loader to wait for, and an empty one as a holder that gave no name.
  held.lines[1] = {"D1", true, "gpio-holder"};
  GpioRefusal held_by_loader = held;
  held_by_loader.lines[1].consumer = "synthloader";
  GpioRefusal held_nameless = held;
  held_nameless.lines[1].consumer = "";
  // The same kind as the next case, told apart by the error alone: EIO brings the advice about an
  // input-only line, EBUSY the one about a line taken meanwhile.
  GpioRefusal no_output = refusal(GpioRefusalKind::not_output, EIO);
  GpioRefusal taken_meanwhile = refusal(GpioRefusalKind::not_output, EBUSY);
  // Shared by the two rows whose node is root:root with mode 0600, so both must give the same
  // remedy.
  const std::string rule =
      "only root may use it: the package's udev rule (/usr/lib/udev/rules.d/60-synthloader-gpio.rules) gives the "
      "GPIO chips to group gpio with mode 0660; with the package installed, make the group where there is none (sudo "
      "groupadd -f --system gpio) and put the rule in force: sudo udevadm control --reload-rules && sudo udevadm "
      "trigger, then join group gpio (sudo usermod -aG gpio $USER, then log in again)\n";

  struct Case {
    const char* what;
    GpioRefusal refusal;
    std::string line;
  };
  const Case cases[] = {
      {"a setting not of the form, shown without its control bytes", malformed,
       "chanset1: SYNTHLOADER_PORT=\"gpio:gpio\\x1B[2J\" is not of the form gpio:CHIP:D0,D1,D2,D3: CHIP is a GPIO "
       "chip by its device name (gpiochip0) or its label, then the lines for D0 (transmit data), D1 (clock), D2 "
       "(latch) and D3 (receive data), each by its offset on the chip or its name (gpio:gpiochip0:17,27,22,23)\n"},
      {"no such chip: the chips there, with labels and lines", no_chip,
       "chanset1: no GPIO chip named or labelled \"radio\"; the chips here: gpiochip0 (\"pinctrl-bcm2711\", 58 "
       "lines), gpiochip1 (1 line), gpiochip2 (cannot open it: Permission denied), gpiochip7 (not a GPIO chip)\n"},
      {"no chip at all", no_chip_at_all,
       "chanset1: no GPIO chip \"gpiochip0\": there is none here (no /dev/gpiochip*); load the board's GPIO driver "
       "(a kernel without one has no CONFIG_GPIO_CDEV)\n"},
      {"a bare kernel's node: the rule, the group", bare_node,
       "chanset1: cannot open /dev/gpiochip0 (owner root, group root, mode 0600): Permission denied; " + rule},
      {"looked for by label, and a chip this user may not open", by_label,
       "chanset1: no GPIO chip labelled \"synth-header\" among those this user may open, and cannot open "
       "/dev/gpiochip0 (owner root, group root, mode 0600): Permission denied; " + rule},
      {"the rule in force, the user not in gpio", not_in_group,
       "chanset1: cannot open /dev/gpiochip0 (owner root, group gpio, mode 0660): Permission denied; join group gpio "
       "(sudo usermod -aG gpio $USER, then log in again)\n"},
      {"another device under the chip's name", other_device,
       "chanset1: /dev/gpiochip0 is not a GPIO chip (character device 1:3; the kernel's gpiochip0 is 254:0); remove "
       "it, and let devtmpfs or udev make the chips' nodes\n"},
      {"a node the kernel has no chip for", no_such_kernel_chip,
       "chanset1: /dev/gpiochip0 is not a GPIO chip (character device 1:3; the kernel has no gpiochip0); remove it, "
       "and let devtmpfs or udev make the chips' nodes\n"},
      {"no sysfs to tell", no_sysfs,
       "chanset1: cannot tell whether /dev/gpiochip0 (character device 254:0) is a GPIO chip: /sys/bus/gpio, which "
       "shows the kernel's chips, is not there; mount sysfs (sudo mount -t sysfs sysfs /sys)\n"},
      {"too few descriptors", few_files,
       "chanset1: cannot open /dev/gpiochip0: Too many open files; raise the limit of open files (ulimit -n, now 3)\n"},
      {"an offset past the chip's lines", no_offset,
       "chanset1: gpiochip0 (\"synth-header\") has no line 7 for D3 (receive data): its 4 lines are 0 to 3\n"},
      {"a name no line has: the named lines", no_name,
       "chanset1: gpiochip0 (\"synth-header\") has no line named \"CLK\" for D1 (clock); its lines by offset and "
       "name: 0 \"D0\", 2 \"D2\", 3 \"D3\\x1B\"\n"},
      {"a name, on a chip whose lines have none", no_names_at_all,
       "chanset1: gpiochip0 (\"synth-header\") has no line named \"CLK\" for D1 (clock); its lines have no names: "
       "give their offsets (its 4 lines are 0 to 3)\n"},
      {"a line named twice", twice,
       "chanset1: D0 (transmit data) and D2 (latch) both name line 0 (\"D0\") of gpiochip0 (\"synth-header\"); each "
       "of the four needs a line of its own\n"},
      {"a line another program holds, named by its consumer", held,
       "chanset1: line 1 (\"D1\") of gpiochip0 (\"synth-header\"), for D1 (clock), is held by \"gpio-holder\"; stop "
       "whoever holds it (a program, or the driver the board's device tree gives it to) and try again, or choose "
       "another line\n"},
      {"held by another loader", held_by_loader,
       "chanset1: line 1 (\"D1\") of gpiochip0 (\"synth-header\"), for D1 (clock), is held by another loader "
       "(\"synthloader\"): wait until it ends, or end it\n"},
      {"held by one that gave no name", held_nameless,
       "chanset1: line 1 (\"D1\") of gpiochip0 (\"synth-header\"), for D1 (clock), is held by a program or driver "
       "that gave no name; stop whoever holds it (a program, or the driver the board's device tree gives it to) and "
       "try again, or choose another line\n"},
      {"a line that cannot be an output", no_output,
       "chanset1: cannot request lines 0, 1, 2, 3 of gpiochip0 (\"synth-header\") as outputs: Input/output error; one "
       "of them cannot be an output (an input-only line): choose another\n"},
      {"taken between the look and the request", taken_meanwhile,
       "chanset1: cannot request lines 0, 1, 2, 3 of gpiochip0 (\"synth-header\"): Device or resource busy; another "
       "program took one of them meanwhile: stop it and try again\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // gpio_refusal_text gives the cause and the remedy; port_refusal_line puts the program's name
    // in front and ends the line.
    EXPECT_EQ(port_refusal_line("chanset1", gpio_refusal_text(c.refusal)), c.line);
  }
}

// The rule the package ships is the one the refusal sends the user to, and
// gives the chips the group and mode the refusal says it does.
TEST(GpioRefusal, TheUdevRuleIsTheOneNamedAndGivesTheChipsToGroupGpio) {
  const std::string file = GPIO_UDEV_RULE_FILE;
  const std::string installed = GPIO_UDEV_RULE;
  // The folders may differ, so the paths are compared from their last slash on. Both must contain
  // a slash: without one, rfind gives npos and substr throws.
  EXPECT_EQ(file.substr(file.rfind('/')), installed.substr(installed.rfind('/')));
  std::ifstream in(file);
  ASSERT_TRUE(in) << file;
  std::stringstream text;
  text << in.rdbuf();
  const std::string rule = text.str();
  // Looks for each part by itself, so the order of the keys and the spacing between them are free,
  // while the spelling of a part is not.
  for (const char* part : {"SUBSYSTEM==\"gpio\"", "KERNEL==\"gpiochip[0-9]*\"", "GROUP=\"gpio\"", "MODE=\"0660\""})
    EXPECT_NE(rule.find(part), std::string::npos) << part;
  const std::string refusal = gpio_refusal_text(refusal_of_access());
  // The refusal promises the same group and mode as the rule just read, so the two have to be
  // changed together.
  EXPECT_NE(refusal.find("group gpio with mode 0660"), std::string::npos) << refusal;
  // Installed by cmake --install under /usr/local, where udev does not
  // look: the rule installed there, copied where it does, then the group.
  GpioRefusal local = refusal_of_access();
  // The first field is the install prefix, which the expected text shows in the path of the rule
  // to copy.
  local.install = {"/usr/local", true, ""};
  const std::string copied = gpio_refusal_text(local);
  // The order of the steps is part of the check: the copy, then the group, then the reload,
  // because a reload can put in force only a rule that already lies in a folder udev reads.
  EXPECT_NE(copied.find("the udev rule installed with it (/usr/local/lib/udev/rules.d/60-synthloader-gpio.rules) gives "
                        "the GPIO chips to group gpio with mode 0660, but udev reads rules only from "
                        "/usr/lib/udev/rules.d and /etc/udev/rules.d: copy it there (sudo cp "
                        "/usr/local/lib/udev/rules.d/60-synthloader-gpio.rules /etc/udev/rules.d/), then make the "
                        "group where there is none (sudo groupadd -f --system gpio) and put the rule in force: sudo "
                        "udevadm control --reload-rules && sudo udevadm trigger"),
            std::string::npos)
      << copied;
}

}  // namespace
