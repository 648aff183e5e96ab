// Access to the data register of the first parallel port.
#pragma once

#include <cstdint>

// Makes the port ready for write_port_byte before the main sequence starts.
// First every closed standard stream (0, 1, 2) is opened on /dev/null, so
// that nothing opened later, the port least of all, can become the console.
// Then the backends are tried in their order, and once one has the port
// every privilege the program was started with is given up.
// When the port cannot be had, writes one line on standard error naming the
// cause and a remedy, and exits with status 1: a load that cannot happen
// must never look like one that did.
void open_load_port(const char* program_name);

// Writes one byte to the data register. No retry, no read-back. A write the
// platform reports as failed ends the program at once with status 1 and
// one line on standard error: no later byte of the frame follows it.
void write_port_byte(std::uint8_t value);

// The bounds of one load frame, around its writes. A backend may make sure
// of its port before the first write of a frame, or gather the writes and
// send them at once when the frame ends (at the latch's last write, or
// where an Overflow cuts the frame after its lead-in). A failure here ends
// the program as a failed write does.
void port_begin_frame();
void port_end_frame();

// Gives the port back to the system (a USB adapter to the kernel's serial
// driver); later calls do nothing. Registered with atexit by
// open_load_port; the ends by a signal call it too. Async-signal-safe.
void release_load_port();
// Whether the port has anything to give back (only then need the ends by a
// signal see to it).
bool load_port_needs_release();
