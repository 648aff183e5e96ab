// The GPIO chips as the kernel shows them: their nodes in /dev, opened
// only once they prove to be GPIO chips, and what the chip and its lines
// say of themselves. No file but /dev/gpiochipN is ever opened.
#pragma once

#include "port_gpio.h"
#include "node_access_text.h"

#include <string>
#include <vector>

enum class GpioChipOpen {
  opened,
  missing,   // no node of that name
  not_gpio,  // the node is not a GPIO chip (another device, a link, a file)
  access,    // its owner, group and mode keep this user out
  failed,    // the open or the chip's info failed otherwise
};

struct GpioChipNode {
  GpioChipOpen result = GpioChipOpen::failed;
  int fd = -1;     // opened: the chip, close-on-exec
  int error = 0;   // access, failed: the errno
  GpioChip chip;   // opened: its name, label and lines; else its device name
  NodeAccess access;      // access, not_gpio
  std::string sysfs_dev;  // not_gpio: the numbers sysfs gives the kernel's chip of that name, if any
  bool sysfs_seen = true; // not_gpio: whether sysfs shows the kernel's chips at all
};

// The chip /dev/DEVICE, for a device name is_gpio_chip_name accepts.
GpioChipNode open_gpio_chip(const std::string& device);

// Every /dev/gpiochipN in the order of N, each opened for its label and
// lines and closed again; one that could not be read has its error.
std::vector<GpioChip> list_gpio_chips();

// Each of the chip's lines in offset order: 0, or the errno of the first
// line info that failed.
int read_gpio_lines(int chip_fd, unsigned count, std::vector<GpioLine>* lines);
