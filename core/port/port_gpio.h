// A board's own GPIO lines as the port, through the kernel's GPIO
// character device (/dev/gpiochipN): the setting that names the chip and
// its four lines, the chips and lines as the kernel shows them, and how the
// setting's lines are found among them. Plain functions of their inputs;
// the ioctls are in port_gpio.cpp and port_gpio_chips.cpp.
#pragma once

#include "port_lines.h"

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

// "gpio:CHIP:D0,D1,D2,D3". The setting never names a path: the chip is
// looked up among /dev/gpiochip* alone. The form is a literal, so that it
// joins the literal of the backend's setting forms.
inline constexpr std::string_view GPIO_SETTING_PREFIX = "gpio:";
#define GPIO_SETTING_FORM "gpio:CHIP:D0,D1,D2,D3"

// The wiring's four lines, in the setting's order: line i carries bit i
// of each port byte.
inline constexpr std::size_t GPIO_LINES = PORT_LINE_COUNT;
// "D0 (transmit data)": line i as the wiring table names it.
inline std::string gpio_line_role(std::size_t i) {
  return std::string(PORT_LINES[i].name) + " (" + PORT_LINES[i].short_role + ")";
}
// The name the lines are requested under: what others see as their
// consumer while a loader holds them.
inline constexpr const char* GPIO_CONSUMER = "synthloader";

// One of the setting's lines: a number is the line's offset on the chip,
// anything else its name.
struct GpioLineGiven {
  std::string text;
  bool by_offset = false;
  unsigned offset = 0;
};

struct GpioSetting {
  std::string chip;  // a chip's device name (gpiochip0) or its label
  GpioLineGiven lines[GPIO_LINES];
};

// Whether the setting is meant for this backend: "gpio" or "gpio:...",
// which it then reads, or refuses with the form it takes.
bool gpio_named_by(std::string_view setting);

// The setting's chip and lines; false when it is not of the form. The
// lines follow the last colon, so that a label may hold colons.
bool parse_gpio_setting(std::string_view setting, GpioSetting* parsed);

// "gpiochip" and a number, as the kernel names a chip's device.
bool is_gpio_chip_name(std::string_view text);

// A chip as GPIO_GET_CHIPINFO_IOCTL shows it.
struct GpioChip {
  std::string device;  // "gpiochip0"
  std::string label;   // "pinctrl-bcm2711"
  unsigned lines = 0;
  int error = 0;  // the errno of the open or the chip info that failed; 0 when read
  bool is_chip = true;  // false: the node under that name is not a GPIO chip, and was not opened
};

// A line as GPIO_V2_GET_LINEINFO_IOCTL shows it.
struct GpioLine {
  std::string name;      // empty where it has none
  bool used = false;     // requested by a program, or held by a driver
  std::string consumer;  // who holds it, where it is used and they gave a name
};

// The chip the setting names: by its device name, else the first readable
// one with that label; null when none.
const GpioChip* find_gpio_chip(const std::vector<GpioChip>& chips, std::string_view wanted);

// The offsets of the setting's four lines on a chip with these lines. A
// name is the first line that has it.
struct GpioLineChoice {
  unsigned offsets[GPIO_LINES] = {};
  int missing = -1;  // the first of the four that names no line of the chip; -1 when all do
  int twice = -1;    // the first that names a line an earlier one names; -1 when none does
  int first = -1;    // with twice: that earlier one
};
GpioLineChoice choose_gpio_lines(const GpioSetting& setting, const std::vector<GpioLine>& lines);

// "gpiochip0 (\"pinctrl-bcm2711\")", "gpiochip0" where it has no label.
std::string gpio_chip_text(const GpioChip& chip);
// "lines 17, 27, 22, 23 of gpiochip0 (\"pinctrl-bcm2711\")": the four
// lines in the setting's order.
std::string gpio_lines_text(const unsigned (&offsets)[GPIO_LINES], const GpioChip& chip);
// "line 17 (\"GPIO17\")", "line 17" where it has no name.
std::string gpio_line_text(unsigned offset, const std::vector<GpioLine>& lines);
