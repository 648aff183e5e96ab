// The recording port: a backend that keeps what is written to it, in the
// one-entry table of the tests that link it. Such a test links it beside
// the programs' own port code (port.cpp, the walk, a backend's library):
// the bytes reach it through write_port_byte as they reach a real port.
#pragma once

#include "port_backend.h"

#include <cstddef>
#include <cstdint>
#include <vector>

extern const PortBackend RECORDING_BACKEND;

// Opens the port, as a program does at its start (the first time only:
// the walk finds the recorder), and empties what the recorder holds.
void start_recording();

std::vector<std::uint8_t>& recorded_port_bytes();
// Where each frame began and ended: the number of bytes recorded by then.
std::vector<std::size_t>& recorded_frame_begins();
std::vector<std::size_t>& recorded_frame_ends();
