// The ways of reaching the port's data register. Each backend is one entry
// in a file of its own; a program's table (port_backends_real.cpp, or the
// simulated port's own) lists them in the order they are tried.
#pragma once

#include "port_refusal.h"

#include <cstdint>
#include <span>

enum class PortOpen {
  opened,   // the port is this backend's for the whole run
  absent,   // not there at all: the next backend may try
  refused,  // there, but not usable: the cause says why, and nothing else is tried
};

struct PortBackend {
  const char* name;  // names the port in the line that a failed write leaves
  PortOpen (*open)(PortRefusalCause* cause);
  // 0, or the errno of the write that failed.
  int (*write)(std::uint8_t value);
  // Around each frame's writes; null where the backend needs nothing there.
  // 0, or the errno of what failed.
  int (*begin_frame)() = nullptr;
  int (*end_frame)() = nullptr;
};

extern const PortBackend PPDEV_BACKEND;
extern const PortBackend DIRECT_IO_BACKEND;
extern const PortBackend SIMULATED_BACKEND;

// The table the program is linked with, in the order it is tried.
std::span<const PortBackend* const> port_backends();
