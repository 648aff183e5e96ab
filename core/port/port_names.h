// The first parallel port as each way to it names it: the I/O address that
// direct I/O writes to, the kernel driver's node, and the texts that name
// them (backend names, settings, the lock). Texts are literals, so that
// they join other literals where they are written.
#pragma once

#include <string_view>

// The address as the texts write it.
#define LOAD_PORT_TEXT "0x378"
// The kernel driver's name for the port, and the node ppdev makes for it.
#define PARPORT_NAME "parport0"
#define PARPORT_NODE "/dev/" PARPORT_NAME

namespace port_names_detail {
constexpr unsigned hex_value(std::string_view text) {
  unsigned value = 0;
  for (const char c : text.substr(2))  // after the "0x"
    value = value * 16 + static_cast<unsigned>(c >= 'a' ? c - 'a' + 10 : c - '0');
  return value;
}
}  // namespace port_names_detail

// The I/O address of the first parallel port's data register; its status
// and control registers follow at +1 and +2.
inline constexpr unsigned LOAD_PORT = port_names_detail::hex_value(LOAD_PORT_TEXT);
