// The two backends of the real port, behind the one interface of port.h.
#pragma once

#include <cstdint>

struct PortRefusal {
  bool device_absent;  // the driver's device node is missing: direct I/O may follow
  char text[400];      // what was tried, why it failed, the usual remedy
};

// /dev/parport0, opened and claimed once; one PPWDATA per byte.
bool ppdev_open(PortRefusal* refusal);
void ppdev_write(std::uint8_t value);

// Direct I/O on the data register at LOAD_PORT (x86, CAP_SYS_RAWIO).
bool direct_io_open(PortRefusal* refusal);
void direct_io_write(std::uint8_t value);
