// The real table: its order, and the setting that names each backend alone.
#include "port_backend.h"
#include "port_walk.h"

#include <gtest/gtest.h>

namespace {

// Gives the first backend, in table order, whose named_by accepts the setting, or null when none
// does. A row may have a null named_by, so that is tested before the call.
const PortBackend* named(std::string_view setting) {
  for (const PortBackend* backend : port_backends())
    if (backend->named_by != nullptr && backend->named_by(setting)) return backend;
  return nullptr;
}

// The GPIO lines sit in the table for their setting alone: a walk never
// tries them.
TEST(RealPortTable, TheDriverThenTheAdapterThenDirectIoEachNamedByItsOwnSettingAndNoPath) {
  const std::span<const PortBackend* const> table = port_backends();
  // Fatal on a mismatch, so that a shorter table ends the test here and is not indexed past its
  // end below.
  ASSERT_EQ(table.size(), 4u);
  EXPECT_EQ(table[0], &PPDEV_BACKEND);
  EXPECT_EQ(table[1], &USB_BACKEND);
  EXPECT_EQ(table[2], &GPIO_BACKEND);
  EXPECT_EQ(table[3], &DIRECT_IO_BACKEND);
  // The expected value is itself a comparison: true for the GPIO row, false for the others, so the
  // flag is checked both ways.
  for (const PortBackend* backend : table) EXPECT_EQ(backend->only_when_named, backend == &GPIO_BACKEND);

  struct Case {
    const char* setting;
    const PortBackend* backend;  // null: names none
  };
  // The spelling decides, not the value: 888 is 0x378 in decimal yet names nothing, and capitals
  // do not match. A bare "gpio:" still names its backend, while a bare "usb:" names none.
  const Case cases[] = {
      {"parport0", &PPDEV_BACKEND},
      {"usb", &USB_BACKEND},
      {"usb:A50285BI", &USB_BACKEND},
      {"usb:1-1.2", &USB_BACKEND},
      {"0x378", &DIRECT_IO_BACKEND},
      {"gpio:gpiochip0:17,27,22,23", &GPIO_BACKEND},
      {"gpio:synth-header:D0,D1,D2,D3", &GPIO_BACKEND},
      {"gpio", &GPIO_BACKEND},
      {"gpio:", &GPIO_BACKEND},
      {"gpiochip0", nullptr},
      {"GPIO:gpiochip0:1,2,3,4", nullptr},
      {"/dev/gpiochip0", nullptr},
      {"usb:", nullptr},
      {"USB", nullptr},
      {"usbA50285BI", nullptr},
      {"parport1", nullptr},
      {"/dev/parport0", nullptr},
      {"/dev/bus/usb/001/002", nullptr},
      {"0x3bc", nullptr},
      {"888", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.setting);
    EXPECT_EQ(named(c.setting), c.backend);
  }
}

TEST(RealPortTable, AnUnknownSettingIsRefusedWithEveryFormBeforeAnyPortIsTried) {
  const PortChoice choice = choose_port(port_backends(), "/dev/mem");
  EXPECT_EQ(choice.backend, nullptr);
  // Compared whole, so a change to any form's wording must be made here too.
  EXPECT_EQ(choice.refusal,
            "SYNTHLOADER_PORT=\"/dev/mem\" names no port of this program; it takes parport0 (the kernel's driver), "
            "usb or usb:SERIAL (a USB bit-bang adapter), gpio:CHIP:D0,D1,D2,D3 (a board's GPIO lines), 0x378 (direct "
            "I/O), or leave it unset");
}

}  // namespace
