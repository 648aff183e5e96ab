/*
 * Turns a GpioRefusal into a single line of text that gives the cause first and then what to do
 * about it. gpio_refusal_text switches on the kind and either words the line itself or hands the
 * whole refusal to a helper. Which fields are read depends on the kind, so whoever builds the
 * refusal must have filled those before the call. The helpers keep no state; chip names, labels,
 * line names and consumers pass through printable before they join the text.
 */
#include "port_gpio_refusal.h"

#include "port_setting.h"
#include "refusal_words.h"

#include <cerrno>

namespace {

std::string quoted(const std::string& text) { return "\"" + printable(text) + "\""; }

std::string node_of(const GpioChip& chip) { return "/dev/" + printable(chip.device); }

// "gpiochip0 (\"synth-header\", 4 lines)", or why it could not be read.
std::string listed_chip(const GpioChip& chip) {
  // Tested before the error: list_gpio_chips leaves error at 0 for a node that is not a chip, so
  // it would otherwise be listed as a chip with 0 lines.
  if (!chip.is_chip) return printable(chip.device) + " (not a GPIO chip)";
  if (chip.error != 0) return printable(chip.device) + " (cannot open it: " + error_text(chip.error) + ")";
  const std::string count = std::to_string(chip.lines) + (chip.lines == 1 ? " line" : " lines");
  if (chip.label.empty()) return printable(chip.device) + " (" + count + ")";
  return printable(chip.device) + " (" + quoted(chip.label) + ", " + count + ")";
}

std::string no_chip_text(const GpioRefusal& r) {
  // An empty list needs a driver, not another name; with chips present, the list shows what the
  // setting could have said.
  if (r.chips.empty())
    return "no GPIO chip " + quoted(r.parsed.chip) +
           ": there is none here (no /dev/gpiochip*); load the board's GPIO driver (a kernel without one has no "
           "CONFIG_GPIO_CDEV)";
  std::vector<std::string> chips;
  for (const GpioChip& chip : r.chips) chips.push_back(listed_chip(chip));
  return "no GPIO chip named or labelled " + quoted(r.parsed.chip) + "; the chips here: " + listed(chips, ", ");
}

std::string offsets_text(unsigned count) {
  // Zero is answered first because count - 1 would wrap around. A count of 54 gives "its 54 lines
  // are 0 to 53", and 1 gives "its 1 line is 0".
  if (count == 0) return "it has none";
  return "its " + std::to_string(count) + (count == 1 ? " line is 0" : " lines are 0 to " + std::to_string(count - 1));
}

std::string no_line_text(const GpioRefusal& r) {
  const GpioLineGiven& given = r.parsed.lines[r.which];
  const std::string role = gpio_line_role(r.which);
  const std::string chip = gpio_chip_text(r.chip);
  // The text goes in without printable because by_offset is set only for digits. For 17 on a chip
  // of 4 lines the message ends in "its 4 lines are 0 to 3".
  if (given.by_offset) return chip + " has no line " + given.text + " for " + role + ": " + offsets_text(r.chip.lines);
  // The index in r.lines is the line's offset, so each name is shown with the number that could
  // replace it in the setting. Lines without a name are left out.
  std::vector<std::string> names;
  for (std::size_t offset = 0; offset < r.lines.size(); ++offset)
    if (!r.lines[offset].name.empty()) names.push_back(std::to_string(offset) + " " + quoted(r.lines[offset].name));
  const std::string cause = chip + " has no line named " + quoted(given.text) + " for " + role;
  if (names.empty()) return cause + "; its lines have no names: give their offsets (" + offsets_text(r.chip.lines) + ")";
  return cause + "; its lines by offset and name: " + listed(names, ", ");
}

std::string held_text(const GpioRefusal& r) {
  const unsigned offset = r.offsets[r.which];
  const std::string line = gpio_line_text(offset, r.lines) + " of " + gpio_chip_text(r.chip) + ", for " +
                           gpio_line_role(r.which) + ", is held";
  // An offset past the lines read counts as having no consumer, so the message falls through to
  // the wording for a holder that gave no name.
  const std::string consumer = offset < r.lines.size() ? r.lines[offset].consumer : std::string();
  if (consumer == GPIO_CONSUMER)
    return line + " by another loader (" + quoted(consumer) + "): wait until it ends, or end it";
  // "sysfs" is the consumer the kernel records for a line exported through /sys/class/gpio. No
  // running program need hold it, so the remedy is to unexport it.
  if (consumer == "sysfs")
    return line + " through /sys/class/gpio (" + quoted(consumer) +
           "): write its number to /sys/class/gpio/unexport, or choose another line";
  const std::string who = consumer.empty() ? std::string(" by a program or driver that gave no name")
                                           : " by " + quoted(consumer);
  return line + who + "; stop whoever holds it (a program, or the driver the board's device tree gives it to) " +
         "and try again, or choose another line";
}

// "D0 (transmit data), D1 (clock), D2 (latch) and D3 (receive data)".
std::string every_line_role() {
  // Stops one short of the last line, which is joined with "and" instead of a comma.
  std::vector<std::string> roles;
  for (std::size_t i = 0; i + 1 < GPIO_LINES; ++i) roles.push_back(gpio_line_role(i));
  return listed(roles, ", ") + " and " + gpio_line_role(GPIO_LINES - 1);
}

std::string four_lines(const GpioRefusal& r) { return gpio_lines_text(r.offsets, r.chip); }

}  // namespace

std::string gpio_refusal_text(const GpioRefusal& r) {
  switch (r.kind) {
    case GpioRefusalKind::malformed:
      return std::string(PORT_SETTING) + "=" + quoted(r.setting) + " is not of the form " + GPIO_SETTING_FORM +
             ": CHIP is a GPIO chip by its device name (gpiochip0) or its label, then the lines for " +
             every_line_role() + ", each by its offset on the chip or its name (gpio:gpiochip0:17,27,22,23)";
    case GpioRefusalKind::no_chip:
      return no_chip_text(r);
    case GpioRefusalKind::chip_access: {
      // Kept in a named string because node_access_text is given its c_str(), which must stay
      // valid through that call.
      const std::string rule = udev_rule_remedy(
          GPIO_UDEV_RULE_NAME, " gives the GPIO chips to group gpio with mode 0660",
          "make the group where there is none (sudo groupadd -f --system gpio) and put the rule in force: ", r.install);
      std::string text = node_access_text(node_of(r.chip), r.access, r.error, "gpio", rule.c_str());
      // With a device name, the node that refused is the one asked for. A label can be read only
      // from a chip that opens, so for a label the text first says that none of the chips this
      // user may open has it.
      if (is_gpio_chip_name(r.parsed.chip)) return text;
      return "no GPIO chip labelled " + quoted(r.parsed.chip) + " among those this user may open, and " + text;
    }
    case GpioRefusalKind::not_gpio: {
      // Without sysfs there are no numbers to compare the node with, so the text claims only that
      // it cannot tell.
      if (!r.sysfs_seen)
        return "cannot tell whether " + node_of(r.chip) + " (" + node_kind_text(r.access) +
               ") is a GPIO chip: /sys/bus/gpio, which shows the kernel's chips, is not there; mount sysfs (sudo "
               "mount -t sysfs sysfs /sys)";
      // Here sysfs was seen, so empty numbers mean the kernel has no chip of that name; otherwise
      // its numbers, such as 254:0, are shown beside the node's kind.
      const std::string kernels = r.sysfs_dev.empty() ? "the kernel has no " + printable(r.chip.device)
                                                      : "the kernel's " + printable(r.chip.device) + " is " +
                                                            printable(r.sysfs_dev);
      return node_of(r.chip) + " is not a GPIO chip (" + node_kind_text(r.access) + "; " + kernels +
             "); remove it, and let devtmpfs or udev make the chips' nodes";
    }
    case GpioRefusalKind::open_failed:
      return "cannot open " + node_of(r.chip) + ": " + error_text(r.error) +
             open_files_remedy(r.error, r.open_files_limit);
    case GpioRefusalKind::no_line:
      return no_line_text(r);
    case GpioRefusalKind::line_twice:
      // Both roles share one offset, so describing the later one's line covers both. This kind
      // therefore reads offsets too, along with first and which.
      return gpio_line_role(r.first) + " and " + gpio_line_role(r.which) + " both name " +
             gpio_line_text(r.offsets[r.which], r.lines) + " of " + gpio_chip_text(r.chip) +
             "; each of the four needs a line of its own";
    case GpioRefusalKind::held:
      return held_text(r);
    case GpioRefusalKind::not_output:
      // EBUSY is the kernel's answer for a line already in use, which calls for stopping its
      // holder; any other errno gets the wording about outputs.
      if (r.error == EBUSY)
        return "cannot request " + four_lines(r) + ": " + error_text(r.error) +
               "; another program took one of them meanwhile: stop it and try again";
      return "cannot request " + four_lines(r) + " as outputs: " + error_text(r.error) +
             "; one of them cannot be an output (an input-only line): choose another";
  }
  // Reached only if kind holds none of the enumerators, since each case returns. With no default
  // label, a compiler can warn when a new kind has no case.
  return "cannot use the GPIO lines of " + gpio_chip_text(r.chip);
}
