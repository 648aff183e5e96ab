// A board's own GPIO lines, through the kernel's GPIO character device
// (the v2 ioctls of linux/gpio.h, called directly: Debian 12's libgpiod
// speaks only the older interface). The four lines the setting names are
// requested once as outputs, at 0, under the consumer name "synthloader",
// and held for the whole run; each write of a frame is one
// GPIO_V2_LINE_SET_VALUES_IOCTL setting all four. The kernel gives the
// lines back when their descriptor closes, however the program ends.
// Chosen only by the setting: a board's lines are not the program's to
// guess. Its refusals: port_gpio_refusal.h.
#include "port_backend.h"
#include "port_gpio.h"
#include "port_gpio_chips.h"
#include "port_gpio_refusal.h"
#include "port_facts.h"

#include <cerrno>
#include <cstring>
#include <linux/gpio.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace {

constexpr std::uint64_t ALL_FOUR = wired_lines();  // the request's lines 0..3 are bits 0..3

// What this backend keeps while it has the port.
struct GpioPort {
  int lines_fd = -1;  // the request that holds the four lines
  GpioChip chip;      // the chip they are on, and their offsets there, for the line of a failed write
  unsigned offsets[GPIO_LINES] = {};
};
GpioPort gpio;

PortOpen refuse(PortAttempt* attempt, const GpioRefusal& refusal) {
  attempt->text = gpio_refusal_text(refusal);
  return PortOpen::refused;
}

// The chip the setting names: its device straight away, or by its label
// among every chip there. Refusals carry the setting and what was found.
PortOpen open_named_chip(PortAttempt* attempt, GpioRefusal* r, GpioChipNode* node) {
  const bool by_name = is_gpio_chip_name(r->parsed.chip);
  std::string device = r->parsed.chip;
  if (!by_name) {
    r->chips = list_gpio_chips();
    const GpioChip* found = find_gpio_chip(r->chips, r->parsed.chip);
    if (found == nullptr) {
      // A chip this user may not open may be the one: that is the cause then.
      for (const GpioChip& chip : r->chips)
        if (chip.error == EACCES || chip.error == EPERM) {
          device = chip.device;
          break;
        }
      if (device == r->parsed.chip) {
        r->kind = GpioRefusalKind::no_chip;
        return refuse(attempt, *r);
      }
    } else {
      device = found->device;
    }
  }
  *node = open_gpio_chip(device);
  r->chip = node->chip;
  r->error = node->error;
  r->access = node->access;
  switch (node->result) {
    case GpioChipOpen::opened:
      // A chip tried for the label it might have (one this user could not
      // open a moment ago) serves only when it has it.
      if (by_name || node->chip.label == r->parsed.chip) return PortOpen::opened;
      close(node->fd);
      r->chips = list_gpio_chips();
      r->kind = GpioRefusalKind::no_chip;
      break;
    case GpioChipOpen::missing:
      if (r->chips.empty()) r->chips = list_gpio_chips();
      r->kind = GpioRefusalKind::no_chip;
      break;
    case GpioChipOpen::not_gpio:
      r->kind = GpioRefusalKind::not_gpio;
      r->sysfs_dev = node->sysfs_dev;
      r->sysfs_seen = node->sysfs_seen;
      break;
    case GpioChipOpen::access:
      r->kind = GpioRefusalKind::chip_access;
      r->install = read_rule_install(GPIO_UDEV_RULE_NAME);
      break;
    case GpioChipOpen::failed:
      r->kind = GpioRefusalKind::open_failed;
      r->open_files_limit = open_files_limit();
      break;
  }
  return refuse(attempt, *r);
}

// The first of the four that another holds, or -1.
int first_held(const GpioRefusal& r) {
  for (std::size_t i = 0; i < GPIO_LINES; ++i)
    if (r.offsets[i] < r.lines.size() && r.lines[r.offsets[i]].used) return static_cast<int>(i);
  return -1;
}

// The four lines as outputs, driven to 0 from the request on; the
// descriptor that holds them, or -1 with errno set.
int request_lines(int chip_fd, const unsigned (&offsets)[GPIO_LINES]) {
  gpio_v2_line_request request{};
  for (std::size_t i = 0; i < GPIO_LINES; ++i) request.offsets[i] = offsets[i];
  std::strncpy(request.consumer, GPIO_CONSUMER, sizeof request.consumer - 1);
  request.num_lines = GPIO_LINES;
  request.config.flags = GPIO_V2_LINE_FLAG_OUTPUT;
  request.config.num_attrs = 1;
  request.config.attrs[0].attr.id = GPIO_V2_LINE_ATTR_ID_OUTPUT_VALUES;
  request.config.attrs[0].attr.values = 0;
  request.config.attrs[0].mask = ALL_FOUR;
  if (ioctl(chip_fd, GPIO_V2_GET_LINE_IOCTL, &request) != 0) return -1;
  return request.fd;
}

PortOpen take_lines(PortAttempt* attempt, GpioRefusal* r, int chip_fd) {
  if (const int error = read_gpio_lines(chip_fd, r->chip.lines, &r->lines); error != 0) {
    r->kind = GpioRefusalKind::open_failed;
    r->error = error;
    return refuse(attempt, *r);
  }
  const GpioLineChoice choice = choose_gpio_lines(r->parsed, r->lines);
  std::memcpy(r->offsets, choice.offsets, sizeof r->offsets);
  if (choice.missing >= 0) {
    r->kind = GpioRefusalKind::no_line;
    r->which = choice.missing;
    return refuse(attempt, *r);
  }
  if (choice.twice >= 0) {
    r->kind = GpioRefusalKind::line_twice;
    r->which = choice.twice;
    r->first = choice.first;
    return refuse(attempt, *r);
  }
  r->which = first_held(*r);
  if (r->which >= 0) {
    r->kind = GpioRefusalKind::held;
    return refuse(attempt, *r);
  }
  gpio.lines_fd = request_lines(chip_fd, r->offsets);
  if (gpio.lines_fd < 0) {
    r->error = errno;
    // Taken by another since the lines were read: who, if it says.
    if (read_gpio_lines(chip_fd, r->chip.lines, &r->lines) == 0) r->which = first_held(*r);
    r->kind = r->which >= 0 ? GpioRefusalKind::held : GpioRefusalKind::not_output;
    return refuse(attempt, *r);
  }
  gpio.chip = r->chip;
  std::memcpy(gpio.offsets, r->offsets, sizeof gpio.offsets);
  return PortOpen::opened;
}

PortOpen gpio_open(PortAttempt* attempt) {
  GpioRefusal r;
  r.setting = std::string(attempt->setting);
  if (!parse_gpio_setting(attempt->setting, &r.parsed)) {
    r.kind = GpioRefusalKind::malformed;
    return refuse(attempt, r);
  }
  GpioChipNode node;
  if (const PortOpen opened = open_named_chip(attempt, &r, &node); opened != PortOpen::opened) return opened;
  const PortOpen taken = take_lines(attempt, &r, node.fd);
  // The request's descriptor holds the lines on its own.
  close(node.fd);
  return taken;
}

int gpio_write(std::uint8_t value) {
  gpio_v2_line_values values{};
  values.bits = value & ALL_FOUR;
  values.mask = ALL_FOUR;
  for (;;) {
    if (ioctl(gpio.lines_fd, GPIO_V2_LINE_SET_VALUES_IOCTL, &values) == 0) return 0;
    if (errno != EINTR) return errno;
  }
}

// "GPIO lines 17, 27, 22, 23 of gpiochip0 (pinctrl-bcm2711)".
std::string gpio_port_name() {
  if (gpio.lines_fd < 0) return "the GPIO lines";
  return "GPIO " + gpio_lines_text(gpio.offsets, gpio.chip);
}

}  // namespace

const PortBackend GPIO_BACKEND = {.port_name = gpio_port_name,
                                  .open = gpio_open,
                                  .write = gpio_write,
                                  .named_by = gpio_named_by,
                                  .setting_forms = GPIO_SETTING_FORM " (a board's GPIO lines)",
                                  .only_when_named = true};
