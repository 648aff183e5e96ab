// Access to the data register of the first parallel port.
#pragma once

#include <cstdint>

// Makes the port ready for write_port_byte before the main sequence starts.
// When the platform refuses it, writes one line on standard error naming
// what was tried, why it failed and the usual remedy, and exits with status 1:
// a load that cannot happen must never look like one that did.
void open_load_port(const char* program_name);

// Writes one byte to the data register. No result, no retry, no read-back.
void write_port_byte(std::uint8_t value);
