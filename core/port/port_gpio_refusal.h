// Why a board's GPIO lines could not be used, and the line that says so.
#pragma once

#include "port_gpio.h"
#include "node_access_text.h"
#include "port_remedies.h"

#include <string>
#include <vector>

// The udev rule that gives the chips to group gpio, and where the package
// installs it.
inline constexpr const char* GPIO_UDEV_RULE_NAME = "60-synthloader-gpio.rules";
inline constexpr const char* GPIO_UDEV_RULE = "/usr/lib/udev/rules.d/60-synthloader-gpio.rules";

enum class GpioRefusalKind {
  malformed,      // the setting is not of the form gpio:CHIP:D0,D1,D2,D3
  no_chip,        // no chip has that name or label
  chip_access,    // the chip's node keeps this user out
  not_gpio,       // the node under the chip's name is not a GPIO chip
  open_failed,    // the chip would not open, or answer, for another reason
  no_line,        // one of the four names no line of the chip
  line_twice,     // two of the four name the same line
  held,           // a line is held by another program or a driver
  not_output,     // the request as outputs failed otherwise
};

struct GpioRefusal {
  GpioRefusalKind kind = GpioRefusalKind::open_failed;
  int error = 0;        // the errno of the failing call, 0 when there is none
  std::string setting;  // malformed, no_chip: the setting's value
  GpioSetting parsed;   // from no_chip on
  GpioChip chip;        // from chip_access on: the chip the setting names
  std::vector<GpioChip> chips;  // no_chip, chip_access by label: every chip there
  NodeAccess access;    // chip_access, not_gpio
  UdevRuleInstall install;  // chip_access: where this program's udev rule is
  std::string sysfs_dev;  // not_gpio: the device numbers sysfs gives the chip ("254:0"), if any
  bool sysfs_seen = true;  // not_gpio: whether sysfs shows the kernel's chips at all
  unsigned long open_files_limit = 0;  // open_failed
  std::vector<GpioLine> lines;  // from no_line on: the chip's lines
  int which = 0;        // no_line, line_twice, held: which of the four (0 for D0)
  int first = 0;        // line_twice: the earlier one naming the same line
  unsigned offsets[GPIO_LINES] = {};  // held, not_output: the four lines' offsets
};

// "cause; remedy", without the program's name.
std::string gpio_refusal_text(const GpioRefusal& refusal);
